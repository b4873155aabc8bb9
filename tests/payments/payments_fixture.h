#pragma once

// A till with every box open in a temporary store, the application's service tree, the stand-in
// backend, a signed-in company, site and cashier, and a few payment methods and customers.

#include "app/app_fixture.h"
#include "blocs/basket_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/company.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QtTest>

class PaymentsEnv
{
public:
    // Both members are fully built before this body runs, so box() can already be used here. The
    // guids c-1, s-1 and u-1 are repeated by the helpers below and must stay in step with them.
    PaymentsEnv()
    {
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main Street", .isSignedIn = true}));
        auto user = std::make_shared<User>(
            UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .live = true, .isSignedIn = true});
        user->technician = true;
        box("userBox")->add(user);
    }
    ~PaymentsEnv()
    {
        // The queued backend writes finish before the services go.
        waitForWrites();
        AnalyticsService::setLayer(nullptr);
    }

    Box* box(const char* name) { return app.box(QString::fromLatin1(name)); }

    // The guid comes from the lowercased name, so "Cash" gets tt-cash, and names differing only in
    // case would share a guid.
    std::shared_ptr<TenderType> method(const QString& name, qint64 category)
    {
        auto type = std::make_shared<TenderType>(TenderTypeFields {
            .guid = QStringLiteral("tt-") + name.toLower(), .cguid = "c-1", .name = name, .category = category});
        box("tenderTypeBox")->add(type);
        return type;
    }
    void standardMethods()
    {
        method("Cash", 0);
        method("Card", 1);
        method("Account", 2);
        method("EFT", 3);
    }
    // Matches the name exactly, case included, and gives null when no stored method has it.
    std::shared_ptr<TenderType> methodNamed(const QString& name)
    {
        for (const auto& type : box("tenderTypeBox")->valuesAs<TenderType>()) {
            if (type->name == name)
                return type;
        }
        return nullptr;
    }

    // The flag limited goes into dailyLimit as 1 or 0, while limit itself goes into creditLimit.
    // The backend's copy carries the balance as text with two decimals, so 12.5 is held there as
    // "12.50".
    std::shared_ptr<Community> customer(
        const QString& guid, double balance, double limit, bool limited, const QString& type = QStringLiteral("0"))
    {
        auto c = std::make_shared<Community>(CommunityFields {.guid = guid,
            .name = QStringLiteral("Customer ") + guid,
            .fname = "Cara",
            .sname = "Dube",
            .email = "cara@example.test",
            .number = "0821234567",
            .type = type,
            .live = "1",
            .currentBalance = balance,
            .dailyLimit = limited ? 1.0 : 0.0,
            .creditLimit = limit});
        // Marked as already sent, to agree with the record given to the backend below.
        c->isSynced = true;
        c->isUploaded = true;
        c->createdAt = QDateTime::currentDateTime();
        box("communityBox")->add(c);
        // Known to the backend, with the same balance: the till adds its changes to the backend's.
        backend->addRecord(QStringLiteral("/communities"),
            boost::json::object {{"guid", guid.toStdString()}, {"cguid", "c-1"}, {"name", c->name->toStdString()},
                {"type", type.toInt()}, {"live", 1},
                {"current_balance", QString::number(balance, 'f', 2).toStdString()}});
        return c;
    }

    // An open basket of one line with the given total (VAT 15 % included).
    std::shared_ptr<Basket> basket(double total, const QString& guid = QStringLiteral("b-1"))
    {
        // The tax is the remainder after rounding the net amount, so the two add up to the total:
        // 50.00 gives 43.48 and 6.52.
        auto b = std::make_shared<Basket>(BasketFields {.guid = guid,
            .sguid = "s-1",
            .status = 1,
            .documentNumber = "B-1",
            .excl = std::round(total / 1.15 * 100) / 100,
            .vat = total - std::round(total / 1.15 * 100) / 100,
            .incl = total,
            .cashierGuid = "u-1"});
        box("basketBox")->add(b);
        // The sign sits in the quantity and the price stays positive: a total of -115 is stored as
        // -1 at 115.
        box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.guid = guid + QStringLiteral("-l1"),
                .basketGuid = guid,
                .lineNumber = 1,
                .productGuid = "p-1",
                .qty = total < 0 ? -1.0 : 1.0,
                .sell = std::abs(total)}));
        return b;
    }

    std::vector<std::shared_ptr<Tender>> tenders(const QString& basketGuid = QStringLiteral("b-1"))
    {
        return service<TenderBloc>().tendersOf(basketGuid);
    }
    // "Cash 50.00, Card 70.00, Change -20.00".
    QString tenderList(const QString& basketGuid = QStringLiteral("b-1"))
    {
        QStringList parts;
        for (const auto& t : tenders(basketGuid))
            parts << t->title.value_or(QString()) + QLatin1Char(' ') + money::text(money::cents(t->amount));
        return parts.join(QStringLiteral(", "));
    }

    // Static because the queue belongs to one shared instance, not to this object. The result must
    // be checked, as the wait can time out.
    static bool waitForWrites(int timeoutMs = 5000)
    {
        return waitUntil([] { return PaymentWrites::instance().isIdle(); }, timeoutMs);
    }
    // Returns the HTTP method of each matching request, not its path. An empty method matches them
    // all.
    QStringList requestsTo(const QString& path, const QByteArray& method = {})
    {
        QStringList out;
        for (const auto& r : backend->requestsTo(path)) {
            if (method.isEmpty() || r.request.method == method)
                out << QString::fromLatin1(r.request.method);
        }
        return out;
    }

    // Declared before the store, so it is built first and destroyed last.
    BackendFixture backend;
    AppStore app;
};
