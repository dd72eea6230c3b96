// Reading the text behind the codes a PDF font shows.
#include "pdf/fontdecoding.h"

#include "pdf/charactercollections.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace tarvelo {

namespace {

// The names of the Adobe Glyph List that fonts use for text, besides single letters, accented
// letters and the uniXXXX forms, which are read by rule.
const std::map<std::string_view, char32_t> &namedGlyphs()
{
    // Built on the first call and kept from then on. The keys are views of string literals, which
    // live as long as the program; a key viewing a temporary string would dangle.
    static const std::map<std::string_view, char32_t> glyphs{
        {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23}, {"dollar", 0x24},
        {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27}, {"parenleft", 0x28}, {"parenright", 0x29},
        {"asterisk", 0x2A}, {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D}, {"period", 0x2E}, {"slash", 0x2F},
        {"zero", 0x30}, {"one", 0x31}, {"two", 0x32}, {"three", 0x33}, {"four", 0x34}, {"five", 0x35},
        {"six", 0x36}, {"seven", 0x37}, {"eight", 0x38}, {"nine", 0x39}, {"colon", 0x3A}, {"semicolon", 0x3B},
        {"less", 0x3C}, {"equal", 0x3D}, {"greater", 0x3E}, {"question", 0x3F}, {"at", 0x40},
        {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D}, {"asciicircum", 0x5E},
        {"underscore", 0x5F}, {"grave", 0x60}, {"braceleft", 0x7B}, {"bar", 0x7C}, {"braceright", 0x7D},
        {"asciitilde", 0x7E}, {"nbspace", 0xA0}, {"exclamdown", 0xA1}, {"cent", 0xA2}, {"sterling", 0xA3},
        {"currency", 0xA4}, {"yen", 0xA5}, {"brokenbar", 0xA6}, {"section", 0xA7}, {"dieresis", 0xA8},
        {"copyright", 0xA9}, {"ordfeminine", 0xAA}, {"guillemotleft", 0xAB}, {"guillemetleft", 0xAB},
        {"logicalnot", 0xAC}, {"sfthyphen", 0xAD}, {"registered", 0xAE}, {"macron", 0xAF}, {"degree", 0xB0},
        {"plusminus", 0xB1}, {"twosuperior", 0xB2}, {"threesuperior", 0xB3}, {"acute", 0xB4}, {"mu", 0xB5},
        {"paragraph", 0xB6}, {"periodcentered", 0xB7}, {"cedilla", 0xB8}, {"onesuperior", 0xB9},
        {"ordmasculine", 0xBA}, {"guillemotright", 0xBB}, {"guillemetright", 0xBB}, {"onequarter", 0xBC},
        {"onehalf", 0xBD}, {"threequarters", 0xBE}, {"questiondown", 0xBF}, {"AE", 0xC6}, {"Eth", 0xD0},
        {"multiply", 0xD7}, {"Oslash", 0xD8}, {"Thorn", 0xDE}, {"germandbls", 0xDF}, {"ae", 0xE6},
        {"eth", 0xF0}, {"divide", 0xF7}, {"oslash", 0xF8}, {"thorn", 0xFE}, {"dotlessi", 0x131},
        {"Lslash", 0x141}, {"lslash", 0x142}, {"OE", 0x152}, {"oe", 0x153}, {"florin", 0x192},
        {"dotlessj", 0x237}, {"circumflex", 0x2C6}, {"caron", 0x2C7}, {"breve", 0x2D8}, {"dotaccent", 0x2D9},
        {"ring", 0x2DA}, {"ogonek", 0x2DB}, {"tilde", 0x2DC}, {"hungarumlaut", 0x2DD}, {"endash", 0x2013},
        {"emdash", 0x2014}, {"quoteleft", 0x2018}, {"quoteright", 0x2019}, {"quotesinglbase", 0x201A},
        {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quotedblbase", 0x201E}, {"dagger", 0x2020},
        {"daggerdbl", 0x2021}, {"bullet", 0x2022}, {"ellipsis", 0x2026}, {"perthousand", 0x2030},
        {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A}, {"fraction", 0x2044}, {"Euro", 0x20AC},
        {"trademark", 0x2122}, {"minus", 0x2212}, {"ff", 0xFB00}, {"fi", 0xFB01}, {"fl", 0xFB02},
        {"ffi", 0xFB03}, {"ffl", 0xFB04}, {"arrowleft", 0x2190}, {"arrowup", 0x2191}, {"arrowright", 0x2192},
        {"arrowdown", 0x2193}, {"infinity", 0x221E}, {"lessequal", 0x2264}, {"greaterequal", 0x2265},
        {"notequal", 0x2260}, {"approxequal", 0x2248}, {"partialdiff", 0x2202}, {"summation", 0x2211},
        {"product", 0x220F}, {"integral", 0x222B}, {"radical", 0x221A}, {"lozenge", 0x25CA},
        {"Delta", 0x2206}, {"Omega", 0x2126},
    };
    return glyphs;
}

// Greek letters by their names, in the order of their code points from alpha (U+03B1) and
// Alpha (U+0391); "mu", "Delta" and "Omega" are named among the common glyphs first.
constexpr std::array<std::string_view, 25> greekNames{
    "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu", "nu",
    "xi", "omicron", "pi", "rho", "sigma1", "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega"};

// The position in greekNames is the offset from alpha, so the order of that table must not change:
// "beta" is at index 1 and gives U+03B2, while "Beta" gives U+0392.
QString greekLetter(std::string_view name)
{
    for (std::size_t index = 0; index < greekNames.size(); ++index) {
        if (greekNames[index] == name)
            return QString(QChar(char16_t(0x3B1 + index)));
        // Only the first letter is raised, so "Beta" matches and "BETA" does not.
        std::string capital(greekNames[index]);
        capital[0] = char(capital[0] - 'a' + 'A');
        // Index 17 is "sigma1", U+03C2 in lower case. The matching capital position, U+03A2, is
        // unassigned in Unicode.
        if (capital == name && index != 17) // no capital final sigma
            return QString(QChar(char16_t(0x391 + index)));
    }
    return {};
}

struct Accent
{
    std::string_view name;
    // The combining mark that follows the base letter before the two are composed.
    char16_t combining;
};

constexpr Accent accents[] = {
    {"grave", 0x300},     {"acute", 0x301},     {"circumflex", 0x302}, {"tilde", 0x303},
    {"macron", 0x304},    {"breve", 0x306},     {"dotaccent", 0x307},  {"dieresis", 0x308},
    {"ring", 0x30A},      {"hungarumlaut", 0x30B}, {"caron", 0x30C},   {"commaaccent", 0x326},
    {"cedilla", 0x327},   {"ogonek", 0x328},
};

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "Aacute", "scaron": a letter and the name of its accent, composed into one character.
QString accentedLetter(std::string_view name)
{
    if (name.size() < 2 || !isAsciiLetter(name[0]))
        return {};
    for (const Accent &accent : accents) {
        if (name.substr(1) == accent.name) {
            // Normalization form C joins the letter and the mark where Unicode has a single
            // character for them: "Aacute" is A with U+0301 and becomes U+00C1. A pair such as
            // "qacute" stays two units long and is given up as unreadable.
            const QString composed = (QString(QChar(name[0])) + QChar(accent.combining)).normalized(QString::NormalizationForm_C);
            return composed.size() == 1 ? composed : QString();
        }
    }
    return {};
}

// Lowercase digits and an empty string are refused. The callers convert only what has passed this
// test, because std::stoul throws when it finds no number.
bool isHex(std::string_view digits)
{
    return !digits.empty()
        && std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// "uni0041" (one or more groups of four digits) and "u1D465" (four to six digits).
QString codePointName(std::string_view name)
{
    // The whole rest of the name must be hex digits in groups of four: "uni00660069" has eight
    // digits and gives "fi". A name that fails here can still be tried as the "u" form.
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0 && isHex(name.substr(3))) {
        QString text;
        for (std::size_t at = 3; at < name.size(); at += 4)
            text += QChar(char16_t(std::stoul(std::string(name.substr(at, 4)), nullptr, 16)));
        return text;
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && isHex(name.substr(1))) {
        const char32_t codePoint = char32_t(std::stoul(std::string(name.substr(1)), nullptr, 16));
        // Six digits can go beyond the last Unicode code point: "u110000" gives no text.
        return codePoint <= 0x10FFFF ? QString::fromUcs4(&codePoint, 1) : QString();
    }
    return {};
}

// Tries the readings in turn until one gives text; an empty result means that none did. The table
// comes before the Greek names, so "mu" gives the micro sign U+00B5 rather than U+03BC, and
// "Omega" gives the ohm sign U+2126.
QString unicodeOfComponent(std::string_view name)
{
    if (name.size() == 1 && isAsciiLetter(name[0]))
        return QString(QChar(name[0]));
    const auto &glyphs = namedGlyphs();
    if (const auto found = glyphs.find(name); found != glyphs.end())
        return QString::fromUcs4(&found->second, 1);
    if (QString text = codePointName(name); !text.isEmpty())
        return text;
    if (QString text = greekLetter(name); !text.isEmpty())
        return text;
    return accentedLetter(name);
}

// Codes 0xA1 to 0xFF of StandardEncoding, the built-in encoding of Latin text fonts; 0 where none.
constexpr char16_t standardHighCodes[95] = {
    0xA1, 0xA2, 0xA3, 0x2044, 0xA5, 0x192, 0xA7, 0xA4, 0x27, 0x201C, 0xAB, 0x2039, 0x203A, 0xFB01, 0xFB02, // A1-AF
    0, 0x2013, 0x2020, 0x2021, 0xB7, 0, 0xB6, 0x2022, 0x201A, 0x201E, 0x201D, 0xBB, 0x2026, 0x2030, 0, 0xBF, // B0-BF
    0, 0x60, 0xB4, 0x2C6, 0x2DC, 0xAF, 0x2D8, 0x2D9, 0xA8, 0, 0x2DA, 0xB8, 0, 0x2DD, 0x2DB, 0x2C7, // C0-CF
    0x2014, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // D0-DF
    0, 0xC6, 0, 0xAA, 0, 0, 0, 0, 0x141, 0xD8, 0x152, 0xBA, 0, 0, 0, 0, // E0-EF
    0, 0xE6, 0, 0, 0, 0x131, 0, 0, 0x142, 0xF8, 0x153, 0xDF, 0, 0, 0, // F0-FE
};

QString standardEncodingText(int code)
{
    // StandardEncoding differs from ASCII at two printable codes: 0x27 is the right single quote
    // and 0x60 the left one. They must be handled before the ASCII range below, which would return
    // them unchanged.
    if (code == 0x27)
        return QString(QChar(0x2019));
    if (code == 0x60)
        return QString(QChar(0x2018));
    if (code >= 0x20 && code < 0x7F)
        return QString(QChar(code));
    // The table starts at 0xA1, so code 0xAE reads index 13, the ligature U+FB01. A zero entry
    // falls through to the empty text.
    if (code >= 0xA1 && code <= 0xFF && standardHighCodes[code - 0xA1] != 0)
        return QString(QChar(standardHighCodes[code - 0xA1]));
    return {};
}

// The first three values index the tables in encodingTexts, so Unknown has to stay last, and a new
// encoding needs a table there.
enum class BaseEncoding { Standard, WinAnsi, MacRoman, Unknown };

// qpdf returns names with their leading slash, so the comparisons include it. Any other name gives
// Unknown, which makes the callers fall back to the font's built-in encoding.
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

QString baseEncodingText(BaseEncoding encoding, int code)
{
    // qpdf's converters take whole strings, so the code is handed over as a string of one byte.
    const std::string byte(1, char(code));
    switch (encoding) {
    case BaseEncoding::Standard:
        return standardEncodingText(code);
    case BaseEncoding::WinAnsi:
        // Codes below 0x20 are control codes and stand for no glyph here, so they get no text.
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
    // The empty vector tells builtInEncoding that there is no Type 1 program to read; the other
    // returns below give 256 entries.
    if (!fontFile.isStream())
        return texts;
    const std::shared_ptr<Buffer> data = fontFile.getStreamData(qpdf_dl_generalized);
    std::string program(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    // The encrypted part of a Type 1 program starts after "eexec". Cutting there keeps the
    // searches below to the clear text; when the word is absent, the whole stream is kept.
    program = program.substr(0, program.find("eexec"));
    if (program.find("/Encoding StandardEncoding") != std::string::npos) {
        for (int code = 0; code < 256; ++code)
            texts.push_back(standardEncodingText(code));
        return texts;
    }
    // An entry such as "dup 65 /A put" captures 65 and "A", so code 65 reads as "A".
    static const QRegularExpression entry(QStringLiteral("dup\\s+(\\d+)\\s*/(\\S+)\\s+put"));
    // From here on the result has 256 entries even if none is filled, so the caller uses it
    // instead of its own fallbacks. Codes without an entry stay empty.
    texts.resize(256);
    // Latin-1 turns each byte into one character, so bytes above 0x7F cannot upset the conversion.
    // When a code is given twice, the later entry wins.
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
    // Without a descriptor the result is a handle to nothing, so callers test its type before they
    // read it.
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    return descriptor.isDictionary() ? descriptor.getKey(key) : QPDFObjectHandle();
}

bool isSymbolic(QPDFObjectHandle font)
{
    QPDFObjectHandle flags = descriptorEntry(font, "/Flags");
    // The value 4 is the Symbolic flag of a PDF font descriptor. A font without a descriptor or
    // without integer flags counts as not symbolic.
    return flags.isInteger() && (flags.getIntValue() & 4) != 0;
}

// Made once: a document may hold thousands of font subsets that each name the same base encoding.
const std::vector<QString> &encodingTexts(BaseEncoding encoding)
{
    static const auto tables = [] {
        std::array<std::vector<QString>, 3> made;
        for (const BaseEncoding base : {BaseEncoding::Standard, BaseEncoding::WinAnsi, BaseEncoding::MacRoman}) {
            // Each table gets all 256 codes, empty ones included, so callers can index it with any
            // byte.
            for (int code = 0; code < 256; ++code)
                made[std::size_t(base)].push_back(baseEncodingText(base, code));
        }
        return made;
    }();
    // Unknown has no table and would index past the array; callers must rule it out first.
    return tables[std::size_t(encoding)];
}

// What the codes of a simple font without an /Encoding (or with one that names no base)
// stand for: the program's own encoding, or the standard one for a Latin text font.
std::vector<QString> builtInEncoding(QPDFObjectHandle font)
{
    // The glyph names of a Type 3 font are private to it and no base encoding applies, so the
    // texts start empty and only /Differences can fill them.
    if (font.getKey("/Subtype").isNameAndEquals("/Type3"))
        return std::vector<QString>(256);
    std::vector<QString> texts = builtInType1Encoding(descriptorEntry(font, "/FontFile"));
    if (!texts.empty())
        return texts;
    // A symbolic font's codes need not follow any Latin encoding. Empty texts make its codes read
    // as unknown instead of as wrong letters.
    if (isSymbolic(font))
        return std::vector<QString>(256);
    return encodingTexts(BaseEncoding::Standard);
}

// An integer sets the code for the names that follow, and each name takes the next code: [65 /A /B
// 97 /a] sets 65, 66 and 97. A name that cannot be read empties its entry, since the base
// encoding's text no longer holds for that code.
void applyDifferences(std::vector<QString> &texts, QPDFObjectHandle differences)
{
    if (!differences.isArray())
        return;
    long long code = 0;
    for (QPDFObjectHandle item : differences.aitems()) {
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName()) {
            // qpdf's name includes the slash, which substr drops. A name outside 0 to 255 is
            // skipped, but still counts one code forward.
            if (code >= 0 && code < 256)
                texts[std::size_t(code)] = unicodeOfGlyphName(item.getName().substr(1));
            ++code;
        }
    }
}

// Gives the 256 texts of a simple font before any /ToUnicode map is applied. A recognised encoding
// name is used alone; a dictionary starts from its recognised /BaseEncoding, or else from the
// built-in encoding, and then takes its /Differences on top.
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
    // This is a copy, because the differences below must not alter the tables that all fonts
    // share.
    std::vector<QString> texts = base.isName() && baseEncodingNamed(base.getName()) != BaseEncoding::Unknown
        ? encodingTexts(baseEncodingNamed(base.getName()))
        : builtInEncoding(font);
    applyDifferences(texts, encoding.getKey("/Differences"));
    return texts;
}

// Each pair of bytes becomes one UTF-16 unit, so a surrogate pair arrives as two units and stays
// valid: D8 35 DC 00 gives U+1D400. An odd last byte is dropped.
QString fromUtf16BigEndian(const std::string &bytes)
{
    QString text;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        text += QChar(char16_t((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1])));
    return text;
}

// Reads the bytes as a big-endian number and keeps their count, because codes of different lengths
// are different codes: 41 is value 0x41 with length 1, and 00 41 has the same value with length 2.
CharacterCode codeOf(std::string_view bytes)
{
    CharacterCode code{0, bytes.size()};
    for (const char byte : bytes)
        code.value = code.value << 8 | std::uint8_t(byte);
    return code;
}

// Gives nothing when the entry is not a stream, for instance when it is missing or is the name of
// a predefined CMap.
std::optional<CMap> cmapOf(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return std::nullopt;
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return CMap::parse(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()));
}

