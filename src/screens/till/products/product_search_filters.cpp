/*
 * Answers the text searches of searchable dropdowns with lists of guids. When a product bloc is
 * registered, a product search goes to the product search index; otherwise it falls back to the
 * shared filter function, as the search with variants does throughout. Customer searches ask the
 * community bloc or, without one, the shared filter. One filter object serves the whole process.
 */
#include "screens/till/products/product_search_filters.h"

#include "blocs/community_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "flows/list_filters.h"
#include "flows/till/product_search_index.h"
#include "models/community.h"

namespace {

// A std::logic_error from the registry counts as "no such service", so a search falls back to the
// shared filters.
template<class T> bool searchHasService()
{
    try {
        return ServiceRegistry::current().has<T>();
    } catch (const std::logic_error&) {
        return false;
    }
}

// A product without a guid adds an empty string, so the result keeps the length and order of the
// input.
QStringList searchGuidsOf(const std::vector<std::shared_ptr<Product>>& products)
{
    QStringList guids;
    for (const auto& p : products)
        guids.append(p->guid.value_or(QString()));
    return guids;
}

class IndexedRecordFilters : public SearchableDropdownRecordFilters
{
public:
    QStringList filterProducts(const QString& text) override
    {
        if (searchHasService<ProductBloc>())
            return ProductSearchIndex::current().matchingGuids(text);
        QStringList guids;
        ::filterProducts(
            HelperContext(), [&](auto found) { guids = searchGuidsOf(found); }, text);
        return guids;
    }
    QStringList filterProductsWithVariants(const QString& text) override
    {
        QStringList guids;
        ::filterProductsWithVariants(
            HelperContext(), [&](auto found) { guids = searchGuidsOf(found); }, text);
        return guids;
    }
    QStringList filterCustomers(const QString& text) override
    {
        QStringList guids;
        // One collector serves both sources, so guids come out alike from either.
        auto take = [&](const std::vector<std::shared_ptr<Community>>& found) {
            for (const auto& c : found)
                guids.append(c->guid.value_or(QString()));
        };
        if (searchHasService<CommunityBloc>())
            take(service<CommunityBloc>().filterCustomers(text));
        else
            ::filterCustomers(HelperContext(), take, text);
        return guids;
    }
};

} // namespace

void installProductSearchFilters()
{
    // Made on the first call and kept, so each further till screen installs the same object again.
    static const auto filters = std::make_shared<IndexedRecordFilters>();
    SearchableDropdownController::setDefaultRecordFilters(filters);
}
