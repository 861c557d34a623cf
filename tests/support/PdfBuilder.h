#ifndef PDFBUILDER_H
#define PDFBUILDER_H

// PDF documents written object by object, for the tests and benchmarks that
// make their own. Plain C++ (no Qt), so that a benchmark builds them too.

#include <cstdio>
#include <string>
#include <vector>

namespace kvpdf {

// A number as PDF writes it (no exponent, no trailing zeros).
inline std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// A stream object: `dict`'s entries (without a /Length) and `data`.
inline std::string stream(const std::string& dict, const std::string& data)
{
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A PDF document of the objects given, numbered from 1 (the first the
// catalogue).
inline std::string pdfOf(const std::vector<std::string>& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A document put together page by page; objects 1 and 2 (the catalogue and
// the page tree) are written when it is finished.
class Builder {
public:
    // Adds an object; its number.
    int add(const std::string& body)
    {
        m_objects.push_back(body);
        return int(m_objects.size()) + 2;
    }
    static std::string ref(int object) { return std::to_string(object) + " 0 R"; }

    // A page of `w` x `h` points drawing `content` with `resources` (a
    // dictionary).
    void addPage(double w, double h, const std::string& resources, const std::string& content)
    {
        const int contents = add(stream("", content));
        m_pages.push_back(add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(w) + " " + num(h) +
                              "] /Resources " + resources + " /Contents " + ref(contents) + " >>"));
    }

    std::string pdf() const
    {
        std::string kids;
        for (int p : m_pages)
            kids += (kids.empty() ? "" : " ") + ref(p);
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                std::to_string(m_pages.size()) + " >>"};
        objects.insert(objects.end(), m_objects.begin(), m_objects.end());
        return pdfOf(objects);
    }

private:
    std::vector<std::string> m_objects; // from object 3 on
    std::vector<int> m_pages;
};

} // namespace kvpdf

#endif // PDFBUILDER_H
