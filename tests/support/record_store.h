#pragma once

#include "blocs/bloc.h"
#include "models/record_adapters.h"
#include "store/box_set.h"
#include "store/store.h"
#include "support/temp_store.h"

#include <memory>

// A store in the folder with every record box open, set as the store the services bind.
inline std::unique_ptr<Store> openRecordStore(const QString& folder)
{
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    auto store = Store::open(folder, registry);
    await(openBoxes(*store, recordBoxNames()));
    setLocalStore(store.get());
    return store;
}
