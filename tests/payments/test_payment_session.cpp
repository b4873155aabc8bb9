// The payment arithmetic and its records, without a screen: the real tender, basket and community
// services on a temporary store, the stand-in backend behind them.

#include "blocs/community_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/payment_writes.h"
#include "flows/payments/payment_session.h"
#include "models/v_local_config.h"
#include "payments_fixture.h"

#include "store/store_error.h"
#include "support/failing_box_file.h"
#include "support/log_capture.h"
#include "sync/clean_up_utility.h"
#include "sync/cloud_sync_utility.h"
#include <QRandomGenerator>

#include <QTimer>
#include <functional>
#include <qcoro/qcorotimer.h>

namespace {

// A card terminal that answers when told to.
class ScriptedCard : public CardPaymentSteps
{
public:
    // A plain `CardPaymentSteps` stands in the other tests for a till without a terminal, so this
    // override alone turns the card path on: "PAX" can be authorised, and leaving with a payment
    // booked reverses it instead of deleting it.
    bool isConfigured() const override { return true; }
    // The amount is noted before the wait, so a test can see that the request arrived while the
    // reply is still held back. `approve` and `withRrn` are read partly after that wait, at the
    // time of the answer. The last field numbers the calls, declined ones included: the second
    // call returns "sent-2".
    QCoro::Task<Reply> authorise(QString amountCents) override
    {
        amounts << amountCents;
        // Waiting by `co_await` hands control back to the event loop, so the test goes on running
        // and can set `released` to let the reply out. A blocking sleep here would stop the test
        // that has to end it.
        while (!released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Without an RRN the whole element is left out of the reply, not sent empty.
        const QString rrn = withRrn ? QStringLiteral("<RRN>778</RRN>") : QString();
        co_return Reply {approve,
            QStringLiteral("<r><ResponseCode>%1</ResponseCode><ResponseDesc>%2</ResponseDesc>%3</r>")
                .arg(approve ? "00" : "05", approve ? "Approved" : "Do not honour", rrn),
            QStringLiteral("sent-%1").arg(amounts.size())};
    }
    // The hook runs before the count goes up, so it sees the state at the moment of the advice. A
    // test that finds `finalised` at 1 also knows that its hook has run.
    QCoro::Task<void> finalise() override
    {
        if (onAdvice)
            onAdvice();
        ++finalised;
        co_return;
    }
    QCoro::Task<void> reverse() override
    {
        // The hook comes before the failure below, so a test can record which tenders stood even
        // when the advice cannot be stored.
        if (onAdvice)
            onAdvice();
        // The throw leaves `reversed` as it was: the count tells of stored advices, not of
        // attempts.
        if (adviceStoreFails)
            throw StoreError(QStringLiteral("Box advisebox did not reach the disk"));
        ++reversed;
        co_return;
    }
    // Takes back a single approval, where `reverse` names none. The session passes the RRN that
    // the till sent, such as "sent-2", even when the terminal's reply carried 778.
    QCoro::Task<void> reverseApproval(QString rrn) override
    {
        if (onAdvice)
            onAdvice();
        if (adviceStoreFails)
            throw StoreError(QStringLiteral("Box advisebox did not reach the disk"));
        reversedApprovals << rrn;
        co_return;
    }
    // Runs as each advice is stored.
    std::function<void()> onAdvice;
    // Makes `reverse` and `reverseApproval` throw; `finalise` does not look at it.
    bool adviceStoreFails = false;
    // With the default, `authorise` answers without waiting. A test that wants to act during a
    // completion sets it to false before the session starts and to true when it is done.
    bool released = true;
    bool approve = true;
    bool withRrn = true;
    QStringList reversedApprovals;
    // The amounts as the session sent them, in cents without a decimal point: "12.5" typed arrives
    // as "1250". An empty list proves that the terminal was not called.
    QStringList amounts;
    int finalised = 0;
    int reversed = 0;
};

// Chooses each "Name:amount" of a round and completes it.
PaymentSession::Outcome payRound(PaymentsEnv& env, PaymentSession& session, const QString& round)
{
    // Each entry needs its colon, since the part after it is read without a check. "Card:" is fine
    // and gives an empty amount; an empty round is not, so a test with nothing chosen calls
    // `complete` itself.
    for (const QString& entry : round.split(QLatin1Char(','))) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        const auto method = env.methodNamed(parts[0]);
        // Choosing a method fills in a starting amount, the rest still due, so the typed text has
        // to be set after it to replace it.
        session.add(method);
        session.setAmountText(method, parts[1]);
    }
    // Runs the completion to its end. A test that needs to act while the terminal is still
    // deciding must call `complete` itself and keep the task.
    return awaitTask(session.complete());
}

// A missing value counts as 0, and the second and third figures are 0 for each basket here. The
// session takes these figures at its construction, so the basket must have its amounts before
// that.
PaymentFigures figuresOf(const Basket& basket)
{
    return {basket.excl.value_or(0), 0, 0, basket.vat.value_or(0), basket.incl.value_or(0)};
}

// A basket of 50.00 with the standard methods and "PAX", paid through a session on a scripted card
// terminal; `script` sets the terminal up before the session takes it.
struct CardSale
{
    // The initialisers run in the order in which the members are declared, not in the order
    // written here. The basket needs the environment, and the session needs both of them and the
    // `card` slot that `scripted` fills.
    explicit CardSale(const std::function<void(ScriptedCard&)>& script = {})
        : basket(prepared(env))
        , session(basket, figuresOf(*basket), scripted(card, script))
    { }

    // Tests unpack this struct with `auto& [env, basket, card, session]`, which binds the members
    // by position and needs exactly as many names as there are members. Adding or moving a member
    // means changing each of those lines.
    PaymentsEnv env;
    std::shared_ptr<Basket> basket;
    // Not owned: the terminal goes to the session, and this pointer is for setting it up and
    // reading its counters. It must stay declared before `session`; after it, the `nullptr` here
    // would be applied last and wipe out the address that `scripted` had stored.
    ScriptedCard* card = nullptr;
    PaymentSession session;

private:
    // Static, because it runs while the struct is still being built; it may touch no member but
    // the environment handed to it. "PAX" is made with category 13, the one whose tenders go
    // through the terminal.
    static std::shared_ptr<Basket> prepared(PaymentsEnv& env)
    {
        env.standardMethods();
        env.method("PAX", 13);
        return env.basket(50);
    }
    static std::unique_ptr<ScriptedCard> scripted(ScriptedCard*& card, const std::function<void(ScriptedCard&)>& script)
    {
        auto owned = std::make_unique<ScriptedCard>();
        // The address is taken before ownership leaves with the return value.
        card = owned.get();
        if (script)
            script(*owned);
        return owned;
    }
};

} // namespace

// The data tables carry the expected result in a typed column, which Qt Test stores in a QVariant;
// the enum has to be declared as a metatype for that.
Q_DECLARE_METATYPE(PaymentSession::Result)

