/*
 * Shows a list of customers one page at a time in a table view. setCustomers replaces the list and
 * returns to the first page, setPage moves to another, and rowCount, customerAt and data work with
 * rows counted from the start of the current page. Both changes go through a model reset, so views
 * drop their old indexes, and pageChanged follows once the new state is in place.
 */
#include "blocs/customer_table_model.h"

#include "models/community.h"

#include <algorithm>

CustomerTableModel::CustomerTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

CustomerTableModel::~CustomerTableModel() = default;

void CustomerTableModel::setCustomers(std::vector<std::shared_ptr<Community>> customers)
{
    beginResetModel();
    m_customers = std::move(customers);
    m_page = 0;
    endResetModel();
    emit pageChanged();
}

// Rounds up so that a part-filled last page counts: with a page size of 10, 21 customers give (21
// + 9) / 10 = 3. An empty list gives 0.
int CustomerTableModel::pageCount() const
{
    return (count() + pageSize - 1) / pageSize;
}

void CustomerTableModel::goBack()
{
    if (canGoBack())
        setPage(m_page - 1);
}

void CustomerTableModel::goForward()
{
    if (canGoForward())
        setPage(m_page + 1);
}

// Does no range check of its own; goBack and goForward test before calling it.
void CustomerTableModel::setPage(int page)
{
    beginResetModel();
    m_page = page;
    endResetModel();
    emit pageChanged();
}

QString CustomerTableModel::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount());
}

// Null for a row outside the current page, which data() turns into an empty value.
std::shared_ptr<Community> CustomerTableModel::customerAt(int row) const
{
    const int at = firstRow() + row;
    if (row < 0 || row >= rowCount() || at >= count())
        return nullptr;
    return m_customers[std::size_t(at)];
}

int CustomerTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The last page may be short: on pages of 10, 23 customers and a first row of 20 leave 3 rows.
    // The lower bound turns a page past the end into 0 rows instead of a negative count.
    return std::clamp(count() - firstRow(), 0, int(pageSize));
}

int CustomerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString CustomerTableModel::initialsOf(const Community& c)
{
    QString initials;
    if (c.fname && !c.fname->isEmpty())
        initials += c.fname->at(0).toUpper();
    if (c.sname && !c.sname->isEmpty())
        initials += c.sname->at(0).toUpper();
    return initials;
}

QString CustomerTableModel::statusText(const Community& c)
{
    // A customer with no live value counts as inactive.
    return c.live == QStringLiteral("1") ? QStringLiteral("Active") : QStringLiteral("Inactive");
}

// Blank for any type but 0, a missing type included; for type 0 a missing balance reads 0.00.
QString CustomerTableModel::balanceText(const Community& c)
{
    if (c.type != QStringLiteral("0"))
        return QString();
    return QString::number(c.currentBalance.value_or(0.0), 'f', 2);
}

QVariant CustomerTableModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<Community> c = customerAt(index.row());
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case customerColumn:
            return c->name.value_or(QString());
        case statusColumn:
            return statusText(*c);
        case balanceColumn:
            return balanceText(*c);
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == balanceColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                               : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case initialsRole:
        return initialsOf(*c);
    case imagePathRole:
        return c->imagePath.value_or(QString());
    case activeRole:
        return c->live == QStringLiteral("1");
    case guidRole:
        return c->guid.value_or(QString());
    }
    return {};
}

QVariant CustomerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section == balanceColumn ? int(Qt::AlignRight | Qt::AlignVCenter)
                                        : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case customerColumn:
        return QStringLiteral("Customer");
    case statusColumn:
        return QStringLiteral("Status");
    case balanceColumn:
        return QStringLiteral("Balance");
    }
    return {};
}
