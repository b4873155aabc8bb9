// The cash-up service against the stand-in: starting, the lines, the write-through and its forms,
// completion exactly once (through the write-through and the upload pass), the notices and the
// downloads.

#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/tender_bloc.h"
#include "cashup_fixture.h"
#include "flows/records_fixture.h"
#include "rules/expected_takings.h"
#include "rules/payment_money.h"
#include "support/log_capture.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"

#include <QRandomGenerator>

namespace {

// Keeps the order of the fields, which the form tests compare along with the names.
QStringList formKeys(const FormFields& form)
{
    QStringList keys;
    for (const auto& [key, value] : form.pairs())
        keys << key;
    return keys;
}

// Returns the first match. The marker for a missing key tells it apart from a field that was sent
// empty.
QString formText(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}

// Lists requests of every method to exactly these paths, in order of arrival, so an unexpected one
// shows up in a comparison.
QStringList methodsAndPaths(const DevBackend& backend, const QStringList& paths)
{
    QStringList out;
    for (const auto& r : backend.requests()) {
        if (paths.contains(r.request.path))
            out << QString::fromLatin1(r.request.method) + QLatin1Char(' ') + r.request.path;
    }
    return out;
}

// Runs just the two cash-up uploaders, the cash-ups before the lines that refer to them. The
// utility is new on each call, so a second pass relies on what is stored and not on what the first
// one remembered.
void uploadPass()
{
    DetachedScreenContext context;
    CloudSyncUtility sync;
    awaitTask(
        sync.runUploaders({QStringLiteral("uploadCashUpData"), QStringLiteral("uploadCashUpLinesData")}, context));
}

} // namespace

