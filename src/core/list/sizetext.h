// The size text of the file list: a byte count shown in whole kilobytes ("1,024KB").
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

namespace tarvelo {

// Shown instead of a size when a file's size could not be read.
inline constexpr char16_t unknownSizeMark = u'\u2014';

// Bytes divided by 1024, rounded half away from zero, digits grouped by threes with
// the separator, followed by "KB". A negative count (size unreadable) gives the mark.
QString formatSizeText(qint64 bytes, QChar thousandsSeparator);

// The locale's grouping character; "," when the locale has none.
QChar thousandsSeparatorOf(const QLocale &locale);

} // namespace tarvelo
