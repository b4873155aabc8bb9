/*
 * Lists the lines of a supplier document; a closed row is painted by the delegate, an open one is
 * a widget with fields. setLines() turns the lines into rows with finished texts, and the model
 * signals the smallest change it recognises. The list answers by correcting its cached heights and
 * its own fixed height. m_open, keyed by line guid, holds the open lines and their animations, and
 * rowHeight() blends the closed and the full height by the animation's progress. Edits and
 * deletions go to SupplierOrderBloc, and the rows change only when setLines() is called again.
 */
#include "screens/suppliers/order_line.h"

#include "backend/detached_task.h"
#include "backend/form_encoding.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_button_icon.h"
#include "components/v_dropdown_product_cost.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_stepper.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "models/product.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "rules/payment_money.h"
#include "screens/suppliers/supplier_screen_constants.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

namespace SS = SupplierScreens;

namespace {

// The row's measures: its padding, the chevron and the cross.
constexpr int kOrderLineLeft = 12;
constexpr int kOrderLinePadY = 10;
constexpr int kOrderLineRight = 8;
constexpr int kOrderLineGap = 10;
constexpr int kOrderLineIcon = 18;
// The cross takes taps in a square of 28 pixels, larger than the 18 pixel icon drawn in it.
constexpr int kOrderLineCross = 28;
constexpr int kOrderLineNameLines = 2;
constexpr int kOrderLineMinimumWidth = 240;
// The edit section's left edge lines up with the name.
constexpr int kOrderLineEditIndent = kOrderLineLeft + kOrderLineIcon + kOrderLineGap;

// Kept after the first call, since each measuring and painting of a row asks for it.
const QFont& orderLineNameFont()
{
    static const QFont font = VKit::font(14, 600);
    return font;
}

const QFont& orderLineSmallFont()
{
    static const QFont font = VKit::font(12);
    return font;
}

// The same size as the small font, so a text measured with that one's metrics fits when it is
// drawn struck through.
const QFont& orderLineStruckFont()
{
    static const QFont font = [] {
        QFont f = VKit::font(12);
        f.setStrikeOut(true);
        return f;
    }();
    return font;
}

// Where each part of a row goes at a width.
struct OrderLineGeometry
{
    // Positions count from the row's top left corner below its divider. productTotal stays a null
    // rectangle when there is no such text, and height includes the padding above and below.
    QRect chevron;
    QRect name;
    QRect quantity;
    QRect total;
    QRect productTotal;
    QRect cross;
    int height = 0;
};

// The single source of a row's layout: painting, measuring, the tap area of the cross and the
// placing of the widgets all use it. It works from the right: the cross is fixed, the amounts take
// the width of their texts, and the name gets what is left. At a width of 400 the cross starts at
// 364 and the amounts end at 359; if these are 50 wide, the name runs from 40 over 259 pixels.
OrderLineGeometry orderLineGeometry(const OrderLineTexts& texts, int width)
{
    OrderLineGeometry g;
    const QFontMetrics nameMetrics(orderLineNameFont());
    const QFontMetrics smallMetrics(orderLineSmallFont());
    const int top = kOrderLinePadY;
    g.chevron = QRect(kOrderLineLeft, top, kOrderLineIcon, kOrderLineIcon);
    // Raised by half the difference in size, (28 - 18) / 2 = 5, so the cross and the chevron share
    // a centre line.
    g.cross = QRect(width - kOrderLineRight - kOrderLineCross, top - (kOrderLineCross - kOrderLineIcon) / 2,
        kOrderLineCross, kOrderLineCross);
    const int amountsWidth = std::max(nameMetrics.horizontalAdvance(texts.total),
                                 texts.productTotal.isEmpty() ? 0 : smallMetrics.horizontalAdvance(texts.productTotal))
        + 2;
    // The square of the cross has an empty rim of 5 pixels around its icon. Adding it back makes
    // the gap of 10 count from the amounts to the visible icon.
    const int amountsRight = g.cross.left() - kOrderLineGap + (kOrderLineCross - kOrderLineIcon) / 2;
    g.total = QRect(amountsRight - amountsWidth, top, amountsWidth, nameMetrics.height());
    // QRect::bottom() is the last row of pixels inside the rectangle, so the next free one is one
    // further. The same correction recurs below.
    int amountsBottom = g.total.bottom() + 1;
    if (!texts.productTotal.isEmpty()) {
        g.productTotal = QRect(g.total.left(), amountsBottom + 2, amountsWidth, smallMetrics.height());
        amountsBottom = g.productTotal.bottom() + 1;
    }
    const int textLeft = g.chevron.right() + 1 + kOrderLineGap;
    // On a very narrow list the remainder could be zero or negative, so the name keeps at least 20
    // pixels.
    const int textWidth = std::max(20, g.total.left() - kOrderLineGap - textLeft);
    const QRect wrapped = nameMetrics.boundingRect(
        QRect(0, 0, textWidth, nameMetrics.lineSpacing() * kOrderLineNameLines), Qt::TextWordWrap, texts.name);
    // The measured text may be taller than the box it was given. With a line spacing of 20, a name
    // that needs three lines measures 60 and is held to 40; an empty one still gets the height of
    // one line.
    const int nameHeight
        = std::clamp(wrapped.height(), nameMetrics.height(), nameMetrics.lineSpacing() * kOrderLineNameLines);
    g.name = QRect(textLeft, top, textWidth, nameHeight);
    g.quantity = QRect(textLeft, g.name.bottom() + 1 + 2, textWidth, smallMetrics.height());
    // Any of the three columns can be the tallest: the name with the quantity, the amounts, or the
    // chevron.
    const int bottom = std::max({g.quantity.bottom() + 1, amountsBottom, g.chevron.bottom() + 1});
    g.height = bottom + kOrderLinePadY;
    return g;
}

// The row as the list paints it and as the expanded line shows it above its fields.
void paintOrderLineRow(QPainter& painter, const QRect& rect, const OrderLineTexts& texts, bool expanded,
    bool crossShown, bool crossEnabled)
{
    const VColorRoles& roles = VPalette::roles();
    const OrderLineGeometry g = orderLineGeometry(texts, rect.width());
    painter.save();
    // Moves the origin so the geometry can be used as it is. The painter may be the view's own,
    // shared by the other rows, hence the save and restore.
    painter.translate(rect.topLeft());
    painter.drawPixmap(
        g.chevron, VIcons::pixmap(expanded ? VIcon::chevronUp : VIcon::chevronDown, VKit::grey(), kOrderLineIcon));
    painter.setPen(roles.onSurface);
    painter.setFont(orderLineNameFont());
    // drawText() clips to the rectangle, so whatever a long name has beyond its second line is not
    // drawn.
    painter.drawText(g.name, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, texts.name);
    painter.setFont(orderLineSmallFont());
    painter.setPen(VKit::grey());
    painter.drawText(g.quantity, Qt::AlignLeft | Qt::AlignVCenter, texts.quantity);
    painter.setFont(orderLineNameFont());
    painter.setPen(roles.onSurface);
    painter.drawText(g.total, Qt::AlignRight | Qt::AlignVCenter, texts.total);
    if (!texts.productTotal.isEmpty()) {
        painter.setFont(orderLineStruckFont());
        painter.setPen(roles.primary);
        painter.drawText(g.productTotal, Qt::AlignRight | Qt::AlignVCenter, texts.productTotal);
    }
    if (crossShown) {
        painter.setOpacity(crossEnabled ? 1.0 : 0.4);
        // The centre of a 28 pixel square is 13 pixels in; stepping back 8 leaves a rim of 5 on
        // each side of the 18 pixel icon.
        const QRect icon(g.cross.center() - QPoint(kOrderLineIcon / 2 - 1, kOrderLineIcon / 2 - 1),
            QSize(kOrderLineIcon, kOrderLineIcon));
        painter.drawPixmap(icon, VIcons::pixmap(VIcon::close, VKit::grey(), kOrderLineIcon));
    }
    painter.restore();
}

QWidget* orderLineField(const QString& label, QWidget* field, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* text = new QLabel(label, holder);
    text->setFont(VKit::font(13, 500));
    layout->addWidget(text);
    // Adding the field to the layout makes it a child of the holder, whatever parent it was
    // created with.
    layout->addWidget(field);
    return holder;
}

} // namespace

