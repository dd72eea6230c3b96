// Reading the text of pages from their content streams, and comparing it.
#include "pdf/textextraction.h"

#include "pdf/fontdecoding.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <set>

namespace tarvelo {

namespace {

std::string_view streamText(const std::shared_ptr<Buffer> &data)
{
    return {reinterpret_cast<const char *>(data->getBuffer()), data->getSize()};
}

// Forms drawing forms this deep are a loop in disguise or a hostile file.
constexpr int formDepthLimit = 12;

// The decoders of one document's fonts, read once however many pages share a font.
class FontDecoders
{
public:
    const FontDecoder *decoderFor(QPDFObjectHandle font)
    {
        if (!font.isDictionary())
            return nullptr;
        if (!font.isIndirect())
            return &m_direct.emplace_back(font);
        auto found = m_indirect.find(font.getObjGen());
        if (found == m_indirect.end())
            found = m_indirect.emplace(font.getObjGen(), FontDecoder(font)).first;
        return &found->second;
    }

private:
    std::map<QPDFObjGen, FontDecoder> m_indirect;
    std::list<FontDecoder> m_direct;
};

// The tokens of a content stream that text depends on. qpdf's tokenizer, through a token filter,
// took three quarters of the time of reading a page's text; this one reads only what it must.
class ContentLexer
{
public:
    enum class Type { ArrayOpen, ArrayClose, DictionaryOpen, DictionaryClose, String, Name, Operator, Other, End };

    explicit ContentLexer(std::string_view data) : m_data(data) {}

    // The next token; value holds a string's bytes, a name with its slash, or an operator.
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

    void readLiteralString()
    {
        m_value.clear();
        int depth = 1;
        ++m_at;
        while (m_at < m_data.size()) {
            const char c = m_data[m_at++];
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

    void readEscape()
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
        if (c < '0' || c > '7') {
            m_value += c;
            return;
        }
        int code = c - '0';
        for (int digits = 1; digits < 3 && m_at < m_data.size() && m_data[m_at] >= '0' && m_data[m_at] <= '7'; ++digits)
            code = code * 8 + (m_data[m_at++] - '0');
        m_value += char(code & 0xFF);
    }

    void readHexString()
    {
        m_value.clear();
        ++m_at;
        int high = -1;
        while (m_at < m_data.size() && m_data[m_at] != '>') {
            const int digit = hexValue(m_data[m_at++]);
            if (digit < 0)
                continue;
            if (high < 0) {
                high = digit;
            } else {
                m_value += char(high << 4 | digit);
                high = -1;
            }
        }
        if (high >= 0)
            m_value += char(high << 4);
        ++m_at;
    }

    void readName()
    {
        m_value.assign(1, '/');
        ++m_at;
        while (m_at < m_data.size() && !isDelimiter(m_data[m_at])) {
            const char c = m_data[m_at++];
            if (c == '#' && m_at + 1 < m_data.size() && hexValue(m_data[m_at]) >= 0 && hexValue(m_data[m_at + 1]) >= 0) {
                m_value += char(hexValue(m_data[m_at]) << 4 | hexValue(m_data[m_at + 1]));
                m_at += 2;
            } else {
                m_value += c;
            }
        }
    }

    Type readWord()
    {
        const std::size_t start = m_at;
        while (m_at < m_data.size() && !isDelimiter(m_data[m_at]))
            ++m_at;
        const std::string_view word = m_data.substr(start, m_at - start);
        const char first = word.front();
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || word == "true"
            || word == "false" || word == "null")
            return Type::Other;
        m_value.assign(word);
        if (word == "ID")
            skipInlineImageData();
        return Type::Operator;
    }

    // An inline image's data runs to "EI" standing alone.
    void skipInlineImageData()
    {
        ++m_at; // the one white-space character after ID
        while (m_at + 1 < m_data.size()) {
            const std::size_t found = m_data.find("EI", m_at);
            if (found == std::string_view::npos)
                break;
            const bool alone = found > 0 && isSpace(m_data[found - 1])
                && (found + 2 == m_data.size() || isDelimiter(m_data[found + 2]));
            m_at = found + 2;
            if (alone)
                return;
        }
        m_at = m_data.size();
    }

