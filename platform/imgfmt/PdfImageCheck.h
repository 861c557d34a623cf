// The images a PDF page draws, held against the data that must fill them
// before poppler draws the page: a JPEG image (DCTDecode) as a JPEG file is
// held (its scans' coded bytes against the blocks its frame claims, and the
// image's own size against the frame's). poppler would otherwise decode
// every block of a claimed page, keeping all its coefficients for a
// progressive one, whatever the data really holds. A content stream whose
// data is JPEG-coded (a page's, a form's, a soft mask's, a pattern cell's, a
// glyph's, an appearance) is a JPEG decoded whole, and is held alike before
// the interpreter reads it. The JPEG is taken from where poppler's decoder
// starts. Where the check reads far through a JPEG's filters to know, what
// it read is handed on to the drawing instead of being decoded again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZtImgFmt.h"

class PDFDoc;

namespace ztimg {

class PdfPageImages {
public:
    // Over the document that draws the pages, borrowed: it must outlive
    // this object, which one thread at a time uses, where poppler's global
    // settings exist. Checking a page interprets it in that document, as
    // drawing it does, so the check meets what the drawing will meet.
    explicit PdfPageImages(PDFDoc& doc);
    ~PdfPageImages();
    PdfPageImages(const PdfPageImages&) = delete;
    PdfPageImages& operator=(const PdfPageImages&) = delete;

    // ZT_RESULT_OK when every image page `index` (from 0) draws, in its
    // content, forms, patterns, soft masks, Type 3 glyphs and annotations,
    // can be filled by its data; ZT_RESULT_CORRUPT when one cannot, or when
    // where an inline image ends depends on how the page is drawn. Remembers
    // the answer of each page, and the images and content streams found
    // sound, for every page. May put objects of its own in the document in
    // place of its streams: a content stream that cannot be read reads as
    // empty and refuses the page that reads it; a JPEG image read far is
    // read on from where the check stopped.
    ZtResult check(uint32_t index);

    struct Memory;

private:
    PDFDoc& m_doc;
    std::unique_ptr<Memory> m_memory;
    std::vector<int8_t> m_verdicts; // 0 not yet looked at, 1 sound, -1 refused
};

} // namespace ztimg
