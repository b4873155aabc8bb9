#pragma once

#include <QString>

// The members of the searchable dropdown family differ only in these points; each member is one row
// of the table in searchable_dropdown_policy.cpp.
enum class SearchableDropdownVariant {
    base,
    product,
    productPromo,
    openProduct,
    clearable,
    clearableProduct,
    customerClearable,
    chip,
    button,
};

struct SearchableDropdownPolicy
{
    enum class Face { field, chip, button };
    enum class Search { local, products, productsWithVariants, customers };
    enum class Pick { chooseAndClose, reportKeepOpen, reportThenClose, closeThenReport };
    enum class Empty { addEntryWhenAllowed, noResult, addEntry, fixedText };
    enum class Placement { fieldWidth, widenedLeft120, fixed300 };

    SearchableDropdownVariant variant;
    Face face;
    bool checksEnabled; // otherwise a tap always opens the card
    bool showsChoice; // otherwise the field always shows the hint
    bool clearButton; // otherwise the right-hand icon is always the arrow
    Search search;
    Pick pick;
    Empty empty;
    const char* emptyText; // for Empty::fixedText
    Placement placement;
    bool acceptsController; // a controller may come from outside
};

const SearchableDropdownPolicy& searchableDropdownPolicy(SearchableDropdownVariant variant);
