// Qt's warnings, recorded while an object of this lives instead of going to standard error, so
// that a test can say none came.
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class RecordedWarnings
{
public:
    RecordedWarnings() : m_previous(qInstallMessageHandler(record)) { s_recording = this; }
    ~RecordedWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_recording = nullptr;
    }

    QStringList messages() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    Q_DISABLE_COPY(RecordedWarnings) // the handler holds this object's address

    // Warnings come from any thread, a batch's workers included.
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtWarningMsg && type != QtCriticalMsg)
            return;
        const QMutexLocker lock(&s_recording->m_mutex);
        s_recording->m_messages.append(message);
    }

    // Qt's message handler is a plain function: it finds the recording here.
    static inline RecordedWarnings *s_recording = nullptr;
    QtMessageHandler m_previous;
    mutable QMutex m_mutex;
    QStringList m_messages;
};
