// The quick editors the product editors open (category, brand, tag) and the quick product editor
// the till opens: what they store, what the stand-in receives, and how they fail.

#include "../customers/customers_fixture.h"
#include "app/main_screen.h"
#include "backend/detached_task.h"
#include "blocs/barcode_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/product_bloc.h"
#include "components/catalogue_form_widgets.h"
#include "components/searchable_dropdown/custom_search_bar.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_dropdown_products.h"
#include "components/v_screen_context.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_service.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "screens/auth/app_sign_in_services.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/onboarding/products_onboarding_editor_screen.h"
#include "screens/onboarding/quick_catalogue_editors.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor.h"
#include "screens/products/standard_editor.h"
#include "screens/till/basket_product.h"
#include "screens/till/products/products_and_search.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "store/box.h"
#include "support/person.h"
#include "sync/cloud_sync_utility.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Gathers the titles of the toast cards now on this window. A toast shows up some time after the
// save that causes it, so tests poll this inside QTRY_VERIFY and look for one title, not for a
// position. An empty list means that nothing was reported.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (auto* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

// Goes through the modals open over the window and returns the content of the first one that casts
// to T, or null when there is none. Tests use it both ways: they wait until it gives a pointer
// after an opening and until it gives null after a close. The cast also accepts subclasses, so
// asking for QuickCatalogueEditor finds whichever quick editor is open.
template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Finds a modal by the object name of its content and so serves dialogs that the tests handle as
// plain widgets, such as "categoryColorDialog" and "deleteDialog". Returns null when no open modal
// carries the name.
QWidget* modalNamed(QWidget* window, const QString& name)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (modal->content()->objectName() == name)
            return modal->content();
    }
    return nullptr;
}

// A failed QVERIFY records the failure and leaves this helper only. The test that called it goes
// on to its next line, so a typing failure can be followed by further ones that stem from it.
void type(QLineEdit* field, const QString& text)
{
    // As a person: a tap on the field, then the keys.
    QVERIFY(person::typeInto(field, text));
}

