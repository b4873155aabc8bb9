#include "screens/settings/users/users_manage.h"

#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_table_users.h"
#include "models/company.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "store/box.h"

#include <QUuid>

UsersManageScreen::UsersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent)
    : VListScreen(spec(), std::move(onSideMenu), parent)
    , m_onOpenEditor(std::move(onOpenEditor))
{
    setObjectName(QStringLiteral("usersManageScreen"));
    open();
}

UsersManageScreen::~UsersManageScreen() = default;

VListSpec UsersManageScreen::spec()
{
    VListSpec spec = settingsListSpec();
    spec.title = QStringLiteral("Users");
    spec.loadingText = QStringLiteral("Loading New Users...");
    spec.emptyIcon = VIcon::user;
    spec.emptyTitle = QStringLiteral("No Users Yet");
    spec.emptyText = QStringLiteral("Create your first User, or reload the Till to get the latest data.");
    spec.actions = [this](bool) {
        return QList<VHeaderAction> {settingsAddAction(
            QStringLiteral("Add User"), QStringLiteral("addUser"), [this] { addUser(); })};
    };
    // The listed users are taken once, when the list opens: the refresh changes rows in place.
    spec.records = [](const QString&) {
        std::vector<std::shared_ptr<Record>> users;
        for (auto& user : service<UserBloc>().userBox()->valuesAs<User>()) {
            if (!user->deletedAt.isValid())
                users.push_back(std::move(user));
        }
        return users;
    };
    spec.table = [this](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)> onTap,
                     QWidget* parent) -> QWidget* {
        m_paged.clear();
        QList<VUserItem> items;
        for (const auto& record : page) {
            m_paged.push_back(std::static_pointer_cast<User>(record));
            items.append(vUserItem(*m_paged.back()));
        }
        auto* table = new VTableUsers(items, [this, onTap](const VUserItem& item) {
            for (size_t i = 0; i < m_paged.size(); ++i) {
                if (m_paged[i]->guid.value_or(QString()) == item.guid) {
                    onTap(int(i));
                    return;
                }
            }
        }, parent);
        table->setObjectName(QStringLiteral("usersTable"));
        return table;
    };
    spec.onOpen = [this](std::shared_ptr<Record> user) {
        if (m_onOpenEditor)
            m_onOpenEditor(std::static_pointer_cast<User>(user));
    };
    // The refresh starts first and runs on by itself; each step on the screen's own downloader.
    spec.refresh.start = VListRefresh::Start::beforeFirstRead;
    spec.refresh.download = {
        [this](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await m_retrieval.fetchData(QStringLiteral("user"), *context);
        },
        [this](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await m_retrieval.fetchUpsertRoles(*context);
        },
        [this](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await m_retrieval.fetchUpsertPermissions(*context);
        },
        [this](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            const QString me = currentUserOrEmpty()->guid.value_or(QString());
            co_await m_retrieval.fetchUpsertUserPermissions(*context, me);
        },
        [this](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("User")};
            co_await m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
        },
    };
    return spec;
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
