/*
 * Shows customers in a table view whose cells are painted by a delegate instead of being built
 * from widgets. Painting also drives the pictures: the delegate asks the table to load an address,
 * draws with what m_pictures holds, and a finished load repaints the viewport so the next pass
 * finds the picture. Both constructors set the model and then meet in setUp. A click goes through
 * tapRow, which checks the permission before it tells anyone.
 */
#include "components/v_table_customers.h"

#include "backend/detached_task.h"
#include "blocs/permission_checks.h"
#include "components/v_avatar.h"
#include "components/v_image_fetcher.h"
#include "components/v_palette.h"
#include "components/v_status_pill.h"
#include "components/v_table.h"
#include "flows/customers/customer_table_model.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>

// Paints a cell from the model's roles and is a friend of the table so that it can start picture
// loads. It is the table's child, so its pointer back stays valid for as long as it lives.
class CustomerRowDelegate : public QStyledItemDelegate
{
public:
    explicit CustomerRowDelegate(VTableCustomers* table)
        : QStyledItemDelegate(table)
        , m_table(table)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& roles = VPalette::roles();
        // The view hands the same painter to one cell after another, so pen, brush and font
        // changes must be undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, VKit::withAlpha(VKit::grey(), 0.1));
        // With the grid switched off, each cell draws its own piece of the line under the row.
        painter->setPen(QPen(roles.tertiary, 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QRect box = option.rect.adjusted(16, 0, -16, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        switch (index.column()) {
        case CustomerTableModel::customerColumn: {
            const int size = VTableCustomers::avatarSize;
            // QRect::center rounds down, and the added 1 makes up for it: in a row 64 high
            // starting at 0 the centre is 31, so the circle starts at 12 and leaves 12 free below.
            const QRect circle(box.left(), box.center().y() - size / 2 + 1, size, size);
            const QString address = index.data(CustomerTableModel::imagePathRole).toString();
            // Called on each paint of the cell; loadPicture itself ignores an address it has
            // already taken on.
            if (!address.isEmpty())
                m_table->loadPicture(address);
            const QPixmap avatar = VAvatar::render(index.data(CustomerTableModel::initialsRole).toString(),
                QColor(0x21, 0x96, 0xF3), QSize(size, size), VAvatar::Shape::circle, m_table->picture(address), 0,
                painter->device()->devicePixelRatioF());
            painter->drawPixmap(circle.topLeft(), avatar);
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14, 500));
            const QRect name = box.adjusted(size + 12, 0, 0, 0);
            painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(text, Qt::ElideRight, name.width()));
            break;
        }
        case CustomerTableModel::statusColumn: {
            const bool active = index.data(CustomerTableModel::activeRole).toBool();
            const QColor colour = active ? VStatusPill::green() : VStatusPill::grey();
            painter->setFont(VKit::font(12, 500));
            const QFontMetrics metrics = painter->fontMetrics();
            // Leaves 9 pixels on either side of the text and 5 above and below. The radius of half
            // the height further down turns the ends into half circles.
            const QSize pill(metrics.horizontalAdvance(text) + 18, metrics.height() + 10);
            const QRectF tag(box.left() + 0.5, box.center().y() - pill.height() / 2 + 0.5, pill.width(), pill.height());
            painter->setPen(QPen(colour, 1));
            painter->setBrush(VKit::withAlpha(colour, 0.08));
            painter->drawRoundedRect(tag, tag.height() / 2, tag.height() / 2);
            painter->drawText(tag, Qt::AlignCenter, text);
            break;
        }
        case CustomerTableModel::balanceColumn:
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14, 400));
            painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
            break;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {160, VTableCustomers::rowHeight};
    }

private:
    VTableCustomers* m_table;
};

// The model is created as the table's child and is deleted with it.
VTableCustomers::VTableCustomers(std::vector<std::shared_ptr<Community>> customers, OnTap onTap, QWidget* parent)
    : QTableView(parent)
    , m_model(new CustomerTableModel(this))
    , m_onTap(std::move(onTap))
{
    m_model->setCustomers(std::move(customers));
    setUp();
}

// The table takes no ownership here: the caller's model must stay alive while taps can arrive,
// since tapRow reads it through a plain pointer.
VTableCustomers::VTableCustomers(CustomerTableModel* model, OnTap onTap, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
    , m_onTap(std::move(onTap))
{
    setUp();
}

void VTableCustomers::setUp()
{
    setModel(m_model);
    // The view does not own its delegate, so the table is passed as its parent.
    setItemDelegate(new CustomerRowDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCursor(Qt::PointingHandCursor);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = horizontalHeader();
    // Addresses sections by column, which exist only once setModel has given the header its
    // columns.
    header->setSectionResizeMode(CustomerTableModel::customerColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(CustomerTableModel::statusColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(CustomerTableModel::balanceColumn, QHeaderView::Fixed);
    header->resizeSection(CustomerTableModel::statusColumn, 140);
    header->resizeSection(CustomerTableModel::balanceColumn, 140);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFixedHeight(44);
    header->setFont(VKit::font(13, 600));
    setStyleSheet(
        VTable::cardViewStyleSheet(VKit::withAlpha(VPalette::roles().onSurface, 0.7), QStringLiteral("0 16px")));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { tapRow(index.row()); });
}

void VTableCustomers::tapRow(int row)
{
    // Without a customer for the row the permission is not even asked. Listeners of the signal
    // hear of the tap before the callback does.
    const std::shared_ptr<Community> customer = m_model->customerAt(row);
    if (!customer || !checkPermission(this, QStringLiteral("Allow Edit or Delete Customers")))
        return;
    emit customerTapped(customer);
    if (m_onTap)
        m_onTap(customer);
}

void VTableCustomers::loadPicture(const QString& address)
{
    if (m_pictures.contains(address))
        return;
    // The null entry marks the address as taken before the fetch starts, so repaints in the
    // meantime start no second one. It remains if the fetch brings nothing, and this table does
    // not ask for that address again.
    m_pictures.insert(address, QImage());
    const std::shared_ptr<VImageFetcher> fetcher = VImageFetcher::defaultFetcher();
    if (!fetcher)
        return;
    QPointer<VTableCustomers> self(this);
    // Everything comes in as a parameter and nothing is captured: parameters are copied into the
    // coroutine, while captures would vanish with this local lambda when loadPicture returns.
    auto load = [](std::shared_ptr<VImageFetcher> fetcher, QPointer<VTableCustomers> self,
                    QString address) -> QCoro::Task<void> {
        const QUrl url(address);
        const QImage picture = co_await fetcher->fetch(url);
        // The table may have been destroyed during the wait, in which case the QPointer is null.
        if (!self || picture.isNull())
            co_return;
        self->m_pictures.insert(address, picture);
        self->viewport()->update();
    };
    runDetached(load(fetcher, self, address), QStringLiteral("Customer picture"));
}
