#pragma once

// A store with every record box open, a signed-in company and site, and the stand-in backend.

#include "blocs/bloc.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "store/store.h"
#include "support/backend_fixture.h"
#include "support/record_store.h"
#include "support/temp_store.h"

#include <QtTest>

class CatalogueFixture
{
public:
    explicit CatalogueFixture(bool signedIn = true)
    {
        m_store = openRecordStore(m_temp.folder() + "/records");
        if (signedIn) {
            box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
            box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        }
    }
    ~CatalogueFixture() { setLocalStore(nullptr); }

    Box* box(const QString& name) { return m_store->box(name); }
    // The till closed and started again on the same store (services made after it bind anew).
    void restart()
    {
        setLocalStore(nullptr);
        m_store.reset();
        m_store = openRecordStore(m_temp.folder() + "/records");
    }
    Store& store() { return *m_store; }
    BackendFixture& backend() { return m_backend; }
    // The decoded form of the last request to the path.
    TextPairs lastForm(const QString& path) const { return m_backend.last(path).form; }
    QByteArray lastMethod(const QString& path) const { return m_backend.last(path).request.method; }

private:
    BackendFixture m_backend;
    TempStore m_temp;
    std::unique_ptr<Store> m_store;
};

inline QStringList keysOf(const TextPairs& form)
{
    QStringList keys;
    for (const auto& [key, value] : form)
        keys << key;
    return keys;
}

inline QString valueOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}
