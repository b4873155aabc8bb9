#include "screens/inventory/catalogue_list_screen.h"

#include "app/app_connection_context.h"
#include "components/v_back_icon.h"
#include "components/v_list_body.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "resources/helper_methods_permissions.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "screens/customers/customer_style.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "store/record.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace {

namespace CS = CatalogueScreens;

class CatalogueEmptyCard : public QWidget
{
public:
    CatalogueEmptyCard(const CatalogueListKind& kind, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("emptyCard"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* icon = new QLabel(this);
        icon->setPixmap(VIcons::pixmap(kind.emptyIcon, VKit::accent(), 56, 1.6, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto* title = CustomerStyle::label(kind.emptyTitle, 18, 600, this);
        title->setObjectName(QStringLiteral("emptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* text = CustomerStyle::label(kind.emptyText, 14, 400, this, 0.6);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 14, roles.primaryContainer, roles.tertiary);
    }
};

} // namespace

CatalogueListScreen::CatalogueListScreen(CatalogueListKind kind, OnOpen onOpen, std::function<void()> onCreate,
    std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_kind(std::move(kind))
    , m_onOpen(std::move(onOpen))
    , m_onCreate(std::move(onCreate))
    , m_onSideMenu(std::move(onSideMenu))
{
    setObjectName(QStringLiteral("catalogueList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_menuIcon = new VBackIcon(
        [this] {
            if (m_onSideMenu)
                m_onSideMenu();
        },
        {.iconData = VIcon::menu, .iconSize = 24}, this);
    m_menuIcon->setObjectName(QStringLiteral("menuIcon"));
    header->addWidget(m_menuIcon);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(32);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    m_divider = divider;
    header->addWidget(m_divider);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = CustomerStyle::label(m_kind.title, 22, 700, this);
    title->setObjectName(QStringLiteral("listTitle"));
    titles->addWidget(title);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(6);
    m_spinner = new VSpinner(14, 2, this);
    m_spinner->hide();
    countRow->addWidget(m_spinner);
    m_count = CustomerStyle::label(QString(), 13, 400, this, 0.6);
    m_count->setObjectName(QStringLiteral("countText"));
    countRow->addWidget(m_count);
    countRow->addStretch();
    titles->addLayout(countRow);
    header->addLayout(titles, 1);
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("listActions"));
    auto* actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_actions);
    layout->addLayout(header);

    if (!m_kind.searchHint.isEmpty()) {
        m_search = new VTextField({.hintText = m_kind.searchHint, .prefixIcon = VIcon::search}, this);
        m_search->setObjectName(QStringLiteral("listSearch"));
        m_search->setFixedHeight(40);
        layout->addWidget(m_search);
    }

    m_body = new VListBody([this] { goBack(); }, [this] { goForward(); }, this);
    m_body->setEmptyPanel(new CatalogueEmptyCard(m_kind, m_body));
    layout->addWidget(m_body, 1);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(CS::searchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &CatalogueListScreen::reload);
    if (m_search) {
        connect(m_search, &QLineEdit::textChanged, this, &CatalogueListScreen::triggerFilter);
        connect(m_search, &QLineEdit::cursorPositionChanged, this, &CatalogueListScreen::triggerFilter);
    }
    m_shown = m_kind.records(QString());
    rebuildHeader();
    rebuildTable();
}

CatalogueListScreen::~CatalogueListScreen() = default;

void CatalogueListScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A hub builds its first list with the main screen, long before anyone opens the tab: the
    // refresh (and its health check) waits until the list is first on screen.
    if (m_refreshStarted)
        return;
    m_refreshStarted = true;
    runDetached(refresh(), m_kind.title + QStringLiteral(" refresh"));
}

QCoro::Task<void> CatalogueListScreen::refresh()
{
    QPointer<CatalogueListScreen> self(this);
    if (m_kind.cleanUp) {
        co_await m_kind.cleanUp(this);
        if (!self)
            co_return;
        // What the clean-up removed (records without a name) leaves the list.
        reload();
    }
    if (!self)
        co_return;
    const bool open = co_await checkConnectionThenPause(this, CS::refreshDelayMs);
    if (!open)
        co_return;
    m_loading = true;
    refreshFooter();
    if (m_kind.download)
        co_await m_kind.download(this);
    if (!self)
        co_return;
    m_loading = false;
    redraw();
    if (!m_kind.refillsAfterDownload)
        co_return;
    const std::chrono::milliseconds refill(CS::refillDelayMs);
    co_await QCoro::sleepFor(refill);
    if (self)
        reload();
}

void CatalogueListScreen::triggerFilter()
{
    m_searchTimer.start();
}

void CatalogueListScreen::reload()
{
    m_page = 0;
    // A search is never the null text: that one stands for the opening list.
    QString query = m_search ? m_search->text() : QString();
    if (m_search && query.isNull())
        query = QLatin1String("");
    m_shown = m_kind.records(query);
    rebuildTable();
}

void CatalogueListScreen::redraw()
{
    rebuildTable();
}

int CatalogueListScreen::pageCount() const
{
    return int((m_shown.size() + CS::pageSize - 1) / CS::pageSize);
}

bool CatalogueListScreen::canGoForward() const
{
    return (m_page + 1) * CS::pageSize < int(m_shown.size());
}

void CatalogueListScreen::goBack()
{
    if (!canGoBack())
        return;
    --m_page;
    rebuildTable();
}

void CatalogueListScreen::goForward()
{
    if (!canGoForward())
        return;
    ++m_page;
    rebuildTable();
}

QString CatalogueListScreen::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount());
}

QString CatalogueListScreen::countText() const
{
    return m_count->text();
}

bool CatalogueListScreen::isEmptyCardShown() const
{
    return m_body->isEmptyPanelShown();
}

std::vector<std::shared_ptr<Record>> CatalogueListScreen::page() const
{
    const std::size_t first = std::size_t(m_page) * CS::pageSize;
    const std::size_t end = std::min(first + CS::pageSize, m_shown.size());
    if (first >= end)
        return {};
    return {m_shown.begin() + qsizetype(first), m_shown.begin() + qsizetype(end)};
}

void CatalogueListScreen::tapRow(int row)
{
    const auto rows = page();
    if (row < 0 || row >= int(rows.size()))
        return;
    if (m_kind.mayOpen && !m_kind.mayOpen())
        return;
    if (m_onOpen)
        m_onOpen(rows[std::size_t(row)]);
}

void CatalogueListScreen::create()
{
    if (m_createOffered && m_onCreate)
        m_onCreate();
}

void CatalogueListScreen::rebuildHeader()
{
    const int windowWidth = window()->width();
    m_menuIcon->setVisible(windowWidth <= CS::sideMenuMaxWidth);
    m_divider->setVisible(windowWidth <= CS::sideMenuMaxWidth);
    m_compact = windowWidth < CS::compactBelow;
    QLayout* row = m_actions->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_createOffered = m_onCreate
        && (m_kind.createPermission.isEmpty()
            || checkPermissionUpdateLive(this, m_kind.createPermission, [this] { rebuildHeader(); }));
    if (!m_createOffered)
        return;
    if (m_compact) {
        VButtonIconOptions filled;
        filled.backgroundColor = VKit::accent();
        filled.iconColor = Qt::white;
        auto* plus = new VButtonIcon(
            VIcon::plus, [this] { create(); }, filled, m_actions);
        plus->setObjectName(QStringLiteral("createIcon"));
        row->addWidget(plus);
    } else {
        VPrimaryButtonOptions options;
        options.icon = VIcon::plus;
        auto* button = new VPrimaryButton(
            [this] { create(); }, VKit::accent(), Qt::white, m_kind.createLabel, options, m_actions);
        button->setObjectName(QStringLiteral("createButton"));
        row->addWidget(button);
    }
}

void CatalogueListScreen::rebuildTable()
{
    const auto rows = page();
    const int width = window()->width();
    m_tableWidth = width;
    m_table = new VTable(
        m_kind.columns(width), int(rows.size()),
        [this, rows, width](int row, int column, QWidget* parent) -> QWidget* {
            return m_kind.cell(rows[std::size_t(row)], column, width, parent);
        },
        [this](int row) { tapRow(row); }, this);
    m_table->setObjectName(QStringLiteral("listTable"));
    m_body->setTable(m_table);
    refreshFooter();
}

void CatalogueListScreen::refreshFooter()
{
    m_spinner->setVisible(m_loading);
    m_count->setText(m_loading ? m_kind.loadingText : QStringLiteral("Count: %1").arg(m_shown.size()));
    m_body->showEmptyPanel(m_shown.empty());
    m_body->setPager(pageText(), canGoBack(), canGoForward());
}

void CatalogueListScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int windowWidth = window()->width();
    if ((windowWidth < CS::compactBelow) != m_compact
        || m_menuIcon->isVisibleTo(this) != (windowWidth <= CS::sideMenuMaxWidth))
        QTimer::singleShot(0, this, &CatalogueListScreen::rebuildHeader);
    if (windowWidth != m_tableWidth)
        QTimer::singleShot(0, this, [this] {
            if (window()->width() != m_tableWidth)
                rebuildTable();
        });
}
