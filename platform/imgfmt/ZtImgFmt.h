/*
 * ZtImgFmt.h - the image-format library (librudUzUruRaz.so): reads and writes
 * the page files of the suite: JPEG, PNG, BMP, TIFF, GIF, PDF and OFD, one
 * page or several pages per file.
 *
 * Conventions (those of ZtBase.h hold as well):
 *  - Every function returns a ZtResult, 0 = success. A function that creates
 *    something hands its handle back through its last argument; callers preset
 *    it to null and on failure it stays null.
 *  - File names are zero-terminated UTF-8 paths. Only regular files are
 *    read: a FIFO, device node, socket or folder gives ZT_RESULT_IO at once,
 *    never a wait.
 *  - A format-type argument of ZT_IMGFMT_TYPE_UNKNOWN (0) takes the format from
 *    the file name's suffix (case-insensitive). The content is never sniffed: a
 *    file whose content does not match its suffix fails to load with
 *    ZT_RESULT_CORRUPT (or ZT_RESULT_UNSUPPORTED).
 *  - Images come back as new ZtImage objects owned by the caller (free them
 *    with ZtBase_DestroyImage), first row at the top (origin argument 1;
 *    any other origin is refused with ZT_RESULT_INVALID_ARG). A type argument
 *    of 0 keeps the page's own type; any other ZT_IMAGE_TYPE_* converts as
 *    ZtBase_CloneImage does.
 *  - Pages keep their resolution wherever the format holds one (JPEG density,
 *    PNG and BMP pixels per metre rounded to the nearest dpi, TIFF resolution
 *    tags, PDF and OFD page size); a page read from a file without one has
 *    0 x 0 dpi. GIF holds none. PDF and OFD pages are sized from pixels and
 *    dpi; a page without a resolution is sized as 200 dpi.
 *  - 1-bit pages (set bit = white) keep their meaning in every format: PNG
 *    1-bit grey (1 = white, as ours), BMP with the palette black, white, TIFF
 *    PHOTOMETRIC_MINISWHITE (bits inverted on the way; MINISBLACK is read
 *    too), PDF CCITT G4 (BlackIs1 false), OFD as 1-bit PNG, GIF as a
 *    black-and-white palette. They read back as 1-bit pages, except from JPEG
 *    (stored and read as grey) and from PDF (rendered, see below).
 *  - PDF: one page per image, page size from pixels and dpi, grey and colour
 *    pages JPEG-coded (DCTDecode, jpegQuality), 1-bit pages CCITT G4-coded.
 *    Reading draws pages (poppler) as RGB in a process of this library's
 *    own: the program rudUzUruRaz-pdf, found beside the library's file
 *    (never through PATH; without it a PDF document fails to open with
 *    ZT_RESULT_FAIL, as it does when the process cannot be started, say
 *    for want of descriptors, which the log names). Each open document has
 *    its process, which reads the file itself (read-only, no copy), started
 *    when the document opens and again for the next page after one was
 *    stopped or ended while idle; pages of different documents are drawn at
 *    once, up to ZT_IMGFMT_PDF_FULL_PROCESSES whole pages and
 *    ZT_IMGFMT_PDF_THUMBNAIL_PROCESSES thumbnails program-wide (a document
 *    past them ends the longest idle process of another, or waits). A load
 *    nobody wants any more ends at once (ZtImgFmt_SetThreadWanted). The
 *    process ends with the program however that ends, and once it holds
 *    its document it can start no process, open no socket, write no file,
 *    make no memory file and raise none of its limits. A page is drawn whole in one pass and its rows are read
 *    straight into the page; its size is decided here, from the page box,
 *    and a reply of any other size or length is refused as damaged. A page
 *    has at most ZT_IMGFMT_PDF_PAGE_PIXELS pixels; one
 *    larger than that at the asked scale is no scanned page (an A0 sheet at
 *    200 dpi fits): it is rendered at the scale that gives it
 *    ZT_IMGFMT_PDF_OVERSIZE_PIXELS pixels at most, at a whole resolution,
 *    and its resolution (72 x the scale used) says so. A page of
 *    7000 x 7000 points asked for at 200 dpi loads as 5737 x 5737 pixels at
 *    59 dpi. A load holds its page here and the drawn bitmap (4 bytes a
 *    pixel) in the drawing process: the largest page, about 190 MiB and
 *    260 MiB.
 *    The operating system holds the drawing process to limits of memory and
 *    CPU time from the document's reading on, each load to those of its
 *    road: a thumbnail (ZtImgFmt_LoadImageReduced)
 *    ZT_IMGFMT_PDF_THUMBNAIL_CPU_SECONDS s and ZT_IMGFMT_PDF_THUMBNAIL_MIB
 *    MiB, any other load ZT_IMGFMT_PDF_FULL_CPU_SECONDS s and
 *    ZT_IMAGE_MAX_BYTES; the file counts towards the memory limit. A page
 *    that passes one is stopped and gives ZT_RESULT_CORRUPT, with a warning
 *    naming the document, the page and the limit ("PDF /home/a/b.pdf page
 *    3: drawing stopped at the memory limit (500 MB)", "PDF /home/a/b.pdf:
 *    reading stopped at the CPU-time limit (5 s)"); the document's other
 *    pages still load.
 *    What poppler and the JPEG decoder it draws images with say about a
 *    damaged document is logged (ZtBase_WriteInfo, warning level, naming
 *    the page, the first few messages of each call and a count of the
 *    rest), never printed.
 *  - GIF: every page is a frame with its own palette: exact when the page has
 *    at most 256 colours, otherwise median cut with error diffusion.
 *  - OFD: a zip of XML documents with one image object per page (JPEG for
 *    grey and colour pages, 1-bit PNG for black-and-white pages). A page
 *    without an image object (text or vectors) reads as a blank white 1-bit
 *    page of the page's size at 200 dpi: its text and vectors are not drawn.
 *  - A page whose coded data ends early gives ZT_RESULT_CORRUPT, never an
 *    image with rows made up; in TIFF so does a strip whose JPEG, fax or
 *    PackBits codec reports a bad code or a row of the wrong length
 *    (warnings about tags do not count), and a strip or tile, in any layout
 *    (tiled, planar, 1 to 16 bits, palette, CMYK, YCbCr), that libtiff
 *    cannot read or decode.
 *  - Damaged, truncated or hostile files give ZT_RESULT_CORRUPT,
 *    ZT_RESULT_UNSUPPORTED or ZT_RESULT_IO, never a crash, and cost what
 *    their real contents cost: sizes and lengths a file declares are checked
 *    against the bytes it holds before anything is allocated for them; a page larger than
 *    ZT_IMAGE_MAX_SIDE per side or ZT_IMAGE_MAX_BYTES of pixels (in the type
 *    asked for) gives ZT_RESULT_TOO_LARGE before its pixels are allocated;
 *    so does a JPEG page of several scans (progressive, say) whose
 *    coefficients, 128 bytes for each 8 x 8 block, would pass
 *    ZT_IMAGE_MAX_BYTES.
 *    A JPEG whose scans hold fewer bits of coded data than its page has
 *    8 x 8 blocks (of all its components) is ZT_RESULT_CORRUPT: comment,
 *    application and table segments are no coded data, however large. So
 *    is a PDF page drawing such a JPEG image (in its content, a form, a
 *    pattern, a soft mask, a glyph or an annotation), a JPEG image of more
 *    pixels than its JPEG holds, or an image whose rows need more bytes than
 *    its stored data can make through its filters at the most (as it is,
 *    Flate, LZW, run length, ASCII; fax, JBIG2 and JPEG 2000 data are not
 *    judged): refused before anything is drawn; the document's other pages
 *    still load. Whatever this check does not judge, a PDF page costs at
 *    most the drawing limits (see PDF). Arithmetic coding holds a plain
 *    page in almost nothing, so an arithmetic-coded page of at most the
 *    pixels of an A4 sheet at 600 dpi (4960 x 7016) is exempt: it is read
 *    whatever its data holds, at what a page of its size costs.
 *  - Files are written to a temporary file beside the target and renamed over
 *    it when complete, so a failed or abandoned write leaves the old file (or
 *    none). Multi-page writers rename at ZtImgFmt_CloseImageWriter.
 *  - Every function may be called from any thread; one handle must not be used
 *    by two threads at once. No C++ exception ever leaves this library.
 *  - Null handles or pointers are refused with ZT_RESULT_INVALID_ARG; the close
 *    functions accept null and do nothing.
 */
