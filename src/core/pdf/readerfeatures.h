// What a reader of a PDF relies on besides the look of its pages: links, bookmarks, named
// destinations, form fields, page labels and the document's description. Compressing a file
// legitimately changes fonts, images, object numbers and the XMP packet, but none of these.
#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPDF;

namespace tarvelo {

enum class ReaderFeature {
    Links,             // link annotations: page, rectangle and where each leads
    Outline,           // bookmarks: title, nesting and where each leads
    NamedDestinations, // name and the page it stands for
    FormFields,        // full name, type, value and the pages of its widgets
    PageLabels,        // the label of every page
    DocumentInfo,      // Title, Author, Subject, Keywords
};
inline constexpr std::size_t readerFeatureCount = 6;

// Each feature as lines of text that name pages by their number, never by their object, so
// that two files written differently compare equal when a reader finds the same things.
struct ReaderFeatures
{
    std::array<std::vector<std::string>, readerFeatureCount> lines;

    std::vector<std::string> &operator[](ReaderFeature feature) { return lines[std::size_t(feature)]; }
    const std::vector<std::string> &operator[](ReaderFeature feature) const { return lines[std::size_t(feature)]; }
};

// Throws what qpdf throws for a document it cannot read.
ReaderFeatures readReaderFeatures(QPDF &pdf);

// The first feature that differs, or none when a reader of result finds all that source offers.
std::optional<ReaderFeature> firstDifference(const ReaderFeatures &source, const ReaderFeatures &result);

// Where destinations and actions of one document lead, as text: "page 3" (counted from 1)
// whatever form the destination takes: an explicit array, a name or string looked up in the
// catalog's /Dests or its /Names tree, or a dictionary holding /D.
class DestinationResolver
{
public:
    explicit DestinationResolver(QPDF &pdf);

    std::string describeDestination(QPDFObjectHandle destination) const;
    // GoTo actions by their destination, URI and remote ones by their target, others by type.
    std::string describeAction(QPDFObjectHandle action) const;
    // Every name in /Dests and the /Names tree with where it leads, sorted.
    std::vector<std::string> describeNamedDestinations() const;

private:
    QPDFObjectHandle lookUpNamed(QPDFObjectHandle destination) const;

    std::map<QPDFObjGen, int> m_pageNumbers;
    // qpdf's accessors are not const, though they change nothing here.
    mutable QPDFObjectHandle m_destsDictionary;
    // The /Names tree read once: its own look-up converts every key it passes, which made
    // documents with thousands of links take seconds.
    std::unordered_map<std::string, QPDFObjectHandle> m_destsTree;
};

} // namespace tarvelo
