// The customer of a sale at the till, on the whole application: the discounts a customer brings,
// what the cashier is told when one is not applied, and the names of what applied.

#include "blocs/community_bloc.h"
#include "blocs/product_bloc.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_textfield_value_discount.h"
#include "components/v_toast_service.h"
#include "flows/till/product_selection.h"
#include "flows/till/sales_history.h"
#include "screens/customers/customer_editor_view.h"
#include "screens/customers/customers_editor_modal.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "support/person.h"
#include "till_money_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace e2e;

namespace {

QStringList toastTexts(QWidget* window)
{
    QStringList texts;
    for (VToastCard* card : window->findChildren<VToastCard*>())
        texts << card->content().title + QStringLiteral(": ") + card->content().message;
    return texts;
}

// The text of the toast shown with that title, empty while there is none.
QString toastTitled(QWidget* window, const QString& title)
{
    const QString start = title + QStringLiteral(": ");
    for (const QString& text : toastTexts(window)) {
        if (text.startsWith(start))
            return text;
    }
    return {};
}

// The line as the stand-in holds it, by the till's guid.
std::optional<boost::json::object> heldLine(SaleWorld& world, const QString& guid)
{
    for (const auto& record : world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "guid") == guid)
            return record;
    }
    return std::nullopt;
}

BasketProduct* rowOf(TillScreen* till, const std::shared_ptr<BasketLine>& line)
{
    for (BasketProduct* row : till->basketPanel()->rows()) {
        if (row->line() == line)
            return row;
    }
    return nullptr;
}

QString promotionShown(TillScreen* till, const std::shared_ptr<BasketLine>& line)
{
    BasketProduct* row = rowOf(till, line);
    return row && row->promotionLabel()->isVisibleTo(row) ? row->promotionLabel()->text() : QString();
}

// The text of the label of that name under root as it is now, empty while there is none: a row or
// card is made again when what it shows changes, so it is looked for afresh each time.
QString labelText(QWidget* root, const QString& name)
{
    auto* label = root ? root->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString();
}

// Whether the widget stands where it stood at the last look, under a person's finger: a sliding
// dialog takes no taps.
bool comesToRest(QWidget* widget)
{
    static QPointer<QWidget> watched;
    static QPoint last;
    const QPoint now = widget->mapToGlobal(QPoint());
    const bool resting = watched == widget && now == last;
    watched = widget;
    last = now;
    return resting && person::detail::reaches(widget, widget->rect().center());
}

} // namespace

class TestTillCustomers : public QObject
{
    Q_OBJECT

private slots:
    void aCustomerPickedAfterALineDiscount();
    void aCompanyOnAccountIsNamedAsPicked();
    void theScansLateAnswerLeavesTheCustomersDiscount();
    void aDiscountBeingTypedOutlastsARedraw();
    void aCustomerAddedAtTheTillBuysOnAccount();
    void aPromotionKeepsItsNameThroughARestart();
    void aLateAnswerLeavesASaleThatIsNoLongerOpen_data();
    void aLateAnswerLeavesASaleThatIsNoLongerOpen();
    void aLateAnswerReachesTheSaleAfterBack();
    void payWaitsForAPromotionStillOut();
};