bool startsWith(const std::string &text, std::string_view start)
{
    // compare clips the range to the text's own length, so a text shorter than start simply
    // differs.
    return text.compare(0, start.size(), start) == 0;
}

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
        // An entry that is not a number is passed over while its code still counts, so the widths
        // after it stay with their own codes.
        if (code >= 0 && width.isNumber())
            visit(std::uint32_t(code), width.getNumericValue());
        ++code;
    }
}

// Codes above 255 are kept here if /Widths reaches that far; readAdvances drops them in its own
// table.
FontWidths simpleFontWidths(QPDFObjectHandle font)
{
    FontWidths widths;
    forEachSimpleFontWidth(font, [&widths](std::uint32_t code, double width) { widths.listed[code] = width; });
    return widths;
}

QPDFObjectHandle descendantOf(QPDFObjectHandle type0Font)
{
    QPDFObjectHandle descendants = type0Font.getKey("/DescendantFonts");
    return descendants.isArray() ? descendants.getArrayItem(0) : QPDFObjectHandle();
}

// A Type 0 font's advance widths by CID, from its descendant's /W ("c [w …]" and "first last w")
// and /DW.
FontWidths compositeFontWidths(QPDFObjectHandle font)
{
    // 1000 is the width PDF defines for CIDs when the font gives no /DW.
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
    // The step of two fits "c [w …]"; the three-item form adds one more at its end. For [3 [500
    // 600] 10 12 700], CID 3 gets 500 and CID 4 gets 600, then "at" is 2 and CIDs 10 to 12 get
    // 700.
    for (std::size_t at = 0; at + 1 < items.size(); at += 2) {
        // Once an entry does not start with an integer, the grouping of the rest is lost. The
        // widths read so far are kept.
        if (!items[at].isInteger())
            return widths;
        const long long first = items[at].getIntValue();
        if (items[at + 1].isArray()) {
            long long cid = first;
            // An entry that is not a number counts as 0, and the CID still moves on, so the
            // following widths keep their places.
            for (QPDFObjectHandle width : items[at + 1].aitems())
                widths.listed[std::uint32_t(cid++)] = width.isNumber() ? width.getNumericValue() : 0;
        } else if (at + 2 < items.size() && items[at + 1].isInteger() && items[at + 2].isNumber()) {
            // The cut bounds the loop and the size of the map, whatever last CID the file states.
            const long long last = std::min(items[at + 1].getIntValue(), first + largestRange);
            for (long long cid = first; cid <= last; ++cid)
                widths.listed[std::uint32_t(cid)] = items[at + 2].getNumericValue();
            ++at;
        }
    }
    return widths;
}

} // namespace

