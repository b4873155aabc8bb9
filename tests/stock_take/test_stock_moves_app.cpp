// Stock that moves on the till while the backend moves it too, on the whole application against
// the stand-in: a void's items back made offline while another till sells, a count completed while
// a sale of this till has not reached the backend, and a run of random sales, voids and counts.
// After each, the till, the stand-in and the test's own ledger hold one figure, every sale and
// count was applied once, and the Item Audit's opening balance and movements give its closing
// balance, which is the stock on hand.

#include "../e2e/e2e_fixture.h"
#include "../e2e/send_what_waits.h"
#include "../e2e/stock_take_steps.h"
#include "../support/person.h"

#include "app/bar_services.h"
#include "app/main_screen.h"
#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "backend/detached_task.h"
#include "backend/in_flight.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "blocs/basket_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/stock_take_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_textfield_qty.h"
#include "components/v_toast_service.h"
#include "flows/products/product_table_model.h"
#include "flows/reports/report_utility.h"
#include "flows/reports/report_values.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/onhand.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "rules/price_math.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "screens/products/products_manage.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/till/till_dialog.h"
#include "sync/retrieval_utility.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

using namespace e2e;

namespace {

const QString kSite = QStringLiteral("demo-site-0001");
const QString kEspresso = QStringLiteral("demo-product-espresso");

double backendOnhand(DevBackend& backend, const QString& product)
{
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == kSite && jsonText(record, "pguid") == product)
            return jsonText(record, "onhand").toDouble();
    }
    return 0;
}

std::optional<double> tillOnhand(const QString& product)
{
    const auto record = service<OnhandBloc>().onhandOf(kSite, product);
    return record ? record->onhandQty : std::nullopt;
}

// Another till of the site sells straight to the backend: its line, then its completed basket.
bool anotherTillSells(const QString& product, double qty)
{
    const QString basketGuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const BasketLine line(BasketLineFields {.guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .basketGuid = basketGuid,
        .lineNumber = 1,
        .productGuid = product,
        .qty = qty,
        .cost = 10.0,
        .sell = 25.0,
        .discount = 0.0,
        .discountPercentage = 0.0,
        .vat = 15.0});
    const Basket basket(BasketFields {.guid = basketGuid,
        .sguid = kSite,
        .status = 3,
        .excl = 21.74 * qty,
        .vat = 3.26 * qty,
        .incl = 25.0 * qty,
        .createdAt = QDateTime::currentDateTime()});
    auto client = createPerformanceHttpClient();
    const FormFields lineForm = BasketBloc::basketLineForm(line, basketGuid);
    const WriteResult sentLine
        = awaitTask(writeThrough(*client, WriteVerb::post, QStringLiteral("/basketlines"), lineForm));
    const FormFields basketForm = BasketBloc::basketForm(basket);
    const WriteResult sentBasket
        = awaitTask(writeThrough(*client, WriteVerb::post, QStringLiteral("/baskets"), basketForm));
    return sentLine.succeeded && sentBasket.succeeded;
}

// What moved the stand-in's stock of the product, in order, to find the step behind a difference.
QString movesOf(DevBackend& backend, const QString& product)
{
    QStringList out;
    for (const DevBackend::StockMove& move : backend.stockMoves()) {
        if (move.product == product && move.site == kSite)
            out << QStringLiteral("%1 %2").arg(move.cause).arg(move.delta);
    }
    // The sales writes the stand-in received, in order.
    for (const auto& recorded : backend.requests()) {
        if (recorded.request.path == QLatin1String("/baskets")
            || recorded.request.path == QLatin1String("/basketlines"))
            out << QStringLiteral("%1 %2 %3")
                       .arg(QString::fromLatin1(recorded.request.method), recorded.request.path,
                           formGuid(recorded.form));
    }
    return out.join(QStringLiteral(", "));
}

// The levels this till posted to "/onhand" for the product, in order.
QStringList postedLevelsOf(BackendFixture& backend, const QString& product)
{
    QStringList levels;
    for (const auto& request : backend.allRequestsTo(QStringLiteral("/onhand"))) {
        if (request.request.method != "POST")
            continue;
        QString posted;
        QString level;
        for (const auto& [key, value] : request.form) {
            if (key == QLatin1String("pguid"))
                posted = value;
            else if (key == QLatin1String("onhand"))
                level = value;
        }
        if (posted == product)
            levels << level;
    }
    return levels;
}

// Sells the espresso, scanned once per unit with the focus where the till left it, paid in cash.
std::shared_ptr<Basket> sellEspresso(SaleWorld& world, int units, QString* failed)
{
    for (int unit = 1; unit <= units; ++unit) {
        if (!person::scan(QString::fromLatin1(kEspressoBarcode))
            || !waitUntil(
                [&] {
                    for (const auto& line : world.lines()) {
                        if (line->productGuid == kEspresso && line->qty == std::optional<double>(unit))
                            return true;
                    }
                    return false;
                },
                10000)) {
            *failed = QStringLiteral("scan %1").arg(unit);
            return nullptr;
        }
    }
    return world.pay({{QStringLiteral("Cash"), QStringLiteral("100")}}, failed);
}

// The sale voided from its detail with the real buttons, its items back or not.
bool voidFromTheDetail(SaleWorld& world, const std::shared_ptr<Basket>& sold, bool itemsBack)
{
    QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
    if (!detail || !waitUntil([&] { return detail->actionNames().contains(QStringLiteral("Void")); }, 10000))
        return false;
    detail->runAction(QStringLiteral("Void"));
    TillDialog* confirm = nullptr;
    if (!waitUntil([&] { return (confirm = TillDialog::topOf(world.till())) != nullptr; }, 10000)
        || !person::press(confirm, QStringLiteral("Void")))
        return false;
    TillDialog* question = nullptr;
    if (!waitUntil([&] { return (question = TillDialog::topOf(world.till())) && question != confirm; }, 10000)
        || !person::press(
            question, itemsBack ? QStringLiteral("Yes, return items") : QStringLiteral("No, discard items")))
        return false;
    const bool voided = waitUntil([&] { return sold->status == std::optional<qint64>(4); }, 10000);
    // The void's questions close over the sale's own page (a dialog too), which is left after them.
    const QPointer<TillDialog> asked(question);
    const bool answered = waitUntil([&] { return !asked || TillDialog::topOf(world.till()) != asked; }, 10000);
    if (detail)
        detail->close_();
    return voided && answered && waitUntil([&] { return !TillDialog::topOf(world.till()); }, 10000);
}

