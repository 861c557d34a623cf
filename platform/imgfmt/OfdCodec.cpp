// OFD: a zip (libzip) of XML documents, one image object covering each page.
// Written: OFD.xml -> Doc_0/Document.xml -> Doc_0/Pages/Page_N/Content.xml,
// the images listed in Doc_0/DocumentRes.xml and stored under Doc_0/Res/
// (JPEG for grey and colour pages, 1-bit PNG for black-and-white pages).
// Read: the first image object of each page, whatever names the file uses;
// the page's size in millimetres and the image's pixels give the resolution.
// A page without an image object (text, vectors) reads as a blank white page
// of the page's size: its text and vectors are not drawn.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>

#include <zip.h>

#include "ImgFmtInternal.h"
#include "WriterSupport.h"

namespace ztimg {
namespace {

// --------------------------------------------------------------- tiny XML

struct XmlNode {
    std::string name; // local name, namespace prefix dropped
    std::map<std::string, std::string> attrs;
    std::string text;
    std::vector<std::unique_ptr<XmlNode>> children;

    const XmlNode* child(const char* n) const
    {
        for (const auto& c : children)
            if (c->name == n)
                return c.get();
        return nullptr;
    }
    // First descendant (depth first) with this name.
    const XmlNode* find(const char* n) const
    {
        for (const auto& c : children) {
            if (c->name == n)
                return c.get();
            if (const XmlNode* d = c->find(n))
                return d;
        }
        return nullptr;
    }
    void findAll(const char* n, std::vector<const XmlNode*>* out) const
    {
        for (const auto& c : children) {
            if (c->name == n)
                out->push_back(c.get());
            c->findAll(n, out);
        }
    }
    std::string attr(const char* n) const
    {
        auto it = attrs.find(n);
        return it == attrs.end() ? std::string() : it->second;
    }
};

std::string localName(const std::string& qname)
{
    const size_t colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

void appendUtf8(std::string* s, uint32_t cp)
{
    if (cp < 0x80) {
        *s += char(cp);
    } else if (cp < 0x800) {
        *s += char(0xc0 | (cp >> 6));
        *s += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        *s += char(0xe0 | (cp >> 12));
        *s += char(0x80 | ((cp >> 6) & 0x3f));
        *s += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x110000) {
        *s += char(0xf0 | (cp >> 18));
        *s += char(0x80 | ((cp >> 12) & 0x3f));
        *s += char(0x80 | ((cp >> 6) & 0x3f));
        *s += char(0x80 | (cp & 0x3f));
    }
}

// Decodes the five predefined entities and character references; no other
// entity is ever expanded.
bool unescape(const char* p, const char* end, std::string* out)
{
    out->clear();
    while (p < end) {
        if (*p != '&') {
            *out += *p++;
            continue;
        }
        const char* semi = std::find(p, end, ';');
        if (semi == end || semi - p > 12)
            return false;
        const std::string ent(p + 1, semi);
        if (ent == "lt")
            *out += '<';
        else if (ent == "gt")
            *out += '>';
        else if (ent == "amp")
            *out += '&';
        else if (ent == "quot")
            *out += '"';
        else if (ent == "apos")
            *out += '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
            char* stop = nullptr;
            const unsigned long cp = ent[1] == 'x' ? std::strtoul(ent.c_str() + 2, &stop, 16)
                                                   : std::strtoul(ent.c_str() + 1, &stop, 10);
            if (!stop || *stop || cp == 0 || cp > 0x10ffff)
                return false;
            appendUtf8(out, uint32_t(cp));
        } else {
            return false;
        }
        p = semi + 1;
    }
    return true;
}

// A well-formedness-checking parser for the documents of an OFD package.
class XmlParser {
public:
    XmlParser(const char* data, size_t size) : m_p(data), m_end(data + size) {}

