// What a reader of a PDF relies on besides the look of its pages, as comparable text.
#include "pdf/readerfeatures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <algorithm>
#include <cstdio>

namespace tarvelo {

namespace {

// Turns one parsed document into six lists of text lines and compares two such sets line by line.
// readReaderFeatures builds one DestinationResolver, which holds the page numbers and named
// destinations the link, outline and destination lists need, while fields, labels and document
// information are read through qpdf directly. Links and bookmarks reach the resolver through
// targetOf, and a destination that leads to no known page becomes this fixed text, so it compares
// equal in two files where it is equally broken.
const std::string unresolved = "unresolved";

// Deep enough for any field value or label; a value that links back into the document
// (a signature's /Reference, say) is cut off instead of walked for ever.
constexpr int deepestNesting = 4;

// An object's content, with indirect objects followed instead of named by number.
std::string canonicalText(QPDFObjectHandle object, int depth = 0)
{
    // The outermost object has depth 0, so five levels are written and anything below becomes
    // "...". Values that differ only deeper than that compare equal.
    if (depth > deepestNesting)
        return "...";
    // Decoding to UTF-8 makes the same text equal whether a file stores it in PDFDocEncoding or
    // UTF-16.
    if (object.isString())
        return '(' + object.getUTF8Value() + ')';
    // Only the dictionary stands for a stream; its data is not compared.
    if (object.isStream())
        return "stream " + canonicalText(object.getDict(), depth + 1);
    if (object.isArray()) {
        std::string text = "[";
        for (QPDFObjectHandle &item : object.aitems())
            text += canonicalText(item, depth + 1) + ' ';
        return text + ']';
    }
    if (object.isDictionary()) {
        std::string text = "<<";
        // getKeys returns a sorted set, so the order in which a file writes its keys makes no
        // difference.
        for (const std::string &key : object.getKeys())
            text += key + ' ' + canonicalText(object.getKey(key), depth + 1) + ' ';
        return text + ">>";
    }
    // Plain unparse would write an indirect object as a reference such as "12 0 R", bringing
    // object numbers into the text.
    return object.unparseResolved();
}

std::string rectangleText(const QPDFObjectHandle::Rectangle &box)
{
    char text[128];
    // A rectangle may name any two opposite corners, so they are put in order first: 100 700 50
    // 720 becomes "[50.00 700.00 100.00 720.00]". Rounding to two decimals hides small differences
    // in how numbers are written.
    std::snprintf(text, sizeof text, "[%.2f %.2f %.2f %.2f]", std::min(box.llx, box.urx), std::min(box.lly, box.ury),
                  std::max(box.llx, box.urx), std::max(box.lly, box.ury));
    return text;
}

std::string pageText(int pageNumber)
{
    return "page " + std::to_string(pageNumber);
}

// An annotation's or bookmark's target: its /Dest, else its /A action.
std::string targetOf(QPDFObjectHandle item, const DestinationResolver &resolver)
{
    if (item.hasKey("/Dest"))
        return resolver.describeDestination(item.getKey("/Dest"));
    if (item.getKey("/A").isDictionary())
        return resolver.describeAction(item.getKey("/A"));
    // Kept apart from "unresolved": this item has no target at all, such as a bookmark that is
    // only a heading.
    return "nothing";
}

std::vector<std::string> describeLinks(const std::vector<QPDFPageObjectHelper> &pages,
                                       const DestinationResolver &resolver)
{
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // The pages are const but getAnnotations is not, so it is called on a copy of the helper,
        // which still refers to the same page object.
        for (QPDFAnnotationObjectHelper link : QPDFPageObjectHelper(pages[index]).getAnnotations("/Link")) {
            lines.push_back(pageText(int(index) + 1) + ' ' + rectangleText(link.getRect()) + " -> "
                            + targetOf(link.getObjectHandle(), resolver));
        }
    }
    return lines;
}

void describeOutlineItems(std::vector<QPDFOutlineObjectHelper> items, int depth, const DestinationResolver &resolver,
                          std::vector<std::string> &lines)
{
    for (QPDFOutlineObjectHelper &item : items) {
        // Two spaces per level make the nesting part of the text, so a bookmark moved under
        // another parent level counts as a difference.
        lines.push_back(std::string(std::size_t(depth) * 2, ' ') + item.getTitle() + " -> "
                        + targetOf(item.getObjectHandle(), resolver));
        describeOutlineItems(item.getKids(), depth + 1, resolver, lines);
    }
}

std::vector<std::string> describeOutline(QPDF &pdf, const DestinationResolver &resolver)
{
    std::vector<std::string> lines;
    QPDFOutlineDocumentHelper outline(pdf);
    describeOutlineItems(outline.getTopLevelOutlines(), 0, resolver, lines);
    return lines;
}

std::vector<std::string> describeFormFields(QPDF &pdf, const std::vector<QPDFPageObjectHelper> &pages)
{
    QPDFAcroFormDocumentHelper form(pdf);
    if (!form.hasAcroForm())
        return {};
    // Maps each widget to its page once, so that the loop over the fields need not search the
    // pages for every widget.
    std::map<QPDFObjGen, int> widgetPages;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        for (QPDFAnnotationObjectHelper &widget : form.getWidgetAnnotationsForPage(pages[index]))
            widgetPages[widget.getObjectHandle().getObjGen()] = int(index) + 1;
    }
    std::vector<std::string> lines;
    for (QPDFFormFieldObjectHelper &field : form.getFormFields()) {
        // A finished line reads, for example, "person.name /Tx (Ann) on page 2", with one page for
        // each widget of the field.
        std::string line = field.getFullyQualifiedName() + ' ' + field.getFieldType() + ' '
            + canonicalText(field.getValue()) + " on";
        for (QPDFAnnotationObjectHelper &widget : form.getAnnotationsForField(field)) {
            const auto page = widgetPages.find(widget.getObjectHandle().getObjGen());
            line += ' ' + (page == widgetPages.end() ? std::string("no page") : pageText(page->second));
        }
        lines.push_back(line);
    }
    // Sorted so that the order in which qpdf lists the fields does not count.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> describePageLabels(QPDF &pdf, std::size_t pageCount)
{
    QPDFPageLabelDocumentHelper labels(pdf);
    if (!labels.hasPageLabels())
        return {};
    std::vector<std::string> lines;
    // qpdf adjusts the start number to the page asked for, so labels compare equal however the
    // ranges are split: the third page has number 3 in a range counting from 1, or in a new one
    // starting there at 3.
    for (std::size_t index = 0; index < pageCount; ++index)
        lines.push_back(canonicalText(labels.getLabelForPage(static_cast<long long>(index))));
    return lines;
}

std::vector<std::string> describeDocumentInfo(QPDF &pdf)
{
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    std::vector<std::string> lines;
    if (!info.isDictionary())
        return lines;
    for (const char *key : {"/Title", "/Author", "/Subject", "/Keywords"}) {
        // The inner parentheses matter: key is a char pointer, and adding ' ' to it directly would
        // move the pointer instead of joining text.
        if (info.hasKey(key))
            lines.push_back(key + (' ' + canonicalText(info.getKey(key))));
    }
    return lines;
}

} // namespace

