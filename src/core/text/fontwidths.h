// How far a font's glyphs move the pen.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>

namespace tarvelo {

// Advance widths in thousandths of the font size: a simple font's by code (/FirstChar, /Widths),
// a Type 0 font's by CID (its descendant's /W), and the width of a code not listed (0, or a
// Type 0 font's /DW).
struct FontWidths
{
    std::map<std::uint32_t, double> listed;
    double otherwise = 0;

    double of(std::uint32_t code) const
    {
        const auto found = listed.find(code);
        return found != listed.end() ? found->second : otherwise;
    }
};

FontWidths fontWidthsOf(QPDFObjectHandle font);

// A simple font's advance widths (/FirstChar, /Widths), each with its code.
template <typename Visit>
void forEachSimpleFontWidth(QPDFObjectHandle font, Visit visit)
{
    QPDFObjectHandle first = font.getKey("/FirstChar");
    QPDFObjectHandle given = font.getKey("/Widths");
    if (!first.isInteger() || !given.isArray())
        return;
    long long code = first.getIntValue();
    for (QPDFObjectHandle width : given.aitems()) {
        if (code >= 0 && width.isNumber())
            visit(std::uint32_t(code), width.getNumericValue());
        ++code;
    }
}

// A Type 0 font's descendant (null when it has none).
QPDFObjectHandle descendantOf(QPDFObjectHandle type0Font);

} // namespace tarvelo
