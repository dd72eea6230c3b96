// Page trees nested deeper than qpdf can walk.
#pragma once

class QPDF;

namespace tarvelo {

// Page trees of real documents are a few levels deep; qpdf walks a tree by calling itself for
// each level, which a tree of many thousand levels (each node the only kid of the one above)
// turns into a stack overflow.
inline constexpr int deepestWalkedPageTree = 256;

// Makes a page tree deeper than deepestWalkedPageTree flat, before qpdf walks it: the pages, in
// their order, become the kids of the root, each taking the attributes it inherited. Nothing
// changes for a shallower tree. Throws std::runtime_error for a deep tree in which a node is
// reached twice, which qpdf would refuse as a loop.
void flattenDeepPageTree(QPDF &pdf);

} // namespace tarvelo
