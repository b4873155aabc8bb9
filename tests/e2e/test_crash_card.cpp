// Card payments through a crash: the child pays through the card service (in this process) and is
// killed (SIGKILL) at each step of a card payment: with the authorisation held before it goes out,
// with its answer in, after the card tender, during the completion and while leaving the payment.
// After each start no advice is held any more and no approval has two advice records; once the
// advices are delivered, every approval the card service gave is either finalised with its sale
// complete, or reversed with nothing of it booked, and the card service has one kind of advice
// for it. (A delivery whose acknowledgement the kill cut off is delivered again: the same advice.)

#include "advice_endpoints.h"
#include "card_sim.h"
#include "crash_runner.h"
#include "dev_backend.h"
#include "support/backend_fixture.h"
#include "support/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>

namespace {

struct HaltAt
{
    QString point;
    int occurrence = 1;
};

QList<HaltAt> cardHaltPlan()
{
    const QList<std::pair<const char*, int>> points {{"card authorisation held", 2}, {"card authorisation answered", 2},
        {"sale tender stored", 2}, {"sale partly paid", 1}, {"sale stored", 1}, {"sale card finalised", 1},
        {"sale flushed", 1}, {"leave card reversed", 1}, {"leave tender negated", 1}, {"payment complete shown", 1}};
    QList<HaltAt> plan;
    for (const auto& [point, passes] : points) {
        for (int n = 1; n <= passes; ++n)
            plan.append({QString::fromLatin1(point), n});
    }
    return plan;
}

QJsonObject readDump(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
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

// What a start found, after its start-up settled what the last run left: empty when right.
QString checkStart(const QJsonObject& dump)
{
    std::map<QString, int> records;
    for (const auto& value : dump[QStringLiteral("advices")].toArray()) {
        const QJsonObject advice = value.toObject();
        const QString rrn = advice[QStringLiteral("rrn")].toString();
        if (advice[QStringLiteral("held")].toBool())
            return QStringLiteral("the advice of RRN %1 is still held after the start").arg(rrn);
        if (++records[rrn] > 1)
            return QStringLiteral("RRN %1 has two advices").arg(rrn);
    }
    for (const auto& value : dump[QStringLiteral("baskets")].toArray()) {
        const QJsonObject basket = value.toObject();
        const int status = basket[QStringLiteral("status")].toInt();
        const QJsonArray tenders = basket[QStringLiteral("tenders")].toArray();
        // A payment stopped in keeps its cash, to be finished; its card approvals are taken back.
        if (status == 1) {
            qint64 card = 0;
            for (const auto& t : tenders) {
                if (t[QStringLiteral("title")].toString() == QLatin1String("PAX")
                    && !t[QStringLiteral("void")].toBool())
                    card += qint64(t[QStringLiteral("cents")].toDouble());
            }
            if (card != 0)
                return QStringLiteral("open basket %1 has %2 cents paid by card")
                    .arg(basket[QStringLiteral("guid")].toString())
                    .arg(card);
            if (standing(tenders) < 0 || standing(tenders) > qint64(basket[QStringLiteral("incl")].toDouble()))
                return QStringLiteral("open basket %1 has %2 cents paid of %3")
                    .arg(basket[QStringLiteral("guid")].toString())
                    .arg(standing(tenders))
                    .arg(basket[QStringLiteral("incl")].toDouble());
        }
        if (status == 3 && standing(tenders) != qint64(basket[QStringLiteral("incl")].toDouble()))
            return QStringLiteral("sale %1 is paid %2")
                .arg(basket[QStringLiteral("guid")].toString())
                .arg(standing(tenders));
    }
    return {};
}

// The end: every approval finalised with its sale complete, or reversed with nothing booked, once.
QString checkApprovals(const QJsonObject& dump, const CardSim& card)
{
    std::set<QString> approved;
    for (const auto& received : card.receivedOf(CardSim::Kind::auth)) {
        // Each authorisation has its own RRN, also across a restart of the till.
        if (!approved.insert(CardSim::field(received.xml, QStringLiteral("RRN"))).second)
            return QStringLiteral("RRN %1 was sent twice").arg(CardSim::field(received.xml, QStringLiteral("RRN")));
    }
    std::map<QString, std::set<QString>> kinds;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice))
        kinds[CardSim::field(received.xml, QStringLiteral("RRN"))].insert(
            CardSim::field(received.xml, QStringLiteral("Type")));
    std::map<QString, int> records;
    for (const auto& value : dump[QStringLiteral("advices")].toArray()) {
        const QJsonObject advice = value.toObject();
        if (!advice[QStringLiteral("delivered")].toBool())
            return QStringLiteral("the advice of RRN %1 was not delivered")
                .arg(advice[QStringLiteral("rrn")].toString());
        ++records[advice[QStringLiteral("rrn")].toString()];
    }
    // The RRNs that completed sales book money of, with their standing card tenders.
    std::map<QString, qint64> booked;
    for (const auto& value : dump[QStringLiteral("baskets")].toArray()) {
        const QJsonObject basket = value.toObject();
        if (basket[QStringLiteral("status")].toInt() != 3)
            continue;
        for (const auto& t : basket[QStringLiteral("tenders")].toArray()) {
            if (t[QStringLiteral("title")].toString() == QLatin1String("PAX") && !t[QStringLiteral("void")].toBool())
                booked[t[QStringLiteral("rrn")].toString()] += qint64(t[QStringLiteral("cents")].toDouble());
        }
    }
    std::set<QString> sold;
    for (const auto& [rrn, cents] : booked) {
        if (cents != 0)
            sold.insert(rrn);
    }
    for (const QString& rrn : approved) {
        if (records[rrn] != 1)
            return QStringLiteral("RRN %1 has %2 advice records").arg(rrn).arg(records[rrn]);
        const auto& types = kinds[rrn];
        if (types.size() != 1)
            return QStringLiteral("the card service has %1 kinds of advice for RRN %2").arg(types.size()).arg(rrn);
        const bool finalised = *types.begin() == QLatin1String("Final");
        if (finalised != sold.contains(rrn)) {
            QString story;
            for (const auto& value : dump[QStringLiteral("baskets")].toArray()) {
                const QByteArray text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
                if (text.contains(rrn.toLatin1()))
                    story += QString::fromUtf8(text);
            }
            return QStringLiteral("RRN %1 is %2 but its sale is %3: %4")
                .arg(rrn, finalised ? QStringLiteral("finalised") : QStringLiteral("reversed"),
                    sold.contains(rrn) ? QStringLiteral("complete") : QStringLiteral("not booked"), story);
        }
    }
    for (const QString& rrn : sold) {
        if (!approved.contains(rrn))
            return QStringLiteral("a sale books RRN %1, which the card service never approved").arg(rrn);
    }
    return {};
}

} // namespace

