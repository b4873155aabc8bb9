// The demo sale as pictures: tuvane-demo-screens [OUTPUT_FOLDER] (docs/demo by default).
// The whole till offscreen on a temporary store, against the stand-in backend with its demo
// company, the loopback card service and the loopback receipt printer, all in this process: the
// owner signs in to "Demo Store", scans three products, takes 10 % off one line, pays part in cash
// and the rest by card, and the receipt prints. Writes
//   1-till-basket.png  2-payment.png  3-sale-complete.png  4-receipt.png  5-tax-invoice.png
// (the last from the tax invoice PDF through pdftoppm, when it is installed).

#include "advice_endpoints.h"
#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "card_sim.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_button_large.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_password.h"
#include "dev_backend.h"
#include "models/basket_line.h"
#include "models/general_setting.h"
#include "models/receipt_printer.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "output/pdfs/pdf_mobile.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "platform/network_printer.h"
#include "printer_sim.h"
#include "rules/payment_money.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/payments/payment_documents.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "store/box.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

// Leaves through std::exit, so the objects living in main are not destroyed on the way out. Being
// noreturn lets tile() end on a call to it without returning a value.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "tuvane-demo-screens: %s\n", qPrintable(why));
    std::exit(1);
}

// Keeps the event loop turning for about ms milliseconds. The app, the backend, the card service
// and the printer share this one process, so a plain sleep would stop all of them; time has to
// pass through here for a request to be answered or an animation to move.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // As the event loop would: widgets a screen replaced are gone before the picture.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Tests the condition before it waits, so a condition that already holds costs nothing. Otherwise
// it runs the event loop in slices of 10 ms and ends the program with the text of what was missing
// once timeoutMs has passed, 20 seconds unless the caller says otherwise.
void waitFor(const std::function<bool()>& condition, const QString& what, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            fail(QStringLiteral("gave up waiting for ") + what);
        settle(10);
    }
}

// Returns the content of the first modal over the window that is a T, or nullptr while there is
// none. The callers poll it inside waitFor, because a modal appears some turns of the event loop
// after the click that asked for it.
template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Documents go to the output's work folder; "opening" one only notes its path.
class DemoFolders : public Folders
{
public:
    explicit DemoFolders(QString folder)
        : m_folder(std::move(folder))
    { }
    QString downloadsFolder() const override { return m_folder; }
    QString documentsFolder() const override { return m_folder; }

private:
    QString m_folder;
};

class NotingOpener : public FileOpener
{
public:
    std::optional<QString> openWithDefaultApplication(const QString& path) override
    {
        opened = path;
        return std::nullopt;
    }
    std::optional<QString> openWithShell(const QString& path) override { return openWithDefaultApplication(path); }
    QString opened;
};

// Waits 400 ms before grabbing so that repaints and short animations have ended. The picture's
// format follows from the suffix of the path, and a picture that cannot be written ends the run.
void save(QWidget* window, const QString& path)
{
    settle(400);
    if (!window->grab().save(path))
        fail(QStringLiteral("cannot write ") + path);
    std::printf("%s\n", qPrintable(path));
}

// Finds a tile by the exact name of its method, passing over tiles that have none. It does not
// return nullptr: an unknown name ends the program, so callers may use the result directly.
PaymentMethodTile* tile(TillPaymentScreen* payment, const QString& name)
{
    for (PaymentMethodTile* t : payment->tiles()) {
        if (t->method() && t->method()->name == name)
            return t;
    }
    fail(QStringLiteral("no payment method ") + name);
}

// Drives the sign-in as a user would, with key strokes and clicks, and waits after each step for
// the state the next one needs: the sign-in route, the site choice, the store's row, the row
// chosen and at last the home route. The account and the store name have to match what seedDemo()
// puts in the backend.
void signIn(MyApp& app)
{
    waitFor([&] { return app.rootStack()->currentRoute() == QLatin1String("/sign-in"); }, QStringLiteral("sign-in"));
    auto* screen = qobject_cast<SignInScreen*>(app.rootStack()->topScreen());
    QTest::keyClicks(screen->emailField(), QStringLiteral("owner@demo.test"));
    QTest::keyClicks(screen->passwordField(), QStringLiteral("demo1234"));
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
    SiteSelectionScreen* picker = nullptr;
    waitFor([&] { return (picker = openModal<SiteSelectionScreen>(app.window())) != nullptr; },
        QStringLiteral("the site choice"));
    // Looks the row up afresh at each use instead of keeping a pointer, as the rows may be
    // replaced while the event loop runs between two uses.
    const auto demoStore = [&]() -> SelectionRow* {
        for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
            if (row->text() == QLatin1String("Demo Store"))
                return row;
        }
        return nullptr;
    };
    waitFor([&] { return demoStore() != nullptr; }, QStringLiteral("Demo Store"));
    // Gives the panel time to come to rest with its rows laid out, because the click is aimed at
    // the row's place at that moment.
    settle(400);
    QTest::mouseClick(demoStore(), Qt::LeftButton);
    waitFor([&] { return demoStore()->isChosen(); }, QStringLiteral("Demo Store chosen"));
    auto* next = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
    QTest::mouseClick(next->button(), Qt::LeftButton);
    // Reaching the home route gets 60 seconds instead of the usual 20.
    waitFor([&] { return app.rootStack()->currentRoute() == QLatin1String("/home"); },
        QStringLiteral("the main screen"), 60000);
}

