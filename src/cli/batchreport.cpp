// What the windowless batch writes.
#include "batchreport.h"

#include <QJsonDocument>
#include <QJsonObject>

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

// The path as the system spells it, with line ends, other control characters and backslashes
// escaped, so that one file stays one line and a script can undo the escapes.
QByteArray escapedPath(const QString &path, PathSyntax syntax)
{
    const bool windows = syntax == PathSyntax::Windows;
    QByteArray escaped;
    for (const char byte : pathBytes(shownPath(path, syntax), syntax)) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\\' && !windows)
            escaped += "\\\\";
        else if (byte == '\n')
            escaped += "\\n";
        else if (byte == '\t')
            escaped += "\\t";
        else if (code < 0x20 || code == 0x7f)
            escaped += "\\x" + QByteArray::number(code, 16).rightJustified(2, '0');
        else
            escaped += byte;
    }
    return escaped;
}

} // namespace

qint64 bytesAfter(const FileEnd &end)
{
    return end.outcome.status == JobStatus::Replaced ? end.outcome.newSize : end.bytesBefore;
}

QByteArray resultLine(const FileEnd &end, PathSyntax syntax)
{
    // The path goes last, so a script can take the rest of the line.
    return statusWord(end.outcome.status).toLatin1() + ' ' + QByteArray::number(end.bytesBefore) + ' '
        + QByteArray::number(bytesAfter(end)) + ' ' + escapedPath(end.path, syntax) + '\n';
}

QByteArray resultJsonLine(const FileEnd &end, PathSyntax syntax)
{
    const QString reason = reasonKeyword(end.outcome.reason);
    QJsonObject line{{QStringLiteral("outcome"), statusWord(end.outcome.status)},
                     {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue() : QJsonValue(reason)},
                     {QStringLiteral("before"), bytesOrNull(end.bytesBefore)},
                     {QStringLiteral("after"), bytesOrNull(bytesAfter(end))},
                     {QStringLiteral("path"), shownPath(end.path, syntax)}};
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
