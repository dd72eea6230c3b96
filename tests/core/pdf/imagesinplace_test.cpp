// Images made smaller where they lie: the samples, the plan for each kind of image, and whole
// documents of which nothing but the image streams may change.
#include "pdf/imagesinplace.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <random>

using namespace tarvelo;

namespace {

// One-component samples in row order; the caller has to supply width * height values.
Samples grey(int width, int height, std::vector<quint8> values)
{
    return {width, height, 1, std::move(values)};
}

// Unpacking followed by packing must give back the very same bytes, for both meanings of a sample,
// since scaling an intensity up to a byte and down again may lose nothing.
TEST(ImageSamplesTest, PackingUndoesUnpackingAtEveryDepth)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (const int bits : {1, 2, 4, 8}) {
        for (const int components : {1, 3}) {
            for (const SampleMeaning meaning : {SampleMeaning::Intensity, SampleMeaning::PaletteIndex}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, " << components << " components");
                constexpr int width = 5, height = 3; // rows end inside a byte at every depth but 8
                const int rowBits = width * components * bits;
                std::string packed;
                for (int row = 0; row < height; ++row) {
                    for (int bit = 0; bit < rowBits; bit += 8) {
                        const int used = std::min(8, rowBits - bit);
                        // The unused low bits at the end of a row are cleared, because packing has
                        // no value to put there and the comparison is byte for byte. Five 2-bit
                        // samples take 10 bits: the second byte uses 2, and the mask 0xFF << 6
                        // keeps just its top two.
                        packed += char((random() & 0xFF) & (0xFF << (8 - used)));
                    }
                }
                const std::optional<Samples> samples = unpackedSamples(packed, width, height, components, bits, meaning);
                ASSERT_TRUE(samples);
                EXPECT_EQ(packedSamples(*samples, bits, meaning), packed);
                // Data one byte too short must be refused as a whole. Which byte is missing does
                // not matter, only the length.
                EXPECT_FALSE(unpackedSamples(packed.substr(1), width, height, components, bits, meaning));
            }
        }
    }
}

TEST(ImageSamplesTest, IntensitiesSpanAByteAndPaletteIndicesStayAsTheyAre)
{
    // As intensities the 4-bit values are scaled by 255 / 15 = 17, giving 255 and 17. As palette
    // indices they must stay 15 and 1, since a scaled index would point at another colour or past
    // the palette's end.
    const std::string twoSamples(1, char(0xF1)); // 4 bits: 15 and 1
    EXPECT_EQ(unpackedSamples(twoSamples, 2, 1, 1, 4, SampleMeaning::Intensity)->values, (std::vector<quint8>{255, 17}));
    EXPECT_EQ(unpackedSamples(twoSamples, 2, 1, 1, 4, SampleMeaning::PaletteIndex)->values, (std::vector<quint8>{15, 1}));
}

// A new sample is the mean of the old ones under it, weighted by overlap. In the case of three
// into two, each new sample spans 1.5 old ones: (0 * 1 + 90 * 0.5) / 1.5 = 30 and (90 * 0.5 + 180
// * 1) / 1.5 = 150.
TEST(ImageSamplesTest, AveragingWeighsEachOldSampleByTheAreaItCovers)
{
    EXPECT_EQ(averagedTo(grey(4, 1, {0, 100, 200, 40}), 2, 1).values, (std::vector<quint8>{50, 120}));
    // Three into two: the middle sample is split between both.
    EXPECT_EQ(averagedTo(grey(3, 1, {0, 90, 180}), 2, 1).values, (std::vector<quint8>{30, 150}));
    // Both directions are averaged together: (0 + 40 + 80 + 120) / 4 = 60.
    EXPECT_EQ(averagedTo(grey(2, 2, {0, 40, 80, 120}), 1, 1).values, std::vector<quint8>{60});
    // Components are never mixed with one another.
    const Samples twoComponents{2, 1, 2, {10, 200, 30, 0}};
    // Interleaved values are averaged with their own kind: (10 + 30) / 2 = 20 and (200 + 0) / 2 =
    // 100.
    EXPECT_EQ(averagedTo(twoComponents, 1, 1).values, (std::vector<quint8>{20, 100}));
}

