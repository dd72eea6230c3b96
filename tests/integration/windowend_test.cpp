// The real window program ended from outside in the middle of a batch, as a logout or shutdown
// ends it: real Ghostscript for one file, a slow stand-in for the others, and a plugin that
// presses 圧縮実行 on the offscreen platform.
#include "qtprinters.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using testfiles::entriesOf;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

constexpr int patience = 60000; // ms; a safety limit against hanging, not a measurement
// A logout kills what has not ended by then (systemd after 90 s); stopping takes moments.
constexpr int endPatience = 30000; // ms

// Processes of the group that still run; ended ones may linger as zombies of a parent that is
// gone, until whoever inherits them reaps them.
QStringList livingProcessesOfGroup(pid_t group)
{
    QStringList living;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(entry));
        if (entry.toInt() == 0 || !statFile.open(QIODevice::ReadOnly))
            continue; // not a process, or one that has just gone
        const QByteArray stat = statFile.readAll();
        // "pid (command) state ppid pgrp …"; the command may hold spaces and parentheses.
        const qsizetype commandEnd = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(commandEnd + 2).split(' ');
        if (commandEnd < 0 || fields.size() < 3 || fields[2].toInt() != group || fields[0] == "Z")
            continue;
        living.append(QString::fromUtf8(stat.left(commandEnd + 1)));
    }
    return living;
}

// A session's end as the system delivers it: SIGTERM from a logout or shutdown to the program
// alone, SIGHUP when the terminal or session it was started from goes, SIGINT (Ctrl-C) to the
// whole process group. One file is done and replaced, three wait for Ghostscript, each with its
// scratch file beside its source and its own folder in TMPDIR: nothing of it may stay, no source
// may be lost, and the settings are not written.
TEST(WindowEnd, AStopSignalMidBatchEndsTheProgramWithNothingLeft)
{
    const struct
    {
        int signalNumber;
        bool toGroup;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    const QString realGhostscript = QStandardPaths::findExecutable(QStringLiteral("gs"));
    ASSERT_FALSE(realGhostscript.isEmpty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signalNumber);
        testfiles::ScratchDir scratch;
        const auto file = [&scratch](const QString &relative) { return scratch.filePath(relative); };
        const QString log = file(QStringLiteral("runs.log"));
        testfiles::writeStandInGhostscript(
            file(QStringLiteral("standin")),
            "case \"$IN\" in */quick.pdf) exec '" + QFile::encodeName(realGhostscript) + "' \"$@\";; esac\n"
            "echo $$ >> '" + QFile::encodeName(log) + "'\nexec sleep 60");
        const QString documents = file(QStringLiteral("documents"));
        testpdfs::makeImagePdf(documents + QStringLiteral("/quick.pdf"), 1);
        const QByteArray quickOriginal = readFile(documents + QStringLiteral("/quick.pdf"));
        QStringList paths{documents + QStringLiteral("/quick.pdf")};
        QList<QByteArray> slowOriginals;
        for (int i = 1; i <= 3; ++i) {
            paths.append(documents + QStringLiteral("/slow%1.pdf").arg(i));
            testpdfs::makeImagePdf(paths.last(), i);
            slowOriginals.append(readFile(paths.last()));
        }
        // Four at once; written by hand, so the exit button's rewrite of it would show.
        const QByteArray settings = "[THREAD]\nCNT=1\n";
        writeFile(file(QStringLiteral("config/tarvelo/config.ini")), settings);
        for (const char *folder : {"runtime", "tmp"}) {
            ASSERT_TRUE(QDir().mkpath(file(QLatin1String(folder))));
            QFile::setPermissions(file(QLatin1String(folder)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), file(QStringLiteral("standin")) + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), file(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("TMPDIR"), file(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TARVELO_TEST_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tarvelostartbatch"));
        QProcess window;
        window.setProcessEnvironment(environment);
        window.setWorkingDirectory(scratch.path());
        // Its own process group, as a terminal gives it; the signals as a fresh session has them.
        window.setChildProcessModifier([] {
            ::setpgid(0, 0);
            for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
                ::signal(signalNumber, SIG_DFL);
        });
        window.start(QStringLiteral(TARVELO_EXECUTABLE), paths);
        ASSERT_TRUE(window.waitForStarted());
        const pid_t group = pid_t(window.processId());
        const auto waitingRuns = [&] {
            return QFileInfo::exists(log) ? QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts).size() : 0;
        };
        const bool midBatch = QTest::qWaitFor(
            [&] { return waitingRuns() == 3 && readFile(documents + QStringLiteral("/quick.pdf")) != quickOriginal; }, patience);
        if (!midBatch)
            window.kill();
        ASSERT_TRUE(midBatch) << window.readAllStandardError().toStdString();
        // What the end must remove is there now.
        EXPECT_EQ(entriesOf(documents).filter(QStringLiteral(".part")).size(), 3) << entriesOf(documents).join(u' ').toStdString();
        const QStringList scratchFolders =
            entriesOf(file(QStringLiteral("tmp"))).filter(QRegularExpression(QStringLiteral("^tarvelo-gs-\\w+$")));
        EXPECT_GE(scratchFolders.size(), 3) << "one for each job waiting for Ghostscript: "
                                            << entriesOf(file(QStringLiteral("tmp"))).join(u' ').toStdString();
        EXPECT_EQ(entriesOf(file(QStringLiteral("runtime"))), QStringList{QStringLiteral("org.tarvelo.Tarvelo")});

        ::kill(c.toGroup ? -group : group, c.signalNumber);
        const bool ended = window.waitForFinished(endPatience);
        if (!ended)
            window.kill();
        ASSERT_TRUE(ended) << "still running after the signal";

        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(window.exitCode(), 128 + c.signalNumber) << window.readAllStandardError().toStdString();
        EXPECT_EQ(livingProcessesOfGroup(group), QStringList()) << "no Ghostscript run or work process stays";
        EXPECT_EQ(entriesOf(documents), QStringList({"quick.pdf", "slow1.pdf", "slow2.pdf", "slow3.pdf"}));
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(readFile(paths[i]), slowOriginals[i - 1]) << paths[i].toStdString();
        EXPECT_EQ(testpdfs::pageCountOf(documents + QStringLiteral("/quick.pdf")), 1) << "the finished job's result is whole";
        EXPECT_LT(QFileInfo(documents + QStringLiteral("/quick.pdf")).size(), quickOriginal.size());
        EXPECT_EQ(entriesOf(file(QStringLiteral("tmp"))), QStringList());
        EXPECT_EQ(entriesOf(file(QStringLiteral("runtime"))), QStringList());
        EXPECT_EQ(readFile(file(QStringLiteral("config/tarvelo/config.ini"))), settings);
    }
}

} // namespace
