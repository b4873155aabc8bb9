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
//   crash_child STORE sign-in-at SITE [EMAIL]  the demo user of that e-mail (the owner) signs in to
//                                              the site of that name
//   crash_child STORE day SITE SEED FIRST DUMP [GUID...]
//                                              a seeded day at the site's till from step FIRST (the
//                                              baskets of the steps before it given), one line a
//                                              step, then the upload pass, the advices delivered,
//                                              the site's stock fetched and DUMP ("settled")
//   crash_child STORE sell-one PRODUCT DUMP    one sale of PRODUCT in cash, sent, then DUMP and
//                                              "sold <basket>"
//   crash_child STORE void SALE DUMP           the upload pass, SALE voided with its items back
//                                              when it still stands, then what waits sent until
//                                              nothing does, and DUMP ("settled")
//   crash_child STORE sell-on-account DUMP     the upload pass ("uploaded"), a croissant sold to the
//                                              cafe on its account ("paying <basket> <cents>" as
//                                              it completes), what waits sent, DUMP and "sold"
//   crash_child STORE pay-account CENTS DUMP   the upload pass, the cafe paying CENTS into its
//                                              account in cash, what waits sent, DUMP and "paid
//                                              <basket>"
//   crash_child STORE settle DUMP              the upload pass until nothing waits, the customers
//                                              downloaded, DUMP ("settled")
//
// TUVANE_HALT_AFTER stops it dead at a point of the sale's completion; the test then kills it.

#include "app/app_fixture.h"
#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "app/upload_pass.h"
#include "backend/http_client.h"
#include "backend/write_journal.h"
#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/screen_context.h"
#include "blocs/soap_envelope.h"
#include "blocs/tender_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "components/slide_up_modal.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_password.h"
#include "components/v_textfield_value_discount.h"
#include "models/advise.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/onhand.h"
#include "models/tender.h"
#include "month_books.h"
#include "output/pdfs/pdf_preparation.h"
#include "platform/analytics.h"
#include "platform/halt_point.h"
#include "rules/payment_money.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/settlement_screens.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/person.h"
#include "sync/retrieval_utility.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPropertyAnimation>
#include <cstdio>
#include <functional>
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

// The modal holding `content` has slid up: it takes taps where they land.
void waitForSlideUp(QWidget* content)
{
    SlideUpModal* modal = SlideUpModal::containing(content);
    require(modal != nullptr, QStringLiteral("no modal around ") + content->objectName());
    const QPointer<SlideUpModal> watched(modal);
    require(waitUntil(
                [&] {
                    if (!watched)
                        return true;
                    for (auto* slide : watched->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) {
                        if (slide->targetObject() == watched->content())
                            return false;
                    }
                    return true;
                },
                5000),
        QStringLiteral("the modal did not slide up"));
}

void signIn(MyApp& app, const QString& siteName = QStringLiteral("Demo Store"),
    const QString& email = QStringLiteral("owner@demo.test"))
{
    require(waitUntil([&] { return app.rootStack()->currentRoute() == QLatin1String("/sign-in"); }, 10000),
        QStringLiteral("no sign-in screen"));
    auto* screen = qobject_cast<SignInScreen*>(app.rootStack()->topScreen());
    require(screen, QStringLiteral("no sign-in screen"));
    QTest::keyClicks(screen->emailField(), email);
    QTest::keyClicks(screen->passwordField(), QStringLiteral("demo1234"));
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
    SiteSelectionScreen* picker = nullptr;
    require(waitUntil([&] { return (picker = openModal<SiteSelectionScreen>(app.window())) != nullptr; }, 20000),
        QStringLiteral("no site choice"));
    const auto demoStore = [&]() -> SelectionRow* {
        for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
            if (row->text() == siteName)
                return row;
        }
        return nullptr;
    };
    require(waitUntil([&] { return demoStore() != nullptr; }, 5000), QStringLiteral("no site ") + siteName);
    waitForSlideUp(picker);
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

