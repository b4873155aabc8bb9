// Hundreds of random sales (thousands on request) through the real sale engine, basket panel model
// and payment session, with refunds and voids of earlier sales, against the stand-in backend and the
// loopback card service, both of which fail now and then. Once the faults stop, upload passes and a
// store-and-forward pass run, and the books must balance: every sale's tenders less its change
// make its total, every refund pays back exactly its sale, every card approval is finalised or
// reversed once, and the backend holds every record once. Seeded and deterministic; the seed is
// printed (TUVANE_SOAK_SEED repeats a run, TUVANE_SOAK_SALES changes its length,
// TUVANE_SOAK_OFFLINE puts that share of it, in percent, with the backend out of reach).

#include "payments_fixture.h"
#include "support/json_text.h"

#include "app/upload_pass.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "card_sim.h"
#include "flows/payments/payment_session.h"
#include "flows/payments/terminal_card_steps.h"
#include "flows/till/basket_panel_model.h"
#include "models/advise.h"
#include "models/general_setting.h"
#include "models/onhand.h"
#include "models/product.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <boost/json.hpp>

namespace {

constexpr quint32 kDefaultSeed = 20261217;
// A quarter of the soak's 2,000 sales: ctest runs four of these side by side, each with a seed of
// its own (tests/payments/CMakeLists.txt).
constexpr int kDefaultSales = 500;

struct SoakProduct
{
    const char* guid;
    double sell;
};
const SoakProduct kProducts[] = {{"p-espresso", 25.0}, {"p-water", 15.0}, {"p-muffin", 30.0}, {"p-cheese", 7.99},
    {"p-shirt", 149.0}, {"p-sticker", 3.35}, {"p-beans", 119.95}};

qint64 textCents(const QString& text)
{
    return money::cents(std::optional(text.toDouble()));
}

// What the soak did to one basket, to check against the store and the stand-in.
struct Booked
{
    std::shared_ptr<Basket> basket;
    // For a refund: the sale it pays back.
    std::shared_ptr<Basket> sale;
    bool voided = false;
};

class SoakWorld
{
public:
    SoakWorld()
    {
        if (!card.listen(0))
            qFatal("the card service cannot listen");
        env.standardMethods();
        env.method("PAX", 13);
        setting("merchant_id", "12345");
        setting("terminal_id", "T0001");
        setting("vuvez_client_type", "WSS");
        setting("vuvez_url", card.webSocketUrl());
        setting("vuvez_timeout", "2000");
        setting("vuvez_auth_approve_codes", "00,08,10,11,16");
        setting("vuvez_auth_reverse_codes", "68");
        setting("vuvez_adv_approve_codes", "00,25");
        setting("vuvez_currency_code", "ZAR");
        installTerminalCardSteps();
        for (const SoakProduct& p : kProducts) {
            auto product = std::make_shared<Product>(ProductFields {.guid = QString::fromLatin1(p.guid),
                .name = QString::fromLatin1(p.guid).mid(2),
                .live = "1",
                .sku = QString::fromLatin1(p.guid).toUpper(),
                .sell = p.sell,
                .vat = 15.0,
                .type = 1});
            product->isSynced = product->isUploaded = true;
            product->createdAt = QDateTime::currentDateTime();
            env.box("productBox")->add(product);
            auto onhand = std::make_shared<Onhand>(
                OnhandFields {.sguid = "s-1", .productGuid = product->guid, .onhandQty = 1000.0});
            onhand->isSynced = onhand->isUploaded = true;
            onhand->createdAt = QDateTime::currentDateTime();
            env.box("onhandBox")->add(onhand);
        }
        for (int i = 0; i < 3; ++i)
            env.customer(QStringLiteral("cust-%1").arg(i), 0, 0, false);
        // The card advices are sent by the passes this test runs.
        VUVEZSafBlock::setSafPeriodMs(3'600'000);
    }
    ~SoakWorld()
    {
        setCardPaymentStepsFactory({});
        VUVEZSafBlock::setSafPeriodMs(10'000);
    }

    void setting(const char* key, const QString& value)
    {
        auto record
            = std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = QStringLiteral("gs-") + QLatin1String(key),
                .cguid = "c-1",
                .sguid = "s-1",
                .setting = QString::fromLatin1(key),
                .value = value,
                .active = 1});
        record->isUploaded = record->isSynced = true;
        record->createdAt = QDateTime::currentDateTime();
        env.box("generalSettingBox")->add(record);
    }

