/*
 * Lists supplier documents, either orders with their supplier or transfers between two sites, and
 * moves facts from columns into the first cell as the width shrinks. columnsFor decides the
 * headings, the cell builder in the constructor fills them, and supplierFirstCell adds lines for
 * the columns left out; the three compare the width with the same limits and must stay in step.
 * The width is given at construction, and headings, cells and row heights follow from it. Names
 * are found by guid, suppliers through CommunityBloc and sites in the local siteBox.
 */
#include "components/v_table_supplier_orders.h"

#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_palette.h"
#include "components/v_status_pill.h"
#include "models/community.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "rules/shown_texts.h"
#include "store/box.h"
#include "store/store.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The room a cell's text has on one line, on the safe side: the table's width less the rows'
// margins and spacing, shared by the columns' stretch, less a quarter for the card around it.
int roomOf(const QList<VTable::Column>& columns, int column, int width)
{
    // Worked through for stretches 2, 2, 2, 2, 1 and a width of 1300: 40 and four gaps of 16 leave
    // 1196, a column of stretch 2 gets 265 of it, and three quarters of that is 198.
    int stretch = 0;
    for (const VTable::Column& each : columns)
        stretch += each.stretch;
    const int inner = width - 40 - 16 * int(columns.size() - 1);
    // Also guards the division below. A room of 0 makes supplierCellLabel wrap whatever text has a
    // width, so nothing is cut off.
    if (stretch <= 0 || column < 0 || column >= columns.size() || inner <= 0)
        return 0;
    return inner * columns[column].stretch / stretch * 3 / 4;
}

// The room is in pixels and decides on wrapping alone; it does not limit the label's width.
QLabel* supplierCellLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent, int room)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // A wrapped label lays its text out at several widths in every layout pass; a page of them
    // costs most of the list's first paint. Only a text that may not fit its column wraps.
    label->setWordWrap(text.contains(QLatin1Char('\n')) || QFontMetrics(font).horizontalAdvance(text) > room);
    // Coloured through the palette: a style sheet on every cell of a page costs a style each.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
    label->setPalette(palette);
    return label;
}

using SupplierParties = VTableSupplierOrders::Parties;

// Builds the number and, under it, a line for each fact whose column columnsFor leaves out at this
// width. The tests here are the reverse of the ones there, so a fact shows either as a column or
// as a line.
QWidget* supplierFirstCell(const SupplierOrder& document, int width, SupplierParties parties, QWidget* parent)
{
    // The room is that of column 0 under the headings used at this width, so it grows when other
    // columns drop out.
    const int room = roomOf(VTableSupplierOrders::columnsFor(width, parties), 0, width);
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(2);
    auto* number = supplierCellLabel(document.name.value_or(QString()), VKit::font(14, 600), 1.0, holder, room);
    number->setObjectName(QStringLiteral("documentNumber"));
    layout->addWidget(number);
    const QFont small = VKit::font(12, 400);
    // Date and reference share one limit, as their two columns do.
    if (width < VTableSupplierOrders::dateFrom) {
        layout->addWidget(
            supplierCellLabel(QStringLiteral("Date Created: ") + VTableSupplierOrders::dateText(document.updatedAt),
                small, 0.7, holder, room));
        layout->addWidget(supplierCellLabel(
            QStringLiteral("Reference: ") + document.docNumber.value_or(QString()), small, 0.7, holder, room));
    }
    if (parties == SupplierParties::supplier && width < VTableSupplierOrders::supplierFrom)
        layout->addWidget(supplierCellLabel(
            QStringLiteral("Supplier: ") + VTableSupplierOrders::supplierName(document), small, 0.7, holder, room));
    if (parties == SupplierParties::sites && width < VTableSupplierOrders::sitesFrom) {
        layout->addWidget(supplierCellLabel(
            QStringLiteral("Transferred From: ") + VTableSupplierOrders::siteName(document.sendingLocationGuid), small,
            0.7, holder, room));
        layout->addWidget(supplierCellLabel(
            QStringLiteral("Received At: ") + VTableSupplierOrders::siteName(document.receivingLocationGuid), small,
            0.7, holder, room));
    }
    if (width < VTableSupplierOrders::statusFrom) {
        layout->addSpacing(5);
        // The stretch after the pill keeps it at its own width on the left instead of filling the
        // cell.
        auto* row = new QHBoxLayout;
        row->addWidget(VTableSupplierOrders::statusPill(document, holder));
        row->addStretch();
        layout->addLayout(row);
    }
    return holder;
}

} // namespace