#ifndef ZTIMGFMT_H
#define ZTIMGFMT_H

#include <stdint.h>

#include "ZtBase.h"

#if defined(ZTIMGFMT_BUILD)
#define ZTIMGFMT_API __attribute__((visibility("default")))
#else
#define ZTIMGFMT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------- format types */

#define ZT_IMGFMT_TYPE_UNKNOWN 0u /* as an argument: take the format from the file name */
#define ZT_IMGFMT_TYPE_BMP 1u     /* .bmp */
#define ZT_IMGFMT_TYPE_JPEG 2u    /* .jpg .jpeg */
#define ZT_IMGFMT_TYPE_PNG 3u     /* .png */
#define ZT_IMGFMT_TYPE_TIFF 4u    /* .tif .tiff */
#define ZT_IMGFMT_TYPE_GIF 5u     /* .gif */
#define ZT_IMGFMT_TYPE_PDF 6u     /* .pdf */
#define ZT_IMGFMT_TYPE_OFD 7u     /* .ofd */

/* TIFF compression tag values understood by the writers. */
#define ZT_IMGFMT_TIFF_COMPRESSION_NONE 1u
#define ZT_IMGFMT_TIFF_COMPRESSION_G4 4u
#define ZT_IMGFMT_TIFF_COMPRESSION_LZW 5u
#define ZT_IMGFMT_TIFF_COMPRESSION_JPEG 7u