    std::string_view m_data;
    std::size_t m_at = 0;
    std::string m_value;
};

// What one content stream (a page's, or a form's it draws) shows, appended to text.
class ContentTextReader
{
public:
    struct Context
    {
        FontDecoders &fonts;
        QString &text;
        std::set<QPDFObjGen> &openForms; // the forms being read
    };

    ContentTextReader(Context context, QPDFObjectHandle resources, const FontDecoder *font, int replacedDepth,
                      int formDepth)
        : m_context(context), m_resources(resources), m_font(font), m_replacedDepth(replacedDepth),
          m_formDepth(formDepth)
    {
    }

    void read(std::string_view content)
    {
        ContentLexer lexer(content);
        for (ContentLexer::Type type = lexer.next(); type != ContentLexer::Type::End; type = lexer.next())
            take(type, lexer.value());
    }

private:
    void take(ContentLexer::Type type, const std::string &value)
    {
        switch (type) {
        case ContentLexer::Type::ArrayOpen:
            ++m_arrayDepth;
            break;
        case ContentLexer::Type::ArrayClose:
            m_arrayDepth = std::max(0, m_arrayDepth - 1);
            break;
        case ContentLexer::Type::DictionaryOpen:
            ++m_dictionaryDepth;
            break;
        case ContentLexer::Type::DictionaryClose:
            m_dictionaryDepth = std::max(0, m_dictionaryDepth - 1);
            break;
        case ContentLexer::Type::String:
            takeString(value);
            break;
        case ContentLexer::Type::Name:
            takeName(value);
            break;
        case ContentLexer::Type::Operator:
            apply(value);
            m_strings.clear();
            m_names.clear();
            m_actualText.reset();
            break;
        case ContentLexer::Type::Other:
        case ContentLexer::Type::End:
            break;
        }
        m_afterActualTextKey = type == ContentLexer::Type::Name && m_dictionaryDepth > 0 && value == "/ActualText";
    }

    // Strings shown by TJ stand in its array; an inline property list may hold /ActualText.
    void takeString(const std::string &value)
    {
        if (m_dictionaryDepth > 0) {
            if (m_afterActualTextKey)
                m_actualText = value;
        } else if (m_arrayDepth <= 1) {
            m_strings.push_back(value);
        }
    }

    void takeName(const std::string &value)
    {
        if (m_dictionaryDepth == 0 && m_arrayDepth == 0)
            m_names.push_back(value);
    }

    void apply(const std::string &op)
    {
        if (op == "Tj" || op == "'" || op == "\"" || op == "TJ")
            show();
        else if (op == "Tf" && !m_names.empty())
            m_font = m_context.fonts.decoderFor(resource("/Font", m_names.front()));
        else if (op == "q")
            m_savedFonts.push_back(m_font);
        else if (op == "Q")
            restoreFont();
        else if (op == "BDC")
            beginMarkedContent();
        else if (op == "BMC")
            m_replacing.push_back(false);
        else if (op == "EMC")
            endMarkedContent();
        else if (op == "Do" && !m_names.empty())
            drawXObject(resource("/XObject", m_names.front()));
    }

    QPDFObjectHandle resource(const char *category, const std::string &name)
    {
        if (!m_resources.isDictionary())
            return {};
        QPDFObjectHandle resources = m_resources.getKey(category);
        return resources.isDictionary() ? resources.getKey(name) : QPDFObjectHandle();
    }

    void restoreFont()
    {
        if (m_savedFonts.empty())
            return;
        m_font = m_savedFonts.back();
        m_savedFonts.pop_back();
    }

    // Glyphs shown with no font selected cannot be read by anyone.
    void show()
    {
        if (m_replacedDepth > 0)
            return;
        for (const std::string &bytes : m_strings) {
            if (!bytes.empty())
                m_context.text += m_font ? m_font->decode(bytes) : QString(unknownGlyph);
        }
    }

