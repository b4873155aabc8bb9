// What makes a sale survive a crash, each on its own: an interrupted payment is settled at
// start-up, an insert is in doubt on the disk for as long as its answer is not stored, and one sale
// is inserted once even when the payment's writes and the upload pass send it together.

#include "app/upload_pass.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "blocs/screen_context.h"
#include "crash_runner.h"
#include "flows/payments/payment_session.h"
#include "payments/payments_fixture.h"

namespace {

std::shared_ptr<Tender> addTender(PaymentsEnv& env, const QString& basketGuid, const QString& title, double amount)
{
    auto tender = std::make_shared<Tender>(TenderFields {.guid = basketGuid + QLatin1Char('-') + title,
        .sguid = "s-1",
        .basketGuid = basketGuid,
        .title = title,
        .amount = amount});
    env.box("tenderBox")->add(tender);
    return tender;
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

int postsTo(DevBackend& backend, const QString& path)
{
    int n = 0;
    for (const auto& r : backend.requestsTo(path))
        n += r.request.method == "POST" ? 1 : 0;
    return n;
}

} // namespace

class TestCrashWrites : public QObject
{
    Q_OBJECT

private slots:
    void init() { PaymentsEnv::waitForWrites(); }

    void anInterruptedPaymentIsSettled()
    {
        PaymentsEnv env;
        env.standardMethods();
        // Stopped after the cash and the card tender were stored, before the sale completed.
        auto cut = env.basket(50, QStringLiteral("b-cut"));
        addTender(env, "b-cut", "Cash", 30);
        auto card = addTender(env, "b-cut", "PAX", 20);
        // Complete, and open with its payment reversed: both are whole already.
        auto sale = env.basket(25, QStringLiteral("b-sale"));
        sale->status = 3;
        sale->save();
        addTender(env, "b-sale", "Cash", 25);
        env.basket(10, QStringLiteral("b-reversed"));
        addTender(env, "b-reversed", "Card", 10);
        addTender(env, "b-reversed", "Card-back", -10);

        QCOMPARE(QCoro::waitFor(settleInterruptedPayments()), 1);
        // The cash stays paid, for the sale to be finished; the card's record stays, void, as the
        // only trace of what the terminal did.
        QVERIFY(PaymentsEnv::waitForWrites());
        QCOMPARE(env.tenderList("b-cut"), QStringLiteral("Cash 30.00, PAX 20.00"));
        QVERIFY(card->deletedAt.isValid());
        QCOMPARE(service<TenderBloc>().standingTendersOf("b-cut").size(), std::size_t(1));
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 0);
        QCOMPARE(cut->status, std::optional<qint64>(1));
        QCOMPARE(env.tenders("b-sale").size(), std::size_t(1));
        QCOMPARE(env.tenders("b-reversed").size(), std::size_t(2));
        // Done once: a second start finds nothing to settle.
        QCOMPARE(QCoro::waitFor(settleInterruptedPayments()), 0);
        QVERIFY(PaymentsEnv::waitForWrites());
    }

    void anInsertIsInDoubtOnDiskUntilItsAnswerIsStored()
    {
        PaymentsEnv env;
        env.backend->setFault("/brands", DevBackend::delayFault(200));
        auto client = createPerformanceHttpClient();
        const FormFields form {{"guid", "b1"}, {"cguid", "c"}, {"name", "Acme"}};
        const QString folder = env.app.store().folder();

        bool finished = false;
        std::optional<WriteResult> first;
        std::optional<WriteResult> second;
        auto write = [&](std::optional<WriteResult>& into) -> QCoro::Task<void> {
            into = co_await writeThrough(*client, WriteVerb::post, "/brands", form);
        };
        auto both = [&]() -> QCoro::Task<void> {
            auto a = write(first);
            // Sent while the first is out: not sent at all.
            co_await write(second);
            co_await std::move(a);
            finished = true;
        };
        auto task = both();
        // While the request is out, a till that stops here leaves the mark behind.
        QVERIFY(waitUntil([&] { return !env.backend->requestsTo("/brands").isEmpty(); }, 3000));
        QVERIFY(WriteJournal(folder).isMarked("/brands", "b1"));
        QVERIFY(waitUntil([&] { return finished; }, 5000));
        QVERIFY(first && first->succeeded);
        QVERIFY(second && !second->succeeded && !second->statusCode);
        QCOMPARE(postsTo(env.backend.backend(), "/brands"), 1);
        QVERIFY(!writeJournal().isMarked("/brands", "b1"));
        // The file follows once the store's syncs before the clear are done.
        writeJournal().waitUntilWritten();
        QVERIFY(!WriteJournal(folder).isMarked("/brands", "b1"));
    }

