/*
 * Lists the completed cash-ups with a search, a date range and a user filter, and lets one be
 * opened or a new one begun. Most of the behaviour is handed to the list base class as callbacks
 * in a VListSpec, while this class keeps the chosen user in m_user. When records are asked for,
 * the callback passes the current range and user to filtered, which walks the service's list and
 * keeps its order. Choosing a user stores the guid and has the filters applied again.
 */
#include "screens/cashup/cash_up_manage_screen.h"

#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_screen_context.h"
#include "components/v_table_cashup_history.h"
#include "models/site.h"
#include "models/user.h"
#include "rules/expected_takings.h"
#include "store/box.h"
#include "sync/clean_up_utility.h"
#include "sync/retrieval_utility.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// The search, the dates and the user must all match, but the search term itself needs to occur in
// only one of three texts: the user's name, the creation date as shown, or the site's name.
std::vector<std::shared_ptr<CashUp>> CashUpManageScreen::filtered(
    const QString& search, const QDateTime& start, const QDateTime& end, const QString& userGuid)
{
    const QString term = search.toLower();
    // Names are gathered once by guid, so each cash-up needs a lookup and not a pass over all
    // users. They are lower-cased like the term, and first and last name are joined, so "anna sm"
    // finds Anna Smith.
    QHash<QString, QString> users;
    for (const auto& u : service<UserBloc>().userBox()->valuesAs<User>()) {
        // The first record with a guid wins; insert alone would let a later duplicate replace it.
        if (u->guid && !users.contains(*u->guid))
            users.insert(
                *u->guid, (u->fname.value_or(QString()) + QLatin1Char(' ') + u->sname.value_or(QString())).toLower());
    }
    QHash<QString, QString> sites;
    for (const auto& s : service<SiteBloc>().siteBox()->valuesAs<Site>()) {
        if (s->guid && !sites.contains(*s->guid))
            sites.insert(*s->guid, s->name.value_or(QString()).toLower());
    }
    std::vector<std::shared_ptr<CashUp>> out;
    for (const auto& c : service<CashUpBloc>().completedNewestFirst()) {
        if (!term.isEmpty()) {
            // An unknown user or site yields an empty text, which contains no non-empty term, so
            // such a cash-up can still be found by its date.
            const bool found = users.value(c->userGuid.value_or(QString())).contains(term)
                || cashup::dateAtText(c->createdAt).toLower().contains(term)
                || sites.value(c->sguid.value_or(QString())).contains(term);
            if (!found)
                continue;
        }
        // The range counts only when both ends are set, and both ends are included. A cash-up
        // without a valid creation time passes.
        if (start.isValid() && end.isValid() && c->createdAt.isValid() && (c->createdAt < start || c->createdAt > end))
            continue;
        // A chosen user matches by equality; with none chosen every cash-up passes.
        if (!userGuid.isEmpty() && c->userGuid.value_or(QString()).toLower() != userGuid.toLower())
            continue;
        out.push_back(c);
    }
    return out;
}