// A line without a quantity counts as one, as in the stepper and in the product's total.
QString OrderLine::quantityTextOf(const SupplierOrderLine& line)
{
    return line.qty ? formValue(*line.qty) : QStringLiteral("1.0");
}

// The line's total is read from cost, and the price of one unit from sell, as the next method
// shows. Mixing up the two would show a unit price as a total.
QString OrderLine::totalTextOf(const SupplierOrderLine& line)
{
    return line.cost ? money::text(money::cents(*line.cost)) : QStringLiteral("0.0");
}

QString OrderLine::unitCostTextOf(const SupplierOrderLine& line)
{
    return line.sell ? money::text(money::cents(*line.sell)) : QStringLiteral("0.0");
}

// What the line would come to at the product's own cost, shown struck through beside the real
// total; empty when both unit costs agree. With a unit cost of 2.50, a product cost of 3.00 and a
// quantity of 4, it is the text for 12.00.
QString OrderLine::productTotalTextOf(const SupplierOrderLine& line, const Product& product)
{
    // Two missing costs count as equal, a single missing one as different. The first test must
    // stay in front: it guarantees that product.cost has a value when it is dereferenced.
    const bool same = line.sell.has_value() == product.cost.has_value()
        && (!line.sell || money::cents(*line.sell) == money::cents(*product.cost));
    if (same)
        return {};
    return money::text(money::cents(product.cost.value_or(0.0) * line.qty.value_or(1.0)));
}

