// Page counts read from the page tree's root.
#include "pdf/pagecount.h"

#include "pdf/qpdffile.h"

#include <qpdf/QPDF.hh>

#include <exception>

namespace tarvelo {

namespace {

std::optional<int> pageCountOf(const QString &path)
{
    try {
        QPDF pdf;
        openPdf(pdf, path, PdfReading::AsNeeded);
        QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
        if (count.isInteger() && count.getIntValue() > 0)
            return count.getIntValueAsInt();
    } catch (const std::exception &) {
        // Unreadable here is unreadable for the job too, which reports it; the guess keeps bytes.
    }
    return std::nullopt;
}

} // namespace

std::vector<std::optional<int>> pageCountsOf(const QStringList &paths)
{
    std::vector<std::optional<int>> counts;
    counts.reserve(std::size_t(paths.size()));
    for (const QString &path : paths)
        counts.push_back(pageCountOf(path));
    return counts;
}

} // namespace tarvelo