// Runs while the constructor's arguments are evaluated, before the base class and m_user exist.
// self may therefore only be captured here; the callbacks use it later.
VListSpec CashUpManageScreen::spec(CashUpManageScreen* self, std::function<void()> onNewCashUp,
    std::function<void(std::shared_ptr<CashUp>)> onCashUpSelected)
{
    VListSpec s;
    s.title = QStringLiteral("Manage Cash Ups");
    s.loadingText = QStringLiteral("Loading New Cash Ups...");
    s.searchHint = QStringLiteral("Search Cash Ups by Date, User, Store...");
    s.emptyTitle = QStringLiteral("No Cash Ups Yet");
    s.emptyText = QStringLiteral("Create your first cash up, or reload the Till to get the latest data.");
    s.emptyIcon = VIcon::banknote;
    s.pageSize = 50;
    s.records = [self](const QString& query) {
        std::vector<std::shared_ptr<Record>> records;
        // Range and user are read at each call, so the spec never has to be rebuilt when a filter
        // changes.
        const auto found = filtered(query, self->rangeStart(), self->rangeEnd(), self->m_user);
        records.assign(found.begin(), found.end());
        return records;
    };
    s.table = [onCashUpSelected](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)>,
                  QWidget* parent) -> QWidget* {
        std::vector<std::shared_ptr<CashUp>> cashUps;
        // The cast holds because the records callback above puts nothing but cash-ups into the
        // list; onOpen relies on the same.
        for (const auto& r : page)
            cashUps.push_back(std::static_pointer_cast<CashUp>(r));
        return new VTableCashUpHistory(onCashUpSelected, cashUps, parent);
    };
    s.onOpen = [onCashUpSelected](std::shared_ptr<Record> r) {
        if (onCashUpSelected)
            onCashUpSelected(std::static_pointer_cast<CashUp>(r));
    };
    s.actions = [onNewCashUp](bool) {
        return QList<VHeaderAction> {{.label = QStringLiteral("New Cash Up"),
            .icon = VIcon::plus,
            .run = onNewCashUp,
            .name = QStringLiteral("newCashUpButton"),
            .compactName = QStringLiteral("newCashUpIcon")}};
    };
    s.refresh.start = VListRefresh::Start::afterFirstRead;
    s.refresh.waitMs = 0;
    // The lambda captures nothing, so the coroutine does not depend on the lambda staying alive.
    // The context and the utility are locals of the coroutine and last through the wait, as in the
    // download below.
    s.refresh.cleanUp = {[](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        CleanUpUtility cleanUp;
        co_await cleanUp.cleanInvalidTenders(*context);
    }};
    s.refresh.download = {[](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        RetrievalUtility retrieval;
        co_await retrieval.fetchData(QStringLiteral("cashup"), *context);
    }};
    // The search and filters hold after the download, and the page stays within range.
    s.refresh.afterDownload = VListRefresh::After::reread;
    s.filters.dateRangeHint = QStringLiteral("Select...");
    s.filters.fields = {[self](QWidget* parent) -> QWidget* {
        auto* box = new QWidget(parent);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(new QLabel(QStringLiteral("Choose a User"), box));
        // Guards the selection callback, which may be called after the screen has gone.
        QPointer<CashUpManageScreen> screen(self);
        auto* picker = new VDropdownUsers(
            QStringLiteral("Select..."),
            []() -> QCoro::Task<QList<VUserItem>> {
                QList<VUserItem> items;
                for (const auto& u : service<UserBloc>().userBox()->valuesAs<User>()) {
                    // A user whose live flag is unset is left out like one who is not live.
                    // Cash-ups of such users can still be found by name, since the search looks at
                    // all users.
                    if (u->live.value_or(false) && u->guid)
                        items.append({*u->guid, u->fname, u->sname, {}, true});
                }
                co_return items;
            },
            [screen](const std::optional<QString>& guid) {
                // No selection becomes an empty guid, which filtered takes as every user.
                if (screen)
                    screen->setUser(guid.value_or(QString()));
            },
            true, box);
        picker->setObjectName(QStringLiteral("userFilter"));
        v->addWidget(picker);
        return box;
    }};
    return s;
}

CashUpManageScreen::CashUpManageScreen(std::function<void()> onToggleSidebar, std::function<void()> onNewCashUp,
    std::function<void(std::shared_ptr<CashUp>)> onCashUpSelected, QWidget* parent)
    : VListScreen(spec(this, std::move(onNewCashUp), std::move(onCashUpSelected)), std::move(onToggleSidebar), parent)
{
    setObjectName(QStringLiteral("cashUpManageScreen"));
    // Called in the body, when m_user has been constructed, because the records callback reads it.
    open();
}

void CashUpManageScreen::setUser(const QString& guid)
{
    // Must be stored before the filters are applied, since the records callback reads m_user and
    // not an argument.
    m_user = guid;
    applyFilters();
}
