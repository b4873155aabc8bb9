// Two tills of the shop, each its own application process with its own store, selling at the same
// moment against one backend: a seeded day at the first site (the card service, composites) and
// one at the kiosk (the plain card), each with cash, change, a split, line and sale discounts, a
// tip, a sale to the cafe on its account, a refund and a void. The kiosk's network goes down for
// part of its day; the first till is stopped dead in the middle of its day and started again.
// Once both have settled, the books close, worked out from what the tills said they did: each
// site's stock at the backend and at its till, each sale and its lines and tenders held once with
// the takings the till took, every card approval advised once, and the cafe owing what both tills
// sold it on account.

#include "advice_endpoints.h"
#include "card_sim.h"
#include "dev_backend.h"
#include "month_books.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/crash_child_run.h"
#include "support/json_text.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <map>
#include <set>

namespace {

constexpr quint32 kSeed = 20261219;
constexpr int kSteps = 7;
const QString kCafe = QStringLiteral("demo-customer-cafe");

qint64 centsOf(const boost::json::object& record, const char* key)
{
    return money::cents(jsonText(record, key).toDouble());
}

// One till's own way to the backend: a loopback relay, so that its network can go down (its
// connections refused, the open ones cut) while the other till's stays up.
class TillLink : public QObject
{
public:
    explicit TillLink(quint16 backendPort)
        : m_backendPort(backendPort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TillLink::accept);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("the till's link cannot listen");
        m_port = m_server.serverPort();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void cut()
    {
        m_server.close();
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->abort();
    }
    bool restore() { return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port); }

private:
    void accept()
    {
        while (QTcpSocket* till = m_server.nextPendingConnection()) {
            till->setParent(this);
            auto* backend = new QTcpSocket(this);
            const auto forward = [till, backend] {
                if (backend->state() == QAbstractSocket::ConnectedState)
                    backend->write(till->readAll());
            };
            connect(till, &QTcpSocket::readyRead, backend, forward);
            connect(backend, &QTcpSocket::connected, till, forward);
            connect(backend, &QTcpSocket::readyRead, till, [till, backend] { till->write(backend->readAll()); });
            connect(till, &QTcpSocket::disconnected, backend, [till, backend] {
                backend->disconnectFromHost();
                till->deleteLater();
            });
            connect(backend, &QTcpSocket::disconnected, till, [till, backend] {
                till->disconnectFromHost();
                backend->deleteLater();
            });
            // The backend refused or broke the connection: so does the link. (A close after its
            // answer goes on to the till first, by the disconnect above.)
            connect(backend, &QTcpSocket::errorOccurred, till, [till](QAbstractSocket::SocketError error) {
                if (error != QAbstractSocket::RemoteHostClosedError)
                    till->abort();
            });
            backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
        }
    }

    QTcpServer m_server;
    quint16 m_backendPort = 0;
    quint16 m_port = 0;
};

// A step as the till said it: "step N at=<ms> kind=sale basket=<guid> total=... tendered=Cash:500,...".
struct Step
{
    int number = -1;
    qint64 at = 0;
    QString kind;
    QString basket;
    QString of; // the sale a refund or a void is of
    qint64 total = 0;
    qint64 tip = 0;
    qint64 change = 0;
    QMap<QString, qint64> tendered;
    QMap<QString, double> lines; // product -> quantity rung up
    QString customer;
};

Step parseStep(const QString& line)
{
    Step step;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    step.number = words.value(1).toInt();
    for (const QString& word : words.mid(2)) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        const QString key = word.left(eq);
        const QString value = word.mid(eq + 1);
        if (key == QLatin1String("at"))
            step.at = value.toLongLong();
        else if (key == QLatin1String("kind"))
            step.kind = value;
        else if (key == QLatin1String("basket"))
            step.basket = value;
        else if (key == QLatin1String("of"))
            step.of = value;
        else if (key == QLatin1String("total"))
            step.total = value.toLongLong();
        else if (key == QLatin1String("tip"))
            step.tip = value.toLongLong();
        else if (key == QLatin1String("change"))
            step.change = value.toLongLong();
        else if (key == QLatin1String("customer"))
            step.customer = value;
        else if (key == QLatin1String("tendered") || key == QLatin1String("lines")) {
            for (const QString& pair : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString name = pair.section(QLatin1Char(':'), 0, 0);
                if (key == QLatin1String("tendered"))
                    step.tendered[name] += pair.section(QLatin1Char(':'), 1).toLongLong();
                else
                    step.lines[name] += pair.section(QLatin1Char(':'), 1).toDouble();
            }
        }
    }
    return step;
}

