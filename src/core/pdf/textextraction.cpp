// Reading the text of pages from their content streams, and comparing it.
#include "pdf/textextraction.h"

#include "pdf/fontdecoding.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <set>

namespace tarvelo {

namespace {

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

// What one content stream (a page's, or a form's it draws) shows, appended to text. Read as
// tokens rather than parsed into objects, which took three times as long.
class ContentTextReader : public QPDFObjectHandle::TokenFilter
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

    void handleToken(const QPDFTokenizer::Token &token) override
    {
        switch (token.getType()) {
        case QPDFTokenizer::tt_array_open:
            ++m_arrayDepth;
            break;
        case QPDFTokenizer::tt_array_close:
            m_arrayDepth = std::max(0, m_arrayDepth - 1);
            break;
        case QPDFTokenizer::tt_dict_open:
            ++m_dictionaryDepth;
            break;
        case QPDFTokenizer::tt_dict_close:
            m_dictionaryDepth = std::max(0, m_dictionaryDepth - 1);
            break;
        case QPDFTokenizer::tt_string:
            takeString(token.getValue());
            break;
        case QPDFTokenizer::tt_name:
            takeName(token.getValue());
            break;
        case QPDFTokenizer::tt_word:
            apply(token.getValue());
            m_strings.clear();
            m_names.clear();
            m_actualText.reset();
            break;
        default:
            break;
        }
        m_afterActualTextKey = token.getType() == QPDFTokenizer::tt_name && m_dictionaryDepth > 0
            && token.getValue() == "/ActualText";
    }

private:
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
        form.filterAsContents(&reader);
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
        page.filterContents(&reader);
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
