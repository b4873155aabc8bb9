#pragma once

#include "components/v_record_items.h"
#include "components/v_table.h"

// The company's sites on the settings screen; a tap hands the site to the caller.
class VTableLocations : public VTable
{
    Q_OBJECT

public:
    VTableLocations(
        const QList<VSiteItem>& sites, std::function<void(const VSiteItem&)> onSelect, QWidget* parent = nullptr);
};
