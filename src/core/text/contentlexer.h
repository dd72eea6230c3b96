// The tokens of a PDF content stream that reading its text depends on.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// qpdf's tokenizer, through a token filter, took three quarters of the time of reading a page's
// text; this lexer reads only what it must. Booleans, null, braces and stray closers are Other.
class ContentLexer
{
public:
    enum class Type { ArrayOpen, ArrayClose, DictionaryOpen, DictionaryClose, String, Name, Number, Operator, Other, End };

    explicit ContentLexer(std::string_view data) : m_data(data) {}

    // The next token; value holds a string's bytes, a name with its slash, or an operator, and
    // number a number's value.
    Type next()
    {
        skipSpaceAndComments();
        if (m_at >= m_data.size())
            return Type::End;
        const char c = m_data[m_at];
        switch (c) {
        case '[':
            ++m_at;
            return Type::ArrayOpen;
        case ']':
            ++m_at;
            return Type::ArrayClose;
        case '(':
            readLiteralString();
            return Type::String;
        case '<':
            if (m_at + 1 < m_data.size() && m_data[m_at + 1] == '<') {
                m_at += 2;
                return Type::DictionaryOpen;
            }
            readHexString();
            return Type::String;
        case '>':
            m_at += m_at + 1 < m_data.size() && m_data[m_at + 1] == '>' ? 2 : 1;
            return Type::DictionaryClose;
        case '/':
            readName();
            return Type::Name;
        case '{':
        case '}':
        case ')':
            ++m_at;
            return Type::Other;
        default:
            return readWord();
        }
    }

    const std::string &value() const { return m_value; }
    double number() const { return m_number; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
    static bool isDelimiter(char c)
    {
        return isSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{'
            || c == '}' || c == '/' || c == '%';
    }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void skipSpaceAndComments()
    {
        while (m_at < m_data.size()) {
            if (isSpace(m_data[m_at])) {
                ++m_at;
            } else if (m_data[m_at] == '%') {
                while (m_at < m_data.size() && m_data[m_at] != '\n' && m_data[m_at] != '\r')
                    ++m_at;
            } else {
                return;
            }
        }
    }

    void readLiteralString();
    void readEscape();
    void readHexString();
    void readName();
    Type readWord();
    // A malformed number ("--1", "1.2.3") reads as far as it is one, as readers take it.
    Type readNumber(std::string_view word);
    // An inline image's data runs to "EI" standing alone.
    void skipInlineImageData();

    std::string_view m_data;
    std::size_t m_at = 0;
    std::string m_value;
    double m_number = 0;
};

} // namespace tarvelo