// Looks for the named widget anywhere below the parent and clicks its middle. A missing widget
// fails with its name in the message, which tells apart the many clicks of one test. As in type(),
// the failure ends the helper and not the calling test.
void click(QWidget* parent, const QString& name)
{
    auto* widget = parent->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Lets the writes the screens started (the connection check's upload pass) finish before the
// services go with the fixture.
void settle(CustomersFixture& f)
{
    // Starting at -1 makes the loop wait at least once, even when nothing was requested yet. It
    // ends after a full 400 ms round without a new request: with 3 requests at the start and 5
    // after the first round, a second round follows, still finds 5, and the function returns after
    // about 800 ms.
    qsizetype seen = -1;
    while (seen != f.backend().requests().size()) {
        seen = f.backend().requests().size();
        QTest::qWait(400);
    }
}

// Narrows the recorded requests of a path to one method, because a path such as /products receives
// inserts, updates and deletes alike. The recorded order is kept. The list covers the whole test
// so far, so a count taken late includes the requests of earlier steps.
QList<DevBackend::RecordedRequest> requestsTo(CustomersFixture& f, const QString& path, const QByteArray& method)
{
    QList<DevBackend::RecordedRequest> found;
    for (const auto& request : f.backend().requestsTo(path)) {
        if (request.request.method == method)
            found.append(request);
    }
    return found;
}

// The window that the modals are opened over. Tests declare it after the fixture, so it is
// destroyed first and its screens go while the fixture's services still exist. Swapping the two
// declarations would reverse that.
struct Window
{
    // The default width of 1280 lies above 1200, the smallest width at which
    // categoryFieldsStackOnNarrowWindows expects the name and colour side by side.
    Window(int width = 1280, int height = 800)
    {
        widget.resize(width, height);
        widget.show();
        widget.activateWindow();
        // Offscreen windows may never report active; the wait only lets the show settle.
        (void)QTest::qWaitForWindowActive(&widget);
    }
    QWidget widget;
};

// Puts a product straight into the box without the editor or the bloc. The company is overwritten
// whatever the caller passed, and a missing live value becomes "1". With known set, the product
// looks like one that the backend has already confirmed; without it, it counts as not uploaded
// yet.
std::shared_ptr<Product> storedProduct(CustomersFixture& f, ProductFields fields, bool known)
{
    fields.cguid = QString::fromLatin1(kCompany);
    if (!fields.live)
        fields.live = "1";
    auto product = std::make_shared<Product>(std::move(fields));
    if (known) {
        // The valid creation time makes the editor treat the product as an existing one: the shirt
        // stored this way opens under "Update Product". The date itself carries no meaning. Both
        // flags are set along with it, so that the upload pass has nothing left to send for this
        // record.
        product->createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        product->isUploaded = product->isSynced = true;
    }
    f.box("productBox")->add(product);
    return product;
}

using Page = SearchableDropdownCard::Page;

// A card that is still on its loading page does not count as shown, so search() starts typing only
// once the picker has something to search in. A closed picker has a null openCard(), which gives
// false here.
bool cardShown(SearchableDropdown* picker)
{
    return picker->openCard() && picker->openCard()->page() != Page::loading;
}

// Opens the picker and types the text into its search.
bool search(SearchableDropdown* picker, const QString& text)
{
    // The basket's own search is hidden beside a wide till's product area: there the test opens
    // it as that area does; a shown picker is opened by a tap.
    if (!picker->openCard()) {
        if (!picker->face()->isVisible())
            picker->showDropdownDialog();
        else if (!person::click(picker->face()))
            return false;
    }
    // openCard() is called afresh at each step instead of being kept in a variable, because the
    // picker can close or replace its card while the event loop runs.
    if (!waitUntil([&] { return cardShown(picker); }, 5000))
        return false;
    QLineEdit* field = picker->openCard()->searchBar()->lineEdit();
    if (!picker->face()->isVisible()) {
        // The card of a hidden picker has the keyboard as it opens.
        QTest::keyClicks(field, text);
    } else if (!person::typeInto(field, text)) {
        return false;
    }
    // Waits for reportedText() and not just for the text in the field, so that the caller goes on
    // when the bar has passed on the whole search and not a first part of it. The page may still
    // change after that, which is why callers poll for Page::addEntry.
    return waitUntil(
        [&] { return picker->openCard() && picker->openCard()->searchBar()->reportedText() == text; }, 5000);
}

// Taps the entry with that label in the picker's open card.
bool tapLabel(SearchableDropdown* picker, const QString& label)
{
    return person::pickRow(picker, label);
}

// Saves the widget as <folder>/<name>.png, for example quick_category_light.png. The folder comes
// from TUVANE_SCREENSHOTS, so this may be called only where the variable is known to be set;
// screenshots() checks that before its first call.
void shoot(QWidget* widget, const QString& name)
{
    // Once the modals have slid into place.
    QTest::qWait(450);
    widget->grab().save(qEnvironmentVariable("TUVANE_SCREENSHOTS") + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// Each test builds its own fixture and, where it needs one, its own window, so boxes, recorded
// requests and toasts start afresh and the tests do not depend on their order. The slots ending in
// _data feed the rows to the test of the same name. The theme is shared by the whole process, and
// screenshots() sets it back to light at its end.
class TestOnboardingQuick : public QObject
{
    Q_OBJECT

private slots:
    void categoryColourIsSavedAndSent();
    void categoryFieldsStackOnNarrowWindows_data();
    void categoryFieldsStackOnNarrowWindows();
    void requiredFieldsAreChecked_data();
    void requiredFieldsAreChecked();
    void leavingStoresNothing();
    void brandIsPostedOrPatched();
    void categoryWithoutAnswerClosesAndTells();
    void tagRetryKeepsItsIdentity();
    void noCompanySignedInStoresNothing();
    void quickProductEditorStaysOnTheSavedProduct();
    void quickProductEditorOfflineSaveThenCancel();
    void quickProductEditorDeletesVariantsWithTheParent();
    void quickProductEditorChecksPermissions();
    void uploadPassLeavesTheBlankProductToItsEditor();
    void basketSearchAddsOnlyWithProductsPermission();
    void tillAddsAProductAndSellsIt();
    void screenshots();
};

void TestOnboardingQuick::categoryColourIsSavedAndSent()
{
    CustomersFixture f;
    Window w;
    // The category and tag variants hand back the open editor at once, so the test can use it on
    // the next line. The brand variant has to be run as a detached task and its editor looked up
    // afterwards.
    auto* editor = QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Drinks");
    QCOMPARE(editor->title(), QStringLiteral("Add Category"));
    QCOMPARE(editor->nameField()->text(), QStringLiteral("Drinks"));
    QCOMPARE(editor->swatchColor(), QColor(Qt::white));

    // "Select" without a tap keeps the white start colour.
    editor->openColorPicker();
    QWidget* dialog = modalNamed(&w.widget, "categoryColorDialog");
    QVERIFY(dialog);
    click(dialog, "selectButton");
    QCOMPARE(editor->colorField()->text(), QStringLiteral("FFFFFF"));

    // Red picked in the dialog, then "Select".
    editor->openColorPicker();
    // The dialog is looked up again for this second opening. The pointer from the first one
    // belongs to a dialog that "Select" has closed and must not be used any more.
    QTRY_VERIFY((dialog = modalNamed(&w.widget, "categoryColorDialog")));
    click(dialog, "swatch_red");
    click(dialog, "selectButton");
    // The field holds the colour as six upper-case hex digits without a leading #: red 0xF4, green
    // 0x43 and blue 0x36 become "F44336". The same text goes into the box and into the request
    // below.
    QCOMPARE(editor->colorField()->text(), QStringLiteral("F44336"));
    QCOMPARE(editor->swatchColor(), QColor(0xF4, 0x43, 0x36));
    QVERIFY(!modalNamed(&w.widget, "categoryColorDialog"));
    // Nothing stored before the save.
    QCOMPARE(f.box("categoryBox")->length(), 0);

    click(editor, "saveButton");
    // The save runs asynchronously and the editor closes at its end, so the box and the requests
    // are read only after the modal has gone.
    QTRY_VERIFY(!openModal<CategoryEditorOnboardingScreen>(&w.widget));
    const auto categories = f.box("categoryBox")->valuesAs<VCategory>();
    QCOMPARE(categories.size(), size_t(1));
    const auto category = categories.front();
    QCOMPARE(category->name, std::optional<QString>("Drinks"));
    QCOMPARE(category->color, std::optional<QString>("F44336"));
    QCOMPARE(category->live, std::optional<QString>("1"));
    QCOMPARE(category->cguid, std::optional<QString>(kCompany));
    // Both flags set means that the backend has answered. After a save without an answer they stay
    // false, as categoryWithoutAnswerClosesAndTells checks.
    QVERIFY(category->isSynced && category->isUploaded);
    const auto posts = requestsTo(f, "/categories", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(formValueOf(posts.front().form, "color"), QStringLiteral("F44336"));
    // The name is read under "cat" here and under "name" in tillAddsAProductAndSellsIt, from the
    // same kind of POST. The form therefore has to carry both keys, and dropping either one breaks
    // one of the two tests.
    QCOMPARE(formValueOf(posts.front().form, "cat"), QStringLiteral("Drinks"));
    // The till makes the guid and sends it along, so that the stored category and the backend's
    // record are the same one and later updates can name it.
    QCOMPARE(formValueOf(posts.front().form, "guid"), *category->guid);
    QVERIFY(f.events().contains("category_created"));
    QVERIFY(toastTitles(&w.widget).isEmpty());
}

// The first two rows sit on either side of the limit: 1200 is the narrowest window with the fields
// side by side and 1199 the widest with them stacked. The card is 500 wide in both. In the 420
// window it shrinks to 390, which leaves 30 pixels of the window's width uncovered.
void TestOnboardingQuick::categoryFieldsStackOnNarrowWindows_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("stacked");
    QTest::addColumn<int>("cardWidth");
    QTest::newRow("1200") << 1200 << false << 500;
    QTest::newRow("1199") << 1199 << true << 500;
    QTest::newRow("420") << 420 << true << 390;
}

void TestOnboardingQuick::categoryFieldsStackOnNarrowWindows()
{
    QFETCH(int, windowWidth);
    QFETCH(bool, stacked);
    QFETCH(int, cardWidth);
    CustomersFixture f;
    Window w(windowWidth, 800);
    auto* editor = QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Drinks");
    // The width is awaited first, because the positions read next mean something only once the
    // editor has been laid out at its final size.
    QTRY_COMPARE(editor->width(), cardWidth);
    // Both tops are measured from the editor's own corner, so the position of the sliding card
    // plays no part. Side by side the two values are equal; stacked, the colour field's value is
    // the larger one.
    const int nameTop = editor->nameField()->mapTo(editor, QPoint()).y();
    const int colourTop = editor->colorField()->mapTo(editor, QPoint()).y();
    QCOMPARE(colourTop > nameTop, stacked);
    // The window narrows under an open editor: the fields follow.
    w.widget.resize(stacked ? 1280 : 900, 800);
    // The window is moved to the other side of the limit, so the expected layout is the opposite
    // of the row's. The 1200 row starts side by side, goes to 900 and must stack; the 420 row
    // starts stacked, goes to 1280 and must end side by side.
    QTRY_COMPARE(
        editor->colorField()->mapTo(editor, QPoint()).y() > editor->nameField()->mapTo(editor, QPoint()).y(), !stacked);
}

// Each category row leaves just one field empty, so that each check is seen to work without help
// from the other. The colour column is read for categories only; brands and tags are tried without
// a name.
void TestOnboardingQuick::requiredFieldsAreChecked_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    QTest::newRow("category without colour") << "category"
                                             << "Drinks"
                                             << "";
    QTest::newRow("category without name") << "category"
                                           << ""
                                           << "F44336";
    QTest::newRow("brand without name") << "brand"
                                        << ""
                                        << "";
    QTest::newRow("tag without name") << "tag"
                                      << ""
                                      << "";
}

void TestOnboardingQuick::requiredFieldsAreChecked()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, colour);
    CustomersFixture f;
    Window w;
    // The base class pointer lets the checks after the save be written once for the three editors,
    // although they are opened in different ways.
    QuickCatalogueEditor* editor = nullptr;
    if (form == QLatin1String("category")) {
        auto* category = QuickCatalogueEditors::showAddCategoryModal(&w.widget, name);
        category->colorField()->setText(colour);
        editor = category;
    } else if (form == QLatin1String("brand")) {
        // Opening the brand editor is a task of its own. It is started here without waiting for
        // its end, and the editor is picked up as soon as its modal appears.
        runDetached(QuickCatalogueEditors::showAddBrandModal(&w.widget, name), "brand");
        QTRY_VERIFY((editor = openModal<BrandEditorOnboardingScreen>(&w.widget)));
    } else {
        editor = QuickCatalogueEditors::showAddProductTagModal(&w.widget, name);
    }
    editor->save();
    QTRY_VERIFY(toastTitles(&w.widget).contains("Validation Error"));
    // A refused save must also give the editor back: were isSaving() to stay true, the person
    // could not correct the field and try again.
    QVERIFY(!editor->isSaving());
    QVERIFY(openModal<QuickCatalogueEditor>(&w.widget));
    // All three boxes and paths are checked for each form, so a save that lands in the wrong box
    // or goes to the wrong path fails here as well.
    for (const char* box : {"categoryBox", "brandBox", "productTagBox"})
        QCOMPARE(f.box(box)->length(), 0);
    for (const char* path : {"/categories", "/brands", "/tags"})
        QVERIFY(f.backend().requestsTo(path).isEmpty());
}

// Leaves each of the three editors with a form that could have been saved, by the cancel button
// for the category and the tag and by the back icon for the brand. That nothing is stored is then
// due to the leaving alone and not to a failed check.
void TestOnboardingQuick::leavingStoresNothing()
{
    CustomersFixture f;
    Window w;
    auto* category = QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Snacks");
    // The colour completes the form. Without it the category would lack a required field and the
    // test would show less.
    category->selectColor(QColor(0x4C, 0xAF, 0x50));
    click(category, "cancelButton");
    QTRY_VERIFY(!openModal<CategoryEditorOnboardingScreen>(&w.widget));

    runDetached(QuickCatalogueEditors::showAddBrandModal(&w.widget, "Acme"), "brand");
    BrandEditorOnboardingScreen* brand = nullptr;
    QTRY_VERIFY((brand = openModal<BrandEditorOnboardingScreen>(&w.widget)));
    // The editor already works on a brand object that has the name, but this object is not in the
    // box. Only a save may put it there.
    QCOMPARE(brand->brand()->name, std::optional<QString>("Acme"));
    click(brand, "backIcon");
    QTRY_VERIFY(!openModal<BrandEditorOnboardingScreen>(&w.widget));

    auto* tag = QuickCatalogueEditors::showAddProductTagModal(&w.widget, "Vegan");
    click(tag, "cancelButton");
    QTRY_VERIFY(!openModal<ProductTagEditorScreen>(&w.widget));

    // There is no event to wait for when nothing should happen. The short pause gives a stray
    // write or request the time to appear before the boxes and the requests are counted.
    QTest::qWait(50);
    for (const char* box : {"categoryBox", "brandBox", "productTagBox"})
        QCOMPARE(f.box(box)->length(), 0);
    for (const char* path : {"/categories", "/brands", "/tags"})
        QVERIFY(f.backend().requestsTo(path).isEmpty());
}

void TestOnboardingQuick::brandIsPostedOrPatched()
{
    CustomersFixture f;
    Window w;
    // A new brand from the picker's add entry: a guid at its save, switched off, posted.
    runDetached(QuickCatalogueEditors::showAddBrandModal(&w.widget, "Acme"), "brand");
    BrandEditorOnboardingScreen* editor = nullptr;
    QTRY_VERIFY((editor = openModal<BrandEditorOnboardingScreen>(&w.widget)));
    QCOMPARE(editor->title(), QStringLiteral("Add Brand"));
    QCOMPARE(editor->statusRow()->text(), QStringLiteral("Active"));
    QTest::mouseClick(editor->statusRow()->toggle(), Qt::LeftButton);
    QCOMPARE(editor->statusRow()->text(), QStringLiteral("Inactive"));
    QCOMPARE(editor->statusText(), QStringLiteral("0"));
    // The shared pointer keeps the brand alive after its editor has closed. The save fills in this
    // very object, so the guid, the status and the flags can be read from it below.
    auto brand = editor->brand();
    QVERIFY(!brand->guid);
    click(editor, "saveButton");
    QTRY_VERIFY(!openModal<BrandEditorOnboardingScreen>(&w.widget));
    QCOMPARE(f.box("brandBox")->length(), 1);
    QVERIFY(brand->guid && !brand->guid->isEmpty());
    QCOMPARE(brand->live, std::optional<QString>("0"));
    QVERIFY(brand->isSynced);
    auto posts = requestsTo(f, "/brands", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(formValueOf(posts.front().form, "name"), QStringLiteral("Acme"));
    QCOMPARE(formValueOf(posts.front().form, "live"), QStringLiteral("0"));

    // The same brand given again keeps its guid and is patched.
    auto* again = new BrandEditorOnboardingScreen(brand, "Acme Ltd");
    SlideUpModal::open(&w.widget, again);
    QCOMPARE(again->title(), QStringLiteral("Update Brand"));
    QCOMPARE(again->statusText(), QStringLiteral("0"));
    // Copied before the save, because the brand is changed in place: comparing brand->guid with
    // itself afterwards would prove nothing.
    const QString guid = *brand->guid;
    click(again, "saveButton");
    QTRY_VERIFY(!openModal<BrandEditorOnboardingScreen>(&w.widget));
    QCOMPARE(brand->guid, std::optional<QString>(guid));
    // Still one brand in the box: the second save updates the stored object and does not add it a
    // second time.
    QCOMPARE(f.box("brandBox")->length(), 1);
    const auto patches = requestsTo(f, "/brands", "PATCH");
    QCOMPARE(patches.size(), 1);
    QCOMPARE(formValueOf(patches.front().form, "guid"), guid);
    QCOMPARE(formValueOf(patches.front().form, "name"), QStringLiteral("Acme Ltd"));
    // The recorded requests add up over the whole test, so the one POST is that of the first save,
    // and the update has added none.
    QCOMPARE(requestsTo(f, "/brands", "POST").size(), 1);
}

void TestOnboardingQuick::categoryWithoutAnswerClosesAndTells()
{
    CustomersFixture f;
    Window w;
    f.backend().setFault("/categories", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    auto* editor = QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Bakery");
    editor->selectColor(QColor(0x79, 0x55, 0x48));
    editor->save();
    // The saving state is awaited before its end. Looking only for the closed editor would miss a
    // save that gave no sign of being under way.
    QTRY_VERIFY(editor->isSaving());
    QVERIFY(editor->findChild<QWidget*>("savingSpinner")->isVisible());
    // Without an answer the request has to give up by itself before the editor closes. The
    // category is then kept on this till and the person is told so. The tag editor acts
    // differently in the same case and stays open for another try.
    QTRY_VERIFY_WITH_TIMEOUT(!openModal<CategoryEditorOnboardingScreen>(&w.widget), 5000);
    QVERIFY(toastTitles(&w.widget).contains("Saved on This Till"));
    // Stored, not uploaded: the next upload pass sends it.
    const auto categories = f.box("categoryBox")->valuesAs<VCategory>();
    QCOMPARE(categories.size(), size_t(1));
    QVERIFY(!categories.front()->isUploaded && !categories.front()->isSynced);
    QCOMPARE(categories.front()->color, std::optional<QString>("795548"));
    f.backend().clearFaults();
}

void TestOnboardingQuick::tagRetryKeepsItsIdentity()
{
    CustomersFixture f;
    Window w;
    DevBackend::Fault once = DevBackend::fault(DevBackend::FaultKind::neverAnswer);
    // The fault swallows a single request, so the first save gets no answer while the second one
    // reaches a backend that works again.
    once.times = 1;
    f.backend().setFault("/tags", once);
    auto* editor = QuickCatalogueEditors::showAddProductTagModal(&w.widget, "Vegan");
    QCOMPARE(editor->title(), QStringLiteral("Add Product Tag"));
    click(editor, "saveButton");
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&w.widget).contains("Failed to save productTag tag"), 5000);
    QVERIFY(!editor->isSaving());
    QVERIFY(openModal<ProductTagEditorScreen>(&w.widget));
    QVERIFY(editor->findChild<QWidget*>("saveButton")->isVisible());
    // Already in the box, once.
    QCOMPARE(f.box("productTagBox")->length(), 1);
    // Held apart from the editor, which is gone after the second save, so that the flags of the
    // same tag can still be checked then.
    auto tag = editor->tag();
    const QString guid = tag->guid.value_or(QString());
    QVERIFY(!guid.isEmpty());
    QVERIFY(!tag->isUploaded);

    // "Add" again: the same tag, not a second one. The write whose answer never came goes as an
    // update first, then as an insert once the backend says it does not know the guid.
    waitOutTheHolds();
    click(editor, "saveButton");
    QTRY_VERIFY_WITH_TIMEOUT(!openModal<ProductTagEditorScreen>(&w.widget), 5000);
    QCOMPARE(f.box("productTagBox")->length(), 1);
    QCOMPARE(f.box("productTagBox")->valuesAs<ProductTag>().front()->guid, std::optional<QString>(guid));
    QVERIFY(tag->isSynced && tag->isUploaded);
    const auto sent = f.backend().requestsTo("/tags");
    // One request is the unanswered first try. The retry may need two, an update and then an
    // insert, so the count is a lower limit. What matters is that each of them carries the same
    // guid.
    QVERIFY(sent.size() >= 2);
    for (const auto& request : sent)
        QCOMPARE(formValueOf(request.form, "guid"), guid);
    // Counts the backend's records with this guid; each comparison adds 1 when it is true and 0
    // when not. A result of 1 shows that the retry neither lost the tag nor stored it twice.
    int stored = 0;
    for (const auto& record : f.backend().records("/tags"))
        stored += record.at("guid").as_string() == guid.toStdString();
    QCOMPARE(stored, 1);
    // "Add" was pressed twice but one tag was made, so the event may be logged once only,
    // whichever try succeeds.
    QCOMPARE(f.events().count("product_tag_created"), 1);
}

void TestOnboardingQuick::noCompanySignedInStoresNothing()
{
    // With false the fixture signs in no company. The forms below are complete, so the saves get
    // past the field checks and fail for want of a company, before anything is stored or sent.
    CustomersFixture f(false);
    Window w;
    auto* tag = QuickCatalogueEditors::showAddProductTagModal(&w.widget, "Vegan");
    tag->save();
    QTRY_VERIFY(toastTitles(&w.widget).contains("Failed to save productTag tag"));
    QVERIFY(!tag->isSaving());
    auto* category = QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Drinks");
    // A colour is needed here: without one the save would stop at "Validation Error" and not reach
    // the step that this test is about.
    category->selectColor(Qt::black);
    category->save();
    QTRY_VERIFY(toastTitles(&w.widget).contains("Failed to save category"));
    QVERIFY(!category->isSaving());
    // Both editors stay open over the same window, one on top of the other. openModal tells them
    // apart by type, so the order in which they were opened does not matter.
    QVERIFY(openModal<CategoryEditorOnboardingScreen>(&w.widget));
    QVERIFY(openModal<ProductTagEditorScreen>(&w.widget));
    QCOMPARE(f.box("categoryBox")->length(), 0);
    QCOMPARE(f.box("productTagBox")->length(), 0);
    QVERIFY(f.backend().requestsTo("/tags").isEmpty());
    QVERIFY(f.backend().requestsTo("/categories").isEmpty());
}

void TestOnboardingQuick::quickProductEditorStaysOnTheSavedProduct()
{
    CustomersFixture f;
    Window w(1280, 900);
    // Two barcodes with the same text do not stop this form.
    runDetached(ProductsOnboardingEditorScreen::openForNewProduct(&w.widget), "add product");
    ProductsOnboardingEditorScreen* panel = nullptr;
    QTRY_VERIFY((panel = openModal<ProductsOnboardingEditorScreen>(&w.widget)));
    ProductsEditorScreen* editor = panel->editor();
    auto product = panel->product();
    QCOMPARE(f.box("productBox")->length(), 1);
    QCOMPARE(editor->title(), QStringLiteral("Add Product"));
    QVERIFY(!editor->findChild<QWidget*>("menuIcon"));
    QVERIFY(!editor->findChild<QWidget*>("deleteButton"));
    QCOMPARE(panel->width(), 1100);
    // Each barcode is first created for the product and then given its text, and each step is
    // finished before the next begins. Both end up as "555" on purpose, so the save below has to
    // accept a repeated text.
    for (const char* code : {"555", "555"}) {
        auto barcode = awaitTask(service<BarcodeBloc>().createBarcode(*product->guid));
        awaitTask(service<BarcodeBloc>().updateBarcode(barcode, code));
    }
    type(editor->nameField(), "Rooibos");
    type(editor->skuField(), "RB-1");
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    type(standard->prices()->costField(), "10");
    type(standard->prices()->sellField(), "20");
    // Switching the status off and on stores it at once.
    auto* live = editor->findChild<VSwitch*>("liveSwitch");
    // The switch writes through to the product straight away, without the save button. Turned
    // twice, it ends at "1" again, so the save that follows sends a live product.
    QTest::mouseClick(live, Qt::LeftButton);
    QCOMPARE(product->live, std::optional<QString>("0"));
    QTest::mouseClick(live, Qt::LeftButton);
    QCOMPARE(product->live, std::optional<QString>("1"));

    editor->save();
    // A valid creation time marks a product that has been added. The end of the saving state is
    // awaited too, because the editor may still be busy after the time has been set.
    QTRY_VERIFY_WITH_TIMEOUT(product->createdAt.isValid() && !editor->isSaving(), 5000);
    // The panel stays open on the product, now an existing one.
    QTRY_COMPARE(editor->findChild<QLabel*>("editorTitle")->text(), QStringLiteral("Update Product"));
    QVERIFY(openModal<ProductsOnboardingEditorScreen>(&w.widget));
    QVERIFY(editor->findChild<QWidget*>("deleteButton"));
    QCOMPARE(
        static_cast<QAbstractButton*>(editor->findChild<QWidget*>("saveButton"))->text(), QStringLiteral("Update"));
    // Its kind is fixed now: the type tabs show only it.
    QVERIFY(!editor->typeTabs()->findChild<QWidget*>("Product with Variants"));
    QVERIFY(editor->typeTabs()->findChild<QWidget*>("Standard"));
    // Picks out the POST of this product by its guid, so that another product's request cannot be
    // mistaken for it. If there is none, sent stays empty and the comparisons below fail.
    DevBackend::RecordedRequest sent;
    for (const auto& request : requestsTo(f, "/products", "POST")) {
        if (formValueOf(request.form, "guid") == *product->guid)
            sent = request;
    }
    QCOMPARE(formValueOf(sent.form, "name"), QStringLiteral("Rooibos"));
    QCOMPARE(formValueOf(sent.form, "sku"), QStringLiteral("RB-1"));
    // The price goes out as a decimal number: "20" typed into the field is sent as "20.0".
    QCOMPARE(formValueOf(sent.form, "sell"), QStringLiteral("20.0"));
    QVERIFY(!toastTitles(&w.widget).contains("Saved on This Till"));

    // Cancel on an existing product only closes.
    click(editor, "cancelButton");
    QTRY_VERIFY(!openModal<ProductsOnboardingEditorScreen>(&w.widget));
    // Cancel keeps this product because it has been saved. For a product that is still new, the
    // same button takes it out of the box, as basketSearchAddsOnlyWithProductsPermission shows.
    QCOMPARE(f.box("productBox")->length(), 1);
    settle(f);
}

void TestOnboardingQuick::quickProductEditorOfflineSaveThenCancel()
{
    CustomersFixture f;
    Window w;
    f.backend().setFault("/products", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    auto product = awaitTask(service<ProductBloc>().createOrRetrieveProduct());
    auto* panel = ProductsOnboardingEditorScreen::open(&w.widget, product);
    ProductsEditorScreen* editor = panel->editor();
    type(editor->nameField(), "Chai");
    type(editor->skuField(), "CH-1");
    auto* standard = editor->findChild<StandardEditor*>();
    type(standard->prices()->costField(), "5");
    type(standard->prices()->sellField(), "9");
    editor->save();
    // Waits for the save to begin before waiting for its end. With the second wait alone, the test
    // could pass at a moment when the save has not started.
    QTRY_VERIFY(editor->isSaving());
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isSaving(), 5000);
    QTRY_VERIFY(toastTitles(&w.widget).contains("Saved on This Till"));
    // The unanswered save leaves the product a new one in the editor's eyes: the title stays "Add
    // Product", there is no delete button, and the cancel below still removes the product.
    QCOMPARE(editor->title(), QStringLiteral("Add Product"));
    QVERIFY(openModal<ProductsOnboardingEditorScreen>(&w.widget));
    QVERIFY(!editor->findChild<QWidget*>("deleteButton"));

    // Records the type tabs left, and a barcode never uploaded: the cancel removes them with it.
    auto variant = storedProduct(
        f, {.guid = "stale-variant", .name = "Chai / Large", .parent = product->guid, .type = 4}, false);
    auto barcode = awaitTask(service<BarcodeBloc>().createBarcode(*product->guid));
    QCOMPARE(f.box("barcodeBox")->length(), 1);
    // The price field tidies its text when it loses the focus: that must not outlive the product.
    standard = editor->findChild<StandardEditor*>();
    standard->prices()->sellField()->setFocus();
    QVERIFY(standard->prices()->sellField()->hasFocus());
    // Called directly while the price field has the focus, so the field loses it during the close.
    // Its tidying then runs into the removal, and the product must not come back into the box
    // through it.
    editor->cancel();
    QTRY_VERIFY(!openModal<ProductsOnboardingEditorScreen>(&w.widget));
    QTRY_COMPARE(f.box("productBox")->length(), 0);
    QCOMPARE(f.box("barcodeBox")->length(), 0);
    f.backend().clearFaults();
}

void TestOnboardingQuick::quickProductEditorDeletesVariantsWithTheParent()
{
    CustomersFixture f;
    Window w;
    // Here type 3 is the parent and type 4 a variant, tied to it by the parent guid. The editor is
    // opened on the parent alone and has to find the other two by itself.
    auto shirt = storedProduct(f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .type = 3}, true);
    auto small = storedProduct(f, {.guid = "shirt-s", .name = "Shirt / S", .parent = "shirt", .type = 4}, true);
    auto large = storedProduct(f, {.guid = "shirt-l", .name = "Shirt / L", .parent = "shirt", .type = 4}, true);
    // The backend holds all three, so each DELETE is answered 200 and none is owed to the upload pass
    // (which would send a refused one again whenever it runs meanwhile).
    for (const char* guid : {"shirt", "shirt-s", "shirt-l"})
        f.backend().addRecord(QStringLiteral("/products"), {{"guid", guid}, {"cguid", kCompany}, {"live", "1"}});
    auto* panel = ProductsOnboardingEditorScreen::open(&w.widget, shirt);
    ProductsEditorScreen* editor = panel->editor();
    QCOMPARE(editor->title(), QStringLiteral("Update Product"));
    click(editor, "deleteButton");
    QWidget* dialog = nullptr;
    QTRY_VERIFY((dialog = modalNamed(&w.widget, "deleteDialog")));
    // The label is tested for null first, so a dialog without one fails the check and does not
    // crash the test.
    QVERIFY(
        dialog->findChild<QLabel*>() && dialog->findChild<QLabel*>()->text() == QStringLiteral("Delete \"Shirt\"?"));
    click(dialog, "confirmDelete");
    QTRY_VERIFY_WITH_TIMEOUT(!openModal<ProductsOnboardingEditorScreen>(&w.widget), 5000);
    // Deleting marks the products and does not take them out at once: each gets a deletion time
    // and goes to live "0". The pointers from above are the stored objects, so they show the
    // change directly.
    for (const auto& product : {shirt, small, large}) {
        QVERIFY2(product->deletedAt.isValid(), qPrintable(*product->guid));
        QCOMPARE(product->live, std::optional<QString>("0"));
    }
    // The order in which the three deletes go out is left open. The guids are sorted before the
    // comparison, which puts "shirt-l" ahead of "shirt-s".
    QStringList deleted;
    for (const auto& request : requestsTo(f, "/products", "DELETE"))
        deleted << formValueOf(request.form, "guid");
    deleted.sort();
    // The extra parentheses keep the commas inside the braces from being read by the macro as
    // further arguments.
    QCOMPARE(deleted, (QStringList {"shirt", "shirt-l", "shirt-s"}));
    settle(f);
}

