/*
 * ZtImgProc.h - the image-processing library (libvarIvOriDide.so): automatic
 * crop with deskew and border fill, colour adjustment, blank-page check and
 * text recognition (OCR) into a result file.
 *
 * Images are the base library's ZtImage objects (ZtBase.h); the types are
 * ZT_IMAGE_TYPE_BW, _GRAY, _RGB and _RGBA, rows from the top.
 *
 * Conventions that hold for every function below (as in ZtBase.h):
 *  - Every function returns a ZtResult: 0 (ZT_RESULT_OK) is success, any other
 *    value is one of the ZT_RESULT_* codes of ZtBase.h (ZtBase_GetResultText()
 *    names it).
 *  - A function that creates something hands its handle back through its last
 *    argument. Callers preset the handle to null; on failure it stays null.
 *  - Strings are zero-terminated UTF-8.
 *  - A null handle or pointer argument is refused with ZT_RESULT_INVALID_ARG
 *    and changes nothing (destroy functions accept null and do nothing).
 *  - No C++ exception ever leaves a function of this library.
 *  - Every function may be called from any thread, also at the same time from
 *    several threads; the library keeps no shared mutable state. A single OCR
 *    manager is used by one thread at a time.
 *  - Results keep the source's resolution (dpi).
 */
#ifndef ZTIMGPROC_H
#define ZTIMGPROC_H

#include <stdint.h>

#include "ZtBase.h"

#if defined(ZTIMGPROC_BUILD)
#define ZTIMGPROC_API __attribute__((visibility("default")))
#else
#define ZTIMGPROC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --------------------------------------------------------- colour adjustment */

/* Limits of the adjustment values; values outside are clamped to them. */
#define ZT_IMGPROC_BRIGHTNESS_MIN (-255)
#define ZT_IMGPROC_BRIGHTNESS_MAX 255
#define ZT_IMGPROC_CONTRAST_MIN (-127)
#define ZT_IMGPROC_CONTRAST_MAX 127
#define ZT_IMGPROC_GAMMA_MIN 0.01f
#define ZT_IMGPROC_GAMMA_MAX 5.0f

/* Changes brightness, contrast and gamma of `src` into `dst` through one
 * lookup table applied to every colour channel (or grey):
 *   1. brightness b:  v + b
 *   2. contrast c:    (v - 128) * (128 + c) / (128 - c) + 128
 *                     (c > 0 spreads the values away from 128, c < 0 draws
 *                     them together; -127 leaves almost a flat grey)
 *   3. gamma g:       255 * (v / 255) ^ (1 / g)   (g > 1 lightens, g < 1 darkens)
 * each step clamped to 0..255, the result rounded. At brightness 0, contrast 0
 * and gamma 1.0 the table is exactly the identity. The table rises with the
 * input for every setting; the output rises with brightness and gamma.
 * Alpha (ZT_IMAGE_TYPE_RGBA) is copied untouched. A 1-bit page has only black
 * and white: each of the two is looked up and stays white when its result is
 * 128 or more, so strong settings can turn the page all black or all white.
 * `dst` must have the size and type of `src` (it may be `src` itself, which
 * then changes in place; its widthStep may differ); it gets src's resolution.
 * Out-of-range values are clamped to the limits above; a gamma that is not a
 * number is refused (ZT_RESULT_INVALID_ARG). */
ZTIMGPROC_API ZtResult ZtImgProc_ImageAdjustColors(ZtImage src, ZtImage dst, int32_t brightness, int32_t contrast,
                                                   float gamma);

/* ---------------------------------------------------------------- auto-crop */

/* Parameters of ZtImgProc_ImageAutoCrop; the field order is fixed. */
typedef struct ZtImgAutoCropParam {
    /* Fill outline: non-zero = the convex hull of the page (notches and torn
     * corners inside the hull keep their dark background); 0 = the page's own
     * (concave) outline, so notches are filled as well. */
    uint32_t convex;
    /* Fill colour: non-zero = the paper's colour (the median of the page);
     * 0 = the default colour, white. */
    uint32_t autoColor;
    /* Grey level 0..255 that separates the page (brighter) from the dark
     * scanner background (this level or darker). The usual value is 40. */
    double threshold;
    /* Bright specks and streaks on the background narrower than this many
     * pixels of the source are ignored when the page is looked for (0..80;
     * usual 8). */
    uint32_t noise;
    /* Pixels taken off each side of the found page when cropping, and the
     * depth by which the fill reaches into the page edge (0..20; usual 5). */
    uint32_t indent;
} ZtImgAutoCropParam;

