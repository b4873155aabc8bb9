// The till as a shop runs it, for the crash test: the real application offscreen on a store
// folder, against the backend named by TUVANE_BACKEND_URL.
//
//   crash_child STORE sign-in                  the demo owner signs in to "Demo Store"
//   crash_child STORE sell FIRST COUNT DUMP    starts on the signed-in store, writes what the store
//                                              holds to DUMP ("checked"), runs the upload pass
//                                              ("uploaded"), then sells COUNT sales numbered from
//                                              FIRST, printing "shown <basket>" for each whose
//                                              payment-complete screen showed ("done" at the end)
//   crash_child STORE card FIRST COUNT DUMP    the same with card payments on the card service the
//                                              backend's settings name: the whole amount, part of it
//                                              and cash for the rest, or part of it and leaving the
//                                              payment ("left <basket>"); at the end it waits for
//                                              every advice to be delivered and writes DUMP again
//                                              ("settled")
//
// TUVANE_HALT_AFTER stops it dead at a point of the sale's completion; the test then kills it.

#include "app/app_fixture.h"
#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "app/upload_pass.h"
#include "blocs/basket_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/tender_bloc.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_password.h"
#include "models/advise.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/tender.h"
#include "platform/analytics.h"
#include "platform/halt_point.h"
#include "resources/card_terminal/soap_envelope.h"
#include "resources/card_terminal/vuvez_saf_block.h"
#include "resources/payments/payment_money.h"
#include "resources/payments/payment_writes.h"
#include "resources/utils/backend/http_client.h"
#include "resources/utils/backend/write_journal.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/auth/slide_up_modal.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kEspresso = QStringLiteral("6001234000011");
const QString kWater = QStringLiteral("6001234000028");

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stdout, "failed %s\n", qPrintable(why));
    std::fflush(stdout);
    _exit(3);
}

void require(bool condition, const QString& why)
{
    if (!condition)
        fail(why);
}

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

void signIn(MyApp& app)
{
    require(waitUntil([&] { return app.rootStack()->currentRoute() == QLatin1String("/sign-in"); }, 10000),
        QStringLiteral("no sign-in screen"));
    auto* screen = qobject_cast<SignInScreen*>(app.rootStack()->topScreen());
    require(screen, QStringLiteral("no sign-in screen"));
    QTest::keyClicks(screen->emailField(), QStringLiteral("owner@demo.test"));
    QTest::keyClicks(screen->passwordField(), QStringLiteral("demo1234"));
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
    SiteSelectionScreen* picker = nullptr;
    require(waitUntil([&] { return (picker = openModal<SiteSelectionScreen>(app.window())) != nullptr; }, 20000),
        QStringLiteral("no site choice"));
    const auto demoStore = [&]() -> SelectionRow* {
        for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
            if (row->text() == QLatin1String("Demo Store"))
                return row;
        }
        return nullptr;
    };
    require(waitUntil([&] { return demoStore() != nullptr; }, 5000), QStringLiteral("no Demo Store"));
    QTest::qWait(400);
    QTest::mouseClick(demoStore(), Qt::LeftButton);
    require(waitUntil([&] { return demoStore() && demoStore()->isChosen(); }, 5000), QStringLiteral("not chosen"));
    auto* next = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
    require(next, QStringLiteral("no continue button"));
    QTest::mouseClick(next->button(), Qt::LeftButton);
}

