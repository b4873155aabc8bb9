// Asking the backend to process a supplier document has no update: a request whose answer was
// lost is settled by reading back the document's lines (a processed line carries the movement the
// backend made of it), and asked again only when nothing was processed.

#include "backend/write_journal.h"
#include "suppliers/supplier_fixture.h"

#include <QTemporaryDir>

class TestProcessDoubts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lostProcessingIsReadBack_data();
    void lostProcessingIsReadBack();
};

void TestProcessDoubts::lostProcessingIsReadBack_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("appliedFirst");
    QTest::newRow("reply lost, backend restarted") << int(DevBackend::FaultKind::loseReply) << true << true;
    QTest::newRow("proxy page after applying") << int(DevBackend::FaultKind::gatewayTimeoutAfterApply) << false << true;
    QTest::newRow("dropped before, backend restarted") << int(DevBackend::FaultKind::dropConnection) << true << false;
}

void TestProcessDoubts::lostProcessingIsReadBack()
{
    QFETCH(int, fault);
    QFETCH(bool, restart);
    QFETCH(bool, appliedFirst);
    QTemporaryDir dir;
    SupplierFixture f;
    f.backend().keepIn(dir.filePath("backend.json"));
    f.product("p1", 2.0);
    f.product("p2", 3.0);
    f.backendOnhand("p1", 5);
    f.backendOnhand("p2", 5);
    const auto document = f.draft(supplier_document::received, {"p1", "p2"});
    const QString guid = *document->guid;
    DevBackend::Fault once = DevBackend::fault(DevBackend::FaultKind(fault));
    once.times = 1;
    f.backend()->setFault("/process-order", once);

    QVERIFY(!f.process(document).processed);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::pending);
    QCOMPARE(f.backend()->appliedCount("document", guid), appliedFirst ? 1 : 0);
    if (restart)
        f.backend().restart();
    // The hold after the mark is over.
    QVERIFY(writeJournal().isMarked(SupplierOrderBloc::processPath(), guid));
    writeJournal().markAgain(SupplierOrderBloc::processPath(), guid, QDateTime::currentDateTimeUtc().addSecs(-3600));

    f.uploadPass();
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    QCOMPARE(f.backend()->appliedCount("document", guid), 1);
    // The backend handled one request to process it; a dropped one it never saw.
    QCOMPARE(f.backend()->processRequests(guid), 1);
    int posts = 0;
    for (const DevBackend::RecordedRequest& recorded : f.backend().allRequestsTo(SupplierOrderBloc::processPath())) {
        QCOMPARE(recorded.request.method, QByteArray("POST"));
        ++posts;
    }
    QCOMPARE(posts, appliedFirst ? 1 : 2);
    QCOMPARE(f.heldOnhand("p1"), 6.0);
    QCOMPARE(f.heldOnhand("p2"), 6.0);
    QVERIFY(!writeJournal().isMarked(SupplierOrderBloc::processPath(), guid));
    f.uploadPass();
    QCOMPARE(f.backend()->processRequests(guid), 1);
    QCOMPARE(f.backend().allRequestsTo(SupplierOrderBloc::processPath()).size(), appliedFirst ? 1 : 2);
}

QTEST_MAIN(TestProcessDoubts)
#include "test_process_doubts.moc"
