// The text a reader of a PDF searches and copies, page by page, and whether two files offer the same.
#pragma once

#include "text/contenttext.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPDF;

namespace tarvelo {

// The text of one document's pages, one page at a time, as readPageTexts reads it; each font is
// read once however many pages draw it.
class PageTextReader
{
public:
    explicit PageTextReader(QPDF &pdf);
    ~PageTextReader();

    qsizetype pageCount() const { return qsizetype(m_pages.size()); }
    // Throws what qpdf throws for content or fonts it cannot read. onImage, when given, hears of
    // the images the page draws, and tally counts its content, read in the same pass.
    QString textOf(qsizetype page, const ImagePlacementHandler &onImage = {}, ContentTally *tally = nullptr);

private:
    std::vector<QPDFPageObjectHelper> m_pages;
    std::unique_ptr<FontDecoderCache> m_fonts; // the document's fonts read so far
};

// Each page's text in the order its content shows it: what the glyphs of its fonts stand for
// (marked content's /ActualText in their place), through form XObjects, every run of white space
// made one space. Compatibility forms stay as they are: a search for "difficult" does not find
// "difﬁcult" in copied text. A glyph whose font does not tell what it means reads as unknownGlyph.
// Throws what qpdf throws for content or fonts it cannot read.
QStringList readPageTexts(QPDF &pdf);

// Whether a reader finds in result the text of source. An unknown glyph of source, which no
// reader could search for, stands for any text; one of result is a glyph lost.
bool readsTheSame(const QString &source, const QString &result);
// Whether the two read the same once compatibility forms are folded (NFKC: "ﬁ" and "fi", "Ａ" and
// "A", the radical "⼝" and "口"), as some readers' searches fold them and others do not.
bool readsTheSameButForCompatibilityForms(const QString &source, const QString &result);

// The numbers (from 0) of the pages whose text result does not read the same as source; every
// page of the longer list when the two differ in length.
std::vector<qsizetype> pagesReadingOtherwise(const QStringList &source, const QStringList &result);

} // namespace tarvelo