void TestOnboardingQuick::quickProductEditorChecksPermissions()
{
    CustomersFixture f;
    Window w;
    auto user = f.box("userBox")->valuesAs<User>().front();
    // A technician passes the permission checks without any permission records, so the flag has to
    // go before the rest of this test means anything. The save writes the change to the stored
    // user.
    user->technician = false;
    user->save();
    auto product = awaitTask(service<ProductBloc>().createOrRetrieveProduct());
    // The name and SKU are filled in so that nothing but the missing permission can stop the save.
    product->name = "Tea";
    product->sku = "T-1";
    product->save();
    {
        // Without "Allow Add Products" a new product cannot be added.
        auto* panel = ProductsOnboardingEditorScreen::open(&w.widget, product);
        ProductsEditorScreen* editor = panel->editor();
        QVERIFY(!editor->findChild<QWidget*>("saveButton"));
        // Called directly although the button is missing: save() has to check the permission by
        // itself and must not rely on the button being hidden.
        editor->save();
        QTRY_VERIFY(toastTitles(&w.widget).contains("Permission Denied"));
        QVERIFY(requestsTo(f, "/products", "POST").isEmpty());
        click(editor, "cancelButton");
        QTRY_VERIFY(!openModal<ProductsOnboardingEditorScreen>(&w.widget));
    }
    // With it, the product is added; editing it then needs "Allow Edit or Delete Products".
    auto permission = std::make_shared<Permission>(PermissionFields {.guid = "p-add", .name = "Allow Add Products"});
    f.box("permissionBox")->add(permission);
    // The permission record alone grants nothing to anyone. This second record ties it to the user
    // by the two guids, and both have to be in their boxes before the editor is opened.
    f.box("userPermissionBox")
        ->add(std::make_shared<UserPermission>(
            UserPermissionFields {.guid = "up-add", .userGuid = user->guid, .permissionGuid = "p-add"}));
    // Fetched again because the cancel above ended the work on the earlier product. From here on
    // the variable stands for the one that the second panel edits.
    product = awaitTask(service<ProductBloc>().createOrRetrieveProduct());
    auto* panel = ProductsOnboardingEditorScreen::open(&w.widget, product);
    ProductsEditorScreen* editor = panel->editor();
    QVERIFY(editor->findChild<QWidget*>("saveButton"));
    type(editor->nameField(), "Coffee");
    type(editor->skuField(), "C-1");
    editor->save();
    QTRY_VERIFY_WITH_TIMEOUT(product->createdAt.isValid() && !editor->isSaving(), 5000);
    QTRY_COMPARE(editor->findChild<QLabel*>("editorTitle")->text(), QStringLiteral("Update Product"));
    // Adding the product has changed which permission applies. The user may add but not edit, so
    // the save button that was there a moment ago disappears along with the change of title.
    QVERIFY(!editor->findChild<QWidget*>("saveButton"));
    QVERIFY(!editor->findChild<QWidget*>("deleteButton"));
    // As with save() above, the method is called without its button. The pause gives the dialog
    // time to open, since its absence cannot be waited for.
    editor->deleteProduct();
    QTest::qWait(50);
    QVERIFY(!modalNamed(&w.widget, "deleteDialog"));
    QVERIFY(!product->deletedAt.isValid());
    settle(f);
}

