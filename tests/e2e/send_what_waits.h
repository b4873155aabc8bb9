#pragma once

#include "e2e_fixture.h"

#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "resources/utils/backend/write_journal.h"
#include "resources/utils/backend/write_through.h"

#include <QElapsedTimer>
#include <QtTest>

namespace e2e {

// The network back and no faults: upload passes until nothing waits. A write whose answer was lost
// waits one request timeout before it goes again, so the passes go on a second apart, as the till's
// own follow each other, for a few timeouts at most.
inline void sendWhatWaits(SaleWorld& world)
{
    world.backend->setRefusingConnections(false);
    world.backend->clearFaults();
    QElapsedTimer waited;
    waited.start();
    while (true) {
        waitUntil([] { return PaymentWrites::instance().isIdle(); }, 15000);
        waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 15000);
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        if ((unsentRecordCount() == 0 && writeJournal().count() == 0 && PaymentWrites::instance().isIdle())
            || waited.elapsed() > 4 * qint64(requestTimeouts().other.count()))
            break;
        QTest::qWait(1000);
    }
    waitUntil([&] { return world.backend->pendingLateAnswers() == 0; }, 15000);
}

} // namespace e2e