DestinationResolver::DestinationResolver(QPDF &pdf)
{
    int pageNumber = 0;
    // Counts up before storing, so the first page is 1, as in the index + 1 of the describe
    // functions.
    for (const QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages())
        m_pageNumbers.emplace(page.getObjectHandle().getObjGen(), ++pageNumber);
    QPDFObjectHandle catalog = pdf.getRoot();
    m_destsDictionary = catalog.getKey("/Dests");
    QPDFObjectHandle names = catalog.getKey("/Names");
    if (!names.isDictionary() || !names.getKey("/Dests").isDictionary())
        return;
    // Never repair the document while reading it.
    for (const auto &[name, destination] : QPDFNameTreeObjectHelper(names.getKey("/Dests"), pdf, false))
        m_destsTree.emplace(name, destination);
}

QPDFObjectHandle DestinationResolver::lookUpNamed(QPDFObjectHandle destination) const
{
    // Names belong in /Dests and strings in the /Names tree, but producers mix them up.
    std::string key;
    // Dropping the slash gives the name /ch1 and the string (ch1) the same key, "ch1", which is
    // tried in /Dests with the slash and then in the tree without it.
    if (destination.isName())
        key = destination.getName().substr(1);
    else if (destination.isString())
        key = destination.getUTF8Value();
    else
        return destination;
    if (m_destsDictionary.isDictionary() && m_destsDictionary.hasKey('/' + key))
        return m_destsDictionary.getKey('/' + key);
    const auto found = m_destsTree.find(key);
    // Null is no array, so describeDestination reports an unknown name as unresolved.
    return found != m_destsTree.end() ? found->second : QPDFObjectHandle::newNull();
}