// The keys depend on the kind of font: CIDs for a Type 0 font, character codes for the others. A
// caller may look up a code directly only where code and CID are equal.
FontWidths fontWidthsOf(QPDFObjectHandle font)
{
    return font.getKey("/Subtype").isNameAndEquals("/Type0") ? compositeFontWidths(font) : simpleFontWidths(font);
}

// Gives the collection through which a Type 0 font's codes can be read, or nullptr. Only the
// Identity encodings qualify, since there the code is itself the CID, and a font with a /ToUnicode
// stream is left to that map.
const CharacterCollection *characterCollectionOf(QPDFObjectHandle font)
{
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!font.getKey("/Subtype").isNameAndEquals("/Type0") || font.getKey("/ToUnicode").isStream()
        || !(encoding.isNameAndEquals("/Identity-H") || encoding.isNameAndEquals("/Identity-V")))
        return nullptr;
    QPDFObjectHandle descendant = descendantOf(font);
    QPDFObjectHandle system = descendant.isDictionary() ? descendant.getKey("/CIDSystemInfo") : QPDFObjectHandle();
    if (!system.isDictionary() || !system.getKey("/Registry").isString() || !system.getKey("/Ordering").isString())
        return nullptr;
    return CharacterCollection::named(system.getKey("/Registry").getUTF8Value(), system.getKey("/Ordering").getUTF8Value());
}