    PaymentsEnv env;
    CardSim card;
};

class Soak
{
public:
    explicit Soak(quint32 seed)
        : m_rng(seed)
    { }

    // One random sale to completion. False (and `failure`) when the engine refused what a
    // cashier may do.
    bool sale(int index)
    {
        BasketBloc& baskets = service<BasketBloc>();
        const auto basket = awaitTask(baskets.getMostRecentBasket(m_context));
        const int lines = 1 + int(m_rng.bounded(4));
        for (int i = 0; i < lines; ++i) {
            const SoakProduct& p = kProducts[m_rng.bounded(int(std::size(kProducts)))];
            const double qty = m_rng.bounded(5) == 0 ? 0.5 : double(1 + m_rng.bounded(3));
            awaitTask(baskets.addOrUpdateBasketLine(basket, baskets.productByGuid(QString::fromLatin1(p.guid)), qty));
        }
        for (const auto& line : baskets.linesOf(*basket)) {
            if (m_rng.bounded(4) != 0)
                continue;
            BasketLineUpdate update;
            const bool value = m_rng.bounded(2) == 0;
            update.discountMode = value ? DiscountMode::value : DiscountMode::percentage;
            update.discount = value ? money::amount(qint64(m_rng.bounded(1, 500))) : double(m_rng.bounded(1, 40));
            awaitTask(baskets.updateBasketLine(basket, line, update));
        }
        if (m_rng.bounded(3) == 0)
            basket->communityGuid = QStringLiteral("cust-%1").arg(m_rng.bounded(3));

        BasketPanelModel panel(baskets);
        panel.setBasket(basket);
        // As the till offers it: the sale discount only while the first line carries none.
        if (m_rng.bounded(3) == 0 && panel.hasBasketLineDiscount())
            panel.applyDiscountText(QString::number(m_rng.bounded(1, 30)), DiscountMode::percentage);
        if (m_rng.bounded(4) == 0)
            panel.applyTipText(QString::number(m_rng.bounded(1, 20)));
        const auto outcome = pay(panel, basket, index);
        if (!outcome)
            return false;
        m_booked.push_back({basket, nullptr});
        return true;
    }

    // The refund of a random earlier sale, paid out over random methods.
    bool refund(int index)
    {
        BasketBloc& baskets = service<BasketBloc>();
        std::shared_ptr<Basket> sale;
        for (int attempt = 0; attempt < 8 && !sale; ++attempt) {
            const Booked& candidate = m_booked[m_rng.bounded(int(m_booked.size()))];
            if (!candidate.sale && !candidate.voided && !baskets.isRefundOrHasRefund(*candidate.basket))
                sale = candidate.basket;
        }
        if (!sale)
            return true;
        if (!awaitTask(baskets.refundBasket(m_context, sale, baskets.linesOf(*sale))))
            return fail(index, QStringLiteral("refund refused"));
        const auto refund = baskets.mostRecentOpenBasket();
        if (!refund || refund->originalGuid != sale->guid)
            return fail(index, QStringLiteral("no refund basket"));
        BasketPanelModel panel(baskets);
        panel.setBasket(refund);
        // What the till shows to pay back: the sale's total.
        if (money::cents(panel.calculateTotal()) != -money::cents(sale->incl))
            return fail(index,
                QStringLiteral("refund shows %1 for a sale of %2")
                    .arg(money::text(money::cents(panel.calculateTotal())), money::text(money::cents(sale->incl))));
        if (!pay(panel, refund, index))
            return false;
        m_booked.push_back({refund, sale});
        return true;
    }

