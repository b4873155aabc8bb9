#pragma once

// The whole application, signed in to the demo company's "Demo Store" at its till, against the
// in-process stand-in backend, the loopback card service and a loopback receipt printer; and the
// cashier's steps of a sale through the real screens.

#include "../app/app_fixture.h"

#include "advice_endpoints.h"
#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "blocs/basket_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "blocs/vuvez_saf_block.h"
#include "card_sim.h"
#include "components/slide_up_modal.h"
#include "components/v_button_base.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_password.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/general_setting.h"
#include "models/receipt_printer.h"
#include "models/tender.h"
#include "platform/analytics.h"
#include "platform/network_printer.h"
#include "printer_sim.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/animation_frames.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/json_text.h"

#include <QtTest>
#include <boost/json.hpp>

namespace e2e {

// A cheese sold by weight, 120.00 a kilogram: a scale label carries its SKU and the price of what
// was weighed.
inline constexpr const char* kWeighedSku = "CHS001";
inline constexpr double kWeighedPrice = 120.0;
// The espresso's barcode in the demo catalogue (25.00).
inline constexpr const char* kEspressoBarcode = "6001234000011";

// A scale label: "2", the SKU, the price in cents in five digits, a check digit.
inline QString scaleLabel(const QString& sku, int cents)
{
    return QStringLiteral("2") + sku + QStringLiteral("%1").arg(cents, 5, 10, QLatin1Char('0')) + QStringLiteral("0");
}

template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// True once the modal holding the content has slid up (it takes taps from then on).
inline bool hasSlidUp(const QWidget* content)
{
    const SlideUpModal* modal = SlideUpModal::containing(content);
    return modal && !modal->isSliding();
}

// What the stand-in holds of one sale.
struct HeldSale
{
    int baskets = 0;
    int lines = 0;
    int tenders = 0;
    QString status;
};

inline QString formGuid(const TextPairs& form)
{
    for (const auto& [key, value] : form) {
        if (key == QLatin1String("guid"))
            return value;
    }
    return {};
}

class SaleWorld
{
public:
    SaleWorld()
    {
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        if (!m_card.listen(0) || !m_printer.listen(QHostAddress(QStringLiteral("127.0.0.31")), 0))
            qFatal("the card service or the printer cannot listen");
        m_savedPrinterOptions = NetworkPrinter::defaultOptions();
        NetworkPrinter::setDefaultOptions(
            {.port = m_printer.port(), .connectTimeout = std::chrono::milliseconds(1000)});
        backend->seedDemo();
        seedDemoCardTerminal(backend.backend(), m_card.webSocketUrl());
        const std::string company = "demo-company-0001";
        backend->addRecord(QStringLiteral("/products"),
            {{"guid", "e2e-product-cheese"}, {"cguid", company}, {"name", "Farm Cheese"}, {"sku", kWeighedSku},
                {"cost", 60.0}, {"sell", kWeighedPrice}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1},
                {"is_physical", 1}, {"print_label", 0}, {"favourite", 0}, {"unit", "kg"},
                {"category_id", "demo-category-bakery"}});
        backend->addRecord(QStringLiteral("/settings"),
            {{"guid", "e2e-setting-auto-print"}, {"cguid", company}, {"setting", "auto_print_receipts"}, {"value", "1"},
                {"active", 1}});
        // The advices of the card sales go to the card service at once, not every ten seconds.
        VUVEZSafBlock::setSafPeriodMs(50);
        // A loaded machine answers a whole upload pass slowly: a write that timed out would wait
        // for the next pass, and these tests run one.
        setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)});
    }
    ~SaleWorld()
    {
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 5000);
        closeModals();
        m_app.reset();
        VUVEZSafBlock::setSafPeriodMs(10'000);
        NetworkPrinter::setDefaultOptions(m_savedPrinterOptions);
        AnalyticsService::setLayer(nullptr);
    }

    void closeModals()
    {
        if (!m_app)
            return;
        for (SlideUpModal* modal : SlideUpModal::openOver(m_app->window()))
            modal->close();
        QTest::qWait(50);
    }

    // Starts the application, signs the demo owner in to "Demo Store" and opens the till with the
    // loopback printer set up. Null when a step failed (the failure is logged).
    TillScreen* signInToTheTill()
    {
        m_app = std::make_unique<MyApp>(m_dir.filePath(QStringLiteral("TuvanePOS")), recordRegistry());
        m_app->resize(1280, 800);
        m_app->show();
        if (!waitUntil([&] { return m_app->state() != MyApp::State::opening; }, 10000)
            || m_app->state() != MyApp::State::ready)
            return fail("the application did not start");
        return signInAgain();
    }

    // From the sign-in screen of the running application (at start, or after a sign-out): the
    // demo owner signs in to "Demo Store" and the till opens.
    TillScreen* signInAgain(const QString& siteName = QStringLiteral("Demo Store"))
    {
        if (!waitUntil([&] { return m_app->rootStack()->currentRoute() == QLatin1String("/sign-in"); }, 10000))
            return fail("no sign-in screen");
        auto* signIn = qobject_cast<SignInScreen*>(m_app->rootStack()->topScreen());
        QTest::keyClicks(signIn->emailField(), QStringLiteral("owner@demo.test"));
        QTest::keyClicks(signIn->passwordField(), QStringLiteral("demo1234"));
        QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);

        SiteSelectionScreen* picker = nullptr;
        if (!waitUntil([&] { return (picker = openModal<SiteSelectionScreen>(m_app->window())) != nullptr; }, 10000))
            return fail("no site picker");
        SelectionRow* demoStore = nullptr;
        const auto siteRow = [&] {
            for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
                if (row->text() == siteName)
                    demoStore = row;
            }
            return demoStore != nullptr;
        };
        if (!waitUntil([&] { return hasSlidUp(picker) && siteRow(); }, 10000))
            return fail("no Demo Store row");
        QTest::mouseClick(demoStore, Qt::LeftButton);
        auto* continueButton = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
        QTest::mouseClick(continueButton->button(), Qt::LeftButton);
        if (!waitUntil([&] { return m_app->rootStack()->currentRoute() == QLatin1String("/home"); }, 30000))
            return fail("the loading did not reach the main screen");

        auto printer = std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {.description = QStringLiteral("Front"),
            .type = QStringLiteral("ip"),
            .address = m_printer.address().toString()});
        store().box(QStringLiteral("receiptPrinterBox"))->add(printer);

        auto* main = qobject_cast<MainScreen*>(m_app->rootStack()->topScreen());
        main->onTabSelected(0);
        m_till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        if (!m_till || !waitUntil([&] { return hasItsBasket(m_till); }, 10000))
            return fail("no till basket");
        return m_till;
    }

    // Another till of the company: the running one stops, one with a store folder of its own starts
    // against the same backend and the demo owner signs in there to the site of that name.
    TillScreen* signInToAnotherTill(const QString& siteName)
    {
        for (SlideUpModal* modal : SlideUpModal::openOver(m_app->window()))
            modal->hide();
        m_till = nullptr;
        m_app.reset();
        m_app = std::make_unique<MyApp>(m_dir.filePath(QStringLiteral("SecondTill")), recordRegistry());
        m_app->resize(1280, 800);
        m_app->show();
        if (!waitUntil([&] { return m_app->state() != MyApp::State::opening; }, 10000)
            || m_app->state() != MyApp::State::ready)
            return fail("the second till did not start");
        return signInAgain(siteName);
    }

    // The till stops dead (nothing of the open payment is finished) and starts again on the same
    // store: the signed-in user goes straight through the loading screen to the till. With the
    // folder of the other till ("SecondTill"), that till starts in its place.
    TillScreen* restart(const QString& folder = QStringLiteral("TuvanePOS"))
    {
        if (!restartUntilHome(folder))
            return nullptr;
        auto* main = qobject_cast<MainScreen*>(m_app->rootStack()->topScreen());
        main->onTabSelected(0);
        m_till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        if (!m_till || !waitUntil([&] { return hasItsBasket(m_till); }, 10000))
            return fail("no till basket after the start");
        return m_till;
    }

    // The till stops dead, as restart() stops it, and stays stopped: its store folder may then be
    // written to from outside before the next start.
    void stopDead()
    {
        if (m_app) {
            for (SlideUpModal* modal : SlideUpModal::openOver(m_app->window()))
                modal->hide();
        }
        m_till = nullptr;
        m_app.reset();
    }
    QString storeFolder(const QString& name = QStringLiteral("TuvanePOS")) const { return m_dir.filePath(name); }

    // As restart(), up to the turn the main screen shows: its till may still be being made.
    MainScreen* restartUntilHome(const QString& folder = QStringLiteral("TuvanePOS"))
    {
        stopDead();
        m_app = std::make_unique<MyApp>(m_dir.filePath(folder), recordRegistry());
        m_app->resize(1280, 800);
        m_app->show();
        if (!waitUntil([&] { return m_app->state() != MyApp::State::opening; }, 10000)
            || m_app->state() != MyApp::State::ready) {
            fail("the application did not start again");
            return nullptr;
        }
        // A turn at a time: the caller sees the main screen on the turn it shows.
        QElapsedTimer waited;
        waited.start();
        QTimer tick;
        tick.start(5);
        while (m_app->rootStack()->currentRoute() != QLatin1String("/home")) {
            if (waited.elapsed() > 30000) {
                fail("the loading did not reach the main screen again");
                return nullptr;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        auto* main = qobject_cast<MainScreen*>(m_app->rootStack()->topScreen());
        if (main && main->currentNavigator())
            m_till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        return main;
    }

    // The till is made a part per turn on the main screen: its panel is there once it is made.
    static bool hasItsBasket(TillScreen* till) { return till->basketPanel() && till->basketPanel()->basket(); }

    TillScreen* till() const { return m_till; }
    // The Till tab again after another tab was shown (the main screen builds a tab's screen anew).
    TillScreen* backToTheTill()
    {
        auto* main = qobject_cast<MainScreen*>(m_app->rootStack()->topScreen());
        main->onTabSelected(0);
        m_till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        if (!m_till || !waitUntil([&] { return hasItsBasket(m_till); }, 10000))
            return fail("no till basket");
        return m_till;
    }
    MyApp& app() { return *m_app; }
    Store& store() { return *m_app->store(); }
    QWidget* window() { return m_app->window(); }
    CardSim& card() { return m_card; }
    PrinterSim& printer() { return m_printer; }
    std::shared_ptr<Basket> basket() const { return m_till->basketPanel()->basket(); }
    std::vector<std::shared_ptr<BasketLine>> lines() const { return service<BasketBloc>().linesOf(*basket()); }

    // The keyboard wedge: the code typed at the till and Enter; true once the basket holds one
    // more line.
    bool scan(const QString& code)
    {
        const std::size_t before = lines().size();
        m_till->setFocus();
        QTest::keyClicks(m_till, code);
        QTest::keyClick(m_till, Qt::Key_Return);
        return waitUntil([&] { return lines().size() == before + 1; }, 10000);
    }

    // Pay opens the payment screen over the till.
    TillPaymentScreen* openPayment()
    {
        QTest::mouseClick(m_till->basketPanel()->payButton(), Qt::LeftButton);
        TillPaymentScreen* payment = nullptr;
        if (!waitUntil([&] { return (payment = openModal<TillPaymentScreen>(window())) != nullptr; }, 10000))
            return nullptr;
        // The card slides up before it takes taps.
        if (!waitUntil([&] { return hasSlidUp(payment); }, 10000))
            return nullptr;
        return payment;
    }

    // Chooses each method (by name) and types its amount; empty keeps the amount offered.
    static bool choose(TillPaymentScreen* payment, const QList<QPair<QString, QString>>& amounts)
    {
        for (const auto& [name, amount] : amounts) {
            PaymentMethodTile* tile = nullptr;
            for (PaymentMethodTile* candidate : payment->tiles()) {
                if (candidate->method() && candidate->method()->name == name)
                    tile = candidate;
            }
            if (!tile)
                return false;
            QTest::mouseClick(tile, Qt::LeftButton);
            if (!amount.isEmpty()) {
                VTextFieldCurrency* field = payment->amountField(name);
                if (!field)
                    return false;
                field->setText(amount);
            }
        }
        return true;
    }

    // The main button, then the payment-complete screen; null when it did not show.
    TillPaymentCompleteScreen* complete(TillPaymentScreen* payment, int timeoutMs = 10000)
    {
        QTest::mouseClick(payment->mainButton(), Qt::LeftButton);
        TillPaymentCompleteScreen* complete = nullptr;
        waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(window())) != nullptr; }, timeoutMs);
        return complete;
    }

    // "Done", and the till's next basket.
    bool done(TillPaymentCompleteScreen* complete, const std::shared_ptr<Basket>& sold)
    {
        QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
        return waitUntil(
            [&] {
                return !openModal<TillPaymentCompleteScreen>(window()) && basket() && basket() != sold
                    && basket()->status == 1;
            },
            10000);
    }

    // One sale: the codes scanned, paid with the amounts, "Sale Complete" (or the refund's title)
    // shown, the receipt printed, "Done". The basket sold, or null with the step that failed.
    std::shared_ptr<Basket> sell(
        const QStringList& codes, const QList<QPair<QString, QString>>& amounts, QString* failed)
    {
        for (const QString& code : codes) {
            if (!scan(code))
                return failedAt(failed, QStringLiteral("scan ") + code);
        }
        return pay(amounts, failed);
    }

    std::shared_ptr<Basket> pay(const QList<QPair<QString, QString>>& amounts, QString* failed)
    {
        const auto sold = basket();
        const int jobsBefore = int(m_printer.jobs().size());
        TillPaymentScreen* payment = openPayment();
        if (!payment)
            return failedAt(failed, QStringLiteral("payment screen"));
        if (!choose(payment, amounts))
            return failedAt(failed, QStringLiteral("methods"));
        TillPaymentCompleteScreen* shown = complete(payment);
        if (!shown)
            return failedAt(failed, QStringLiteral("payment-complete screen"));
        lastTitle = shown->titleText();
        if (!waitUntil([&] { return int(m_printer.jobs().size()) > jobsBefore; }, 10000))
            return failedAt(failed, QStringLiteral("receipt"));
        if (!done(shown, sold))
            return failedAt(failed, QStringLiteral("next basket"));
        return sold;
    }

    // What the stand-in holds of the basket: the basket itself, its lines and tenders.
    HeldSale held(const QString& basketGuid)
    {
        HeldSale sale;
        for (const auto& record : backend->records(QStringLiteral("/baskets"))) {
            if (jsonText(record, "guid") == basketGuid) {
                ++sale.baskets;
                sale.status = jsonText(record, "status");
            }
        }
        for (const auto& record : backend->records(QStringLiteral("/basketlines")))
            sale.lines += jsonText(record, "basket_guid") == basketGuid ? 1 : 0;
        for (const auto& record : backend->records(QStringLiteral("/tenders")))
            sale.tenders += jsonText(record, "basket_guid") == basketGuid ? 1 : 0;
        return sale;
    }

    // The POSTs of a sale's records (basket, line, tender) that the stand-in took for a guid it
    // already held. (An advice's reports are POSTs of each state of one record by design.)
    QStringList duplicatePosts()
    {
        static const QStringList kSalePaths {"/baskets", "/basketlines", "/tenders"};
        QStringList out;
        for (const auto& recorded : backend->requests()) {
            if (recorded.duplicateGuid && kSalePaths.contains(recorded.request.path))
                out << QString::fromLatin1(recorded.request.method) + QLatin1Char(' ') + recorded.request.path
                        + QLatin1Char(' ') + formGuid(recorded.form);
        }
        return out;
    }

    QString lastTitle;
    BackendFixture backend;

private:
    TillScreen* fail(const char* what)
    {
        qWarning("sign-in to the till failed: %s", what);
        return nullptr;
    }
    static std::shared_ptr<Basket> failedAt(QString* failed, const QString& step)
    {
        if (failed)
            *failed = step;
        return nullptr;
    }

    AnimationFrames m_frames;
    CardSim m_card;
    PrinterSim m_printer;
    NetworkPrinterOptions m_savedPrinterOptions;
    QTemporaryDir m_dir;
    std::unique_ptr<MyApp> m_app;
    TillScreen* m_till = nullptr;
};

} // namespace e2e
