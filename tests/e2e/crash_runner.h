#pragma once

// The crash tests' child: crash_child started on a store folder, its lines read as they come, and
// killed (SIGKILL) once it halts at the point it was given, or a while after its upload pass.

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

namespace {

inline QString childPath()
{
    return qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/crash_child");
}

// One run of the child, with the event loop turning for the in-process backend.
struct Run
{
    bool halted = false;
    bool done = false;
    QString failure;
    QStringList output;
};

inline Run runCrashChild(const QStringList& args, const QString& haltAfter,
    const std::function<void(const QString&)>& onLine, int killAfterMs = 0)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!haltAfter.isEmpty())
        env.insert(QStringLiteral("TUVANE_HALT_AFTER"), haltAfter);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(childPath(), args);
    Run run;
    if (!child.waitForStarted(10000)) {
        run.failure = QStringLiteral("the child did not start: ") + child.errorString();
        return run;
    }
    QByteArray pending;
    QElapsedTimer uploaded;
    QElapsedTimer timer;
    timer.start();
    const auto readLines = [&] {
        pending += child.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            run.output << line;
            if (line.startsWith(QLatin1String("halted after ")))
                run.halted = true;
            else if (line == QLatin1String("done"))
                run.done = true;
            else if (line.startsWith(QLatin1String("failed ")))
                run.failure = line;
            else
                onLine(line);
            if (line == QLatin1String("uploaded"))
                uploaded.start();
        }
    };
    constexpr int kTooLongMs = 120000;
    // The loop sleeps until the child says something or ends, or the moment to kill it comes: the
    // stand-in's replies go out as soon as its requests come in, never after a sleep.
    QEventLoop wake;
    QObject::connect(&child, &QProcess::readyRead, &wake, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::finished, &wake, &QEventLoop::quit);
    QTimer alarm;
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer);
    QObject::connect(&alarm, &QTimer::timeout, &wake, &QEventLoop::quit);
    while (child.state() != QProcess::NotRunning && !run.halted && run.failure.isEmpty()) {
        if (timer.elapsed() > kTooLongMs) {
            run.failure = QStringLiteral("the child took too long");
            break;
        }
        // A child that said "done" is left to end; it is killed only while it is still at work.
        const bool killDue = killAfterMs > 0 && uploaded.isValid() && !run.done;
        qint64 sleepMs = kTooLongMs + 1 - timer.elapsed();
        if (killDue)
            sleepMs = std::min<qint64>(sleepMs, killAfterMs - uploaded.elapsed());
        if (sleepMs > 0 && child.bytesAvailable() == 0) {
            alarm.start(int(sleepMs));
            wake.exec();
            alarm.stop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        readLines();
        if (killDue && !run.done && uploaded.elapsed() >= killAfterMs) {
            run.halted = true;
            break;
        }
    }
    if (child.state() != QProcess::NotRunning) {
        // SIGKILL: no handler, no exit code, no flush of anything the process still held.
        child.kill();
        child.waitForFinished(10000);
    }
    readLines();
    if (!run.halted && run.failure.isEmpty() && (child.exitStatus() != QProcess::NormalExit || !run.done))
        run.failure = QStringLiteral("the child ended without finishing (exit %1)").arg(child.exitCode());
    return run;
}

// A store folder (or a stand-in's data file beside its journal) as a stopped child left it, copied
// whole: each case starts from the same prepared state without making it again.
inline bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// The latest moment a hold or a doubt of the stock the store owes runs to (0 when none): until
// then a start's upload pass reads the level again rather than letting it go.
inline qint64 stockHeldUntil(const QString& store)
{
    QFile file(QDir(store).filePath(QStringLiteral("stock_owed.json")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 latest = 0;
    const std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& value) {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.key() == QLatin1String("guardUntil") || it.key() == QLatin1String("doubtUntil"))
                    latest = std::max(latest, it.value().toInteger());
                else
                    walk(it.value());
            }
        } else if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                walk(element);
        }
    };
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    walk(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    return latest;
}

// Waits until every hold the store keeps on its stock is over, by the clock the child reads.
inline bool waitForStockHolds(const QString& store, int timeoutMs = 30000)
{
    const qint64 until = stockHeldUntil(store);
    return QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() > until; }, timeoutMs);
}

} // namespace
