// Reading the text behind the codes a PDF font shows.
#include "text/fontdecoding.h"

#include "text/charactercollections.h"
#include "text/glyphnames.h"

#include <qpdf/QUtil.hh>

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <memory>

namespace tarvelo {

namespace {

// Codes 0xA1 to 0xFF of StandardEncoding, the built-in encoding of Latin text fonts; 0 where none.
constexpr char16_t standardHighCodes[95] = {
    0xA1, 0xA2, 0xA3, 0x2044, 0xA5, 0x192, 0xA7, 0xA4, 0x27, 0x201C, 0xAB, 0x2039, 0x203A, 0xFB01, 0xFB02, // A1-AF
    0, 0x2013, 0x2020, 0x2021, 0xB7, 0, 0xB6, 0x2022, 0x201A, 0x201E, 0x201D, 0xBB, 0x2026, 0x2030, 0, 0xBF, // B0-BF
    0, 0x60, 0xB4, 0x2C6, 0x2DC, 0xAF, 0x2D8, 0x2D9, 0xA8, 0, 0x2DA, 0xB8, 0, 0x2DD, 0x2DB, 0x2C7, // C0-CF
    0x2014, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // D0-DF
    0, 0xC6, 0, 0xAA, 0, 0, 0, 0, 0x141, 0xD8, 0x152, 0xBA, 0, 0, 0, 0, // E0-EF
    0, 0xE6, 0, 0, 0, 0x131, 0, 0, 0x142, 0xF8, 0x153, 0xDF, 0, 0, 0, // F0-FE
};

// Gives an empty string for a code the encoding leaves free, which nextGlyph later turns into
// unknownGlyph. ASCII codes stand for themselves apart from the two quotes handled first; the
// table serves the codes from 0xA1 up.
QString standardEncodingText(int code)
{
    // Both quotes must be tested before the ASCII range below, which would return them as the
    // straight characters of the same code.
    if (code == 0x27)
        return QString(QChar(0x2019));
    if (code == 0x60)
        return QString(QChar(0x2018));
    if (code >= 0x20 && code < 0x7F)
        return QString(QChar(code));
    // The table starts at 0xA1, so code 0xAE reads index 13, the fi ligature U+FB01, and 0xFF
    // reads index 94, the last.
    if (code >= 0xA1 && code <= 0xFF && standardHighCodes[code - 0xA1] != 0)
        return QString(QChar(standardHighCodes[code - 0xA1]));
    return {};
}

// The first three values index the array in encodingTexts, so their numbering must stay 0 to 2.
// Unknown has no table, and callers must rule it out before asking for one.
enum class BaseEncoding { Standard, WinAnsi, MacRoman, Unknown };

// Names are compared with their slash, as qpdf returns them. Any other name gives Unknown, which
// sends simpleFontTexts to the font's built-in encoding.
BaseEncoding baseEncodingNamed(const std::string &name)
{
    if (name == "/WinAnsiEncoding")
        return BaseEncoding::WinAnsi;
    if (name == "/MacRomanEncoding")
        return BaseEncoding::MacRoman;
    if (name == "/StandardEncoding")
        return BaseEncoding::Standard;
    return BaseEncoding::Unknown;
}

// Control codes below 0x20 come out empty in each encoding. The two QUtil conversions work on
// strings, so the code is handed over as a string of one byte.
QString baseEncodingText(BaseEncoding encoding, int code)
{
    const std::string byte(1, char(code));
    switch (encoding) {
    case BaseEncoding::Standard:
        return standardEncodingText(code);
    case BaseEncoding::WinAnsi:
        return code >= 0x20 ? QString::fromStdString(QUtil::win_ansi_to_utf8(byte)) : QString();
    case BaseEncoding::MacRoman:
        return code >= 0x20 ? QString::fromStdString(QUtil::mac_roman_to_utf8(byte)) : QString();
    case BaseEncoding::Unknown:
        break;
    }
    return {};
}

// The encoding an embedded Type 1 program states in its clear text: StandardEncoding, or
// "dup <code> /<name> put" for each code it uses. Empty when there is none.
std::vector<QString> builtInType1Encoding(QPDFObjectHandle fontFile)
{
    std::vector<QString> texts;
    if (!fontFile.isStream())
        return texts;
    const std::shared_ptr<Buffer> data = fontFile.getStreamData(qpdf_dl_generalized);
    std::string program(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    // What follows "eexec" is encrypted and could match the searches below by chance. Without that
    // word, find gives npos and the whole program is kept.
    program = program.substr(0, program.find("eexec"));
    if (program.find("/Encoding StandardEncoding") != std::string::npos) {
        for (int code = 0; code < 256; ++code)
            texts.push_back(standardEncodingText(code));
        return texts;
    }
    static const QRegularExpression entry(QStringLiteral("dup\\s+(\\d+)\\s*/(\\S+)\\s+put"));
    // Codes the program does not list keep an empty text, and the full 256 entries let callers
    // index by any byte.
    texts.resize(256);
    // Latin-1 turns each byte into one character, so bytes outside ASCII cannot upset the
    // conversion.
    for (const QRegularExpressionMatch &match : entry.globalMatch(QString::fromLatin1(program))) {
        const int code = match.captured(1).toInt();
        if (code >= 0 && code < 256)
            texts[std::size_t(code)] = unicodeOfGlyphName(match.captured(2).toStdString());
    }
    return texts;
}

// Asking a missing dictionary for a key makes qpdf count a warning, which must not grow with fonts.
QPDFObjectHandle descriptorEntry(QPDFObjectHandle font, const char *key)
{
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    // An uninitialised handle answers no to the type tests callers make, so a missing descriptor
    // reads just like a missing entry.
    return descriptor.isDictionary() ? descriptor.getKey(key) : QPDFObjectHandle();
}

// Tests the Symbolic bit, value 4: flags of 4 or 6 are symbolic, 32 is not. A font without a
// descriptor or without integer flags counts as not symbolic, and so may fall back to
// StandardEncoding.
bool isSymbolic(QPDFObjectHandle font)
{
    QPDFObjectHandle flags = descriptorEntry(font, "/Flags");
    return flags.isInteger() && (flags.getIntValue() & 4) != 0;
}

// Made once: a document may hold thousands of font subsets that each name the same base encoding.
const std::vector<QString> &encodingTexts(BaseEncoding encoding)
{
    static const auto tables = [] {
        std::array<std::vector<QString>, 3> made;
        for (const BaseEncoding base : {BaseEncoding::Standard, BaseEncoding::WinAnsi, BaseEncoding::MacRoman}) {
            for (int code = 0; code < 256; ++code)
                made[std::size_t(base)].push_back(baseEncodingText(base, code));
        }
        return made;
    }();
    // Unknown would index past the three tables. Callers get a reference to shared data and copy
    // it before changing an entry.
    return tables[std::size_t(encoding)];
}

// What the codes of a simple font without an /Encoding (or with one that names no base)
// stand for: the program's own encoding, or the standard one for a Latin text font.
std::vector<QString> builtInEncoding(QPDFObjectHandle font)
{
    // A Type 3 font draws its own glyphs, so no standard meaning is assumed. The 256 empty texts
    // still give applyDifferences its slots to fill.
    if (font.getKey("/Subtype").isNameAndEquals("/Type3"))
        return std::vector<QString>(256);
    std::vector<QString> texts = builtInType1Encoding(descriptorEntry(font, "/FontFile"));
    // What the font program states comes before the symbolic flag, which matters only where there
    // is no Type 1 program to ask.
    if (!texts.empty())
        return texts;
    if (isSymbolic(font))
        return std::vector<QString>(256);
    return encodingTexts(BaseEncoding::Standard);
}

// A number sets the code and each name after it takes the next one: [65 /A /B 97 /a] sets 65, 66
// and 97. The vector must already hold 256 entries.
void applyDifferences(std::vector<QString> &texts, QPDFObjectHandle differences)
{
    if (!differences.isArray())
        return;
    long long code = 0;
    for (QPDFObjectHandle item : differences.aitems()) {
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName()) {
            // Codes outside a byte are passed over but still counted below, so later names keep
            // their places. The substr drops the name's slash.
            if (code >= 0 && code < 256)
                texts[std::size_t(code)] = unicodeOfGlyphName(item.getName().substr(1));
            ++code;
        }
    }
}

// Returns 256 texts whichever path it takes, which nextGlyph relies on when it indexes by byte. A
// named encoding replaces the built-in one, while a dictionary lays its /Differences over its base
// or, failing a known base, over the built-in encoding.
std::vector<QString> simpleFontTexts(QPDFObjectHandle font)
{
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isName())
        return baseEncodingNamed(encoding.getName()) == BaseEncoding::Unknown
            ? builtInEncoding(font)
            : encodingTexts(baseEncodingNamed(encoding.getName()));
    if (!encoding.isDictionary())
        return builtInEncoding(font);
    QPDFObjectHandle base = encoding.getKey("/BaseEncoding");
    // This is a copy, so the differences of one font do not reach the shared tables.
    std::vector<QString> texts = base.isName() && baseEncodingNamed(base.getName()) != BaseEncoding::Unknown
        ? encodingTexts(baseEncodingNamed(base.getName()))
        : builtInEncoding(font);
    applyDifferences(texts, encoding.getKey("/Differences"));
    return texts;
}

// Gives nothing for an entry that is absent or is a name, such as a predefined CMap; only a stream
// is parsed.
std::optional<CMap> cmapOf(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return std::nullopt;
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return CMap::parse(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()));
}

