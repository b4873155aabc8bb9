#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// Picks products and variants one after another for a supplier document; the card stays open.
class SearchableDropdownOpenProduct : public SearchableDropdown
{
public:
    explicit SearchableDropdownOpenProduct(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::openProduct, settings, parent)
    { }
};
