// A void with its items back through a crash: a child process runs the till, sells a croissant
// and sends it; then it voids the sale with "Yes, return items" and is killed (SIGKILL) at one
// point of the void, its return or their writes (or at a moment drawn from a fixed seed), a
// different one each case, and started again on the same folder, where its upload pass sends what
// was left. The return's post also meets a proxy's 502, a 504 after it applied, a lost reply.
// Whatever the kill, the croissant comes back once: at the till and at the backend the level is
// the opening one (less the one sold, plus the one returned), the sale is applied once and voided
// once, and nothing waits unsent.

#include "crash_runner.h"
#include "dev_backend.h"
#include "support/backend_fixture.h"
#include "support/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

namespace {

const QString kCroissant = QStringLiteral("demo-product-croissant");

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QByteArray story(const Run& run)
{
    return (run.failure + QLatin1Char('\n') + run.output.join(QLatin1Char('\n'))).toLocal8Bit();
}

std::optional<double> heldLevel(DevBackend& backend, const QString& site, const QString& product)
{
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == site && jsonText(record, "pguid") == product)
            return jsonText(record, "onhand").toDouble();
    }
    return std::nullopt;
}

QString siteOfSale(DevBackend& backend, const QString& sale)
{
    for (const auto& record : backend.records(QStringLiteral("/baskets"))) {
        if (jsonText(record, "guid") == sale)
            return jsonText(record, "sguid");
    }
    return {};
}

} // namespace

class TestCrashVoid : public QObject
{
    Q_OBJECT

private slots:
    // The till signed in and the croissant sold and sent, once: each case starts from a copy of
    // that store and of what the stand-in kept of it.
    void initTestCase()
    {
        QVERIFY(m_prepared.isValid() && QDir().mkpath(m_prepared.filePath(QStringLiteral("backend"))));
        BackendFixture backend(preparedBackend());
        backend->seedDemo();
        const auto ignore = [](const QString&) {};
        Run signIn = runCrashChild({preparedStore(), QStringLiteral("sign-in")}, {}, ignore);
        QVERIFY2(signIn.failure.isEmpty(), story(signIn).constData());
        Run sold = runCrashChild(
            {preparedStore(), QStringLiteral("sell-one"), kCroissant, m_prepared.filePath(QStringLiteral("dump.json"))},
            {}, [&](const QString& line) {
                if (line.startsWith(QLatin1String("sold ")))
                    m_sale = line.mid(5);
            });
        QVERIFY2(sold.failure.isEmpty() && sold.done && !m_sale.isEmpty(), story(sold).constData());
        QCOMPARE(backend->appliedCount(QStringLiteral("sale"), m_sale), 1);
        for (const auto& r : backend->requests())
            QVERIFY2(!r.duplicateGuid, qPrintable(r.request.path));
    }

    void aReturnedItemCountsOnceWhateverTheKill_data()
    {
        QTest::addColumn<QString>("haltAfter");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("killAfterMs");
        QTest::newRow("no kill") << QString() << QString() << 0;
        // Each store write of the void and its return, and each step of the return's post.
        QTest::newRow("return promised") << QStringLiteral("stock return promised") << QString() << 0;
        QTest::newRow("void stored") << QStringLiteral("sale void stored") << QString() << 0;
        QTest::newRow("return owed, level not stored") << QStringLiteral("stock return owed") << QString() << 0;
        QTest::newRow("return stored") << QStringLiteral("stock return stored") << QString() << 0;
        QTest::newRow("return about to be posted") << QStringLiteral("stock owed posting") << QString() << 0;
        QTest::newRow("return posted, its answer not kept") << QStringLiteral("stock owed answered") << QString() << 0;
        QTest::newRow("return held, not stored as sent") << QStringLiteral("stock owed held") << QString() << 0;
        QTest::newRow("return sent, owed not cleared") << QStringLiteral("stock owed sent stored") << QString() << 0;
        // Every write of the void in turn: the sale and its lines, the tender's reversal, the return.
        for (int n = 1; n <= 6; ++n) {
            QTest::addRow("write %d answered", n)
                << QStringLiteral("backend write answered:%1").arg(n) << QString() << 0;
            QTest::addRow("write %d settled", n) << QStringLiteral("backend write settled:%1").arg(n) << QString() << 0;
        }
        // The return's post answered by a proxy, applied or not, or its reply lost.
        QTest::newRow("502 on the return") << QString() << QStringLiteral("502") << 0;
        QTest::newRow("504 after the return applied") << QString() << QStringLiteral("504 applied") << 0;
        QTest::newRow("reply to the return lost") << QString() << QStringLiteral("lost") << 0;
        QTest::newRow("connection dropped on the return") << QString() << QStringLiteral("dropped") << 0;
        // Killed wherever it is a while after its start's upload pass: in the void, the return,
        // their writes, or after them.
        QRandomGenerator random(62);
        for (int n = 0; n < 8; ++n) {
            const int ms = 50 + int(random.bounded(1500));
            QTest::addRow("killed %d ms into the void", ms) << QString() << QString() << ms;
        }
    }

    void aReturnedItemCountsOnceWhateverTheKill()
    {
        QFETCH(QString, haltAfter);
        QFETCH(QString, fault);
        QFETCH(int, killAfterMs);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("TuvanePOS"));
        const QString dump = dir.filePath(QStringLiteral("dump.json"));
        QVERIFY(copyFolder(preparedStore(), store));
        QVERIFY(copyFolder(m_prepared.filePath(QStringLiteral("backend")), dir.filePath(QStringLiteral("backend"))));
        BackendFixture backend(dir.filePath(QStringLiteral("backend/backend.json")));
        const auto ignore = [](const QString&) {};

