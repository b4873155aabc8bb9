/*
 * Turns a page of baskets into a table of past sales that folds its columns as the window narrows.
 * VTableSales passes the baskets and a layout chosen from the window width to its SalesTableModel,
 * which resolves cashier and customer names once per page and answers the view through roles.
 * SalesRowDelegate sizes and paints the cells from those roles. The headings in columnsOf tie the
 * parts together: headerData, data and the delegate recognise columns by their text, so a changed
 * heading has to change there too.
 */
#include "components/v_table_sales.h"

#include "blocs/bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/status_info.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "flows/till/sales_history.h"
#include "models/community.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

// Lower limits in pixels of window width: 1200 and up is wide, 400 to 1199 narrow, anything less
// very narrow.
constexpr int kWideFrom = 1200;
constexpr int kNarrowFrom = 400;

// Sizes the pill to its label, not to the area, which gives just the side edge and the vertical
// centre. The label gets 8 pixels on either side and 2 above and below, so a text of 60 by 15
// makes a pill of 76 by 19.
void paintBadge(QPainter& painter, const QRect& area, const QString& label, const QColor& colour, Qt::Alignment align)
{
    const QFont font = VKit::font(12, 600);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(label) + 16;
    const int h = metrics.height() + 4;
    int x = area.left();
    if (align & Qt::AlignRight)
        x = area.right() - w;
    // The half pixel puts the upright edges of the one-pixel outline on pixel centres, where
    // antialiasing does not spread them over two columns.
    const QRectF pill(x + 0.5, area.center().y() - h / 2.0, w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill, h / 2.0, h / 2.0);
    painter.setFont(font);
    painter.drawText(pill, Qt::AlignCenter, label);
    painter.restore();
}

// Paints without the base class, so what a cell shows is drawn here. The strings compared in paint
// must match those in columnsOf.
class SalesRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Allows 20 pixels a line and 16 around them: five folded lines give 116, while a single line
    // gives 36 and is raised to 50. Cells outside the first column have no lines and count as one,
    // so the first cell decides the row's height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QStringList lines = index.data(SalesTableModel::linesRole).toStringList();
        const int h = std::clamp(16 + 20 * int(std::max<qsizetype>(1, lines.size())), 50, 135);
        return {option.rect.width(), h};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& roles = VPalette::roles();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor(128, 128, 128, 13));
        // The cast is unchecked, so the view has to show a SalesTableModel directly; a proxy model
        // in between would make it invalid.
        const auto* model = static_cast<const SalesTableModel*>(index.model());
        const QRect area = option.rect.adjusted(16, 0, -16, 0);
        const QString column = model->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
        const QString badge = index.data(SalesTableModel::badgeRole).toString();
        const QColor badgeColor = index.data(SalesTableModel::badgeColorRole).value<QColor>();
        // The very narrow layout has no such column; there the badge is drawn beside the number in
        // the first cell.
        if (column == QStringLiteral("Transaction")) {
            paintBadge(*painter, area, badge, badgeColor, Qt::AlignLeft);
            return;
        }
        painter->setPen(roles.onSurface);
        if (index.column() != 0) {
            painter->setFont(VKit::font(14, 400));
            // headerData aligns the heading by the same test, which keeps the totals under their
            // heading.
            const Qt::Alignment align
                = Qt::AlignVCenter | (column == QStringLiteral("Incl. Total") ? Qt::AlignRight : Qt::AlignLeft);
            painter->drawText(
                area, align, painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, area.width()));
            return;
        }
        // The first cell: the sync mark, the number, and in narrow layouts the folded columns.
        const QStringList lines = index.data(SalesTableModel::linesRole).toStringList();
        const int lineHeight = 20;
        // Centres the block of lines in the row: five lines take 100 pixels, so the first starts
        // 50 above the centre.
        int y = area.center().y() - (lineHeight * int(std::max<qsizetype>(1, lines.size()))) / 2;
        int x = area.left();
        // The mark is 16 wide and the gap after it 5, hence 21. It moves the number's line only;
        // the folded lines below start at the cell's left edge again.
        if (index.data(SalesTableModel::unsyncedRole).toBool()) {
            painter->drawPixmap(x, y + 2, 16, 16, VIcons::pixmap(VIcon::cloudUpload, VStatusOrange(), 16));
            x += 21;
        }
        QFont number = VKit::font(14, 600);
        painter->setFont(number);
        const QString numberText = lines.value(0);
        // Held to the text's own width, not the rest of the cell, because the badge is placed 15
        // pixels after its end.
        const int numberWidth = std::min(painter->fontMetrics().horizontalAdvance(numberText), area.right() - x);
        painter->drawText(QRect(x, y, numberWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(numberText, Qt::ElideRight, area.right() - x));
        if (model->layout() == SalesTableLayout::veryNarrow)
            paintBadge(*painter, QRect(x + numberWidth + 15, y, area.right() - x - numberWidth - 15, lineHeight), badge,
                badgeColor, Qt::AlignLeft);
        painter->setFont(VKit::font(13, 400));
        painter->setPen(VKit::withAlpha(roles.onSurface, 0.75));
        for (int i = 1; i < lines.size(); ++i) {
            y += lineHeight;
            painter->drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(lines[i], Qt::ElideRight, area.width()));
        }
    }

