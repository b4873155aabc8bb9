#pragma once

// Runs one of the crash-test child programs on a store and reads what it says, line by line, until
// it halts at the step it was told to stop after (then it is killed, as a crash would), ends, or
// takes too long. The stand-in answers on this process's event loop, so the wait turns it.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <functional>

struct CrashChildRun
{
    bool halted = false;
    bool done = false;
    bool uploaded = false;
    QJsonObject state;
    QJsonObject after;
    QString failure;
    QStringList output;
};

// `child` names the program beside the tests; `haltAfter`, when given, the step it halts after.
inline CrashChildRun runCrashChild(
    const QString& child, const QString& store, const QString& mode, const QString& haltAfter = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!haltAfter.isEmpty())
        env.insert(QStringLiteral("TUVANE_HALT_AFTER"), haltAfter);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("TUVANE_BIN_DIR") + QLatin1Char('/') + child, {store, mode});
    CrashChildRun run;
    if (!process.waitForStarted(10000)) {
        run.failure = QStringLiteral("the child did not start");
        return run;
    }
    QByteArray pending;
    const auto readLines = [&] {
        pending += process.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            run.output << line;
            if (line.startsWith(QLatin1String("halted after ")))
                run.halted = true;
            else if (line == QLatin1String("done"))
                run.done = true;
            else if (line == QLatin1String("uploaded"))
                run.uploaded = true;
            else if (line.startsWith(QLatin1String("state ")))
                run.state = QJsonDocument::fromJson(line.mid(6).toUtf8()).object();
            else if (line.startsWith(QLatin1String("after ")))
                run.after = QJsonDocument::fromJson(line.mid(6).toUtf8()).object();
            else if (line.startsWith(QLatin1String("failed ")))
                run.failure = line;
        }
    };
    constexpr int kTooLongMs = 60000;
    // The loop sleeps until the child says something or ends: the stand-in's replies go out as soon
    // as its requests come in, never after a sleep.
    QEventLoop wake;
    QObject::connect(&process, &QProcess::readyRead, &wake, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &wake, &QEventLoop::quit);
    QTimer alarm;
    alarm.setSingleShot(true);
    QObject::connect(&alarm, &QTimer::timeout, &wake, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && !run.halted && run.failure.isEmpty()) {
        if (timer.elapsed() > kTooLongMs) {
            run.failure = QStringLiteral("the child took too long");
            break;
        }
        if (process.bytesAvailable() == 0) {
            alarm.start(int(kTooLongMs + 1 - timer.elapsed()));
            wake.exec();
            alarm.stop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        readLines();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
    readLines();
    return run;
}

// A child that runs beside the test and other children: its lines are read as the event loop
// turns (the caller waits with QTRY_* or QTest::qWait), each given to `onLine`.
class RunningChild : public QObject
{
public:
    // `child` names the program beside the tests.
    RunningChild(const QString& child, const QStringList& args, const QProcessEnvironment& env,
        std::function<void(const QString&)> onLine)
        : m_onLine(std::move(onLine))
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_process, &QProcess::readyRead, this, &RunningChild::readLines);
        connect(&m_process, &QProcess::finished, this, [this] {
            readLines();
            if (!m_run.halted && m_run.failure.isEmpty() && !m_run.done)
                m_run.failure = QStringLiteral("the child ended without finishing (exit %1)").arg(m_process.exitCode());
        });
        m_process.start(qEnvironmentVariable("TUVANE_BIN_DIR") + QLatin1Char('/') + child, args);
        if (!m_process.waitForStarted(10000))
            m_run.failure = QStringLiteral("the child did not start: ") + m_process.errorString();
    }
    ~RunningChild() override { kill(); }

    // Done, failed, or halted at the point it was given.
    bool over() const { return m_run.done || m_run.halted || !m_run.failure.isEmpty(); }
    const CrashChildRun& run() const { return m_run; }
    // SIGKILL: no handler, no flush of anything the process still held.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    void readLines()
    {
        m_pending += m_process.readAll();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            m_run.output << line;
            if (line.startsWith(QLatin1String("halted after ")))
                m_run.halted = true;
            else if (line == QLatin1String("done"))
                m_run.done = true;
            else if (line.startsWith(QLatin1String("failed ")))
                m_run.failure = line;
            else
                m_onLine(line);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    CrashChildRun m_run;
    std::function<void(const QString&)> m_onLine;
};
