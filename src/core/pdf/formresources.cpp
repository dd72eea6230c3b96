// Trimming a form's default resources to the fonts its fields name.
#include "pdf/formresources.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvelo {

namespace {

// The names a default appearance string uses ("/Helv 12 Tf 0 g" names the font /Helv); those are
// only font names, since the colour operators it may hold take numbers. False when it cannot be read.
bool addNamesOf(QPDFObjectHandle appearance, std::set<std::string> &names)
{
    if (!appearance.isString())
        return appearance.isNull();
    const auto input = std::make_shared<BufferInputSource>("default appearance", appearance.getStringValue());
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    for (;;) {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "default appearance", true);
        switch (token.getType()) {
        case QPDFTokenizer::tt_eof:
            return true;
        case QPDFTokenizer::tt_bad:
            return false;
        case QPDFTokenizer::tt_name:
            names.insert(token.getValue());
            break;
        default:
            break;
        }
    }
}

// The font names of every /DA in the form; empty when one cannot be read. Fields and widgets wait
// on a stack: a field tree may be deeper than calls can go, and may lead back to itself.
std::optional<std::set<std::string>> fontNamesOfFields(QPDFObjectHandle form)
{
    std::set<std::string> names;
    if (!addNamesOf(form.getKey("/DA"), names))
        return std::nullopt;
    std::vector<QPDFObjectHandle> waiting;
    std::set<QPDFObjGen> seen;
    const auto addItems = [&waiting](QPDFObjectHandle array) {
        if (array.isArray()) {
            for (QPDFObjectHandle item : array.aitems())
                waiting.push_back(item);
        }
    };
    addItems(form.getKey("/Fields"));
    while (!waiting.empty()) {
        QPDFObjectHandle field = waiting.back();
        waiting.pop_back();
        if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second))
            continue;
        if (!addNamesOf(field.getKey("/DA"), names))
            return std::nullopt;
        addItems(field.getKey("/Kids"));
    }
    return names;
}

} // namespace

void keepFieldResourcesOnly(QPDFObjectHandle form)
{
    if (!form.isDictionary())
        return;
    QPDFObjectHandle resources = form.getKey("/DR");
    if (!resources.isDictionary())
        return;
    const std::optional<std::set<std::string>> named = fontNamesOfFields(form);
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary()) {
        QPDFObjectHandle keptFonts = QPDFObjectHandle::newDictionary();
        for (const std::string &name : fonts.getKeys()) {
            if (!named || named->count(name) > 0)
                keptFonts.replaceKey(name, fonts.getKey(name));
        }
        kept.replaceKey("/Font", keptFonts);
    }
    if (resources.hasKey("/Encoding"))
        kept.replaceKey("/Encoding", resources.getKey("/Encoding"));
    form.replaceKey("/DR", kept);
}

} // namespace tarvelo