/* Defaults used for a null save record (and a zero tiffCompression). */
#define ZT_IMGFMT_DEFAULT_JPEG_QUALITY 85u
#define ZT_IMGFMT_DEFAULT_TIFF_JPEG_QUALITY 80u
#define ZT_IMGFMT_DEFAULT_TIFF_COMPRESSION ZT_IMGFMT_TIFF_COMPRESSION_LZW

/* Scale of the general reader's PDF pages: they are rendered at 200 dpi and
 * carry 200 x 200 dpi (a page past the page budget below: less, see PDF). */
#define ZT_IMGFMT_PDF_RENDER_DPI 200u

/* The most pixels a rendered PDF page has (64 Mi: 192 MiB as RGB; an A0
 * sheet at 200 dpi fits). */
#define ZT_IMGFMT_PDF_PAGE_PIXELS (64u * 1024u * 1024u)

/* The pixels of a rendered PDF page past that budget at the asked scale
 * (half the budget: about half the time and memory). */
#define ZT_IMGFMT_PDF_OVERSIZE_PIXELS (ZT_IMGFMT_PDF_PAGE_PIXELS / 2u)

/* The limits a PDF page is drawn under (see PDF above): CPU seconds and
 * memory of a thumbnail, CPU seconds of any other load (whose memory limit
 * is ZT_IMAGE_MAX_BYTES). */
#define ZT_IMGFMT_PDF_THUMBNAIL_CPU_SECONDS 5u
#define ZT_IMGFMT_PDF_THUMBNAIL_MIB 500u
#define ZT_IMGFMT_PDF_FULL_CPU_SECONDS 30u
/* How many drawing processes each road may have at once, program-wide:
 * together they hold at most 2 x ZT_IMAGE_MAX_BYTES + 3 x
 * ZT_IMGFMT_PDF_THUMBNAIL_MIB MiB, however many documents are open. */
#define ZT_IMGFMT_PDF_FULL_PROCESSES 2u
#define ZT_IMGFMT_PDF_THUMBNAIL_PROCESSES 3u

/* ----------------------------------------------------------------- records */

/* Save options of the general writers.
 *  jpegQuality      1..100 for JPEG files, JPEG-coded PDF and OFD pages
 *                   (0 = the lowest, 1; above 100 = 100).
 *  tiffCompression  TIFF compression tag value for TIFF pages (0 = LZW):
 *                   1 none, 5 LZW (any page), 4 CCITT G4 (1-bit pages only),
 *                   7 JPEG (grey and colour pages without alpha only).
 *                   A value the page cannot take (G4 for a grey or colour
 *                   page, JPEG for a 1-bit or RGBA page) or any other value
 *                   falls back to LZW, which holds every page losslessly.
 *  tiffJpegQuality  quality of JPEG-compressed TIFF pages, clamped to 1..100
 *                   as jpegQuality. */
