#include "screens/settings/users/users_manage.h"

#include "app/app_connection_context.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "components/v_icons.h"
#include "components/v_list_body.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_table_users.h"
#include "models/company.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "store/box.h"

#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

UsersManageScreen::UsersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_onOpenEditor(std::move(onOpenEditor))
{
    setObjectName(QStringLiteral("usersManageScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    layout->setSpacing(16);
    m_header = new SettingsHeader(QStringLiteral("Users"), std::move(onSideMenu), this);
    layout->addWidget(m_header);

    m_body = new VListBody([this] { goBack(); }, [this] { goForward(); }, this);
    m_body->setEmptyPanel(settingsEmptyPanel(VIcon::user, QStringLiteral("No Users Yet"),
        QStringLiteral("Create your first User, or reload the Till to get the latest data."), m_body));
    layout->addWidget(m_body, 1);

    // The refresh starts first and runs on by itself; the list is taken once, now.
    runDetached(fetchData(), QStringLiteral("Users refresh"));
    for (auto& user : service<UserBloc>().userBox()->valuesAs<User>()) {
        if (!user->deletedAt.isValid())
            m_users.push_back(std::move(user));
    }
    rebuildActions();
}

UsersManageScreen::~UsersManageScreen() = default;

QCoro::Task<void> UsersManageScreen::fetchData()
{
    QPointer<UsersManageScreen> self(this);
    auto context = VScreenContext::of(this);
    const bool open = co_await checkConnectionThenPause(this, SettingsScreens::refreshDelayMs);
    if (!open)
        co_return;
    m_loading = true;
    rebuild();
    // Each step on the screen's own downloader; a screen closed meanwhile ends the refresh.
    co_await m_retrieval.fetchData(QStringLiteral("user"), *context);
    if (!self)
        co_return;
    co_await m_retrieval.fetchUpsertRoles(*context);
    if (!self)
        co_return;
    co_await m_retrieval.fetchUpsertPermissions(*context);
    if (!self)
        co_return;
    const QString me = currentUserOrEmpty()->guid.value_or(QString());
    co_await m_retrieval.fetchUpsertUserPermissions(*context, me);
    if (!self)
        co_return;
    QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("User")};
    co_await m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
    if (!self)
        co_return;
    m_loading = false;
    rebuild();
}

int UsersManageScreen::pageCount() const
{
    return (count() + SettingsScreens::pageSize - 1) / SettingsScreens::pageSize;
}

bool UsersManageScreen::isEmptyPanelShown() const
{
    return m_body->isEmptyPanelShown();
}

QString UsersManageScreen::statusText() const
{
    return m_header->status()->text();
}

QString UsersManageScreen::pageText() const
{
    return m_body->pageText()->text();
}

bool UsersManageScreen::canGoBack() const
{
    return m_page >= 1;
}

bool UsersManageScreen::canGoForward() const
{
    return (m_page + 1) * SettingsScreens::pageSize < count();
}

void UsersManageScreen::goBack()
{
    if (!canGoBack())
        return;
    --m_page;
    rebuild();
}

void UsersManageScreen::goForward()
{
    if (!canGoForward())
        return;
    ++m_page;
    rebuild();
}

void UsersManageScreen::rebuild()
{
    m_header->setStatus(
        m_loading ? QStringLiteral("Loading New Users...") : QStringLiteral("Count: %1").arg(count()), m_loading);
    m_body->showEmptyPanel(m_users.empty());
    const size_t from = size_t(m_page) * SettingsScreens::pageSize;
    const size_t to = std::min(from + SettingsScreens::pageSize, m_users.size());
    m_paged.assign(m_users.begin() + qsizetype(std::min(from, m_users.size())), m_users.begin() + qsizetype(to));
    QList<VUserItem> items;
    items.reserve(qsizetype(m_paged.size()));
    for (const auto& user : m_paged)
        items.append(vUserItem(*user));
    auto* table = new VTableUsers(items, [this](const VUserItem& item) {
        for (size_t i = 0; i < m_paged.size(); ++i) {
            if (m_paged[i]->guid.value_or(QString()) == item.guid) {
                openUser(int(i));
                return;
            }
        }
    });
    table->setObjectName(QStringLiteral("usersTable"));
    m_body->setTable(table);
    m_body->setPager(QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount()), canGoBack(), canGoForward());
}

void UsersManageScreen::rebuildActions()
{
    m_compact = window()->width() < SettingsScreens::compactBelow;
    setHeaderAddAction(m_header, m_compact, QStringLiteral("Add User"), QStringLiteral("addUser"), [this] { addUser(); });
    rebuild();
}

void UsersManageScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((window()->width() < SettingsScreens::compactBelow) != m_compact)
        rebuildActions();
}

void UsersManageScreen::addUser()
{
    // The new user enters the store only when its editor saves it.
    const auto company = currentCompanyOrEmpty();
    auto user = std::make_shared<User>(UserFields {
        .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .cguid = guidOr0000(company->guid),
        .live = true,
    });
    AnalyticsService::logEvent(QStringLiteral("user_created"));
    if (m_onOpenEditor)
        m_onOpenEditor(user);
}

void UsersManageScreen::openUser(int row)
{
    if (row < 0 || row >= int(m_paged.size()) || !m_onOpenEditor)
        return;
    m_onOpenEditor(m_paged[size_t(row)]);
}
