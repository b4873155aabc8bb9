// A thousand sales through the sale engine and the payment session, without screens, against a
// backend that fails some requests, answers some too late and drops some connections; then one
// clean upload pass. The backend must end with every sale once, whole.

#include "../app/app_fixture.h"

#include "app/upload_pass.h"
#include "backend/detached_task.h"
#include "backend/http_client.h"
#include "backend/write_journal.h"
#include "blocs/basket_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "dev_backend.h"
#include "flows/payments/payment_session.h"
#include "flows/till/basket_panel_model.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/company.h"
#include "models/product.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <boost/json.hpp>

namespace {

// E2E_SALES sets another number for a quick look.
const int kSales = qEnvironmentVariableIntValue("E2E_SALES") > 0 ? qEnvironmentVariableIntValue("E2E_SALES") : 1000;

// Gives an empty string when the key is absent or holds something other than a string, so a
// malformed record is counted under the empty key instead of stopping the count.
QString jsonText(const boost::json::object& record, const char* key)
{
    const auto* value = record.if_contains(key);
    if (!value || !value->is_string())
        return {};
    return QString::fromUtf8(value->as_string().c_str());
}

// Held records of a path by the guid of their basket.
QHash<QString, int> countByBasket(DevBackend& backend, const QString& path, const char* key)
{
    // Operator [] inserts a zero for a new key before the increment, so three records that carry
    // the same guid give 3, and a guid with no record has no entry and reads back as 0 through
    // value().
    QHash<QString, int> counts;
    for (const auto& record : backend.records(path))
        ++counts[jsonText(record, key)];
    return counts;
}

// The stand-in on a thread of its own, as a backend is another machine: the till's thread does
// only the till's work. Everything else reaches it through `call`, which runs on its thread.
class BackendThread
{
public:
    // Returns with the backend already listening and its URL in the environment, so code that
    // sends requests must run after this object is built.
    BackendThread()
    {
        m_thread.start();
        // Made without a parent, because moveToThread refuses an object that has one. From the
        // move on, the backend is touched through calls queued to its thread.
        m_backend = new DevBackend;
        m_backend->moveToThread(&m_thread);
        // The blocking call returns once listen() has run on the other thread. baseUrl() is read
        // after it, when the port is settled.
        QMetaObject::invokeMethod(
            m_backend, [this] { m_backend->listen(0); }, Qt::BlockingQueuedConnection);
        // Saved here so that a test can change the timeouts after building this object and have
        // them put back at its end. Changing them earlier would save the changed values.
        m_savedTimeouts = requestTimeouts();
        qputenv("TUVANE_BACKEND_URL", m_backend->baseUrl().toUtf8());
    }
    ~BackendThread()
    {
        // Deleted on the thread it lives on, and before quit(): a blocking queued call needs that
        // thread's event loop still running, and would otherwise wait forever.
        QMetaObject::invokeMethod(
            m_backend, [this] { delete m_backend; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        // A QThread must have finished before it is destroyed, so the wait comes before the member
        // goes away.
        m_thread.wait();
        setRequestTimeouts(m_savedTimeouts);
        qunsetenv("TUVANE_BACKEND_URL");
    }
    // Runs f on the backend's thread and blocks the caller until it is done, which is why
    // capturing the caller's locals by reference is sound. It must not be called from inside
    // another f: a blocking call to one's own thread deadlocks.
    template<class F> auto call(F f)
    {
        using Result = decltype(f(*m_backend));
        // A void result can't be stored in a variable, so that case gets a branch of its own,
        // chosen at compile time.
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                m_backend, [&] { f(*m_backend); }, Qt::BlockingQueuedConnection);
        } else {
            // The result is created first and assigned on the other thread, so f has to return a
            // type that can be default constructed and assigned.
            Result result {};
            QMetaObject::invokeMethod(
                m_backend, [&] { result = f(*m_backend); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

private:
    QThread m_thread;
    // Owned by this class although it is a raw pointer: the destructor has to choose the thread
    // that deletes it, which a smart pointer member would not do.
    DevBackend* m_backend = nullptr;
    RequestTimeouts m_savedTimeouts;
};

// Waits in an event loop that wakes on events (QTest::qWait turns the loop only every 10 ms,
// which would make each of the queued writes' round trips last that long).
bool waitForPaymentWrites(int timeoutMs)
{
    PaymentWrites& writes = PaymentWrites::instance();
    // Without this check a queue that is already empty would sit out the whole timeout, as its
    // idle signal has been sent before anyone connected to it.
    if (writes.isIdle())
        return true;
    QEventLoop loop;
    QObject::connect(&writes, &PaymentWrites::idle, &loop, &QEventLoop::quit);
    // The loop is also the timer's context object, so when the queue goes idle first, the pending
    // shot is dropped with the loop and doesn't fire into a dead object.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends the same way for the signal and for the timeout, so the queue is asked again
    // to tell the two apart.
    return writes.isIdle();
}

} // namespace

// Each slot builds its own BackendThread and AppStore, so the backend's records and the local
// boxes start afresh for it. The backend is declared before the store and therefore outlives it.
class TestSaleFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thousandSalesThroughFaultsArriveOnce();
    void eachTenderIsPostedOnceWhenTheUploadPassOvertakesThePayment();
};

// Notes what each sale holds locally as it completes, then compares those notes with the backend's
// records after the queue has drained and a fault-free pass has run. Sales must complete whatever
// happens to their requests.
void TestSaleFaults::thousandSalesThroughFaultsArriveOnce()
{
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
    // Thousands of requests' debug lines would cost more than the requests.
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false"));
    BackendThread backend;
    // Short enough that the late answers and the waits for them stay cheap, and long enough that a
    // busy machine answers the others within it: a timeout most answers miss only sends them again.
    setRequestTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    AppStore app;
    app.box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    app.box("siteBox")->add(
        std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main Street", .isSignedIn = true}));
    auto user = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Ann", .live = true, .isSignedIn = true});
    user->technician = true;
    app.box("userBox")->add(user);
    // Builds a tender type whose guid comes from its name, such as tt-Cash, stores it and hands
    // back the shared object, which the payment session is later given.
    const auto addMethod = [&](const char* name, qint64 category) {
        auto type = std::make_shared<TenderType>(TenderTypeFields {
            .guid = QStringLiteral("tt-") + QLatin1String(name), .cguid = "c-1", .name = name, .category = category});
        app.box("tenderTypeBox")->add(type);
        return type;
    };
    const auto cash = addMethod("Cash", 0);
    const auto card = addMethod("Card", 1);
    std::vector<std::shared_ptr<Product>> products;
    for (int i = 0; i < 3; ++i) {
        auto product = std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p-%1").arg(i),
            .name = QStringLiteral("Product %1").arg(i),
            .live = "1",
            .sku = QStringLiteral("P%1").arg(i),
            .sell = 10.0 + 5 * i,
            .vat = 15.0,
            .type = 1});
        // Marked as already known to the backend, since the products are part of the setup and the
        // checks below look at baskets, lines and tenders.
        product->isUploaded = product->isSynced = true;
        app.box("productBox")->add(product);
        products.push_back(product);
    }

    backend.call([](DevBackend& b) {
        // About 12 requests in 100 go wrong: 5 get status 500, 5 are answered late and 2 lose
        // their connection. A late answer takes 600 ms against the till's 300 ms timeout, so the
        // till has given up while the backend may well have stored the record.
        b.setRandomFaults(DevBackend::RandomFaults {
            .statusShare = 0.05, .status = 500, .lateShare = 0.05, .lateMs = 600, .dropShare = 0.02, .seed = 26});
    });
    BasketBloc& baskets = service<BasketBloc>();
    DetachedScreenContext context;
    QElapsedTimer clock;
    clock.start();
    // Both maps are keyed by basket guid and hold the local counts at the moment of sale, which
    // makes them the expectation for the comparison at the end.
    QHash<QString, int> linesSold;
    QHash<QString, int> tendersSold;
    for (int i = 0; i < kSales; ++i) {
        auto basket = awaitTask(baskets.getMostRecentBasket(context));
        QVERIFY(basket);
        // The sale number sets the mix: i = 5 gives three lines (5 % 3 = 2, so l runs from 0 to 2)
        // with a quantity of 2 each, while i = 6 gives one line with a quantity of 1.
        for (int l = 0; l <= i % 3; ++l)
            awaitTask(baskets.addBasketLine(basket, products[std::size_t(l)], 1 + i % 2));
        // What the basket panel stores when Pay is pressed.
        BasketPanelModel panel(baskets);
        panel.setBasket(basket);
        // Has to come before the session is built, as the session takes its amounts from the
        // basket's stored totals.
        panel.storeRoundedTotals();
        PaymentSession session(basket,
            {basket->excl.value_or(0), panel.discountTotal(), 0, basket->vat.value_or(0), basket->incl.value_or(0)});
        // Cash with change, card, and a split of both.
        if (i % 3 != 1) {
            // Follows the line count above: i % 3 == 0 has a single line of the 10.00 product, at
            // most two of it, so 100 in cash leaves change. i % 3 == 2 pays 5 in cash and adds the
            // card as well, and i % 3 == 1 uses the card alone.
            session.add(cash);
            session.setAmountText(cash, i % 3 == 0 ? QStringLiteral("100") : QStringLiteral("5"));
        }
        if (i % 3 != 0)
            session.add(card);
        // Completion doesn't mean that the backend has the sale: writes may still be queued, which
        // is why the test waits for them after the loop.
        const PaymentSession::Outcome outcome = awaitTask(session.complete());
        QVERIFY2(outcome.result == PaymentSession::Result::completed,
            qPrintable(QStringLiteral("sale %1: %2").arg(i).arg(outcome.notice ? outcome.notice->message : QString())));
        const QString guid = basket->guid.value_or(QString());
        linesSold[guid] = int(baskets.linesOf(*basket).size());
        tendersSold[guid] = int(service<TenderBloc>().tendersOf(guid).size());
    }
    // Awaited before the faults are switched off, so that the queued writes meet them too. The
    // selling time below includes this drain.
    QVERIFY(waitForPaymentWrites(240000));
    const qint64 sellingMs = clock.elapsed();
    // Counts are read and faults removed within one call on the backend's thread, and the counts
    // are copied out first for the report.
    const auto faults = backend.call([](DevBackend& b) {
        const DevBackend::RandomFaultCounts counts = b.randomFaultCounts();
        b.setRandomFaults(std::nullopt);
        return counts;
    });
    // Late answers outlive the requests that gave up on them. Once none is pending, the number of
    // baskets read next no longer moves because of them.
    QVERIFY(waitUntil([&] { return backend.call([](DevBackend& b) { return b.pendingLateAnswers(); }) == 0; }, 10000));
    // Used in the report alone: it shows how much arrived without the help of the upload pass, and
    // no check depends on it.
    const int basketsBeforePass
        = backend.call([](DevBackend& b) { return int(b.records(QStringLiteral("/baskets")).size()); });

    // The clean pass has the time to answer a thousand sales' writes. A write given up on is held
    // back for a later pass while the backend may still be working on it, so the pass starts once
    // that hold is over.
    // (The pass starts every line's and tender's write at once, and a request's timeout runs while
    // it waits for one of the six connections: on a loaded machine short timeouts cut the tail.)
    const std::chrono::milliseconds passTimeout(15000);
    setRequestTimeouts({passTimeout, passTimeout});
    waitOutTheHolds();
    // Restarted after the holds have run out, so that passMs measures the pass and not the
    // waiting.
    clock.restart();
    auto passContext = std::make_shared<DetachedScreenContext>();
    awaitTask(runUploadPass(passContext));
    const qint64 passMs = clock.elapsed();
    qInfo("%d sales in %lld ms: %d requests, %d answered 500, %d late, %d dropped; %d baskets held before the "
          "upload pass, which took %lld ms",
        kSales, sellingMs, faults.status + faults.late + faults.dropped + faults.answered, faults.status, faults.late,
        faults.dropped, basketsBeforePass, passMs);

    // Exactly the sales, each once, with every line and tender.
    struct Held
    {
        QStringList duplicates;
        QHash<QString, int> baskets;
        QHash<QString, int> lines;
        QHash<QString, int> tenders;
        int complete = 0;
    };
    // Everything is gathered in one call and returned by value, so the checks work on a single
    // snapshot and need no further trips to the other thread.
    const Held held = backend.call([](DevBackend& b) {
        Held out;
        // Looks at the log of requests rather than the records, because a repeated guid could go
        // unnoticed in what the backend finally holds. Each flagged request adds its path, which
        // the failure message lists.
        for (const auto& recorded : b.requests()) {
            if (recorded.duplicateGuid)
                out.duplicates << recorded.request.path;
        }
        out.baskets = countByBasket(b, QStringLiteral("/baskets"), "guid");
        out.lines = countByBasket(b, QStringLiteral("/basketlines"), "basket_guid");
        out.tenders = countByBasket(b, QStringLiteral("/tenders"), "basket_guid");
        // A status of another JSON type than a signed integer isn't counted, so it shows up as a
        // shortfall in the comparison with kSales.
        for (const auto& record : b.records(QStringLiteral("/baskets")))
            out.complete += record.at("status").is_int64() && record.at("status").as_int64() == 3 ? 1 : 0;
        return out;
    });
    QVERIFY2(held.duplicates.isEmpty(), qPrintable(held.duplicates.join(QStringLiteral(", "))));
    const QHash<QString, int>& heldBaskets = held.baskets;
    const QHash<QString, int>& heldLines = held.lines;
    const QHash<QString, int>& heldTenders = held.tenders;
    // Together with the loop below this rules out strangers: if each sold basket is held once and
    // complete, one extra complete basket would make the count kSales + 1.
    QCOMPARE(held.complete, kSales);
    int mismatched = 0;
    for (auto it = linesSold.cbegin(); it != linesSold.cend(); ++it) {
        // value() gives 0 for a guid the backend doesn't hold, so a lost basket fails here as
        // surely as a doubled one. A sale of 3 lines and 2 tenders held with 3 and 1 is a mismatch
        // too.
        if (heldBaskets.value(it.key()) != 1 || heldLines.value(it.key()) != it.value()
            || heldTenders.value(it.key()) != tendersSold.value(it.key())) {
            // Counts on past five but describes just the first five, which keeps the log readable
            // when a whole run goes wrong.
            if (++mismatched <= 5) {
                QStringList local;
                // Local upload marks, creation times and journal marks are printed beside the
                // backend's counts, to show whether the till believed a missing line was sent.
                for (const auto& line : baskets.linesOf(*baskets.basketByGuid(it.key())))
                    local << QStringLiteral("line %1 uploaded %2 createdAt %3 marked %4")
                                 .arg(line->guid.value_or(QString()))
                                 .arg(line->isUploaded)
                                 .arg(line->createdAt.toString(Qt::ISODateWithMs))
                                 .arg(writeJournal()
                                          .markedAt(QStringLiteral("/basketlines"), line->guid.value_or(QString()))
                                          .value_or(QDateTime())
                                          .toString(Qt::ISODateWithMs));
                local << QStringLiteral("basket createdAt %1")
                             .arg(baskets.basketByGuid(it.key())->createdAt.toString(Qt::ISODateWithMs));
                for (const auto& tender : service<TenderBloc>().tendersOf(it.key()))
                    local << QStringLiteral("tender %1 %2 uploaded %3 createdAt %4")
                                 .arg(tender->guid.value_or(QString()), tender->title.value_or(QString()))
                                 .arg(tender->isUploaded)
                                 .arg(tender->createdAt.toString(Qt::ISODateWithMs));
                qWarning("basket %s: held %d, lines %d of %d, tenders %d of %d; %s", qPrintable(it.key()),
                    heldBaskets.value(it.key()), heldLines.value(it.key()), it.value(), heldTenders.value(it.key()),
                    tendersSold.value(it.key()), qPrintable(local.join(QStringLiteral("; "))));
            }
        }
    }
    QCOMPARE(mismatched, 0);
    // Nothing waits for another pass.
    for (const auto& basket : app.box("basketBox")->valuesAs<Basket>())
        QVERIFY(basket->status == 1 || basket->isUploaded);
    for (const auto& tender : app.box("tenderBox")->valuesAs<Tender>())
        QVERIFY(tender->isUploaded);
    for (const auto& line : app.box("basketLineBox")->valuesAs<BasketLine>()) {
        // Lines are judged through their basket: one whose basket is gone or has status 1 may stay
        // unsent.
        const auto basket = baskets.basketByGuid(line->basketGuid);
        QVERIFY(!basket || basket->status == 1 || line->isUploaded);
    }
    QLoggingCategory::setFilterRules(QString());
    AnalyticsService::setLayer(nullptr);
}

// Sales whose tenders the backend answers slowly, with an upload pass started after each one: the
// pass and the payment's queued writes meet on the same tenders, and each is POSTed once.
void TestSaleFaults::eachTenderIsPostedOnceWhenTheUploadPassOvertakesThePayment()
{
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false"));
    BackendThread backend;
    AppStore app;
    app.box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    app.box("siteBox")->add(
        std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main Street", .isSignedIn = true}));
    auto user = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Ann", .live = true, .isSignedIn = true});
    user->technician = true;
    app.box("userBox")->add(user);
    const auto addMethod = [&](const char* name, qint64 category) {
        auto type = std::make_shared<TenderType>(TenderTypeFields {
            .guid = QStringLiteral("tt-") + QLatin1String(name), .cguid = "c-1", .name = name, .category = category});
        app.box("tenderTypeBox")->add(type);
        return type;
    };
    const auto cash = addMethod("Cash", 0);
    const auto card = addMethod("Card", 1);
    std::vector<std::shared_ptr<Product>> products;
    for (int i = 0; i < 3; ++i) {
        auto product = std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p-%1").arg(i),
            .name = QStringLiteral("Product %1").arg(i),
            .live = "1",
            .sku = QStringLiteral("P%1").arg(i),
            .sell = 10.0 + 5 * i,
            .vat = 15.0,
            .type = 1});
        product->isUploaded = product->isSynced = true;
        app.box("productBox")->add(product);
        products.push_back(product);
    }
    // Slow answers keep a POST open for about 100 ms, a window in which a second writer can find
    // the same tender still not marked as uploaded.
    backend.call([](DevBackend& b) {
        b.setFault(QStringLiteral("/tenders"), DevBackend::delayFault(100));
        b.setFault(QStringLiteral("/baskets"), DevBackend::delayFault(100));
    });
    BasketBloc& baskets = service<BasketBloc>();
    DetachedScreenContext context;
    auto passContext = std::make_shared<DetachedScreenContext>();
    QSet<QString> sold;
    // The till's passes come as they will, whatever the payment's queue is doing.
    QTimer passes;
    // Number of passes begun and not yet finished. It is shared because the timer's lambda and the
    // detached coroutines both hold it, and a pass can end long after the tick that started it.
    auto running = std::make_shared<int>(0);
    QObject::connect(&passes, &QTimer::timeout, [passContext, running] {
        ++*running;
        // The context and counter are passed as parameters, not captured: parameters are copied
        // into the coroutine's frame, while the lambda object itself is gone once this statement
        // ends and its captures would dangle.
        runDetached(
            [](std::shared_ptr<DetachedScreenContext> context, std::shared_ptr<int> running) -> QCoro::Task<void> {
                co_await runUploadPass(context);
                // Runs when the pass has ended, so a count of zero means that no pass is suspended
                // halfway.
                --*running;
            }(passContext, running),
            QStringLiteral("Upload pass"));
    });
    // Shorter than the 100 ms delay, so a new pass can start while an earlier one still waits for
    // its answer. Ticks are delivered when this thread's event loop turns, so passes interleave
    // with the sale at its waits and don't run in parallel with it.
    passes.start(70);
    for (int i = 0; i < 20; ++i) {
        auto basket = awaitTask(baskets.getMostRecentBasket(context));
        QVERIFY(basket);
        for (int l = 0; l <= i % 3; ++l)
            awaitTask(baskets.addBasketLine(basket, products[std::size_t(l)], 1 + i % 2));
        BasketPanelModel panel(baskets);
        panel.setBasket(basket);
        panel.storeRoundedTotals();
        PaymentSession session(basket,
            {basket->excl.value_or(0), panel.discountTotal(), 0, basket->vat.value_or(0), basket->incl.value_or(0)});
        if (i % 3 != 1) {
            session.add(cash);
            session.setAmountText(cash, i % 3 == 0 ? QStringLiteral("100") : QStringLiteral("5"));
        }
        if (i % 3 != 0)
            session.add(card);
        QCOMPARE(awaitTask(session.complete()).result, PaymentSession::Result::completed);
        // Collected right after completion, giving the exact set of tender guids that the backend
        // must have been sent.
        for (const auto& tender : service<TenderBloc>().tendersOf(*basket->guid))
            sold.insert(*tender->guid);
        // Pauses of 0, 30, 60 and 90 ms in turn shift the sales against the 70 ms timer. With the
        // three kinds of payment this repeats after 12 sales, so 20 sales go through each
        // combination.
        QTest::qWait(30 * (i % 4));
    }
    QVERIFY(waitForPaymentWrites(60000));
    // Stopped before waiting for the counter, which would otherwise keep rising with new passes
    // and might never be seen at zero.
    passes.stop();
    QVERIFY(waitUntil([&] { return *running == 0; }, 120000));
    backend.call([](DevBackend& b) { b.clearFaults(); });
    // One last undelayed pass, run alone, sends whatever the overlapping ones left behind. The
    // wait after it returns at once if nothing is queued.
    awaitTask(runUploadPass(passContext));
    QVERIFY(waitForPaymentWrites(60000));

