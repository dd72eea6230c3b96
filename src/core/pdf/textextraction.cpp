// Reading the text of pages from their content streams, and comparing it.
#include "pdf/textextraction.h"

#include "pdf/fontdecoding.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <charconv>
#include <limits>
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

} // namespace

// The decoders of one document's fonts, read once however many pages share a font.
class PageTextReader::FontDecoders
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

namespace {

using FontDecoders = PageTextReader::FontDecoders;

// The tokens of a content stream that text depends on. qpdf's tokenizer, through a token filter,
// took three quarters of the time of reading a page's text; this one reads only what it must.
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
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')
            return readNumber(word);
        if (word == "true" || word == "false" || word == "null")
            return Type::Other;
        m_value.assign(word);
        if (word == "ID")
            skipInlineImageData();
        return Type::Operator;
    }

    // A malformed number ("--1", "1.2.3") reads as far as it is one, as readers take it.
    Type readNumber(std::string_view word)
    {
        if (word.front() == '+')
            word.remove_prefix(1);
        m_number = 0;
        std::from_chars(word.data(), word.data() + word.size(), m_number);
        return Type::Number;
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
    double m_number = 0;
};

using Rectangle = QPDFObjectHandle::Rectangle;

Rectangle boundsOf(QPDFObjectHandle box)
{
    const Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// Empty (lower left beyond upper right) where the two do not meet.
Rectangle intersection(const Rectangle &one, const Rectangle &other)
{
    return {std::max(one.llx, other.llx), std::max(one.lly, other.lly), std::min(one.urx, other.urx),
            std::min(one.ury, other.ury)};
}

bool overlaps(const Rectangle &one, const Rectangle &other)
{
    const Rectangle common = intersection(one, other);
    return common.llx <= common.urx && common.lly <= common.ury;
}

// What a viewer shows of a page: its crop box (or media box) within the media box, in default user space.
Rectangle visibleAreaOf(QPDFPageObjectHelper &page)
{
    QPDFObjectHandle media = page.getMediaBox();
    QPDFObjectHandle crop = page.getCropBox();
    if (!media.isRectangle()) {
        constexpr double far = std::numeric_limits<double>::max();
        return {-far, -far, far, far};
    }
    return crop.isRectangle() ? intersection(boundsOf(media), boundsOf(crop)) : boundsOf(media);
}

// The text state operators set, which q and Q save and restore with the rest.
struct TextState
{
    const FontDecoder *font = nullptr;
    double size = 0;
    double charSpacing = 0;
    double wordSpacing = 0;
    double horizontalScale = 1;
    double leading = 0;
    double rise = 0;
};

struct GraphicsState
{
    QPDFMatrix ctm;
    Rectangle visible; // in the page's default user space: its visible area within the clipping paths' bounds
    TextState text;
};

// Bounds, in user space, of the path being built; a clipping path narrows what shows to them.
class PathBounds
{
public:
    void add(double x, double y)
    {
        m_bounds = m_empty ? Rectangle(x, y, x, y)
                           : Rectangle(std::min(m_bounds.llx, x), std::min(m_bounds.lly, y),
                                       std::max(m_bounds.urx, x), std::max(m_bounds.ury, y));
        m_empty = false;
    }

    // Empty when no point was added.
    Rectangle onPage(const QPDFMatrix &ctm) const { return m_empty ? Rectangle(1, 1, 0, 0) : ctm.transformRectangle(m_bounds); }

private:
    Rectangle m_bounds;
    bool m_empty = true;
};

// A string TJ shows, or the number that moves the pen between two.
struct Shown
{
    std::string bytes;
    double adjustment = 0; // thousandths of the font size, against the direction of writing
};

// What one content stream (a page's, or a form's it draws) shows, appended to text. Glyphs count
// only where a viewer shows them: a glyph's box (its advance, from below the baseline to a font
// size above it) must meet the page's visible area and the bounds of the clipping paths, as
// viewers clip and as Ghostscript leaves out what cannot show. Where a glyph's place is not known
// (a font without widths, vertical writing, a Type 3 font), it counts until the next line is set.
class ContentTextReader
{
public:
    struct Context
    {
        FontDecoders &fonts;
        QString &text;
        std::set<QPDFObjGen> &openForms; // the forms being read
    };

    ContentTextReader(Context context, QPDFObjectHandle resources, GraphicsState state, int replacedDepth,
                      int formDepth)
        : m_context(context), m_resources(resources), m_state(std::move(state)), m_replacedDepth(replacedDepth),
          m_formDepth(formDepth)
    {
    }

    void read(std::string_view content)
    {
        ContentLexer lexer(content);
        for (ContentLexer::Type type = lexer.next(); type != ContentLexer::Type::End; type = lexer.next())
            take(type, lexer);
    }

private:
    void take(ContentLexer::Type type, const ContentLexer &lexer)
    {
        const std::string &value = lexer.value();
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
        case ContentLexer::Type::Number:
            takeNumber(lexer.number());
            break;
        case ContentLexer::Type::Operator:
            apply(value);
            m_shown.clear();
            m_numbers.clear();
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
            m_shown.push_back({value, 0});
        }
    }

    void takeName(const std::string &value)
    {
        if (m_dictionaryDepth == 0 && m_arrayDepth == 0)
            m_names.push_back(value);
    }

    void takeNumber(double number)
    {
        if (m_dictionaryDepth > 0)
            return;
        if (m_arrayDepth == 0)
            m_numbers.push_back(number);
        else if (m_arrayDepth == 1)
            m_shown.push_back({{}, number});
    }

    // The operand count-from-last before the operator; 0 where the content left it out.
    double operand(std::size_t fromLast) const
    {
        return fromLast < m_numbers.size() ? m_numbers[m_numbers.size() - 1 - fromLast] : 0;
    }

    QPDFMatrix matrixOperand() const
    {
        return {operand(5), operand(4), operand(3), operand(2), operand(1), operand(0)};
    }

    static bool endsPath(const std::string &op)
    {
        return op == "n" || op == "f" || op == "S" || op == "B" || op == "f*" || op == "F" || op == "s" || op == "b"
            || op == "B*" || op == "b*";
    }

    void apply(const std::string &op)
    {
        switch (op[0]) {
        case 'T':
        case '\'':
        case '"':
            applyTextOperator(op);
            return;
        case 'B':
            if (op == "BT")
                startText();
            else if (op == "BDC")
                beginMarkedContent();
            else if (op == "BMC")
                m_replacing.push_back(false);
            break;
        case 'E':
            if (op == "EMC")
                endMarkedContent();
            return;
        case 'q':
            if (op == "q")
                m_saved.push_back(m_state);
            return;
        case 'Q':
            if (op == "Q")
                restoreState();
            return;
        case 'D':
            if (op == "Do" && !m_names.empty())
                drawXObject(resource("/XObject", m_names.front()));
            return;
        default:
            break;
        }
        if (op == "cm")
            m_state.ctm.concat(matrixOperand());
        else if (endsPath(op))
            endPath();
        else
            buildPath(op);
    }

    void applyTextOperator(const std::string &op)
    {
        TextState &text = m_state.text;
        if (op == "Tj" || op == "TJ") {
            show();
        } else if (op == "Tf") {
            if (!m_names.empty())
                text.font = m_context.fonts.decoderFor(resource("/Font", m_names.front()));
            text.size = operand(0);
        } else if (op == "Td") {
            moveToNextLine(operand(1), operand(0));
        } else if (op == "TD") {
            text.leading = -operand(0);
            moveToNextLine(operand(1), operand(0));
        } else if (op == "Tm") {
            m_lineMatrix = matrixOperand();
            moveToNextLine(0, 0);
        } else if (op == "T*") {
            moveToNextLine(0, -text.leading);
        } else if (op == "'") {
            moveToNextLine(0, -text.leading);
            show();
        } else if (op == "\"") {
            text.wordSpacing = operand(1);
            text.charSpacing = operand(0);
            moveToNextLine(0, -text.leading);
            show();
        } else if (op == "Tc") {
            text.charSpacing = operand(0);
        } else if (op == "Tw") {
            text.wordSpacing = operand(0);
        } else if (op == "Tz") {
            text.horizontalScale = operand(0) / 100;
        } else if (op == "TL") {
            text.leading = operand(0);
        } else if (op == "Ts") {
            text.rise = operand(0);
        }
    }

    void startText()
    {
        m_lineMatrix = QPDFMatrix();
        moveToNextLine(0, 0);
    }

    // Where a line starts never depends on the widths of glyphs, so it is known again.
    void moveToNextLine(double x, double y)
    {
        m_lineMatrix.translate(x, y);
        m_textMatrix = m_lineMatrix;
        m_placeKnown = true;
    }

    void buildPath(const std::string &op)
    {
        if (op == "re") {
            m_path.add(operand(3), operand(2));
            m_path.add(operand(3) + operand(1), operand(2) + operand(0));
        } else if (op == "W" || op == "W*") {
            m_clipping = true;
        } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y") {
            for (std::size_t at = 0; at + 1 < m_numbers.size(); at += 2)
                m_path.add(m_numbers[at], m_numbers[at + 1]);
        }
    }

    void endPath()
    {
        if (m_clipping)
            m_state.visible = intersection(m_state.visible, m_path.onPage(m_state.ctm));
        m_clipping = false;
        m_path = PathBounds();
    }

    QPDFObjectHandle resource(const char *category, const std::string &name)
    {
        if (!m_resources.isDictionary())
            return {};
        QPDFObjectHandle resources = m_resources.getKey(category);
        return resources.isDictionary() ? resources.getKey(name) : QPDFObjectHandle();
    }

    void restoreState()
    {
        if (m_saved.empty())
            return;
        m_state = m_saved.back();
        m_saved.pop_back();
    }

    void show()
    {
        for (const Shown &shown : m_shown) {
            if (!shown.bytes.empty())
                showString(shown.bytes);
            const TextState &text = m_state.text;
            m_textMatrix.translate(-shown.adjustment / 1000 * text.size * text.horizontalScale, 0);
        }
    }

    // Glyphs shown with no font selected cannot be read by anyone.
    void showString(std::string_view bytes)
    {
        const FontDecoder *font = m_state.text.font;
        if (!font) {
            m_placeKnown = false;
            append(QString(unknownGlyph));
            return;
        }
        while (!bytes.empty()) {
            const Glyph glyph = font->nextGlyph(bytes);
            m_placeKnown = m_placeKnown && glyph.advance;
            if (!m_placeKnown) {
                append(glyph.text);
                continue;
            }
            if (shows(*glyph.advance))
                append(glyph.text);
            moveAfter(glyph);
        }
    }

    void append(const QString &text)
    {
        if (m_replacedDepth == 0)
            m_context.text += text;
    }

    bool shows(double advance) const
    {
        const TextState &text = m_state.text;
        QPDFMatrix textToPage = m_state.ctm;
        textToPage.concat(m_textMatrix);
        const Rectangle box(0, text.rise - 0.25 * text.size, advance / 1000 * text.size * text.horizontalScale,
                            text.rise + text.size);
        return overlaps(textToPage.transformRectangle(box), m_state.visible);
    }

    // Word spacing applies to the single-byte code 32 alone.
    void moveAfter(const Glyph &glyph)
    {
        const TextState &text = m_state.text;
        const bool wordSpace = glyph.code.length == 1 && glyph.code.value == 32;
        m_textMatrix.translate(
            (*glyph.advance / 1000 * text.size + text.charSpacing + (wordSpace ? text.wordSpacing : 0))
                * text.horizontalScale,
            0);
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

    // A form draws with its own resources (or, in old files, its page's), through its /Matrix and
    // within its /BBox, in the graphics state of the moment, which it leaves as it found it.
    void drawXObject(QPDFObjectHandle form)
    {
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            return;
        if (m_formDepth >= formDepthLimit || !m_context.openForms.insert(form.getObjGen()).second)
            return;
        QPDFObjectHandle dictionary = form.getDict();
        GraphicsState state = m_state;
        if (QPDFObjectHandle matrix = dictionary.getKey("/Matrix"); matrix.isMatrix())
            state.ctm.concat(QPDFMatrix(matrix.getArrayAsMatrix()));
        if (QPDFObjectHandle box = dictionary.getKey("/BBox"); box.isRectangle())
            state.visible = intersection(state.visible, state.ctm.transformRectangle(boundsOf(box)));
        QPDFObjectHandle resources = dictionary.getKey("/Resources");
        ContentTextReader reader(m_context, resources.isDictionary() ? resources : m_resources, std::move(state),
                                 m_replacedDepth, m_formDepth + 1);
        reader.read(streamText(form.getStreamData(qpdf_dl_generalized)));
        m_context.openForms.erase(form.getObjGen());
    }

    Context m_context;
    QPDFObjectHandle m_resources;
    GraphicsState m_state;
    std::vector<GraphicsState> m_saved;
    QPDFMatrix m_textMatrix;
    QPDFMatrix m_lineMatrix;
    bool m_placeKnown = true; // whether m_textMatrix is where the next glyph goes
    PathBounds m_path;
    bool m_clipping = false; // the path being built clips when it ends
    int m_replacedDepth; // marked content spans with /ActualText open around this point
    int m_formDepth;
    int m_arrayDepth = 0;
    int m_dictionaryDepth = 0;
    bool m_afterActualTextKey = false;
    // The operands since the last operator that matter here.
    std::vector<Shown> m_shown;
    std::vector<double> m_numbers;
    std::vector<std::string> m_names;
    std::optional<std::string> m_actualText;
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

PageTextReader::PageTextReader(QPDF &pdf)
    : m_pages(QPDFPageDocumentHelper(pdf).getAllPages()), m_fonts(std::make_unique<FontDecoders>())
{
}

PageTextReader::~PageTextReader() = default;

QString PageTextReader::textOf(qsizetype page)
{
    QPDFPageObjectHelper &pageObject = m_pages.at(std::size_t(page));
    QString text;
    std::set<QPDFObjGen> openForms;
    ContentTextReader reader({*m_fonts, text, openForms}, pageObject.getAttribute("/Resources", false),
                             {QPDFMatrix(), visibleAreaOf(pageObject), {}}, 0, 0);
    Pl_Buffer contents("page contents");
    pageObject.pipeContents(&contents);
    reader.read(streamText(contents.getBufferSharedPointer()));
    return normalised(text);
}

QStringList readPageTexts(QPDF &pdf)
{
    PageTextReader reader(pdf);
    QStringList texts;
    texts.reserve(reader.pageCount());
    for (qsizetype page = 0; page < reader.pageCount(); ++page)
        texts.append(reader.textOf(page));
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