// Most tests build a CashUpEnv of their own. The first works on a bare record store with its own
// service registry, because it has to restart the store before the service exists.
class TestCashUpBloc : public QObject
{
    Q_OBJECT

private slots:
    // The tenders by time made from a year of tenders on the disk, none built, while tenders are
    // changed, removed, added and downloaded in a batch half way through the walk behind the
    // screens: every lookup gives what the tenders, all built, say.
    void tendersByTimeFromTheDiskAreWhatEveryTenderSays()
    {
        const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00"), Qt::ISODate);
        for (quint32 seed = 1; seed <= 10; ++seed) {
            // Seeded with the round's number, so a failure that names its seed can be repeated
            // with the same choices.
            QRandomGenerator random(seed);
            // Amounts run from -5.00 to 7.50 in steps of 2.50, so some are zero and must be
            // skipped by the search for the newest non-zero tender.
            const auto randomTender = [&](int n) {
                auto tender = std::make_shared<Tender>(TenderFields {
                    .guid = QStringLiteral("t%1-%2").arg(seed).arg(n), .amount = double(random.bounded(-2, 4)) * 2.5});
                // About one in twelve has no time and must appear in no lookup. The others fall on
                // whole minutes out of 5000, so large boxes hold many equal times and the tie rule
                // is put to use.
                if (random.bounded(12) != 0)
                    tender->updatedAt = start.addSecs(qint64(random.bounded(5000)) * 60);
                // The reference below does not look at deletedAt, so tenders marked as deleted
                // must still be found.
                if (random.bounded(15) == 0)
                    tender->deletedAt = start;
                return tender;
            };
            RecordsFixture records;
            // Seeds 4 and 8 make 30000 tenders, 2, 6 and 10 between 2500 and 5999, and odd seeds
            // fewer than 300. Small boxes reach the edge cases, and the largest cannot be walked
            // in one turn.
            const int count = seed % 4 == 0 ? 30000
                : seed % 2 == 0             ? int(random.bounded(2500, 6000))
                                            : int(random.bounded(1, 300));
            std::vector<std::shared_ptr<Record>> written;
            for (int i = 0; i < count; ++i)
                written.push_back(randomTender(i));
            records.box("tenderBox").addAll(written);
            records.store().flush();
            // Reopens the store from what was flushed, so the tenders lie on the disk and none is
            // built as an object yet.
            records.restart();
            Box& box = records.box("tenderBox");
            const QList<BoxKey> keys = box.keys();
            // Builds a few tenders beforehand, so the walk meets built and unbuilt ones side by
            // side. Boxes of fewer than 30 get none.
            for (int i = 0; i < count / 30; ++i)
                box.get(keys.at(random.bounded(keys.size())));
            ServiceRegistry services;
            services.add<CashUpBloc>();
            ServiceRegistry::setCurrent(&services);
            CashUpBloc& bloc = service<CashUpBloc>();
            // One turn of the event loop lets the walk begin, so the changes below fall into the
            // middle of it.
            QCoreApplication::processEvents();
            // A turn's share of the walk does not read a large box through.
            if (count == 30000)
                QVERIFY(!bloc.tendersByTimeAreMade());
            // Continues the numbering after the written tenders, so new guids stay distinct.
            int added = count;
            for (int i = 0; i < 1 + count / 40; ++i) {
                const BoxKey key = keys.at(random.bounded(keys.size()));
                // The keys were listed before the changes began, so an earlier round may have
                // deleted this one.
                if (!box.containsKey(key))
                    continue;
                switch (random.bounded(3)) {
                case 0: {
                    const auto tender = box.getAs<Tender>(key);
                    // Only the time is replaced, and now and then by none at all, so a tender can
                    // move within the order or drop out of it.
                    tender->updatedAt = randomTender(0)->updatedAt;
                    tender->save();
                    break;
                }
                case 1:
                    box.delete_(key);
                    break;
                default:
                    box.add(randomTender(added++));
                }
            }
            // Only seeds 2, 6 and 10 get the batch of 2100. It comes in through addAll, like a
            // download, and not tender by tender. The turn after it lets the walk go on with the
            // larger box.
            if (seed % 4 == 2) {
                std::vector<std::shared_ptr<Record>> batch;
                for (int i = 0; i < 2100; ++i)
                    batch.push_back(randomTender(added++));
                box.addAll(batch);
                QCoreApplication::processEvents();
            }
            struct Asked
            {
                QDateTime after;
                QDateTime before;
            };
            std::vector<Asked> asked;
            for (int i = 0; i < 8; ++i) {
                // The first period has no start and ends after nine days. The tenders span less
                // than three and a half, so it takes in every dated one. A later period may begin
                // after the last tender and must then be empty.
                const QDateTime a = i == 0 ? QDateTime() : start.addSecs(qint64(random.bounded(5200)) * 60);
                asked.push_back({a, a.isValid() ? a.addSecs(qint64(random.bounded(1, 3000)) * 60) : start.addDays(9)});
            }
            const auto guids = [](const std::vector<std::shared_ptr<Tender>>& tenders) {
                QStringList out;
                for (const auto& t : tenders)
                    out << t->guid.value_or(QString());
                return out;
            };
            std::vector<QStringList> found;
            // All lookups are made before the reference is read. Reading the reference builds
            // every tender, and the lookups would then no longer be working from the disk.
            for (const Asked& a : asked)
                found.push_back(guids(bloc.tendersByTime().between(a.after, a.before)));
            // A tender without an amount counts as non-zero; only a stated amount of zero cents is
            // skipped.
            const auto nonZero = [](const Tender& t) { return !(t.amount && money::cents(t.amount) == 0); };
            const auto newest = bloc.tendersByTime().newest(nonZero);
            // Taken from the second period, as the first has no start.
            const QDateTime bound = asked[1].after;
            QStringList newerThanBound;
            // Returning true ends the search, here once 25 tenders have been collected.
            bloc.tendersByTime().anyNewerThan(bound, [&](const Tender& t) {
                newerThanBound << t.guid.value_or(QString());
                return newerThanBound.size() == 25;
            });
            const bool anyAfter = bloc.tendersByTime().anyAfter(bound);

            // The reference: every tender built, in box order.
            const auto all = box.valuesAs<Tender>();
            const auto at = [](const Tender& t) { return t.updatedAt.toMSecsSinceEpoch(); };
            for (std::size_t i = 0; i < asked.size(); ++i) {
                QStringList expected;
                for (const auto& t : all) {
                    // A period leaves out its start and includes its end. A tender stamped exactly
                    // at the start belongs to the period before, so periods that follow one
                    // another never share a tender.
                    if (t->updatedAt.isValid() && at(*t) <= asked[i].before.toMSecsSinceEpoch()
                        && (!asked[i].after.isValid() || at(*t) > asked[i].after.toMSecsSinceEpoch()))
                        expected << t->guid.value_or(QString());
                }
                // Compares the lists as they stand, so the result has to be in box order as well
                // as complete.
                QVERIFY2(found[i] == expected,
                    qPrintable(QStringLiteral("seed %1, period %2: %3 tenders against %4")
                                   .arg(seed)
                                   .arg(i)
                                   .arg(found[i].size())
                                   .arg(expected.size())));
            }
            std::vector<std::shared_ptr<Tender>> byTime;
            for (const auto& t : all) {
                if (t->updatedAt.isValid())
                    byTime.push_back(t);
            }
            // The newest first; of equal times, the later in the box.
            std::sort(byTime.begin(), byTime.end(), [&](const auto& a, const auto& b) {
                // Sorts by falling time and, at equal times, by falling key, which puts the later
                // tender in the box first.
                return at(*a) != at(*b) ? at(*a) > at(*b) : *b->key() < *a->key();
            });
            std::shared_ptr<Tender> expectedNewest;
            for (const auto& t : byTime) {
                if (nonZero(*t)) {
                    expectedNewest = t;
                    break;
                }
            }
            // Compares the pointers: the lookup must return the very object the box holds, not an
            // equal copy.
            QCOMPARE(newest, expectedNewest);
            QStringList expectedNewer;
            bool expectedAny = false;
            for (const auto& t : byTime) {
                // The list runs from newest to oldest, so the first tender at or before the bound
                // ends the search.
                if (at(*t) <= bound.toMSecsSinceEpoch())
                    break;
                expectedAny = true;
                if (expectedNewer.size() < 25)
                    expectedNewer << t->guid.value_or(QString());
            }
            QCOMPARE(anyAfter, expectedAny);
            QCOMPARE(newerThanBound, expectedNewer);
            // The registry is local to this round, so the global pointer to it has to be cleared
            // before it is destroyed.
            ServiceRegistry::setCurrent(nullptr);
        }
    }

