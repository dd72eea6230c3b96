// One window per person: a second start hands its paths to the window already open and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QLocalSocket;

namespace tarvelo {

// The local socket's name, private to the user: on Linux a socket in the user's own runtime
// folder (XDG_RUNTIME_DIR, which only the user may enter); on Windows a pipe named after the user's
// security identifier and logon session (see windowsInstancePipeName), which a second start uses
// only when the user owns it.
QString instanceServerName();

// One window per user and logon session: two people on one machine, or one person logged on
// twice, each get their own.
QString windowsInstancePipeName(const QString &userSid, quint32 sessionId);

// What a second start sends: its paths serialized, behind their length, so that the window parses
// them once, when all of them have arrived.
QByteArray handOverMessage(const QStringList &paths);

// Paths of the command line made absolute against currentFolder (a window started elsewhere
// may take them), in the system's separators; a leading "--" is dropped.
QStringList commandLinePaths(const QStringList &arguments, const QString &currentFolder);

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString serverName, QObject *parent = nullptr);

    // True when a window already open took the paths (none is fine: it comes forward), so this
    // start should end. Otherwise this start becomes the window that later starts hand over to;
    // a socket left behind by a crashed window is removed first.
    bool handOverOrServe(const QStringList &paths);

    // Hand-overs that arrived before the receiver was set (the window was still being built)
    // are passed to it now, later ones as they come.
    void setReceiver(std::function<void(const QStringList &paths)> receiver);

private:
    enum class HandOver { Taken, NoWindow, NoAnswer };
    HandOver handOver(const QStringList &paths) const;
    void serve();
    void listenAgainIfClosed();
    void acceptConnections();
    void readHandOver(QLocalSocket *socket);
    void deliver(const QStringList &paths);

    const QString m_serverName;
    QLocalServer m_server;
    QTimer m_watch;
    std::function<void(const QStringList &)> m_receiver;
    QList<QStringList> m_waiting;
};

} // namespace tarvelo
