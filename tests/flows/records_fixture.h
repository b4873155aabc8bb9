#pragma once

// Every box of the application on a temporary store, set as the local store, with secrets kept
// under a temporary key.

#include "blocs/bloc.h"
#include "models/record_adapters.h"
#include "platform/secret_protector.h"
#include "store/box.h"
#include "store/store.h"
#include "support/temp_store.h"

#include <QTemporaryDir>
#include <memory>

class RecordsFixture
{
public:
    RecordsFixture()
        : m_registry(std::make_shared<AdapterRegistry>())
    {
        registerRecordAdapters(*m_registry);
        SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(m_dir.filePath(QStringLiteral("keys"))));
        open();
    }
    ~RecordsFixture() { setLocalStore(nullptr); }

    QString folder() const { return m_dir.filePath(QStringLiteral("store")); }
    Store& store() { return *m_store; }
    Box& box(const QString& name) { return *m_store->box(name); }

    // The process ends and starts again on the same folder.
    void restart()
    {
        setLocalStore(nullptr);
        m_store.reset();
        open();
    }

    template<class T> std::shared_ptr<T> add(const QString& boxName, std::shared_ptr<T> record)
    {
        box(boxName).add(record);
        return record;
    }

private:
    void open()
    {
        m_store = Store::open(folder(), m_registry);
        for (const QString& name : recordBoxNames())
            await(m_store->openBox(name));
        setLocalStore(m_store.get());
    }

    QTemporaryDir m_dir;
    std::shared_ptr<AdapterRegistry> m_registry;
    std::unique_ptr<Store> m_store;
};
