// Following a content stream's graphics and text state to the text it shows: fonts, matrices,
// clipping, marked content and the forms it draws.
#include "text/contenttext.h"

#include "text/contentlexer.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFMatrix.hh>

#include <algorithm>
#include <limits>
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

// The colours, line width and extended state that content sets, to tell settings that change
// nothing: a colour set again to what it is, a state saved and restored at once. Producers write
// many of those, and a rewrite writes each setting only where it changes.
class RepeatedSettings
{
public:
    // How many operators, op's and the one before it, change nothing.
    int repeatedBy(const std::string &op, const std::vector<double> &numbers, const std::vector<std::string> &names)
    {
        const bool afterSave = m_afterSave;
        m_afterSave = op == "q";
        if (op == "q") {
            m_saved.push_back(m_current);
            return 0;
        }
        if (op == "Q") {
            if (!m_saved.empty()) {
                m_current = std::move(m_saved.back());
                m_saved.pop_back();
            }
            return afterSave ? 2 : 0;
        }
        std::string *setting = settingOf(op);
        if (!setting)
            return 0;
        std::string value = op;
        for (double number : numbers)
            value += ' ' + std::to_string(number);
        for (const std::string &name : names)
            value += ' ' + name;
        if (*setting == value)
            return 1;
        *setting = std::move(value);
        return 0;
    }

private:
    struct Settings
    {
        std::string fill, stroke, width, extended;
    };

    std::string *settingOf(const std::string &op)
    {
        static const std::set<std::string_view> fill{"g", "rg", "k", "cs", "sc", "scn"};
        static const std::set<std::string_view> stroke{"G", "RG", "K", "CS", "SC", "SCN"};
        if (fill.contains(op))
            return &m_current.fill;
        if (stroke.contains(op))
            return &m_current.stroke;
        if (op == "w")
            return &m_current.width;
        if (op == "gs")
            return &m_current.extended;
        return nullptr;
    }

    Settings m_current;
    std::vector<Settings> m_saved;
    bool m_afterSave = false;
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
        FontDecoderCache &fonts;
        QString &text;
        std::set<QPDFObjGen> &openForms; // the forms being read
        const ImagePlacementHandler &onImage;
        ContentTally *tally;
    };

    ContentTextReader(Context context, QPDFObjectHandle resources, GraphicsState state, int replacedDepth,
                      int formDepth)
        : m_context(context), m_resources(resources), m_state(std::move(state)), m_replacedDepth(replacedDepth),
          m_formDepth(formDepth)
    {
    }

    void read(std::string_view content)
    {
        if (m_context.tally)
            m_context.tally->bytes += qint64(content.size());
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
            if (m_context.tally)
                tally(value);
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

    void tally(const std::string &op)
    {
        ContentTally &tally = *m_context.tally;
        tally.repeatedSettings += m_repeatedSettings.repeatedBy(op, m_numbers, m_names);
        static const std::set<std::string_view> state{"q",  "Q",  "cm", "w",  "J",   "j",   "M",  "d", "ri", "i", "gs",
                                                      "g",  "G",  "rg", "RG", "k",   "K",   "cs", "CS",
                                                      "sc", "SC", "scn", "SCN"};
        static const std::set<std::string_view> path{"m", "l", "c", "v", "y", "h", "re"};
        ++tally.operators;
        if (state.contains(op))
            ++tally.stateOperators;
        else if (path.contains(op))
            ++tally.pathOperators;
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
    void drawXObject(QPDFObjectHandle xobject)
    {
        if (!xobject.isStream())
            return;
        QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image") && m_context.onImage)
            m_context.onImage(xobject, m_state.ctm);
        if (subtype.isNameAndEquals("/Form"))
            drawForm(xobject);
    }

    void drawForm(QPDFObjectHandle form)
    {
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
    RepeatedSettings m_repeatedSettings; // kept only for a tally
};

} // namespace

QString shownTextOf(QPDFPageObjectHelper &page, FontDecoderCache &fonts, const ImagePlacementHandler &onImage,
                    ContentTally *tally)
{
    QString text;
    std::set<QPDFObjGen> openForms;
    ContentTextReader reader({fonts, text, openForms, onImage, tally}, page.getAttribute("/Resources", false),
                             {QPDFMatrix(), visibleAreaOf(page), {}}, 0, 0);
    Pl_Buffer contents("page contents");
    page.pipeContents(&contents);
    reader.read(streamText(contents.getBufferSharedPointer()));
    return text;
}

} // namespace tarvelo
