// The size text of the file list: a byte count shown in whole kilobytes.
#include "list/sizetext.h"

#include <cmath>

namespace tarvelo {

QString formatSizeText(qint64 bytes, QChar thousandsSeparator)
{
    if (bytes < 0)
        return QString(QChar(unknownSizeMark));
    // Exact in double for every size below 2^53 bytes; std::llround rounds halves away from zero.
    const qint64 kilobytes = std::llround(static_cast<double>(bytes) / 1024.0);
    const QString digits = QString::number(kilobytes);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 2);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += thousandsSeparator;
        grouped += digits[i];
    }
    return grouped + QStringLiteral("KB");
}

QChar thousandsSeparatorOf(const QLocale &locale)
{
    // Some locales give a separator of more than one code unit; its first one stands in.
    const QString separator = locale.groupSeparator();
    return separator.isEmpty() ? QChar(u',') : separator.front();
}

} // namespace tarvelo