    std::unique_ptr<XmlNode> parse()
    {
        auto root = std::make_unique<XmlNode>();
        std::vector<XmlNode*> stack{root.get()};
        size_t nodes = 0;
        while (m_p < m_end) {
            if (*m_p != '<') {
                const char* start = m_p;
                m_p = std::find(m_p, m_end, '<');
                std::string text;
                if (!unescape(start, m_p, &text))
                    return nullptr;
                stack.back()->text += text;
                continue;
            }
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return nullptr;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return nullptr;
            } else if (startsWith("<![CDATA[")) {
                const char* start = m_p + 9;
                if (!skipPast("]]>"))
                    return nullptr;
                stack.back()->text.append(start, m_p - 3);
            } else if (startsWith("<!")) {
                return nullptr; // no document types, so no entity definitions
            } else if (startsWith("</")) {
                m_p += 2;
                const std::string name = readName();
                skipSpace();
                if (m_p >= m_end || *m_p != '>' || stack.size() < 2 || localName(name) != stack.back()->name)
                    return nullptr;
                ++m_p;
                stack.pop_back();
            } else {
                ++m_p;
                auto node = std::make_unique<XmlNode>();
                const std::string name = readName();
                if (name.empty())
                    return nullptr;
                node->name = localName(name);
                for (;;) {
                    skipSpace();
                    if (m_p >= m_end)
                        return nullptr;
                    if (*m_p == '>' || *m_p == '/')
                        break;
                    const std::string key = readName();
                    skipSpace();
                    if (key.empty() || m_p >= m_end || *m_p != '=')
                        return nullptr;
                    ++m_p;
                    skipSpace();
                    if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                        return nullptr;
                    const char quote = *m_p++;
                    const char* close = std::find(m_p, m_end, quote);
                    if (close == m_end)
                        return nullptr;
                    std::string value;
                    if (!unescape(m_p, close, &value))
                        return nullptr;
                    node->attrs[localName(key)] = value;
                    m_p = close + 1;
                }
                const bool empty = *m_p == '/';
                if (empty && (m_p + 1 >= m_end || m_p[1] != '>'))
                    return nullptr;
                m_p += empty ? 2 : 1;
                if (++nodes > 200000 || stack.size() > 256)
                    return nullptr;
                XmlNode* raw = node.get();
                stack.back()->children.push_back(std::move(node));
                if (!empty)
                    stack.push_back(raw);
            }
        }
        if (stack.size() != 1 || root->children.size() != 1)
            return nullptr;
        return std::move(root->children.front());
    }

private:
    bool startsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return size_t(m_end - m_p) >= n && std::equal(s, s + n, m_p);
    }
    bool skipPast(const char* s)
    {
        const size_t n = std::strlen(s);
        const char* hit = std::search(m_p, m_end, s, s + n);
        if (hit == m_end)
            return false;
        m_p = hit + n;
        return true;
    }
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }
    std::string readName()
    {
        const char* start = m_p;
        while (m_p < m_end && !std::strchr(" \t\r\n/>=", *m_p) && *m_p != '\0')
            ++m_p;
        return std::string(start, m_p);
    }

    const char* m_p;
    const char* m_end;
};

// ---------------------------------------------------------------- package

constexpr zip_uint64_t kMaxXml = 16u << 20;

