// Reducing a document's images where they lie, with qpdf's JPEG and Flate pipelines.
#include "pdf/imagesinplace.h"

#include "ghostscript/ghostscript.h"
#include "text/textextraction.h"

#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <set>

namespace tarvelo {

namespace {

// Decoded samples above this stay as they are: the work process's memory is shared by the
// document, the samples and their smaller copy.
constexpr qint64 largestDecodedImage = 256LL << 20;

// Item 2 of an indexed colour space is its highest index, so a 1 there means two colours. The
// space's name isn't looked at, which is why holdsBlackAndWhite asks for the palette flag as well.
int paletteColoursOf(QPDFObjectHandle space)
{
    if (!space.isArray() || space.getArrayNItems() < 3)
        return 0;
    QPDFObjectHandle highest = space.getArrayItem(2);
    return highest.isInteger() ? int(highest.getIntValue()) + 1 : 0;
}

bool isTrue(QPDFObjectHandle value)
{
    return value.isBool() && value.getBoolValue();
}

// Encodings not listed here leave the image as it is: both plannedReduction and reducedMask turn
// them away before any decoding.
bool decodableByQpdf(ImageEncoding encoding)
{
    switch (encoding) {
    case ImageEncoding::None:
    case ImageEncoding::Flate:
    case ImageEncoding::Lzw:
    case ImageEncoding::RunLength:
    case ImageEncoding::Dct:
        return true;
    default:
        return false;
    }
}

// Selects which target resolution applies. A two-colour palette shares the black and white target,
// yet plannedReduction still reduces it by picking indices.
bool holdsBlackAndWhite(const ImageFacts &facts)
{
    return facts.image.colour == ImageColour::BlackAndWhite || (facts.image.palette && facts.paletteColours == 2);
}

// At least one sample remains: a length of 3 at scale 0.1 rounds to 0 and becomes 1.
int newLength(int length, double scale)
{
    return std::max(1, int(std::lround(length * scale)));
}

std::optional<std::string> decoded(QPDFObjectHandle image)
{
    std::string data;
    Pl_String into("image samples", nullptr, data);
    // The highest decode level is needed for JPEG sources, since the lower ones leave lossy
    // filters undecoded.
    if (!image.pipeStreamData(&into, 0, qpdf_dl_all, true, false))
        return std::nullopt;
    return data;
}

// qpdf hands the compressor to this before it starts: the preset's quality, and libjpeg's own
// choice of markers for the colour space (an Adobe marker for four components, as the source's).
class JpegQuality : public Pl_DCT::CompressConfig
{
public:
    explicit JpegQuality(int quality) : m_quality(quality) {}
    // TRUE keeps the quantisation tables within the range that baseline JPEG allows.
    void apply(jpeg_compress_struct *settings) override { jpeg_set_quality(settings, m_quality, TRUE); }

private:
    int m_quality;
};

// Whatever is neither 1 nor 3 counts as four components, which holds because plannedReduction asks
// for JPEG only at 1, 3 or 4.
J_COLOR_SPACE jpegColourSpace(int components)
{
    return components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
}

// Packs the samples, then sends them through one compressor into a string. JPEG takes one byte a
// sample, which plannedReduction ensures by leaving bits at 8 wherever it sets jpeg.
std::string encoded(const Samples &samples, const ImageReduction &reduction, int jpegQuality)
{
    std::string data;
    Pl_String into("reduced image", nullptr, data);
    const std::string raw = packedSamples(samples, reduction.bits, reduction.meaning);
    if (reduction.jpeg) {
        // Passed by pointer, so it is declared before the pipeline that uses it and outlives it.
        JpegQuality quality(jpegQuality);
        Pl_DCT jpeg("jpeg", &into, JDIMENSION(samples.width), JDIMENSION(samples.height), samples.components,
                    jpegColourSpace(samples.components), &quality);
        jpeg.write(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
        // The end of the compressed data reaches the string only on finish, so data is complete
        // only after it.
        jpeg.finish();
    } else {
        Pl_Flate flate("flate", &into, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
        flate.finish();
    }
    return data;
}

// The image's samples made smaller as planned, encoded; empty where they cannot be read.
std::optional<std::string> reducedData(QPDFObjectHandle image, const ImageFacts &facts, const ImageReduction &reduction,
                                       int jpegQuality)
{
    const SurveyedImage &surveyed = facts.image;
    // Unpacked samples take one byte each, so this product is their size in memory: 10000 by 9000
    // at three components is 270,000,000, just over the limit of 268,435,456.
    if (surveyed.pixels() * surveyed.components > largestDecodedImage)
        return std::nullopt;
    const std::optional<std::string> data = decoded(image);
    if (!data)
        return std::nullopt;
    std::optional<Samples> samples = unpackedSamples(*data, surveyed.width, surveyed.height, surveyed.components,
                                                     surveyed.bitsPerComponent, reduction.meaning);
    if (!samples)
        return std::nullopt;
    // The mean of two palette indices would name an unrelated colour, so indices are picked and
    // intensities averaged.
    Samples smaller = reduction.meaning == SampleMeaning::PaletteIndex
        ? pickedTo(*samples, reduction.width, reduction.height)
        : averagedTo(*samples, reduction.width, reduction.height);
    // Averaging black and white gives greys, which must go back to 0 or 255 before they are packed
    // into one bit.
    if (reduction.twoLevel)
        makeTwoLevel(smaller);
    return encoded(smaller, reduction, jpegQuality);
}

// Swaps in the new data and brings the dictionary in line with it. The old decode parameters go,
// as they described the former encoding. /ColorSpace is untouched, which works because reduction
// keeps the number of components and, for palettes, the indices.
void replaceSamples(QPDFObjectHandle image, std::string data, const ImageReduction &reduction)
{
    image.replaceStreamData(std::move(data), QPDFObjectHandle::newName(reduction.jpeg ? "/DCTDecode" : "/FlateDecode"),
                            QPDFObjectHandle::newNull());
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(reduction.width));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(reduction.height));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(reduction.bits));
}

// A soft mask goes to the size of its image: a mask with /Matte must have it, and one left larger
// would keep much of what the image gave up.
std::optional<std::string> reducedMask(QPDFObjectHandle mask, const ImageReduction &imageReduction,
                                       ImageReduction &maskReduction)
{
    const ImageFacts facts = imageFacts(mask);
    // What doesn't read as a plain grey image is refused, and reduceImage then leaves the image
    // alone too.
    if (facts.image.components != 1 || facts.image.palette || facts.stencil || !decodableByQpdf(facts.image.encoding)
        || facts.image.bitsPerComponent < 1 || facts.image.bitsPerComponent > 8)
        return std::nullopt;
    // Written at 8 bits whatever the mask had, so averaged edges keep their in-between values.
    // Flate is used, so the quality of 0 passed below has no effect.
    maskReduction = {imageReduction.width, imageReduction.height, 8, SampleMeaning::Intensity, false, false};
    return reducedData(mask, facts, maskReduction, 0);
}

// Whether the image was made smaller; its soft mask (once, as masks may be shared) with it.
bool reduceImage(QPDFObjectHandle image, double placedResolution, const ImageTargets &targets,
                 std::set<QPDFObjGen> &masksReduced)
{
    // Everything that can turn the reduction down comes before the first replaceSamples, so an
    // image and its mask change together or not at all.
    const ImageFacts facts = imageFacts(image);
    const std::optional<ImageReduction> reduction = plannedReduction(facts, placedResolution, targets);
    if (!reduction)
        return false;
    std::optional<std::string> data = reducedData(image, facts, *reduction, targets.jpegQuality);
    // Equal size counts as no gain. The comparison covers the image's own data, without its mask.
    if (!data || qint64(data->size()) >= facts.image.bytes)
        return false;
    QPDFObjectHandle mask = image.getDict().getKey("/SMask");
    if (mask.isStream() && !masksReduced.contains(mask.getObjGen())) {
        ImageReduction maskReduction;
        std::optional<std::string> maskData = reducedMask(mask, *reduction, maskReduction);
        // A mask that can't be reduced keeps its image at full size, although the image's smaller
        // data is ready by now.
        if (!maskData)
            return false;
        replaceSamples(mask, std::move(*maskData), maskReduction);
        masksReduced.insert(mask.getObjGen());
    }
    replaceSamples(image, std::move(*data), *reduction);
    return true;
}

} // namespace