// Reads a whole glyph name: drops the variant suffix, splits the rest at underscores and joins the
// texts of the parts. "f_i.alt" becomes "f_i" and then "fi".
QString unicodeOfGlyphName(std::string_view name)
{
    // A name that starts with a dot, such as ".notdef", is empty after this cut and has no text.
    name = name.substr(0, name.find('.'));
    if (name.empty())
        return {};
    QString text;
    while (!name.empty()) {
        const std::size_t end = name.find('_');
        const QString part = unicodeOfComponent(name.substr(0, end));
        // One unreadable part makes the whole name unreadable, so a ligature is never shown with
        // letters missing.
        if (part.isEmpty())
            return {};
        text += part;
        // Without another underscore the view becomes empty, which ends the loop.
        name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    }
    return text;
}

// Collects operands as the tokens come and uses them when an "end…" keyword arrives. Numbers,
// names and other tokens are ignored, so the counts written before "begin…" play no part.
CMap CMap::parse(const std::string &data)
{
    // Operands between "begin…" and "end…" keywords: strings, or arrays of strings.
    struct Operand
    {
        std::string string;
        std::vector<QString> array;
    };
    CMap cmap;
    std::vector<Operand> operands;
    // Holds a value only between "[" and "]"; strings read in that time go into the array instead
    // of becoming operands of their own.
    std::optional<std::vector<QString>> array;
    auto input = std::make_shared<BufferInputSource>("CMap", data);
    QPDFTokenizer tokenizer;
    for (;;) {
        const qpdf_offset_t before = input->tell();
        // Bad tokens are allowed, so damage inside a CMap does not throw and the mappings after it
        // can still be read.
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "CMap", true);
        const QPDFTokenizer::token_type_e type = token.getType();
        // A comment at the very end reads as a bad token that takes nothing in.
        if (type == QPDFTokenizer::tt_eof || (type == QPDFTokenizer::tt_bad && input->tell() == before))
            break;
        if (type == QPDFTokenizer::tt_array_open) {
            array.emplace();
        } else if (type == QPDFTokenizer::tt_array_close && array) {
            // The array becomes one operand with an empty string, which keeps the count of three
            // operands per bfrange entry.
            operands.push_back({{}, std::move(*array)});
            array.reset();
        } else if (type == QPDFTokenizer::tt_string) {
            if (array)
                array->push_back(fromUtf16BigEndian(token.getValue()));
            else
                operands.push_back({token.getValue(), {}});
        } else if (type == QPDFTokenizer::tt_word) {
            const std::string &word = token.getValue();
            if (word == "endcodespacerange") {
                for (std::size_t at = 0; at + 1 < operands.size(); at += 2) {
                    // The two ends are later compared byte by byte, so they must be of equal
                    // length, and a range of empty codes would match nothing.
                    if (operands[at].string.size() == operands[at + 1].string.size() && !operands[at].string.empty())
                        cmap.m_codeSpace.push_back({operands[at].string, operands[at + 1].string});
                }
            } else if (word == "endbfchar") {
                // Operands come in pairs of code and UTF-16BE text. A code given twice keeps the
                // later text, and an incomplete last pair is left out.
                for (std::size_t at = 0; at + 1 < operands.size(); at += 2)
                    cmap.m_characters[codeOf(operands[at].string).key()] = fromUtf16BigEndian(operands[at + 1].string);
            } else if (word == "endbfrange") {
                // Operands come in threes. The third is either a string, the text of the first
                // code, or an array with one text per code; the form not used is passed on empty,
                // and textOf tells the two apart by that.
                for (std::size_t at = 0; at + 2 < operands.size(); at += 3)
                    cmap.addRange(operands[at].string, operands[at + 1].string,
                                  fromUtf16BigEndian(operands[at + 2].string), std::move(operands[at + 2].array));
            }
            // Each keyword ends its operands, known or not. This also drops what stood before a
            // "begin…" word, so a block starts with none.
            operands.clear();
        }
    }
    // textOf searches the ranges by bisection, which needs them ordered by the same key.
    std::sort(cmap.m_ranges.begin(), cmap.m_ranges.end(),
              [](const TextRange &one, const TextRange &other) { return one.first.key() < other.first.key(); });
    return cmap;
}

