// A form's default resources keep the fonts its fields' default appearances name, and nothing
// else that a field could not draw with.
#include "pdf/formresources.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

using Names = std::vector<std::string>;

// Every case starts from the same four fonts and varies just the form's other entries, so the
// difference in what is kept comes from the /DA strings alone. Names are compared decoded: #6c is
// the letter l, so /He#6cv names /Helv. The stray > in the last case makes its /DA unreadable, and
// then no font may be dropped, as any of them might be the one it names.
TEST(FormResources, KeepOnlyTheFontsThatDefaultAppearancesName)
{
    const struct
    {
        const char *what;
        const char *formEntries; // besides /DR
        // Listed in sorted order, because they are compared in sequence with keys taken from a
        // std::set.
        Names fonts;             // in /DR /Font afterwards
    } cases[] = {
        {"the form's /DA, and a widget's below a field's /Kids",
         "/DA (/Helv 0 Tf 0 g) /Fields [<< /T (a) /Kids [<< /Subtype /Widget /DA (/ZaDb 12 Tf 1 0 0 rg) >>] >>]",
         {"/Helv", "/ZaDb"}},
        {"a field's own /DA, whose name is written with an escape", "/Fields [<< /T (b) /DA (/He#6cv 9 Tf) >>]",
         {"/Helv"}},
        {"no /DA anywhere", "/Fields [<< /T (c) >>]", {}},
        {"a /DA that cannot be read keeps every font", "/DA (/Helv 0 Tf 0 g) /Fields [<< /T (d) /DA (/ZaDb 0 Tf >) >>]",
         {"/Helv", "/Photo", "/Unused", "/ZaDb"}},
    };
    for (const auto &c : cases) {
        QPDF pdf;
        pdf.emptyPDF();
        // Made indirect so that the form merely refers to it, as it would to a dictionary shared
        // with pages.
        QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /ZaDb << /Type /Font"
            " /Subtype /Type1 /BaseFont /ZapfDingbats >> /Unused << /Type /Font /Subtype /Type1 /BaseFont /Courier >>"
            " /Photo << >> >> /XObject << /Im0 << >> >> /ExtGState << /G0 << /CA 0.5 >> >>"
            " /Encoding << /PDFDocEncoding << /Type /Encoding >> >> >>"));
        QPDFObjectHandle form = QPDFObjectHandle::parse(std::string("<< ") + c.formEntries + " >>");
        form.replaceKey("/DR", resources);

        keepFieldResourcesOnly(form);

        QPDFObjectHandle kept = form.getKey("/DR");
        // /Font has to stay even when no font is named, as an empty dictionary.
        EXPECT_EQ(kept.getKeys(), (std::set<std::string>{"/Encoding", "/Font"})) << c.what;
        const std::set<std::string> fonts = kept.getKey("/Font").getKeys();
        EXPECT_EQ(Names(fonts.begin(), fonts.end()), c.fonts) << c.what;
        EXPECT_TRUE(kept.getKey("/Encoding").hasKey("/PDFDocEncoding")) << c.what;
        // The trimming must therefore give the form a dictionary of its own and not edit the one
        // it was handed.
        EXPECT_TRUE(resources.getKey("/XObject").hasKey("/Im0")) << c.what << ": the shared dictionary changed";
    }
}

} // namespace