void TestOnboardingQuick::uploadPassLeavesTheBlankProductToItsEditor()
{
    CustomersFixture f;
    Window w;
    // The blank product has neither a name nor a SKU. The two stored next have one of these each,
    // which shows that either is enough for the upload pass to send a product.
    auto blank = awaitTask(service<ProductBloc>().createOrRetrieveProduct());
    auto named = storedProduct(f, {.guid = "named", .name = "Named", .type = 1}, false);
    auto coded = storedProduct(f, {.guid = "coded", .sku = "C-9", .type = 1}, false);
    VScreenContext context(&w.widget);
    CloudSyncUtility sync;
    // The pass is run to its end before the requests are read, so the missing guid of the blank
    // product means that it was left out and not that its turn was still to come.
    awaitTask(sync.runUploaders({QStringLiteral("uploadProductData")}, context));
    QStringList sent;
    for (const auto& request : f.backend().requestsTo("/products"))
        sent << formValueOf(request.form, "guid");
    sent.sort();
    QCOMPARE(sent, (QStringList {"coded", "named"}));
    QVERIFY(!blank->isUploaded);
    // Once its editor has given it a name, the pass sends it like any other.
    blank->name = QStringLiteral("Now named");
    blank->save();
    awaitTask(sync.runUploaders({QStringLiteral("uploadProductData")}, context));
    QTRY_VERIFY(blank->isUploaded);
}