void CMap::addRange(const std::string &low, const std::string &high, QString firstText, std::vector<QString> texts)
{
    const CharacterCode first = codeOf(low);
    const CharacterCode last = codeOf(high);
    // Ends of different lengths or in the wrong order make no range. Codes have at most four
    // bytes, the most that codeAt reads.
    if (first.length == 0 || first.length > 4 || last.length != first.length || last.value < first.value)
        return;
    m_ranges.push_back({first, last.value, std::move(firstText), std::move(texts)});
}

// Finds the code at the start of bytes by trying lengths from one to four, so the shortest match
// wins. It takes nothing off the input; the caller removes as many bytes as the code's length
// says.
CharacterCode CMap::codeAt(std::string_view bytes) const
{
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        for (const CodeRange &range : m_codeSpace) {
            if (range.low.size() != length)
                continue;
            bool inside = true;
            // Each byte must lie within its own bounds, which is stricter than comparing whole
            // numbers: with <8140> to <9FFC>, the bytes 82 20 are refused because 20 is below 40,
            // although 0x8220 lies between the ends.
            for (std::size_t at = 0; at < length && inside; ++at) {
                const auto byte = std::uint8_t(bytes[at]);
                inside = byte >= std::uint8_t(range.low[at]) && byte <= std::uint8_t(range.high[at]);
            }
            if (inside)
                return codeOf(bytes.substr(0, length));
        }
    }
    // The length of 0 tells the caller that no code space range fits.
    return {};
}

