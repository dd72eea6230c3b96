// "tarvelo --batch", the program itself without a window: real Ghostscript on made PDFs, a slow
// stand-in for stopping, and two processes side by side as GNU parallel runs them on one host.
#include "qtprinters.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using testfiles::entriesOf;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

constexpr int patience = 120000; // ms; a safety limit against hanging, not a measurement

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One line of the plain report: outcome, bytes before, bytes after, what became of the original,
// path, and after a tab the backup's path when the original was kept.
struct ReportLine
{
    QString outcome;
    qint64 before;
    qint64 after;
    QString original;
    QString backup;
};

class BatchCommandTest : public ::testing::Test
{
protected:
    BatchCommandTest() { useGhostscriptFolder(QFileInfo(QStandardPaths::findExecutable(QStringLiteral("gs"))).absolutePath()); }

    void useGhostscriptFolder(const QString &folder)
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("PATH"), folder + QStringLiteral(":/usr/bin:/bin"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
    }
    void useStandIn(const QByteArray &script)
    {
        testfiles::writeStandInGhostscript(file(QStringLiteral("standin")), script);
        useGhostscriptFolder(file(QStringLiteral("standin")));
    }
    QString settingsFile() const { return file(QStringLiteral("config/tarvelo/config.ini")); }

    std::unique_ptr<QProcess> start(const QStringList &arguments, const QByteArray &input = {}) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->setWorkingDirectory(m_scratch.path());
        // Its own process group, so a test can press Ctrl-C as a terminal does: to the whole group.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start(QStringLiteral(TARVELO_EXECUTABLE), QStringList{QStringLiteral("--batch")} + arguments);
        EXPECT_TRUE(process->waitForStarted());
        process->write(input);
        process->closeWriteChannel();
        return process;
    }
    static Finished finish(QProcess &process)
    {
        EXPECT_TRUE(process.waitForFinished(patience));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
    Finished run(const QStringList &arguments, const QByteArray &input = {}) const { return finish(*start(arguments, input)); }

    // The plain report's lines by path, as written (escapes and all); each path must appear once.
    static QMap<QString, ReportLine> reportOf(const QByteArray &out)
    {
        QMap<QString, ReportLine> lines;
        for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList pathAndBackup = line.split(u'\t');
            const QStringList fields = pathAndBackup.first().split(u' ');
            EXPECT_GE(fields.size(), 5) << line.toStdString();
            EXPECT_LE(pathAndBackup.size(), 2) << line.toStdString();
            const QString path = fields.mid(4).join(u' ');
            EXPECT_FALSE(lines.contains(path)) << "reported twice: " << path.toStdString();
            lines.insert(path, {fields[0], fields[1].toLongLong(), fields[2].toLongLong(), fields.value(3),
                                pathAndBackup.value(1)});
        }
        return lines;
    }

    // Every file under the folder, hidden ones included, relative to it and sorted.
    QStringList filesUnder(const QString &folder) const
    {
        QStringList found;
        QDirIterator it(file(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(file(folder)).relativeFilePath(it.next()));
        found.sort();
        return found;
    }

    QString file(const QString &relative) const { return m_scratch.filePath(relative); }

    testfiles::ScratchDir m_scratch;
    QProcessEnvironment m_environment;
};

