// The frames between a job and its PDF work process: answers read back as written, and anything
// else found out as soon as it arrives.
#include "workprocess/pdfworkprotocol.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

TEST(PdfWorkProtocolTest, AnswersAndRequestsReadBackAsWritten)
{
    // The reply nests two results, the check of the output and the restoration, so a field written
    // and read in different orders would show up as a mismatch below.
    const RestoreReply reply{{PdfProblem::None, 12, RewriteHazard::None, true},
                             {RestoreResult::Lost, ReaderFeature::PageLabels, "a page label differs"}};
    const std::optional<RestoreReply> read = parseRestoreReply(restoreReplyBody(reply));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->output.pageCount, 12);
    EXPECT_TRUE(read->output.hasTwoColourPaletteImages);
    EXPECT_EQ(read->restoration.result, RestoreResult::Lost);
    EXPECT_EQ(read->restoration.lost, ReaderFeature::PageLabels);
    EXPECT_EQ(read->restoration.error, "a page label differs");

    const InPlaceResult inPlace{3, true, {RestoreResult::TextChanged, ReaderFeature::Links, {}}};
    const std::optional<InPlaceResult> readInPlace = parseInPlaceReply(inPlaceReplyBody(inPlace));
    ASSERT_TRUE(readInPlace);
    EXPECT_EQ(readInPlace->imagesReduced, 3);
    EXPECT_TRUE(readInPlace->written);
    EXPECT_EQ(readInPlace->check.result, RestoreResult::TextChanged);

    // The path holds Japanese characters and a line break, so a request format that splits on
    // lines or narrows the text to a local encoding would fail the comparison of the paths.
    const PdfWorkRequest request{PdfWorkCommand::PackInPlace, QStringLiteral("/tmp/見積書\n.pdf"),
                                 QStringLiteral("/tmp/r.pdf"), QStringLiteral("/ebook"), true};
    const std::optional<PdfWorkRequest> readRequest = parseRequest(requestBody(request));
    ASSERT_TRUE(readRequest);
    EXPECT_EQ(readRequest->command, PdfWorkCommand::PackInPlace);
    EXPECT_EQ(readRequest->path, request.path);
    EXPECT_EQ(readRequest->restoredPath, request.restoredPath);
    EXPECT_EQ(readRequest->pdfSettings, request.pdfSettings);
    EXPECT_TRUE(readRequest->endsTheProcess);
}

TEST(PdfWorkProtocolTest, ABodyOfAnotherShapeIsNoAnswer)
{
    // The untouched body must parse first. That proves the refusals below come from the one change
    // made to it and not from a bad starting point.
    const QByteArray check = checkReplyBody({PdfProblem::NoPages, 0});
    EXPECT_TRUE(parseCheckReply(check));
    EXPECT_FALSE(parseCheckReply(check.chopped(1))) << "short";
    EXPECT_FALSE(parseCheckReply(check + 'x')) << "long";
    EXPECT_FALSE(parseRestoreReply(check)) << "another answer";
    QByteArray outOfRange = check;
    // Overwriting one byte keeps the length right, so only a check of the value's range can refuse
    // this body.
    outOfRange[3] = 99; // the problem's value
    EXPECT_FALSE(parseCheckReply(outOfRange));
}

TEST(PdfWorkProtocolTest, FramesAreTakenWholeAndGarbageAtOnce)
{
    const QByteArray frame = framed("body");
    // A second frame follows directly. The reported size must cover the first one alone, because
    // it tells the reader where the next frame begins.
    const Frame whole = frameAt(frame + framed("next"));
    EXPECT_EQ(whole.state, FrameState::Complete);
    EXPECT_EQ(whole.body, "body");
    EXPECT_EQ(whole.size, frame.size());

    // Incomplete means that more bytes could still make a frame, Garbage that none can. The last
    // case keeps the four bytes of the tag and follows them with a length of 0x7fffffff, or
    // 2147483647. It must be refused now, since treating it as incomplete would leave the reader
    // waiting for a body that never comes.
    const struct
    {
        const char *what;
        QByteArray bytes;
        FrameState state;
    } cases[] = {
        {"nothing yet", {}, FrameState::Incomplete},
        {"part of the tag", frame.first(2), FrameState::Incomplete},
        {"part of the body", frame.chopped(1), FrameState::Incomplete},
        {"text", "Segmentation fault\n", FrameState::Garbage},
        {"one wrong byte", "X" + frame.sliced(1), FrameState::Garbage},
        {"a length past any message", frame.first(4) + QByteArray("\x7f\xff\xff\xff", 4), FrameState::Garbage},
    };
    for (const auto &example : cases)
        EXPECT_EQ(frameAt(example.bytes).state, example.state) << example.what;
}

} // namespace
