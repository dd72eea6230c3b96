// One window per person: a second start of the real program hands its paths to the window open
// here (on the offscreen platform) and ends; a socket left by a crashed window blocks nothing.
#include "singleinstance.h"
#include "windowfixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <sys/resource.h>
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

// A large hand-over arrives in pieces; its paths are taken once, whole, when the last piece is in.
TEST_F(SecondStartTest, ALargeHandOverIsTakenWholeOnce)
{
    openServingWindow();
    QStringList paths;
    for (int i = 0; i < 20000; ++i)
        paths.append(file(QStringLiteral("many/%1.pdf").arg(i)));
    const QByteArray message = tarvelo::handOverMessage(paths);
    QLocalSocket client;
    client.connectToServer(serverName());
    ASSERT_TRUE(client.waitForConnected(patience));
    const qsizetype half = message.size() / 2;
    client.write(message.left(half));
    client.flush();
    QTest::qWait(200);
    EXPECT_EQ(fileCount(), QStringLiteral("0")) << "nothing is taken from half a message";
    client.write(message.mid(half));
    client.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.bytesAvailable() > 0; }, patience)) << "the window answered";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileCount() == QStringLiteral("20000"); }, patience));
    EXPECT_EQ(listedPaths().first(), paths.first());
    EXPECT_EQ(listedPaths().last(), paths.last());
}

// Qt closes a server whose accept fails; a window that once ran out of descriptors still serves.
TEST_F(SecondStartTest, KeepsServingAfterRunningOutOfDescriptors)
{
    openServingWindow();
    QTest::qWait(200); // what the event loop makes on first use, it makes before descriptors run out
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    tight.rlim_cur = rlim_t(lowestFree) + 1; // room for one more descriptor
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    {
        QLocalSocket client; // takes the last descriptor, so the window cannot accept it
        client.connectToServer(serverName());
        const bool closed = QTest::qWaitFor([&] { return !QFileInfo::exists(serverName()); }, patience);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_TRUE(closed) << "Qt closes the server, so the case is shown";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(serverName()); }, patience)) << "listening again";

    testfiles::writeFile(file(QStringLiteral("d.pdf")), "%PDF-1.4\n");
    EXPECT_EQ(secondStart({file(QStringLiteral("d.pdf"))}, m_scratch.path()), 0) << "no second window opened";
    EXPECT_EQ(listedPaths(), QStringList{file(QStringLiteral("d.pdf"))});
}

TEST(CommandLinePaths, MadeAbsoluteAgainstTheStartFolder)
{
    EXPECT_EQ(tarvelo::commandLinePaths({"a.pdf", "/abs/b.pdf", "sub/../c.pdf", "--"}, QStringLiteral("/home/u")),
              QStringList({"/home/u/a.pdf", "/abs/b.pdf", "/home/u/sub/../c.pdf", "/home/u/--"}));
    EXPECT_EQ(tarvelo::commandLinePaths({"--", "--batch"}, QStringLiteral("/home/u")), QStringList{"/home/u/--batch"});
    EXPECT_TRUE(tarvelo::commandLinePaths({}, QStringLiteral("/home/u")).isEmpty());
}

// Users and sessions that must not share a window: a window of another user, or of the same user
// on another logon (a remote desktop), would take the paths where the person starting cannot see.
TEST(WindowsInstancePipeName, OnePerUserAndLogonSession)
{
    const QString user = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
    const QString otherUser = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002");
    const QStringList names = {tarvelo::windowsInstancePipeName(user, 1), tarvelo::windowsInstancePipeName(user, 2),
                               tarvelo::windowsInstancePipeName(otherUser, 1), tarvelo::windowsInstancePipeName(otherUser, 2)};
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(tarvelo::windowsInstancePipeName(user, 1), names.first()) << "the same user and session find it again";
}

} // namespace