TEST_F(BatchCommandTest, CompressesAFolderAsTheWindowWouldAndReportsEachFile)
{
    testpdfs::makeImagePdf(file(QStringLiteral("in/a.pdf")), 2);
    testpdfs::makeImagePdf(file(QStringLiteral("in/sub/b.pdf")), 1);
    testpdfs::makeTinyPdf(file(QStringLiteral("in/c.pdf")));
    writeFile(file(QStringLiteral("in/d.pdf")), "not a PDF at all");
    writeFile(file(QStringLiteral("in/notes.txt")), "ignored");
    const QByteArray originalA = readFile(file(QStringLiteral("in/a.pdf")));
    // The window's settings: keep the originals. The batch follows them and never writes the file.
    writeFile(settingsFile(), "[DELL]\nCHK=OFF\n");

    const Finished finished = run({QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("in"), QStringLiteral("in/c.pdf")});

    EXPECT_EQ(finished.exitCode, 1) << "d.pdf failed";
    const QMap<QString, ReportLine> report = reportOf(finished.out);
    ASSERT_EQ(report.keys(), QStringList({"in/a.pdf", "in/c.pdf", "in/d.pdf", "in/sub/b.pdf"})) << finished.out.toStdString();
    const ReportLine a = report.value(QStringLiteral("in/a.pdf"));
    EXPECT_EQ(a.outcome, QStringLiteral("replaced"));
    EXPECT_EQ(a.original, QStringLiteral("backup"));
    EXPECT_EQ(a.backup, QFileInfo(file(QStringLiteral("in"))).canonicalFilePath() + QStringLiteral("/a_old.pdf"));
    EXPECT_EQ(a.before, originalA.size());
    EXPECT_EQ(a.after, QFileInfo(file(QStringLiteral("in/a.pdf"))).size());
    EXPECT_LT(a.after, a.before);
    EXPECT_EQ(report.value(QStringLiteral("in/sub/b.pdf")).outcome, QStringLiteral("replaced"));
    EXPECT_EQ(report.value(QStringLiteral("in/c.pdf")).outcome, QStringLiteral("kept"));
    EXPECT_EQ(report.value(QStringLiteral("in/d.pdf")).outcome, QStringLiteral("failed"));
    EXPECT_TRUE(finished.err.contains("tarvelo: failed (not-pdf): in/d.pdf\n")) << finished.err.toStdString();
    EXPECT_TRUE(finished.err.contains("tarvelo: 4 files: 2 replaced, 1 kept, 1 failed;")) << finished.err.toStdString();

    EXPECT_EQ(filesUnder(QStringLiteral("in")),
              QStringList({"a.pdf", "a_old.pdf", "c.pdf", "d.pdf", "notes.txt", "sub/b.pdf", "sub/b_old.pdf"}));
    EXPECT_EQ(readFile(file(QStringLiteral("in/a_old.pdf"))), originalA);
    EXPECT_EQ(testpdfs::pageCountOf(file(QStringLiteral("in/a.pdf"))), 2);
    EXPECT_EQ(readFile(settingsFile()), "[DELL]\nCHK=OFF\n");
}

TEST_F(BatchCommandTest, ReadsNulSeparatedPathsFromStandardInputAndWritesJsonLines)
{
    const QString odd = QStringLiteral("in/line\nbreak.pdf");
    testpdfs::makeImagePdf(file(odd), 1);
    const QByteArray list = QFile::encodeName(odd) + '\0' + "in/missing.pdf" + '\0' + QFile::encodeName(odd) + '\0';

    const Finished finished = run({QStringLiteral("--json"), QStringLiteral("--null"), QStringLiteral("-")}, list);

    EXPECT_EQ(finished.exitCode, 1) << "the missing file failed";
    const QList<QByteArray> lines = finished.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << "the same path twice is one file: " << finished.out.toStdString();
    QMap<QString, QJsonObject> byPath;
    for (const QByteArray &line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        byPath.insert(object.value("path").toString(), object);
    }
    const QJsonObject replaced = byPath.value(odd);
    EXPECT_EQ(replaced.value("outcome").toString(), QStringLiteral("replaced"));
    EXPECT_TRUE(replaced.value("reason").isNull());
    EXPECT_EQ(replaced.value("after").toInteger(), QFileInfo(file(odd)).size());
    const QJsonObject missing = byPath.value(QStringLiteral("in/missing.pdf"));
    EXPECT_EQ(missing.value("outcome").toString(), QStringLiteral("failed"));
    EXPECT_EQ(missing.value("reason").toString(), QStringLiteral("not-found"));
    EXPECT_TRUE(missing.value("before").isNull());
    // No settings file: the originals go, as in the window's design state.
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("line\nbreak.pdf")});
    EXPECT_FALSE(QFileInfo::exists(settingsFile())) << "--batch never writes the settings";
}

TEST_F(BatchCommandTest, ALinkAndItsTargetCompressTheFileOnceAndReportItOnBoth)
{
    const QString log = file(QStringLiteral("runs.log"));
    useStandIn("echo run >> '" + QFile::encodeName(log) + "'\nexec '"
               + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("gs"))) + "' \"$@\"");
    testpdfs::makeImagePdf(file(QStringLiteral("in/a.pdf")), 1);
    ASSERT_TRUE(QFile::link(file(QStringLiteral("in/a.pdf")), file(QStringLiteral("link.pdf"))));

    const Finished finished = run({QStringLiteral("link.pdf"), QStringLiteral("in/a.pdf")});

    EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
    EXPECT_EQ(readFile(log), "run\n") << "one file, one run";
    const QMap<QString, ReportLine> report = reportOf(finished.out);
    ASSERT_EQ(report.keys(), QStringList({"in/a.pdf", "link.pdf"})) << finished.out.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("link.pdf")).outcome, QStringLiteral("replaced"));
    EXPECT_EQ(report.value(QStringLiteral("in/a.pdf")).after, report.value(QStringLiteral("link.pdf")).after);
    EXPECT_TRUE(finished.err.contains("tarvelo: 1 file: 1 replaced,")) << finished.err.toStdString();
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("link.pdf"))).isSymLink());
}