namespace CardSimText {

QString field(const QString& xml, const char* name)
{
    try {
        return SoapDocument::parse(xml).firstOrEmpty(QString::fromLatin1(name));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace CardSimText

QJsonObject dumpStore(Store& store)
{
    TenderBloc& tenders = service<TenderBloc>();
    BasketBloc& baskets = service<BasketBloc>();
    QJsonArray list;
    for (const auto& basket : store.box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        QJsonObject b;
        b[QStringLiteral("guid")] = basket->guid.value_or(QString());
        b[QStringLiteral("status")] = basket->status.value_or(-1);
        b[QStringLiteral("incl")] = double(money::cents(basket->incl));
        b[QStringLiteral("uploaded")] = basket->isUploaded;
        b[QStringLiteral("document")] = basket->documentNumber.value_or(QString());
        QJsonArray lines;
        for (const auto& line : baskets.linesOf(*basket)) {
            QJsonObject l;
            l[QStringLiteral("guid")] = line->guid.value_or(QString());
            l[QStringLiteral("qty")] = line->qty.value_or(0);
            l[QStringLiteral("uploaded")] = line->isUploaded;
            lines.append(l);
        }
        b[QStringLiteral("lines")] = lines;
        QJsonArray paid;
        for (const auto& tender : tenders.tendersOf(basket->guid.value_or(QString()))) {
            QJsonObject t;
            t[QStringLiteral("guid")] = tender->guid.value_or(QString());
            t[QStringLiteral("title")] = tender->title.value_or(QString());
            t[QStringLiteral("cents")] = double(money::cents(tender->amount));
            t[QStringLiteral("void")] = tender->deletedAt.isValid();
            t[QStringLiteral("uploaded")] = tender->isUploaded;
            t[QStringLiteral("rrn")] = tender->rrn.value_or(QString());
            paid.append(t);
        }
        b[QStringLiteral("tenders")] = paid;
        list.append(b);
    }
    QJsonArray advices;
    for (const auto& advice : store.box(QStringLiteral("adviseBox"))->valuesAs<Advise>()) {
        QJsonObject a;
        a[QStringLiteral("rrn")] = CardSimText::field(advice->xml, "RRN");
        a[QStringLiteral("type")] = CardSimText::field(advice->xml, "Type");
        a[QStringLiteral("held")] = VUVEZSafBlock::isHeld(*advice);
        a[QStringLiteral("delivered")] = advice->deletedAt.isValid();
        advices.append(a);
    }
    return QJsonObject {{QStringLiteral("baskets"), list}, {QStringLiteral("advices"), advices},
        {QStringLiteral("unconfirmed"), writeJournal().count()}};
}

// What of the completed sales has not reached the backend yet; empty when nothing.
QString unsent(Store& store)
{
    for (const auto& basket : store.box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        if (basket->status != 3)
            continue;
        const QString guid = basket->guid.value_or(QString());
        if (!basket->isUploaded)
            return QStringLiteral("sale ") + guid;
        for (const auto& line : service<BasketBloc>().linesOf(*basket)) {
            if (!line->isUploaded)
                return QStringLiteral("a line of sale ") + guid;
        }
        for (const auto& tender : service<TenderBloc>().tendersOf(guid)) {
            if (!tender->isUploaded)
                return QStringLiteral("tender %1 of sale %2").arg(tender->guid.value_or(QString()), guid);
        }
    }
    // Marks of writes in doubt may stay for records already uploaded (the run was stopped between
    // the answer and the mark's removal): the next write of such a record is only sent as an
    // update first.
    return {};
}

void upload(Store& store)
{
    // A write the last run may have sent waits out one request timeout before it is tried again.
    for (int pass = 0; pass < 12; ++pass) {
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000);
        if (unsent(store).isEmpty())
            return;
        QTest::qWait(400);
    }
    fail(QStringLiteral("the upload pass left unsent: ") + unsent(store));
}

PaymentMethodTile* tile(TillPaymentScreen* payment, const QString& name)
{
    for (PaymentMethodTile* t : payment->tiles()) {
        if (t->method() && t->method()->name == name)
            return t;
    }
    fail(QStringLiteral("no %1 tile").arg(name));
}

void scan(TillScreen* till, const QString& barcode, int rows)
{
    till->setFocus();
    QTest::keyClicks(till, barcode);
    QTest::keyClick(till, Qt::Key_Return);
    require(waitUntil([&] { return int(till->basketPanel()->rows().size()) == rows; }, 5000),
        QStringLiteral("scan of %1 not in the basket").arg(barcode));
}

void pay(TillPaymentScreen* payment, const QString& method, std::optional<qint64> cents)
{
    tile(payment, method)->click();
    if (cents)
        payment->amountField(method)->setText(money::text(*cents));
    payment->pressMainButton();
}

// One sale of the numbered pattern: cash exact; cash with change; card then cash with change.
void sell(MyApp& app, TillScreen* till, int number)
{
    const auto basket = till->basketPanel()->basket();
    require(basket != nullptr, QStringLiteral("no basket"));
    // A basket whose payment the last run was stopped in is open again with its lines: it is paid as
    // it stands.
    if (till->basketPanel()->rows().isEmpty()) {
        scan(till, kEspresso, 1);
        if (number % 3 != 1)
            scan(till, kWater, 2);
    }
    const qint64 total = [&] {
        qint64 cents = 0;
        for (const auto& line : service<BasketBloc>().linesOf(*basket))
            cents += money::cents(line->qty.value_or(0) * line->sell.value_or(0));
        return cents;
    }();
    QTest::mouseClick(till->basketPanel()->payButton(), Qt::LeftButton);
    TillPaymentScreen* payment = nullptr;
    require(waitUntil([&] { return (payment = openModal<TillPaymentScreen>(app.window())) != nullptr; }, 5000),
        QStringLiteral("no payment screen"));
    switch (number % 3) {
    case 0:
        pay(payment, QStringLiteral("Cash"), std::nullopt);
        break;
    case 1:
        pay(payment, QStringLiteral("Cash"), total + 2000);
        break;
    default:
        pay(payment, QStringLiteral("Card"), 1000);
        require(
            waitUntil(
                [&] { return payment->session().totalPaidCents() == 1000 && !payment->session().isLoading(); }, 5000),
            QStringLiteral("the card part was not taken"));
        pay(payment, QStringLiteral("Cash"), total - 1000 + 500);
        break;
    }
    TillPaymentCompleteScreen* complete = nullptr;
    require(
        waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(app.window())) != nullptr; }, 10000),
        QStringLiteral("no payment-complete screen"));
    require(complete->titleText() == QLatin1String("Sale Complete"), complete->titleText());
    say(QStringLiteral("shown %1 %2 %3 %4")
            .arg(basket->guid.value_or(QString()))
            .arg(service<BasketBloc>().linesOf(*basket).size())
            .arg(service<TenderBloc>().tendersOf(basket->guid.value_or(QString())).size())
            .arg(money::cents(basket->incl)));
    halt_point::pass("payment complete shown");
    QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
    require(waitUntil(
                [&] {
                    return till->basketPanel()->basket() && till->basketPanel()->basket() != basket
                        && !openModal<TillPaymentCompleteScreen>(app.window());
                },
                10000),
        QStringLiteral("the till did not move on"));
}

