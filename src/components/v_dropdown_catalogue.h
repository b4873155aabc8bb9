#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"

#include <QList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Attribute;
class Brand;
class ProductTag;
class TaxType;
class VCategory;

template<typename T> using VCatalogueLoader = std::function<QCoro::Task<std::vector<std::shared_ptr<T>>>()>;
using VCatalogueChanged = std::function<void(const std::optional<QString>&)>;
using VCatalogueAdd = std::function<void(const QString& searchText)>;

// The catalogue pickers: a searchable list of the records the caller's loader gives (no box is
// read here), the pick reported by value, and an "Add" entry where the caller allows one.
class VDropdownCategories : public SearchableDropdown
{
    Q_OBJECT
public:
    VDropdownCategories(const QString& hint, VCatalogueLoader<VCategory> loader, VCatalogueChanged onChanged,
        VCatalogueAdd onAdd, bool allowAdd, QWidget* parent = nullptr);
};

class VDropdownBrands : public SearchableDropdown
{
    Q_OBJECT
public:
    VDropdownBrands(const QString& hint, VCatalogueLoader<Brand> loader, VCatalogueChanged onChanged,
        VCatalogueAdd onAdd, bool allowAdd, QWidget* parent = nullptr);
};

// Each pick is one request to add that tag; the field always shows "Select...".
class VDropdownTags : public SearchableDropdown
{
    Q_OBJECT
public:
    VDropdownTags(VCatalogueLoader<ProductTag> loader, VCatalogueChanged onChanged, VCatalogueAdd onAdd,
        QWidget* parent = nullptr);
};

// Reports the tax type's percentage as plain number text ("15.0").
class VDropdownTax : public SearchableDropdown
{
    Q_OBJECT
public:
    VDropdownTax(
        const QString& hint, VCatalogueLoader<TaxType> loader, VCatalogueChanged onChanged, QWidget* parent = nullptr);
};

class VDropdownAttributes : public SearchableDropdown
{
    Q_OBJECT
public:
    VDropdownAttributes(VCatalogueLoader<Attribute> loader, VCatalogueChanged onChanged,
        SearchableDropdownController* controller, QWidget* parent = nullptr);
};

// The items of a picker: guid values, labels by name; sorted by label (plain code order) when told.
template<typename T> SearchableDropdownItems vNamedItems(const std::vector<std::shared_ptr<T>>& records, bool sorted);
