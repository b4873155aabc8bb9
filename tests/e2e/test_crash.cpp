// Sales through a crash: a child process runs the till on one store folder and completes sales;
// it is killed (SIGKILL) right after one point of a sale's completion, a different one each time,
// and started again on the same folder; a few more kills fall at random moments of its selling.
// After each start: every sale whose payment-complete screen showed is in the store whole, and once
// the upload pass has run, on the backend exactly once; no two sales share a document number; a
// sale cut short is either open with nothing paid or complete, never in between.

#include "crash_runner.h"
#include "dev_backend.h"
#include "support/backend_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

namespace {

struct Shown
{
    QString guid;
    int lines = 0;
    int tenders = 0;
    qint64 incl = 0;
};

struct HaltAt
{
    QString point;
    int occurrence = 1;
    // Without a point: killed this long after its upload pass, wherever it is then; 0 for never.
    int killAfterMs = 0;
};

// Every moment the child is stopped at: each point of the completion, at several of its passes.
QList<HaltAt> haltPlan()
{
    const QList<std::pair<const char*, int>> points {{"sale tender stored", 6}, {"sale change stored", 3},
        {"sale partly paid", 2}, {"sale stored", 5}, {"sale flushed", 4}, {"sale writes queued", 3},
        {"payment complete shown", 4}, {"backend write answered", 12}, {"backend write settled", 12}};
    QList<HaltAt> plan;
    for (const auto& [point, passes] : points) {
        for (int n = 1; n <= passes; ++n)
            plan.append({QString::fromLatin1(point), n});
    }
    return plan;
}

qint64 standing(const QJsonArray& tenders)
{
    qint64 sum = 0;
    for (const auto& t : tenders) {
        if (!t[QStringLiteral("void")].toBool())
            sum += qint64(t[QStringLiteral("cents")].toDouble());
    }
    return sum;
}

// What the store held when the child started: empty when it is right.
QString checkStore(const QJsonObject& dump, const std::map<QString, Shown>& shown)
{
    std::map<QString, QJsonObject> byGuid;
    std::map<QString, QString> saleOfNumber;
    for (const auto& value : dump[QStringLiteral("baskets")].toArray()) {
        const QJsonObject basket = value.toObject();
        byGuid[basket[QStringLiteral("guid")].toString()] = basket;
        const int status = basket[QStringLiteral("status")].toInt();
        const QJsonArray tenders = basket[QStringLiteral("tenders")].toArray();
        const QString guid = basket[QStringLiteral("guid")].toString();
        // A payment stopped in keeps what it took, to be finished: never more than the sale's total.
        if (status == 1
            && (standing(tenders) < 0 || standing(tenders) > qint64(basket[QStringLiteral("incl")].toDouble())))
            return QStringLiteral("open basket %1 has %2 cents paid of %3")
                .arg(guid)
                .arg(standing(tenders))
                .arg(basket[QStringLiteral("incl")].toDouble());
        if (status == 3) {
            // A number issued just before a kill is never issued again after the start.
            const QString number = basket[QStringLiteral("document")].toString();
            if (const auto [other, fresh] = saleOfNumber.emplace(number, guid); !fresh)
                return QStringLiteral("sales %1 and %2 share the number %3").arg(other->second, guid, number);
            if (basket[QStringLiteral("lines")].toArray().isEmpty())
                return QStringLiteral("sale %1 has no lines").arg(guid);
            if (standing(tenders) != qint64(basket[QStringLiteral("incl")].toDouble()))
                return QStringLiteral("sale %1 is paid %2 of %3")
                    .arg(guid)
                    .arg(standing(tenders))
                    .arg(basket[QStringLiteral("incl")].toDouble());
        }
        if (status != 1 && status != 3)
            return QStringLiteral("basket %1 has status %2").arg(guid).arg(status);
    }
    for (const auto& [guid, sale] : shown) {
        const auto found = byGuid.find(guid);
        if (found == byGuid.end())
            return QStringLiteral("sale %1 is gone").arg(guid);
        const QJsonObject& basket = found->second;
        if (basket[QStringLiteral("status")].toInt() != 3)
            return QStringLiteral("sale %1 is no longer complete").arg(guid);
        if (basket[QStringLiteral("lines")].toArray().size() != sale.lines
            || basket[QStringLiteral("tenders")].toArray().size() != sale.tenders
            || qint64(basket[QStringLiteral("incl")].toDouble()) != sale.incl)
            return QStringLiteral("sale %1 is not whole").arg(guid);
    }
    return {};
}

int countWhere(const DevBackend& backend, const char* path, const char* key, const QString& value)
{
    int n = 0;
    for (const auto& record : backend.records(QString::fromLatin1(path))) {
        const auto* found = record.if_contains(key);
        if (found && found->is_string() && QString::fromUtf8(found->get_string().c_str()) == value)
            ++n;
    }
    return n;
}

// What the backend holds after the upload pass: empty when it is right.
QString checkBackend(const DevBackend& backend, const std::map<QString, Shown>& shown)
{
    for (const auto& recorded : backend.requests()) {
        if (!recorded.duplicateGuid)
            continue;
        QString guid;
        for (const auto& [key, value] : recorded.form) {
            if (key == QLatin1String("guid"))
                guid = value;
        }
        QStringList history;
        int index = 0;
        for (const auto& other : backend.requests()) {
            for (const auto& [key, value] : other.form) {
                if (key == QLatin1String("guid") && value == guid)
                    history << QStringLiteral("#%1 ").arg(index) + QString::fromLatin1(other.request.method)
                            + QLatin1Char(' ') + other.request.path;
            }
            ++index;
        }
        return QStringLiteral("%1 %2 was inserted twice: %3").arg(recorded.request.path, guid, history.join(", "));
    }
    for (const auto& [guid, sale] : shown) {
        if (countWhere(backend, "/baskets", "guid", guid) != 1)
            return QStringLiteral("the backend holds sale %1 %2 times")
                .arg(guid)
                .arg(countWhere(backend, "/baskets", "guid", guid));
        if (countWhere(backend, "/basketlines", "basket_guid", guid) != sale.lines)
            return QStringLiteral("the backend holds %1 lines of sale %2")
                .arg(countWhere(backend, "/basketlines", "basket_guid", guid))
                .arg(guid);
        if (countWhere(backend, "/tenders", "basket_guid", guid) != sale.tenders)
            return QStringLiteral("the backend holds %1 tenders of sale %2")
                .arg(countWhere(backend, "/tenders", "basket_guid", guid))
                .arg(guid);
    }
    return {};
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT

private slots:
    void salesSurviveKillsAtEveryPointOfCompletion();
};

void TestCrash::salesSurviveKillsAtEveryPointOfCompletion()
{
    BackendFixture backend;
    backend->seedDemo();
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("TuvanePOS"));
    const QString dump = dir.filePath(QStringLiteral("dump.json"));

