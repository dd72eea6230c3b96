// The desktop's opener as the window uses it, with stand-ins for the desktop's own tools: xdg-mime
// names the default application, and xdg-open starts and then fails as it does when nothing takes
// the file.
#include "desktop.h"
#include "qtprinters.h"
#include "recordedwarnings.h"
#include "testfiles.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Puts shell scripts named xdg-mime and xdg-open first on PATH, to check that
// SystemDesktop::openDocument calls back in both situations where the document is not opened. Each
// case writes its scripts into its own scratch directory, opens a document and waits for the
// callback. The log that the xdg-open script writes then tells whether the opener was started at
// all.
void writeTool(const QString &path, const QByteArray &script)
{
    testfiles::writeFile(path, "#!/bin/sh\n" + script + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

TEST(SystemDesktopTest, SaysSoWhenNoApplicationTakesTheFileOrTarveloIsTheDefault)
{
    const struct
    {
        const char *situation;
        const char *defaultEntry;
        bool openerRuns;
    } cases[] = {
        {"xdg-open finds no application", "viewer.desktop", true},
        {"Tarvelo is the default for PDF files", "org.tarvelo.Tarvelo.desktop", false},
    };
    const QByteArray path = qgetenv("PATH");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        const testfiles::ScratchDir scratch;
        // The space shows whether the path arrives as one argument: the script logs only $1, so a
        // split path would log a shorter one.
        const QString document = scratch.filePath(QStringLiteral("a b.pdf"));
        testfiles::writeFile(document, "%PDF-1.4\n");
        const QString log = scratch.filePath(QStringLiteral("opened.log"));
        writeTool(scratch.filePath(QStringLiteral("bin/xdg-mime")),
                  "[ \"$*\" = 'query default application/pdf' ] && echo " + QByteArray(c.defaultEntry));
        writeTool(scratch.filePath(QStringLiteral("bin/xdg-open")),
                  "echo \"$1\" >'" + QFile::encodeName(log) + "'\nexit 3");
        qputenv("PATH", QFile::encodeName(scratch.filePath(QStringLiteral("bin"))) + ":/usr/bin:/bin");

        bool told = false;
        const RecordedWarnings warnings;
        tarvelo::SystemDesktop desktop;
        desktop.openDocument(document, [&told] { told = true; });
        EXPECT_TRUE(QTest::qWaitFor([&told] { return told; }));
        // Put back only after the wait, because the tools are looked up while the opening runs. A
        // timeout in the EXPECT above does not leave the test, so this line is still reached.
        qputenv("PATH", path);
        EXPECT_EQ(warnings.messages(), QStringList()) << "nothing is read from a tool whose output is not kept";

        EXPECT_EQ(QFile::exists(log), c.openerRuns);
        if (c.openerRuns) {
            EXPECT_EQ(testfiles::readFile(log), QFile::encodeName(document) + '\n');
        }
    }
}

} // namespace
