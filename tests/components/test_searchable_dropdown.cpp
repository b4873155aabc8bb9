/*
 * Runs Qt Test cases on the searchable dropdown at three levels: its controller alone, whole
 * dropdowns inside a shown window, and the pickers built on top of them. Widget cases build a
 * dropdown with make(), open its card, wait in waitForList() until the loading page is gone, and
 * then drive the card with taps and key strokes. Loaders are coroutines and record searches start
 * after a delay, so results are awaited while the event loop runs. Record filters can also be
 * installed through a static default, which a case that uses it sets back to null as its last
 * step.
 */
#include "components/searchable_dropdown/button_dropdown.h"
#include "components/searchable_dropdown/chip_dropdown.h"
#include "components/searchable_dropdown/custom_search_bar.h"
#include "components/searchable_dropdown/extensions/custom_string_extension.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_clear_customer.h"
#include "components/searchable_dropdown/searchable_dropdown_clearable.h"
#include "components/searchable_dropdown/searchable_dropdown_clearable_product.h"
#include "components/searchable_dropdown/searchable_dropdown_open_products.h"
#include "components/searchable_dropdown/searchable_dropdown_product.h"
#include "components/searchable_dropdown/searchable_dropdown_product_promo.h"
#include "components/v_button_base.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_dropdown_pickers.h"
#include "models/tax_type.h"
#include "models/v_category.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QtTest>

using namespace std::chrono_literals;
using Policy = SearchableDropdownPolicy;

// Test data columns travel through Qt's meta type system, so the variant is declared to it before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(SearchableDropdownVariant)

namespace {

// Derives the value from the label, so "Oak" carries the value "guid-Oak". Filter answers and
// expected reports in the cases below are spelled by this rule and must change along with the
// prefix.
SearchableDropdownItems entries(const QStringList& labels)
{
    SearchableDropdownItems items;
    for (const QString& label : labels)
        items.append({label, QStringLiteral("guid-") + label, {}});
    return items;
}

// Gives an empty result both for an absent list and for one without entries. A case that has to
// tell these apart checks the optional itself as well.
QStringList labelsOf(const std::optional<SearchableDropdownItems>& items)
{
    QStringList labels;
    // value_or returns a list by value; the range-based loop keeps that temporary alive until the
    // last pass.
    for (const SearchableDropdownMenuItem& item : items.value_or(SearchableDropdownItems {}))
        labels << item.label;
    return labels;
}

// Answers every record search with the guids it was told, in an order of its own.
class FakeFilters : public SearchableDropdownRecordFilters
{
public:
    QStringList filterProducts(const QString& text) override { return answer(QStringLiteral("products"), text); }
    QStringList filterProductsWithVariants(const QString& text) override
    {
        return answer(QStringLiteral("variants"), text);
    }
    QStringList filterCustomers(const QString& text) override { return answer(QStringLiteral("customers"), text); }

    // Searches in the order they arrived, written as kind and text, such as "products:abcd". This
    // shows which search ran and how often.
    QStringList calls;
    // Guids returned for whatever text is searched. A test can therefore name entries whose labels
    // do not match the text and prove that the answer came from here.
    QStringList result;

private:
    QStringList answer(const QString& kind, const QString& text)
    {
        calls << kind + QLatin1Char(':') + text;
        return result;
    }
};

} // namespace

// Qt Test runs the private slots as cases, and a slot ending in _data supplies the rows for the
// slot of the same name. The helpers stand outside the slots section so that they are not run as
// tests.
class TestSearchableDropdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folding_data();
    void folding();
    void localSearch();
    void recordSearchDebounce();
    void recordSearchKeepsOrderOfItems();
    void recordSearchWithoutItems();
    void recordSearchEndsWithField();
    void loadStates();
    void failingLoaderStaysBusy();
    void statusText();

    void policyRows_data();
    void policyRows();
    void placement_data();
    void placement();
    void loadsOnceAndReloadsAfterAdd();
    void searchResetsOnReopen();
    void textTypedBeforeLoadIsApplied();
    void emptyLists_data();
    void emptyLists();
    void clearIconRespectsEnabled();
    void productSearchThroughRecords();
    void multiPickKeepsCardOpen();
    void closeThenReportOrder();
    void chipAndButtonFaces();

    void pickers();
    void pickerGoneWhileItsLoaderWaits_data();
    void pickerGoneWhileItsLoaderWaits();

private:
    // Keeps a window, its dropdown and the load counter together. The default loader holds a plain
    // pointer to this object, so it lives on the heap and must not be moved or copied elsewhere
    // while the dropdown is in use.
    struct Harness
    {
        std::unique_ptr<QWidget> window;
        // Not owned here: the window is the Qt parent and deletes the dropdown along with itself.
        SearchableDropdown* dropdown = nullptr;
        // Counts runs of the loader that make() supplies. It stays 0 when a test brings its own
        // futureRequest.
        int loads = 0;
    };
    // With the default top of 100 the field ends at 140, which leaves 860 of the 1000 pixels below
    // it, so the card has ample room to open downwards.
    std::unique_ptr<Harness> make(SearchableDropdownVariant variant, SearchableDropdownSettings settings,
        const QStringList& labels, int fieldTop = 100);
    // Returns false when the wait times out, so callers wrap it in QVERIFY before they touch the
    // card.
    static bool waitForList(SearchableDropdown* dropdown);
};