// A text shorter than start compares unequal, so it needs no length check.
bool startsWith(const std::string &text, std::string_view start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

// Finds the collection that gives text to CIDs, for composite fonts whose codes are the CIDs
// themselves (the Identity encodings) and that bring no /ToUnicode stream. Otherwise returns null,
// and the font's text has to come from elsewhere.
const CharacterCollection *characterCollectionOf(QPDFObjectHandle font)
{
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!font.getKey("/Subtype").isNameAndEquals("/Type0") || font.getKey("/ToUnicode").isStream()
        || !(encoding.isNameAndEquals("/Identity-H") || encoding.isNameAndEquals("/Identity-V")))
        return nullptr;
    QPDFObjectHandle descendant = descendantOf(font);
    QPDFObjectHandle system = descendant.isDictionary() ? descendant.getKey("/CIDSystemInfo") : QPDFObjectHandle();
    // Both entries must be strings before they are read as text below.
    if (!system.isDictionary() || !system.getKey("/Registry").isString() || !system.getKey("/Ordering").isString())
        return nullptr;
    return CharacterCollection::named(system.getKey("/Registry").getUTF8Value(), system.getKey("/Ordering").getUTF8Value());
}

std::vector<CharacterCode> FontDecoder::mappedCodes() const
{
    return m_toUnicode ? m_toUnicode->mappedCodes() : std::vector<CharacterCode>();
}