// A path inside the package: absolute ("/Doc_0/x") or relative to `base`'s
// folder; "." and ".." resolved, never above the root.
std::string resolve(const std::string& baseFile, std::string loc)
{
    std::string path;
    if (!loc.empty() && loc[0] == '/') {
        path = loc.substr(1);
    } else {
        const size_t slash = baseFile.rfind('/');
        path = (slash == std::string::npos ? std::string() : baseFile.substr(0, slash + 1)) + loc;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// What a page's content document says, read once however many pages share it.
struct PageContent {
    ZtResult result = ZT_RESULT_OK; // of reading and parsing the document
    bool hasImage = false;
    std::string resourceId;                   // of the first image object
    std::vector<double> boundary;             // of the image object (mm)
    std::vector<double> physicalBox;          // the page's own area (mm)
    std::map<std::string, std::string> media; // resources the page lists itself
};

class OfdReader final : public PageReader {
public:
    explicit OfdReader(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    uint32_t fmtType() const override { return ZT_IMGFMT_TYPE_OFD; }
    uint32_t pageCount() const override { return uint32_t(m_pages.size()); }
    ZtResult open();
    ZtResult probe(uint32_t index, PageProbe* probe) override;
    ZtResult decode(uint32_t index, ZtImage* image) override { return decodeReduced(index, 0, image); }
    // A page's image is read as its own file would be, on the same road: a
    // thumbnail's JPEG image is decoded reduced and within a thumbnail's
    // budget.
    ZtResult decodeReduced(uint32_t index, uint32_t minSide, ZtImage* image) override;

private:
    // A page as the program sees it: an image, or (a page without one) a
    // blank page of the page's size.
    struct Page {
        std::string image; // path of the image file in the package; empty: blank
        double widthMm = 0;
        double heightMm = 0;
    };
    ZtResult readEntry(const std::string& name, size_t limit, std::vector<uint8_t>* out);
    ZtResult readXml(const std::string& name, std::unique_ptr<XmlNode>* out);
    const PageContent& contentOf(const std::string& file);
    ZtResult pageOf(uint32_t index, Page* page);
    ZtResult pageReader(const std::string& image, std::unique_ptr<PageReader>* out);
    void addResources(const std::string& docFile, const std::string& resLoc, std::map<std::string, std::string>* media);

    std::vector<uint8_t> m_bytes;
    std::unique_ptr<zip_t, ZipCloser> m_zip;
    std::vector<std::string> m_pages; // content document of each page
    std::map<std::string, std::string> m_media; // the document's resources
    std::vector<double> m_defaultBox; // the document's page area (mm)
    std::map<std::string, PageContent> m_contents;
    // The last page's image reader: a load probes, then decodes, one page.
    uint32_t m_cachedIndex = UINT32_MAX;
    Page m_cachedPage;
    std::unique_ptr<PageReader> m_cached;
};

// Entries are read by what they really hold, never by the size their header
// declares, and no further than the cap.
ZtResult OfdReader::readEntry(const std::string& name, size_t limit, std::vector<uint8_t>* out)
{
    zip_file_t* f = zip_fopen(m_zip.get(), name.c_str(), 0);
    if (!f)
        return ZT_RESULT_CORRUPT;
    out->clear();
    ZtResult r = ZT_RESULT_OK;
    uint8_t buf[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            r = ZT_RESULT_CORRUPT;
            break;
        }
        if (got == 0)
            break;
        if (out->size() + size_t(got) > limit) {
            r = ZT_RESULT_TOO_LARGE;
            break;
        }
        out->insert(out->end(), buf, buf + got);
    }
    zip_fclose(f);
    if (r != ZT_RESULT_OK)
        out->clear();
    return r;
}

ZtResult OfdReader::readXml(const std::string& name, std::unique_ptr<XmlNode>* out)
{
    std::vector<uint8_t> bytes;
    ZtResult r = readEntry(name, kMaxXml, &bytes);
    if (r != ZT_RESULT_OK)
        return r == ZT_RESULT_TOO_LARGE ? ZT_RESULT_CORRUPT : r;
    *out = XmlParser(reinterpret_cast<const char*>(bytes.data()), bytes.size()).parse();
    return *out ? ZT_RESULT_OK : ZT_RESULT_CORRUPT;
}

void OfdReader::addResources(const std::string& docFile, const std::string& resLoc,
                             std::map<std::string, std::string>* media)
{
    if (resLoc.empty())
        return;
    const std::string resFile = resolve(docFile, resLoc);
    std::unique_ptr<XmlNode> res;
    if (readXml(resFile, &res) != ZT_RESULT_OK)
        return;
    const std::string base = res->attr("BaseLoc");
    std::vector<const XmlNode*> items;
    res->findAll("MultiMedia", &items);
    for (const XmlNode* m : items) {
        const XmlNode* file = m->child("MediaFile");
        if (!file || m->attr("ID").empty())
            continue;
        std::string loc = file->text;
        if (!loc.empty() && loc[0] != '/' && !base.empty())
            loc = base + "/" + loc;
        (*media)[m->attr("ID")] = resolve(resFile, loc);
    }
}

std::vector<double> numbers(const std::string& s)
{
    std::vector<double> out;
    const char* p = s.c_str();
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (!*p)
            break;
        // Read by hand: strtod follows the locale, these always use a dot.
        double sign = 1.0;
        if (*p == '-') {
            sign = -1.0;
            ++p;
        }
        double v = 0;
        bool digits = false;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            digits = true;
        }
        if (*p == '.') {
            ++p;
            double scale = 0.1;
            while (*p >= '0' && *p <= '9') {
                v += (*p++ - '0') * scale;
                scale /= 10;
                digits = true;
            }
        }
        if (!digits)
            break;
        out.push_back(sign * v);
        if (out.size() > 16)
            break;
    }
    return out;
}