typedef struct ZtImgFmtSaveInfo {
    uint32_t jpegQuality;
    uint32_t tiffCompression;
    uint32_t tiffJpegQuality;
} ZtImgFmtSaveInfo;

/* What a load found out about the page (optional output of the loads). */
typedef struct ZtImgFmtLoadInfo {
    uint32_t fmtType;   /* ZT_IMGFMT_TYPE_* of the file */
    uint32_t pageCount; /* pages in the file */
    uint32_t width;     /* the page as stored, before any type conversion */
    uint32_t height;
    uint32_t type; /* ZT_IMAGE_TYPE_* the page decodes to without conversion */
    uint32_t xDpi; /* 0 when the file holds no resolution */
    uint32_t yDpi;
} ZtImgFmtLoadInfo;

/* One TIFF page as stored (filled by ZtImgFmt_LoadImageFromTiffReader). */
typedef struct ZtTiffLoadInfo {
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;    /* TIFF photometric tag value */
    uint16_t compression;    /* TIFF compression tag value */
    uint16_t resolutionUnit; /* 1 none, 2 inch, 3 centimetre */
    uint16_t planarConfig;
    float xResolution; /* in resolutionUnit; 0 when absent */
    float yResolution;
    uint32_t pageCount; /* pages in the file */
} ZtTiffLoadInfo;

/* Options of one page of the TIFF writer.
 *  compression     TIFF tag value, as ZtImgFmtSaveInfo.tiffCompression
 *                  (same fallback to LZW; 0 = LZW).
 *  jpegQuality     quality of JPEG compression, clamped to 1..100 (0 gives
 *                  the lowest); a null record uses 80.
 *  resolutionUnit  1 none, 2 inch, 3 centimetre; 0 = the image's own dpi is
 *                  written (xResolution and yResolution ignored).
 *  xResolution, yResolution in resolutionUnit. */
typedef struct ZtTiffSaveInfo {
    uint32_t compression;
    uint32_t jpegQuality;
    uint16_t resolutionUnit;
    float xResolution;
    float yResolution;
} ZtTiffSaveInfo;

typedef struct ZtImgFmtReaderObj* ZtImgFmtReader;
typedef struct ZtImgFmtWriterObj* ZtImgFmtWriter;
typedef struct ZtPdfReaderObj* ZtPdfReader;
typedef struct ZtTiffReaderObj* ZtTiffReader;
typedef struct ZtTiffWriterObj* ZtTiffWriter;

/* ----------------------------------------------------------- format names */

/* The format type of a file name from its suffix, case-insensitive: jpg,
 * jpeg, png, bmp, tif, tiff, gif, pdf, ofd. Any other name sets *type to
 * ZT_IMGFMT_TYPE_UNKNOWN and returns ZT_RESULT_UNSUPPORTED. The file need not
 * exist. */
ZTIMGFMT_API ZtResult ZtImgFmt_GetImgFmtTypeFromFileName(const char* file, uint32_t* type);

/* --------------------------------------------------------- one-shot calls */

/* Loads the first page of `file` (format `fmtType`, 0 = from the name),
 * converted to `type` (0 keeps it), origin 1. `loadInfo` (may be null)
 * receives what was found about the file and its first page. PDF pages are
 * rendered at 200 dpi. */
ZTIMGFMT_API ZtResult ZtImgFmt_LoadImage(const char* file, uint32_t fmtType, ZtImgFmtLoadInfo* loadInfo,
                                         uint32_t type, uint32_t origin, ZtImage* image);

