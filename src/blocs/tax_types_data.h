#pragma once

#include <span>

// One built-in tax type, as the table lists it. Dates are local "yyyy-MM-dd HH:mm:ss"; an empty
// updated text means no `updatedAt`.
struct TaxTypeRow
{
    int id;
    const char* countryCode;
    const char* name;
    const char* abbreviation;
    int noTax;
    double percentage;
    const char* createdAt;
    const char* updatedAt;
};

// The 314 built-in tax types in ascending id order (ids 1 to 315; 291 is not used).
std::span<const TaxTypeRow> builtInTaxTypes();
