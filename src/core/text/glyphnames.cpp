// Reading glyph names as the Adobe Glyph List reads them.
#include "text/glyphnames.h"

#include <map>

namespace tarvelo {

namespace {

// The names of the Adobe Glyph List that fonts use for text, besides single letters, accented
// letters and the uniXXXX forms, which are read by rule.
const std::map<std::string_view, char32_t> &namedGlyphs()
{
    // Built once, on the first call, and shared by later ones. The keys are views of string
    // literals, which last as long as the program, so a lookup needs no string of its own.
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

// Tries each name in lower case, then with its first letter made a capital; the position in
// greekNames is the offset from alpha or Alpha. "gamma" at index 2 gives U+03B3 and "Gamma" gives
// U+0393, so an entry moved or left out would shift every letter after it.
QString greekLetter(std::string_view name)
{
    for (std::size_t index = 0; index < greekNames.size(); ++index) {
        if (greekNames[index] == name)
            return QString(QChar(char16_t(0x3B1 + index)));
        std::string capital(greekNames[index]);
        capital[0] = char(capital[0] - 'a' + 'A');
        // Index 17 is "sigma1", the final sigma U+03C2. U+03A2, the matching place among the
        // capitals, is unassigned; the gap keeps "Sigma", at index 18, on U+03A3.
        if (capital == name && index != 17) // no capital final sigma
            return QString(QChar(char16_t(0x391 + index)));
    }
    return {};
}

// An accent as glyph names spell it, with the combining character that follows a base letter to
// make the accented one.
struct Accent
{
    std::string_view name;
    char16_t combining;
};

// Names are compared whole against what follows the first letter, so the order of the entries does
// not matter.
constexpr Accent accents[] = {
    {"grave", 0x300},     {"acute", 0x301},     {"circumflex", 0x302}, {"tilde", 0x303},
    {"macron", 0x304},    {"breve", 0x306},     {"dotaccent", 0x307},  {"dieresis", 0x308},
    {"ring", 0x30A},      {"hungarumlaut", 0x30B}, {"caron", 0x30C},   {"commaaccent", 0x326},
    {"cedilla", 0x327},   {"ogonek", 0x328},
};

// Tests the ranges directly, so the answer does not depend on the locale and a negative char is
// simply no letter.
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
            // Letter and combining mark are joined by canonical composition: "Aacute" becomes "A"
            // and U+0301, then U+00C1.
            const QString composed = (QString(QChar(name[0])) + QChar(accent.combining)).normalized(QString::NormalizationForm_C);
            // Where Unicode has no single character for the pair, as for "qacute", composition
            // leaves two, and the name counts as unreadable.
            return composed.size() == 1 ? composed : QString();
        }
    }
    return {};
}

// Accepts capital hexadecimal digits only, so "uni00e9" is not read as a code point. True here
// also means that std::stoul finds digits to convert and does not throw.
bool isHex(std::string_view digits)
{
    return !digits.empty()
        && std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// "uni0041" (one or more groups of four digits) and "u1D465" (four to six digits).
QString codePointName(std::string_view name)
{
    // The shortest such name is "uni" and four digits, seven characters; longer ones must add
    // whole groups of four.
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0 && isHex(name.substr(3))) {
        QString text;
        // Each group becomes one UTF-16 unit, in order: "uni00410042" reads as "AB".
        for (std::size_t at = 3; at < name.size(); at += 4)
            text += QChar(char16_t(std::stoul(std::string(name.substr(at, 4)), nullptr, 16)));
        return text;
    }
    // Five to seven characters are the "u" and its four to six digits. Names such as "uacute" fall
    // out at isHex.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && isHex(name.substr(1))) {
        const char32_t codePoint = char32_t(std::stoul(std::string(name.substr(1)), nullptr, 16));
        // Six digits can exceed the last code point, U+10FFFF, and such a name reads as nothing.
        // Above U+FFFF the text is a surrogate pair: "u1D465" gives the two units D835 and DC65.
        return codePoint <= 0x10FFFF ? QString::fromUcs4(&codePoint, 1) : QString();
    }
    return {};
}

// Reads one part of a name, without "." or "_", and the first rule that gives a text wins. The
// table comes before the Greek letters, so "mu" is the micro sign U+00B5 and "Omega" the ohm sign
// U+2126, not the letters greekLetter would give.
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

} // namespace

// Drops the variant suffix, then reads the parts between underscores one by one and joins their
// texts. "f_f_i" gives the three letters "ffi", while the single name "ffi" gives the one
// character U+FB03.
QString unicodeOfGlyphName(std::string_view name)
{
    // Without a dot, find returns npos and the whole name stays. ".notdef" has nothing before its
    // dot, so it ends up empty and reads as nothing.
    name = name.substr(0, name.find('.'));
    if (name.empty())
        return {};
    QString text;
    while (!name.empty()) {
        const std::size_t end = name.find('_');
        const QString part = unicodeOfComponent(name.substr(0, end));
        // One unreadable part makes the whole name unreadable: "f_g123" gives nothing rather than
        // a misleading "f". An empty part, as in "a__b", does the same.
        if (part.isEmpty())
            return {};
        text += part;
        // After the last part npos must not reach the addition, where it would wrap to 0 and
        // repeat the same part for ever. A trailing underscore leaves an empty rest, so "f_" reads
        // as "f".
        name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    }
    return text;
}

} // namespace tarvelo
