// A stock take's completion through a crash: a child process completes a counted take and is
// killed (SIGKILL) right after one step of the completion, a different one each time; then it is
// started again on the same store. After each restart the take is either still in progress with
// every count kept, or complete with the figures of the stock on hand as it was before; once the
// upload pass has run, the stand-in holds the take and each counted line exactly once, and its
// stock on hand holds the counts.

#include "dev_backend.h"
#include "support/backend_fixture.h"
#include "support/crash_child_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Run = CrashChildRun;

Run runChild(const QString& store, const QString& mode, const QString& haltAfter = {})
{
    return runCrashChild(QStringLiteral("stock_take_crash_child"), store, mode, haltAfter);
}

int counted(const QJsonObject& take)
{
    int n = 0;
    for (const auto& line : take[QStringLiteral("lines")].toArray())
        n += line[QStringLiteral("counted")].toBool() ? 1 : 0;
    return n;
}

} // namespace

class TestStockTakeCrash : public QObject
{
    Q_OBJECT

private slots:
    void completionSurvivesKills_data();
    void completionSurvivesKills();
};

void TestStockTakeCrash::completionSurvivesKills_data()
{
    QTest::addColumn<QString>("haltAfter");
    QTest::addColumn<int>("uncounted");
    for (const char* point : {"expected quantities restated", "stock take snapshot stored", "stock take lines removed",
             "stock take on hand stored", "stock take stored", "stock take flushed"})
        QTest::newRow(point) << QStringLiteral("%1:1").arg(QString::fromLatin1(point)) << 0;
    // The take, then each of the five lines: killed after the answer came and after it settled.
    for (int n : {1, 2, 4, 6}) {
        QTest::newRow(qPrintable(QStringLiteral("answered %1").arg(n)))
            << QStringLiteral("backend write answered:%1").arg(n) << 0;
        QTest::newRow(qPrintable(QStringLiteral("settled %1").arg(n)))
            << QStringLiteral("backend write settled:%1").arg(n) << 0;
    }
    QTest::newRow("never killed") << QString() << 0;
    // A take as long as a shop's, whose uncounted lines go over several turns: killed between them.
    const int many = 12000;
    QTest::newRow("long take, killed before its lines are taken apart")
        << QStringLiteral("stock take snapshot stored:1") << many;
    for (int n : {1, 2})
        QTest::newRow(qPrintable(QStringLiteral("long take, %1 batch of uncounted lines removed").arg(n)))
            << QStringLiteral("stock take lines removed in part:%1").arg(n) << many;
    QTest::newRow("long take, killed once stored") << QStringLiteral("stock take stored:1") << many;
    QTest::newRow("long take, never killed") << QString() << many;
}