// The order of the appends is the column order, and the list of keys in the constructor's cell
// builder repeats it; a column added here needs its key at the same place there. Status gets half
// the stretch of the others because it holds just a pill.
QList<VTable::Column> VTableSupplierOrders::columnsFor(int width, SupplierParties parties)
{
    const bool sites = parties == SupplierParties::sites;
    const QString narrowFirst = sites ? QStringLiteral("Transfer") : QStringLiteral("Order");
    // Once the date has folded into it, the first column describes the whole document, so its
    // heading changes from the number to the kind of document.
    QList<Column> columns {{width < dateFrom ? narrowFirst : QStringLiteral("Doc. No."), 2}};
    if (width >= dateFrom)
        columns.append({sites ? QStringLiteral("Date Created") : QStringLiteral("Date"), 2});
    if (!sites && width >= supplierFrom)
        columns.append({QStringLiteral("Supplier"), 2});
    if (sites && width >= sitesFrom) {
        columns.append({QStringLiteral("Transferred From"), 2});
        columns.append({QStringLiteral("Recieved At"), 2});
    }
    if (width >= dateFrom)
        columns.append({QStringLiteral("Reference"), 2});
    if (width >= statusFrom)
        columns.append({QStringLiteral("Status"), 1});
    return columns;
}

QString VTableSupplierOrders::dateText(const QDateTime& at)
{
    return dateAtText(at);
}

QString VTableSupplierOrders::supplierName(const SupplierOrder& document)
{
    // The text "null" counts as no supplier, like a missing or empty guid, and is not looked up.
    const QString guid = document.supplierGuid.value_or(QString());
    if (guid.isEmpty() || guid == QLatin1String("null"))
        return {};
    const auto community = service<CommunityBloc>().communityByGuid(guid);
    return community ? community->name.value_or(QString()) : QString();
}

QString VTableSupplierOrders::siteName(const std::optional<QString>& guid)
{
    if (!guid || guid->isEmpty())
        return {};
    ::Box* sites = localStore().box(QStringLiteral("siteBox"));
    if (!sites)
        return {};
    // Walks the box until the guid matches, once per call; a transfer row calls this twice, for
    // the sender and the receiver. An unknown site gives an empty text.
    for (const auto& site : sites->valuesAs<Site>()) {
        if (site->guid == *guid)
            return site->name.value_or(QString());
    }
    return {};
}

QString VTableSupplierOrders::statusText(const SupplierOrder& document)
{
    // Draft leaves the switch and is returned at the end, so the function has a result for
    // whatever state comes in.
    switch (SupplierOrderBloc::stateOf(document)) {
    case SupplierDocumentState::processed:
        return QStringLiteral("Completed");
    case SupplierDocumentState::pending:
        return QStringLiteral("Pending");
    case SupplierDocumentState::draft:
        break;
    }
    return QStringLiteral("Draft");
}

QWidget* VTableSupplierOrders::statusPill(const SupplierOrder& document, QWidget* parent)
{
    // Grey is the draft's colour and stays unless the state is processed or pending. The states
    // are those of statusText, so a new one has to be handled in both.
    QColor color = VStatusPill::grey();
    switch (SupplierOrderBloc::stateOf(document)) {
    case SupplierDocumentState::processed:
        color = VStatusPill::green();
        break;
    case SupplierDocumentState::pending:
        color = VStatusPill::orange();
        break;
    case SupplierDocumentState::draft:
        break;
    }
    auto* pill = new VStatusPill(statusText(document), color, parent);
    pill->setObjectName(QStringLiteral("statusPill"));
    return pill;
}

