// Carrying the source's /ToUnicode maps over to Ghostscript's fonts of the same name.
#include "text/unicodemaps.h"

#include "pdf/foreigncopy.h"
#include "text/fontdecoding.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tarvelo {

namespace {

constexpr int formDepthLimit = 12;

using FontVisitor = std::function<void(QPDFObjectHandle font)>;

void forEachFont(QPDFObjectHandle resources, std::set<QPDFObjGen> &seenForms, int depth, const FontVisitor &visit)
{
    if (!resources.isDictionary() || depth > formDepthLimit)
        return;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary()) {
        for (const std::string &key : fonts.getKeys()) {
            if (fonts.getKey(key).isDictionary())
                visit(fonts.getKey(key));
        }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return;
    for (const std::string &key : xobjects.getKeys()) {
        QPDFObjectHandle form = xobjects.getKey(key);
        if (form.isStream() && form.getDict().getKey("/Subtype").isNameAndEquals("/Form")
            && seenForms.insert(form.getObjGen()).second)
            forEachFont(form.getDict().getKey("/Resources"), seenForms, depth + 1, visit);
    }
}

void forEachFontOfPage(QPDFPageObjectHelper page, const FontVisitor &visit)
{
    std::set<QPDFObjGen> seenForms;
    forEachFont(page.getAttribute("/Resources", false), seenForms, 0, visit);
}

// The name without the subset tag "ABCDEF+", which each writer makes up anew.
std::string fontNameWithoutSubsetTag(const std::string &baseFont)
{
    const bool tagged = baseFont.size() > 7 && baseFont[6] == '+'
        && std::all_of(baseFont.begin(), baseFont.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
    return tagged ? baseFont.substr(7) : baseFont;
}

bool isComposite(QPDFObjectHandle font)
{
    return font.getKey("/Subtype").isNameAndEquals("/Type0");
}

// A Type 0 font's map reads codes of several bytes; a simple font's, of one.
struct FontName
{
    std::string full; // "0ABCDEF+Name" for a Type 0 font, "1ABCDEF+Name" for a simple one
    std::string untagged;
};

FontName nameOf(QPDFObjectHandle font)
{
    const bool composite = isComposite(font);
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle named = !composite ? font : descendants.isArray() ? descendants.getArrayItem(0) : QPDFObjectHandle();
    QPDFObjectHandle baseFont = named.isDictionary() ? named.getKey("/BaseFont") : QPDFObjectHandle();
    if (!baseFont.isName())
        return {};
    const std::string kind = composite ? "0" : "1";
    const std::string name = baseFont.getName().substr(1);
    return {kind + name, kind + fontNameWithoutSubsetTag(name)};
}

// Source fonts that can tell what their codes mean, by name. Several may share one: a document
// that embeds figures made elsewhere carries a subset of a font for each, under the same name.
class FontsByName
{
public:
    void add(const FontName &name, QPDFObjectHandle font)
    {
        if (font.isIndirect() && !m_known.insert(font.getObjGen()).second)
            return;
        m_byFullName[name.full].push_back(font);
        m_byUntaggedName[name.untagged].push_back(font);
    }

    // The fonts of the same full name, or failing that of the same untagged one.
    std::vector<QPDFObjectHandle> find(const FontName &name) const
    {
        if (const auto found = m_byFullName.find(name.full); found != m_byFullName.end())
            return found->second;
        if (const auto found = m_byUntaggedName.find(name.untagged); found != m_byUntaggedName.end())
            return found->second;
        return {};
    }

private:
    std::map<std::string, std::vector<QPDFObjectHandle>> m_byFullName;
    std::map<std::string, std::vector<QPDFObjectHandle>> m_byUntaggedName;
    std::set<QPDFObjGen> m_known; // a font that many pages use is one candidate
};

// How alike a source font is to Ghostscript's on the codes Ghostscript's font draws (a simple
// font's with a width, a Type 0 font's that its map names): one up for each code drawn with the
// width the source font gives it (Ghostscript keeps widths), one down for each drawn otherwise;
// one up or down more for each code both read alike or otherwise.
class Likeness
{
public:
    explicit Likeness(QPDFObjectHandle compressedFont)
        : m_widths(fontWidthsOf(compressedFont)), m_reading(compressedFont)
    {
        if (isComposite(compressedFont)) {
            m_codes = m_reading.mappedCodes();
            return;
        }
        for (const auto &[code, width] : m_widths.listed) {
            if (width != 0 && code < 256)
                m_codes.push_back({code, 1});
        }
    }

    int of(QPDFObjectHandle sourceFont) const
    {
        const FontWidths sourceWidths = fontWidthsOf(sourceFont);
        const FontDecoder sourceReading(sourceFont);
        int score = 0;
        for (const CharacterCode &code : m_codes) {
            score += std::abs(sourceWidths.of(code.value) - m_widths.of(code.value)) <= 1 ? 1 : -1;
            score += readingAgreement(code.bytes(), sourceReading);
        }
        return score;
    }

private:
    int readingAgreement(const std::string &bytes, const FontDecoder &sourceReading) const
    {
        const QString compressedText = m_reading.decode(bytes);
        const QString sourceText = sourceReading.decode(bytes);
        if (compressedText.contains(unknownGlyph) || sourceText.contains(unknownGlyph))
            return 0;
        return compressedText == sourceText ? 1 : -1;
    }

    FontWidths m_widths;
    FontDecoder m_reading;
    std::vector<CharacterCode> m_codes;
};

// Among same-named source fonts, the subset Ghostscript's font was made from.
QPDFObjectHandle likeliestSource(QPDFObjectHandle compressedFont, const std::vector<QPDFObjectHandle> &candidates)
{
    if (candidates.size() < 2)
        return candidates.empty() ? QPDFObjectHandle() : candidates.front();
    const Likeness likeness(compressedFont);
    QPDFObjectHandle best = candidates.front();
    int bestScore = likeness.of(best);
    for (std::size_t index = 1; index < candidates.size(); ++index) {
        const int score = likeness.of(candidates[index]);
        if (score > bestScore) {
            best = candidates[index];
            bestScore = score;
        }
    }
    return best;
}

std::vector<CharacterCode> singleByteCodes()
{
    std::vector<CharacterCode> codes;
    for (std::uint32_t code = 0; code < 256; ++code)
        codes.push_back({code, 1});
    return codes;
}

QPDFObjectHandle newStreamOf(const std::string &cmap, QPDF &compressed)
{
    return cmap.empty() ? QPDFObjectHandle() : QPDFObjectHandle::newStream(&compressed, cmap);
}

// The source font's map, copied into compressed. A simple font without one gets a map of what its
// encoding and glyph names say, which Ghostscript's rewritten encoding may no longer say (a
// TrueType font made symbolic, say); each such map is made once. A Type 0 font without one, read
// through its character collection, gets a map of what the collection says for the codes of
// Ghostscript's own map, which reads some of them as other characters (長 as the radical ⻑).
// Empty when the font tells nothing.
QPDFObjectHandle unicodeMapOf(QPDFObjectHandle font, QPDFObjectHandle compressedFont, QPDF &compressed,
                              ForeignCopier &copier, std::map<QPDFObjGen, QPDFObjectHandle> &made)
{
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    if (toUnicode.isStream())
        return copier.copy(toUnicode);
    if (isComposite(font))
        return newStreamOf(FontDecoder(font).toUnicodeCMap(FontDecoder(compressedFont).mappedCodes()), compressed);
    if (font.isIndirect()) {
        if (const auto found = made.find(font.getObjGen()); found != made.end())
            return found->second;
    }
    QPDFObjectHandle stream = newStreamOf(FontDecoder(font).toUnicodeCMap(singleByteCodes()), compressed);
    if (font.isIndirect())
        made.emplace(font.getObjGen(), stream);
    return stream;
}

// The pages that draw any of fonts; every page where a font without an object of its own, which
// resources that pages share may hold, was among them.
std::vector<qsizetype> pagesDrawing(const std::vector<QPDFPageObjectHelper> &pages, const std::set<QPDFObjGen> &fonts,
                                    bool anyDirectFont)
{
    std::vector<qsizetype> drawing;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        bool draws = anyDirectFont;
        if (!draws && !fonts.empty()) {
            forEachFontOfPage(pages[index], [&](QPDFObjectHandle font) {
                draws = draws || (font.isIndirect() && fonts.count(font.getObjGen()) > 0);
            });
        }
        if (draws)
            drawing.push_back(qsizetype(index));
    }
    return drawing;
}

// For each font (with an object of its own) that pages draw, the numbers of those pages, in order.
std::map<QPDFObjGen, std::vector<qsizetype>> pagesDrawingEachFont(const std::vector<QPDFPageObjectHelper> &pages)
{
    std::map<QPDFObjGen, std::vector<qsizetype>> drawnOn;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        forEachFontOfPage(pages[index], [&](QPDFObjectHandle font) {
            if (!font.isIndirect())
                return;
            std::vector<qsizetype> &drawing = drawnOn[font.getObjGen()];
            if (drawing.empty() || drawing.back() != qsizetype(index))
                drawing.push_back(qsizetype(index));
        });
    }
    return drawnOn;
}

