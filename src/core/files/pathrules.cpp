// Rules about file paths: the PDF extension, path identity, backup names and what is a backup.
#include "files/pathrules.h"

#include "files/filenames.h"

#include <algorithm>

namespace tarvelo {

namespace {

// Index of the extension's dot, or -1 when the file name has none. Both separators
// count, since a Windows path may use either.
qsizetype extensionDot(const QString &path)
{
    const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= nameStart ? dot : -1;
}

} // namespace

bool hasPdfExtension(const QString &path)
{
    // An extension ".pdf" is the path's last four characters (a dot there is the last one, and no
    // separator follows it), so they alone tell; a folder search asks this of every name it lists.
    // Only ASCII letters are folded: a look-alike such as a dotted capital I stays distinct.
    static constexpr char16_t wanted[] = u".pdf";
    if (path.size() < 4)
        return false;
    const QStringView extension = QStringView(path).last(4);
    for (int i = 0; i < 4; ++i) {
        char16_t c = extension[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
        if (c != wanted[i])
            return false;
    }
    return true;
}

QString comparedPathForm(const QString &path, PathCase pathCase)
{
    return pathCase == PathCase::Insensitive ? path.toCaseFolded() : path;
}

QString backupNameFor(const QString &path)
{
    const qsizetype dot = extensionDot(path);
    return (dot < 0 ? path : path.left(dot)) + QStringLiteral("_old.pdf");
}

qsizetype fileNameLength(const QString &name)
{
#ifdef Q_OS_WIN
    return name.size();
#else
    return bytesOfName(name).size();
#endif
}

QString fittedFileName(const QString &stem, const QString &ending)
{
    QString fitted = stem;
    while (!fitted.isEmpty() && fileNameLength(fitted + ending) > longestFileName) {
        fitted.chop(1);
        // A character beyond the basic plane stands in two units; both go.
        if (!fitted.isEmpty() && fitted.back().isHighSurrogate())
            fitted.chop(1);
    }
    return fitted + ending;
}

QStringList originalNamesFor(const QString &backupName, PathCase pathCase)
{
    const QString backupEnding = QStringLiteral("_old.pdf");
    const Qt::CaseSensitivity endingCase = pathCase == PathCase::Sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (!backupName.endsWith(backupEnding, endingCase))
        return {};
    const QString stem = backupName.chopped(backupEnding.size());
    if (pathCase == PathCase::Insensitive)
        return {stem + QStringLiteral(".pdf")};
    // Each of the letters p, d, f in either case: the eight ways hasPdfExtension accepts.
    QStringList names;
    for (int upper = 0; upper < 8; ++upper) {
        QString extension = QStringLiteral(".pdf");
        for (int letter = 0; letter < 3; ++letter) {
            if (upper & (1 << letter))
                extension[letter + 1] = extension[letter + 1].toUpper();
        }
        names.append(stem + extension);
    }
    return names;
}

PathSteps windowsPathSteps(const QString &path)
{
    QString text = path;
    text.replace(u'\\', u'/');
    PathSteps steps;
    steps.names = text.split(u'/', Qt::SkipEmptyParts);
    const bool fromShare = text.startsWith(QStringLiteral("//")) && steps.names.size() >= 2;
    const bool fromDrive = text.size() >= 3 && text[0].isLetter() && text[1] == u':' && text[2] == u'/';
    if (fromShare) {
        // Both of its first names: a share's server and name, or "?" and the volume.
        steps.root = QStringLiteral("//") + steps.names[0] + u'/' + steps.names[1];
        steps.names.remove(0, 2);
    } else if (fromDrive) {
        steps.root = text.left(2);
        steps.names.removeFirst();
    }
    steps.absolute = fromShare || fromDrive;
    return steps;
}

QString pathOfWindowsName(const QString &name)
{
    QString path = name;
    path.replace(u'\\', u'/');
    if (!path.startsWith(QStringLiteral("//?/")) && !path.startsWith(QStringLiteral("/\?\?/")))
        return path;
    const QString local = path.mid(4);
    if (local.startsWith(QStringLiteral("UNC/"), Qt::CaseInsensitive))
        return QStringLiteral("//") + local.mid(4);
    if (local.size() >= 2 && local[0].isLetter() && local[1] == u':')
        return local;
    return QStringLiteral("//?/") + local; // a volume, "Volume{…}"
}

} // namespace tarvelo
