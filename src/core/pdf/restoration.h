// Keeping what readers rely on through compression. Ghostscript drops links and bookmarks that
// lead through named destinations, and turns form fields into paint. So the compressed file
// is the source document itself (catalog, outline, names, form, annotations, page boxes) whose
// pages are given the contents and resources of Ghostscript's pages of the same number.
#pragma once

#include "pdf/readerfeatures.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

class QPDF;

namespace tarvelo {

// A page's coordinate frame: its MediaBox (normalised) and its /Rotate (0, 90, 180 or 270).
struct PageGeometry
{
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    int rotation = 0;
};

// An affine map [a b c d e f] as a PDF "cm" operator takes it.
struct PageTransform
{
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
};

// How far two page sizes may differ in points and still be the same paper (rounding in the writer).
inline constexpr double pageSizeTolerance = 0.5;

// The map that takes marks drawn in `compressed`'s user space to the same place on the screen
// in `source`'s user space. Ghostscript turns each page upright and moves its origin to the
// corner; this undoes that. None when the two pages do not show paper of the same size.
std::optional<PageTransform> contentTransform(const PageGeometry &source, const PageGeometry &compressed);

enum class RestoreResult {
    Restored,    // output holds every feature of the source, and its text (see pagesInCompatibilityForms)
    Lost,        // output was written, but a feature still differs (see lost)
    TextChanged, // output was written, but a page's text does not read as the source's, even folded
    Impossible,  // the pages do not fit or a file could not be read or written (see error)
    Stopped,     // stop was requested before the work was done
};

struct Restoration
{
    RestoreResult result = RestoreResult::Impossible;
    ReaderFeature lost = ReaderFeature::Links; // for Lost
    std::string error;                         // for Impossible, in English
    // For Restored: the pages whose text differs from the source's only in compatibility forms
    // ("ﬁ" for "fi"), which restoring could not remove; they read the same once those are folded.
    std::size_t pagesInCompatibilityForms = 0;
};

// The steps of a restoring, in their order, for whoever measures them.
enum class RestoreStep {
    CompareText, // the source's text and Ghostscript's, read and compared
    Assemble,    // the source's features read, the result made in memory
    Write,
    ReadBack, // the written file read and compared with the source
};
using RestoreStepHandler = std::function<void(RestoreStep)>;

// Writes to outputPath the compressed file with the source's document information and XMP
// packet, when the source is only pages (no annotations, nothing in its catalog but outline,
// page labels and metadata) and the compressed file compares equal to it, its text included;
// otherwise the source document with the compressed file's page contents, whose fonts on pages
// that read otherwise (compatibility forms told apart) get the source's /ToUnicode maps. Then reads
// outputPath back and compares what a reader relies on, and the text of every page, with the
// source; a page that still differs only in compatibility forms is accepted, and counted. Pages are matched by
// number; the two files must have the same number of pages. The structure tree of a tagged
// source is left out: it points at marked content that Ghostscript does not keep.
// A requested stop ends the work between its steps and while the output is written; onStep hears
// of each step as it begins.
// A source of which qpdf had to replace anything by null while reading it (an object nested deeper
// than qpdf parses, or damaged) cannot be restored faithfully: Impossible.
Restoration restoreReaderFeatures(const QString &sourcePath, const QString &compressedPath, const QString &outputPath,
                                  std::stop_token stop = {});
// The same on documents already parsed, as the PDF work process keeps them; compressed is changed
// into the result. sourceTexts, when not empty, are the source's pages' texts as readPageTexts
// reads them, read before.
Restoration restoreReaderFeatures(QPDF &source, QPDF &compressed, const QString &outputPath, std::stop_token stop = {},
                                  const RestoreStepHandler &onStep = {}, QStringList sourceTexts = {});

// For a document changed in memory in what no reader compares (its images made smaller), or not
// changed at all, to store its objects anew: writes it to outputPath and compares the written
// file with the document, what a reader relies on and the text of every page against pageTexts,
// read before the change.
Restoration writeAndReadBack(QPDF &document, const QString &outputPath, std::stop_token stop, QStringList pageTexts);

} // namespace tarvelo