// The cashier scans water and an espresso, gives the water 15 % by typing it and leaving the field
// by Tab, then picks Harbour Cafe, whose trade promotion gives 5 % on everything. The espresso's
// automatic promotion shows its name; the water keeps the cashier's discount and the cashier is
// told that the customer's was not applied to it.
void TestTillCustomers::aCustomerPickedAfterALineDiscount()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto water = world.lines()[0];
    const auto espresso = world.lines()[1];
    QTRY_COMPARE(espresso->discountPercentage, std::optional(10.0));
    QTRY_COMPARE(promotionShown(world.till(), espresso), QStringLiteral("Coffee Week -10%"));
    QCOMPARE(promotionShown(world.till(), water), QString());

    BasketProduct* row = rowOf(world.till(), water);
    QVERIFY(row);
    QVERIFY(person::click(row));
    QTRY_VERIFY(row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount")));
    auto* field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
    QTRY_VERIFY(field->isVisible());
    // What the field holds is rubbed out as a person does, key by key.
    QVERIFY(person::typeInto(field, QString()));
    for (qsizetype held = field->text().size(); held > 0; --held)
        QVERIFY(person::pressKey(Qt::Key_Backspace));
    QVERIFY(person::type(QStringLiteral("15")));
    QVERIFY(person::leaveByTab());
    QTRY_COMPARE(water->discountPercentage, std::optional(15.0));

    const auto asked = world.backend->requests().size();
    QVERIFY(person::pickRow(world.till()->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe")));
    QTRY_COMPARE(world.basket()->communityGuid, std::optional<QString>(QStringLiteral("demo-customer-cafe")));

    // The espresso's own promotion is larger and keeps applying; the water keeps what was typed.
    QString notice;
    QTRY_VERIFY(!(notice = toastTitled(world.window(), QStringLiteral("Discount Not Applied"))).isEmpty());
    QVERIFY2(notice.contains(
                 QStringLiteral("keeps its own discount of 15.00%; Harbour Cafe Trade (5.00%) was not applied.")),
        qPrintable(notice));
    QCOMPARE(water->discountPercentage, std::optional(15.0));
    QCOMPARE(money::cents(water->sell), 1275);
    QCOMPARE(promotionShown(world.till(), water), QString());

    // Every line was asked about with the customer.
    int withCustomer = 0;
    for (qsizetype i = asked; i < world.backend->requests().size(); ++i) {
        const auto& request = world.backend->requests()[i].request;
        if (request.path == QLatin1String("/apply-promotions")
            && request.queryValue(QStringLiteral("internal_link")) == QLatin1String("demo-customer-cafe"))
            ++withCustomer;
    }
    QCOMPARE(withCustomer, 2);
}

// Harbour Cafe is a company whose contact is Sam Harbour: the till shows the company picked, with
// the person under it, on the basket and on the Account method; the sale goes on its account.
void TestTillCustomers::aCompanyOnAccountIsNamedAsPicked()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto espresso = world.lines().front();
    // The line settles with its promotion before the cashier turns to the customer.
    QTRY_COMPARE(espresso->discountPercentage, std::optional(10.0));
    QVERIFY(person::pickRow(world.till()->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe")));
    QTRY_COMPARE(world.basket()->communityGuid, std::optional<QString>(QStringLiteral("demo-customer-cafe")));
    QTRY_COMPARE(
        labelText(world.till()->basketPanel(), QStringLiteral("customerName")), QStringLiteral("Harbour Cafe"));

    const auto sold = world.basket();
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Account", ""}}));
    const auto cardText = [&](const QString& label) {
        return labelText(payment->findChild<QWidget*>(QStringLiteral("customerCard")), label);
    };
    QTRY_COMPARE(cardText(QStringLiteral("customerName")), QStringLiteral("Harbour Cafe"));
    QTRY_COMPARE(cardText(QStringLiteral("customerPerson")), QStringLiteral("Sam Harbour"));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QVERIFY(world.done(complete, sold));

    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *sold->guid), QStringList {QStringLiteral("Account 22.5")}, 10000);
    const auto cafe = service<CommunityBloc>().communityByGuid(QStringLiteral("demo-customer-cafe"));
    QVERIFY(cafe);
    QCOMPARE(money::cents(cafe->currentBalance), 2250);
}

// The lookup of the scan is slow: the cashier picks Harbour Cafe meanwhile, the customer's 5 % comes
// back first and is on the water; the scan's answer ("no promotion"), arriving after it, takes
// nothing off. The stand-in gets the line with the customer's discount.
void TestTillCustomers::theScansLateAnswerLeavesTheCustomersDiscount()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    DevBackend::Fault slow = DevBackend::delayFault(2500);
    slow.times = 1;
    world.backend->setFault(QStringLiteral("/apply-promotions"), slow);
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    const auto water = world.lines().front();
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 1, 10000);

    QVERIFY(person::pickRow(world.till()->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe")));
    QTRY_COMPARE(water->discountPercentage, std::optional(5.0));
    QTRY_COMPARE(promotionShown(world.till(), water), QStringLiteral("Harbour Cafe Trade -5%"));
    QCOMPARE(money::cents(water->sell), 1425);

    // The scan's answer goes out; the till takes it in on its next turns.
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 0, 10000);
    QVERIFY(!QTest::qWaitFor([&] { return water->discountPercentage != std::optional(5.0); }, 1000));
    QCOMPARE(promotionShown(world.till(), water), QStringLiteral("Harbour Cafe Trade -5%"));
    QCOMPARE(money::cents(water->sell), 1425);
    QCOMPARE(toastTitled(world.window(), QStringLiteral("Promotions Not Checked")), QString());

    // Sold at that price: the stand-in's line and the cash taken agree with what was shown.
    QString failed;
    const auto sold = world.pay({{"Cash", ""}}, &failed);
    QVERIFY2(sold, qPrintable(failed));
    QTRY_VERIFY_WITH_TIMEOUT(heldLine(world, *water->guid), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(jsonText(*heldLine(world, *water->guid), "discount_percentage").toDouble(), 5.0, 10000);
    QCOMPARE(jsonText(*heldLine(world, *water->guid), "sell").toDouble(), 14.25);
    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *sold->guid), QStringList {QStringLiteral("Cash 14.25")}, 10000);
}

