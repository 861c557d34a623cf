#include "OcrManager.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include "ImageAccess.h"

namespace ztimgproc {

namespace {

// Resolution assumed for a page that carries none.
constexpr int kDefaultDpi = 300;

struct PixDeleter {
    void operator()(Pix* pix) const
    {
        pixDestroy(&pix);
    }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct TextDeleter {
    void operator()(char* text) const
    {
        delete[] text;
    }
};

// The page as a Leptonica image: 1-bit pages stay 1-bit (Leptonica's set bit
// is black), grey stays grey, colour becomes 32-bit RGB(A).
PixPtr toPix(const ImageDesc& desc)
{
    const int w = static_cast<int>(desc.info.width);
    const int h = static_cast<int>(desc.info.height);
    const uint32_t type = desc.info.type;
    const int depth = type == ZT_IMAGE_TYPE_BW ? 1 : type == ZT_IMAGE_TYPE_GRAY ? 8 : 32;
    PixPtr pix(pixCreate(w, h, depth));
    if (!pix)
        return nullptr;
    if (type == ZT_IMAGE_TYPE_RGBA)
        pixSetSpp(pix.get(), 4);
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < h; ++y) {
        const ZtByte* in = desc.data + static_cast<size_t>(y) * desc.info.widthStep;
        l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
        for (int x = 0; x < w; ++x) {
            switch (type) {
            case ZT_IMAGE_TYPE_BW:
                if (!(in[x >> 3] & (0x80u >> (x & 7))))
                    SET_DATA_BIT(line, x);
                break;
            case ZT_IMAGE_TYPE_GRAY:
                SET_DATA_BYTE(line, x, in[x]);
                break;
            case ZT_IMAGE_TYPE_RGB:
                composeRGBPixel(in[3 * x], in[3 * x + 1], in[3 * x + 2], line + x);
                break;
            default:
                composeRGBAPixel(in[4 * x], in[4 * x + 1], in[4 * x + 2], in[4 * x + 3], line + x);
                break;
            }
        }
    }
    const int xDpi = desc.xDpi ? static_cast<int>(desc.xDpi) : kDefaultDpi;
    const int yDpi = desc.yDpi ? static_cast<int>(desc.yDpi) : kDefaultDpi;
    pixSetResolution(pix.get(), xDpi, yDpi);
    return pix;
}

uint32_t fileTypeFromName(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    const char* ext = file.c_str() + dot + 1;
    if (strcasecmp(ext, "txt") == 0)
        return ZT_IMGPROC_OCR_FILE_TEXT;
    if (strcasecmp(ext, "pdf") == 0)
        return ZT_IMGPROC_OCR_FILE_PDF;
    return 0;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct SaveFileCloser {
    void operator()(ZtSaveFileObj* file) const
    {
        ZtBase_CloseSaveFile(file);
    }
};
using SaveFilePtr = std::unique_ptr<ZtSaveFileObj, SaveFileCloser>;

// A new folder beside `file` that only this user may enter (0700): the PDF
// renderer opens its output by name, which is safe only where nobody else
// can put a link in its way. Same file system, so the result can take the
// file's place by a rename.
ZtResult createPrivateFolder(const std::string& file, std::string& path)
{
    std::string pattern = folderOf(file) + ".ztocr-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        return ZT_RESULT_IO;
    path.assign(buf.data());
    return ZT_RESULT_OK;
}

// Writes all of `text` through `fd`.
bool writeAll(int fd, const char* text, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Tesseract's PDF writer reports no error of its final close; a file that
// does not end in the PDF trailer was not written completely.
bool looksLikeCompletePdf(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char tail[32] = {0};
    bool ok = std::fseek(f, -static_cast<long>(sizeof tail - 1), SEEK_END) == 0 &&
              std::fread(tail, 1, sizeof tail - 1, f) > 0;
    std::fclose(f);
    return ok && std::string(tail).find("%%EOF") != std::string::npos;
}

} // namespace

OcrManager::OcrManager() = default;

OcrManager::~OcrManager()
{
    if (m_api)
        m_api->End();
}

ZtResult OcrManager::init()
{
    m_api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's own data folder (or $TESSDATA_PREFIX).
    if (m_api->Init(nullptr, "eng+chi_sim", tesseract::OEM_LSTM_ONLY) == 0)
        return ZT_RESULT_OK;
    if (m_api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0)
        return ZT_RESULT_OK;
    m_api.reset();
    return ZT_RESULT_NOT_FOUND;
}

ZtResult OcrManager::recognizeToFile(ZtImage image, uint32_t fileType, const std::string& file)
{
    if (fileType == ZT_IMGPROC_OCR_FILE_AUTO)
        fileType = fileTypeFromName(file);
    if (fileType != ZT_IMGPROC_OCR_FILE_TEXT && fileType != ZT_IMGPROC_OCR_FILE_PDF)
        return ZT_RESULT_UNSUPPORTED;
    if (file.empty() || file.back() == '/')
        return ZT_RESULT_INVALID_ARG;

    ImageDesc desc;
    ZtResult r = describeImage(image, desc);
    if (r != ZT_RESULT_OK)
        return r;

    // Saved as every page file is: atomically, keeping the old file's mode
    // and the link that names it (under the base library's rule for links).
    // Opened first, so a target that cannot be saved costs no recognition.
    ZtSaveFile opened = nullptr;
    r = ZtBase_OpenSaveFile(file.c_str(), &opened);
    SaveFilePtr save(opened);
    // A link refused and a name too long for the file system are told
    // apart from a folder that cannot be written.
    if (r != ZT_RESULT_OK) {
        const bool told = r == ZT_RESULT_ACCESS_DENIED || r == ZT_RESULT_INVALID_ARG || r == ZT_RESULT_NO_MEMORY;
        return told ? r : ZT_RESULT_IO;
    }
    int fd = -1;
    std::vector<char> tempPath(PATH_MAX + 64);
    if (ZtBase_GetSaveFileDescriptor(save.get(), &fd) != ZT_RESULT_OK ||
        ZtBase_GetSaveFileTempPath(save.get(), tempPath.data(), uint32_t(tempPath.size())) != ZT_RESULT_OK)
        return ZT_RESULT_IO;

    PixPtr pix = toPix(desc);
    if (!pix)
        return ZT_RESULT_NO_MEMORY;

    // Whatever happens below, the engine forgets this page and no file of
    // the renderer stays behind.
    struct Cleanup {
        tesseract::TessBaseAPI* api;
        std::string rendered;
        std::string folder;
        ~Cleanup()
        {
            api->Clear();
            if (!rendered.empty())
                ::unlink(rendered.c_str());
            if (!folder.empty())
                ::rmdir(folder.c_str());
        }
    } cleanup{m_api.get(), std::string(), std::string()};

    m_api->SetImage(pix.get());
    m_api->SetSourceResolution(pixGetYRes(pix.get()));
    // The engine works on a copy of its own; this one is not needed again.
    pix.reset();
    if (m_api->Recognize(nullptr) != 0)
        return ZT_RESULT_FAIL;

    if (fileType == ZT_IMGPROC_OCR_FILE_TEXT) {
        std::unique_ptr<char[], TextDeleter> text(m_api->GetUTF8Text());
        if (!text)
            return ZT_RESULT_FAIL;
        if (!writeAll(fd, text.get(), std::char_traits<char>::length(text.get())))
            return ZT_RESULT_IO;
    } else {
        const std::string temp(tempPath.data());
        r = createPrivateFolder(temp, cleanup.folder);
        if (r != ZT_RESULT_OK)
            return r;
        // The renderer appends ".pdf" to the name it is given.
        const std::string base = cleanup.folder + "/page";
        cleanup.rendered = base + ".pdf";
        bool ok;
        {
            tesseract::TessPDFRenderer renderer(base.c_str(), m_api->GetDatapath(), false);
            ok = renderer.happy() && renderer.BeginDocument("") && renderer.AddImage(m_api.get()) &&
                 renderer.EndDocument() && renderer.happy();
        }
        // The finished document takes the temporary file's place; the
        // commit then works on it by that name.
        if (!ok || !looksLikeCompletePdf(cleanup.rendered) || std::rename(cleanup.rendered.c_str(), temp.c_str()) != 0)
            return ZT_RESULT_IO;
        cleanup.rendered.clear();
    }
    r = ZtBase_CommitSaveFile(save.get());
    return r == ZT_RESULT_OK || r == ZT_RESULT_NO_MEMORY ? r : ZT_RESULT_IO;
}

} // namespace ztimgproc
