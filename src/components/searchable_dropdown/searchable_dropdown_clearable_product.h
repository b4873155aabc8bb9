#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// The till's product search: closes the card, then reports the pick.
class SearchableDropdownClearableProduct : public SearchableDropdown
{
public:
    explicit SearchableDropdownClearableProduct(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::clearableProduct, settings, parent)
    { }
};
