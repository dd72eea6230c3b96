// The settings file format: an INI document that reads hand-edited files leniently
// and writes them back whole, keeping every line the program does not know about.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarvelo {

class IniDocument
{
public:
    // A file that starts with a UTF-8 or UTF-16 (LE or BE) byte-order mark is decoded
    // accordingly; any other file is 8-bit text, read as Latin-1 so that every byte
    // comes back unchanged when the document is written.
    static IniDocument fromBytes(const QByteArray &bytes);

    // A missing file gives an empty document. A file that exists but cannot be read
    // throws std::runtime_error naming the file and the system's reason.
    static IniDocument load(const QString &path);

    // The whole file: lines kept from before the first section, then each section as
    // "[name]" and its lines ("key=value", comments and other kept lines in place),
    // one empty line between sections, every line ended by CR LF, in the encoding
    // and with the byte-order mark the document was read with.
    QByteArray toBytes() const;

    // Replaces the file atomically (the old file stays complete until the new one is),
    // creating a missing parent folder. Throws std::runtime_error naming the file and
    // the system's reason on failure; the old file is then untouched.
    void save(const QString &path) const;

    // Names match without regard to the case of ASCII letters, and the first section
    // and first key of that name count. Quotes around the value are dropped; an empty
    // value gives "", a missing entry nullopt.
    std::optional<QString> value(const QString &section, const QString &key) const;

    // Replaces the value of the entry value() finds, keeping the file's spelling of
    // section and key; else appends the entry to the end of the first section of that
    // name, or a new section with it to the end of the document.
    void setValue(const QString &section, const QString &key, const QString &value);

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    // A line under a section header: an entry, or text written back as it was read
    // (a comment, or a line without "=").
    using Line = std::variant<Entry, QString>;
    struct Section
    {
        QString name;
        QList<Line> lines;
    };

    void addLine(const QString &line);
    // Positions of the first match, or -1. Indexes, not pointers, so that writing goes
    // through QList's detaching accessors and never into data a copy still shares.
    qsizetype sectionIndex(const QString &name) const;
    static qsizetype entryIndex(const QList<Line> &lines, const QString &key);

    // Unset for 8-bit text, which is written without a byte-order mark.
    std::optional<QStringConverter::Encoding> m_unicodeEncoding;
    QStringList m_linesBeforeSections;
    QList<Section> m_sections;
};

} // namespace tarvelo
