/*
 * Lets the user choose categories for a kitchen printer, with chips in the field and a searchable
 * popup list as two views of one controller. A click on a chip or a list row goes to toggle, which
 * emits refreshed, on which both views are rebuilt, and then selectionChanged, on which the chosen
 * categories are handed to the printer bloc. Loading a printer runs through setItems and
 * selectGuids, which emit only refreshed, so showing a stored choice does not write it back. Items
 * are addressed by their index in the controller, so an index holds only until the next setItems.
 */
#include "components/v_drop_multi_categories.h"

#include "blocs/category_bloc.h"
#include "blocs/receipt_printer_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_button_chip.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "models/receipt_printer.h"
#include "models/v_category.h"
#include "store/box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kCategoryChipsPerRow = 3;
constexpr int kCategoryListMaxHeight = 300;

} // namespace

VMultiSelectController::VMultiSelectController(QObject* parent)
    : QObject(parent)
{ }

void VMultiSelectController::setItems(std::vector<Item> items)
{
    m_items = std::move(items);
    // One flag per item at the same index; sized anew here because the old flags belong to the old
    // items.
    m_selected = QList<bool>(qsizetype(m_items.size()), false);
    Q_EMIT refreshed();
}

void VMultiSelectController::clearSelection()
{
    m_selected.fill(false);
    Q_EMIT refreshed();
}

void VMultiSelectController::selectGuids(const QStringList& guids)
{
    // Adds to the present selection without clearing it first. Items without a category or guid
    // are passed over, and a guid that matches no item has no effect.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& category = m_items[i].value;
        if (category && category->guid && guids.contains(*category->guid))
            m_selected[qsizetype(i)] = true;
    }
    Q_EMIT refreshed();
}

bool VMultiSelectController::isSelected(int index) const
{
    return index >= 0 && index < m_selected.size() && m_selected[index];
}

void VMultiSelectController::toggle(int index)
{
    if (index < 0 || index >= m_selected.size())
        return;
    m_selected[index] = !m_selected[index];
    // The views are brought up to date first, so listeners to selectionChanged find them already
    // showing the new state.
    Q_EMIT refreshed();
    Q_EMIT selectionChanged();
}

std::vector<std::shared_ptr<VCategory>> VMultiSelectController::selectedValues() const
{
    std::vector<std::shared_ptr<VCategory>> values;
    for (const int index : selectedIndexes())
        values.push_back(m_items[std::size_t(index)].value);
    return values;
}

QList<int> VMultiSelectController::selectedIndexes() const
{
    QList<int> indexes;
    for (int i = 0; i < m_selected.size(); ++i) {
        if (m_selected[i])
            indexes << i;
    }
    return indexes;
}

VDropMultiCategories::VDropMultiCategories(std::shared_ptr<ReceiptPrinter> printer, QWidget* parent)
    : QWidget(parent)
    , m_printer(std::move(printer))
    , m_controller(new VMultiSelectController(this))
{
    setObjectName(QStringLiteral("kitchenCategories"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(VKit::controlHeight + 8);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 10, 6);
    layout->setSpacing(8);
    auto* chips = new QWidget(this);
    m_chipRows = new QVBoxLayout(chips);
    m_chipRows->setContentsMargins(0, 0, 0, 0);
    m_chipRows->setSpacing(6);
    layout->addWidget(chips, 1);
    m_hint = new QLabel(QStringLiteral("All categories"), this);
    m_hint->setObjectName(QStringLiteral("categoriesHint"));
    m_hint->setFont(VKit::font(14));
    m_hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VPalette::roles().hint.name()));
    layout->addWidget(m_hint, 1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(VIcons::pixmap(VIcon::chevronDown, VPalette::roles().onSurface, 18, 2.0, devicePixelRatioF()));
    layout->addWidget(chevron, 0, Qt::AlignVCenter);

    connect(m_controller, &VMultiSelectController::refreshed, this, [this] {
        refreshChips();
        refreshList();
    });
    connect(m_controller, &VMultiSelectController::selectionChanged, this, [this] {
        // Without a printer or a registered bloc the choice changes on screen only.
        if (m_printer && ServiceRegistry::current().has<ReceiptPrinterBloc>())
            service<ReceiptPrinterBloc>().updateKitchenPrinterCategories(m_controller->selectedValues(), m_printer);
    });
    // Comes after the connections, because the first chips and the hint are set through the
    // refreshed signal that buildItems causes.
    buildItems();
}

VDropMultiCategories::~VDropMultiCategories()
{
    // The popup is a top-level window without a parent, so Qt's object tree does not delete it; if
    // the list was never opened, this deletes null, which does nothing.
    delete m_popup;
}

void VDropMultiCategories::setPrinter(std::shared_ptr<ReceiptPrinter> printer)
{
    // Compares the pointers, not the contents: passing the same printer object again does not
    // reread its stored categories.
    if (printer == m_printer)
        return;
    m_printer = std::move(printer);
    buildItems();
}