// Averaging would invent palette indices that stand for unrelated colours, so existing ones are
// picked instead. Four by two into two by one takes columns 1 and 3 of row 1, hence the indices 5
// and 7.
TEST(ImageSamplesTest, PickingKeepsPaletteIndicesAndTwoLevelKeepsBlackAndWhite)
{
    const Samples indices = grey(4, 2, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(pickedTo(indices, 2, 1).values, (std::vector<quint8>{5, 7}));
    // The values sit on both sides of the cut: 127 goes down to 0 and 128 goes up to 255.
    Samples mixed = grey(3, 1, {127, 128, 0});
    makeTwoLevel(mixed);
    EXPECT_EQ(mixed.values, (std::vector<quint8>{0, 255, 0}));
}

// Facts of a square image. The stencil and colour-key flags keep their defaults, so a case about
// one of them sets it on the returned value.
ImageFacts factsOf(int side, int bits, int components, ImageColour colour, ImageEncoding encoding, bool palette = false,
                   int paletteColours = 0)
{
    SurveyedImage image;
    image.width = side;
    image.height = side;
    image.bitsPerComponent = bits;
    image.components = components;
    image.colour = colour;
    image.encoding = encoding;
    image.palette = palette;
    return {image, paletteColours};
}

// The planned side is the old side times the target resolution over the drawn one: 600 samples at
// 400 dpi become 600 * 150 / 400 = 225, and 1200 black-and-white samples at 1200 dpi become 1200 *
// 300 / 1200 = 300. Images drawn at exactly one and a half times the target, 225 and 450 dpi, are
// still left alone.
TEST(ImagesInPlaceTest, PlansEachKindOfImageAsThePresetAsks)
{
    const ImageTargets ebook = *imageTargetsFor(QStringLiteral("/ebook"));
    // Apart from its flag this resembles the plain black-and-white image that is reduced at the
    // same 1200 dpi, so the flag has to be what stops the plan. The keyed image below stands in
    // the same way beside the colour ones.
    ImageFacts stencil = factsOf(600, 1, 1, ImageColour::BlackAndWhite, ImageEncoding::Flate);
    stencil.stencil = true;
    ImageFacts keyed = factsOf(600, 8, 3, ImageColour::Colour, ImageEncoding::Flate);
    keyed.colourKeyed = true;
    const struct
    {
        const char *name;
        ImageFacts facts;
        // The resolution at which pages draw the image; 0 when none does, which leaves nothing to
        // reduce towards.
        double dpi;
        // Empty means the image is left as it is. JPEG is expected for one, three and four
        // components of intensities; two inks stay lossless, as do palettes, whose indices a lossy
        // encoding would alter. Grey at 4 bits rises to 8, the depth of the JPEG it becomes.
        std::optional<ImageReduction> expected;
    } cases[] = {
        {"colour JPEG", factsOf(600, 8, 3, ImageColour::Colour, ImageEncoding::Dct), 600,
         ImageReduction{150, 150, 8, SampleMeaning::Intensity, false, true}},
        {"grey, 4 bits", factsOf(600, 4, 1, ImageColour::Grey, ImageEncoding::Flate), 400,
         ImageReduction{225, 225, 8, SampleMeaning::Intensity, false, true}},
        {"CMYK", factsOf(600, 8, 4, ImageColour::Colour, ImageEncoding::Dct), 600,
         ImageReduction{150, 150, 8, SampleMeaning::Intensity, false, true}},
        {"two inks", factsOf(600, 8, 2, ImageColour::Colour, ImageEncoding::Flate), 600,
         ImageReduction{150, 150, 8, SampleMeaning::Intensity, false, false}},
        {"palette", factsOf(600, 4, 1, ImageColour::Colour, ImageEncoding::Flate, true, 16), 600,
         ImageReduction{150, 150, 4, SampleMeaning::PaletteIndex, false, false}},
        {"two-colour palette, to the black-and-white resolution",
         factsOf(1200, 1, 1, ImageColour::Colour, ImageEncoding::Flate, true, 2), 1200,
         ImageReduction{300, 300, 1, SampleMeaning::PaletteIndex, false, false}},
        {"black and white", factsOf(1200, 1, 1, ImageColour::BlackAndWhite, ImageEncoding::None), 1200,
         ImageReduction{300, 300, 1, SampleMeaning::Intensity, true, false}},
        {"within the threshold", factsOf(600, 8, 3, ImageColour::Colour, ImageEncoding::Flate), 225, std::nullopt},
        {"black and white within its threshold", factsOf(600, 1, 1, ImageColour::BlackAndWhite, ImageEncoding::Flate),
         450, std::nullopt},
        {"drawn by no page", factsOf(600, 8, 3, ImageColour::Colour, ImageEncoding::Flate), 0, std::nullopt},
        {"JPEG 2000", factsOf(600, 8, 3, ImageColour::Colour, ImageEncoding::Jpx), 600, std::nullopt},
        {"JBIG2", factsOf(600, 1, 1, ImageColour::BlackAndWhite, ImageEncoding::Jbig2), 1200, std::nullopt},
        {"16 bits", factsOf(600, 16, 3, ImageColour::Colour, ImageEncoding::Flate), 600, std::nullopt},
        {"stencil mask", stencil, 1200, std::nullopt},
        {"colour-key mask", keyed, 600, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ImageReduction> planned = plannedReduction(c.facts, c.dpi, ebook);
        // Has to stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(planned.has_value(), c.expected.has_value());
        if (!planned)
            continue;
        EXPECT_EQ(planned->width, c.expected->width);
        EXPECT_EQ(planned->height, c.expected->height);
        EXPECT_EQ(planned->bits, c.expected->bits);
        EXPECT_EQ(planned->meaning, c.expected->meaning);
        EXPECT_EQ(planned->twoLevel, c.expected->twoLevel);
        EXPECT_EQ(planned->jpeg, c.expected->jpeg);
    }
    EXPECT_FALSE(imageTargetsFor(QStringLiteral("/default"))) << "a preset that keeps every image";
}

// Smooth with a little noise, as photos are: every component a gradient of its own.
std::string photoSamples(int side, int components)
{
    // Seeding from the shape gives the same samples on every call with the same arguments.
    std::mt19937 random(unsigned(side * components));
    std::string samples;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The two weights add up to components + 1, so the gradient stays below 200 and the
            // noise adds at most 7: the sum fits a byte without wrapping into a hard edge. With
            // three components, x weighs 1, 2, 3 while y weighs 3, 2, 1.
            for (int component = 0; component < components; ++component)
                samples += char(((x * (component + 1) + y * (components - component)) * 200 / (side * (components + 1)))
                                + int(random() % 8));
        }
    }
    return samples;
}

