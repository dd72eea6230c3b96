// The list of files to compress, with a hash index that keeps the duplicate test cheap.
#include "list/filelistmodel.h"

#include <algorithm>

#include "list/sizetext.h"

#include <string_view>

namespace tarvelo {

std::size_t FileListModel::PathHash::operator()(const QString &path) const
{
    // The view hashes the path's UTF-16 units in place, so no copy is made for each lookup or
    // rehash.
    return std::hash<std::u16string_view>{}(std::u16string_view(QStringView(path).utf16(), std::size_t(path.size())));
}

// The header texts start as ColumnCount empty strings, so headerData can index them before
// setHeaderTexts has been called.
FileListModel::FileListModel(PathCase pathCase, QObject *parent)
    : QAbstractTableModel(parent), m_pathCase(pathCase), m_headerTexts(ColumnCount)
{
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell of this flat table, which has no children. Staged rows are not
    // counted before commitStaged moves them into m_rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // m_rows is indexed without a further check below, so a stale or foreign index has to stop
    // here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Row &row = m_rows[index.row()];
    // The grid cuts long paths at the column's edge; the whole path names the row wherever the pointer rests.
    if (role == Qt::ToolTipRole)
        return index.column() == ResultColumn && !row.note.isEmpty() ? row.note : row.path;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case PathColumn:
        return row.path;
    case SizeColumn:
        return formatSizeText(row.size, m_thousandsSeparator);
    default:
        return row.result;
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_headerTexts[section];
    return {};
}

void FileListModel::setHeaderTexts(const QStringList &texts)
{
    m_headerTexts = texts;
    // A list of another length is cut or padded with empty strings, which keeps each section below
    // ColumnCount indexable.
    m_headerTexts.resize(ColumnCount);
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void FileListModel::setThousandsSeparator(QChar separator)
{
    m_thousandsSeparator = separator;
    // With no rows the last row would be -1, which names no cell.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, SizeColumn), index(rowCount() - 1, SizeColumn), {Qt::DisplayRole});
}

bool FileListModel::contains(const QString &path) const
{
    return m_comparedPaths.contains(comparedPathForm(path, m_pathCase));
}

bool FileListModel::append(const QString &path, qint64 size)
{
    if (!m_comparedPaths.insert(comparedPathForm(path, m_pathCase)).second)
        return false;
    m_staged.append({path, size, {}, {}});
    // Outside a bulk scope the row is committed at once.
    if (m_bulkDepth == 0)
        commitStaged();
    return true;
}

void FileListModel::endBulkAppend()
{
    // Scopes may nest: with two open, the first to end leaves the depth at 1 and the rows staged;
    // the second commits them.
    if (--m_bulkDepth == 0)
        commitStaged();
}

void FileListModel::commitStaged()
{
    // An empty insertion would announce a last row before its first.
    if (m_staged.isEmpty())
        return;
    const int first = static_cast<int>(m_rows.size());
    // The last row is inclusive: three staged rows added to five listed ones are announced as 5 to
    // 7.
    beginInsertRows({}, first, first + static_cast<int>(m_staged.size()) - 1);
    // Into an empty list the staged rows go whole, rather than moved one by one.
    if (m_rows.isEmpty())
        m_rows.swap(m_staged);
    else
        m_rows.append(std::move(m_staged));
    // A moved-from list has no promised content, so it is emptied explicitly for the next append.
    m_staged = {};
    endInsertRows();
}

void FileListModel::removeFileAt(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    // The compared form is worked out from the row's path, so this must precede removeAt. An entry
    // left behind would make append refuse the file later.
    m_comparedPaths.erase(comparedPathForm(m_rows[row].path, m_pathCase));
    m_rows.removeAt(row);
    endRemoveRows();
}

void FileListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    // Staged rows go together with their index entries; otherwise an open bulk scope would later
    // commit rows that contains does not know.
    m_staged.clear();
    m_comparedPaths.clear();
    endResetModel();
}

QString FileListModel::pathAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].path : QString();
}

qint64 FileListModel::sizeAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].size : -1;
}

QString FileListModel::resultAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].result : QString();
}

void FileListModel::setResultAt(int row, const QString &text)
{
    setResult(row, text, false);
}

void FileListModel::setOutcomeAt(int row, const QString &text)
{
    setResult(row, text, true);
}

void FileListModel::setNoteAt(int row, const QString &note)
{
    // No signal is emitted. Since setResult clears the note, a note has to be set after the
    // outcome it explains.
    if (row >= 0 && row < m_rows.size())
        m_rows[row].note = note;
}

bool FileListModel::isDoneAt(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].done;
}

bool FileListModel::hasRowsNotDone() const
{
    // An empty list gives false, and staged rows are not looked at.
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return !row.done; });
}

// The done flag is overwritten in both directions, so a passing state set on a done row makes it
// count as not done again.
void FileListModel::setResult(int row, const QString &text, bool done)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].result = text;
    m_rows[row].note.clear();
    m_rows[row].done = done;
    const QModelIndex cell = index(row, ResultColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

} // namespace tarvelo
