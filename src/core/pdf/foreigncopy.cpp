// Copying objects of one document into another with a list of objects still to copy.
#include "pdf/foreigncopy.h"

#include <qpdf/QPDF.hh>

#include <utility>

namespace tarvelo {

// The stored data of the other document's streams, piped when the target is written.
class ForeignStreamData : public QPDFObjectHandle::StreamDataProvider
{
public:
    void add(QPDFObjGen copy, QPDFObjectHandle original) { m_originals.emplace(copy, std::move(original)); }

    void provideStreamData(QPDFObjGen const &copy, Pipeline *pipeline) override
    {
        // Decrypted where the other document is encrypted, but never decoded.
        m_originals.at(copy).pipeStreamData(pipeline, 0, qpdf_dl_none);
    }

private:
    std::map<QPDFObjGen, QPDFObjectHandle> m_originals;
};

ForeignCopier::ForeignCopier(QPDF &target) : m_target(target), m_streamData(std::make_shared<ForeignStreamData>()) {}

ForeignCopier::~ForeignCopier() = default;

void ForeignCopier::adopt(QPDFObjectHandle page, QPDFObjectHandle copy)
{
    m_copies[page.getObjGen()] = std::move(copy);
}

QPDFObjectHandle ForeignCopier::copy(QPDFObjectHandle value)
{
    QPDFObjectHandle result = rebuilt(value);
    while (!m_unfilled.empty()) {
        QPDFObjectHandle object = std::move(m_unfilled.back());
        m_unfilled.pop_back();
        fill(object, m_copies.at(object.getObjGen()));
    }
    return result;
}

// The copy of an indirect object, at first a stand-in that copy() fills: a reserved object, not a
// null, which a dictionary would drop.
QPDFObjectHandle ForeignCopier::copyOf(QPDFObjectHandle indirect)
{
    const QPDFObjGen original = indirect.getObjGen();
    if (const auto found = m_copies.find(original); found != m_copies.end())
        return found->second;
    if (indirect.isPageObject() || indirect.isPagesObject())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle copy = indirect.isStream() ? QPDFObjectHandle::newStream(&m_target)
                                                : QPDFObjectHandle::newReserved(&m_target);
    m_copies.emplace(original, copy);
    m_unfilled.push_back(indirect);
    return copy;
}

// Calls itself only down direct arrays and dictionaries, which qpdf reads no deeper than 500 levels.
QPDFObjectHandle ForeignCopier::rebuilt(QPDFObjectHandle value)
{
    return value.isIndirect() ? copyOf(value) : rebuiltContent(value);
}

QPDFObjectHandle ForeignCopier::rebuiltContent(QPDFObjectHandle object)
{
    if (object.isArray()) {
        std::vector<QPDFObjectHandle> items;
        for (QPDFObjectHandle item : object.aitems())
            items.push_back(rebuilt(item));
        return QPDFObjectHandle::newArray(items);
    }
    if (object.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (const std::string &key : object.getKeys())
            copy.replaceKey(key, rebuilt(object.getKey(key)));
        return copy;
    }
    return object.shallowCopy();
}

void ForeignCopier::fill(QPDFObjectHandle object, QPDFObjectHandle copy)
{
    if (!object.isStream()) {
        m_target.replaceReserved(copy, rebuiltContent(object));
        return;
    }
    QPDFObjectHandle dictionary = copy.getDict();
    QPDFObjectHandle original = object.getDict();
    for (const std::string &key : original.getKeys())
        dictionary.replaceKey(key, rebuilt(original.getKey(key)));
    m_streamData->add(copy.getObjGen(), object);
    copy.replaceStreamData(m_streamData, dictionary.getKey("/Filter"), dictionary.getKey("/DecodeParms"));
}

} // namespace tarvelo