OrderLineTexts OrderLine::textsOf(const SupplierOrderLine& line, const Product* product)
{
    // An empty product takes the place of a missing one, so the rest needs no null checks and
    // shows "Unknown Product (Unknown SKU)".
    static const Product empty;
    const Product& shown = product ? *product : empty;
    QString name = product ? VDropdownProductCost::displayName(shown) : QString();
    if (name.isEmpty())
        name = QStringLiteral("Unknown Product");
    const QString sku = isEmptyText(shown.sku) ? QStringLiteral("Unknown SKU") : *shown.sku;
    return OrderLineTexts {.name = QStringLiteral("%1 (%2)").arg(name, sku),
        .quantity = QStringLiteral("Quantity: ") + quantityTextOf(line),
        .total = totalTextOf(line),
        .productTotal = productTotalTextOf(line, shown)};
}

int OrderLineModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows, and a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Serves the name and the accessible text. The delegate takes its texts straight from texts(), so
// a new role is not needed for what it paints.
QVariant OrderLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.texts.name;
    case Qt::AccessibleTextRole:
        return QStringList {row.texts.name, row.texts.quantity, row.texts.total}.join(QStringLiteral(", "));
    default:
        return {};
    }
}

// Searches from the top and gives -1 when nothing matches. A line without a guid equals no string,
// so it is never found.
int OrderLineModel::rowOf(const QString& lineGuid) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].line->guid == lineGuid)
            return int(i);
    }
    return -1;
}

