// The payment dialogs on the real application: the root stack with the service tree, the store on
// a temporary folder and the stand-in backend; what the cashier sees and what the backend received.

#include "app/main_screen.h"
#include "app/root_stack.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/tender_type_bloc.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_button_base.h"
#include "components/v_button_large.h"
#include "components/v_palette.h"
#include "components/v_question_dialog.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_toast_service.h"
#include "flows/payments/payment_session.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "models/receipt_printer.h"
#include "models/user.h"
#include "output/receipts/open_cashdrawer.h"
#include "payments_fixture.h"
#include "screens/payments/email_receipt_screen.h"
#include "screens/payments/payment_documents.h"
#include "screens/payments/payment_method_settings.h"
#include "screens/payments/payment_till_services.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/settlement_screens.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/person.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <qcoro/qcorotimer.h>

namespace {

// Returns the first value stored under the key, so a repeated field gives its first entry. A
// missing key gives the text "<absent>" instead of an empty string, which lets a comparison tell a
// field that was not sent from one that was sent blank.
QString formValue(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}

// The payment screens, with what they send to the printers recorded.
class RecordingPrinters : public PaymentTillServices
{
public:
    // Normally the job is recorded and the coroutine ends without suspending; a printer with no
    // description is recorded under an empty name. With holdThenFail set, nothing is recorded: the
    // job polls for release every 10 ms, which leaves the event loop running, and then throws into
    // the flow that awaits it.
    QCoro::Task<void> printReceipt(std::shared_ptr<ReceiptPrinter> printer, QByteArray bytes) override
    {
        if (holdThenFail) {
            // Counted before the wait begins, so a test that sees held reach 1 knows the job is in
            // flight and can close the screen under it. The failed counter is raised just before
            // the throw for the same purpose.
            ++held;
            while (!released)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            ++failed;
            throw std::runtime_error("The printer went away");
        }
        printed.push_back({printer->description.value_or(QString()), bytes});
        co_return;
    }
    // A printer that takes the job, waits to be released, then fails it.
    bool holdThenFail = false;
    // Read again by the waiting job after each sleep, through this object. The recorder must
    // therefore outlive a held job, and a test that sets holdThenFail has to set this too or the
    // job polls on.
    bool released = false;
    int held = 0;
    int failed = 0;
    QByteArray buildKitchenOrder(
        const Basket&, const std::vector<std::shared_ptr<BasketLine>>&, const ReceiptPrinter&) override
    {
        // A fixed marker that jobs() recognises as a kitchen order, so the tests need no knowledge
        // of the layout of a real one.
        return QByteArrayLiteral("KITCHEN");
    }
    // Printer description and raw bytes in order of arrival. jobs() keeps that order, so comparing
    // its list also checks which job was sent first.
    std::vector<std::pair<QString, QByteArray>> printed;
    // Turns the recorded bytes into readable entries such as "Front:receipt+drawer". The order of
    // the tests matters: a bare drawer job is compared whole before the suffix is looked at, or a
    // job that is nothing but the kick could pass for a receipt. The pulse is built with an
    // explicit length of 5 because its third byte is zero, where a plain C string would end.
    QStringList jobs() const
    {
        // ESC p 0 50 50: the drawer kick at the end of a receipt.
        const QByteArray kPulse("\x1bp\x00\x32\x32", 5);
        QStringList out;
        for (const auto& [printer, bytes] : printed) {
            // A kitchen order built by the printing module, or through this seam.
            const QString kind = bytes == "KITCHEN" || bytes.contains("KITCHEN ORDER") ? QStringLiteral("kitchen")
                : bytes == openCashDrawer()                                            ? QStringLiteral("drawer")
                : bytes.endsWith(kPulse) ? QStringLiteral("receipt+drawer")
                                         : QStringLiteral("receipt");
            out << printer + QLatin1Char(':') + kind;
        }
        return out;
    }
};

// Routes asked for, without building their screens.
class FakeRoutes : public RootRoutes
{
public:
    // The three push variants are recorded alike, by route name, so a test can see where the
    // screen wanted to go but not whether it meant to replace or clear the stack.
    void pushNamed(const QString& route) override { asked << route; }
    void pushReplacementNamed(const QString& route) override { asked << route; }
    void pushNamedAndRemoveAll(const QString& route) override { asked << route; }
    void pop() override { asked << QStringLiteral("pop"); }
    // The last request stands in for the current route. After a pop that is the word "pop", not
    // the route underneath.
    QString currentRoute() const override { return asked.isEmpty() ? QString() : asked.last(); }
    QStringList asked;
};

// Walks the modals open over the window and returns the first content that is a T, or null when
// there is none, which makes it fit for polling with QTRY_VERIFY. The caller does not own the
// result: once the modal closes the pointer may dangle, so tests that look at a screen after
// closing it keep a QPointer.
template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Cards are looked up by top-level window, so a child widget may be passed as well, as the method
// settings test does with its section.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(window->window()))
        titles << card->content().title;
    return titles;
}