/* Finds the page on the dark scanner background of `src` and, by the three
 * flags (each zero or non-zero):
 *   crop:      cuts the image to the page's rectangle, `indent` pixels inside
 *              each side;
 *   deskew:    turns the image so that the page's edges are straight (the
 *              turn that is at most 45 degrees); without crop the image keeps
 *              its size and the uncovered corners get the background colour;
 *   fillBlank: paints everything outside the page's outline (convex or
 *              concave, see above) with the fill colour.
 * The result is a new image in *dst, of the source's type, with the source's
 * resolution, owned by the caller (ZtBase_DestroyImage).
 * *dst stays null (result ZT_RESULT_OK) when the page is to stay unchanged:
 * all three flags zero, no page found (everything dark), no background found
 * around the page, or nothing that the flags ask for would change a pixel
 * (a page already straight, a fill with nothing outside the page). Turns
 * under 0.05 degrees are left alone.
 * `width`, `height` and `type` describe the source: each must match it or be
 * 0 (type ZT_IMAGE_TYPE_KEEP); they never describe the result, whose size
 * follows from the crop. `origin` must be ZT_IMAGE_ORIGIN_TOP. A null `param`
 * uses convex 1, autoColor 0, threshold 40, noise 8, indent 5; threshold is
 * clamped to 0..255, noise to 0..80 and indent to 0..20. */
ZTIMGPROC_API ZtResult ZtImgProc_ImageAutoCrop(ZtImage src, uint32_t crop, uint32_t deskew, uint32_t fillBlank,
                                               const ZtImgAutoCropParam* param, uint32_t width, uint32_t height,
                                               uint32_t type, uint32_t origin, ZtImage* dst);

/* ---------------------------------------------------------- blank-page check */

/* Sets *isBlank to 1 when `image` is a blank page, else to 0. A page is
 * blank when, apart from a margin of 3 % on each side (edge shadows), nothing
 * on it differs clearly from the paper's own colour: dust, single specks and
 * scanner noise do not count, any mark of about 2 mm or more (a line of text,
 * a signature, a stamp) makes the page not blank. Uniform grey or coloured
 * paper is blank. Doubtful pages count as not blank: the check errs towards
 * keeping a page rather than dropping one with content. The page is scaled down first, so the check costs a few
 * milliseconds even on a 300-dpi colour page. The page's dpi (200 when unset)
 * sets the 2 mm. `reserved` must be null. *isBlank is 0 on any failure. */
ZTIMGPROC_API ZtResult ZtImgProc_ImageBlankCheck(ZtImage image, const void* reserved, uint32_t* isBlank);

/* ---------------------------------------------------------------------- OCR */

typedef struct ZtOCRMgrObj* ZtOCRMgr;

/* Kinds of OCR result files (fileType of ZtImgProc_ImageOCRToFile). */
#define ZT_IMGPROC_OCR_FILE_AUTO 0u /* from the file name's extension, see below */
#define ZT_IMGPROC_OCR_FILE_TEXT 1u /* plain UTF-8 text */
#define ZT_IMGPROC_OCR_FILE_PDF 2u  /* searchable PDF: the page image with its text laid invisibly over it */

/* A recognition manager for English and simplified Chinese (Tesseract's
 * "eng" and "chi_sim" data; when chi_sim is missing, English alone). The data
 * folder is Tesseract's own, or $TESSDATA_PREFIX when set. Loading takes
 * about a second; ZT_RESULT_NOT_FOUND when no language data loads. Each
 * manager is independent: several may work at once on different threads.
 * Tesseract runs OpenMP teams of its own; a program that recognises on
 * several threads at once runs best with OMP_THREAD_LIMIT=1 in its
 * environment (it is read when the program starts). */
ZTIMGPROC_API ZtResult ZtImgProc_CreateOCRMgr(ZtOCRMgr* mgr);

/* Recognises the text of one page and writes it into `file`, replacing it
 * atomically as every page file is saved (ZtBase_OpenSaveFile: a temporary
 * file beside it, then a rename; on failure the old file is untouched and no
 * temporary file is left). An existing file keeps its mode and group, a link
 * naming it still does and is written through; a link another user planted
 * in a shared sticky folder is refused with ZT_RESULT_ACCESS_DENIED before
 * any recognition. Any name the file system takes can be written, up to its
 * limit of bytes; a longer one is refused with ZT_RESULT_INVALID_ARG before
 * any recognition.
 * fileType ZT_IMGPROC_OCR_FILE_AUTO chooses by the extension, in any case:
 * ".txt" plain text, ".pdf" searchable PDF; any other extension is refused
 * with ZT_RESULT_UNSUPPORTED and nothing is written (an ".ofd" or ".jpg"
 * name would otherwise hold a file of the wrong kind). A page without text
 * gives an empty text file or a PDF with the image alone. The page's dpi
 * (300 when unset) sets the PDF page size. ZT_RESULT_IO when the file cannot
 * be written, ZT_RESULT_FAIL when recognition fails. */
ZTIMGPROC_API ZtResult ZtImgProc_ImageOCRToFile(ZtOCRMgr mgr, ZtImage image, uint32_t fileType, const char* file);

/* Frees the manager (null: nothing). */
ZTIMGPROC_API ZtResult ZtImgProc_DestroyOCRMgr(ZtOCRMgr mgr);

#ifdef __cplusplus
}
#endif

#endif /* ZTIMGPROC_H */
