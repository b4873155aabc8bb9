#pragma once

#include <QAbstractTableModel>
#include <functional>

// A table model over a list shown one page of 50 at a time: the pager's state and its moves, and
// the rows of the current page. Replacing the list goes back to the first page; only the current
// page is ever turned into rows.
class PagedTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int pageSize = 50;

    int count() const { return m_count; }
    int pageIndex() const { return m_page; }
    // Never fewer than the model's least page count.
    int pageCount() const;
    bool canGoBack() const { return m_page >= 1; }
    bool canGoForward() const { return (m_page + 1) * pageSize < m_count; }
    void goBack();
    void goForward();
    // "Page 2 of 3".
    QString pageText() const;

    int rowCount(const QModelIndex& parent = {}) const override;

signals:
    void pageChanged();

protected:
    // `minPageCount` 1: an empty list is "Page 1 of 1".
    PagedTableModel(int minPageCount, QObject* parent);
    // Replaces the list inside one model reset (`replace` gives its new length), on page 1.
    void replaceList(const std::function<int()>& replace);
    // Where a row of the current page is in the list; -1 for a row outside the page.
    int listIndex(int row) const;

private:
    void setPage(int page);

    int m_minPageCount;
    int m_count = 0;
    int m_page = 0;
};
