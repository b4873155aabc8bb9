// History on the real application against the stand-in: pressed the moment the main screen shows
// after a start, it shows its frame at once, lists the till's sales and opens a sale's page with its
// items; left while it is still being made, it leaves cleanly; a sale made after it was first
// opened is listed when it is opened again; a void whose items back cannot be stored says so and
// leaves the sale as it was.

#include "../e2e/e2e_fixture.h"
#include "../pdfs/pdf_readers.h"

#include "../e2e/send_what_waits.h"
#include "../e2e/till_money_helpers.h"
#include "blocs/basket_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/tender_bloc.h"
#include "components/v_avatar.h"
#include "components/v_back_icon.h"
#include "components/v_question_dialog.h"
#include "components/v_table_sales.h"
#include "components/v_toast_service.h"
#include "models/permission.h"
#include "models/user_permission.h"
#include "output/pdfs/pdf_mobile.h"
#include "screens/history/sale_actions.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/history/sales_history_screen.h"
#include "screens/payments/email_receipt_screen.h"
#include "screens/till/till_dialog.h"
#include "store/box.h"
#include "support/failing_box_file.h"
#include "support/person.h"
#include "sync/retrieval_utility.h"

#include <QDir>

using namespace e2e;

namespace {

SalesHistoryScreen* shownHistory(QWidget* window)
{
    for (SalesHistoryScreen* history : window->findChildren<SalesHistoryScreen*>()) {
        if (history->isVisible())
            return history;
    }
    return nullptr;
}

// The document numbers the table lists, as shown in its first column.
QStringList listedNumbers(SalesHistoryScreen* history)
{
    QStringList numbers;
    if (!history->table())
        return numbers;
    const QAbstractItemModel* model = history->table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        numbers << model->index(row, 0).data(Qt::DisplayRole).toString();
    return numbers;
}

// The row that shows the sale's document number, or -1.
int rowOf(SalesHistoryScreen* history, const std::shared_ptr<Basket>& sale)
{
    const QString number = sale->documentNumber.value_or(QString());
    const QStringList numbers = listedNumbers(history);
    for (int row = 0; row < numbers.size(); ++row) {
        if (!number.isEmpty() && numbers[row].contains(number))
            return row;
    }
    return -1;
}

bool lists(SalesHistoryScreen* history, const std::shared_ptr<Basket>& sale)
{
    return rowOf(history, sale) >= 0;
}

// The "Sale Date" the table shows on the sale's row.
QString listedDate(SalesHistoryScreen* history, const std::shared_ptr<Basket>& sale)
{
    const int row = rowOf(history, sale);
    if (row < 0)
        return {};
    const QAbstractItemModel* model = history->table()->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Sale Date"))
            return model->index(row, column).data(Qt::DisplayRole).toString();
    }
    return {};
}

// History opened from the bar, built, listing every one of the sales.
SalesHistoryScreen* openHistoryListing(SaleWorld& world, const std::vector<std::shared_ptr<Basket>>& sales)
{
    // As a person would, waits for a notice or a closing page that covers the tab to go.
    if (!waitUntil([&] { return person::press(world.window(), QStringLiteral("History")); }, 10000))
        return nullptr;
    SalesHistoryScreen* history = nullptr;
    const bool ready = waitUntil(
        [&] {
            if (!(history = shownHistory(world.window())) || !history->isBuilt())
                return false;
            return std::all_of(sales.begin(), sales.end(), [&](const auto& sale) { return lists(history, sale); });
        },
        15000);
    return ready ? history : nullptr;
}

QString madeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd' at 'HH:mm:ss"));
}

// The till's clock and the stand-in's for one test, put back when it ends.
struct MovedClocks
{
    explicit MovedClocks(SaleWorld& world)
        : world(world)
    { }
    ~MovedClocks()
    {
        BasketBloc::setClock({});
        world.backend->setClock({});
    }
    void at(const QDateTime& till, const QDateTime& backend)
    {
        BasketBloc::setClock([till] { return till; });
        world.backend->setClock([backend] { return backend; });
    }
    SaleWorld& world;
};

// Where the screen's title "History" stands in the window: its label's area, in which the text
// is drawn centred.
QRect titlePlace(SalesHistoryScreen* history)
{
    for (QLabel* label : history->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("History") && label->isVisible())
            return QRect(label->mapTo(history->window(), QPoint(0, 0)), label->size());
    }
    return {};
}