void TestSearchableDropdown::folding_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("cig finds Çiğdem") << QStringLiteral("Çiğdem") << "cig" << true;
    QTest::newRow("seker finds ŞEKER") << QStringLiteral("ŞEKER") << "seker" << true;
    // The typed text is folded as well: "Ç" becomes "c", which is found in "cigdem".
    QTest::newRow("Ç folds too") << QStringLiteral("Çiğdem") << QStringLiteral("Ç") << true;
    // Folding is limited to the Turkish letters: "é" is kept, so "cafe" does not occur in "café".
    QTest::newRow("accents stay") << QStringLiteral("Café") << "cafe" << false;
    // The text spans the end of "Green" and the start of "Tea", so a match is a plain substring
    // and need not begin at a word.
    QTest::newRow("anywhere in the label") << QStringLiteral("Green Tea") << "n t" << true;
}

void TestSearchableDropdown::folding()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    // Both sides go through the same folding. Folding just the label would break the row that
    // types "Ç". QTEST compares with the "found" column of the current row.
    QTEST(replaceTurkishChars(label).contains(replaceTurkishChars(text)), "found");
}

void TestSearchableDropdown::localSearch()
{
    SearchableDropdownController controller;
    controller.setItems(entries({QStringLiteral("Çiğdem"), QStringLiteral("ŞEKER"), "Oak"}));
    controller.fillSearchedList(QStringLiteral("cig"));
    QCOMPARE(labelsOf(controller.filteredItems()), QStringList {QStringLiteral("Çiğdem")});
    controller.fillSearchedList(QStringLiteral("zzz"));
    // The optional must hold a list before it is tested for being empty: a search without hits
    // gives an empty list, not an absent one.
    QVERIFY(controller.filteredItems() && controller.filteredItems()->isEmpty());
    // An empty text lifts the filter, so the three entries come back after the search that found
    // none.
    controller.fillSearchedList(QString());
    QCOMPARE(labelsOf(controller.filteredItems()).size(), 3);
}

void TestSearchableDropdown::recordSearchDebounce()
{
    auto filters = std::make_shared<FakeFilters>();
    // Neither label contains the text typed below, so seeing "B" in the result proves that the
    // filter's guid selected it and not a label match.
    filters->result = {"guid-B"};
    SearchableDropdownController controller;
    controller.setRecordFilters(filters);
    controller.setItems(entries({"A", "B"}));
    controller.fillProductSearchedList(QStringLiteral("abc"));
    // This second text arrives within the delay and replaces the first. The filters therefore see
    // one call, with "abcd", and never hear of "abc".
    controller.fillProductSearchedList(QStringLiteral("abcd"));
    QVERIFY(controller.isSearchPending());
    QTRY_VERIFY(!controller.isSearchPending());
    QCOMPARE(filters->calls, QStringList {"products:abcd"});
    QCOMPARE(labelsOf(controller.filteredItems()), QStringList {"B"});

    // An empty text inside the delay cancels it and shows every entry at once.
    controller.fillCustomerSearchedList(QStringLiteral("x"));
    controller.fillCustomerSearchedList(QString());
    QVERIFY(!controller.isSearchPending());
    QCOMPARE(labelsOf(controller.filteredItems()), (QStringList {"A", "B"}));
    // Waits 100 ms beyond the delay, so a cancelled search that fired after all would show up as a
    // second call.
    QTest::qWait(SearchableDropdownController::recordSearchDelayMs + 100);
    QCOMPARE(filters->calls.size(), 1);

    // Deleting the controller with a search pending: the search never runs.
    auto* doomed = new SearchableDropdownController;
    doomed->setRecordFilters(filters);
    doomed->fillProductsWithVariantsSearchedList(QStringLiteral("y"));
    delete doomed;
    // Here too the wait outlasts the delay. The filters are still held by the test, so a late
    // search would be counted and not merely lost.
    QTest::qWait(SearchableDropdownController::recordSearchDelayMs + 100);
    QCOMPARE(filters->calls.size(), 1);
}

// The answer works as a set of guids, not as a ranking: A, C and an unknown guid applied to the
// items C, B, A give C, A. The order of the items stays, and a guid without an item is dropped.
void TestSearchableDropdown::recordSearchKeepsOrderOfItems()
{
    auto filters = std::make_shared<FakeFilters>();
    filters->result = {"guid-A", "guid-C", "guid-unknown"};
    SearchableDropdownController controller;
    controller.setRecordFilters(filters);
    controller.setItems(entries({"C", "B", "A"}));
    controller.fillProductsWithVariantsSearchedList(QStringLiteral("a"));
    QTRY_VERIFY(!controller.isSearchPending());
    QCOMPARE(filters->calls, QStringList {"variants:a"});
    QCOMPARE(labelsOf(controller.filteredItems()), (QStringList {"C", "A"}));
}

// A record search that ends before any items were set leaves an empty list, not an absent one,
// even though the filter names a guid.
void TestSearchableDropdown::recordSearchWithoutItems()
{
    auto filters = std::make_shared<FakeFilters>();
    filters->result = {"guid-A"};
    SearchableDropdownController controller;
    controller.setRecordFilters(filters);
    controller.fillCustomerSearchedList(QStringLiteral("a"));
    QTRY_VERIFY(!controller.isSearchPending());
    QVERIFY(controller.filteredItems() && controller.filteredItems()->isEmpty());
}