VTableSupplierOrders::VTableSupplierOrders(std::vector<std::shared_ptr<SupplierOrder>> documents,
    std::function<void(std::shared_ptr<SupplierOrder>)> onTap, int width, QWidget* parent, SupplierParties parties)
    : VTable(
        columnsFor(width, parties), int(documents.size()),
        [documents, width, parties, columns = columnsFor(width, parties)](
            int row, int column, QWidget* cellParent) -> QWidget* {
            // The builder works from its captures and static functions, without this, because it
            // is handed to the base before this object is built. Its copy of the list shares
            // ownership, so the documents live as long as the builder does.
            const SupplierOrder& document = *documents[std::size_t(row)];
            const QFont plain = VKit::font(14, 400);
            const int room = roomOf(columns, column, width);
            if (column == 0)
                return supplierFirstCell(document, width, parties, cellParent);
            QStringList shown;
            // Keys for the columns after the first, under the same tests and in the same order as
            // columnsFor.
            if (width >= dateFrom)
                shown << QStringLiteral("date");
            if (parties == SupplierParties::supplier && width >= supplierFrom)
                shown << QStringLiteral("supplier");
            if (parties == SupplierParties::sites && width >= sitesFrom)
                shown << QStringLiteral("from") << QStringLiteral("to");
            if (width >= dateFrom)
                shown << QStringLiteral("reference");
            if (width >= statusFrom)
                shown << QStringLiteral("status");
            // Column 0 was answered above, so the keys start at column 1: with date, supplier,
            // reference and status shown, column 2 is the supplier and column 4 the status.
            const QString which = shown.value(column - 1);
            if (which == QLatin1String("date"))
                return supplierCellLabel(dateText(document.updatedAt), plain, 0.85, cellParent, room);
            if (which == QLatin1String("supplier"))
                return supplierCellLabel(supplierName(document), plain, 0.85, cellParent, room);
            if (which == QLatin1String("from"))
                return supplierCellLabel(siteName(document.sendingLocationGuid), plain, 0.85, cellParent, room);
            if (which == QLatin1String("to"))
                return supplierCellLabel(siteName(document.receivingLocationGuid), plain, 0.85, cellParent, room);
            if (which == QLatin1String("reference"))
                return supplierCellLabel(document.docNumber.value_or(QString()), plain, 0.85, cellParent, room);
            // What remains is the status. The pill sits in a holder with a stretch behind it so
            // that it is not drawn out over the column.
            auto* holder = new QWidget(cellParent);
            auto* row2 = new QHBoxLayout(holder);
            row2->setContentsMargins(0, 0, 0, 0);
            row2->addWidget(statusPill(document, holder));
            row2->addStretch();
            return holder;
        },
        [documents, onTap](int row) {
            // The callback may be empty. The sign is tested before the cast, since a negative row
            // would become a huge unsigned number.
            if (onTap && row >= 0 && std::size_t(row) < documents.size())
                onTap(documents[std::size_t(row)]);
        },
        parent)
{
    setObjectName(QStringLiteral("supplierOrdersTable"));
    headerWidget()->setFixedHeight(headingHeight);
    // Orders get a fixed height and transfers an upper bound, so one of the two is 0 in either
    // case. From dateFrom on both are 0 and the rows keep the height of their content.
    const int exact = parties == SupplierParties::supplier ? rowHeightFor(width) : 0;
    const int cap = parties == SupplierParties::sites ? transferRowCapFor(width) : 0;
    // Runs in the constructor's body because the rows belong to the base, which is complete by
    // then.
    for (int row = 0; row < rowCount(); ++row) {
        QWidget* shown = rowWidget(row);
        if (exact > 0)
            shown->setFixedHeight(exact);
        else if (cap > 0)
            shown->setMaximumHeight(cap);
    }
}

// Grows with the lines in the first cell: 75 holds the number, date and reference, below
// supplierFrom the supplier's line adds 20, and below statusFrom the pill adds 45 more. 0 means no
// fixed height.
int VTableSupplierOrders::rowHeightFor(int windowWidth)
{
    if (windowWidth >= dateFrom)
        return 0;
    if (windowWidth >= supplierFrom)
        return 75;
    return windowWidth >= statusFrom ? 95 : 140;
}

// Steps like rowHeightFor, but a transfer folds two site lines instead of one supplier line, so
// the middle step is 40, from 75 to 115; the pill again adds 45. As an upper bound it lets shorter
// rows stay short, and 0 means no bound.
int VTableSupplierOrders::transferRowCapFor(int windowWidth)
{
    if (windowWidth >= dateFrom)
        return 0;
    if (windowWidth >= sitesFrom)
        return 75;
    return windowWidth >= statusFrom ? 115 : 160;
}
