// Flattening page trees nested deeper than qpdf can walk, with a stack of our own.
#include "pdf/pagetree.h"

#include <qpdf/QPDF.hh>

#include <array>
#include <set>
#include <stdexcept>
#include <vector>

namespace tarvelo {

namespace {

// The attributes a page takes from the nodes above it when it lacks them.
constexpr std::array<const char *, 4> inheritableKeys{"/MediaBox", "/CropBox", "/Resources", "/Rotate"};

using Inherited = std::array<QPDFObjectHandle, inheritableKeys.size()>;

// qpdf takes any kid with /Kids for a node, and anything else for a page.
bool isNode(QPDFObjectHandle kid)
{
    return kid.isDictionary() && kid.hasKey("/Kids");
}

// A kid of the page tree still to look at, with the attributes of the nodes above it.
struct PendingKid
{
    QPDFObjectHandle kid;
    int depth = 0;
    Inherited inherited;
};

// The pages below root in their order, each with what it inherits.
struct PageTreeWalk
{
    bool deep = false; // deeper than deepestWalkedPageTree
    bool nodeReachedTwice = false;
    std::vector<std::pair<QPDFObjectHandle, Inherited>> pages;
};

Inherited inheritedBelow(QPDFObjectHandle node, Inherited inherited)
{
    for (std::size_t key = 0; key < inheritableKeys.size(); ++key) {
        if (node.hasKey(inheritableKeys[key]))
            inherited[key] = node.getKey(inheritableKeys[key]);
    }
    return inherited;
}

PageTreeWalk walkPageTree(QPDFObjectHandle root)
{
    PageTreeWalk walk;
    std::set<QPDFObjGen> seenNodes;
    std::vector<PendingKid> pending{{root, 0, {}}};
    while (!pending.empty()) {
        PendingKid current = std::move(pending.back());
        pending.pop_back();
        if (!isNode(current.kid)) {
            walk.pages.emplace_back(current.kid, current.inherited);
            continue;
        }
        if (current.kid.isIndirect() && !seenNodes.insert(current.kid.getObjGen()).second) {
            walk.nodeReachedTwice = true;
            continue;
        }
        walk.deep = walk.deep || current.depth > deepestWalkedPageTree;
        const Inherited inherited = inheritedBelow(current.kid, current.inherited);
        QPDFObjectHandle kids = current.kid.getKey("/Kids");
        if (!kids.isArray())
            continue;
        // Kids go on the stack last first, so that they come off it in their order.
        const std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
        for (auto kid = items.rbegin(); kid != items.rend(); ++kid)
            pending.push_back({*kid, current.depth + 1, inherited});
    }
    return walk;
}

} // namespace

void flattenDeepPageTree(QPDF &pdf)
{
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!isNode(root))
        return;
    PageTreeWalk walk = walkPageTree(root);
    if (!walk.deep)
        return;
    if (walk.nodeReachedTwice)
        throw std::runtime_error("a node of the page tree is reached twice");
    std::vector<QPDFObjectHandle> pages;
    for (auto &[page, inherited] : walk.pages) {
        for (std::size_t key = 0; key < inheritableKeys.size(); ++key) {
            // A direct value shared by several pages would change on all of them at once.
            if (page.isDictionary() && !page.hasKey(inheritableKeys[key]) && inherited[key].isInitialized())
                page.replaceKey(inheritableKeys[key],
                                inherited[key].isIndirect() ? inherited[key] : inherited[key].shallowCopy());
        }
        if (page.isDictionary())
            page.replaceKey("/Parent", root);
        pages.push_back(page);
    }
    for (const char *key : inheritableKeys)
        root.removeKey(key);
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
}

} // namespace tarvelo