// A single mapping takes precedence over a range. An empty optional means the map does not name
// the code, which lets the caller try its other sources.
std::optional<QString> CMap::textOf(CharacterCode code) const
{
    if (const auto found = m_characters.find(code.key()); found != m_characters.end())
        return found->second;
    // upper_bound finds the first range that starts after the code, so the one before it is the
    // last that starts at or before it; that range alone is examined.
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), code.key(),
                                  [](std::uint64_t key, const TextRange &range) { return key < range.first.key(); });
    if (after == m_ranges.begin())
        return std::nullopt;
    const TextRange &range = *std::prev(after);
    // The key sorts by length before value, so the range before a code may hold shorter codes and
    // the length must be compared as well.
    if (range.first.length != code.length || code.value > range.last)
        return std::nullopt;
    const std::uint32_t offset = code.value - range.first.value;
    // An array may be shorter than its range; codes beyond its end have no text.
    if (!range.texts.empty())
        return offset < range.texts.size() ? std::optional(range.texts[offset]) : std::nullopt;
    if (range.firstText.isEmpty())
        return std::nullopt;
    QString text = range.firstText;
    // Only the last unit counts up: for <0041> <0043> <0061>, code 0x42 has offset 1 and gives
    // "b". A longer text keeps its earlier units.
    text.back() = QChar(char16_t(text.back().unicode() + offset));
    return text;
}

