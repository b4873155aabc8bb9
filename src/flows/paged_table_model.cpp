/*
 * Keeps the page position for a list owned by a subclass and translates between page rows and list
 * positions. Replacing the list or changing page runs inside a model reset, and pageChanged
 * follows once the new state is readable.
 */
#include "flows/paged_table_model.h"

#include <algorithm>

PagedTableModel::PagedTableModel(int minPageCount, QObject* parent)
    : QAbstractTableModel(parent)
    , m_minPageCount(minPageCount)
{ }

int PagedTableModel::pageCount() const
{
    // Rounds up: 101 entries make 3 pages, and an empty list falls back to the minimum.
    return std::max(m_minPageCount, (m_count + pageSize - 1) / pageSize);
}

void PagedTableModel::goBack()
{
    if (canGoBack())
        setPage(m_page - 1);
}

void PagedTableModel::goForward()
{
    if (canGoForward())
        setPage(m_page + 1);
}

QString PagedTableModel::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount());
}

int PagedTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // With 120 entries the third page has 20 rows.
    return std::clamp(m_count - m_page * pageSize, 0, int(pageSize));
}

void PagedTableModel::replaceList(const std::function<int()>& replace)
{
    beginResetModel();
    m_count = replace();
    m_page = 0;
    endResetModel();
    emit pageChanged();
}

int PagedTableModel::listIndex(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_page * pageSize + row;
}

void PagedTableModel::setPage(int page)
{
    beginResetModel();
    m_page = page;
    endResetModel();
    emit pageChanged();
}