// Empty also for settings that match no preset. When just one resolution is 0 it is passed on, and
// plannedReduction keeps the images it applies to.
std::optional<ImageTargets> imageTargetsFor(const QString &pdfSettings)
{
    const QualityPreset *preset = presetWithSettings(pdfSettings);
    if (!preset || (preset->imageResolution == 0 && preset->blackAndWhiteResolution == 0))
        return std::nullopt;
    return ImageTargets{preset->imageResolution, preset->blackAndWhiteResolution, preset->jpegQuality};
}

ImageFacts imageFacts(QPDFObjectHandle image)
{
    QPDFObjectHandle dictionary = image.getDict();
    QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
    // With several filters the parameters form an array, one entry a filter. The last belongs to
    // the filter decoded last, which is where a JPEG's /ColorTransform would be.
    if (parameters.isArray() && parameters.getArrayNItems() > 0)
        parameters = parameters.getArrayItem(parameters.getArrayNItems() - 1);
    // /Mask may also be a stream, a separate mask image; an array is what marks colour keying.
    return {surveyImage(image), paletteColoursOf(dictionary.getKey("/ColorSpace")), isTrue(dictionary.getKey("/ImageMask")),
            dictionary.getKey("/Mask").isArray(), parameters.isDictionary() && parameters.hasKey("/ColorTransform")};
}