std::vector<CharacterCode> CMap::mappedCodes(std::size_t maxCodes) const
{
    std::vector<CharacterCode> codes;
    // The key holds the length in its upper 32 bits and the value in its lower 32, so both can be
    // taken back from it.
    for (const auto &[key, text] : m_characters)
        codes.push_back({std::uint32_t(key), std::size_t(key >> 32)});
    for (const TextRange &range : m_ranges) {
        // A range of four-byte codes can span billions of values, so maxCodes bounds the list.
        // Without it, a range ending at 0xFFFFFFFF would also never end, because the counter wraps
        // to 0.
        for (std::uint32_t value = range.first.value; value <= range.last && codes.size() < maxCodes; ++value)
            codes.push_back({value, range.first.length});
    }
    return codes;
}

// Lists only the codes that the font's /ToUnicode map names; a font without one gives an empty
// list, even where its encoding makes the codes readable.
std::vector<CharacterCode> FontDecoder::mappedCodes() const
{
    return m_toUnicode ? m_toUnicode->mappedCodes() : std::vector<CharacterCode>();
}

FontDecoder::FontDecoder(QPDFObjectHandle font)
{
    // Must be read first: both branches below use the map, one to override texts and the other
    // also for its code space.
    m_toUnicode = cmapOf(font.getKey("/ToUnicode"));
    if (font.getKey("/Subtype").isNameAndEquals("/Type0"))
        readCompositeFont(font);
    else
        readSimpleFont(font);
    // Must come last, because it goes by m_composite, which readCompositeFont sets.
    readAdvances(font);
}

// A Type 3 font's widths are in its own glyph space, and vertical writing moves the pen by
// metrics of its own; neither is followed, nor are the CIDs behind codes of other CMaps.
void FontDecoder::readAdvances(QPDFObjectHandle font)
{
    if (m_composite) {
        // Under Identity-H the code is the CID, so the widths by CID can be looked up by code.
        if (font.getKey("/Encoding").isNameAndEquals("/Identity-H"))
            m_compositeAdvances = fontWidthsOf(font);
    } else if (!font.getKey("/Subtype").isNameAndEquals("/Type3") && font.getKey("/Widths").isArray()) {
        // An empty table means that the advances are unknown, so it is filled only when /Widths
        // exists. Codes outside the listed widths then have advance 0.
        m_simpleAdvances.assign(256, 0);
        forEachSimpleFontWidth(font, [this](std::uint32_t code, double width) {
            if (code < 256)
                m_simpleAdvances[code] = width;
        });
    }
}

