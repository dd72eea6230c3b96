// Whether a file is a sound, openable PDF that may safely be handed to Ghostscript.
#pragma once

#include "pdf/sourcesurvey.h"
#include "pdf/sourcetraits.h"

#include <QString>
#include <QtGlobal>

class QPDF;

namespace tarvelo {

enum class PdfProblem {
    None,          // a sound PDF with at least one page
    NotPdf,        // does not begin with "%PDF-"; Ghostscript would run it as PostScript
    Unreadable,    // cannot be read, or damaged so that qpdf had to repair it
    NeedsPassword, // opening it needs a user password
    NoPages,
};

enum class PdfCheckDepth {
    Soundness,  // a sound PDF with pages
    WithTraits, // and what its rewrite would break or must take care of
};

struct PdfCheck
{
    PdfProblem problem = PdfProblem::Unreadable;
    int pageCount = 0;
    // Read by checkSourcePdf only, for a sound PDF.
    RewriteHazard hazard = RewriteHazard::None;
    bool hasTwoColourPaletteImages = false;
    // Taken by the PDF work process of a source that Ghostscript may rewrite.
    SourceSurvey survey = {};
};

// Files up to this size are read whole and parsed from memory, which halves the check of a
// small file; larger ones are parsed from the file, where qpdf reads only what it needs.
constexpr qint64 pdfWholeReadLimit = 1 << 20;

// Ghostscript turns damaged and locked input into a blank page and still succeeds,
// so a source must pass this check before its compressed copy may replace it.
// Safe to call from several worker threads at once (one QPDF object per call).
PdfCheck checkPdf(const QString &path);
// checkPdf, and for a sound PDF what its rewrite would break or must take care of, read while the
// file is open anyway.
PdfCheck checkSourcePdf(const QString &path);

// The check of checkPdf (Soundness) or checkSourcePdf (WithTraits) made on pdf, into which the whole
// file is parsed for the restoring that follows, so the file is parsed once for both.
PdfCheck openAndCheckPdf(QPDF &pdf, const QString &path, PdfCheckDepth depth);

} // namespace tarvelo