TEST_F(BatchCommandTest, UsageErrorsExitWithTwoAndTouchNothing)
{
    testpdfs::makeTinyPdf(file(QStringLiteral("in/a.pdf")));
    for (const QStringList &arguments : {QStringList{}, QStringList{"--jobs", "0", "in"}, QStringList{"--preset", "tiny", "in"},
                                         QStringList{"--frobnicate", "in"},
                                         QStringList{"--keep-originals", "--replace-originals", "in"}}) {
        const Finished finished = run(arguments);
        EXPECT_EQ(finished.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(finished.out.isEmpty());
        EXPECT_TRUE(finished.err.contains("Usage: tarvelo")) << finished.err.toStdString();
    }
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), QStringList{QStringLiteral("a.pdf")});
}

// The window's saved 圧縮元ファイル削除 decides only when neither option is given, and each line
// says what became of the original: deleted, or kept under which name.
TEST_F(BatchCommandTest, OriginalsAreKeptOrReplacedAsChosenAndEachLineSaysWhich)
{
    const struct
    {
        const char *saved; // the box: ON replaces, OFF keeps
        const char *option;
        bool keeps;
    } cases[] = {
        {"ON", nullptr, false}, {"ON", "--keep-originals", true}, {"ON", "--replace-originals", false},
        {"OFF", nullptr, true}, {"OFF", "--keep-originals", true}, {"OFF", "--replace-originals", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("saved ") + c.saved + ", " + (c.option ? c.option : "no option"));
        const QString folder = QStringLiteral("choice-%1").arg(&c - cases);
        testpdfs::makeImagePdf(file(folder + QStringLiteral("/a.pdf")), 1);
        const QByteArray original = readFile(file(folder + QStringLiteral("/a.pdf")));
        writeFile(settingsFile(), QByteArray("[DELL]\nCHK=") + c.saved + '\n');
        QStringList arguments{folder};
        if (c.option)
            arguments.prepend(QString::fromLatin1(c.option));

        const Finished finished = run(arguments);

        EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
        const QMap<QString, ReportLine> report = reportOf(finished.out);
        ASSERT_EQ(report.keys(), QStringList{folder + QStringLiteral("/a.pdf")}) << finished.out.toStdString();
        const ReportLine line = report.first();
        EXPECT_EQ(line.outcome, QStringLiteral("replaced"));
        EXPECT_EQ(line.after, QFileInfo(file(folder + QStringLiteral("/a.pdf"))).size());
        EXPECT_EQ(line.original, c.keeps ? QStringLiteral("backup") : QStringLiteral("deleted"));
        const QString backup = QFileInfo(file(folder)).canonicalFilePath() + QStringLiteral("/a_old.pdf");
        EXPECT_EQ(line.backup, c.keeps ? backup : QString());
        EXPECT_EQ(entriesOf(file(folder)), c.keeps ? QStringList({"a.pdf", "a_old.pdf"}) : QStringList{"a.pdf"});
        if (c.keeps) {
            EXPECT_EQ(readFile(backup), original);
        }
    }
}

// A blank line in a hand-made list names no file, so nothing fails.
TEST_F(BatchCommandTest, BlankLinesOnStandardInputAreNoMissingFiles)
{
    testpdfs::makeTinyPdf(file(QStringLiteral("in/a.pdf")));

    const Finished finished = run({QStringLiteral("-")}, "in/a.pdf\n   \n\t\n\n");

    EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
    EXPECT_EQ(reportOf(finished.out).keys(), QStringList{QStringLiteral("in/a.pdf")}) << finished.out.toStdString();
}