    // A random earlier sale voided as the sale detail voids it, half of them with their stock.
    bool void_(int index)
    {
        BasketBloc& baskets = service<BasketBloc>();
        for (int attempt = 0; attempt < 8; ++attempt) {
            Booked& candidate = m_booked[m_rng.bounded(int(m_booked.size()))];
            if (candidate.sale || candidate.voided || baskets.basketRefunded(*candidate.basket)
                || baskets.hasLiveRefund(*candidate.basket))
                continue;
            const auto basket = candidate.basket;
            const auto lines = baskets.linesOf(*basket);
            const auto tenders = service<TenderBloc>().tendersOf(basket->guid.value_or(QString()));
            // Only the card service credits a card: a sale it paid is refused its void, and stands.
            const bool byCard = std::any_of(tenders.begin(), tenders.end(), [](const auto& tender) {
                return tender->title == QLatin1String("PAX") && !tender->deletedAt.isValid()
                    && money::cents(tender->amount) != 0;
            });
            if (byCard) {
                if (awaitTask(baskets.voidBasketLocally(m_context, basket)) || basket->status != 3
                    || service<TenderBloc>().tendersOf(basket->guid.value_or(QString())).size() != tenders.size())
                    return fail(index, QStringLiteral("a card sale voided"));
                continue;
            }
            if (!awaitTask(baskets.voidBasketLocally(m_context, basket)))
                return fail(index, QStringLiteral("void refused"));
            candidate.voided = true;
            try {
                for (const auto& line : lines)
                    awaitTask(baskets.updateBasketLineWBasketConveyan(line, basket));
                awaitTask(baskets.updateBasketConveyan(basket));
                for (const auto& tender : tenders)
                    awaitTask(service<TenderBloc>().updateTenderConveyan(tender));
            } catch (const std::exception&) {
                // Unsent: the upload pass takes it.
            }
            if (m_rng.bounded(2) == 0) {
                for (const StockReturn& back : baskets.stockReturnOf(lines))
                    m_stockBack[back.productGuid] += std::llround(back.qty * 1000);
                awaitTask(baskets.returnStock(lines));
            }
            return true;
        }
        return true;
    }

    const std::vector<Booked>& booked() const { return m_booked; }
    const QHash<QString, qint64>& stockBack() const { return m_stockBack; }
    QString failure;
    int declines = 0;

private:
    bool fail(int index, const QString& what)
    {
        failure = QStringLiteral("step %1: %2").arg(index).arg(what);
        return false;
    }

    std::shared_ptr<TenderType> method(PaymentSession& session, const char* name)
    {
        for (const auto& type : session.tenderTypes()) {
            if (type->name == QLatin1String(name))
                return type;
        }
        return nullptr;
    }

    // Pays the basket as a cashier might: one to three methods, cash over-tendered now and then,
    // sometimes in two rounds; a declined card is paid in cash instead.
    bool pay(BasketPanelModel& panel, const std::shared_ptr<Basket>& basket, int index)
    {
        panel.storeRoundedTotals();
        const PaymentFigures figures {basket->excl.value_or(0.0), panel.discountTotal(), basket->tip.value_or(0.0),
            basket->vat.value_or(0.0), basket->incl.value_or(0.0)};
        PaymentSession session(basket, figures, cardPaymentStepsFactory()());
        session.setFlush([] {});
        const qint64 total = session.totalCents();
        const bool refund = session.isRefund();
        const int sign = refund ? -1 : 1;
        const qint64 whole = total * sign;
        struct Part
        {
            const char* method;
            qint64 cents;
        };
        std::vector<std::vector<Part>> rounds;
        const qint64 some = whole > 1 ? qint64(m_rng.bounded(1, int(whole))) : whole;
        const qint64 over = refund ? 0 : qint64(m_rng.bounded(0, 5000));
        switch (m_rng.bounded(refund ? 4 : 7)) {
        case 0:
            rounds = {{{"Cash", whole + over}}};
            break;
        case 1:
            rounds = {{{"Card", some}, {"Cash", whole - some + over}}};
            break;
        case 2:
            rounds = {{{"PAX", whole}}};
            break;
        case 3:
            rounds = {{{"PAX", some}, {"Cash", whole - some + over}}};
            break;
        case 4:
            if (!basket->communityGuid)
                session.selectCustomer(QStringLiteral("cust-0"));
            rounds = {{{"Account", whole}}};
            break;
        case 5:
            rounds = {{{"Card", some}}, {{"Cash", whole - some + over}}};
            break;
        default:
            // Cash over the total, and a second method left at 0.
            rounds = {{{"Cash", whole + over}, {"Card", 0}}};
            break;
        }
        for (const auto& round : rounds) {
            for (const Part& part : round) {
                const auto chosen = method(session, part.method);
                session.add(chosen);
                session.setAmountText(chosen, money::text(part.cents * sign));
            }
            auto outcome = awaitTask(session.complete());
            if (outcome.result == PaymentSession::Result::declined) {
                ++declines;
                const auto pax = method(session, "PAX");
                session.remove(pax);
                session.add(method(session, "Cash"));
                outcome = awaitTask(session.complete());
            }
            if (outcome.result == PaymentSession::Result::completed)
                return true;
            if (outcome.result != PaymentSession::Result::partial)
                return fail(index,
                    QStringLiteral("%1 on %2: %3")
                        .arg(int(outcome.result))
                        .arg(money::text(total))
                        .arg(outcome.notice ? outcome.notice->title + QStringLiteral(" - ") + outcome.notice->message
                                            : QString()));
        }
        // What the rounds left outstanding, in cash.
        session.add(method(session, "Cash"));
        const auto last = awaitTask(session.complete());
        if (last.result != PaymentSession::Result::completed)
            return fail(index, QStringLiteral("the rest in cash did not complete"));
        return true;
    }

