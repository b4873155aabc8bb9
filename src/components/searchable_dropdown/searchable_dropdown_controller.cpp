/*
 * Holds the data behind a dropdown: all loaded entries in m_items, the part to show in
 * m_filteredItems, the selection and the load status. A load fills both lists; a search then
 * derives the shown list from m_items, either at once by label or after a delay through record
 * filters. The setters emit a signal on each call, which is how an open card follows along.
 */
#include "components/searchable_dropdown/searchable_dropdown_controller.h"

#include "components/searchable_dropdown/extensions/custom_string_extension.h"

#include <QDebug>
#include <QSet>
#include <QWidget>

namespace {
// One default shared by the controllers, empty until setDefaultRecordFilters is called.
std::shared_ptr<SearchableDropdownRecordFilters>& defaultFilters()
{
    static std::shared_ptr<SearchableDropdownRecordFilters> filters;
    return filters;
}
} // namespace

QString toString(SearchableDropdownStatus status)
{
    switch (status) {
    case SearchableDropdownStatus::initial:
        return QStringLiteral("SearchableDropdownStatus.initial");
    case SearchableDropdownStatus::busy:
        return QStringLiteral("SearchableDropdownStatus.busy");
    case SearchableDropdownStatus::loaded:
        return QStringLiteral("SearchableDropdownStatus.loaded");
    }
    return {};
}

SearchableDropdownController::SearchableDropdownController(QObject* parent)
    : QObject(parent)
{
    // Starting a running timer begins the delay anew, so only the last text of a quick series is
    // searched.
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(recordSearchDelayMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, &SearchableDropdownController::runRecordSearch);
}

SearchableDropdownController::~SearchableDropdownController() = default;

void SearchableDropdownController::setDefaultRecordFilters(std::shared_ptr<SearchableDropdownRecordFilters> filters)
{
    defaultFilters() = std::move(filters);
}

void SearchableDropdownController::setRecordFilters(std::shared_ptr<SearchableDropdownRecordFilters> filters)
{
    m_recordFilters = std::move(filters);
}

void SearchableDropdownController::setField(QWidget* field)
{
    m_field = field;
    // Lets runRecordSearch tell a field that has gone from a controller that was never given one.
    m_hasField = field != nullptr;
}

// A missing list and an empty one differ: the card shows its loading page for the first and its
// add entry or message for the second.
void SearchableDropdownController::setFilteredItems(std::optional<SearchableDropdownItems> items)
{
    m_filteredItems = std::move(items);
    Q_EMIT filteredItemsChanged();
}

void SearchableDropdownController::setSelection(std::optional<SearchableDropdownMenuItem> selection)
{
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void SearchableDropdownController::setLoadStatus(SearchableDropdownStatus status)
{
    m_loadStatus = status;
    Q_EMIT loadStatusChanged(status);
}

// Runs up to the await in the caller's turn, so busy is reported at once. Without a request the
// status stays as it was.
QCoro::Task<void> SearchableDropdownController::getItemsWithFutureRequest()
{
    if (!m_futureRequest)
        co_return;
    setLoadStatus(SearchableDropdownStatus::busy);
    // The controller may be destroyed during the await. The result is therefore held in a local,
    // and no member is touched afterwards until this pointer has been checked.
    QPointer<SearchableDropdownController> self(this);
    SearchableDropdownItems result;
    try {
        result = co_await m_futureRequest();
    } catch (const std::exception& error) {
        // Left busy with nothing loaded: the next opening asks again.
        qWarning().noquote() << "Error loading dropdown entries:" << error.what();
        co_return;
    } catch (...) {
        qWarning().noquote() << "Error loading dropdown entries: unknown error";
        co_return;
    }
    if (!self)
        co_return;
    // Stored before the signals go out, so a listener that searches finds the new entries. The
    // status comes last, when the list is already in place.
    m_items = result;
    setFilteredItems(result);
    setLoadStatus(SearchableDropdownStatus::loaded);
}

QCoro::Task<void> SearchableDropdownController::getItemsWithPaginatedRequest(bool isNewSearch)
{
    Q_UNUSED(isNewSearch);
    // No dropdown pages its entries; the hook stays for a loader that will.
    if (!m_paginatedRequest)
        co_return;
    co_return;
}

void SearchableDropdownController::fillSearchedList(const QString& text)
{
    if (text.isEmpty()) {
        // Restores the full list, or the missing one if nothing has been loaded.
        setFilteredItems(m_items);
        return;
    }
    // The text and each label go through the same replacement, so both are compared in one form.
    const QString needle = replaceTurkishChars(text);
    SearchableDropdownItems found;
    for (const SearchableDropdownMenuItem& item : m_items.value_or(SearchableDropdownItems {})) {
        if (replaceTurkishChars(item.label).contains(needle))
            found.append(item);
    }
    setFilteredItems(found);
}

void SearchableDropdownController::fillRecordSearchedList(RecordSearch search, const QString& text)
{
    // Stopping first matters for empty text too: a search still waiting would otherwise replace
    // the restored list.
    m_searchDebounce.stop();
    if (text.isEmpty()) {
        setFilteredItems(m_items);
        return;
    }
    m_pendingSearch = search;
    m_pendingText = text;
    m_searchDebounce.start();
}

void SearchableDropdownController::runRecordSearch()
{
    if (m_hasField && !m_field)
        return;
    // The controller's own filters win over the default. They are looked up when the search runs,
    // so filters registered after the typing still count, and the local copy keeps them alive
    // during the call.
    const std::shared_ptr<SearchableDropdownRecordFilters> filters
        = m_recordFilters ? m_recordFilters : defaultFilters();
    QStringList guids;
    if (filters) {
        switch (m_pendingSearch) {
        case RecordSearch::products:
            guids = filters->filterProducts(m_pendingText);
            break;
        case RecordSearch::productsWithVariants:
            guids = filters->filterProductsWithVariants(m_pendingText);
            break;
        case RecordSearch::customers:
            guids = filters->filterCustomers(m_pendingText);
            break;
        }
    } else {
        qWarning().noquote() << "Error searching dropdown records: no record filters registered";
    }
    // With no filters this set is empty, and so is the shown list. Entries match by value and keep
    // the order of m_items, not that of the search result; ids without a loaded entry are ignored.
    const QSet<QString> matching(guids.cbegin(), guids.cend());
    SearchableDropdownItems kept;
    for (const SearchableDropdownMenuItem& item : m_items.value_or(SearchableDropdownItems {})) {
        if (matching.contains(item.value))
            kept.append(item);
    }
    setFilteredItems(kept);
}

// Cancels a waiting record search and nothing more: entries and selection stay, and the object is
// not deleted.
void SearchableDropdownController::dispose()
{
    m_searchDebounce.stop();
}