// Types the barcode into the till and ends it with Return. The rows argument is the number of
// basket lines expected afterwards, not of pieces: the same product scanned twice stays on one
// line, so both espresso scans expect 1.
void scan(TillScreen* till, const QString& barcode, int rows)
{
    till->setFocus();
    QTest::keyClicks(till, barcode);
    QTest::keyClick(till, Qt::Key_Return);
    waitFor([&] { return int(till->basketPanel()->rows().size()) == rows; }, QStringLiteral("scan of ") + barcode);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before any object of the program exists, so that code reading the environment at
    // start-up finds it.
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QApplication application(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = application.arguments();
    // Made absolute at once, so that the paths printed and the one handed to pdftoppm do not
    // depend on the working directory.
    const QString out = QDir(args.size() > 1 ? args.at(1) : QStringLiteral("docs/demo")).absolutePath();
    QDir().mkpath(out);
    VKit::registerFonts();
    applyTheme(lightTheme());

    // Holds the store and the documents of this run. It is removed by hand at the end, because the
    // way the program leaves skips destructors.
    QTemporaryDir work;
    CardSim card;
    if (!card.listen(0))
        fail(QStringLiteral("the card service cannot listen"));
    DevBackend backend;
    // The order matters: seedDemo() adds its PAX payment method without looking for one, while
    // seedDemoCardTerminal() checks the guid first. The other way round the method would be held
    // twice.
    backend.seedDemo();
    seedDemoCardTerminal(backend, card.webSocketUrl());
    if (!backend.listen(0))
        fail(QStringLiteral("the stand-in backend cannot listen"));
    // Port 0 lets the system pick a free port, which is known only after listen(). The address is
    // therefore published here, still before MyApp is built.
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    // The demo's printer address, on a free port: the printer port may be taken on this machine.
    PrinterSim printer;
    if (!printer.listen(QHostAddress(QStringLiteral("127.0.0.9")), 0))
        fail(QStringLiteral("the loopback printer cannot listen"));
    // The printer record added further down holds an address but no port, so the free port the
    // loopback printer got is passed on through the default options.
    NetworkPrinterOptions printing = NetworkPrinter::defaultOptions();
    printing.port = printer.port();
    NetworkPrinter::setDefaultOptions(printing);

    DemoFolders folders(work.path());
    NotingOpener opener;
    // The output keeps pointers to these two locals. They have to outlive its use, and it is reset
    // before the program leaves.
    setPaymentDocumentOutput(PdfOutput {&folders, &opener});

    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    MyApp app(work.filePath(QStringLiteral("TuvanePOS")), registry);
    app.resize(1280, 1000);
    app.show();
    // Waits for the opening to end in either way; the check after it tells a ready store from one
    // that failed.
    waitFor([&] { return app.state() != MyApp::State::opening; }, QStringLiteral("the store"));
    if (app.state() != MyApp::State::ready)
        fail(QStringLiteral("the store did not open"));
    signIn(app);

    // The printer as Settings > Hardware connects it.
    Store& store = *app.store();
    // The printer is stored for the site signed in to on this till. Without such a site the field
    // stays empty.
    std::optional<QString> site;
    for (const auto& s : store.box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        if (s->isSignedIn.value_or(false))
            site = s->guid;
    }
    store.box(QStringLiteral("receiptPrinterBox"))
        ->add(std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {.sguid = site,
            .description = QStringLiteral("Ethernet Printer 127.0.0.9"),
            .type = QStringLiteral("ip"),
            .address = QStringLiteral("127.0.0.9"),
            .status = QStringLiteral("online"),
            .charactersPerLine = 42}));

    auto* main = qobject_cast<MainScreen*>(app.rootStack()->topScreen());
    if (!main)
        fail(QStringLiteral("no main screen"));
    main->onTabSelected(0);
    auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
    // A screen of another type gives a null till, which ends here as a timeout with a message
    // instead of a crash in the first scan.
    waitFor([&] { return till && till->basketPanel() && till->basketPanel()->basket(); }, QStringLiteral("the till"));
    // Two espressos, one water and one T-shirt make four pieces on three lines. The barcodes are
    // those seedDemoCatalogue() gives to these products.
    scan(till, QStringLiteral("6001234000011"), 1);
    scan(till, QStringLiteral("6001234000011"), 1);
    scan(till, QStringLiteral("6001234000028"), 2);
    scan(till, QStringLiteral("6001234000035"), 3);
    // 10 % off the T-shirt, as the line's editor sets it.
    BasketBloc& baskets = service<BasketBloc>();
    const auto basket = till->basketPanel()->basket();
    // The scanned shirt is the M variant, whose guid is "demo-product-tshirt-M"; no other product
    // in the basket has "tshirt" in its guid.
    for (const auto& line : baskets.linesOf(*basket)) {
        if (line->productGuid && line->productGuid->contains(QLatin1String("tshirt"))) {
            BasketLineUpdate update;
            update.discount = 10.0;
            // Runs the event loop until the update has finished, so the picture that follows shows
            // the line with its discount.
            QCoro::waitFor(baskets.updateBasketLine(basket, line, update));
        }
    }
    save(app.window(), out + QStringLiteral("/1-till-basket.png"));

    QTest::mouseClick(till->basketPanel()->payButton(), Qt::LeftButton);
    TillPaymentScreen* payment = nullptr;
    waitFor([&] { return (payment = openModal<TillPaymentScreen>(app.window())) != nullptr; },
        QStringLiteral("the payment screen"));
    // The methods are chosen while the card slides up: it takes its height where it stops.
    tile(payment, QStringLiteral("Cash"))->click();
    // The cash amount is fixed before the second method is chosen, which leaves the rest of the
    // total to the card.
    payment->amountField(QStringLiteral("Cash"))->setText(QStringLiteral("100.00"));
    tile(payment, QStringLiteral("PAX"))->click();
    // The blocks of the methods slide in.
    settle(1200);
    save(app.window(), out + QStringLiteral("/2-payment.png"));
    payment->pressMainButton();

    TillPaymentCompleteScreen* complete = nullptr;
    // The payment goes through the loopback card service and the backend, both served by the event
    // loop that this wait keeps running.
    waitFor([&] { return (complete = openModal<TillPaymentCompleteScreen>(app.window())) != nullptr; },
        QStringLiteral("the payment-complete screen"));
    if (complete->titleText() != QLatin1String("Sale Complete"))
        fail(QStringLiteral("the sale did not complete: ") + complete->titleText());
    save(app.window(), out + QStringLiteral("/3-sale-complete.png"));

    // The cash drawer opens on its own; the receipt is the button's.
    settle(500);
    // Counted after the pause, so that a job sent for the drawer is not taken for the receipt.
    // With one job held, before is 1 and the wait below ends at the second.
    const qsizetype before = printer.jobs().size();
    for (QAbstractButton* button : complete->findChildren<QAbstractButton*>()) {
        if (button->text() == QLatin1String("Reprint Receipt"))
            button->click();
    }
    waitFor([&] { return printer.jobs().size() > before; }, QStringLiteral("the receipt"));
    const QString receipt = out + QStringLiteral("/4-receipt.png");
    if (!PrinterSim::renderPng(printer.jobs().last()).save(receipt))
        fail(QStringLiteral("cannot write ") + receipt);
    std::printf("%s\n", qPrintable(receipt));

    const QString pdf = QCoro::waitFor(paymentDocuments().viewTaxInvoice(*basket));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        std::fprintf(stderr, "pdftoppm is not installed: no picture of the tax invoice\n");
    } else {
        const QString stem = out + QStringLiteral("/5-tax-invoice");
        // An older picture is removed first, so that a file under this name comes from this run.
        // With -singlefile, pdftoppm appends ".png" to the stem and no page number.
        QFile::remove(stem + QStringLiteral(".png"));
        // A program that cannot be started or that crashes gives a negative code, so the one test
        // for non-zero covers these cases as well as pdftoppm's own errors.
        const int rc = QProcess::execute(pdftoppm,
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"), pdf,
                stem});
        if (rc != 0)
            fail(QStringLiteral("pdftoppm failed on ") + pdf);
        std::printf("%s.png\n", qPrintable(stem));
    }
    setPaymentDocumentOutput(std::nullopt);
    std::fflush(stdout);
    // Nothing here needs a tidy exit but the temporary store.
    work.remove();
    // Skips destructors and the flushing of stdio buffers, which is why stdout is flushed and the
    // temporary folder removed just before.
    std::_Exit(0);
}
