// Supplier documents on the whole application: the demo owner signs in and opens the Suppliers
// tab; makes a stock order of two products (one picked, one scanned through the keyboard wedge)
// and processes it; receives the demo's incoming transfer and a new receipt; returns stock to a
// supplier and transfers stock to the second site. The stand-in gets
// each form with its keys in order and one processing per document, and the stock on hand
// downloaded afterwards shows what was received.

#include "../e2e/e2e_fixture.h"

#include "app/upload_pass.h"
#include "app/v_navigation_bar.h"
#include "app/v_user_menu.h"
#include "backend/detached_task.h"
#include "backend/write_through.h"
#include "blocs/screen_context.h"
#include "blocs/supplier_order_bloc.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/slide_up_modal.h"
#include "components/v_dropdown_product_cost.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_status_pill.h"
#include "components/v_stepper.h"
#include "components/v_table_supplier_orders.h"
#include "components/v_toast_service.h"
#include "models/onhand.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "rules/payment_money.h"
#include "screens/suppliers/barcode_preview_received_modal.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "screens/suppliers/suppliers_screen.h"
#include "site_logo.h"
#include "support/log_capture.h"
#include "support/person.h"
#include "support/settle_time.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>
#include <random>

using namespace e2e;

namespace {

// The site the signed-in till belongs to. heldOnhand and storedOnhand look only at this site, so
// levels at the second site, "demo-site-0002", are read by local lambdas in the tests that need
// them.
const char* kSite = "demo-site-0001";

// Keeps the order of the form and any key sent twice, so comparing the result with a QStringList
// checks the order in which the keys were sent as well as their presence.
QStringList keysOf(const TextPairs& form)
{
    QStringList keys;
    for (const auto& pair : form)
        keys << pair.first;
    return keys;
}

// Gives the value of the first pair with that key. A missing key and a key sent with an empty
// value both come back as an empty string, so a test that must tell them apart needs keysOf too.
QString formOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return {};
}

// The level the backend holds for a product at kSite, found by walking its on-hand records and
// taking the first match. A product without a record counts as 0, which lets the callers work with
// differences such as "before + 6" without checking first that a record exists.
double heldOnhand(DevBackend& backend, const QString& product)
{
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == QLatin1String(kSite) && jsonText(record, "pguid") == product)
            return jsonText(record, "onhand").toDouble();
    }
    return 0;
}

// The till's own copy of the same level, read from its local box. It answers -1 when no record was
// downloaded and 0 when the record has no quantity, so a wait on an expected level cannot be met
// by a record that is not there yet.
double storedOnhand(Store& store, const QString& product)
{
    for (const auto& record : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>()) {
        if (record->productGuid == product && record->sguid == QLatin1String(kSite))
            return record->onhandQty.value_or(0);
    }
    return -1;
}

// The "/process-order" requests for one guid.
int processRequests(DevBackend& backend, const QString& guid)
{
    int n = 0;
    // Counts requests received since the last clearRequests, refused ones included: a processing
    // answered with status 500 still adds one. Whether the backend carried the processing out is a
    // separate question, which the tests put to appliedCount or stockMovesOfOrder.
    for (const auto& request : backend.requestsTo(QStringLiteral("/process-order")))
        n += formOf(request.form, QStringLiteral("guid")) == guid ? 1 : 0;
    return n;
}

// The row of a product's line in an editor, -1 without one.
int rowOfProduct(SupplierDocumentEditor* editor, const QString& product)
{
    // Rows are looked up through the list's model rather than assumed from the order of adding, so
    // callers can act on a line by its product. The answer holds until a line is added or deleted;
    // look it up again after either.
    OrderLineList* lines = editor->lineList();
    for (int row = 0; row < lines->count(); ++row) {
        if (lines->lineModel()->line(row)->productGuid == product)
            return row;
    }
    return -1;
}

// A visible widget of that name under `root`; null when none shows.
QWidget* shown(QWidget* root, const QString& name)
{
    // The search goes through all descendants, not root itself. Several widgets may carry one
    // name, for example in hidden layouts, so the first visible one is taken instead of the first
    // found. isVisible is false when a parent is hidden, but a widget merely covered by another
    // still counts as visible.
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Whether a toast of that title shows in the window.
bool toastShown(QWidget* window, const QString& title)
{
    // Looks at the titles of the cards the service holds for this window and not at their
    // visibility, so a card that was hidden but is still listed also matches.
    for (VToastCard* card : VToastService::instance().cards(window)) {
        if (card->content().title == title)
            return true;
    }
    return false;
}

// Clicks a field, types into it (nothing selected first) and leaves it with Tab.
void typeInto(QLineEdit* field, const QString& text)
{
    // The click lands 8 pixels in from the right edge, at mid height, where a left-aligned text
    // leaves free room. Tab then takes the focus away, which makes a QLineEdit report that its
    // editing has finished.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 8, field->height() / 2));
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

// A tap at the end of the field, Backspace over what it holds, then the new text.
void retype(QLineEdit* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 8, field->height() / 2));
    QTest::keyClick(field, Qt::Key_End);
    // The length is read once before the loop, so the number of Backspaces does not shrink along
    // with the text. Unlike typeInto, the field keeps the focus afterwards, and the caller decides
    // whether Enter follows.
    for (qsizetype i = field->text().size(); i > 0; --i)
        QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Opens a picker with a click and clicks the row showing `label`.
bool pickRow(SearchableDropdown* picker, const QString& label)
{
    // A picker may have a separate face that takes the click; without one the picker itself is
    // clicked. The point is 20 pixels in from the left at mid height.
    QWidget* face = picker->face() ? picker->face() : picker;
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(20, face->height() / 2));
    SearchableDropdownCard* card = nullptr;
    // The card is fetched again at each poll, because it does not exist before the click takes
    // effect and may open before its rows are there. Only a card on its list page that shows the
    // label ends the wait, so indexOf below cannot give -1 for a card that stays as it is.
    if (!waitUntil(
            [&] {
                card = picker->openCard();
                return card && card->page() == SearchableDropdownCard::Page::list
                    && card->shownLabels().contains(label);
            },
            5000))
        return false;
    // Lets the list lay out its rows first; visualRect would otherwise give the place of a row
    // that has yet to be positioned.
    QTest::qWait(50);
    const int row = int(card->shownLabels().indexOf(label));
    QListView* list = card->listView();
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    // QTest sends the click to the widget it is given and does not look for what lies on top. If a
    // row is drawn by a widget of its own inside the viewport, that child has to receive the
    // press, with the point mapped into its coordinates; otherwise the viewport takes it.
    QWidget* target = list->viewport()->childAt(at);
    if (!target)
        target = list->viewport();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(list->viewport(), at));
    // The pick counts only once the card has closed. A press that missed the row leaves the card
    // open and is reported as false after settleMs.
    return waitUntil([&] { return !picker->openCard(); }, settleMs);
}

// Presses the visible header action of that name.
bool pressAction(QWidget* editor, const QString& name)
{
    // Tells whether a visible button was there to press, not whether the press had an effect. A
    // disabled button is pressed all the same, which is why newDocument waits for isEnabled before
    // it calls this.
    QWidget* button = shown(editor, name);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// The hub of the signed-in owner's Suppliers tab.
SuppliersScreen* openSuppliers(SaleWorld& world)
{
    // Needs the main screen on top of the root stack, so sign in first; any other screen gives
    // null. Index 3 is the Suppliers tab. The pointer belongs to the till that is running now, and
    // the tests that restart it or sign in to another one call this again.
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    if (!main)
        return nullptr;
    main->onTabSelected(3);
    return qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
}

// The section's list, loaded, and a new document opened from it with its create button.
SupplierDocumentEditor* newDocument(SuppliersScreen* hub, int section, const QString& create)
{
    hub->selectSection(section);
    SupplierDocumentsList* list = nullptr;
    // The conditions run from left to right and stop at the first that fails, so list is set
    // before the second wait uses it and the button is enabled before it is pressed. A failure at
    // any step gives null, which the callers check with QVERIFY.
    if (!waitUntil([&] { return (list = qobject_cast<SupplierDocumentsList*>(hub->content())) != nullptr; }, 10000)
        || !waitUntil(
            [&] { return !list->isLoading() && shown(list, create) && shown(list, create)->isEnabled(); }, 15000)
        || !pressAction(list, create))
        return nullptr;
    // The hub swaps its content from the list to the editor, so list must not be used from here
    // on. The editor is handed over only after loading, when its fields and pickers are ready for
    // typing.
    SupplierDocumentEditor* editor = nullptr;
    if (!waitUntil([&] { return (editor = qobject_cast<SupplierDocumentEditor*>(hub->content())) != nullptr; }, 10000)
        || !waitUntil([&] { return !editor->isLoading(); }, 10000))
        return nullptr;
    return editor;
}

// Types into the editor's product picker and takes the one match with Enter.
bool pickProduct(SupplierDocumentEditor* editor, const QString& typed, const QString& name)
{
    auto* picker = editor->findChild<VDropdownProductCost*>();
    if (!picker)
        return false;
    // The count before the pick is what success is measured against: exactly one line more. The
    // helper therefore suits a product the document does not hold yet, since adding one that is
    // already there can raise a quantity instead of adding a line.
    const int before = editor->lineList()->count();
    QTest::mouseClick(picker->field(), Qt::LeftButton);
    if (!waitUntil([&] { return picker->isOpen(); }, 3000))
        return false;
    QTest::keyClicks(picker->field(), typed);
    // Waits until the typed text has narrowed the names to this one. Enter pressed earlier could
    // take another product that still stood in the list.
    if (!waitUntil([&] { return picker->shownNames() == QStringList {name}; }, 3000))
        return false;
    QTest::keyClick(picker->field(), Qt::Key_Return);
    return waitUntil([&] { return editor->lineList()->count() == before + 1; }, settleMs);
}

// The line's quantity typed as the shop's keyboard types it: the field emptied, "3,5", Enter.
bool typeQuantity(SupplierDocumentEditor* editor, int row, const QString& typed, double wanted)
{
    OrderLineList* lines = editor->lineList();
    // Only a closed line is tapped, because a tap on an open line closes it. The tap lands 80
    // pixels in and 14 down from the row's corner, the same spot the order test uses to open and
    // to close its line.
    if (!lines->expandedLine(row)) {
        const QRect rect = lines->rowRect(row);
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 80, rect.top() + 14));
        if (!waitUntil([&] { return lines->expandedLine(row) != nullptr; }, 3000))
            return false;
    }
    QLineEdit* quantity = lines->expandedLine(row)->stepper()->field();
    // The typing and the Enter name no field and go to wherever the keyboard focus is, so erasing,
    // which works on the quantity field, has to come first. The || stops at the first step that
    // fails.
    if (!person::erase(quantity) || !person::type(typed) || !person::pressKey(Qt::Key_Return))
        return false;
    // The quantity is typed with a comma but shown with a point and one decimal: "3,5" with wanted
    // 3.5 gives "Quantity: 3.5", and "4" with 4.0 gives "Quantity: 4.0". QString::arg writes the
    // point whatever the locale, as the placeholder has no L.
    const QString shownText = QStringLiteral("Quantity: %1").arg(wanted, 0, 'f', 1);
    return waitUntil([&] { return lines->quantityText(row) == shownText; }, settleMs);
}

// The texts a list's row shows for the document of this reference: its labels and its pill.
QStringList rowTextsOf(VTable* table, const QString& reference)
{
    // A row is recognised by one of its texts being exactly the reference, and then all its texts
    // are returned, labels first and pills after. An empty list means that no row shows the
    // document, which callers use to wait for it to appear.
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList texts;
        for (QLabel* label : table->rowWidget(row)->findChildren<QLabel*>())
            texts << label->text();
        for (VStatusPill* pill : table->rowWidget(row)->findChildren<VStatusPill*>())
            texts << pill->text();
        if (texts.contains(reference))
            return texts;
    }
    return {};
}

} // namespace

// The tests share no members: each one builds its own SaleWorld, so none relies on what another
// left behind and they can be run singly. A slot whose name ends in _data feeds the slot of the
// same name, which Qt Test then runs once per row with a fresh world each time.
class TestSuppliersApp : public QObject
{
    Q_OBJECT

private slots:
    void orderAndReceiveStock();
    void returnAndTransferStock();
    void refusedLineDeleteIsSentBeforeProcessing();
    void aLineWhoseInsertWentUnansweredIsDeletedAtTheBackend();
    void documentRowsFollowTheWindowWidth_data();
    void documentRowsFollowTheWindowWidth();
    void aTransfersSitesStandAboveItsDateAndReference();
    void linesShowASpinnerWhileTheyLoad();
    void processEveryTypeWithItsButtons_data();
    void processEveryTypeWithItsButtons();
    void leavingDuringPrintIsSafe();
    void backChevronAsksBeforeDropping_data();
    void backChevronAsksBeforeDropping();
    void saveDraftHoldsTheEditorUntilAnswered();
    void signOutKeepsADocumentNotYetProcessed();
    void transferIsReceivedAtTheOtherSite();
    void aTransferProcessedAtTheOtherTillIsNotWrittenBack();
    void leavingWhileProcessingIsOutProcessesOnce();
    void processWhileThePassProcessesShowsItsOutcome();
    void anotherSectionAsksBeforeDroppingTyping_data();
    void anotherSectionAsksBeforeDroppingTyping();
    void anotherTabAsksBeforeDroppingTyping();
    void receivedStockMatchesAReferenceOverRandomReceipts();
    void aTillStoppedWhileProcessingFinishesOnceAfterItsRestart();
    void cleanupTestCase();

private:
    // Polls what the hub shows until it is a T, and gives null on a timeout. A base class such as
    // SupplierDocumentEditor matches the editor of any document type. If the content is already a
    // T it returns at once, so after an action it proves a change only when a different type was
    // shown before.
    template<class T> T* waitForContent(SuppliersScreen* hub, int timeoutMs = 10000)
    {
        T* found = nullptr;
        waitUntil([&] { return (found = qobject_cast<T*>(hub->content())) != nullptr; }, timeoutMs);
        return found;
    }
};