    void aSaleSentByTheUploadPassWhileItsLinesGoIsInsertedOnce()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(25);
        // The lines' insert is slow; the upload pass sends the completed sale meanwhile.
        env.backend->setFault("/basketlines", DevBackend::delayFault(400));
        PaymentSession session(basket, {21.74, 0, 0, 3.26, 25});
        session.add(env.methodNamed("Cash"));
        const auto outcome = awaitTask(session.complete());
        QCOMPARE(outcome.result, PaymentSession::Result::completed);
        QVERIFY(waitUntil([&] { return !env.backend->requestsTo("/basketlines").isEmpty(); }, 3000));
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        QVERIFY(PaymentsEnv::waitForWrites());

        QCOMPARE(postsTo(env.backend.backend(), "/baskets"), 1);
        for (const auto& r : env.backend->requests())
            QVERIFY2(!r.duplicateGuid, qPrintable(r.request.path));
        QVERIFY(basket->isUploaded && basket->createdAt.isValid());
    }

    // The till stopped dead once a sale's insert was answered and the sale stored as uploaded,
    // before the journal's file lost the sale's mark. Nothing writes that sale again; the next
    // start's upload pass settles the mark, and nothing is sent twice.
    void aMarkOfAnAnsweredSaleIsSettledAfterAKill()
    {
        BackendFixture backend;
        backend->seedDemo();
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("TuvanePOS"));
        const QString dump = dir.filePath(QStringLiteral("dump.json"));
        const QString journal = QDir(store).filePath(WriteJournal::fileName());
        const auto ignore = [](const QString&) {};
        const auto story
            = [](const Run& run) { return (run.failure + QLatin1Char('\n') + run.output.join('\n')).toLocal8Bit(); };

        Run signIn = runCrashChild({store, QStringLiteral("sign-in")}, {}, ignore);
        QVERIFY2(signIn.failure.isEmpty(), story(signIn).constData());
        Run killed = runCrashChild({store, QStringLiteral("sell"), QStringLiteral("0"), QStringLiteral("1"), dump},
            QStringLiteral("journal clears /baskets:1"), ignore);
        QVERIFY2(killed.halted && killed.failure.isEmpty(), story(killed).constData());

        // What the kill left: the sale at the backend once, its mark still in the file.
        QStringList marked = readJson(journal).value(QStringLiteral("/baskets")).toObject().keys();
        QCOMPARE(marked.size(), 1);
        const QString sale = marked.first();
        QCOMPARE(backend->appliedCount(QStringLiteral("sale"), sale), 1);

        // Started again: the store holds the sale as uploaded; its upload pass runs.
        bool checked = false;
        Run restarted = runCrashChild({store, QStringLiteral("sell"), QStringLiteral("1"), QStringLiteral("0"), dump},
            {}, [&](const QString& line) {
                if (line != QLatin1String("checked"))
                    return;
                for (const auto& value : readJson(dump).value(QStringLiteral("baskets")).toArray()) {
                    if (value[QStringLiteral("guid")].toString() == sale)
                        checked = value[QStringLiteral("uploaded")].toBool();
                }
            });
        QVERIFY2(restarted.failure.isEmpty() && restarted.done, story(restarted).constData());
        QVERIFY2(checked, "the sale was not stored as uploaded before the kill");

        // A third start finds the file as the second left it: no mark at all.
        Run third = runCrashChild(
            {store, QStringLiteral("sell"), QStringLiteral("1"), QStringLiteral("0"), dump}, {}, ignore);
        QVERIFY2(third.failure.isEmpty() && third.done, story(third).constData());
        const QJsonObject held = readJson(dump);
        QCOMPARE(held.value(QStringLiteral("unconfirmed")).toInt(), 0);
        QCOMPARE(
            QJsonDocument::fromJson(held.value(QStringLiteral("journal")).toString().toUtf8()).object(), QJsonObject());
        QCOMPARE(backend->appliedCount(QStringLiteral("sale"), sale), 1);
        QCOMPARE(postsTo(backend.backend(), QStringLiteral("/baskets")), 1);
        for (const auto& r : backend->requests())
            QVERIFY2(!r.duplicateGuid, qPrintable(r.request.path));
    }
};

QTEST_MAIN(TestCrashWrites)
#include "test_crash_writes.moc"
