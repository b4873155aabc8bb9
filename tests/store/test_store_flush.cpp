// The store's forced sync, which a completed sale runs before the cashier sees "Sale Complete":
// a box whose data did not reach the disk is reported, and the other boxes are still synced.

#include "store/box.h"
#include "store/store.h"
#include "store/store_error.h"
#include "support/temp_store.h"

#include <QtTest>

class TestStoreFlush : public QObject
{
    Q_OBJECT

private slots:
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