void TestSuppliersApp::orderAndReceiveStock()
{
    // One world carries three documents in turn: an order, the incoming transfer and a receipt.
    // The levels add up along the way, so the later checks count from the level taken before the
    // transfer: 6 more espressos after it and 7 after the receipt.
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    QCOMPARE(hub->sidebarTitles(),
        (QStringList {"Suppliers", "Stock Orders", "Stock Received", "Stock Returns", "Stock Transfers"}));
    // The demo's incoming transfer waits at this site: once downloaded, the dot shows.

    // A stock order: one product picked, one scanned.
    hub->selectSection(SuppliersScreen::orders);
    auto* orders = waitForContent<OrdersManageScreen>(hub);
    QVERIFY(orders);
    // The list has to finish loading before a document is created from it. Here the screen's own
    // method is called; other tests press the create button through newDocument.
    QVERIFY(waitUntil([&] { return !orders->isLoading(); }, 10000));
    orders->createDocument();
    auto* editor = waitForContent<SupplierOrderEditorScreen>(hub);
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("New Stock Order"));
    QVERIFY(waitUntil([&] { return !editor->isLoading(); }, 10000));
    // Picked: "croiss" typed into the picker, the match chosen with Enter.
    auto* picker = editor->findChild<VDropdownProductCost*>();
    QVERIFY(picker);
    QTest::mouseClick(picker->field(), Qt::LeftButton);
    QTRY_VERIFY(picker->isOpen());
    QTest::keyClicks(picker->field(), QStringLiteral("croiss"));
    QTRY_COMPARE_WITH_TIMEOUT(picker->shownNames(), QStringList {"Butter Croissant"}, settleMs);
    QTest::keyClick(picker->field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(editor->lineList()->count(), 1, settleMs);
    QCOMPARE(editor->lineList()->texts(0).name, QStringLiteral("Butter Croissant (CRO-001)"));
    // Its line opened with a tap, 3 typed as its quantity and 9.50 as its unit cost.
    {
        // Row 0 is the picked croissant, the only line so far. The expanded line's widget is
        // fetched only after the tap has opened it, and it is used only inside this block, which
        // ends with the line closed again.
        OrderLineList* lines = editor->lineList();
        const QRect row = lines->rowRect(0);
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 80, row.top() + 14));
        QTRY_VERIFY(lines->expandedLine(0));
        OrderLine* open = lines->expandedLine(0);
        QLineEdit* quantity = open->stepper()->field();
        retype(quantity, QStringLiteral("3"));
        QTest::keyClick(quantity, Qt::Key_Return);
        // No Enter or Tab follows, so the checks below also show that the totals follow the cost
        // while it is being typed.
        retype(open->costField(), QStringLiteral("9.50"));
        // The line's total is quantity times typed cost, 3 x 9.50 = 28.50, while the struck total
        // uses the product's own cost, 3 x 9.80 = 29.40. The two must differ here for the checks
        // to tell them apart.
        QTRY_COMPARE_WITH_TIMEOUT(lines->texts(0).total, QStringLiteral("28.50"), settleMs);
        QCOMPARE(lines->texts(0).quantity, QStringLiteral("Quantity: 3.0"));
        // The struck total at the product's own cost of 9.80.
        QCOMPARE(lines->texts(0).productTotal, QStringLiteral("29.40"));
        // With a single line, the document's total without tax equals that line's total.
        QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("costExclusive"))->text(), QStringLiteral("28.50"));
        QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(80, 14));
        QTRY_VERIFY_WITH_TIMEOUT(!lines->expandedLine(0), settleMs);
    }
    // A scanner types its digits and an Enter like a keyboard. The focus is moved to the editor
    // and the keys are sent to it, so the code is taken as a scan and does not end up in the cost
    // field edited before.
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("6001234000011"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(editor->lineList()->count(), 2, settleMs);
    // Scanned again: one more on the espresso's line.
    QTest::keyClicks(editor, QStringLiteral("6001234000011"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The quantity is read at row 1 because the scanned espresso was added after the croissant.
    // The second scan must raise this line and not add a third.
    QTRY_COMPARE_WITH_TIMEOUT(editor->lineList()->quantityText(1), QStringLiteral("Quantity: 2.0"), settleMs);
    // The document is kept by its shared pointer, as the editor that shows it is replaced by the
    // list after processing while the checks below still read the document's state and guid.
    const auto order = editor->document();
    // Without a supplier nothing is sent.
    editor->referenceField()->setText(QStringLiteral("PO-77"));
    // Empties the record so that the emptiness checked below speaks only of this attempt to
    // process.
    world.backend->clearRequests();
    editor->process();
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(world.window(), QStringLiteral("Validation Error")), 10000);
    // The toast alone does not prove that nothing was sent. The pause gives a request that had
    // wrongly started the time to reach the backend before the record is checked.
    QTest::qWait(200);
    QVERIFY(world.backend->requestsTo(QStringLiteral("/supplierorder")).isEmpty());
    QCOMPARE(order->status, 0);
    editor->chooseSupplier(QStringLiteral("demo-supplier-bakery"));
    // Screenshots are written only when the environment variable is set; an ordinary run skips
    // them and checks the same things.
    if (qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        saveScreenshot(world.window(), QStringLiteral("supplier-order-editor"));
    editor->process();
    // The hub still showed the editor when process was called, so finding the list there means
    // that the editor has closed. That is how the tests recognise a processing that went through.
    QVERIFY(waitForContent<OrdersManageScreen>(hub, 20000));
    QCOMPARE(SupplierOrderBloc::stateOf(*order), SupplierDocumentState::processed);
    const auto lines = world.backend->requestsTo(QStringLiteral("/supplierorderlines"));
    QCOMPARE(lines.size(), 2);
    // The form's numbers are compared as text, so their format counts as well: the quantity keeps
    // one decimal, "3.0". "sell" carries the typed unit cost of 9.50 as "9.5", and "cost" carries
    // the line's total, 3 x 9.5 = 28.5.
    QCOMPARE(formOf(lines[0].form, "qty"), QStringLiteral("3.0"));
    QCOMPARE(formOf(lines[0].form, "sell"), QStringLiteral("9.5"));
    QCOMPARE(formOf(lines[0].form, "cost"), QStringLiteral("28.5"));
    for (const auto& line : lines) {
        // Both the set of keys and their order are fixed, so adding, dropping or moving a field of
        // the line's form fails here.
        QCOMPARE(keysOf(line.form),
            (QStringList {"guid", "order_guid", "line_no", "status", "product_guid", "qty", "cost", "sell", "discount",
                "discount_percentage", "vat", "movementguid", "note", "tax_type_id"}));
        QCOMPARE(line.request.method, QByteArray("POST"));
    }
    const auto sent = world.backend->requestsTo(QStringLiteral("/supplierorder"));
    // The attempt without a supplier sent no header and the successful one sent it once. A second
    // entry would mean that the document was written twice for one press.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(keysOf(sent[0].form).size(), 24);
    QCOMPARE(formOf(sent[0].form, "supplierguid"), QStringLiteral("demo-supplier-bakery"));
    QCOMPARE(formOf(sent[0].form, "doc_number"), QStringLiteral("PO-77"));
    QCOMPARE(formOf(sent[0].form, "type"), QStringLiteral("1"));
    QCOMPARE(processRequests(world.backend.backend(), *order->guid), 1);
    // An order moves no stock.
    QCOMPARE(world.backend->stockMovesOfOrder(*order->guid), 0);

    // The incoming transfer from the second site.
    const double espressoBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    const double croissantBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant"));
    hub->selectSection(SuppliersScreen::received);
    auto* received = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(received);
    // Waits for the transfer itself and not just for some list, as it comes with a download. The
    // wait ends only while the list is not loading, so that the index worked out afterwards still
    // fits the rows.
    QVERIFY(waitUntil(
        [&] {
            for (const auto& document : received->documentsShown()) {
                if (document->guid == QLatin1String("demo-transfer-incoming"))
                    return !received->isLoading();
            }
            return false;
        },
        15000));
    QTRY_VERIFY_WITH_TIMEOUT(hub->receivedAttention(), settleMs);
    // Counts up to the transfer's place among the documents shown, which is the index tapRow
    // takes. The wait above has made certain that the transfer is in the list, so the loop ends on
    // it.
    int row = 0;
    for (const auto& document : received->documentsShown()) {
        if (document->guid == QLatin1String("demo-transfer-incoming"))
            break;
        ++row;
    }
    received->tapRow(row);
    auto* receiving = waitForContent<SupplierInvoicesEditorScreen>(hub);
    QVERIFY(receiving);
    // An incoming transfer comes from another site and not from a supplier, so its editor has no
    // supplier picker at all. The same editor class does have one for a new receipt, as used
    // further down.
    QVERIFY(!receiving->supplierPicker());
    QVERIFY(waitUntil([&] { return !receiving->isLoading(); }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(receiving->lineList()->count(), 2, 5000);
    if (qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        saveScreenshot(world.window(), QStringLiteral("stock-received-transfer"));
    // "Print Barcodes" offers the labels of what this document brings in.
    {
        auto* printBarcodes = receiving->findChild<QWidget*>(QStringLiteral("printBarcodes"));
        QVERIFY(printBarcodes);
        QTest::mouseClick(printBarcodes, Qt::LeftButton);
        // QPointer turns null when the modal is destroyed. It is assigned inside the polled
        // condition, so each try searches the window again until the modal is there.
        QPointer<BarcodePreviewReceivedModal> labels;
        QTRY_VERIFY_WITH_TIMEOUT((labels = world.window()->findChild<BarcodePreviewReceivedModal*>()), settleMs);
        QVERIFY(!labels->title().isEmpty());
        // The modal is removed directly, so that it no longer lies over the editor when the
        // transfer is processed.
        delete labels.data();
    }
    const auto transfer = receiving->document();
    world.backend->clearRequests();
    receiving->process();
    QVERIFY(waitForContent<ReceivedManageScreen>(hub, 20000));
    QCOMPARE(SupplierOrderBloc::stateOf(*transfer), SupplierDocumentState::processed);
    // The backend held it: updated, never inserted again. (Its lines are read first, to see that
    // no other till processed it meanwhile.)
    for (const auto& request : world.backend->requestsTo(QStringLiteral("/supplierorder")))
        QCOMPARE(request.request.method, QByteArray("PATCH"));
    // One read of the lines is expected before the writes, and each other request on that path has
    // to be a PATCH. A POST among them would mean that a line the backend already holds was
    // inserted a second time.
    int linesRead = 0;
    for (const auto& request : world.backend->requestsTo(QStringLiteral("/supplierorderlines"))) {
        if (request.request.method == "GET")
            ++linesRead;
        else
            QCOMPARE(request.request.method, QByteArray("PATCH"));
    }
    QCOMPARE(linesRead, 1);
    QCOMPARE(processRequests(world.backend.backend(), QStringLiteral("demo-transfer-incoming")), 1);
    // The demo transfer brings 6 espressos and 4 croissants. Exact levels are compared, so
    // processing it twice would show as 12 and 8.
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), espressoBefore + 6);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant")), croissantBefore + 4);
    // The on-hand download after processing brought the moved stock here.
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOnhand(world.store(), QStringLiteral("demo-product-espresso")), espressoBefore + 6, 5000);

    // A new receipt from the supplier.
    received = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(waitUntil([&] { return !received->isLoading(); }, 10000));
    received->createDocument();
    receiving = waitForContent<SupplierInvoicesEditorScreen>(hub);
    QVERIFY(receiving);
    QCOMPARE(receiving->title(), QStringLiteral("Receive New Stock"));
    QVERIFY(waitUntil([&] { return !receiving->isLoading(); }, 10000));
    receiving->addProduct(QStringLiteral("demo-product-espresso"));
    QTRY_COMPARE_WITH_TIMEOUT(receiving->lineList()->count(), 1, settleMs);
    receiving->referenceField()->setText(QStringLiteral("INV-2041"));
    receiving->chooseSupplier(QStringLiteral("demo-supplier-bakery"));
    receiving->chooseReceivingSite(QString::fromLatin1(kSite));
    const auto receipt = receiving->document();
    // The record is cleared once more, so that front() below is the receipt's own header and not
    // that of the transfer processed earlier.
    world.backend->clearRequests();
    receiving->process();
    QVERIFY(waitForContent<ReceivedManageScreen>(hub, 20000));
    QCOMPARE(SupplierOrderBloc::stateOf(*receipt), SupplierDocumentState::processed);
    QCOMPARE(processRequests(world.backend.backend(), *receipt->guid), 1);
    QCOMPARE(
        formOf(world.backend->requestsTo(QStringLiteral("/supplierorder")).front().form, "receiving_location_guid"),
        QString::fromLatin1(kSite));
    // The level is counted from before the transfer: 6 from the transfer and 1 from this receipt,
    // as addProduct starts a line with a quantity of one, make 7.
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), espressoBefore + 7);
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOnhand(world.store(), QStringLiteral("demo-product-espresso")), espressoBefore + 7, 5000);
    // With the incoming transfer processed, nothing is left in the received list that asks for
    // attention, and the dot seen earlier has to go.
    QTRY_VERIFY_WITH_TIMEOUT(!hub->receivedAttention(), settleMs);
}

