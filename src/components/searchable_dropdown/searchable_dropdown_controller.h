/*
 * Declares the state a dropdown works with: the ways to get entries, the lists they end up in, the
 * chosen entry and the load status. Entries come from a single request, from a request that takes
 * a page number and a query, or from a record search through the filters object. The lists and the
 * selection are optional, so "nothing there yet" stays distinct from an empty list. Changes go out
 * through the three signals, but the inline setters for items, query and requests store their
 * value silently.
 */
#pragma once

#include "components/searchable_dropdown/searchable_dropdown_menu_item.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

enum class SearchableDropdownStatus { initial, busy, loaded };
QString toString(SearchableDropdownStatus status);

// The record searches of the product and customer dropdowns. The organisation services provide them;
// each returns the guids of the records that match the text.
class SearchableDropdownRecordFilters
{
public:
    // Virtual, so an implementation can be destroyed through a pointer to this interface.
    virtual ~SearchableDropdownRecordFilters() = default;
    virtual QStringList filterProducts(const QString& text) = 0;
    virtual QStringList filterProductsWithVariants(const QString& text) = 0;
    virtual QStringList filterCustomers(const QString& text) = 0;
};

// State of one searchable dropdown: where its entries come from, what is loaded, what the card shows,
// what is chosen. It draws nothing.
class SearchableDropdownController : public QObject
{
    Q_OBJECT

public:
    enum class RecordSearch { products, productsWithVariants, customers };
    static constexpr int recordSearchDelayMs = 300;

    explicit SearchableDropdownController(QObject* parent = nullptr);
    ~SearchableDropdownController() override;

    // The filters every controller uses unless it was given its own.
    static void setDefaultRecordFilters(std::shared_ptr<SearchableDropdownRecordFilters> filters);
    void setRecordFilters(std::shared_ptr<SearchableDropdownRecordFilters> filters);

    // The field the dropdown shows; a record search that ends after it has gone changes nothing.
    void setField(QWidget* field);
    QWidget* field() const { return m_field; }

    // Storing a request starts no load and reports nothing; the getItems methods are separate
    // calls.
    void setFutureRequest(SearchableDropdownFutureRequest request) { m_futureRequest = std::move(request); }
    void setPaginatedRequest(SearchableDropdownPaginatedRequest request) { m_paginatedRequest = std::move(request); }

    const std::optional<SearchableDropdownItems>& items() const { return m_items; }
    // Replaces the list without a signal, so a view that relies on signals is not told. Passing
    // nullopt returns to "no list", which differs from a list with no entries.
    void setItems(std::optional<SearchableDropdownItems> items) { m_items = std::move(items); }
    const std::optional<SearchableDropdownItems>& filteredItems() const { return m_filteredItems; }
    void setFilteredItems(std::optional<SearchableDropdownItems> items);
    const std::optional<SearchableDropdownMenuItem>& selection() const { return m_selection; }
    void setSelection(std::optional<SearchableDropdownMenuItem> selection);
    SearchableDropdownStatus loadStatus() const { return m_loadStatus; }
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query) { m_searchQuery = query; }
    int pageNumber() const { return m_pageNumber; }
    // One timer serves all three kinds of record search, so this tells that a search is waiting
    // but not which kind.
    bool isSearchPending() const { return m_searchDebounce.isActive(); }

    QCoro::Task<void> getItemsWithFutureRequest();
    QCoro::Task<void> getItemsWithPaginatedRequest(bool isNewSearch = false);
    void fillSearchedList(const QString& text);
    // The three named searches differ just in the enum value and share one path, so a new kind
    // needs a RecordSearch value as well as a wrapper.
    void fillProductSearchedList(const QString& text) { fillRecordSearchedList(RecordSearch::products, text); }
    void fillProductsWithVariantsSearchedList(const QString& text)
    {
        fillRecordSearchedList(RecordSearch::productsWithVariants, text);
    }
    void fillCustomerSearchedList(const QString& text) { fillRecordSearchedList(RecordSearch::customers, text); }
    void fillRecordSearchedList(RecordSearch search, const QString& text);
    void dispose();

Q_SIGNALS:
    void selectionChanged();
    void filteredItemsChanged();
    void loadStatusChanged(SearchableDropdownStatus status);

private:
    void setLoadStatus(SearchableDropdownStatus status);
    void runRecordSearch();

    QTimer m_searchDebounce;
    // Together with m_pendingText this holds one search, not a queue: there is no room for a
    // second one to wait.
    RecordSearch m_pendingSearch = RecordSearch::products;
    QString m_pendingText;
    QPointer<QWidget> m_field;
    // m_field reads null both before a field is set and after its widget is destroyed; a separate
    // flag can tell these two cases apart.
    bool m_hasField = false;
    std::optional<SearchableDropdownItems> m_pagedItems;
    std::optional<SearchableDropdownMenuItem> m_selection;
    SearchableDropdownStatus m_loadStatus = SearchableDropdownStatus::initial;
    SearchableDropdownPaginatedRequest m_paginatedRequest;
    SearchableDropdownFutureRequest m_futureRequest;
    std::optional<SearchableDropdownItems> m_items;
    QString m_searchQuery;
    std::optional<SearchableDropdownItems> m_filteredItems;
    // Pages are counted from 1, not 0.
    int m_pageNumber = 1;
    // Shared ownership: the filters stay alive as long as a controller holds them, even if the
    // default is replaced.
    std::shared_ptr<SearchableDropdownRecordFilters> m_recordFilters;
};