// Ties a pending search to the life of the field set on the controller: once that widget is
// deleted, the filters are not called and the shown list stays as it was.
void TestSearchableDropdown::recordSearchEndsWithField()
{
    auto filters = std::make_shared<FakeFilters>();
    SearchableDropdownController controller;
    controller.setRecordFilters(filters);
    controller.setItems(entries({"A"}));
    // Fills the shown list first, so that the last check can tell an untouched list from one
    // emptied by a search.
    controller.setFilteredItems(controller.items());
    auto* field = new QWidget;
    controller.setField(field);
    controller.fillProductSearchedList(QStringLiteral("a"));
    // No event loop has run since the search was requested, so its delay cannot have ended before
    // the field goes.
    delete field;
    QTest::qWait(SearchableDropdownController::recordSearchDelayMs + 100);
    QVERIFY(filters->calls.isEmpty());
    QCOMPARE(labelsOf(controller.filteredItems()), QStringList {"A"});
}

// Follows one successful load from initial through busy to loaded, and checks what the controller
// offers at each point.
void TestSearchableDropdown::loadStates()
{
    SearchableDropdownController controller;
    QList<SearchableDropdownStatus> states;
    connect(&controller, &SearchableDropdownController::loadStatusChanged, this,
        [&](SearchableDropdownStatus status) { states << status; });
    controller.setFutureRequest([]() -> QCoro::Task<SearchableDropdownItems> {
        // The sleep makes the loader suspend. Without it the load could finish inside the call
        // below, and the busy state could not be observed.
        co_await QCoro::sleepFor(30ms);
        co_return entries({"A", "B"});
    });
    QVERIFY(controller.loadStatus() == SearchableDropdownStatus::initial);
    bool done = false;
    QCoro::connect(controller.getItemsWithFutureRequest(), this, [&] { done = true; });
    // A QCoro task starts running at the call and returns at its first suspension, so the status
    // is already busy here although no event loop has turned.
    QVERIFY(controller.loadStatus() == SearchableDropdownStatus::busy);
    QVERIFY(!controller.filteredItems());
    QTRY_VERIFY(done);
    // Exactly two reports are expected: the initial state is not announced, and neither of the
    // others is repeated.
    QVERIFY(
        states == (QList<SearchableDropdownStatus> {SearchableDropdownStatus::busy, SearchableDropdownStatus::loaded}));
    QCOMPARE(labelsOf(controller.items()), (QStringList {"A", "B"}));
    // Loading also fills the shown list, so a card has entries to display without any search being
    // made.
    QCOMPARE(labelsOf(controller.filteredItems()), (QStringList {"A", "B"}));
}

// A loader that throws ends the load with a warning: the task still completes, the status remains
// busy and the items remain absent.
void TestSearchableDropdown::failingLoaderStaysBusy()
{
    SearchableDropdownController controller;
    controller.setFutureRequest([]() -> QCoro::Task<SearchableDropdownItems> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself and would not be carried by the
        // task.
        throw std::runtime_error("backend down");
        co_return SearchableDropdownItems {};
    });
    bool done = false;
    // Registered before the load starts, because the loader throws without suspending and the
    // warning can come during the call. Qt Test fails the case if the announced message does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg, "Error loading dropdown entries: backend down");
    QCoro::connect(controller.getItemsWithFutureRequest(), this, [&] { done = true; });
    // Completion is checked before the status, so busy here means the final state and not a load
    // that is still under way.
    QTRY_VERIFY(done);
    QVERIFY(controller.loadStatus() == SearchableDropdownStatus::busy);
    QVERIFY(!controller.items());
}

void TestSearchableDropdown::statusText()
{
    QCOMPARE(toString(SearchableDropdownStatus::busy), QStringLiteral("SearchableDropdownStatus.busy"));
    QCOMPARE(toString(SearchableDropdownStatus::initial), QStringLiteral("SearchableDropdownStatus.initial"));
}

// Builds a shown window of 800 by 1000 with one dropdown in it. Settings and labels are the
// caller's; a loader is added just when the settings carry none.
std::unique_ptr<TestSearchableDropdown::Harness> TestSearchableDropdown::make(
    SearchableDropdownVariant variant, SearchableDropdownSettings settings, const QStringList& labels, int fieldTop)
{
    auto harness = std::make_unique<Harness>();
    harness->window = std::make_unique<QWidget>();
    harness->window->resize(800, 1000);
    // The loader gets this plain pointer, which stays valid when the unique_ptr is handed to the
    // caller, since the object itself does not move.
    Harness* h = harness.get();
    if (!settings.futureRequest) {
        // Captures the labels by value because the caller's list may be a temporary. The coroutine
        // has no suspension point, so it reads its captures within the call.
        settings.futureRequest = [h, labels]() -> QCoro::Task<SearchableDropdownItems> {
            ++h->loads;
            co_return entries(labels);
        };
    }
    harness->dropdown = new SearchableDropdown(variant, settings, harness->window.get());
    // The placement checks depend on these numbers: left edge 200, width 300 and height 40, so the
    // field ends at fieldTop + 40.
    harness->dropdown->setGeometry(200, fieldTop, 300, 40);
    harness->window->show();
    return harness;
}

// Polls while the event loop runs, until a card is open and has left its loading page. The page
// reached may be the list, a message or the add entry, so callers that need a certain one check it
// themselves.
bool TestSearchableDropdown::waitForList(SearchableDropdown* dropdown)
{
    return QTest::qWaitFor([dropdown] {
        // The card pointer is null while nothing is open, so it is tested before the page is read
        // on each poll.
        return dropdown->openCard() && dropdown->openCard()->page() != SearchableDropdownCard::Page::loading;
    });
}