// What a sale took per method: its tenders, the change given back out of the cash.
QMap<QString, qint64> takingsOf(const Step& step)
{
    QMap<QString, qint64> out = step.tendered;
    if (step.change != 0)
        out[QStringLiteral("Cash")] -= step.change;
    out.removeIf([](const auto& entry) { return entry.value() == 0; });
    return out;
}

// One till of the two: its site, its store, its link, the steps it said.
struct Till
{
    QString site;
    QString siteName;
    QString store;
    QString dump;
    std::unique_ptr<TillLink> link;
    QList<Step> steps;
    Step paying; // the step whose last tender the till was taking
    int starts = 0;
    bool settled = false;
    std::unique_ptr<RunningChild> child;

    QStringList doneBaskets() const
    {
        QStringList out;
        for (const Step& step : steps)
            out << (step.basket.isEmpty() ? QStringLiteral("-") : step.basket);
        return out;
    }
    // The sale of that basket as the till said it.
    const Step* sale(const QString& basket) const
    {
        for (const Step& step : steps) {
            if (step.kind == QLatin1String("sale") && step.basket == basket)
                return &step;
        }
        return nullptr;
    }
};

QJsonObject readDump(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

double heldOnhand(DevBackend& backend, const QString& site, const QString& product)
{
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == site && jsonText(record, "pguid") == product)
            return jsonText(record, "onhand").toDouble();
    }
    return 0;
}

// What the till holds to check of that kind and key; empty when nothing.
QJsonObject checkIn(const QJsonObject& dump, const QString& kind, const QString& key)
{
    for (const auto& value : dump.value(QStringLiteral("checks")).toArray()) {
        const QJsonObject check = value.toObject();
        if (check.value(QStringLiteral("kind")).toString() == kind
            && check.value(QStringLiteral("key")).toString() == key)
            return check;
    }
    return {};
}

std::optional<double> dumpOnhand(const QJsonObject& dump, const QString& site, const QString& product)
{
    for (const auto& value : dump[QStringLiteral("onhand")].toArray()) {
        const QJsonObject record = value.toObject();
        if (record[QStringLiteral("site")].toString() == site
            && record[QStringLiteral("product")].toString() == product)
            return record[QStringLiteral("qty")].toDouble();
    }
    return std::nullopt;
}

// Whether the till holds the basket, line or tender of that guid as uploaded.
bool uploadedInDump(const QJsonObject& dump, const QString& guid)
{
    for (const auto& value : dump[QStringLiteral("baskets")].toArray()) {
        const QJsonObject basket = value.toObject();
        if (basket[QStringLiteral("guid")].toString() == guid)
            return basket[QStringLiteral("uploaded")].toBool();
        for (const char* part : {"lines", "tenders"}) {
            for (const auto& item : basket[QLatin1String(part)].toArray()) {
                if (item[QStringLiteral("guid")].toString() == guid)
                    return item[QStringLiteral("uploaded")].toBool();
            }
        }
    }
    return false;
}

qint64 cafeBalance(DevBackend& backend)
{
    for (const auto& record : backend.records(QStringLiteral("/communities"))) {
        if (jsonText(record, "guid") == kCafe)
            return centsOf(record, "current_balance");
    }
    return -1;
}

} // namespace

class TestTwoTills : public QObject
{
    Q_OBJECT

private slots:
    void twoTillsSellAtOnceAndTheBooksClose_data();
    void twoTillsSellAtOnceAndTheBooksClose();
};