// The network back and no faults: what waits goes up, and the till downloads its site's stock.
void settle(SaleWorld& world)
{
    sendWhatWaits(world);
    RetrievalUtility retrieval;
    DetachedScreenContext context;
    awaitTask(retrieval.fetchAllOnhand(context));
}

// Every product of the site's Item Audit for today: opening and movements give the closing
// balance, and the closing balance is the stock on hand. Empty when all agree.
QStringList auditDisagreements(DevBackend& backend)
{
    ReportInputs inputs;
    inputs.cguid = QStringLiteral("demo-company-0001");
    inputs.sguid = kSite;
    const QDate today = backend.now().date();
    inputs.dateStart = reportStartText(today);
    inputs.dateEnd = reportEndText(today);
    ReportUtility reports;
    const ReportReply reply = awaitTask(reports.fetch(ReportKind::itemAudit, std::move(inputs)));
    if (!reply.view)
        return {QStringLiteral("no Item Audit")};
    QStringList out;
    const auto* categories = reply.view->if_contains("categories");
    if (!categories || !categories->is_array())
        return {QStringLiteral("no categories in the Item Audit")};
    for (const auto& category : categories->get_array()) {
        const auto* products = category.get_object().if_contains("products");
        for (const auto& entry : products ? products->get_array() : boost::json::array()) {
            const auto& product = entry.get_object();
            const QString name = jsonText(product, "product_name");
            const double opening = jsonText(product, "opening_balance").toDouble();
            const double closing = jsonText(product, "closing_balance").toDouble();
            const double onhand = jsonText(product, "onhand").toDouble();
            double moved = 0;
            for (const auto& movement : product.at("movements").get_array())
                moved += jsonText(movement.get_object(), "qty").toDouble();
            if (std::llround((opening + moved) * 100) != std::llround(closing * 100)
                || std::llround(closing * 100) != std::llround(onhand * 100))
                out << QStringLiteral("%1: opening %2 + moved %3, closing %4, on hand %5")
                           .arg(name)
                           .arg(opening)
                           .arg(moved)
                           .arg(closing)
                           .arg(onhand);
        }
    }
    return out;
}

// The espresso's Item Audit as the Reports tab shows it: the rows of its table (opening, each
// movement, closing) and the in-stock figure beside its name.
struct ShownAudit
{
    QStringList figures;
    QString inStock;
};

ShownAudit shownEspressoAudit(SaleWorld& world)
{
    ShownAudit shown;
    // The report's first fetch waits for the screen to settle: a moment here, not two seconds.
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    const auto restoreDelay = qScopeGuard([] { ReportScreenBase::setFirstFetchDelay(ReportScreens::firstFetchDelay); });
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* reports = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    if (!reports)
        return shown;
    reports->selectSection(ReportsScreen::movements);
    auto* group = qobject_cast<ReportsGroupScreen*>(reports->content());
    if (!group)
        return shown;
    group->selectReport(QStringLiteral("Item Audit"));
    ItemAuditScreen* audit = nullptr;
    if (!waitUntil([&] { return (audit = qobject_cast<ItemAuditScreen*>(group->reportScreen())) != nullptr; }, 10000)
        || !waitUntil([&] { return audit->hasLoadedOnce() && !audit->isLoading(); }, 15000))
        return shown;
    for (VReportTable* table : audit->tables()) {
        QWidget* section = table->parentWidget() ? table->parentWidget()->parentWidget() : nullptr;
        if (!section)
            continue;
        bool espresso = false;
        QString inStock;
        for (QLabel* label : section->findChildren<QLabel*>()) {
            espresso = espresso || label->text() == QLatin1String("Espresso");
            if (label->text().startsWith(QLatin1String("Currently in-stock: ")))
                inStock = label->text().mid(20);
        }
        if (!espresso || !shown.figures.isEmpty())
            continue;
        for (int row = 0; row < table->reportModel()->rowCount(); ++row)
            shown.figures << table->rowTexts(row).value(2);
        shown.inStock = inStock;
    }
    return shown;
}

// What of the return's post is out while the count is completed: the answer of a post that landed,
// the read of the level it goes on, or nothing but a doubt, the post having landed and its answer
// lost on the way.
enum class ReturnOut { answer, read, lost };

} // namespace

class TestStockMovesApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false")); }
    void aVoidsItemsBackMadeOfflineKeepTheBackendsSales_data();
    void aVoidsItemsBackMadeOfflineKeepTheBackendsSales();
    void aSalesItemsBackWhileTheSaleIsInDoubtNeedNoCheck();
    void aSaleVoidedWhileItIsOutNeedsNoCheck();
    void aCountCompletedBeforeASaleReachedTheBackend_data();
    void aCountCompletedBeforeASaleReachedTheBackend();
    void randomSalesVoidsAndCountsKeepOneFigure();
    void aVoidsItemsBackAndACountGoUpInOnePass();
    void aCountEndsAtItsFigureOverAnOwedReturn_data();
    void aCountEndsAtItsFigureOverAnOwedReturn();
    void aCountCompletedWhileTheReturnIsPostedHoldsIt_data();
    void aCountCompletedWhileTheReturnIsPostedHoldsIt();
    void theTillsOwnSaleLowersItsFigureAtOnce_data();
    void theTillsOwnSaleLowersItsFigureAtOnce();
    void completeWhileThePassInsertsTheTakeShowsItsOutcome();
};