private:
    static QColor VStatusOrange() { return QColor(0xFF, 0x98, 0x00); }
};

// Two missing parts give an empty string, not a lone space; linesRole relies on that to leave out
// the cashier's line.
QString joinName(const std::optional<QString>& first, const std::optional<QString>& last)
{
    const QString f = first.value_or(QString());
    const QString l = last.value_or(QString());
    if (f.isEmpty() && l.isEmpty())
        return {};
    return f + QLatin1Char(' ') + l;
}

// The one source of the headings, their order and the column count. The position in the list is
// the column index, and very narrow leaves the switch for the single column at the end.
QStringList columnsOf(SalesTableLayout layout)
{
    switch (layout) {
    case SalesTableLayout::wide:
        return {QStringLiteral("Sale ID"), QStringLiteral("Sale Date"), QStringLiteral("Cashier"),
            QStringLiteral("Customer"), QStringLiteral("Transaction"), QStringLiteral("Incl. Total")};
    case SalesTableLayout::narrow:
        return {QStringLiteral("Sale"), QStringLiteral("Transaction")};
    case SalesTableLayout::veryNarrow:
        break;
    }
    return {QStringLiteral("Sale")};
}

} // namespace

SalesTableLayout salesTableLayoutFor(int windowWidth)
{
    if (windowWidth >= kWideFrom)
        return SalesTableLayout::wide;
    return windowWidth >= kNarrowFrom ? SalesTableLayout::narrow : SalesTableLayout::veryNarrow;
}

SalesTableModel::SalesTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

// Replaces the page inside a model reset, which tells views to drop their old indexes. The names
// are stored with the rows, so painting needs no lookups, and a changed name shows after the next
// call. The baskets are dereferenced here and must not be null.
void SalesTableModel::setBaskets(std::vector<std::shared_ptr<Basket>> baskets)
{
    beginResetModel();
    m_rows.clear();
    // One page of at most 50 rows: a pass over each box per page is all the lookups cost.
    QHash<QString, QString> cashiers;
    QHash<QString, QString> customers;
    if (Box* users = localStore().box(QStringLiteral("userBox"))) {
        for (const auto& user : users->valuesAs<User>()) {
            // The first user with a guid wins; later duplicates are passed over.
            if (user->guid && !cashiers.contains(*user->guid))
                cashiers.insert(*user->guid, joinName(user->fname, user->sname));
        }
    }
    // A shop's customers are thousands: only the page's are looked up, through the service's index.
    const bool indexed = ServiceRegistry::current().has<CommunityBloc>();
    if (indexed) {
        for (const auto& basket : baskets) {
            const QString guid = basket->communityGuid.value_or(QString());
            if (guid.isEmpty() || customers.contains(guid))
                continue;
            const auto community = service<CommunityBloc>().communityByGuid(guid);
            // A customer that is not found is stored with an empty name, so another basket with
            // the same guid does not repeat the lookup.
            customers.insert(guid, community ? community->name.value_or(QString()) : QString());
        }
    } else if (Box* communities = localStore().box(QStringLiteral("communityBox"))) {
        // Without the service there is no index to ask, so the whole box is read, and the first
        // entry for a guid wins.
        for (const auto& community : communities->valuesAs<Community>()) {
            if (community->guid && !customers.contains(*community->guid))
                customers.insert(*community->guid, community->name.value_or(QString()));
        }
    }
    for (auto& basket : baskets) {
        Row row;
        // A guid that is missing or unknown gives an empty name, and the first cell then leaves
        // that line out.
        row.cashier = cashiers.value(basket->cashierGuid.value_or(QString()));
        row.customer = customers.value(basket->communityGuid.value_or(QString()));
        // Moved last, because the names above are read through this pointer and it is null
        // afterwards.
        row.basket = std::move(basket);
        m_rows.push_back(std::move(row));
    }
    endResetModel();
}

void SalesTableModel::setLayout(SalesTableLayout layout)
{
    // Each resize of the table ends up here, and without this check each would reset the model
    // although the columns stay the same.
    if (layout == m_layout)
        return;
    // The layouts differ in their number of columns, so announcing changed data would not be
    // enough; the view needs a full reset.
    beginResetModel();
    m_layout = layout;
    endResetModel();
}