// One row for each variant, with its expected behaviour. The policy enums travel as int, so the
// variant is the one type here that needs a meta type.
void TestSearchableDropdown::policyRows_data()
{
    QTest::addColumn<SearchableDropdownVariant>("variant");
    QTest::addColumn<int>("face");
    QTest::addColumn<bool>("showsChoice");
    QTest::addColumn<int>("search");
    QTest::addColumn<int>("pick");
    QTest::addColumn<int>("empty");
    using V = SearchableDropdownVariant;
    QTest::newRow("base") << V::base << int(Policy::Face::field) << true << int(Policy::Search::local)
                          << int(Policy::Pick::chooseAndClose) << int(Policy::Empty::addEntryWhenAllowed);
    QTest::newRow("product") << V::product << int(Policy::Face::field) << true << int(Policy::Search::products)
                             << int(Policy::Pick::chooseAndClose) << int(Policy::Empty::noResult);
    // Promo and open products share the pick rule that reports and keeps the card open. They
    // differ in the search alone: products here, products with variants in the next row.
    QTest::newRow("promo") << V::productPromo << int(Policy::Face::field) << false << int(Policy::Search::products)
                           << int(Policy::Pick::reportKeepOpen) << int(Policy::Empty::noResult);
    QTest::newRow("open products") << V::openProduct << int(Policy::Face::field) << false
                                   << int(Policy::Search::productsWithVariants) << int(Policy::Pick::reportKeepOpen)
                                   << int(Policy::Empty::noResult);
    QTest::newRow("clearable") << V::clearable << int(Policy::Face::field) << false << int(Policy::Search::local)
                               << int(Policy::Pick::reportThenClose) << int(Policy::Empty::addEntry);
    // The single row that closes the card before it reports; closeThenReportOrder() checks that
    // order at run time.
    QTest::newRow("clearable product") << V::clearableProduct << int(Policy::Face::field) << false
                                       << int(Policy::Search::products) << int(Policy::Pick::closeThenReport)
                                       << int(Policy::Empty::addEntryWhenAllowed);
    // Equal to the clearable row except that the search goes to the customer records.
    QTest::newRow("customer") << V::customerClearable << int(Policy::Face::field) << false
                              << int(Policy::Search::customers) << int(Policy::Pick::reportThenClose)
                              << int(Policy::Empty::addEntry);
    // Chip and button rows agree in everything but the face.
    QTest::newRow("chip") << V::chip << int(Policy::Face::chip) << false << int(Policy::Search::local)
                          << int(Policy::Pick::reportThenClose) << int(Policy::Empty::fixedText);
    QTest::newRow("button") << V::button << int(Policy::Face::button) << false << int(Policy::Search::local)
                            << int(Policy::Pick::reportThenClose) << int(Policy::Empty::fixedText);
}

// Compares the policy of a variant with its row, then opens a real dropdown to see that its
// picking follows that policy.
void TestSearchableDropdown::policyRows()
{
    QFETCH(SearchableDropdownVariant, variant);
    const Policy& policy = searchableDropdownPolicy(variant);
    // Guards the lookup itself: a policy returned for the wrong variant fails here, before its
    // single values are compared.
    QCOMPARE(policy.variant, variant);
    QTEST(int(policy.face), "face");
    QTEST(policy.showsChoice, "showsChoice");
    QTEST(int(policy.search), "search");
    QTEST(int(policy.pick), "pick");
    QTEST(int(policy.empty), "empty");
    // Only the base dropdown checks its enabled flag, shows a clear button and takes a controller from outside.
    const bool base = variant == SearchableDropdownVariant::base;
    QCOMPARE(policy.checksEnabled, base);
    QCOMPARE(policy.acceptsController, base);
    QCOMPARE(policy.clearButton, base || variant == SearchableDropdownVariant::product);

    // Every member reports the picked entry's value; the multi-pick ones keep the card open.
    QStringList reported;
    SearchableDropdownSettings settings;
    settings.onChanged
        = [&](const std::optional<QString>& value) { reported << value.value_or(QStringLiteral("<none>")); };
    // The callback captures the local list by reference. The harness is declared after the list
    // and is therefore destroyed before it.
    auto h = make(variant, settings, {"Oak", "Pine"});
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    // Index 1 is the second loaded entry, "Pine", so a mix-up with the first one would show in the
    // reported value.
    h->dropdown->openCard()->tapEntry(1);
    QCOMPARE(reported, QStringList {"guid-Pine"});
    const bool keepsOpen = policy.pick == Policy::Pick::reportKeepOpen;
    // Checked without a wait: for the closing variants openCard() has to be null as soon as the
    // tap returns.
    QCOMPARE(h->dropdown->openCard() != nullptr, keepsOpen);
    const bool keepsChoice = policy.pick == Policy::Pick::chooseAndClose;
    // A choice is kept by the chooseAndClose variants, base and product. The others report the
    // value and hold no selection afterwards.
    QCOMPARE(h->dropdown->dropdownController()->selection().has_value(), keepsChoice);
}

void TestSearchableDropdown::placement_data()
{
    // The field is 40 high. A top of 560 puts its end at 600 and leaves 400 below; a top of 660
    // puts it at 700 and leaves 300.
    QTest::addColumn<int>("fieldTop");
    QTest::addColumn<bool>("upwards");
    // Window 1000 high, card box 350: 40 % free below opens down, 30 % opens up.
    QTest::newRow("40 % free below") << 560 << false;
    QTest::newRow("30 % free below") << 660 << true;
}