std::vector<double> physicalBox(const XmlNode* area)
{
    const XmlNode* box = area ? area->child("PhysicalBox") : nullptr;
    std::vector<double> v = box ? numbers(box->text) : std::vector<double>();
    return v.size() == 4 ? v : std::vector<double>();
}

// Only the package's own structure is read here; each page's content is
// read when the page is first asked for (pages often share one).
ZtResult OfdReader::open()
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(m_bytes.data(), m_bytes.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return ZT_RESULT_NO_MEMORY;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    zip_error_fini(&err);
    if (!z) {
        zip_source_free(src);
        return ZT_RESULT_CORRUPT;
    }
    m_zip.reset(z);

    std::unique_ptr<XmlNode> ofd;
    ZtResult r = readXml("OFD.xml", &ofd);
    if (r != ZT_RESULT_OK)
        return r;
    const XmlNode* docRoot = ofd->name == "OFD" ? ofd->find("DocRoot") : nullptr;
    if (!docRoot)
        return ZT_RESULT_CORRUPT;
    const std::string docFile = resolve("OFD.xml", docRoot->text);
    std::unique_ptr<XmlNode> doc;
    if ((r = readXml(docFile, &doc)) != ZT_RESULT_OK)
        return r;
    if (const XmlNode* common = doc->child("CommonData")) {
        for (const auto& c : common->children)
            if (c->name == "DocumentRes" || c->name == "PublicRes")
                addResources(docFile, c->text, &m_media);
    }
    m_defaultBox = physicalBox(doc->find("PageArea"));
    const XmlNode* pages = doc->child("Pages");
    if (!pages)
        return ZT_RESULT_CORRUPT;
    for (const auto& p : pages->children) {
        if (p->name != "Page")
            continue;
        m_pages.push_back(resolve(docFile, p->attr("BaseLoc")));
        if (m_pages.size() > 100000)
            return ZT_RESULT_CORRUPT;
    }
    return m_pages.empty() ? ZT_RESULT_CORRUPT : ZT_RESULT_OK;
}

const PageContent& OfdReader::contentOf(const std::string& file)
{
    auto found = m_contents.find(file);
    if (found != m_contents.end())
        return found->second;
    PageContent& c = m_contents[file];
    std::unique_ptr<XmlNode> content;
    if ((c.result = readXml(file, &content)) != ZT_RESULT_OK)
        return c;
    for (const auto& child : content->children)
        if (child->name == "PageRes")
            addResources(file, child->text, &c.media);
    c.physicalBox = physicalBox(content->child("Area"));
    if (const XmlNode* obj = content->find("ImageObject")) {
        c.hasImage = true;
        c.resourceId = obj->attr("ResourceID");
        c.boundary = numbers(obj->attr("Boundary"));
    }
    return c;
}

