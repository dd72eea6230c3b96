// Surveying a source's images, fonts, streams and objects with qpdf.
#include "pdf/sourcesurvey.h"

#include "pdf/qpdffile.h"
#include "text/textextraction.h"

#include <QDataStream>
#include <QJsonArray>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace tarvelo {

namespace {

// Takes the full filter names and their short forms alike, so /Fl and /FlateDecode both give
// Flate. A name that is not in the table, such as /ASCII85Decode, gives Other, not None: None is
// left for streams without a filter, which countStream relies on to add up unfiltered bytes.
ImageEncoding encodingNamed(const std::string &filter)
{
    static const std::map<std::string, ImageEncoding> encodings{
        {"/FlateDecode", ImageEncoding::Flate}, {"/Fl", ImageEncoding::Flate},
        {"/LZWDecode", ImageEncoding::Lzw},     {"/LZW", ImageEncoding::Lzw},
        {"/RunLengthDecode", ImageEncoding::RunLength}, {"/RL", ImageEncoding::RunLength},
        {"/DCTDecode", ImageEncoding::Dct},     {"/DCT", ImageEncoding::Dct},
        {"/JPXDecode", ImageEncoding::Jpx},     {"/JBIG2Decode", ImageEncoding::Jbig2},
        {"/CCITTFaxDecode", ImageEncoding::Ccitt}, {"/CCF", ImageEncoding::Ccitt},
    };
    const auto found = encodings.find(filter);
    return found == encodings.end() ? ImageEncoding::Other : found->second;
}

// The last filter decides the samples' form: the ones before it (ASCII85, say) only wrap it.
ImageEncoding encodingOf(QPDFObjectHandle filter)
{
    // Of [/ASCII85Decode /DCTDecode] this keeps /DCTDecode, hence Dct. An empty array stays an
    // array, is no name, and so ends as None like a missing /Filter.
    if (filter.isArray() && filter.getArrayNItems() > 0)
        filter = filter.getArrayItem(filter.getArrayNItems() - 1);
    return filter.isName() ? encodingNamed(filter.getName()) : ImageEncoding::None;
}

// Components of a colour space, and whether it is a palette; 0 components where it is not known.
struct ColourSpace
{
    int components = 0;
    bool palette = false;
};

// Judges by the space's name or the first element of its array alone. Anything not recognised,
// /Pattern for one, gives 0 components, which surveyImage then treats as colour.
ColourSpace colourSpaceOf(QPDFObjectHandle space)
{
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/G")
            return {1};
        if (name == "/DeviceRGB" || name == "/RGB")
            return {3};
        if (name == "/DeviceCMYK" || name == "/CMYK")
            return {4};
        return {};
    }
    if (!space.isArray() || space.getArrayNItems() == 0 || !space.getArrayItem(0).isName())
        return {};
    const std::string family = space.getArrayItem(0).getName();
    // An array of one element leaves this handle empty. The families below that need a parameter
    // test its type first, so they fall through to the unknown result.
    QPDFObjectHandle parameter = space.getArrayNItems() > 1 ? space.getArrayItem(1) : QPDFObjectHandle();
    // Samples of a palette image are indexes, one per pixel, whatever the base space has. The flag
    // keeps that single component from being taken for a grey level.
    if (family == "/Indexed" || family == "/I")
        return {1, true};
    // An ICC profile's component count stands in the profile stream's own dictionary. Without an
    // integer /N the space counts as unknown.
    if (family == "/ICCBased" && parameter.isStream() && parameter.getDict().getKey("/N").isInteger())
        return {int(parameter.getDict().getKey("/N").getIntValue())};
    if (family == "/CalGray" || family == "/Separation")
        return {1};
    if (family == "/CalRGB" || family == "/Lab")
        return {3};
    // The second element lists the colorants, so its length is the component count: [/DeviceN
    // [/Cyan /Gold] ...] gives 2.
    if (family == "/DeviceN" && parameter.isArray())
        return {parameter.getArrayNItems()};
    return {};
}

// The size as stored, before any filter is undone, so nothing has to be decoded. A /Length that is
// missing or no integer counts as 0.
qint64 storedBytes(QPDFObjectHandle stream)
{
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    return length.isInteger() ? qint64(length.getIntValue()) : 0;
}

// Gives 0 both for a missing entry and for one that is not an integer; callers cannot tell these
// from a real 0.
int integerEntry(QPDFObjectHandle dictionary, const char *key)
{
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isInteger() ? int(value.getIntValue()) : 0;
}

} // namespace