bool waitForPayment(TillPaymentScreen* payment, qint64 paidCents)
{
    return waitUntil(
        [&] { return payment->session().totalPaidCents() == paidCents && !payment->session().isLoading(); }, 10000);
}

// One card sale of the numbered pattern: the card for all of it; the card for 10.00 and cash for
// the rest; the card for 10.00 and the payment left (reversed), the basket staying open.
void sellByCard(MyApp& app, TillScreen* till, int number)
{
    const auto basket = till->basketPanel()->basket();
    require(basket != nullptr, QStringLiteral("no basket"));
    if (till->basketPanel()->rows().isEmpty()) {
        scan(till, kEspresso, 1);
        if (number % 2 == 1)
            scan(till, kWater, 2);
    }
    const qint64 total = money::cents(basket->incl.value_or(0));
    QTest::mouseClick(till->basketPanel()->payButton(), Qt::LeftButton);
    TillPaymentScreen* payment = nullptr;
    require(waitUntil([&] { return (payment = openModal<TillPaymentScreen>(app.window())) != nullptr; }, 5000),
        QStringLiteral("no payment screen"));
    const qint64 due = payment->session().outstandingCents();
    const int kind = number % 3;
    if (kind == 0) {
        pay(payment, QStringLiteral("PAX"), due);
    } else {
        pay(payment, QStringLiteral("PAX"), 1000);
        require(waitForPayment(payment, 1000), QStringLiteral("the card part was not taken"));
        if (kind == 1) {
            pay(payment, QStringLiteral("Cash"), due - 1000);
        } else {
            payment->pressBack();
        }
    }
    TillPaymentCompleteScreen* complete = nullptr;
    require(
        waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(app.window())) != nullptr; }, 10000),
        QStringLiteral("no payment-complete screen"));
    if (kind == 2) {
        say(QStringLiteral("left %1").arg(basket->guid.value_or(QString())));
    } else {
        require(complete->titleText() == QLatin1String("Sale Complete"), complete->titleText());
        say(QStringLiteral("shown %1 %2 %3 %4")
                .arg(basket->guid.value_or(QString()))
                .arg(service<BasketBloc>().linesOf(*basket).size())
                .arg(service<TenderBloc>().tendersOf(basket->guid.value_or(QString())).size())
                .arg(money::cents(basket->incl)));
    }
    Q_UNUSED(total);
    halt_point::pass("payment complete shown");
    QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
    require(
        waitUntil([&] { return !openModal<TillPaymentCompleteScreen>(app.window()) && till->basketPanel()->basket(); },
            10000),
        QStringLiteral("the till did not move on"));
}