    // Counts POST requests for each tender guid from the request log, so a second POST is seen
    // even if the backend kept a single record. Other methods and paths are passed over.
    const auto posts = backend.call([](DevBackend& b) {
        QHash<QString, int> out;
        for (const auto& recorded : b.requests()) {
            if (recorded.request.method != "POST" || recorded.request.path != QLatin1String("/tenders"))
                continue;
            for (const auto& [key, value] : recorded.form) {
                if (key == QLatin1String("guid"))
                    ++out[value];
            }
        }
        return out;
    });
    QStringList twice;
    for (auto it = posts.cbegin(); it != posts.cend(); ++it) {
        // A guid is in the map because at least one POST named it, so anything but 1 here means
        // more than one. Tenders that were not posted are caught by the set comparison below.
        if (it.value() != 1)
            twice << it.key() + QStringLiteral(" x%1").arg(it.value());
    }
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral(", "))));
    // Compares in both directions: a sold tender that was not posted fails, and so does a posted
    // guid that belongs to no sale.
    QCOMPARE(QSet<QString>(posts.keyBegin(), posts.keyEnd()), sold);
    for (const QString& guid : sold) {
        // Stays false when the tender is missing from the box as well as when it is there without
        // its mark, so either case fails with the guid as message.
        bool uploaded = false;
        for (const auto& tender : app.box("tenderBox")->valuesAs<Tender>())
            uploaded = uploaded || (tender->guid == guid && tender->isUploaded);
        QVERIFY2(uploaded, qPrintable(guid));
    }
}

QTEST_MAIN(TestSaleFaults)
#include "test_sale_faults.moc"