// Until the list is shown, every turn shows the frame saying that it loads, its title where it
// stays: never an empty panel, never a count that is not the list's. The turns it took, or -1
// when it was never built. With TUVANE_SCREENSHOTS, a picture of each turn.
int turnsUntilBuilt(SalesHistoryScreen* history, QString* wrong)
{
    QPointer<SalesHistoryScreen> alive(history);
    QElapsedTimer waited;
    waited.start();
    int turns = 0;
    QList<QRect> places;
    const QString pictures = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    while (alive && !alive->isBuilt() && waited.elapsed() < 10000) {
        if (alive->countText() != QLatin1String("Loading Transactions...") || alive->showsEmptyPanel())
            *wrong
                = alive->countText() + (alive->showsEmptyPanel() ? QStringLiteral(" with the empty panel") : QString());
        // Laid out as the turn's paint would show it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        places << titlePlace(alive);
        if (!pictures.isEmpty()) {
            QDir().mkpath(pictures);
            alive->window()->grab().save(pictures + QStringLiteral("/history_turn_%1.png").arg(turns));
        }
        QCoreApplication::processEvents();
        ++turns;
    }
    if (!alive || !alive->isBuilt())
        return -1;
    const QRect built = titlePlace(alive);
    for (const QRect& place : places) {
        if (place.center() != built.center())
            *wrong = QStringLiteral("the title moved from (%1, %2) to (%3, %4)")
                         .arg(place.center().x())
                         .arg(place.center().y())
                         .arg(built.center().x())
                         .arg(built.center().y());
    }
    return turns;
}

// The titles of the toasts shown over the window.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

QString invoiceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? pdf_readers::PdfFile(file.readAll()).text() : QString();
}

bool fails(const char* step)
{
    qWarning("the void stopped: %s", step);
    return false;
}

// From the sale's page: Void, its confirmation, then "Yes, return items"; true once the question
// has gone.
bool voidWithItemsBack(SaleWorld& world, const std::shared_ptr<Basket>& sold)
{
    QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
    if (!detail || !waitUntil([&] { return detail->actionNames().contains(QStringLiteral("Void")); }, 10000))
        return fails("no Void on the sale's page");
    detail->runAction(QStringLiteral("Void"));
    TillDialog* confirm = nullptr;
    if (!waitUntil([&] { return (confirm = TillDialog::topOf(world.till())) != nullptr; }, 10000)
        || !person::press(confirm, QStringLiteral("Void")))
        return fails("no confirmation to press");
    TillDialog* question = nullptr;
    if (!waitUntil([&] { return (question = TillDialog::topOf(world.till())) && question != confirm; }, 10000)
        || !person::press(question, QStringLiteral("Yes, return items")))
        return fails("no question of the items");
    const QPointer<TillDialog> asked(question);
    const bool gone = waitUntil([&] { return !asked || !asked->isVisible(); }, 10000);
    if (!gone)
        fails("the question stays");
    if (detail)
        detail->close_();
    return gone;
}

std::optional<double> espressoOnHand()
{
    const auto record
        = service<OnhandBloc>().onhandOf(QStringLiteral("demo-site-0001"), QStringLiteral("demo-product-espresso"));
    return record ? record->onhandQty : std::nullopt;
}

} // namespace