// Does nothing unless TUVANE_SCREENSHOTS is set to a non-empty value. When it is, the event loop
// runs for about half a second in total (350 ms, then 80 ms per theme), so a test must not depend
// on the state staying frozen across this call.
void snapshot(QWidget* widget, const QString& name)
{
    if (qEnvironmentVariableIsEmpty("TUVANE_SCREENSHOTS"))
        return;
    QTest::qWait(350);
    for (bool dark : {false, true}) {
        applyTheme(dark ? darkTheme() : lightTheme());
        QTest::qWait(80);
        saveScreenshot(widget->window(), name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
    }
    // The loop ends on the dark theme, so without this the rest of the test would run in dark.
    applyTheme(lightTheme());
}

// A card terminal that holds its answer until released, then declines.
class HeldCard : public CardPaymentSteps
{
public:
    // The flag belongs to the test and is kept by address. It has to live until the authorisation
    // has finished, not just until this object is made.
    explicit HeldCard(bool* released)
        : m_released(released)
    { }
    bool isConfigured() const override { return true; }
    QCoro::Task<Reply> authorise(QString) override
    {
        // Copied into the coroutine's own frame, so the polling below does not go through this
        // object and carries on even if the object is destroyed while the terminal is "thinking".
        bool* released = m_released;
        while (!*released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        // A refusal with the terminal's own XML. The code and description inside it are what the
        // decline test expects to read in the toast, joined as "51 - Insufficient funds". The last
        // member repeats the reference found in the XML.
        co_return Reply {false,
            QStringLiteral("<r><ResponseCode>51</ResponseCode><ResponseDesc>Insufficient funds</ResponseDesc>"
                           "<RRN>261217093000</RRN></r>"),
            QStringLiteral("261217093000")};
    }

private:
    bool* m_released;
};

// One test's world: a window for the dialogs, recorded printers, and a temporary folder for
// documents. The constructor installs hooks that are shared by the whole process and the
// destructor takes them out again, so two of these must not be alive at the same time, and
// settings or printers a screen should see are added before that screen is opened.
class ScreensEnv : public PaymentsEnv
{
public:
    ScreensEnv()
    {
        printers = std::make_shared<RecordingPrinters>();
        setTillServices(printers);
        m_docsDir.reset(new QTemporaryDir);
        folders.documents = m_docsDir->path();
        folders.downloads = m_docsDir->path();
        // The output keeps the addresses of two members of this object, which is why the
        // destructor must clear it before they are gone.
        setPaymentDocumentOutput(PdfOutput {&folders, &opener});
        // A fixed size gives the layout checks, such as the growing card and the number of tile
        // columns, a known space to work in.
        window.resize(1280, 800);
        window.show();
    }
    ~ScreensEnv()
    {
        // Modals are closed first, and the wait lets the event loop finish their closing while the
        // services they may use are still installed. Clearing the hooks earlier would pull those
        // services from under a screen that is still winding down.
        for (SlideUpModal* modal : SlideUpModal::openOver(&window))
            modal->close();
        QTest::qWait(50);
        setPaymentDocumentOutput(std::nullopt);
        setTillServices(nullptr);
        // The sign-out test installs a clock that refers to one of its local variables. Putting
        // back the default keeps that clock from reaching the next test.
        TillPaymentCompleteScreen::setCountdownClock({});
    }
    // The guid is derived from the key, for example "gs-auto_print_receipts", so several settings
    // added in one test stay separate records. The default value "1" switches a setting on.
    void setting(const QString& key, const QString& value = QStringLiteral("1"))
    {
        box("generalSettingBox")
            ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {
                .guid = QStringLiteral("gs-") + key, .cguid = "c-1", .setting = key, .value = value, .active = 1}));
    }
    // The description doubles as the name under which RecordingPrinters reports jobs, so it should
    // be unique within a test. No connection to the address is needed, because the jobs end in the
    // recorder.
    void printer(const QString& description, bool kitchen, QStringList categories = {})
    {
        box("receiptPrinterBox")
            ->add(std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {.description = description,
                .type = "ip",
                .address = "127.0.0.1",
                .isKitchenPrinter = kitchen,
                .kitchenPrinterCategories = categories}));
    }
    // A settled cash sale of 25, as the payment screen leaves it.
    std::shared_ptr<Basket> paidSale()
    {
        // The session figures are 25 split at 15 % VAT: 25 / 1.15 = 21.74, leaving 3.26. Cash of
        // 30 then gives 5 change. The method is added before its amount is set, and awaitTask
        // blocks until the completion has ended, so the caller gets a basket that is already
        // settled.
        auto basket = this->basket(25);
        PaymentSession session(basket, {21.74, 0, 0, 3.26, 25});
        session.add(methodNamed("Cash"));
        session.setAmountText(methodNamed("Cash"), "30");
        awaitTask(session.complete());
        return basket;
    }

    // Shared with the installed till services, but kept under its own type so that tests can steer
    // the holding and read the jobs.
    std::shared_ptr<RecordingPrinters> printers;
    FakeFolders folders;
    FakeFileOpener opener;
    QWidget window;

private:
    // Deletes the folder and its contents when it goes. As the last member it goes first, before
    // the window, so a document still being written at that point would lose its folder.
    std::unique_ptr<QTemporaryDir> m_docsDir;
};

} // namespace

// Whether the widget is where it was at the last look and under a person's finger.
bool standsStill(QWidget* widget)
{
    // These keep the last look between calls, so the first call for a widget returns false and it
    // takes at least two to succeed: use it inside QTRY_VERIFY. Asking about two widgets in turn
    // would reset the memory each time. The QPointer turns null with its widget, so a new widget
    // at the same address is not mistaken for the old one.
    static QPointer<QWidget> watched;
    static QPoint last;
    const QPoint now = widget->mapToGlobal(QPoint());
    const bool still = watched == widget && now == last;
    watched = widget;
    last = now;
    // Standing still is not enough: a toast or another dialog may cover the spot. The second half
    // asks whether a press at the centre would arrive at this widget.
    return still && person::detail::reaches(widget, widget->rect().center());
}

