/*
 * Supplies the generic list screen with the store's users and passes a new or chosen one to the
 * editor callback. The base class gets a specification made of callbacks, and the constructor body
 * calls open() once the members those callbacks use exist. Building a table fills m_paged with the
 * page's users, and taps and openUser() find their user through it. The refresh steps share the
 * screen's own m_retrieval.
 */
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
    : VListScreen(spec(this), std::move(onSideMenu), parent)
    , m_onOpenEditor(std::move(onOpenEditor))
{
    setObjectName(QStringLiteral("usersManageScreen"));
    // Called here and not earlier, because the callbacks read m_onOpenEditor and m_retrieval,
    // which are constructed only after the base class.
    open();
}

UsersManageScreen::~UsersManageScreen() = default;

// Runs while the base class is still being constructed, so self may only be captured here; reading
// one of its members outside a callback would touch an object that does not exist yet.
VListSpec UsersManageScreen::spec(UsersManageScreen* self)
{
    VListSpec spec = settingsListSpec();
    spec.title = QStringLiteral("Users");
    spec.loadingText = QStringLiteral("Loading New Users...");
    spec.emptyIcon = VIcon::user;
    spec.emptyTitle = QStringLiteral("No Users Yet");
    spec.emptyText = QStringLiteral("Create your first User, or reload the Till to get the latest data.");
    spec.actions = [self](bool) {
        return QList<VHeaderAction> {
            settingsAddAction(QStringLiteral("Add User"), QStringLiteral("addUser"), [self] { self->addUser(); })};
    };
    // The listed users are taken once, when the list opens: the refresh changes rows in place.
    spec.records = [](const QString&) {
        std::vector<std::shared_ptr<Record>> users;
        for (auto& user : service<UserBloc>().userBox()->valuesAs<User>()) {
            // A valid deletedAt marks a deleted user, which stays in the store but is left out of
            // the list.
            if (!user->deletedAt.isValid())
                users.push_back(std::move(user));
        }
        return users;
    };
    spec.table = [self](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)> onTap,
                     QWidget* parent) -> QWidget* {
        // Filled anew for each table, in the page's order, so an index into m_paged is the
        // position of the user in the page.
        self->m_paged.clear();
        QList<VUserItem> items;
        for (const auto& record : page) {
            self->m_paged.push_back(std::static_pointer_cast<User>(record));
            items.append(vUserItem(*self->m_paged.back()));
        }
        auto* table = new VTableUsers(
            items,
            [self, onTap](const VUserItem& item) {
                // The tapped item is traced back by guid, and the first match gives the page
                // position that onTap expects. A user without a guid compares as an empty string.
                for (size_t i = 0; i < self->m_paged.size(); ++i) {
                    if (self->m_paged[i]->guid.value_or(QString()) == item.guid) {
                        onTap(int(i));
                        return;
                    }
                }
            },
            parent);
        table->setObjectName(QStringLiteral("usersTable"));
        return table;
    };
    spec.onOpen = [self](std::shared_ptr<Record> user) {
        if (self->m_onOpenEditor)
            self->m_onOpenEditor(std::static_pointer_cast<User>(user));
    };
    // The refresh starts first and runs on by itself; each step on the screen's own downloader.
    spec.refresh.start = VListRefresh::Start::beforeFirstRead;
    spec.refresh.download = {
        [self](QWidget* screen) -> QCoro::Task<void> {
            // A local of the coroutine lives in its frame, so the context stays alive until the
            // awaited download has ended.
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchData(QStringLiteral("user"), *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchUpsertRoles(*context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchUpsertPermissions(*context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            const QString me = currentUserOrEmpty()->guid.value_or(QString());
            co_await self->m_retrieval.fetchUpsertUserPermissions(*context, me);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("User")};
            co_await self->m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
        },
    };
    return spec;
}

void UsersManageScreen::addUser()
{
    // The new user enters the store only when its editor saves it.
    const auto company = currentCompanyOrEmpty();
    // The guid is made here, so the editor works on a user that already has its key before
    // anything is stored.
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
    // The row counts within the page in m_paged, not within the whole list. It is checked while
    // still signed, since -1 cast to size_t would become a huge index.
    if (row < 0 || row >= int(m_paged.size()) || !m_onOpenEditor)
        return;
    m_onOpenEditor(m_paged[size_t(row)]);
}