class TestHistoryApp : public QObject
{
    Q_OBJECT

private slots:
    // A discounted, tipped sale: its page marks the Discount and Tip rows with their icons, and a
    // click on Print prints and says so. Refunded, its page keeps every button where it was, so the
    // same click prints again and opens no e-mail.
    void theSalePagesButtonsStayWhereTheyWere()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
        QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("15.00"));
        world.till()->basketPanel()->model().applyDiscountText(QStringLiteral("0"), DiscountMode::percentage);
        world.till()->basketPanel()->setDiscountText(QStringLiteral("10"));
        world.till()->basketPanel()->setTipText(QStringLiteral("5"));
        // 10 % off 15.00, and a tip of 5 % of it.
        QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("14.25"));
        QString failed;
        const auto sold = world.sell({}, {{"Cash", ""}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        const QString guid = sold->guid.value_or(QString());
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 10000);
        const QString number = sold->documentNumber.value_or(QString());

        const auto printOnThePage = [&](QPointer<SaleDetailScreen>& detail, const QPoint& at) -> QString {
            const int jobsBefore = int(world.printer().jobs().size());
            // The click lands on whatever stands there now.
            QWidget* window = detail->window();
            QWidget* under = window->childAt(at);
            if (!under)
                return QStringLiteral("nothing under the pointer");
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, at));
            if (!waitUntil([&] { return int(world.printer().jobs().size()) > jobsBefore; }, 10000))
                return QStringLiteral("nothing was printed");
            const QString slip = PrinterSim::renderText(world.printer().jobs().last());
            if (!slip.contains(number))
                return QStringLiteral("another slip: ") + slip;
            if (!waitUntil(
                    [&] { return toastTitles(world.window()).contains(QStringLiteral("Receipt Printed")); }, 5000))
                return QStringLiteral("no word of it: ") + toastTitles(world.window()).join(QStringLiteral(", "));
            if (world.window()->findChild<EmailReceiptScreen*>())
                return QStringLiteral("an e-mail opened");
            return {};
        };

        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        QVERIFY(detail);
        QTRY_VERIFY(detail->actionNames().contains(QStringLiteral("Refund")));
        QVERIFY2(detail->summaryRows().contains(QStringLiteral("Discount: -1.50"))
                && detail->summaryRows().contains(QStringLiteral("Tip: 0.75")),
            qPrintable(detail->summaryRows().join(QStringLiteral("|"))));
        for (const char* icon : {"discountIcon", "tipIcon"}) {
            auto* mark = detail->findChild<QLabel*>(QLatin1String(icon));
            QVERIFY2(mark && mark->isVisible() && !mark->pixmap().isNull(), icon);
        }
        // The shown button: a header made again leaves the last one hidden until it goes.
        const auto placeOf = [&](const char* name) {
            const QList<QWidget*> found
                = detail ? detail->findChildren<QWidget*>(QLatin1String(name)) : QList<QWidget*>();
            for (QWidget* button : found) {
                if (button->isVisible())
                    return QRect(button->mapTo(button->window(), QPoint(0, 0)), button->size());
            }
            return QRect();
        };
        QTRY_VERIFY(placeOf("Print").isValid() && placeOf("Email").isValid());
        const QRect print = placeOf("Print");
        const QRect email = placeOf("Email");
        QString missed = printOnThePage(detail, print.center());
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        detail->close_();
        QTRY_VERIFY(!detail);

        QVERIFY(openRefund(world, sold));
        const auto refund = world.pay({{"Cash", ""}}, &failed);
        QVERIFY2(refund, qPrintable(failed));
        QTRY_COMPARE_WITH_TIMEOUT(world.held(refund->guid.value_or(QString())).status, QStringLiteral("3"), 10000);
        QTest::qWait(600);
        detail = SaleDetailScreen::open(world.till(), sold);
        QVERIFY(detail);
        QTRY_VERIFY(!detail->actionNames().isEmpty());
        QTest::qWait(200);
        QVERIFY2(!detail->actionNames().contains(QStringLiteral("Refund")),
            qPrintable(detail->actionNames().join(QStringLiteral(", "))));
        QTRY_COMPARE(placeOf("Print"), print);
        QTRY_COMPARE(placeOf("Email"), email);
        missed = printOnThePage(detail, print.center());
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        // A reprint is the till's own business: the stand-in holds the one sale and its refund.
        QCOMPARE(world.backend.backend().appliedCount(QStringLiteral("sale"), guid), 1);
        detail->close_();
    }

    // Two sales, a refund of the first made from its page in History, and a sale after it: each
    // takes the till's next number, one past the sales its box held as it was paid (or past the last
    // number, were that higher); the stand-in holds each once under that number, and History lists
    // each once.
    void salesAndARefundFromHistoryAreNumberedInTurn()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        const auto salesHeld = [] {
            qint64 count = 0;
            for (const auto& basket : localStore().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
                count += basket->status == BasketStatus::sale ? 1 : 0;
            return count;
        };
        const auto runningNumber = [](const std::shared_ptr<Basket>& basket) {
            return basket->documentNumber.value_or(QString()).section(QLatin1Char('-'), -1).toLongLong();
        };
        std::vector<std::shared_ptr<Basket>> paid;
        std::vector<qint64> expected;
        QString failed;
        const auto pay = [&](const QStringList& codes) {
            for (const QString& code : codes) {
                if (!world.scan(code))
                    return false;
            }
            const qint64 last = expected.empty() ? 0 : expected.back();
            expected.push_back(std::max(salesHeld(), last) + 1);
            const auto sold = world.pay({{QStringLiteral("Cash"), QString()}}, &failed);
            if (sold)
                paid.push_back(sold);
            return bool(sold);
        };
        QVERIFY2(pay({QString::fromLatin1(kEspressoBarcode)}), qPrintable(failed));
        QVERIFY2(pay({QString::fromLatin1(kEspressoBarcode), QStringLiteral("6001234000028")}), qPrintable(failed));

        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        SalesHistoryScreen* history = nullptr;
        QTRY_VERIFY((history = shownHistory(world.window())) && history->isBuilt() && lists(history, paid[0]));
        QVERIFY(
            person::detail::clickRow(history->table(), history->table()->model()->index(rowOf(history, paid[0]), 0)));
        SaleDetailScreen* detail = nullptr;
        QTRY_VERIFY((detail = SaleDetailScreen::shownOver(world.window())) && detail->areLinesRead());
        QTRY_VERIFY(detail->actionNames().contains(QStringLiteral("Refund")));
        QWidget* refundButton = nullptr;
        for (QWidget* button : detail->findChildren<QWidget*>(QStringLiteral("Refund"))) {
            if (button->isVisible())
                refundButton = button;
        }
        QVERIFY(refundButton);
        QVERIFY(person::click(refundButton));
        // Whatever the refund asks is answered as a cashier would, until the till holds it.
        QPointer<QWidget> answered;
        QVERIFY(waitUntil(
            [&] {
                const auto shown = world.basket();
                if (shown && shown->originalGuid == paid[0]->guid)
                    return true;
                QWidget* question = VQuestionDialog::topOf(world.window());
                if (!question)
                    question = TillDialog::topOf(world.window());
                if (question && question != answered) {
                    for (const char* answer : {"Continue", "Yes"}) {
                        if (person::press(question, QString::fromLatin1(answer))) {
                            answered = question;
                            break;
                        }
                    }
                }
                return false;
            },
            15000));
        QVERIFY2(pay({}), qPrintable(failed));
        QCOMPARE(paid.back()->originalGuid, paid[0]->guid);
        QVERIFY2(pay({QString::fromLatin1(kEspressoBarcode)}), qPrintable(failed));

        QSet<QString> numbers;
        for (std::size_t i = 0; i < paid.size(); ++i) {
            const QString number = paid[i]->documentNumber.value_or(QString());
            QCOMPARE(runningNumber(paid[i]), expected[i]);
            QCOMPARE(number.section(QLatin1Char('-'), 0, 1),
                paid[0]->documentNumber.value_or(QString()).section(QLatin1Char('-'), 0, 1));
            QVERIFY2(!numbers.contains(number), qPrintable(number));
            numbers.insert(number);
        }
        // The stand-in holds each once, as the sale it is, under the till's number.
        for (const auto& sold : paid) {
            const QString guid = sold->guid.value_or(QString());
            QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 10000);
            QStringList held;
            for (const auto& record : world.backend->records(QStringLiteral("/baskets"))) {
                if (jsonText(record, "guid") == guid)
                    held << jsonText(record, "document_number");
            }
            QCOMPARE(held, QStringList {sold->documentNumber.value_or(QString())});
        }
        // History, opened again, lists each number once.
        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        QTRY_VERIFY((history = shownHistory(world.window())) && history->isBuilt() && lists(history, paid.back()));
        const QStringList listed = listedNumbers(history);
        for (const QString& number : numbers)
            QCOMPARE(listed.filter(number).size(), 1);
    }

    // Harbour Cafe, whose contact is Sam Harbour, buys on account: the slip, the sale page and the
    // tax invoice name the customer and its account "Harbour Cafe", and the stand-in holds the
    // sale on the cafe's account.
    void anAccountSaleNamesItsCustomerAlike()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
        QVERIFY(person::pickRow(world.till()->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe")));
        QTRY_COMPARE(world.basket()->communityGuid, std::optional<QString>(QStringLiteral("demo-customer-cafe")));
        QString failed;
        const auto sold = world.pay({{"Account", ""}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        const QString guid = sold->guid.value_or(QString());
        QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, guid), QStringList {QStringLiteral("Account 22.5")}, 10000);
        const auto heldCustomer = [&] {
            QString held;
            for (const auto& record : world.backend->records(QStringLiteral("/baskets"))) {
                if (jsonText(record, "guid") == guid)
                    held = jsonText(record, "community_guid");
            }
            return held;
        };
        QTRY_COMPARE_WITH_TIMEOUT(heldCustomer(), QStringLiteral("demo-customer-cafe"), 10000);

        const QString slip = PrinterSim::renderText(world.printer().jobs().last());
        for (const char* line : {"Customer: Harbour Cafe", "Account (Harbour Cafe) Tendered: 22.50"})
            QVERIFY2(slip.contains(QLatin1String(line)), qPrintable(slip));

        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        QVERIFY(detail);
        QTRY_VERIFY(detail->summaryRows().contains(QStringLiteral("Customer: Harbour Cafe")));
        auto* avatar = detail->findChild<VAvatar*>(QStringLiteral("customerAvatar"));
        QVERIFY(avatar);
        QCOMPARE(avatar->initials(), QStringLiteral("HC"));

        // Without a printer, Print opens the tax invoice.
        QTemporaryDir documents;
        FakeFolders folders;
        folders.documents = documents.path();
        FakeFileOpener opener;
        SaleActions::setDocumentOutput(PdfOutput {&folders, &opener});
        auto restore = qScopeGuard([] { SaleActions::setDocumentOutput(std::nullopt); });
        world.store().box(QStringLiteral("receiptPrinterBox"))->clear();
        QTRY_VERIFY(detail && detail->actionNames().contains(QStringLiteral("Print")));
        QWidget* print = detail->findChild<QWidget*>(QStringLiteral("Print"));
        QVERIFY(print && print->isVisible());
        QTest::mouseClick(print, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !opener.openedWithDefault.isEmpty(); }, 15000));
        const QString invoice = pdf_readers::squeezed(invoiceText(opener.openedWithDefault.last()));
        QVERIFY2(invoice.contains(QStringLiteral("Account (Harbour Cafe) Tendered")), qPrintable(invoice));
        QVERIFY2(!invoice.contains(QStringLiteral("Account (Sam Harbour)")), qPrintable(invoice));
        detail->close_();
    }

    // On a narrow window the actions are one menu: "Print" then "Email" for a user who may reprint;
    // the right taken away, the menu loses both at once, the page still shown.
    void theNarrowMenuOffersEmailWithTheReprintRight()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QString failed;
        const auto sold = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "30"}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        world.window()->resize(700, 700);
        QTRY_VERIFY(world.window()->width() < 720);
        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        QVERIFY(detail);
        QTRY_VERIFY(detail->findChild<QWidget*>(QStringLiteral("saleActionsMenu")));
        QTRY_COMPARE(detail->actionNames().mid(0, 2), (QStringList {"Print", "Email"}));
        QVERIFY(!detail->findChild<QWidget*>(QStringLiteral("Email")));

        QString reprint;
        for (const auto& permission : world.store().box(QStringLiteral("permissionBox"))->valuesAs<Permission>()) {
            if (permission->name == QLatin1String("Allow Reprint"))
                reprint = permission->guid.value_or(QString());
        }
        QVERIFY(!reprint.isEmpty());
        for (const auto& grant : world.store().box(QStringLiteral("userPermissionBox"))->valuesAs<UserPermission>()) {
            if (grant->permissionGuid == reprint)
                grant->delete_();
        }
        QTRY_VERIFY2(!detail->actionNames().contains(QStringLiteral("Email")),
            qPrintable(detail->actionNames().join(QStringLiteral(", "))));
        QVERIFY(!detail->actionNames().contains(QStringLiteral("Print")));
        QVERIFY(detail->actionNames().contains(QStringLiteral("Void")));
        detail->close_();
        world.window()->resize(1280, 800);
    }

    void historyPressedAtTheStartListsTheSalesAndOpensOne()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QString failed;
        const auto first = world.sell(
            {QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QStringLiteral("50")}}, &failed);
        QVERIFY2(first, qPrintable(failed));
        const auto second = world.sell({QString::fromLatin1(kEspressoBarcode), QStringLiteral("6001234000028")},
            {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(second, qPrintable(failed));
        // What History lists once shown: the till's sales at its site.
        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        SalesHistoryScreen* history = nullptr;
        QTRY_VERIFY((history = shownHistory(world.window())) && history->isBuilt()
            && history->countText().startsWith(QLatin1String("Count: ")));
        const QString countBefore = history->countText();
        QTRY_VERIFY(lists(history, first) && lists(history, second));
        QVERIFY(person::click(history->findChild<VBackIcon*>()));
        QTRY_VERIFY(!shownHistory(world.window()));

        // A start: History pressed the moment the main screen shows, while the store is still read.
        QVERIFY(world.restart());
        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        history = shownHistory(world.window());
        QVERIFY2(history, "the tap did not show History at once");
        QString wrong;
        QVERIFY(turnsUntilBuilt(history, &wrong) >= 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QTRY_COMPARE(history->countText(), countBefore);
        QTRY_VERIFY(lists(history, first) && lists(history, second));

        // The first sale's page, with its item.
        const int row = rowOf(history, first);
        QVERIFY(row >= 0);
        QVERIFY(person::detail::clickRow(history->table(), history->table()->model()->index(row, 0)));
        SaleDetailScreen* detail = nullptr;
        QTRY_VERIFY((detail = SaleDetailScreen::shownOver(world.window())) && detail->areLinesRead());
        QTRY_COMPARE(detail->lineTitles().size(), 1);
        QVERIFY2(
            detail->lineTitles().first().contains(QLatin1String("Espresso")), qPrintable(detail->lineTitles().first()));
    }

    // A sale parked in the evening and paid the next morning, and one made offline before midnight
    // and sent after it: History lists and dates each when it was paid, on this till and on another
    // that downloads them, and the stand-in's later dates of them move neither.
    void aSaleIsListedAndDatedWhenItWasPaid()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        MovedClocks clocks(world);
        const QDate today = QDate::currentDate();
        const QDateTime parkedAt(today.addDays(-1), QTime(20, 0, 5));
        const QDateTime offlineAt(today.addDays(-1), QTime(23, 58, 30));
        const QDateTime sentAt(today, QTime(0, 3, 10));
        const QDateTime paidAt(today, QTime(9, 15, 20));
        VTillBasket* panel = world.till()->basketPanel();

        const auto parked = world.basket();
        QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
        clocks.at(parkedAt, parkedAt);
        QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
        TillDialog* asked = nullptr;
        QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
        QVERIFY(
            person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 4")));
        QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
        QTRY_VERIFY_WITH_TIMEOUT(parked->status == std::optional<qint64>(2) && parked->isSynced, 10000);

        QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
        QVERIFY(world.backend->setRefusingConnections(true));
        clocks.at(offlineAt, offlineAt);
        QString failed;
        const auto offline
            = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(offline, qPrintable(failed));
        clocks.at(sentAt, sentAt);
        sendWhatWaits(world);
        QTRY_COMPARE_WITH_TIMEOUT(world.held(*offline->guid).status, QStringLiteral("3"), 10000);

        clocks.at(paidAt, paidAt.addSecs(2));
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = panel->control(QStringLiteral("storeSale"))) && picker->isVisible());
        QVERIFY(person::pickRow(picker, storedSaleLabel(*parked)));
        QTRY_VERIFY(world.basket() == parked && parked->status == std::optional<qint64>(1));
        TillPaymentScreen* payment = world.openPayment();
        QVERIFY(payment && SaleWorld::choose(payment, {{"Cash", ""}}));
        TillPaymentCompleteScreen* complete = world.complete(payment);
        QVERIFY(complete);
        QVERIFY(world.done(complete, parked));
        QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(world.held(*parked->guid).status, QStringLiteral("3"), 10000);
        // What the stand-in holds: each dated when it was made, though applied later.
        QCOMPARE(jsonText(*heldBasket(world, *parked->guid), "created_at"),
            QLocale::c().toString(paidAt, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT"));
        QCOMPARE(jsonText(*heldBasket(world, *offline->guid), "created_at"),
            QLocale::c().toString(offlineAt, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT"));

        const auto checkHistory = [&](const char* where) {
            SalesHistoryScreen* history = openHistoryListing(world, {parked, offline});
            QVERIFY2(history, where);
            QCOMPARE(listedDate(history, parked), madeText(paidAt));
            QCOMPARE(listedDate(history, offline), madeText(offlineAt));
            // Newest first: the one paid this morning above the one made last night.
            QVERIFY2(rowOf(history, parked) < rowOf(history, offline), where);
            // Its page says the day it was paid.
            QVERIFY(person::detail::clickRow(
                history->table(), history->table()->model()->index(rowOf(history, parked), 0)));
            SaleDetailScreen* detail = nullptr;
            QTRY_VERIFY((detail = SaleDetailScreen::shownOver(world.window())) && detail->areLinesRead());
            QStringList texts;
            for (QLabel* label : detail->findChildren<QLabel*>())
                texts << label->text();
            QVERIFY2(texts.contains(madeText(paidAt)), qPrintable(texts.join(QLatin1Char('|'))));
            detail->close_();
        };
        checkHistory("this till");

        // Another till of the shop downloads both, with the stand-in's own dates of its writes.
        QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Store")));
        const auto there
            = [&](const std::shared_ptr<Basket>& sale) { return service<BasketBloc>().basketByGuid(*sale->guid); };
        QTRY_VERIFY_WITH_TIMEOUT(there(parked) && there(offline), 20000);
        const auto parkedThere = there(parked);
        const auto offlineThere = there(offline);
        QVERIFY(!offlineThere->madeAt.isValid());
        SalesHistoryScreen* history = openHistoryListing(world, {parkedThere, offlineThere});
        QVERIFY(history);
        QCOMPARE(listedDate(history, parkedThere), madeText(paidAt));
        QCOMPARE(listedDate(history, offlineThere), madeText(offlineAt));
        QVERIFY(rowOf(history, parkedThere) < rowOf(history, offlineThere));
    }

    // A sale made after History was opened and left is listed when it is opened again; and History
    // left by its back arrow before it is all made leaves nothing behind that runs on.
    void aSaleMadeAfterHistoryWasOpenedIsListed()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QString failed;
        const auto before
            = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(before, qPrintable(failed));

        // Pressed and left at once, while its list is still being made.
        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        QPointer<SalesHistoryScreen> left = shownHistory(world.window());
        QVERIFY(left);
        QVERIFY(!left->isBuilt());
        QVERIFY(person::click(left->findChild<VBackIcon*>()));
        QTRY_VERIFY(!left);
        QVERIFY(world.backToTheTill());

        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        SalesHistoryScreen* history = nullptr;
        QTRY_VERIFY((history = shownHistory(world.window())) && history->isBuilt() && lists(history, before));
        const int countBefore = history->countText().mid(QStringLiteral("Count: ").size()).toInt();
        QVERIFY(countBefore >= 1);
        QVERIFY(person::click(history->findChild<VBackIcon*>()));
        QTRY_VERIFY(!shownHistory(world.window()));

        const auto after
            = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(after, qPrintable(failed));
        QVERIFY(person::press(world.window(), QStringLiteral("History")));
        QTRY_VERIFY((history = shownHistory(world.window())) && history->isBuilt() && lists(history, after));
        QTRY_COMPARE(history->countText(), QStringLiteral("Count: %1").arg(countBefore + 1));
        QVERIFY(lists(history, before));
        // The stand-in holds the sale that History lists.
        QTRY_COMPARE_WITH_TIMEOUT(world.held(after->guid.value_or(QString())).baskets, 1, 10000);
    }

    // The void's items back cannot be promised: the disk refuses the file that keeps what stock is
    // owed. The cashier is told, and the sale stands at the till and at the backend with its stock
    // as it was; once the disk takes the file again, the same void goes through and the espresso
    // comes back once.
    void aVoidWhoseReturnCannotBeStoredSaysSoAndLeavesTheSale()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QString failed;
        const auto sold
            = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        const QString guid = sold->guid.value_or(QString());
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 10000);
        // The sale's lines, tenders and levels all landed: a write a busy machine timed out lands
        // a while after the sale's status, and would pass for one of the steps below.
        sendWhatWaits(world);
        // The till takes the backend's level after the sale.
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
        QVERIFY(espressoOnHand().has_value());
        const double before = *espressoOnHand();
        // A folder where the file goes: nothing can be written in its place.
        const QString owed = QDir(world.store().folder()).filePath(OnhandBloc::owedStockFile());
        QFile::remove(owed);
        QVERIFY(QDir().mkdir(owed));
        world.backend->clearRequests();

        QVERIFY(voidWithItemsBack(world, sold));
        QTRY_VERIFY2(toastTitles(world.window()).contains(QStringLiteral("Void Not Stored")),
            qPrintable(toastTitles(world.window()).join(QStringLiteral(", "))));
        QCOMPARE(sold->status, std::optional<qint64>(3));
        QCOMPARE(*espressoOnHand(), before);
        QTest::qWait(300);
        QCOMPARE(world.held(guid).status, QStringLiteral("3"));
        // Nothing of the void was written: on a busy machine the till may read a sale back, which
        // changes nothing.
        for (const auto& r : world.backend->requestsTo(QStringLiteral("/baskets")))
            QCOMPARE(r.request.method, QByteArray("GET"));

        QVERIFY(QDir().rmdir(owed));
        QVERIFY(voidWithItemsBack(world, sold));
        QTRY_COMPARE(sold->status, std::optional<qint64>(4));
        QTRY_COMPARE(*espressoOnHand(), before + 1);
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("4"), 10000);
        QTest::qWait(300);
        QCOMPARE(*espressoOnHand(), before + 1);
    }

    // Only the card service can credit a card: a sale it paid (alone or beside cash) is not voided
    // from its page, and the cashier is told to refund it through the card. Nothing is booked, the
    // card service is asked nothing, the backend keeps the sale, and a reprint prints no reversal.
    // A cash sale beside it is voided as before.
    void aCardSaleIsRefusedItsVoid_data()
    {
        QTest::addColumn<QString>("cash");
        QTest::addColumn<bool>("card");
        QTest::newRow("card alone") << QString() << true;
        QTest::newRow("cash and card") << QStringLiteral("2") << true;
        QTest::newRow("cash alone") << QString() << false;
    }

    void aCardSaleIsRefusedItsVoid()
    {
        QFETCH(QString, cash);
        QFETCH(bool, card);
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QList<QPair<QString, QString>> amounts;
        if (!cash.isEmpty() || !card)
            amounts << qMakePair(QStringLiteral("Cash"), cash);
        if (card)
            amounts << qMakePair(QStringLiteral("PAX"), QString());
        QString failed;
        const auto sold = world.sell({QString::fromLatin1(kEspressoBarcode)}, amounts, &failed);
        QVERIFY2(sold, qPrintable(failed));
        const QString guid = sold->guid.value_or(QString());
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 10000);
        // The sale's lines, tenders and levels all landed: a write a busy machine timed out lands
        // a while after the sale's status, and would pass for one of the steps below.
        sendWhatWaits(world);
        const auto tendersOf = [&] {
            QStringList list;
            for (const auto& tender : service<TenderBloc>().tendersOf(guid))
                list << tender->title.value_or(QString()) + QLatin1Char(' ')
                        + QString::number(tender->amount.value_or(0), 'f', 2);
            return list;
        };
        const QStringList tendersBefore = tendersOf();
        QVERIFY(waitUntil([&] { return !world.card().receivedOf(CardSim::Kind::advice).isEmpty() || !card; }, 10000));
        QTest::qWait(200);
        const auto cardAsked = world.card().received().size();
        const int heldTenders = world.held(guid).tenders;

        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        QVERIFY(detail);
        QTRY_VERIFY(detail->actionNames().contains(QStringLiteral("Void")));
        detail->runAction(QStringLiteral("Void"));
        if (!card) {
            TillDialog* confirm = nullptr;
            QTRY_VERIFY((confirm = TillDialog::topOf(world.till())) != nullptr);
            QVERIFY(person::press(confirm, QStringLiteral("Void")));
            TillDialog* question = nullptr;
            QTRY_VERIFY((question = TillDialog::topOf(world.till())) && question != confirm);
            QVERIFY(person::press(question, QStringLiteral("No, discard items")));
            QTRY_COMPARE(sold->status, std::optional<qint64>(4));
            QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("4"), 10000);
            QCOMPARE(world.card().received().size(), cardAsked);
            // Its page and its reprinted slip say void and total nothing.
            QTRY_VERIFY(detail);
            for (const char* row : {"Subtotal: 0.00", "VAT: 0.00", "Total: 0.00"})
                QVERIFY2(
                    detail->summaryRows().contains(QLatin1String(row)), qPrintable(detail->summaryRows().join('|')));
            const int jobsBefore = int(world.printer().jobs().size());
            QTRY_VERIFY(detail && detail->actionNames().contains(QStringLiteral("Print")));
            detail->runAction(QStringLiteral("Print"));
            QTRY_VERIFY(int(world.printer().jobs().size()) > jobsBefore);
            const QString slip = PrinterSim::renderText(world.printer().jobs().last());
            for (const char* row : {"VOID", "Total Excl. = 0.00", "Total VAT   = 0.00", "Total Incl. = 0.00"})
                QVERIFY2(slip.contains(QLatin1String(row)), qPrintable(slip));
            QVERIFY2(!slip.contains(QLatin1String("TAX INVOICE")), qPrintable(slip));
            detail->close_();
            return;
        }
        QTRY_VERIFY2(toastTitles(world.window()).contains(QStringLiteral("Refund Through the Card")),
            qPrintable(toastTitles(world.window()).join(QStringLiteral(", "))));
        // Refused before the manager is called or anything is asked.
        const TillDialog* asked = TillDialog::topOf(world.till());
        QVERIFY2(!asked || asked->objectName() != QLatin1String("saleActionDialog"), "the void was asked for");
        QTest::qWait(300);
        QCOMPARE(sold->status, std::optional<qint64>(3));
        QCOMPARE(tendersOf(), tendersBefore);
        QCOMPARE(world.card().received().size(), cardAsked);
        QCOMPARE(world.held(guid).status, QStringLiteral("3"));
        QCOMPARE(world.held(guid).tenders, heldTenders);

        // The reprint: the sale and its card copies as they were, no reversal.
        const int jobsBefore = int(world.printer().jobs().size());
        QVERIFY(detail);
        detail->runAction(QStringLiteral("Print"));
        QTRY_VERIFY(int(world.printer().jobs().size()) > jobsBefore);
        const QString slip = PrinterSim::renderText(world.printer().jobs().last());
        QVERIFY2(slip.contains(QLatin1String("PURCHASE")), qPrintable(slip));
        QVERIFY2(!slip.contains(QLatin1String("REVERSAL")), qPrintable(slip));
        detail->close_();
    }

    // The void is refused half way: the sale's lines are written with their prices at nothing, then
    // the disk refuses the sale's own record. What was written is taken back: the cashier is told,
    // the sale stands with its lines at their prices and no reversal, here, after a restart and at
    // the backend, and its items stay sold; the disk mended, the same void goes through once.
    void aVoidRefusedHalfWayTakesBackWhatItWrote()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        QString failed;
        const auto sold
            = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        const QString guid = sold->guid.value_or(QString());
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 10000);
        // The sale's lines, tenders and levels all landed: a write a busy machine timed out lands
        // a while after the sale's status, and would pass for one of the steps below.
        sendWhatWaits(world);
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
        QVERIFY(espressoOnHand().has_value());
        const double before = *espressoOnHand();
        const auto pricesOf = [&] {
            QStringList prices;
            for (const auto& line : service<BasketBloc>().linesOf(*sold))
                prices << QString::number(line->sell.value_or(-1.0), 'f', 2);
            return prices;
        };
        const QStringList prices = pricesOf();
        QVERIFY(!prices.isEmpty() && !prices.contains(QStringLiteral("0.00")));
        const int tendersBefore = int(service<TenderBloc>().tendersOf(guid).size());
        world.backend->clearRequests();
        {
            FailingBoxFile broken(world.store().folder() + QStringLiteral("/basketbox.box"));
            QVERIFY(broken.isArmed());
            QVERIFY(voidWithItemsBack(world, sold));
            QTRY_VERIFY2(toastTitles(world.window()).contains(QStringLiteral("Void Not Stored")),
                qPrintable(toastTitles(world.window()).join(QStringLiteral(", "))));
        }
        QCOMPARE(sold->status, std::optional<qint64>(3));
        QCOMPARE(pricesOf(), prices);
        QCOMPARE(int(service<TenderBloc>().tendersOf(guid).size()), tendersBefore);
        QCOMPARE(*espressoOnHand(), before);
        QVERIFY(service<OnhandBloc>().returnsDue().isEmpty());
        QTest::qWait(300);
        // Nothing of the void is written through: the sale page only reads its lines.
        for (const char* path : {"/baskets", "/basketlines", "/tenders"}) {
            for (const auto& request : world.backend->requestsTo(QString::fromLatin1(path)))
                QVERIFY2(request.request.method == "GET", path);
        }
        QCOMPARE(world.held(guid).status, QStringLiteral("3"));

        // What the disk holds after a restart is the sale as it stood.
        QVERIFY(world.restart());
        const auto stored = service<BasketBloc>().basketByGuid(guid);
        QVERIFY(stored);
        QCOMPARE(stored->status, std::optional<qint64>(3));
        QStringList storedPrices;
        for (const auto& line : service<BasketBloc>().linesOf(*stored))
            storedPrices << QString::number(line->sell.value_or(-1.0), 'f', 2);
        QCOMPARE(storedPrices, prices);
        QCOMPARE(int(service<TenderBloc>().tendersOf(guid).size()), tendersBefore);

        QVERIFY(voidWithItemsBack(world, stored));
        QTRY_COMPARE(stored->status, std::optional<qint64>(4));
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("4"), 10000);
        QTRY_COMPARE(*espressoOnHand(), before + 1);
        QTest::qWait(300);
        QCOMPARE(*espressoOnHand(), before + 1);
    }
};

QTEST_MAIN(TestHistoryApp)
#include "test_history_app.moc"
