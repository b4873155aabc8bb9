// The words of the notice of what waits to be checked: counted right in the singular and the
// plural, naming where a manager answers, and telling anyone else who does.

#include "flows/checks_waiting.h"

#include <QtTest>

// Checks the sentence built from a count of stock levels, a count of customer balances and a flag
// for an unreadable file. Each data row feeds one combination through both the yes-or-no question
// and the wording, so the two cannot disagree. Whether the reader is a manager changes only the
// closing sentence.
class TestChecksWaiting : public QObject
{
    Q_OBJECT

private slots:
    void theNoticeSaysWhatWaitsAndWhoAnswers_data();
    void theNoticeSaysWhatWaitsAndWhoAnswers();
};

void TestChecksWaiting::theNoticeSaysWhatWaitsAndWhoAnswers_data()
{
    QTest::addColumn<int>("stock");
    QTest::addColumn<int>("balances");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<bool>("manager");
    QTest::addColumn<QString>("notice");
    const QString where = QStringLiteral("Open Pending Uploads (the cloud button) and answer each under TO CHECK.");
    const QString who = QStringLiteral("A manager answers them on Pending Uploads.");
    const QString before = QStringLiteral(" to be checked before more of it is sent to the cloud. ");
    QTest::newRow("nothing waits") << 0 << 0 << false << true << QString();
    QTest::newRow("one stock level, a manager")
        << 1 << 0 << false << true << QStringLiteral("1 stock level waits") + before + where;
    QTest::newRow("one balance, a cashier")
        << 0 << 1 << false << false << QStringLiteral("1 customer balance waits") + before + who;
    QTest::newRow("several of both") << 3 << 2 << false << true
                                     << QStringLiteral("3 stock levels and 2 customer balances wait") + before + where;
    // The verb follows the whole subject, not each count: 1 and 1 are both singular nouns, yet
    // joined they take "wait", where either one alone takes "waits".
    QTest::newRow("one of each") << 1 << 1 << false << false
                                 << QStringLiteral("1 stock level and 1 customer balance wait") + before + who;
    // With both counts at 0 the flag alone must still raise a notice, and the sentence about
    // sending more is left out.
    QTest::newRow("an owed file unreadable alone")
        << 0 << 0 << true << true << QStringLiteral("What this till owes the cloud could not all be read. ") + where;
}

void TestChecksWaiting::theNoticeSaysWhatWaitsAndWhoAnswers()
{
    QFETCH(int, stock);
    QFETCH(int, balances);
    QFETCH(bool, unreadable);
    QFETCH(bool, manager);
    QFETCH(QString, notice);
    const ChecksWaiting waiting {.stock = stock, .balances = balances, .unreadableFile = unreadable};
    // An empty expected notice also means nothing waits, so one column settles both checks.
    QCOMPARE(waiting.any(), !notice.isEmpty());
    QCOMPARE(checksWaitingNotice(waiting, manager), notice);
}

QTEST_GUILESS_MAIN(TestChecksWaiting)
#include "test_checks_waiting.moc"