// Reads only the image's dictionary, never its samples; the argument must be a stream. The
// resolution is not set here, since it depends on where pages place the image: Surveyor::readPages
// fills it in.
SurveyedImage surveyImage(QPDFObjectHandle image)
{
    QPDFObjectHandle dictionary = image.getDict();
    SurveyedImage surveyed;
    surveyed.width = integerEntry(dictionary, "/Width");
    surveyed.height = integerEntry(dictionary, "/Height");
    surveyed.encoding = encodingOf(dictionary.getKey("/Filter"));
    surveyed.bytes = storedBytes(image);
    // A stencil mask has one bit per sample and no colour space, and may leave /BitsPerComponent
    // out. Without this early return it would come out with 0 components and be classed as colour.
    if (dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue()) {
        surveyed.bitsPerComponent = 1;
        surveyed.components = 1;
        surveyed.colour = ImageColour::BlackAndWhite;
        return surveyed;
    }
    const ColourSpace space = colourSpaceOf(dictionary.getKey("/ColorSpace"));
    // JPEG 2000 may carry its colour space inside its own data.
    surveyed.bitsPerComponent = surveyed.encoding == ImageEncoding::Jpx && !dictionary.hasKey("/BitsPerComponent")
        ? 8
        : integerEntry(dictionary, "/BitsPerComponent");
    surveyed.components = space.components;
    surveyed.palette = space.palette;
    // Only a known single component without a palette can be grey. /DeviceGray with 1 bit is black
    // and white and with 8 bits grey, while a 1-bit /Indexed image and one of unknown space both
    // count as colour.
    if (space.palette || space.components != 1)
        surveyed.colour = ImageColour::Colour;
    else
        surveyed.colour = surveyed.bitsPerComponent == 1 ? ImageColour::BlackAndWhite : ImageColour::Grey;
    return surveyed;
}

namespace {

// Pixels per inch of an image whose unit square placement maps onto the page; 0 for a placement
// that shows nothing.
double resolutionOf(const SurveyedImage &image, const QPDFMatrix &placement)
{
    // The matrix takes the unit square's sides to (a, b) and (c, d), so their lengths are the
    // drawn width and height in points even when the image is rotated or mirrored.
    const double width = std::hypot(placement.a, placement.b);
    const double height = std::hypot(placement.c, placement.d);
    if (width <= 0 || height <= 0)
        return 0;
    // 72 points make an inch. 600 by 600 pixels drawn 144 points wide and 72 high give 300 and 600
    // pixels per inch; the lower figure, 300, is returned, that of the more stretched direction.
    return std::min(image.width * 72.0 / width, image.height * 72.0 / height);
}

// A Type 0 font has no descriptor of its own; it hangs on its descendant, so that one is looked at
// instead. The result may be empty or null, which fontProgramOf accepts.
QPDFObjectHandle descriptorOf(QPDFObjectHandle font)
{
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        font = descendants.isArray() && descendants.getArrayNItems() > 0 ? descendants.getArrayItem(0) : QPDFObjectHandle();
    }
    return font.isDictionary() ? font.getKey("/FontDescriptor") : QPDFObjectHandle();
}

// The key depends on the program's format, so all three are tried and the first that holds a
// stream wins. An empty handle means the font is not embedded.
QPDFObjectHandle fontProgramOf(QPDFObjectHandle descriptor)
{
    if (!descriptor.isDictionary())
        return {};
    for (const char *key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        if (QPDFObjectHandle program = descriptor.getKey(key); program.isStream())
            return program;
    }
    return {};
}

// Combines the font's /Subtype with that of its embedded program. A font that is not embedded has
// no program type and gets the plain kind: Type1 rather than Type1C, CIDType0 rather than
// CIDType0C.
FontKind kindOf(QPDFObjectHandle font, QPDFObjectHandle program)
{
    QPDFObjectHandle programType = program.isStream() ? program.getDict().getKey("/Subtype") : QPDFObjectHandle();
    // Asked first because an OpenType program may sit under a simple font as well as under a Type
    // 0 one; the tests below would name it after the font dictionary instead.
    if (programType.isNameAndEquals("/OpenType"))
        return FontKind::OpenType;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Type1") || subtype.isNameAndEquals("/MMType1"))
        return programType.isNameAndEquals("/Type1C") ? FontKind::Type1C : FontKind::Type1;
    if (subtype.isNameAndEquals("/TrueType"))
        return FontKind::TrueType;
    if (subtype.isNameAndEquals("/Type3"))
        return FontKind::Type3;
    if (!subtype.isNameAndEquals("/Type0"))
        return FontKind::Other;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle descendant = descendants.isArray() && descendants.getArrayNItems() > 0
        ? descendants.getArrayItem(0)
        : QPDFObjectHandle();
    if (!descendant.isDictionary())
        return FontKind::Other;
    if (descendant.getKey("/Subtype").isNameAndEquals("/CIDFontType2"))
        return FontKind::CIDType2;
    return programType.isNameAndEquals("/CIDFontType0C") ? FontKind::CIDType0C : FontKind::CIDType0;
}