// Ctrl-C in a terminal reaches the whole process group, Ghostscript included; SIGTERM from a job
// scheduler reaches the program alone. Either way running Ghostscript ends, no scratch file stays,
// every source is as it was, and every file is reported.
TEST_F(BatchCommandTest, AStopSignalEndsTheBatchCleanly)
{
    const struct
    {
        int signalNumber;
        bool toGroup;
        int exitCode;
    } cases[] = {{SIGINT, true, 130}, {SIGTERM, false, 143}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signalNumber);
        const QString log = file(QStringLiteral("runs-%1.log").arg(c.signalNumber));
        useStandIn("echo $$ >> '" + QFile::encodeName(log) + "'\nexec sleep 60");
        const QString folder = QStringLiteral("in-%1").arg(c.signalNumber);
        QList<QByteArray> originals;
        for (int i = 1; i <= 4; ++i) {
            testpdfs::makeImagePdf(file(QStringLiteral("%1/f%2.pdf").arg(folder).arg(i)), i);
            originals.append(readFile(file(QStringLiteral("%1/f%2.pdf").arg(folder).arg(i))));
        }
        const std::unique_ptr<QProcess> batch = start({QStringLiteral("--jobs"), QStringLiteral("2"), folder});
        const auto runs = [&] {
            return QFileInfo::exists(log) ? QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts) : QStringList();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs().size() == 2; }, patience));

        ::kill(c.toGroup ? -pid_t(batch->processId()) : pid_t(batch->processId()), c.signalNumber);
        const Finished finished = finish(*batch);

        EXPECT_EQ(finished.exitCode, c.exitCode) << finished.err.toStdString();
        const QMap<QString, ReportLine> report = reportOf(finished.out);
        EXPECT_EQ(report.size(), 4) << finished.out.toStdString();
        for (const ReportLine &line : report)
            EXPECT_EQ(line.outcome, QStringLiteral("stopped"));
        EXPECT_TRUE(finished.err.contains("4 stopped")) << finished.err.toStdString();
        for (const QString &run : runs())
            EXPECT_NE(::kill(run.toInt(), 0), 0) << "Ghostscript still running: " << run.toStdString();
        EXPECT_EQ(entriesOf(file(folder)), QStringList({"f1.pdf", "f2.pdf", "f3.pdf", "f4.pdf"}));
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(readFile(file(QStringLiteral("%1/f%2.pdf").arg(folder).arg(i))), originals[i - 1]);
    }
}

// Every path named is answered: a mistyped folder must not look like a folder without PDF files.
TEST_F(BatchCommandTest, EveryPathGivenIsAnswered)
{
    testpdfs::makeImagePdf(file(QStringLiteral("in/a.pdf")), 1);
    writeFile(file(QStringLiteral("notes.txt")), "notes");

    const Finished finished = run({QStringLiteral("nope-folder"), QStringLiteral("notes.txt"), QStringLiteral("in")});

    EXPECT_EQ(finished.exitCode, 1) << finished.err.toStdString();
    const QMap<QString, ReportLine> report = reportOf(finished.out);
    ASSERT_EQ(report.keys(), QStringList({"in/a.pdf", "nope-folder", "notes.txt"})) << finished.out.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("in/a.pdf")).outcome, QStringLiteral("replaced"));
    EXPECT_EQ(report.value(QStringLiteral("nope-folder")).before, -1);
    EXPECT_EQ(report.value(QStringLiteral("notes.txt")).before, 5);
    EXPECT_TRUE(finished.err.contains("tarvelo: failed (not-found): nope-folder\n")) << finished.err.toStdString();
    EXPECT_TRUE(finished.err.contains("tarvelo: failed (not-pdf): notes.txt\n")) << finished.err.toStdString();
    EXPECT_TRUE(finished.err.contains("tarvelo: 3 files: 1 replaced, 0 kept, 2 failed;")) << finished.err.toStdString();
    EXPECT_EQ(readFile(file(QStringLiteral("notes.txt"))), "notes");
}

// --json's lines by path: the outcome and its reason ("" for none).
QMap<QString, QString> jsonOutcomes(const QByteArray &out)
{
    QMap<QString, QString> outcomes;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        outcomes.insert(entry.value("path").toString(),
                        entry.value("outcome").toString() + u' ' + entry.value("reason").toString());
    }
    return outcomes;
}