class TestPaymentScreens : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. It drains writes left over
    // from the previous one, which could otherwise turn up among this one's requests.
    void init() { PaymentsEnv::waitForWrites(); }

    // What the cashier sees before pressing Complete: what is typed counts as paid at once, the
    // outstanding amount or the change with it; a refund gives no change and offers no quote, pro
    // forma or delivery note, and its second method is offered the rest.
    void liveFiguresBeforeComplete_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QStringList>("steps"); // "Method" chooses it, "Method=amount" retypes its field
        QTest::addColumn<QStringList>("paid"); // the paid block's last two rows
        QTest::addColumn<QString>("pax"); // the PAX field's text at the end, when chosen
        // 50 - 40.65 = 9.35. Once the total is covered, the last row changes from "Amount
        // Outstanding" to "Change".
        QTest::newRow("cash over the total gives change")
            << 40.65 << QStringList {"Cash", "Cash=50"} << QStringList {"Total Paid 50.00", "Change 9.35"} << QString();
        QTest::newRow("part paid leaves the rest outstanding")
            << 100.0 << QStringList {"Cash", "Cash=30"} << QStringList {"Total Paid 30.00", "Amount Outstanding 70.00"}
            << QString();
        // No amount is typed for the card: it is offered 100 - 30 = 70, which brings the paid
        // total to exactly 100. Meeting the total counts as covered, so the row reads "Change
        // 0.00" and not "Amount Outstanding 0.00".
        QTest::newRow("a split that meets the total") << 100.0 << QStringList {"Cash", "Cash=30", "Card"}
                                                      << QStringList {"Total Paid 100.00", "Change 0.00"} << QString();
        QTest::newRow("a refund in cash") << -134.10 << QStringList {"Cash"}
                                          << QStringList {"Total Paid -134.10", "Amount Outstanding 0.00"} << QString();
        // The same rule with the signs turned: -134.10 - (-50) = -84.10 goes into the PAX field by
        // itself. A fully paid refund keeps the "Amount Outstanding" row, at 0.00.
        QTest::newRow("a split refund offers the card the rest")
            << -134.10 << QStringList {"Cash", "Cash=-50", "PAX"}
            << QStringList {"Total Paid -134.10", "Amount Outstanding 0.00"} << QStringLiteral("-84.10");
        QTest::newRow("a refund short of its total leaves the rest outstanding")
            << -134.10 << QStringList {"Cash", "Cash=-50"}
            << QStringList {"Total Paid -50.00", "Amount Outstanding -84.10"} << QString();
    }
    void liveFiguresBeforeComplete()
    {
        QFETCH(double, total);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, paid);
        QFETCH(QString, pax);
        ScreensEnv env;
        env.standardMethods();
        env.method("PAX", 13);
        auto basket = env.basket(total);
        // The amount without 15 % VAT, rounded to cents: 100 / 1.15 = 86.96. The VAT handed over
        // below is the remainder, 13.04, so the two parts add up to the total despite the
        // rounding. std::round rounds halves away from zero, so refunds mirror sales.
        const double excl = std::round(total / 1.15 * 100) / 100;
        SaleHandOver sale {basket, {}, excl, 0, 0, total - excl, total, false, {}};
        auto* payment = TillPaymentScreen::open(&env.window, sale);
        QVERIFY(person::show(&env.window));
        for (const QString& step : steps) {
            // The part before "=" is the method, and a step without "=" is the method name alone.
            // "Cash=-50" gives "Cash" here and "-50" further down.
            const QString method = step.section(QLatin1Char('='), 0, 0);
            if (!step.contains(QLatin1Char('='))) {
                PaymentMethodTile* tile = nullptr;
                for (PaymentMethodTile* candidate : payment->tiles()) {
                    // A tile may have no method, so that is checked before the name is read.
                    if (candidate->method() && candidate->method()->name == method)
                        tile = candidate;
                }
                QVERIFY(tile);
                // The card slides up, and grows with each method, before it takes taps.
                QTRY_VERIFY(standsStill(tile));
                QVERIFY(person::click(tile));
                // The next step may type into this field, so the loop does not go on until it
                // exists.
                QTRY_VERIFY(payment->amountField(method));
                continue;
            }
            VTextFieldCurrency* field = payment->amountField(method);
            QVERIFY(field);
            QTRY_VERIFY(standsStill(field));
            // Rubbed out key by key and typed again, as a cashier does.
            QVERIFY(person::typeInto(field, QString()));
            // The length is read once, before the first key, because the text changes under the
            // presses: "50.00" takes five Backspaces.
            for (qsizetype held = field->text().size(); held > 0; --held)
                QVERIFY(person::pressKey(Qt::Key_Backspace));
            QVERIFY(person::type(step.section(QLatin1Char('='), 1)));
        }
        // The rows above the last two depend on the methods chosen, so just the end of the block
        // is compared. Polling covers the time the dialog needs to take in the last key.
        QTRY_COMPARE(payment->paidLines().mid(payment->paidLines().size() - 2), paid);
        const bool refund = total < 0;
        // isVisibleTo asks whether the button would show if the dialog were showing, so the answer
        // does not depend on the state of the window around it.
        for (const char* name : {"deliveryNoteButton", "quoteButton", "proFormaButton"})
            QCOMPARE(payment->findChild<QWidget*>(name)->isVisibleTo(payment), !refund);
        if (refund) {
            for (const QString& line : payment->paidLines())
                QVERIFY2(!line.startsWith(QLatin1String("Change")), qPrintable(line));
        }
        // The column is left empty in rows that do not choose PAX, where there is no such field to
        // read.
        if (!pax.isEmpty())
            QCOMPARE(payment->amountField(QStringLiteral("PAX"))->text(), pax);
        // Choosing methods and typing amounts must not book anything; tenders come with the main
        // button.
        QVERIFY(env.tenders().empty());
    }

    // Follows one sale from the product to the till's next basket. Two espressos at 25 make 50;
    // cash 30 and card 25 make 55, so 5 is due back. The same figures are then looked for on the
    // complete screen and in what the backend received.
    void aSaleIsPaidAtTheTill()
    {
        ScreensEnv env;
        env.standardMethods();
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {
                .guid = "p-1", .name = "Espresso", .live = "1", .sku = "ESP", .sell = 25.0, .vat = 15.0, .type = 1}));
        RootStack& root = env.app.root();
        root.pushNamedAndRemoveAll(QStringLiteral("/home"));
        auto* main = qobject_cast<MainScreen*>(root.topScreen());
        QVERIFY(main);
        main->onTabSelected(0);
        auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        QVERIFY(till);
        QTRY_VERIFY(till->basketPanel() && till->basketPanel()->basket());
        till->selectProduct(QStringLiteral("p-1"), 2);
        QTRY_COMPARE(service<BasketBloc>().linesOf(*till->basketPanel()->basket()).size(), std::size_t(1));
        // A shared pointer to this sale's basket is kept because the panel moves to another one
        // after Done, and the last check compares the two.
        const auto basket = till->basketPanel()->basket();
        QTest::mouseClick(till->basketPanel()->payButton(), Qt::LeftButton);

        TillPaymentScreen* payment = nullptr;
        QTRY_VERIFY((payment = openModal<TillPaymentScreen>(root.window())));
        QCOMPARE(payment->mainButtonText(), QStringLiteral("Pay 0.00 of 50.00"));
        QVERIFY(payment->summaryLines().contains(QStringLiteral("Total 50.00")));
        QTest::qWait(400);
        QTest::mouseClick(payment->tiles().at(0), Qt::LeftButton);
        // The first method is offered the whole 50.00. After cash is cut to 30 the second one is
        // offered the remaining 20.00, which the test raises to 25 to overpay by 5.
        QCOMPARE(payment->amountField("Cash")->text(), QStringLiteral("50.00"));
        QCOMPARE(payment->mainButtonText(), QStringLiteral("Complete Sale"));
        payment->amountField("Cash")->setText(QStringLiteral("30"));
        QTest::mouseClick(payment->tiles().at(1), Qt::LeftButton);
        QCOMPARE(payment->amountField("Card")->text(), QStringLiteral("20.00"));
        payment->amountField("Card")->setText(QStringLiteral("25"));
        snapshot(root.window(), QStringLiteral("payment_split_cash_card"));
        QTest::mouseClick(payment->mainButton(), Qt::LeftButton);

        TillPaymentCompleteScreen* complete = nullptr;
        QTRY_VERIFY((complete = openModal<TillPaymentCompleteScreen>(root.window())));
        QVERIFY(!openModal<TillPaymentScreen>(root.window()));
        QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
        QCOMPARE(complete->amountText(), QStringLiteral("50.00"));
        QCOMPARE(complete->changeDueText(), QStringLiteral("5.00"));
        snapshot(root.window(), QStringLiteral("payment_complete_sale"));
        QCOMPARE(basket->status, std::optional<qint64>(3));

        QVERIFY(PaymentsEnv::waitForWrites());
        const auto tenderPosts = env.backend->requestsTo(QStringLiteral("/tenders"));
        QStringList titles;
        for (const auto& r : tenderPosts) {
            // Reads of the tenders go to the same path and carry no form to compare.
            if (r.request.method != "POST")
                continue;
            titles << formValue(r.form, QStringLiteral("title")) + QLatin1Char(' ')
                    + formValue(r.form, QStringLiteral("amount"));
        }
        // Change is booked as a tender of its own with a negative amount, so the tenders add up to
        // the sale: 30 + 25 - 5 = 50.
        QCOMPARE(titles, QStringList({"Cash 30.0", "Card 25.0", "Change -5.0"}));
        // The sale goes up in writes of its own, which may still be on their way.
        QTRY_VERIFY(!env.backend->requestsTo(QStringLiteral("/baskets")).isEmpty());
        const auto basketPost = env.backend.last(QStringLiteral("/baskets"));
        QCOMPARE(basketPost.request.method, QByteArray("POST"));
        QCOMPARE(formValue(basketPost.form, QStringLiteral("status")), QStringLiteral("3"));
        QCOMPARE(formValue(basketPost.form, QStringLiteral("incl")), QStringLiteral("50.0"));
        // The line goes in its own write, which may still be on its way once the payment has ended.
        QTRY_COMPARE(env.backend->requestsTo(QStringLiteral("/basketlines")).size(), 1);

        QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
        QTRY_VERIFY(!openModal<TillPaymentCompleteScreen>(root.window()));
        // The till moved on to a new basket.
        QTRY_VERIFY(till->basketPanel()->basket() && till->basketPanel()->basket() != basket);
    }

    // The cashier types the cash as the shop's keyboard does ("60,50"), a scanner's burst lands in
    // Cash Tendered, and a tender far over what is due: the scan never becomes an amount, an amount
    // that is none is refused, and a change no till gives is asked about before anything is booked.
    void tenderedAmountsAreMoneyAndAScanIsNoTender()
    {
        ScreensEnv env;
        env.standardMethods();
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {
                .guid = "p-1", .name = "Espresso", .live = "1", .sku = "ESP", .sell = 25.0, .vat = 15.0, .type = 1}));
        RootStack& root = env.app.root();
        root.pushNamedAndRemoveAll(QStringLiteral("/home"));
        auto* main = qobject_cast<MainScreen*>(root.topScreen());
        QVERIFY(main);
        main->onTabSelected(0);
        auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        QVERIFY(till);
        QTRY_VERIFY(till->basketPanel() && till->basketPanel()->basket());
        till->selectProduct(QStringLiteral("p-1"), 2);
        QTRY_COMPARE(service<BasketBloc>().linesOf(*till->basketPanel()->basket()).size(), std::size_t(1));
        const auto basket = till->basketPanel()->basket();
        // Remembered so that the checks after the refused attempts can show the basket is still as
        // it was before payment.
        const std::optional<qint64> openStatus = basket->status;
        QVERIFY(person::click(till->basketPanel()->payButton()));
        TillPaymentScreen* payment = nullptr;
        QTRY_VERIFY((payment = openModal<TillPaymentScreen>(root.window())));
        QTest::qWait(400);
        QVERIFY(person::click(payment->tiles().at(0)));
        VTextFieldCurrency* cash = nullptr;
        QTRY_VERIFY((cash = payment->amountField("Cash")));

        // A scan into the field: taken back out, the amount stays what it was.
        QVERIFY(person::typeInto(cash, QString()));
        // The digits arrive as a fast burst of keys, like a scanner's. The field has to recognise
        // them as a barcode and go back to the 50.00 it was offered.
        QVERIFY(person::scanBurst(QStringLiteral("6001234000011")));
        QTRY_COMPARE(cash->text(), QStringLiteral("50.00"));
        QCOMPARE(payment->mainButtonText(), QStringLiteral("Complete Sale"));

        // Typed with a decimal comma, left by Tab: read as 60.50, change 10.50.
        QVERIFY(person::typeInto(cash, QStringLiteral("60,50")));
        QVERIFY(person::leaveByTab());
        QTRY_COMPARE(cash->text(), QStringLiteral("60.50"));

        // No amount at all: refused with a notice, never booked as 0.00.
        QVERIFY(person::typeInto(cash, QStringLiteral("1e5")));
        // "1e5" is a valid number to an ordinary floating-point parser, which would read it as
        // 100000. As money it must be marked invalid already while it is being typed.
        QVERIFY(cash->isInvalid());
        QVERIFY(person::click(payment->mainButton()));
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles(root.window()).contains(QStringLiteral("Invalid Payment Amount")), 10000);
        // The next two checks are about something not happening, so a wrong completion is given
        // time to show itself first.
        QTest::qWait(300);
        QVERIFY(openModal<TillPaymentScreen>(root.window()));
        QCOMPARE(basket->status, openStatus);

        // Far more than is due: asked first, and "Correct Amount" books nothing.
        QVERIFY(person::typeInto(cash, QStringLiteral("5000")));
        QVERIFY(person::leaveByTab());
        QVERIFY(person::click(payment->mainButton()));
        VQuestionDialog* question = nullptr;
        QTRY_VERIFY((question = VQuestionDialog::topOf(root.window())));
        // 5000 against 50 would mean 4950 in change. Escape must count as going back to correct
        // the amount, not as agreement.
        QVERIFY(person::pressKey(Qt::Key_Escape));
        QTRY_VERIFY(!VQuestionDialog::topOf(root.window()));
        QVERIFY(openModal<TillPaymentScreen>(root.window()));
        QCOMPARE(basket->status, openStatus);
        QVERIFY(PaymentsEnv::waitForWrites());
        // Nothing written: on a busy machine the till may read the tenders back, which books nothing.
        for (const auto& r : env.backend->requestsTo(QStringLiteral("/tenders")))
            QCOMPARE(r.request.method, QByteArray("GET"));
        QCOMPARE(int(env.backend->records(QStringLiteral("/tenders")).size()), 0);

        // Corrected to what the customer gave: completes, and the stand-in holds that amount.
        QVERIFY(person::typeInto(cash, QStringLiteral("60,50")));
        QVERIFY(person::leaveByTab());
        QVERIFY(person::click(payment->mainButton()));
        TillPaymentCompleteScreen* complete = nullptr;
        QTRY_VERIFY((complete = openModal<TillPaymentCompleteScreen>(root.window())));
        QCOMPARE(complete->changeDueText(), QStringLiteral("10.50"));
        QVERIFY(PaymentsEnv::waitForWrites());
        // The posts only: on a busy machine the till may also read a write back it found slow.
        QStringList titles;
        for (const auto& r : env.backend->requestsTo(QStringLiteral("/tenders"))) {
            if (r.request.method == "POST")
                titles << formValue(r.form, QStringLiteral("title")) + QLatin1Char(' ')
                        + formValue(r.form, QStringLiteral("amount"));
        }
        // 60.5 - 10.5 = 50, the sale's total. The refused attempts leave no trace in the list.
        QCOMPARE(titles, QStringList({"Cash 60.5", "Change -10.5"}));
        QCOMPARE(int(env.backend->records(QStringLiteral("/tenders")).size()), 2);
    }

    // The card payment while the terminal has not answered (the main button gives way to a
    // spinner and the amounts stay as they are), then the declined card's toast; nothing is booked.
    // Pictures in both themes: each toast is made in the theme it is shown in.
    // Choosing a method after the card has slid up adds its amount field: the card grows with it,
    // so the main button stays in sight instead of going below a scroll bar.
    void choosingAMethodGrowsTheCardToShowItsButton()
    {
        ScreensEnv env;
        env.standardMethods();
        auto basket = env.basket(86.5);
        SaleHandOver sale {basket, {}, 75.22, 0, 0, 11.28, 86.5, false, {}};
        auto* payment = TillPaymentScreen::open(&env.window, sale);
        QTest::qWait(600);
        // Measured after the card has had time to slide up, so that the growth seen later comes
        // from the two amount fields and not from the opening.
        const int before = payment->height();
        QTest::mouseClick(payment->tiles().at(0), Qt::LeftButton);
        QTest::mouseClick(payment->tiles().at(1), Qt::LeftButton);
        QTRY_VERIFY(payment->height() > before);
        auto* scroll = payment->findChild<QScrollArea*>(QStringLiteral("cardScroll"));
        QVERIFY(scroll);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        // The main button is pinned below the scrolling content, inside the card.
        const QRect button(payment->mainButton()->mapTo(payment, QPoint(0, 0)), payment->mainButton()->size());
        // The button's rectangle is first mapped into the dialog's coordinates, since its own
        // position is relative to its direct parent. Containing it whole also rules out a button
        // that is half cut off.
        QVERIFY2(payment->rect().contains(button), "the main button is outside the card's view");
        QVERIFY(!scroll->isAncestorOf(payment->mainButton()));
        QVERIFY(env.window.rect().contains(payment->geometry()));
    }

    void cardPaymentWaitsForTheTerminalThenDeclines()
    {
        ScreensEnv env;
        env.standardMethods();
        env.method("PAX", 13);
        // Both the factory and the terminal steps it makes refer to this variable, so the factory
        // is removed again before the test returns.
        bool released = false;
        setCardPaymentStepsFactory([&released] { return std::make_unique<HeldCard>(&released); });
        auto basket = env.basket(86.5);
        SaleHandOver sale {basket, {}, 75.22, 0, 0, 11.28, 86.5, false, {}};
        auto* payment = TillPaymentScreen::open(&env.window, sale);
        QTest::qWait(400);
        // PAX was added after the standard methods, which makes it the last tile.
        QTest::mouseClick(payment->tiles().last(), Qt::LeftButton);
        QCOMPARE(payment->amountField("PAX")->text(), QStringLiteral("86.50"));
        payment->pressMainButton();
        QTRY_VERIFY(payment->session().isLoading());
        QVERIFY(!payment->mainButton()->isVisible());
        snapshot(&env.window, QStringLiteral("card_payment_waiting"));
        released = true;
        // The first pass sees the decline of the payment that is already waiting. The second
        // presses the button again in the dark theme; the flag is still set, so the terminal
        // declines without a wait.
        for (const bool dark : {false, true}) {
            applyTheme(dark ? darkTheme() : lightTheme());
            if (dark)
                payment->pressMainButton();
            QTRY_VERIFY(toastTitles(&env.window).contains(QStringLiteral("Payment Failed")));
            QStringList messages;
            for (VToastCard* card : VToastService::instance().cards(&env.window))
                messages << card->content().message;
            QVERIFY(messages.contains(QStringLiteral("51 - Insufficient funds")));
            // The toast can appear slightly before the session has finished, so the button is not
            // looked at until loading has ended.
            QTRY_VERIFY(!payment->session().isLoading());
            QVERIFY(payment->mainButton()->isVisible());
            QVERIFY(env.tenders().empty());
            QTest::qWait(400);
            saveScreenshot(&env.window, QStringLiteral("card_declined_toast") + (dark ? "_dark" : "_light"));
            // Toasts of the first pass are cleared, or the title looked for in the second would be
            // found before its own decline had happened.
            for (VToastCard* card : VToastService::instance().cards(&env.window))
                card->close();
            QTRY_VERIFY(toastTitles(&env.window).isEmpty());
            // A till without printers opens the failed-payment slip as a PDF, once per decline;
            // it is written into this test's folder, so it must be done before the folder goes.
            QTRY_COMPARE(env.opener.openedWithDefault.size() + env.opener.openedWithShell.size(), dark ? 2 : 1);
        }
        applyTheme(lightTheme());
        setCardPaymentStepsFactory(nullptr);
    }

    void accountSaleShowsTheCustomerAndAPartialPaymentToast()
    {
        ScreensEnv env;
        env.standardMethods();
        env.customer("cust-1", 120, 500, true);
        auto basket = env.basket(100);
        basket->communityGuid = "cust-1";
        // The 5.0 is a discount handed over as a positive number; the summary shows it with a
        // minus sign. 86.96 and 13.04 make up the 100 that is due.
        SaleHandOver sale {basket, {}, 86.96, 5.0, 0, 13.04, 100, false, {}};
        auto* payment = TillPaymentScreen::open(&env.window, sale);
        QTest::qWait(400);
        QTest::mouseClick(payment->tiles().at(2), Qt::LeftButton);
        QVERIFY(payment->findChild<QWidget*>(QStringLiteral("customerCard")));
        QCOMPARE(payment->findChild<QLabel*>(QStringLiteral("balance"))->text(), QStringLiteral("120.00"));
        QVERIFY(payment->summaryLines().contains(QStringLiteral("Discount -5.00")));
        // 40 of the 100 due is a partial payment: the dialog stays open with a success toast and
        // 60.00 outstanding.
        payment->amountField("Account")->setText(QStringLiteral("40"));
        snapshot(&env.window, QStringLiteral("payment_account_customer"));
        payment->pressMainButton();
        QTRY_VERIFY(toastTitles(&env.window).contains(QStringLiteral("Payment Success")));
        QVERIFY(payment->paidLines().contains(QStringLiteral("Amount Outstanding 60.00")));
        snapshot(&env.window, QStringLiteral("payment_partial_toast"));
        // Leaving takes the partial payment back; the balance was never touched.
        payment->pressBack();
        QTRY_VERIFY(!openModal<TillPaymentScreen>(&env.window));
        QVERIFY(service<TenderBloc>().standingTendersOf("b-1").empty());
        QVERIFY(PaymentsEnv::waitForWrites());
        QTRY_VERIFY(env.tenders().empty());
        QCOMPARE(env.app.box("communityBox")->valuesAs<Community>().front()->currentBalance, std::optional(120.0));
    }

    void printingRule_data()
    {
        QTest::addColumn<QStringList>("printers"); // "name" or "name*" for a kitchen printer
        QTest::addColumn<bool>("storedSale");
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QStringList>("opened");
        // No row asks for the drawer separately: with automatic printing on, the kick travels at
        // the end of the receipt.
        QTest::newRow("one receipt printer, cash: the receipt opens the drawer")
            << QStringList {"Front"} << false << QStringList {"Front:receipt+drawer"} << QStringList {};
        QTest::newRow("a receipt and a kitchen printer")
            << QStringList {"Front", "Kitchen*"} << false << QStringList {"Front:receipt+drawer", "Kitchen:kitchen"}
            << QStringList {};
        QTest::newRow("a stored sale prints no kitchen order")
            << QStringList {"Front", "Kitchen*"} << true << QStringList {"Front:receipt+drawer"} << QStringList {};
        // The kitchen printer is the sole printer here, so it takes the receipt first and the
        // kitchen order after it. In the row with both kinds it gets the order alone.
        QTest::newRow("one kitchen printer gets the receipt too")
            << QStringList {"Kitchen*"} << false << QStringList {"Kitchen:receipt+drawer", "Kitchen:kitchen"}
            << QStringList {};
        // The row names just the kind of document. The document number does not exist until the
        // sale is paid, so the test builds the full file name later.
        QTest::newRow("no printer: the tax invoice opens, named by its number")
            << QStringList {} << false << QStringList {} << QStringList {"tax_invoice"};
    }

    void printingRule()
    {
        QFETCH(QStringList, printers);
        QFETCH(bool, storedSale);
        ScreensEnv env;
        env.standardMethods();
        env.setting(QStringLiteral("auto_print_receipts"));
        // The star is the row's mark for a kitchen printer and is stripped from the name:
        // "Kitchen*" becomes a kitchen printer called "Kitchen".
        for (const QString& p : printers)
            env.printer(QString(p).remove(QLatin1Char('*')), p.endsWith(QLatin1Char('*')));
        const auto basket = env.paidSale();
        TillPaymentCompleteScreen::open(&env.window, basket, storedSale);
        QFETCH(QStringList, jobs);
        QFETCH(QStringList, opened);
        // The number is dereferenced in the loop that follows, so an absent one has to end the
        // test here.
        QVERIFY(!basket->documentNumber.value_or(QString()).isEmpty());
        for (QString& kind : opened)
            kind = saleDocumentFileName(kind, *basket->documentNumber);
        QTRY_COMPARE(env.printers->jobs(), jobs);
        QStringList names;
        // The macro evaluates the expression again on each attempt, so the list is emptied first;
        // otherwise names from earlier attempts would pile up. The longer limit leaves time for
        // the PDF to be written.
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                names.clear();
                for (const QString& path : env.opener.openedWithDefault)
                    names << QFileInfo(path).fileName();
                return names;
            }(),
            opened, 15000);
    }

    // With the drawer setting on and automatic printing off, both printers get the bare kick, the
    // kitchen one included, and no receipt is sent.
    void drawerWithoutAutomaticPrinting()
    {
        ScreensEnv env;
        env.standardMethods();
        env.setting(QStringLiteral("auto_open_cash_drawer"));
        env.printer("Front", false);
        env.printer("Kitchen", true);
        TillPaymentCompleteScreen::open(&env.window, env.paidSale(), false);
        QTRY_COMPARE(env.printers->jobs(), QStringList({"Front:drawer", "Kitchen:drawer"}));
    }

    // A reprint that fails after "Done" closed the screen reports to no screen: the flow finds its
    // screen gone and stops.
    void aReprintFailingAfterDoneFindsTheScreenGone()
    {
        ScreensEnv env;
        env.standardMethods();
        auto user = env.box("userBox")->valuesAs<User>().front();
        user->technician = true;
        user->save();
        env.printer("Front", false);
        env.printers->holdThenFail = true;
        TillPaymentCompleteScreen::open(&env.window, env.paidSale(), false);
        TillPaymentCompleteScreen* complete = nullptr;
        QTRY_VERIFY((complete = openModal<TillPaymentCompleteScreen>(&env.window)) != nullptr);
        // Turns null when the screen is destroyed, so the test can wait for that without touching
        // a deleted object.
        QPointer<TillPaymentCompleteScreen> alive(complete);
        VButtonBase* reprint = nullptr;
        for (VButtonBase* button : complete->findChildren<VButtonBase*>()) {
            if (button->labelText() == QLatin1String("Reprint Receipt"))
                reprint = button;
        }
        QVERIFY(reprint);
        QTest::qWait(400);
        QTest::mouseClick(reprint, Qt::LeftButton);
        // The order from here on is the point of the test: the job is held, Done is pressed, the
        // screen is destroyed, and then the job fails. Pressing Done before the job is held would
        // test a different case.
        QTRY_COMPARE(env.printers->held, 1);
        complete->pressDone();
        QTRY_VERIFY(!alive);
        env.printers->released = true;
        QTRY_COMPARE(env.printers->failed, 1);
        // Gives the flow time to resume after the exception. Without it the check could run before
        // a wrong toast had been made.
        QTest::qWait(50);
        QVERIFY(!toastTitles(&env.window).contains(QStringLiteral("Printing Failed")));
    }

    void signOutTimers_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<int>("waitSeconds");
        QTest::addColumn<bool>("pressDone");
        QTest::addColumn<bool>("signedOut");
        // The rows come in pairs around each limit: 4 and 5 seconds, 299 and 300 seconds. A
        // countdown that has just reached its limit signs out.
        QTest::newRow("5 s, not yet") << QStringList {"sign_out_after_5_sec"} << 4 << false << false;
        QTest::newRow("5 s") << QStringList {"sign_out_after_5_sec"} << 5 << false << true;
        QTest::newRow("5 min, after 299 s") << QStringList {"sign_out_after_5_min"} << 299 << false << false;
        QTest::newRow("5 min") << QStringList {"sign_out_after_5_min"} << 300 << false << true;
        // With both settings on, the shorter wait wins even though it is listed second. The last
        // row waits 400 seconds, past both limits, to show that no setting means no sign-out.
        QTest::newRow("both: the 5 s one")
            << QStringList {"sign_out_after_5_min", "sign_out_after_5_sec"} << 5 << false << true;
        QTest::newRow("done in time") << QStringList {"sign_out_after_5_sec"} << 6 << true << false;
        QTest::newRow("no setting") << QStringList {} << 400 << false << false;
    }

    void signOutTimers()
    {
        QFETCH(QStringList, settings);
        QFETCH(int, waitSeconds);
        QFETCH(bool, pressDone);
        ScreensEnv env;
        env.standardMethods();
        for (const QString& key : settings)
            env.setting(key);
        QDateTime now = QDateTime::currentDateTime();
        // The clock reads the variable by reference, so moving it forward moves the countdown
        // without real waiting. It is installed before the screen opens so that the screen has
        // this clock from its start.
        TillPaymentCompleteScreen::setCountdownClock([&now] { return now; });
        FakeRoutes routes;
        RootRoutes* saved = RootRoutes::current();
        RootRoutes::setCurrent(&routes);
        auto* complete = TillPaymentCompleteScreen::open(&env.window, env.paidSale(), false);
        QPointer<TillPaymentCompleteScreen> guarded(complete);
        if (pressDone) {
            complete->pressDone();
            QTRY_VERIFY(!openModal<TillPaymentCompleteScreen>(&env.window));
        }
        now = now.addSecs(waitSeconds);
        // After Done the screen may be gone, and then there is nothing left to tick. Otherwise the
        // tick is called by hand, so that the moved time is looked at now and not at the next
        // timer event.
        if (guarded)
            guarded->tick();
        QTest::qWait(50);
        QFETCH(bool, signedOut);
        // The whole list is compared, so signing out twice would fail as well as not at all.
        QCOMPARE(routes.asked, signedOut ? QStringList {"/sign-out"} : QStringList {});
        RootRoutes::setCurrent(saved);
    }

    void cancelledAndRefundTitles()
    {
        ScreensEnv env;
        env.standardMethods();
        auto refund = env.basket(-50, "r-1");
        // -50 at 15 % VAT: -43.48 without it and -6.52 of VAT. The refund is then paid out in two
        // goes, -20 and -30.
        PaymentSession refunding(refund, {-43.48, 0, 0, -6.52, -50});
        refunding.add(env.methodNamed("Cash"));
        refunding.setAmountText(env.methodNamed("Cash"), "-20");
        // Short of the refund: paid out, and the rest still to pay out.
        QCOMPARE(awaitTask(refunding.complete()).result, PaymentSession::Result::partial);
        refunding.add(env.methodNamed("Cash"));
        // After a partial completion the session starts a new round of methods, so the first entry
        // is the one just added. It is offered what is left: -50 - (-20) = -30.
        QCOMPARE(refunding.chosen().front().amountText, QStringLiteral("-30.00"));
        QCOMPARE(awaitTask(refunding.complete()).result, PaymentSession::Result::completed);
        auto* complete = TillPaymentCompleteScreen::open(&env.window, refund, false);
        QCOMPARE(complete->titleText(), QStringLiteral("Refund Complete"));
        QCOMPARE(complete->changeDueText(), QStringLiteral("0.00"));
        snapshot(&env.window, QStringLiteral("payment_complete_refund"));
        complete->pressDone();
        QTRY_VERIFY(!openModal<TillPaymentCompleteScreen>(&env.window));

        auto cancelled = env.basket(50, "c-1");
        // Two tenders that cancel out, 20 and -20, leave nothing paid on a basket of 50, and the
        // screen takes that for a cancelled sale with an amount of 0.00.
        awaitTask(service<TenderBloc>().createAndRetrieveTender("c-1", "tt-cash", 0, "Cash", 20.0));
        awaitTask(service<TenderBloc>().createAndRetrieveTender("c-1", "tt-cash", 0, "Cash", -20.0));
        auto* shown = TillPaymentCompleteScreen::open(&env.window, cancelled, false);
        QCOMPARE(shown->titleText(), QStringLiteral("Cancelled"));
        QCOMPARE(shown->amountText(), QStringLiteral("0.00"));
        snapshot(&env.window, QStringLiteral("payment_complete_cancelled"));
        shown->pressDone();
        QTRY_VERIFY(env.tenders("c-1").empty());
        QVERIFY(PaymentsEnv::waitForWrites());
        // Done on a cancelled sale removes both tenders, with a request for each.
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 2);
    }

    void emailedReceipt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closed");
        QTest::newRow("200") << 200 << "Email Sent" << true;
        // Success is not tied to 200: an accepted or an empty answer closes the dialog too. On a
        // server error it stays open, so the cashier can try again.
        QTest::newRow("202 queued by the mailer") << 202 << "Email Sent" << true;
        QTest::newRow("204") << 204 << "Email Sent" << true;
        QTest::newRow("500") << 500 << "Email Not Sent" << false;
    }

    void emailedReceipt()
    {
        QFETCH(int, status);
        ScreensEnv env;
        env.standardMethods();
        if (status != 200)
            env.backend->setFault(QStringLiteral("/invoice_email"), DevBackend::statusFault(status));
        const auto basket = env.paidSale();
        auto* email = EmailReceiptScreen::open(&env.window, "Tax Invoice", basket, std::nullopt, "cara@example.test");
        QCOMPARE(email->emailField()->text(), QStringLiteral("cara@example.test"));
        QVERIFY(email->nameField()->text().isEmpty());
        email->pressSend();
        QFETCH(QString, toast);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&env.window).contains(toast), 15000);
        QFETCH(bool, closed);
        QCOMPARE(!openModal<EmailReceiptScreen>(&env.window), closed);
        const auto sent = env.backend.last(QStringLiteral("/invoice_email"));
        QStringList parts;
        for (const auto& part : sent.parts)
            parts << part.name;
        // The request is a multipart form, so its part names are checked here. The receipt travels
        // as a PDF along with the "guid" part.
        QVERIFY(parts.contains("pdf"));
        QVERIFY(parts.contains("guid"));
        QVERIFY(!parts.contains("sguid"));
    }

    void payoutAndAccountPaymentDialogs()
    {
        ScreensEnv env;
        env.standardMethods();
        // The object is kept to read the balance afterwards: 250 less the payment of 100 must give
        // 150.
        auto customer = env.customer("cust-1", 250, 0, false);
        auto* payout = TillPayoutScreen::open(&env.window);
        QTest::qWait(400);
        // Pressed with the fields still empty: a notice appears and no basket may be created,
        // since a basket would mean a booked payout.
        payout->pressComplete();
        QTRY_VERIFY(toastTitles(&env.window).contains(QStringLiteral("Check that all fields are filled")));
        QCOMPARE(env.box("basketBox")->length(), 0);
        payout->amountField()->setText(QStringLiteral("50"));
        payout->referenceField()->setText(QStringLiteral("Milk"));
        snapshot(&env.window, QStringLiteral("payout_dialog"));
        payout->pressComplete();
        TillPaymentCompleteScreen* complete = nullptr;
        QTRY_VERIFY((complete = openModal<TillPaymentCompleteScreen>(&env.window)));
        QCOMPARE(complete->titleText(), QStringLiteral("Complete"));
        QVERIFY(complete->changeDueText().isEmpty());
        const auto paidOut = env.box("basketBox")->valuesAs<Basket>().back();
        // The status tells the kinds of basket apart: 6 for a payout here, 5 for the account
        // payment below, and 3 for the sale paid at the till.
        QCOMPARE(paidOut->status, std::optional<qint64>(6));
        QCOMPARE(paidOut->note, std::optional<QString>("Milk"));
        QVERIFY(paidOut->documentNumber->startsWith("PO-") && paidOut->documentNumber->endsWith("-1"));
        // Money leaves the drawer, so the 50 typed as a positive amount is booked as a negative
        // cash tender.
        QCOMPARE(env.tenderList(*paidOut->guid), QStringLiteral("Cash -50.00"));
        complete->pressDone();
        QTRY_VERIFY(!openModal<TillPaymentCompleteScreen>(&env.window));

        auto* account = TillCustomerPaymentScreen::open(&env.window);
        QTest::qWait(400);
        QStringList offered;
        for (PaymentMethodTile* tile : account->tiles())
            offered << tile->text();
        // The standard methods also include Account, but a debt cannot be settled by charging the
        // account again, so it is not offered here.
        QCOMPARE(offered, QStringList({"Cash", "Card", "EFT"}));
        // The customer is asked first, under its own heading; the tiles stand 4 across, 3 when narrow.
        {
            QStringList headings;
            for (QLabel* label : account->findChildren<QLabel*>()) {
                if (QStringList({"Select Customer", "Amount", "Select Payment Method", "Customer / Supplier"})
                        .contains(label->text()))
                    headings << label->text();
            }
            QVERIFY(!headings.contains(QStringLiteral("Customer / Supplier")));
            QVERIFY(headings.contains(QStringLiteral("Select Customer")));
            // Gives a label's height within the dialog, or -1 when there is none. As the left side
            // of a comparison -1 would pass, which is why "Select Customer" is looked for
            // beforehand; a missing "Amount" fails the first comparison.
            const auto top = [account](const QString& text) {
                for (QLabel* label : account->findChildren<QLabel*>()) {
                    if (label->text() == text)
                        return label->mapTo(account, QPoint()).y();
                }
                return -1;
            };
            QVERIFY(top(QStringLiteral("Select Customer")) < top(QStringLiteral("Amount")));
            QVERIFY(top(QStringLiteral("Amount")) < top(QStringLiteral("Select Payment Method")));
            // The switch lies at 700: a width of 699 gives three columns, 700 gives four.
            QCOMPARE(account->tileColumns(), account->width() < 700 ? 3 : 4);
        }
        account->selectCustomer("cust-1");
        account->amountField()->setText(QStringLiteral("100"));
        account->referenceField()->setText(QStringLiteral("June"));
        account->chooseMethod(account->tiles().at(0)->method());
        snapshot(&env.window, QStringLiteral("account_payment_dialog"));
        account->pressComplete();
        QTRY_VERIFY((complete = openModal<TillPaymentCompleteScreen>(&env.window)));
        QCOMPARE(complete->titleText(), QStringLiteral("Account Payment Complete"));
        QCOMPARE(complete->amountText(), QStringLiteral("100.00"));
        QCOMPARE(customer->currentBalance, std::optional(150.0));
        QVERIFY(PaymentsEnv::waitForWrites());
        QCOMPARE(env.requestsTo("/communities", "PATCH").size(), 1);
        // One basket for the payout and one for the account payment. The single PATCH above is the
        // customer's new balance; the payout involves no customer.
        QCOMPARE(env.requestsTo("/baskets", "POST").size(), 2);
        const auto accountPost = env.backend.last(QStringLiteral("/baskets"));
        QCOMPARE(formValue(accountPost.form, QStringLiteral("status")), QStringLiteral("5"));
    }

    void accountPaymentsNeedAnAmountAboveZero()
    {
        ScreensEnv env;
        env.standardMethods();
        env.customer("cust-1", 250, 0, false);
        auto* account = TillCustomerPaymentScreen::open(&env.window);
        account->selectCustomer("cust-1");
        account->chooseMethod(account->tiles().at(0)->method());
        // A negative amount would raise the customer's debt instead of paying it off. It has to be
        // stopped before a basket is made, so the store is checked as well as the toast.
        account->amountField()->setText(QStringLiteral("-10"));
        account->pressComplete();
        QTRY_VERIFY(toastTitles(&env.window).contains(QStringLiteral("Invalid Amount")));
        QCOMPARE(env.box("basketBox")->length(), 0);
    }

    void paymentMethodSettingsSaveAgainstTheBackend()
    {
        ScreensEnv env;
        // The company offers cash and a custom method at the backend.
        env.backend->addRecord(QStringLiteral("/tender_types"),
            {{"guid", "tt-cash"}, {"cguid", "c-1"}, {"name", "Cash"}, {"category", "Cash"}, {"index", 0},
                {"live", "1"}});
        env.backend->addRecord(QStringLiteral("/tender_types"),
            {{"guid", "tt-snap"}, {"cguid", "c-1"}, {"name", "Card"}, {"category", "SnapScan"}, {"index", 1},
                {"live", "1"}});
        // Owned by the window, which deletes it together with its other children.
        auto* section = new TenderTypeSelectionWidget(&env.window);
        section->resize(900, 400);
        section->show();
        // Reads the chosen tiles in the order they are displayed, so the comparisons below depend
        // on that order and not on the order of the taps.
        const auto ticked = [&] {
            QStringList names;
            for (PaymentMethodTile* tile : section->tiles()) {
                if (tile->isChosen())
                    names << tile->text();
            }
            return names;
        };
        QTRY_COMPARE(ticked(), QStringList({"Cash"}));
        // A custom method named "Card" is no built-in.
        QCOMPARE(section->chips().size(), 1);

        auto& model = section->model();
        auto context = std::make_shared<DetachedScreenContext>();
        model.toggle(TenderTypeEnum::card, context);
        // Sent straight after the first toggle, without waiting for it. Both must take effect, and
        // each must be posted once.
        model.toggle(TenderTypeEnum::account, context);
        QTRY_COMPARE_WITH_TIMEOUT(ticked(), QStringList({"Cash", "Card", "Account"}), 10000);
        QTRY_VERIFY(!model.isLoading());
        QStringList posted;
        for (const auto& r : env.backend->requestsTo(QStringLiteral("/tender_types"))) {
            if (r.request.method == "POST")
                posted << formValue(r.form, QStringLiteral("name")) + QLatin1Char('/')
                        + formValue(r.form, QStringLiteral("category"));
        }
        // Compared as name and category, because the category is what separates a built-in from a
        // custom method of the same name. The spelling is part of the check: "Card" but "account".
        QCOMPARE(posted, QStringList({"Card/Card", "Account/account"}));
        // Each built-in once, however the taps fell.
        QCOMPARE(service<TenderTypeBloc>().builtIns().size(), std::size_t(3));
        snapshot(section, QStringLiteral("payment_method_settings"));

        // Unticking Card deletes it at the backend; Cash stays whatever the tile says.
        model.toggle(TenderTypeEnum::card, context);
        // Two toggles but a single DELETE: the one for Cash has no effect at the backend.
        model.toggle(TenderTypeEnum::cash, context);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading() && ticked() == QStringList({"Cash", "Account"}), 10000);
        QCOMPARE(env.requestsTo("/tender_types", "DELETE").size(), 1);
        // The custom method named "Card" has to survive, so name and category are tested together;
        // the name alone would still find it.
        QVERIFY(std::none_of(env.backend->records(QStringLiteral("/tender_types")).begin(),
            env.backend->records(QStringLiteral("/tender_types")).end(),
            [](const auto& r) { return r.at("name") == "Card" && r.at("category") == "Card"; }));
        QVERIFY(!toastTitles(section).contains(QStringLiteral("An unexpected error occurred")));
    }

    void customMethodNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        // The rows fix how names are compared: "card" in lower case is taken, "CARD" in capitals
        // is free, and the spaces around " PAX " do not make it a new name.
        QTest::newRow("card") << "card" << true;
        QTest::newRow(" PAX ") << " PAX " << true;
        QTest::newRow("CARD") << "CARD" << false;
        QTest::newRow("Voucher") << "Voucher" << false;
    }

    void customMethodNames()
    {
        ScreensEnv env;
        TenderTypeModal modal;
        QFETCH(QString, name);
        modal.nameField()->setText(name);
        // QTEST compares the result with the column named "taken" of the current row, so that
        // column needs no QFETCH.
        QTEST(modal.isNameTaken(), "taken");
    }
};

QTEST_MAIN(TestPaymentScreens)
#include "test_payment_screens.moc"
