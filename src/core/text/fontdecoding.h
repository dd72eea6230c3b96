// How the bytes a page shows with a font become the Unicode text a reader searches and copies:
// /ToUnicode CMaps, simple fonts' encodings and glyph names, Type 0 fonts' code spaces and
// character collections.
#pragma once

#include "text/cmap.h"
#include "text/fontwidths.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

class CharacterCollection;

// Stands for a glyph whose font does not tell what it means.
inline constexpr QChar unknownGlyph = QChar(0xFFFD);

// The collection through which viewers read a Type 0 font without /ToUnicode whose codes are CIDs
// (Identity-H, Identity-V): the one its descendant's /CIDSystemInfo names, when the program
// carries it. Null for any other font.
const CharacterCollection *characterCollectionOf(QPDFObjectHandle font);

// One glyph of a shown string: what it reads, its code, and how far it moves the pen in
// thousandths of the font size when the font tells (horizontal writing, widths given for it).
struct Glyph
{
    QString text;
    CharacterCode code;
    std::optional<double> advance;
};

// Reads the strings shown with one font dictionary.
class FontDecoder
{
public:
    explicit FontDecoder(QPDFObjectHandle font);

    // Each glyph's text in order; unknownGlyph for each glyph the font leaves unknown, or once for
    // the rest of bytes where not even the codes' lengths are known.
    QString decode(std::string_view bytes) const;

    // The glyph at the start of bytes, whose bytes it removes; where not even the code's length
    // is known, an unknown glyph of all the rest.
    Glyph nextGlyph(std::string_view &bytes) const;

    // The codes the font's /ToUnicode gives a text for; empty when it has none.
    std::vector<CharacterCode> mappedCodes() const;

    // A /ToUnicode CMap of what this decoder reads for each of codes that it knows, all of the
    // length of the first (one byte for a simple font, two for a font read through a character
    // collection); empty when it knows none of them.
    std::string toUnicodeCMap(const std::vector<CharacterCode> &codes) const;

private:
    void readSimpleFont(QPDFObjectHandle font);
    void readCompositeFont(QPDFObjectHandle font);
    Glyph nextCompositeGlyph(std::string_view &bytes) const;
    void readAdvances(QPDFObjectHandle font);

    std::optional<CMap> m_toUnicode;
    bool m_composite = false;
    std::vector<QString> m_simpleTexts;       // simple fonts: by code; empty when unknown
    std::optional<CMap> m_codeSpace;          // composite fonts: how codes split, if known
    bool m_twoByteCodes = false;              // Identity and UCS-2 encodings
    bool m_codesAreUnicode = false;           // UCS-2 and UTF-16 encodings
    const CharacterCollection *m_collection = nullptr; // Identity codes without /ToUnicode: CIDs
    // Where the pen goes: widths by code (simple fonts, all 256 of them, looked up for every
    // glyph) or by CID (Identity-H, whose codes are CIDs). Unknown (empty, none) for vertical
    // writing, Type 3 fonts, fonts without widths and other CMaps.
    std::vector<double> m_simpleAdvances;
    std::optional<FontWidths> m_compositeAdvances;
};

} // namespace tarvelo