// "ABCDEF+Times-Roman": six capital letters and a plus sign.
bool hasSubsetTag(const std::string &name) // with its slash
{
    // With the slash at index 0, the letters take 1 to 6 and the plus sign 7. More than 8
    // characters means that some name follows the tag: "/ABCDEF+" alone does not pass. The size
    // test must come first, as it guards name[7] and the range.
    return name.size() > 8 && name[7] == '+'
        && std::all_of(name.begin() + 1, name.begin() + 7, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Several fonts may share one program. programsSeen lets only the first of them carry its bytes,
// so the sum over all fonts counts each program once; the later ones are still marked embedded,
// with 0 bytes. readObjects also uses the filled set to recognise font programs among the streams.
SurveyedFont surveyedFont(QPDFObjectHandle font, QPDFObjectHandle program, std::set<QPDFObjGen> &programsSeen)
{
    QPDFObjectHandle baseFont = font.getKey("/BaseFont");
    const std::string name = baseFont.isName() ? baseFont.getName() : std::string();
    const bool subset = hasSubsetTag(name);
    const bool embedded = program.isStream();
    const bool firstUse = embedded && programsSeen.insert(program.getObjGen()).second;
    // Cuts "/ABCDEF+Times" at 8 and "/Times" at 1, leaving "Times" both times. The minimum is for
    // a font without /BaseFont: substr(1) on an empty string would throw.
    return {kindOf(font, program), embedded, subset, firstUse ? storedBytes(program) : 0,
            QString::fromStdString(name.substr(subset ? 8 : std::min<std::size_t>(name.size(), 1)))};
}

// The fonts a document's pages may use; a CIDFont counts as part of the Type 0 font above it.
bool isTopLevelFont(QPDFObjectHandle object)
{
    if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font"))
        return false;
    // Descendants are reached through their Type 0 font by descriptorOf and kindOf; listing them
    // here too would show one font twice.
    QPDFObjectHandle subtype = object.getKey("/Subtype");
    return !subtype.isNameAndEquals("/CIDFontType0") && !subtype.isNameAndEquals("/CIDFontType2");
}

// Gathers one survey, to be used once: run and runOverObjects each move the result out. Objects
// come first, since they fill the image list and its index; pages follow, finding images through
// that index; the cut to the largest images comes last, because it reorders the list and makes the
// index invalid.
class Surveyor
{
public:
    Surveyor(QPDF &pdf, qint64 fileBytes) : m_pdf(pdf) { m_survey.fileBytes = fileBytes; }

    SurveyedSource run()
    {
        readObjects();
        QStringList texts = readPages();
        // Must be collected before keepLargestImages, while the index still fits the list. So it
        // covers images that the survey later only sums up. Images without a resolution, those no
        // page was seen to draw, are left out.
        ImagePlacements placements;
        for (const auto &[objGen, index] : m_imageIndex) {
            if (m_survey.images[index].resolution > 0)
                placements.emplace(objGen, m_survey.images[index].resolution);
        }
        keepLargestImages(m_survey);
        return {std::move(m_survey), std::move(texts), std::move(placements)};
    }

    // The quick way: page contents are not read, so the page count has to be given, and image
    // resolutions and content figures are not filled in.
    SourceSurvey runOverObjects(int pages)
    {
        readObjects();
        m_survey.pages = pages;
        keepLargestImages(m_survey);
        // A member is not moved on return by itself; without std::move the whole survey would be
        // copied.
        return std::move(m_survey);
    }

private:
    // Goes over the objects twice. The first pass finds the fonts and so the set of their
    // programs; only then can the second tell a font program from other streams, since a program
    // may come before its font in the object list.
    void readObjects()
    {
        std::set<QPDFObjGen> fontPrograms;
        const std::vector<QPDFObjectHandle> objects = m_pdf.getAllObjects();
        m_survey.objects = int(objects.size());
        for (const QPDFObjectHandle &object : objects) {
            if (isTopLevelFont(object))
                m_survey.fonts.push_back(surveyedFont(object, fontProgramOf(descriptorOf(object)), fontPrograms));
        }
        for (QPDFObjectHandle object : objects) {
            if (object.isStream())
                countStream(object, fontPrograms.contains(object.getObjGen()));
        }
        // Type 2 entries of the cross-reference table are objects kept inside object streams.
        for (const auto &[objGen, entry] : m_pdf.getXRefTable()) {
            if (entry.getType() == 2)
                ++m_survey.objectsInObjectStreams;
        }
        // In a document with a cross-reference stream, that stream's dictionary serves as the
        // trailer, and its /Type is /XRef. A classic trailer has no such entry.
        m_survey.crossReferenceStream = m_pdf.getTrailer().getKey("/Type").isNameAndEquals("/XRef");
        m_survey.objectStreamsAllowed = allowsObjectStreams(m_pdf);
    }

    // Each stream enters the totals, but only the rest, neither image, font program nor metadata,
    // can count as unfiltered. One wrapped in ASCII85 alone has a filter and is not counted there.
    void countStream(QPDFObjectHandle stream, bool isFontProgram)
    {
        const qint64 bytes = storedBytes(stream);
        ++m_survey.streams;
        m_survey.streamBytes += bytes;
        QPDFObjectHandle dictionary = stream.getDict();
        if (dictionary.getKey("/Subtype").isNameAndEquals("/Image")) {
            // Taken before the push_back below, the size is the very position the new image will
            // get.
            m_imageIndex[stream.getObjGen()] = m_survey.images.size();
            m_survey.images.push_back(surveyImage(stream));
        } else if (!isFontProgram && !dictionary.getKey("/Type").isNameAndEquals("/Metadata")
                   && encodingOf(dictionary.getKey("/Filter")) == ImageEncoding::None) {
            // XMP stays uncompressed in Ghostscript's output too, so that tools can find it.
            m_survey.unfilteredBytes += bytes;
        }
    }

    // Gets texts, image placements and operator counts in one pass over the pages. An exception on
    // one page gives up the text of all: the list comes back empty and contentRead is not set. The
    // counts gather in a local tally, so a partial sum never reaches the survey.
    QStringList readPages()
    {
        const ImagePlacementHandler onImage = [this](QPDFObjectHandle image, const QPDFMatrix &placement) {
            const auto found = m_imageIndex.find(image.getObjGen());
            // Images that countStream did not register have no entry to write to and are passed
            // over.
            if (found == m_imageIndex.end())
                return;
            SurveyedImage &surveyed = m_survey.images[found->second];
            const double resolution = resolutionOf(surveyed, placement);
            // Keeps the lowest resolution, that of the largest placement, because 0 stands for
            // none yet. An image drawn at 300, 150 and 600 pixels per inch ends at 150. Placements
            // that show nothing give 0 and are ignored.
            if (resolution > 0 && (surveyed.resolution == 0 || resolution < surveyed.resolution))
                surveyed.resolution = resolution;
        };
        QStringList texts;
        ContentTally content;
        try {
            PageTextReader reader(m_pdf);
            m_survey.pages = int(reader.pageCount());
            texts.reserve(reader.pageCount());
            for (qsizetype page = 0; page < reader.pageCount(); ++page)
                texts.append(reader.textOf(page, onImage, &content));
        } catch (const std::exception &) {
            return {};
        }
        // Set only once every page has been read, so it vouches for the figures below.
        m_survey.contentRead = true;
        m_survey.contentBytes = content.bytes;
        m_survey.contentOperators = content.operators;
        m_survey.stateOperators = content.stateOperators;
        m_survey.pathOperators = content.pathOperators;
        m_survey.repeatedSettings = content.repeatedSettings;
        return texts;
    }

    // Bounds the list, while the number and bytes of the images dropped stay in the survey. It
    // must run after all use of m_imageIndex.
    static void keepLargestImages(SourceSurvey &survey)
    {
        std::vector<SurveyedImage> &images = survey.images;
        if (images.size() <= std::size_t(largestImagesListed))
            return;
        // Only splits the list: the largest images move to the front, in no particular order. That
        // is cheaper than a full sort, but readers of the survey must not expect images sorted by
        // size or in document order.
        std::nth_element(images.begin(), images.begin() + largestImagesListed, images.end(),
                         [](const SurveyedImage &one, const SurveyedImage &other) { return one.bytes > other.bytes; });
        for (auto image = images.begin() + largestImagesListed; image != images.end(); ++image) {
            ++survey.otherImages;
            survey.otherImageBytes += image->bytes;
        }
        images.resize(largestImagesListed);
    }

    // Held by reference, so the document must outlive the surveyor.
    QPDF &m_pdf;
    SourceSurvey m_survey;
    // From an image's object number to its position in m_survey.images. Positions stay right while
    // the vector grows, where pointers would not.
    std::map<QPDFObjGen, std::size_t> m_imageIndex;
};

// Needs an enum that counts up from 0 without gaps, with last as its greatest value. A number
// outside that range marks the stream corrupt, yet is still stored, so the value counts only while
// the stream's status is good.
template <typename Enum>
void readEnum(QDataStream &stream, Enum &value, Enum last)
{
    qint32 read = 0;
    stream >> read;
    if (read < 0 || read > qint32(last))
        stream.setStatus(QDataStream::ReadCorruptData);
    value = Enum(read);
}

// A list's length that the message could really hold; a larger one is garbage.
template <typename Item>
bool readLength(QDataStream &stream, std::vector<Item> &items)
{
    qint32 count = 0;
    stream >> count;
    // Checked before the resize, so that a garbled count cannot ask for a huge allocation; a
    // negative one would turn into an enormous size_t. 1048576 items still pass, 1048577 do not.
    if (count < 0 || count > (1 << 20)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    items.resize(std::size_t(count));
    return true;
}

// The words stand in the order of the enum's values, which index them directly. A value added or
// moved in ImageEncoding needs the same change here. colourWord and fontKindWord work alike.
const char *encodingWord(ImageEncoding encoding)
{
    static const char *const words[] = {"none", "flate", "lzw", "run-length", "dct", "jpx", "jbig2", "ccitt", "other"};
    return words[int(encoding)];
}

const char *colourWord(ImageColour colour)
{
    static const char *const words[] = {"black-and-white", "grey", "colour"};
    return words[int(colour)];
}

const char *fontKindWord(FontKind kind)
{
    static const char *const words[] = {"type1", "type1c", "truetype", "opentype", "type3",
                                        "cid-type0", "cid-type0c", "cid-truetype", "other"};
    return words[int(kind)];
}

} // namespace

// The full survey, with the page texts and image placements found along the way, so that callers
// need not read the pages again for them.
SurveyedSource surveySource(QPDF &pdf, qint64 fileBytes)
{
    return Surveyor(pdf, fileBytes).run();
}

SourceSurvey surveyObjects(QPDF &pdf, qint64 fileBytes, int pages)
{
    return Surveyor(pdf, fileBytes).runOverObjects(pages);
}

// Order and widths are the format: the operator>> below must read exactly the same sequence.
// Counts and enums go out as qint32, and each list is preceded by its length. A field added here
// must be added there at the same place.
QDataStream &operator<<(QDataStream &stream, const SourceSurvey &survey)
{
    stream << survey.contentRead << survey.fileBytes << qint32(survey.pages) << qint32(survey.objects)
           << qint32(survey.objectsInObjectStreams) << survey.crossReferenceStream << survey.objectStreamsAllowed
           << qint32(survey.streams)
           << survey.streamBytes << survey.unfilteredBytes << qint32(survey.otherImages) << survey.otherImageBytes;
    stream << qint32(survey.images.size());
    for (const SurveyedImage &image : survey.images)
        stream << qint32(image.width) << qint32(image.height) << qint32(image.bitsPerComponent) << qint32(image.components)
               << qint32(image.colour) << qint32(image.encoding) << image.palette << image.bytes << image.resolution;
    stream << qint32(survey.fonts.size());
    for (const SurveyedFont &font : survey.fonts)
        stream << qint32(font.kind) << font.embedded << font.subset << font.programBytes << font.name;
    stream << survey.contentBytes << survey.contentOperators << survey.stateOperators << survey.pathOperators
           << survey.repeatedSettings;
    return stream;
}

// Reports trouble only through the stream's status, which the caller has to check before using the
// survey; what was read up to then stays in it.
QDataStream &operator>>(QDataStream &stream, SourceSurvey &survey)
{
    qint32 pages = 0, objects = 0, inObjectStreams = 0, streams = 0, otherImages = 0;
    stream >> survey.contentRead >> survey.fileBytes >> pages >> objects >> inObjectStreams
        >> survey.crossReferenceStream >> survey.objectStreamsAllowed >> streams >> survey.streamBytes
        >> survey.unfilteredBytes >> otherImages >> survey.otherImageBytes;
    survey.pages = pages;
    survey.objects = objects;
    survey.objectsInObjectStreams = inObjectStreams;
    survey.streams = streams;
    survey.otherImages = otherImages;
    // A refused length skips the items, since nothing after it can be matched to fields any more;
    // the status is already set to corrupt.
    if (readLength(stream, survey.images)) {
        for (SurveyedImage &image : survey.images) {
            qint32 width = 0, height = 0, bits = 0, components = 0;
            stream >> width >> height >> bits >> components;
            image.width = width;
            image.height = height;
            image.bitsPerComponent = bits;
            image.components = components;
            readEnum(stream, image.colour, ImageColour::Colour);
            readEnum(stream, image.encoding, ImageEncoding::Other);
            stream >> image.palette >> image.bytes >> image.resolution;
        }
    }
    if (readLength(stream, survey.fonts)) {
        for (SurveyedFont &font : survey.fonts) {
            readEnum(stream, font.kind, FontKind::Other);
            stream >> font.embedded >> font.subset >> font.programBytes >> font.name;
        }
    }
    stream >> survey.contentBytes >> survey.contentOperators >> survey.stateOperators >> survey.pathOperators
        >> survey.repeatedSettings;
    return stream;
}

// Writes the survey for reading outside the program; nothing here reads it back. The keys and
// words are therefore its interface.
QJsonObject surveyJson(const SourceSurvey &survey)
{
    QJsonArray images;
    // The resolution is rounded to one decimal: 203.27 becomes 2032.7, then 2033, then 203.3. An
    // image never seen on a page shows 0.
    for (const SurveyedImage &image : survey.images) {
        images.append(QJsonObject{{QStringLiteral("width"), image.width},
                                  {QStringLiteral("height"), image.height},
                                  {QStringLiteral("bits"), image.bitsPerComponent},
                                  {QStringLiteral("components"), image.components},
                                  {QStringLiteral("colour"), QLatin1StringView(colourWord(image.colour))},
                                  {QStringLiteral("palette"), image.palette},
                                  {QStringLiteral("encoding"), QLatin1StringView(encodingWord(image.encoding))},
                                  {QStringLiteral("bytes"), image.bytes},
                                  {QStringLiteral("dpi"), std::round(image.resolution * 10) / 10}});
    }
    QJsonArray fonts;
    for (const SurveyedFont &font : survey.fonts) {
        fonts.append(QJsonObject{{QStringLiteral("kind"), QLatin1StringView(fontKindWord(font.kind))},
                                 {QStringLiteral("embedded"), font.embedded},
                                 {QStringLiteral("subset"), font.subset},
                                 {QStringLiteral("bytes"), font.programBytes},
                                 {QStringLiteral("name"), font.name}});
    }
    // "images" holds only those kept by keepLargestImages. The document's image count is its
    // length plus "other_images", and the bytes add up the same way with "other_image_bytes".
    // Where "content_read" is false, the content figures say nothing.
    return {{QStringLiteral("content_read"), survey.contentRead},
            {QStringLiteral("bytes"), survey.fileBytes},
            {QStringLiteral("pages"), survey.pages},
            {QStringLiteral("objects"), survey.objects},
            {QStringLiteral("objects_in_object_streams"), survey.objectsInObjectStreams},
            {QStringLiteral("xref_stream"), survey.crossReferenceStream},
            {QStringLiteral("object_streams_allowed"), survey.objectStreamsAllowed},
            {QStringLiteral("streams"), survey.streams},
            {QStringLiteral("stream_bytes"), survey.streamBytes},
            {QStringLiteral("unfiltered_bytes"), survey.unfilteredBytes},
            {QStringLiteral("images"), images},
            {QStringLiteral("other_images"), survey.otherImages},
            {QStringLiteral("other_image_bytes"), survey.otherImageBytes},
            {QStringLiteral("fonts"), fonts},
            {QStringLiteral("content_bytes"), survey.contentBytes},
            {QStringLiteral("content_operators"), survey.contentOperators},
            {QStringLiteral("state_operators"), survey.stateOperators},
            {QStringLiteral("path_operators"), survey.pathOperators},
            {QStringLiteral("repeated_settings"), survey.repeatedSettings}};
}

} // namespace tarvelo
