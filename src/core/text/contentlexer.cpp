// Reading the tokens of a content stream: strings, names, numbers, operators and inline images.
#include "text/contentlexer.h"

#include <charconv>

namespace tarvelo {

// Reads single tokens out of m_data, moving m_at past what each one takes. Strings, names and
// operators leave their decoded bytes in m_value, numbers go to m_number. The string and name
// readers expect m_at on the opening character, which they step over. Text that ends too early
// yields what was read so far.
void ContentLexer::readLiteralString()
{
    m_value.clear();
    int depth = 1;
    ++m_at;
    while (m_at < m_data.size()) {
        const char c = m_data[m_at++];
        // Balanced inner parentheses belong to the string: in "(a(b)c)" the depth goes to 2 and
        // back to 1, and both inner ones are kept. The closing one brings it to 0 and is left out.
        // Escaped ones go through readEscape() and are not counted.
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return;
        } else if (c == '\\' && m_at < m_data.size()) {
            readEscape();
            continue;
        }
        m_value += c;
    }
}

// Called with m_at just behind the backslash and at least one character left, which the first read
// relies on.
void ContentLexer::readEscape()
{
    const char c = m_data[m_at++];
    switch (c) {
    case 'n': m_value += '\n'; return;
    case 'r': m_value += '\r'; return;
    case 't': m_value += '\t'; return;
    case 'b': m_value += '\b'; return;
    case 'f': m_value += '\f'; return;
    case '\r': // a line continued
        if (m_at < m_data.size() && m_data[m_at] == '\n')
            ++m_at;
        return;
    case '\n':
        return;
    default:
        break;
    }
    // Before any other character the backslash simply disappears, so an escaped parenthesis gives
    // the parenthesis.
    if (c < '0' || c > '7') {
        m_value += c;
        return;
    }
    // Takes at most three octal digits: "\053" gives 5 * 8 + 3 = 43, a plus sign, and in "\0053"
    // the final 3 is ordinary text.
    int code = c - '0';
    for (int digits = 1; digits < 3 && m_at < m_data.size() && m_data[m_at] >= '0' && m_data[m_at] <= '7'; ++digits)
        code = code * 8 + (m_data[m_at++] - '0');
    m_value += char(code & 0xFF);
}

void ContentLexer::readHexString()
{
    m_value.clear();
    ++m_at;
    int high = -1;
    while (m_at < m_data.size() && m_data[m_at] != '>') {
        const int digit = hexValue(m_data[m_at++]);
        // Anything that is not a hex digit, such as a line break, is skipped without disturbing
        // the pair.
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            m_value += char(high << 4 | digit);
            high = -1;
        }
    }
    // An odd last digit counts as if a 0 followed: <901FA> gives 90 1F A0.
    if (high >= 0)
        m_value += char(high << 4);
    ++m_at;
}

void ContentLexer::readName()
{
    // The slash stays in the value, so "/A#42" is stored as "/AB".
    m_value.assign(1, '/');
    ++m_at;
    while (m_at < m_data.size() && !isDelimiter(m_data[m_at])) {
        const char c = m_data[m_at++];
        // A "#" without two hex digits behind it is kept as an ordinary character.
        if (c == '#' && m_at + 1 < m_data.size() && hexValue(m_data[m_at]) >= 0 && hexValue(m_data[m_at + 1]) >= 0) {
            m_value += char(hexValue(m_data[m_at]) << 4 | hexValue(m_data[m_at + 1]));
            m_at += 2;
        } else {
            m_value += c;
        }
    }
}

ContentLexer::Type ContentLexer::readWord()
{
    const std::size_t start = m_at;
    while (m_at < m_data.size() && !isDelimiter(m_data[m_at]))
        ++m_at;
    const std::string_view word = m_data.substr(start, m_at - start);
    // Needs a word of at least one character, so m_at must not stand on a delimiter at the start.
    const char first = word.front();
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')
        return readNumber(word);
    if (word == "true" || word == "false" || word == "null")
        return Type::Other;
    m_value.assign(word);
    // The image's raw bytes must be passed over here, or they would be read as tokens.
    if (word == "ID")
        skipInlineImageData();
    return Type::Operator;
}

// A malformed number ("--1", "1.2.3") reads as far as it is one, as readers take it.
ContentLexer::Type ContentLexer::readNumber(std::string_view word)
{
    // std::from_chars accepts a minus sign but no plus.
    if (word.front() == '+')
        word.remove_prefix(1);
    // from_chars leaves its target alone when it finds no number, so "--1" reads as 0 and not as
    // the number before it.
    m_number = 0;
    std::from_chars(word.data(), word.data() + word.size(), m_number);
    return Type::Number;
}

// An inline image's data runs to "EI" standing alone.
void ContentLexer::skipInlineImageData()
{
    ++m_at; // the one white-space character after ID
    while (m_at + 1 < m_data.size()) {
        const std::size_t found = m_data.find("EI", m_at);
        if (found == std::string_view::npos)
            break;
        // The letters can also turn up inside the image data, so they count only with white space
        // before them and a delimiter or the end after them.
        const bool alone = found > 0 && isSpace(m_data[found - 1])
            && (found + 2 == m_data.size() || isDelimiter(m_data[found + 2]));
        m_at = found + 2;
        if (alone)
            return;
    }
    // Without a closing EI the rest of the stream is taken as image data.
    m_at = m_data.size();
}

} // namespace tarvelo
