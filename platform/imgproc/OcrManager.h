// Text recognition of one page into a text or searchable-PDF file.
#ifndef ZTIMGPROC_OCRMANAGER_H
#define ZTIMGPROC_OCRMANAGER_H

#include <memory>
#include <string>

#include "ZtImgProc.h"

namespace tesseract {
class TessBaseAPI;
}

namespace ztimgproc {

class OcrManager {
public:
    OcrManager();
    ~OcrManager();
    OcrManager(const OcrManager&) = delete;
    OcrManager& operator=(const OcrManager&) = delete;

    // Loads English and simplified Chinese (English alone when Chinese is missing).
    ZtResult init();
    ZtResult recognizeToFile(ZtImage image, uint32_t fileType, const std::string& file);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace ztimgproc

// The opaque handle of the public header.
struct ZtOCRMgrObj {
    ztimgproc::OcrManager manager;
};

#endif
