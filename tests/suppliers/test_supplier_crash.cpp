// Processing a supplier document through a crash: a child process processes a document of two
// lines (a receipt at every step; an order, a return and a transfer at the main ones) and is
// killed (SIGKILL) right after one step; then it is started again on the same store and the upload
// pass runs. Afterwards the document is either still a draft the backend never processed, or
// processed exactly once: the stand-in moved each line's stock once and holds one document.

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

// The document types, as the backend has them.
namespace supplier_document {
constexpr int order = 1;
constexpr int received = 2;
constexpr int return_ = 3;
constexpr int transfer = 4;
} // namespace supplier_document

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
    QTest::addColumn<int>("type");
    const int received = int(supplier_document::received);
    for (const char* point : {"supplier document lines stored", "supplier document stored", "supplier document flushed",
             "supplier document line sent", "supplier document sent", "supplier document processed"})
        QTest::newRow(point) << QStringLiteral("%1:1").arg(QString::fromLatin1(point)) << received;
    // Two lines, the document, the processing: killed after each answer came and after it settled.
    for (int n : {1, 2, 3, 4}) {
        QTest::newRow(qPrintable(QStringLiteral("answered %1").arg(n)))
            << QStringLiteral("backend write answered:%1").arg(n) << received;
        QTest::newRow(qPrintable(QStringLiteral("settled %1").arg(n)))
            << QStringLiteral("backend write settled:%1").arg(n) << received;
    }
    QTest::newRow("never killed") << QString() << received;
    // The other kinds through the kills that matter most: stored but unsent, the document's answer,
    // the processing's answer, and after it settled.
    const struct
    {
        const char* name;
        int type;
    } others[] = {{"order", supplier_document::order}, {"return", supplier_document::return_},
        {"transfer", supplier_document::transfer}};
    for (const auto& other : others) {
        for (const char* point : {"supplier document flushed:1", "backend write answered:3", "backend write answered:4",
                 "backend write settled:4", ""})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(
                QString::fromLatin1(other.name), *point ? QString::fromLatin1(point) : QStringLiteral("never killed"))))
                << QString::fromLatin1(point) << int(other.type);
    }
}

void TestSupplierCrash::processingSurvivesKills()
{
    QFETCH(QString, haltAfter);
    QFETCH(int, type);
    qputenv("TUVANE_SUPPLIER_TYPE", QByteArray::number(type));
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
    // Each line moved the stock of one site once: in for a receipt, out for a return or a transfer
    // (whose receiving site gets an incoming transfer of its own); an order moves nothing.
    const bool moves = type != supplier_document::order;
    QCOMPARE(backend->stockMovesOfOrder(guid), moves ? 2 : 0);
    const QString kind
        = type == supplier_document::transfer ? QStringLiteral("transferOut") : QStringLiteral("document");
    QCOMPARE(backend->appliedCount(kind, guid), 1);
    // The processing was asked for, of this document only, and applied once however often it was
    // asked again after a kill.
    const int asked = backend->processRequests(guid);
    QVERIFY2(asked >= 1, qPrintable(QString::number(asked)));
    QCOMPARE(int(backend->requestsTo(QStringLiteral("/process-order")).size()), asked);
    const int documents = type == supplier_document::transfer ? 2 : 1;
    QCOMPARE(int(backend->records(QStringLiteral("/supplierorder")).size()), documents);
    QCOMPARE(int(backend->records(QStringLiteral("/supplierorderlines")).size()), 2 * documents);
    const double level = type == supplier_document::received ? 1.0 : -1.0;
    QCOMPARE(int(backend->records(QStringLiteral("/onhand")).size()), moves ? 2 : 0);
    for (const auto& record : backend->records(QStringLiteral("/onhand")))
        QCOMPARE(QString::fromUtf8(record.at("onhand").as_string().c_str()).toDouble(), level);
}

QTEST_MAIN(TestSupplierCrash)
#include "test_supplier_crash.moc"
