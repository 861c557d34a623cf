#include "ImgFmtInternal.h"
namespace ztimg {
ZtResult openPdfWriter(const std::string&, std::unique_ptr<PageWriter>*) { return ZT_RESULT_UNSUPPORTED; }
}