// Checks where the card goes relative to the field. The box is the full space reserved for it, and
// the card geometry is the part in use, anchored to the side nearest the field.
void TestSearchableDropdown::placement()
{
    QFETCH(int, fieldTop);
    auto h = make(SearchableDropdownVariant::base, {}, {"A", "B", "C"}, fieldTop);
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    SearchableDropdownCard* card = h->dropdown->openCard();
    QTEST(card->opensUpwards(), "upwards");
    QCOMPARE(card->box().height(), 350);
    QCOMPARE(card->box().left(), 200);
    QCOMPARE(card->box().width(), 300);
    const QRect cardRect = card->cardGeometry();
    if (card->opensUpwards()) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. For a top of 660
        // the box ends at 665, reaching 5 pixels over the field.
        QCOMPARE(card->box().bottom() + 1, fieldTop + 5);
        QCOMPARE(cardRect.bottom(), card->box().bottom());
        // Opening upwards reverses the entries, so the first one, "A", is at the bottom, nearest
        // to the field.
        QCOMPARE(card->shownLabels(), (QStringList {"C", "B", "A"}));
        // The search bar has to end up below the list. Both positions are mapped into the card to
        // be comparable, and the check is retried because layouts settle in the event loop.
        QTRY_VERIFY(card->searchBar()->mapTo(card, QPoint()).y() > card->listView()->mapTo(card, QPoint()).y());
    } else {
        // Opening downwards leaves a gap of 5 pixels: 560 + 40 + 5 puts the top of the box at 605.
        QCOMPARE(card->box().top(), fieldTop + 40 + 5);
        QCOMPARE(cardRect.top(), card->box().top());
        QCOMPARE(card->shownLabels(), (QStringList {"A", "B", "C"}));
    }
    // Three entries need less than the full box, so the card shrinks to its content.
    QVERIFY(cardRect.height() < 350);
    // A tap outside the card closes it without a choice.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    // The point (5, 5) belongs to the card widget but lies left of the box, which starts at 200.
    // The widget thus reaches beyond the visible card and can notice taps outside it.
    QTRY_VERIFY(!h->dropdown->openCard());
    QVERIFY(!h->dropdown->dropdownController()->selection());
}

void TestSearchableDropdown::loadsOnceAndReloadsAfterAdd()
{
    for (SearchableDropdownVariant variant :
        {SearchableDropdownVariant::clearable, SearchableDropdownVariant::customerClearable}) {
        QStringList added;
        SearchableDropdownSettings settings;
        settings.onAddNew = [&](const QString& text) { added << text; };
        // No labels, so the loaded list is empty and the card goes to its add entry page without
        // any typing.
        auto h = make(variant, settings, {});
        // Three openings share one load: the dropdown keeps its entries after a card closes, even
        // when there are none.
        for (int i = 0; i < 3; ++i) {
            h->dropdown->showDropdownDialog();
            QVERIFY(waitForList(h->dropdown));
            h->dropdown->closeCard();
        }
        QCOMPARE(h->loads, 1);
        h->dropdown->showDropdownDialog();
        QVERIFY(waitForList(h->dropdown));
        SearchableDropdownCard* card = h->dropdown->openCard();
        // Nothing has been typed, so the quotes in the text are empty, and the tap below hands
        // over an empty string.
        QCOMPARE(card->addEntryText(), QStringLiteral("Add \"\"..."));
        card->tapAddEntry();
        QCOMPARE(added, QStringList {QString()});
        // Adding does not close the card; it stays on the add entry page until it is closed
        // explicitly.
        QVERIFY(h->dropdown->openCard());
        QCOMPARE(h->dropdown->openCard()->page(), SearchableDropdownCard::Page::addEntry);
        h->dropdown->closeCard();
        h->dropdown->showDropdownDialog();
        QVERIFY(waitForList(h->dropdown));
        // The tap on the add entry makes the kept entries stale, so by this opening the loader has
        // run a second time.
        QCOMPARE(h->loads, 2);
    }
}

void TestSearchableDropdown::searchResetsOnReopen()
{
    auto h = make(SearchableDropdownVariant::base, {}, {"Oak", "Pine", "Birch"});
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    QTest::keyClicks(h->dropdown->openCard()->searchBar()->lineEdit(), "Oak");
    // Retried, so the case does not depend on the filter being applied within the key event
    // itself.
    QTRY_COMPARE(h->dropdown->openCard()->shownLabels(), QStringList {"Oak"});
    h->dropdown->closeCard();
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    QCOMPARE(h->dropdown->openCard()->searchBar()->lineEdit()->text(), QString());
    QCOMPARE(h->dropdown->openCard()->shownLabels().size(), 3);
    // The new card starts with an empty field and the full list, yet the controller still holds
    // the last query. Do not take searchQuery() for the text on display.
    QCOMPARE(h->dropdown->dropdownController()->searchQuery(), QStringLiteral("Oak"));
}

void TestSearchableDropdown::textTypedBeforeLoadIsApplied()
{
    SearchableDropdownSettings settings;
    settings.futureRequest = []() -> QCoro::Task<SearchableDropdownItems> {
        // Long enough for the loading page to be seen and the text typed before the entries
        // arrive. The lambda captures nothing, so it has nothing to lose while suspended.
        co_await QCoro::sleepFor(400ms);
        co_return entries({"Oak", "Pine"});
    };
    auto h = make(SearchableDropdownVariant::base, settings, {});
    h->dropdown->showDropdownDialog();
    QCOMPARE(h->dropdown->openCard()->page(), SearchableDropdownCard::Page::loading);
    QTest::keyClicks(h->dropdown->openCard()->searchBar()->lineEdit(), "pi");
    QVERIFY(waitForList(h->dropdown));
    // "pi" was typed while there was nothing to filter. It is applied once the entries arrive,
    // with no further key stroke, and leaves "Pine".
    QCOMPARE(h->dropdown->openCard()->shownLabels(), QStringList {"Pine"});
}

