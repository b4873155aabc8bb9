/*
 * Presents customer records as a three-column Qt table, one page at a time, on top of the paging
 * base class. A new list comes in through setCustomers, where the base takes its length and
 * rewinds to the first page. When a view asks for a cell, the page row is turned into a list
 * position, the record is fetched, and the role and column pick the value. Initials, picture path,
 * active state and guid travel as extra roles beside the displayed text.
 */
#include "flows/customers/customer_table_model.h"

#include "models/community.h"

CustomerTableModel::CustomerTableModel(QObject* parent)
    : PagedTableModel(0, parent)
{ }

CustomerTableModel::~CustomerTableModel() = default;

void CustomerTableModel::setCustomers(std::vector<std::shared_ptr<Community>> customers)
{
    // The swap happens inside the callback because the base runs it between the start and end of a
    // model reset, so views never see the new list with the old count.
    replaceList([&] {
        m_customers = std::move(customers);
        return int(m_customers.size());
    });
}

std::shared_ptr<Community> CustomerTableModel::customerAt(int row) const
{
    // Row 3 on the second page is list position 53; a row outside the page gives -1 and so a null
    // record.
    const int at = listIndex(row);
    return at < 0 ? nullptr : m_customers[std::size_t(at)];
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
    return c.live == QStringLiteral("1") ? QStringLiteral("Active") : QStringLiteral("Inactive");
}

QString CustomerTableModel::balanceText(const Community& c)
{
    // A record of another type, or of none, gets an empty cell, while type "0" without a balance
    // reads "0.00".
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