class TestCrashCard : public QObject
{
    Q_OBJECT

private slots:
    void cardPaymentsSurviveKillsAtEveryStep();
};

void TestCrashCard::cardPaymentsSurviveKillsAtEveryStep()
{
    BackendFixture backend;
    backend->seedDemo();
    CardSim card;
    QVERIFY(card.listen(0));
    seedDemoCardTerminal(backend.backend(), card.webSocketUrl());
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("TuvanePOS"));
    const QString dump = dir.filePath(QStringLiteral("dump.json"));

    Run signIn = runCrashChild({store, QStringLiteral("sign-in")}, {}, [](const QString&) {});
    QVERIFY2(signIn.failure.isEmpty(), qPrintable(signIn.failure + QLatin1Char('\n') + signIn.output.join('\n')));

    QList<HaltAt> plan = cardHaltPlan();
    // The last start only settles and delivers what the last kill left.
    plan.append({QString(), 0});
    int kills = 0;
    int nextSale = 0;
    QJsonObject settled;
    for (const HaltAt& at : plan) {
        const QString haltAfter
            = at.point.isEmpty() ? QString() : at.point + QLatin1Char(':') + QString::number(at.occurrence);
        const int sales = at.point.isEmpty() ? 0 : 3;
        QString problem;
        int seen = 0;
        Run run
            = runCrashChild({store, QStringLiteral("card"), QString::number(nextSale), QString::number(sales), dump},
                haltAfter, [&](const QString& line) {
                    if (!problem.isEmpty())
                        return;
                    if (line == QLatin1String("checked"))
                        problem = checkStart(readDump(dump));
                    else if (line == QLatin1String("settled"))
                        settled = readDump(dump);
                    else if (line.startsWith(QLatin1String("shown ")) || line.startsWith(QLatin1String("left ")))
                        ++seen;
                });
        const QString context = QStringLiteral("halt after \"%1\"\n").arg(haltAfter);
        qInfo().noquote() << "run" << haltAfter << "halted" << run.halted << "rrns"
                          << card.receivedOf(CardSim::Kind::auth).size();
        QVERIFY2(problem.isEmpty(), qPrintable(context + problem + QLatin1Char('\n') + run.output.join('\n')));
        QVERIFY2(run.failure.isEmpty(), qPrintable(context + run.failure + QLatin1Char('\n') + run.output.join('\n')));
        if (run.halted)
            ++kills;
        else if (!at.point.isEmpty())
            qInfo().noquote() << "not stopped:" << haltAfter;
        nextSale += seen + 1;
    }
    QVERIFY2(!settled.isEmpty(), "the last start did not settle the advices");
    const QString problem = checkApprovals(settled, card);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Every sale finished, a stopped one too, reached the stand-in once, paid as the till holds it.
    for (const auto& value : settled[QStringLiteral("baskets")].toArray()) {
        const QJsonObject basket = value.toObject();
        if (basket[QStringLiteral("status")].toInt() != 3)
            continue;
        const QString guid = basket[QStringLiteral("guid")].toString();
        int copies = 0;
        for (const auto& record : backend->records(QStringLiteral("/baskets")))
            copies += jsonText(record, "guid") == guid ? 1 : 0;
        qint64 paid = 0;
        for (const auto& record : backend->records(QStringLiteral("/tenders"))) {
            if (jsonText(record, "basket_guid") == guid && jsonText(record, "deleted_at").isEmpty())
                paid += qRound64(jsonText(record, "amount").toDouble() * 100);
        }
        QVERIFY2(copies == 1 && paid == qint64(basket[QStringLiteral("incl")].toDouble()),
            qPrintable(QStringLiteral("sale %1: %2 copies at the stand-in, paid %3 of %4")
                           .arg(guid)
                           .arg(copies)
                           .arg(paid)
                           .arg(basket[QStringLiteral("incl")].toDouble())));
    }
    qInfo("%d kills, %d authorisations", kills, int(card.receivedOf(CardSim::Kind::auth).size()));
    QVERIFY(kills >= 10);
    QVERIFY(card.receivedOf(CardSim::Kind::auth).size() >= 10);
}

QTEST_MAIN(TestCrashCard)
#include "test_crash_card.moc"