// In each row one of the two texts is empty: the card shows either an add entry or a message, not
// both.
void TestSearchableDropdown::emptyLists_data()
{
    QTest::addColumn<SearchableDropdownVariant>("variant");
    QTest::addColumn<bool>("showAddNew");
    QTest::addColumn<QString>("addEntry");
    QTest::addColumn<QString>("message");
    using V = SearchableDropdownVariant;
    QTest::newRow("base without add") << V::base << false << ""
                                      << "No result";
    QTest::newRow("base with add") << V::base << true << "Add \"zz\"..."
                                   << "";
    // The product variant shows its message although showAddNew is true, while clearable below
    // offers the add entry although it is false.
    QTest::newRow("product never adds") << V::product << true << ""
                                        << "No result";
    QTest::newRow("clearable always adds") << V::clearable << false << "Add \"zz\"..."
                                           << "";
    QTest::newRow("clearable product without add") << V::clearableProduct << false << ""
                                                   << "No result";
    // Chip and button have texts of their own and ignore showAddNew.
    QTest::newRow("chip") << V::chip << true << ""
                          << "No categories";
    QTest::newRow("button") << V::button << true << ""
                            << "No stored sales";
}

void TestSearchableDropdown::emptyLists()
{
    QFETCH(SearchableDropdownVariant, variant);
    QFETCH(bool, showAddNew);
    // Its answer is empty, so variants that search the records find nothing, just as "zz" finds
    // nothing in "Oak" for the local ones.
    auto filters = std::make_shared<FakeFilters>();
    // Installed before the dropdown is built, so the fake is in place however early the controller
    // asks for its filters.
    SearchableDropdownController::setDefaultRecordFilters(filters);
    SearchableDropdownSettings settings;
    settings.showAddNew = showAddNew;
    settings.onAddNew = [](const QString&) {};
    auto h = make(variant, settings, {"Oak"});
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    QTest::keyClicks(h->dropdown->openCard()->searchBar()->lineEdit(), "zz");
    // Right after typing, the old list may still be on display. Waiting for the page to change as
    // well keeps the texts below from being read too early.
    QTRY_VERIFY(h->dropdown->openCard()->shownLabels().isEmpty()
        && h->dropdown->openCard()->page() != SearchableDropdownCard::Page::list);
    QTEST(h->dropdown->openCard()->addEntryText(), "addEntry");
    QTEST(h->dropdown->openCard()->messageText(), "message");
    // The default outlives this case. Left in place, it would answer the record searches of later
    // ones.
    SearchableDropdownController::setDefaultRecordFilters(nullptr);
}

// Picks an entry, tries to open and to clear with the flag off, then clears with it on. Each step
// checks both the reports and the stored selection.
void TestSearchableDropdown::clearIconRespectsEnabled()
{
    QList<std::optional<QString>> changes;
    SearchableDropdownSettings settings;
    settings.onChanged = [&](const std::optional<QString>& value) { changes << value; };
    auto h = make(SearchableDropdownVariant::base, settings, {"Oak"});
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    h->dropdown->openCard()->tapEntry(0);
    QVERIFY(changes == (QList<std::optional<QString>> {QStringLiteral("guid-Oak")}));
    auto* clear = h->dropdown->findChild<VButtonBase*>(QStringLiteral("clear"));
    QVERIFY(clear && clear->isVisible());

    h->dropdown->setEnabledFlag(false);
    QTest::mouseClick(h->dropdown->face(), Qt::LeftButton);
    QVERIFY(!h->dropdown->openCard());
    QTest::mouseClick(clear, Qt::LeftButton);
    // Still the one report from the pick: a click on the clear button while disabled neither
    // reports nor drops the choice.
    QCOMPARE(changes.size(), 1);
    QVERIFY(h->dropdown->dropdownController()->selection());

    h->dropdown->setEnabledFlag(true);
    QTest::mouseClick(clear, Qt::LeftButton);
    // Clearing is reported as an absent value, which a listener can tell from an entry whose value
    // is empty.
    QVERIFY(changes.last() == std::nullopt);
    QVERIFY(!h->dropdown->dropdownController()->selection());
    QVERIFY(!clear->isVisible());
}

