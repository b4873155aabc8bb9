/*
 * Builds the open state of a dropdown: a child widget spread over the window, with a framed card
 * that holds a search bar and one of four pages. The data comes from the controller, whose two
 * change signals run refresh; that picks the page, refills the model, sizes the card through place
 * and builds widgets for the rows in view. Input goes back through the callbacks, for typed text,
 * a picked row and the add entry. A card that opens upwards is mirrored: entries run bottom-up,
 * the search bar sits below them and the paging end is at the top.
 */
#include "components/searchable_dropdown/searchable_dropdown_card.h"

#include "components/searchable_dropdown/custom_search_bar.h"
#include "components/v_button_base.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// The least height of a row; a row with a widget of its own may be taller but not lower.
constexpr int labelRowHeight = 36;
constexpr int searchAreaHeight = 60; // the 40 px bar with 10 px around it
// Distance to the end of the list, in scroll bar units, at which more entries are asked for. The
// units are pixels because the list scrolls per pixel.
constexpr int pagingSensitivity = 150;
constexpr int pagingThrottleMs = 400;

// Makes a widget and everything in it let clicks through to the list below.
void passClicksThrough(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The lookup is recursive but finds only widgets that exist now, so the row's own widget must
    // be in place before this runs.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}
} // namespace

// The entries in the order the list shows them: bottom-up when the card opens upwards.
class SearchableDropdownListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the whole list in a model reset, which also makes the view drop its row widgets, so
    // they have to be built again afterwards. With reversed set, A, B, C is stored as C, B, A,
    // which puts the best placed entry A next to the search bar at the bottom.
    void setEntries(const SearchableDropdownItems& entries, bool reversed)
    {
        beginResetModel();
        m_entries = entries;
        if (reversed)
            std::reverse(m_entries.begin(), m_entries.end());
        m_reversed = reversed;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            return m_entries.at(index.row()).label;
        return {};
    }
    // The reference points into the stored list and holds only until the next setEntries. The row
    // must be in range.
    const SearchableDropdownMenuItem& entry(int row) const { return m_entries.at(row); }
    // The position in the filtered list of the row that shows it.
    int rowOf(int filteredIndex) const
    {
        // With five entries in a reversed list, position 0 is row 4 and position 4 is row 0.
        return m_reversed ? int(m_entries.size()) - 1 - filteredIndex : filteredIndex;
    }
    int rowHeight() const { return m_rowHeight; }
    // Sends no signal: the view reads the new height in the layout that follows the reset of
    // setEntries.
    void setRowHeight(int height) { m_rowHeight = height; }

private:
    SearchableDropdownItems m_entries;
    bool m_reversed = false;
    int m_rowHeight = labelRowHeight;
};

namespace {

class EntryDelegate : public QStyledItemDelegate
{
public:
    EntryDelegate(SearchableDropdownListModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    { }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // One height for the whole list, as the view's uniform item sizes require.
        return {100, m_model->rowHeight()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& roles = VPalette::roles();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option.rect).adjusted(0, 1, 0, -1), 8, 8);
            painter->fillPath(shape, VKit::withAlpha(roles.onSurface, 0.06));
        }
        // An entry with a child gets only the hover shape here; its content is the index widget
        // that lies over the row.
        if (!m_model->entry(index.row()).child) {
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14));
            const QRect text = option.rect.adjusted(8, 0, -8, 0);
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        }
        painter->restore();
    }

private:
    SearchableDropdownListModel* m_model;
};

} // namespace

