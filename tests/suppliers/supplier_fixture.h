#pragma once

// The real services over a temporary store with a signed-in company, site and user, and the
// stand-in, for the supplier document tests.

#include "app/app_fixture.h"
#include "app/upload_pass.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "models/community.h"
#include "models/company.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/user.h"
#include "models/v_local_config.h"
#include "platform/analytics.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <boost/json.hpp>

// One guid serves as the signed-in site, the receiving site in process() and the default site of
// the on-hand helpers, so their figures refer to the same place.
inline const QString kSupplierSite = QStringLiteral("s-1");

class SupplierFixture
{
public:
    SupplierFixture()
    {
        // The fake analytics layer is in place before the AppStore is built, and box() works only
        // once m_app exists, so the records come last.
        AnalyticsService::setLayer(m_analytics);
        m_app = std::make_unique<AppStore>();
        box("companyBox")
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .name = "Harbour", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(
            SiteFields {.guid = kSupplierSite, .cguid = "c-1", .name = "Main Road", .live = 1, .isSignedIn = true}));
        // A second site that is not signed in, which gives transfers another end.
        box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-2", .cguid = "c-1", .name = "Beachfront", .live = 1}));
        auto user
            = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Mia", .sname = "Jones", .isSignedIn = true});
        user->technician = true;
        box("userBox")->add(user);
        box("localConfigBox")->add(std::make_shared<VLocalConfig>());
        box("communityBox")
            ->add(std::make_shared<Community>(
                CommunityFields {.guid = "sup-1", .name = "Bayside Bakery Supplies", .type = "1", .live = "1"}));
    }
    ~SupplierFixture()
    {
        // Gives queued work 50 ms to finish while the store still exists. The app is then reset by
        // hand, so that it is gone before the analytics layer is cleared; left to member
        // destruction it would go only after this body.
        QTest::qWait(50);
        m_app.reset();
        AnalyticsService::setLayer(nullptr);
    }

    Box* box(const QString& name) { return m_app->box(name); }
    AppStore& app() { return *m_app; }
    BackendFixture& backend() { return m_backend; }
    SupplierOrderBloc& documents() { return service<SupplierOrderBloc>(); }

    // Pass nullopt as cost for a product without one. Name and SKU come from the guid, so "p0" is
    // named "p0" and has the SKU "P0".
    std::shared_ptr<Product> product(const QString& guid, std::optional<double> cost, double vat = 15)
    {
        auto product = std::make_shared<Product>(ProductFields {.guid = guid,
            .name = guid,
            .live = "1",
            .sku = guid.toUpper(),
            .cost = cost,
            .sell = 99.0,
            .vat = vat,
            .type = 1,
            .isPhysical = 1});
        box("productBox")->add(product);
        return product;
    }
    void backendOnhand(const QString& productGuid, double qty, const QString& site = kSupplierSite)
    {
        // The quantity is held as text with one decimal, so 3 is stored as "3.0"; use values with
        // no more than one decimal if they are to be compared exactly.
        m_backend->addRecord("/onhand",
            boost::json::object {{"sguid", site.toStdString()}, {"pguid", productGuid.toStdString()},
                {"onhand", QString::number(qty, 'f', 1).toStdString()}});
    }
    // The stand-in's on hand of a product at a site; -1 without a record.
    double heldOnhand(const QString& productGuid, const QString& site = kSupplierSite)
    {
        // Records without a product or site guid are skipped, and the first match wins. Since -1
        // stands for no record, it cannot be told from a real on hand of -1.
        for (const auto& record : m_backend->records("/onhand")) {
            const auto* p = record.if_contains("pguid");
            const auto* s = record.if_contains("sguid");
            if (p && s && p->as_string() == productGuid.toStdString() && s->as_string() == site.toStdString())
                return QString::fromStdString(std::string(record.at("onhand").as_string())).toDouble();
        }
        return -1;
    }
    // A draft of the type with lines of the given products (quantity 1 each, then `qty`).
    std::shared_ptr<SupplierOrder> draft(qint64 type, const QStringList& products = {}, double qty = 1)
    {
        std::shared_ptr<SupplierOrder> document;
        switch (type) {
        case supplier_document::order:
            document = awaitTask(documents().createSupplierOrder(nullptr));
            break;
        case supplier_document::received:
            document = awaitTask(documents().createSupplierInvoice(nullptr));
            break;
        case supplier_document::return_:
            document = awaitTask(documents().createSupplierReturn(nullptr));
            break;
        // Any type not named above becomes a stock transfer.
        default:
            document = awaitTask(documents().createStockTransfer(nullptr));
            break;
        }
        for (const QString& guid : products) {
            awaitTask(documents().createStockOrderLine(document, guid));
            // A new line already has quantity 1, so the update is made only for another value; the
            // line must be looked up first, because the update works on the line record itself.
            if (qty != 1) {
                const auto line = documents().lineOfProduct(*document, guid);
                awaitTask(documents().updateSupplierOrderLine(
                    std::nullopt, qty, line, std::nullopt, service<ProductBloc>().productByGuid(guid)));
            }
        }
        return document;
    }
    // Completes the document as the stock received editor does: supplier, site, reference, today.
    SupplierProcessOutcome process(const std::shared_ptr<SupplierOrder>& document, bool applyVat = true)
    {
        // Totals are taken from the lines before completion starts and captured by value. With
        // applyVat false, the VAT amount passed on is 0.0 whatever the totals hold, and the same
        // flag goes to completeDocument, so both agree. The supplier is the sup-1 record added by
        // the constructor.
        SupplierOrderBloc& bloc = documents();
        const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(bloc.linesOf(*document));
        return awaitTask(bloc.completeDocument(document, applyVat, [&bloc, document, totals, applyVat]() {
            return bloc.updateSupplierOrder(QStringLiteral("note"), QStringLiteral("INV-1"), 1, QStringLiteral("sup-1"),
                document, money::amount(totals.exclCents), applyVat ? money::amount(totals.vatCents) : 0.0,
                {.date = QDateTime::currentDateTime(), .receivingLocationGuid = kSupplierSite});
        }));
    }
    void uploadPass() { awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>())); }
    // Counts only requests whose method matches exactly, so PUT or GET requests to the same path
    // are left out unless asked for.
    int requestCount(const QString& path, const QByteArray& method = "POST")
    {
        int n = 0;
        for (const auto& request : m_backend->requestsTo(path))
            n += request.request.method == method ? 1 : 0;
        return n;
    }

private:
    // Members are destroyed in reverse order, so the backend and the fake analytics declared here
    // outlive the app store that may still use them.
    std::shared_ptr<FakeAnalytics> m_analytics = std::make_shared<FakeAnalytics>();
    BackendFixture m_backend;
    std::unique_ptr<AppStore> m_app;
};

// Keeps the order and any repeated keys of the form, so a test can check both.
inline QStringList keysOf(const TextPairs& form)
{
    QStringList keys;
    for (const auto& pair : form)
        keys << pair.first;
    return keys;
}

// Returns the first value for the key. The "<absent>" marker keeps a key that was never sent apart
// from one sent with an empty value.
inline QString formOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}