    // A sale voided after the cash-up that counted it: that cash-up keeps what it counted, and the
    // void gives the money back in the next one, cash and card alike.
    void aVoidBooksItsReversalAtTheVoidTime()
    {
        CashUpEnv env;
        env.standardMethods();
        env.sale("s1", "u-1", {{"tt-cash", 50.0}, {"tt-card", 30.0}}, 30);
        // Stored directly as a complete cash-up, ten minutes before the clock's time and twenty
        // minutes after the sale, so the sale falls into its period.
        auto first = std::make_shared<CashUp>(
            CashUpFields {.guid = "c-first", .userGuid = "u-1", .cashupType = cashup::kStoreCashUp});
        first->createdAt = env.now.addSecs(-600);
        first->step = cashup::kStepComplete;
        env.box("cashUpBox")->add(first);
        // Works out the takings from the records on every call and does not read stored lines, so
        // a change to an old period would be noticed at once.
        const auto takingsOf = [&](const CashUp& cashUp) {
            const auto cashUps = env.box("cashUpBox")->valuesAs<CashUp>();
            const auto tenders = env.box("tenderBox")->valuesAs<Tender>();
            const auto baskets = env.box("basketBox")->valuesAs<Basket>();
            // The returned pointer is owned by the list of baskets above, which lives as long as
            // this call.
            const cashup::TakingsRecords records {cashUps, tenders, [&](const QString& guid) -> const Basket* {
                                                      for (const auto& b : baskets)
                                                          if (b->guid == guid)
                                                              return b.get();
                                                      return nullptr;
                                                  }};
            const auto covered = cashup::coveredTenders(cashUp, records, QDateTime::currentDateTime().addSecs(60));
            const auto types = env.box("tenderTypeBox")->valuesAs<TenderType>();
            QStringList out;
            for (const auto& line : cashup::expectedTakings(types, covered, 0).lines)
                out << line.type->name.value_or(QString()) + QLatin1Char(' ') + money::text(line.expectedCents);
            return out;
        };
        QCOMPARE(takingsOf(*first), QStringList({"Cash 50.00", "Card 30.00"}));

        auto sale = service<BasketBloc>().basketByGuid(QStringLiteral("s1"));
        DetachedScreenContext context;
        // Taken before the void, so the reversals can be shown to be stamped at the time of the
        // void or later.
        const QDateTime voidedFrom = QDateTime::currentDateTime();
        QVERIFY(awaitTask(service<BasketBloc>().voidBasketLocally(context, sale)));
        // The void must not reach back: the finished cash-up still gives the same two amounts.
        QCOMPARE(takingsOf(*first), QStringList({"Cash 50.00", "Card 30.00"}));
        // The next store cash-up, counted a minute from now.
        auto next = std::make_shared<CashUp>(
            CashUpFields {.guid = "c-next", .userGuid = "u-1", .cashupType = cashup::kStoreCashUp});
        // Dated by the real clock, as the void's reversals are, and a minute ahead so that its
        // period takes them in.
        next->createdAt = QDateTime::currentDateTime().addSecs(60);
        env.box("cashUpBox")->add(next);
        QCOMPARE(takingsOf(*next), QStringList({"Cash -50.00", "Card -30.00"}));
        qint64 net = 0;
        for (const auto& tender : service<TenderBloc>().tendersOf(QStringLiteral("s1"))) {
            net += money::cents(tender->amount);
            // The original payments keep their time, 1800 seconds before the clock's; only the
            // negative ones carry the time of the void.
            if (money::cents(tender->amount) > 0)
                QCOMPARE(tender->updatedAt, env.now.addSecs(-1800));
            else
                QVERIFY(tender->updatedAt >= voidedFrom);
        }
        // 50 and 30 paid, 50 and 30 given back: the four tenders cancel out.
        QCOMPARE(net, 0);
        QCOMPARE(service<TenderBloc>().tendersOf(QStringLiteral("s1")).size(), std::size_t(4));
    }