void VDropMultiCategories::buildItems()
{
    std::vector<VMultiSelectController::Item> items;
    if (ServiceRegistry::current().has<CategoryBloc>()) {
        if (Box* box = service<CategoryBloc>().categoryBox()) {
            box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
                auto category = std::dynamic_pointer_cast<VCategory>(record);
                if (!category)
                    return;
                const QString label = category->name && !category->name->isEmpty() ? *category->name
                                                                                   : QStringLiteral("Unknown Category");
                items.push_back({label, std::move(category)});
            });
        }
    }
    m_controller->setItems(std::move(items));
    m_controller->clearSelection();
    // Must follow setItems, which resets the flags and supplies the items that the guids are
    // looked up in. A missing list counts as empty, leaving nothing ticked and the hint visible.
    const QStringList stored = m_printer ? m_printer->kitchenPrinterCategories.value_or(QStringList()) : QStringList();
    if (!stored.isEmpty())
        m_controller->selectGuids(stored);
}

QStringList VDropMultiCategories::chipLabels() const
{
    QStringList labels;
    for (const int index : m_controller->selectedIndexes())
        labels << m_controller->items()[std::size_t(index)].label;
    return labels;
}

void VDropMultiCategories::refreshChips()
{
    // takeAt hands over ownership of the layout item, and deleting an item does not delete the
    // widget it holds, so chips and items are disposed of separately.
    while (QLayoutItem* row = m_chipRows->takeAt(0)) {
        if (QLayout* inner = row->layout()) {
            while (QLayoutItem* chip = inner->takeAt(0)) {
                // A chip may be the one whose press got us here.
                if (QWidget* widget = chip->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete chip;
            }
        }
        delete row;
    }
    const QList<int> selected = m_controller->selectedIndexes();
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < selected.size(); ++i) {
        // Starts a new row after three chips: with 4 chips, indexes 0 to 2 fill the first row and
        // index 3 opens the second.
        if (i % kCategoryChipsPerRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(6);
            m_chipRows->addLayout(row);
        }
        const int index = selected[i];
        auto* chip = new VChipButton([this, index] { m_controller->toggle(index); },
            m_controller->items()[std::size_t(index)].label, VIcon::close, true, this);
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        row->addWidget(chip);
        // The stretch closes a full or last row and keeps its chips to the left; with 4 chips it
        // is added after indexes 2 and 3.
        if (i % kCategoryChipsPerRow == kCategoryChipsPerRow - 1 || i == selected.size() - 1)
            row->addStretch();
    }
    m_hint->setVisible(selected.isEmpty());
    m_chipRows->parentWidget()->setVisible(!selected.isEmpty());
}

void VDropMultiCategories::refreshList()
{
    // The list is built on the first opening; until then a refresh concerns the chips only.
    if (!m_list)
        return;
    const QString filter = m_search ? m_search->text().trimmed() : QString();
    m_list->clear();
    const VColorRoles& roles = VPalette::roles();
    const QIcon tick = VIcons::icon(VIcon::check, VKit::accent(), 18);
    QPixmap none(18, 18);
    none.fill(Qt::transparent);
    for (std::size_t i = 0; i < m_controller->items().size(); ++i) {
        const QString& label = m_controller->items()[i].label;
        if (!filter.isEmpty() && !label.contains(filter, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(m_controller->isSelected(int(i)) ? tick : QIcon(none), label, m_list);
        // Keeps the controller's index, since with a filter the row number can differ from it: if
        // only item 5 matches, it sits in row 0.
        item->setData(Qt::UserRole, int(i));
        item->setForeground(roles.onSurface);
    }
    const int rows = m_list->count();
    // 36 is the row height from the popup's style sheet. Three rows give 112, nine would give 328
    // and are held at 300, and no match still leaves room for one row at 40.
    m_list->setFixedHeight(std::min(kCategoryListMaxHeight, std::max(1, rows) * 36 + 4));
}

void VDropMultiCategories::openList()
{
    if (!m_popup) {
        m_popup = new QFrame(nullptr, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("categoriesPopup"));
        const VColorRoles& roles = VPalette::roles();
        m_popup->setStyleSheet(QStringLiteral("QFrame#categoriesPopup { background: %1; border: 1px solid %2; "
                                              "border-radius: 11px; }"
                                              "QListWidget { background: transparent; border: none; color: %3; }"
                                              "QListWidget::item { height: 36px; }")
                                   .arg(roles.surface.name(), roles.tertiary.name(), roles.onSurface.name()));
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        m_search = new VTextField(
            {.hintText = QStringLiteral("Search categories..."), .prefixIcon = VIcon::search}, m_popup);
        m_search->setObjectName(QStringLiteral("categorySearch"));
        layout->addWidget(m_search);
        m_list = new QListWidget(m_popup);
        m_list->setObjectName(QStringLiteral("categoryList"));
        m_list->setFont(VKit::font(14));
        m_list->setIconSize(QSize(18, 18));
        layout->addWidget(m_list);
        connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(); });
        // The index is read before toggle runs, because toggle rebuilds the list and deletes the
        // clicked item.
        connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_controller->toggle(item->data(Qt::UserRole).toInt()); });
    }
    // Clearing emits textChanged only if there was text, so the explicit refresh below covers
    // reopening with an empty search.
    m_search->clear();
    refreshList();
    m_popup->setFixedWidth(std::max(width(), 260));
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height() + 4)));
    m_popup->show();
    m_search->setFocus();
}

void VDropMultiCategories::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        openList();
    QWidget::mousePressEvent(event);
}

void VDropMultiCategories::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), VKit::radius, roles.inputFill, roles.tertiary);
}
