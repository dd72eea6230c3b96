// One window per person, through a local socket private to the user.
#include "singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#endif

namespace tarvelo {

namespace {

constexpr int answerPatience = 5000; // ms; a window that takes longer is taken for hung
constexpr int lockPatience = 10000;  // ms; another start is deciding who serves
constexpr int idlePatience = 30000;  // ms; a connection that sends nothing for this long is dropped
constexpr int relistenPause = 1000;  // ms; after the server was closed, e.g. for want of descriptors
constexpr char takenAnswer = 1;
// A hand-over is its paths serialized, behind their length (QDataStream's QByteArray format).
constexpr qint64 lengthFieldSize = sizeof(quint32);

QString lockFileFor(const QString &serverName)
{
    // A Windows pipe name is no path; its lock goes to the temporary folder.
    return QDir::isAbsolutePath(serverName) ? serverName + QStringLiteral(".lock")
                                            : QDir::temp().filePath(serverName + QStringLiteral(".lock"));
}

#ifdef Q_OS_WIN
// The user this process runs as, from its access token: unlike a name from the environment, no
// one else can claim it.
std::unique_ptr<TOKEN_USER, decltype(&std::free)> currentTokenUser()
{
    std::unique_ptr<TOKEN_USER, decltype(&std::free)> user(nullptr, &std::free);
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return user;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.reset(static_cast<TOKEN_USER *>(std::malloc(size)));
    if (user && !::GetTokenInformation(token, TokenUser, user.get(), size, &size))
        user.reset();
    ::CloseHandle(token);
    return user;
}

QString currentUserSid()
{
    const auto user = currentTokenUser();
    wchar_t *text = nullptr;
    if (!user || !::ConvertSidToStringSidW(user->User.Sid, &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sid;
}

// Pipe names are shared by all users, and anyone may create one first under a name another user
// will look for; only the creator of a pipe is its owner, and no one can make another its owner.
bool pipeOwnedByCurrentUser(const QLocalSocket &socket)
{
    const auto user = currentTokenUser();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!user || ::GetSecurityInfo(reinterpret_cast<HANDLE>(socket.socketDescriptor()), SE_KERNEL_OBJECT,
                                   OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor)
            != ERROR_SUCCESS)
        return false;
    const bool ours = ::EqualSid(owner, user->User.Sid);
    ::LocalFree(descriptor);
    return ours;
}
#endif

} // namespace

QString windowsInstancePipeName(const QString &userSid, quint32 sessionId)
{
    return QStringLiteral("org.tarvelo.Tarvelo-%1-%2").arg(userSid).arg(sessionId);
}

QString instanceServerName()
{
#ifdef Q_OS_WIN
    DWORD sessionId = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &sessionId);
    return windowsInstancePipeName(currentUserSid(), sessionId);
#else
    // Qt makes this folder the user's own (mode 0700) when XDG_RUNTIME_DIR is unset.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/org.tarvelo.Tarvelo");
#endif
}

QByteArray handOverMessage(const QStringList &paths)
{
    QByteArray payload;
    QDataStream payloadStream(&payload, QIODevice::WriteOnly);
    payloadStream.setVersion(QDataStream::Qt_6_0);
    payloadStream << paths;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << payload;
    return message;
}

QStringList commandLinePaths(const QStringList &arguments, const QString &currentFolder)
{
    const QDir folder(currentFolder);
    const qsizetype first = !arguments.isEmpty() && arguments.first() == QStringLiteral("--") ? 1 : 0;
    QStringList paths;
    for (const QString &argument : arguments.mid(first))
        paths.append(QDir::toNativeSeparators(folder.absoluteFilePath(argument)));
    return paths;
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Qt closes the server's socket and removes its file when accepting fails (no descriptor left,
    // say), and tells no one: the window looks for the file and listens again, so later starts
    // still find it. Windows pipes have no file and are not closed that way.
    m_watch.setInterval(relistenPause);
    connect(&m_watch, &QTimer::timeout, this, &SingleInstance::listenAgainIfClosed);
}

bool SingleInstance::handOverOrServe(const QStringList &paths)
{
    // Two starts at the same moment: the second waits until the first serves, then hands over.
    QLockFile deciding(lockFileFor(m_serverName));
    const bool locked = deciding.tryLock(lockPatience);
    switch (handOver(paths)) {
    case HandOver::Taken:
        return true;
    case HandOver::NoAnswer:
        return false; // a window is there but does not answer: this one opens without serving
    case HandOver::NoWindow:
        break;
    }
    if (locked)
        serve();
    return false;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList &paths) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(answerPatience))
        return HandOver::NoWindow;
#ifdef Q_OS_WIN
    if (!pipeOwnedByCurrentUser(socket))
        return HandOver::NoAnswer; // someone else's pipe under our name: it gets no paths
#endif
    socket.write(handOverMessage(paths));
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(answerPatience))
            return HandOver::NoAnswer;
    }
    return HandOver::Taken;
}

void SingleInstance::serve()
{
    // Nobody answered, so a socket still there was left by a window that crashed.
    QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_serverName)) {
        qWarning("Later starts cannot hand their files to this window: %s", qUtf8Printable(m_server.errorString()));
        return;
    }
#ifndef Q_OS_WIN
    m_watch.start();
#endif
}

void SingleInstance::listenAgainIfClosed()
{
    if (QFileInfo::exists(m_server.fullServerName()))
        return;
    m_server.close();
    // Another start may have become the server meanwhile; its name is then left to it.
    if (!m_server.listen(m_serverName) && m_server.serverError() == QAbstractSocket::AddressInUseError)
        m_watch.stop();
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        // Idle connections would hold descriptors for ever; each is dropped after a quiet spell.
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(idlePatience);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start(idlePatience);
            readHandOver(socket);
        });
        readHandOver(socket);
    }
}

void SingleInstance::readHandOver(QLocalSocket *socket)
{
    // The message is parsed once, when all of it is there: parsing on every chunk would take time
    // that grows with the square of its size.
    quint32 length = 0;
    if (socket->peek(reinterpret_cast<char *>(&length), lengthFieldSize) < lengthFieldSize)
        return;
    length = qFromBigEndian(length);
    if (socket->bytesAvailable() < lengthFieldSize + qint64(length))
        return; // the rest is still on its way
    socket->skip(lengthFieldSize);
    const QByteArray payload = socket->read(length);
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    QStringList paths;
    in >> paths;
    socket->write(&takenAnswer, 1);
    socket->flush();
    socket->disconnectFromServer();
    deliver(paths);
}

void SingleInstance::deliver(const QStringList &paths)
{
    if (m_receiver)
        m_receiver(paths);
    else
        m_waiting.append(paths);
}

void SingleInstance::setReceiver(std::function<void(const QStringList &)> receiver)
{
    m_receiver = std::move(receiver);
    for (const QStringList &paths : std::exchange(m_waiting, {}))
        m_receiver(paths);
}

} // namespace tarvelo