// The demo's incoming transfer, downloaded here as a draft, is received and processed at the other
// till of the site. Opened here, the editor reads how the backend holds it: the cashier is told it
// was processed elsewhere, it shows as processed, and nothing of it is written back (no draft, no
// second processing), so the stock moved once.
void TestSuppliersApp::aTransferProcessedAtTheOtherTillIsNotWrittenBack()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    hub->selectSection(SuppliersScreen::received);
    auto* received = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(received);
    // Stays -1 until the predicate below finds the transfer in a list that is not loading. Index
    // and loading state are taken in the same poll, so the row belongs to the list as it is shown.
    int row = -1;
    QVERIFY(waitUntil(
        [&] {
            int at = 0;
            for (const auto& document : received->documentsShown()) {
                if (document->guid == QLatin1String("demo-transfer-incoming") && !received->isLoading()) {
                    row = at;
                    return true;
                }
                ++at;
            }
            return false;
        },
        15000));
    const double espressoBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));

    // The other till completes and processes it.
    {
        // The other till is played by a separate HTTP client that writes straight to the backend.
        // Nothing passes through this till's store, so its copy of the transfer remains the draft
        // it downloaded, which is the situation under test.
        auto other = createPerformanceHttpClient();
        // The header is set to status 1 before the processing is asked for, the same order in
        // which a till completes a document and then has it processed.
        const WriteResult completed = awaitTask(writeThrough(*other, WriteVerb::patch, QStringLiteral("/supplierorder"),
            {{QStringLiteral("guid"), QStringLiteral("demo-transfer-incoming")}, {QStringLiteral("status"), "1"}}));
        QVERIFY(completed.succeeded);
        const WriteResult processed = awaitTask(writeThrough(*other, WriteVerb::post, QStringLiteral("/process-order"),
            {{QStringLiteral("guid"), QStringLiteral("demo-transfer-incoming")}}));
        QVERIFY(processed.succeeded);
    }
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), espressoBefore + 6);
    // Drops the other till's two writes from the record, so that the zero counts below speak of
    // this till alone.
    world.backend->clearRequests();

    received->tapRow(row);
    auto* receiving = waitForContent<SupplierInvoicesEditorScreen>(hub);
    QVERIFY(receiving);
    const auto transfer = receiving->document();
    // The lambda is called inside the macro's expression, so the toasts are searched again at each
    // try until the title appears or 10 seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (VToastCard* card : VToastService::instance().cards(world.window())) {
                if (card->content().title == QLatin1String("Already Processed"))
                    return true;
            }
            return false;
        }(),
        10000);
    QCOMPARE(SupplierOrderBloc::stateOf(*transfer), SupplierDocumentState::processed);
    QVERIFY(waitUntil([&] { return !receiving->isLoading(); }, 10000));
    // What the cashier sees: no Process left to press.
    QTRY_VERIFY(!receiving->findChild<QWidget*>(QStringLiteral("processButton"))
        || !receiving->findChild<QWidget*>(QStringLiteral("processButton"))->isVisible());
    // A write that the editor wrongly started would go out after the toast. Half a second is
    // allowed for it to show up in the record.
    QTest::qWait(500);
    // Counts requests of whatever method on this path. A draft written back from the stale copy
    // would appear here, and it would also upset the status checked at the end.
    QCOMPARE(world.backend->requestsTo(QStringLiteral("/supplierorder")).size(), 0);
    QCOMPARE(processRequests(world.backend.backend(), QStringLiteral("demo-transfer-incoming")), 0);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), espressoBefore + 6);
    // Reads the backend's own record last: its status has to be the 1 written by the other till
    // and not the 0 of the draft that this till had downloaded.
    for (const auto& record : world.backend->records(QStringLiteral("/supplierorder"))) {
        if (jsonText(record, "guid") == QLatin1String("demo-transfer-incoming"))
            QCOMPARE(jsonText(record, "status"), QStringLiteral("1"));
    }
}

void TestSuppliersApp::returnAndTransferStock()
{
    // Return and transfer run in one world. The return moves a croissant and the transfer moves
    // espressos, so the level of one product is not touched by the other document.
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);

    // A return of one croissant to the bakery, from this site.
    hub->selectSection(SuppliersScreen::returns);
    auto* returns = waitForContent<ReturnsManageScreen>(hub);
    QVERIFY(returns);
    QVERIFY(waitUntil([&] { return !returns->isLoading(); }, 10000));
    returns->createDocument();
    auto* giving = waitForContent<SupplierReturnEditorScreen>(hub);
    QVERIFY(giving);
    QCOMPARE(giving->title(), QStringLiteral("New Stock Return"));
    QVERIFY(waitUntil([&] { return !giving->isLoading(); }, 10000));
    giving->addProduct(QStringLiteral("demo-product-croissant"));
    QTRY_COMPARE_WITH_TIMEOUT(giving->lineList()->count(), 1, settleMs);
    giving->referenceField()->setText(QStringLiteral("RT-5"));
    giving->chooseSupplier(QStringLiteral("demo-supplier-bakery"));
    const auto returned = giving->document();
    // The document's type is set when it is created, 3 for a return and 4 for a transfer, and the
    // same number is sent in the form, as the checks after processing show.
    QCOMPARE(returned->type, 3);
    // Without the site the stock leaves from nothing is sent.
    world.backend->clearRequests();
    // Reference and supplier are filled in already, so the missing sending site is the only thing
    // that can stop this attempt.
    giving->process();
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(world.window(), QStringLiteral("Validation Error")), 10000);
    QTest::qWait(200);
    QVERIFY(world.backend->requestsTo(QStringLiteral("/supplierorder")).isEmpty());
    QCOMPARE(returned->status, 0);
    // The level is taken after the refused attempt and just before the site is chosen, so the
    // difference of one belongs to the processing that goes through.
    const double croissantBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant"));
    giving->chooseSendingSite(QString::fromLatin1(kSite));
    giving->process();
    QVERIFY(waitForContent<ReturnsManageScreen>(hub, 20000));
    QCOMPARE(SupplierOrderBloc::stateOf(*returned), SupplierDocumentState::processed);
    const auto sentReturn = world.backend->requestsTo(QStringLiteral("/supplierorder"));
    QCOMPARE(sentReturn.size(), 1);
    QCOMPARE(formOf(sentReturn[0].form, "type"), QStringLiteral("3"));
    QCOMPARE(formOf(sentReturn[0].form, "sending_location_guid"), QString::fromLatin1(kSite));
    QCOMPARE(formOf(sentReturn[0].form, "supplierguid"), QStringLiteral("demo-supplier-bakery"));
    QCOMPARE(processRequests(world.backend.backend(), *returned->guid), 1);
    // addProduct gave the line a quantity of one, and a return takes stock out of the sending
    // site, hence one less.
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant")), croissantBefore - 1.0);

    // A transfer of two espressos to the second site.
    hub->selectSection(SuppliersScreen::transfers);
    auto* transfers = waitForContent<TransfersManageScreen>(hub);
    QVERIFY(transfers);
    QVERIFY(waitUntil([&] { return !transfers->isLoading(); }, 10000));
    transfers->createDocument();
    auto* moving = waitForContent<StockTransferEditorScreen>(hub);
    QVERIFY(moving);
    QCOMPARE(moving->title(), QStringLiteral("New Stock Transfer"));
    QVERIFY(waitUntil([&] { return !moving->isLoading(); }, 10000));
    QVERIFY(!moving->supplierPicker() || !moving->supplierPicker()->isVisible());
    moving->addProduct(QStringLiteral("demo-product-espresso"));
    QTRY_COMPARE_WITH_TIMEOUT(moving->lineList()->count(), 1, settleMs);
    // Adding the same product again raises the existing line to 2.0 and adds no second line. The 2
    // espressos that leave the site below come from this.
    moving->addProduct(QStringLiteral("demo-product-espresso"));
    QTRY_COMPARE_WITH_TIMEOUT(moving->lineList()->quantityText(0), QStringLiteral("Quantity: 2.0"), settleMs);
    moving->chooseSendingSite(QString::fromLatin1(kSite));
    moving->chooseReceivingSite(QStringLiteral("demo-site-0002"));
    const auto transfer = moving->document();
    QCOMPARE(transfer->type, 4);
    // A transfer needs its reference too.
    world.backend->clearRequests();
    // Both sites are chosen and a line is there; only the reference is missing.
    moving->process();
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(world.window(), QStringLiteral("Validation Error")), 10000);
    QTest::qWait(200);
    QVERIFY(world.backend->requestsTo(QStringLiteral("/supplierorder")).isEmpty());
    const double espressoBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    moving->referenceField()->setText(QStringLiteral("TR-REF"));
    moving->process();
    // The list is fetched again from the hub, because the screen that createDocument was called on
    // was replaced by the editor.
    auto* listed = waitForContent<TransfersManageScreen>(hub, 20000);
    QVERIFY(listed);
    QCOMPARE(SupplierOrderBloc::stateOf(*transfer), SupplierDocumentState::processed);
    const auto sentTransfer = world.backend->requestsTo(QStringLiteral("/supplierorder"));
    QCOMPARE(sentTransfer.size(), 1);
    QCOMPARE(formOf(sentTransfer[0].form, "type"), QStringLiteral("4"));
    QCOMPARE(formOf(sentTransfer[0].form, "sending_location_guid"), QString::fromLatin1(kSite));
    QCOMPARE(formOf(sentTransfer[0].form, "receiving_location_guid"), QStringLiteral("demo-site-0002"));
    QCOMPARE(processRequests(world.backend.backend(), *transfer->guid), 1);
    // Only the sending side is checked here. What happens at the other site, when its till
    // receives the transfer, is followed in transferIsReceivedAtTheOtherSite.
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), espressoBefore - 2.0);
    QCOMPARE(int(listed->documentsShown().size()), 1);
    QCOMPARE(listed->documentsShown().front()->guid, transfer->guid);
}

// A line deleted from the demo's incoming transfer while the backend refuses the DELETE: the line
// leaves the document at once, but the backend, which holds it, would receive its stock with the
// rest. Process waits: nothing is processed until the delete is taken; the upload pass sends it
// first once the backend answers, then the processing, and only the lines kept move stock.
void TestSuppliersApp::refusedLineDeleteIsSentBeforeProcessing()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    hub->selectSection(SuppliersScreen::received);
    auto* received = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(received);
    int row = -1;
    QVERIFY(waitUntil(
        [&] {
            int at = 0;
            for (const auto& document : received->documentsShown()) {
                if (document->guid == QLatin1String("demo-transfer-incoming") && !received->isLoading()) {
                    row = at;
                    return true;
                }
                ++at;
            }
            return false;
        },
        15000));
    received->tapRow(row);
    auto* receiving = waitForContent<SupplierInvoicesEditorScreen>(hub);
    QVERIFY(receiving);
    QVERIFY(waitUntil([&] { return !receiving->isLoading(); }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(receiving->lineList()->count(), 2, 5000);
    const double espressoBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    const double croissantBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant"));

    // Answers each request on the lines' path with 503 until the faults are cleared, so the DELETE
    // reaches the backend but is not carried out.
    world.backend->setFault(QStringLiteral("/supplierorderlines"), DevBackend::statusFault(503));
    world.backend->clearRequests();
    const int croissant = rowOfProduct(receiving, QStringLiteral("demo-product-croissant"));
    QVERIFY(croissant >= 0);
    OrderLineList* lines = receiving->lineList();
    // The line is deleted with a click in the middle of its own delete area. The row was looked up
    // by product just before, because the order of the downloaded lines is not assumed.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->deleteRect(croissant).center());
    QTRY_COMPARE_WITH_TIMEOUT(lines->count(), 1, settleMs);
    // The delete is tried at once and refused, while the line is gone from the editor all the
    // same. From here on the till and the backend disagree, and the till has to remember the
    // delete it owes.
    QCOMPARE(world.backend->requestsTo(QStringLiteral("/supplierorderlines")).size(), 1);
    QCOMPARE(
        world.backend->requestsTo(QStringLiteral("/supplierorderlines")).front().request.method, QByteArray("DELETE"));
    const auto transfer = receiving->document();

    // Process while the backend still refuses: the document stays, shown as not processed.
    receiving->process();
    // Waits for the attempt to end, not for the list to return: this processing must not go
    // through, and the editor has to stay in place, as the next check shows.
    QTRY_VERIFY_WITH_TIMEOUT(!receiving->isProcessing(), 10000);
    QCOMPARE(qobject_cast<SupplierInvoicesEditorScreen*>(hub->content()), receiving);
    // The document was completed by the cashier but not processed by the backend. That is the
    // pending state, and the banner in the editor tells of it.
    QCOMPARE(SupplierOrderBloc::stateOf(*transfer), SupplierDocumentState::pending);
    QVERIFY(receiving->pendingBanner()->isVisible());
    QCOMPARE(processRequests(world.backend.backend(), QStringLiteral("demo-transfer-incoming")), 0);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant")), croissantBefore);

    world.backend->clearFaults();
    world.backend->clearRequests();
    // The pass is started here and awaited, so the test does not depend on when the till would
    // start one by itself.
    awaitTask(runUploadPass(VScreenContext::of(receiving)));
    QCOMPARE(SupplierOrderBloc::stateOf(*transfer), SupplierDocumentState::processed);
    // Collects "METHOD /path" in the order of arrival. The prefix "/supplierorder" also matches
    // the path of the lines, so headers, lines and the processing end up in one sequence that can
    // be compared by position.
    QStringList sent;
    for (const auto& recorded : world.backend->requests()) {
        const QString path = recorded.request.path;
        if (path.startsWith(QLatin1String("/supplierorder")) || path == QLatin1String("/process-order"))
            sent << QString::fromLatin1(recorded.request.method) + QLatin1Char(' ') + path;
    }
    // The presence of the DELETE is checked on its own first: indexOf gives -1 for a missing
    // entry, and -1 would pass the "comes before" check that follows.
    QVERIFY2(sent.indexOf("DELETE /supplierorderlines") >= 0, qPrintable(sent.join(", ")));
    QVERIFY2(
        sent.indexOf("DELETE /supplierorderlines") < sent.indexOf("POST /process-order"), qPrintable(sent.join(", ")));
    QCOMPARE(processRequests(world.backend.backend(), QStringLiteral("demo-transfer-incoming")), 1);
    // Of the transfer's two lines only the espresso was kept: 6 espressos arrive, and the
    // croissant level stays where it was instead of rising by 4.
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), espressoBefore + 6);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-croissant")), croissantBefore);
}

