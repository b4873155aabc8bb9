// The store's forced sync, which a completed sale runs before the cashier sees "Sale Complete":
// a box whose data did not reach the disk is reported, and the other boxes are still synced.

#include "store/box.h"
#include "store/file_sync.h"
#include "store/store.h"
#include "store/store_error.h"
#include "support/temp_store.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>

class TestStoreFlush : public QObject
{
    Q_OBJECT

private slots:
    // A flush after every write, as a till that saves each operation at once, each in its own
    // turn of the event loop: the box still compacts, and its file stays near the size of what it
    // holds.
    void flushAfterEveryWriteStillCompacts()
    {
        TempStore temp;
        Box* box = temp.open(QStringLiteral("itemBox"));
        for (int round = 0; round < 200; ++round) {
            for (int key = 0; key < 20; ++key) {
                box->put(BoxKey(key), makeItem(QStringLiteral("item %1 round %2").arg(key).arg(round), round));
                temp.store().flush();
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(box->length(), 20);
        const qint64 size = QFileInfo(temp.filePath(QStringLiteral("itemBox"))).size();
        // 20 live frames and fewer dead ones than the compaction waits for.
        QVERIFY2(size < 16 * 1024, qPrintable(QString::number(size)));
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        QCOMPARE(box->length(), 20);
        QCOMPARE(box->getAs<TestItem>(BoxKey(7))->name, QStringLiteral("item 7 round 199"));
    }

    // A full disk: the write fails loudly with the OS's reason and nothing acknowledged is lost;
    // compaction, which would copy into the last free bytes, waits instead of trying every turn.
    void fullDiskSaysWhyAndCompactionBacksOff()
    {
        TempStore temp;
        Box* box = temp.open(QStringLiteral("itemBox"));
        for (int key = 0; key < 20; ++key)
            box->put(BoxKey(key), makeItem(QStringLiteral("kept %1").arg(key)));
        temp.store().flush();

        // The disk has room for the writes but not for a copy: many dead frames, one copy tried.
        std::atomic<int> copies {0};
        const QString boxPath = QFileInfo(temp.filePath(QStringLiteral("itemBox"))).absoluteFilePath();
        FileSync::setWriteHook([&](const QString& path) {
            if (path.endsWith(QLatin1String(".tmp"))) {
                ++copies;
                return ENOSPC;
            }
            return 0;
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot compact box itemBox: No space left on device"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is full: compaction waits 30 s"));
        for (int round = 0; round < 20; ++round) {
            for (int key = 0; key < 20; ++key) {
                box->put(BoxKey(key), makeItem(QStringLiteral("item %1 round %2").arg(key).arg(round)));
                temp.store().flush();
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(copies.load(), 1);

        // Now the writes too: refused with the OS's reason, and nothing acknowledged is lost.
        FileSync::setWriteHook([&](const QString& path) {
            return QFileInfo(path).absoluteFilePath() == boxPath || path.endsWith(QLatin1String(".tmp")) ? ENOSPC : 0;
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is full: compaction waits 60 s"));
        try {
            box->put(BoxKey(99), makeItem("refused"));
            QFAIL("a write to a full disk was taken");
        } catch (const StoreError& e) {
            QVERIFY(e.isDiskFull());
            QVERIFY2(e.message().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(e.message()));
        }
        QVERIFY(!box->getAs<TestItem>(BoxKey(99)));
        FileSync::setWriteHook({});
        QCOMPARE(copies.load(), 1);
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        QCOMPARE(box->length(), 20);
        QCOMPARE(box->getAs<TestItem>(BoxKey(3))->name, QStringLiteral("item 3 round 19"));
    }

    void aFailedSyncIsReported()
    {
        if (!QFile::exists(QStringLiteral("/dev/null")))
            QSKIP("needs /dev/null");
        TempStore temp;
        temp.close();
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), temp.filePath(QStringLiteral("itemBox"))));
        temp.reopen();
        Box* broken = temp.open(QStringLiteral("itemBox"));
        Box* sound = temp.open(QStringLiteral("otherBox"));

        sound->add(makeItem("kept"));
        temp.store().flush();

        broken->add(makeItem("sale"));
        sound->add(makeItem("also kept"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox"));
        try {
            temp.store().flush();
            QFAIL("a failed sync was reported as success");
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("itemBox")), qPrintable(e.message()));
        }
        // Reported once; nothing written since, nothing to report.
        temp.store().flush();

        // A failed end-of-turn sync is reported by the next forced one.
        broken->add(makeItem("next sale"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox"));
        QCoreApplication::processEvents();
        QVERIFY_THROWS_EXCEPTION(StoreError, temp.store().flush());

        temp.close();
        temp.reopen();
        QCOMPARE(temp.open(QStringLiteral("otherBox"))->length(), 2);
    }
};

QTEST_MAIN(TestStoreFlush)
#include "test_store_flush.moc"
