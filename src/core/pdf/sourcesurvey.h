// What a source is made of, as far as a rewrite could shrink it: its images with the resolution at
// which the pages place them, its fonts, how its streams are compressed and how its objects are
// stored. Read in the same pass over the pages' content that reads their text.
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

class QDataStream;
class QPDF;

namespace tarvelo {

// How an image's samples are stored.
enum class ImageEncoding { None, Flate, Lzw, RunLength, Dct, Jpx, Jbig2, Ccitt, Other };

// Ghostscript sorts images by their colour space alone: one component is grey (black and white
// at one bit), a palette counts as colour whatever it holds.
enum class ImageColour { BlackAndWhite, Grey, Colour };

struct SurveyedImage
{
    int width = 0;
    int height = 0;
    int bitsPerComponent = 0;
    int components = 0;
    ImageColour colour = ImageColour::Colour;
    ImageEncoding encoding = ImageEncoding::None;
    bool palette = false;
    qint64 bytes = 0; // as stored
    // Pixels per inch where the pages place it largest; 0 when no page's content draws it.
    double resolution = 0;

    qint64 pixels() const { return qint64(width) * height; }
};

enum class FontKind { Type1, Type1C, TrueType, OpenType, Type3, CIDType0, CIDType0C, CIDType2, Other };

struct SurveyedFont
{
    FontKind kind = FontKind::Other;
    bool embedded = false;
    bool subset = false; // its name carries a subset tag ("ABCDEF+Name")
    // Of the embedded font program, as stored; 0 where an earlier font uses the same program.
    qint64 programBytes = 0;
    QString name; // without its subset tag: subsets of one font share it
};

struct SourceSurvey
{
    // Whether every page's content could be read; a survey that could not read them tells too
    // little to predict anything from.
    bool contentRead = false;
    qint64 fileBytes = 0;
    int pages = 0;
    int objects = 0;
    int objectsInObjectStreams = 0;
    bool crossReferenceStream = false;
    bool objectStreamsAllowed = false; // by its version or its own object streams, in a rewrite
    int streams = 0;
    qint64 streamBytes = 0;
    // Streams other than images and font programs that are stored without any filter.
    qint64 unfilteredBytes = 0;
    // The largest images in detail (up to largestImagesListed), the rest only counted.
    std::vector<SurveyedImage> images;
    int otherImages = 0;
    qint64 otherImageBytes = 0;
    std::vector<SurveyedFont> fonts;
    // The pages' content as read (a form's as often as it is drawn): its decoded bytes, its
    // operators, and those of them that only set the graphics state or build paths.
    qint64 contentBytes = 0;
    qint64 contentOperators = 0;
    qint64 stateOperators = 0;
    qint64 pathOperators = 0;
    qint64 repeatedSettings = 0; // settings that change nothing, and states saved only to be restored
};

// Images beyond this many are only counted: a message between processes stays small, and the
// smallest images of a document full of them tell nothing that the largest do not.
inline constexpr int largestImagesListed = 1000;

// Every image a page draws, by its object, with its resolution where the pages place it largest.
using ImagePlacements = std::map<QPDFObjGen, double>;

// The survey, and each page's text as readPageTexts reads it when the content could be read.
struct SurveyedSource
{
    SourceSurvey survey;
    QStringList pageTexts;
    ImagePlacements placements; // of every image, also those beyond largestImagesListed
};

// An image XObject's size, samples and storage; its resolution is left for the pages to tell.
SurveyedImage surveyImage(QPDFObjectHandle image);

// Reads pdf's objects and every page's content once. Content it cannot read leaves
// contentRead false and pageTexts empty, and is no error here: the restoring reads it again and
// reports it there. Throws what qpdf throws for objects it cannot read.
SurveyedSource surveySource(QPDF &pdf, qint64 fileBytes);
// The part of surveySource that reads pdf's objects without any page's content: its images
// (with no resolution), fonts, streams and objects, and the pages as counted by its check.
// contentRead stays false. Throws what qpdf throws for objects it cannot read.
SourceSurvey surveyObjects(QPDF &pdf, qint64 fileBytes, int pages);

QDataStream &operator<<(QDataStream &stream, const SourceSurvey &survey);
QDataStream &operator>>(QDataStream &stream, SourceSurvey &survey);

// For logs that a later fit of the prediction reads.
QJsonObject surveyJson(const SourceSurvey &survey);

} // namespace tarvelo
