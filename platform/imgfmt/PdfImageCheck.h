// The images a PDF page draws, held against the data that must fill them
// before poppler draws the page: a JPEG image (DCTDecode) as a JPEG file is
// held (its scans' coded bytes against the blocks its frame claims, and the
// image's own size against the frame's). poppler would otherwise decode
// every block of a claimed page, keeping all its coefficients for a
// progressive one, whatever the data really holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZtImgFmt.h"

class PDFDoc;

namespace ztimg {

class PdfPageImages {
public:
    // Over the document's bytes, which must outlive this object. Made,
    // used and destroyed under poppler's lock, while a poppler document of
    // the library is open (poppler's global settings then exist).
    explicit PdfPageImages(const std::vector<uint8_t>& bytes);
    // Over a document someone else owns (the one that will draw the pages),
    // which must outlive this object; under the same lock. Checking a page
    // interprets it in that document, as drawing it does.
    explicit PdfPageImages(PDFDoc& doc);
    ~PdfPageImages();
    PdfPageImages(const PdfPageImages&) = delete;
    PdfPageImages& operator=(const PdfPageImages&) = delete;

    // ZT_RESULT_OK when every image page `index` (from 0) draws, in its
    // content, forms, patterns, soft masks, Type 3 glyphs and annotations,
    // can be filled by its data; ZT_RESULT_CORRUPT when one cannot, or when
    // where an inline image ends depends on how the page is drawn. Remembers
    // the answer of each page.
    ZtResult check(uint32_t index);

private:
    const std::vector<uint8_t>* m_bytes = nullptr;
    std::unique_ptr<PDFDoc> m_owned; // made from m_bytes when first asked
    PDFDoc* m_doc = nullptr;
    std::vector<int8_t> m_verdicts; // 0 not yet looked at, 1 sound, -1 refused
};

} // namespace ztimg