void TestSearchableDropdown::productSearchThroughRecords()
{
    auto filters = std::make_shared<FakeFilters>();
    // For the text "oak" the records name "Pine". A local label search would show "Oak" and "Oak
    // Variant" instead, so the outcome tells the two apart.
    filters->result = {"guid-Pine"};
    SearchableDropdownController::setDefaultRecordFilters(filters);
    auto h = make(SearchableDropdownVariant::product, {}, {"Oak", "Pine", "Oak Variant"});
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    QTest::keyClicks(h->dropdown->openCard()->searchBar()->lineEdit(), "oak");
    QTRY_COMPARE(h->dropdown->openCard()->shownLabels(), QStringList {"Pine"});
    // The three key strokes fall within one delay and lead to a single call with the finished
    // text.
    QCOMPARE(filters->calls, QStringList {"products:oak"});
    // Selecting everything and deleting it empties the field in one change, so no shorter text
    // such as "oa" is searched on the way.
    QTest::keyClick(h->dropdown->openCard()->searchBar()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(h->dropdown->openCard()->searchBar()->lineEdit(), Qt::Key_Backspace);
    QTRY_COMPARE(h->dropdown->openCard()->shownLabels().size(), 3);
    // The empty text restores the list without asking the filters, so the count does not grow.
    QCOMPARE(filters->calls.size(), 1);
    SearchableDropdownController::setDefaultRecordFilters(nullptr);
}

void TestSearchableDropdown::multiPickKeepsCardOpen()
{
    QStringList reported;
    SearchableDropdownSettings settings;
    settings.hint = QStringLiteral("Search Products...");
    settings.onChanged = [&](const std::optional<QString>& value) { reported << value.value_or(QString()); };
    auto h = make(SearchableDropdownVariant::productPromo, settings, {"Oak", "Pine"});
    h->dropdown->showDropdownDialog();
    QVERIFY(waitForList(h->dropdown));
    h->dropdown->openCard()->tapEntry(0);
    h->dropdown->openCard()->tapEntry(0);
    // A second tap on the same entry is reported again; it does not undo the first and is not
    // merged with it.
    QCOMPARE(reported, (QStringList {"guid-Oak", "guid-Oak"}));
    auto* shown = h->dropdown->findChild<QLabel*>(QStringLiteral("shownText"));
    QVERIFY(shown);
    // With nothing stored as the choice, the face keeps showing the hint after the picks.
    QCOMPARE(shown->text(), QStringLiteral("Search Products..."));
}

void TestSearchableDropdown::closeThenReportOrder()
{
    // Starts as the opposite of what the first check expects, so a callback that never ran fails
    // the case. The first part leaves it false, which does the same for the second.
    bool openWhenReported = true;
    SearchableDropdown* dropdown = nullptr;
    SearchableDropdownSettings settings;
    // The callback is needed before the dropdown exists, so it captures the pointer by reference
    // and reads it at the tap.
    settings.onChanged = [&](const std::optional<QString>&) { openWhenReported = dropdown->openCard() != nullptr; };
    auto h = make(SearchableDropdownVariant::clearableProduct, settings, {"Oak"});
    dropdown = h->dropdown;
    dropdown->showDropdownDialog();
    QVERIFY(waitForList(dropdown));
    dropdown->openCard()->tapEntry(0);
    QVERIFY(!openWhenReported);

    auto c = make(SearchableDropdownVariant::clearable, settings, {"Oak"});
    // The same settings are used again, so the pointer must be moved to the new dropdown before
    // the tap.
    dropdown = c->dropdown;
    dropdown->showDropdownDialog();
    QVERIFY(waitForList(dropdown));
    dropdown->openCard()->tapEntry(0);
    QVERIFY(openWhenReported);
}

void TestSearchableDropdown::chipAndButtonFaces()
{
    SearchableDropdownSettings settings;
    settings.hint = QStringLiteral("anything");
    auto button = make(SearchableDropdownVariant::button, settings, {"Sale 1"});
    auto* face = qobject_cast<VButtonBase*>(button->dropdown->face());
    QVERIFY(face);
    // The button has a fixed label; the hint from the settings does not replace it.
    QCOMPARE(face->labelText(), QStringLiteral("Retrieve Sale"));
    QTest::mouseClick(face, Qt::LeftButton);
    QVERIFY(waitForList(button->dropdown));
    // The card's box is given in window coordinates, so the face is mapped there before the edges
    // are compared.
    const QRect buttonRect(face->mapTo(button->window.get(), QPoint()), face->size());
    // The box starts 120 pixels to the left of the button and ends flush with its right edge.
    QCOMPARE(button->dropdown->openCard()->box().left(), buttonRect.left() - 120);
    QCOMPARE(button->dropdown->openCard()->box().right(), buttonRect.right());

    // make() takes the settings by value, so switching this flag does not reach the button
    // dropdown built earlier.
    settings.isActive = true;
    auto chip = make(SearchableDropdownVariant::chip, settings, {"Drinks"});
    auto* chipFace = qobject_cast<VButtonBase*>(chip->dropdown->face());
    QVERIFY(chipFace->trailingIcon() == VIcon::refresh);
    QCOMPARE(chipFace->outlineWidth(), 1.5);
    QTest::mouseClick(chipFace, Qt::LeftButton);
    QVERIFY(waitForList(chip->dropdown));
    QCOMPARE(chip->dropdown->openCard()->box().width(), 300);
    settings.isActive = false;
    auto idle = make(SearchableDropdownVariant::chip, settings, {"Drinks"});
    QVERIFY(qobject_cast<VButtonBase*>(idle->dropdown->face())->trailingIcon() == VIcon::chevronDown);
    QCOMPARE(qobject_cast<VButtonBase*>(idle->dropdown->face())->outlineWidth(), 0.0);
}

void TestSearchableDropdown::pickers()
{
    QWidget window;
    window.resize(800, 1000);
    // A value that none of the pickers reports, so the first comparison below cannot pass unless a
    // report came in.
    std::optional<QString> last = QStringLiteral("unset");
    const auto changed = [&](const std::optional<QString>& value) { last = value; };

    auto* values = new VDropdownValues(
        QStringLiteral("Width"),
        []() -> QCoro::Task<QList<double>> {
            co_return QList<double> {2, 2.5};
        },
        changed, &window);
    auto* roles = new VDropdownRoles(
        []() -> QCoro::Task<QList<VRoleItem>> {
            co_return QList<VRoleItem> {{"r1", QStringLiteral("Manager")}};
        },
        changed, &window);
    int userLoads = 0;
    auto* users = new VDropdownUsers(
        QStringLiteral("Cashier"),
        [&]() -> QCoro::Task<QList<VUserItem>> {
            ++userLoads;
            co_return QList<VUserItem> {};
        },
        changed, false, &window);
    auto* stores = new VDropdownStores(
        QStringLiteral("All Stores"),
        []() -> QCoro::Task<QList<VSiteItem>> {
            // A store without a name: its label is empty, but a tap must still report its guid
            // "s1".
            co_return QList<VSiteItem> {{"s1", std::nullopt, std::nullopt, 1}};
        },
        changed, true, &window);
    values->setGeometry(10, 10, 300, 40);
    roles->setGeometry(10, 60, 300, 40);
    users->setGeometry(10, 110, 300, 40);
    stores->setGeometry(10, 160, 300, 40);
    window.show();

    // Whole numbers keep one decimal, and the picker reports this same text, "2.0", as its value.
    QCOMPARE(VDropdownPicker::valueText(2), QStringLiteral("2.0"));
    QCOMPARE(VDropdownPicker::valueText(2.5), QStringLiteral("2.5"));
    values->showDropdownDialog();
    QVERIFY(waitForList(values));
    QCOMPARE(values->openCard()->shownLabels(), (QStringList {"2.0", "2.5"}));
    values->openCard()->tapEntry(0);
    QVERIFY(last == QStringLiteral("2.0"));

    QCOMPARE(roles->findChild<QLabel*>(QStringLiteral("shownText"))->text(), QStringLiteral("Select..."));

    // A disabled user picker does not open.
    QTest::mouseClick(users->face(), Qt::LeftButton);
    QVERIFY(!users->openCard());

    stores->showDropdownDialog();
    QVERIFY(waitForList(stores));
    QCOMPARE(stores->openCard()->shownLabels(), QStringList {QString()});
    stores->openCard()->tapEntry(0);
    QVERIFY(last == QStringLiteral("s1"));
    QTest::mouseClick(stores->findChild<VButtonBase*>(QStringLiteral("clear")), Qt::LeftButton);
    // The clear button of the store picker reports an absent value, not an empty string.
    QVERIFY(last == std::nullopt);
}

// The screen with the picker goes while its entries are still loading: the load ends without it
// (under the sanitizer, a read of what the picker held fails the run).
void TestSearchableDropdown::pickerGoneWhileItsLoaderWaits_data()
{
    // The name selects the branch in the test below. Anything other than "categories" or "tax"
    // ends in the one for values.
    QTest::addColumn<QString>("picker");
    QTest::newRow("categories") << "categories";
    QTest::newRow("tax types") << "tax";
    QTest::newRow("values") << "values";
}

void TestSearchableDropdown::pickerGoneWhileItsLoaderWaits()
{
    QFETCH(QString, picker);
    // Held by a pointer so that the window can be destroyed in the middle of the test.
    auto window = std::make_unique<QWidget>();
    window->resize(600, 600);
    bool loaded = false;
    // The loader still waits when the window goes, however late this test gets its turns.
    static constexpr auto loaderMs = 1000ms;
    SearchableDropdown* dropdown = nullptr;
    if (picker == QLatin1String("categories")) {
        dropdown = new VDropdownCategories(
            QStringLiteral("Category"),
            [&loaded]() -> QCoro::Task<std::vector<std::shared_ptr<VCategory>>> {
                co_await QCoro::sleepFor(loaderMs);
                // A coroutine lambda finds its captures through the lambda object, even after a
                // suspension. That object must therefore outlive the picker it was given to, or
                // this line reads freed memory.
                loaded = true;
                co_return std::vector<std::shared_ptr<VCategory>> {
                    std::make_shared<VCategory>(VCategoryFields {.guid = "c1", .name = "Drinks"})};
            },
            {}, {}, false, window.get());
    } else if (picker == QLatin1String("tax")) {
        dropdown = new VDropdownTax(
            QStringLiteral("VAT"),
            [&loaded]() -> QCoro::Task<std::vector<std::shared_ptr<TaxType>>> {
                co_await QCoro::sleepFor(loaderMs);
                loaded = true;
                co_return std::vector<std::shared_ptr<TaxType>> {
                    std::make_shared<TaxType>(TaxTypeFields {.guid = "t1", .name = "VAT", .percentage = 15.0})};
            },
            {}, window.get());
    } else {
        dropdown = new VDropdownValues(
            QStringLiteral("Width"),
            [&loaded]() -> QCoro::Task<QList<double>> {
                co_await QCoro::sleepFor(loaderMs);
                loaded = true;
                co_return QList<double> {2, 2.5};
            },
            {}, window.get());
    }
    dropdown->setGeometry(10, 10, 300, 40);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(dropdown->face(), Qt::LeftButton);
    QTest::qWait(10);
    // About 10 ms of the 1000 have passed, which confirms that the loader is still asleep when the
    // window goes.
    QVERIFY(!loaded);
    // Destroys the picker as a child of the window while its loader is suspended.
    window.reset();
    QTRY_VERIFY(loaded);
    // The flag is set before the loader returns its entries. This wait lets whatever awaits them
    // run too, so a late access to the picker falls inside the test.
    QTest::qWait(50);
}

// Creates the application object that widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSearchableDropdown)
#include "test_searchable_dropdown.moc"