ZtResult OfdReader::pageOf(uint32_t index, Page* page)
{
    const PageContent& c = contentOf(m_pages[index]);
    if (c.result != ZT_RESULT_OK)
        return c.result;
    const std::vector<double>& box = c.physicalBox.empty() ? m_defaultBox : c.physicalBox;
    if (!c.hasImage) {
        // Text and vector pages: a blank page of the page's size.
        if (box.empty())
            return ZT_RESULT_CORRUPT;
        page->image.clear();
        page->widthMm = box[2];
        page->heightMm = box[3];
        return ZT_RESULT_OK;
    }
    auto it = c.media.find(c.resourceId);
    if (it == c.media.end() && (it = m_media.find(c.resourceId)) == m_media.end())
        return ZT_RESULT_CORRUPT;
    page->image = it->second;
    const std::vector<double>& size = c.boundary.size() == 4 ? c.boundary : box;
    page->widthMm = size.empty() ? 0 : size[2];
    page->heightMm = size.empty() ? 0 : size[3];
    return ZT_RESULT_OK;
}

ZtResult OfdReader::pageReader(const std::string& image, std::unique_ptr<PageReader>* out)
{
    std::vector<uint8_t> bytes;
    ZtResult r = readEntry(image, size_t(ZT_IMAGE_MAX_BYTES), &bytes);
    if (r != ZT_RESULT_OK)
        return r;
    // Inside the package the image's own bytes say what it is.
    uint32_t fmt = ZT_IMGFMT_TYPE_UNKNOWN;
    const uint8_t* b = bytes.data();
    if (bytes.size() >= 4) {
        if (b[0] == 0xff && b[1] == 0xd8)
            fmt = ZT_IMGFMT_TYPE_JPEG;
        else if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
            fmt = ZT_IMGFMT_TYPE_PNG;
        else if (b[0] == 'B' && b[1] == 'M')
            fmt = ZT_IMGFMT_TYPE_BMP;
        else if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))
            fmt = ZT_IMGFMT_TYPE_TIFF;
        else if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
            fmt = ZT_IMGFMT_TYPE_GIF;
    }
    if (fmt == ZT_IMGFMT_TYPE_UNKNOWN)
        return ZT_RESULT_UNSUPPORTED;
    return openReaderMemory(std::move(bytes), fmt, out);
}

uint32_t dpiFromMm(uint32_t pixels, double mm)
{
    if (!(mm > 0.01) || mm > 1e6)
        return 0;
    return uint32_t(std::lround(pixels * 25.4 / mm));
}

// Pixels of a blank page's side at the render resolution; past the largest
// side it is over the budget (the load then refuses it).
uint32_t blankSide(double mm)
{
    const double px = std::ceil(mm / 25.4 * ZT_IMGFMT_PDF_RENDER_DPI);
    if (!(px >= 1))
        return 0;
    return px > ZT_IMAGE_MAX_SIDE ? ZT_IMAGE_MAX_SIDE + 1u : uint32_t(px);
}

ZtResult OfdReader::probe(uint32_t index, PageProbe* probe)
{
    if (index != m_cachedIndex) {
        m_cached.reset();
        m_cachedIndex = UINT32_MAX;
        Page page;
        ZtResult r = pageOf(index, &page);
        if (r == ZT_RESULT_OK && !page.image.empty())
            r = pageReader(page.image, &m_cached);
        if (r != ZT_RESULT_OK)
            return r;
        m_cachedPage = page;
        m_cachedIndex = index;
    }
    const Page& page = m_cachedPage;
    if (page.image.empty()) {
        probe->width = blankSide(page.widthMm);
        probe->height = blankSide(page.heightMm);
        probe->type = ZT_IMAGE_TYPE_BW;
        probe->xDpi = probe->yDpi = ZT_IMGFMT_PDF_RENDER_DPI;
        return probe->width && probe->height ? ZT_RESULT_OK : ZT_RESULT_CORRUPT;
    }
    ZtResult r = m_cached->probe(0, probe);
    if (r != ZT_RESULT_OK)
        return r;
    probe->xDpi = dpiFromMm(probe->width, page.widthMm);
    probe->yDpi = dpiFromMm(probe->height, page.heightMm);
    return ZT_RESULT_OK;
}

