/*
 * Puts a till into a known state by writing records straight into the boxes, then drives the
 * cash-up service on it. The service's clock returns the member now, and sales are dated back from
 * the same value, so a test moves time by changing that one field. The usual order is payment
 * methods, then sales, then counted, which takes a cash-up as far as its review. What the backend
 * received is read back with held.
 */
#pragma once

// A till with every box open in a temporary store, the application's service tree and the stand-in
// backend: a signed-in site and two users, the payment methods, and helpers for sales and cash-ups.

#include "app/app_fixture.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/company.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "platform/analytics.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QtTest>

// Use one at a time: the clock and the analytics layer it installs are process-wide, and the
// destructor clears both.
class CashUpEnv
{
public:
    CashUpEnv()
    {
        AnalyticsService::setLayer(analytics);
        box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main & Co #1", .isSignedIn = true}));
        addUser("u-ann", "Ann", "Bell", "ann@example.test", true);
        addUser("u-bob", "Bob", "Ngcobo", "bob@example.test", false);
        // Reads the member at every call, so a later change of now takes effect at once. It holds
        // this, so the object must stay where it is.
        CashUpBloc::setClock([this] { return now; });
    }
    ~CashUpEnv()
    {
        // Has to happen before the members go, since the clock still points at now.
        CashUpBloc::setClock(nullptr);
        AnalyticsService::setLayer(nullptr);
    }

    Box* box(const char* name) { return app.box(QString::fromLatin1(name)); }
    CashUpBloc& bloc() { return service<CashUpBloc>(); }

    std::shared_ptr<User> addUser(
        const QString& guid, const QString& fname, const QString& sname, const QString& email, bool signedIn)
    {
        auto user = std::make_shared<User>(UserFields {
            .guid = guid, .fname = fname, .sname = sname, .email = email, .live = true, .isSignedIn = signedIn});
        box("userBox")->add(user);
        return user;
    }
    // Stores only the permission. The user need not exist, which lets a test subscribe an unknown
    // one.
    void subscribe(const QString& userGuid)
    {
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(UserPermissionFields {
                .userGuid = userGuid, .permissionGuid = QString::fromLatin1(CashUpBloc::kNoticePermissionGuid)}));
    }
    std::shared_ptr<TenderType> method(const QString& guid, const QString& name, std::optional<qint64> category)
    {
        // The index is the number of methods already stored, so methods line up as they were
        // added: 0, 1, 2. Category 0 is cash and 1 is card.
        auto type = std::make_shared<TenderType>(TenderTypeFields {.guid = guid,
            .cguid = "c-1",
            .name = name,
            .category = category,
            .index = qint64(box("tenderTypeBox")->length())});
        box("tenderTypeBox")->add(type);
        return type;
    }
    void standardMethods()
    {
        method("tt-cash", "Cash", 0);
        method("tt-card", "Card", 1);
    }
    // A finished sale of the cashier, paid with the given tenders ("tt-cash" 50, ...), `minutesAgo`
    // before now.
    void sale(const QString& guid, const QString& cashier, const QList<QPair<QString, double>>& tenders, int minutesAgo,
        qint64 status = 3, double tip = 0)
    {
        box("basketBox")
            ->add(std::make_shared<Basket>(BasketFields {.guid = guid,
                .sguid = "s-1",
                .status = status,
                .documentNumber = guid.toUpper(),
                .cashierGuid = cashier,
                .tip = tip}));
        // Numbers the tenders within the sale: the second one of "b-1" gets the guid "b-1-t2".
        int n = 0;
        for (const auto& [type, amount] : tenders) {
            // Any type other than "tt-cash" is labelled as card, and a negative amount is titled
            // as change whatever its type.
            auto t = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("%1-t%2").arg(guid).arg(++n),
                .sguid = "s-1",
                .basketGuid = guid,
                .tenderTypeGuid = type,
                .category = type == QLatin1String("tt-cash") ? QStringLiteral("0") : QStringLiteral("1"),
                .title = amount < 0
                    ? QStringLiteral("Change")
                    : (type == QLatin1String("tt-cash") ? QStringLiteral("Cash") : QStringLiteral("Card")),
                .amount = amount});
            // With minutesAgo 30 this is 16:30 for the default clock; with 0 it is exactly the
            // clock's time.
            t->updatedAt = now.addSecs(-60 * minutesAgo);
            box("tenderBox")->add(t);
        }
    }
    // A cash-up started now and counted: its lines made with the counted cash.
    std::shared_ptr<CashUp> counted(const QString& user, qint64 type, double countedCash)
    {
        const CashUpStart start = awaitTask(bloc().createCashUpBoilerplate(user, type));
        // A refused start gives null, so a caller can check the result before using it.
        if (!start.cashUp)
            return nullptr;
        awaitTask(bloc().populateCashUpValues(start.cashUp, countedCash));
        // Step 2 is the review, the state from which the tests complete a cash-up.
        start.cashUp->step = 2;
        start.cashUp->save();
        return start.cashUp;
    }
    int held(const QString& path, const QString& key, const QString& value)
    {
        int n = 0;
        for (const auto& record : backend->records(path)) {
            // Records without the key, or with a value that is not text, are passed over and not
            // counted.
            const auto* found = record.if_contains(key.toStdString());
            n += found && found->is_string() && QString::fromStdString(std::string(found->as_string())) == value ? 1
                                                                                                                 : 0;
        }
        return n;
    }

    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    // Declared before the store, so the backend is still there while the store is being torn down.
    BackendFixture backend;
    AppStore app;
    // A fixed moment, so periods do not depend on when the tests run.
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(17, 0));
};