// Builds the new rows complete with texts, then picks the gentlest way to get there: rows
// appended, one row removed, or a full reset. Only the reset costs open lines their widgets.
void OrderLineModel::setLines(std::vector<std::shared_ptr<SupplierOrderLine>> lines)
{
    ProductBloc& products = service<ProductBloc>();
    std::vector<Row> next;
    next.reserve(lines.size());
    for (auto& line : lines) {
        const auto product = line->productGuid ? products.productByGuid(*line->productGuid) : nullptr;
        OrderLineTexts texts = OrderLine::textsOf(*line, product.get());
        next.push_back(Row {std::move(line), std::move(texts)});
    }
    // Compares the line objects, not their guids: a line loaded again as a new object counts as a
    // different row.
    const auto sameLine = [](const Row& a, const Row& b) { return a.line == b.line; };
    const std::size_t before = m_rows.size();
    const std::size_t after = next.size();
    // The common changes keep the other rows (and an open line's fields): lines added at the end,
    // one line gone.
    const bool appended = after >= before && std::equal(m_rows.begin(), m_rows.end(), next.begin(), sameLine);
    // The value before means that no single removal was found.
    std::size_t removedAt = before;
    if (!appended && after + 1 == before) {
        removedAt = 0;
        // Walks to the first difference. For A B C becoming A C it stops at 1, and then C must
        // match the row after the gap. If the last row went, it stops at after, and there is
        // nothing left to compare.
        while (removedAt < after && sameLine(m_rows[removedAt], next[removedAt]))
            ++removedAt;
        if (!std::equal(
                next.begin() + qsizetype(removedAt), next.end(), m_rows.begin() + qsizetype(removedAt) + 1, sameLine))
            removedAt = before;
    }
    // Covers an unchanged list and the first filling of an empty one too, since an empty list is
    // the start of any other.
    if (appended) {
        for (std::size_t i = 0; i < before; ++i) {
            // Each dataChanged makes the list measure and repaint that row, so rows with equal
            // texts are passed over.
            if (m_rows[i].texts == next[i].texts)
                continue;
            m_rows[i].texts = next[i].texts;
            emit dataChanged(index(int(i)), index(int(i)));
        }
        if (after > before) {
            // The last index is inclusive: going from 3 rows to 5 announces rows 3 to 4.
            beginInsertRows({}, int(before), int(after) - 1);
            for (std::size_t i = before; i < after; ++i)
                m_rows.push_back(std::move(next[i]));
            endInsertRows();
        }
        return;
    }
    if (removedAt < before) {
        beginRemoveRows({}, int(removedAt), int(removedAt));
        m_rows.erase(m_rows.begin() + qsizetype(removedAt));
        endRemoveRows();
        // With the row gone, both lists line up again index by index, so the remaining texts can
        // be compared directly.
        for (std::size_t i = 0; i < after; ++i) {
            if (m_rows[i].texts == next[i].texts)
                continue;
            m_rows[i].texts = next[i].texts;
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // Reordered lines, several removals and mixed changes end here. The list opens its open lines
    // again after the reset.
    beginResetModel();
    m_rows = std::move(next);
    endResetModel();
}

OrderLine::OrderLine(
    std::shared_ptr<SupplierOrder> document, std::shared_ptr<SupplierOrderLine> line, bool isEditable, QWidget* parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_line(std::move(line))
    , m_editable(isEditable)
{
    setObjectName(QStringLiteral("orderLine"));
    setCursor(Qt::PointingHandCursor);
    // The button's callback holds a guarded pointer, so it does nothing if the line has been
    // deleted by then.
    QPointer<OrderLine> self(this);
    auto* remove = new VButtonIcon(
        VIcon::close,
        [self] {
            if (self)
                emit self->deleteRequested();
        },
        VButtonIconOptions::plain(VKit::grey(), kOrderLineIcon), this);
    remove->setObjectName(QStringLiteral("deleteLine"));
    remove->setEnabled(m_editable);
    m_delete = remove;
    // Must come before refresh(), which places the delete button and the edit section and so needs
    // both to exist.
    buildEditSection();
    const auto found = product();
    refresh(textsOf(*m_line, found.get()));
}

// Looked up at each call, not kept, so an edit goes out with the product as the bloc knows it
// then. Null when the line names no product.
std::shared_ptr<Product> OrderLine::product() const
{
    return m_line->productGuid ? service<ProductBloc>().productByGuid(*m_line->productGuid) : nullptr;
}

// The height of the line when fully open: the row, the fields and one more padding. The fields are
// measured as in placeParts(); the two must stay alike, or the fields would be cut off or leave a
// gap.
int OrderLine::fullHeight(int width) const
{
    const int edit = m_edit->layout()->hasHeightForWidth() ? m_edit->layout()->totalHeightForWidth(width)
                                                           : m_edit->sizeHint().height();
    return orderLineGeometry(m_texts, width).height + edit + kOrderLinePadY;
}

// Brings new texts into an open line without rebuilding its fields, so the cursor and a half-typed
// entry survive.
void OrderLine::refresh(const OrderLineTexts& texts)
{
    if (texts != m_texts) {
        m_texts = texts;
        update(QRect(0, 0, width(), orderLineGeometry(m_texts, width()).height));
        placeParts();
    }
    // A stepper that has the keyboard is left alone, or an update arriving during typing would
    // overwrite the entry. Otherwise the quantity is written with three decimals, so 2.5 appears
    // as 2.500.
    if (m_stepper && std::abs(m_stepper->currentVal() - m_line->qty.value_or(1.0)) > 1e-9
        && !m_stepper->field()->hasFocus())
        m_stepper->field()->setText(QString::number(m_line->qty.value_or(1.0), 'f', 3));
    if (m_quantityShown)
        m_quantityShown->setText(quantityTextOf(*m_line));
}

void OrderLine::buildEditSection()
{
    m_edit = new QWidget(this);
    m_edit->setObjectName(QStringLiteral("lineEdit"));
    // Decided once, when the line is built; a window resized later affects only lines opened after
    // that.
    const bool stacked = window()->width() < SS::lineFieldsSideBySideFrom;
    // The casts give both branches one type, since the two layout classes do not convert to each
    // other.
    m_editLayout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(m_edit))
                           : static_cast<QBoxLayout*>(new QHBoxLayout(m_edit));
    m_editLayout->setContentsMargins(kOrderLineEditIndent - kOrderLineLeft, 0, kOrderLineRight, 4);
    m_editLayout->setSpacing(15);
    QPointer<OrderLine> self(this);
    // The handlers hold their own shared pointer, so the line outlives this widget while an edit
    // is under way.
    auto line = m_line;
    QWidget* quantity = nullptr;
    if (m_editable) {
        m_stepper = new VStepper(
            line->qty.value_or(1.0),
            [self, line](double value) {
                if (!self)
                    return;
                // Passes only the value that changed; the nullopt arguments stand for the note and
                // the cost, which this edit does not touch.
                runDetached(service<SupplierOrderBloc>().updateSupplierOrderLine(
                                std::nullopt, value, line, std::nullopt, self->product()),
                    QStringLiteral("line quantity"));
            },
            {}, m_edit);
        m_stepper->setObjectName(QStringLiteral("quantityStepper"));
        quantity = m_stepper;
    } else {
        m_quantityShown = new VTextField({.enabled = false}, m_edit);
        m_quantityShown->setObjectName(QStringLiteral("quantityShown"));
        m_quantityShown->setText(quantityTextOf(*line));
        if (!stacked)
            m_quantityShown->setFixedWidth(100);
        quantity = m_quantityShown;
    }
    m_editLayout->addWidget(orderLineField(QStringLiteral("Quantity *"), quantity, m_edit));

    // On an incoming transfer the cost field is built only for a user with the permission; on
    // other documents it is always there.
    const bool costShown = m_document->type != supplier_document::incomingTransfer
        || checkPermission(this, QStringLiteral("Allow Transfer Cost Change"));
    if (costShown) {
        m_cost = new VTextFieldCurrency({.hintText = unitCostTextOf(*line), .enabled = m_editable}, m_edit);
        m_cost->setObjectName(QStringLiteral("costField"));
        m_cost->setText(unitCostTextOf(*line));
        // textEdited is emitted for typing only, not for setText(), so filling the field above
        // sends nothing.
        connect(m_cost, &QLineEdit::textEdited, this, [self, line](const QString& text) {
            if (!self)
                return;
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            runDetached(service<SupplierOrderBloc>().updateSupplierOrderLine(std::nullopt, std::nullopt, line,
                            ok ? std::optional<double>(value) : std::nullopt, self->product()),
                QStringLiteral("line cost"));
        });
        m_editLayout->addWidget(orderLineField(QStringLiteral("Cost Price *"), m_cost, m_edit), 1);
    }
    m_note = new VTextField({.hintText = QStringLiteral("Add a note"), .enabled = m_editable}, m_edit);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setText(line->note.value_or(QString()));
    // Needs no product and so no pointer to this widget; the line alone is enough.
    connect(m_note, &QLineEdit::textEdited, this, [line](const QString& text) {
        runDetached(service<SupplierOrderBloc>().updateSupplierOrderLine(text, std::nullopt, line, std::nullopt),
            QStringLiteral("line note"));
    });
    // The stretch of 2 against the cost's 1 gives the note twice the share of the spare width when
    // the fields stand side by side.
    m_editLayout->addWidget(orderLineField(QStringLiteral("Note"), m_note, m_edit), 2);
}

void OrderLine::resizeEvent(QResizeEvent*)
{
    placeParts();
}

// Runs at a resize and at changed texts, because either can make the name wrap differently and
// move the fields down or up.
void OrderLine::placeParts()
{
    // The fields keep their full height while the line opens or closes: the line's own height
    // cuts them off.
    const OrderLineGeometry g = orderLineGeometry(m_texts, width());
    m_delete->setGeometry(g.cross);
    const int edit = m_edit->layout()->hasHeightForWidth() ? m_edit->layout()->totalHeightForWidth(width())
                                                           : m_edit->sizeHint().height();
    m_edit->setGeometry(0, g.height, width(), edit);
}

void OrderLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), VKit::withAlpha(VPalette::roles().surface, 0.7));
    // The cross is not painted here, since the real delete button sits at the same place.
    paintOrderLineRow(painter, QRect(0, 0, width(), height()), m_texts, true, false, m_editable);
}