// A long book's producer writes its bookmarks side by side, each naming the next: carrying them
// over called itself once a bookmark and died of a stack overflow, taking the batch along. (The
// other deep shapes are checked and carried over in the core's tests, without Ghostscript.)
TEST_F(BatchCommandTest, DeepButSoundDocumentsAreCompressedLikeAnyOther)
{
    const struct
    {
        const char *shape;
        int count;
        const char *outcome;
    } cases[] = {
        {"bookmarks", 100000, "replaced "},
        {"annotation-chain", 100000, "replaced "},
    };
    QMap<QString, QString> expected;
    for (const auto &c : cases) {
        const QString path = QStringLiteral("in/%1.pdf").arg(QLatin1StringView(c.shape));
        testpdfs::makeDeepPdf(file(path), QLatin1StringView(c.shape), c.count);
        expected.insert(path, QLatin1StringView(c.outcome));
    }
    const QStringList made = filesUnder(QStringLiteral("in"));

    // Whatever the files' survey predicts, Ghostscript runs, so their structure is carried over.
    const Finished finished = run({QStringLiteral("--json"), QStringLiteral("--always-run-ghostscript"),
                                   QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("in")});

    EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
    EXPECT_EQ(jsonOutcomes(finished.out), expected);
    EXPECT_EQ(filesUnder(QStringLiteral("in")), made) << "no scratch file is left";
}