// The search bar is given the callback from m_callbacks, since the parameter has been moved from
// by then, and m_card as its parent. Both rely on the member order in the header. The policy is
// kept by reference and the controller as a plain pointer, so both must outlive the card.
SearchableDropdownCard::SearchableDropdownCard(QWidget* window, std::optional<QRect> fieldRect,
    const SearchableDropdownPolicy& policy, SearchableDropdownController* controller, bool showAddNew,
    Callbacks callbacks)
    : QWidget(window)
    , m_policy(policy)
    , m_controller(controller)
    , m_showAddNew(showAddNew)
    , m_callbacks(std::move(callbacks))
    , m_fieldRect(fieldRect)
    , m_card(new QFrame(this))
    , m_searchBar(new CustomSearchBar(m_callbacks.onSearch, m_card))
    , m_list(new QListView)
    , m_model(new SearchableDropdownListModel(this))
    , m_statusSpinner(new VSpinner(24, 3))
    , m_addEntry(new VButtonBase)
    , m_message(new QLabel)
{
    const VColorRoles& roles = VPalette::roles();
    // Covering the window from its origin makes this widget's coordinates equal to window
    // coordinates, so the field's rectangle can be used unconverted.
    setGeometry(window->rect());
    setAttribute(Qt::WA_NoSystemBackground);
    window->installEventFilter(this);

    const int height = window->height();
    const int cardHeight = qRound(0.35 * height);
    if (fieldRect) {
        // Room left under the field once a card of full height is placed there; none left means
        // opening upwards. In a window 1000 high the card may take 350: a field from 600 to 640
        // leaves 10 and opens down, one from 700 to 740 leaves -90 and opens up.
        const int below = (height - (fieldRect->top() + fieldRect->height())) - cardHeight;
        m_reversed = below <= 0;
        // Measured from the window's bottom edge to the box's. In the same window, the field
        // ending at 640 gives 5 and a box top of 645, 5 px under the field; the field starting at
        // 700 gives 295 and a box from 355 to 705, overlapping the field by 5 px.
        const int bottomOffset = m_reversed ? height - fieldRect->top() - 5 : below - 5;
        int left = fieldRect->left();
        int width = fieldRect->width();
        // Grows to the left only, so the right edges stay aligned: a field at 400 that is 200 wide
        // gives a box at 280 that is 320 wide.
        if (policy.placement == SearchableDropdownPolicy::Placement::widenedLeft120) {
            left -= 120;
            width += 120;
        } else if (policy.placement == SearchableDropdownPolicy::Placement::fixed300) {
            width = 300;
        }
        m_box = QRect(left, height - bottomOffset - cardHeight, width, cardHeight);
    } else {
        m_box = QRect(0, height - cardHeight, 300, cardHeight);
    }

    m_card->setObjectName(QStringLiteral("dropdownCard"));
    m_card->setStyleSheet(
        QStringLiteral("QFrame#dropdownCard { background: %1; border: 1px solid %2; border-radius: 11px; }")
            .arg(roles.surface.name(), VKit::withAlpha(roles.onSurface, 0.1).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* barArea = new QWidget(m_card);
    auto* barLayout = new QVBoxLayout(barArea);
    barLayout->setContentsMargins(10, 10, 10, 10);
    barLayout->addWidget(m_searchBar);

    auto* pagesArea = new QWidget(m_card);
    m_pages = new QStackedLayout(pagesArea);

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new VSpinner(32, 4), 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto* listPage = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage);
    // The 10 px margin goes on the side away from the search bar, whose area brings its own; place
    // counts it in the height.
    listLayout->setContentsMargins(10, m_reversed ? 10 : 0, 10, m_reversed ? 0 : 10);
    listLayout->setSpacing(0);
    m_list->setModel(m_model);
    // A view does not own its delegate, so the list is made its parent to have it deleted.
    m_list->setItemDelegate(new EntryDelegate(m_model, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the keyboard in the search field while rows are clicked.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    // The spinner belongs at the end where paging adds entries, which is the top of a reversed
    // list.
    if (m_reversed)
        listLayout->addWidget(m_statusSpinner, 0, Qt::AlignHCenter);
    listLayout->addWidget(m_list);
    if (!m_reversed)
        listLayout->addWidget(m_statusSpinner, 0, Qt::AlignHCenter);
    m_pages->addWidget(listPage);

    auto* addPage = new QWidget;
    auto* addLayout = new QVBoxLayout(addPage);
    addLayout->setContentsMargins(10, 10, 10, 10);
    m_addEntry->setRadius(8);
    m_addEntry->setBackground(VKit::withAlpha(roles.primary, 0.2));
    m_addEntry->setForeground(roles.onSurface);
    m_addEntry->setGreyWhenDisabled(false);
    m_addEntry->setInsets(QMargins(10, 10, 10, 10));
    m_addEntry->setLabelText(QString(), VKit::font(14, 500));
    addLayout->addWidget(m_addEntry);
    addLayout->addStretch(1);
    m_pages->addWidget(addPage);

    auto* messagePage = new QWidget;
    auto* messageLayout = new QVBoxLayout(messagePage);
    messageLayout->setContentsMargins(10, 10, 10, 10);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(VKit::font(14));
    m_message->setStyleSheet(
        QStringLiteral("color: %1;").arg(VKit::withAlpha(roles.onSurface, 0.6).name(QColor::HexArgb)));
    messageLayout->addWidget(m_message);
    messageLayout->addStretch(1);
    m_pages->addWidget(messagePage);

    if (m_reversed) {
        column->addWidget(pagesArea, 1);
        column->addWidget(barArea);
    } else {
        column->addWidget(barArea);
        column->addWidget(pagesArea, 1);
    }

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_callbacks.onPick)
            m_callbacks.onPick(m_model->entry(index.row()));
    });
    connect(m_addEntry, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.onAddNew)
            m_callbacks.onAddNew();
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &SearchableDropdownCard::scrolled);
    connect(controller, &SearchableDropdownController::filteredItemsChanged, this, &SearchableDropdownCard::refresh);
    connect(controller, &SearchableDropdownController::loadStatusChanged, this, &SearchableDropdownCard::refresh);

    // Needs the pages, the model and both layouts, so it comes after all of them. Running it
    // before show lets the card appear with its right page and size.
    refresh();
    show();
    raise();
    m_searchBar->lineEdit()->setFocus(Qt::PopupFocusReason);
}

