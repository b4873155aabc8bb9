/*
 * Sets up a searchable dropdown as a product filter: the loader's products become labelled entries
 * valued by guid, and the choice is passed on as a guid or as no filter. The constructor only
 * hands these settings to the base class, which runs them.
 */
#include "components/v_dropdown_product_select.h"

#include "components/v_palette.h"
#include "flows/display_helpers.h"
#include "models/product.h"

namespace {

SearchableDropdownSettings productSettings(
    VProductSelectLoader loader, std::function<void(const std::optional<QString>&)> onChanged)
{
    SearchableDropdownSettings settings;
    settings.hint = QStringLiteral("All Products");
    settings.futureRequest = [loader]() -> QCoro::Task<SearchableDropdownItems> {
        // Without a loader the list is empty and nothing is awaited.
        if (!loader)
            co_return SearchableDropdownItems {};
        const auto products = co_await loader();
        co_return VDropdownProductSelect::entriesOf(products);
    };
    settings.onChanged = [onChanged](const std::optional<QString>& value) {
        if (!onChanged)
            return;
        // The leading "All Products" entry carries no guid: no product filter.
        onChanged(value && !value->isEmpty() ? value : std::nullopt);
    };
    settings.decoration.fill = VPalette::roles().neutralContainer;
    return settings;
}

} // namespace

VDropdownProductSelect::VDropdownProductSelect(
    VProductSelectLoader loader, std::function<void(const std::optional<QString>&)> onChanged, QWidget* parent)
    : SearchableDropdownProduct(productSettings(std::move(loader), std::move(onChanged)), parent)
{ }

SearchableDropdownItems VDropdownProductSelect::entriesOf(const std::vector<std::shared_ptr<Product>>& products)
{
    // Entries keep the loader's order and number, as no product is skipped.
    SearchableDropdownItems entries;
    entries.reserve(qsizetype(products.size()));
    for (const auto& product : products) {
        QString label;
        if (product->type.value_or(0) == 4)
            label = getVariantProductName(nullptr, *product);
        else
            label = product->name.value_or(QString());
        // Applied after both branches, so it covers variants and standard products alike. A
        // missing guid becomes an empty value, which the change handler turns into no filter.
        if (label.isEmpty())
            label = QStringLiteral("Unknown Product");
        entries.append({label, product->guid.value_or(QString()), {}});
    }
    return entries;
}