// Writes source under name in folders one below the other in base, each named relative to the
// one before: names as bytes, which QFile cannot always spell, and a path that may be longer than
// the system takes in one call.
void writeBelow(const QString &base, const QByteArrayList &folders, const QByteArray &name, const QByteArray &source)
{
    int fd = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &folder : folders) {
        ::mkdirat(fd, folder.constData(), 0700);
        const int next = ::openat(fd, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    const int out = ::openat(fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0) << "cannot write " << name.toStdString();
    EXPECT_EQ(::write(out, source.constData(), size_t(source.size())), source.size());
    ::close(out);
    ::close(fd);
}

// Names at the edges of what a folder holds: each is answered with what truly became of it, on
// one line of the plain report.
TEST_F(BatchCommandTest, OddNamesAreCompressedOrAnsweredWithTheirTrueReason)
{
    testpdfs::makeImagePdf(file(QStringLiteral("source.pdf")), 1);
    const QByteArray source = readFile(file(QStringLiteral("source.pdf")));
    const QByteArray longest = QByteArray(251, 'a') + ".pdf";                 // 255 bytes, the limit
    const QByteArray kanji = QString(83, QChar(u'書')).toUtf8() + ".pdf";     // 253 bytes
    const QByteArrayList pastPathMax(17, QByteArray(250, 'd'));
    const struct
    {
        bool keepOriginals;
        QByteArrayList folders;
        QByteArray name; // as the file system spells it
        const char *outcome;
        const char *reason; // as standard error names it, or nullptr
    } cases[] = {
        {false, {}, longest, "replaced", nullptr},
        {false, {}, kanji, "replaced", nullptr},
        {true, {}, kanji, "kept", "name-too-long"}, // its _old.pdf name would pass 255 bytes
        {false, {}, "line\nend.pdf", "replaced", nullptr},
        {false, {}, "tab\tand\\backslash.pdf", "replaced", nullptr},
        {false, {}, "raw\xff\xfe.pdf", "replaced", nullptr},
        {false, pastPathMax, "deep.pdf", "replaced", nullptr},
    };
    for (const auto &c : cases) {
        const QString folder = QStringLiteral("odd-%1").arg(&c - cases);
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(QDir().mkpath(file(folder)));
        writeBelow(file(folder), c.folders, c.name, source);
        const QStringList options = c.keepOriginals ? QStringList{QStringLiteral("--keep-originals"), folder} : QStringList{folder};

        const Finished finished = run(options);

        EXPECT_TRUE(finished.out.startsWith(QByteArray(c.outcome) + ' ')) << finished.out.toStdString() << finished.err.toStdString();
        EXPECT_EQ(finished.out.count('\n'), 1) << "one line for the file: " << finished.out.toStdString();
        if (c.reason) {
            EXPECT_TRUE(finished.err.contains(QByteArray(" (") + c.reason + "): ")) << finished.err.toStdString();
        }
        // The system's own tools remove a path longer than it takes in one call.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), file(folder)});
    }
}

// Names from a Windows zip archive (Shift_JIS), an old Latin-1 tree or a stray byte are compressed
// like any other. The plain line writes each byte that is no UTF-8 as \xHH and a backslash as \\,
// so no two names read alike; JSON gives the exact bytes beside that text, in base64.
TEST_F(BatchCommandTest, NamesThatAreNoUtf8AreCompressedAndReportedSoTheirBytesCanBeHadBack)
{
    const struct
    {
        const char *what;
        QByteArray name;     // as the file system spells it
        const char *written; // in the plain line
    } cases[] = {
        // 見積書.pdf, whose bytes CF 8F happen to be UTF-8 (U+03CF) and are written as such.
        {"Shift_JIS", "\x8c\xa9\x90\xcf\x8f\x91.pdf", "\\x8c\\xa9\\x90\xcf\x8f\\x91.pdf"},
        {"Latin-1", "caf\xe9.pdf", "caf\\xe9.pdf"},
        {"a lone invalid byte", "scan\xff" "01.pdf", "scan\\xff01.pdf"},
        {"UTF-8 with a backslash", "a\\xe9.pdf", "a\\\\xe9.pdf"},
    };
    testpdfs::makeImagePdf(file(QStringLiteral("made.pdf")), 1);
    const QByteArray source = readFile(file(QStringLiteral("made.pdf")));
    for (const bool keep : {false, true}) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(keep ? "keeping" : "replacing") + (json ? ", JSON" : ", plain"));
            const QString folder = QStringLiteral("names-%1-%2").arg(keep).arg(json);
            ASSERT_TRUE(QDir().mkpath(file(folder)));
            const QByteArray given = QFile::encodeName(folder) + '/';
            const QByteArray behind = QFile::encodeName(QFileInfo(file(folder)).canonicalFilePath()) + '/';
            for (const auto &c : cases)
                testfiles::writeFileAt(behind + c.name, source);
            QStringList arguments{keep ? QStringLiteral("--keep-originals") : QStringLiteral("--replace-originals"), folder};
            if (json)
                arguments.prepend(QStringLiteral("--json"));

            const Finished finished = run(arguments);

            EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
            const QMap<QString, ReportLine> plain = json ? QMap<QString, ReportLine>() : reportOf(finished.out);
            QMap<QByteArray, QJsonObject> byBytes;
            for (const QByteArray &line : json ? finished.out.split('\n') : QByteArrayList()) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                const QJsonValue exact = entry.value("path_bytes");
                if (!line.isEmpty())
                    byBytes.insert(exact.isNull() ? entry.value("path").toString().toUtf8()
                                                  : QByteArray::fromBase64(exact.toString().toLatin1()),
                                   entry);
            }
            QByteArrayList expectedEntries;
            for (const auto &c : cases) {
                SCOPED_TRACE(c.what);
                const QByteArray backupName = c.name.chopped(4) + "_old.pdf";
                const qint64 after = testfiles::readFileAt(behind + c.name).size();
                EXPECT_LT(after, source.size());
                expectedEntries.append(c.name);
                if (keep) {
                    expectedEntries.append(backupName);
                    EXPECT_EQ(testfiles::readFileAt(behind + backupName), source);
                }
                const QString original = keep ? QStringLiteral("backup") : QStringLiteral("deleted");
                if (!json) {
                    const QString written = QString::fromUtf8(given + c.written);
                    ASSERT_TRUE(plain.contains(written)) << finished.out.toStdString();
                    const ReportLine line = plain.value(written);
                    EXPECT_EQ(line.outcome, QStringLiteral("replaced"));
                    EXPECT_EQ(line.before, source.size());
                    EXPECT_EQ(line.after, after);
                    EXPECT_EQ(line.original, original);
                    const QByteArray writtenBackup = QByteArray(c.written).chopped(4) + "_old.pdf";
                    EXPECT_EQ(line.backup, keep ? QString::fromUtf8(behind + writtenBackup) : QString());
                    continue;
                }
                ASSERT_TRUE(byBytes.contains(given + c.name)) << finished.out.toStdString();
                const QJsonObject entry = byBytes.value(given + c.name);
                EXPECT_EQ(entry.value("outcome").toString(), QStringLiteral("replaced"));
                EXPECT_EQ(entry.value("before").toInteger(), source.size());
                EXPECT_EQ(entry.value("after").toInteger(), after);
                EXPECT_EQ(entry.value("original").toString(), original);
                // The text of a name that is UTF-8 is exact; of one that is not, as the plain line writes it.
                const bool isUtf8 = c.name.isValidUtf8();
                EXPECT_EQ(entry.value("path").toString(), QString::fromUtf8(given + (isUtf8 ? c.name : QByteArray(c.written))));
                EXPECT_EQ(entry.value("path_bytes").isNull(), isUtf8);
                const QJsonValue backupBytes = entry.value("backup_bytes");
                const QByteArray backup = backupBytes.isNull() ? entry.value("backup").toString().toUtf8()
                                                               : QByteArray::fromBase64(backupBytes.toString().toLatin1());
                EXPECT_EQ(backup, keep ? behind + backupName : QByteArray());
            }
            std::sort(expectedEntries.begin(), expectedEntries.end());
            EXPECT_EQ(testfiles::entriesAt(behind), expectedEntries) << "no scratch file is left";
        }
    }
}