void TestStockMovesApp::aVoidsItemsBackMadeOfflineKeepTheBackendsSales_data()
{
    QTest::addColumn<bool>("itemsBack");
    QTest::addColumn<bool>("replyLost");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("items back") << true << false << false;
    QTest::newRow("items back, the post's answer lost") << true << true << false;
    QTest::newRow("items back, the till started again before the network came back") << true << false << true;
    QTest::newRow("items discarded") << false << false << false;
}

// Two espressos sold, then the sale voided with the till offline. While the till cannot reach
// the backend's stock, another till sells three. When the network is back, the backend holds the
// opening less the other till's three, plus nothing else: the return laid over its level.
void TestStockMovesApp::aVoidsItemsBackMadeOfflineKeepTheBackendsSales()
{
    QFETCH(bool, itemsBack);
    QFETCH(bool, replyLost);
    QFETCH(bool, restarted);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    double ledger = backendOnhand(world.backend.backend(), kEspresso);
    QString failed;
    const auto sold = sellEspresso(world, 2, &failed);
    QVERIFY2(sold, qPrintable(failed));
    ledger -= 2;
    QVERIFY(waitUntil([&] { return backendOnhand(world.backend.backend(), kEspresso) == ledger; }, 10000));
    settle(world);
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));

    world.backend->setRefusingConnections(true);
    QVERIFY(voidFromTheDetail(world, sold, itemsBack));
    if (itemsBack)
        ledger += 2;
    // The till shows its items back at once.
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    const QString soldGuid = *sold->guid;
    if (restarted) {
        QVERIFY(world.restart());
        QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    }

    // The network comes back for everyone, but the till's stock posts do not get through yet.
    world.backend->setRefusingConnections(false);
    world.backend->setFault(QStringLiteral("/onhand"), DevBackend::statusFault(500));
    QVERIFY(anotherTillSells(kEspresso, 3));
    ledger -= 3;
    world.backend->clearFaults();
    if (replyLost) {
        // The level read goes through; the post is applied and its answer lost.
        DevBackend::Fault lost = DevBackend::fault(DevBackend::FaultKind::loseReply);
        lost.after = 1;
        lost.times = 1;
        world.backend->setFault(QStringLiteral("/onhand"), lost);
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 10000));
    }
    settle(world);
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == ledger,
        qPrintable(QStringLiteral("stand-in %1, ledger %2: %3")
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(ledger)
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    const auto record = service<OnhandBloc>().onhandOf(kSite, kEspresso);
    QVERIFY(record->isUploaded);
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 0.0);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), soldGuid), 1);
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n')));

    // The Item Audit the shop reads: from the opening balance, each movement, to a closing
    // balance that is the stock in hand.
    const ShownAudit shown = shownEspressoAudit(world);
    QVERIFY2(shown.figures.size() >= 3, qPrintable(shown.figures.join(QStringLiteral(" | "))));
    double running = shown.figures.front().toDouble();
    for (qsizetype i = 1; i + 1 < shown.figures.size(); ++i)
        running += shown.figures[i].toDouble();
    QCOMPARE(QString::number(running, 'f', 2), shown.figures.back());
    QCOMPARE(shown.figures.back(), QString::number(ledger, 'f', 2));
    QCOMPARE(shown.inStock.toDouble(), ledger);
}

// Two espressos sold: the backend takes the sale and its answer is lost, and the sale is voided with
// its items back while its writes still break off, so that the backend holds the sale and the till
// cannot tell. A level read now may or may not hold the sale; the items back go up over a level
// that does, once the sale is known to have landed. The backend ends at the books, nothing is to
// check, and the sale and the return are each applied once.
void TestStockMovesApp::aSalesItemsBackWhileTheSaleIsInDoubtNeedNoCheck()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    // A hold of two long request timeouts: the sale's own doubt is settled while it lasts.
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)});
    double ledger = backendOnhand(world.backend.backend(), kEspresso);
    DevBackend::Fault lost = DevBackend::fault(DevBackend::FaultKind::loseReply);
    lost.times = 1;
    world.backend->setFault(QStringLiteral("/baskets"), lost);
    QString failed;
    const auto sold = sellEspresso(world, 2, &failed);
    QVERIFY2(sold, qPrintable(failed));
    ledger -= 2;
    const QString soldGuid = *sold->guid;
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
    QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 10000));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), soldGuid), 1);
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), ledger);
    QVERIFY(!sold->isUploaded);
    QVERIFY(writeJournal().isMarked(QStringLiteral("/baskets"), soldGuid));

    world.backend->clearFaults();
    world.backend->setFault(QStringLiteral("/baskets"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    QVERIFY(voidFromTheDetail(world, sold, true));
    ledger += 2;
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
    QVERIFY(!sold->isUploaded);
    QVERIFY(writeJournal().isMarked(QStringLiteral("/baskets"), soldGuid));

    settle(world);
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == ledger,
        qPrintable(QStringLiteral("stand-in %1, ledger %2: %3")
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(ledger)
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QVERIFY(service<OnhandBloc>().toCheck().isEmpty());
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    const auto record = service<OnhandBloc>().onhandOf(kSite, kEspresso);
    QVERIFY(record->isUploaded);
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 0.0);
    QVERIFY(sold->isUploaded);
    QCOMPARE(unsentRecordCount(), 0);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), soldGuid), 1);
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n')));
}