std::string DestinationResolver::describeDestination(QPDFObjectHandle destination) const
{
    // The look-up comes first because a name may stand for a dictionary holding /D. It is made
    // only once, so names that refer to each other cannot loop.
    QPDFObjectHandle target = lookUpNamed(destination);
    if (target.isDictionary())
        target = target.getKey("/D");
    if (!target.isArray() || target.getArrayNItems() == 0)
        return unresolved;
    // Only the page is described; the position and zoom that follow it in the array are not
    // compared.
    QPDFObjectHandle page = target.getArrayItem(0);
    // A page number instead of a page object is wrong in a local destination, but some viewers follow it.
    if (page.isInteger())
        return "page index " + std::to_string(page.getIntValue());
    // All direct objects share the object number 0, so a match counts only for an indirect page.
    const auto found = m_pageNumbers.find(page.getObjGen());
    return page.isIndirect() && found != m_pageNumbers.end() ? pageText(found->second) : unresolved;
}

std::string DestinationResolver::describeAction(QPDFObjectHandle action) const
{
    QPDFObjectHandle type = action.getKey("/S");
    if (!type.isName())
        return unresolved;
    const std::string name = type.getName();
    if (name == "/GoTo")
        return describeDestination(action.getKey("/D"));
    if (name == "/URI")
        return "uri " + canonicalText(action.getKey("/URI"));
    // These lead out of the document, so /D is written as it stands and not looked up here; a
    // missing key reads "null".
    if (name == "/GoToR" || name == "/GoToE" || name == "/Launch")
        return name + ' ' + canonicalText(action.getKey("/F")) + ' ' + canonicalText(action.getKey("/D"));
    if (name == "/Named")
        return "named " + canonicalText(action.getKey("/N"));
    // Only the type is kept, so a change inside such an action, a script's text for example, goes
    // unnoticed.
    return "action " + name;
}

std::vector<std::string> DestinationResolver::describeNamedDestinations() const
{
    std::vector<std::string> lines;
    if (m_destsDictionary.isDictionary()) {
        for (const std::string &key : m_destsDictionary.getKeys())
            lines.push_back(key + " -> " + describeDestination(m_destsDictionary.getKey(key)));
    }
    for (const auto &[name, destination] : m_destsTree)
        lines.push_back('(' + name + ") -> " + describeDestination(destination));
    // The hash map has no fixed order, so without sorting equal documents could give different
    // lists.
    std::sort(lines.begin(), lines.end());
    return lines;
}

ReaderFeatures readReaderFeatures(QPDF &pdf)
{
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const DestinationResolver resolver(pdf);
    ReaderFeatures features;
    features[ReaderFeature::Links] = describeLinks(pages, resolver);
    features[ReaderFeature::Outline] = describeOutline(pdf, resolver);
    features[ReaderFeature::NamedDestinations] = resolver.describeNamedDestinations();
    features[ReaderFeature::FormFields] = describeFormFields(pdf, pages);
    features[ReaderFeature::PageLabels] = describePageLabels(pdf, pages.size());
    features[ReaderFeature::DocumentInfo] = describeDocumentInfo(pdf);
    return features;
}

std::optional<ReaderFeature> firstDifference(const ReaderFeatures &source, const ReaderFeatures &result)
{
    // Goes in the order of the enum, so when both links and form fields differ, Links is reported.
    // Added or reordered lines count as well as lost ones.
    for (std::size_t feature = 0; feature < readerFeatureCount; ++feature) {
        if (source.lines[feature] != result.lines[feature])
            return ReaderFeature(feature);
    }
    return std::nullopt;
}

} // namespace tarvelo