class TestPaymentSession : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The write queue is one instance for the
    // whole process, so writes left by the test before would otherwise run into the environment of
    // the next one.
    void init() { PaymentsEnv::waitForWrites(); }

    // In `rounds`, "|" separates completions and "," the methods of one completion. `tenders`
    // lists the records in the order they were booked. Status 1 is a basket still open, 3 a
    // completed one. An empty `changeDue` marks a row that does not complete, where change and
    // document number are not checked.
    void workedExamples_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("rounds");
        QTest::addColumn<PaymentSession::Result>("result");
        QTest::addColumn<QString>("tenders");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("changeDue");
        using R = PaymentSession::Result;
        // 50 + 70 = 120 against 100, so a third tender of -20.00 is booked as "Change" and the
        // basket keeps -20.00 as its change.
        QTest::newRow("cash 50 then card 70 on 100")
            << 100.0 << "Cash:50,Card:70" << R::completed << "Cash 50.00, Card 70.00, Change -20.00" << 3ll << "-20.00";
        QTest::newRow("card 70 alone is a partial payment")
            << 100.0 << "Card:70" << R::partial << "Card 70.00" << 1ll << "";
        QTest::newRow("card 70, then cash 30")
            << 100.0 << "Card:70|Cash:30" << R::completed << "Card 70.00, Cash 30.00" << 3ll << "0.00";
        // 50 against 40 leaves 10 to give back. Change is not tied to a cash tender: overpaying by
        // EFT books it too.
        QTest::newRow("change for a method that is not cash")
            << 40.0 << "EFT:50" << R::completed << "EFT 50.00, Change -10.00" << 3ll << "-10.00";
        // None of these amounts has an exact binary form. Counted in cents they make 1010 + 2020 +
        // 3030 = 6060, so neither a cent of change nor a cent outstanding may appear.
        QTest::newRow("60.60 in three tenders") << 60.60 << "Cash:10.10,Card:20.20,EFT:30.30" << R::completed
                                                << "Cash 10.10, Card 20.20, EFT 30.30" << 3ll << "0.00";
        // The empty amount is booked as 0.00 and blocks nothing, because "Card" is an ordinary
        // method here. On a terminal method such as "PAX" an empty amount is refused.
        QTest::newRow("an empty amount is a tender of 0")
            << 20.0 << "Card:,Cash:20" << R::completed << "Card 0.00, Cash 20.00" << 3ll << "0.00";
        QTest::newRow("refund -50 with -20: the rest stays outstanding")
            << -50.0 << "Cash:-20" << R::partial << "Cash -20.00" << 1ll << "";
        QTest::newRow("refund -50 with -20, then -30 on the card")
            << -50.0 << "Cash:-20|Card:-30" << R::completed << "Cash -20.00, Card -30.00" << 3ll << "0.00";
        QTest::newRow("refund paid out in full")
            << -50.0 << "Card:-50" << R::completed << "Card -50.00" << 3ll << "0.00";
        // Paying out 70 on a refund of 50 would need change in the other direction, so it is
        // refused where a sale would go through.
        QTest::newRow("over-refund refused") << -50.0 << "Cash:-70" << R::refused << "" << 1ll << "";
        QTest::newRow("a positive amount on a refund refused") << -50.0 << "Cash:10" << R::refused << "" << 1ll << "";
        // The change follows directly after the tender that passes the total, here the cash, and
        // the 0.00 tender booked after it must not bring a second one although the sum is still
        // over 100.
        QTest::newRow("cash 120 and a method left at 0 on 100: one change")
            << 100.0 << "Cash:120,Card:0" << R::completed << "Cash 120.00, Change -20.00, Card 0.00" << 3ll << "-20.00";
        QTest::newRow("a method at 0 first, then cash over")
            << 100.0 << "EFT:0,Cash:150" << R::completed << "EFT 0.00, Cash 150.00, Change -50.00" << 3ll << "-50.00";
        QTest::newRow("refund split exactly: no change")
            << -80.30 << "Cash:-50,Card:-30.30" << R::completed << "Cash -50.00, Card -30.30" << 3ll << "0.00";
        QTest::newRow("refund split short: no change, the rest outstanding")
            << -80.30 << "Cash:-50,Card:-20" << R::partial << "Cash -50.00, Card -20.00" << 1ll << "";
        // The amounts add up to the total, 60 - 10 = 50, and are refused all the same: the sign is
        // judged for each amount, not for the sum.
        QTest::newRow("a negative amount on a sale refused")
            << 50.0 << "Cash:60,Card:-10" << R::refused << "" << 1ll << "";
        // The same on a refund: -60 + 10 = -50 matches the total, yet the positive part is
        // refused.
        QTest::newRow("a positive amount in a refund's split refused")
            << -50.0 << "Cash:-60,Card:10" << R::refused << "" << 1ll << "";
    }

    void workedExamples()
    {
        QFETCH(double, total);
        QFETCH(QString, rounds);
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(total);
        // One session serves all rounds of a row, so the second round works on what the first has
        // left. For "Card:70|Cash:30" the cash meets 30.00 still due.
        PaymentSession session(basket, figuresOf(*basket));
        PaymentSession::Outcome outcome;
        // Only the last round's outcome is kept for the check; what earlier rounds did shows in
        // the tender list.
        for (const QString& round : rounds.split(QLatin1Char('|')))
            outcome = payRound(env, session, round);
        QTEST(outcome.result, "result");
        QTEST(env.tenderList(), "tenders");
        QTEST(basket->status.value_or(0), "status");
        QFETCH(QString, changeDue);
        if (!changeDue.isEmpty()) {
            QCOMPARE(money::text(money::cents(basket->tenderChange)), changeDue);
            // A sale's number: the prefix, the cashier's letters with the till's own character, the count.
            QVERIFY(QRegularExpression(QStringLiteral("^[^-]+-[^-]{4}-[0-9]+$"))
                        .match(basket->documentNumber.value_or(QString()))
                        .hasMatch());
        }
        // Every tender made reaches the backend, and a completed sale its basket.
        QVERIFY(PaymentsEnv::waitForWrites());
        // The "Change" record is a tender like the others and gets its own POST: cash 50 and card
        // 70 on 100 make three. The basket is sent only at status 3, so a partial payment sends
        // its tenders and no basket.
        QCOMPARE(env.requestsTo("/tenders", "POST").size(), qsizetype(env.tenders().size()));
        QCOMPARE(env.requestsTo("/baskets", "POST").size(), basket->status == 3 ? 1 : 0);
    }

    // Random refunds paid out in rounds of one or two methods, against a reference in cents: a
    // round with a positive amount, or one that pays out past what is left, is refused and books
    // nothing; any other books exactly what was typed; the refund completes on the round whose
    // payouts reach its total, and no "Change" is ever booked.
    void refundsPayOutExactlyTheirTotal()
    {
        PaymentsEnv env;
        env.standardMethods();
        const QStringList names {"Cash", "Card", "EFT"};
        // A new seed for each run covers new cases over time. It is part of the failure text, so a
        // failing run can be repeated by putting that number here.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int run = 0; run < 150; ++run) {
            // The refunds share one store, so each has its own basket guid and the tender list can
            // be read for it alone.
            const QString guid = QStringLiteral("r-%1").arg(run);
            // From -1 to -29999 cents, as the upper bound is excluded: refunds of 0.01 to 299.99.
            const qint64 total = -qint64(random.bounded(1, 30000));
            auto basket = env.basket(money::amount(total), guid);
            PaymentSession session(basket, figuresOf(*basket));
            qint64 paid = 0;
            QStringList booked;
            bool completed = false;
            for (int round = 0; round < 4 && !completed; ++round) {
                // Negative whenever a round starts: a round past the total is refused and the loop
                // ends when nothing is left.
                const qint64 left = total - paid;
                QList<QPair<QString, qint64>> amounts;
                // One or two methods, as the upper bound is excluded.
                const int methods = int(random.bounded(1, 3));
                qint64 typed = 0;
                for (int m = 0; m < methods; ++m) {
                    // One draw in ten gives a positive amount, one in ten goes past the rest,
                    // three in ten take exactly the rest, and the other half take a random part
                    // between one cent and all that is left. The `max` keeps the range for that
                    // last draw from being empty.
                    const int kind = int(random.bounded(10));
                    qint64 amount = 0;
                    if (kind == 0)
                        amount = qint64(random.bounded(1, 500)); // typed without its minus
                    else if (kind == 1)
                        amount = left - typed - qint64(random.bounded(1, 500)); // past what is left
                    else if (kind <= 4)
                        amount = left - typed; // the rest
                    else
                        amount = -qint64(random.bounded(1, int(std::max<qint64>(2, -left + 1))));
                    // The first method may already have taken the whole rest, which leaves 0 for
                    // the second. It becomes one cent too much instead: with 5000 left and -5000
                    // typed, the second gets -1 and the round must be refused.
                    if (amount == 0)
                        amount = -1;
                    amounts << qMakePair(names[m], amount);
                    typed += amount;
                }
                // The reference rule, worked out apart from the session. All figures are negative,
                // so "past the total" means smaller: with a total of -5000, -2000 paid and -3001
                // typed, -5001 < -5000 is refused, while -3000 would complete the refund.
                const bool positive
                    = std::any_of(amounts.begin(), amounts.end(), [](const auto& a) { return a.second > 0; });
                const bool refused = positive || paid + typed < total;
                QString round_;
                for (const auto& [name, amount] : amounts)
                    round_ += (round_.isEmpty() ? QString() : QStringLiteral(",")) + name + QLatin1Char(':')
                        + money::text(amount);
                const auto outcome = payRound(env, session, round_);
                const QString context = QStringLiteral("seed %1, refund %2 of %3, round %4: %5")
                                            .arg(seed)
                                            .arg(run)
                                            .arg(money::text(total))
                                            .arg(round)
                                            .arg(round_);
                if (refused) {
                    QVERIFY2(outcome.result == PaymentSession::Result::refused, qPrintable(context));
                    // The cashier takes the amounts out and types again.
                    for (const auto& [name, amount] : amounts)
                        session.remove(env.methodNamed(name));
                } else {
                    for (const auto& [name, amount] : amounts)
                        booked << name + QLatin1Char(' ') + money::text(amount);
                    // Only an accepted round moves the reference on, so the next `left` starts
                    // from what was really booked.
                    paid += typed;
                    completed = paid == total;
                    QVERIFY2(outcome.result
                            == (completed ? PaymentSession::Result::completed : PaymentSession::Result::partial),
                        qPrintable(context));
                }
                // The whole list is compared after each round, refused ones included, so a refusal
                // that had stored something would show at once and not be covered up by later
                // rounds.
                QVERIFY2(env.tenderList(guid) == booked.join(QStringLiteral(", ")),
                    qPrintable(context + QStringLiteral(" booked ") + env.tenderList(guid)));
                QVERIFY2(!env.tenderList(guid).contains(QLatin1String("Change")), qPrintable(context));
            }
            // A refund that ran out of its four rounds stays open at status 1, whatever part of it
            // was paid.
            QCOMPARE(basket->status.value_or(0), completed ? 3 : 1);
            if (completed) {
                QCOMPARE(money::cents(basket->tenderTotal), total);
                QCOMPARE(money::cents(basket->tenderChange), 0);
            }
        }
        // The tenders of all 150 refunds go through the same queue, hence the longer limit.
        QVERIFY(PaymentsEnv::waitForWrites(20000));
    }

    void partialPaymentToastAndTheNextStart()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(100);
        PaymentSession session(basket, figuresOf(*basket));
        const auto outcome = payRound(env, session, "Card:70");
        QVERIFY(outcome.notice);
        QCOMPARE(outcome.notice->title, QStringLiteral("Payment Success"));
        // Only the start of the message is compared; what follows it is left open.
        QVERIFY(outcome.notice->message.startsWith("70.00 processed successfully, 30.00 is still outstanding."));
        // A booked round empties the choice. The next method therefore starts at what is left of
        // the total, 100 - 70 = 30.00, and with that amount the button offers to complete the
        // sale.
        QVERIFY(session.chosen().empty());
        session.add(env.methodNamed("Cash"));
        QCOMPARE(session.chosen().front().amountText, QStringLiteral("30.00"));
        QCOMPARE(session.mainButtonText(), QStringLiteral("Complete Sale"));
    }

    void startingAmountsAndTheMainButton()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(100);
        PaymentSession session(basket, figuresOf(*basket));
        const auto cash = env.methodNamed("Cash");
        const auto card = env.methodNamed("Card");
        session.add(cash);
        session.setAmountText(cash, "40");
        session.add(card);
        // A newly chosen method takes what the others leave: 100 - 40 = 60.00. Changing it to 10
        // brings the sum to 50, and removing it brings it back to the 40 in cash.
        QCOMPARE(session.chosen().back().amountText, QStringLiteral("60.00"));
        session.setAmountText(card, "10");
        QCOMPARE(session.mainButtonText(), QStringLiteral("Pay 50.00 of 100.00"));
        session.remove(card);
        QCOMPARE(session.mainButtonText(), QStringLiteral("Pay 40.00 of 100.00"));
        // The basket's `tenderTotal` follows the typed amounts at once, before anything is booked.
        QCOMPARE(basket->tenderTotal, std::optional(40.0));
        // Toggling a method that is already chosen takes it out.
        session.toggle(cash);
        QVERIFY(session.chosen().empty());

        // Past what is due, the next method starts at 0, never at a negative amount.
        session.add(cash);
        session.setAmountText(cash, "120");
        session.add(card);
        QCOMPARE(session.chosen().back().amountText, QStringLiteral("0.00"));
        // The session gives the change as a positive number of cents, 12000 - 10000 = 2000, while
        // a completed basket holds it as a negative amount.
        QCOMPARE(session.changeCents(), 2000);

        // The refund mirrors the sale: it starts at -50.00, and once -60 is typed the next method
        // starts at 0.00, not at +10.00. The over-refund can be typed and shown; it is the
        // completion that refuses it.
        auto refund = env.basket(-50, "b-2");
        PaymentSession refunding(refund, figuresOf(*refund));
        refunding.add(cash);
        QCOMPARE(refunding.chosen().front().amountText, QStringLiteral("-50.00"));
        refunding.setAmountText(cash, "-60");
        QCOMPARE(refunding.mainButtonText(), QStringLiteral("Refund -60.00 of -50.00"));
        refunding.add(card);
        QCOMPARE(refunding.chosen().back().amountText, QStringLiteral("0.00"));
    }

    void creditLimit_data()
    {
        QTest::addColumn<bool>("limited");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<double>("balance");
        // The customer starts at 400 with a limit of 500. 400 + 100 = 500 is allowed, so the limit
        // itself may be reached; 400 + 100.01 = 500.01 is not, and the balance stays at 400.
        // Without the switch the same limit is ignored and 400 + 1000 = 1400 stands.
        QTest::newRow("100 reaches the limit of 500") << true << "100" << true << 500.0;
        QTest::newRow("100.01 is over it") << true << "100.01" << false << 400.0;
        QTest::newRow("without the switch any amount passes") << false << "1000" << true << 1400.0;
    }

    void creditLimit()
    {
        QFETCH(bool, limited);
        QFETCH(QString, amount);
        PaymentsEnv env;
        env.standardMethods();
        auto customer = env.customer("cust-1", 400, 500, limited);
        // The basket's total is the very amount charged, so one account tender pays it in full and
        // an allowed row ends as completed, not partial.
        auto basket = env.basket(money::amount(money::parseCents(amount)));
        basket->communityGuid = "cust-1";
        PaymentSession session(basket, figuresOf(*basket));
        // The session finds the customer by the basket's `communityGuid` when it is built, so the
        // guid has to be set before. It hands out the same object as the store, which is why the
        // balance can be read from `customer` later.
        QCOMPARE(session.selectedCustomer(), customer);
        const auto outcome = payRound(env, session, "Account:" + amount);
        QFETCH(bool, passes);
        QCOMPARE(outcome.result, passes ? PaymentSession::Result::completed : PaymentSession::Result::refused);
        if (!passes)
            QCOMPARE(outcome.notice->title, QStringLiteral("Credit Limit Exceeded"));
        QTEST(customer->currentBalance.value_or(0), "balance");
        QVERIFY(PaymentsEnv::waitForWrites());
        // The new balance goes to the backend with the sale.
        QCOMPARE(env.requestsTo("/communities", "PATCH").size(), passes ? 1 : 0);
    }

    void accountBalanceMovesOnlyWhenTheSaleCompletes()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto customer = env.customer("cust-1", 100, 0, false);
        auto basket = env.basket(100);
        basket->communityGuid = "cust-1";
        PaymentSession session(basket, figuresOf(*basket));
        // 30 of 100 is booked on the account, but the balance stays at 100 until the sale is
        // complete: an abandoned payment then has no balance to put back.
        QCOMPARE(payRound(env, session, "Account:30").result, PaymentSession::Result::partial);
        QCOMPARE(customer->currentBalance, std::optional(100.0));
        // Change due but no cash method to book it on: nothing stays of the attempt.
        env.methodNamed("Cash")->delete_();
        // 30 + 80 = 110 calls for 10 in change, which has no cash method to go to. The completion
        // fails as a whole: the 80.00 is not left behind, while the 30.00 of the earlier round
        // stays.
        const auto failed = payRound(env, session, "Card:80");
        QCOMPARE(failed.result, PaymentSession::Result::failed);
        QCOMPARE(failed.notice->title, QStringLiteral("No Cash Payment Method"));
        QCOMPARE(env.tenderList(), QStringLiteral("Account 30.00"));
        QCOMPARE(customer->currentBalance, std::optional(100.0));
        QCOMPARE(basket->status, std::optional<qint64>(1));
        // The failed round leaves "Card" chosen with its 80, so it is taken out before the next
        // try.
        session.remove(env.methodNamed("Card"));
        QCOMPARE(payRound(env, session, "Card:70").result, PaymentSession::Result::completed);
        // 100 + 30 = 130: the account tender of the first round is charged now, with the
        // completion made by the card.
        QCOMPARE(customer->currentBalance, std::optional(130.0));
    }

    void unknownCustomerAndCustomersWithoutAccount()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(10);
        basket->communityGuid = "nobody";
        PaymentSession session(basket, figuresOf(*basket));
        QVERIFY(!session.selectedCustomer());
        const auto outcome = payRound(env, session, "Account:10");
        QCOMPARE(outcome.notice->title, QStringLiteral("No Customer Selected"));
        // Looking for a guid that is not in the store must not create a customer record for it.
        QCOMPARE(env.box("communityBox")->length(), 0);

        // With "2" as the last argument this customer may not buy on account, and "Account"
        // disappears from the methods offered while the others keep their order.
        env.customer("walk-in", 0, 0, false, "2");
        auto other = env.basket(10, "b-2");
        other->communityGuid = "walk-in";
        PaymentSession withoutAccount(other, figuresOf(*other));
        QStringList offered;
        for (const auto& type : withoutAccount.tenderTypes())
            offered << type->name.value_or(QString());
        QCOMPARE(offered, QStringList({"Cash", "Card", "EFT"}));
    }

    void refusedChecks_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("round");
        QTest::addColumn<bool>("cardConfigured");
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing chosen") << 50.0 << "" << false << "No Payment Method Selected";
        QTest::newRow("a card method without a terminal") << 50.0 << "PAX:50" << false << "Card Payment Unavailable";
        // One cent over is enough. Cash may exceed the total and gives change; an amount sent to
        // the terminal may not.
        QTest::newRow("a card amount over what is due")
            << 50.0 << "PAX:50.01" << true << "Tendered Amount Exceeds Transaction Total";
        QTest::newRow("an empty card amount") << 50.0 << "Cash:20,PAX:" << true << "Invalid Card Amount";
        QTest::newRow("a card amount of 0") << 50.0 << "PAX:0.00" << true << "Invalid Card Amount";
        // Two things are wrong here, the positive cash on a refund and the card payout beyond 50.
        // The expected title shows that the card amount is checked first. The sum, 30 - 70 = -40,
        // would have been within the refund.
        QTest::newRow("a card refund over the refund due")
            << -50.0 << "Cash:30,PAX:-70" << true << "Refund Amount Exceeds Refund Due";
        QTest::newRow("a card refund a cent over")
            << -50.0 << "PAX:-50.01" << true << "Refund Amount Exceeds Refund Due";
        // The cash alone covers the refund, yet the empty card amount still stops the round: a
        // terminal is not asked for 0.
        QTest::newRow("a card refund of 0") << -50.0 << "Cash:-50,PAX:" << true << "Invalid Card Amount";
        // 60 - 10 adds up to the 50 due, but the negative part is refused. As its size is within
        // the total, the sign is the reason given.
        QTest::newRow("a card refund inside a sale") << 50.0 << "Cash:60,PAX:-10" << true << "Invalid Payment Amount";
        QTest::newRow("a negative cash amount on a sale")
            << 50.0 << "Cash:-10,EFT:60" << false << "Invalid Payment Amount";
        QTest::newRow("a positive card amount on a refund")
            << -50.0 << "Cash:-60,PAX:10" << true << "Invalid Refund Amount";
    }

    // Nothing is stored and the terminal is never called.
    void refusedChecks()
    {
        QFETCH(double, total);
        QFETCH(QString, round);
        QFETCH(bool, cardConfigured);
        PaymentsEnv env;
        env.standardMethods();
        env.method("PAX", 13);
        auto basket = env.basket(total);
        auto scripted = std::make_unique<ScriptedCard>();
        // Taken before the terminal moves into the session, to look at it afterwards.
        const ScriptedCard* terminal = scripted.get();
        // The first branch is converted to the base pointer by name, since the two `unique_ptr`
        // types are different and the conditional needs one type for both.
        std::unique_ptr<CardPaymentSteps> card = cardConfigured ? std::unique_ptr<CardPaymentSteps>(std::move(scripted))
                                                                : std::make_unique<CardPaymentSteps>();
        PaymentSession session(basket, figuresOf(*basket), std::move(card));
        // `payRound` cannot take an empty round, as it expects "Name:amount" in each entry.
        const auto outcome = round.isEmpty() ? awaitTask(session.complete()) : payRound(env, session, round);
        QCOMPARE(outcome.result, PaymentSession::Result::refused);
        QTEST(outcome.notice->title, "title");
        QVERIFY(env.tenders().empty());
        QCOMPARE(basket->status, std::optional<qint64>(1));
        // An early refusal must also end the loading state, or the till would accept no further
        // input on this payment.
        QVERIFY(!session.isLoading());
        if (cardConfigured)
            QVERIFY(terminal->amounts.isEmpty());
    }

    void cardPaymentsOnAConfiguredTerminal()
    {
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        card->approve = false;
        // The amount has one decimal and must still reach the terminal as 1250 cents. The decline
        // holds back the whole round: the 20 in cash is not booked either.
        const auto declined = payRound(env, session, "Cash:20,PAX:12.5");
        QCOMPARE(declined.result, PaymentSession::Result::declined);
        QCOMPARE(declined.notice->message, QStringLiteral("05 - Do not honour"));
        QVERIFY(env.tenders().empty());
        card->approve = true;
        // After a decline both methods are still chosen, so correcting the card amount is enough:
        // 20 in cash and 30 on the card make the 50.
        session.setAmountText(env.methodNamed("PAX"), "30");
        QCOMPARE(awaitTask(session.complete()).result, PaymentSession::Result::completed);
        QCOMPARE(card->amounts, QStringList({"1250", "3000"}));
        // When the reply has an RRN, the tender takes that one and not the one the till sent.
        QCOMPARE(env.tenders().back()->rrn, std::optional<QString>("778"));
        QCOMPARE(env.tenders().back()->transactionType, std::optional<QString>("00"));
        QVERIFY(PaymentsEnv::waitForWrites());
        // Two requests went out and one was approved, which leads to a single finalising advice.
        QCOMPARE(card->finalised, 1);
    }

    // A reply without RRN: the card tender keeps the RRN the till sent, so it can be reversed.
    void aCardTenderKeepsTheSentRrn()
    {
        CardSale sale([](ScriptedCard& card) { card.withRrn = false; });
        auto& [env, basket, card, session] = sale;
        QCOMPARE(payRound(env, session, "PAX:50").result, PaymentSession::Result::completed);
        QCOMPARE(env.tenders().size(), std::size_t(1));
        // The till's own RRN comes with the terminal's reply, in its last field, and fills the
        // gap. The result code is still taken from the reply's text.
        QCOMPARE(env.tenders().front()->rrn, std::optional<QString>("sent-1"));
        QCOMPARE(env.tenders().front()->resCode, std::optional<QString>("00"));
    }

    // A completion whose tenders cannot be stored reverses its own approval only: the card tender
    // of an earlier partial payment stays booked, to be finalised with the sale.
    void aFailedSaveReversesOnlyItsOwnApproval()
    {
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        QCOMPARE(payRound(env, session, "PAX:20").result, PaymentSession::Result::partial);
        // The till loses its signed-in site: the next tender cannot be made.
        auto site = env.box("siteBox")->valuesAs<Site>().front();
        site->isSignedIn = false;
        site->save();
        // The terminal approves the 30 before the tender is made, so the money is already taken
        // when the save fails and this approval has to be given back.
        const auto failed = payRound(env, session, "PAX:30");
        QCOMPARE(failed.result, PaymentSession::Result::failed);
        QCOMPARE(failed.notice->title, QStringLiteral("Payment Not Saved"));
        QVERIFY(PaymentsEnv::waitForWrites());
        // The first payment's approval was "sent-1". Only the second one may appear here, and the
        // general `reverse`, which names no approval, must not have been used.
        QCOMPARE(card->reversedApprovals, QStringList({"sent-2"}));
        QCOMPARE(card->reversed, 0);
        QCOMPARE(env.tenderList(), QStringLiteral("PAX 20.00"));
        QCOMPARE(session.totalPaidCents(), 2000);
    }

    void leavingDuringACompletionIsRefused()
    {
        CardSale sale([](ScriptedCard& card) { card.released = false; });
        auto& [env, basket, card, session] = sale;
        const auto pax = env.methodNamed("PAX");
        session.add(pax);
        // The task is kept instead of awaited: the completion stops at the held terminal, and the
        // test can act while it is under way.
        auto completing = session.complete();
        // The recorded amount is the sign that the completion has reached the terminal; the checks
        // below mean nothing before that.
        QTRY_VERIFY(!card->amounts.isEmpty());
        QVERIFY(session.isLoading());
        QCOMPARE(awaitTask(session.leave()), PaymentSession::Leaving::refused);
        // A second completion is turned away while the first is running, which keeps one press too
        // many from booking the sale twice.
        QCOMPARE(awaitTask(session.complete()).result, PaymentSession::Result::refused);
        // What is being booked stays as it is.
        session.remove(pax);
        session.add(env.methodNamed("Cash"));
        // Both calls above were ignored: "PAX" was not removed and "Cash" was not added.
        QCOMPARE(session.chosen().size(), std::size_t(1));
        card->released = true;
        QCOMPARE(awaitTask(std::move(completing)).result, PaymentSession::Result::completed);
        QCOMPARE(basket->status, std::optional<qint64>(3));
    }

    void leavingAfterAPartialPayment()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(50);
        {
            // The session is destroyed at the end of this block, so the taking back has to finish
            // without it, in the write queue.
            PaymentSession session(basket, figuresOf(*basket));
            QCOMPARE(payRound(env, session, "Cash:20").result, PaymentSession::Result::partial);
            // Without a terminal the result is `closed`: the tender is taken back altogether. With
            // one it would be `reversed`, and a negative tender would be added.
            QCOMPARE(awaitTask(session.leave()), PaymentSession::Leaving::closed);
        }
        // Nothing stands at once; the record goes once the backend confirmed its DELETE.
        QVERIFY(service<TenderBloc>().standingTendersOf("b-1").empty());
        QCOMPARE(basket->status, std::optional<qint64>(1));
        QVERIFY(PaymentsEnv::waitForWrites());
        // The cash was already on its way to the backend, so its record has to stay until the
        // removal there is confirmed.
        QTRY_VERIFY(env.tenders().empty());
        // The POST went out before the DELETE that takes it back.
        QStringList order;
        for (const auto& r : env.backend->requestsTo("/tenders"))
            order << QString::fromLatin1(r.request.method);
        QCOMPARE(order, QStringList({"POST", "DELETE"}));
    }

    void leavingWithTheCardTerminalReversesEveryTender()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(50);
        auto owned = std::make_unique<ScriptedCard>();
        ScriptedCard* card = owned.get();
        PaymentSession session(basket, figuresOf(*basket), std::move(owned));
        QCOMPARE(payRound(env, session, "Cash:20.10").result, PaymentSession::Result::partial);
        // A configured terminal decides the way of leaving, not the kind of tender: the cash is
        // also answered by its negative, 20.10 - 20.10 = 0, and both records stay.
        QCOMPARE(awaitTask(session.leave()), PaymentSession::Leaving::reversed);
        QCOMPARE(env.tenderList(), QStringLiteral("Cash 20.10, Cash -20.10"));
        QCOMPARE(basket->status, std::optional<qint64>(1));
        // Still at status 1, but with nothing left paid, the basket counts as a cancelled payment.
        QVERIFY(isCancelledPayment(*basket));
        QVERIFY(PaymentsEnv::waitForWrites());
        // The advice goes out once for the payment, even though no card tender was part of it.
        QCOMPARE(card->reversed, 1);
    }

    // The card tender's reversal carries its card fields, and the log names its code and RRN only.
    void leavingAfterACardPaymentReversesIt()
    {
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        QCOMPARE(payRound(env, session, "PAX:20").result, PaymentSession::Result::partial);
        // Debug messages of this category have to be switched on before leaving, or there would be
        // nothing to capture. The rules hold for the whole process, so they are reset right after.
        QLoggingCategory::setFilterRules(QStringLiteral("tuvane.blocs.debug=true"));
        LogCapture logs({"tuvane.blocs"});
        QCOMPARE(awaitTask(session.leave()), PaymentSession::Leaving::reversed);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(env.tenderList(), QStringLiteral("PAX 20.00, PAX -20.00"));
        // The last tender is the reversal of -20.00; it has taken over the RRN 778 of the payment
        // it cancels.
        QCOMPARE(env.tenders().back()->rrn, std::optional<QString>("778"));
        QVERIFY2(logs.contains(QStringLiteral("Generate new Reversal Tender: 00 778")), qPrintable(logs.joined()));
        QVERIFY(PaymentsEnv::waitForWrites());
        QCOMPARE(card->reversed, 1);
    }

    void doneOnACancelledPaymentKeepsTheCardRecords()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(50);
        TenderBloc& tenders = service<TenderBloc>();
        awaitTask(tenders.createAndRetrieveTender("b-1", "tt-pax", 13, "PAX", 30.0));
        awaitTask(tenders.createAndRetrieveTender("b-1", "tt-pax", 13, "PAX", -30.0));
        awaitTask(tenders.createAndRetrieveTender("b-1", "tt-cash", 0, "Cash", 20.0));
        awaitTask(tenders.createAndRetrieveTender("b-1", "tt-cash", 0, "Cash", -20.0));
        // The result counts the tenders taken away, the two cash ones. The card pair of category
        // 13 is not counted: it stays in the box and is marked with `deletedAt`.
        QCOMPARE(awaitTask(settleCancelledTenders("b-1")), 2);
        QVERIFY(PaymentsEnv::waitForWrites());
        QCOMPARE(env.tenderList(), QStringLiteral("PAX 30.00, PAX -30.00"));
        for (const auto& t : env.tenders())
            QVERIFY(t->deletedAt.isValid());
    }

    // The basket's status and `tenderTotal` decide, whatever its tender records add up to.
    void cancelledPayments_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<double>("incl");
        QTest::addColumn<double>("tenderTotal");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("sale paid with change") << 3ll << 100.0 << 120.0 << QList<double> {120, -20} << false;
        // The records add up to 120 + 0 - 20 - 20 = 80, less than the 100 due, but `tenderTotal`
        // says 120 and the sale is not cancelled.
        QTest::newRow("records short of the total after a double change")
            << 3ll << 100.0 << 120.0 << QList<double> {120, 0, -20, -20} << false;
        // A refund at status 3 with -20 of its -50 does not count as cancelled, while the sale
        // further down with 20 of 50 does. A refund counts as cancelled here when its
        // `tenderTotal` is 0.
        QTest::newRow("refund paid with change") << 3ll << -50.0 << -20.0 << QList<double> {-20, -30} << false;
        QTest::newRow("sale reversed") << 1ll << 50.0 << 0.0 << QList<double> {30, -30} << true;
        QTest::newRow("refund reversed, still status 3") << 3ll << -50.0 << 0.0 << QList<double> {-50, 50} << true;
        QTest::newRow("underpaid") << 3ll << 50.0 << 20.0 << QList<double> {20} << true;
        // At status 6 the payment stands although its only record is negative.
        QTest::newRow("payout") << 6ll << 50.0 << 50.0 << QList<double> {-50} << false;
    }

    void cancelledPayments()
    {
        QFETCH(qint64, status);
        QFETCH(double, incl);
        QFETCH(double, tenderTotal);
        QFETCH(QList<double>, amounts);
        PaymentsEnv env;
        env.standardMethods();
        // The basket is built in memory and not stored; its tenders are stored under its guid so
        // that the records are there to be ignored.
        Basket basket(BasketFields {.guid = "b-9", .status = status, .incl = incl, .tenderTotal = tenderTotal});
        for (double amount : amounts)
            awaitTask(service<TenderBloc>().createAndRetrieveTender("b-9", "tt-cash", 0, "Cash", amount));
        QTEST(isCancelledPayment(basket), "cancelled");
    }

    // The Final is stored as the sale completes, not behind its backend writes: a hung backend
    // would hold it for minutes, and a till stopped meanwhile would send no advice at all.
    void aCompletedSaleFinalisesBeforeItsBackendWrites()
    {
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        // With neither path answering, the queue cannot empty by itself during the test, so
        // finding it busy afterwards is certain and not a matter of timing.
        env.backend->setFault("/tenders", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        env.backend->setFault("/baskets", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        bool writesWaiting = true;
        // Takes the value of `isIdle()`, so true means that nothing was waiting when the advice
        // was stored. As it also starts out true, the check that `finalised` is 1 is what proves
        // the hook ran.
        card->onAdvice = [&] { writesWaiting = PaymentWrites::instance().isIdle(); };
        QCOMPARE(payRound(env, session, "PAX:50").result, PaymentSession::Result::completed);
        QCOMPARE(card->finalised, 1);
        // Stored before the first backend write was even queued.
        QVERIFY(writesWaiting);
        QVERIFY(!PaymentWrites::instance().isIdle());
        // The unanswered writes have to give up before the environment goes, which takes longer
        // than a normal wait.
        QVERIFY(PaymentsEnv::waitForWrites(10000));
    }

    // The Reverse advices are stored before a tender is negated or taken back; when they cannot be
    // stored, the tenders stay as the record of the approval, for the start-up to reverse.
    void reversalsAreStoredBeforeTheTendersGo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<QString>("tendersAfter");
        // Both tenders are negated in the order they were booked, the earlier cash included.
        QTest::newRow("leaving") << "leave" << false << "Cash 10.00, PAX 20.00, Cash -10.00, PAX -20.00";
        QTest::newRow("leaving, advice not stored") << "leave" << true << "Cash 10.00, PAX 20.00";
        QTest::newRow("failed save") << "save" << false << "Cash 10.00";
        // The card tender stays because its approval could not be given back. The EFT tender of
        // the same round has no approval behind it and is still removed, and the cash of the
        // earlier round is not touched in either case.
        QTest::newRow("failed save, advice not stored") << "save" << true << "Cash 10.00, PAX 20.00";
    }

    void reversalsAreStoredBeforeTheTendersGo()
    {
        QFETCH(QString, path);
        QFETCH(bool, storeFails);
        QFETCH(QString, tendersAfter);
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        QCOMPARE(payRound(env, session, "Cash:10").result, PaymentSession::Result::partial);
        QString atAdvice;
        // Set after the cash round; it keeps the tender list as it was when the advice was being
        // stored, which is what proves the order.
        card->onAdvice = [&] { atAdvice = env.tenderList(); };
        card->adviceStoreFails = storeFails;
        if (path == QLatin1String("leave")) {
            QCOMPARE(payRound(env, session, "PAX:20").result, PaymentSession::Result::partial);
            const auto leaving = awaitTask(session.leave());
            // When the advice cannot be stored, leaving is refused and the cashier stays in the
            // payment with its tenders untouched.
            QCOMPARE(leaving, storeFails ? PaymentSession::Leaving::refused : PaymentSession::Leaving::reversed);
            QCOMPARE(atAdvice, QStringLiteral("Cash 10.00, PAX 20.00"));
        } else {
            // The tenders are made; the sale's own record then cannot be written.
            FailingBoxFile broken(env.app.store().folder() + QStringLiteral("/basketbox.box"));
            QVERIFY(broken.isArmed());
            // 10 + 20 + 20 = 50 completes the sale, so the basket's record has to be written, and
            // that write fails.
            QCOMPARE(payRound(env, session, "PAX:20,EFT:20").result, PaymentSession::Result::failed);
            QCOMPARE(atAdvice, QStringLiteral("Cash 10.00, PAX 20.00, EFT 20.00"));
        }
        QCOMPARE(env.tenderList(), tendersAfter);
        QVERIFY(!session.isLoading());
        QVERIFY(PaymentsEnv::waitForWrites());
    }

    // A store write that fails while the sale completes takes the completion back as a failed
    // tender does: loading ends, "Payment Not Saved" shows, the basket is open with nothing paid,
    // and the card approval is reversed.
    void aFailingStoreWriteAtCompletionIsRolledBack_data()
    {
        QTest::addColumn<QString>("boxFile");
        QTest::addColumn<QString>("round");
        QTest::newRow("the basket") << "basketbox.box"
                                    << "PAX:50";
    }

    void aFailingStoreWriteAtCompletionIsRolledBack()
    {
        QFETCH(QString, boxFile);
        QFETCH(QString, round);
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        // No account tender is paid here, so the selected customer's balance must stay at 100
        // throughout.
        auto customer = env.customer("cust-1", 100, 0, false);
        session.selectCustomer("cust-1");
        // Declared outside the block so that the result outlives `broken`, whose end makes the box
        // file writable again for the second try.
        std::optional<PaymentSession::Outcome> outcome;
        {
            FailingBoxFile broken(env.app.store().folder() + QLatin1Char('/') + boxFile);
            QVERIFY(broken.isArmed());
            outcome = payRound(env, session, round);
        }
        QCOMPARE(outcome->result, PaymentSession::Result::failed);
        QCOMPARE(outcome->notice->title, QStringLiteral("Payment Not Saved"));
        QVERIFY(!session.isLoading());
        QCOMPARE(basket->status, std::optional<qint64>(1));
        // The basket and the session must agree: open again, with nothing counted as paid.
        QCOMPARE(session.totalPaidCents(), 0);
        QVERIFY(env.tenders().empty());
        QCOMPARE(customer->currentBalance, std::optional(100.0));
        QCOMPARE(card->reversedApprovals, QStringList({"sent-1"}));
        QCOMPARE(card->finalised, 0);
        // The till goes on: the next try completes.
        QCOMPARE(awaitTask(session.complete()).result, PaymentSession::Result::completed);
        QVERIFY(PaymentsEnv::waitForWrites());
    }

    // The customer's record cannot be written as a sale on account completes: the sale stands (it
    // is stored whole), and the account's change is owed on the disk, shown on the customer and
    // sent over the backend's balance; nothing of the card is reversed.
    void aFailingCustomerWriteAtCompletionLeavesTheChangeOwed()
    {
        CardSale sale;
        auto& [env, basket, card, session] = sale;
        auto customer = env.customer("cust-1", 100, 0, false);
        session.selectCustomer("cust-1");
        std::optional<PaymentSession::Outcome> outcome;
        {
            FailingBoxFile broken(env.app.store().folder() + QStringLiteral("/communitybox.box"));
            QVERIFY(broken.isArmed());
            // 20 + 30 = 50 completes the sale, and the customer's balance has to go from 100 to
            // 130 although its box cannot be written.
            outcome = payRound(env, session, "PAX:20,Account:30");
        }
        QCOMPARE(outcome->result, PaymentSession::Result::completed);
        QCOMPARE(basket->status, std::optional<qint64>(3));
        QCOMPARE(customer->currentBalance, std::optional(130.0));
        QVERIFY(card->reversedApprovals.isEmpty());
        QVERIFY(PaymentsEnv::waitForWrites());
        // The debt is cleared once the backend has taken the new balance, so this waits for the
        // answer and not just for the queue.
        QTRY_COMPARE(service<CommunityBloc>().owedBalanceOf("cust-1"), qint64(0));
        QStringList sent;
        for (const auto& request : env.backend->requestsTo("/communities")) {
            for (const auto& [key, value] : request.form) {
                if (request.request.method == "PATCH" && key == QLatin1String("current_balance"))
                    sent << value;
            }
        }
        // Exactly one update is sent, and it carries the new balance of 130.0, not the change of
        // 30.
        QCOMPARE(sent, QStringList {"130.0"});
    }

    // A void card tender and its void reversal, which "Done" kept, are no payment: not counted,
    // not taken back by a plain leave, not negated again by a card leave.
    void voidTendersAreNoPayment_data()
    {
        QTest::addColumn<bool>("cardConfigured");
        QTest::addColumn<QString>("after");
        QTest::newRow("plain leave") << false << "PAX 30.00, PAX -30.00";
        QTest::newRow("card leave") << true << "PAX 30.00, PAX -30.00, Cash 20.00, Cash -20.00";
    }

    void voidTendersAreNoPayment()
    {
        QFETCH(bool, cardConfigured);
        QFETCH(QString, after);
        PaymentsEnv env;
        env.standardMethods();
        env.method("PAX", 13);
        auto basket = env.basket(50);
        TenderBloc& tenders = service<TenderBloc>();
        awaitTask(tenders.createAndRetrieveTender("b-1", "tt-pax", 13, "PAX", 30.0));
        awaitTask(tenders.createAndRetrieveTender("b-1", "tt-pax", 13, "PAX", -30.0));
        // Nothing is removed, hence 0: the card tenders stay as void records, which is the
        // starting point of this test.
        QCOMPARE(awaitTask(settleCancelledTenders("b-1")), 0);
        std::unique_ptr<CardPaymentSteps> card = cardConfigured
            ? std::unique_ptr<CardPaymentSteps>(std::make_unique<ScriptedCard>())
            : std::make_unique<CardPaymentSteps>();
        PaymentSession session(basket, figuresOf(*basket), std::move(card));
        // Two records are in the box, but neither may count as paid.
        QVERIFY(session.paidTenders().empty());
        QVERIFY(isCancelledPayment(*basket));
        // A real payment on top of the void pair: 20 of 50 is partial, and it is the one tender
        // that `paidTenders` then returns.
        QCOMPARE(payRound(env, session, "Cash:20").result, PaymentSession::Result::partial);
        QCOMPARE(session.paidTenders().size(), std::size_t(1));
        awaitTask(session.leave());
        QVERIFY(PaymentsEnv::waitForWrites());
        // The plain leave deletes the cash and the card leave adds its negative. In both the void
        // pair must be as before, without a second -30.00 or +30.00.
        QCOMPARE(env.tenderList(), after);
        for (const auto& tender : env.tenders()) {
            if (tender->title == QLatin1String("PAX"))
                QVERIFY(tender->deletedAt.isValid());
        }
        QVERIFY(PaymentsEnv::waitForWrites());
    }

    // A void card tender reaches the backend as void: the form carries "deleted_at", on the void
    // that follows its first upload and on an upload after it.
    void aVoidTenderReachesTheBackendAsVoid()
    {
        PaymentsEnv env;
        env.standardMethods();
        env.method("PAX", 13);
        env.basket(50);
        TenderBloc& tenders = service<TenderBloc>();
        auto sent = awaitTask(tenders.createAndRetrieveTender("b-1", "tt-pax", 13, "PAX", 30.0));
        awaitTask(tenders.insertTenderConveyan(sent));
        QVERIFY(sent->isUploaded);
        // The form of a valid tender does not have the field at all, so its later presence can
        // only come from the void.
        QVERIFY(!TenderBloc::tenderForm(*sent).containsKey(QStringLiteral("deleted_at")));
        awaitTask(settleCancelledTenders("b-1"));
        QVERIFY(sent->deletedAt.isValid());
        // Voiding takes the upload mark away again. Without that the record would pass as already
        // sent and the backend would keep it as paid.
        QVERIFY(!sent->isUploaded);
        QVERIFY(PaymentsEnv::waitForWrites());
        const auto writes = env.backend->requestsTo("/tenders");
        QCOMPARE(writes.size(), 2);
        // The backend already has the record, so the void goes out as a change to it and not as a
        // second POST.
        QCOMPARE(writes.back().request.method, QByteArray("PATCH"));
        bool voided = false;
        for (const auto& [key, value] : writes.back().form)
            voided = voided || (key == QLatin1String("deleted_at") && !value.isEmpty());
        QVERIFY(voided);
        QVERIFY(sent->isUploaded);
    }

    // The payment's queue and the upload pass both send a tender: whichever comes second looks at
    // the record again, and one already at the backend is never POSTed again.
    void aTenderSentTwiceIsPostedOnce_data()
    {
        QTest::addColumn<bool>("together");
        QTest::newRow("while the first is out") << true;
        QTest::newRow("after the first was answered") << false;
    }

    void aTenderSentTwiceIsPostedOnce()
    {
        QFETCH(bool, together);
        PaymentsEnv env;
        env.standardMethods();
        env.basket(50);
        // The delay keeps the first POST unanswered long enough for the second call to fall into
        // that time.
        env.backend->setFault("/tenders", DevBackend::delayFault(150));
        TenderBloc& tenders = service<TenderBloc>();
        auto cash = awaitTask(tenders.createAndRetrieveTender("b-1", "tt-cash", 0, "Cash", 50.0));
        if (together) {
            // The first call is started and held while the second is awaited, so they overlap. The
            // first is awaited last, so that it does not outlive the test.
            auto first = tenders.insertTenderConveyan(cash);
            awaitTask(tenders.insertTenderConveyan(cash));
            awaitTask(std::move(first));
        } else {
            awaitTask(tenders.insertTenderConveyan(cash));
            awaitTask(tenders.insertTenderConveyan(cash));
        }
        QVERIFY(cash->isUploaded);
        QCOMPARE(env.requestsTo("/tenders"), QStringList({"POST"}));
    }

    // "Done" voids a card tender while its POST is still out: the answer to the POST marks nothing
    // sent, and the void follows it as an update.
    void aVoidWhileThePostIsOutFollowsIt()
    {
        PaymentsEnv env;
        env.standardMethods();
        env.method("PAX", 13);
        env.basket(50);
        const HeldReplyTimeouts heldReplies;
        env.backend->setFault("/tenders", DevBackend::delayFault(heldReplyMs));
        TenderBloc& tenders = service<TenderBloc>();
        auto card = awaitTask(tenders.createAndRetrieveTender("b-1", "tt-pax", 13, "PAX", 30.0));
        // The lambda holds its own reference to the tender, so the record lives until the queue
        // has sent it.
        PaymentWrites::instance().enqueue(
            QStringLiteral("tender"), [card] { return service<TenderBloc>().insertTenderConveyan(card); });
        // The POST is at the backend, its answer not yet back.
        QTRY_COMPARE(env.requestsTo("/tenders").size(), 1);
        QVERIFY(!card->isUploaded);
        // Falls between the POST and its answer. The answer was given to a tender not yet void, so
        // it may not set `isUploaded` for the record as it is now.
        awaitTask(settleCancelledTenders("b-1"));
        QVERIFY(card->deletedAt.isValid());
        QVERIFY(PaymentsEnv::waitForWrites());
        QTRY_VERIFY(card->isUploaded);
        QCOMPARE(env.requestsTo("/tenders"), QStringList({"POST", "PATCH"}));
        const auto& held = env.backend->records("/tenders");
        // The PATCH changed the record that the POST had made; there must be no second one.
        QCOMPARE(held.size(), std::size_t(1));
        const auto* deleted = held.front().if_contains("deleted_at");
        QVERIFY2(deleted && !deleted->is_null(), "the backend holds the card tender as paid");
    }

    // A stopped payment without a card approval has nothing to take back at start-up: this till's
    // open basket keeps its cash to be finished, and so does one another till is paying, which came
    // with the download; nothing is deleted here or at the backend.
    void startUpKeepsTheCashOfStoppedPayments()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto own = env.basket(50, "b-own");
        auto foreign = env.basket(40, "b-other");
        // The date and both marks make this basket look like one that came from the backend,
        // unlike `own`, which has none of them set here.
        foreign->createdAt = QDateTime::currentDateTime();
        foreign->isUploaded = foreign->isSynced = true;
        foreign->save();
        TenderBloc& tenders = service<TenderBloc>();
        awaitTask(tenders.createAndRetrieveTender("b-own", "tt-cash", 0, "Cash", 20.0));
        // Built by hand and put straight into the box, because a tender made through the service
        // would be this till's own.
        auto theirs = std::make_shared<Tender>(TenderFields {.guid = "t-other",
            .sguid = "s-1",
            .basketGuid = "b-other",
            .tenderTypeGuid = "tt-cash",
            .category = "0",
            .title = "Cash",
            .amount = 15.0});
        theirs->createdAt = QDateTime::currentDateTime();
        theirs->isUploaded = theirs->isSynced = true;
        env.box("tenderBox")->add(theirs);
        // No card approval stands on either: the cash stays paid on its basket, to be finished.
        QCOMPARE(QCoro::waitFor(settleInterruptedPayments()), 0);
        QCOMPARE(env.tenderList("b-own"), QStringLiteral("Cash 20.00"));
        QCOMPARE(env.tenderList("b-other"), QStringLiteral("Cash 15.00"));
        QVERIFY(PaymentsEnv::waitForWrites());
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 0);
    }

    // A parked sale taken back after the backend had it (dates set, tenders uploaded) and stopped
    // in its cash payment keeps that cash at start-up, as another device's basket does.
    void startUpKeepsTheCashOfARetrievedParkedSale()
    {
        PaymentsEnv env;
        env.standardMethods();
        // The till's installation guid is needed below and comes with the local configuration, so
        // that is created first.
        awaitTask(service<LocalConfigBloc>().createLocalConfig(std::make_shared<VLocalConfig>()));
        const QString here = LocalConfigBloc::installationGuid();
        QVERIFY(!here.isEmpty());
        auto parked = env.basket(50, "b-parked");
        auto other = env.basket(40, "b-other");
        // Both baskets get the same date and marks; the device is the one difference, so an equal
        // result shows that it plays no part.
        for (const auto& [basket, device] :
            {std::pair {parked, here}, std::pair {other, QStringLiteral("elsewhere")}}) {
            basket->deviceGuid = device;
            basket->createdAt = QDateTime::currentDateTime();
            basket->isUploaded = basket->isSynced = true;
            basket->save();
        }
        TenderBloc& tenders = service<TenderBloc>();
        for (const QString guid : {"b-parked", "b-other"}) {
            auto cash = awaitTask(tenders.createAndRetrieveTender(guid, "tt-cash", 0, "Cash", 20.0));
            // The tenders are marked as known to the backend too. Removing one would therefore
            // need a DELETE, and the check at the end would see it.
            cash->createdAt = QDateTime::currentDateTime();
            cash->isUploaded = cash->isSynced = true;
            cash->save();
        }
        QCOMPARE(QCoro::waitFor(settleInterruptedPayments()), 0);
        QCOMPARE(tenders.standingTendersOf("b-parked").size(), std::size_t(1));
        QCOMPARE(env.tenderList("b-other"), QStringLiteral("Cash 20.00"));
        QVERIFY(PaymentsEnv::waitForWrites());
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 0);
    }

    // Offline at start-up: the stopped payment's cash stays paid on the sale; once the backend is
    // back the upload pass owes it nothing, neither a DELETE nor a change.
    void aStoppedCashPaymentOfflineOwesNothingOnceBack()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(50);
        TenderBloc& tenders = service<TenderBloc>();
        auto cash = awaitTask(tenders.createAndRetrieveTender("b-1", "tt-cash", 0, "Cash", 30.0));
        // Sent while the backend can still be reached, so that a copy exists there which a wrong
        // clean-up would have to remove.
        awaitTask(tenders.insertTenderConveyan(cash));
        QVERIFY(cash->isUploaded);
        env.backend->setRefusingConnections(true);
        QStringList kept;
        // The result and the list both stay empty: nothing was taken back, and nothing had to be
        // kept for later.
        QCOMPARE(QCoro::waitFor(settleInterruptedPayments(&kept)), 0);
        QVERIFY(kept.isEmpty());
        QVERIFY(PaymentsEnv::waitForWrites());
        // The cash stays paid on the sale, here and at the backend: nothing is owed.
        QCOMPARE(tenders.standingTendersOf("b-1").size(), std::size_t(1));
        QVERIFY(!TenderBloc::owesRemoval(*cash));
        QCOMPARE(env.backend->records("/tenders").size(), std::size_t(1));

        env.backend->setRefusingConnections(false);
        // The temporary context lives until the end of the whole statement, which includes the
        // wait, so the reference holds for the full pass.
        awaitTask(CloudSyncUtility().syncAllData(*std::make_shared<DetachedScreenContext>()));
        QVERIFY(cash->isInBox());
        QCOMPARE(env.backend->records("/tenders").size(), std::size_t(1));
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 0);
        QCOMPARE(env.requestsTo("/tenders", "PATCH").size(), 0);
    }

    // The start-up clean-up takes an uploaded tender of a basket that stands for no money out of the
    // box's count, and owes its DELETE in the stored record: a till offline at start sends it with
    // its first upload pass once the backend is back.
    void aStartUpTenderRemovalIsOwedInTheStoredRecord()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(50);
        TenderBloc& tenders = service<TenderBloc>();
        // The amount of 0 is what makes this tender one that stands for no money and that the
        // clean-up takes.
        auto cash = awaitTask(tenders.createAndRetrieveTender("b-1", "tt-cash", 0, "Cash", 0.0));
        awaitTask(tenders.insertTenderConveyan(cash));
        QVERIFY(cash->isUploaded);
        env.backend->setRefusingConnections(true);
        QCoro::waitFor(removeInvalidTenders());
        QVERIFY(PaymentsEnv::waitForWrites());
        // The record has to stay in the box while the DELETE is owed, because it is the only trace
        // of that debt across a restart. It no longer stands on the basket, and without its upload
        // mark the next pass picks it up.
        QVERIFY(cash->isInBox());
        QVERIFY(TenderBloc::owesRemoval(*cash));
        QVERIFY(!cash->isUploaded);
        QVERIFY(tenders.standingTendersOf("b-1").empty());
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 0);

        env.backend->setRefusingConnections(false);
        awaitTask(CloudSyncUtility().syncAllData(*std::make_shared<DetachedScreenContext>()));
        // The record goes once the backend has confirmed, and a single DELETE was enough.
        QTRY_VERIFY(!cash->isInBox());
        QCOMPARE(env.backend->records("/tenders").size(), std::size_t(0));
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 1);
    }

    // A DELETE the backend applied and whose answer never came: the next one finds the tender gone
    // (404), which settles it; nothing is sent again after that.
    void aDeleteWhoseAnswerWasLostSettlesOnItsNotFound_data()
    {
        // The enum travels as an `int`, which needs no metatype declaration, and is cast back in
        // the test.
        QTest::addColumn<int>("fault");
        QTest::newRow("reply lost") << int(DevBackend::FaultKind::loseReply);
        QTest::newRow("504 after the apply") << int(DevBackend::FaultKind::gatewayTimeoutAfterApply);
    }
    void aDeleteWhoseAnswerWasLostSettlesOnItsNotFound()
    {
        QFETCH(int, fault);
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(50);
        TenderBloc& tenders = service<TenderBloc>();
        auto cash = awaitTask(tenders.createAndRetrieveTender("b-1", "tt-cash", 0, "Cash", 30.0));
        awaitTask(tenders.insertTenderConveyan(cash));
        QVERIFY(cash->isUploaded);
        // Marks the removal as owed before the DELETE is sent, so a lost answer leaves the debt in
        // the record.
        tenders.markRemoved(cash);
        DevBackend::Fault lost = DevBackend::fault(DevBackend::FaultKind(fault));
        // The fault hits one DELETE and nothing else, so the next attempt gets the backend's true
        // answer.
        lost.times = 1;
        lost.method = QByteArray("DELETE");
        env.backend->setFault("/tenders", lost);
        awaitTask(tenders.deleteTenderConveyan(cash));
        // The backend has already removed the tender although the till was never told.
        QCOMPARE(env.backend->records("/tenders").size(), std::size_t(0));

        // The first pass repeats the DELETE and gets the 404; the second must find nothing left to
        // do. That makes two DELETEs in all, the lost one and the one answered by 404.
        for (int pass = 0; pass < 2; ++pass)
            awaitTask(CloudSyncUtility().syncAllData(*std::make_shared<DetachedScreenContext>()));
        QTRY_VERIFY(!cash->isInBox());
        QCOMPARE(env.requestsTo("/tenders", "DELETE").size(), 2);
    }

    // A basket made on this till carries its device.
    void aBasketMadeHereCarriesItsDevice()
    {
        PaymentsEnv env;
        // The configuration has to exist before the basket is made, since the device guid comes
        // from it.
        awaitTask(service<LocalConfigBloc>().createLocalConfig(std::make_shared<VLocalConfig>()));
        DetachedScreenContext context;
        const auto basket = awaitTask(service<BasketBloc>().createBasket(context));
        QCOMPARE(basket->deviceGuid, std::optional<QString>(LocalConfigBloc::installationGuid()));
    }

    void aFailedSyncToDiskIsReported()
    {
        PaymentsEnv env;
        env.standardMethods();
        auto basket = env.basket(10);
        PaymentSession session(basket, figuresOf(*basket));
        // Replaces the final flush with one that fails. The records themselves were written by
        // then, so unlike a failed store write this does not take the payment back: the sale stays
        // completed and the cashier gets a warning.
        session.setFlush([] { throw StoreError(QStringLiteral("Box tenderbox did not reach the disk")); });
        const auto outcome = payRound(env, session, "Cash:10");
        QCOMPARE(outcome.result, PaymentSession::Result::completed);
        QVERIFY(outcome.notice);
        QCOMPARE(outcome.notice->title, QStringLiteral("Sale Not Saved to Disk"));
        QCOMPARE(basket->status, std::optional<qint64>(3));
    }

    void aCompletedSaleDoesNotWaitForTheBackend()
    {
        PaymentsEnv env;
        env.standardMethods();
        env.backend->setFault("/tenders", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        env.backend->setFault("/baskets", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        auto basket = env.basket(10);
        PaymentSession session(basket, figuresOf(*basket));
        QCOMPARE(payRound(env, session, "Cash:10").result, PaymentSession::Result::completed);
        // Complete while its writes still wait for the backend.
        QVERIFY(!PaymentWrites::instance().isIdle());
        // The sale is complete for the cashier while its tender is still unsent.
        QVERIFY(!env.tenders().front()->isUploaded);
        QVERIFY(PaymentsEnv::waitForWrites(10000));
        // Unanswered: still marked for the upload pass, the sale stays complete.
        QVERIFY(!env.tenders().front()->isUploaded);
        // Giving up on the backend changes the upload mark only; it must not reopen a sale that
        // has been paid.
        QCOMPARE(basket->status, std::optional<qint64>(3));
    }
};

// Supplies the application object and with it the event loop that the awaited tasks and timers run
// on. The class has `Q_OBJECT` in a .cpp file, so its generated .moc has to be included at the
// end.
QTEST_MAIN(TestPaymentSession)
#include "test_payment_session.moc"