/* As ZtImgFmt_LoadImage, for a picture of at most about `minSide` pixels
 * (a thumbnail): a JPEG page (a JPEG file, or the JPEG image of an OFD
 * page) is decoded at the largest of the reductions 1/2, 1/4 and 1/8 whose
 * longer side still has at least `minSide` pixels (its dpi reduced alike),
 * which is several times faster than a full decode; a PDF page is drawn at
 * the scale whose longer side has at least `minSide` pixels, never above
 * 200 dpi, under the thumbnail's limits (its dpi 72 x that scale); other
 * formats are decoded at full size. A JPEG page's decode is
 * held to a thumbnail's budget: 500 MiB of decoder memory (a file of
 * several scans, a progressive one say, keeps 128 bytes for each 8 x 8
 * block of the page) and about five seconds of work, counted as the blocks
 * each scan and the final pass visit (48 Mi). Past it the load gives
 * ZT_RESULT_TOO_LARGE, whatever the full load would give; a camera's
 * progressive photo stays far within it. `loadInfo` describes the page as
 * stored. `minSide` 0 gives ZT_RESULT_INVALID_ARG. */
ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageReduced(const char* file, uint32_t fmtType, uint32_t minSide,
                                                ZtImgFmtLoadInfo* loadInfo, uint32_t type, uint32_t origin,
                                                ZtImage* image);

/* Writes `image` as a one-page file (format `fmtType`, 0 = from the name).
 * `saveInfo` null uses the defaults above. The image is not changed. A page
 * type a format cannot hold is converted on the way: 1-bit pages become grey
 * in JPEG; the alpha channel is dropped in JPEG and in JPEG-coded PDF, OFD
 * and TIFF pages.
 * Every writer of this library puts its file in place the same way: written
 * under a temporary name beside the target, flushed to the disk and renamed
 * over it, so a crash or power cut leaves the old file or the new one. A
 * file that existed keeps its permission bits (and group where the process
 * may set it); a target that is a symbolic link is written through (the file
 * it points at is replaced in its own folder, the link stays), but only where
 * the kernel would follow it: a link of another user in a world-writable
 * sticky folder (as /tmp), unless it is the folder owner's, is refused with
 * ZT_RESULT_ACCESS_DENIED before anything is written (ZtBase_OpenSaveFile);
 * a file with several hard links is replaced under the name given only, its
 * other names keep the old content. A new file gets 0666 less the process
 * umask. Any name the file system takes can be saved, up to its limit of
 * bytes; a longer one is refused with ZT_RESULT_INVALID_ARG before anything
 * is written. */
ZTIMGFMT_API ZtResult ZtImgFmt_SaveImage(ZtImage image, uint32_t fmtType, const ZtImgFmtSaveInfo* saveInfo,
                                         const char* file);

/* ---------------------------------------------------------------- readers */

/* Opens `file` (format `fmtType`, 0 = from the name) for reading its pages:
 * every format, PDF included. The file's structure is checked here, so a
 * damaged file fails now; a page may still fail to decode later. The reader
 * keeps the file open until it is closed. */
ZTIMGFMT_API ZtResult ZtImgFmt_OpenImageReader(const char* file, uint32_t fmtType, ZtImgFmtReader* reader);

/* The number of pages (at least 1 for an opened reader). */
ZTIMGFMT_API ZtResult ZtImgFmt_GetImagePageCount(ZtImgFmtReader reader, uint32_t* count);

/* Loads page `index` (from 0) converted to `type` (0 keeps the page's type).
 * `loadInfo` may be null. An index past the last page gives
 * ZT_RESULT_INVALID_ARG. PDF pages are rendered at 200 dpi and carry it. */
ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageFromReader(ZtImgFmtReader reader, uint32_t index,
                                                   ZtImgFmtLoadInfo* loadInfo, uint32_t type, uint32_t origin,
                                                   ZtImage* image);

ZTIMGFMT_API ZtResult ZtImgFmt_CloseImageReader(ZtImgFmtReader reader);

/* ------------------------------------------------------- unwanted loads */

/* Asked by a load while it waits for a PDF page's drawing process (opening
 * the document, its page box, the page), about every 25 ms: nonzero while
 * the load's result is still wanted. Called on the loading thread with the
 * `user` given below; it must be quick and must not call this library. */
typedef int (*ZtImgFmtWanted)(void* user);

/* Sets what the calling thread's loads ask (null: every load is wanted, as
 * when nothing was set). When `wanted` answers 0, the load ends at once: the
 * document's drawing process is killed (the next page starts a new one) and
 * the load gives ZT_RESULT_CANCELLED, as it does when it begins unwanted.
 * Stays set for the thread until changed. Never fails. */