ZtResult OfdReader::decodeReduced(uint32_t index, uint32_t minSide, ZtImage* image)
{
    PageProbe p;
    ZtResult r = probe(index, &p);
    if (r != ZT_RESULT_OK || (r = checkBudget(p.width, p.height, p.type)) != ZT_RESULT_OK)
        return r;
    if (!m_cached) {
        // A blank page: every bit set is white.
        if ((r = newImage(p.width, p.height, p.type, image)) != ZT_RESULT_OK)
            return r;
        ZtByte* px = nullptr;
        ZtImageInfo info{};
        ZtBase_GetImageData(*image, &px);
        ZtBase_GetImageInfo(*image, &info);
        std::memset(px, 0xff, size_t(info.widthStep) * info.height);
    } else if ((r = minSide ? m_cached->decodeReduced(0, minSide, image) : m_cached->decode(0, image)) !=
               ZT_RESULT_OK) {
        return r;
    }
    // A reduced page keeps its physical size: its resolution is reduced too.
    ZtImageInfo got{};
    ZtBase_GetImageInfo(*image, &got);
    ZtBase_SetImageDpi(*image, uint32_t(uint64_t(p.xDpi) * got.width / p.width),
                       uint32_t(uint64_t(p.yDpi) * got.height / p.height));
    return ZT_RESULT_OK;
}

// ------------------------------------------------------------------ writing

std::string mm(double v)
{
    // Four decimals, so the resolution read back from pixels and size comes
    // out exact; by hand, as the process locale may use a decimal comma.
    long long c = std::llround(v * 10000.0);
    std::string s = std::to_string(c / 10000);
    long long frac = c % 10000;
    if (frac) {
        std::string f = std::to_string(frac);
        f = std::string(4 - f.size(), '0') + f;
        while (f.back() == '0')
            f.pop_back();
        s += '.' + f;
    }
    return s;
}

struct EncodedImage {
    ZtResult result = ZT_RESULT_OK;
    std::vector<uint8_t> data;
    std::vector<uint8_t> pixels; // the job's page buffer, back for reuse
    bool png = false;
    double widthMm = 0, heightMm = 0;
};

// The page's size in millimetres.
void frame(EncodedImage* e, uint32_t width, uint32_t height, uint32_t xDpi, uint32_t yDpi)
{
    const double xd = xDpi ? xDpi : ZT_IMGFMT_PDF_RENDER_DPI;
    const double yd = yDpi ? yDpi : ZT_IMGFMT_PDF_RENDER_DPI;
    e->widthMm = width * 25.4 / xd;
    e->heightMm = height * 25.4 / yd;
}

EncodedImage encodeOfdPage(const PageView& page, uint32_t quality)
{
    EncodedImage e;
    frame(&e, page.width, page.height, page.xDpi, page.yDpi);
    e.png = page.type == ZT_IMAGE_TYPE_BW;
    try {
        e.result = e.png ? encodePng(page, &e.data) : encodeJpeg(page, quality, &e.data);
    } catch (...) {
        e.result = ZT_RESULT_NO_MEMORY;
    }
    return e;
}

const char kNs[] = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class OfdWriter final : public QueuedPageWriter<EncodedImage> {
public:
    OfdWriter() : QueuedPageWriter(encodeOfdPage) {}
    ZtResult open(const std::string& path)
    {
        ZtResult r = m_out.open(path);
        if (r != ZT_RESULT_OK)
            return r;
        // The package is built in memory and written at the end; only the
        // coded images are kept until then.
        return ZT_RESULT_OK;
    }
    ZtResult finish() override;
    ZtResult finishWhole(uint32_t* pages) override;

private:
    // Writes the package of the first `n` pages into the temporary file.
    ZtResult writePackage(size_t n);
    EncodedImage fromKeptJpeg(KeptJpeg&& page) override
    {
        EncodedImage e;
        frame(&e, page.probe.width, page.probe.height, page.probe.xDpi, page.probe.yDpi);
        e.data = std::move(page.bytes);
        return e;
    }
    ZtResult take(EncodedImage&& e) override
    {
        if (e.result != ZT_RESULT_OK)
            return e.result;
        m_done.push_back(std::move(e));
        return ZT_RESULT_OK;
    }

    OutputFile m_out;
    std::vector<EncodedImage> m_done;
};

