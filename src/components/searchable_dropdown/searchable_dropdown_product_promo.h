#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// Picks products one after another for a promotion: each pick is reported and the card stays open.
class SearchableDropdownProductPromo : public SearchableDropdown
{
public:
    explicit SearchableDropdownProductPromo(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::productPromo, settings, parent)
    { }
};