// Two espressos sold, and the sale voided with its items back while its insert is out: the backend
// takes the sale, and its answer comes once the sale has changed, so it marks nothing sent. The
// void's own write is refused once. The backend holds the sale's stock before the till knows it
// sent: the items back go up over a level that holds the sale, once the void is sent. The backend
// ends at the books, nothing is to check, and the sale and the return are each applied once.
void TestStockMovesApp::aSaleVoidedWhileItIsOutNeedsNoCheck()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    double ledger = backendOnhand(world.backend.backend(), kEspresso);
    DevBackend::Fault late = DevBackend::fault(DevBackend::FaultKind::lateReply);
    late.delayMs = 2 * heldReplyMs;
    late.method = "POST";
    late.times = 1;
    world.backend->setFault(QStringLiteral("/baskets"), late);
    QString failed;
    const auto sold = sellEspresso(world, 2, &failed);
    QVERIFY2(sold, qPrintable(failed));
    ledger -= 2;
    QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 1; }, 10000));
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), ledger);
    DevBackend::Fault refused = DevBackend::statusFault(500);
    refused.method = "PATCH";
    refused.times = 1;
    world.backend->setFault(QStringLiteral("/baskets"), refused);
    QVERIFY(voidFromTheDetail(world, sold, true));
    ledger += 2;
    QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 20000));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
    QVERIFY(!sold->isUploaded);

    settle(world);
    QVERIFY2(service<OnhandBloc>().toCheck().isEmpty(), qPrintable(movesOf(world.backend.backend(), kEspresso)));
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == ledger,
        qPrintable(QStringLiteral("stand-in %1, ledger %2: %3")
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(ledger)
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    const auto record = service<OnhandBloc>().onhandOf(kSite, kEspresso);
    QVERIFY(record->isUploaded);
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 0.0);
    QVERIFY(sold->isUploaded);
    QCOMPARE(unsentRecordCount(), 0);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 1);
    QCOMPARE(postedLevelsOf(world.backend, kEspresso), QStringList {formValue(ledger)});
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n')));
}

void TestStockMovesApp::aCountCompletedBeforeASaleReachedTheBackend_data()
{
    QTest::addColumn<bool>("saleFirst");
    QTest::newRow("the sale reaches the backend first") << true;
    QTest::newRow("the count reaches the backend first") << false;
}

// The espresso is counted one short of what the till expects; one is then sold with the sales
// writes not getting through, and the count is completed. Whichever reaches the backend first,
// the backend ends at the count less the sale the count did not see, once each.
void TestStockMovesApp::aCountCompletedBeforeASaleReachedTheBackend()
{
    QFETCH(bool, saleFirst);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    StockTakeBloc& takes = service<StockTakeBloc>();
    QVERIFY(awaitTask(takes.createFullStockTake()));
    const auto take = takes.takeInProgress();
    const auto line = takes.lineOfProduct(*take, kEspresso);
    QVERIFY(line);
    const double expected = line->expected.value_or(0);
    QCOMPARE(expected, backendOnhand(world.backend.backend(), kEspresso));
    const double counted = expected - 1;
    awaitTask(takes.updateStockTakeLine(take, line, counted));

    for (const char* path : {"/baskets", "/basketlines"})
        world.backend->setFault(QString::fromLatin1(path), DevBackend::statusFault(500));
    QVERIFY(world.backToTheTill());
    QString failed;
    const auto sold = sellEspresso(world, 1, &failed);
    QVERIFY2(sold, qPrintable(failed));
    // The sale's own writes have been tried and refused before the count is completed: on a busy
    // machine they may still be queued when the payment screen closes.
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 0);

    if (!saleFirst) {
        const StockTakeCompletion done = awaitTask(takes.completeStockTake(take));
        QVERIFY(done.completedLocally);
        QVERIFY(done.sent);
        QCOMPARE(tillOnhand(kEspresso), std::optional<double>(counted));
        QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), counted);
        settle(world);
    } else {
        world.backend->setFault(QStringLiteral("/stocktake"), DevBackend::statusFault(500));
        const StockTakeCompletion done = awaitTask(takes.completeStockTake(take));
        QVERIFY(done.completedLocally);
        QVERIFY(!done.sent);
        world.backend->clearFaults();
        world.backend->setFault(QStringLiteral("/stocktake"), DevBackend::statusFault(500));
        world.backend->setFault(QStringLiteral("/stocktakelines"), DevBackend::statusFault(500));
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 1);
        QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 0);
        settle(world);
    }
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == counted - 1,
        qPrintable(QStringLiteral("stand-in %1, counted %2: %3")
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(counted)
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(counted - 1));
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n')));
}