ZtResult OfdWriter::finish()
{
    ZtResult r = drainAll();
    if (r != ZT_RESULT_OK)
        return r;
    if (m_done.empty())
        return ZT_RESULT_BAD_STATE;
    r = writePackage(m_done.size());
    return r == ZT_RESULT_OK ? m_out.commit() : r;
}

// The package is written whole at the end, so a page's bytes that do not fit
// are known only there. The most pages that fit are found by halves (each
// try writes the package anew; a failed try leaves the last good one as it
// was) and kept.
ZtResult OfdWriter::finishWhole(uint32_t* pages)
{
    *pages = 0;
    ZtResult r = drainAll();
    // Pages known not to fit at most: with a failed page the pages before it
    // are still to be tried; else all of them did not fit.
    size_t fails = m_done.size() + 1;
    if (r == ZT_RESULT_OK) {
        if (m_done.empty())
            return ZT_RESULT_BAD_STATE;
        if ((r = writePackage(m_done.size())) == ZT_RESULT_OK) {
            r = m_out.commit();
            if (r == ZT_RESULT_OK)
                *pages = uint32_t(m_done.size());
            return r;
        }
        fails = m_done.size();
    }
    size_t fits = 0;
    while (fails - fits > 1) {
        const size_t mid = fits + (fails - fits) / 2;
        if (writePackage(mid) == ZT_RESULT_OK)
            fits = mid;
        else
            fails = mid;
    }
    if (fits == 0)
        return r;
    const ZtResult committed = m_out.commit();
    if (committed == ZT_RESULT_OK)
        *pages = uint32_t(fits);
    return committed == ZT_RESULT_OK ? committed : r;
}