QByteArray flate(const std::string &samples)
{
    // qCompress puts four bytes with the uncompressed length in front of the zlib stream.
    // /FlateDecode expects the bare stream, so they are cut off.
    return qCompress(QByteArray::fromStdString(samples)).mid(4);
}

// Expects side * side * components bytes, interleaved; the colour space follows from the number of
// components.
QByteArray jpeg(const std::string &samples, int side, int components)
{
    std::string data;
    Pl_String into("test jpeg", nullptr, data);
    // The encoder passes its output on to the string pipeline, which appends to the string
    // declared above, so that string and both pipelines must live until the encoding is finished.
    Pl_DCT encoder("test jpeg", &into, JDIMENSION(side), JDIMENSION(side), components,
                   components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK);
    encoder.write(reinterpret_cast<const unsigned char *>(samples.data()), samples.size());
    // The JPEG is complete only after this call, so the string may not be read earlier.
    encoder.finish();
    return QByteArray::fromStdString(data);
}

// The data is put in as given: it must already be encoded as the /Filter among the entries says,
// and be plain samples if there is none.
QByteArray imageObject(int side, const QByteArray &entries, const QByteArray &data)
{
    return testpdfs::streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
                                      + QByteArray::number(side) + ' ' + entries,
                                  data);
}