QRect SearchableDropdownCard::cardGeometry() const
{
    return m_card->geometry();
}

// Chooses the page from three states of the filtered list: no list means still loading, a list
// with entries is shown, and an empty list gives the add entry or a message, as the policy says.
void SearchableDropdownCard::refresh()
{
    const std::optional<SearchableDropdownItems>& filtered = m_controller->filteredItems();
    if (!filtered) {
        m_page = Page::loading;
    } else if (!filtered->isEmpty()) {
        m_page = Page::list;
    } else {
        using Empty = SearchableDropdownPolicy::Empty;
        // The addEntry policy offers the entry regardless of m_showAddNew; only
        // addEntryWhenAllowed looks at it.
        const bool addEntry
            = m_policy.empty == Empty::addEntry || (m_policy.empty == Empty::addEntryWhenAllowed && m_showAddNew);
        m_page = addEntry ? Page::addEntry : Page::message;
        m_addEntry->setLabelText(QStringLiteral("Add \"%1\"...").arg(m_controller->searchQuery()), VKit::font(14, 500));
        m_message->setText(
            m_policy.empty == Empty::fixedText ? QString::fromUtf8(m_policy.emptyText) : QStringLiteral("No result"));
    }
    // The enum value is used as the page index, so the order of Page must match the order in which
    // the constructor adds the pages.
    m_pages->setCurrentIndex(int(m_page));
    m_statusSpinner->setVisible(m_controller->loadStatus() == SearchableDropdownStatus::busy);
    if (m_page == Page::list) {
        m_model->setEntries(*filtered, m_reversed);
        // Rows with a widget of their own are as tall as the first such widget asks.
        int rowHeight = labelRowHeight;
        for (const SearchableDropdownMenuItem& item : *filtered) {
            if (item.child) {
                // A throwaway widget built just to be measured. The 16 is the holder's 8 px margin
                // above and below: a hint of 40 gives rows of 56, a hint of 12 gives 28 and is
                // raised to 36.
                std::unique_ptr<QWidget> probe(item.child(nullptr));
                rowHeight = std::max(labelRowHeight, probe->sizeHint().height() + 16);
                break;
            }
        }
        m_model->setRowHeight(rowHeight);
    }
    // The card gets its size before the list is scrolled and its visible rows are looked up, as
    // both depend on the height of the list.
    place();
    if (m_page == Page::list) {
        if (m_reversed)
            m_list->scrollToBottom();
        createVisibleRowWidgets();
    }
}

