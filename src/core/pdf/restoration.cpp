// The source document with Ghostscript's page contents, checked for what readers rely on.
#include "pdf/restoration.h"

#include "pdf/foreigncopy.h"
#include "pdf/formresources.h"
#include "pdf/qpdffile.h"
#include "text/textextraction.h"
#include "text/unicodemaps.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>


#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

namespace tarvelo {

namespace {

// Apply `first`, then `second` (row vectors, as PDF multiplies).
PageTransform then(const PageTransform &first, const PageTransform &second)
{
    return {first.a * second.a + first.b * second.c,
            first.a * second.b + first.b * second.d,
            first.c * second.a + first.d * second.c,
            first.c * second.b + first.d * second.d,
            first.e * second.a + first.f * second.c + second.e,
            first.e * second.b + first.f * second.d + second.f};
}

PageTransform inverted(const PageTransform &m)
{
    const double determinant = m.a * m.d - m.b * m.c;
    const double a = m.d / determinant;
    const double b = -m.b / determinant;
    const double c = -m.c / determinant;
    const double d = m.a / determinant;
    return {a, b, c, d, -(m.e * a + m.f * c), -(m.e * b + m.f * d)};
}

double widthOf(const PageGeometry &page)
{
    return page.right - page.left;
}

double heightOf(const PageGeometry &page)
{
    return page.top - page.bottom;
}

bool isSideways(const PageGeometry &page)
{
    return page.rotation == 90 || page.rotation == 270;
}

// From user space to the page as a viewer shows it: turned clockwise by /Rotate, with the
// lower left corner of what is shown at the origin.
PageTransform userToScreen(const PageGeometry &page)
{
    const double w = widthOf(page);
    const double h = heightOf(page);
    switch (page.rotation) {
    case 90:
        return {0, -1, 1, 0, -page.bottom, w + page.left};
    case 180:
        return {-1, 0, 0, -1, w + page.left, h + page.bottom};
    case 270:
        return {0, 1, -1, 0, h + page.bottom, -page.left};
    default:
        return {1, 0, 0, 1, -page.left, -page.bottom};
    }
}

bool showsSameSize(const PageGeometry &one, const PageGeometry &other)
{
    const bool turned = isSideways(one) != isSideways(other);
    const double otherWidth = turned ? heightOf(other) : widthOf(other);
    const double otherHeight = turned ? widthOf(other) : heightOf(other);
    return std::abs(widthOf(one) - otherWidth) <= pageSizeTolerance
        && std::abs(heightOf(one) - otherHeight) <= pageSizeTolerance;
}

std::optional<PageGeometry> geometryOf(QPDFPageObjectHelper page)
{
    QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
    if (!box.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle media = box.getArrayAsRectangle();
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const long long turn = rotate.isInteger() ? (rotate.getIntValue() % 360 + 360) % 360 : 0;
    if (turn % 90 != 0)
        return std::nullopt;
    return PageGeometry{std::min(media.llx, media.urx), std::min(media.lly, media.ury),
                        std::max(media.llx, media.urx), std::max(media.lly, media.ury), int(turn)};
}

std::string matrixText(const PageTransform &m)
{
    std::string text;
    for (const double value : {m.a, m.b, m.c, m.d, m.e, m.f})
        text += QPDFObjectHandle::newReal(value + 0.0, 4, true).unparse() + ' '; // + 0.0 turns -0 into 0
    return text;
}

// Ghostscript's content streams, framed by a change of coordinates where the pages differ in it.
QPDFObjectHandle placedContents(QPDF &target, QPDFObjectHandle contents, const PageTransform &transform)
{
    if (transform.isIdentity())
        return contents;
    std::vector<QPDFObjectHandle> streams{QPDFObjectHandle::newStream(&target, "q " + matrixText(transform) + "cm\n")};
    if (contents.isArray()) {
        for (QPDFObjectHandle stream : contents.aitems())
            streams.push_back(stream);
    } else {
        streams.push_back(contents);
    }
    streams.push_back(QPDFObjectHandle::newStream(&target, "\nQ\n"));
    return QPDFObjectHandle::newArray(streams);
}

void setOrRemove(QPDFObjectHandle dictionary, const std::string &key, QPDFObjectHandle value)
{
    if (value.isNull())
        dictionary.removeKey(key);
    else
        dictionary.replaceKey(key, value);
}

// Gives a source page, now in Ghostscript's document, the contents of Ghostscript's page of the
// same number, laid where the source has them.
void giveCompressedContents(QPDF &target, QPDFPageObjectHelper page, QPDFPageObjectHelper compressedPage)
{
    const std::optional<PageGeometry> sourceGeometry = geometryOf(page);
    const std::optional<PageGeometry> compressedGeometry = geometryOf(compressedPage);
    if (!sourceGeometry || !compressedGeometry)
        throw std::runtime_error("a page has no usable MediaBox or /Rotate");
    const std::optional<PageTransform> transform = contentTransform(*sourceGeometry, *compressedGeometry);
    if (!transform)
        throw std::runtime_error("Ghostscript changed the size of a page");

    QPDFObjectHandle pageObject = page.getObjectHandle();
    QPDFObjectHandle compressedObject = compressedPage.getObjectHandle();
    QPDFObjectHandle contents = compressedObject.getKey("/Contents");
    setOrRemove(pageObject, "/Contents", contents.isNull() ? contents : placedContents(target, contents, *transform));
    setOrRemove(pageObject, "/Resources", compressedPage.getAttribute("/Resources", false));
    setOrRemove(pageObject, "/Group", compressedObject.getKey("/Group"));
}

void dropStructureReferences(std::vector<QPDFOutlineObjectHelper> items)
{
    for (QPDFOutlineObjectHelper &item : items) {
        item.getObjectHandle().removeKey("/SE");
        dropStructureReferences(item.getKids());
    }
}

// A structure tree names marked content in the old page contents, which Ghostscript does not
// carry over; kept, it would tell screen readers about content that is no longer there.
void dropStructureTree(QPDF &pdf, const std::vector<QPDFPageObjectHelper> &pages)
{
    QPDFObjectHandle catalog = pdf.getRoot();
    catalog.removeKey("/StructTreeRoot");
    catalog.removeKey("/MarkInfo");
    for (QPDFPageObjectHelper page : pages) {
        QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
        if (!annotations.isArray())
            continue;
        for (QPDFObjectHandle annotation : annotations.aitems()) {
            if (annotation.isDictionary())
                annotation.removeKey("/StructParent");
        }
    }
    QPDFOutlineDocumentHelper outline(pdf);
    dropStructureReferences(outline.getTopLevelOutlines());
}

// The keys of a source page that the result takes from Ghostscript's page, or leaves out.
bool comesFromGhostscript(const std::string &key)
{
    return key == "/Contents" || key == "/Resources" || key == "/Group" || key == "/StructParents";
}

// Keys of a plain document's catalog: Ghostscript writes each of them itself, and the comparison
// tells whether it kept what matters of them.
bool isPlainCatalogKey(const std::string &key)
{
    static const std::set<std::string> plain{"/Type", "/Pages", "/Metadata", "/Outlines", "/PageLabels"};
    return plain.count(key) > 0;
}

// The keys that only frame a page, which refer to nothing else.
bool framesThePage(const std::string &key)
{
    static const std::set<std::string> frame{"/Type", "/Parent", "/MediaBox", "/CropBox", "/BleedBox",
                                             "/TrimBox", "/ArtBox", "/Rotate", "/UserUnit"};
    return frame.count(key) > 0;
}

// The resource names a content stream uses, found by qpdf's tokenizer, which knows inline images.
class ResourceNames : public QPDFObjectHandle::TokenFilter
{
public:
    void handleToken(const QPDFTokenizer::Token &token) override
    {
        if (token.getType() == QPDFTokenizer::tt_name)
            m_names.insert(token.getValue());
        m_readable = m_readable && token.getType() != QPDFTokenizer::tt_bad;
    }

    bool readable() const { return m_readable; }
    bool contains(const std::string &name) const { return m_names.count(name) > 0; }

private:
    std::set<std::string> m_names;
    bool m_readable = true;
};

// A form without resources of its own draws with those of the form that draws it, whose names
// then cannot be told from its content alone.
bool drawsFormsOfItsResources(QPDFObjectHandle resources)
{
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return false;
    for (const std::string &name : xobjects.getKeys()) {
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (xobject.isFormXObject() && !xobject.getDict().getKey("/Resources").isDictionary())
            return true;
    }
    return false;
}

// The appearance's resources without the names its own content does not use, as a copy: they may
// be the page's. Forms it draws keep theirs: qpdf's removeUnreferencedResources trims those too, on
// every appearance again, which took seconds on documents with hundreds of appearances drawing the
// same forms, and the saving that matters (a page's photo in a widget's resources) is in the first.
void trimResources(QPDFObjectHandle appearance)
{
    if (!appearance.isFormXObject())
        return;
    QPDFObjectHandle resources = appearance.getDict().getKey("/Resources");
    if (!resources.isDictionary())
        return;
    ResourceNames used;
    appearance.filterAsContents(&used);
    if (!used.readable() || drawsFormsOfItsResources(resources))
        return;
    QPDFObjectHandle trimmed = resources.shallowCopy();
    for (const std::string &category : resources.getKeys()) {
        QPDFObjectHandle named = resources.getKey(category);
        if (!named.isDictionary())
            continue;
        QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
        for (const std::string &name : named.getKeys()) {
            if (used.contains(name))
                kept.replaceKey(name, named.getKey(name));
        }
        trimmed.replaceKey(category, kept);
    }
    appearance.getDict().replaceKey("/Resources", trimmed);
}

// Writers such as LibreOffice give a widget's appearance the page's resources as its own, which
// would bring the page's images back at full size beside Ghostscript's reduced ones. Each
// appearance (normal, rollover, down; one per state of a check box) keeps what it draws.
void trimAppearanceResources(QPDFObjectHandle annotations)
{
    if (!annotations.isArray())
        return;
    for (QPDFObjectHandle annotation : annotations.aitems()) {
        if (!annotation.isDictionary())
            continue;
        QPDFObjectHandle appearances = annotation.getKey("/AP");
        if (!appearances.isDictionary())
            continue;
        for (const std::string &kind : appearances.getKeys()) {
            QPDFObjectHandle appearance = appearances.getKey(kind);
            if (!appearance.isDictionary()) {
                trimResources(appearance);
                continue;
            }
            for (const std::string &state : appearance.getKeys())
                trimResources(appearance.getKey(state));
        }
    }
}

using PageKeys = std::map<std::string, QPDFObjectHandle>;

// Leaves the source page with its frame only and returns the rest, whose links, annotations and
// actions may lead to any page: qpdf maps a reference to a page only once that page is copied.
PageKeys takeAllButTheFrame(QPDFPageObjectHelper page)
{
    QPDFObjectHandle pageObject = page.getObjectHandle();
    PageKeys taken;
    for (const std::string &key : pageObject.getKeys()) {
        if (framesThePage(key))
            continue;
        if (!comesFromGhostscript(key))
            taken.emplace(key, pageObject.getKey(key));
        pageObject.removeKey(key);
    }
    return taken;
}

// Ghostscript runs without annotations, and drops catalog entries it does not know; a document
// without either keeps all it has through Ghostscript alone (page thumbnails aside).
bool isOnlyPages(QPDF &pdf)
{
    for (const std::string &key : pdf.getRoot().getKeys()) {
        if (!isPlainCatalogKey(key))
            return false;
    }
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        for (const std::string &key : page.getObjectHandle().getKeys()) {
            if (!framesThePage(key) && !comesFromGhostscript(key) && key != "/Thumb")
                return false;
        }
    }
    return true;
}

// The document's description, every key and date of its information dictionary and its XMP
// packet, becomes the source's; Ghostscript writes its own.
void carryOverDescription(QPDF &source, QPDF &result, ForeignCopier &copier)
{
    setOrRemove(result.getRoot(), "/Metadata", copier.copy(source.getRoot().getKey("/Metadata")));
    setOrRemove(result.getTrailer(), "/Info", copier.copy(source.getTrailer().getKey("/Info")));
}

// Everything the catalog and the trailer hold besides the pages (outline, names, form, labels,
// open action, metadata, document information) becomes the source's; the form's default resources
// only what its fields can draw with.
void carryOverDocumentParts(QPDF &source, QPDF &result, ForeignCopier &copier)
{
    QPDFObjectHandle catalog = source.getRoot();
    QPDFObjectHandle resultCatalog = result.getRoot();
    for (const std::string &key : resultCatalog.getKeys()) {
        if (key != "/Pages" && key != "/Type")
            resultCatalog.removeKey(key);
    }
    for (const std::string &key : catalog.getKeys()) {
        if (key != "/Pages" && key != "/Type")
            resultCatalog.replaceKey(key, copier.copy(catalog.getKey(key)));
    }
    keepFieldResourcesOnly(resultCatalog.getKey("/AcroForm"));
    carryOverDescription(source, result, copier);
}

// Turns Ghostscript's document into the source document with Ghostscript's page contents: the
// source's pages (without their old contents) are added, given the contents of Ghostscript's
// page of the same number, and take the place of Ghostscript's pages; the catalog and the
// document information become the source's. Built this way round because qpdf parses every
// object of the document it copies into, and Ghostscript's document is the smaller one.
void assembleResult(QPDF &compressed, QPDF &source, ForeignCopier &copier)
{
    source.pushInheritedAttributesToPage();
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(source).getAllPages();
    QPDFPageDocumentHelper resultPages(compressed);
    const std::vector<QPDFPageObjectHelper> compressedPages = resultPages.getAllPages();
    if (pages.size() != compressedPages.size())
        throw std::runtime_error("the files have different numbers of pages");
    dropStructureTree(source, pages);

    std::vector<PageKeys> pageKeys;
    for (const QPDFPageObjectHelper &page : pages) {
        pageKeys.push_back(takeAllButTheFrame(page));
        resultPages.addPage(page, false);
    }
    const std::vector<QPDFPageObjectHelper> allPages = resultPages.getAllPages();
    for (std::size_t index = 0; index < pages.size(); ++index)
        copier.adopt(pages[index].getObjectHandle(), allPages[pages.size() + index].getObjectHandle());
    std::vector<QPDFObjectHandle> copiedPages;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        QPDFPageObjectHelper copied = allPages[pages.size() + index];
        for (const auto &[key, value] : pageKeys[index])
            copied.getObjectHandle().replaceKey(key, copier.copy(value));
        trimAppearanceResources(copied.getObjectHandle().getKey("/Annots"));
        giveCompressedContents(compressed, copied, compressedPages[index]);
        copiedPages.push_back(copied.getObjectHandle());
    }
    // qpdf's addPage has made the page tree flat; removing pages one by one would take a time
    // that grows with the square of their number.
    QPDFObjectHandle pageTree = compressed.getRoot().getKey("/Pages");
    pageTree.replaceKey("/Kids", QPDFObjectHandle::newArray(copiedPages));
    pageTree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(copiedPages.size())));
    compressed.updateAllPagesCache();
    carryOverDocumentParts(source, compressed, copier);
}