// The cashier is typing the water's discount when the answer to a product's write lands and every
// row is drawn again: what was typed stays in the field, and leaving it by Tab gives the line that
// discount.
void TestTillCustomers::aDiscountBeingTypedOutlastsARedraw()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    const auto water = world.lines().front();
    BasketProduct* row = rowOf(world.till(), water);
    QVERIFY(row);
    QVERIFY(person::click(row));
    QTRY_VERIFY(row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount")));
    auto* field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
    QTRY_VERIFY(field->isVisible());
    QVERIFY(person::typeInto(field, QString()));
    for (qsizetype held = field->text().size(); held > 0; --held)
        QVERIFY(person::pressKey(Qt::Key_Backspace));
    QVERIFY(person::type(QStringLiteral("15")));

    QSignalSpy redrawn(&service<ProductBloc>(), &Bloc::changed);
    const auto product = service<BasketBloc>().productByGuid(water->productGuid);
    QVERIFY(product);
    awaitTask(service<ProductBloc>().updateSync(product));
    QTRY_VERIFY(!redrawn.isEmpty());
    QCOMPARE(field->text(), QStringLiteral("15"));
    QVERIFY(field->hasFocus());

    QVERIFY(person::leaveByTab());
    QTRY_COMPARE(water->discountPercentage, std::optional(15.0));
    QCOMPARE(money::cents(water->sell), 1275);
}

