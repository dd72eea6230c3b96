// The list of files to compress: one row per file with its path, its size text and the
// result of its job; the window's grid shows it.
#pragma once

#include "files/pathrules.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

#include <unordered_set>

namespace tarvelo {

// A row of the file list.
struct FileListRow
{
    QString path;
    qint64 size; // when the file was listed; never updated
    QString result;
    QString note;
    bool done = false;
};

} // namespace tarvelo

// Rows are moved as bytes when the list grows, by realloc() without copying a large list: moved one
// by one, they took nearly a third of the time the list took to take 100,000 rows of a drop.
Q_DECLARE_TYPEINFO(tarvelo::FileListRow, Q_RELOCATABLE_TYPE);

namespace tarvelo {

class FileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { PathColumn = 0, SizeColumn = 1, ResultColumn = 2, ColumnCount = 3 };

    explicit FileListModel(PathCase pathCase, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setHeaderTexts(const QStringList &texts);
    // The size column groups thousands with this character; existing rows follow a change.
    void setThousandsSeparator(QChar separator);

    // True when a listed (or staged) file is the same file as path under the path rules.
    // A hash lookup, so intake of many files stays linear.
    bool contains(const QString &path) const;

    // Appends one file, unless a listed (or staged) file is the same file under the path rules;
    // true when it appended. One insertion into the index answers both, where a lookup before
    // it would hash every path of a drop twice.
    // Inside a BulkAppend the row is staged and the view hears of all staged rows at once when
    // the scope ends, so a large drop causes one relayout.
    // size is the file's bytes when it was listed (-1 when unknown), shown as its size text.
    bool append(const QString &path, qint64 size);

    void removeFileAt(int row);
    void clear();

    QString pathAt(int row) const;
    qint64 sizeAt(int row) const;
    QString resultAt(int row) const;
    // A passing state of the row's job, such as how far it has got or that it was stopped.
    void setResultAt(int row, const QString &text);
    // The outcome of the row's job: the row is done and is not compressed again.
    void setOutcomeAt(int row, const QString &text);
    // Why the row's outcome is what it is, shown where the pointer rests on its result cell in
    // place of the path; empty for none. A new result clears it.
    void setNoteAt(int row, const QString &note);
    bool isDoneAt(int row) const;
    bool hasRowsNotDone() const;

    class BulkAppend
    {
    public:
        explicit BulkAppend(FileListModel &model) : m_model(model) { ++m_model.m_bulkDepth; }
        ~BulkAppend() { m_model.endBulkAppend(); }
        BulkAppend(const BulkAppend &) = delete;
        BulkAppend &operator=(const BulkAppend &) = delete;

    private:
        FileListModel &m_model;
    };

private:
    using Row = FileListRow;

    // Qt's string hash is costly, and the index rehashes every path each time it grows.
    // Deliberately not noexcept: libstdc++ then keeps each entry's hash code, so a lookup
    // compares whole paths (which mostly share their length) only when the codes match.
    struct PathHash
    {
        std::size_t operator()(const QString &path) const;
    };

    void setResult(int row, const QString &text, bool done);
    void endBulkAppend();
    void commitStaged();

    PathCase m_pathCase;
    QStringList m_headerTexts;
    QChar m_thousandsSeparator = u',';
    QVector<Row> m_rows;
    QVector<Row> m_staged;
    std::unordered_set<QString, PathHash> m_comparedPaths;
    int m_bulkDepth = 0;
};

} // namespace tarvelo
