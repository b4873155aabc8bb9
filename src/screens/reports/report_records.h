#pragma once

#include "blocs/bloc.h"
#include "store/box.h"
#include "store/store.h"

#include <memory>
#include <vector>

// The records of a box in box order, as the report pickers offer them.
template<class T> std::vector<std::shared_ptr<T>> reportRecordsOf(const QString& boxName)
{
    std::vector<std::shared_ptr<T>> out;
    if (Box* box = localStore().box(boxName)) {
        box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (auto typed = std::dynamic_pointer_cast<T>(record))
                out.push_back(std::move(typed));
        });
    }
    return out;
}