// A receipt saved as a draft while the answer to one line's insert is lost (the backend stored
// it), then that line deleted with the till offline: the delete is owed, not forgotten. Back
// online and processed, the backend holds no such line and moved no stock for it.
void TestSuppliersApp::aLineWhoseInsertWentUnansweredIsDeletedAtTheBackend()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    QVERIFY(pickProduct(editor, QStringLiteral("espres"), QStringLiteral("Espresso")));
    QVERIFY(pickProduct(editor, QStringLiteral("croiss"), QStringLiteral("Butter Croissant")));
    typeInto(editor->referenceField(), QStringLiteral("INV-91"));
    QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
    // The guid is copied, because the editor closes when the draft is saved and the document is
    // later found again by this guid.
    const QString guid = *editor->document()->guid;
    DevBackend& backend = world.backend.backend();
    const double espressoBefore = heldOnhand(backend, QStringLiteral("demo-product-espresso"));
    const double croissantBefore = heldOnhand(backend, QStringLiteral("demo-product-croissant"));

    // With this fault the backend carries the request out but its answer never arrives. It is
    // limited to one POST on the lines' path, so only one line's insert is left in doubt.
    DevBackend::Fault lost = DevBackend::fault(DevBackend::FaultKind::loseReply);
    lost.times = 1;
    lost.method = "POST";
    world.backend->setFault(QStringLiteral("/supplierorderlines"), lost);
    world.backend->clearRequests();
    QTest::mouseClick(shown(editor, QStringLiteral("backIcon")), Qt::LeftButton);
    QWidget* dialog = nullptr;
    QVERIFY(waitUntil(
        [&] { return (dialog = shown(world.window(), QStringLiteral("discardDialog"))) != nullptr; }, settleMs));
    QVERIFY(pressAction(dialog, QStringLiteral("discardSaveDraft")));
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 15000));
    world.backend->clearFaults();
    const auto posts = world.backend->requestsTo(QStringLiteral("/supplierorderlines"));
    QVERIFY(!posts.isEmpty());
    // The fault hits the first POST, and which of the two products that is depends on the order in
    // which the till sends its lines. Line and product are therefore read from the recorded form,
    // and the checks below work for either.
    const QString lostLine = formOf(posts.front().form, QStringLiteral("guid"));
    const QString lostProduct = formOf(posts.front().form, QStringLiteral("product_guid"));
    const QString keptProduct = lostProduct == QLatin1String("demo-product-espresso")
        ? QStringLiteral("demo-product-croissant")
        : QStringLiteral("demo-product-espresso");
    // Asks the backend's records by the line's guid. It is used twice: to show that the unanswered
    // insert was stored, and at the end to show that the line is gone.
    auto heldLine = [&] {
        for (const auto& record : backend.records(QStringLiteral("/supplierorderlines"))) {
            if (jsonText(record, "guid") == lostLine)
                return true;
        }
        return false;
    };
    QVERIFY2(heldLine(), "the lost answer's insert was stored");

    // Offline, the draft is opened again from the list and the line deleted with its row's button.
    QVERIFY(backend.setRefusingConnections(true));
    hub->selectSection(SuppliersScreen::received);
    auto* received = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(received);
    int row = -1;
    QVERIFY(waitUntil(
        [&] {
            // Looks for the draft by guid in the list as it stands. The till is offline, so the
            // document has to come from its own store.
            const auto shownDocuments = received->documentsShown();
            for (std::size_t at = 0; at < shownDocuments.size(); ++at) {
                if (shownDocuments[at]->guid == guid && !received->isLoading())
                    row = int(at);
            }
            return row >= 0;
        },
        15000));
    received->tapRow(row);
    auto* receiving = waitForContent<SupplierInvoicesEditorScreen>(hub);
    QVERIFY(receiving);
    QVERIFY(waitUntil([&] { return !receiving->isLoading(); }, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(receiving->lineList()->count(), 2, 5000);
    const int at = rowOfProduct(receiving, lostProduct);
    QVERIFY(at >= 0);
    OrderLineList* lines = receiving->lineList();
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->deleteRect(at).center());
    QTRY_COMPARE_WITH_TIMEOUT(lines->count(), 1, settleMs);
    QCOMPARE(rowOfProduct(receiving, lostProduct), -1);
    // The delete could not be sent, so it is kept as owed to the backend. If it were dropped
    // because the insert had no answer, the backend would keep a line that this till no longer
    // shows.
    QCOMPARE(int(service<SupplierOrderBloc>().pendingLineDeletes(*receiving->document()).size()), 1);

    // Back online once the lost insert cannot be on its way any more (the till's hold over it is
    // over); then Process.
    waitOutTheHolds();
    // Connections are accepted again only after the holds have run out. Process is then pressed on
    // the open editor and has the owed delete to settle before the processing.
    QVERIFY(backend.setRefusingConnections(false));
    QVERIFY(pressAction(receiving, QStringLiteral("processButton")));
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 15000));
    // The document is fetched from the bloc by its guid, so the check reads what the till holds
    // now and does not rely on the editor, which has closed.
    const auto document = service<SupplierOrderBloc>().documentByGuid(guid);
    QVERIFY(document);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    QVERIFY2(!heldLine(), "the deleted line is gone at the backend");
    QCOMPARE(processRequests(backend, guid), 1);
    // The deleted product's level has to be the one from before the receipt, and the kept
    // product's exactly one higher. Which starting level belongs to which product follows from the
    // line that was hit.
    QCOMPARE(heldOnhand(backend, lostProduct),
        lostProduct == QLatin1String("demo-product-espresso") ? espressoBefore : croissantBefore);
    QCOMPARE(heldOnhand(backend, keptProduct),
        (keptProduct == QLatin1String("demo-product-espresso") ? espressoBefore : croissantBefore) + 1);
    QVERIFY(service<SupplierOrderBloc>().pendingLineDeletes(*document).empty());
}

void TestSuppliersApp::documentRowsFollowTheWindowWidth_data()
{
    // For both expected heights 0 stands for "none fixed": orderRow 0 asks only for a row of at
    // least 60, and transferCap 0 means that the row's maximum height is left unlimited.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("orderRow");
    QTest::addColumn<int>("transferCap");
    QTest::newRow("1280: as the cells ask, no cap") << 1280 << 0 << 0;
    QTest::newRow("900") << 900 << 75 << 75;
    QTest::newRow("750") << 750 << 75 << 115;
    // The two lists change at different widths. 650 is below 700, so a document's row is 95 high,
    // but it is not below 580, so a transfer's row keeps the cap of 115 that starts below 800.
    QTest::newRow("650") << 650 << 95 << 115;
    QTest::newRow("560") << 560 << 140 << 160;
}

// The received list and the transfers list at each width: a heading row 50 high; a document's
// row 75, 95 or 140 high below 1000, 700 and 580; a transfer's at most 75, 115 or 160 below 1000,
// 800 and 580.
void TestSuppliersApp::documentRowsFollowTheWindowWidth()
{
    QFETCH(int, width);
    QFETCH(int, orderRow);
    QFETCH(int, transferCap);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    // The window gets its size before the Suppliers tab is opened, so the lists are built at this
    // width and not resized afterwards. The wait allows for a window system that applies the new
    // size later.
    world.window()->resize(width, 800);
    QTRY_COMPARE(world.window()->width(), width);
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    // Creates a transfer through the bloc so that the transfers list has a row to measure; the
    // waits below ask for at least one.
    QVERIFY(awaitTask(service<SupplierOrderBloc>().createStockTransfer(nullptr)));

    hub->selectSection(SuppliersScreen::received);
    auto* received = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(received);
    QVERIFY(waitUntil(
        [&] { return !received->isLoading() && received->table() && received->table()->rowCount() > 0; }, 15000));
    // Leaves the table a moment to lay out its rows before their heights are read.
    QTest::qWait(50);
    VTable* table = received->table();
    QCOMPARE(table->headerWidget()->height(), VTableSupplierOrders::headingHeight);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (orderRow > 0)
            QCOMPARE(table->rowWidget(row)->height(), orderRow);
        else
            QVERIFY(table->rowWidget(row)->height() >= 60);
    }
    if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
        world.window()->grab().save(QStringLiteral("%1/stock_received_%2.png").arg(folder).arg(width));

    hub->selectSection(SuppliersScreen::transfers);
    auto* transfers = waitForContent<TransfersManageScreen>(hub);
    QVERIFY(transfers);
    QVERIFY(waitUntil(
        [&] { return !transfers->isLoading() && transfers->table() && transfers->table()->rowCount() > 0; }, 15000));
    QTest::qWait(50);
    // From here on table is the one in the transfers list. The received list's table went out of
    // view with its section, so the pointer must be set again before the loop.
    table = transfers->table();
    QCOMPARE(table->headerWidget()->height(), VTableSupplierOrders::headingHeight);
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget* shownRow = table->rowWidget(row);
        // The cap is read from the widget's maximum height, because a row with little text may be
        // lower than its cap. QWIDGETSIZE_MAX is the value Qt uses for a widget without a limit.
        QCOMPARE(shownRow->maximumHeight(), transferCap > 0 ? transferCap : QWIDGETSIZE_MAX);
        QVERIFY(shownRow->height() <= (transferCap > 0 ? transferCap : QWIDGETSIZE_MAX));
        // Below 1000 the date and reference stand under the transfer's number.
        if (width < 1000)
            QVERIFY(!shownRow->findChildren<QLabel*>().isEmpty());
    }
    if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
        world.window()->grab().save(QStringLiteral("%1/stock_transfers_%2.png").arg(folder).arg(width));
}

// A new transfer's "General": the two site pickers first, then the date and the reference, two
// to a row on a wide editor, the note under them; one under the other on a narrow one.
void TestSuppliersApp::aTransfersSitesStandAboveItsDateAndReference()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::transfers, QStringLiteral("transferStock"));
    QVERIFY(editor);
    QTest::qWait(100);
    // Maps the widget's corner into the editor's coordinates, so that fields inside different
    // parents can be compared. A widget that does not show gives (-1, -1), a place that no visible
    // field in the editor should have.
    const auto place = [&](const QString& name) {
        QWidget* widget = shown(editor, name);
        return widget ? widget->mapTo(editor, QPoint(0, 0)) : QPoint(-1, -1);
    };
    const QPoint from = place(QStringLiteral("sendingPicker"));
    const QPoint to = place(QStringLiteral("receivingPicker"));
    const QPoint date = place(QStringLiteral("dateField"));
    const QPoint reference = place(QStringLiteral("referenceField"));
    const QPoint note = place(QStringLiteral("noteField"));
    // Three of the five fields are checked for being shown. The other two are covered by the
    // comparisons below, as a hidden one would have a y of -1 and would not match its neighbour in
    // the row.
    QVERIFY(from.y() >= 0 && date.y() >= 0 && note.y() >= 0);
    QCOMPARE(from.y(), to.y());
    QVERIFY(to.x() > from.x());
    QCOMPARE(date.y(), reference.y());
    QVERIFY(reference.x() > date.x());
    QVERIFY2(date.y() > from.y(), "the date stands below the sites");
    QVERIFY(note.y() > date.y());
    // Collects the visible labels that stand above the site pickers, which is where the heading of
    // the section has to be; a "General" further down would not count.
    QStringList headings;
    for (QLabel* label : editor->findChildren<QLabel*>()) {
        if (label->isVisible() && label->mapTo(editor, QPoint()).y() < from.y())
            headings << label->text();
    }
    QVERIFY2(headings.contains(QStringLiteral("General")), qPrintable(headings.join(", ")));
    if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
        world.window()->grab().save(folder + QStringLiteral("/stock_transfer_general.png"));
}