// The encoding gives a text for each code, and the /ToUnicode map then replaces those it names;
// codes it leaves out keep the encoding's text.
void FontDecoder::readSimpleFont(QPDFObjectHandle font)
{
    m_simpleTexts = simpleFontTexts(font);
    if (!m_toUnicode)
        return;
    for (std::uint32_t code = 0; code < 256; ++code) {
        // Codes of a simple font are one byte long, so longer codes in the map never match.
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
    const bool unicode = startsWith(name, "/Uni") && (name.find("-UCS2-") != std::string::npos || name.find("-UTF16-") != std::string::npos);
    // These encodings use two bytes for each code, so nextCompositeGlyph needs no code space for
    // them.
    m_twoByteCodes = name == "/Identity-H" || name == "/Identity-V" || (unicode && name.find("-UCS2-") != std::string::npos);
    m_codesAreUnicode = unicode;
    // UTF-16 codes are two bytes long, or four for a surrogate pair. A first byte of D8 to DB fits
    // neither two-byte range, so codeAt goes on to the four-byte one.
    if (unicode && !m_twoByteCodes)
        m_codeSpace = CMap::parse("1 begincodespacerange <0000> <D7FF> <D800DC00> <DBFFDFFF> <E000> <FFFF> endcodespacerange");
    // Applies also when the font's own CMap was read but states no code space. If the /ToUnicode
    // map has none either, m_codeSpace is left as it was.
    if (!m_twoByteCodes && (!m_codeSpace || !m_codeSpace->hasCodeSpace()) && m_toUnicode && m_toUnicode->hasCodeSpace())
        m_codeSpace = m_toUnicode;
    m_collection = characterCollectionOf(font);
}

QString FontDecoder::decode(std::string_view bytes) const
{
    QString text;
    // nextGlyph shortens bytes on each call, by a code or by all that is left, so the loop ends.
    while (!bytes.empty())
        text += nextGlyph(bytes).text;
    return text;
}

// Takes one code off the front of bytes and gives its glyph. The view must not be empty, since a
// simple font reads the first byte unchecked.
Glyph FontDecoder::nextGlyph(std::string_view &bytes) const
{
    if (m_composite)
        return nextCompositeGlyph(bytes);
    const CharacterCode code{std::uint8_t(bytes.front()), 1};
    bytes.remove_prefix(1);
    const QString &text = m_simpleTexts[code.value];
    // A code without text gives the unknown mark, so no shown glyph vanishes from the text. An
    // unknown advance is kept apart from an advance of 0.
    return {text.isEmpty() ? QString(unknownGlyph) : text, code,
            m_simpleAdvances.empty() ? std::nullopt : std::optional(m_simpleAdvances[code.value])};
}

// Writes a /ToUnicode map for the given codes from what this decoder reads for them. It returns an
// empty string when no code can be read, so callers must test for that.
std::string FontDecoder::toUnicodeCMap(const std::vector<CharacterCode> &codes) const
{
    if (codes.empty())
        return {};
    const std::size_t length = codes.front().length;
    std::vector<std::string> mappings;
    for (const CharacterCode &code : codes) {
        // The map states a single code space range, so only codes as long as the first one can go
        // in.
        if (code.length != length || length == 0)
            continue;
        const std::string bytes = code.bytes();
        std::string_view rest = bytes;
        const Glyph glyph = nextGlyph(rest);
        // A code that does not decode as exactly one glyph, or whose text is unknown, gets no
        // mapping, since writing the unknown mark would pass it off as real text.
        if (!rest.empty() || glyph.text.contains(unknownGlyph))
            continue;
        std::string text;
        // Each UTF-16 unit is written as two bytes, high byte first: the text "fi" becomes
        // 00660069.
        for (const QChar unit : glyph.text)
            text += QUtil::hex_encode(std::string{char(unit.unicode() >> 8), char(unit.unicode() & 0xFF)});
        mappings.push_back("<" + QUtil::hex_encode(bytes) + "> <" + text + ">\n");
    }
    if (mappings.empty())
        return {};
    // The code space covers every code of that length: for two bytes it runs from 0000 to ffff.
    const std::string lowest = QUtil::hex_encode(std::string(length, '\0'));
    const std::string highest = QUtil::hex_encode(std::string(length, '\xFF'));
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                       "1 begincodespacerange <" + lowest + "> <" + highest + "> endcodespacerange\n";
    // A block holds at most 100 mappings.
    for (std::size_t first = 0; first < mappings.size(); first += 100) {
        // The last block holds the remainder: 250 mappings make blocks of 100, 100 and 50.
        const std::size_t count = std::min<std::size_t>(100, mappings.size() - first);
        cmap += std::to_string(count) + " beginbfchar\n";
        for (std::size_t index = first; index < first + count; ++index)
            cmap += mappings[index];
        cmap += "endbfchar\n";
    }
    return cmap + "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Splits off one code, then tries the text sources in order: the /ToUnicode map, the character
// collection, and the code itself if the encoding is Unicode. The advance does not depend on
// whether a text is found.
Glyph FontDecoder::nextCompositeGlyph(std::string_view &bytes) const
{
    CharacterCode code;
    // A single byte left at the end is no whole code; the empty code sends it to the branch below.
    if (m_twoByteCodes)
        code = bytes.size() >= 2 ? codeOf(bytes.substr(0, 2)) : CharacterCode{};
    else if (m_codeSpace)
        code = m_codeSpace->codeAt(bytes);
    // Without a length there is no telling where the next code starts, so the rest of the string
    // is given up as one unknown glyph. Emptying bytes also keeps the loop in decode from running
    // forever.
    if (code.length == 0) {
        bytes = {};
        return {QString(unknownGlyph), code, std::nullopt};
    }
    bytes.remove_prefix(code.length);
    const std::optional<double> advance =
        m_compositeAdvances ? std::optional(m_compositeAdvances->of(code.value)) : std::nullopt;
    if (std::optional<QString> mapped = m_toUnicode ? m_toUnicode->textOf(code) : std::nullopt)
        return {*mapped, code, advance};
    if (m_collection) {
        // m_collection is set only for the Identity encodings, so the code value can be passed as
        // the CID.
        const QString text = m_collection->textOf(code.value);
        return {text.isEmpty() ? QString(unknownGlyph) : text, code, advance};
    }
    if (!m_codesAreUnicode)
        return {QString(unknownGlyph), code, advance};
    // A four-byte code is a surrogate pair: 0xD835DC00 splits into the units D835 and DC00. A
    // two-byte code is one unit by itself.
    const QString text = code.length == 4 ? QString(QChar(char16_t(code.value >> 16))) + QChar(char16_t(code.value))
                                          : QString(QChar(char16_t(code.value)));
    return {text, code, advance};
}

} // namespace tarvelo