void TestStockTakeCrash::completionSurvivesKills()
{
    QFETCH(QString, haltAfter);
    QFETCH(int, uncounted);
    qputenv("TUVANE_UNCOUNTED_PRODUCTS", QByteArray::number(uncounted));
    BackendFixture backend;
    // The first product's sale while counting has reached the backend: the till downloads 9.
    for (int i = 0; i < 6; ++i)
        backend->addRecord(QStringLiteral("/onhand"),
            boost::json::object {{"sguid", "s-1"}, {"pguid", QStringLiteral("p%1").arg(i).toStdString()},
                {"onhand", QString::number(i == 0 ? 9.0 : 10.0 + i, 'f', 1).toStdString()}});
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("TuvanePOS"));

    const Run first = runChild(store, QStringLiteral("complete"), haltAfter);
    QVERIFY2(first.failure.isEmpty(), qPrintable(first.failure + first.output.join('\n')));
    QVERIFY2(haltAfter.isEmpty() ? first.done : first.halted, qPrintable(first.output.join('\n')));

    const Run second = runChild(store, QStringLiteral("check"));
    QVERIFY2(second.failure.isEmpty(), qPrintable(second.failure + second.output.join('\n')));
    QVERIFY(second.uploaded);
    const QJsonArray takes = second.state[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), 1);
    const QJsonObject take = takes[0].toObject();
    const QJsonObject onhand = second.state[QStringLiteral("onhand")].toObject();
    // What the start did about a completion cut short, said once, in the shop's words.
    QStringList recovery;
    for (const QString& line : second.output) {
        if (line.startsWith(QLatin1String("recovery ")))
            recovery << line;
    }
    const bool markerLeft = haltAfter.startsWith(QLatin1String("stock take "));
    QCOMPARE(recovery.size(), markerLeft ? 1 : 0);
    if (markerLeft) {
        const bool finishedBefore = haltAfter.startsWith(QLatin1String("stock take stored"))
            || haltAfter.startsWith(QLatin1String("stock take flushed"));
        QVERIFY2(recovery[0].contains(finishedBefore ? QStringLiteral("already complete: nothing was changed")
                                                     : QStringLiteral("completed after a restart")),
            qPrintable(recovery[0]));
    }
    // Counts 0, 2, 4, 6, 8 of products expecting 10 to 14 at the start, one of the first sold
    // since (9 held at completion); the sixth is not counted.
    QCOMPARE(counted(take), 5);
    if (take[QStringLiteral("status")].toInt() == 0) {
        for (int i = 0; i < 6; ++i)
            QCOMPARE(onhand[QStringLiteral("p%1").arg(i)].toDouble(), i == 0 ? 9.0 : 10.0 + i);
        QCOMPARE(take[QStringLiteral("lines")].toArray().size(), 6 + uncounted);
    } else {
        QCOMPARE(take[QStringLiteral("status")].toInt(), 1);
        QCOMPARE(take[QStringLiteral("expected")].toDouble(), 59.0);
        QCOMPARE(take[QStringLiteral("actual")].toDouble(), 20.0);
        QCOMPARE(take[QStringLiteral("difference")].toDouble(), -39.0);
        QCOMPARE(take[QStringLiteral("lines")].toArray().size(), 5);
        // Each line expects what was held when the count became the stock: the lines and the take
        // tell one figure.
        double linesExpected = 0;
        for (const QJsonValue& value : take[QStringLiteral("lines")].toArray()) {
            const QJsonObject line = value.toObject();
            const int i = line[QStringLiteral("product")].toString().mid(1).toInt();
            QCOMPARE(line[QStringLiteral("expected")].toDouble(), i == 0 ? 9.0 : 10.0 + i);
            QCOMPARE(line[QStringLiteral("difference")].toDouble(),
                double(i * 2) - line[QStringLiteral("expected")].toDouble());
            linesExpected += line[QStringLiteral("expected")].toDouble();
        }
        QCOMPARE(linesExpected, 59.0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(onhand[QStringLiteral("p%1").arg(i)].toDouble(), double(i * 2));
        QCOMPARE(onhand[QStringLiteral("p5")].toDouble(), 15.0);
        // The stand-in: the take and each line once, and its stock on hand at the counts.
        QCOMPARE(int(backend->records(QStringLiteral("/stocktake")).size()), 1);
        QCOMPARE(int(backend->records(QStringLiteral("/stocktakelines")).size()), 5);
        int inserts = 0;
        for (const auto& request : backend->requestsTo(QStringLiteral("/stocktake")))
            inserts += request.request.method == "POST" && !request.duplicateGuid ? 1 : 0;
        QCOMPARE(inserts, 1);
        QCOMPARE(backend->appliedCount(QStringLiteral("stockTake"), take[QStringLiteral("guid")].toString()), 1);
        for (const auto& record : backend->records(QStringLiteral("/onhand"))) {
            const QString product = QString::fromUtf8(record.at("pguid").as_string().c_str());
            const double held = QString::fromUtf8(record.at("onhand").as_string().c_str()).toDouble();
            const int i = product.mid(1).toInt();
            QCOMPARE(held, i < 5 ? double(i * 2) : 15.0);
        }
    }
}

QTEST_MAIN(TestStockTakeCrash)
#include "test_stock_take_crash.moc"
