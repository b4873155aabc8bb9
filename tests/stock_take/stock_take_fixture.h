#pragma once

// The real services over a temporary store with a signed-in company and site, and the stand-in,
// for the stock-take tests.

#include "app/app_fixture.h"
#include "app/upload_pass.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "models/company.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/site.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/v_local_config.h"
#include "platform/analytics.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <boost/json.hpp>

// The guid of the site seeded as signed in, and the default for the stock helpers, so a test names
// a site only when it means another one.
inline const QString kSite = QStringLiteral("s-1");

class StockTakeFixture
{
public:
    StockTakeFixture()
    {
        // Set before the store is built, so that anything reported while it starts already reaches
        // the fake.
        AnalyticsService::setLayer(m_analytics);
        m_app = std::make_unique<AppStore>();
        box("companyBox")
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .name = "Harbour", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(
            SiteFields {.guid = kSite, .cguid = "c-1", .name = "Main Road", .isSignedIn = true}));
        // A second site of the same company, not signed in, for stock that must stay apart from
        // kSite's.
        box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-2", .cguid = "c-1", .name = "Beachfront"}));
        box("localConfigBox")->add(std::make_shared<VLocalConfig>());
    }
    ~StockTakeFixture()
    {
        QTest::qWait(100);
        m_app.reset();
        AnalyticsService::setLayer(nullptr);
    }

    Box* box(const QString& name) { return m_app->box(name); }
    AppStore& app() { return *m_app; }
    BackendFixture& backend() { return m_backend; }
    StockTakeBloc& takes() { return service<StockTakeBloc>(); }

    // Fills only what the caller left unset: product("flour") is named "flour" with sku "FLOUR".
    // The guid argument replaces any guid in the fields.
    std::shared_ptr<Product> product(const QString& guid, ProductFields fields = {})
    {
        fields.guid = guid;
        if (!fields.name)
            fields.name = guid;
        if (!fields.live)
            fields.live = QStringLiteral("1");
        if (!fields.sku)
            fields.sku = guid.toUpper();
        if (!fields.type)
            fields.type = 1;
        if (!fields.isPhysical)
            fields.isPhysical = 1;
        auto product = std::make_shared<Product>(fields);
        box("productBox")->add(product);
        return product;
    }
    // A level as the backend writes it: one decimal when that is exact, else every digit, so
    // that the stand-in holds the very figure the till does.
    static QString levelText(double qty)
    {
        // 2.5 reads back equal from "2.5" and is kept; 0.125 does not survive one decimal, so it
        // goes out as "0.125".
        const QString one = QString::number(qty, 'f', 1);
        return one.toDouble() == qty ? one : QString::number(qty, 'g', 15);
    }
    // The site's stock on hand as the download stores it (the backend's, so marked sent), and the
    // same record on the stand-in.
    std::shared_ptr<Onhand> onhand(const QString& productGuid, double qty, const QString& site = kSite)
    {
        auto record
            = std::make_shared<Onhand>(OnhandFields {.sguid = site, .productGuid = productGuid, .onhandQty = qty});
        record->isUploaded = true;
        record->isSynced = true;
        box("onhandBox")->add(record);
        // Sent as text through levelText, so 5 is held as "5.0", which is what backendOnhand then
        // returns.
        m_backend->addRecord("/onhand",
            boost::json::object {{"sguid", site.toStdString()}, {"pguid", productGuid.toStdString()},
                {"onhand", levelText(qty).toStdString()}});
        return record;
    }
    // Gives the first match, or null when the site has no record of the product.
    std::shared_ptr<Onhand> storedOnhand(const QString& productGuid, const QString& site = kSite)
    {
        for (const auto& record : box("onhandBox")->valuesAs<Onhand>()) {
            if (record->productGuid == productGuid && record->sguid == site)
                return record;
        }
        return nullptr;
    }
    // The stand-in's on hand of a product at the site, as text.
    QString backendOnhand(const QString& productGuid, const QString& site = kSite)
    {
        for (const auto& record : m_backend->records("/onhand")) {
            const auto* p = record.if_contains("pguid");
            const auto* s = record.if_contains("sguid");
            if (p && s && p->as_string() == productGuid.toStdString() && s->as_string() == site.toStdString())
                return QString::fromStdString(std::string(record.at("onhand").as_string()));
        }
        return QStringLiteral("<none>");
    }
    // Returns only when the pass has ended, so its effects can be checked on the next line.
    void uploadPass() { awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>())); }

private:
    std::shared_ptr<FakeAnalytics> m_analytics = std::make_shared<FakeAnalytics>();
    BackendFixture m_backend;
    std::unique_ptr<AppStore> m_app;
};

// The first value under the key; "<absent>" tells a key that was not sent from one sent empty.
inline QString formOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}