ZtResult OfdWriter::writePackage(size_t n)
{
    // IDs: 1..n for the media, then page, layer and image object per page.
    std::vector<std::string> texts; // kept alive until the archive is written
    texts.reserve(4 + n);
    std::random_device rd;
    char docId[33];
    std::snprintf(docId, sizeof docId, "%08x%08x%08x%08x", unsigned(rd()), unsigned(rd()), unsigned(rd()), unsigned(rd()));
    char date[16] = "2000-01-01";
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    if (gmtime_r(&now, &tmv))
        std::strftime(date, sizeof date, "%Y-%m-%d", &tmv);

    texts.push_back(std::string(kXmlHead) + "<ofd:OFD " + kNs + " Version=\"1.0\" DocType=\"OFD\">\n<ofd:DocBody>\n" +
                    "<ofd:DocInfo><ofd:DocID>" + docId + "</ofd:DocID><ofd:CreationDate>" + date +
                    "</ofd:CreationDate></ofd:DocInfo>\n<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>\n" +
                    "</ofd:DocBody>\n</ofd:OFD>\n");
    std::string doc = std::string(kXmlHead) + "<ofd:Document " + kNs + ">\n<ofd:CommonData>\n<ofd:MaxUnitID>" +
                      std::to_string(4 * n) + "</ofd:MaxUnitID>\n<ofd:PageArea><ofd:PhysicalBox>0 0 " +
                      mm(m_done[0].widthMm) + " " + mm(m_done[0].heightMm) +
                      "</ofd:PhysicalBox></ofd:PageArea>\n<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>\n" +
                      "</ofd:CommonData>\n<ofd:Pages>\n";
    std::string res = std::string(kXmlHead) + "<ofd:Res " + kNs + " BaseLoc=\"Res\">\n<ofd:MultiMedias>\n";
    for (size_t i = 0; i < n; ++i) {
        const EncodedImage& e = m_done[i];
        const std::string mediaId = std::to_string(1 + i), pageId = std::to_string(1 + n + 3 * i),
                          layerId = std::to_string(2 + n + 3 * i), objId = std::to_string(3 + n + 3 * i);
        const std::string file = "Image_" + std::to_string(i) + (e.png ? ".png" : ".jpg");
        doc += "<ofd:Page ID=\"" + pageId + "\" BaseLoc=\"Pages/Page_" + std::to_string(i) + "/Content.xml\"/>\n";
        res += "<ofd:MultiMedia ID=\"" + mediaId + "\" Type=\"Image\" Format=\"" + (e.png ? "PNG" : "JPEG") +
               "\"><ofd:MediaFile>" + file + "</ofd:MediaFile></ofd:MultiMedia>\n";
        const std::string w = mm(e.widthMm), h = mm(e.heightMm);
        texts.push_back(std::string(kXmlHead) + "<ofd:Page " + kNs + ">\n<ofd:Area><ofd:PhysicalBox>0 0 " + w + " " + h +
                        "</ofd:PhysicalBox></ofd:Area>\n<ofd:Content>\n<ofd:Layer ID=\"" + layerId +
                        "\">\n<ofd:ImageObject ID=\"" + objId + "\" Boundary=\"0 0 " + w + " " + h + "\" CTM=\"" + w +
                        " 0 0 " + h + " 0 0\" ResourceID=\"" + mediaId + "\"/>\n</ofd:Layer>\n</ofd:Content>\n</ofd:Page>\n");
    }
    doc += "</ofd:Pages>\n</ofd:Document>\n";
    res += "</ofd:MultiMedias>\n</ofd:Res>\n";
    texts.push_back(doc);
    texts.push_back(res);

    // libzip replaces the temporary file through its own temporary file and
    // rename; the result is then moved into place like every other format.
    int zerr = 0;
    zip_t* z = zip_open(m_out.tempPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!z)
        return ZT_RESULT_IO;
    bool ok = true;
    auto add = [&](const std::string& name, const void* data, size_t size, bool store) {
        if (!ok)
            return;
        zip_source_t* s = zip_source_buffer(z, data, size, 0);
        if (!s) {
            ok = false;
            return;
        }
        const zip_int64_t idx = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(s);
            ok = false;
            return;
        }
        // Coded images do not shrink further: store them.
        zip_set_file_compression(z, zip_uint64_t(idx), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 6);
    };
    add("OFD.xml", texts[0].data(), texts[0].size(), false);
    add("Doc_0/Document.xml", doc.data(), doc.size(), false);
    add("Doc_0/DocumentRes.xml", res.data(), res.size(), false);
    for (size_t i = 0; i < n; ++i) {
        add("Doc_0/Pages/Page_" + std::to_string(i) + "/Content.xml", texts[1 + i].data(), texts[1 + i].size(), false);
        add("Doc_0/Res/Image_" + std::to_string(i) + (m_done[i].png ? ".png" : ".jpg"), m_done[i].data.data(),
            m_done[i].data.size(), true);
    }
    if (!ok) {
        zip_discard(z);
        return ZT_RESULT_FAIL;
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return ZT_RESULT_IO;
    }
    return ZT_RESULT_OK;
}

} // namespace

ZtResult openOfdReader(std::vector<uint8_t>&& bytes, std::unique_ptr<PageReader>* out)
{
    return handOut(std::make_unique<OfdReader>(std::move(bytes)), [&](auto& reader) { return reader.open(); }, out);
}

ZtResult openOfdWriter(const std::string& path, std::unique_ptr<PageWriter>* out)
{
    return handOut(std::make_unique<OfdWriter>(), [&](auto& writer) { return writer.open(path); }, out);
}

} // namespace ztimg