    // Readers take the /ActualText of marked content instead of the glyphs inside it; the
    // property list is written inline or named among the resources.
    void beginMarkedContent()
    {
        std::optional<std::string> actualText = m_actualText;
        if (!actualText && m_names.size() >= 2) {
            QPDFObjectHandle properties = resource("/Properties", m_names[1]);
            QPDFObjectHandle text = properties.isDictionary() ? properties.getKey("/ActualText") : QPDFObjectHandle();
            if (text.isString())
                actualText = text.getStringValue();
        }
        if (actualText && m_replacedDepth == 0)
            m_context.text += QString::fromStdString(QPDFObjectHandle::newString(*actualText).getUTF8Value());
        m_replacing.push_back(actualText.has_value());
        m_replacedDepth += actualText.has_value();
    }

    void endMarkedContent()
    {
        if (m_replacing.empty())
            return;
        m_replacedDepth -= m_replacing.back();
        m_replacing.pop_back();
    }

    // A form draws with its own resources (or, in old files, its page's) and the graphics state
    // of the moment, which it leaves as it found it.
    void drawXObject(QPDFObjectHandle form)
    {
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            return;
        if (m_formDepth >= formDepthLimit || !m_context.openForms.insert(form.getObjGen()).second)
            return;
        QPDFObjectHandle resources = form.getDict().getKey("/Resources");
        ContentTextReader reader(m_context, resources.isDictionary() ? resources : m_resources, m_font,
                                 m_replacedDepth, m_formDepth + 1);
        reader.read(streamText(form.getStreamData(qpdf_dl_generalized)));
        m_context.openForms.erase(form.getObjGen());
    }

    Context m_context;
    QPDFObjectHandle m_resources;
    const FontDecoder *m_font;
    int m_replacedDepth; // marked content spans with /ActualText open around this point
    int m_formDepth;
    int m_arrayDepth = 0;
    int m_dictionaryDepth = 0;
    bool m_afterActualTextKey = false;
    // The operands since the last operator that matter here.
    std::vector<std::string> m_strings;
    std::vector<std::string> m_names;
    std::optional<std::string> m_actualText;
    std::vector<const FontDecoder *> m_savedFonts;
    std::vector<bool> m_replacing;
};

QString normalised(const QString &text)
{
    const QString folded = text.normalized(QString::NormalizationForm_KC);
    QString result;
    result.reserve(folded.size());
    bool pendingSpace = false;
    for (const QChar c : folded) {
        if (c.isSpace()) {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result += u' ';
        pendingSpace = false;
        result += c;
    }
    return result;
}

} // namespace

QStringList readPageTexts(QPDF &pdf)
{
    FontDecoders fonts;
    QStringList texts;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QString text;
        std::set<QPDFObjGen> openForms;
        ContentTextReader reader({fonts, text, openForms}, page.getAttribute("/Resources", false), nullptr, 0, 0);
        Pl_Buffer contents("page contents");
        page.pipeContents(&contents);
        reader.read(streamText(contents.getBufferSharedPointer()));
        texts.append(normalised(text));
    }
    return texts;
}

bool readsTheSame(const QString &source, const QString &result)
{
    if (!source.contains(unknownGlyph))
        return source == result;
    // Matching with wildcards: on a mismatch, the last unknown glyph of source takes in one more
    // character of result.
    qsizetype s = 0;
    qsizetype r = 0;
    qsizetype wildcard = -1;
    qsizetype wildcardEnd = 0;
    while (r < result.size()) {
        if (s < source.size() && source[s] == unknownGlyph) {
            wildcard = s++;
            wildcardEnd = r;
        } else if (s < source.size() && source[s] == result[r]) {
            ++s;
            ++r;
        } else if (wildcard >= 0) {
            s = wildcard + 1;
            r = ++wildcardEnd;
        } else {
            return false;
        }
    }
    while (s < source.size() && source[s] == unknownGlyph)
        ++s;
    return s == source.size();
}

std::vector<qsizetype> pagesReadingOtherwise(const QStringList &source, const QStringList &result)
{
    std::vector<qsizetype> pages;
    for (qsizetype page = 0; page < std::max(source.size(), result.size()); ++page) {
        if (source.size() != result.size() || !readsTheSame(source[page], result[page]))
            pages.push_back(page);
    }
    return pages;
}

} // namespace tarvelo