// Fits the card to its page, up to the height of m_box. Three plain rows without the spinner need
// 3 * 36 + 10 = 118, and 182 with the search area and borders.
void SearchableDropdownCard::place()
{
    int content = 0;
    switch (m_page) {
    case Page::loading:
        content = 80;
        break;
    case Page::list:
        // isVisibleTo ignores that the card itself may still be hidden, as it is during the first
        // refresh.
        content = m_model->rowCount() * m_model->rowHeight() + 10 + (m_statusSpinner->isVisibleTo(this) ? 30 : 0);
        break;
    case Page::addEntry:
        content = m_addEntry->sizeHint().height() + 20;
        break;
    case Page::message:
        content = m_message->sizeHint().height() + 20;
        break;
    }
    // The card's 1 px border and its layout's 1 px margins, above and below.
    const int height = std::min(m_box.height(), content + searchAreaHeight + 4);
    // Upwards, the bottom edge stays fixed and the top moves. The 1 is there because QRect::bottom
    // is top + height - 1.
    const int top = m_reversed ? m_box.bottom() + 1 - height : m_box.top();
    m_card->setGeometry(m_box.left(), top, m_box.width(), height);
}

// Builds row widgets only for the rows in view, so a long list does not create them all at once;
// scrolling adds the others.
void SearchableDropdownCard::createVisibleRowWidgets()
{
    if (m_page != Page::list || m_model->rowCount() == 0)
        return;
    const QRect area = m_list->viewport()->rect();
    int first = m_list->indexAt(area.topLeft()).row();
    int last = m_list->indexAt(area.bottomLeft()).row();
    if (first < 0)
        first = 0;
    // No row lies at the bottom corner when the entries do not fill the list, so the range runs to
    // the last one.
    if (last < 0)
        last = m_model->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        const SearchableDropdownMenuItem& item = m_model->entry(row);
        // Keeps a widget made earlier, as this runs on each scroll step.
        if (!item.child || m_list->indexWidget(index))
            continue;
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(item.child(holder));
        holder->setAutoFillBackground(false);
        passClicksThrough(holder);
        // The view takes ownership of the holder and deletes it.
        m_list->setIndexWidget(index, holder);
    }
}

void SearchableDropdownCard::scrolled()
{
    // Ahead of the throttle, so rows scrolled into view get their widgets at once and only paging
    // waits.
    createVisibleRowWidgets();
    if (m_throttle.isValid() && m_throttle.elapsed() < pagingThrottleMs)
        return;
    m_throttle.start();
    const QScrollBar* bar = m_list->verticalScrollBar();
    // A reversed list ends at the top, so the distance is measured from the minimum.
    const int distanceToEnd = m_reversed ? bar->value() - bar->minimum() : bar->maximum() - bar->value();
    if (distanceToEnd <= pagingSensitivity)
        QCoro::connect(m_controller->getItemsWithPaginatedRequest(), this, [] {});
}

QStringList SearchableDropdownCard::shownLabels() const
{
    QStringList labels;
    if (m_page != Page::list)
        return labels;
    // Labels come in display order: entries A, B in a reversed card read B, A here, though
    // tapEntry(0) still taps A.
    for (int row = 0; row < m_model->rowCount(); ++row)
        labels.append(m_model->entry(row).label);
    return labels;
}

QString SearchableDropdownCard::addEntryText() const
{
    return m_page == Page::addEntry ? m_addEntry->labelText() : QString();
}

QString SearchableDropdownCard::messageText() const
{
    return m_page == Page::message ? m_message->text() : QString();
}

void SearchableDropdownCard::tapEntry(int index)
{
    // Emits the list's own signal, so a tap takes the same path as a click. A position out of
    // range gives an invalid index, which the handler ignores.
    const QModelIndex modelIndex = m_model->index(m_model->rowOf(index));
    Q_EMIT m_list->clicked(modelIndex);
}

void SearchableDropdownCard::tapAddEntry()
{
    m_addEntry->click();
}

void SearchableDropdownCard::mousePressEvent(QMouseEvent* event)
{
    // The barrier: a tap outside the card closes it.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        hide();
        Q_EMIT closed();
        // Deletion is deferred because this widget is still handling the event.
        deleteLater();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SearchableDropdownCard::keyPressEvent(QKeyEvent* event)
{
    // Arrives here from the search field when that leaves the key unhandled.
    if (event->key() == Qt::Key_Escape) {
        hide();
        Q_EMIT closed();
        deleteLater();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SearchableDropdownCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The base returns false, so the window still gets its event.
    return QWidget::eventFilter(watched, event);
}
