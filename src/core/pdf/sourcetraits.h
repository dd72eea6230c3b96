// What a source holds that decides whether, and how, Ghostscript may rewrite it: signatures,
// layers and declared conformance, which a rewrite breaks, and two-colour palette images.
#pragma once

class QPDF;

namespace tarvelo {

enum class RewriteHazard {
    None,
    Signed,      // a signature field with a value, or /Perms: its byte range covers this file only
    Layers,      // pages use optional content, which Ghostscript leaves out or paints for good
    Conformance, // the document declares PDF/A, PDF/UA or PDF/X, which a rewrite cannot keep
};

// Looks only at the catalog, the form's fields, the XMP packet and the pages' resources: cheap
// next to a Ghostscript run. Throws what qpdf throws for objects it cannot read.
RewriteHazard rewriteHazardOf(QPDF &pdf);

// Whether the pages draw 1-bit images through a palette of two colours. Ghostscript reduces those
// as colour images, which would halve a black-and-white scan's resolution under /ebook.
bool hasTwoColourPaletteImages(QPDF &pdf);

} // namespace tarvelo
