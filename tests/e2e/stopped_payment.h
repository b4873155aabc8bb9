#pragma once

#include "e2e_fixture.h"

#include "blocs/tender_bloc.h"
#include "rules/payment_money.h"
#include "support/person.h"

#include <QStringList>
#include <QtTest>

namespace e2e {

// The sale a till stopped dead in the middle of paying: cash 5.00 taken, then a card approval of
// 10.00 stored, both held by the stand-in, and the sale not completed.
struct StoppedPayment
{
    QString basketGuid;
    qsizetype lineCount = 0;
    QString rrn; // the card approval's
};

// An espresso scanned, cash 5 and card 10 paid through the payment screen's buttons, then the till
// stopped dead. Empty guid when a step did not come.
inline StoppedPayment payCashAndCardThenStopDead(SaleWorld& world)
{
    StoppedPayment stopped;
    if (!world.scan(QString::fromLatin1(kEspressoBarcode)))
        return {};
    const QString basketGuid = world.basket()->guid.value_or(QString());
    stopped.lineCount = qsizetype(world.lines().size());
    TillPaymentScreen* payment = world.openPayment();
    if (!payment || !SaleWorld::choose(payment, {{"Cash", "5"}}) || !person::click(payment->mainButton()))
        return {};
    if (!waitUntil(
            [&] { return payment->session().totalPaidCents() == 500 && !payment->session().isLoading(); }, 10000))
        return {};
    if (!SaleWorld::choose(payment, {{"PAX", "10"}}) || !person::click(payment->mainButton()))
        return {};
    if (!waitUntil(
            [&] { return payment->session().totalPaidCents() == 1500 && !payment->session().isLoading(); }, 10000))
        return {};
    stopped.rrn = CardSim::field(world.card().receivedOf(CardSim::Kind::auth)[0].xml, QStringLiteral("RRN"));
    if (!waitUntil([&] { return world.held(basketGuid).tenders == 2 && PaymentWrites::instance().isIdle(); }, 10000))
        return {};
    world.stopDead();
    stopped.basketGuid = basketGuid;
    return stopped;
}

// The basket's tenders on this till, sorted, as "Cash 5.00" or "PAX 10.00 void".
inline QStringList tendersHereOf(const QString& basketGuid)
{
    QStringList here;
    for (const auto& tender : service<TenderBloc>().tendersOf(basketGuid))
        here << tender->title.value_or(QString()) + QLatin1Char(' ') + money::text(money::cents(tender->amount))
                + (tender->deletedAt.isValid() ? QStringLiteral(" void") : QString());
    here.sort();
    return here;
}

// The requests of that method the stand-in took that name the guid, in their path, query or body.
inline int requestsNaming(SaleWorld& world, const char* method, const QString& guid)
{
    int count = 0;
    for (const auto& recorded : world.backend->requests()) {
        if (recorded.request.method == method
            && (recorded.request.target.contains(guid.toUtf8()) || recorded.request.body.contains(guid.toUtf8())))
            ++count;
    }
    return count;
}

// After the start that settled it: the stopped sale is on the till with its line and its cash,
// the card void, and the payment screen asks only for the rest. The caller checks
// QTest::currentTestFailed() after it.
inline void verifyTheStoppedSaleIsOnTheTill(SaleWorld& world, const StoppedPayment& stopped)
{
    QVERIFY(world.basket());
    QCOMPARE(world.basket()->guid.value_or(QString()), stopped.basketGuid);
    QCOMPARE(qsizetype(world.lines().size()), stopped.lineCount);
    QCOMPARE(tendersHereOf(stopped.basketGuid), QStringList({"Cash 5.00", "PAX 10.00 void"}));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QCOMPARE(payment->session().totalPaidCents(), 500);
    world.closeModals();
}

} // namespace e2e