    Run signIn = runCrashChild({store, QStringLiteral("sign-in")}, {}, [](const QString&) {});
    QVERIFY2(signIn.failure.isEmpty(), qPrintable(signIn.failure + QLatin1Char('\n') + signIn.output.join('\n')));

    quint32 seed = QRandomGenerator::global()->generate();
    if (qEnvironmentVariableIsSet("TUVANE_CRASH_SEED"))
        seed = qEnvironmentVariable("TUVANE_CRASH_SEED").toUInt();
    qInfo("kill order seed %u (TUVANE_CRASH_SEED)", seed);
    QList<HaltAt> plan = haltPlan();
    std::shuffle(plan.begin(), plan.end(), std::mt19937(seed));
    // A few kills wherever the child is at a random moment of its selling.
    std::mt19937 random(seed);
    for (int i = 0; i < 6; ++i)
        plan.append({QString(), 0, 200 + int(random() % 2500)});
    // The last start only checks what the last kill left.
    plan.append({QString(), 0});

    std::map<QString, Shown> shown;
    // The first request of each run, for a failure's story.
    QStringList runs;
    int kills = 0;
    int nextSale = 0;
    for (const HaltAt& at : plan) {
        const QString haltAfter
            = at.point.isEmpty() ? QString() : at.point + QLatin1Char(':') + QString::number(at.occurrence);
        const int sales = at.point.isEmpty() && at.killAfterMs == 0 ? 0 : 8;
        QString problem;
        int shownNow = 0;
        runs << QStringLiteral("#%1 %2")
                    .arg(backend->requests().size())
                    .arg(haltAfter.isEmpty() ? QString::number(at.killAfterMs) : haltAfter);
        Run run = runCrashChild(
            {store, QStringLiteral("sell"), QString::number(nextSale), QString::number(sales), dump}, haltAfter,
            [&](const QString& line) {
                if (!problem.isEmpty())
                    return;
                if (line == QLatin1String("checked")) {
                    QFile file(dump);
                    if (!file.open(QIODevice::ReadOnly))
                        problem = QStringLiteral("no dump");
                    else
                        problem = checkStore(QJsonDocument::fromJson(file.readAll()).object(), shown);
                } else if (line == QLatin1String("uploaded")) {
                    problem = checkBackend(backend.backend(), shown);
                } else if (line.startsWith(QLatin1String("shown "))) {
                    const QStringList parts = line.split(QLatin1Char(' '));
                    if (parts.size() == 5) {
                        shown[parts[1]] = Shown {parts[1], parts[2].toInt(), parts[3].toInt(), parts[4].toLongLong()};
                        ++shownNow;
                    }
                }
            },
            at.killAfterMs);
        const QString moment = at.killAfterMs > 0
            ? QStringLiteral("kill %1 ms after the upload pass").arg(at.killAfterMs)
            : QStringLiteral("halt after \"%1\"").arg(haltAfter);
        const QString context
            = QStringLiteral("%1 (seed %2)\nruns: %3\n").arg(moment).arg(seed).arg(runs.join(QStringLiteral("; ")));
        if (!problem.isEmpty() || !run.failure.isEmpty())
            qWarning().noquote() << context << problem << run.failure << '\n' << run.output.join('\n');
        QVERIFY2(problem.isEmpty(), qPrintable(context + problem + QLatin1Char('\n') + run.output.join('\n')));
        QVERIFY2(run.failure.isEmpty(), qPrintable(context + run.failure + QLatin1Char('\n') + run.output.join('\n')));
        if (run.halted)
            ++kills;
        else if (!at.point.isEmpty() || at.killAfterMs > 0)
            qInfo().noquote() << "not stopped:" << moment;
        nextSale += shownNow + 1;
    }
    qInfo("%d kills, %d sales shown", kills, int(shown.size()));
    QVERIFY2(kills >= 50, qPrintable(QStringLiteral("only %1 kills").arg(kills)));
    QVERIFY(shown.size() >= 20);
}

QTEST_MAIN(TestCrash)
#include "test_crash.moc"