// The one font among lists of fonts; none when they hold none or several.
QPDFObjectHandle soleFont(const std::vector<std::vector<QPDFObjectHandle>> &lists)
{
    std::set<QPDFObjGen> distinct;
    QPDFObjectHandle sole;
    for (const std::vector<QPDFObjectHandle> &fonts : lists) {
        for (QPDFObjectHandle font : fonts) {
            // A font without an object of its own stands apart in each list.
            if (font.isIndirect() && !distinct.insert(font.getObjGen()).second)
                continue;
            if (sole.isInitialized())
                return {};
            sole = font;
        }
    }
    return sole;
}

} // namespace

std::vector<qsizetype> restoreUnicodeMaps(QPDF &source, QPDF &compressed, const std::vector<qsizetype> &pages,
                                          const std::vector<qsizetype> &pagesInCompatibilityForms)
{
    if (pages.empty() && pagesInCompatibilityForms.empty())
        return {};
    const std::vector<QPDFPageObjectHelper> sourcePages = QPDFPageDocumentHelper(source).getAllPages();
    const std::vector<QPDFPageObjectHelper> compressedPages = QPDFPageDocumentHelper(compressed).getAllPages();
    ForeignCopier copier(compressed);
    std::map<QPDFObjGen, QPDFObjectHandle> made;
    FontsByName inDocument;
    std::vector<FontsByName> onPage(sourcePages.size());
    for (std::size_t index = 0; index < sourcePages.size(); ++index) {
        forEachFontOfPage(sourcePages[index], [&](QPDFObjectHandle font) {
            const FontName name = nameOf(font);
            if (name.full.empty()
                || (name.full[0] == '0' && !font.getKey("/ToUnicode").isStream() && !characterCollectionOf(font)))
                return;
            onPage[index].add(name, font);
            inDocument.add(name, font);
        });
    }
    const auto candidatesOn = [&](std::size_t page, const FontName &name) {
        std::vector<QPDFObjectHandle> candidates = onPage[page].find(name);
        return candidates.empty() ? inDocument.find(name) : candidates;
    };
    std::set<QPDFObjGen> given;
    std::set<QPDFObjGen> changed;
    bool changedDirectFont = false;
    const auto giveMap = [&](QPDFObjectHandle font, QPDFObjectHandle sourceFont) {
        // An empty handle is not a null object: put into a dictionary, it makes the writer throw.
        QPDFObjectHandle toUnicode =
            sourceFont.isDictionary() ? unicodeMapOf(sourceFont, font, compressed, copier, made) : QPDFObjectHandle();
        if (!toUnicode.isStream())
            return;
        font.replaceKey("/ToUnicode", toUnicode);
        if (font.isIndirect())
            changed.insert(font.getObjGen());
        else
            changedDirectFont = true;
    };
    const auto isPageOfBoth = [&](qsizetype page) {
        return page >= 0 && std::size_t(page) < compressedPages.size() && std::size_t(page) < onPage.size();
    };
    for (const qsizetype page : pages) {
        if (!isPageOfBoth(page))
            continue;
        forEachFontOfPage(compressedPages[std::size_t(page)], [&](QPDFObjectHandle font) {
            const FontName name = nameOf(font);
            if (name.full.empty() || (font.isIndirect() && !given.insert(font.getObjGen()).second))
                return;
            giveMap(font, likeliestSource(font, candidatesOn(std::size_t(page), name)));
        });
    }
    if (pagesInCompatibilityForms.empty())
        return pagesDrawing(compressedPages, changed, changedDirectFont);
    // Ghostscript makes one font of same-named fonts that the source's pages hold apart (a figure's
    // Helvetica with its own encoding, say); where the pages that draw it hold several, any one map
    // would make some of those pages, which differ only in compatibility forms, read otherwise.
    const std::map<QPDFObjGen, std::vector<qsizetype>> drawnOn = pagesDrawingEachFont(compressedPages);
    for (const qsizetype page : pagesInCompatibilityForms) {
        if (!isPageOfBoth(page))
            continue;
        forEachFontOfPage(compressedPages[std::size_t(page)], [&](QPDFObjectHandle font) {
            const FontName name = nameOf(font);
            if (name.full.empty() || !font.isIndirect() || !given.insert(font.getObjGen()).second)
                return;
            std::vector<std::vector<QPDFObjectHandle>> candidates;
            for (const qsizetype drawing : drawnOn.at(font.getObjGen())) {
                if (isPageOfBoth(drawing))
                    candidates.push_back(candidatesOn(std::size_t(drawing), name));
            }
            giveMap(font, soleFont(candidates));
        });
    }
    return pagesDrawing(compressedPages, changed, changedDirectFont);
}

} // namespace tarvelo
