#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// Picks customers; the search goes through the customer records.
class SearchableDropdownCustomerClearable : public SearchableDropdown
{
public:
    explicit SearchableDropdownCustomerClearable(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::customerClearable, settings, parent)
    { }
};