// A second run over the same folder finds nothing left to do, and a nightly job must not report
// that as a failure: kept originals mark their files as done, and a second pass of Ghostscript
// over its own output saves too little to replace anything.
TEST_F(BatchCommandTest, ARunOverAnAlreadyCompressedFolderKeepsEverythingAndSucceeds)
{
    const struct
    {
        bool keepOriginals;
        QStringList notes; // what standard error says of each file on the second run
    } cases[] = {
        {true, {"kept (already-compressed): run-1/a.pdf", "kept (is-backup): run-1/a_old.pdf",
                "kept (already-compressed): run-1/sub/b.pdf", "kept (is-backup): run-1/sub/b_old.pdf"}},
        {false, {"kept (tried-before): run-0/a.pdf", "kept (tried-before): run-0/sub/b.pdf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keepOriginals ? "keeping originals" : "replacing originals");
        const QString folder = QStringLiteral("run-%1").arg(c.keepOriginals);
        testpdfs::makeImagePdf(file(folder + QStringLiteral("/a.pdf")), 2);
        testpdfs::makeImagePdf(file(folder + QStringLiteral("/sub/b.pdf")), 1);
        const QStringList options = c.keepOriginals ? QStringList{QStringLiteral("--keep-originals"), folder} : QStringList{folder};
        ASSERT_EQ(run(options).exitCode, 0);
        QMap<QString, QByteArray> firstResults;
        for (const QString &name : filesUnder(folder))
            firstResults.insert(name, readFile(file(folder + u'/' + name)));

        const Finished again = run(options);

        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        for (const ReportLine &line : reportOf(again.out))
            EXPECT_EQ(line.outcome, QStringLiteral("kept"));
        for (const QString &note : c.notes)
            EXPECT_TRUE(again.err.contains("tarvelo: " + note.toUtf8() + '\n')) << note.toStdString() << "\n" << again.err.toStdString();
        QMap<QString, QByteArray> secondResults;
        for (const QString &name : filesUnder(folder))
            secondResults.insert(name, readFile(file(folder + u'/' + name)));
        EXPECT_EQ(secondResults, firstResults) << "nothing was rewritten";
    }
}

// `tarvelo --batch … | head -1`: once the reader is gone the batch stops as SIGPIPE's status says,
// but cleanly, as for SIGTERM: no scratch file or Ghostscript folder stays, and every source is
// either its original or a whole result.
TEST_F(BatchCommandTest, AClosedStandardOutputStopsTheBatchCleanly)
{
    QList<QByteArray> originals;
    for (int i = 1; i <= 6; ++i) {
        testpdfs::makeImagePdf(file(QStringLiteral("in/f%1.pdf").arg(i)), 1);
        originals.append(readFile(file(QStringLiteral("in/f%1.pdf").arg(i))));
    }
    m_environment.insert(QStringLiteral("TMPDIR"), file(QStringLiteral("tmp")));
    QDir().mkpath(file(QStringLiteral("tmp")));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]); // the reader is gone before the first line is written
    QProcess batch;
    batch.setProcessEnvironment(m_environment);
    batch.setWorkingDirectory(m_scratch.path());
    const int writeEnd = ends[1];
    batch.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    batch.start(QStringLiteral(TARVELO_EXECUTABLE), {QStringLiteral("--batch"), QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("in")});
    ::close(writeEnd);
    const Finished finished = finish(batch);

    EXPECT_EQ(finished.exitCode, 128 + SIGPIPE) << finished.err.toStdString();
    EXPECT_TRUE(finished.err.contains(" stopped;")) << finished.err.toStdString();
    QStringList expected;
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("f%1.pdf").arg(i);
        expected.append(name);
        const QByteArray now = readFile(file(QStringLiteral("in/") + name));
        if (now != originals[i - 1]) {
            EXPECT_EQ(testpdfs::pageCountOf(file(QStringLiteral("in/") + name)), 1) << name.toStdString();
        }
    }
    EXPECT_EQ(entriesOf(file(QStringLiteral("in"))), expected) << "no scratch file is left";
    EXPECT_EQ(entriesOf(file(QStringLiteral("tmp"))), QStringList()) << "no Ghostscript folder is left";
}