// The order matters: both readers use m_toUnicode, and readAdvances looks at m_composite, which
// readCompositeFont sets.
FontDecoder::FontDecoder(QPDFObjectHandle font)
{
    m_toUnicode = cmapOf(font.getKey("/ToUnicode"));
    if (font.getKey("/Subtype").isNameAndEquals("/Type0"))
        readCompositeFont(font);
    else
        readSimpleFont(font);
    readAdvances(font);
}

// A Type 3 font's widths are in its own glyph space, and vertical writing moves the pen by
// metrics of its own; neither is followed, nor are the CIDs behind codes of other CMaps.
void FontDecoder::readAdvances(QPDFObjectHandle font)
{
    if (m_composite) {
        // Under Identity-H a code is its CID, so nextCompositeGlyph can look up the width by the
        // code's value. Other encodings leave the advances unset, and their glyphs report none.
        if (font.getKey("/Encoding").isNameAndEquals("/Identity-H"))
            m_compositeAdvances = fontWidthsOf(font);
    } else if (!font.getKey("/Subtype").isNameAndEquals("/Type3") && font.getKey("/Widths").isArray()) {
        // Filling the vector also marks the widths as known: left empty, nextGlyph reports no
        // advance, while a code that /Widths does not cover gets 0.
        m_simpleAdvances.assign(256, 0);
        forEachSimpleFontWidth(font, [this](std::uint32_t code, double width) {
            if (code < 256)
                m_simpleAdvances[code] = width;
        });
    }
}