ZTIMGFMT_API ZtResult ZtImgFmt_SetThreadWanted(ZtImgFmtWanted wanted, void* user);

/* ------------------------------------------------------- failed reads */

/* Why a reading call failed, where the library knows more than its result
 * (the warning it logs says the same): */
#define ZT_IMGFMT_CAUSE_NONE 0u         /* nothing beyond the result */
#define ZT_IMGFMT_CAUSE_CPU_LIMIT 1u    /* a PDF drawing process passed its CPU-time limit (limit: seconds) */
#define ZT_IMGFMT_CAUSE_MEMORY_LIMIT 2u /* ... its memory limit (limit: MB) */
#define ZT_IMGFMT_CAUSE_NO_ANSWER 3u    /* ... gave no answer within its wait (limit: seconds) */
#define ZT_IMGFMT_CAUSE_PROCESS_ENDED 4u /* ... ended without answering (it crashed) */
#define ZT_IMGFMT_CAUSE_IMAGE_CLAIM 5u  /* a PDF page's image claims more than its data holds: damaged */
#define ZT_IMGFMT_CAUSE_MESSAGE_LIMIT 6u /* a PDF drawing process said more than a request may (limit: KiB) */

typedef struct ZtImgFmtFailure {
    ZtResult result; /* the call's result; ZT_RESULT_OK when it did not fail */
    uint32_t cause;  /* ZT_IMGFMT_CAUSE_* */
    double limit;    /* the limit passed, in the unit its cause names; 0 for the others */
} ZtImgFmtFailure;

/* What the calling thread's latest reading call failed with: the calls that
 * open a file for reading (ZtImgFmt_LoadImage, _LoadImageReduced,
 * _OpenImageReader, _OpenPdfReader, _OpenTiffReader) and those that load a
 * page from a reader (_LoadImageFromReader, _LoadImageFromPdfReader,
 * _LoadImageFromTiffReader). Each of them forgets what the one before it
 * failed with; other calls (counting pages, closing) leave it, so it may be
 * read once the reader is closed. A call refused for a null argument may
 * tell nothing. Any thread; ZT_RESULT_INVALID_ARG for a null `failure`,
 * which is never failed otherwise. */
ZTIMGFMT_API ZtResult ZtImgFmt_GetThreadFailure(ZtImgFmtFailure* failure);

/* ------------------------------------------------- ending drawing processes */

/* How many PDF drawing processes the library has made to end (a load no
 * longer wanted, a document closed, a place given to another document) and
 * not yet reaped: each is killed at once and waited for off the caller's
 * path, and until then it keeps its place and may still be seen among the
 * program's children. 0 once every process made to end is gone. For a
 * caller that looks at the program's processes and must tell what is still
 * ending from what runs. Any thread; ZT_RESULT_INVALID_ARG for a null
 * `count`. */
ZTIMGFMT_API ZtResult ZtImgFmt_GetPdfProcessesEnding(uint32_t* count);

/* ------------------------------------------------------------- PDF reader */

/* Opens a PDF document. Any file that is not a PDF (by its content) fails with
 * ZT_RESULT_UNSUPPORTED and leaves *reader null; a damaged PDF gives
 * ZT_RESULT_CORRUPT; an encrypted one needing a password ZT_RESULT_UNSUPPORTED. */
ZTIMGFMT_API ZtResult ZtImgFmt_OpenPdfReader(const char* file, ZtPdfReader* reader);

ZTIMGFMT_API ZtResult ZtImgFmt_GetPdfPageCount(ZtPdfReader reader, uint32_t* count);

/* Renders page `index` (from 0) at `xScale` x `yScale` pixels per point
 * (200.0f/72 gives 200 dpi), as RGB (type 0) or converted to `type`. The
 * image's resolution is set to 72 x scale dpi. Scales must lie in (0, 100];
 * a page past the page budget there is rendered smaller, at the oversize
 * budget, and its resolution is the scale used (see PDF above). */
ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageFromPdfReader(ZtPdfReader reader, uint32_t index, float xScale,
                                                      float yScale, uint32_t type, uint32_t origin,
                                                      ZtImage* image);

