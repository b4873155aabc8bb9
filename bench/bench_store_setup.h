#pragma once

// What the benchmarks that drive the services share: a store on a temporary folder with every
// record box open, installed as the process's store, with a signed-in company, site and user.

#include "blocs/bloc.h"
#include "blocs/screen_context.h"
#include "flows/till/product_selection.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

struct SignedInBenchStore
{
    // A benchmark against a backend's records signs in to that backend's company and store.
    explicit SignedInBenchStore(const QString& company = QStringLiteral("c-1"),
        const QString& site = QStringLiteral("s-1"), const QString& siteName = {})
    {
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        store = Store::open(dir.path() + QStringLiteral("/store"), registry);
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        setLocalStore(store.get());
        store->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = company, .isSignedIn = true}));
        store->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = site,
                .name = siteName.isEmpty() ? std::nullopt : std::optional<QString>(siteName),
                .isSignedIn = true}));
        // A technician skips the session check, which would otherwise call the backend.
        auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
        user->technician = true;
        store->box(QStringLiteral("userBox"))->add(user);
    }

    QTemporaryDir dir;
    std::unique_ptr<Store> store;
};

// A selection screen with nothing to show: product selection runs without a window or a network.
class BenchSelectionScreen : public ProductSelectionScreen
{
public:
    ScreenContext& screenContext() override { return m_context; }
    std::shared_ptr<ConnectionContext> connectionContext() override { return nullptr; }
    void showVariantSelectionModal(
        std::shared_ptr<Product>, std::vector<std::shared_ptr<Product>>, OnVariantChosen) override
    { }

private:
    DetachedScreenContext m_context;
};

inline QString benchProductGuid(int i)
{
    return QStringLiteral("product-%1").arg(i);
}

inline QString benchBarcodeText(int i)
{
    return QStringLiteral("6%1").arg(i, 12, 10, QLatin1Char('0'));
}