// Every advice is delivered to the card service (none held, none waiting).
bool advicesSettled(Store& store)
{
    for (const auto& advice : store.box(QStringLiteral("adviseBox"))->valuesAs<Advise>()) {
        if (VUVEZSafBlock::isHeld(*advice) || !advice->deletedAt.isValid())
            return false;
    }
    return true;
}

void writeDump(Store& store, const QString& path)
{
    QFile dump(path);
    require(dump.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && dump.write(QJsonDocument(dumpStore(store)).toJson()) > 0,
        QStringLiteral("cannot write the dump"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3)
        fail(QStringLiteral("usage: crash_child STORE sign-in | STORE sell FIRST COUNT DUMP"));
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
    // Short, so that a write the last run left unanswered is tried again within the test's time.
    setRequestTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(1500)});
    const bool byCard = args.at(2) == QLatin1String("card");
    // The advices go to the card service within the test's time, not every ten seconds.
    if (byCard)
        VUVEZSafBlock::setSafPeriodMs(100);

    MyApp app(args.at(1), recordRegistry());
    app.resize(1280, 800);
    app.show();
    require(waitUntil([&] { return app.state() != MyApp::State::opening; }, 20000), QStringLiteral("store opening"));
    require(app.state() == MyApp::State::ready, QStringLiteral("the store did not open"));

    const QString mode = args.at(2);
    if (mode == QLatin1String("sign-in"))
        signIn(app);
    require(waitUntil([&] { return app.rootStack()->currentRoute() == QLatin1String("/home"); }, 60000),
        QStringLiteral("the main screen did not show"));

    if (mode == QLatin1String("sell") || byCard) {
        require(args.size() >= 6, QStringLiteral("sell FIRST COUNT DUMP"));
        writeDump(*app.store(), args.at(5));
        say(QStringLiteral("checked"));
        upload(*app.store());
        say(QStringLiteral("uploaded"));

        auto* main = qobject_cast<MainScreen*>(app.rootStack()->topScreen());
        require(main, QStringLiteral("no main screen"));
        main->onTabSelected(0);
        auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        require(till, QStringLiteral("no till"));
        require(waitUntil([&] { return till->basketPanel()->basket() != nullptr; }, 5000), QStringLiteral("no basket"));
        const int first = args.at(3).toInt();
        const int count = args.at(4).toInt();
        for (int number = first; number < first + count; ++number) {
            if (byCard)
                sellByCard(app, till, number);
            else
                sell(app, till, number);
        }
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        if (byCard) {
            require(waitUntil([&] { return advicesSettled(*app.store()); }, 20000),
                QStringLiteral("advices left undelivered"));
            app.store()->flush();
            writeDump(*app.store(), args.at(5));
            say(QStringLiteral("settled"));
        }
    }
    app.store()->flush();
    say(QStringLiteral("done"));
    // Left without the teardown: the crash test cares about what is on the disk, not the exit.
    _exit(0);
}