void OrderLine::mousePressEvent(QMouseEvent* event)
{
    // The line's own taps: the list under it never sees them.
    event->accept();
}

void OrderLine::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Both positions are in this widget's coordinates. A release anywhere in the edit section,
    // even between the fields, does not close the line.
    if (event->button() == Qt::LeftButton && !m_edit->geometry().contains(event->pos()))
        emit tapped();
}

// Connects the list's own measures to the view: it paints closed rows, reports rowHeight() as the
// size and places the widget of an open line. The list owns it as its parent, so the plain pointer
// back stays valid.
class OrderLineDelegate : public QStyledItemDelegate
{
public:
    explicit OrderLineDelegate(OrderLineList* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        QRect rect = option.rect;
        // Each row but the first gives its top pixel to a divider. collapsedHeight(), rowHeight(),
        // deleteRect() and updateEditorGeometry() count the same pixel and must change together
        // with this.
        if (row > 0) {
            painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), VPalette::roles().tertiary);
            rect.setTop(rect.top() + 1);
        }
        // An open line paints itself.
        if (m_list->expandedLine(row))
            return;
        painter->setRenderHint(QPainter::Antialiasing);
        paintOrderLineRow(*painter, rect, m_list->lineModel()->texts(row), false, true, m_list->isEditable());
    }

    // The height already includes the progress of a running animation, so a new layout is all it
    // takes to show the next step.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return {m_list->viewport()->width(), m_list->rowHeight(index.row())};
    }

    // The view also places index widgets through this method. The open line starts below the
    // divider, which stays visible above it.
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int divider = index.row() > 0 ? 1 : 0;
        editor->setGeometry(option.rect.adjusted(0, divider, 0, 0));
    }

