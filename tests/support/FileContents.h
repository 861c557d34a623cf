#ifndef FILECONTENTS_H
#define FILECONTENTS_H

// Files read and written whole, and the parts of PDF and OFD documents that
// tests look into. OFD packages are opened with libzip: a test including
// this header links it.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

#include "PdfBuilder.h"

namespace kvtest {

// The whole file (empty when it does not open).
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes `bytes` as the whole file; false when that failed.
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The image streams of a PDF as the library writes it (one per page), in
// page order.
inline QList<QByteArray> imageStreams(const QByteArray& pdf)
{
    QList<QByteArray> streams;
    int at = 0;
    while ((at = pdf.indexOf("/Subtype /Image", at)) >= 0) {
        const int len = pdf.indexOf("/Length ", at);
        const int start = pdf.indexOf("stream\n", len);
        if (len < 0 || start < 0)
            break;
        const int n = pdf.mid(len + 8, start - len - 8).replace(">>", "").trimmed().toInt();
        streams.append(pdf.mid(start + 7, n));
        at = start + 7 + n;
    }
    return streams;
}

// The bytes of entry `name` of a zip package such as an OFD document (empty
// when the package or the entry cannot be read).
inline QByteArray zipEntry(const QString& path, const char* name)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return QByteArray();
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, name, 0);
        if (f) {
            out.resize(int(st.size));
            if (zip_fread(f, out.data(), st.size) != zip_int64_t(st.size))
                out.clear();
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}

// A PDF document of the objects given, numbered from 1 (the first the
// catalogue).
inline QByteArray pdfOf(const QList<QByteArray>& objects)
{
    std::vector<std::string> bodies;
    for (const QByteArray& o : objects)
        bodies.push_back(o.toStdString());
    return QByteArray::fromStdString(kvpdf::pdfOf(bodies));
}

// A one-page PDF of `side` x `side` points with nothing drawn on it, or
// with `content` drawn.
inline QByteArray blankPdf(int side, const QByteArray& content = QByteArray())
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        QString("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %1]%2 >>")
            .arg(side)
            .arg(content.isEmpty() ? "" : " /Contents 4 0 R")
            .toLatin1(),
    };
    if (!content.isEmpty())
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    return pdfOf(objects);
}

// A one-page PDF showing the colour JPEG `jpeg` of `side` x `side` pixels
// over the whole page (`side` points), `draws` times over.
inline QByteArray jpegPdf(const QByteArray& jpeg, int side, int draws = 1)
{
    const QByteArray s = QByteArray::number(side);
    QByteArray content;
    for (int i = 0; i < draws; ++i)
        content += "q " + s + " 0 0 " + s + " 0 0 cm /Im0 Do Q\n";
    return pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + s + " " + s +
            "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + s + " /Height " + s +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
            QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

} // namespace kvtest

#endif // FILECONTENTS_H