    // A payment stamped in the very millisecond a cash-up starts (a void's reversals, then the
    // cash-up, on a fast till) is counted by that cash-up and by no later one: never by neither.
    void aPaymentAtTheCashUpsStartIsCountedOnce_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::newRow("store cash-up") << qint64(cashup::kStoreCashUp);
        QTest::newRow("cashier cash-up") << qint64(cashup::kCashierCashUp);
    }
    void aPaymentAtTheCashUpsStartIsCountedOnce()
    {
        QFETCH(qint64, type);
        CashUpEnv env;
        env.standardMethods();
        env.sale("b-early", "u-ann", {{"tt-card", 12.5}}, 5);
        // With minutesAgo at 0 the payment carries exactly the time at which the cash-up below
        // starts. The earlier card payment is there as an ordinary case beside it.
        env.sale("b-at-start", "u-ann", {{"tt-cash", 40}}, 0);
        const auto expectedOf = [&](const std::shared_ptr<CashUp>& c) {
            QStringList out;
            for (const auto& line : env.bloc().linesOf(c->guid))
                out << line->tenderName.value_or(QString()) + QLatin1Char(' ')
                        + money::text(money::cents(line->calculated));
            return out;
        };
        const auto first = env.counted("u-ann", type, 40);
        QVERIFY(first);
        QCOMPARE(first->createdAt, env.now);
        QCOMPARE(expectedOf(first), QStringList({"Cash 40.00", "Card 12.50"}));
        // The first has to be completed before another can start, because a running cash-up would
        // be resumed instead.
        QVERIFY(awaitTask(env.bloc().completeCashUp(first)).fullyAccepted());
        env.now = env.now.addSecs(60);
        const auto next = env.counted("u-ann", type, 0);
        QVERIFY(next);
        // Both lines exist but show zero, so the payment on the boundary was not counted a second
        // time.
        QCOMPARE(expectedOf(next), QStringList({"Cash 0.00", "Card 0.00"}));
    }

    void starting_data()
    {
        // The outcome travels as an int in the test table. The last column is the number of
        // cash-ups stored afterwards: a refused start must leave none, and a resumed one adds
        // none.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("stored");
        QTest::newRow("started") << ""
                                 << "u-ann" << int(CashUpStartOutcome::started) << 1;
        QTest::newRow("no signed-in site") << "no site"
                                           << "u-ann" << int(CashUpStartOutcome::noSignedInSite) << 0;
        QTest::newRow("no cash method") << "no cash"
                                        << "u-ann" << int(CashUpStartOutcome::noCashMethod) << 0;
        QTest::newRow("cash found by category under another name") << "renamed cash"
                                                                   << "u-ann" << int(CashUpStartOutcome::started) << 1;
        QTest::newRow("the placeholder user") << ""
                                              << "" << int(CashUpStartOutcome::noUser) << 0;
        QTest::newRow("a user who is not stored") << ""
                                                  << "u-ghost" << int(CashUpStartOutcome::noUser) << 0;
        QTest::newRow("one in progress is resumed") << "in progress"
                                                    << "u-ann" << int(CashUpStartOutcome::resumed) << 1;
    }

    void starting()
    {
        QFETCH(QString, setup);
        QFETCH(QString, user);
        CashUpEnv env;
        if (setup == QLatin1String("no site"))
            env.box("siteBox")->valuesAs<Site>().front()->delete_();
        if (setup == QLatin1String("no cash")) {
            env.method("tt-card", "Card", 1);
        } else if (setup == QLatin1String("renamed cash")) {
            // The method called "Cash" is a card method here, and the real cash method is called
            // "Notes". The start succeeds only if the category decides and not the name.
            env.method("tt-card", "Cash", 1);
            env.method("tt-notes", "Notes", 0);
        } else {
            env.standardMethods();
        }
        std::shared_ptr<CashUp> running;
        // The running cash-up belongs to another user and is of another type, and it is still the
        // one handed back.
        if (setup == QLatin1String("in progress"))
            running = awaitTask(env.bloc().createCashUpBoilerplate("u-bob", 1)).cashUp;
        const CashUpStart start = awaitTask(env.bloc().createCashUpBoilerplate(user, 0));
        // The lambda is needed because QFETCH declares a variable and cannot stand inside an
        // expression. For the rows with a fixed answer, the value is the same as in the outcome
        // column.
        QCOMPARE(
            int(start.outcome),
            QTest::currentDataTag() == QByteArray("started") || setup == "renamed cash"
                ? int(CashUpStartOutcome::started)
                : [] {
                      QFETCH(int, outcome);
                      return outcome;
                  }());
        QTEST(env.box("cashUpBox")->length(), "stored");
        if (running)
            QCOMPARE(start.cashUp, running);
        if (start.outcome == CashUpStartOutcome::started) {
            const CashUp& c = *start.cashUp;
            // A new cash-up is at step 1, the count, and has neither total nor difference, since
            // these are known only after counting.
            QCOMPARE(c.step, qint64(1));
            QCOMPARE(c.checked, std::optional<qint64>(0));
            QCOMPARE(c.deviceName, std::optional<QString>("0000"));
            QCOMPARE(c.deviceGuid, std::optional<QString>("0000"));
            QCOMPARE(c.sguid, std::optional<QString>("s-1"));
            QCOMPARE(c.createdAt, env.now);
            QVERIFY(!c.difference && !c.total && !c.isUploaded && !c.isSynced);
            QVERIFY(env.analytics->events.contains("cashUpBox_created"));
        }
        // Nothing reaches the backend before a cash-up is complete.
        QVERIFY(env.backend->requestsTo("/cashups").isEmpty());
    }

    // Pins the order of the fields and how values are written as text, because the backend
    // receives exactly these strings.
    void formsInTheirOrder()
    {
        CashUp c(CashUpFields {.guid = "g",
            .sguid = "s",
            .userGuid = "u",
            .cashupType = 1,
            .difference = -12.5,
            .total = 12,
            .checked = 0,
            .deviceName = "0000",
            .deviceGuid = "0000"});
        c.step = 3;
        const FormFields form = CashUpBloc::cashUpForm(c);
        QCOMPARE(formKeys(form),
            QStringList({"guid", "sguid", "user_id", "cashup_type", "difference", "total", "checked", "devicename",
                "deviceguid", "note", "step"}));
        QCOMPARE(form.pairs()[4].second, QStringLiteral("-12.5"));
        // A double keeps a decimal even when it is whole, so 12 is sent as "12.0", while integers
        // such as the step go without one.
        QCOMPARE(form.pairs()[5].second, QStringLiteral("12.0"));
        // A missing note is sent as the word null; the field is not left out.
        QCOMPARE(form.pairs()[9].second, QStringLiteral("null"));
        QCOMPARE(form.pairs()[10].second, QStringLiteral("3"));
        CashUpLine line(CashUpLineFields {.guid = "l",
            .cashupGuid = "g",
            .tenderTypeGuid = "tt",
            .tenderName = "Cash",
            .declared = 100,
            .calculated = 99.5,
            .index = 0});
        const FormFields lineForm = CashUpBloc::cashUpLineForm(line);
        QCOMPARE(formKeys(lineForm),
            QStringList({"guid", "cashup_guid", "tender_type_guid", "tender_name", "declared", "calculated", "index"}));
        QCOMPARE(lineForm.pairs()[4].second, QStringLiteral("100.0"));
        QCOMPARE(lineForm.pairs()[6].second, QStringLiteral("0"));
    }

    void populationAndItsLines()
    {
        CashUpEnv env;
        env.standardMethods();
        // A second method of the cash category and one of an unknown category, to see which line
        // takes the counted cash.
        env.method("tt-petty", "Petty Cash", 0);
        env.method("tt-odd", "Odd", 14);
        // The cash expected is 100 less 15.50 change, less the 20 of the basket with status 4:
        // 64.50. The card sale is another cashier's and counts all the same.
        env.sale("b-1", "u-ann", {{"tt-cash", 100}, {"tt-cash", -15.5}}, 30);
        env.sale("b-2", "u-bob", {{"tt-card", 70}}, 20);
        env.sale("b-3", "u-ann", {{"tt-cash", -20}}, 10, 4);
        // Has to be in place before counting, since the message about the unknown category is
        // logged during it.
        LogCapture log({});
        const auto c = env.counted("u-ann", 0, 60);
        QStringList lines;
        for (const auto& line : env.bloc().linesOf(c->guid))
            lines << QStringLiteral("%1 %2/%3")
                         .arg(line->tenderName.value_or(""), money::text(money::cents(line->calculated)),
                             money::text(money::cents(line->declared)));
        // The first cash method takes the count; the other of that category is declared as expected;
        // an unknown category is not cash and the population goes on past it.
        QCOMPARE(lines, QStringList({"Cash 64.50/60.00", "Card 70.00/70.00", "Petty Cash 0.00/0.00", "Odd 0.00/0.00"}));
        QVERIFY(log.anyContains("unknown category"));
        QCOMPARE(env.bloc().countedCashCents(*c), qint64(6000));
        // 6000 cents counted against 6450 expected gives -450. The other lines are declared as
        // expected and add nothing to the difference.
        QCOMPARE(env.bloc().differenceCents(*c), qint64(-450));
    }

    void aSecondPopulationNeverDuplicatesTheLines()
    {
        CashUpEnv env;
        env.standardMethods();
        env.sale("b-1", "u-ann", {{"tt-cash", 100}}, 30);
        const auto c = awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0)).cashUp;
        // Two refreshes started together, and one more after them.
        auto first = env.bloc().populateCashUpValues(c, 10);
        // Started while the first may still be running. The two are then awaited in reverse order,
        // so the result cannot depend on which caller waits first.
        auto second = env.bloc().populateCashUpValues(c, 10);
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QVERIFY(awaitTask(env.bloc().populateCashUpValues(c, 20)));
        QCOMPARE(env.bloc().linesOf(c->guid).size(), std::size_t(2));
        // The last count replaces the earlier one: 20.00, and not 10.00 or a sum of the runs.
        QCOMPARE(env.bloc().countedCashCents(*c), qint64(2000));
    }

    void writeThroughByStatus_data()
    {
        // The rows sit on both sides of the limit: 299 is still taken as accepted and 300 is not.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("201 sets the flags") << 201 << true;
        QTest::newRow("299 sets the flags") << 299 << true;
        QTest::newRow("300 leaves them") << 300 << false;
        QTest::newRow("500 leaves them") << 500 << false;
    }

    void writeThroughByStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        CashUpEnv env;
        env.standardMethods();
        env.sale("b-1", "u-ann", {{"tt-cash", 100}}, 30);
        // 90 counted where 100 is expected, which gives the total of 90 and the difference of -10
        // checked below.
        const auto c = env.counted("u-ann", 0, 90);
        // Both paths answer with the same status, so the cash-up and its lines are accepted or
        // refused together.
        env.backend->setFault("/cashups", DevBackend::statusFault(status));
        env.backend->setFault("/cashuplines", DevBackend::statusFault(status));
        const CashUpCompletion done = awaitTask(env.bloc().completeCashUp(c));
        QCOMPARE(done.cashUpAccepted, accepted);
        QCOMPARE(done.fullyAccepted(), accepted);
        QCOMPARE(done.problem.isEmpty(), accepted);
        QCOMPARE(c->isUploaded, accepted);
        // Completion holds on the till whatever the backend answers: step, total and difference
        // are set even on a refusal, and only the flags depend on the reply.
        QCOMPARE(c->step, qint64(3));
        QCOMPARE(c->difference, std::optional<double>(-10.0));
        QCOMPARE(c->total, std::optional<double>(90.0));
        for (const auto& line : env.bloc().linesOf(c->guid)) {
            QCOMPARE(line->isSynced, accepted);
            // A line gets its creation time along with the flag, when the backend accepts it.
            QCOMPARE(line->createdAt.isValid(), accepted);
        }
    }

    // A refusal is returned as a result, but a dropped connection is raised, since nobody knows
    // what the backend did. The caller has to handle both.
    void aRequestWithoutAnswerReachesTheCaller()
    {
        CashUpEnv env;
        env.standardMethods();
        auto c = std::make_shared<CashUp>(
            CashUpFields {.guid = "g-1", .sguid = "s-1", .userGuid = "u-ann", .cashupType = 0});
        c->step = 3;
        env.box("cashUpBox")->add(c);
        env.backend->setFault("/cashups", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        bool raised = false;
        try {
            awaitTask(env.bloc().insertCashUpConveyan(c));
        } catch (const std::exception&) {
            raised = true;
        }
        QVERIFY(raised);
        // The flag stays down, so the cash-up is still due for upload.
        QVERIFY(!c->isUploaded);
        bool deleteRaised = false;
        try {
            awaitTask(env.bloc().deleteCashupConveyan(c));
        } catch (const std::exception&) {
            deleteRaised = true;
        }
        QVERIFY(deleteRaised);
    }

    void deleteCountsOnlyExactly200()
    {
        CashUpEnv env;
        auto c = std::make_shared<CashUp>(CashUpFields {.guid = "g-1"});
        // 204 would be a success in plain HTTP, yet deletion accepts 200 alone, so this must be
        // reported and logged as an error.
        env.backend->setFault("/cashups", DevBackend::statusFault(204));
        LogCapture log({});
        QVERIFY(!awaitTask(env.bloc().deleteCashupConveyan(c)));
        QVERIFY(log.anyContains("Error deleting cashup in database"));
        env.backend->clearFaults();
        // Gives the second attempt something to delete, so that the count of zero afterwards means
        // it was removed.
        env.backend->addRecord("/cashups", {{"guid", "g-1"}, {"sguid", "s-1"}});
        QVERIFY(awaitTask(env.bloc().deleteCashupConveyan(c)));
        QCOMPARE(env.held("/cashups", "guid", "g-1"), 0);
        const auto sent = env.backend.last("/cashups");
        QCOMPARE(sent.request.method, QByteArray("DELETE"));
        QCOMPARE(formText(sent.form, "guid"), QStringLiteral("g-1"));
    }

    // A completed cash-up and its lines reach the backend once each, however the sends go.
    void completionIsExactlyOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("all accepted at once") << "";
        QTest::newRow("offline: the upload pass sends them") << "offline";
        QTest::newRow("reply lost after the cash-up was stored") << "lose cash-up reply";
        QTest::newRow("reply lost after a line was stored") << "lose line reply";
        QTest::newRow("refused, then accepted") << "refused";
    }

    void completionIsExactlyOnce()
    {
        QFETCH(QString, fault);
        CashUpEnv env;
        env.standardMethods();
        env.sale("b-1", "u-ann", {{"tt-cash", 100}, {"tt-card", 20}}, 30);
        const auto c = env.counted("u-ann", 0, 100);
        if (fault == QLatin1String("offline"))
            env.backend->setRefusingConnections(true);
        // A lost reply means the backend has stored the record but the till never learns of it.
        // Sending it again blindly would store it twice.
        if (fault == QLatin1String("lose cash-up reply"))
            env.backend->setFault("/cashups", {.kind = DevBackend::FaultKind::loseReply, .times = 1});
        if (fault == QLatin1String("lose line reply"))
            env.backend->setFault("/cashuplines", {.kind = DevBackend::FaultKind::loseReply, .times = 1});
        if (fault == QLatin1String("refused"))
            env.backend->setFault("/cashups", {.kind = DevBackend::FaultKind::status, .status = 500, .times = 1});
        const CashUpCompletion done = awaitTask(env.bloc().completeCashUp(c));
        // Only the row without a fault is accepted at once; the others leave something for the
        // upload pass.
        QCOMPARE(done.fullyAccepted(), fault.isEmpty());
        env.backend->setRefusingConnections(false);
        env.backend->clearFaults();
        // The journal holds a write of unknown outcome back a while.
        waitOutTheHolds();
        uploadPass();
        // The second pass must find nothing left to send; a record not marked as uploaded would go
        // out again here.
        uploadPass();
        QCOMPARE(env.held("/cashups", "guid", *c->guid), 1);
        QCOMPARE(env.held("/cashuplines", "cashup_guid", *c->guid), 2);
        // Counting the stored records is not enough: no single request may have been marked as
        // repeating a guid the backend already had.
        for (const auto& r : env.backend->requests())
            QVERIFY2(!r.duplicateGuid, qPrintable(r.request.path));
        QVERIFY(c->isUploaded);
        for (const auto& line : env.bloc().linesOf(c->guid))
            QVERIFY(line->isUploaded);
        // A line already accepted goes up as an update once it changes.
        const auto line = env.bloc().linesOf(c->guid).front();
        line->declared = 101;
        // Lowering both flags makes the changed line due again, although the backend already holds
        // it.
        line->isUploaded = false;
        line->isSynced = false;
        line->save();
        env.backend->clearRequests();
        uploadPass();
        // Exactly one request, and it is an update: the line is not created again, and the
        // unchanged cash-up and the other line are not sent.
        QCOMPARE(
            methodsAndPaths(env.backend.backend(), {"/cashups", "/cashuplines"}), QStringList {"PATCH /cashuplines"});
    }

    // Counting leaves the cash-up at step 2 with its lines stored and not uploaded. The pass must
    // hold both back, as the figures can still change during the review.
    void stepsOneAndTwoAreNeverUploaded()
    {
        CashUpEnv env;
        env.standardMethods();
        env.sale("b-1", "u-ann", {{"tt-cash", 100}}, 30);
        env.counted("u-ann", 0, 100);
        uploadPass();
        QVERIFY(env.backend->requestsTo("/cashups").isEmpty());
        QVERIFY(env.backend->requestsTo("/cashuplines").isEmpty());
    }

    void noticesArriveIntact()
    {
        CashUpEnv env;
        env.standardMethods();
        // The accent, the apostrophe and the plus sign would each be damaged if the form were not
        // encoded properly.
        env.addUser(
            "u-eve", QStringLiteral("Ève"), QStringLiteral("O'Neil"), QStringLiteral("eve+cash@example.test"), false);
        env.subscribe("u-eve");
        // This subscriber has no user record, so three permissions give two notices.
        env.subscribe("u-ghost");
        env.subscribe("u-bob");
        auto c = std::make_shared<CashUp>(CashUpFields {.guid = "g-1", .userGuid = "u-eve"});
        const auto notices = env.bloc().noticesFor(*c);
        QCOMPARE(notices.size(), std::size_t(2));
        HttpUtility http;
        for (const CashUpNotice& n : notices)
            awaitTask(http.sendCashUpDiffEmail(n.guid, n.email, n.name, n.cashierName, n.siteName));
        // The cashier's name is made of characters that separate fields or stand for a space in a
        // form, so it arrives whole only if it is encoded.
        awaitTask(http.sendCashUpCancelledEmail(
            notices[0].guid, notices[0].email, notices[0].name, QStringLiteral("A=1&b=2 #x +y"), notices[0].siteName));
        const auto& sent = env.backend->cashUpEmails();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].path, QStringLiteral("/cashup_diff_email"));
        QCOMPARE(sent[0].email, QStringLiteral("eve+cash@example.test"));
        QCOMPARE(sent[0].name, QStringLiteral("Ève"));
        QCOMPARE(sent[0].cashierName, QStringLiteral("Ève O'Neil"));
        QCOMPARE(sent[0].siteName, QStringLiteral("Main & Co #1"));
        // Bob was added before Eve but subscribed after her: notices follow the order of the
        // subscriptions, and the unknown user between them leaves no gap.
        QCOMPARE(sent[1].email, QStringLiteral("bob@example.test"));
        QCOMPARE(sent[2].path, QStringLiteral("/cashup_cancel_email"));
        QCOMPARE(sent[2].cashierName, QStringLiteral("A=1&b=2 #x +y"));
        // The notices go out with the headers of every other backend request.
        awaitTask(http.getCashupLines(QStringLiteral("g-1")));
        // Compares names only, in lower case and sorted, so neither order nor values matter. The
        // host header is taken out first.
        const auto headerNames = [](const DevBackend::RecordedRequest& r) {
            QStringList names;
            for (const auto& [name, value] : r.request.headers)
                names << QString::fromLatin1(name).toLower();
            names.removeAll("host");
            names.sort();
            return names;
        };
        QCOMPARE(headerNames(env.backend.last("/cashup_diff_email")), headerNames(env.backend.last("/cashuplines")));
    }

    // Unlike the write-through of a cash-up, a notice that is refused with a status raises, so the
    // caller learns of it without looking at a result.
    void aRefusedNoticeRaises()
    {
        CashUpEnv env;
        env.backend->setFault("/cashup_diff_email", DevBackend::statusFault(500));
        HttpUtility http;
        bool raised = false;
        try {
            awaitTask(http.sendCashUpDiffEmail("g", "a@b.test", "A", "B", "C"));
        } catch (const std::exception&) {
            raised = true;
        }
        QVERIFY(raised);
    }

    void downloads()
    {
        CashUpEnv env;
        // The amounts come as text and must be read into numbers. The record carries no step, yet
        // the stored cash-up is at step 3: whatever the backend holds counts as complete.
        env.backend->addRecord("/cashups",
            {{"guid", "down-1"}, {"sguid", "s-1"}, {"user_id", "u-ann"}, {"cashup_type", 0}, {"difference", "-2.50"},
                {"total", "97.50"}, {"checked", 0}, {"note", "late"}});
        env.backend->addRecord("/cashuplines",
            {{"guid", "dl-1"}, {"cashup_guid", "down-1"}, {"tender_type_guid", "tt-cash"}, {"tender_name", "Cash"},
                {"declared", "97.50"}, {"calculated", "100.00"}, {"index", 0}});
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchData(QStringLiteral("cashup"), context));
        const auto c = env.bloc().cashUpByGuid(QStringLiteral("down-1"));
        QVERIFY(c);
        QCOMPARE(c->step, qint64(3));
        QCOMPARE(c->difference, std::optional<double>(-2.5));
        // Lines are not part of the cash-up download; they are fetched for the guid of one cash-up
        // at a time.
        awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertCashupLines"), context, {QStringLiteral("down-1")}));
        const auto lines = env.bloc().linesOf(QStringLiteral("down-1"));
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines.front()->calculated, std::optional<double>(100.0));
    }
};

// The generated source is included below because Q_OBJECT stands in this source file, and that
// code needs the full class before it.
QTEST_MAIN(TestCashUpBloc)
#include "test_cash_up_bloc.moc"
