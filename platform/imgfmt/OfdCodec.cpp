#include "ImgFmtInternal.h"
namespace ztimg {
ZtResult openOfdReader(std::vector<uint8_t>&&, std::unique_ptr<PageReader>*) { return ZT_RESULT_UNSUPPORTED; }
ZtResult openOfdWriter(const std::string&, std::unique_ptr<PageWriter>*) { return ZT_RESULT_UNSUPPORTED; }
}
