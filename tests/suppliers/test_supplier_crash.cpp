// Processing a stock receipt through a crash: a child process processes a receipt of two lines
// and is killed (SIGKILL) right after one step, a different one each time; then it is started
// again on the same store and the upload pass runs. Afterwards the receipt is either still a
// draft the backend never processed, or processed exactly once: the stand-in moved each line's
// stock once and holds one document.

#include "dev_backend.h"
#include "support/backend_fixture.h"
#include "support/crash_child_run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Run = CrashChildRun;

Run runChild(const QString& store, const QString& mode, const QString& haltAfter = {})
{
    return runCrashChild(QStringLiteral("supplier_crash_child"), store, mode, haltAfter);
}

} // namespace

class TestSupplierCrash : public QObject
{
    Q_OBJECT

private slots:
    void processingSurvivesKills_data();
    void processingSurvivesKills();
};

void TestSupplierCrash::processingSurvivesKills_data()
{
    QTest::addColumn<QString>("haltAfter");
    for (const char* point : {"supplier document lines stored", "supplier document stored", "supplier document flushed",
             "supplier document line sent", "supplier document sent", "supplier document processed"})
        QTest::newRow(point) << QStringLiteral("%1:1").arg(QString::fromLatin1(point));
    // Two lines, the document, the processing: killed after each answer came and after it settled.
    for (int n : {1, 2, 3, 4}) {
        QTest::newRow(qPrintable(QStringLiteral("answered %1").arg(n)))
            << QStringLiteral("backend write answered:%1").arg(n);
        QTest::newRow(qPrintable(QStringLiteral("settled %1").arg(n)))
            << QStringLiteral("backend write settled:%1").arg(n);
    }
    QTest::newRow("never killed") << QString();
}

void TestSupplierCrash::processingSurvivesKills()
{
    QFETCH(QString, haltAfter);
    BackendFixture backend;
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("TuvanePOS"));

    const Run first = runChild(store, QStringLiteral("process"), haltAfter);
    QVERIFY2(first.failure.isEmpty(), qPrintable(first.failure + first.output.join('\n')));
    QVERIFY2(haltAfter.isEmpty() ? first.done : first.halted, qPrintable(first.output.join('\n')));

    const Run second = runChild(store, QStringLiteral("check"));
    QVERIFY2(second.failure.isEmpty(), qPrintable(second.failure + second.output.join('\n')));
    QVERIFY2(second.uploaded, qPrintable(second.output.join('\n')));
    const QString guid = second.after[QStringLiteral("guid")].toString();
    QVERIFY(!guid.isEmpty());
    if (second.after[QStringLiteral("status")].toInt() == 0) {
        // Killed before the completion was stored: a draft, and the backend moved nothing.
        QCOMPARE(backend->stockMovesOfOrder(guid), 0);
        QCOMPARE(int(backend->requestsTo(QStringLiteral("/process-order")).size()), 0);
        return;
    }
    QCOMPARE(second.after[QStringLiteral("state")].toInt(), 2);
    QCOMPARE(backend->stockMovesOfOrder(guid), 2);
    QCOMPARE(int(backend->records(QStringLiteral("/supplierorder")).size()), 1);
    QCOMPARE(int(backend->records(QStringLiteral("/supplierorderlines")).size()), 2);
    for (const auto& record : backend->records(QStringLiteral("/onhand")))
        QCOMPARE(QString::fromUtf8(record.at("onhand").as_string().c_str()).toDouble(), 1.0);
}

QTEST_MAIN(TestSupplierCrash)
#include "test_supplier_crash.moc"