// Opening a document while its lines are asked for: a spinner stands in the empty panel's icon
// and, once the box holds lines, in place of the rows; the rows show after.
void TestSuppliersApp::linesShowASpinnerWhileTheyLoad()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    // The first visit opens the document with no lines in the till's box, the second after a
    // restart with the lines kept from the first. Each of the two places for the spinner is seen
    // once this way.
    for (int visit = 0; visit < 2; ++visit) {
        // The second time in a till started again, its box holding the lines from the first.
        if (visit == 1)
            QVERIFY(world.restart());
        SuppliersScreen* hub = openSuppliers(world);
        QVERIFY(hub);
        hub->selectSection(SuppliersScreen::received);
        auto* received = waitForContent<ReceivedManageScreen>(hub);
        QVERIFY(received);
        int row = -1;
        QVERIFY(waitUntil(
            [&] {
                const auto listed = received->documentsShown();
                for (std::size_t at = 0; at < listed.size(); ++at) {
                    if (listed[at]->guid == QLatin1String("demo-transfer-incoming") && !received->isLoading())
                        row = int(at);
                }
                return row >= 0;
            },
            15000));
        // Only reads of the lines are slowed, by 1.5 seconds. The fault is set before the row is
        // tapped, so the editor's first read is already caught by it.
        DevBackend::Fault slow = DevBackend::delayFault(1500);
        slow.method = "GET";
        world.backend->setFault(QStringLiteral("/supplierorderlines"), slow);
        received->tapRow(row);
        auto* editor = waitForContent<SupplierInvoicesEditorScreen>(hub);
        QVERIFY(editor);
        QVERIFY(editor->isLoading());
        // Taken while the slow read is still out, so it tells what the till had before the answer:
        // nothing on the first visit, the stored lines on the second.
        const bool held = !service<SupplierOrderBloc>().linesOf(*editor->document()).empty();
        // The held lines' spinner, or the empty panel's, while the slow read is out.
        QTRY_VERIFY_WITH_TIMEOUT(
            shown(editor, held ? QStringLiteral("linesSpinner") : QStringLiteral("linesEmptySpinner")), 10000);
        // Seeing the spinner counts only if the read is still running, so the loading state is
        // checked again after the wait.
        QVERIFY(editor->isLoading());
        if (held) {
            QVERIFY(shown(editor, QStringLiteral("linesSpinner")));
            QVERIFY(!editor->lineList()->isVisible());
        } else {
            QVERIFY(shown(editor, QStringLiteral("linesEmptySpinner")));
            QVERIFY(!shown(editor, QStringLiteral("linesEmptyIcon")));
            // The incoming transfer is a draft: its panel still offers to add products.
            QCOMPARE(
                editor->findChild<QLabel*>(QStringLiteral("linesEmptyText"))->text(), QStringLiteral("Add Products"));
        }
        // Ties the branch to the visit. Without it, both visits could go through the same branch
        // and the other spinner would go unchecked.
        QCOMPARE(held, visit == 1);
        // Seen while the read was out: its answer goes now rather than at the end of its delay.
        world.backend->releaseHeldAnswers();
        QVERIFY(waitUntil([&] { return !editor->isLoading(); }, 15000));
        world.backend->clearFaults();
        // With the answer in, the rows take the spinner's place, and both lines of the transfer
        // have to be there whichever way the load began.
        QTRY_VERIFY(editor->lineList()->isVisible());
        QCOMPARE(editor->lineList()->count(), 2);
        QVERIFY(!shown(editor, QStringLiteral("linesSpinner")));
        QVERIFY(!shown(editor, QStringLiteral("linesEmptySpinner")));
    }
}

// Every document type from New to processed as a person makes it: the list's create button, a
// product picked, the reference typed, the supplier and sites picked from their lists, then the
// real Process button pressed and pressed again while it runs. The editor closes into its list,
// the backend processed the document once and each site's stock moved once.
void TestSuppliersApp::processEveryTypeWithItsButtons_data()
{
    // "here" and "there" are the changes expected in the espresso level of this site and of the
    // second site after processing. An empty "sending" or "receiving" means that the editor's
    // picker for that site is not used in the row.
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("create");
    QTest::addColumn<bool>("supplier");
    QTest::addColumn<QString>("sending");
    QTest::addColumn<QString>("receiving");
    QTest::addColumn<double>("here");
    QTest::addColumn<double>("there");
    QTest::newRow("stock order") << int(SuppliersScreen::orders) << "orderStock" << true << QString() << QString()
                                 << 0.0 << 0.0;
    QTest::newRow("stock received") << int(SuppliersScreen::received) << "receiveStock" << true << QString()
                                    << "Demo Store" << 1.0 << 0.0;
    QTest::newRow("stock return") << int(SuppliersScreen::returns) << "returnStock" << true << "Demo Store" << QString()
                                  << -1.0 << 0.0;
    // A transfer's stock arrives when the other site receives it.
    QTest::newRow("stock transfer") << int(SuppliersScreen::transfers) << "transferStock" << false << "Demo Store"
                                    << "Demo Harbour Kiosk" << -1.0 << 0.0;
}

void TestSuppliersApp::processEveryTypeWithItsButtons()
{
    QFETCH(int, section);
    QFETCH(QString, create);
    QFETCH(bool, supplier);
    QFETCH(QString, sending);
    QFETCH(QString, receiving);
    QFETCH(double, here);
    QFETCH(double, there);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    hub->selectSection(section);
    QWidget* list = nullptr;
    QVERIFY(waitUntil([&] { return (list = qobject_cast<SupplierDocumentsList*>(hub->content())) != nullptr; }, 10000));
    QVERIFY(waitUntil([&] { return !qobject_cast<SupplierDocumentsList*>(list)->isLoading(); }, 15000));
    QTRY_VERIFY_WITH_TIMEOUT(shown(list, create) && shown(list, create)->isEnabled(), 5000);
    // The button is pressed only after it was seen visible and enabled. From here on list may be
    // gone, as the hub puts the editor in its place.
    QVERIFY(pressAction(list, create));
    SupplierDocumentEditor* editor = nullptr;
    QVERIFY(
        waitUntil([&] { return (editor = qobject_cast<SupplierDocumentEditor*>(hub->content())) != nullptr; }, 10000));
    QVERIFY(waitUntil([&] { return !editor->isLoading(); }, 10000));

    auto* picker = editor->findChild<VDropdownProductCost*>();
    QVERIFY(picker);
    QTest::mouseClick(picker->field(), Qt::LeftButton);
    QTRY_VERIFY(picker->isOpen());
    QTest::keyClicks(picker->field(), QStringLiteral("espres"));
    QTRY_COMPARE_WITH_TIMEOUT(picker->shownNames(), QStringList {"Espresso"}, settleMs);
    QTest::keyClick(picker->field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(editor->lineList()->count(), 1, settleMs);
    typeInto(editor->referenceField(), QStringLiteral("REF-%1").arg(section));
    // The supplier and site pickers are worked only in the rows that name a value, so one body
    // serves all four document types. A transfer has no supplier, and an order chooses neither
    // site.
    if (supplier)
        QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    if (!sending.isEmpty())
        QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("sendingPicker")), sending));
    if (!receiving.isEmpty())
        QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), receiving));
    const auto document = editor->document();
    const double hereBefore = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    // The second site's level is worked out by a lambda called on the spot, since heldOnhand looks
    // only at kSite. A missing record counts as 0, as it does there.
    const double thereBefore = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            if (jsonText(record, "sguid") == QLatin1String("demo-site-0002")
                && jsonText(record, "pguid") == QLatin1String("demo-product-espresso"))
                return jsonText(record, "onhand").toDouble();
        }
        return 0.0;
    }();
    world.backend->clearRequests();

    // A QPointer is needed because the press may close the editor and destroy its button. The
    // second press below first checks that the button still exists and still shows.
    QPointer<QWidget> process = shown(editor, QStringLiteral("processButton"));
    QVERIFY(process);
    QTest::mouseClick(process, Qt::LeftButton);
    // A second press while the first runs: the button has gone, or it does nothing.
    if (process && process->isVisible())
        QTest::mouseClick(process, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed, 10000);
    // A second processing request caused by the second press could arrive a little later than the
    // first. The pause gives it time to be counted.
    QTest::qWait(100);
    QCOMPARE(processRequests(world.backend.backend(), *document->guid), 1);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), hereBefore + here);
    const double thereAfter = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            if (jsonText(record, "sguid") == QLatin1String("demo-site-0002")
                && jsonText(record, "pguid") == QLatin1String("demo-product-espresso"))
                return jsonText(record, "onhand").toDouble();
        }
        return 0.0;
    }();
    QCOMPARE(thereAfter, thereBefore + there);
    // One stock move is expected for each site whose level changes: an order gives 0, and a
    // receipt, a return or an outgoing transfer gives 1. A transfer's row has here = -1 and there
    // = 0, so it also counts one.
    const int sites = (here != 0 ? 1 : 0) + (there != 0 ? 1 : 0);
    QCOMPARE(world.backend->stockMovesOfOrder(*document->guid), sites);
    const QString kind
        = section == SuppliersScreen::transfers ? QStringLiteral("transferOut") : QStringLiteral("document");
    // The backend records an outgoing transfer under another kind than the other documents. It has
    // to have been applied once in each row, the order included, although an order moves no stock.
    QCOMPARE(world.backend->appliedCount(kind, *document->guid), 1);
}

// Print of a completed order while the site's logo downloads slowly, then Back at once: the
// editor goes before the download ends, and the print that finishes later finds it gone.
void TestSuppliersApp::leavingDuringPrintIsSafe()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    // The order is made and completed through the bloc and not by hand in the editor, as the test
    // is about printing a finished document. The line is added before completing, and completing
    // needs the callback that writes the header.
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    const auto order = awaitTask(documents.createSupplierOrder(nullptr));
    QVERIFY(order);
    awaitTask(documents.createStockOrderLine(order, QStringLiteral("demo-product-espresso")));
    const SupplierProcessOutcome outcome = awaitTask(documents.completeDocument(order, true, [&]() {
        return documents.updateSupplierOrder(QStringLiteral("note"), QStringLiteral("PO-9"), 1,
            QStringLiteral("demo-supplier-bakery"), order, 8.5, 1.28, {.date = QDateTime::currentDateTime()});
    }));
    QVERIFY(outcome.processed);

    for (const auto& site : world.store().box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        if (site->guid == QLatin1String(kSite)) {
            // Gives the till's site a logo served by the test backend and saves it, so that
            // printing has something to download. Without an image path there would be no slow
            // request to leave during.
            site->imagePath = serveSiteLogo(world.backend.backend(), QString::fromLatin1(kSite));
            site->save();
        }
    }
    const QString logoPath = QStringLiteral("/files/logo-%1.png").arg(QString::fromLatin1(kSite));
    // Holds the logo back for 1.5 seconds; other requests are answered as usual.
    world.backend->setFault(logoPath, DevBackend::delayFault(1500));
    hub->selectSection(SuppliersScreen::orders);
    hub->openRecord(SuppliersScreen::orders, order);
    SupplierDocumentEditor* editor = nullptr;
    QVERIFY(
        waitUntil([&] { return (editor = qobject_cast<SupplierDocumentEditor*>(hub->content())) != nullptr; }, 10000));
    QVERIFY(waitUntil([&] { return !editor->isLoading(); }, 10000));
    // Tells whether the editor was really destroyed. The plain pointer would keep its old value
    // and must not be used after the editor has gone.
    QPointer<SupplierDocumentEditor> shownEditor(editor);
    QTRY_VERIFY_WITH_TIMEOUT(shown(editor, QStringLiteral("printButton")), 5000);
    QVERIFY(pressAction(editor, QStringLiteral("printButton")));
    // Back is pressed only once the logo has been asked for, so that the print is certain to be
    // waiting in the middle of its work.
    QVERIFY(waitUntil([&] { return !world.backend->requestsTo(logoPath).isEmpty(); }, 5000));
    // The capture starts before Back is pressed, so an attempt to open the printed file at any
    // later moment of the test is logged and found at the end.
    LogCapture opened({"tuvane.platform.open"});
    QTest::mouseClick(shown(editor, QStringLiteral("backIcon")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!shownEditor, 5000);
    // The logo's answer arrives after the editor has gone: nothing is opened over the list.
    world.backend->releaseHeldAnswers();
    // First the held answer has to be delivered, then the pause gives the rest of the print time
    // to run. Checked earlier, the log would be empty simply because nothing had happened yet.
    QTRY_VERIFY_WITH_TIMEOUT(world.backend->pendingLateAnswers() == 0, settleMs);
    QTest::qWait(2500);
    QVERIFY(qobject_cast<SupplierDocumentsList*>(hub->content()));
    QVERIFY2(!opened.anyContains(QStringLiteral("order.pdf")), qPrintable(opened.joined()));
}

// The back chevron of every editor's draft asks "Discard …?"; Save Draft keeps what was typed.
void TestSuppliersApp::backChevronAsksBeforeDropping_data()
{
    // The title differs for each type, so each row carries the one its editor must ask with, next
    // to the section and the create button that lead there.
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("title");
    QTest::newRow("stock order") << int(SuppliersScreen::orders) << "orderStock"
                                 << "Discard Stock Order?";
    QTest::newRow("stock received") << int(SuppliersScreen::received) << "receiveStock"
                                    << "Discard Stock Received?";
    QTest::newRow("stock return") << int(SuppliersScreen::returns) << "returnStock"
                                  << "Discard Stock Return?";
    QTest::newRow("stock transfer") << int(SuppliersScreen::transfers) << "transferStock"
                                    << "Discard Stock Transfer?";
}