// Both lists sorted.
std::vector<qsizetype> unionOf(const std::vector<qsizetype> &one, const std::vector<qsizetype> &other)
{
    std::vector<qsizetype> both;
    std::set_union(one.begin(), one.end(), other.begin(), other.end(), std::back_inserter(both));
    return both;
}

// Thrown to abandon the work when a stop is requested.
struct StopRequested
{
};

void throwIfStopped(std::stop_token stop)
{
    if (stop.stop_requested())
        throw StopRequested();
}

// Writing a large document takes a second or more; the writer asks this at every percent.
class StopWhileWriting : public QPDFWriter::ProgressReporter
{
public:
    explicit StopWhileWriting(std::stop_token stop) : m_stop(std::move(stop)) {}
    void reportProgress(int) override { throwIfStopped(m_stop); }

private:
    std::stop_token m_stop;
};

void writeResult(QPDF &result, QPDF &source, const QString &outputPath, std::stop_token stop)
{
    QPDFWriter writer(result, qpdfFileName(outputPath).constData());
    writer.registerProgressReporter(std::make_shared<StopWhileWriting>(std::move(stop)));
    // Otherwise the result keeps the compatibility Ghostscript was asked for.
    writer.setObjectStreamMode(allowsObjectStreams(source) ? qpdf_o_generate : qpdf_o_disable);
    // Ghostscript's streams are final; decoding and encoding them again would only cost time.
    // Streams stored without compression are still compressed.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setMinimumPDFVersion(source.getPDFVersion());
    // A source that opens without a password may still restrict printing or copying.
    if (source.isEncrypted())
        writer.copyEncryptionParameters(source);
    writer.write();
}