// First rules out what can't be redone faithfully, then compares the placed resolution with the
// target, and last chooses size and encoding. It works from the facts alone and changes nothing.
std::optional<ImageReduction> plannedReduction(const ImageFacts &facts, double placedResolution,
                                               const ImageTargets &targets)
{
    const SurveyedImage &image = facts.image;
    const int bits = image.bitsPerComponent;
    // The check on placedResolution also guards the division that gives the scale.
    if (facts.stencil || facts.colourKeyed || facts.jpegColourTransformSet || !decodableByQpdf(image.encoding)
        || image.components < 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) || placedResolution <= 0)
        return std::nullopt;
    const int target = holdsBlackAndWhite(facts) ? targets.blackAndWhiteResolution : targets.imageResolution;
    if (target <= 0 || placedResolution <= imageReductionThreshold * target)
        return std::nullopt;
    // An image placed at 600 dpi with a target of 150 gets a scale of 0.25, so 2000 samples across
    // become 500.
    const double scale = target / placedResolution;
    ImageReduction reduction{newLength(image.width, scale), newLength(image.height, scale)};
    // Tested before the colour, so that a palette keeps its bit depth and its indices still fit
    // the colour table.
    if (image.palette) {
        reduction.bits = bits;
        reduction.meaning = SampleMeaning::PaletteIndex;
    } else if (image.colour == ImageColour::BlackAndWhite) {
        reduction.bits = 1;
        reduction.twoLevel = true;
    } else {
        // Other component counts stay with Flate, still at 8 bits; sources of 2 or 4 bits are
        // widened to 8 as well.
        reduction.jpeg = image.components == 1 || image.components == 3 || image.components == 4;
    }
    return reduction;
}

InPlaceResult shrinkInPlace(QPDF &pdf, const ImagePlacements &placements, const std::optional<ImageTargets> &targets,
                            const QString &outputPath, std::stop_token stop, QStringList pageTexts, InPlaceScope scope)
{
    InPlaceResult result;
    std::set<QPDFObjGen> masksReduced;
    const ImagePlacements keptAsTheyAre;
    try {
        // Read before the loop, so the texts describe the document as it was before its images
        // changed.
        if (pageTexts.isEmpty())
            pageTexts = readPageTexts(pdf);
        // Without targets the loop has nothing to visit, so *targets is dereferenced only when it
        // holds a value.
        for (const auto &[objGen, resolution] : targets ? placements : keptAsTheyAre) {
            // Checked between images, so a stop takes effect once the current one is done. Nothing
            // is written, but images already reduced stay so in pdf.
            if (stop.stop_requested())
                return {result.imagesReduced, false, {RestoreResult::Stopped, ReaderFeature::Links, {}}};
            QPDFObjectHandle image = pdf.getObject(objGen);
            if (image.isStream() && reduceImage(image, resolution, *targets, masksReduced))
                ++result.imagesReduced;
        }
    } catch (const std::exception &error) {
        // One failure gives up the whole route: the count returns to 0 and nothing is written,
        // while replacements already made remain in pdf.
        return {0, false, {RestoreResult::Impossible, ReaderFeature::Links, error.what()}};
    }
    // With ImagesAndObjects the file is written even if no image shrank.
    if (result.imagesReduced == 0 && scope == InPlaceScope::Images)
        return result;
    // Says that writing was undertaken; whether the file holds up is for check to tell.
    result.written = true;
    result.check = writeAndReadBack(pdf, outputPath, stop, std::move(pageTexts));
    return result;
}

} // namespace tarvelo
