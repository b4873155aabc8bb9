#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// A chip that opens the list; the card is 300 px wide.
class ChipDropdown : public SearchableDropdown
{
public:
    explicit ChipDropdown(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::chip, settings, parent)
    { }
};
