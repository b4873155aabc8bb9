/*
 * Turns loaded customer or supplier records into plain entries for the base picker. The
 * constructor wraps the loader in a coroutine, which awaits the records and passes them to
 * entriesOf to be sorted and labelled.
 */
#include "components/v_dropdown_communities.h"

#include "models/community.h"

#include <algorithm>

namespace {

SearchableDropdownFutureRequest entriesFrom(VCommunityLoader loader)
{
    return [loader]() -> QCoro::Task<SearchableDropdownItems> {
        // An empty loader gives an empty list.
        if (!loader)
            co_return SearchableDropdownItems {};
        std::vector<std::shared_ptr<Community>> records = co_await loader();
        co_return VDropdownCommunities::entriesOf(std::move(records));
    };
}

} // namespace

VDropdownCommunities::VDropdownCommunities(
    const QString& hintText, VCommunityLoader futureRequest, VPickerChanged onChanged, bool isEnabled, QWidget* parent)
    : VDropdownPicker(
        hintText, entriesFrom(std::move(futureRequest)), std::move(onChanged), isEnabled, Face::followsEnabled, parent)
{ }

SearchableDropdownItems VDropdownCommunities::entriesOf(std::vector<std::shared_ptr<Community>> records)
{
    // An entry that names no customer ("All Customers") is no name among the others: it stays first.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        // A missing guid counts the same as an empty one.
        const bool aNone = a->guid.value_or(QString()).isEmpty();
        const bool bNone = b->guid.value_or(QString()).isEmpty();
        if (aNone != bNone)
            return aNone;
        // Two entries without a guid compare as equal and keep their loaded order. The others go
        // by character code, so "Zed" comes before "adam".
        return !aNone && a->name.value_or(QString()) < b->name.value_or(QString());
    });
    SearchableDropdownItems entries;
    entries.reserve(qsizetype(records.size()));
    for (const auto& record : records) {
        // The "Unknown" label is chosen after sorting, so nameless records stand ahead of the
        // named ones, not under U.
        const QString name = record->name.value_or(QString());
        entries.append(VDropdownPicker::plainEntry(
            name.isEmpty() ? QStringLiteral("Unknown") : name, record->guid.value_or(QString())));
    }
    return entries;
}
