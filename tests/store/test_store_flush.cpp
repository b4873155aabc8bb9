// The store's forced sync, which a completed sale runs before the cashier sees "Sale Complete":
// a box whose data did not reach the disk is reported, and the other boxes are still synced.

#include "store/box.h"
#include "store/file_sync.h"
#include "store/store.h"
#include "store/store_error.h"
#include "support/log_capture.h"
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
        const auto size = [&] { return QFileInfo(temp.filePath(QStringLiteral("itemBox"))).size(); };
        // 20 live frames and fewer dead ones than the compaction waits for, once the compaction the
        // last turns started has been swapped in.
        QTRY_VERIFY2(size() < 16 * 1024, qPrintable(QString::number(size())));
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
        // The copy is made on the compaction thread: its failure is told on a later turn.
        const LogCapture log({"tuvane.store"});
        // The store words the C library's reason, in whatever language the machine speaks.
        const QString noRoom = QString::fromLocal8Bit(std::strerror(ENOSPC));
        for (int round = 0; round < 20; ++round) {
            for (int key = 0; key < 20; ++key) {
                box->put(BoxKey(key), makeItem(QStringLiteral("item %1 round %2").arg(key).arg(round)));
                temp.store().flush();
                QCoreApplication::processEvents();
            }
        }
        QTRY_VERIFY2(log.anyContains(QStringLiteral("is full: compaction waits 30 s")), qPrintable(log.joined()));
        QVERIFY2(log.anyContains(QStringLiteral("Cannot compact box itemBox: ") + noRoom), qPrintable(log.joined()));
        QCOMPARE(copies.load(), 1);

        // Now the writes too: refused with the OS's reason, and nothing acknowledged is lost.
        FileSync::setWriteHook([&](const QString& path) {
            return QFileInfo(path).absoluteFilePath() == boxPath || path.endsWith(QLatin1String(".tmp")) ? ENOSPC : 0;
        });
        try {
            box->put(BoxKey(99), makeItem("refused"));
            QFAIL("a write to a full disk was taken");
        } catch (const StoreError& e) {
            QVERIFY(e.isDiskFull());
            QVERIFY2(e.message().contains(noRoom), qPrintable(e.message()));
        }
        QVERIFY2(log.anyContains(QStringLiteral("is full: compaction waits 60 s")), qPrintable(log.joined()));
        QVERIFY(!box->getAs<TestItem>(BoxKey(99)));
        FileSync::setWriteHook({});
        QCOMPARE(copies.load(), 1);
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        QCOMPARE(box->length(), 20);
        QCOMPARE(box->getAs<TestItem>(BoxKey(3))->name, QStringLiteral("item 3 round 19"));
    }

    // The kernel took the write but finds no room when the data goes to the disk (a delayed
    // allocation, a thin volume): the sync fails, and that is a full disk like a refused write.
    void aSyncWithNoRoomIsAFullDisk_data()
    {
        QTest::addColumn<bool>("atTheEndOfTheTurn");
        QTest::addColumn<int>("code");
        QTest::newRow("the flush's own sync") << false << ENOSPC;
        QTest::newRow("an end-of-turn sync, reported by the next flush") << true << ENOSPC;
        QTest::newRow("over the quota") << false << EDQUOT;
    }
    void aSyncWithNoRoomIsAFullDisk()
    {
        QFETCH(bool, atTheEndOfTheTurn);
        QFETCH(int, code);
        TempStore temp;
        Box* box = temp.open(QStringLiteral("itemBox"));
        Box* other = temp.open(QStringLiteral("otherBox"));
        box->put(BoxKey(1), makeItem("kept"));
        other->put(BoxKey(1), makeItem("kept too"));
        temp.store().flush();

        std::atomic<int> refused {0};
        FileSync::setSyncFaultHook([&](const QString& path) {
            if (!path.endsWith(QLatin1String("itembox.box")))
                return 0;
            ++refused;
            return code;
        });
        box->put(BoxKey(2), makeItem("sale"));
        other->put(BoxKey(2), makeItem("its payment"));
        const QString reason = QString::fromLocal8Bit(std::strerror(code));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("Error syncing box itemBox : " + QRegularExpression::escape(reason)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is full: compaction waits 30 s"));
        if (atTheEndOfTheTurn) {
            QCoreApplication::processEvents();
            QTRY_COMPARE(refused.load(), 1);
            FileSync::setSyncFaultHook({});
        }
        try {
            temp.store().flush();
            QFAIL("a sync that found no room was reported as success");
        } catch (const StoreError& e) {
            QVERIFY2(e.isDiskFull(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("itemBox")), qPrintable(e.message()));
        }
        FileSync::setSyncFaultHook({});
        QCOMPARE(refused.load(), 1);
        // Reported once; the next sale's flush finds room again.
        box->put(BoxKey(3), makeItem("next sale"));
        temp.store().flush();

        // Compaction waits as after a refused write: no copy into the last free bytes.
        std::atomic<int> copies {0};
        FileSync::setWriteHook([&](const QString& path) {
            if (path.endsWith(QLatin1String(".tmp")))
                ++copies;
            return 0;
        });
        for (int round = 0; round < 10; ++round) {
            for (int key = 10; key < 30; ++key)
                box->put(BoxKey(key), makeItem(QStringLiteral("item %1 round %2").arg(key).arg(round)));
            QCoreApplication::processEvents();
        }
        FileSync::setWriteHook({});
        QVERIFY(box->wantsCompaction());
        QCOMPARE(copies.load(), 0);

        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        QCOMPARE(box->getAs<TestItem>(BoxKey(2))->name, QStringLiteral("sale"));
        QCOMPARE(box->getAs<TestItem>(BoxKey(3))->name, QStringLiteral("next sale"));
        QCOMPARE(temp.open(QStringLiteral("otherBox"))->length(), 2);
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