void TestOnboardingQuick::basketSearchAddsOnlyWithProductsPermission()
{
    CustomersFixture f;
    Window w(1280, 800);
    auto* layout = new QVBoxLayout(&w.widget);
    auto* basket = new VTillBasket([](const QString&) {}, &w.widget);
    layout->addWidget(basket);
    QTest::qWait(50);
    // Searches for a product that the empty box cannot offer, so the card turns to its add entry,
    // and taps it. It is used twice, once without and once with the permission, so the user's
    // rights are the only difference between the two runs.
    const auto tapAdd = [&] {
        QVERIFY(search(basket->productSearch(), "Chai"));
        QTRY_COMPARE(basket->productSearch()->openCard()->page(), Page::addEntry);
        // The card of the hidden basket search is not on screen either; its add entry is tapped as
        // the product area's would be.
        basket->productSearch()->openCard()->tapAddEntry();
    };
    // Without "Allow Products": nothing is made, nothing opens.
    auto user = f.box("userBox")->valuesAs<User>().front();
    user->technician = false;
    user->save();
    tapAdd();
    QTest::qWait(100);
    QVERIFY(!openModal<ProductsOnboardingEditorScreen>(&w.widget));
    QCOMPARE(f.box("productBox")->length(), 0);
    // The refused tap may leave the card open. It is closed here so that the second search starts
    // from a closed picker, as the first one did.
    if (basket->productSearch()->openCard())
        QVERIFY(person::tapOutside(basket->productSearch()->openCard()));

    user->technician = true;
    user->save();
    tapAdd();
    ProductsOnboardingEditorScreen* panel = nullptr;
    QTRY_VERIFY((panel = openModal<ProductsOnboardingEditorScreen>(&w.widget)));
    QVERIFY(!basket->productSearch()->openCard());
    // The blank product is stored as soon as the editor opens, with type 1. The cancel at the end
    // therefore has something to remove, and the count must go back to 0.
    QCOMPARE(f.box("productBox")->length(), 1);
    QCOMPARE(panel->product()->type, std::optional<qint64>(1));
    // Cancelling the untouched product takes it back out.
    click(panel->editor(), "cancelButton");
    QTRY_VERIFY(!openModal<ProductsOnboardingEditorScreen>(&w.widget));
    QTRY_COMPARE(f.box("productBox")->length(), 0);
    settle(f);
}