// Random runs of sales, voids (items back or not) and counts, with the network going down and
// other tills selling now and then. The ledger moves as the shop's stock does: a sale takes its
// items, a void with items back gives them back, another till's sale takes its items, and a count
// moves the stock by what it found over the figure the till showed.
void TestStockMovesApp::randomSalesVoidsAndCountsKeepOneFigure()
{
    const quint32 seed = quint32(qEnvironmentVariableIntValue("TUVANE_STOCK_MOVES_SEED")) ?: 54;
    QRandomGenerator draw(seed);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    double ledger = backendOnhand(world.backend.backend(), kEspresso);
    std::vector<std::shared_ptr<Basket>> voidable;
    QStringList sales;
    QStringList counts;
    QStringList steps;
    for (int step = 0; step < 14; ++step) {
        const bool offline = draw.bounded(3) == 0;
        world.backend->setRefusingConnections(offline);
        const int kind = draw.bounded(10);
        if (kind < 4) {
            const int qty = 1 + int(draw.bounded(2));
            QVERIFY(world.backToTheTill());
            QString failed;
            const auto sold = sellEspresso(world, qty, &failed);
            QVERIFY2(sold, qPrintable(QStringLiteral("step %1: %2").arg(step).arg(failed)));
            ledger -= qty;
            voidable.push_back(sold);
            sales << *sold->guid;
            steps << QStringLiteral("sold %1%2").arg(qty).arg(offline ? " offline" : "");
        } else if (kind < 6 && !voidable.empty()) {
            const std::size_t at = draw.bounded(int(voidable.size()));
            const auto sold = voidable[at];
            voidable.erase(voidable.begin() + qsizetype(at));
            const bool itemsBack = draw.bounded(2) == 0;
            QVERIFY(world.backToTheTill());
            QVERIFY2(voidFromTheDetail(world, sold, itemsBack), qPrintable(QStringLiteral("step %1: void").arg(step)));
            // The run goes on ten seconds after a void, as its steps were drawn: by then the void's
            // items back have gone up, and no count is made over a return still owed (the case of
            // its own below counts over one with no other movement after it).
            QTest::qWait(10000);
            double qty = 0;
            for (const auto& line : service<BasketBloc>().linesOf(*sold))
                qty += line->qty.value_or(0);
            if (itemsBack)
                ledger += qty;
            steps << QStringLiteral("voided %1%2%3")
                         .arg(qty)
                         .arg(itemsBack ? " back" : " discarded")
                         .arg(offline ? " offline" : "");
        } else if (kind < 8) {
            world.backend->setRefusingConnections(false);
            const double qty = 1 + draw.bounded(3);
            QVERIFY(anotherTillSells(kEspresso, qty));
            ledger -= qty;
            world.backend->setRefusingConnections(offline);
            steps << QStringLiteral("another till sold %1").arg(qty);
        } else if (!service<StockTakeBloc>().takeInProgress()) {
            // Counting needs the backend at completion, as the screen asks for it.
            world.backend->setRefusingConnections(false);
            StockTakeBloc& takes = service<StockTakeBloc>();
            QVERIFY(awaitTask(takes.createFullStockTake()));
            const auto take = takes.takeInProgress();
            const auto line = takes.lineOfProduct(*take, kEspresso);
            QVERIFY(line);
            const double count = std::max(0.0, line->expected.value_or(0) + double(draw.bounded(5)) - 2);
            awaitTask(takes.updateStockTakeLine(take, line, count));
            const StockTakeCompletion done
                = awaitTask(takes.completeStockTake(take, StockTakeLineSending::byUploadPass));
            QVERIFY(done.completedLocally);
            // The count is the figure the till showed, moved by what was found over it.
            const double shown = take->expected.value_or(0);
            ledger += count - shown;
            QCOMPARE(tillOnhand(kEspresso), std::optional<double>(count));
            counts << *take->guid;
            steps << QStringLiteral("counted %1 over %2").arg(count).arg(shown);
        }
        if (draw.bounded(4) == 0) {
            settle(world);
            steps << QStringLiteral("settled");
        }
    }
    settle(world);
    QString run = QStringLiteral("seed %1: ").arg(seed) + steps.join(QStringLiteral(", "));
    for (const QString& guid : sales) {
        if (const int applied = world.backend->appliedCount(QStringLiteral("sale"), guid); applied != 1)
            run += QStringLiteral("; sale %1 applied %2 times").arg(guid).arg(applied);
    }
    run += QStringLiteral("; %1 records unsent").arg(unsentRecordCount());
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == ledger,
        qPrintable(QStringLiteral("%1; stand-in %2, ledger %3; %4")
                       .arg(run)
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(ledger)
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QVERIFY2(tillOnhand(kEspresso) == std::optional<double>(ledger), qPrintable(run));
    for (const QString& guid : sales)
        QVERIFY2(world.backend->appliedCount(QStringLiteral("sale"), guid) == 1, qPrintable(run));
    for (const QString& guid : counts)
        QVERIFY2(world.backend->appliedCount(QStringLiteral("stockTake"), guid) == 1, qPrintable(run));
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(run + QLatin1Char('\n') + audit.join('\n')));
}

// Two espressos sold and the sale voided with its items back while the till is offline; the
// espresso is then counted on the stock take screen while the backend refuses the till's stock
// writes. Back online, one upload pass sends the owed return and the take. The return's read of
// the backend's level is answered late, after the take could have landed: the count stands at
// both ends and each was applied once.
void TestStockMovesApp::aVoidsItemsBackAndACountGoUpInOnePass()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    const double opening = backendOnhand(world.backend.backend(), kEspresso);
    QString failed;
    const auto sold = sellEspresso(world, 2, &failed);
    QVERIFY2(sold, qPrintable(failed));
    QVERIFY(waitUntil([&] { return backendOnhand(world.backend.backend(), kEspresso) == opening - 2; }, 10000));
    settle(world);

    world.backend->setRefusingConnections(true);
    QVERIFY(voidFromTheDetail(world, sold, true));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(opening));
    DevBackend::Fault refusedPost = DevBackend::statusFault(500);
    refusedPost.method = "POST";
    world.backend->setFault(QStringLiteral("/onhand"), refusedPost);
    world.backend->setFault(QStringLiteral("/stocktake"), DevBackend::statusFault(500));
    world.backend->setRefusingConnections(false);
    const double counted = opening - 5;
    QString actualShown;
    const auto take = countEspressoOnTheScreen(world, QString::number(counted), &actualShown, &failed);
    QVERIFY2(take, qPrintable(failed));
    QCOMPARE(actualShown, QString::number(counted, 'f', 2));
    QCOMPARE(take->status, 1);
    QVERIFY(!take->isUploaded);
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(counted));
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), opening - 2);

    world.backend->clearFaults();
    world.backend->clearRequests();
    DevBackend::Fault lateRead = DevBackend::fault(DevBackend::FaultKind::lateReply);
    lateRead.delayMs = 500;
    lateRead.method = "GET";
    lateRead.times = 1;
    world.backend->setFault(QStringLiteral("/onhand"), lateRead);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 10000));
    settle(world);

    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == counted,
        qPrintable(QStringLiteral("stand-in %1, counted %2: %3")
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(counted)
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(counted));
    const auto record = service<OnhandBloc>().onhandOf(kSite, kEspresso);
    QVERIFY(record->isUploaded);
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 0.0);
    QVERIFY(take->isUploaded);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 1);
    int posted = 0;
    for (const auto& request : world.backend.allRequestsTo(QStringLiteral("/onhand")))
        for (const auto& [key, value] : request.form)
            posted += request.request.method == "POST" && key == QLatin1String("pguid") && value == kEspresso;
    QCOMPARE(posted, 1);
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n')));
}