private:
    OrderLineList* m_list;
};

OrderLineList::OrderLineList(std::shared_ptr<SupplierOrder> document, QWidget* parent)
    : QListView(parent)
    , m_document(std::move(document))
    , m_model(new OrderLineModel(this))
{
    setObjectName(QStringLiteral("lines"));
    setModel(m_model);
    setItemDelegate(new OrderLineDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The editor keeps the keyboard: a scanner types into it.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout() makes the list as tall as all its rows, so there is nothing to scroll inside it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setMouseTracking(false);
    setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Passes new texts to an open line and corrects the cached height of each changed row. An open
    // line always asks for a new layout, since its full height may have changed with its texts.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        bool taller = false;
        for (int row = from.row(); row <= to.row(); ++row) {
            const auto it = m_open.constFind(m_model->line(row)->guid.value_or(QString()));
            if (it != m_open.cend() && it->widget) {
                it->widget->refresh(m_model->texts(row));
                taller = true;
            }
            const int height = collapsedHeight(row, viewport()->width());
            if (row < int(m_heights.size()) && m_heights[std::size_t(row)] != height) {
                m_heights[std::size_t(row)] = height;
                taller = true;
            }
        }
        // The same height: only the changed rows are painted again (the view did that).
        if (taller)
            relayout();
    });
    // Rows added or taken away are measured alone: a long document grows a line at a time, and
    // measuring every row's texts again at each would take longer the longer it grows.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        const int width = viewport()->width();
        const int added = last - first + 1;
        // The signal comes after the model has grown, so 3 cached heights and 2 added rows must
        // make a count of 5. If the sum or the width does not fit, the cache is emptied and the
        // next cachedCollapsedHeight() measures everything again.
        if (m_heightsWidth == width && first >= 0 && first <= int(m_heights.size())
            && int(m_heights.size()) + added == count()) {
            std::vector<int> heights;
            heights.reserve(std::size_t(added));
            for (int row = first; row <= last; ++row)
                heights.push_back(collapsedHeight(row, width));
            m_heights.insert(m_heights.begin() + first, heights.begin(), heights.end());
            // The row that was first now has a divider above it.
            if (first == 0 && last + 1 < count())
                m_heights[std::size_t(last + 1)] = collapsedHeight(last + 1, width);
        } else {
            m_heights.clear();
        }
        relayout();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        const int width = viewport()->width();
        // The same check the other way round: the cached heights less the removed rows must equal
        // the present count.
        if (m_heightsWidth == width && first >= 0 && last < int(m_heights.size())
            && int(m_heights.size()) - (last - first + 1) == count()) {
            m_heights.erase(m_heights.begin() + first, m_heights.begin() + last + 1);
            // The row that is first now has no divider above it.
            if (first == 0 && count() > 0)
                m_heights[0] = collapsedHeight(0, width);
        } else {
            m_heights.clear();
        }
        dropGone();
        relayout();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The view let go of every open line: they open again, without their animation.
        m_heights.clear();
        // The keys are copied first, because the map is emptied before the lines are opened again.
        const QList<QString> open = m_open.keys();
        for (Opening& opening : m_open)
            delete opening.animation;
        m_open.clear();
        for (const QString& guid : open) {
            // openLine() relies on the row being there, so guids that left the model are dropped
            // here.
            if (m_model->rowOf(guid) >= 0)
                openLine(guid);
        }
        relayout();
    });
}

OrderLineList::~OrderLineList()
{
    for (Opening& opening : m_open)
        delete opening.animation;
}

void OrderLineList::setLines(std::vector<std::shared_ptr<SupplierOrderLine>> lines, bool editable)
{
    if (editable != m_editable) {
        // Every open line is made again with its fields enabled or not.
        m_editable = editable;
        // Emptying the model first lets go of the open widgets, because m_editable is read only
        // when a line's widget is built.
        m_model->setLines({});
    }
    m_model->setLines(std::move(lines));
}

int OrderLineList::count() const
{
    return m_model->rowCount();
}

OrderLineTexts OrderLineList::texts(int row) const
{
    return row >= 0 && row < count() ? m_model->texts(row) : OrderLineTexts {};
}