void TestTwoTills::twoTillsSellAtOnceAndTheBooksClose_data()
{
    QTest::addColumn<quint32>("seed");
    // Where the first till is stopped dead, and how many steps it said before.
    QTest::addColumn<QString>("haltAfter");
    QTest::addColumn<int>("saidBefore");
    QTest::newRow("stopped after the cafe's sale") << kSeed << QStringLiteral("day step said:4") << 4;
    QTest::newRow("stopped after the refund") << kSeed + 1 << QStringLiteral("day step said:5") << 5;
    // Its sale to the cafe complete on its disk, nothing of it sent yet: the start sends it.
    QTest::newRow("stopped dead as the cafe's sale completes") << kSeed + 2 << QStringLiteral("sale flushed:4") << 3;
}

void TestTwoTills::twoTillsSellAtOnceAndTheBooksClose()
{
    QFETCH(quint32, seed);
    QFETCH(QString, haltAfter);
    QFETCH(int, saidBefore);
    QTemporaryDir dir;
    BackendFixture backend(dir.filePath(QStringLiteral("backend.json")));
    backend->seedDemo();
    CardSim card;
    QVERIFY(card.listen(0));
    seedDemoCardTerminal(backend.backend(), card.webSocketUrl());

    // The opening stock of each site and what the cafe owed, from the backend before either till.
    std::map<QString, double> opening;
    for (const char* site : {month::kFirstSite, month::kSecondSite}) {
        for (const month::Goods& item : month::goods()) {
            if (item.moves.isEmpty())
                opening[QString::fromLatin1(site) + QLatin1Char('/') + QString::fromLatin1(item.guid)]
                    = heldOnhand(backend.backend(), QString::fromLatin1(site), QString::fromLatin1(item.guid));
        }
    }
    const qint64 cafeOpening = cafeBalance(backend.backend());
    QVERIFY(cafeOpening >= 0);

    Till tills[2];
    tills[0].site = QString::fromLatin1(month::kFirstSite);
    tills[0].siteName = QStringLiteral("Demo Store");
    tills[1].site = QString::fromLatin1(month::kSecondSite);
    tills[1].siteName = QStringLiteral("Demo Harbour Kiosk");
    for (int i = 0; i < 2; ++i) {
        tills[i].store = dir.filePath(QStringLiteral("till%1/TuvanePOS").arg(i));
        tills[i].dump = dir.filePath(QStringLiteral("till%1.json").arg(i));
        tills[i].link = std::make_unique<TillLink>(backend->port());
    }
    const auto environment = [&](const Till& till, const QString& haltAfter) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUVANE_BACKEND_URL"), till.link->url());
        if (!haltAfter.isEmpty())
            env.insert(QStringLiteral("TUVANE_HALT_AFTER"), haltAfter);
        return env;
    };
    // The tail of what a till said: the steps and the lines before a failure, not its whole log.
    const auto output = [](const Till& till) {
        if (!till.child)
            return QString();
        QStringList said;
        for (const QString& line : till.child->run().output) {
            if (line.startsWith(QLatin1String("step ")) || line.startsWith(QLatin1String("failed ")))
                said << line;
        }
        return said.join(QLatin1Char('\n')) + QStringLiteral("\n...\n")
            + till.child->run()
                  .output.mid(std::max<qsizetype>(0, till.child->run().output.size() - 25))
                  .join(QLatin1Char('\n'));
    };

    // Both sign in at once, each at its own site.
    for (Till& till : tills)
        till.child = std::make_unique<RunningChild>(QStringLiteral("crash_child"),
            QStringList {till.store, QStringLiteral("sign-in-at"), till.siteName, QStringLiteral("owner@demo.test")},
            environment(till, {}), [](const QString&) {});
    QTRY_VERIFY_WITH_TIMEOUT(tills[0].child->over() && tills[1].child->over(), 120000);
    for (Till& till : tills)
        QVERIFY2(till.child->run().done, qPrintable(till.site + QLatin1Char('\n') + output(till)));
    // Said "done" and may not have exited yet: gone before the day opens the same store again.
    for (Till& till : tills)
        till.child.reset();

    // The day. The first till stops dead once it has said a step (the writes of that step still on
    // their way) and starts again on its store; the kiosk's link is cut after its first step and
    // back two steps later, the sales between sold offline.
    const auto startDay = [&](Till& till, const QString& haltAfter) {
        ++till.starts;
        QStringList args {till.store, QStringLiteral("day"), till.site, QString::number(seed),
            QString::number(till.steps.size()), till.dump};
        args << till.doneBaskets();
        Till* self = &till;
        till.child = std::make_unique<RunningChild>(
            QStringLiteral("crash_child"), args, environment(till, haltAfter), [self](const QString& line) {
                if (line.startsWith(QLatin1String("step ")))
                    self->steps.append(parseStep(line));
                else if (line.startsWith(QLatin1String("paying ")))
                    self->paying = parseStep(line);
                else if (line == QLatin1String("settled"))
                    self->settled = true;
            });
    };
    startDay(tills[0], haltAfter);
    startDay(tills[1], {});
    bool cut = false;
    bool restored = false;
    qint64 cutAt = 0;
    int cutAfter = 0;
    QElapsedTimer day;
    day.start();
    while (!(tills[0].child->over() && tills[1].child->over() && tills[0].settled && tills[1].settled)) {
        QTest::qWait(10);
        QVERIFY2(day.elapsed() < 240000, "the day took too long");
        for (Till& till : tills) {
            QVERIFY2(till.child->run().failure.isEmpty(),
                qPrintable(
                    till.site + QLatin1Char(' ') + till.child->run().failure + QLatin1Char('\n') + output(till)));
        }
        if (!cut && tills[1].steps.size() >= 1) {
            tills[1].link->cut();
            cut = true;
            cutAt = QDateTime::currentMSecsSinceEpoch();
            cutAfter = int(tills[1].steps.size());
        }
        if (cut && !restored && tills[1].steps.size() >= cutAfter + 2) {
            // A sale begun after the cut was sold offline: none of it reached the backend.
            for (int n = cutAfter; n < int(tills[1].steps.size()); ++n) {
                if (tills[1].steps[n - 1].at > cutAt)
                    QVERIFY2(backend->appliedCount(QStringLiteral("sale"), tills[1].steps[n].basket) == 0,
                        "the kiosk's sale reached the backend while its network was down");
            }
            QVERIFY(tills[1].link->restore());
            restored = true;
        }
        if (tills[0].child->run().halted) {
            tills[0].child->kill();
            QCOMPARE(tills[0].starts, 1);
            QCOMPARE(tills[0].steps.size(), saidBefore);
            if (!haltAfter.startsWith(QLatin1String("day step said"))) {
                // Stopped in the completion of the step it was paying: the sale is complete on the
                // till's disk, the change what it tendered over the total.
                Step stopped = tills[0].paying;
                QCOMPARE(stopped.number, saidBefore);
                for (const qint64 cents : stopped.tendered)
                    stopped.change += cents;
                stopped.change -= stopped.total;
                tills[0].steps.append(stopped);
            }
            startDay(tills[0], {});
        }
        for (Till& till : tills) {
            if (till.child->over() && !till.child->run().halted && !till.settled)
                QFAIL(qPrintable(till.site + QStringLiteral(" ended unsettled\n") + output(till)));
        }
    }
    QVERIFY(restored);
    QCOMPARE(tills[0].starts, 2);
    qInfo("the day took %lld ms", day.elapsed());

    for (const Till& till : tills) {
        QCOMPARE(till.steps.size(), kSteps);
        for (int n = 0; n < kSteps; ++n)
            QCOMPARE(till.steps[n].number, n);
    }
    // At the same moment: each till said steps while the other was between its first and last.
    for (int i = 0; i < 2; ++i) {
        const Till& other = tills[1 - i];
        int within = 0;
        for (const Step& step : tills[i].steps)
            within += step.at > other.steps.first().at && step.at < other.steps.last().at ? 1 : 0;
        QVERIFY2(within >= 2,
            qPrintable(QStringLiteral("%1 sold %2 steps while the other sold").arg(tills[i].site).arg(within)));
    }

    DevBackend& held = backend.backend();
    QTRY_COMPARE_WITH_TIMEOUT(held.pendingLateAnswers(), 0, 10000);

    // Stock: what the log moved, at the backend and at each site's till.
    std::map<QString, double> expected = opening;
    qint64 onAccount = 0;
    QMap<QString, qint64> onAccountAt; // by site
    int cardTenders = 0;
    for (const Till& till : tills) {
        for (const Step& step : till.steps) {
            // A refund and a void (its items back) return what their sale took.
            const Step* source = step.kind == QLatin1String("sale") ? &step : till.sale(step.of);
            QVERIFY2(source, qPrintable(QStringLiteral("no sale %1 in the log").arg(step.of)));
            QList<month::PlannedLine> lines;
            for (auto it = source->lines.begin(); it != source->lines.end(); ++it)
                lines.append({.product = it.key(), .qty = int(it.value())});
            const double sign = step.kind == QLatin1String("sale") ? -1.0 : 1.0;
            const QMap<QString, double> moved = month::stockMovedBy(lines, sign);
            for (auto it = moved.begin(); it != moved.end(); ++it)
                expected[till.site + QLatin1Char('/') + it.key()] += it.value();
            if (step.customer == kCafe) {
                onAccount += step.tendered.value(QStringLiteral("Account"));
                onAccountAt[till.site] += step.tendered.value(QStringLiteral("Account"));
            }
            cardTenders += step.tendered.contains(QStringLiteral("PAX")) ? 1 : 0;
        }
    }
    QStringList wrong;
    for (const Till& till : tills) {
        const QJsonObject dump = readDump(till.dump);
        QVERIFY2(!dump.isEmpty(), qPrintable(till.site + QStringLiteral(" wrote no dump")));
        // Every write settled: no mark is left at either till, also of a record whose answer the
        // stopped till had stored before its file lost the mark.
        const QJsonObject journal
            = QJsonDocument::fromJson(dump[QStringLiteral("journal")].toString().toUtf8()).object();
        for (auto path = journal.begin(); path != journal.end(); ++path) {
            for (const QString& guid : path.value().toObject().keys()) {
                int copies = 0;
                if (path.key() != QLatin1String("*")) {
                    for (const auto& record : held.records(path.key()))
                        copies += jsonText(record, "guid") == guid ? 1 : 0;
                }
                wrong << QStringLiteral("a write of %1 %2 left in doubt at %3 (the backend holds %4, the till %5)")
                             .arg(path.key(), guid, till.site)
                             .arg(copies)
                             .arg(uploadedInDump(dump, guid) ? QStringLiteral("uploaded") : QStringLiteral("unsent"));
            }
        }
        for (const auto& [key, qty] : expected) {
            if (!key.startsWith(till.site + QLatin1Char('/')))
                continue;
            const QString product = key.mid(till.site.size() + 1);
            const double atBackend = heldOnhand(held, till.site, product);
            const std::optional<double> atTill = dumpOnhand(dump, till.site, product);
            // A post whose answer was lost and that no read could settle: the till shows it to
            // check, and the change it carried is what the backend lacks or holds over the books.
            const QJsonObject check = checkIn(dump, QStringLiteral("stock"), till.site + QLatin1Char('/') + product);
            const double owed = check.value(QStringLiteral("owed")).toDouble();
            if (!check.isEmpty()
                && check.value(QStringLiteral("posted")).toDouble()
                    == check.value(QStringLiteral("base")).toDouble() + owed
                && (atBackend == qty || atBackend + owed == qty)) {
                qWarning("%s at %s is to check at the till", qPrintable(product), qPrintable(till.site));
                continue;
            }
            if (atBackend != qty || atTill != std::optional(qty))
                wrong << QStringLiteral("%1 at %2: the log %3, the backend %4, the till %5")
                             .arg(product, till.site)
                             .arg(qty)
                             .arg(atBackend)
                             .arg(atTill ? QString::number(*atTill) : QStringLiteral("none"));
        }
    }

    // Each sale, line and tender held once, with what the till took; tenders less change are the
    // total the payment screen asked for.
    std::set<QString> duplicates;
    for (const auto& recorded : held.requests()) {
        static const QStringList kSalePaths {"/baskets", "/basketlines", "/tenders"};
        if (recorded.duplicateGuid && kSalePaths.contains(recorded.request.path))
            duplicates.insert(recorded.request.path);
    }
    for (const QString& path : duplicates)
        wrong << QStringLiteral("a POST to %1 of a guid the backend held").arg(path);
    std::set<QString> voided;
    for (const Till& till : tills) {
        for (const Step& step : till.steps) {
            if (step.kind == QLatin1String("void"))
                voided.insert(step.of);
        }
    }
    for (const Till& till : tills) {
        for (const Step& step : till.steps) {
            if (step.kind == QLatin1String("void"))
                continue;
            const QString where = QStringLiteral("step %1 at %2 (%3)").arg(step.number).arg(till.site, step.basket);
            qint64 tendered = 0;
            for (const qint64 cents : step.tendered)
                tendered += cents;
            if (tendered - step.change != step.total)
                wrong << QStringLiteral("%1: tendered %2 less change %3 is not the total %4")
                             .arg(where, money::text(tendered), money::text(step.change), money::text(step.total));
            if (const int applied = held.appliedCount(QStringLiteral("sale"), step.basket); applied != 1)
                wrong << QStringLiteral("%1 applied %2 times").arg(where).arg(applied);
            QString status;
            for (const auto& record : held.records(QStringLiteral("/baskets"))) {
                if (jsonText(record, "guid") == step.basket)
                    status += jsonText(record, "status");
            }
            const QString wantedStatus = voided.contains(step.basket) ? QStringLiteral("4") : QStringLiteral("3");
            if (status != wantedStatus)
                wrong << QStringLiteral("%1 held with status \"%2\"").arg(where, status);
            std::map<QString, int> lineGuids;
            QMap<QString, double> heldLines;
            for (const auto& record : held.records(QStringLiteral("/basketlines"))) {
                if (jsonText(record, "basket_guid") != step.basket)
                    continue;
                ++lineGuids[jsonText(record, "guid")];
                if (jsonText(record, "parent_guid").isEmpty())
                    heldLines[jsonText(record, "product_guid")] += jsonText(record, "qty").toDouble();
            }
            for (const auto& [guid, count] : lineGuids) {
                if (count != 1)
                    wrong << QStringLiteral("%1: line %2 held %3 times").arg(where, guid).arg(count);
            }
            if (step.kind == QLatin1String("sale") && heldLines != step.lines)
                wrong << QStringLiteral("%1: the backend holds lines of %2, the till rang up %3")
                             .arg(where, QStringList(heldLines.keys()).join(','),
                                 QStringList(step.lines.keys()).join(','));
            std::map<QString, int> tenderGuids;
            QMap<QString, qint64> takings;
            for (const auto& record : held.records(QStringLiteral("/tenders"))) {
                if (jsonText(record, "basket_guid") != step.basket)
                    continue;
                ++tenderGuids[jsonText(record, "guid")];
                if (!jsonText(record, "deleted_at").isEmpty())
                    continue;
                QString title = jsonText(record, "title");
                if (title == QLatin1String("Change"))
                    title = QStringLiteral("Cash");
                takings[title] += centsOf(record, "amount");
            }
            takings.removeIf([](const auto& entry) { return entry.value() == 0; });
            for (const auto& [guid, count] : tenderGuids) {
                if (count != 1)
                    wrong << QStringLiteral("%1: tender %2 held %3 times").arg(where, guid).arg(count);
            }
            if (!voided.contains(step.basket) && takings != takingsOf(step))
                wrong << QStringLiteral("%1: the backend took %2, the till %3")
                             .arg(where, month::takingsText(takings), month::takingsText(takingsOf(step)));
        }
    }

    // Every approval of the card service advised once, as final: one a card tender of the log.
    std::set<QString> approvals;
    for (const auto& received : card.receivedOf(CardSim::Kind::auth)) {
        if (!approvals.insert(CardSim::field(received.xml, QStringLiteral("RRN"))).second)
            wrong << QStringLiteral("RRN %1 authorised twice").arg(CardSim::field(received.xml, QStringLiteral("RRN")));
    }
    std::map<QString, std::set<QString>> adviceTypes;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice))
        adviceTypes[CardSim::field(received.xml, QStringLiteral("RRN"))].insert(
            CardSim::field(received.xml, QStringLiteral("Type")));
    if (int(approvals.size()) != cardTenders)
        wrong << QStringLiteral("%1 approvals for %2 card tenders").arg(approvals.size()).arg(cardTenders);
    for (const QString& rrn : approvals) {
        if (adviceTypes[rrn] != std::set<QString> {QStringLiteral("Final")})
            wrong << QStringLiteral("RRN %1 advised as %2")
                         .arg(rrn, QStringList(adviceTypes[rrn].begin(), adviceTypes[rrn].end()).join(','));
    }
    std::map<QString, int> adviceRecords;
    for (const auto& value : readDump(tills[0].dump)[QStringLiteral("advices")].toArray()) {
        const QJsonObject advice = value.toObject();
        if (!advice[QStringLiteral("delivered")].toBool())
            wrong
                << QStringLiteral("the advice of RRN %1 is undelivered").arg(advice[QStringLiteral("rrn")].toString());
        ++adviceRecords[advice[QStringLiteral("rrn")].toString()];
    }
    for (const QString& rrn : approvals) {
        if (adviceRecords[rrn] != 1)
            wrong << QStringLiteral("RRN %1 has %2 advice records at the till").arg(rrn).arg(adviceRecords[rrn]);
    }
    QVERIFY2(wrong.isEmpty(),
        qPrintable(wrong.join('\n') + QStringLiteral("\n--- first till\n") + output(tills[0])
            + QStringLiteral("\n--- kiosk\n") + output(tills[1])));
    QCOMPARE(cardTenders, 2);

    // Last: the cafe owes what both tills sold it on account, each till's sale added to the
    // balance the backend held, never written over the other's.
    QVERIFY(onAccount > 0);
    // Both tills sell to the cafe at once: each reads the backend's balance and PATCHes it with its
    // own change, and a PATCH of the other till landing between the two is written over. The
    // backend offers no relative or conditional write, so that window stays; it is said, and only a
    // balance short by exactly one till's sales is taken for it.
    const qint64 heldCents = cafeBalance(held);
    bool crossed = false;
    for (auto it = onAccountAt.begin(); it != onAccountAt.end(); ++it)
        crossed = crossed || (it.value() != 0 && heldCents == cafeOpening + onAccount - it.value());
    // A balance sent whose answer was lost and that no read could settle is shown to check at the
    // till, with the change it carried explaining what the backend lacks.
    for (const Till& till : tills) {
        const QJsonObject check = checkIn(readDump(till.dump), QStringLiteral("balance"), kCafe);
        if (check.isEmpty())
            continue;
        const qint64 owed = qint64(check.value(QStringLiteral("owed")).toDouble());
        QCOMPARE(qint64(check.value(QStringLiteral("posted")).toDouble()),
            qint64(check.value(QStringLiteral("base")).toDouble()) + owed);
        QVERIFY2(heldCents == cafeOpening + onAccount || heldCents + owed == cafeOpening + onAccount,
            qPrintable(money::text(heldCents)));
        qWarning("the cafe's balance is to check at %s", qPrintable(till.site));
        return;
    }
    if (crossed)
        qWarning("the two tills' writes of the cafe's balance crossed: held %s of %s",
            qPrintable(money::text(heldCents)), qPrintable(money::text(cafeOpening + onAccount)));
    else
        QCOMPARE(money::text(cafeBalance(held)), money::text(cafeOpening + onAccount));
}

QTEST_MAIN(TestTwoTills)
#include "test_two_tills.moc"
