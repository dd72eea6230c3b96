// Giving Ghostscript's fonts the source's /ToUnicode maps, which Ghostscript drops or rewrites.
#pragma once

#include <QtGlobal>

#include <vector>

class QPDF;

namespace tarvelo {

// Gives each font that the listed pages of compressed draw (page numbers from 0, fonts of their
// forms included) the /ToUnicode of the source's font of the same name and kind: the same
// /BaseFont (a Type 0 font's descendant's), or failing that the same without the subset tag
// ("ABCDEF+") that each writer makes up anew; on the page of the same number before anywhere
// else in the source. A simple source font without a map gives one made of what its encoding says;
// a Type 0 font without one, of what its character collection says.
// Ghostscript keeps the codes a page shows, so the source's map reads them as the source did;
// where it does not, the comparison that follows finds out.
// The fonts of pagesInCompatibilityForms, pages whose text differs from the source's only in
// compatibility forms ("ﬁ" for "fi"), come after those of pages, and each gets a map only where
// every page of compressed that draws it holds one source font of its name: Ghostscript makes one
// font of same-named ones that the source keeps apart, and a map of one of them could make the
// pages of the others read otherwise in more than those forms.
// Returns the numbers of the pages (from 0, in order) that draw a font given a map: the only pages
// of compressed whose text may now read otherwise.
std::vector<qsizetype> restoreUnicodeMaps(QPDF &source, QPDF &compressed, const std::vector<qsizetype> &pages,
                                          const std::vector<qsizetype> &pagesInCompatibilityForms = {});

} // namespace tarvelo
