// The messages between a job and its PDF work process: each a frame of a fixed header (a tag and
// the body's length) and a body written with QDataStream.
#pragma once

#include "pdf/imagesinplace.h"
#include "pdf/pdfcheck.h"
#include "pdf/restoration.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tarvelo {

enum class PdfWorkCommand : quint8 {
    CheckSource = 1, // parse the source, kept for restoring in place of any earlier one, and check it (path)
    Restore = 2,     // check Ghostscript's output and restore the kept source onto it (output, restored);
                     // the source is used up, so the next job's restoring needs its own check first
    SurveyObjects = 3, // check a file that is not kept, and survey its objects but not its pages' content (path)
    ShrinkImages = 4, // make the kept source's images smaller in place for the preset and write it
                      // (restoredPath, pdfSettings); the source is used up as by Restore
    PackInPlace = 5,  // the same, with its objects stored anew (packed where its version allows object
                      // streams, streams compressed), and written in any case
};

struct PdfWorkRequest
{
    PdfWorkCommand command = PdfWorkCommand::CheckSource;
    QString path;
    QString restoredPath; // Restore, ShrinkImages and PackInPlace
    QString pdfSettings = {}; // ShrinkImages and PackInPlace
    // The process ends once it has answered, and leaves its documents' memory to the system, which
    // takes it back at once, where freeing a large document object by object takes up to a second.
    bool endsTheProcess = false;
};

// What Restore found: the output's check, and when that passed, the restoring.
struct RestoreReply
{
    PdfCheck output;
    Restoration restoration;
};

// The work process ends with this status when its memory limit refused an allocation, so that
// the job can tell an oversized document from a crash.
inline constexpr int pdfWorkOutOfMemoryExit = 86;

// Header plus body.
QByteArray framed(const QByteArray &body);

enum class FrameState { Incomplete, Complete, Garbage };

struct Frame
{
    FrameState state = FrameState::Incomplete;
    QByteArray body = {};
    qsizetype size = 0; // bytes of the buffer the frame takes, header included
};

// The frame at the start of buffer. A wrong tag or a length past any real message is Garbage, so
// a peer that writes anything else is found out at once instead of being waited for.
Frame frameAt(QByteArrayView buffer);
// How many bytes frameAt needs before it can tell the body's length.
inline constexpr qsizetype frameHeaderSize = 8;
// The body's length in a header that frameAt accepted; -1 for garbage.
qsizetype bodyLength(QByteArrayView header);

QByteArray requestBody(const PdfWorkRequest &request);
std::optional<PdfWorkRequest> parseRequest(const QByteArray &body);

QByteArray checkReplyBody(const PdfCheck &check);
std::optional<PdfCheck> parseCheckReply(const QByteArray &body);

QByteArray restoreReplyBody(const RestoreReply &reply);
std::optional<RestoreReply> parseRestoreReply(const QByteArray &body);

QByteArray inPlaceReplyBody(const InPlaceResult &reply);
std::optional<InPlaceResult> parseInPlaceReply(const QByteArray &body);

} // namespace tarvelo