void TestStockMovesApp::aCountEndsAtItsFigureOverAnOwedReturn_data()
{
    QTest::addColumn<int>("rule");
    QTest::newRow("the backend moves stock by the count's difference") << int(DevBackend::StockTakeRule::byDifference);
    QTest::newRow("the backend sets stock to the count") << int(DevBackend::StockTakeRule::setsCount);
}

// Two espressos sold and voided with their items back while the till is offline; back online the
// till's stock posts are refused, so the return is still owed when the espresso is counted at 11 on
// the stock take screen and the take and its line reach the backend. Whichever rule the backend
// keeps for a count, it ends at 11, the till shows 11, and the return is posted only where the
// backend's level shows that the count did not hold it.
void TestStockMovesApp::aCountEndsAtItsFigureOverAnOwedReturn()
{
    QFETCH(int, rule);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    world.backend->setStockTakeRule(DevBackend::StockTakeRule(rule));
    settle(world);
    const double opening = backendOnhand(world.backend.backend(), kEspresso);
    QVERIFY(opening - 2 != 11 && opening != 11);
    QString failed;
    const auto sold = sellEspresso(world, 2, &failed);
    QVERIFY2(sold, qPrintable(failed));
    QVERIFY(waitUntil([&] { return backendOnhand(world.backend.backend(), kEspresso) == opening - 2; }, 10000));
    settle(world);

    world.backend->setRefusingConnections(true);
    QVERIFY(voidFromTheDetail(world, sold, true));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(opening));
    DevBackend::Fault refusedPost = DevBackend::statusFault(500);
    refusedPost.method = "POST";
    world.backend->setFault(QStringLiteral("/onhand"), refusedPost);
    world.backend->setRefusingConnections(false);
    world.backend->clearRequests();
    QString actualShown;
    const auto take = countEspressoOnTheScreen(world, QStringLiteral("11"), &actualShown, &failed);
    QVERIFY2(take, qPrintable(failed));
    QCOMPARE(actualShown, QStringLiteral("11.00"));
    QVERIFY(waitUntil(
        [&] {
            const auto line = service<StockTakeBloc>().lineOfProduct(*take, kEspresso);
            return take->isUploaded && line && line->isUploaded;
        },
        15000));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(11));
    const bool byDifference = DevBackend::StockTakeRule(rule) == DevBackend::StockTakeRule::byDifference;
    QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 10000));
    // The take moved the backend's stock by its own rule; the return is still owed.
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), byDifference ? 9.0 : 11.0);

    world.backend->clearFaults();
    // The espresso's posts to "/onhand", each by the level it carried, but for the return's level
    // posted before the count, refused while the network came back.
    const auto postsOfEspresso = [&] {
        QStringList levels = postedLevelsOf(world.backend, kEspresso);
        levels.removeAll(formValue(opening));
        return levels;
    };
    const qsizetype refusedPosts = postsOfEspresso().size();
    settle(world);
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == 11,
        qPrintable(QStringLiteral("stand-in %1: %2")
                       .arg(backendOnhand(world.backend.backend(), kEspresso))
                       .arg(movesOf(world.backend.backend(), kEspresso))));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(11));
    const auto record = service<OnhandBloc>().onhandOf(kSite, kEspresso);
    QVERIFY(record->isUploaded);
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 0.0);
    QVERIFY(service<OnhandBloc>().toCheck().isEmpty());
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    if (byDifference) {
        // The count's line moved the backend to 9: the return goes up once on top of it.
        QCOMPARE(postsOfEspresso(), QStringList(refusedPosts + 1, QStringLiteral("11.0")));
    } else {
        // The backend holds the count, return and all: nothing of it is posted.
        QCOMPARE(postsOfEspresso(), QStringList());
    }
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n') + movesOf(world.backend.backend(), kEspresso)));
}

void TestStockMovesApp::aCountCompletedWhileTheReturnIsPostedHoldsIt_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("out");
    QTest::addColumn<bool>("backAfterTheCount");
    const int byDifference = int(DevBackend::StockTakeRule::byDifference);
    const int setsCount = int(DevBackend::StockTakeRule::setsCount);
    const int answer = int(ReturnOut::answer);
    QTest::newRow("the post landed, its answer out; by difference") << byDifference << answer << false;
    QTest::newRow("the post landed, its answer out; sets the count") << setsCount << answer << false;
    QTest::newRow("the post landed, its answer out, one more back after the count; by difference")
        << byDifference << answer << true;
    QTest::newRow("the post landed, its answer out, one more back after the count; sets the count")
        << setsCount << answer << true;
    QTest::newRow("the post's read out; by difference") << byDifference << int(ReturnOut::read) << false;
    QTest::newRow("the post's read out; sets the count") << setsCount << int(ReturnOut::read) << false;
    QTest::newRow("the post landed, its answer lost; by difference") << byDifference << int(ReturnOut::lost) << false;
    QTest::newRow("the post landed, its answer lost; sets the count") << setsCount << int(ReturnOut::lost) << false;
}