bool OrderLineList::isExpanded(int row) const
{
    if (row < 0 || row >= count())
        return false;
    const auto it = m_open.constFind(m_model->line(row)->guid.value_or(QString()));
    // A line on its way to closing counts as closed, so a tap during the animation opens it again.
    return it != m_open.cend() && !it->closing;
}

// Unlike isExpanded(), this still returns the widget of a closing line, which keeps the delegate
// from painting the row underneath it.
OrderLine* OrderLineList::expandedLine(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    const auto it = m_open.constFind(m_model->line(row)->guid.value_or(QString()));
    return it != m_open.cend() ? it->widget.data() : nullptr;
}

// Includes the divider: with equal texts, a row below the first is one pixel taller than the
// first.
int OrderLineList::collapsedHeight(int row, int width) const
{
    return (row > 0 ? 1 : 0) + orderLineGeometry(m_model->texts(row), width).height;
}

// Measures all rows again when the width or the number of rows no longer fits the cache. The row
// is not checked here; rowHeight() has done that.
int OrderLineList::cachedCollapsedHeight(int row) const
{
    const int width = viewport()->width();
    if (m_heightsWidth != width || int(m_heights.size()) != count()) {
        m_heightsWidth = width;
        m_heights.resize(std::size_t(count()));
        for (int i = 0; i < count(); ++i)
            m_heights[std::size_t(i)] = collapsedHeight(i, width);
    }
    return m_heights[std::size_t(row)];
}

int OrderLineList::rowHeight(int row) const
{
    if (row < 0 || row >= count())
        return 0;
    const int width = viewport()->width();
    const int collapsed = cachedCollapsedHeight(row);
    const auto it = m_open.constFind(m_model->line(row)->guid.value_or(QString()));
    if (it == m_open.cend() || !it->widget)
        return collapsed;
    const int divider = row > 0 ? 1 : 0;
    const int full = divider + it->widget->fullHeight(width);
    const double progress = it->animation ? it->animation->currentValue().toDouble() : 1.0;
    // Without an animation the progress is 1.0 and the result is the full height. With 50 closed,
    // 200 open and a progress of 0.4 it is 50 + 60 = 110.
    return collapsed + int(std::lround(progress * (full - collapsed)));
}

QRect OrderLineList::rowRect(int row) const
{
    if (row < 0 || row >= count())
        return {};
    // visualRect() counts from the viewport; the shift makes it the list's own coordinates.
    return visualRect(m_model->index(row)).translated(viewport()->pos());
}

QRect OrderLineList::deleteRect(int row) const
{
    const QRect rect = rowRect(row);
    if (rect.isNull())
        return {};
    const int divider = row > 0 ? 1 : 0;
    // The geometry starts below the divider, so that pixel is added back before the cross is moved
    // to its place in the list.
    return orderLineGeometry(m_model->texts(row), rect.width()).cross.translated(rect.left(), rect.top() + divider);
}

// Must follow each change of a row's height. The fixed height is set only when the total differs,
// as it makes the surrounding form lay itself out; doItemsLayout() then has the view ask for the
// row sizes again.
void OrderLineList::relayout()
{
    int total = 0;
    for (int row = 0; row < count(); ++row)
        total += rowHeight(row);
    if (total != m_height) {
        m_height = total;
        setFixedHeight(total);
    }
    doItemsLayout();
    viewport()->update();
}

QSize OrderLineList::sizeHint() const
{
    // Never the list view's own: it would measure every row at each layout of the form.
    return {kOrderLineMinimumWidth, m_height};
}

QSize OrderLineList::viewportSizeHint() const
{
    return {kOrderLineMinimumWidth, m_height};
}

// No minimum width, so the form may become narrower than the width in sizeHint().
QSize OrderLineList::minimumSizeHint() const
{
    return {0, m_height};
}

void OrderLineList::resizeEvent(QResizeEvent* event)
{
    // relayout() changes the list's height, which comes back here as a resize. Reacting to the
    // width alone keeps the two from calling each other in turn.
    const bool widthChanged = event->oldSize().width() != event->size().width();
    QListView::resizeEvent(event);
    if (widthChanged)
        relayout();
}

void OrderLineList::toggle(int row)
{
    if (row < 0 || row >= count())
        return;
    const QString guid = m_model->line(row)->guid.value_or(QString());
    animate(guid, !isExpanded(row));
}

