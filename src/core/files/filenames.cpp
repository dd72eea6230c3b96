// File names as the system's bytes and as the program's text, without loss.
#include "files/filenames.h"

namespace tarvelo {

namespace {

constexpr char16_t standInBase = 0xDC00; // byte 0x80 stands as U+DC80, 0xFF as U+DCFF

// The length of the UTF-8 character a lead byte begins; 0 for a byte no character begins with.
qsizetype characterLength(uchar lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

QString nameFromBytes(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = characterLength(uchar(bytes[i]));
        // Qt's check turns away overlong forms, encoded surrogates and truncated characters.
        if (length > 0 && i + length <= bytes.size() && bytes.sliced(i, length).isValidUtf8()) {
            name += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
        } else {
            name += QChar(char16_t(standInBase + uchar(bytes[i])));
            ++i;
        }
    }
    return name;
}

QByteArray bytesOfName(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    forEachPartOfName(
        name, [&bytes](QStringView text) { bytes += text.toUtf8(); }, [&bytes](uchar byte) { bytes += char(byte); });
    return bytes;
}

std::optional<uchar> standInByte(QStringView name, qsizetype index)
{
    const char16_t code = name[index].unicode();
    if (code < standInBase + 0x80 || code > standInBase + 0xFF)
        return std::nullopt;
    if (index > 0 && name[index - 1].isHighSurrogate())
        return std::nullopt;
    return uchar(code - standInBase);
}

bool holdsStandInBytes(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (standInByte(name, i))
            return true;
    }
    return false;
}

} // namespace tarvelo