void TestOnboardingQuick::tillAddsAProductAndSellsIt()
{
    // Starts without a signed-in company, since this test goes the whole way itself: sign-in,
    // site, till, new product with its category, brand and tag, and then the sale. Each stage uses
    // what the one before has stored, so the first failure is the one to look at.
    CustomersFixture f(false);
    f.backend().seedDemo();
    installAppSignInServices();
    RootStack& root = f.app().root();
    root.pushNamed(QStringLiteral("/sign-in"));
    auto* signIn = qobject_cast<SignInScreen*>(root.topScreen());
    QVERIFY(signIn);
    signIn->emailField()->setText(QStringLiteral("owner@demo.test"));
    signIn->passwordField()->setText(QStringLiteral("demo1234"));
    signIn->signIn();
    SiteSelectionScreen* sites = nullptr;
    // The lambda keeps the pointer it finds, so the wait also delivers the screen. The limits are
    // longer than elsewhere because signing in and going on to the home screen involve many more
    // steps than opening an editor.
    QVERIFY(waitUntil([&] { return (sites = openModal<SiteSelectionScreen>(root.window())); }, 10000));
    sites->choose(0);
    sites->pressContinue();
    QVERIFY(waitUntil([&] { return root.currentRoute() == QLatin1String("/home"); }, 30000));
    auto* main = qobject_cast<MainScreen*>(root.topScreen());
    QVERIFY(main);
    main->onTabSelected(0);
    auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(till);
    QTRY_VERIFY(till->basketPanel() && till->basketPanel()->basket());
    auto* area = till->findChild<ProductsAndSearch*>();
    QVERIFY(area);
    // The demo data may bring products of its own, so the test compares with this count and not
    // with a fixed number.
    const int productsBefore = f.box("productBox")->length();

    // The search's add entry for a product the till does not know.
    SearchableDropdown* productSearch = area->searchField()->dropdown();
    QVERIFY(search(productSearch, "Rooibos"));
    QTRY_COMPARE(productSearch->openCard()->page(), Page::addEntry);
    QVERIFY(person::press(productSearch->openCard(), productSearch->openCard()->addEntryText()));
    ProductsOnboardingEditorScreen* panel = nullptr;
    QVERIFY(waitUntil([&] { return (panel = openModal<ProductsOnboardingEditorScreen>(root.window())); }, 5000));
    QVERIFY(!productSearch->openCard());
    ProductsEditorScreen* editor = panel->editor();
    auto product = panel->product();
    QCOMPARE(f.box("productBox")->length(), productsBefore + 1);
    QCOMPARE(editor->title(), QStringLiteral("Add Product"));

    // A category the picker does not offer, added with its colour from the product's form.
    auto* categories = editor->findChild<SearchableDropdown*>("categoryPicker");
    QVERIFY(categories);
    QVERIFY(search(categories, "Teas"));
    QTRY_COMPARE(categories->openCard()->page(), Page::addEntry);
    QVERIFY(person::press(categories->openCard(), categories->openCard()->addEntryText()));
    CategoryEditorOnboardingScreen* category = nullptr;
    QVERIFY(waitUntil([&] { return (category = openModal<CategoryEditorOnboardingScreen>(root.window())); }, 5000));
    QCOMPARE(category->nameField()->text(), QStringLiteral("Teas"));
    category->openColorPicker();
    QWidget* dialog = modalNamed(root.window(), "categoryColorDialog");
    QVERIFY(dialog);
    click(dialog, "swatch_green");
    click(dialog, "selectButton");
    click(category, "saveButton");
    QVERIFY(waitUntil([&] { return !openModal<CategoryEditorOnboardingScreen>(root.window()); }, 5000));
    const auto posted = requestsTo(f, "/categories", "POST");
    QCOMPARE(posted.size(), 1);
    QCOMPARE(formValueOf(posted.front().form, "name"), QStringLiteral("Teas"));
    QCOMPARE(formValueOf(posted.front().form, "color"), QStringLiteral("4CAF50"));
    // The picker's card was left open underneath while the category was added. It is closed and
    // opened again, so the new entry is picked from a fresh list.
    QVERIFY(person::tapOutside(categories->openCard()));
    QTRY_VERIFY(!categories->openCard());
    QVERIFY(tapLabel(categories, "Teas"));
    // The product refers to the category by guid, and this must be the guid that was sent to the
    // backend. The product's own request repeats it further down as "category_id".
    QTRY_VERIFY(product->categoryGuid && *product->categoryGuid == formValueOf(posted.front().form, "guid"));

    // A brand and a tag the same way: each stored and sent by its own editor, then picked.
    auto* brands = editor->findChild<SearchableDropdown*>("brandPicker");
    QVERIFY(brands);
    QVERIFY(search(brands, "Leafy"));
    QTRY_COMPARE(brands->openCard()->page(), Page::addEntry);
    QVERIFY(person::press(brands->openCard(), brands->openCard()->addEntryText()));
    BrandEditorOnboardingScreen* brand = nullptr;
    QVERIFY(waitUntil([&] { return (brand = openModal<BrandEditorOnboardingScreen>(root.window())); }, 5000));
    click(brand, "saveButton");
    QVERIFY(waitUntil([&] { return !openModal<BrandEditorOnboardingScreen>(root.window()); }, 5000));
    QCOMPARE(requestsTo(f, "/brands", "POST").size(), 1);
    QCOMPARE(formValueOf(requestsTo(f, "/brands", "POST").front().form, "name"), QStringLiteral("Leafy"));
    QVERIFY(person::tapOutside(brands->openCard()));
    QTRY_VERIFY(!brands->openCard());
    QVERIFY(tapLabel(brands, "Leafy"));
    QTRY_VERIFY(product->brandGuid
        && *product->brandGuid == formValueOf(requestsTo(f, "/brands", "POST").front().form, "guid"));

    auto* tags = editor->findChild<SearchableDropdown*>("tagPicker");
    QVERIFY(tags);
    QVERIFY(search(tags, "Herbal"));
    QTRY_COMPARE(tags->openCard()->page(), Page::addEntry);
    QVERIFY(person::press(tags->openCard(), tags->openCard()->addEntryText()));
    ProductTagEditorScreen* tag = nullptr;
    QVERIFY(waitUntil([&] { return (tag = openModal<ProductTagEditorScreen>(root.window())); }, 5000));
    click(tag, "saveButton");
    QVERIFY(waitUntil([&] { return !openModal<ProductTagEditorScreen>(root.window()); }, 5000));
    QCOMPARE(requestsTo(f, "/tags", "POST").size(), 1);
    QVERIFY(person::tapOutside(tags->openCard()));
    QTRY_VERIFY(!tags->openCard());
    QVERIFY(tapLabel(tags, "Herbal"));
    // A picked tag appears in the form as a widget named after it, which is what is waited for
    // here. The tag picker may keep its card open after a pick, so it is closed if need be before
    // typing goes on in other fields.
    QTRY_VERIFY(editor->findChild<QWidget*>("tag:Herbal"));
    if (tags->openCard())
        QVERIFY(person::tapOutside(tags->openCard()));

    type(editor->nameField(), "Rooibos Tea");
    type(editor->skuField(), "RB-100");
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    type(standard->prices()->costField(), "10");
    type(standard->prices()->sellField(), "20");
    editor->save();
    QVERIFY(waitUntil([&] { return product->createdAt.isValid() && !editor->isSaving(); }, 10000));
    QTRY_COMPARE(editor->findChild<QLabel*>("editorTitle")->text(), QStringLiteral("Update Product"));
    DevBackend::RecordedRequest sent;
    for (const auto& request : requestsTo(f, "/products", "POST")) {
        if (formValueOf(request.form, "guid") == *product->guid)
            sent = request;
    }
    // The blank product the editor opened on was never sent: one insert, with what was typed.
    int sentForProduct = 0;
    for (const auto& request : f.backend().requestsTo("/products"))
        sentForProduct += formValueOf(request.form, "guid") == *product->guid;
    QCOMPARE(sentForProduct, 1);
    QCOMPARE(formValueOf(sent.form, "name"), QStringLiteral("Rooibos Tea"));
    QCOMPARE(formValueOf(sent.form, "sku"), QStringLiteral("RB-100"));
    QCOMPARE(formValueOf(sent.form, "sell"), QStringLiteral("20.0"));
    QCOMPARE(formValueOf(sent.form, "category_id"), *product->categoryGuid);
    // The delete button belongs to the existing product's form. Waiting until it is visible makes
    // sure that the picture shows the panel after the save and not halfway through the change.
    QVERIFY(waitUntil(
        [&] {
            return editor->findChild<QWidget*>("deleteButton")
                && editor->findChild<QWidget*>("deleteButton")->isVisible();
        },
        2000));
    saveScreenshot(root.window(), QStringLiteral("till_quick_product_saved"));
    click(editor, "cancelButton");
    QVERIFY(waitUntil([&] { return !openModal<ProductsOnboardingEditorScreen>(root.window()); }, 5000));

    // The till sells it: scanned by its SKU, then tapped in the search.
    // Scanned with the focus wherever the editor's close left it.
    QVERIFY(person::scan(QStringLiteral("RB-100")));
    QTRY_COMPARE(till->basketPanel()->rows().size(), 1);
    QCOMPARE(till->basketPanel()->rows().first()->nameLabel()->text(), QStringLiteral("Rooibos Tea"));
    // One unit at the sell price of 20. The pick from the search below adds a second one to the
    // same row, so the total becomes 2 x 20 = 40.00 while the basket still has a single row.
    QTRY_COMPARE(till->basketPanel()->totalLabel()->text(), QStringLiteral("20.00"));
    if (productSearch->openCard())
        QVERIFY(person::tapOutside(productSearch->openCard()));
    QVERIFY(search(productSearch, "Rooibos"));
    QVERIFY(tapLabel(productSearch, "Rooibos Tea"));
    QTRY_COMPARE(till->basketPanel()->totalLabel()->text(), QStringLiteral("40.00"));
    QCOMPARE(till->basketPanel()->rows().size(), 1);
    settle(f);
}