Restoration impossible(const std::string &why)
{
    return {RestoreResult::Impossible, ReaderFeature::Links, why};
}

// What a reader finds in the source: its features, and the text of its pages.
struct SourceReading
{
    ReaderFeatures features;
    QStringList pageTexts;
    std::size_t warnings = 0; // reading a source may already warn (a widget its form does not list, say)
};

// qpdf parses an object when it is first reached, and one it cannot parse, or that is nested
// deeper than its limit, it replaces by null with a warning that names the file and the place.
// Warnings of qpdf's helpers about the document's logic (a widget its form does not list) name
// neither, and lose nothing.
bool replacedWhileReading(QPDF &source)
{
    const std::vector<QPDFExc> warnings = source.getWarnings();
    return std::any_of(warnings.begin(), warnings.end(),
                       [](const QPDFExc &warning) { return !warning.getFilename().empty(); });
}

Restoration replacedPartOfTheSource()
{
    return impossible("qpdf replaced part of the source it could not read (too deeply nested, or damaged)");
}

// The pages that read otherwise, by whether they read the same once compatibility forms are folded.
struct TextDifferences
{
    std::vector<qsizetype> beyondCompatibilityForms;
    std::vector<qsizetype> inCompatibilityFormsOnly;
};

TextDifferences splitByCompatibilityForms(const std::vector<qsizetype> &pages, const QStringList &sourceTexts,
                                          const QStringList &compressedTexts)
{
    TextDifferences differences;
    for (const qsizetype page : pages) {
        const bool onlyThose = sourceTexts.size() == compressedTexts.size()
            && readsTheSameButForCompatibilityForms(sourceTexts[page], compressedTexts[page]);
        (onlyThose ? differences.inCompatibilityFormsOnly : differences.beyondCompatibilityForms).push_back(page);
    }
    return differences;
}

