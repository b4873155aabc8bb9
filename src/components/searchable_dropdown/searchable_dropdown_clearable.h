#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// Picks actions: a pick is reported, the field keeps showing its hint, an empty list offers to add.
class SearchableDropdownClearable : public SearchableDropdown
{
public:
    explicit SearchableDropdownClearable(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::clearable, settings, parent)
    { }
};
