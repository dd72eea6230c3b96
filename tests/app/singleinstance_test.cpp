// One window per person: a second start of the real program hands its paths to the window open
// here (on the offscreen platform) and ends; a socket left by a crashed window blocks nothing.
#include "singleinstance.h"
#include "windowfixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tarvelo::SingleInstance;

namespace {

constexpr int patience = 30000; // ms; a safety limit against hanging, not a measurement

class SecondStartTest : public WindowTest
{
protected:
    // The name the program derives from XDG_RUNTIME_DIR, which the second start gets pointed here.
    QString serverName() const { return file(QStringLiteral("org.tarvelo.Tarvelo")); }

    // Opens the window as the program's start does: serving later starts, taking their paths.
    void openServingWindow()
    {
        TForm1 &window = openWindow();
        window.show();
        m_instance = std::make_unique<SingleInstance>(serverName());
        ASSERT_FALSE(m_instance->handOverOrServe({}));
        m_instance->setReceiver([&window](const QStringList &paths) {
            window.listPaths(paths);
            window.comeForward();
        });
    }

    // Starts the real program in folder with the arguments and lets this window serve it until it ends.
    int secondStart(const QStringList &arguments, const QString &folder)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_scratch.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder);
        program.start(QStringLiteral(TARVELO_EXECUTABLE), arguments);
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, patience));
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    std::unique_ptr<SingleInstance> m_instance;
};

TEST_F(SecondStartTest, HandsItsPathsToTheOpenWindowAndEnds)
{
    testfiles::writeFile(file(QStringLiteral("in/a.pdf")), "%PDF-1.4\n");
    testfiles::writeFile(file(QStringLiteral("in/folder/b.pdf")), "%PDF-1.4\n");
    testfiles::writeFile(file(QStringLiteral("in/notes.txt")), "not listed");
    openServingWindow();
    m_window->showMinimized();

    // Relative paths, as typed in a terminal: the window, started elsewhere, gets them whole. The
    // second start ending by itself shows it opened no window of its own.
    EXPECT_EQ(secondStart({QStringLiteral("a.pdf"), QStringLiteral("folder"), QStringLiteral("notes.txt"),
                           QStringLiteral("gone.pdf")},
                          file(QStringLiteral("in"))),
              0);

    EXPECT_EQ(listedPaths(), QStringList({file(QStringLiteral("in/a.pdf")), file(QStringLiteral("in/folder/b.pdf")),
                                          file(QStringLiteral("in/gone.pdf"))}));
    EXPECT_EQ(fileCount(), QStringLiteral("3"));
    EXPECT_EQ(sizeCell(2), QStringLiteral("—")) << "a missing file is listed as a dropped one is";
    EXPECT_FALSE(m_window->windowState() & Qt::WindowMinimized) << "the window came forward";

    // Without paths a second start only brings the window forward.
    m_window->showMinimized();
    EXPECT_EQ(secondStart({}, m_scratch.path()), 0);
    EXPECT_EQ(fileCount(), QStringLiteral("3"));
    EXPECT_FALSE(m_window->windowState() & Qt::WindowMinimized);
}

TEST_F(SecondStartTest, ASocketLeftByACrashedWindowDoesNotBlockTheNextStart)
{
    // What a killed window leaves: the socket's file, with nobody listening.
    const int leftOver = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(serverName());
    ASSERT_LT(std::size_t(name.size()), sizeof(address.sun_path));
    std::copy(name.begin(), name.end(), address.sun_path);
    ASSERT_EQ(::bind(leftOver, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(leftOver);
    ASSERT_TRUE(QFileInfo::exists(serverName()));

    openServingWindow();

    testfiles::writeFile(file(QStringLiteral("c.pdf")), "%PDF-1.4\n");
    EXPECT_EQ(secondStart({file(QStringLiteral("c.pdf"))}, m_scratch.path()), 0);
    EXPECT_EQ(listedPaths(), QStringList{file(QStringLiteral("c.pdf"))});
}

TEST(CommandLinePaths, MadeAbsoluteAgainstTheStartFolder)
{
    EXPECT_EQ(tarvelo::commandLinePaths({"a.pdf", "/abs/b.pdf", "sub/../c.pdf", "--"}, QStringLiteral("/home/u")),
              QStringList({"/home/u/a.pdf", "/abs/b.pdf", "/home/u/sub/../c.pdf", "/home/u/--"}));
    EXPECT_EQ(tarvelo::commandLinePaths({"--", "--batch"}, QStringLiteral("/home/u")), QStringList{"/home/u/--batch"});
    EXPECT_TRUE(tarvelo::commandLinePaths({}, QStringLiteral("/home/u")).isEmpty());
}

} // namespace