ZTIMGFMT_API ZtResult ZtImgFmt_ClosePdfReader(ZtPdfReader reader);

/* ---------------------------------------------------------------- writers */

/* Starts a multi-page file (format `fmtType`, 0 = from the name). TIFF, PDF,
 * OFD and GIF take any number of pages; JPEG, PNG and BMP take exactly one
 * (a second page gives ZT_RESULT_UNSUPPORTED). Nothing appears under `file`
 * until ZtImgFmt_CloseImageWriter has finished it. */
ZTIMGFMT_API ZtResult ZtImgFmt_OpenImageWriter(const char* file, uint32_t fmtType, ZtImgFmtWriter* writer);

/* Appends `image` as the next page with `saveInfo` (null = defaults). The
 * writer keeps no reference to the image: the caller may destroy it at once.
 * Encoding may go on in the background on other cores; a page's bytes are
 * written as soon as it is coded, and an error found there is reported by
 * the next call (which then takes no page) or by ZtImgFmt_CloseImageWriter.
 * ZtImgFmt_GetWriterWholePages tells which page it was. */
ZTIMGFMT_API ZtResult ZtImgFmt_SaveImageToWriter(ZtImgFmtWriter writer, ZtImage image,
                                                 const ZtImgFmtSaveInfo* saveInfo);

/* As ZtImgFmt_SaveImageToWriter, but the writer takes `image` over: it codes
 * the page straight from it, without the copy SaveImageToWriter makes, and
 * destroys it when done (also on failure, and when the writer is null). The
 * caller must not touch the image after the call. */
ZTIMGFMT_API ZtResult ZtImgFmt_TakeImageToWriter(ZtImgFmtWriter writer, ZtImage image,
                                                 const ZtImgFmtSaveInfo* saveInfo);

/* Appends page `index` (from 0) of the page file `file` as the next page,
 * keeping the file's bytes as they are where that changes nothing:
 *
 * The bytes are kept, unchanged, as the page's image (PDF: a DCTDecode image
 * stream; OFD: the page's JPEG resource) when all of these hold:
 *  - the writer writes PDF or OFD, and `index` is 0;
 *  - `file` is a JPEG file by its name, and its content is a baseline
 *    (SOF0, Huffman-coded, 8-bit) JPEG with one scan holding every component,
 *    ending with its end-of-image marker as its last two bytes;
 *  - its coded data decodes to the page's last block without a single
 *    complaint from the decoder (no data cut short or missing, no bad code,
 *    no restart marker out of order), so a kept page never shows less than
 *    the reader would;
 *  - it is grey (one component) or YCbCr colour (three components with ids
 *    1, 2, 3 and no Adobe marker saying the colours are not transformed): the
 *    colour mode its page is written in when decoded;
 *  - its quantisation tables are exactly those the writer's JPEG encoder
 *    uses at saveInfo's jpegQuality (clamped as above; null = the default
 *    85): the luminance table for the first component, the chrominance
 *    table for the other two;
 *  - its page fits the pixel budget.
 * The page is then sized from the file's JFIF density as the decoded page
 * would be (200 dpi without one), so it looks the same either way. Sampling
 * factors, restart markers, Huffman tables and other markers (JFIF, EXIF,
 * comments) are taken as they are; an EXIF orientation is ignored, as the
 * reader ignores it.
 * Any other page is loaded as ZtImgFmt_LoadImageFromReader (type 0) loads it
 * and appended as ZtImgFmt_SaveImageToWriter appends it, on the calling
 * thread. `kept` (may be null) is set to 1 when the bytes were kept, else 0.
 * Returns the load's or the append's result; nothing is appended on error. */
ZTIMGFMT_API ZtResult ZtImgFmt_SaveFileToWriter(ZtImgFmtWriter writer, const char* file, uint32_t index,
                                                const ZtImgFmtSaveInfo* saveInfo, uint32_t* kept);

/* Whether ZtImgFmt_SaveFileToWriter would keep the bytes of page 0 of `file`
 * in a writer of format `writerFmtType` (ZT_IMGFMT_TYPE_PDF or _OFD; any
 * other format keeps none) with `saveInfo`: *keeps = 1 or 0. Needs no
 * writer, so a caller may ask ahead on any thread and decode only the pages
 * that will not be kept. An unreadable file gives *keeps = 0 and the
 * reading's error. */
