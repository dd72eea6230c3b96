// Reading a font's advance widths: /Widths of simple fonts, /W and /DW of Type 0 fonts.
#include "text/fontwidths.h"

#include <algorithm>
#include <vector>

namespace tarvelo {

namespace {

FontWidths simpleFontWidths(QPDFObjectHandle font)
{
    FontWidths widths;
    forEachSimpleFontWidth(font, [&widths](std::uint32_t code, double width) { widths.listed[code] = width; });
    return widths;
}

// A Type 0 font's advance widths by CID, from its descendant's /W ("c [w …]" and "first last w")
// and /DW.
FontWidths compositeFontWidths(QPDFObjectHandle font)
{
    FontWidths widths{{}, 1000};
    QPDFObjectHandle descendant = descendantOf(font);
    if (!descendant.isDictionary())
        return widths;
    if (QPDFObjectHandle fallback = descendant.getKey("/DW"); fallback.isNumber())
        widths.otherwise = fallback.getNumericValue();
    QPDFObjectHandle given = descendant.getKey("/W");
    if (!given.isArray())
        return widths;
    std::vector<QPDFObjectHandle> items = given.getArrayAsVector(); // qpdf's getters are not const
    // A range wider than the CIDs of any font is damage, not widths.
    constexpr long long largestRange = 65536;
    for (std::size_t at = 0; at + 1 < items.size(); at += 2) {
        if (!items[at].isInteger())
            return widths;
        const long long first = items[at].getIntValue();
        if (items[at + 1].isArray()) {
            long long cid = first;
            for (QPDFObjectHandle width : items[at + 1].aitems())
                widths.listed[std::uint32_t(cid++)] = width.isNumber() ? width.getNumericValue() : 0;
        } else if (at + 2 < items.size() && items[at + 1].isInteger() && items[at + 2].isNumber()) {
            const long long last = std::min(items[at + 1].getIntValue(), first + largestRange);
            for (long long cid = first; cid <= last; ++cid)
                widths.listed[std::uint32_t(cid)] = items[at + 2].getNumericValue();
            ++at;
        }
    }
    return widths;
}

} // namespace

QPDFObjectHandle descendantOf(QPDFObjectHandle type0Font)
{
    QPDFObjectHandle descendants = type0Font.getKey("/DescendantFonts");
    return descendants.isArray() ? descendants.getArrayItem(0) : QPDFObjectHandle();
}

FontWidths fontWidthsOf(QPDFObjectHandle font)
{
    return font.getKey("/Subtype").isNameAndEquals("/Type0") ? compositeFontWidths(font) : simpleFontWidths(font);
}

} // namespace tarvelo
