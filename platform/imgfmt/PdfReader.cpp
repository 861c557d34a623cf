#include "ImgFmtInternal.h"
namespace ztimg {
ZtResult openPdfPageReader(std::vector<uint8_t>&&, std::unique_ptr<PageReader>*) { return ZT_RESULT_UNSUPPORTED; }
ZtResult pdfRender(PageReader&, uint32_t, double, double, uint32_t, ZtImage*) { return ZT_RESULT_UNSUPPORTED; }
}