    QRandomGenerator m_rng;
    DetachedScreenContext m_context;
    std::vector<Booked> m_booked;
    QHash<QString, qint64> m_stockBack;
};

} // namespace

class TestMoneySoak : public QObject
{
    Q_OBJECT

private slots:
    void randomSalesBalanceAfterTheFaults();
};

void TestMoneySoak::randomSalesBalanceAfterTheFaults()
{
    const quint32 seed = qEnvironmentVariableIsSet("TUVANE_SOAK_SEED")
        ? quint32(qEnvironmentVariableIntValue("TUVANE_SOAK_SEED"))
        : kDefaultSeed;
    const int sales = qEnvironmentVariableIsSet("TUVANE_SOAK_SALES") ? qEnvironmentVariableIntValue("TUVANE_SOAK_SALES")
                                                                     : kDefaultSales;
    qInfo("money soak: seed %u, %d sales (TUVANE_SOAK_SEED=%u repeats this run)", seed, sales, seed);
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false"));

    SoakWorld world;
    Soak soak(seed);
    QRandomGenerator faults(seed ^ 0x5eed);
    DevBackend& backend = world.env.backend.backend();
    const QStringList paths {"/baskets", "/basketlines", "/tenders", "/communities"};
    QElapsedTimer clock;
    clock.start();
    // The share of stretches with the backend out of reach (TUVANE_SOAK_OFFLINE, in percent).
    const int offlineShare = qEnvironmentVariableIntValue("TUVANE_SOAK_OFFLINE");
    for (int i = 0; i < sales; ++i) {
        // Now and then the backend fails for a while: an error status, a dropped connection, or a
        // write applied whose reply is lost.
        if (i % 50 == 0) {
            backend.clearFaults();
            // Long stretches with the backend out of reach: what the till could not send waits for
            // the upload pass.
            backend.setRefusingConnections(offlineShare > 0 && int(faults.bounded(100)) < offlineShare);
            if (faults.bounded(2) == 0) {
                static const DevBackend::FaultKind kinds[] = {DevBackend::FaultKind::status,
                    DevBackend::FaultKind::dropConnection, DevBackend::FaultKind::loseReply};
                DevBackend::Fault fault = DevBackend::fault(kinds[faults.bounded(3)]);
                fault.times = 1 + int(faults.bounded(6));
                fault.after = int(faults.bounded(10));
                backend.setFault(paths[faults.bounded(int(paths.size()))], fault);
            }
        }
        // The card service declines a card or drops an advice now and then.
        if (faults.bounded(40) == 0)
            world.card.script(
                CardSim::Kind::auth, {{.action = CardSim::Step::Action::decline, .code = QStringLiteral("05")}});
        if (faults.bounded(60) == 0)
            world.card.script(CardSim::Kind::advice, {{.action = CardSim::Step::Action::dropConnection}});

        QVERIFY2(soak.sale(i), qPrintable(soak.failure));
        if (i > 10 && faults.bounded(10) == 0)
            QVERIFY2(soak.refund(i), qPrintable(soak.failure));
        if (i > 10 && faults.bounded(20) == 0)
            QVERIFY2(soak.void_(i), qPrintable(soak.failure));
        // The queued writes keep up as they do at a till between customers.
        if (i % 25 == 0)
            QVERIFY2(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 120000),
                qPrintable(QStringLiteral("the writes of step %1 did not finish").arg(i)));
    }
    qInfo("money soak: %d baskets booked in %lld ms, %d cards declined", int(soak.booked().size()), clock.elapsed(),
        soak.declines);

    // The faults end; the writes in the queue finish, then the passes run as the till runs them.
    backend.clearFaults();
    backend.setRefusingConnections(false);
    world.card.reset();
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 60000));
    auto context = std::make_shared<DetachedScreenContext>();
    // What the till has not sent: a pass sends a sale's lines and tenders once the backend knows
    // the sale, so the next health check's pass takes those the first could not.
    const auto unsent = [] {
        int count = 0;
        for (const auto& basket : localStore().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
            count += basket->status != 1 && !basket->isUploaded ? 1 : 0;
        for (const auto& line : localStore().box(QStringLiteral("basketLineBox"))->valuesAs<BasketLine>()) {
            const auto basket = service<BasketBloc>().basketByGuid(line->basketGuid);
            count += basket && basket->status != 1 && !line->isUploaded ? 1 : 0;
        }
        for (const auto& tender : localStore().box(QStringLiteral("tenderBox"))->valuesAs<Tender>())
            count += tender->isUploaded ? 0 : 1;
        return count;
    };
    QElapsedTimer uploading;
    uploading.start();
    for (int pass = 0; pass < 6 && unsent() > 0; ++pass) {
        awaitTask(runUploadPass(context));
        QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 60000));
        QTest::qWait(50);
    }
    qInfo("upload passes %lld ms, %d records unsent", uploading.elapsed(), unsent());
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 60000));
    const auto pendingAdvices = [] {
        int pending = 0;
        for (const auto& advice : VUVEZSafBlock::adviseBox()->valuesAs<Advise>())
            pending += advice->deletedAt.isValid() ? 0 : 1;
        return pending;
    };
    for (int pass = 0; pass < 5 && pendingAdvices() > 0; ++pass)
        awaitTask(service<VUVEZSafBlock>().sendSaf());
    QCOMPARE(pendingAdvices(), 0);
    // A second upload pass takes what the first left (the advices' reports among them).
    awaitTask(runUploadPass(context));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 60000));

    // The books, basket by basket.
    QHash<QString, boost::json::object> heldBaskets;
    QHash<QString, int> heldBasketCount;
    for (const auto& record : backend.records(QStringLiteral("/baskets"))) {
        heldBaskets.insert(jsonText(record, "guid"), record);
        ++heldBasketCount[jsonText(record, "guid")];
    }
    QHash<QString, int> heldLines;
    for (const auto& record : backend.records(QStringLiteral("/basketlines")))
        ++heldLines[jsonText(record, "guid")];
    QHash<QString, QList<qint64>> heldTenders;
    for (const auto& record : backend.records(QStringLiteral("/tenders")))
        heldTenders[jsonText(record, "guid")] << textCents(jsonText(record, "amount"));

    QStringList broken;
    QSet<QString> cardRrns;
    BasketBloc& baskets = service<BasketBloc>();
    for (const Booked& booked : soak.booked()) {
        const Basket& basket = *booked.basket;
        const QString guid = basket.guid.value_or(QString());
        const auto tenders = service<TenderBloc>().tendersOf(guid);
        qint64 tendered = 0;
        for (const auto& tender : tenders) {
            tendered += money::cents(tender->amount);
            if (tender->title == QLatin1String("PAX") && money::cents(tender->amount) != 0)
                cardRrns.insert(tender->rrn.value_or(QString()));
            const auto held = heldTenders.value(tender->guid.value_or(QString()));
            if (held.size() != 1 || held.front() != money::cents(tender->amount))
                broken << QStringLiteral("tender %1 of %2 held %3 times").arg(*tender->guid, guid).arg(held.size());
        }
        if (booked.voided) {
            if (basket.status != 4 || tendered != 0)
                broken << QStringLiteral("void %1 keeps %2").arg(guid, money::text(tendered));
        } else if (tendered != money::cents(basket.incl)) {
            broken << QStringLiteral("%1 %2: tenders less change %3, total %4")
                          .arg(booked.sale ? "refund" : "sale", guid, money::text(tendered),
                              money::text(money::cents(basket.incl)));
        }
        if (booked.sale && money::cents(basket.incl) != -money::cents(booked.sale->incl))
            broken << QStringLiteral("refund %1 pays %2 for a sale of %3")
                          .arg(guid, money::text(money::cents(basket.incl)),
                              money::text(money::cents(booked.sale->incl)));
        if (heldBasketCount.value(guid) != 1)
            broken << QStringLiteral("basket %1 held %2 times").arg(guid).arg(heldBasketCount.value(guid));
        else if (jsonText(heldBaskets.value(guid), "status") != QString::number(basket.status.value_or(0)))
            broken << QStringLiteral("basket %1 is %2 at the backend, %3 here")
                          .arg(guid, jsonText(heldBaskets.value(guid), "status"))
                          .arg(basket.status.value_or(0));
        for (const auto& line : baskets.linesOf(basket)) {
            if (heldLines.value(line->guid.value_or(QString())) != 1)
                broken << QStringLiteral("line %1 of %2 held %3 times")
                              .arg(line->guid.value_or(QString()), guid)
                              .arg(heldLines.value(line->guid.value_or(QString())));
        }
    }
    // (An advice's reports are POSTs of each state of one record by design.)
    for (const auto& recorded : backend.requests()) {
        if (recorded.duplicateGuid && paths.contains(recorded.request.path))
            broken << QStringLiteral("a second POST to %1").arg(recorded.request.path);
    }

    // Each approval the card service gave has exactly one final or reverse advice.
    QHash<QString, int> advised;
    for (const auto& received : world.card.receivedOf(CardSim::Kind::advice)) {
        const QString type = CardSim::field(received.xml, QStringLiteral("Type"));
        if (type == QLatin1String("Final") || type == QLatin1String("Reverse"))
            ++advised[CardSim::field(received.xml, QStringLiteral("RRN"))];
    }
    for (const QString& rrn : std::as_const(cardRrns)) {
        if (advised.value(rrn) != 1)
            broken << QStringLiteral("card approval %1 advised %2 times").arg(rrn).arg(advised.value(rrn));
    }

    // Stock came back once for each void that returned it.
    for (const SoakProduct& p : kProducts) {
        const auto onhand = service<OnhandBloc>().onhandOf(QStringLiteral("s-1"), QString::fromLatin1(p.guid));
        const qint64 expected = 1000 * 1000 + soak.stockBack().value(QString::fromLatin1(p.guid));
        if (!onhand || std::llround(onhand->onhandQty.value_or(0.0) * 1000) != expected)
            broken << QStringLiteral("stock of %1 is %2, not %3")
                          .arg(QString::fromLatin1(p.guid))
                          .arg(onhand ? onhand->onhandQty.value_or(0.0) : -1.0)
                          .arg(double(expected) / 1000);
    }

    QMap<QString, int> kinds;
    for (const QString& line : std::as_const(broken))
        ++kinds[line.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + line.section(QLatin1Char(' '), -3)];
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        qInfo("broken: %d x %s", it.value(), qPrintable(it.key()));
    if (broken.size() > 30)
        broken = broken.mid(0, 30) << QStringLiteral("... %1 in all").arg(broken.size());
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1:\n").arg(seed) + broken.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestMoneySoak)
#include "test_money_soak.moc"