// Two espressos sold and voided with their items back while the till's stock posts are refused, so
// the return is owed. It then goes up: its post lands at the backend and its answer is held back
// or lost, or the level it is read over is held back before anything is posted. Meanwhile the
// espresso is counted and the take completed; then the held answer goes, and (in two cases) a
// second sale of one is voided with its item back after the count. Whichever rule the backend keeps
// for a count, it ends at the count moved by what came back after it, the till shows the same,
// nothing waits to be checked or sent, and the take, its line and each post were applied once.
void TestStockMovesApp::aCountCompletedWhileTheReturnIsPostedHoldsIt()
{
    QFETCH(int, rule);
    QFETCH(int, out);
    QFETCH(bool, backAfterTheCount);
    const ReturnOut held = ReturnOut(out);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    world.backend->setStockTakeRule(DevBackend::StockTakeRule(rule));
    settle(world);
    double ledger = backendOnhand(world.backend.backend(), kEspresso);
    QString failed;
    const auto sold = sellEspresso(world, 2, &failed);
    QVERIFY2(sold, qPrintable(failed));
    ledger -= 2;
    std::shared_ptr<Basket> soldAgain;
    if (backAfterTheCount) {
        QVERIFY(world.backToTheTill());
        soldAgain = sellEspresso(world, 1, &failed);
        QVERIFY2(soldAgain, qPrintable(failed));
        ledger -= 1;
    }
    QVERIFY(waitUntil([&] { return backendOnhand(world.backend.backend(), kEspresso) == ledger; }, 10000));
    settle(world);
    const double base = ledger;

    DevBackend::Fault refusedPost = DevBackend::statusFault(500);
    refusedPost.method = "POST";
    world.backend->setFault(QStringLiteral("/onhand"), refusedPost);
    QVERIFY(world.backToTheTill());
    const qsizetype onhandBeforeTheVoid = world.backend->requestsTo(QStringLiteral("/onhand")).size();
    QVERIFY(voidFromTheDetail(world, sold, true));
    ledger += 2;
    // The void's flow ends with a read of the levels once its return's post is answered, when the
    // till is online then: on a loaded machine a connection check may time out meanwhile and take
    // it offline, and the read is left to the next pass. A pass of the till's own may also post the
    // return again after that read (refused as well): the read still came.
    const auto methodsSinceTheVoid = [&] {
        QStringList methods;
        const auto requests = world.backend->requestsTo(QStringLiteral("/onhand"));
        for (qsizetype i = onhandBeforeTheVoid; i < requests.size(); ++i)
            methods << QString::fromLatin1(requests.at(i).request.method);
        return methods;
    };
    const auto voidReadAfterThePost = [&] {
        const QStringList methods = methodsSinceTheVoid();
        const qsizetype post = methods.indexOf(QStringLiteral("POST"));
        if (post < 0)
            return false;
        if (methods.indexOf(QStringLiteral("GET"), post) > post)
            return true;
        const auto level = service<OnhandBloc>().onhandOf(kSite, kEspresso);
        return !BarServices::isOnline() && level && !in_flight::isOut(level.get());
    };
    QVERIFY(waitUntil([&] { return sold->isUploaded && PaymentWrites::instance().isIdle(); }, 20000));
    QVERIFY2(waitUntil(voidReadAfterThePost, 20000),
        qPrintable(QStringLiteral("the requests to /onhand since the void: ")
            + methodsSinceTheVoid().join(QLatin1Char(' '))
            + (BarServices::isOnline() ? QString() : QStringLiteral(", offline"))));
    const auto record = service<OnhandBloc>().onhandOf(kSite, kEspresso);
    QVERIFY(waitUntil([&] { return !in_flight::isOut(record.get()); }, 20000));
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 2.0);
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), base);

    // Long enough timeouts that a held request is still out when the test lets it go.
    const RequestTimeouts timeouts = requestTimeouts();
    const auto restoreTimeouts = qScopeGuard([&] { setRequestTimeouts(timeouts); });
    if (held != ReturnOut::lost)
        setRequestTimeouts({timeouts.health, std::chrono::milliseconds(60000), timeouts.report});
    world.backend->clearFaults();
    world.backend->clearRequests();
    DevBackend::Fault fault = DevBackend::fault(
        held == ReturnOut::lost ? DevBackend::FaultKind::loseReply : DevBackend::FaultKind::lateReply);
    fault.delayMs = 120000;
    fault.method = held == ReturnOut::read ? QByteArray("GET") : QByteArray("POST");
    fault.times = 1;
    world.backend->setFault(QStringLiteral("/onhand"), fault);
    runDetached(service<OnhandBloc>().updateOnhandConveyan(record), QStringLiteral("the return's post"));
    if (held == ReturnOut::lost) {
        QVERIFY(waitUntil([&] { return backendOnhand(world.backend.backend(), kEspresso) == base + 2; }, 20000));
        QVERIFY(waitUntil([&] { return !in_flight::isOut(record.get()); }, 20000));
    } else {
        QVERIFY(waitUntil([&] { return world.backend->pendingLateAnswers() == 1; }, 20000));
    }
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), held == ReturnOut::read ? base : base + 2);

    StockTakeBloc& takes = service<StockTakeBloc>();
    QVERIFY(awaitTask(takes.createFullStockTake()));
    const auto take = takes.takeInProgress();
    const auto line = takes.lineOfProduct(*take, kEspresso);
    QVERIFY(line);
    QCOMPARE(line->expected, std::optional<double>(ledger));
    const double counted = ledger + 3;
    awaitTask(takes.updateStockTakeLine(take, line, counted));
    std::optional<StockTakeCompletion> done;
    runDetached(
        [](std::shared_ptr<StockTake> take, std::optional<StockTakeCompletion>& done) -> QCoro::Task<void> {
            done = co_await service<StockTakeBloc>().completeStockTake(take, StockTakeLineSending::byUploadPass);
        }(take, done),
        QStringLiteral("the count's completion"));
    QVERIFY(waitUntil([&] { return take->status == std::optional<qint64>(1); }, 20000));
    ledger = counted;
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(counted));
    // The till may read the backend's levels for the count now, with the request still out, or
    // wait for its answer: it has its turns before the answer goes.
    const qsizetype readsBefore = world.backend->requestsTo(QStringLiteral("/onhand")).size();
    waitUntil([&] { return world.backend->requestsTo(QStringLiteral("/onhand")).size() > readsBefore; }, heldReplyMs);
    if (backAfterTheCount) {
        QVERIFY(world.backToTheTill());
        QVERIFY(voidFromTheDetail(world, soldAgain, true));
        ledger += 1;
        QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    }
    QCOMPARE(world.backend->pendingLateAnswers(), held == ReturnOut::lost ? 0 : 1);
    world.backend->releaseHeldAnswers();
    QVERIFY(waitUntil([&] { return done.has_value(); }, 20000));
    QVERIFY(done->completedLocally);
    setRequestTimeouts(timeouts);
    settle(world);

    const QString run = QStringLiteral("stand-in %1, ledger %2; posted %3: %4")
                            .arg(backendOnhand(world.backend.backend(), kEspresso))
                            .arg(ledger)
                            .arg(postedLevelsOf(world.backend, kEspresso).join(QStringLiteral(", ")))
                            .arg(movesOf(world.backend.backend(), kEspresso));
    QVERIFY2(service<OnhandBloc>().toCheck().isEmpty(), qPrintable(run));
    QVERIFY2(backendOnhand(world.backend.backend(), kEspresso) == ledger, qPrintable(run));
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(ledger));
    QVERIFY(record->isUploaded);
    QCOMPARE(service<OnhandBloc>().owedOf(*record), 0.0);
    QCOMPARE(unsentRecordCount(), 0);
    QVERIFY(take->isUploaded);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    int countMoves = 0;
    for (const DevBackend::StockMove& move : world.backend->stockMoves())
        countMoves += move.product == kEspresso && move.cause == QStringLiteral("stocktake ") + *take->guid;
    QCOMPARE(countMoves, 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 1);
    if (soldAgain)
        QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *soldAgain->guid), 1);
    // Each change goes up once. A return posted before the count is in it; one read over but not
    // posted goes up on the count's line only where that line moved the level by its difference.
    // A return after the count goes up on it.
    QStringList posts;
    const bool byDifference = DevBackend::StockTakeRule(rule) == DevBackend::StockTakeRule::byDifference;
    if (held != ReturnOut::read)
        posts << formValue(base + 2);
    else if (byDifference)
        posts << formValue(counted);
    if (backAfterTheCount)
        posts << formValue(counted + 1);
    QCOMPARE(postedLevelsOf(world.backend, kEspresso), posts);
    const QStringList audit = auditDisagreements(world.backend.backend());
    QVERIFY2(audit.isEmpty(), qPrintable(audit.join('\n') + run));
}