        const QString sale = m_sale;
        const QString site = siteOfSale(backend.backend(), sale);
        QVERIFY(!site.isEmpty());
        QCOMPARE(backend->appliedCount(QStringLiteral("sale"), sale), 1);
        const std::optional<double> afterSale = heldLevel(backend.backend(), site, kCroissant);
        QVERIFY(afterSale.has_value());
        const double opening = *afterSale + 1;
        const qsizetype movesBefore = backend->stockMoves().size();

        // The fault falls on the return's post, the first post of a level since the sale: the
        // reads before it (the start's download, the void's, the post's own) go through, however
        // many the till makes and in whatever order.
        const qsizetype onhandBefore = backend->requestsTo(QStringLiteral("/onhand")).size();
        if (!fault.isEmpty()) {
            DevBackend::Fault f = fault == QLatin1String("502")
                ? DevBackend::statusFault(502, QByteArrayLiteral("<html>Bad Gateway</html>"))
                : DevBackend::fault(fault == QLatin1String("lost") ? DevBackend::FaultKind::loseReply
                        : fault == QLatin1String("dropped")        ? DevBackend::FaultKind::dropConnection
                                                                   : DevBackend::FaultKind::gatewayTimeoutAfterApply);
            f.method = QByteArrayLiteral("POST");
            f.times = 1;
            backend->setFault(QStringLiteral("/onhand"), f);
        }
        Run voided = runCrashChild({store, QStringLiteral("void"), sale, dump}, haltAfter, ignore, killAfterMs);
        if (killAfterMs > 0)
            QVERIFY2((voided.halted || voided.done) && voided.failure.isEmpty(), story(voided).constData());
        else if (haltAfter.isEmpty())
            QVERIFY2(voided.failure.isEmpty() && voided.done, story(voided).constData());
        else
            QVERIFY2(voided.halted && voided.failure.isEmpty(), story(voided).constData());
        backend->clearFaults();
        if (!fault.isEmpty()) {
            const auto sent = backend->requestsTo(QStringLiteral("/onhand"));
            const bool posted = std::any_of(sent.begin() + onhandBefore, sent.end(),
                [](const DevBackend::RecordedRequest& r) { return r.request.method == "POST"; });
            QVERIFY2(posted, "the return's post never went");
        }

        // Started again: the cashier voids the sale again only when it still stands; what waits goes.
        Run again = runCrashChild({store, QStringLiteral("void"), sale, dump}, {}, ignore);
        QVERIFY2(again.failure.isEmpty() && again.done, story(again).constData());
        // A third start finds nothing owed: the level stays.
        Run third = runCrashChild({store, QStringLiteral("void"), sale, dump}, {}, ignore);
        QVERIFY2(third.failure.isEmpty() && third.done, story(third).constData());
        // A level the backend took is held against another till's post landing late over it: once
        // the hold is over, the next start's upload pass reads it again and lets it go.
        QVERIFY(waitForStockHolds(store));
        Run fourth = runCrashChild({store, QStringLiteral("void"), sale, dump}, {}, ignore);
        QVERIFY2(fourth.failure.isEmpty() && fourth.done, story(fourth).constData());

        QCOMPARE(heldLevel(backend.backend(), site, kCroissant).value_or(-1), opening);
        std::optional<double> tillLevel;
        bool tillSent = false;
        for (const auto& value : readJson(dump).value(QStringLiteral("onhand")).toArray()) {
            if (value[QStringLiteral("product")].toString() == kCroissant
                && value[QStringLiteral("site")].toString() == site) {
                tillLevel = value[QStringLiteral("qty")].toDouble();
                tillSent = value[QStringLiteral("uploaded")].toBool();
            }
        }
        QCOMPARE(tillLevel.value_or(-1), opening);
        QVERIFY(tillSent);
        QVERIFY(!QFile::exists(QDir(store).filePath(QStringLiteral("stock_owed.json"))));

        // The stock came back in one move of one unit, and went out once with the sale.
        double returned = 0;
        int ups = 0;
        for (qsizetype i = movesBefore; i < backend->stockMoves().size(); ++i) {
            const auto& move = backend->stockMoves().at(i);
            if (move.product != kCroissant || move.site != site)
                continue;
            returned += move.delta;
            ups += move.delta > 0 ? 1 : 0;
        }
        QCOMPARE(returned, 1.0);
        QCOMPARE(ups, 1);

        // Sold once, voided once: the sale at the backend is a void, its cash and one reversal of it.
        QCOMPARE(backend->appliedCount(QStringLiteral("sale"), sale), 1);
        QString status;
        for (const auto& record : backend->records(QStringLiteral("/baskets"))) {
            if (jsonText(record, "guid") == sale)
                status = jsonText(record, "status");
        }
        QCOMPARE(status, QStringLiteral("4"));
        int reversals = 0;
        qint64 cents = 0;
        for (const auto& record : backend->records(QStringLiteral("/tenders"))) {
            if (jsonText(record, "basket_guid") != sale || !jsonText(record, "deleted_at").isEmpty())
                continue;
            const double amount = jsonText(record, "amount").toDouble();
            cents += std::llround(amount * 100);
            reversals += amount < 0 ? 1 : 0;
        }
        QCOMPARE(reversals, 1);
        QCOMPARE(cents, qint64(0));
        for (const auto& r : backend->requests())
            QVERIFY2(!r.duplicateGuid, qPrintable(r.request.path));
    }

private:
    QString preparedStore() const { return m_prepared.filePath(QStringLiteral("TuvanePOS")); }
    QString preparedBackend() const { return m_prepared.filePath(QStringLiteral("backend/backend.json")); }

    QTemporaryDir m_prepared;
    QString m_sale;
};

QTEST_MAIN(TestCrashVoid)
#include "test_crash_void.moc"
