// File names as the system's bytes and as the program's text. A Linux name is any string of bytes
// but "/" and NUL; most are UTF-8, but names made on Windows or by older programs (Shift_JIS names
// from a zip archive, Latin-1) are not, and Qt reads each such byte as U+FFFD, which names no file.
// Here each byte that is no part of a UTF-8 character stands in the text for itself as one of the
// code points U+DC80 to U+DCFF (lone surrogates, which UTF-8 text never yields), as Python's
// "surrogateescape" does: the text gives back exactly the bytes it was read from.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarvelo {

QString nameFromBytes(QByteArrayView bytes);
QByteArray bytesOfName(QStringView name);

// The byte the character at index stands for, when it stands for one: a lone U+DC80 to U+DCFF
// (the low half of a character beyond the basic plane is no byte).
std::optional<uchar> standInByte(QStringView name, qsizetype index);

// Whether the name's bytes are no UTF-8.
bool holdsStandInBytes(QStringView name);

// Hands the name over in order: its runs of text to text(QStringView), each byte that is no
// UTF-8 to byte(uchar).
template <typename OnText, typename OnByte>
void forEachPartOfName(QStringView name, OnText text, OnByte byte)
{
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const std::optional<uchar> standIn = standInByte(name, i);
        if (!standIn)
            continue;
        if (i > runStart)
            text(name.sliced(runStart, i - runStart));
        byte(*standIn);
        runStart = i + 1;
    }
    if (runStart < name.size())
        text(name.sliced(runStart));
}

} // namespace tarvelo