// A page of two inches that draws the image (object 5) over one inch, with text beside it; more
// objects follow from number 6.
QByteArray onePagePdf(const QByteArray &image, const QList<QByteArray> &moreObjects = {})
{
    // An object's place in this list is its number, which the references in the texts rely on.
    // Drawing over one inch makes an image's side in samples equal to its resolution in dpi, so a
    // side of 600 is drawn at 600 dpi.
    return testpdfs::assemblePdf(QList<QByteArray>{
                                     "<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R"
                                     " /Resources << /XObject << /Im 5 0 R >> /Font << /F1 "
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                                     testpdfs::streamObject({}, "q 72 0 0 72 36 36 cm /Im Do Q BT /F1 9 Tf 4 4 Td (Kept) Tj ET"),
                                     image,
                                 }
                                 + moreObjects);
}

// The document as text from its catalog and information, objects numbered in the order they are
// reached, streams by their decoded data, images by all but their size and encoding: two files
// holding the same objects read the same however they were written.
class DocumentText
{
public:
    // An indirect object is written out at its first visit as # with its number, and later as @
    // with the same number. The number is entered before the walk goes down, so a loop such as a
    // page's /Parent leading back to the page tree ends at an @ instead of running on.
    std::string of(QPDFObjectHandle object)
    {
        if (object.isIndirect()) {
            const auto [seen, isNew] = m_numbers.try_emplace(object.getObjGen(), int(m_numbers.size()));
            if (!isNew)
                return '@' + std::to_string(seen->second);
            return '#' + std::to_string(seen->second) + ' ' + direct(object);
        }
        return direct(object);
    }

private:
    std::string direct(QPDFObjectHandle object)
    {
        if (object.isArray()) {
            std::string text = "[";
            for (QPDFObjectHandle item : object.getArrayAsVector())
                text += of(item) + ' ';
            return text + ']';
        }
        if (object.isStream())
            return stream(object);
        if (!object.isDictionary())
            return object.unparse();
        return dictionary(object, {});
    }

    // Keys come from a sorted map, so their order in the file does not show. The values of keys
    // left out are not visited at all: an indirect /Length, say, would otherwise take a number and
    // shift all those after it.
    std::string dictionary(QPDFObjectHandle object, const std::set<std::string> &leftOut)
    {
        std::string text = "<<";
        for (const auto &[key, value] : object.getDictAsMap()) {
            if (!leftOut.contains(key))
                text += key + ' ' + of(value) + ' ';
        }
        return text + ">>";
    }

    // /Length, /Filter and /DecodeParms describe how the data is stored and may differ between
    // equal documents. For an image the size, the depth and the data are passed over too, but its
    // colour space, /Decode and /SMask still count.
    std::string stream(QPDFObjectHandle object)
    {
        const bool image = object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
        std::set<std::string> leftOut{"/Length", "/Filter", "/DecodeParms"};
        if (image)
            leftOut.insert({"/Width", "/Height", "/BitsPerComponent"});
        // Built before the return for images, so the walk also goes into a soft mask or a colour
        // space.
        const std::string text = "stream " + dictionary(object.getDict(), leftOut);
        if (image)
            return text;
        // Undoes general-purpose filters such as Flate, so the same content compressed differently
        // gives the same text.
        const std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_generalized);
        return text + ' ' + std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    }

    // Numbers given so far, by object identity. They last as long as the reader, so each document
    // needs a fresh one.
    std::map<QPDFObjGen, int> m_numbers;
};

std::string documentText(QPDF &pdf)
{
    DocumentText reader;
    // One reader serves both walks, so an object reached from the catalog and from /Info carries a
    // single number. A missing /Info reads as null.
    return reader.of(pdf.getTrailer().getKey("/Root")) + reader.of(pdf.getTrailer().getKey("/Info"));
}

// Relies on the page having its own /Resources with the image under /Im, as onePagePdf writes it.
QPDFObjectHandle firstImage(QPDF &pdf)
{
    return QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im");
}

