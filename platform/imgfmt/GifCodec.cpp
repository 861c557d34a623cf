#include "ImgFmtInternal.h"
namespace ztimg {
ZtResult openGifReader(std::vector<uint8_t>&&, std::unique_ptr<PageReader>*) { return ZT_RESULT_UNSUPPORTED; }
ZtResult openGifWriter(const std::string&, std::unique_ptr<PageWriter>*) { return ZT_RESULT_UNSUPPORTED; }
}
