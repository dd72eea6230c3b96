// What the windowless batch writes.
#include "batchreport.h"

#include "files/filenames.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace tarvelo::cli {

namespace {

QJsonValue bytesOrNull(qint64 bytes)
{
    return bytes < 0 ? QJsonValue() : QJsonValue(bytes);
}

QString shownPath(const QString &path, PathSyntax syntax)
{
    return syntax == PathSyntax::Windows ? QString(path).replace(u'/', u'\\') : path;
}

QByteArray hexEscape(uchar code)
{
    return "\\x" + QByteArray::number(code, 16).rightJustified(2, '0');
}

// Line ends, other control characters and (where they are no separators) backslashes escaped.
QByteArray escapedText(const QByteArray &utf8, PathSyntax syntax)
{
    QByteArray escaped;
    for (const char byte : utf8) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\\' && syntax == PathSyntax::Posix)
            escaped += "\\\\";
        else if (byte == '\n')
            escaped += "\\n";
        else if (byte == '\t')
            escaped += "\\t";
        else if (code < 0x20 || code == 0x7f)
            escaped += hexEscape(code);
        else
            escaped += byte;
    }
    return escaped;
}

// The path as the system spells it, escaped so that one file stays one line, a name that is no
// UTF-8 can be told apart from any other, and a script can undo the escapes. Always UTF-8.
QByteArray escapedPath(const QString &path, PathSyntax syntax)
{
    // Windows names are UTF-16 and always written as UTF-8.
    if (syntax == PathSyntax::Windows)
        return escapedText(shownPath(path, syntax).toUtf8(), syntax);
    QByteArray escaped;
    forEachPartOfName(
        path, [&](QStringView text) { escaped += escapedText(text.toUtf8(), syntax); },
        [&](uchar byte) { escaped += hexEscape(byte); });
    return escaped;
}

// A path in JSON: its exact text, and null; or, for a name that is no UTF-8, the escaped text of
// the plain lines, and the exact bytes in base64.
std::pair<QJsonValue, QJsonValue> jsonPath(const QString &path, PathSyntax syntax)
{
    if (path.isEmpty())
        return {QJsonValue(), QJsonValue()};
    if (syntax == PathSyntax::Windows || !holdsStandInBytes(path))
        return {shownPath(path, syntax), QJsonValue()};
    return {QString::fromUtf8(escapedPath(path, syntax)), QString::fromLatin1(pathBytes(path, syntax).toBase64())};
}

} // namespace

qint64 bytesAfter(const FileEnd &end)
{
    return end.outcome.status == JobStatus::Replaced ? end.outcome.newSize : end.bytesBefore;
}

QByteArray resultLine(const FileEnd &end, PathSyntax syntax)
{
    // The path goes last but for the backup, after a tab, which a path never holds unescaped:
    // a script can take the rest of the line.
    QByteArray line = statusWord(end.outcome.status).toLatin1() + ' ' + QByteArray::number(end.bytesBefore) + ' '
        + QByteArray::number(bytesAfter(end)) + ' ' + originalFateWord(end.outcome.original).toLatin1() + ' '
        + escapedPath(end.path, syntax);
    if (!end.outcome.backupPath.isEmpty())
        line += '\t' + escapedPath(end.outcome.backupPath, syntax);
    return line + '\n';
}

QByteArray resultJsonLine(const FileEnd &end, PathSyntax syntax)
{
    const QString reason = reasonKeyword(end.outcome.reason);
    const auto [pathText, pathBase64] = jsonPath(end.path, syntax);
    const auto [backupText, backupBase64] = jsonPath(end.outcome.backupPath, syntax);
    QJsonObject line{{QStringLiteral("outcome"), statusWord(end.outcome.status)},
                     {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue() : QJsonValue(reason)},
                     {QStringLiteral("before"), bytesOrNull(end.bytesBefore)},
                     {QStringLiteral("after"), bytesOrNull(bytesAfter(end))},
                     {QStringLiteral("original"), originalFateWord(end.outcome.original)},
                     {QStringLiteral("path"), pathText},
                     {QStringLiteral("path_bytes"), pathBase64},
                     {QStringLiteral("backup"), backupText},
                     {QStringLiteral("backup_bytes"), backupBase64}};
    if (end.outcome.status == JobStatus::Replaced)
        line.insert(QStringLiteral("route"), routeKeyword(end.outcome.route));
    if (const auto &surveyed = end.outcome.survey) {
        line.insert(QStringLiteral("survey"), surveyJson(surveyed->survey));
        line.insert(QStringLiteral("predicted_saving"), predictionJson(surveyed->prediction));
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray reasonNote(const FileEnd &end, PathSyntax syntax)
{
    const QString reason = reasonKeyword(end.outcome.reason);
    if (reason.isEmpty())
        return {};
    return "tarvelo: " + statusWord(end.outcome.status).toLatin1() + " (" + reason.toLatin1()
        + "): " + escapedPath(end.path, syntax) + '\n';
}

QByteArray summaryLine(const BatchTally &totals)
{
    QByteArray line = "tarvelo: " + QByteArray::number(totals.files()) + (totals.files() == 1 ? " file: " : " files: ")
        + QByteArray::number(totals.replaced) + " replaced, " + QByteArray::number(totals.kept) + " kept, "
        + QByteArray::number(totals.failed) + " failed";
    if (totals.unprocessed > 0)
        line += ", " + QByteArray::number(totals.unprocessed) + " stopped";
    return line + "; " + QByteArray::number(totals.bytesBefore) + " \xE2\x86\x92 " + QByteArray::number(totals.bytesAfter)
        + " bytes (" + QByteArray::number(totals.bytesBefore - totals.bytesAfter) + " saved, "
        + QByteArray::number(savedPercent(totals)) + "%)\n";
}

QByteArray progressLine(int ended, int total, int running)
{
    return '[' + QByteArray::number(ended) + '/' + QByteArray::number(total) + "] " + QByteArray::number(running)
        + " running";
}

} // namespace tarvelo::cli
