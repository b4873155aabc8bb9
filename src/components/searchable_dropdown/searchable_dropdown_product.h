#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// Picks one product; the search goes through the product records.
class SearchableDropdownProduct : public SearchableDropdown
{
public:
    explicit SearchableDropdownProduct(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::product, settings, parent)
    { }
};
