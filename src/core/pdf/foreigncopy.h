// Copying objects of one document into another, however long their chains of references.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <vector>

class QPDF;

namespace tarvelo {

class ForeignStreamData;

// Does what QPDF::copyForeignObject does, with a list of its own where qpdf calls itself for each
// object it reaches: 100,000 bookmarks, each naming the next, would overflow the call stack.
// Every object is copied once however often it is reached; pages and page tree nodes are never
// copied: a reference to a page given to adopt() leads to its copy, any other to null. Streams
// keep their data as stored (filters and all) and read it from the other document when target is
// written, so that document must outlive the writing.
class ForeignCopier
{
public:
    explicit ForeignCopier(QPDF &target);
    ~ForeignCopier();
    ForeignCopier(const ForeignCopier &) = delete;
    ForeignCopier &operator=(const ForeignCopier &) = delete;

    // References to page (of the other document) lead to copy, a page of target, from now on.
    void adopt(QPDFObjectHandle page, QPDFObjectHandle copy);
    // value, of the other document, as it must stand in target: its indirect objects copied, the
    // direct arrays and dictionaries around them rebuilt.
    QPDFObjectHandle copy(QPDFObjectHandle value);

private:
    QPDFObjectHandle copyOf(QPDFObjectHandle indirect);
    QPDFObjectHandle rebuilt(QPDFObjectHandle value);
    QPDFObjectHandle rebuiltContent(QPDFObjectHandle object);
    void fill(QPDFObjectHandle object, QPDFObjectHandle copy);

    QPDF &m_target;
    std::shared_ptr<ForeignStreamData> m_streamData;
    std::map<QPDFObjGen, QPDFObjectHandle> m_copies;
    std::vector<QPDFObjectHandle> m_unfilled; // objects whose copy is still a stand-in
};

} // namespace tarvelo