// Gives null for a row outside the page, which the click handler tests before it emits.
std::shared_ptr<Basket> SalesTableModel::basketAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].basket : nullptr;
}

QString SalesTableModel::cashierName(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].cashier : QString();
}

QString SalesTableModel::customerName(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].customer : QString();
}

int SalesTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SalesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnsOf(m_layout).size());
}

QVariant SalesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // value() gives an empty heading for a section beyond the current layout, where indexing the
    // list would be out of range.
    const QString heading = columnsOf(m_layout).value(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (heading == QStringLiteral("Incl. Total") ? Qt::AlignRight : Qt::AlignLeft));
    return role == Qt::DisplayRole ? QVariant(heading) : QVariant();
}

QVariant SalesTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    const Basket& basket = *row.basket;
    switch (role) {
    case basketRole:
        // A bare pointer without ownership: it is good only while the model keeps the row, so a
        // caller that holds on to the basket should take basketAt.
        return QVariant::fromValue(static_cast<void*>(row.basket.get()));
    case badgeRole:
        return statusInfoFor(basket, StatusDisplay::salesTable).label;
    case badgeColorRole:
        return QColor::fromRgba(statusInfoFor(basket, StatusDisplay::salesTable).color);
    case unsyncedRole:
        return !basket.isSynced;
    case linesRole: {
        if (index.column() != 0)
            return QStringList {};
        QStringList lines {basket.documentNumber.value_or(QString())};
        if (m_layout != SalesTableLayout::wide) {
            lines << saleDateText(basket);
            if (!row.cashier.isEmpty())
                lines << QStringLiteral("Cashier: ") + row.cashier;
            if (!row.customer.isEmpty())
                lines << QStringLiteral("Customer: ") + row.customer;
            lines << QStringLiteral("Incl. Total: ") + saleTotalText(basket);
        }
        return lines;
    }
    case Qt::DisplayRole: {
        // Looked up by heading because the same index means different things: column 1 is the date
        // when wide and the status when narrow.
        const QString column = columnsOf(m_layout).value(index.column());
        if (column == QStringLiteral("Sale ID") || column == QStringLiteral("Sale"))
            return basket.documentNumber.value_or(QString());
        if (column == QStringLiteral("Sale Date"))
            return saleDateText(basket);
        if (column == QStringLiteral("Cashier"))
            return row.cashier;
        if (column == QStringLiteral("Customer"))
            return row.customer;
        if (column == QStringLiteral("Transaction"))
            return statusInfoFor(basket, StatusDisplay::salesTable).label;
        if (column == QStringLiteral("Incl. Total"))
            return saleTotalText(basket);
        return {};
    }
    default:
        return {};
    }
}

VTableSales::VTableSales(QWidget* parent)
    : QTableView(parent)
    , m_model(new SalesTableModel(this))
{
    setObjectName(QStringLiteral("salesTable"));
    setModel(m_model);
    setItemDelegate(new SalesRowDelegate(this));
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Takes the heights from the delegate's sizeHint, so rows grow when columns fold into the
    // first cell.
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setFixedHeight(50);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    const VColorRoles& roles = VPalette::roles();
    // The two translucent colours are written as HexArgb because the plain name() leaves the alpha
    // out and they would turn solid.
    setStyleSheet(QStringLiteral("QTableView{background:%1;border:1px solid %2;border-radius:11px;}"
                                 "QTableView::item{border-bottom:1px solid %2;}"
                                 "QHeaderView::section{background:%1;color:%3;border:none;border-bottom:1px solid %2;"
                                 "padding-left:16px;padding-right:16px;font-size:12pt;font-weight:500;}")
                      .arg(roles.surface.name(), VKit::withAlpha(roles.onSurface, 0.10).name(QColor::HexArgb),
                          VKit::withAlpha(roles.onSurface, 0.7).name(QColor::HexArgb)));
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (auto basket = m_model->basketAt(index.row()))
            Q_EMIT basketTapped(basket);
    });
}

void VTableSales::setBaskets(std::vector<std::shared_ptr<Basket>> baskets)
{
    // The layout is settled first, so the new rows arrive under the right columns and are not
    // reset a second time.
    relayout();
    m_model->setBaskets(std::move(baskets));
}

void VTableSales::relayout()
{
    // Measures the window, not the table, so margins and side panels around the table do not shift
    // the limits.
    m_model->setLayout(salesTableLayoutFor(window() ? window()->width() : width()));
    // Section 5 is the total and exists in the wide layout alone; the resize mode may be set just
    // for a section that is there.
    if (m_model->layout() == SalesTableLayout::wide && m_model->columnCount() == 6)
        horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
}

void VTableSales::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    relayout();
}