// How the pages of written that may read otherwise read against the source's.
struct TextReading
{
    bool changed = false;                      // a page reads otherwise even with compatibility forms folded
    std::size_t pagesInCompatibilityForms = 0; // pages that differ only in those
};

TextReading readAgain(QPDF &written, const QStringList &sourceTexts, const std::vector<qsizetype> &pages)
{
    PageTextReader reader(written);
    if (reader.pageCount() != sourceTexts.size())
        return {true, 0};
    TextReading reading;
    for (const qsizetype page : pages) {
        const QString text = reader.textOf(page);
        if (readsTheSame(sourceTexts[page], text))
            continue;
        if (!readsTheSameButForCompatibilityForms(sourceTexts[page], text))
            return {true, 0};
        ++reading.pagesInCompatibilityForms;
    }
    return reading;
}

// The written file may warn as often as its source, but no more. Only the text of the pages that
// may read otherwise is read again (those found to differ, and those drawing a font given a map);
// every other page is Ghostscript's, fonts and all, whose text was found to read as the source's.
Restoration compareWithWritten(const SourceReading &expected, const QString &outputPath,
                               const std::vector<qsizetype> &pagesToReadAgain)
{
    QPDF written;
    openPdf(written, outputPath);
    const ReaderFeatures found = readReaderFeatures(written);
    const TextReading text =
        pagesToReadAgain.empty() ? TextReading{} : readAgain(written, expected.pageTexts, pagesToReadAgain);
    if (written.numWarnings() > expected.warnings)
        return impossible("the written file needs repairs that its source did not");
    if (const std::optional<ReaderFeature> lost = firstDifference(expected.features, found))
        return {RestoreResult::Lost, *lost, {}};
    if (text.changed)
        return {RestoreResult::TextChanged, ReaderFeature::Links, {}};
    return {RestoreResult::Restored, ReaderFeature::Links, {}, text.pagesInCompatibilityForms};
}