void TestStockMovesApp::theTillsOwnSaleLowersItsFigureAtOnce_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("offline") << true;
    QTest::newRow("online") << false;
}

// One espresso sold at the till: the Inventory tab's product list shows the level less the one
// sold at once, offline (the sale waits on the till) and online (the backend has it, the till has
// read no level since), and after the next download the same figure as the stand-in's.
void TestStockMovesApp::theTillsOwnSaleLowersItsFigureAtOnce()
{
    QFETCH(bool, offline);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    const double opening = backendOnhand(world.backend.backend(), kEspresso);
    world.backend->setRefusingConnections(offline);
    QString failed;
    const auto sold = sellEspresso(world, 1, &failed);
    QVERIFY2(sold, qPrintable(failed));
    if (!offline)
        QVERIFY(waitUntil([&] { return sold->isUploaded; }, 10000));
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), offline ? opening : opening - 1);

    const auto shownOnTheList = [&]() -> QString {
        auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
        main->onTabSelected(2);
        auto* hub = qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen());
        if (!hub)
            return QStringLiteral("no Inventory");
        hub->selectTab(InventoryScreen::products);
        ProductsManageScreen* list = nullptr;
        if (!waitUntil([&] { return (list = qobject_cast<ProductsManageScreen*>(hub->content())) != nullptr; }, 10000))
            return QStringLiteral("no product list");
        QString text;
        waitUntil(
            [&] {
                ProductTableModel* model = list->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    if (model->productAt(row) && model->productAt(row)->guid == kEspresso)
                        text = model->data(model->index(row, ProductTableModel::inventoryColumn)).toString();
                }
                return !text.isEmpty();
            },
            10000);
        return text;
    };
    QCOMPARE(shownOnTheList(), PriceMath::plainNumber(opening - 1));
    world.backend->setRefusingConnections(false);
    settle(world);
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), opening - 1);
    QCOMPARE(shownOnTheList(), PriceMath::plainNumber(opening - 1));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), *sold->guid), 1);
}

// Complete pressed while the upload pass's own insert of the take is out (slow to answer): the
// screen waits for that insert and says what it did, never "Stock Take Not Sent" while it succeeds.
void TestStockMovesApp::completeWhileThePassInsertsTheTakeShowsItsOutcome()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    settle(world);
    world.backend->clearRequests();
    QStringList toasts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (VToastCard* card : VToastService::instance().cards(world.window())) {
            if (card->isVisible() && !toasts.contains(card->content().title))
                toasts << card->content().title;
        }
    });
    watch.start(20);
    QString actualShown;
    QString failed;
    const auto take = countEspressoOnTheScreen(
        world, QStringLiteral("7"), &actualShown, &failed, [&](const std::shared_ptr<StockTake>& counted) {
            world.backend->setFault(QStringLiteral("/stocktake"), DevBackend::delayFault(1500));
            runDetached(
                [](std::shared_ptr<StockTake> take) -> QCoro::Task<void> {
                    co_await service<StockTakeBloc>().finaliseStocktakeConveyan(take);
                }(counted),
                QStringLiteral("the pass's insert of the take"));
        });
    QVERIFY2(take, qPrintable(failed));
    QVERIFY(waitUntil([&] { return take->isUploaded; }, 10000));
    // The completion's toast follows its answer, a turn or more later on a busy machine.
    QTRY_VERIFY2_WITH_TIMEOUT(
        toasts.contains(QStringLiteral("Stock Take Complete")), qPrintable(toasts.join(", ")), 10000);
    QTest::qWait(100);
    QVERIFY2(!toasts.contains(QStringLiteral("Stock Take Not Sent")), qPrintable(toasts.join(", ")));
    world.backend->clearFaults();
    settle(world);
    QCOMPARE(world.backend.allRequestsTo(QStringLiteral("/stocktake")).size(), 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    QCOMPARE(backendOnhand(world.backend.backend(), kEspresso), 7.0);
    QCOMPARE(tillOnhand(kEspresso), std::optional<double>(7));
}

QTEST_MAIN(TestStockMovesApp)
#include "test_stock_moves_app.moc"
