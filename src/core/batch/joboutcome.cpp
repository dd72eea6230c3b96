// Words and texts of job outcomes.
#include "batch/joboutcome.h"

#include "files/replacement.h"

#include <algorithm>
#include <iterator>

namespace tarvelo {

namespace {

// Turns the enum values of a job's outcome into the words scripts read and the Japanese texts the
// window shows. Keywords and short texts of reasons come from one constant table, which
// reasonKeyword and reasonText both search through namesOf, so the two cannot drift apart.
// Statuses, fates of the original and routes go through plain switches, as do the longer
// explanations. Nothing here keeps state, so the functions can be called in any order.
struct ReasonNames
{
    JobReason reason;
    const char *keyword;   // stable: scripts match on it
    const char16_t *text;  // short enough for the result column
};

// Rows are found by their reason, not by position, so their order is free. None has no row on
// purpose: its keyword and text come out empty. A reason added to the enum without a row here
// would compile and come out just as empty. Texts need not be unique (NotSmaller and NothingToGain
// share one), so only the keyword tells reasons apart.
constexpr ReasonNames reasonTable[] = {
    {JobReason::NotSmaller, "not-smaller", u"元のまま"},
    {JobReason::LinksLost, "links-lost", u"リンク消失"},
    {JobReason::OutlineLost, "bookmarks-lost", u"しおり消失"},
    {JobReason::FormLost, "form-lost", u"フォーム消失"},
    {JobReason::PageLabelsLost, "page-labels-lost", u"ページ番号消失"},
    {JobReason::DocumentInfoLost, "document-info-lost", u"文書情報消失"},
    {JobReason::TextChanged, "text-changed", u"テキスト変化"},
    {JobReason::CannotRestore, "cannot-restore", u"構造復元不可"},
    {JobReason::HardLink, "hard-link", u"ハードリンク"},
    {JobReason::IsBackup, "is-backup", u"バックアップ"},
    {JobReason::UnsafeLink, "unsafe-link", u"リンク先不明"},
    {JobReason::Signed, "signed", u"署名付き"},
    {JobReason::Layers, "layers", u"レイヤー付き"},
    {JobReason::Conformance, "conformance", u"規格準拠"},
    {JobReason::AlreadyCompressed, "already-compressed", u"圧縮済み"},
    {JobReason::NothingToGain, "nothing-to-gain", u"元のまま"},
    {JobReason::TriedBefore, "tried-before", u"処理済み"},
    {JobReason::NameTooLong, "name-too-long", u"名前が長すぎ"},
    {JobReason::NotFound, "not-found", u"ファイルなし"},
    {JobReason::NotPdf, "not-pdf", u"PDFでない"},
    {JobReason::Damaged, "damaged", u"PDF破損"},
    {JobReason::NeedsPassword, "password", u"パスワード付"},
    {JobReason::NoPages, "no-pages", u"ページなし"},
    {JobReason::NotWritable, "not-writable", u"書込不可"},
    {JobReason::GhostscriptNotStarted, "ghostscript-not-started", u"GS起動不可"},
    {JobReason::GhostscriptFailed, "ghostscript-failed", u"GS失敗"},
    {JobReason::GhostscriptBadOutput, "ghostscript-bad-output", u"GS出力異常"},
    {JobReason::ReplaceFailed, "replace-failed", u"置換失敗"},
    {JobReason::DiskFull, "disk-full", u"容量不足"},
    {JobReason::PdfCrashed, "pdf-crashed", u"PDF処理異常"},
    {JobReason::TooLarge, "too-large", u"大きすぎ"},
    {JobReason::TimedOut, "timed-out", u"時間超過"},
    {JobReason::NameNotUtf8, "unreadable-name", u"名前の文字化け"},
    {JobReason::InternalError, "internal-error", u"内部エラー"},
};

// The pointer leads into the constant table, so it stays valid and nobody frees it; null means the
// reason has no row, which callers must check.
const ReasonNames *namesOf(JobReason reason)
{
    const auto found = std::find_if(std::begin(reasonTable), std::end(reasonTable),
                                    [reason](const ReasonNames &names) { return names.reason == reason; });
    return found == std::end(reasonTable) ? nullptr : found;
}

} // namespace

QString statusWord(JobStatus status)
{
    // Without a default label, compilers that warn of unhandled enumerators can point here when a
    // status is added.
    switch (status) {
    case JobStatus::Replaced:
        return QStringLiteral("replaced");
    case JobStatus::KeptAsItWas:
        return QStringLiteral("kept");
    case JobStatus::Failed:
        return QStringLiteral("failed");
    case JobStatus::Cancelled:
        break;
    }
    return QStringLiteral("stopped");
}

QString originalFateWord(OriginalFate original)
{
    switch (original) {
    case OriginalFate::Deleted:
        return QStringLiteral("deleted");
    case OriginalFate::KeptAsBackup:
        return QStringLiteral("backup");
    case OriginalFate::MovedAway:
        return QStringLiteral("moved-away");
    case OriginalFate::Untouched:
        break;
    }
    return QStringLiteral("untouched");
}

QString reasonKeyword(JobReason reason)
{
    const ReasonNames *names = namesOf(reason);
    return names ? QString::fromLatin1(names->keyword) : QString();
}

// Means something only for a replaced file: route starts out as Ghostscript in every JobOutcome,
// so a failed or kept job would read "ghostscript" too.
QString routeKeyword(ResultRoute route)
{
    switch (route) {
    case ResultRoute::ImagesInPlace:
        return QStringLiteral("images-in-place");
    case ResultRoute::PackedInPlace:
        return QStringLiteral("packed-in-place");
    case ResultRoute::Ghostscript:
        break;
    }
    return QStringLiteral("ghostscript");
}

QString reasonText(JobReason reason)
{
    const ReasonNames *names = namesOf(reason);
    return names ? QString::fromUtf16(names->text) : QString();
}

QString reasonExplanation(JobReason reason)
{
    switch (reason) {
    case JobReason::NotSmaller:
        // Only %1 is a placeholder; the percent sign after it stays as text, so a value of 5 would
        // read "5%".
        return QStringLiteral("圧縮しても %1% 以上小さくならなかったため、元のファイルのままです。").arg(leastSavingPercent);
    case JobReason::NothingToGain:
        return QStringLiteral("画像・フォント・ページの内容・ストリームから、圧縮しても %1% 以上小さくならない見込みのため、"
                              "Ghostscript を実行せずに元のファイルのままにしました。")
            .arg(leastSavingPercent);
    case JobReason::TriedBefore:
        return QStringLiteral("前回、同じ圧縮率で処理したファイルで、その後変わっていないため、"
                              "Ghostscript を実行せずにそのままにしました。");
    default:
        break;
    }
    return {};
}

} // namespace tarvelo
