// Where destinations lead in every form a PDF may give them, and how two descriptions compare.
#include "pdf/readerfeatures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

#include <functional>

using namespace tarvelo;

namespace {

// Three pages; /Dests names "old" (page 1) and "wrapped" (a dictionary holding /D, page 3);
// the /Names tree names "chap" (page 2) in two leaves, as large documents split it.
class DestinationResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pdf.emptyPDF();
        QPDFPageDocumentHelper pages(m_pdf);
        for (int page = 0; page < 3; ++page) {
            pages.addPage(QPDFPageObjectHelper(m_pdf.makeIndirectObject(QPDFObjectHandle::parse(
                              "<< /Type /Page /MediaBox [0 0 200 200] >>"))),
                          false);
        }
        m_pages = pages.getAllPages();
        QPDFObjectHandle root = m_pdf.getRoot();
        root.replaceKey("/Dests", parse("<< /old [%1 /Fit] /wrapped << /D [%3 /XYZ 0 0 0] >> >>"));
        const std::string firstLeaf = indirect("<< /Limits [(a) (b)] /Names [(a) [%1 /Fit]] >>");
        const std::string secondLeaf = indirect("<< /Limits [(chap) (chap)] /Names [(chap) [%2 /FitH 300]] >>");
        root.replaceKey("/Names", parse("<< /Dests << /Kids [" + firstLeaf + ' ' + secondLeaf + "] >> >>"));
    }

    // Parses PDF syntax in which %1, %2 and %3 stand for the pages.
    QPDFObjectHandle parse(std::string text)
    {
        for (int page = 1; page <= 3; ++page) {
            const std::string marker = '%' + std::to_string(page);
            const std::string reference = m_pages[std::size_t(page) - 1].getObjectHandle().unparse();
            for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker))
                text.replace(at, marker.size(), reference);
        }
        return QPDFObjectHandle::parse(&m_pdf, text);
    }

    struct Case
    {
        const char *object;
        const char *leadsTo;
    };
    // Each object, parsed, must be described as leading where its case says.
    void expectEach(std::initializer_list<Case> cases, const std::function<std::string(QPDFObjectHandle)> &describe)
    {
        for (const Case &c : cases)
            EXPECT_EQ(describe(parse(c.object)), c.leadsTo) << c.object;
    }

    // Adds the object to the document and returns a reference to it.
    std::string indirect(const std::string &text) { return m_pdf.makeIndirectObject(parse(text)).unparse(); }

    QPDF m_pdf;
    std::vector<QPDFPageObjectHelper> m_pages;
};

TEST_F(DestinationResolverTest, FollowsEveryFormOfDestination)
{
    const DestinationResolver resolver(m_pdf);
    expectEach(
        {
            {"[%2 /XYZ 72 720 0]", "page 2"},
            {"/old", "page 1"},
            {"(chap)", "page 2"},
            {"/chap", "page 2"}, // a name where the tree holds a string
            {"(old)", "page 1"}, // a string where /Dests holds a name
            {"/wrapped", "page 3"},
            {"<< /D [%1 /Fit] >>", "page 1"},
            {"[0 /Fit]", "page index 0"},
            {"(missing)", "unresolved"},
            {"[]", "unresolved"},
            {"[<< /Type /Page >> /Fit]", "unresolved"},
            {"42", "unresolved"},
        },
        [&](QPDFObjectHandle destination) { return resolver.describeDestination(destination); });
}

TEST_F(DestinationResolverTest, DescribesActionsByWhatTheyDo)
{
    const DestinationResolver resolver(m_pdf);
    expectEach(
        {
            {"<< /S /GoTo /D (chap) >>", "page 2"},
            {"<< /S /GoTo /D [%3 /Fit] >>", "page 3"},
            {"<< /S /URI /URI (https://example.org/) >>", "uri (https://example.org/)"},
            {"<< /S /GoToR /F (other.pdf) /D (intro) >>", "/GoToR (other.pdf) (intro)"},
            {"<< /S /Named /N /NextPage >>", "named /NextPage"},
            {"<< /S /JavaScript /JS (app.alert(1)) >>", "action /JavaScript"},
            {"<< /D [%1 /Fit] >>", "unresolved"},
        },
        [&](QPDFObjectHandle action) { return resolver.describeAction(action); });
}

TEST_F(DestinationResolverTest, ListsTheNamesOfBothPlacesWithTheirPages)
{
    EXPECT_EQ(DestinationResolver(m_pdf).describeNamedDestinations(),
              (std::vector<std::string>{"(a) -> page 1", "(chap) -> page 2", "/old -> page 1", "/wrapped -> page 3"}));
}

TEST(ReaderFeatures, TheFirstDifferingFeatureIsNamed)
{
    ReaderFeatures source;
    source[ReaderFeature::Outline] = {"Chapter 1 -> page 1", "  Section 1.1 -> page 2"};
    source[ReaderFeature::FormFields] = {"name /Tx (Taro) on page 1"};
    EXPECT_EQ(firstDifference(source, source), std::nullopt);

    ReaderFeatures flattened = source;
    flattened[ReaderFeature::FormFields].clear();
    EXPECT_EQ(firstDifference(source, flattened), ReaderFeature::FormFields);

    ReaderFeatures renested = flattened;
    renested[ReaderFeature::Outline][1] = "Section 1.1 -> page 2";
    EXPECT_EQ(firstDifference(source, renested), ReaderFeature::Outline);
}

} // namespace