// The encoding gives the texts first, then /ToUnicode overrides them code by code. A code the map
// leaves out keeps its text from the encoding.
void FontDecoder::readSimpleFont(QPDFObjectHandle font)
{
    m_simpleTexts = simpleFontTexts(font);
    if (!m_toUnicode)
        return;
    for (std::uint32_t code = 0; code < 256; ++code) {
        if (std::optional<QString> text = m_toUnicode->textOf({code, 1}))
            m_simpleTexts[code] = *text;
    }
}

// Identity and the Unicode encodings fix the codes' lengths; another CMap names them in its
// code space; for a predefined one that is not at hand, the /ToUnicode map's code space tells.
void FontDecoder::readCompositeFont(QPDFObjectHandle font)
{
    m_composite = true;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isStream())
        m_codeSpace = cmapOf(encoding);
    const std::string name = encoding.isName() ? encoding.getName() : std::string();
    // For example, /UniGB-UCS2-H and /UniJIS-UTF16-H pass, and their codes are then read as
    // Unicode directly.
    const bool unicode = startsWith(name, "/Uni") && (name.find("-UCS2-") != std::string::npos || name.find("-UTF16-") != std::string::npos);
    m_twoByteCodes = name == "/Identity-H" || name == "/Identity-V" || (unicode && name.find("-UCS2-") != std::string::npos);
    m_codesAreUnicode = unicode;
    // UTF-16 codes are two bytes long, or four for a surrogate pair: D83D DE00 falls in the middle
    // range and is cut as one code.
    if (unicode && !m_twoByteCodes)
        m_codeSpace = CMap::parse("1 begincodespacerange <0000> <D7FF> <D800DC00> <DBFFDFFF> <E000> <FFFF> endcodespacerange");
    // The map is borrowed here to tell where codes end, and only if the encoding gave no code
    // space of its own. It must have been read already, as the constructor does.
    if (!m_twoByteCodes && (!m_codeSpace || !m_codeSpace->hasCodeSpace()) && m_toUnicode && m_toUnicode->hasCodeSpace())
        m_codeSpace = m_toUnicode;
    m_collection = characterCollectionOf(font);
}

// Works on its own copy of the view, so the caller's stays put. The loop ends because nextGlyph
// takes at least one byte each time.
QString FontDecoder::decode(std::string_view bytes) const
{
    QString text;
    while (!bytes.empty())
        text += nextGlyph(bytes).text;
    return text;
}

// Takes one code off the front of bytes, which must not be empty. A simple font's code is one
// byte; a composite font's length depends on its encoding. The advance is missing where widths are
// not known, and readers of the page then lose track of the pen's place.
Glyph FontDecoder::nextGlyph(std::string_view &bytes) const
{
    if (m_composite)
        return nextCompositeGlyph(bytes);
    // The cast keeps bytes from 0x80 up positive where char is signed, as they index the tables
    // below.
    const CharacterCode code{std::uint8_t(bytes.front()), 1};
    bytes.remove_prefix(1);
    const QString &text = m_simpleTexts[code.value];
    return {text.isEmpty() ? QString(unknownGlyph) : text, code,
            m_simpleAdvances.empty() ? std::nullopt : std::optional(m_simpleAdvances[code.value])};
}

