// How the bytes a page shows with a font become the Unicode text a reader searches and copies:
// /ToUnicode CMaps, simple fonts' encodings and glyph names, Type 0 fonts' code spaces and
// character collections.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvelo {

class CharacterCollection;

// Stands for a glyph whose font does not tell what it means.
inline constexpr QChar unknownGlyph = QChar(0xFFFD);

// The text a glyph name stands for, read as the Adobe Glyph List reads names: the common names
// ("A", "quotedblleft", "fi"), an accented letter ("Scaron"), "uni0041", "u1D465", ligatures
// joined by "_" ("f_f_i") and variants after "." ("a.sc"). Empty for names it cannot read ("g123").
QString unicodeOfGlyphName(std::string_view name);

// A character code: its bytes taken as a big-endian number, and how many there were.
struct CharacterCode
{
    std::uint32_t value = 0;
    std::size_t length = 0;

    std::uint64_t key() const { return std::uint64_t(length) << 32 | value; }
    std::string bytes() const
    {
        std::string bytes;
        for (std::size_t at = length; at-- > 0;)
            bytes += char(value >> (8 * at));
        return bytes;
    }
};

// What a CMap says about codes: their lengths (codespacerange) and the text they stand for
// (bfchar, bfrange with a first destination or an array of them).
class CMap
{
public:
    static CMap parse(const std::string &data);

    bool hasCodeSpace() const { return !m_codeSpace.empty(); }
    // The codes it gives a text for, a range's codes up to maxCodes of them in all.
    std::vector<CharacterCode> mappedCodes(std::size_t maxCodes = 65536) const;
    // The code at the start of bytes; its length is 0 when no range of the code space holds it.
    CharacterCode codeAt(std::string_view bytes) const;
    std::optional<QString> textOf(CharacterCode code) const;

private:
    struct CodeRange
    {
        std::string low, high; // bytes of equal length
    };
    struct TextRange
    {
        CharacterCode first;
        std::uint32_t last = 0;
        QString firstText;             // for the form <lo> <hi> <text>: its last unit counts up
        std::vector<QString> texts;    // for the form <lo> <hi> [<text> …]
    };

    void addRange(const std::string &low, const std::string &high, QString firstText, std::vector<QString> texts);

    std::vector<CodeRange> m_codeSpace;
    std::unordered_map<std::uint64_t, QString> m_characters;
    std::vector<TextRange> m_ranges; // sorted by their first code's key
};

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