void TestSuppliersApp::backChevronAsksBeforeDropping()
{
    QFETCH(int, section);
    QFETCH(QString, create);
    QFETCH(QString, title);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, section, create);
    QVERIFY(editor);
    // The empty draft's "Add Products" tile opens the product search, the keys go there.
    QWidget* tile = shown(editor, QStringLiteral("linesEmpty"));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    auto* picker = editor->findChild<VDropdownProductCost*>();
    QTRY_VERIFY_WITH_TIMEOUT(picker->isOpen(), settleMs);
    // The keys go to whatever widget holds the focus and not to the picker by name. The names can
    // narrow to the croissant only if the tile really moved the focus into the search.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("croiss"));
    QTRY_COMPARE_WITH_TIMEOUT(picker->shownNames(), QStringList {"Butter Croissant"}, settleMs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(editor->lineList()->count(), 1, settleMs);
    typeInto(editor->referenceField(), QStringLiteral("KEEP-1"));
    typeInto(editor->noteField(), QStringLiteral("typed before leaving"));
    // Taken before Back, because the editor goes away with the answer while the checks at the end
    // read what was stored in the document.
    const auto document = editor->document();
    QTest::mouseClick(shown(editor, QStringLiteral("backIcon")), Qt::LeftButton);
    QWidget* dialog = nullptr;
    QVERIFY(waitUntil(
        [&] { return (dialog = shown(world.window(), QStringLiteral("discardDialog"))) != nullptr; }, settleMs));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), title);
    // The editor is still there behind the question.
    QCOMPARE(hub->content(), editor);
    // Save Draft has to be found inside the dialog itself. The list that returns afterwards shows
    // that the answer closed the editor and did more than close the question.
    QVERIFY(pressAction(dialog, QStringLiteral("discardSaveDraft")));
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 10000));
    // Reference and note were typed but never saved by hand, so they can stand in the document
    // only because Save Draft wrote the fields into it. State and line count show that nothing was
    // processed or lost on the way.
    QCOMPARE(document->docNumber.value_or(QString()), QStringLiteral("KEEP-1"));
    QCOMPARE(document->note.value_or(QString()), QStringLiteral("typed before leaving"));
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::draft);
    QCOMPARE(int(service<SupplierOrderBloc>().linesOf(*document).size()), 1);
}

// Save Draft of a receipt while the backend answers slowly: the dialog cannot be tapped away and
// Process cannot run until the draft's answer is in; the draft is never shown as processed.
void TestSuppliersApp::saveDraftHoldsTheEditorUntilAnswered()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    QVERIFY(pickProduct(editor, QStringLiteral("espres"), QStringLiteral("Espresso")));
    typeInto(editor->referenceField(), QStringLiteral("INV-55"));
    QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
    const auto document = editor->document();
    // Holds the header's answer for 1.5 seconds, long enough for the two taps below to fall
    // between the request and its answer.
    world.backend->setFault(QStringLiteral("/supplierorder"), DevBackend::delayFault(1500));
    world.backend->clearRequests();
    QTest::mouseClick(shown(editor, QStringLiteral("backIcon")), Qt::LeftButton);
    QWidget* dialog = nullptr;
    QVERIFY(waitUntil(
        [&] { return (dialog = shown(world.window(), QStringLiteral("discardDialog"))) != nullptr; }, settleMs));
    QVERIFY(pressAction(dialog, QStringLiteral("discardSaveDraft")));
    // The request has to be on its way before the taps, otherwise they would test a dialog that is
    // not saving yet.
    QVERIFY(waitUntil([&] { return !world.backend->requestsTo(QStringLiteral("/supplierorder")).isEmpty(); }, 5000));
    // A tap on the shade beside the dialog, then Process.
    SlideUpModal* modal = SlideUpModal::containing(dialog);
    QVERIFY(modal);
    // The point is in the corner of the modal, outside the dialog, where a tap would normally
    // close it. The dialog must still be there after a pause of 100 milliseconds.
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::qWait(100);
    QVERIFY(shown(world.window(), QStringLiteral("discardDialog")));
    // The Process button lies behind the modal but still counts as visible, and QTest sends the
    // press straight to it. The editor itself therefore has to refuse, as the modal does not
    // shield it here.
    if (QWidget* process = shown(editor, QStringLiteral("processButton")))
        QTest::mouseClick(process, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 10000));
    QTest::qWait(200);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::draft);
    // The saved receipt must not have been processed by the press made in between: no processing
    // request, no stock move, and a state that is still draft.
    QCOMPARE(processRequests(world.backend.backend(), *document->guid), 0);
    QCOMPARE(world.backend->stockMovesOfOrder(*document->guid), 0);
}

// A receipt the backend took but did not process (its processing refused) when the owner signs
// out: the document and its line stay on the till, and the next upload pass, after the owner
// signs in again, has it processed once.
void TestSuppliersApp::signOutKeepsADocumentNotYetProcessed()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    QVERIFY(pickProduct(editor, QStringLiteral("espres"), QStringLiteral("Espresso")));
    typeInto(editor->referenceField(), QStringLiteral("INV-80"));
    QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
    const QString guid = *editor->document()->guid;
    const double before = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    // Only the processing step fails. The header and the line are taken by the backend, which
    // leaves a document that is uploaded but not processed.
    world.backend->setFault(QStringLiteral("/process-order"), DevBackend::statusFault(500));
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    QVERIFY(waitUntil([&] { return editor->pendingBanner()->isVisible() && !editor->isProcessing(); }, 10000));
    // Confirms the half-finished state the test is about; a document that had not even been
    // uploaded would be a different case.
    QVERIFY(editor->document()->isUploaded);

    auto* bar = world.window()->findChild<VNavigationBar*>();
    QVERIFY(bar);
    QWidget* userArea = shown(bar, QStringLiteral("userArea"));
    QVERIFY(userArea);
    // The "Not Processed Yet" toast lies over the bar until it goes by itself.
    QVERIFY(waitUntil(
        [&] {
            // Looks up which widget really lies at the centre of the user area. While a toast
            // covers it, childAt gives the toast; the wait ends when the area or one of its
            // children is on top and a person's click would reach it.
            QWidget* at = world.window()->childAt(userArea->mapTo(world.window(), userArea->rect().center()));
            return at == userArea || userArea->isAncestorOf(at);
        },
        10000));
    QVERIFY(person::click(userArea));
    QVERIFY(waitUntil([&] { return bar->userMenu() && bar->userMenu()->isVisible(); }, settleMs));
    QWidget* signOut = nullptr;
    for (auto* entry : bar->userMenu()->items()) {
        if (entry->label() == QLatin1String("Sign Out"))
            signOut = entry;
    }
    // signOut is null if the menu has no such entry, so the loop above has to have found it for
    // the click to succeed.
    QVERIFY(person::click(signOut));
    QVERIFY(waitUntil([&] { return world.app().rootStack()->currentRoute() == QLatin1String("/sign-in"); }, 30000));
    // The document is looked up in the till's store after the sign-out is complete, which shows
    // that leaving did not clear it away.
    std::shared_ptr<SupplierOrder> kept;
    for (const auto& document : world.store().box(QStringLiteral("supplierOrderBox"))->valuesAs<SupplierOrder>()) {
        if (document->guid == guid)
            kept = document;
    }
    QVERIFY(kept);
    QCOMPARE(SupplierOrderBloc::stateOf(*kept), SupplierDocumentState::pending);
    QCOMPARE(int(service<SupplierOrderBloc>().linesOf(*kept).size()), 1);
    // The refused request does not count as applied, so the one application checked at the end
    // must come from the pass after the new sign-in.
    QCOMPARE(world.backend->appliedCount(QStringLiteral("document"), guid), 0);

    // The fault goes before the sign-in, as the till may begin to upload as soon as the owner is
    // back.
    world.backend->clearFaults();
    QVERIFY(world.signInAgain());
    // The pass gets a detached context, as no screen of the test belongs to it. Its result is read
    // from the kept document, which the wait below watches until it is processed.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QVERIFY(waitUntil([&] { return SupplierOrderBloc::stateOf(*kept) == SupplierDocumentState::processed; }, 10000));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("document"), guid), 1);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), before + 1);
}

// A transfer from this site to the kiosk: "Transferring From" starts at this site, a transfer to
// itself is refused with its own message; once processed the stock has left here only. The
// kiosk's till finds the incoming transfer in its received list and receives it with Process:
// then the stock is there, and each site's level moved once.
void TestSuppliersApp::transferIsReceivedAtTheOtherSite()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::transfers, QStringLiteral("transferStock"));
    QVERIFY(editor);
    auto* from = editor->findChild<SearchableDropdown*>(QStringLiteral("sendingPicker"));
    QVERIFY(from);
    QVERIFY(!from->findChildren<QLabel*>().isEmpty());
    // The sending picker was not touched, so "Demo Store" among its labels can only be the value
    // the editor began with.
    bool fromShown = false;
    for (QLabel* label : from->findChildren<QLabel*>())
        fromShown = fromShown || label->text() == QLatin1String("Demo Store");
    QVERIFY(fromShown);
    QVERIFY(pickProduct(editor, QStringLiteral("espres"), QStringLiteral("Espresso")));
    auto* line = editor->lineList();
    QVERIFY(line->count() == 1);
    typeInto(editor->referenceField(), QStringLiteral("TR-77"));
    // The receiving site is made equal to the sending one on purpose, so that Process has to
    // refuse with "Same Location" before anything is sent.
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
    world.backend->clearRequests();
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    QVERIFY(waitUntil(
        [&] {
            for (QLabel* label : world.window()->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == QLatin1String("Same Location"))
                    return true;
            }
            return false;
        },
        3000));
    QVERIFY(world.backend->requestsTo(QStringLiteral("/supplierorder")).isEmpty());
    QVERIFY(SupplierOrderBloc::stateOf(*editor->document()) == SupplierDocumentState::draft);
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Harbour Kiosk"));
    const QString transfer = *editor->document()->guid;
    // Reads the espresso level of either site by name, since this test compares both sides at each
    // step. A site without a record counts as 0.
    const auto level = [&](const char* site) {
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            if (jsonText(record, "sguid") == QLatin1String(site)
                && jsonText(record, "pguid") == QLatin1String("demo-product-espresso"))
                return jsonText(record, "onhand").toDouble();
        }
        return 0.0;
    };
    const double hereBefore = level("demo-site-0001");
    const double thereBefore = level("demo-site-0002");
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 20000));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("transferOut"), transfer), 1);
    // After processing here, one espresso has left this site and none has arrived at the other:
    // the goods are on their way until the kiosk receives them.
    QCOMPARE(level("demo-site-0001"), hereBefore - 1);
    QCOMPARE(level("demo-site-0002"), thereBefore);
    QString incoming;
    // The backend keeps a second document for the receiving side, of type 5 and with the sent
    // transfer as its parent. Its guid is what the kiosk's till will list, not the guid of the
    // transfer made here.
    for (const auto& record : world.backend->records(QStringLiteral("/supplierorder"))) {
        if (jsonText(record, "type") == QLatin1String("5") && jsonText(record, "parent_guid") == transfer)
            incoming = jsonText(record, "guid");
    }
    QVERIFY(!incoming.isEmpty());

    // The kiosk's till.
    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")));
    // hub is fetched again, because the screens of the first till are no longer the ones in use
    // after signing in to another.
    hub = openSuppliers(world);
    QVERIFY(hub);
    hub->selectSection(SuppliersScreen::received);
    ReceivedManageScreen* received = nullptr;
    int row = -1;
    QVERIFY(waitUntil(
        [&] {
            // The received list is taken from the hub at each poll and not held across polls, so
            // the predicate copes with content that is not there yet or is replaced while the
            // download runs.
            received = qobject_cast<ReceivedManageScreen*>(hub->content());
            if (!received || received->isLoading())
                return false;
            int at = 0;
            for (const auto& document : received->documentsShown()) {
                if (document->guid == incoming) {
                    row = at;
                    return true;
                }
                ++at;
            }
            return false;
        },
        20000));
    received->tapRow(row);
    SupplierDocumentEditor* receiving = nullptr;
    QVERIFY(waitUntil(
        [&] { return (receiving = qobject_cast<SupplierDocumentEditor*>(hub->content())) != nullptr; }, 10000));
    QVERIFY(waitUntil([&] { return !receiving->isLoading() && receiving->lineList()->count() == 1; }, 10000));
    QVERIFY(pressAction(receiving, QStringLiteral("processButton")));
    QVERIFY(waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 20000));
    // The two halves are recorded apart, transferOut for the sent document and transferIn for the
    // incoming one, and each has to have been applied once. Receiving must not move the sending
    // site's stock a second time.
    QCOMPARE(world.backend->appliedCount(QStringLiteral("transferIn"), incoming), 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("transferOut"), transfer), 1);
    QCOMPARE(level("demo-site-0001"), hereBefore - 1);
    QCOMPARE(level("demo-site-0002"), thereBefore + 1);
    // Received as it was sent: from the first site, with its total including VAT.
    const auto sent = world.backend->requestsTo(QStringLiteral("/supplierorder"));
    QVERIFY(!sent.isEmpty());
    // The last header sent is the one the kiosk wrote when it received the transfer.
    const auto& form = sent.back().form;
    QCOMPARE(formOf(form, "sending_location_guid"), QStringLiteral("demo-site-0001"));
    // The amounts are turned into whole cents before they are added, because sums of decimals in a
    // double may be off in the last digits: 0.1 + 0.2 is not exactly 0.3, while 10 + 20 cents is
    // exactly 30.
    QCOMPARE(money::cents(formOf(form, "incl").toDouble()),
        money::cents(formOf(form, "excl").toDouble()) + money::cents(formOf(form, "vat").toDouble()));
}

