// A cash-up through a crash: the child completes a cash-up and is killed (SIGKILL) right after
// one point of the completion or of its backend writes; started again, its upload pass leaves the
// cash-up and each of its lines on the backend exactly once.

#include "support/backend_fixture.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QString childPath()
{
    return qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/cashup_crash_child");
}

// Runs the child until it says "done" or halts; a halted child is killed. The child's output.
QStringList runChild(const QStringList& args, const QString& haltAfter, bool* halted)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!haltAfter.isEmpty())
        env.insert(QStringLiteral("TUVANE_HALT_AFTER"), haltAfter);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(childPath(), args);
    QStringList lines;
    *halted = false;
    if (!child.waitForStarted(10000))
        return {QStringLiteral("failed start: ") + child.errorString()};
    QByteArray pending;
    constexpr int kTooLongMs = 60000;
    // The stand-in answers on this event loop, which sleeps until the child says something or ends:
    // its replies go out as soon as the requests come in, never after a sleep.
    QEventLoop wake;
    QObject::connect(&child, &QProcess::readyRead, &wake, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::finished, &wake, &QEventLoop::quit);
    QTimer alarm;
    alarm.setSingleShot(true);
    QObject::connect(&alarm, &QTimer::timeout, &wake, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    while (child.state() != QProcess::NotRunning && !*halted && !done && timer.elapsed() < kTooLongMs) {
        if (child.bytesAvailable() == 0) {
            alarm.start(int(kTooLongMs + 1 - timer.elapsed()));
            wake.exec();
            alarm.stop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        pending += child.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            lines << line;
            *halted = *halted || line.startsWith(QLatin1String("halted after "));
            done = done || line == QLatin1String("done");
        }
    }
    if (child.state() != QProcess::NotRunning) {
        if (*halted)
            child.kill();
        child.waitForFinished(10000);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    }
    return lines;
}

int held(DevBackend& backend, const QString& path, const char* key, const QString& value)
{
    int n = 0;
    for (const auto& record : backend.records(path)) {
        const auto* found = record.if_contains(key);
        n += found && found->is_string() && QString::fromUtf8(found->as_string().c_str()) == value ? 1 : 0;
    }
    return n;
}

} // namespace

class TestCashUpCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedDuringCompletion_data()
    {
        QTest::addColumn<QString>("haltAfter");
        for (const char* point :
            {"cashup completed stored:1", "backend write answered:1", "backend write settled:1", "cashup sent:1",
                "backend write answered:2", "cashup line sent:1", "backend write settled:3", "cashup line sent:2"})
            QTest::newRow(point) << QString::fromLatin1(point);
    }

    void killedDuringCompletion()
    {
        QFETCH(QString, haltAfter);
        BackendFixture backend;
        setRequestTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)});
        QTemporaryDir folder;
        bool halted = false;
        const QStringList first = runChild({folder.path(), QStringLiteral("complete")}, haltAfter, &halted);
        QVERIFY2(halted, qPrintable(first.join('\n')));
        // A write the killed child had sent may still be arriving; the journal holds its retry back
        // a few request timeouts.
        QTest::qWait(300);
        const QStringList second = runChild({folder.path(), QStringLiteral("upload")}, QString(), &halted);
        QVERIFY2(second.contains(QStringLiteral("done")), qPrintable(second.join('\n')));
        const auto cashUps = backend->records("/cashups");
        QCOMPARE(int(cashUps.size()), 1);
        const QString guid = QString::fromUtf8(cashUps.front().at("guid").as_string().c_str());
        QCOMPARE(held(backend.backend(), "/cashuplines", "cashup_guid", guid), 2);
        QCOMPARE(int(backend->records("/cashuplines").size()), 2);
        for (const auto& r : backend->requests())
            QVERIFY2(!r.duplicateGuid, qPrintable(r.request.path));
        // A third start has nothing left to send.
        backend->clearRequests();
        runChild({folder.path(), QStringLiteral("upload")}, QString(), &halted);
        QVERIFY(backend->requestsTo("/cashups").isEmpty());
        QVERIFY(backend->requestsTo("/cashuplines").isEmpty());
    }

    // "Refresh" stopped dead at each step and the store opened again: the review has one line per
    // payment method, the cash counted is kept, and its lines are never short of the period it
    // says it covers (a stop before the period was stored leaves the new sale to be refreshed in).
    void killedDuringRefresh_data()
    {
        QTest::addColumn<QString>("haltAfter");
        QTest::addColumn<QString>("cash"); // the cash line's calculated amount
        QTest::newRow("lines refreshed") << "cashup lines refreshed:2"
                                         << "110.00";
        QTest::newRow("cash-up stored") << "cashup refreshed:1"
                                        << "110.00";
        QTest::newRow("not stopped") << QString() << "110.00";
    }

    void killedDuringRefresh()
    {
        QFETCH(QString, haltAfter);
        QFETCH(QString, cash);
        BackendFixture backend;
        QTemporaryDir folder;
        bool halted = false;
        const QStringList first = runChild({folder.path(), QStringLiteral("refresh")}, haltAfter, &halted);
        QVERIFY2(haltAfter.isEmpty() ? first.contains(QStringLiteral("done")) : halted, qPrintable(first.join('\n')));
        const QStringList shown = runChild({folder.path(), QStringLiteral("review")}, QString(), &halted);
        QVERIFY2(shown.contains(QStringLiteral("done")), qPrintable(shown.join('\n')));
        QStringList lines;
        for (const QString& line : shown) {
            if (line.startsWith(QLatin1String("line ")))
                lines << line;
        }
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.contains(QStringLiteral("line Cash 75.00 ") + cash), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(QStringLiteral("line Card 40.00 40.00")), qPrintable(lines.join('\n')));
        // Lines of the new period under the old end are shown with the new sale's banner; lines of
        // the old period under the new end would be wrong without a word.
        if (shown.contains(QStringLiteral("period covers new sale")))
            QVERIFY2(cash == QLatin1String("110.00"), qPrintable(shown.join('\n')));
    }
};

QTEST_MAIN(TestCashUpCrash)
#include "test_cashup_crash.moc"