// The marks of writes in doubt as the journal's file holds them.
QString journalText()
{
    writeJournal().waitUntilWritten();
    QFile file(writeJournal().path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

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
    QJsonArray onhand;
    for (const auto& record : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>()) {
        onhand.append(QJsonObject {{QStringLiteral("site"), record->sguid.value_or(QString())},
            {QStringLiteral("product"), record->productGuid.value_or(QString())},
            {QStringLiteral("qty"), record->onhandQty.value_or(0)}, {QStringLiteral("uploaded"), record->isUploaded}});
    }
    QJsonArray communities;
    for (const auto& record : store.box(QStringLiteral("communityBox"))->valuesAs<Community>()) {
        communities.append(QJsonObject {{QStringLiteral("guid"), record->guid.value_or(QString())},
            {QStringLiteral("cents"), double(money::cents(record->currentBalance))},
            {QStringLiteral("uploaded"), record->isUploaded && record->isSynced}});
    }
    // What the till holds to check, as the pending-uploads screen shows it.
    QJsonArray checks;
    for (const auto& check : service<CommunityBloc>().balanceChecks()) {
        checks.append(QJsonObject {{QStringLiteral("kind"), QStringLiteral("balance")},
            {QStringLiteral("key"), check.customerGuid}, {QStringLiteral("base"), double(check.base)},
            {QStringLiteral("posted"), double(check.posted)},
            {QStringLiteral("now"), check.backendNow ? QJsonValue(double(*check.backendNow)) : QJsonValue()},
            {QStringLiteral("owed"), double(check.owed)}, {QStringLiteral("fileLost"), check.fileLost}});
    }
    for (const auto& check : service<OnhandBloc>().toCheck()) {
        checks.append(
            QJsonObject {{QStringLiteral("kind"), QStringLiteral("stock")}, {QStringLiteral("key"), check.key},
                {QStringLiteral("base"), check.base}, {QStringLiteral("posted"), check.posted},
                {QStringLiteral("now"), check.backendNow ? QJsonValue(*check.backendNow) : QJsonValue()},
                {QStringLiteral("owed"), check.owed}, {QStringLiteral("fileLost"), check.fileLost}});
    }
    return QJsonObject {{QStringLiteral("baskets"), list}, {QStringLiteral("advices"), advices},
        {QStringLiteral("onhand"), onhand}, {QStringLiteral("communities"), communities},
        {QStringLiteral("checks"), checks}, {QStringLiteral("unconfirmed"), writeJournal().count()},
        {QStringLiteral("journal"), journalText()}};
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

// Upload passes until `left` says nothing is owed, at most `passes` of them. A write the last run
// may have sent is held back a while before it is tried again.
void passUntilSent(int passes, const std::function<QString()>& left)
{
    for (int pass = 0; pass < passes; ++pass) {
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000);
        if (left().isEmpty())
            return;
        QTest::qWait(400);
    }
    fail(QStringLiteral("the upload pass left unsent: ") + left());
}

void upload(Store& store)
{
    passUntilSent(12, [&] { return unsent(store); });
}

// What the upload pass still owes the backend of any basket or of the stock; empty when nothing.
QString anythingUnsent(Store& store)
{
    for (const auto& basket : store.box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        const QString guid = basket->guid.value_or(QString());
        if (basket->status.value_or(0) >= 3 && !basket->isUploaded)
            return QStringLiteral("basket ") + guid;
        for (const auto& line : service<BasketBloc>().linesOf(*basket)) {
            if (basket->status.value_or(0) >= 3 && !line->isUploaded)
                return QStringLiteral("a line of basket ") + guid;
        }
        for (const auto& tender : service<TenderBloc>().tendersOf(guid)) {
            if (!tender->isUploaded)
                return QStringLiteral("tender %1 of basket %2").arg(tender->guid.value_or(QString()), guid);
        }
    }
    // A level the till holds to check waits for a person: the dump shows it.
    QSet<QString> toCheck;
    for (const auto& check : service<OnhandBloc>().toCheck())
        toCheck.insert(check.key);
    for (const auto& record : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>()) {
        if (!record->isUploaded && !toCheck.contains(OnhandBloc::siteProductKey(*record)))
            return QStringLiteral("the stock of ") + record->productGuid.value_or(QString());
    }
    return {};
}

void sendWhatWaits(Store& store)
{
    passUntilSent(20, [&] { return anythingUnsent(store); });
}

// What the account flows still owe the backend: a completed sale, account payment or their lines
// and tenders, a customer, or a change of a balance. A basket the last run was stopped in before
// it completed is left open, as the cashier finds it.
QString accountUnsent(Store& store)
{
    for (const auto& basket : store.box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        if (basket->status.value_or(0) < 3)
            continue;
        const QString guid = basket->guid.value_or(QString());
        if (!basket->isUploaded)
            return QStringLiteral("basket ") + guid;
        for (const auto& line : service<BasketBloc>().linesOf(*basket)) {
            if (!line->isUploaded)
                return QStringLiteral("a line of basket ") + guid;
        }
        for (const auto& tender : service<TenderBloc>().tendersOf(guid)) {
            if (!tender->isUploaded)
                return QStringLiteral("tender %1 of basket %2").arg(tender->guid.value_or(QString()), guid);
        }
    }
    // A balance the till holds to check waits for a person: the dump shows it.
    QSet<QString> toCheck;
    for (const auto& check : service<CommunityBloc>().balanceChecks())
        toCheck.insert(check.customerGuid);
    for (const auto& customer : store.box(QStringLiteral("communityBox"))->valuesAs<Community>()) {
        if ((!customer->isUploaded || !customer->isSynced) && !toCheck.contains(customer->guid.value_or(QString())))
            return QStringLiteral("the customer ") + customer->guid.value_or(QString());
    }
    QStringList owing = service<CommunityBloc>().customersOwingBalance();
    owing.removeIf([&](const QString& guid) { return toCheck.contains(guid); });
    if (!owing.isEmpty())
        return QStringLiteral("the balance of ") + owing.join(QLatin1Char(','));
    return {};
}

// The main screen's till tab, once its basket is there.
TillScreen* tillWithItsBasket(MyApp& app, int waitMs)
{
    auto* main = qobject_cast<MainScreen*>(app.rootStack()->topScreen());
    require(main, QStringLiteral("no main screen"));
    main->onTabSelected(0);
    auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
    require(till, QStringLiteral("no till"));
    require(waitUntil([&] { return till->basketPanel() && till->basketPanel()->basket() != nullptr; }, waitMs),
        QStringLiteral("no basket"));
    return till;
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
    // What a stopped payment kept may leave less than the card part: then the cash pays the rest.
    const bool littleLeft = payment->session().outstandingCents() <= 1000;
    switch (littleLeft ? 0 : number % 3) {
    case 0:
        pay(payment, QStringLiteral("Cash"), std::nullopt);
        break;
    case 1:
        pay(payment, QStringLiteral("Cash"), total + 2000);
        break;
    default: {
        // What a stopped payment kept stands paid already.
        const qint64 paidBefore = payment->session().totalPaidCents();
        pay(payment, QStringLiteral("Card"), 1000);
        require(waitUntil(
                    [&] {
                        return payment->session().totalPaidCents() == paidBefore + 1000
                            && !payment->session().isLoading();
                    },
                    5000),
            QStringLiteral("the card part was not taken"));
        pay(payment, QStringLiteral("Cash"), total - 1000 + 500);
        break;
    }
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
    // A basket whose payment the last run was stopped in asks only for what its kept cash leaves.
    const qint64 due = payment->session().outstandingCents();
    const qint64 paidBefore = payment->session().totalPaidCents();
    const int kind = number % 3;
    const bool leaving = kind == 2 && due > 1000;
    if (due <= 0) {
        payment->pressMainButton();
    } else if (kind == 0 || due <= 1000) {
        pay(payment, QStringLiteral("PAX"), due);
    } else {
        pay(payment, QStringLiteral("PAX"), 1000);
        require(waitForPayment(payment, paidBefore + 1000), QStringLiteral("the card part was not taken"));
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
    if (leaving) {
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

// A seeded day at one site's till. Each step that completes is said on one line ("step N at=<ms>
// kind=... key=value ...") with what the cashier sold, tendered and the figures the payment
// screen asked for, so that the test keeps the books from it. The steps, in order: cash with a
// tip; the card (the card service at the first site, the plain card at the kiosk) with a line
// discount; the card for part and cash over the rest, change back, with a sale discount; the cafe
// on its account; the first sale paid back in cash; cash with change, line and sale discounts and
// a tip; that sale voided with its items back.
constexpr int kDaySteps = 7;
const QString kCafe = QStringLiteral("demo-customer-cafe");

// "1,234.50" or "R -12.00" as cents.
qint64 centsIn(const QString& shown)
{
    QString digits;
    for (const QChar c : shown) {
        if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-'))
            digits += c;
    }
    return money::cents(digits.toDouble());
}

double topLineQty(TillScreen* till, const QString& product)
{
    double qty = 0;
    if (const auto basket = till->basketPanel()->basket()) {
        for (const auto& line : service<BasketBloc>().linesOf(*basket)) {
            if (line->parent.value_or(QString()).isEmpty() && line->productGuid == product)
                qty += line->qty.value_or(0);
        }
    }
    return qty;
}

// The line's discount field opened on its row, emptied with Backspace, typed into, Enter.
void typeLineDiscount(TillScreen* till, const QString& product, int percent)
{
    BasketProduct* row = nullptr;
    for (BasketProduct* candidate : till->basketPanel()->rows()) {
        if (candidate->line() && candidate->line()->productGuid == product
            && candidate->line()->parent.value_or(QString()).isEmpty())
            row = candidate;
    }
    require(row != nullptr, QStringLiteral("no row of ") + product);
    const auto line = row->line();
    row->setExpanded(true);
    QPointer<VTextFieldValueDiscount> field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
    require(field && waitUntil([&] { return field && field->isVisible(); }, 3000) && person::typeInto(field, QString()),
        QStringLiteral("no discount field on the line of ") + product);
    for (int i = 0; i < 16 && field && !field->text().isEmpty(); ++i)
        person::pressKey(Qt::Key_Backspace);
    require(person::type(QString::number(percent)) && person::pressKey(Qt::Key_Return),
        QStringLiteral("the discount of ") + product);
    require(waitUntil([&] { return line->discountPercentage == std::optional(double(percent)); }, 5000),
        QStringLiteral("the line of %1 does not carry %2 %").arg(product).arg(percent));
}

void ringUp(TillScreen* till, const QList<month::PlannedLine>& lines, bool byBarcode)
{
    for (const month::PlannedLine& line : lines) {
        const month::Goods* item = month::goodsOf(line.product);
        for (int unit = 0; unit < line.qty; ++unit) {
            const double before = topLineQty(till, line.product);
            if (item && item->barcode && byBarcode) {
                // The scanner types to whatever has the focus; the till takes it.
                if (!QApplication::focusWidget())
                    till->setFocus();
                require(person::scanBurst(QString::fromLatin1(item->barcode)), QStringLiteral("scan ") + line.product);
            } else
                till->selectProduct(line.product);
            require(waitUntil([&] { return topLineQty(till, line.product) == before + 1; }, 30000),
                QStringLiteral("%1 did not reach the basket").arg(line.product));
        }
        if (line.lineDiscountPercent > 0)
            typeLineDiscount(till, line.product, line.lineDiscountPercent);
    }
}

// One tender as the cashier takes it: the method's tile, an amount typed or the one offered.
struct Tendering
{
    QString method;
    std::function<qint64(qint64 due)> amount; // empty: what is offered
};

struct Paid
{
    qint64 total = 0;
    qint64 tip = 0;
    qint64 change = 0;
    QStringList tendered; // "Cash:5000"
    QString title;
};

// Pay, the tenders one by one with the main button, the payment-complete screen and Done.
// `beforeLast` is told what is tendered before the last tender is taken (the completion starts).
Paid payAtTill(
    MyApp& app, TillScreen* till, const QList<Tendering>& tenders, const std::function<void(const Paid&)>& beforeLast)
{
    const auto basket = till->basketPanel()->basket();
    QTest::mouseClick(till->basketPanel()->payButton(), Qt::LeftButton);
    TillPaymentScreen* payment = nullptr;
    require(waitUntil([&] { return (payment = openModal<TillPaymentScreen>(app.window())) != nullptr; }, 10000),
        QStringLiteral("no payment screen"));
    // The card slides up before it takes taps.
    waitForSlideUp(payment);
    Paid paid;
    std::optional<qint64> total;
    for (const QString& line : payment->summaryLines()) {
        if (line.startsWith(QLatin1String("Tip ")))
            paid.tip = centsIn(line.mid(4));
        if (line.startsWith(QLatin1String("Total ")))
            total = centsIn(line.mid(6));
    }
    require(total.has_value(), QStringLiteral("no total on the payment screen"));
    paid.total = *total;
    qint64 taken = 0;
    for (qsizetype i = 0; i < tenders.size(); ++i) {
        const qint64 due = payment->session().outstandingCents();
        const qint64 amount = tenders[i].amount ? tenders[i].amount(due) : due;
        QTest::mouseClick(tile(payment, tenders[i].method), Qt::LeftButton);
        if (tenders[i].amount) {
            VTextFieldCurrency* field = payment->amountField(tenders[i].method);
            require(field != nullptr, QStringLiteral("no amount field for ") + tenders[i].method);
            field->setText(money::text(amount));
        }
        paid.tendered << tenders[i].method + QLatin1Char(':') + QString::number(amount);
        taken += amount;
        if (i + 1 == tenders.size())
            beforeLast(paid);
        QTest::mouseClick(payment->mainButton(), Qt::LeftButton);
        if (i + 1 < tenders.size())
            require(waitForPayment(payment, taken), QStringLiteral("the %1 part was not taken").arg(tenders[i].method));
    }
    TillPaymentCompleteScreen* complete = nullptr;
    require(
        waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(app.window())) != nullptr; }, 30000),
        QStringLiteral("no payment-complete screen"));
    paid.title = complete->titleText();
    paid.change = centsIn(complete->changeDueText());
    QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
    require(waitUntil(
                [&] {
                    return !openModal<TillPaymentCompleteScreen>(app.window()) && till->basketPanel()->basket()
                        && till->basketPanel()->basket() != basket;
                },
                10000),
        QStringLiteral("the till did not move on"));
    return paid;
}

QString linesText(const QList<month::PlannedLine>& lines)
{
    QStringList out;
    for (const month::PlannedLine& line : lines)
        out << line.product + QLatin1Char(':') + QString::number(line.qty);
    return out.join(QLatin1Char(','));
}

void sayStep(int step, const QString& what)
{
    say(QStringLiteral("step %1 at=%2 %3").arg(step).arg(QDateTime::currentMSecsSinceEpoch()).arg(what));
    halt_point::pass("day step said");
}

QString paidText(const QString& kind, const QString& basket, const Paid& paid, const QString& rest)
{
    return QStringLiteral("kind=%1 basket=%2 total=%3 tip=%4 change=%5 tendered=%6 %7")
        .arg(kind, basket)
        .arg(paid.total)
        .arg(paid.tip)
        .arg(paid.change)
        .arg(paid.tendered.join(QLatin1Char(',')), rest);
}

// The step as it is about to complete ("paying N ..."), for a till stopped dead in the completion.
std::function<void(const Paid&)> sayPaying(int step, const QString& kind, const QString& basket, const QString& rest)
{
    return [=](const Paid& paid) {
        say(QStringLiteral("paying %1 at=%2 %3")
                .arg(step)
                .arg(QDateTime::currentMSecsSinceEpoch())
                .arg(paidText(kind, basket, paid, rest)));
    };
}

void sayPaid(int step, const QString& kind, const QString& basket, const Paid& paid, const QString& rest)
{
    require(paid.title == QLatin1String(kind == QLatin1String("refund") ? "Refund Complete" : "Sale Complete"),
        QStringLiteral("the payment ended in \"%1\"").arg(paid.title));
    sayStep(step, paidText(kind, basket, paid, rest));
}

// The lines of each step's sale, drawn from the seed and the site alike on every start of the till.
QList<QList<month::PlannedLine>> dayPlan(quint32 seed, bool firstSite)
{
    month::Generator generator(seed + (firstSite ? 0 : 7919));
    QList<QList<month::PlannedLine>> plan;
    for (int step = 0; step < kDaySteps; ++step) {
        QList<month::PlannedLine> lines = generator.sale(firstSite).lines;
        // The kiosk sells no composite: its till may be cut off before it ever fetched the parts.
        if (!firstSite) {
            lines.removeIf(
                [](const month::PlannedLine& line) { return !month::goodsOf(line.product)->moves.isEmpty(); });
            if (lines.isEmpty())
                lines.append({.product = QStringLiteral("demo-product-muffin")});
        }
        plan.append(lines);
    }
    plan[1][0].lineDiscountPercent = 10;
    plan[5][0].lineDiscountPercent = 5;
    return plan;
}

// The cashier voids the sale from its page and answers "Yes, return items".
void voidWithItemsBack(TillScreen* till, const std::shared_ptr<Basket>& sold)
{
    QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(till, sold);
    // The page asks the backend first; after an outage Void shows once it finds it back.
    require(waitUntil([&] { return detail && detail->actionNames().contains(QStringLiteral("Void")); }, 30000),
        QStringLiteral("no Void on the sale's page"));
    detail->runAction(QStringLiteral("Void"));
    TillDialog* confirm = nullptr;
    require(waitUntil(
                [&] {
                    return (confirm = TillDialog::topOf(till))
                        && confirm->objectName() == QLatin1String("saleActionDialog");
                },
                5000)
            && person::press(confirm, QStringLiteral("Void")),
        QStringLiteral("no void question"));
    TillDialog* question = nullptr;
    require(waitUntil([&] { return (question = TillDialog::topOf(till)) && question != confirm; }, 5000)
            && person::press(question, QStringLiteral("Yes, return items")),
        QStringLiteral("no return question"));
    require(waitUntil([&] { return sold->status == std::optional<qint64>(4); }, 15000), QStringLiteral("not voided"));
    const QPointer<TillDialog> asked(question);
    require(waitUntil([&] { return !asked || TillDialog::topOf(till) != asked; }, 15000),
        QStringLiteral("the void's question stays over the till"));
    if (detail)
        detail->close_();
    waitUntil([&] { return !TillDialog::topOf(till); }, 5000);
}

// One step of the day; the basket it made ("-" for a void).
QString sellStep(
    MyApp& app, TillScreen* till, int step, QList<month::PlannedLine> lines, bool firstSite, const QStringList& done)
{
    const QString card = firstSite ? QStringLiteral("PAX") : QStringLiteral("Card");
    VTillBasket* panel = till->basketPanel();
    const auto basket = panel->basket();
    require(basket != nullptr, QStringLiteral("no basket"));
    const QString guid = basket->guid.value_or(QString());
    const auto notesOver = [](qint64 due) { return (due / 5000 + 1) * 5000; };
    switch (step) {
    case 0:
    case 1:
    case 2:
    case 5: {
        ringUp(till, lines, firstSite);
        if (step == 2 || step == 5)
            panel->setDiscountText(QString::number(step == 2 ? 5 : 10));
        if (step == 0 || step == 5)
            panel->setTipText(QString::number(step == 0 ? 10 : 5));
        require(waitUntil([&] { return centsIn(panel->totalLabel()->text()) == money::cents(basket->incl); }, 5000),
            QStringLiteral("the panel's total is not the basket's"));
        QList<Tendering> tenders;
        if (step == 0)
            tenders = {{QStringLiteral("Cash"), {}}};
        else if (step == 1)
            tenders = {{card, {}}};
        else if (step == 2)
            tenders = {{card, [](qint64 due) { return std::min<qint64>(1000, due / 2); }},
                {QStringLiteral("Cash"), notesOver}};
        else
            tenders = {{QStringLiteral("Cash"), notesOver}};
        const QString rest = QStringLiteral("lines=") + linesText(lines);
        const Paid paid = payAtTill(app, till, tenders, sayPaying(step, QStringLiteral("sale"), guid, rest));
        sayPaid(step, QStringLiteral("sale"), guid, paid, rest);
        return guid;
    }
    case 3: {
        lines = {{.product = QStringLiteral("demo-product-croissant")},
            {.product = QStringLiteral("demo-product-flat-white")}};
        ringUp(till, lines, false);
        require(person::pickRow(panel->customerPicker(), QStringLiteral("Harbour Cafe"))
                && waitUntil([&] { return basket->communityGuid == std::optional<QString>(kCafe); }, 5000),
            QStringLiteral("the cafe is not on the sale"));
        // The cafe's trade promotion comes from the backend: none while the till is cut off.
        waitUntil(
            [&] {
                for (const auto& line : service<BasketBloc>().linesOf(*basket)) {
                    if (line->parent.value_or(QString()).isEmpty() && line->discountPercentage != std::optional(5.0))
                        return false;
                }
                return true;
            },
            10000);
        require(waitUntil([&] { return centsIn(panel->totalLabel()->text()) == money::cents(basket->incl); }, 5000),
            QStringLiteral("the panel's total is not the basket's"));
        const QString rest = QStringLiteral("lines=%1 customer=%2").arg(linesText(lines), kCafe);
        const Paid paid = payAtTill(
            app, till, {{QStringLiteral("Account"), {}}}, sayPaying(step, QStringLiteral("sale"), guid, rest));
        sayPaid(step, QStringLiteral("sale"), guid, paid, rest);
        return guid;
    }
    case 4: {
        const auto sold = service<BasketBloc>().basketByGuid(done.value(0));
        require(sold != nullptr, QStringLiteral("no first sale to pay back"));
        BasketBloc& baskets = service<BasketBloc>();
        require(awaitTask(baskets.refundBasket(till, sold, baskets.linesOf(*sold)))
                && waitUntil([&] { return panel->basket() && panel->basket()->originalGuid == sold->guid; }, 10000),
            QStringLiteral("the refund did not open"));
        const QString refund = panel->basket()->guid.value_or(QString());
        const QString rest = QStringLiteral("of=") + done.value(0);
        const Paid paid = payAtTill(
            app, till, {{QStringLiteral("Cash"), {}}}, sayPaying(step, QStringLiteral("refund"), refund, rest));
        sayPaid(step, QStringLiteral("refund"), refund, paid, rest);
        return refund;
    }
    default: {
        const auto sold = service<BasketBloc>().basketByGuid(done.value(5));
        require(sold != nullptr, QStringLiteral("no sale to void"));
        voidWithItemsBack(till, sold);
        sayStep(step, QStringLiteral("kind=void of=%1 items=back").arg(done.value(5)));
        return QStringLiteral("-");
    }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QStringList args = application.arguments();
    if (args.size() < 3)
        fail(QStringLiteral("usage: crash_child STORE sign-in | STORE sell FIRST COUNT DUMP"));
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
    // Short, so that a write the last run left unanswered is tried again within the test's time.
    setRequestTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(1500)});
    const bool byCard = args.at(2) == QLatin1String("card");
    const bool day = args.at(2) == QLatin1String("day");
    // The advices go to the card service within the test's time, not every ten seconds.
    if (byCard || day)
        VUVEZSafBlock::setSafPeriodMs(100);
    // The child is started some hundred times a test and makes no document: what a shop's till
    // prepares behind its first screen for the screens and documents after it is left out, and
    // each screen it drives loads its own fonts as it paints.
    AuthUi::leaveFontsCold();
    pdf::leaveUnprepared();

    MyApp app(args.at(1), recordRegistry());
    app.resize(1280, 800);
    app.show();
    require(waitUntil([&] { return app.state() != MyApp::State::opening; }, 20000), QStringLiteral("store opening"));
    require(app.state() == MyApp::State::ready, QStringLiteral("the store did not open"));

    QString mode = args.at(2);
    if (mode == QLatin1String("sign-in"))
        signIn(app);
    else if (mode == QLatin1String("sign-in-at") && args.size() >= 4)
        signIn(app, args.at(3), args.value(4, QStringLiteral("owner@demo.test")));
    require(waitUntil([&] { return app.rootStack()->currentRoute() == QLatin1String("/home"); }, 60000),
        QStringLiteral("the main screen did not show"));

    if (mode == QLatin1String("sell") || byCard) {
        require(args.size() >= 6, QStringLiteral("sell FIRST COUNT DUMP"));
        writeDump(*app.store(), args.at(5));
        say(QStringLiteral("checked"));
        upload(*app.store());
        say(QStringLiteral("uploaded"));

        TillScreen* till = tillWithItsBasket(app, 5000);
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
    if (day) {
        require(args.size() >= 7, QStringLiteral("day SITE SEED FIRST DUMP [GUID...]"));
        const bool firstSite = args.at(3) == QLatin1String(month::kFirstSite);
        const QList<QList<month::PlannedLine>> plan = dayPlan(args.at(4).toUInt(), firstSite);
        QStringList done = args.mid(7);
        upload(*app.store());
        say(QStringLiteral("uploaded"));
        TillScreen* till = tillWithItsBasket(app, 10000);
        for (int step = args.at(5).toInt(); step < kDaySteps; ++step) {
            done = done.mid(0, step);
            done.append(sellStep(app, till, step, plan.at(step), firstSite, done));
        }
        // The day settled: what waits sent (the stock a void gave back too: a post of it still
        // in doubt is settled, not left for the books to find), the advices delivered, the site's
        // stock as the backend holds it.
        sendWhatWaits(*app.store());
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        require(
            waitUntil([&] { return advicesSettled(*app.store()); }, 30000), QStringLiteral("advices left undelivered"));
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
        app.store()->flush();
        writeDump(*app.store(), args.at(6));
        say(QStringLiteral("settled"));
    }
    if (mode == QLatin1String("sell-one")) {
        require(args.size() >= 5, QStringLiteral("sell-one PRODUCT DUMP"));
        upload(*app.store());
        TillScreen* till = tillWithItsBasket(app, 10000);
        const QString guid = till->basketPanel()->basket()->guid.value_or(QString());
        ringUp(till, {{.product = args.at(3)}}, false);
        const Paid paid = payAtTill(app, till, {{QStringLiteral("Cash"), {}}}, [](const Paid&) {});
        require(paid.title == QLatin1String("Sale Complete"), QStringLiteral("the sale ended in ") + paid.title);
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        sendWhatWaits(*app.store());
        app.store()->flush();
        writeDump(*app.store(), args.at(4));
        say(QStringLiteral("sold ") + guid);
    }
    if (mode == QLatin1String("sell-on-account")) {
        require(args.size() >= 4, QStringLiteral("sell-on-account DUMP"));
        upload(*app.store());
        say(QStringLiteral("uploaded"));
        TillScreen* till = tillWithItsBasket(app, 10000);
        const auto basket = till->basketPanel()->basket();
        const QString guid = basket->guid.value_or(QString());
        ringUp(till, {{.product = QStringLiteral("demo-product-croissant")}}, false);
        require(person::pickRow(till->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe"))
                && waitUntil([&] { return basket->communityGuid == std::optional<QString>(kCafe); }, 5000),
            QStringLiteral("the cafe is not on the sale"));
        // The cafe's trade promotion comes from the backend before the cashier pays.
        waitUntil(
            [&] {
                for (const auto& line : service<BasketBloc>().linesOf(*basket)) {
                    if (line->discountPercentage != std::optional(5.0))
                        return false;
                }
                return true;
            },
            10000);
        require(
            waitUntil(
                [&] { return centsIn(till->basketPanel()->totalLabel()->text()) == money::cents(basket->incl); }, 5000),
            QStringLiteral("the panel's total is not the basket's"));
        const Paid paid = payAtTill(app, till, {{QStringLiteral("Account"), {}}},
            [&](const Paid& paying) { say(QStringLiteral("paying %1 %2").arg(guid).arg(paying.total)); });
        require(paid.title == QLatin1String("Sale Complete"), QStringLiteral("the sale ended in ") + paid.title);
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        passUntilSent(20, [&] { return accountUnsent(*app.store()); });
        app.store()->flush();
        writeDump(*app.store(), args.at(3));
        say(QStringLiteral("sold"));
    }
    if (mode == QLatin1String("pay-account")) {
        require(args.size() >= 5, QStringLiteral("pay-account CENTS DUMP"));
        upload(*app.store());
        say(QStringLiteral("uploaded"));
        TillScreen* till = tillWithItsBasket(app, 10000);
        const qint64 cents = args.at(3).toLongLong();
        require(person::press(till, QStringLiteral("Account Payment")), QStringLiteral("no Account Payment"));
        TillCustomerPaymentScreen* screen = nullptr;
        require(
            waitUntil([&] { return (screen = openModal<TillCustomerPaymentScreen>(app.window())) != nullptr; }, 5000),
            QStringLiteral("no account payment dialog"));
        waitForSlideUp(screen);
        require(person::pickRow(
                    screen->findChild<QWidget*>(QStringLiteral("customerPicker")), QStringLiteral("Harbour Cafe"))
                && waitUntil(
                    [&] { return screen->selectedCustomer() && screen->selectedCustomer()->guid == kCafe; }, 5000),
            QStringLiteral("the cafe was not picked for its payment"));
        // The field's "0.00" emptied as a cashier does, then the amount and its note.
        require(person::typeInto(screen->amountField(), QString()), QStringLiteral("no amount field"));
        for (int i = 0; i < 16 && !screen->amountField()->text().isEmpty(); ++i)
            person::pressKey(Qt::Key_Backspace);
        require(
            person::type(money::text(cents)) && person::typeInto(screen->referenceField(), QStringLiteral("Paid in")),
            QStringLiteral("the account payment's fields"));
        PaymentMethodTile* cash = nullptr;
        for (PaymentMethodTile* tile : screen->tiles()) {
            if (tile->method() && tile->method()->name == QLatin1String("Cash"))
                cash = tile;
        }
        const QStringList before = [&] {
            QStringList guids;
            for (const auto& held : app.store()->box(QStringLiteral("basketBox"))->valuesAs<Basket>())
                guids << held->guid.value_or(QString());
            return guids;
        }();
        require(
            person::click(cash) && person::press(screen->completeButton()), QStringLiteral("no cash for the payment"));
        TillPaymentCompleteScreen* complete = nullptr;
        require(waitUntil(
                    [&] { return (complete = openModal<TillPaymentCompleteScreen>(app.window())) != nullptr; }, 15000),
            QStringLiteral("no complete dialog after the account payment"));
        require(complete->titleText() == QLatin1String("Account Payment Complete"), complete->titleText());
        QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
        QString paid;
        for (const auto& held : app.store()->box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
            if (held->status == std::optional<qint64>(5) && !before.contains(held->guid.value_or(QString())))
                paid = held->guid.value_or(QString());
        }
        require(!paid.isEmpty(), QStringLiteral("no account payment at the till"));
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        passUntilSent(20, [&] { return accountUnsent(*app.store()); });
        app.store()->flush();
        writeDump(*app.store(), args.at(4));
        say(QStringLiteral("paid ") + paid);
    }
    // A person's answer to what the till holds to check: "answer-check STORE GUID landed|not DUMP".
    if (mode == QLatin1String("answer-check")) {
        require(args.size() >= 6, QStringLiteral("answer-check GUID landed|not DUMP"));
        service<CommunityBloc>().settleBalanceCheck(args.at(3), args.at(4) == QLatin1String("landed"));
        args.removeAt(3);
        args.removeAt(3);
        mode = QStringLiteral("settle");
    }
    if (mode == QLatin1String("settle")) {
        require(args.size() >= 4, QStringLiteral("settle DUMP"));
        upload(*app.store());
        say(QStringLiteral("uploaded"));
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        passUntilSent(20, [&] { return accountUnsent(*app.store()); });
        // The customers as the backend holds them now, with what this till owes on top (nothing).
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllDirect(QStringLiteral("community"), context));
        app.store()->flush();
        writeDump(*app.store(), args.at(3));
        say(QStringLiteral("settled"));
    }
    if (mode == QLatin1String("void")) {
        require(args.size() >= 5, QStringLiteral("void SALE DUMP"));
        upload(*app.store());
        say(QStringLiteral("uploaded"));
        TillScreen* till = tillWithItsBasket(app, 10000);
        const auto sold = service<BasketBloc>().basketByGuid(args.at(3));
        require(sold != nullptr, QStringLiteral("no sale ") + args.at(3));
        // A sale the last run was stopped before voiding still stands: the cashier voids it again.
        if (sold->status == std::optional<qint64>(3)) {
            voidWithItemsBack(till, sold);
            say(QStringLiteral("voided"));
        }
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        sendWhatWaits(*app.store());
        app.store()->flush();
        writeDump(*app.store(), args.at(4));
        say(QStringLiteral("settled"));
    }
    app.store()->flush();
    // The journal's file as this run leaves it, for the next start to find.
    writeJournal().waitUntilWritten();
    say(QStringLiteral("done"));
    // Left without the teardown: the crash test cares about what is on the disk, not the exit.
    _exit(0);
}
