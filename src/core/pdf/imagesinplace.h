// The second way to shrink a file: its images made smaller where they lie, every other object of
// the document kept as it was. For files that Ghostscript's rewrite would break (a conformance
// claim, layers, text that its fonts change, a form whose appearances it loses) but whose bytes
// are mostly images placed at more pixels than a reader of the preset needs; and, written in any
// case, for files whose saving lies mostly in how they store their objects, which writing them
// anew takes in a fraction of Ghostscript's time.
#pragma once

#include "pdf/imagesamples.h"
#include "pdf/restoration.h"
#include "pdf/sourcesurvey.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

class QPDF;

namespace tarvelo {

// What a preset asks of images, as Ghostscript applies it.
struct ImageTargets
{
    int imageResolution = 0;         // dpi for colour and grey images; 0 keeps them
    int blackAndWhiteResolution = 0; // dpi for 1-bit images and two-colour palettes; 0 keeps them
    int jpegQuality = 0;             // IJG quality, 1 to 100
};

// Empty for a preset that keeps every image at its resolution.
std::optional<ImageTargets> imageTargetsFor(const QString &pdfSettings);

// An image as the route judges it: its survey, and what the survey leaves out.
struct ImageFacts
{
    SurveyedImage image;
    int paletteColours = 0;   // of a palette image
    bool stencil = false;     // /ImageMask: paints through a shape, and holds no colour to reduce
    bool colourKeyed = false; // a /Mask of colour ranges, which only the exact samples match
    bool jpegColourTransformSet = false; // a JPEG whose colour transform the dictionary overrides
};

ImageFacts imageFacts(QPDFObjectHandle image);

// How one image is made smaller.
struct ImageReduction
{
    int width = 0;
    int height = 0;
    int bits = 8; // bits per component written
    SampleMeaning meaning = SampleMeaning::Intensity;
    bool twoLevel = false; // black and white stays black and white
    bool jpeg = false;     // else Flate
};

// Empty where the image stays as it is: placed at no more than the preset's threshold, or stored
// in a way that the route cannot decode or encode again without changing what it shows.
std::optional<ImageReduction> plannedReduction(const ImageFacts &facts, double placedResolution,
                                               const ImageTargets &targets);

// What the route changes.
enum class InPlaceScope {
    Images,           // only the images: nothing is written unless one of them was made smaller
    ImagesAndObjects, // the objects stored anew as well, written in any case: packed into object
                      // streams where the document's version allows them, streams compressed
};

// What came of the route on one document.
struct InPlaceResult
{
    int imagesReduced = 0;
    bool written = false;
    Restoration check; // of the written file against the document
};

// Reduces the images of pdf (changed in memory) that the pages place above the targets (none for
// a preset that keeps every image), each only where its new form is smaller, and writes the
// result to outputPath, where it is read back and compared with the document: what a reader
// relies on, and the text of every page against pageTexts (the document's as read before; read
// here when empty).
InPlaceResult shrinkInPlace(QPDF &pdf, const ImagePlacements &placements, const std::optional<ImageTargets> &targets,
                            const QString &outputPath, std::stop_token stop, QStringList pageTexts,
                            InPlaceScope scope = InPlaceScope::Images);

} // namespace tarvelo
