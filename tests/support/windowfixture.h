// The main window under test: a fixture that opens it with its own settings file, PATH and
// desktop, and drives it as a person would (drops, clicks, keys).
#pragma once

#include "fakedesktop.h"
#include "qtprinters.h"
#include "testfiles.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

class WindowTest : public ::testing::Test
{
protected:
    WindowTest()
    {
        testfiles::writeFile(m_scratch.filePath("gsbin/gs"), "#!/bin/sh\n");
        m_context = {m_scratch.filePath("config/tarvelo/config.ini"), m_scratch.filePath("gsbin"), m_scratch.path(),
                     m_scratch.filePath("program")};
    }

    void withoutGhostscript() { m_context.pathVariable = m_scratch.filePath("nothing-here"); }
    void withSettingsFile(const QByteArray &content) { testfiles::writeFile(m_context.settingsFile, content); }

    TForm1 &openWindow()
    {
        m_window = std::make_unique<TForm1>(m_context, m_desktop);
        return *m_window;
    }

    template <typename T>
    T *control(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Delivers a drop as the window system does: to the control under the pointer.
    void drop(const QStringList &paths, const char *onto = "StringGrid1")
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        QMimeData mime;
        mime.setUrls(urls);
        QWidget *target = control<QWidget>(onto);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        m_lastDropAction = event.dropAction();
    }

    QStringList listedPaths() const
    {
        const QAbstractItemModel *model = grid()->model();
        QStringList paths;
        for (int row = 0; row < model->rowCount(); ++row)
            paths.append(model->index(row, 0).data().toString());
        return paths;
    }

    QString sizeCell(int dataRow) const
    {
        return grid()->model()->index(dataRow, 1).data().toString();
    }

    // Lists count files in the scratch folder, named f1.pdf, f2.pdf, ...
    QStringList dropFiles(int count, const QString &prefix = QStringLiteral("f"))
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            paths.append(file(QStringLiteral("%1%2.pdf").arg(prefix).arg(i)));
            testfiles::writeFile(paths.last(), "%PDF-1.4\n");
        }
        drop(paths);
        return paths;
    }

    QTableView *grid() const { return control<QTableView>("StringGrid1"); }
    // A point on the given grid row (1 = first file) in the grid's viewport, away from the edges.
    QPoint pointOnRow(int gridRow) const { return QPoint(300, grid()->rowViewportPosition(gridRow - 1) + 3); }
    // The grid's cursor as the list counts it: 0 while no file row is current.
    int currentGridRow() const
    {
        const QModelIndex current = grid()->currentIndex();
        return current.isValid() ? current.row() + 1 : 0;
    }

    void exclude() { control<QAction>("MenuItem1")->trigger(); }
    void reset() { QTest::mouseClick(control<QPushButton>("Button4"), Qt::LeftButton); }

    QString file(const QString &relative) const { return m_scratch.filePath(relative); }
    QString fileCount() const { return control<QLineEdit>("Edit2")->text(); }
    bool dropHintVisible() const { return !control<QWidget>("Panel1")->isHidden(); }
    QByteArray settingsBytes() const { return testfiles::readFile(m_context.settingsFile); }

    testfiles::ScratchDir m_scratch;
    SystemContext m_context;
    FakeDesktop m_desktop;
    std::unique_ptr<TForm1> m_window;
    Qt::DropAction m_lastDropAction = Qt::IgnoreAction;
};
