// Reading the text of pages, and comparing it.
#include "text/textextraction.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>

namespace tarvelo {

namespace {

// Also trims both ends: " a  b " becomes "a b".
QString withSpacesCollapsed(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // A space is only noted here and written before the next visible character, so
            // trailing white space never gets out; leading white space is not noted, as result is
            // still empty.
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result += u' ';
        pendingSpace = false;
        result += c;
    }
    return result;
}

// Folding may make white space: U+00A8 "¨" becomes a space and a combining diaeresis.
QString compatibilityFolded(const QString &text)
{
    return withSpacesCollapsed(text.normalized(QString::NormalizationForm_KC));
}

} // namespace

PageTextReader::PageTextReader(QPDF &pdf)
    : m_pages(QPDFPageDocumentHelper(pdf).getAllPages()), m_fonts(std::make_unique<FontDecoderCache>())
{
}

PageTextReader::~PageTextReader() = default;

QString PageTextReader::textOf(qsizetype page, const ImagePlacementHandler &onImage, ContentTally *tally)
{
    // A page number out of range, negative ones included, makes at() throw std::out_of_range.
    return withSpacesCollapsed(shownTextOf(m_pages.at(std::size_t(page)), *m_fonts, onImage, tally));
}

QStringList readPageTexts(QPDF &pdf)
{
    PageTextReader reader(pdf);
    QStringList texts;
    texts.reserve(reader.pageCount());
    for (qsizetype page = 0; page < reader.pageCount(); ++page)
        texts.append(reader.textOf(page));
    return texts;
}

bool readsTheSame(const QString &source, const QString &result)
{
    if (!source.contains(unknownGlyph))
        return source == result;
    // Matching with wildcards: on a mismatch, the last unknown glyph of source takes in one more
    // character of result.
    qsizetype s = 0;
    // With "a", an unknown glyph and "c" against "abbc", the unknown glyph first takes nothing,
    // then "b", then "bb", after which "c" matches and both strings are used up.
    qsizetype r = 0;
    qsizetype wildcard = -1;
    qsizetype wildcardEnd = 0;
    while (r < result.size()) {
        if (s < source.size() && source[s] == unknownGlyph) {
            wildcard = s++;
            wildcardEnd = r;
        } else if (s < source.size() && source[s] == result[r]) {
            ++s;
            ++r;
        } else if (wildcard >= 0) {
            // Going back to the last unknown glyph is enough: the text before it already matched
            // as early as it could, so stretching an earlier one would open no new match.
            s = wildcard + 1;
            r = ++wildcardEnd;
        } else {
            return false;
        }
    }
    // Once result is used up, unknown glyphs left in source stand for empty text; any other
    // character left there is missing from result.
    while (s < source.size() && source[s] == unknownGlyph)
        ++s;
    return s == source.size();
}

bool readsTheSameButForCompatibilityForms(const QString &source, const QString &result)
{
    // U+FFFD has no compatibility form, so unknown glyphs survive the folding and still act as
    // wildcards.
    return readsTheSame(compatibilityFolded(source), compatibilityFolded(result));
}

std::vector<qsizetype> pagesReadingOtherwise(const QStringList &source, const QStringList &result)
{
    std::vector<qsizetype> pages;
    for (qsizetype page = 0; page < std::max(source.size(), result.size()); ++page) {
        // The sizes are compared first so that neither list is indexed past its end when one is
        // shorter.
        if (source.size() != result.size() || !readsTheSame(source[page], result[page]))
            pages.push_back(page);
    }
    return pages;
}

} // namespace tarvelo
