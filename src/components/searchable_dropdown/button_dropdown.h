#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

// The "Retrieve Sale" button that opens the list; the card reaches 120 px left of the button.
class ButtonDropdown : public SearchableDropdown
{
public:
    explicit ButtonDropdown(const SearchableDropdownSettings& settings, QWidget* parent = nullptr)
        : SearchableDropdown(SearchableDropdownVariant::button, settings, parent)
    { }
};
