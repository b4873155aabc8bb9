// A sale on account through a crash, with another till's payment on the same account beside it:
// the first till (a child process on its own store) sells a croissant to the cafe on its account
// and is killed (SIGKILL) at one point of the sale, of the change it owes the cafe's balance or of
// the balance's write (or at a moment drawn from a fixed seed), a different one each case; the
// balance's PATCH also meets a proxy's 502, a 504 after it applied, a lost reply, a dropped
// connection. While it is down the kiosk's till takes a payment of 10.00 into the cafe's account;
// then the first till is started again and sends what it left. Whatever the kill, the cafe owes
// what it owed before, plus the sale when the first till holds it as sold, less the payment: at
// the stand-in and at each till, each counted once.

#include "crash_runner.h"
#include "dev_backend.h"
#include "support/backend_fixture.h"
#include "support/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

namespace {

const QString kCafe = QStringLiteral("demo-customer-cafe");
constexpr qint64 kPaymentCents = 1000;

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QByteArray story(const Run& run)
{
    return (run.failure + QLatin1Char('\n') + run.output.join(QLatin1Char('\n'))).toLocal8Bit();
}

qint64 heldBalance(DevBackend& backend)
{
    for (const auto& record : backend.records(QStringLiteral("/communities"))) {
        if (jsonText(record, "guid") == kCafe)
            return std::llround(jsonText(record, "current_balance").toDouble() * 100);
    }
    return -1;
}

// The cafe's balance in a till's dump, and whether the till holds it as sent.
struct TillBalance
{
    qint64 cents = -1;
    bool settled = false;
};

TillBalance tillBalance(const QJsonObject& dump)
{
    for (const auto& value : dump.value(QStringLiteral("communities")).toArray()) {
        if (value[QStringLiteral("guid")].toString() == kCafe)
            return {qint64(value[QStringLiteral("cents")].toDouble()), value[QStringLiteral("uploaded")].toBool()};
    }
    return {};
}

QJsonObject basketIn(const QJsonObject& dump, const QString& guid)
{
    for (const auto& value : dump.value(QStringLiteral("baskets")).toArray()) {
        if (value[QStringLiteral("guid")].toString() == guid)
            return value.toObject();
    }
    return {};
}

QString heldStatus(DevBackend& backend, const QString& basket)
{
    QString status;
    for (const auto& record : backend.records(QStringLiteral("/baskets"))) {
        if (jsonText(record, "guid") == basket)
            status += jsonText(record, "status");
    }
    return status;
}

} // namespace

class TestCrashAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<BackendFixture>();
        m_backend->backend().seedDemo();
        const auto ignore = [](const QString&) {};
        Run first = runCrashChild({store(0), QStringLiteral("sign-in")}, {}, ignore);
        QVERIFY2(first.failure.isEmpty(), story(first).constData());
        Run kiosk = runCrashChild({store(1), QStringLiteral("sign-in-at"), QStringLiteral("Demo Harbour Kiosk"),
                                      QStringLiteral("owner@demo.test")},
            {}, ignore);
        QVERIFY2(kiosk.failure.isEmpty(), story(kiosk).constData());
    }

    void cleanupTestCase() { m_backend.reset(); }

    void theAccountOwesEachChangeOnceWhateverTheKill_data()
    {
        QTest::addColumn<QString>("haltAfter");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("killAfterMs");
        QTest::newRow("no kill") << QString() << QString() << 0;
        // Each store write of the sale and its change of the balance, each step of the balance's write.
        QTest::newRow("sale stored, its change promised") << QStringLiteral("sale stored") << QString() << 0;
        QTest::newRow("change owed, balance not stored") << QStringLiteral("account balance owed") << QString() << 0;
        QTest::newRow("balance about to be sent") << QStringLiteral("account balance posting") << QString() << 0;
        QTest::newRow("balance sent, its answer not kept")
            << QStringLiteral("account balance answered") << QString() << 0;
        QTest::newRow("balance stored as sent, owed not cleared")
            << QStringLiteral("account balance sent stored") << QString() << 0;
        QTest::newRow("sale flushed") << QStringLiteral("sale flushed") << QString() << 0;
        // Every write of the sale in turn: its tender, the cafe, the sale and its line.
        for (int n = 1; n <= 4; ++n) {
            QTest::addRow("write %d answered", n)
                << QStringLiteral("backend write answered:%1").arg(n) << QString() << 0;
            QTest::addRow("write %d settled", n) << QStringLiteral("backend write settled:%1").arg(n) << QString() << 0;
        }
        // The balance's PATCH answered by a proxy, applied or not, or its reply lost.
        QTest::newRow("502 on the balance") << QString() << QStringLiteral("502") << 0;
        QTest::newRow("504 after the balance applied") << QString() << QStringLiteral("504 applied") << 0;
        QTest::newRow("reply to the balance lost") << QString() << QStringLiteral("lost") << 0;
        QTest::newRow("connection dropped on the balance") << QString() << QStringLiteral("dropped") << 0;
        // Killed wherever it is a while after its start's upload pass.
        QRandomGenerator random(621);
        for (int n = 0; n < 4; ++n) {
            const int ms = 300 + int(random.bounded(2500));
            QTest::addRow("killed %d ms into the sale", ms) << QString() << QString() << ms;
        }
        // Last: the sale's change promised, the sale not stored. The basket stays open with its
        // tender, and the next case's sale pays it as it stands.
        QTest::newRow("change promised, sale not stored")
            << QStringLiteral("account balance promised") << QString() << 0;
    }

    void theAccountOwesEachChangeOnceWhateverTheKill()
    {
        QFETCH(QString, haltAfter);
        QFETCH(QString, fault);
        QFETCH(int, killAfterMs);
        DevBackend& backend = m_backend->backend();
        const QString dump = m_dir.filePath(QStringLiteral("first.json"));
        const QString kioskDump = m_dir.filePath(QStringLiteral("kiosk.json"));
        const auto ignore = [](const QString&) {};
        const qint64 opening = heldBalance(backend);
        QVERIFY(opening >= 0);

        if (!fault.isEmpty()) {
            DevBackend::Fault f = fault == QLatin1String("502")
                ? DevBackend::statusFault(502, QByteArrayLiteral("<html>Bad Gateway</html>"))
                : DevBackend::fault(fault == QLatin1String("lost") ? DevBackend::FaultKind::loseReply
                        : fault == QLatin1String("dropped")        ? DevBackend::FaultKind::dropConnection
                                                                   : DevBackend::FaultKind::gatewayTimeoutAfterApply);
            f.times = 1;
            f.method = QByteArray("PATCH");
            backend.setFault(QStringLiteral("/communities"), f);
        }
        QString sale;
        qint64 total = 0;
        Run sold = runCrashChild(
            {store(0), QStringLiteral("sell-on-account"), dump}, haltAfter,
            [&](const QString& line) {
                if (line.startsWith(QLatin1String("paying "))) {
                    sale = line.section(QLatin1Char(' '), 1, 1);
                    total = line.section(QLatin1Char(' '), 2, 2).toLongLong();
                }
            },
            killAfterMs);
        if (killAfterMs > 0)
            QVERIFY2((sold.halted || sold.done) && sold.failure.isEmpty(), story(sold).constData());
        else if (haltAfter.isEmpty())
            QVERIFY2(sold.failure.isEmpty() && sold.done, story(sold).constData());
        else
            QVERIFY2(sold.halted && sold.failure.isEmpty() && !sale.isEmpty(), story(sold).constData());
        backend.clearFaults();
        // The payment is less than half the sale: the figures of a balance kept to check then tell
        // apart a balance sent that landed from one that did not, the payment landed since.
        QVERIFY(sale.isEmpty() || total > 2 * kPaymentCents);

        // The kiosk takes the cafe's payment while the first till is down.
        QString payment;
        Run paid = runCrashChild({store(1), QStringLiteral("pay-account"), QString::number(kPaymentCents), kioskDump},
            {}, [&](const QString& line) {
                if (line.startsWith(QLatin1String("paid ")))
                    payment = line.mid(5);
            });
        QVERIFY2(paid.failure.isEmpty() && paid.done && !payment.isEmpty(), story(paid).constData());

        // Both started again: what waits goes, and each takes the cafe as the backend holds it.
        Run again = runCrashChild({store(0), QStringLiteral("settle"), dump}, {}, ignore);
        QVERIFY2(again.failure.isEmpty() && again.done, story(again).constData());
        // A balance sent whose answer the stopped till never kept, with the payment landed since:
        // the backend holds neither the balance sent nor the one it started from, so the till
        // keeps it to check with its figures, and a person who knows answers it.
        QJsonArray checks = readJson(dump).value(QStringLiteral("checks")).toArray();
        const bool mustCheck = haltAfter == QLatin1String("account balance posting")
            || haltAfter == QLatin1String("account balance answered");
        QVERIFY2(!mustCheck || checks.size() == 1, qPrintable(QJsonDocument(checks).toJson()));
        QVERIFY2(checks.size() <= 1, qPrintable(QJsonDocument(checks).toJson()));
        if (!checks.isEmpty()) {
            const QJsonObject check = checks.first().toObject();
            QCOMPARE(check.value(QStringLiteral("kind")).toString(), QStringLiteral("balance"));
            QCOMPARE(check.value(QStringLiteral("key")).toString(), kCafe);
            QVERIFY(!check.value(QStringLiteral("fileLost")).toBool());
            const qint64 base = qint64(check.value(QStringLiteral("base")).toDouble());
            const qint64 posted = qint64(check.value(QStringLiteral("posted")).toDouble());
            const qint64 now = qint64(check.value(QStringLiteral("now")).toDouble());
            QCOMPARE(base, opening);
            QCOMPARE(posted, opening + total);
            QCOMPARE(qint64(check.value(QStringLiteral("owed")).toDouble()), total);
            QCOMPARE(now, heldBalance(backend));
            const bool landed = now == posted - kPaymentCents;
            QVERIFY(landed || now == base - kPaymentCents);
            Run answered = runCrashChild({store(0), QStringLiteral("answer-check"), kCafe,
                                             landed ? QStringLiteral("landed") : QStringLiteral("not"), dump},
                {}, ignore);
            QVERIFY2(answered.failure.isEmpty() && answered.done, story(answered).constData());
            QVERIFY(readJson(dump).value(QStringLiteral("checks")).toArray().isEmpty());
        }
        Run kiosk = runCrashChild({store(1), QStringLiteral("settle"), kioskDump}, {}, ignore);
        QVERIFY2(kiosk.failure.isEmpty() && kiosk.done, story(kiosk).constData());

        const QJsonObject held = readJson(dump);
        const QJsonObject basket = sale.isEmpty() ? QJsonObject() : basketIn(held, sale);
        const bool isSold = basket.value(QStringLiteral("status")).toInt() == 3;
        // A sale the till stopped in before it was stored stays open there; one stored went once.
        if (isSold) {
            QCOMPARE(backend.appliedCount(QStringLiteral("sale"), sale), 1);
            QCOMPARE(heldStatus(backend, sale), QStringLiteral("3"));
            QCOMPARE(qint64(basket.value(QStringLiteral("incl")).toDouble()), total);
        } else {
            QVERIFY2(haltAfter == QLatin1String("account balance promised") || killAfterMs > 0, qPrintable(haltAfter));
            QCOMPARE(backend.appliedCount(QStringLiteral("sale"), sale), 0);
        }
        QCOMPARE(backend.appliedCount(QStringLiteral("accountPayment"), payment), 1);

        const qint64 owed = opening + (isSold ? total : 0) - kPaymentCents;
        QCOMPARE(heldBalance(backend), owed);
        const TillBalance first = tillBalance(held);
        QCOMPARE(first.cents, owed);
        QVERIFY(first.settled);
        const TillBalance atKiosk = tillBalance(readJson(kioskDump));
        QCOMPARE(atKiosk.cents, owed);
        QVERIFY(atKiosk.settled);
        for (int till = 0; till < 2; ++till)
            QVERIFY(!QFile::exists(QDir(store(till)).filePath(QStringLiteral("balance_owed.json"))));
    }

private:
    QString store(int till) const { return m_dir.filePath(QStringLiteral("till%1/TuvanePOS").arg(till)); }

    QTemporaryDir m_dir;
    std::unique_ptr<BackendFixture> m_backend;
};

QTEST_MAIN(TestCrashAccount)
#include "test_crash_account.moc"