// qpdf throws for what it cannot read or write, and a comparison that could not be made must
// never pass for one that found nothing lost.
template <typename Work>
Restoration guarded(Work work)
{
    try {
        return work();
    } catch (const StopRequested &) {
        return {RestoreResult::Stopped, ReaderFeature::Links, {}};
    } catch (const std::exception &error) {
        return impossible(error.what());
    }
}

} // namespace

std::optional<PageTransform> contentTransform(const PageGeometry &source, const PageGeometry &compressed)
{
    if (!showsSameSize(source, compressed))
        return std::nullopt;
    return then(userToScreen(compressed), inverted(userToScreen(source)));
}

Restoration restoreReaderFeatures(QPDF &source, QPDF &compressed, const QString &outputPath, std::stop_token stop,
                                  const RestoreStepHandler &onStep, QStringList sourceTexts)
{
    const auto begin = [&onStep](RestoreStep step) {
        if (onStep)
            onStep(step);
    };
    return guarded([&] {
        begin(RestoreStep::CompareText);
        if (sourceTexts.isEmpty())
            sourceTexts = readPageTexts(source);
        throwIfStopped(stop);
        const QStringList compressedTexts = readPageTexts(compressed);
        const std::vector<qsizetype> otherText = pagesReadingOtherwise(sourceTexts, compressedTexts);
        begin(RestoreStep::Assemble);
        const SourceReading expected{readReaderFeatures(source), std::move(sourceTexts), source.numWarnings()};
        ForeignCopier copier(compressed);
        std::vector<qsizetype> pagesToReadAgain;
        if (isOnlyPages(source) && otherText.empty() && !firstDifference(expected.features, readReaderFeatures(compressed))) {
            carryOverDescription(source, compressed, copier);
        } else {
            throwIfStopped(stop);
            const TextDifferences differences = splitByCompatibilityForms(otherText, expected.pageTexts, compressedTexts);
            const std::vector<qsizetype> mapped =
                restoreUnicodeMaps(source, compressed, differences.beyondCompatibilityForms, differences.inCompatibilityFormsOnly);
            pagesToReadAgain = unionOf(otherText, mapped);
            assembleResult(compressed, source, copier);
        }
        throwIfStopped(stop);
        begin(RestoreStep::Write);
        writeResult(compressed, source, outputPath, stop);
        throwIfStopped(stop);
        begin(RestoreStep::ReadBack);
        if (replacedWhileReading(source))
            return replacedPartOfTheSource();
        return compareWithWritten(expected, outputPath, pagesToReadAgain);
    });
}

Restoration writeAndReadBack(QPDF &document, const QString &outputPath, std::stop_token stop, QStringList pageTexts)
{
    return guarded([&] {
        const SourceReading expected{readReaderFeatures(document), std::move(pageTexts), document.numWarnings()};
        writeResult(document, document, outputPath, stop);
        throwIfStopped(stop);
        if (replacedWhileReading(document))
            return replacedPartOfTheSource();
        std::vector<qsizetype> everyPage(std::size_t(expected.pageTexts.size()));
        std::iota(everyPage.begin(), everyPage.end(), 0);
        return compareWithWritten(expected, outputPath, everyPage);
    });
}

Restoration restoreReaderFeatures(const QString &sourcePath, const QString &compressedPath, const QString &outputPath,
                                  std::stop_token stop)
{
    try {
        QPDF source;
        openPdf(source, sourcePath);
        QPDF compressed;
        openPdf(compressed, compressedPath);
        return restoreReaderFeatures(source, compressed, outputPath, stop);
    } catch (const std::exception &error) {
        return impossible(error.what());
    }
}

} // namespace tarvelo