// Without --batch the window needs a display; without one Qt would abort and dump core. Over ssh
// DISPLAY may also name a display that is gone.
TEST_F(BatchCommandTest, WithoutADisplayTheWindowPointsToBatch)
{
    testpdfs::makeTinyPdf(file(QStringLiteral("a.pdf")));
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        m_environment.remove(QString::fromLatin1(variable));
    for (const char *display : {"", ":7531"}) {
        SCOPED_TRACE(display);
        if (*display)
            m_environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        QProcess window;
        window.setProcessEnvironment(m_environment);
        window.setWorkingDirectory(m_scratch.path());
        window.start(QStringLiteral(TARVELO_EXECUTABLE), {QStringLiteral("a.pdf")});
        const Finished finished = finish(window);

        EXPECT_EQ(finished.exitCode, 1);
        EXPECT_TRUE(finished.err.contains("tarvelo --batch")) << finished.err.toStdString();
        EXPECT_FALSE(finished.err.contains("Reinstalling")) << finished.err.toStdString();
    }
}

class SideBySideTest : public BatchCommandTest
{
protected:
    QStringList makeTree(int count)
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            paths.append(QStringLiteral("tree/%1/f%2.pdf").arg(i % 2 ? "odd" : "even").arg(i));
            testpdfs::makeImagePdf(file(paths.last()), 1 + i % 2);
        }
        return paths;
    }
    static QByteArray listOf(const QStringList &paths) { return QFile::encodeName(paths.join(u'\n')) + '\n'; }
    // Runs two batches at once, each on its own list, and returns both.
    QList<Finished> runTwo(const QStringList &first, const QStringList &second, const QStringList &options = {})
    {
        const QStringList arguments = options + QStringList{QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("-")};
        const std::unique_ptr<QProcess> one = start(arguments, listOf(first));
        const std::unique_ptr<QProcess> two = start(arguments, listOf(second));
        return {finish(*one), finish(*two)};
    }
};

// As `parallel --pipe tarvelo --batch -` does on one host: each process takes part of one list.
TEST_F(SideBySideTest, HalvesOfOneListEachEndRight)
{
    const QStringList paths = makeTree(6);
    const QList<Finished> both = runTwo(paths.mid(0, 3), paths.mid(3));

    QMap<QString, ReportLine> report;
    for (const Finished &finished : both) {
        EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
        const QMap<QString, ReportLine> part = reportOf(finished.out);
        for (auto line = part.begin(); line != part.end(); ++line)
            report.insert(line.key(), line.value());
    }
    QStringList sorted = paths;
    sorted.sort();
    EXPECT_EQ(report.keys(), sorted) << "every file reported once";
    for (int i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(report.value(paths[i]).outcome, QStringLiteral("replaced")) << paths[i].toStdString();
        EXPECT_EQ(testpdfs::pageCountOf(file(paths[i])), 1 + (i + 1) % 2) << paths[i].toStdString();
    }
    QStringList expected = paths;
    for (QString &path : expected)
        path.remove(QStringLiteral("tree/"));
    expected.sort();
    EXPECT_EQ(filesUnder(QStringLiteral("tree")), expected) << "no scratch or backup left";
}

// Two processes handed the same files: whichever replaces a file first, the other compresses
// the source or the result; no document may be lost, damaged or left behind under a scratch name.
TEST_F(SideBySideTest, TheSameFilesInBothLoseNothing)
{
    for (const bool keepOriginals : {false, true}) {
        SCOPED_TRACE(keepOriginals ? "keeping originals" : "replacing originals");
        const QStringList paths = makeTree(3);
        QList<QByteArray> originals;
        for (const QString &path : paths)
            originals.append(readFile(file(path)));
        const QStringList options = keepOriginals ? QStringList{QStringLiteral("--keep-originals")} : QStringList();

        const QList<Finished> both = runTwo(paths, paths, options);

        for (const Finished &finished : both)
            EXPECT_EQ(reportOf(finished.out).size(), paths.size()) << finished.out.toStdString();
        for (int i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(testpdfs::pageCountOf(file(paths[i])), 1 + (i + 1) % 2) << paths[i].toStdString();
            if (keepOriginals) {
                const QString backup = file(paths[i]).replace(QStringLiteral(".pdf"), QStringLiteral("_old.pdf"));
                EXPECT_EQ(readFile(backup), originals[i]) << "the original is kept under its backup name";
            }
        }
        for (const QString &name : filesUnder(QStringLiteral("tree")))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
        QDir(file(QStringLiteral("tree"))).removeRecursively();
    }
}

} // namespace
