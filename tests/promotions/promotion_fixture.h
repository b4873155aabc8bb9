#pragma once

// The real services over a temporary store, a signed-in company and site, and the stand-in.

#include "app/app_fixture.h"
#include "models/company.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "models/site.h"
#include "platform/analytics.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>
#include <boost/json.hpp>

class PromotionFixture
{
public:
    PromotionFixture()
    {
        // Set before the store is built, so that events raised during its start already reach the
        // fake.
        AnalyticsService::setLayer(m_analytics);
        m_app = std::make_unique<AppStore>(m_storeDir.path());
        box("companyBox")
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .name = "Harbour", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(
            SiteFields {.guid = "s-1", .cguid = "c-1", .name = "Main Road", .isSignedIn = true}));
        // A second site of the same company, not signed in, for promotions that name several
        // sites.
        box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-2", .cguid = "c-1", .name = "Beachfront"}));
    }
    ~PromotionFixture()
    {
        // Detached work that a screen's health check started (the upload pass) ends while the
        // services are still there.
        QTest::qWait(300);
        // The store goes first, while the analytics layer it may still call is in place.
        m_app.reset();
        AnalyticsService::setLayer(nullptr);
    }

    Box* box(const QString& name) { return m_app->box(name); }
    // The till closed and started again on the same store.
    void restart()
    {
        // The old store is closed before the new one is built; assigning directly would have both
        // open on one directory for a moment.
        m_app.reset();
        m_app = std::make_unique<AppStore>(m_storeDir.path());
    }
    AppStore& app() { return *m_app; }
    BackendFixture& backend() { return m_backend; }
    FakeAnalytics& analytics() { return *m_analytics; }

    std::shared_ptr<Product> product(const QString& guid, double sell, const QString& name = {})
    {
        auto product = std::make_shared<Product>(ProductFields {.guid = guid,
            .name = name.isEmpty() ? guid : name,
            .live = "1",
            .sku = guid.toUpper(),
            .sell = sell,
            .type = 1});
        box("productBox")->add(product);
        return product;
    }
    // A promotion as the backend keeps it.
    void backendPromotion(boost::json::object record) { m_backend->addRecord("/promotions", std::move(record)); }
    void backendRow(const QString& promotion, const QString& product, double percentage, const QString& guid = {})
    {
        boost::json::object row {{"promotion_id", promotion.toStdString()}, {"product_id", product.toStdString()},
            {"discount_percentage", percentage}, {"discount_value", 0.0}};
        // Without a guid the row gets one made of both keys: promotion "b" and product "p1" give
        // "b-p1".
        row["guid"] = (guid.isEmpty() ? promotion + QLatin1Char('-') + product : guid).toStdString();
        m_backend->addRecord("/product_promotions", std::move(row));
    }

private:
    std::shared_ptr<FakeAnalytics> m_analytics = std::make_shared<FakeAnalytics>();
    QTemporaryDir m_storeDir;
    BackendFixture m_backend;
    // Declared last and so destroyed first, before the directory and the backend.
    std::unique_ptr<AppStore> m_app;
};

// First value under the key. The marker tells a key that was not sent from one sent with an empty
// value.
inline QString formOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}