// A new customer, typed into the search first: the till offers to add them, the form starts with
// the name typed, an incomplete form says which fields are missing (clear of Cancel and Add), and
// once added the customer is on the sale, which then goes on their account.
void TestTillCustomers::aCustomerAddedAtTheTillBuysOnAccount()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto sold = world.basket();
    QTRY_COMPARE(world.lines().front()->discountPercentage, std::optional(10.0));

    // Offered beside the search at once, before anything is typed.
    auto* add = world.till()->basketPanel()->findChild<QWidget*>(QStringLiteral("addCustomer"));
    QVERIFY(add && add->isVisible());
    SearchableDropdown* picker = world.till()->basketPanel()->customerPicker();
    QVERIFY(person::click(picker->childAt(picker->rect().center())));
    QTRY_VERIFY(picker->openCard() && picker->openCard()->page() != SearchableDropdownCard::Page::loading);
    QVERIFY(person::type(QStringLiteral("Dockside Deli")));
    QTRY_COMPARE(picker->openCard()->page(), SearchableDropdownCard::Page::addEntry);
    QVERIFY(person::press(picker->openCard(), QStringLiteral("Add \"Dockside Deli\"...")));

    CustomersEditorModal* modal = nullptr;
    QTRY_VERIFY((modal = openModal<CustomersEditorModal>(world.window())));
    CustomerEditorView* editor = modal->view();
    QTRY_COMPARE(editor->field(CustomerField::name)->text(), QStringLiteral("Dockside Deli"));

    auto* addButton = editor->findChild<QAbstractButton*>(QStringLiteral("addButton"));
    auto* cancelButton = editor->findChild<QAbstractButton*>(QStringLiteral("cancelButton"));
    QVERIFY(addButton && cancelButton);
    // The dialog slides up and comes to rest before it takes taps.
    QTRY_VERIFY(comesToRest(addButton));
    QVERIFY(person::press(addButton));
    VToastCard* toast = nullptr;
    QTRY_VERIFY([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (VToastCard* card : top->findChildren<VToastCard*>()) {
                if (card->content().title == QLatin1String("Validation Error"))
                    toast = card;
            }
        }
        return toast != nullptr;
    }());
    QCOMPARE(toast->content().message,
        QStringLiteral("Check that all required fields are filled, and try again. Missing: First Name, Email Address "
                       "or Phone Number."));
    const QRect toastArea(toast->mapToGlobal(QPoint()), toast->size());
    for (QWidget* button : {static_cast<QWidget*>(addButton), static_cast<QWidget*>(cancelButton)})
        QVERIFY(!toastArea.intersects(QRect(button->mapToGlobal(QPoint()), button->size())));
    // Cancel and Add are still there to be pressed under a person's finger.
    QVERIFY(person::detail::reaches(addButton, addButton->rect().center()));

    QVERIFY(person::typeInto(editor->field(CustomerField::fname), QStringLiteral("Lindiwe")));
    QVERIFY(person::typeInto(editor->field(CustomerField::number), QStringLiteral("0215550123")));
    QVERIFY(person::click(editor->accountBox()));
    QTRY_VERIFY(editor->accountBox()->isChecked());
    QVERIFY(person::press(addButton));
    QTRY_VERIFY(!openModal<CustomersEditorModal>(world.window()));

    // On the sale, by its name.
    QTRY_VERIFY(!world.basket()->communityGuid.value_or(QString()).isEmpty());
    const QString guid = *world.basket()->communityGuid;
    QCOMPARE(world.basket(), sold);
    QTRY_COMPARE(
        labelText(world.till()->basketPanel(), QStringLiteral("customerName")), QStringLiteral("Dockside Deli"));

    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Account", ""}}));
    QTRY_VERIFY(payment->findChild<QWidget*>(QStringLiteral("customerCard")));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QVERIFY(world.done(complete, sold));

    // The stand-in has the customer, the sale on that customer, and the account tender.
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sold->guid), 10000);
    QCOMPARE(jsonText(*heldBasket(world, *sold->guid), "community_guid"), guid);
    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *sold->guid), QStringList {QStringLiteral("Account 22.5")}, 10000);
    bool held = false;
    for (const auto& record : world.backend->records(QStringLiteral("/communities")))
        held = held || (jsonText(record, "guid") == guid && jsonText(record, "name") == QLatin1String("Dockside Deli"));
    QVERIFY(held);
    const auto added = service<CommunityBloc>().communityByGuid(guid);
    QVERIFY(added);
    QCOMPARE(money::cents(added->currentBalance), 2250);
}

