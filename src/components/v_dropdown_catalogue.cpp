/*
 * Ready-made searchable dropdowns for categories, brands, tags, tax types and attributes, which
 * differ in their loader, their sorting and whether new entries can be added. Each constructor
 * packs its arguments into settings for the SearchableDropdown base, with the loader wrapped as a
 * request. When called, the request awaits the loader and turns the records into items, so nothing
 * is loaded by building the settings.
 */
#include "components/v_dropdown_catalogue.h"

#include <QLabel>

#include "components/v_palette.h"
#include "models/attribute.h"
#include "models/brand.h"
#include "models/product_tag.h"
#include "models/tax_type.h"
#include "models/v_category.h"
#include "rules/price_math.h"

#include <algorithm>

// Null records are skipped, while a missing name or guid becomes an empty string rather than
// dropping the record.
template<typename T> SearchableDropdownItems vNamedItems(const std::vector<std::shared_ptr<T>>& records, bool sorted)
{
    SearchableDropdownItems items;
    for (const auto& record : records) {
        if (record)
            items.append({record->name.value_or(QString()), record->guid.value_or(QString()), {}});
    }
    // Compares by code unit, so capitals come before small letters ("Zinc" before "apple");
    // stable, so records with equal names keep the loader's order.
    if (sorted)
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    return items;
}

// The template body is in this source file, so other sources can link only against the types
// listed here; a new record type needs its own line.
template SearchableDropdownItems vNamedItems(const std::vector<std::shared_ptr<VCategory>>&, bool);
template SearchableDropdownItems vNamedItems(const std::vector<std::shared_ptr<Brand>>&, bool);
template SearchableDropdownItems vNamedItems(const std::vector<std::shared_ptr<ProductTag>>&, bool);
template SearchableDropdownItems vNamedItems(const std::vector<std::shared_ptr<Attribute>>&, bool);

namespace {

// The loads are coroutines of their own, their inputs copied into their frames: the dropdown that
// holds the request may go while the loader waits.
template<typename T> QCoro::Task<SearchableDropdownItems> loadNamed(VCatalogueLoader<T> loader, bool sorted)
{
    if (!loader)
        co_return SearchableDropdownItems {};
    const auto records = co_await loader();
    co_return vNamedItems(records, sorted);
}

template<typename T> SearchableDropdownFutureRequest named(VCatalogueLoader<T> loader, bool sorted)
{
    // Hands copies to a separate coroutine instead of being one itself: a coroutine lambda would
    // read its captures from the closure object, which may be gone after the wait.
    return [loader, sorted] { return loadNamed<T>(loader, sorted); };
}

QCoro::Task<SearchableDropdownItems> loadTaxTypes(VCatalogueLoader<TaxType> loader)
{
    SearchableDropdownItems items;
    if (!loader)
        co_return items;
    const auto types = co_await loader();
    for (const auto& type : types) {
        // The item's value is the rate as text, not the guid: a type named VAT at 15 reports
        // "15.0", and a missing rate counts as 0.
        const QString value = PriceMath::plainNumber(type->percentage.value_or(0.0));
        const QString name = type->name.value_or(QString());
        // Searched by "15.0 - VAT", shown as "15.0% - VAT".
        const QString shown = value + QStringLiteral("% - ") + name;
        items.append({value + QStringLiteral(" - ") + name, value, [shown](QWidget* parent) -> QWidget* {
                          auto* label = new QLabel(shown, parent);
                          label->setObjectName(QStringLiteral("taxItemText"));
                          return label;
                      }});
    }
    co_return items;
}

SearchableDropdownSettings settingsFor(const QString& hint, SearchableDropdownFutureRequest request,
    VCatalogueChanged onChanged, VCatalogueAdd onAdd, bool allowAdd)
{
    SearchableDropdownSettings settings;
    settings.hint = hint;
    settings.futureRequest = std::move(request);
    settings.onChanged = std::move(onChanged);
    settings.showAddNew = allowAdd;
    // Set even for dropdowns that allow no adding, so an empty callback has to be tested for when
    // this runs.
    settings.onAddNew = [onAdd](const QString& text) {
        if (onAdd)
            onAdd(text);
    };
    settings.decoration.fill = VPalette::roles().tertiaryContainer;
    return settings;
}

} // namespace

VDropdownCategories::VDropdownCategories(const QString& hint, VCatalogueLoader<VCategory> loader,
    VCatalogueChanged onChanged, VCatalogueAdd onAdd, bool allowAdd, QWidget* parent)
    : SearchableDropdown(
        settingsFor(hint, named(std::move(loader), true), std::move(onChanged), std::move(onAdd), allowAdd), parent)
{ }

VDropdownBrands::VDropdownBrands(const QString& hint, VCatalogueLoader<Brand> loader, VCatalogueChanged onChanged,
    VCatalogueAdd onAdd, bool allowAdd, QWidget* parent)
    : SearchableDropdown(
        settingsFor(hint, named(std::move(loader), true), std::move(onChanged), std::move(onAdd), allowAdd), parent)
{ }

VDropdownTags::VDropdownTags(
    VCatalogueLoader<ProductTag> loader, VCatalogueChanged onChanged, VCatalogueAdd onAdd, QWidget* parent)
    : SearchableDropdown(SearchableDropdownVariant::clearable,
        settingsFor(tr("Select..."), named(std::move(loader), false), std::move(onChanged), std::move(onAdd), true),
        parent)
{ }

VDropdownTax::VDropdownTax(
    const QString& hint, VCatalogueLoader<TaxType> loader, VCatalogueChanged onChanged, QWidget* parent)
    : SearchableDropdown(settingsFor(
                             hint, [loader] { return loadTaxTypes(loader); }, std::move(onChanged), {}, false),
        parent)
{ }

VDropdownAttributes::VDropdownAttributes(VCatalogueLoader<Attribute> loader, VCatalogueChanged onChanged,
    SearchableDropdownController* controller, QWidget* parent)
    : SearchableDropdown(
        [&] {
            // The settings have to be complete before the base constructor receives them, so the
            // controller is put in by a lambda called on the spot.
            auto settings
                = settingsFor(tr("Select..."), named(std::move(loader), false), std::move(onChanged), {}, false);
            settings.controller = controller;
            return settings;
        }(),
        parent)
{ }