void TestOnboardingQuick::screenshots()
{
    // The pictures are made only on request. Without a folder the test is skipped before any theme
    // is changed or any window is built.
    if (qEnvironmentVariable("TUVANE_SCREENSHOTS").isEmpty())
        QSKIP("TUVANE_SCREENSHOTS names no folder");
    for (const bool dark : {false, true}) {
        // The theme is applied before the fixture and the windows are made, so each screen is
        // built in the colours that its picture is named after.
        applyTheme(dark ? darkTheme() : lightTheme());
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        CustomersFixture f;
        // Six confirmed products, "Pastry 0" to "Pastry 5" at prices from 25.0 to 30.0, so that
        // the till's product area is not empty in its picture. Each block below has its own
        // window, which goes at the end of the block together with its modals.
        for (int i = 0; i < 6; ++i)
            storedProduct(f,
                {.guid = QString("p%1").arg(i),
                    .name = QString("Pastry %1").arg(i),
                    .sku = QString("P%1").arg(i),
                    .sell = 25.0 + i,
                    .type = 1,
                    .isPhysical = 1},
                true);
        {
            Window w;
            auto* category = QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Hot Drinks");
            category->selectColor(QColor(0xF4, 0x43, 0x36));
            shoot(&w.widget, "quick_category" + suffix);
            category->openColorPicker();
            if (QWidget* dialog = modalNamed(&w.widget, "categoryColorDialog"))
                QTest::mouseClick(dialog->findChild<QWidget*>("swatch_teal"), Qt::LeftButton);
            shoot(&w.widget, "quick_category_colours" + suffix);
        }
        {
            Window w(640, 700);
            QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Hot Drinks");
            shoot(&w.widget, "quick_category_narrow" + suffix);
        }
        for (const QSize size : {QSize(1280, 800), QSize(900, 800)}) {
            // The size and the theme both go into the file name, for example "_900x800_dark", so
            // the pictures of one run do not overwrite each other.
            const QString at = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height()) + suffix;
            {
                Window w(size.width(), size.height());
                QuickCatalogueEditors::showAddCategoryModal(&w.widget, "Hot Drinks");
                shoot(&w.widget, "quick_category" + at);
            }
            {
                Window w(size.width(), size.height());
                runDetached(QuickCatalogueEditors::showAddBrandModal(&w.widget, "Acme Coffee"), "brand");
                QTRY_VERIFY(openModal<BrandEditorOnboardingScreen>(&w.widget));
                shoot(&w.widget, "quick_brand" + at);
            }
            {
                Window w(size.width(), size.height());
                QuickCatalogueEditors::showAddProductTagModal(&w.widget, "Vegan");
                shoot(&w.widget, "quick_tag" + at);
            }
        }
        {
            Window w;
            runDetached(QuickCatalogueEditors::showAddBrandModal(&w.widget, "Acme Coffee"), "brand");
            QTRY_VERIFY(openModal<BrandEditorOnboardingScreen>(&w.widget));
            shoot(&w.widget, "quick_brand" + suffix);
        }
        {
            Window w;
            // The guarded pointer turns null when the editor is deleted. The wait for !tag further
            // down relies on this; a plain pointer would keep its old value.
            QPointer<ProductTagEditorScreen> tag = QuickCatalogueEditors::showAddProductTagModal(&w.widget, "Vegan");
            shoot(&w.widget, "quick_tag" + suffix);
            // A backend slow enough for the spinner to be seen.
            const RequestTimeouts timeouts = requestTimeouts();
            // The time limit is raised to 3 seconds so that the answer, held back for 1 second,
            // still counts as one. The picture is taken after about 450 ms, well inside that
            // second, while the spinner is showing.
            setRequestTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)});
            f.backend().setFault("/tags", DevBackend::delayFault(1000));
            tag->save();
            QTRY_VERIFY(tag->isSaving());
            shoot(&w.widget, "quick_tag_saving" + suffix);
            QTRY_VERIFY_WITH_TIMEOUT(!tag, 5000);
            f.backend().clearFaults();
            // The limits apply beyond this block, so the earlier values are put back for the
            // pictures and the theme round that follow.
            setRequestTimeouts(timeouts);
        }
        {
            Window w(1280, 800);
            auto* layout = new QVBoxLayout(&w.widget);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* till = new TillScreen(&w.widget);
            layout->addWidget(till);
            QTest::qWait(200);
            auto* area = till->findChild<ProductsAndSearch*>();
            QVERIFY(area);
            SearchableDropdown* productSearch = area->searchField()->dropdown();
            QVERIFY(search(productSearch, "Rooibos"));
            QTRY_COMPARE(productSearch->openCard()->page(), Page::addEntry);
            shoot(&w.widget, "till_add_entry" + suffix);
            QVERIFY(person::press(productSearch->openCard(), productSearch->openCard()->addEntryText()));
            ProductsOnboardingEditorScreen* panel = nullptr;
            QTRY_VERIFY((panel = openModal<ProductsOnboardingEditorScreen>(&w.widget)));
            type(panel->editor()->nameField(), "Rooibos Tea");
            type(panel->editor()->skuField(), "RB-100");
            shoot(&w.widget, "quick_product" + suffix);
        }
        {
            Window w(660, 900);
            auto product = awaitTask(service<ProductBloc>().createOrRetrieveProduct());
            ProductsOnboardingEditorScreen::open(&w.widget, product);
            shoot(&w.widget, "quick_product_narrow" + suffix);
        }
        settle(f);
    }
    // Leaves the process in the light theme, whichever round ran last.
    applyTheme(lightTheme());
}

// The test class is declared in a .cpp file, so the code that moc generates for it has to be
// included below, after the class is complete.
QTEST_MAIN(TestOnboardingQuick)
#include "test_onboarding_quick.moc"