ZTIMGFMT_API ZtResult ZtImgFmt_WriterKeepsFile(uint32_t writerFmtType, const char* file,
                                               const ZtImgFmtSaveInfo* saveInfo, uint32_t* keeps);

/* Finishes the file, puts it in place and frees the writer. Returns the first
 * error of any page or of finishing; on error the target is left as it was.
 * A writer closed without a page writes nothing and returns ZT_RESULT_BAD_STATE. */
ZTIMGFMT_API ZtResult ZtImgFmt_CloseImageWriter(ZtImgFmtWriter writer);

/* The number of pages whose bytes are in the file whole so far (OFD, which
 * is written at the close: pages coded and kept whole for it) into `pages`.
 * Pages whose background coding is done are written first, without waiting
 * for the others, so a page's fate is known as soon as it is coded. Returns
 * the first error of a page so far (ZT_RESULT_OK while none failed): the
 * page with index `pages` (from 0) is then the one whose bytes could not be
 * written; pages after it were taken but are not in the file. */
ZTIMGFMT_API ZtResult ZtImgFmt_GetWriterWholePages(ZtImgFmtWriter writer, uint32_t* pages);

/* As ZtImgFmt_CloseImageWriter, but after a page failed (a full disk, a file
 * size limit) the file is finished with the pages that were whole before the
 * first failed one: what that page left is cut off first (which also frees
 * its room) and the file's end written after the last whole page. `pages`
 * (may be null) receives the number of pages in the finished file, 0 on
 * error. With no failed page it finishes as CloseImageWriter does, except
 * that where the file's end finds no room (PDF, OFD, GIF), pages are given
 * up from the last until it does. Frees the writer in every case. On error
 * (no whole page, or finishing failed too) the target is left as it was.
 * An OFD file is written whole at the close: the most pages that fit are
 * kept, found by writing it again with fewer. */
ZTIMGFMT_API ZtResult ZtImgFmt_CloseImageWriterWhole(ZtImgFmtWriter writer, uint32_t* pages);

/* ------------------------------------------------------------ TIFF reader */

ZTIMGFMT_API ZtResult ZtImgFmt_OpenTiffReader(const char* file, ZtTiffReader* reader);

ZTIMGFMT_API ZtResult ZtImgFmt_GetTiffPageCount(ZtTiffReader reader, uint32_t* count);

/* Reads page `index`: `loadInfo` (may be null) receives the page's tags;
 * `image` (may be null: then only the tags are read and `type` and `origin`
 * are ignored) receives the page converted to `type`. */
ZTIMGFMT_API ZtResult ZtImgFmt_LoadImageFromTiffReader(ZtTiffReader reader, uint32_t index,
                                                       ZtTiffLoadInfo* loadInfo, uint32_t type, uint32_t origin,
                                                       ZtImage* image);

ZTIMGFMT_API ZtResult ZtImgFmt_CloseTiffReader(ZtTiffReader reader);

/* ------------------------------------------------------------ TIFF writer */

/* Starts a TIFF file; pages are appended with ZtImgFmt_SaveImageToTiffWriter
 * and the file is put in place by ZtImgFmt_CloseTiffWriter. */
ZTIMGFMT_API ZtResult ZtImgFmt_OpenTiffWriter(const char* file, ZtTiffWriter* writer);

/* Appends `image` as the next page with `saveInfo` (null = LZW, the image's
 * own dpi). The page is coded before this returns, so the result is the
 * page's own. The writer keeps no reference to the image. */
ZTIMGFMT_API ZtResult ZtImgFmt_SaveImageToTiffWriter(ZtTiffWriter writer, ZtImage image,
                                                     const ZtTiffSaveInfo* saveInfo);

/* As ZtImgFmt_CloseImageWriter. */
ZTIMGFMT_API ZtResult ZtImgFmt_CloseTiffWriter(ZtTiffWriter writer);

#ifdef __cplusplus
}
#endif

#endif /* ZTIMGFMT_H */