// Process pressed, then the user goes to another section while the processing request is out,
// and comes back: the editor that went is not touched, the document is processed once.
void TestSuppliersApp::leavingWhileProcessingIsOutProcessesOnce()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::returns, QStringLiteral("returnStock"));
    QVERIFY(editor);
    QVERIFY(pickProduct(editor, QStringLiteral("espres"), QStringLiteral("Espresso")));
    typeInto(editor->referenceField(), QStringLiteral("RT-9"));
    QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("sendingPicker")), "Demo Store"));
    const auto document = editor->document();
    const double before = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    // The header and lines are answered at once and only the processing is slow, so the user
    // leaves after everything has been written and before the outcome is known.
    world.backend->setFault(QStringLiteral("/process-order"), DevBackend::delayFault(1500));
    QPointer<SupplierDocumentEditor> left(editor);
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    // Waits until the processing request has arrived. Leaving before that would test a document
    // that is still being uploaded.
    QVERIFY(waitUntil([&] { return !world.backend->requestsTo(QStringLiteral("/process-order")).isEmpty(); }, 5000));
    QVERIFY(person::click(shown(hub, QStringLiteral("section_2"))));
    QVERIFY(waitUntil([&] { return qobject_cast<ReceivedManageScreen*>(hub->content()) != nullptr; }, 5000));
    // The editor has to be really destroyed while its request is out. Only then does the answer,
    // released next, arrive with nobody there to show it.
    QTRY_VERIFY_WITH_TIMEOUT(!left, 5000);
    // Left while the processing was out: its answer goes now rather than at the end of its delay.
    world.backend->releaseHeldAnswers();
    QVERIFY(
        waitUntil([&] { return SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::processed; }, 10000));
    // Back in the returns: the section shows its document again, now read-only and processed.
    // The hub may lay its sections out again as the answer lands: a tap that finds the button gone
    // from under it is made again, as a person makes it.
    QVERIFY(waitUntil(
        [&] {
            QWidget* section = shown(hub, QStringLiteral("section_3"));
            return section && person::click(section);
        },
        5000));
    SupplierDocumentEditor* again = nullptr;
    QVERIFY(
        waitUntil([&] { return (again = qobject_cast<SupplierDocumentEditor*>(hub->content())) != nullptr; }, 5000));
    // The section did not fall back to its list but shows the same document object in a new
    // editor, which must have taken over the processed state and not offer the draft's fields
    // again.
    QVERIFY(!again->isDraft());
    QCOMPARE(again->document(), document);
    QTRY_VERIFY_WITH_TIMEOUT(shown(again, QStringLiteral("printButton")), 5000);
    // One request and one application: neither leaving nor coming back may start the processing a
    // second time.
    QCOMPARE(world.backend->appliedCount(QStringLiteral("document"), *document->guid), 1);
    QCOMPARE(world.backend->processRequests(*document->guid), 1);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), before - 1);
}

// A receipt the backend would not process stays pending; the upload pass sends its processing
// again, slowly, and the cashier presses Process meanwhile. The editor waits for the pass's answer
// and closes on its success: no "Not Processed Yet" while the processing succeeds, one more
// processing request, the stock moved once.
void TestSuppliersApp::processWhileThePassProcessesShowsItsOutcome()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    QVERIFY(pickProduct(editor, QStringLiteral("espres"), QStringLiteral("Espresso")));
    typeInto(editor->referenceField(), QStringLiteral("INV-81"));
    QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
    const auto document = editor->document();
    const QString guid = *document->guid;
    const double before = heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    // The first press is refused with 500, which leaves the receipt pending and the editor open.
    // That is the starting point for the pass.
    world.backend->setFault(QStringLiteral("/process-order"), DevBackend::statusFault(500));
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    QVERIFY(waitUntil([&] { return editor->pendingBanner()->isVisible() && !editor->isProcessing(); }, 10000));
    QCOMPARE(processRequests(world.backend.backend(), guid), 1);
    // The first refusal has shown its own "Not Processed Yet". Its card is hidden so that the
    // collection below, which takes visible cards only, sees just the toasts that come after the
    // second press.
    for (VToastCard* card : VToastService::instance().cards(world.window()))
        card->hide();

    world.backend->clearFaults();
    // The refusal is replaced by an answer that succeeds after 2 seconds, which leaves time to
    // press Process while the pass is waiting for it.
    world.backend->setFault(QStringLiteral("/process-order"), DevBackend::delayFault(2000));
    bool passDone = false;
    // The coroutine gets its values as parameters and captures nothing: parameters are copied into
    // the coroutine's frame, whereas captures would be lost with the temporary lambda at the first
    // suspension. The flag is passed by address, so passDone must outlive the pass.
    runDetached(
        [](QPointer<SupplierDocumentEditor> editor, bool* done) -> QCoro::Task<void> {
            co_await runUploadPass(VScreenContext::of(editor));
            *done = true;
        }(editor, &passDone),
        QStringLiteral("upload pass"));
    // The second request is the pass's. Process may be pressed only after it has arrived, so that
    // the press meets a processing already under way.
    QVERIFY(waitUntil([&] { return processRequests(world.backend.backend(), guid) == 2; }, 10000));
    QStringList toasts;
    QPointer<SupplierDocumentEditor> open(editor);
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    // Toasts come and go, so their titles are gathered at each poll and not looked up once at the
    // end. The wait ends when the document is processed or the editor is gone.
    QVERIFY(waitUntil(
        [&] {
            for (VToastCard* card : VToastService::instance().cards(world.window())) {
                if (card->isVisible() && !toasts.contains(card->content().title))
                    toasts << card->content().title;
            }
            return !open || SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::processed;
        },
        10000));
    QTRY_VERIFY_WITH_TIMEOUT(!open || open->isClosed(), 10000);
    QVERIFY2(!toasts.contains(QStringLiteral("Not Processed Yet")), qPrintable(toasts.join(", ")));
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    // The pass has to finish before the test returns, as it writes to the local passDone.
    QTRY_VERIFY_WITH_TIMEOUT(passDone, 15000);
    // Two requests in all: the one refused at the start and the one from the pass. The second
    // press added none, because it waited for the answer that was already on its way.
    QCOMPARE(processRequests(world.backend.backend(), guid), 2);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("document"), guid), 1);
    QCOMPARE(heldOnhand(world.backend.backend(), QStringLiteral("demo-product-espresso")), before + 1);
}

// A new receipt left untouched for another section is found again on the way back. Once a reference
// and a note are typed, a tap on another section asks "Discard Stock Received?" over the editor:
// Cancel keeps the editor with its typing (and the next tap asks again; Back's own answer later
// goes to no other section), Delete drops the draft and shows the section, Save Draft stores and
// sends what was typed and shows the section.
void TestSuppliersApp::anotherSectionAsksBeforeDroppingTyping_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel") << "discardCancel";
    QTest::newRow("delete") << "discardDelete";
    QTest::newRow("save draft") << "discardSaveDraft";
}

void TestSuppliersApp::anotherSectionAsksBeforeDroppingTyping()
{
    QFETCH(QString, answer);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    const auto document = editor->document();
    const QString guid = document->guid.value_or(QString());
    // The sidebar entry is waited for and then looked up again for the click, so a sidebar that is
    // being laid out anew does not leave the click with an old widget.
    const auto tapSection = [&](int section) {
        const QString entry = QStringLiteral("section_%1").arg(section);
        return waitUntil([&] { return shown(hub, entry) != nullptr; }, 3000) && person::click(shown(hub, entry));
    };
    // Gives the dialog once it shows, or null after settleMs, which the callers turn into a
    // failure with QVERIFY.
    const auto question = [&]() -> QWidget* {
        QWidget* dialog = nullptr;
        waitUntil(
            [&] { return (dialog = shown(world.window(), QStringLiteral("discardDialog"))) != nullptr; }, settleMs);
        return dialog;
    };

    // First the receipt is left with nothing typed. No question may appear, and coming back must
    // find the same document, although the editor that shows it has to be fetched again.
    QVERIFY(tapSection(SuppliersScreen::orders));
    QVERIFY(waitForContent<OrdersManageScreen>(hub));
    QVERIFY(!shown(world.window(), QStringLiteral("discardDialog")));
    QVERIFY(tapSection(SuppliersScreen::received));
    editor = waitForContent<SupplierDocumentEditor>(hub);
    QVERIFY(editor);
    QCOMPARE(editor->document(), document);
    QVERIFY(waitUntil([&] { return !editor->isLoading(); }, 10000));

    // The person helpers type as a user would, and each field is left afterwards, once with Tab
    // and once with a click on another field. From then on there is typing to lose.
    QVERIFY(person::typeInto(editor->referenceField(), QStringLiteral("INV-7")));
    QVERIFY(person::leaveByTab());
    QVERIFY(person::typeInto(editor->noteField(), QStringLiteral("left for the orders")));
    QVERIFY(person::leaveByClick(editor->referenceField()));
    // Clears what creating the receipt may have sent, so that the Cancel branch can show that
    // cancelling sends nothing.
    world.backend->clearRequests();
    QVERIFY(tapSection(SuppliersScreen::orders));
    QWidget* dialog = question();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Discard Stock Received?"));
    QCOMPARE(hub->content(), editor);
    QVERIFY(person::click(shown(dialog, answer)));

    // Cancel has its own branch with its own end, because it stays in the section while the two
    // other answers move on to the orders.
    if (answer == QLatin1String("discardCancel")) {
        QVERIFY(waitUntil([&] { return !shown(world.window(), QStringLiteral("discardDialog")); }, settleMs));
        QTest::qWait(100);
        QCOMPARE(hub->content(), editor);
        QCOMPARE(hub->selectedSection(), int(SuppliersScreen::received));
        QCOMPARE(editor->referenceField()->text(), QStringLiteral("INV-7"));
        QCOMPARE(editor->noteField()->text(), QStringLiteral("left for the orders"));
        QVERIFY(world.backend->requestsTo(QStringLiteral("/supplierorder")).isEmpty());
        // Asked again at the next tap; Cancel again, then Back and Save Draft stay in this section.
        QVERIFY(tapSection(SuppliersScreen::orders));
        QVERIFY((dialog = question()));
        QVERIFY(person::click(shown(dialog, QStringLiteral("discardCancel"))));
        QVERIFY(waitUntil([&] { return !shown(world.window(), QStringLiteral("discardDialog")); }, settleMs));
        // This time Back brings up the question. The section tapped before Cancel must have been
        // forgotten: saving now leads to the received list and not to the orders, which is checked
        // again after a pause in case a late switch follows.
        QVERIFY(person::click(shown(editor, QStringLiteral("backIcon"))));
        QVERIFY((dialog = question()));
        QVERIFY(person::click(shown(dialog, QStringLiteral("discardSaveDraft"))));
        QVERIFY(waitForContent<ReceivedManageScreen>(hub));
        QTest::qWait(100);
        QVERIFY(qobject_cast<ReceivedManageScreen*>(hub->content()));
        QCOMPARE(hub->selectedSection(), int(SuppliersScreen::received));
        QTRY_COMPARE_WITH_TIMEOUT(document->docNumber.value_or(QString()), QStringLiteral("INV-7"), 10000);
        return;
    }

    QVERIFY(waitForContent<OrdersManageScreen>(hub));
    QCOMPARE(hub->selectedSection(), int(SuppliersScreen::orders));
    QVERIFY(!shown(world.window(), QStringLiteral("discardDialog")));
    // A document marked as deleted may still lie in the box, so only one without a deletion date
    // counts as stored.
    const auto stored = [&] {
        for (const auto& kept : world.store().box(QStringLiteral("supplierOrderBox"))->valuesAs<SupplierOrder>()) {
            if (kept->guid == guid && !kept->deletedAt.isValid())
                return true;
        }
        return false;
    };
    // Stays empty if the backend has no record of the receipt or holds it without a reference, so
    // Delete asks for an empty value here and Save Draft for the typed "INV-7".
    QString sentReference;
    for (const auto& record : world.backend->records(QStringLiteral("/supplierorder"))) {
        if (jsonText(record, "guid") == guid)
            sentReference = jsonText(record, "doc_number");
    }
    if (answer == QLatin1String("discardDelete")) {
        QVERIFY(!stored());
        QVERIFY(sentReference.isEmpty());
    } else {
        QVERIFY(stored());
        QCOMPARE(document->docNumber.value_or(QString()), QStringLiteral("INV-7"));
        QCOMPARE(document->note.value_or(QString()), QStringLiteral("left for the orders"));
        QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::draft);
        QCOMPARE(sentReference, QStringLiteral("INV-7"));
    }
    // The editor went with its answer: the section is on its list again.
    QVERIFY(tapSection(SuppliersScreen::received));
    QVERIFY(waitForContent<ReceivedManageScreen>(hub));
}