// A sale with promotions is parked, the till is closed and started again, and the sale is
// retrieved: each line still says which promotion it carries (the espresso's own, the customer's
// on the water), though the backend can no longer be asked about promotions.
void TestTillCustomers::aPromotionKeepsItsNameThroughARestart()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const QString waterGuid = *world.lines()[0]->guid;
    const QString espressoGuid = *world.lines()[1]->guid;
    QTRY_COMPARE(promotionShown(world.till(), world.lines()[1]), QStringLiteral("Coffee Week -10%"));
    QVERIFY(person::pickRow(world.till()->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe")));
    QTRY_COMPARE(promotionShown(world.till(), world.lines()[0]), QStringLiteral("Harbour Cafe Trade -5%"));
    QCOMPARE(promotionShown(world.till(), world.lines()[1]), QStringLiteral("Coffee Week -10%"));

    const auto sale = world.basket();
    QVERIFY(person::press(world.till()->basketPanel(), QStringLiteral("Store Sale")));
    QTRY_VERIFY(TillDialog::topOf(world.till()->basketPanel()));
    QVERIFY(person::typeInto(
        TillDialog::topOf(world.till()->basketPanel())->findChild<QLineEdit*>(QStringLiteral("dialogField")),
        QStringLiteral("table 4")));
    QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
    QTRY_COMPARE(sale->status, std::optional<qint64>(2));
    QTRY_VERIFY(world.basket() && world.basket() != sale);
    const QString saleGuid = *sale->guid;
    const QString label = storedSaleLabel(*sale);

    // Nothing about promotions can be asked any more: what shows comes from the till's own store.
    world.backend->setFault(QStringLiteral("/apply-promotions"), DevBackend::statusFault(503));
    QVERIFY(world.restart());
    QWidget* retrieve = world.till()->basketPanel()->control(QStringLiteral("storeSale"));
    QVERIFY(retrieve);
    QTRY_VERIFY(retrieve->isVisible());
    QVERIFY(person::pickRow(retrieve, label));
    QTRY_VERIFY(world.basket() && world.basket()->guid == std::optional(saleGuid));
    QTRY_COMPARE(world.lines().size(), std::size_t(2));
    const auto water = world.lines()[0];
    const auto espresso = world.lines()[1];
    QCOMPARE(*water->guid, waterGuid);
    QCOMPARE(*espresso->guid, espressoGuid);
    QCOMPARE(water->discountPercentage, std::optional(5.0));
    QCOMPARE(espresso->discountPercentage, std::optional(10.0));
    QTRY_COMPARE(promotionShown(world.till(), espresso), QStringLiteral("Coffee Week -10%"));
    QCOMPARE(promotionShown(world.till(), water), QStringLiteral("Harbour Cafe Trade -5%"));
}

void TestTillCustomers::aLateAnswerLeavesASaleThatIsNoLongerOpen_data()
{
    QTest::addColumn<QString>("left");
    QTest::newRow("paid in cash") << QStringLiteral("paid");
    QTest::newRow("answer while paying") << QStringLiteral("paying");
    QTest::newRow("stored") << QStringLiteral("stored");
}

// The espresso's promotion lookup is slow; the cashier takes 25.00 in cash for it (or stores the
// sale) before the answer comes, or the answer comes while the payment screen is open. The answer's
// 10 % then changes nothing: the sale keeps the figures it was paid or stored at, on the till and at
// the stand-in.
void TestTillCustomers::aLateAnswerLeavesASaleThatIsNoLongerOpen()
{
    QFETCH(QString, left);
    const bool paid = left != QLatin1String("stored");
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    // Later than Pay waits for an answer still out.
    DevBackend::Fault slow = DevBackend::delayFault(int(kPayWaitsForPromotions.count()) + 1500);
    slow.times = 1;
    world.backend->setFault(QStringLiteral("/apply-promotions"), slow);
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto espresso = world.lines().front();
    const auto sale = world.basket();
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 1, 10000);
    QCOMPARE(money::cents(espresso->sell), 2500);

    if (left == QLatin1String("paying")) {
        // The answer lands while the payment screen offers 25.00.
        TillPaymentScreen* payment = world.openPayment();
        QVERIFY(payment);
        QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
        QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 0, 10000);
        QVERIFY(!QTest::qWaitFor([&] { return espresso->discountPercentage.value_or(0.0) != 0.0; }, 1500));
        TillPaymentCompleteScreen* complete = world.complete(payment);
        QVERIFY(complete);
        QVERIFY(world.done(complete, sale));
        QCOMPARE(sale->status, std::optional<qint64>(3));
    } else if (paid) {
        QString failed;
        QVERIFY2(world.pay({{"Cash", ""}}, &failed) == sale, qPrintable(failed));
        QCOMPARE(sale->status, std::optional<qint64>(3));
    } else {
        QVERIFY(person::press(world.till()->basketPanel(), QStringLiteral("Store Sale")));
        QTRY_VERIFY(TillDialog::topOf(world.till()->basketPanel()));
        QVERIFY(person::typeInto(
            TillDialog::topOf(world.till()->basketPanel())->findChild<QLineEdit*>(QStringLiteral("dialogField")),
            QStringLiteral("table 9")));
        QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
        QTRY_COMPARE(sale->status, std::optional<qint64>(2));
        QTRY_VERIFY(world.basket() && world.basket() != sale);
    }
    QTRY_VERIFY_WITH_TIMEOUT(heldLine(world, *espresso->guid), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 0, 10000);
    QVERIFY(!QTest::qWaitFor([&] { return espresso->discountPercentage.value_or(0.0) != 0.0; }, 1500));
    QCOMPARE(money::cents(espresso->sell), 2500);
    QCOMPARE(money::cents(sale->incl), 2500);
    QTRY_COMPARE_WITH_TIMEOUT(jsonText(*heldLine(world, *espresso->guid), "sell").toDouble(), 25.0, 10000);
    QCOMPARE(jsonText(*heldLine(world, *espresso->guid), "discount_percentage").toDouble(), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sale->guid), 10000);
    QCOMPARE(jsonText(*heldBasket(world, *sale->guid), "incl").toDouble(), 25.0);
    if (paid)
        QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *sale->guid), QStringList {QStringLiteral("Cash 25.0")}, 10000);
    // Nothing of it waits to be sent either: the stand-in has the sale as the cashier left it.
    QTRY_VERIFY_WITH_TIMEOUT(espresso->isUploaded && espresso->isSynced, 10000);
}

