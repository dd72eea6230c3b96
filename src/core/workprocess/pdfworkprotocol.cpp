// Writing and reading the frames and bodies of the PDF work process's messages.
#include "workprocess/pdfworkprotocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace tarvelo {

namespace {

// Turns requests and replies into bytes and back for the pipe between the program and its work
// process. A body is a sequence of QDataStream fields, and framed() puts a tag and a four-byte
// length before it so that frameAt() can find where it ends in a growing buffer. The stream
// carries no field names, so each writer and its reader must name the same fields in the same
// order. Readers mark an out-of-range value on the stream's status, which parsed() checks once at
// the end.
constexpr char frameTag[] = "TPW1";
// Without the literal's terminating null, so four bytes go on the wire.
constexpr qsizetype tagSize = sizeof frameTag - 1;
// Far above any real message (the longest is a source's survey: its largest images and its fonts).
constexpr quint32 longestBody = 16 << 20;

// A body read to its end with no error; anything short or long is garbage.
template <typename Read>
auto parsed(const QByteArray &body, Read read) -> std::optional<decltype(read(std::declval<QDataStream &>()))>
{
    QDataStream stream(body);
    // Pinned on both sides, since the encoding of strings and byte arrays may depend on the stream
    // version.
    stream.setVersion(QDataStream::Qt_6_0);
    auto value = read(stream);
    // The status catches a body that is too short or holds a refused value; atEnd() catches bytes
    // left over.
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return value;
}

template <typename Write>
QByteArray written(Write write)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    write(stream);
    return body;
}

void writeCheck(QDataStream &stream, const PdfCheck &check)
{
    stream << qint32(check.problem) << qint32(check.pageCount) << qint32(check.hazard) << check.hasTwoColourPaletteImages
           << check.survey;
}

PdfCheck readCheck(QDataStream &stream)
{
    qint32 problem = 0, pageCount = 0, hazard = 0;
    PdfCheck check;
    stream >> problem >> pageCount >> hazard >> check.hasTwoColourPaletteImages >> check.survey;
    // The bounds are the first and last enumerators: one added after NoPages or Conformance is
    // refused here until the bound moves with it.
    if (problem < int(PdfProblem::None) || problem > int(PdfProblem::NoPages) || pageCount < 0
        || hazard < int(RewriteHazard::None) || hazard > int(RewriteHazard::Conformance))
        stream.setStatus(QDataStream::ReadCorruptData);
    check.problem = PdfProblem(problem);
    check.pageCount = pageCount;
    check.hazard = RewriteHazard(hazard);
    return check;
}

void writeRestoration(QDataStream &stream, const Restoration &restoration)
{
    stream << qint32(restoration.result) << qint32(restoration.lost) << QByteArray::fromStdString(restoration.error);
}

Restoration readRestoration(QDataStream &stream)
{
    qint32 result = 0, lost = 0;
    QByteArray error;
    stream >> result >> lost >> error;
    // Here lost is an index below readerFeatureCount, so the count itself is already out of range.
    if (result < int(RestoreResult::Restored) || result > int(RestoreResult::Stopped) || lost < 0
        || lost >= int(readerFeatureCount))
        stream.setStatus(QDataStream::ReadCorruptData);
    return {RestoreResult(result), ReaderFeature(lost), error.toStdString()};
}

} // namespace

QByteArray framed(const QByteArray &body)
{
    QByteArray frame(frameTag, tagSize);
    char length[4];
    // Big-endian whatever the machine: a body of 300 bytes gives 00 00 01 2C.
    qToBigEndian(quint32(body.size()), length);
    return frame.append(length, sizeof length).append(body);
}

// Gives -1 for a short header as well as for a wrong tag, so a caller still receiving must check
// the size first, as frameAt() does.
qsizetype bodyLength(QByteArrayView header)
{
    if (header.size() < frameHeaderSize || header.first(tagSize) != QByteArrayView(frameTag, tagSize))
        return -1;
    const quint32 length = qFromBigEndian<quint32>(header.data() + tagSize);
    // Refusing a length over 16 MiB here keeps a reader from waiting for up to 4 GiB that a
    // garbled header announces.
    return length > longestBody ? -1 : qsizetype(length);
}

Frame frameAt(QByteArrayView buffer)
{
    if (buffer.size() < frameHeaderSize) {
        // Compares only what has arrived: "TP" or an empty buffer may still become a frame, while
        // "TX" is garbage at once, without waiting for a whole header.
        const qsizetype seen = std::min(buffer.size(), tagSize);
        return buffer.first(seen) == QByteArrayView(frameTag, seen) ? Frame{} : Frame{FrameState::Garbage};
    }
    const qsizetype length = bodyLength(buffer);
    if (length < 0)
        return {FrameState::Garbage};
    if (buffer.size() < frameHeaderSize + length)
        return {};
    // The body is a copy, so it outlives the buffer's bytes. The size counts header and body,
    // which is what the receiver removes from its buffer; anything after it stays there.
    return {FrameState::Complete, buffer.sliced(frameHeaderSize, length).toByteArray(), frameHeaderSize + length};
}

QByteArray requestBody(const PdfWorkRequest &request)
{
    return written([&](QDataStream &stream) {
        stream << quint8(request.command) << request.path << request.restoredPath << request.pdfSettings
               << request.endsTheProcess;
    });
}

std::optional<PdfWorkRequest> parseRequest(const QByteArray &body)
{
    return parsed(body, [](QDataStream &stream) {
        quint8 command = 0;
        PdfWorkRequest read;
        stream >> command >> read.path >> read.restoredPath >> read.pdfSettings >> read.endsTheProcess;
        // Checked before the cast, so that no unknown command reaches the code that acts on it.
        if (command < quint8(PdfWorkCommand::CheckSource) || command > quint8(PdfWorkCommand::PackInPlace))
            stream.setStatus(QDataStream::ReadCorruptData);
        read.command = PdfWorkCommand(command);
        return read;
    });
}

QByteArray checkReplyBody(const PdfCheck &check)
{
    return written([&](QDataStream &stream) { writeCheck(stream, check); });
}

std::optional<PdfCheck> parseCheckReply(const QByteArray &body)
{
    return parsed(body, readCheck);
}

QByteArray restoreReplyBody(const RestoreReply &reply)
{
    return written([&](QDataStream &stream) {
        writeCheck(stream, reply.output);
        writeRestoration(stream, reply.restoration);
    });
}

std::optional<RestoreReply> parseRestoreReply(const QByteArray &body)
{
    return parsed(body, [](QDataStream &stream) {
        RestoreReply reply{readCheck(stream), {}};
        // Read in a statement of its own after the check, the order in which restoreReplyBody()
        // writes them.
        reply.restoration = readRestoration(stream);
        return reply;
    });
}

QByteArray inPlaceReplyBody(const InPlaceResult &reply)
{
    return written([&](QDataStream &stream) {
        stream << qint32(reply.imagesReduced) << reply.written;
        writeRestoration(stream, reply.check);
    });
}

std::optional<InPlaceResult> parseInPlaceReply(const QByteArray &body)
{
    return parsed(body, [](QDataStream &stream) {
        qint32 images = 0;
        bool written = false;
        stream >> images >> written;
        if (images < 0)
            stream.setStatus(QDataStream::ReadCorruptData);
        // The restoration is read last, while the result is built; a failure in it still counts,
        // as parsed() looks at the status only after this returns.
        return InPlaceResult{images, written, readRestoration(stream)};
    });
}

} // namespace tarvelo
