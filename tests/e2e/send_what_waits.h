#pragma once

#include "e2e_fixture.h"

#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"

#include <QElapsedTimer>
#include <QtTest>

namespace e2e {

// A balance still owed lives beside the boxes, so the unsent records do not count it.
using ::balancesStillOwed;

// The network back and no faults: upload passes until nothing waits. A write whose answer was lost
// is held back two request timeouts before it goes again, so the passes go on a second apart, as the till's
// own follow each other, until a few timeouts have gone by with nothing more sent. The wait counts
// from the last pass that settled something: a long pass (a year's records, a slow backend) is not
// a reason to give up on what its own timeouts left for the next one.
//
// Once no late answer is out, the stand-in has applied every write it ever will: a write that a stop
// or a lost reply left unanswered can no longer land twice, and the till holds it back only for two
// of its request timeouts (three after a stop). The passes here run with a shorter one than the tests' own, so
// that such a hold lasts a few seconds, not ten; the give-up keeps the tests' timeout. The balances
// time their doubts and holds from when they were taken, with the timeout of then: their clock
// stands on by what the shorter timeout takes off three, so that one taken before the passes ends as
// if taken with the shorter timeout, and one taken during them is held its whole time. A service
// not made yet holds none, and is not made by asking.
inline void sendWhatWaits(SaleWorld& world)
{
    world.backend->setRefusingConnections(false);
    world.backend->clearFaults();
    struct Timeouts
    {
        const RequestTimeouts own = requestTimeouts();
        ~Timeouts()
        {
            setRequestTimeouts(own);
            if (ServiceRegistry::current().isCreated<CommunityBloc>())
                service<CommunityBloc>().setClock({});
        }
    } timeouts;
    const qint64 giveUpMs = 4 * qint64(timeouts.own.other.count());
    const std::chrono::milliseconds shorter = std::min(timeouts.own.other, std::chrono::milliseconds(2000));
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qint64 leftBefore = -1;
    while (true) {
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 15000);
        if (world.backend->pendingLateAnswers() == 0) {
            setRequestTimeouts({.health = timeouts.own.health, .other = shorter, .report = timeouts.own.report});
            if (ServiceRegistry::current().isCreated<CommunityBloc>()) {
                const qint64 ahead = 3 * qint64((timeouts.own.other - shorter).count());
                service<CommunityBloc>().setClock([ahead] { return QDateTime::currentMSecsSinceEpoch() + ahead; });
            }
        }
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        // A balance's write whose answer came after the shorter timeout (a busy machine) is held
        // one timeout before a read settles it: counted, so that the passes wait for it.
        const qint64 left = qint64(unsentRecordCount()) + writeJournal().count() + balancesStillOwed();
        if (left == 0 && PaymentWrites::instance().isIdle())
            break;
        if (leftBefore < 0 || left < leftBefore) {
            leftBefore = left;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > giveUpMs) {
            break;
        }
        QTest::qWait(1000);
    }
    waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 15000);
}

} // namespace e2e
