/*
 * Gives a sale test a temporary record store, its own service registry and the screen-side doubles
 * that a product selection talks to. SaleFixture makes its registry the current one while it lives
 * and clears it at the end, so two fixtures must not overlap. Tests seed records with product()
 * and component(), drive the services, then read the outcome through openBasket(), lines() and
 * lineOf(), which ask the basket service afresh on each call. FakeSelectionScreen hands the
 * selection code a FakeTillConnection, whose online flag keeps what was last reported.
 */
#pragma once

// A store with every record box open, a signed-in company, site and user (a technician, so
// "Allow Sale" holds), the sale services in a registry of their own, and the stand-in backend.

#include "backend/connection_context.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "flows/till/product_selection.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/support_messenger.h"
#include "store/store.h"
#include "support/backend_fixture.h"
#include "support/record_store.h"
#include "support/temp_store.h"

#include <QtTest>
#include <cmath>

class SaleFixture
{
public:
    explicit SaleFixture(bool signedIn = true)
    {
        m_store = openRecordStore(m_temp.folder() + "/records");
        if (signedIn) {
            box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
            box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
            auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
            // Set before add(), so the record enters the box already carrying it.
            user->technician = true;
            box("userBox")->add(user);
        }
        // All four are registered before the registry becomes current, so a lookup through it
        // finds the full set.
        m_services.add<ProductBloc>();
        m_services.add<TenderBloc>();
        m_services.add<BasketBloc>();
        m_services.add<OnhandBloc>();
        ServiceRegistry::setCurrent(&m_services);
    }
    ~SaleFixture()
    {
        // Both process-wide pointers are cleared while the members still exist; otherwise they
        // would outlast the registry and the store.
        ServiceRegistry::setCurrent(nullptr);
        setLocalStore(nullptr);
    }

    Box* box(const QString& name) { return m_store->box(name); }
    BasketBloc& baskets() { return m_services.get<BasketBloc>(); }
    TenderBloc& tenders() { return m_services.get<TenderBloc>(); }
    BackendFixture& backend() { return m_backend; }
    DetachedScreenContext& context() { return m_context; }
    Store& store() { return *m_store; }
    ServiceRegistry& services() { return m_services; }

    // The guid also serves as name and, in capitals, as sku: "tea-1" gets sku "TEA-1". Passing
    // nullopt for sell stores a product without a price, which differs from 0.0.
    std::shared_ptr<Product> product(const QString& guid, std::optional<double> sell, qint64 type = 1,
        std::optional<QString> parent = std::nullopt, std::optional<double> cost = 0.0)
    {
        auto p = std::make_shared<Product>(ProductFields {.guid = guid,
            .name = guid,
            .live = "1",
            .sku = guid.toUpper(),
            .cost = cost,
            .sell = sell,
            .vat = 15.0,
            .tax = "t-15",
            .parent = parent,
            .type = type});
        box("productBox")->add(p);
        return p;
    }
    // The row's guid is built from both ends, so "meal" and "chips" give "meal-chips"; a repeated
    // pair adds a second row with the same guid.
    std::shared_ptr<Composite> component(const QString& parent, const QString& product, std::optional<double> qty)
    {
        auto row = std::make_shared<Composite>(
            CompositeFields {.guid = parent + "-" + product, .parentGuid = parent, .qty = qty, .productGuid = product});
        box("compositeBox")->add(row);
        return row;
    }
    std::shared_ptr<Basket> openBasket() { return awaitTask(baskets().getMostRecentBasket(m_context)); }
    std::vector<std::shared_ptr<BasketLine>> lines() { return baskets().linesOf(*openBasket()); }
    // A product can be in the basket both on its own and inside a composite. The flag picks which:
    // false matches lines without a parent, true those with one. The first match is returned, or
    // null if there is none.
    std::shared_ptr<BasketLine> lineOf(const QString& productGuid, bool component = false)
    {
        for (const auto& line : lines()) {
            if (line->productGuid == productGuid && line->parent.has_value() == component)
                return line;
        }
        return nullptr;
    }

private:
    // Members are destroyed in reverse order: the services go before the store, and the store
    // before its temporary folder.
    BackendFixture m_backend;
    TempStore m_temp;
    std::unique_ptr<Store> m_store;
    ServiceRegistry m_services;
    DetachedScreenContext m_context;
};

// The till as the health check sees it: shown, with nothing to upload and nobody's session to check.
class FakeTillConnection : public ConnectionContext
{
public:
    bool isScreenShown() const override { return true; }
    QCoro::Task<void> updateConnectionOnline() override
    {
        online = true;
        co_return;
    }
    QCoro::Task<void> updateConnectionOffline() override
    {
        online = false;
        co_return;
    }
    QCoro::Task<void> syncAllData() override { co_return; }
    bool hasStoredUsers() const override { return false; }
    std::optional<SessionUser> signedInUser() const override { return std::nullopt; }
    SupportMessenger& supportMessenger() override { return messenger; }
    void showInvalidSessionModal() override { }

    // Empty until either update runs, so a test can tell "not reported yet" from offline.
    std::optional<bool> online;
    NoSupportMessenger messenger;
};

// The till's side of a selection: the picker answers with a preset choice; the health check is
// the real one; the component download is counted, or run for real when asked.
class FakeSelectionScreen : public ProductSelectionScreen
{
public:
    // Only a reference is kept, so the context must outlive the screen.
    explicit FakeSelectionScreen(ScreenContext& context)
        : m_context(context)
    { }
    ScreenContext& screenContext() override { return m_context; }
    // Answers before returning: with choice {"shirt": "shirt-m"} and three variants, it records
    // "shirt" and 3, then calls onChosen with shirt-m. Without a matching choice the callback is
    // never called.
    void showVariantSelectionModal(std::shared_ptr<Product> product, std::vector<std::shared_ptr<Product>> variants,
        OnVariantChosen onChosen) override
    {
        shown.push_back(product->guid.value_or(QString()));
        offered.push_back(variants.size());
        for (const auto& variant : variants) {
            if (choice.contains(*product->guid) && variant->guid == choice.value(*product->guid)) {
                onChosen(variant);
                return;
            }
        }
    }
    std::shared_ptr<ConnectionContext> connectionContext() override { return connection; }
    QCoro::Task<void> downloadCompositeComponents(QString compositeGuid) override
    {
        // Counted before the optional real download, so the count rises either way.
        ++downloads;
        if (downloadsForReal)
            co_await ProductSelectionScreen::downloadCompositeComponents(compositeGuid);
    }

    QHash<QString, QString> choice; // product with variants -> chosen variant guid
    QStringList shown;
    // Runs parallel to shown: offered[i] is the number of variants for shown[i].
    std::vector<std::size_t> offered;
    int downloads = 0;
    bool downloadsForReal = false;
    std::shared_ptr<FakeTillConnection> connection = std::make_shared<FakeTillConnection>();

private:
    ScreenContext& m_context;
};

// Rounds to whole cents so amounts compare exactly: 0.29 * 100 falls just below 29 in binary, and
// truncation would give 28. An absent value counts as 0.
inline qint64 cents(std::optional<double> value)
{
    return std::llround(value.value_or(0.0) * 100);
}