// Writes a /ToUnicode CMap for the given codes from what this decoder reads them as. The first
// code sets the length, and codes of another length are left out because the map declares a single
// code space. Returns an empty string when no code has a known text.
std::string FontDecoder::toUnicodeCMap(const std::vector<CharacterCode> &codes) const
{
    if (codes.empty())
        return {};
    const std::size_t length = codes.front().length;
    std::vector<std::string> mappings;
    for (const CharacterCode &code : codes) {
        if (code.length != length || length == 0)
            continue;
        const std::string bytes = code.bytes();
        std::string_view rest = bytes;
        const Glyph glyph = nextGlyph(rest);
        // Bytes left over mean the decoder cut a shorter code than the one asked about, so the
        // text would belong to another code. Unknown glyphs are left out rather than mapped to a
        // placeholder.
        if (!rest.empty() || glyph.text.contains(unknownGlyph))
            continue;
        std::string text;
        // Writes UTF-16 with the high byte first, so "A" becomes 0041 and a character beyond
        // U+FFFF becomes its two surrogates in a row.
        for (const QChar unit : glyph.text)
            text += QUtil::hex_encode(std::string{char(unit.unicode() >> 8), char(unit.unicode() & 0xFF)});
        mappings.push_back("<" + QUtil::hex_encode(bytes) + "> <" + text + ">\n");
    }
    if (mappings.empty())
        return {};
    // The code space spans all codes of this length: <00> to <ff> for one byte, <0000> to <ffff>
    // for two.
    const std::string lowest = QUtil::hex_encode(std::string(length, '\0'));
    const std::string highest = QUtil::hex_encode(std::string(length, '\xFF'));
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                       "1 begincodespacerange <" + lowest + "> <" + highest + "> endcodespacerange\n";
    // A block holds at most 100 mappings.
    for (std::size_t first = 0; first < mappings.size(); first += 100) {
        // With 250 mappings the blocks hold 100, 100 and 50, and each states its own count.
        const std::size_t count = std::min<std::size_t>(100, mappings.size() - first);
        cmap += std::to_string(count) + " beginbfchar\n";
        for (std::size_t index = first; index < first + count; ++index)
            cmap += mappings[index];
        cmap += "endbfchar\n";
    }
    return cmap + "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Cuts the code first, then looks for its text in /ToUnicode, in the character collection, and
// last in the code itself if the encoding is a Unicode one. The advance is passed on even where
// the text stays unknown, so the pen still moves.
Glyph FontDecoder::nextCompositeGlyph(std::string_view &bytes) const
{
    CharacterCode code;
    if (m_twoByteCodes)
        code = bytes.size() >= 2 ? codeOf(bytes.substr(0, 2)) : CharacterCode{};
    else if (m_codeSpace)
        code = m_codeSpace->codeAt(bytes);
    if (code.length == 0) {
        // Without a code's length there is no telling where the next one starts, so the rest of
        // the string becomes one unknown glyph. Emptying the view also ends the callers' loops. A
        // single byte left over in a two-byte font ends here.
        bytes = {};
        return {QString(unknownGlyph), code, std::nullopt};
    }
    bytes.remove_prefix(code.length);
    const std::optional<double> advance =
        m_compositeAdvances ? std::optional(m_compositeAdvances->of(code.value)) : std::nullopt;
    if (std::optional<QString> mapped = m_toUnicode ? m_toUnicode->textOf(code) : std::nullopt)
        return {*mapped, code, advance};
    if (m_collection) {
        const QString text = m_collection->textOf(code.value);
        return {text.isEmpty() ? QString(unknownGlyph) : text, code, advance};
    }
    if (!m_codesAreUnicode)
        return {QString(unknownGlyph), code, advance};
    // A four-byte code holds both surrogates: 0xD83DDE00 gives D83D from the shift and DE00 from
    // the cast, which drops the upper half.
    const QString text = code.length == 4 ? QString(QChar(char16_t(code.value >> 16))) + QChar(char16_t(code.value))
                                          : QString(QChar(char16_t(code.value)));
    return {text, code, advance};
}

} // namespace tarvelo