// Each case goes through a survey of the source, the reduction and a reading of the written file.
// The outcome is judged in three ways: the image's own entries, the text of everything else, and
// where possible the rendered page.
TEST(ImagesInPlaceTest, ReducesEachKindOfImageAndChangesNothingElse)
{
    const std::string rgb = photoSamples(600, 3);
    const std::string cmyk = photoSamples(600, 4);
    const std::string mask = photoSamples(600, 1);
    std::string palette; // two 4-bit indices a byte: the grey samples' upper halves
    // The first sample of a pair fills the high half: 0xA7 and 0x3C give 0xA3. A row has 600
    // samples, an even number, so it ends on a whole byte and needs no padding.
    for (std::size_t sample = 0; sample < mask.size(); sample += 2)
        palette += char((quint8(mask[sample]) & 0xF0) | (quint8(mask[sample + 1]) >> 4));
    // A ramp: samples taken a little apart by the renderer and by the reduction differ a little.
    QByteArray paletteColours = "<";
    // Sixteen greys from 0 to 255 in steps of 17; index 10 becomes the three bytes AA AA AA.
    for (int index = 0; index < 16; ++index)
        paletteColours += QByteArray(3, char(index * 0x11)).toHex() + ' ';
    paletteColours += '>';
    const struct
    {
        const char *name;
        QByteArray pdf;
        // The side expected after the reduction; 200 belongs to the one image that is left alone.
        int side;
        const char *filter;
        int bits;
    } cases[] = {
        {"RGB JPEG", onePagePdf(imageObject(600, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg(rgb, 600, 3))),
         150, "/DCTDecode", 8},
        {"grey Flate", onePagePdf(imageObject(600, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", flate(mask))),
         150, "/DCTDecode", 8},
        {"soft mask", onePagePdf(imageObject(600, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /SMask 6 0 R", flate(rgb)),
                                 {imageObject(600, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", flate(mask))}),
         150, "/DCTDecode", 8},
        {"palette", onePagePdf(imageObject(600, "/ColorSpace [/Indexed /DeviceRGB 15 " + paletteColours + "] /BitsPerComponent 4 /Filter /FlateDecode",
                                           flate(palette))),
         150, "/FlateDecode", 4},
        {"CMYK JPEG, inverted as Photoshop writes it",
         onePagePdf(imageObject(600, "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0]",
                                jpeg(cmyk, 600, 4))),
         150, "/DCTDecode", 8},
        {"below the threshold", onePagePdf(imageObject(200, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", flate(photoSamples(200, 3)))),
         200, "/FlateDecode", 8},
    };
    const testfiles::ScratchDir scratch;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = scratch.filePath(QStringLiteral("source.pdf"));
        const QString result = scratch.filePath(QStringLiteral("result.pdf"));
        // The cases share one path, and a result left by the previous case would pass for this
        // one's.
        QFile::remove(result);
        testfiles::writeFile(source, c.pdf);
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        // Taken before the reduction, which works on this same open document.
        const std::string before = documentText(pdf);
        const SurveyedSource surveyed = surveySource(pdf, c.pdf.size());

        const InPlaceResult shrunk = shrinkInPlace(pdf, surveyed.placements, imageTargetsFor(QStringLiteral("/ebook")),
                                                   result, {}, surveyed.pageTexts);

        // At 200 dpi the small image lies below the 225 dpi up to which images are kept. With
        // nothing reduced no file may be written either.
        const bool reduced = c.side != 200;
        // A soft mask is not counted apart from its image, so the case with two image streams also
        // gives 1.
        EXPECT_EQ(shrunk.imagesReduced, reduced ? 1 : 0);
        EXPECT_EQ(shrunk.written, reduced);
        ASSERT_EQ(QFileInfo::exists(result), reduced);
        if (!reduced)
            continue;
        EXPECT_EQ(shrunk.check.result, RestoreResult::Restored) << shrunk.check.error;
        // A side of 150 instead of 600 leaves a sixteenth of the samples, so a quarter of the file
        // size gives ample room for the other objects.
        EXPECT_LT(QFileInfo(result).size(), c.pdf.size() / 4);
        QPDF written;
        written.processFile(QFile::encodeName(result).constData());
        QPDFObjectHandle image = firstImage(written);
        EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), c.side);
        EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), c.side);
        EXPECT_EQ(image.getDict().getKey("/Filter").unparse(), c.filter);
        EXPECT_EQ(image.getDict().getKey("/BitsPerComponent").getIntValue(), c.bits);
        // A missing key reads as null, which is no stream, so the check applies to the soft mask
        // case alone.
        QPDFObjectHandle softMask = image.getDict().getKey("/SMask");
        if (softMask.isStream()) {
            EXPECT_EQ(softMask.getDict().getKey("/Width").getIntValue(), c.side) << "the mask goes with its image";
        }
        // /Decode is part of this text, so the inverted CMYK image must keep its array: without it
        // the colours would come out reversed.
        EXPECT_EQ(documentText(written), before);
#ifndef Q_OS_WIN // the Windows build's Ghostscript writes PDF alone, and renders nothing
        // The comparison above skips image data, so rendering is what shows whether the new
        // samples still give the same picture.
        const QList<QImage> sourcePages = testpdfs::renderPages(source, false);
        const QList<QImage> resultPages = testpdfs::renderPages(result, false);
        ASSERT_EQ(sourcePages.size(), 1);
        ASSERT_EQ(resultPages.size(), 1);
        EXPECT_LT(testpdfs::differingShare(sourcePages.front(), resultPages.front()), 0.01) << "looks as it did";
#endif
    }
}

// Objects go into object streams only where the version allows them, as in Ghostscript's results,
// which keep the compatibility it is asked for.
TEST(ImagesInPlaceTest, ObjectsStoredAnewArePackedWhereTheVersionAllowsAndChangeNothingElse)
{
    const testfiles::ScratchDir scratch;
    // Object streams came with PDF 1.5, so the two versions lie on either side of that limit.
    for (const QByteArray version : {"1.5", "1.4"}) {
        SCOPED_TRACE(version.toStdString());
        const QString source = scratch.filePath(QStringLiteral("source-%1.pdf").arg(QString::fromLatin1(version)));
        const QString result = scratch.filePath(QStringLiteral("result-%1.pdf").arg(QString::fromLatin1(version)));
        testpdfs::makeLooselyStoredPdf(source, 30, version);
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        const std::string before = documentText(pdf);
        const SurveyedSource surveyed = surveySource(pdf, QFileInfo(source).size());

        // The wider scope makes it worth writing a file without any image reduced, where the call
        // in the test above writes none.
        const InPlaceResult stored = shrinkInPlace(pdf, surveyed.placements, imageTargetsFor(QStringLiteral("/ebook")),
                                                   result, {}, surveyed.pageTexts, InPlaceScope::ImagesAndObjects);

        EXPECT_EQ(stored.imagesReduced, 0);
        ASSERT_TRUE(stored.written);
        EXPECT_EQ(stored.check.result, RestoreResult::Restored) << stored.check.error;
        EXPECT_LT(QFileInfo(result).size(), QFileInfo(source).size() / 2);
        QPDF written;
        written.processFile(QFile::encodeName(result).constData());
        // Packing must not raise the version to make object streams possible.
        EXPECT_EQ(written.getPDFVersion(), version.toStdString());
        int packedObjects = 0;
        // Type 2 marks a cross-reference entry whose object lies inside an object stream, so the
        // sum counts the packed objects.
        for (const auto &[object, entry] : written.getXRefTable())
            packedObjects += entry.getType() == 2;
        if (version == "1.5")
            EXPECT_GT(packedObjects, 30) << "the pages at least";
        else
            EXPECT_EQ(packedObjects, 0);
        QPDFObjectHandle firstPage = QPDFPageDocumentHelper(written).getAllPages().front().getObjectHandle();
        // Page content has to come out compressed in both versions, as stream compression does not
        // depend on object streams.
        EXPECT_EQ(firstPage.getKey("/Contents").getDict().getKey("/Filter").unparse(), "/FlateDecode");
        EXPECT_EQ(documentText(written), before);
    }
}

} // namespace