// The espresso's promotion answer comes later than Pay waits for it: the payment opens on 25.00 and
// keeps it while the answer lands. The cashier presses Back: the basket then holds what the answer
// says (10 % off), the panel shows 22.50, and Pay takes 22.50, on the till and at the stand-in.
void TestTillCustomers::aLateAnswerReachesTheSaleAfterBack()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    DevBackend::Fault slow = DevBackend::delayFault(int(kPayWaitsForPromotions.count()) + 1500);
    slow.times = 1;
    world.backend->setFault(QStringLiteral("/apply-promotions"), slow);
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto espresso = world.lines().front();
    const auto sale = world.basket();
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 1, 10000);
    QVERIFY(person::click(world.till()->basketPanel()->payButton()));
    TillPaymentScreen* payment = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((payment = openModal<TillPaymentScreen>(world.window())) != nullptr, 10000);
    QVERIFY(payment->summaryLines().join(QLatin1Char('\n')).contains(QLatin1String("25.00")));
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 0, 10000);
    // The open payment's figures stay what it opened on.
    QVERIFY(!QTest::qWaitFor([&] { return espresso->discountPercentage.value_or(0.0) != 0.0; }, 1000));
    QCOMPARE(money::cents(sale->incl), 2500);
    QVERIFY(person::click(payment->findChild<QWidget*>(QStringLiteral("backButton"))));
    QTRY_VERIFY(!openModal<TillPaymentScreen>(world.window()));
    QTRY_COMPARE(espresso->discountPercentage, std::optional(10.0));
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("22.50"));
    QCOMPARE(sale->status, std::optional<qint64>(1));
    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed) == sale, qPrintable(failed));
    QCOMPARE(money::cents(sale->incl), 2250);
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sale->guid), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(jsonText(*heldBasket(world, *sale->guid), "incl").toDouble(), 22.5, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        jsonText(*heldLine(world, *espresso->guid), "discount_percentage").toDouble(), 10.0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *sale->guid), QStringList {QStringLiteral("Cash 22.5")}, 10000);
}

// The espresso's promotion answer is a little slow and the cashier presses Pay at once: the payment
// opens on the promotion's figures, so that what is taken is what the sale comes to, on the till, at
// the stand-in and in the change handed back.
void TestTillCustomers::payWaitsForAPromotionStillOut()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    DevBackend::Fault slow = DevBackend::delayFault(900);
    slow.times = 1;
    world.backend->setFault(QStringLiteral("/apply-promotions"), slow);
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto espresso = world.lines().front();
    const auto sale = world.basket();
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 1, 10000);
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QCOMPARE(world.backend->pendingLateAnswers(), 0);
    QCOMPARE(money::cents(sale->incl), 2250);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "30"}}));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QVERIFY(world.done(complete, sale));
    QCOMPARE(sale->status, std::optional<qint64>(3));
    // The change goes out of the drawer: the sale holds it as a negative amount.
    QCOMPARE(money::cents(sale->tenderChange), -750);
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sale->guid), 10000);
    QCOMPARE(jsonText(*heldBasket(world, *sale->guid), "incl").toDouble(), 22.5);
    QCOMPARE(jsonText(*heldBasket(world, *sale->guid), "tender_total").toDouble(), 30.0);
    QTRY_VERIFY_WITH_TIMEOUT(heldLine(world, *espresso->guid), 10000);
    QCOMPARE(jsonText(*heldLine(world, *espresso->guid), "discount_percentage").toDouble(), 10.0);
}

QTEST_MAIN(TestTillCustomers)
#include "test_till_customers.moc"