// Starts or reverses the opening of a line. The widget is made before an opening begins and stays
// until a closing has finished.
void OrderLineList::animate(const QString& guid, bool open)
{
    const int row = m_model->rowOf(guid);
    if (row < 0)
        return;
    auto it = m_open.find(guid);
    if (open && it == m_open.end())
        it = openLine(guid);
    if (it == m_open.end())
        return;
    Opening& opening = *it;
    // A running animation hands over its present value, so a line reversed at 0.3 goes on from 0.3
    // instead of jumping to an end.
    const double from = opening.animation ? opening.animation->currentValue().toDouble() : (open ? 0.0 : 1.0);
    // Deleting it does not emit finished, so the handler of the interrupted animation does not
    // run.
    delete opening.animation;
    opening.closing = !open;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(SS::lineExpandMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(from);
    animation->setEndValue(open ? 1.0 : 0.0);
    opening.animation = animation;
    connect(animation, &QVariantAnimation::valueChanged, this, [this] { relayout(); });
    // Captures the guid, since rows and map iterators may have changed by the time the animation
    // ends.
    connect(animation, &QVariantAnimation::finished, this, [this, guid, open] {
        auto found = m_open.find(guid);
        if (found == m_open.end())
            return;
        // This runs inside the animation's own signal, so it may not be deleted on the spot.
        // Clearing the pointer makes rowHeight() use the full height from here on.
        found->animation->deleteLater();
        found->animation = nullptr;
        if (open)
            relayout();
        else
            finishClosing(guid);
    });
    // Started last, because a step may follow at once and relayout() reads the animation through
    // m_open.
    animation->start();
}

// The guid must belong to a row of the model; both callers check that first. Without an animation
// the line is at its full height at once, which the model reset makes use of.
QHash<QString, OrderLineList::Opening>::iterator OrderLineList::openLine(const QString& guid)
{
    const int row = m_model->rowOf(guid);
    auto* widget = new OrderLine(m_document, m_model->line(row), m_editable, viewport());
    // The handlers look up the row at the time of the tap, as rows above may have come or gone. A
    // result of -1 is ignored by toggle() and deleteLine().
    connect(widget, &OrderLine::tapped, this, [this, guid] { toggle(m_model->rowOf(guid)); });
    connect(widget, &OrderLine::deleteRequested, this, [this, guid] { deleteLine(m_model->rowOf(guid)); });
    // Entered before the view gets the widget, so the delegate already finds the row open when the
    // view asks about it.
    const auto it = m_open.insert(guid, Opening {widget, nullptr, false});
    setIndexWidget(m_model->index(row), widget);
    return it;
}

void OrderLineList::finishClosing(const QString& guid)
{
    const auto it = m_open.find(guid);
    if (it == m_open.end())
        return;
    // The entry goes first, so the row is measured and painted as closed once its widget is taken
    // off.
    m_open.erase(it);
    const int row = m_model->rowOf(guid);
    if (row >= 0)
        setIndexWidget(m_model->index(row), nullptr);
    relayout();
}

void OrderLineList::dropGone()
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (m_model->rowOf(it.key()) < 0) {
            // Only the animation is deleted here; the widget was given to the view by
            // setIndexWidget().
            delete it->animation;
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
}

// Asks the bloc to remove the line and leaves the model alone: the row disappears when setLines()
// arrives without it.
void OrderLineList::deleteLine(int row)
{
    if (!m_editable || row < 0 || row >= count())
        return;
    runDetached(service<SupplierOrderBloc>().removeOrderLine(m_model->line(row)), QStringLiteral("delete order line"));
}

void OrderLineList::mousePressEvent(QMouseEvent* event)
{
    // Remembers the row for the release. An empty spot gives an invalid index, whose row is -1,
    // the same value as for other buttons.
    m_pressedRow = event->button() == Qt::LeftButton ? indexAt(event->pos()).row() : -1;
    event->accept();
}

void OrderLineList::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = indexAt(event->pos()).row();
    // Taken and reset in one step, so a release without a press of its own finds no row and does
    // nothing.
    const int pressed = std::exchange(m_pressedRow, -1);
    event->accept();
    if (event->button() != Qt::LeftButton || row < 0 || row != pressed)
        return;
    // Mouse positions count from the viewport and deleteRect() from the list, hence the shift. In
    // a list that cannot be edited, a tap on the cross does nothing and does not open the row
    // either.
    if (deleteRect(row).contains(event->pos() + viewport()->pos())) {
        deleteLine(row);
        return;
    }
    toggle(row);
}

// Not passed to the base class, so moving with the button held starts none of the view's own drag
// handling.
void OrderLineList::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void OrderLineList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second tap is a second toggle.
    mousePressEvent(event);
}

void OrderLineList::wheelEvent(QWheelEvent* event)
{
    // The form around the list scrolls.
    event->ignore();
}
