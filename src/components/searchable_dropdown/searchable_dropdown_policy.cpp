/*
 * Turns a dropdown variant into a fixed row of behaviour choices, so variants differ by data and
 * not by branches. The rows are filled by position, so the columns must keep the order of the
 * struct's fields. The lookup compares the variant stored in each row, which leaves the row order
 * free except for the first row, the fallback.
 */
#include "components/searchable_dropdown/searchable_dropdown_policy.h"

namespace {
using P = SearchableDropdownPolicy;
using V = SearchableDropdownVariant;

// clang-format off
const SearchableDropdownPolicy policies[] = {
//    variant               face             enabled  choice  clear  search                         pick                      empty                         empty text         placement                   controller
    { V::base,              P::Face::field,  true,    true,   true,  P::Search::local,                P::Pick::chooseAndClose,  P::Empty::addEntryWhenAllowed, "",               P::Placement::fieldWidth,     true  },
    { V::product,           P::Face::field,  false,   true,   true,  P::Search::products,             P::Pick::chooseAndClose,  P::Empty::noResult,           "",                P::Placement::fieldWidth,     false },
    { V::productPromo,      P::Face::field,  false,   false,  false, P::Search::products,             P::Pick::reportKeepOpen,  P::Empty::noResult,           "",                P::Placement::fieldWidth,     false },
    { V::openProduct,       P::Face::field,  false,   false,  false, P::Search::productsWithVariants, P::Pick::reportKeepOpen,  P::Empty::noResult,           "",                P::Placement::fieldWidth,     false },
    { V::clearable,         P::Face::field,  false,   false,  false, P::Search::local,                P::Pick::reportThenClose, P::Empty::addEntry,           "",                P::Placement::fieldWidth,     false },
    { V::clearableProduct,  P::Face::field,  false,   false,  false, P::Search::products,             P::Pick::closeThenReport, P::Empty::addEntryWhenAllowed, "",               P::Placement::fieldWidth,     false },
    { V::customerClearable, P::Face::field,  false,   false,  false, P::Search::customers,            P::Pick::reportThenClose, P::Empty::addEntry,           "",                P::Placement::fieldWidth,     false },
    { V::chip,              P::Face::chip,   false,   false,  false, P::Search::local,                P::Pick::reportThenClose, P::Empty::fixedText,          "No categories",   P::Placement::fixed300,       false },
    { V::button,            P::Face::button, false,   false,  false, P::Search::local,                P::Pick::reportThenClose, P::Empty::fixedText,          "No stored sales", P::Placement::widenedLeft120, false },
};
// clang-format on
} // namespace

// The reference points into a table that lives as long as the program, so callers may keep it. For
// example, chip fails to match the first seven rows and returns the eighth, with its fixed 300
// placement and "No categories" text.
const SearchableDropdownPolicy& searchableDropdownPolicy(SearchableDropdownVariant variant)
{
    // The first match wins, so a second row for the same variant would have no effect.
    for (const SearchableDropdownPolicy& policy : policies) {
        if (policy.variant == variant)
            return policy;
    }
    // Reached when a variant has no row, such as a new enum value not yet added to the table. It
    // then behaves as base: local search, choose and close.
    return policies[0];
}
