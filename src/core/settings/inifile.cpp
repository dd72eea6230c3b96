// The settings file format: lenient INI reading, whole-file writing that keeps unknown content.
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <stdexcept>

namespace tarvelo {

namespace {

// Turns a settings file's bytes into sections of lines and back again. Reading picks the encoding
// from the byte-order mark, splits and strips the lines, and hands each non-empty one to
// addLine(), which files it as a section header, an entry or kept text. value() and setValue()
// both find an entry through sectionIndex() and entryIndex(), so they agree on which one counts.
// toBytes() rebuilds the file from the same lists in the remembered encoding, and save() puts the
// result on disk.
struct ByteOrderMark
{
    QByteArrayView bytes;
    QStringConverter::Encoding encoding;
};

// No mark in this table is the beginning of another, so the order of the rows does not matter.
constexpr ByteOrderMark byteOrderMarks[] = {
    {"\xEF\xBB\xBF", QStringConverter::Utf8},
    {"\xFF\xFE", QStringConverter::Utf16LE},
    {"\xFE\xFF", QStringConverter::Utf16BE},
};

std::optional<QStringConverter::Encoding> encodingByByteOrderMark(const QByteArray &bytes)
{
    for (const ByteOrderMark &mark : byteOrderMarks) {
        if (bytes.startsWith(mark.bytes))
            return mark.encoding;
    }
    return std::nullopt;
}

// The decoder drops the leading byte-order mark itself.
QString decodedText(const QByteArray &bytes, std::optional<QStringConverter::Encoding> encoding)
{
    if (!encoding)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(*encoding);
    return decoder.decode(bytes);
}

QByteArray encodedText(const QString &text, std::optional<QStringConverter::Encoding> encoding)
{
    if (!encoding)
        return text.toLatin1();
    QStringEncoder encoder(*encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

QStringList physicalLines(QString text)
{
    // The pair has to go first: replacing lone CRs before it would turn each CR LF into two line
    // ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

// Narrower than QString::trimmed(): a no-break space (U+00A0) is not counted as blank, so it
// survives at the ends of a line.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= u' ' || c.unicode() == u'\x7F';
}

QString stripped(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

char16_t asciiLower(QChar c)
{
    const char16_t code = c.unicode();
    return code >= u'A' && code <= u'Z' ? char16_t(code - u'A' + u'a') : code;
}

// Only ASCII letters are folded: "Ä" and "ä" stay two names, as do the Kelvin sign and "k".
bool sameName(QStringView a, QStringView b)
{
    // With both ends given, names of different lengths compare unequal instead of one being read
    // past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](QChar x, QChar y) { return asciiLower(x) == asciiLower(y); });
}

QString withoutQuotes(const QString &value)
{
    // The length test keeps a lone quote character from serving as its own opening and closing
    // quote. Only the outermost pair goes, and a value whose ends differ stays whole.
    const bool quoted = value.size() >= 2 && value.front() == value.back()
        && (value.front() == u'"' || value.front() == u'\'');
    return quoted ? value.sliced(1, value.size() - 2) : value;
}

std::runtime_error fileError(QStringView action, const QString &path, const QString &reason)
{
    // Passing all three to one arg() call fills the places in a single pass, so a "%3" inside the
    // path is not taken for a place to fill.
    const QString message = QStringLiteral("Cannot %1 %2: %3")
                                .arg(action, QDir::toNativeSeparators(path), reason);
    return std::runtime_error(message.toStdString());
}

} // namespace

IniDocument IniDocument::fromBytes(const QByteArray &bytes)
{
    IniDocument document;
    // Kept in the document because toBytes() needs it to write the same encoding and mark again.
    document.m_unicodeEncoding = encodingByByteOrderMark(bytes);
    for (const QString &physicalLine : physicalLines(decodedText(bytes, document.m_unicodeEncoding))) {
        const QString line = stripped(physicalLine);
        // Empty lines are not stored; toBytes() sets its own between sections.
        if (!line.isEmpty())
            document.addLine(line);
    }
    return document;
}

IniDocument IniDocument::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(u"read", path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even when reading fails, so only the error state tells a
    // partial read from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw fileError(u"read", path, file.errorString());
    return fromBytes(bytes);
}

QByteArray IniDocument::toBytes() const
{
    QStringList lines = m_linesBeforeSections;
    for (const Section &section : m_sections) {
        if (&section != &m_sections.front())
            lines.append(QString());
        lines.append(u'[' + section.name + u']');
        for (const Line &line : section.lines) {
            const auto *entry = std::get_if<Entry>(&line);
            lines.append(entry ? entry->key + u'=' + entry->value : std::get<QString>(line));
        }
    }
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return encodedText(text, m_unicodeEncoding);
}

void IniDocument::save(const QString &path) const
{
    // A folder that cannot be made shows up as the open error below, which carries the reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw fileError(u"write", path, file.errorString());
    // The result of write() needs no test here: QSaveFile remembers a failed write, and commit()
    // then reports it and leaves the old file in place.
    file.write(toBytes());
    if (!file.commit())
        throw fileError(u"write", path, file.errorString());
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const qsizetype sectionAt = sectionIndex(section);
    if (sectionAt < 0)
        return std::nullopt;
    const QList<Line> &lines = m_sections.at(sectionAt).lines;
    const qsizetype entryAt = entryIndex(lines, key);
    if (entryAt < 0)
        return std::nullopt;
    return withoutQuotes(std::get<Entry>(lines.at(entryAt)).value);
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    const qsizetype sectionAt = sectionIndex(section);
    if (sectionAt < 0) {
        m_sections.append(Section{section, {Entry{key, value}}});
        return;
    }
    QList<Line> &lines = m_sections[sectionAt].lines;
    // A replaced value is stored exactly as given, so quotes around the old one are not carried
    // over.
    const qsizetype entryAt = entryIndex(lines, key);
    if (entryAt < 0)
        lines.append(Entry{key, value});
    else
        std::get<Entry>(lines[entryAt]).value = value;
}

void IniDocument::addLine(const QString &line)
{
    // The name is taken as it stands between the brackets, inner blanks included. A header with
    // something after its "]" fails this test and becomes a line of the section before it.
    if (line.startsWith(u'[') && line.endsWith(u']')) {
        m_sections.append(Section{line.sliced(1, line.size() - 2), {}});
        return;
    }
    // Even "key=value" is plain text here, so value() cannot find an entry that stands above the
    // first header.
    if (m_sections.isEmpty()) {
        m_linesBeforeSections.append(line);
        return;
    }
    QList<Line> &lines = m_sections.last().lines;
    // The first "=" divides the line: "a = b=c" gives the key "a" and the value "b=c", and is
    // written back as "a=b=c".
    const qsizetype equals = line.indexOf(u'=');
    if (line.startsWith(u';') || equals < 0)
        lines.append(line);
    else
        lines.append(Entry{stripped(QStringView(line).first(equals)),
                           stripped(QStringView(line).sliced(equals + 1))});
}

qsizetype IniDocument::sectionIndex(const QString &name) const
{
    const auto found = std::find_if(m_sections.cbegin(), m_sections.cend(),
                                    [&](const Section &section) { return sameName(section.name, name); });
    return found == m_sections.cend() ? -1 : found - m_sections.cbegin();
}

qsizetype IniDocument::entryIndex(const QList<Line> &lines, const QString &key)
{
    // Kept text is passed over, so a commented-out entry never matches.
    const auto found = std::find_if(lines.cbegin(), lines.cend(), [&](const Line &line) {
        const auto *entry = std::get_if<Entry>(&line);
        return entry && sameName(entry->key, key);
    });
    return found == lines.cend() ? -1 : found - lines.cbegin();
}

} // namespace tarvelo