// The Suppliers tab is made afresh when it comes back: a tap on the bar's Till tab (or the keyboard's
// Back) while a receipt holds a typed reference asks "Discard Stock Received?" first. Cancel stays
// on the tab with the typing; Save Draft stores and sends it, and then the Till shows.
void TestSuppliersApp::anotherTabAsksBeforeDroppingTyping()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    const auto document = editor->document();
    const QString guid = document->guid.value_or(QString());
    // The Till's entry of the bar shown: the top bar's tab on wide windows, the tab bar below else.
    const auto tillTab = [&] {
        // Wide windows carry the tab under one name and narrow ones under another. The visible one
        // is taken, and if neither shows the result is null and the click after it fails.
        QWidget* tab = shown(world.window(), QStringLiteral("tab0"));
        return tab ? tab : shown(world.window(), QStringLiteral("tabItem0"));
    };
    const auto question = [&]() -> QWidget* {
        QWidget* dialog = nullptr;
        waitUntil(
            [&] { return (dialog = shown(world.window(), QStringLiteral("discardDialog"))) != nullptr; }, settleMs);
        return dialog;
    };

    QVERIFY(person::typeInto(editor->referenceField(), QStringLiteral("INV-12")));
    QVERIFY(person::leaveByTab());
    QVERIFY(person::click(tillTab()));
    QWidget* dialog = question();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Discard Stock Received?"));
    QVERIFY(person::click(shown(dialog, QStringLiteral("discardCancel"))));
    // After Cancel the test waits for the dialog to close and then a little longer, so that a
    // change of tab that wrongly went ahead would be caught by the index check.
    QVERIFY(waitUntil([&] { return !shown(world.window(), QStringLiteral("discardDialog")); }, settleMs));
    QTest::qWait(100);
    QCOMPARE(main->currentIndex(), 3);
    QCOMPARE(hub->content(), editor);
    QCOMPARE(editor->referenceField()->text(), QStringLiteral("INV-12"));
    // The keyboard's Back, with the focus in the note, goes to the Till the same way.
    QVERIFY(person::click(editor->noteField()));
    // Alt with the left arrow is the keyboard's Back. It is pressed while a text field has the
    // focus, where the arrow alone would only move the cursor.
    QVERIFY(person::pressKey(Qt::Key_Left, Qt::AltModifier));
    QVERIFY((dialog = question()));
    QVERIFY(person::click(shown(dialog, QStringLiteral("discardCancel"))));
    QVERIFY(waitUntil([&] { return !shown(world.window(), QStringLiteral("discardDialog")); }, settleMs));
    QTest::qWait(100);
    QCOMPARE(main->currentIndex(), 3);
    QCOMPARE(editor->referenceField()->text(), QStringLiteral("INV-12"));

    // The third time the question is answered with Save Draft. The change of tab, held back twice
    // before, now has to go through to index 0, the Till.
    QVERIFY(person::click(tillTab()));
    QVERIFY((dialog = question()));
    QVERIFY(person::click(shown(dialog, QStringLiteral("discardSaveDraft"))));
    QVERIFY(waitUntil([&] { return main->currentIndex() == 0; }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(document->docNumber.value_or(QString()), QStringLiteral("INV-12"), 10000);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::draft);
    // The backend's copy has to carry the typed reference too, which shows that the draft was sent
    // and not only kept on the till.
    QString sentReference;
    for (const auto& record : world.backend->records(QStringLiteral("/supplierorder"))) {
        if (jsonText(record, "guid") == guid)
            sentReference = jsonText(record, "doc_number");
    }
    QCOMPARE(sentReference, QStringLiteral("INV-12"));
}

// The lists' refreshes that still wait on their timers when the last test ends run out first.
// Receipts of random products and quantities, whole and typed with a comma ("3,5"), each made
// with the editor's own widgets and processed with its button: the stand-in's stock on hand of
// every product, and the till's own after its download, equal a reference kept here in tenths;
// each receipt was processed once and moved each of its lines once.
void TestSuppliersApp::receivedStockMatchesAReferenceOverRandomReceipts()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    // For each product: its guid for the levels, the letters typed into the picker, and the one
    // name those letters must narrow the list to. A product added here needs letters that match it
    // alone, otherwise pickProduct waits in vain.
    const struct
    {
        const char* guid;
        const char* typed;
        const char* name;
    } products[] = {{"demo-product-espresso", "espres", "Espresso"}, {"demo-product-flat-white", "flat", "Flat White"},
        {"demo-product-water", "water", "Still Water 500 ml"}, {"demo-product-croissant", "croiss", "Butter Croissant"},
        {"demo-product-muffin", "muffin", "Blueberry Muffin"}};
    // The expected level of each product in tenths, as whole numbers. Sums over eight receipts
    // stay exact this way, where doubles such as 0.1 could drift, and the comparisons below round
    // the levels to tenths as well.
    std::map<QString, qint64> tenths;
    for (const auto& product : products)
        tenths[QString::fromLatin1(product.guid)]
            = std::llround(heldOnhand(world.backend.backend(), QString::fromLatin1(product.guid)) * 10);
    // The seed is fixed, so a failing run can be repeated with the same random numbers.
    QRandomGenerator random(20261225);
    for (int receipt = 0; receipt < 8; ++receipt) {
        SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
        QVERIFY2(editor, qPrintable(QString::number(receipt)));
        std::vector<int> chosen {0, 1, 2, 3, 4};
        std::shuffle(chosen.begin(), chosen.end(), std::mt19937(random.generate()));
        // The upper bound is exclusive, so a receipt gets 1 to 4 of the five products. Shuffling
        // the indices first and cutting the rest off means that no product is chosen twice, as
        // pickProduct needs a new line each time.
        chosen.resize(std::size_t(random.bounded(1, 5)));
        std::map<QString, qint64> received;
        for (int row = 0; row < int(chosen.size()); ++row) {
            const auto& product = products[chosen[std::size_t(row)]];
            QVERIFY2(pickProduct(editor, QString::fromLatin1(product.typed), QString::fromLatin1(product.name)),
                product.name);
            // Whole quantities and tenths, as the shop's keyboard writes them.
            const qint64 quantity = random.bounded(2) ? 10 * qint64(random.bounded(1, 40)) : random.bounded(1, 400);
            // A quantity in tenths becomes the text a cashier types: 120 gives "12", 35 gives
            // "3,5" and 5 gives "0,5". The drawn values are whole numbers from 1 to 39 or tenths
            // from 0.1 to 39.9, so zero is never typed.
            const QString typed = quantity % 10 == 0 ? QString::number(quantity / 10)
                                                     : QStringLiteral("%1,%2").arg(quantity / 10).arg(quantity % 10);
            QVERIFY2(typeQuantity(
                         editor, rowOfProduct(editor, QString::fromLatin1(product.guid)), typed, double(quantity) / 10),
                qPrintable(typed));
            // Kept apart from tenths until the receipt is processed, because its number of entries
            // is also the number of stock moves expected.
            received[QString::fromLatin1(product.guid)] += quantity;
        }
        const QString reference = QStringLiteral("INV-R%1").arg(receipt);
        typeInto(editor->referenceField(), reference);
        QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
        QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
        const auto document = editor->document();
        QVERIFY(pressAction(editor, QStringLiteral("processButton")));
        auto* list = waitForContent<ReceivedManageScreen>(hub, 20000);
        QVERIFY2(list, qPrintable(reference));
        // Waits for the row with this reference, as the list may come back before its rows have
        // caught up with the document just processed.
        QVERIFY(
            waitUntil([&] { return !list->isLoading() && !rowTextsOf(list->table(), reference).isEmpty(); }, 15000));
        QVERIFY2(rowTextsOf(list->table(), reference).contains(QStringLiteral("Completed")),
            qPrintable(rowTextsOf(list->table(), reference).join(QLatin1Char('|'))));
        QCOMPARE(world.backend->appliedCount(QStringLiteral("document"), *document->guid), 1);
        QCOMPARE(processRequests(world.backend.backend(), *document->guid), 1);
        QCOMPARE(world.backend->stockMovesOfOrder(*document->guid), int(received.size()));
        for (const auto& [guid, quantity] : received)
            tenths[guid] += quantity;
        // All five products are compared after each receipt, including those it did not contain,
        // so stock moved for the wrong product is noticed at once. The backend's level is final by
        // now, while the till's own arrives with a download and is waited for.
        for (const auto& [guid, expected] : tenths) {
            QCOMPARE(std::llround(heldOnhand(world.backend.backend(), guid) * 10), expected);
            // The till's own figure, downloaded after the processing.
            QVERIFY2(waitUntil([&] { return std::llround(storedOnhand(world.store(), guid) * 10) == expected; }, 10000),
                qPrintable(QStringLiteral("%1: %2 here, %3 expected")
                               .arg(guid)
                               .arg(storedOnhand(world.store(), guid))
                               .arg(double(expected) / 10)));
        }
    }
}

// A receipt of three lines is processed and the till stops dead while its lines are out (their
// answers slow), then starts again on the same store. Its upload pass finishes the receipt: the
// stand-in holds each line once, processed the receipt once and moved each line's stock once, and
// the Stock Received list shows it completed.
void TestSuppliersApp::aTillStoppedWhileProcessingFinishesOnceAfterItsRestart()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SupplierDocumentEditor* editor = newDocument(hub, SuppliersScreen::received, QStringLiteral("receiveStock"));
    QVERIFY(editor);
    // The quantity stands twice, as typed text and as a number, so that the checks do not depend
    // on reading "3,5" the way the code under test does.
    const struct
    {
        const char* guid;
        const char* typed;
        const char* name;
        const char* quantity;
        double qty;
    } lines[] = {{"demo-product-espresso", "espres", "Espresso", "4", 4.0},
        {"demo-product-water", "water", "Still Water 500 ml", "3,5", 3.5},
        {"demo-product-muffin", "muffin", "Blueberry Muffin", "12", 12.0}};
    std::map<QString, double> before;
    for (const auto& line : lines) {
        QVERIFY(pickProduct(editor, QString::fromLatin1(line.typed), QString::fromLatin1(line.name)));
        QVERIFY(typeQuantity(editor, rowOfProduct(editor, QString::fromLatin1(line.guid)),
            QString::fromLatin1(line.quantity), line.qty));
        // Levels are noted while the receipt is still being filled in. That is early enough, as
        // stock moves only with the processing.
        before[QString::fromLatin1(line.guid)] = heldOnhand(world.backend.backend(), QString::fromLatin1(line.guid));
    }
    typeInto(editor->referenceField(), QStringLiteral("INV-STOP"));
    QVERIFY(pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), "Bayside Bakery Supplies"));
    QVERIFY(pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), "Demo Store"));
    const QString guid = *editor->document()->guid;
    world.backend->setFault(QStringLiteral("/supplierorderlines"), DevBackend::delayFault(1500));
    QVERIFY(pressAction(editor, QStringLiteral("processButton")));
    // The till is stopped once the first line's request has reached the backend but its answer is
    // still held. The till then cannot know whether that line was stored, which is the doubtful
    // point the restart has to settle.
    QVERIFY(
        waitUntil([&] { return !world.backend->requestsTo(QStringLiteral("/supplierorderlines")).isEmpty(); }, 5000));
    // Makes sure that the stop comes before the processing was asked for; later, there would be
    // less left for the restarted till to finish.
    QCOMPARE(processRequests(world.backend.backend(), guid), 0);

    // The delay is lifted before the restart so that the upload pass of the new run is answered at
    // normal speed.
    world.backend->clearFaults();
    QVERIFY(world.restartUntilHome());
    QVERIFY(waitUntil(
        [&] {
            // The document is looked up anew at each poll through the service of the restarted
            // till. Objects of the stopped run, including the editor, must not be used any more,
            // which is why only the guid was kept.
            const auto document = service<SupplierOrderBloc>().documentByGuid(guid);
            return document && SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::processed;
        },
        30000));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("document"), guid), 1);
    QCOMPARE(world.backend->stockMovesOfOrder(guid), 3);
    // Counts the lines the backend holds for this receipt. More than three would mean that a line
    // sent before the stop was inserted again after it.
    int held = 0;
    for (const auto& record : world.backend->records(QStringLiteral("/supplierorderlines")))
        held += jsonText(record, "order_guid") == guid ? 1 : 0;
    QCOMPARE(held, 3);
    for (const auto& line : lines)
        QCOMPARE(heldOnhand(world.backend.backend(), QString::fromLatin1(line.guid)),
            before[QString::fromLatin1(line.guid)] + line.qty);

    // The earlier hub belonged to the till that was stopped, so the Suppliers tab is opened again
    // before the list is checked.
    hub = openSuppliers(world);
    QVERIFY(hub);
    hub->selectSection(SuppliersScreen::received);
    auto* list = waitForContent<ReceivedManageScreen>(hub);
    QVERIFY(list);
    QVERIFY(waitUntil(
        [&] { return !list->isLoading() && !rowTextsOf(list->table(), QStringLiteral("INV-STOP")).isEmpty(); }, 15000));
    QVERIFY(rowTextsOf(list->table(), QStringLiteral("INV-STOP")).contains(QStringLiteral("Completed")));
}

void TestSuppliersApp::cleanupTestCase()
{
    // Keeps the event loop turning for 2.5 seconds after the last test, so that timers due within
    // that time can fire before the application is taken down.
    QTest::qWait(2500);
}

QTEST_MAIN(TestSuppliersApp)
#include "test_suppliers_app.moc"
