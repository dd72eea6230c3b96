// Small helpers that tests use to build files and folder trees on disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testfiles {

// Writes bytes to path, creating missing parent folders; fails the test on error.
void writeFile(const QString &path, const QByteArray &content = {});

QByteArray readFile(const QString &path);

// A temporary folder that exists for the lifetime of the object.
class ScratchDir
{
public:
    ScratchDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

} // namespace testfiles
