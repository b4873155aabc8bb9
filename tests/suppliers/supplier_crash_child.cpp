// A till that processes a stock receipt, for the supplier crash test: the real services on a store
// folder, against the backend named by TUVANE_BACKEND_URL.
//
//   supplier_crash_child STORE process   makes a document of two lines on a new store (once; a receipt,
//                                        or the type in TUVANE_SUPPLIER_TYPE), then
//                                        processes it ("done" at the end)
//   supplier_crash_child STORE check     prints the receipt's state ("state {json}"), runs the upload
//                                        pass until nothing is pending ("uploaded")
//
// TUVANE_HALT_AFTER stops it dead at a point of the processing; the test then kills it.

#include "app/app_fixture.h"
#include "app/upload_pass.h"
#include "blocs/screen_context.h"
#include "blocs/supplier_order_bloc.h"
#include "models/company.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <unistd.h>

namespace {

// Exits with code 3 after one "failed" line. _exit runs no destructors and flushes no stdio
// buffers, so the fflush before it is what gets the line out. Because it never returns, main can
// go on to use a value such as document right after checking it.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stdout, "failed %s\n", qPrintable(why));
    std::fflush(stdout);
    _exit(3);
}

// Flushes after each line, because stdout to a pipe is block buffered: without this the reading
// test would see nothing until the process ended, and a killed process would lose the lines
// altogether.
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The document type the test asks for (TUVANE_SUPPLIER_TYPE), a receipt by default.
qint64 documentType()
{
    // ok ends up false both when the variable is unset and when its text is not an integer, so
    // either case falls back to a receipt.
    bool ok = false;
    const qint64 type = qEnvironmentVariableIntValue("TUVANE_SUPPLIER_TYPE", &ok);
    return ok ? type : supplier_document::received;
}

// Finds the document by type in the store, not by a remembered guid, so a later check run needs
// the same TUVANE_SUPPLIER_TYPE as the process run. Null when none is held; the first one when
// there are several.
std::shared_ptr<SupplierOrder> receipt()
{
    const auto held = service<SupplierOrderBloc>().documentsOfTypes({documentType()});
    return held.empty() ? nullptr : held.front();
}

// Seeds the signed-in company, site and user and both products before asking the service for a
// document, since the lines refer to the products by guid. main calls it only when receipt() finds
// nothing, so a second process run on the same folder goes on with the document already there.
void makeReceipt(Store& store)
{
    store.box(QStringLiteral("companyBox"))
        ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .name = "Harbour", .isSignedIn = true}));
    store.box(QStringLiteral("siteBox"))
        ->add(std::make_shared<Site>(
            SiteFields {.guid = "s-1", .cguid = "c-1", .name = "Main Road", .isSignedIn = true}));
    auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
    user->technician = true;
    store.box(QStringLiteral("userBox"))->add(user);
    for (const char* guid : {"p0", "p1"})
        store.box(QStringLiteral("productBox"))
            ->add(std::make_shared<Product>(ProductFields {.guid = QString::fromLatin1(guid),
                .name = "x",
                .live = "1",
                .cost = 2.0,
                .vat = 15,
                .type = 1,
                .isPhysical = 1}));
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    std::shared_ptr<SupplierOrder> document;
    switch (documentType()) {
    case supplier_document::order:
        document = awaitTask(documents.createSupplierOrder(nullptr));
        break;
    case supplier_document::return_:
        document = awaitTask(documents.createSupplierReturn(nullptr));
        break;
    case supplier_document::transfer:
        document = awaitTask(documents.createStockTransfer(nullptr));
        break;
    default:
        document = awaitTask(documents.createSupplierInvoice(nullptr));
        break;
    }
    awaitTask(documents.createStockOrderLine(document, QStringLiteral("p0")));
    awaitTask(documents.createStockOrderLine(document, QStringLiteral("p1")));
    // Flushed while still in the setup, before main announces "ready" and starts the processing
    // that may be halted.
    store.flush();
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the argument check because QApplication removes the options it knows from argc
    // and argv; the count and positions used below are what is left.
    QApplication app(argc, argv);
    if (argc < 3)
        fail(QStringLiteral("usage"));
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
    setRequestTimeouts({std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)});
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    // The order matters from here to the first service lookup: the store is opened, its boxes are
    // opened, it becomes the local store, and the registry is filled and made current. Both the
    // store and the registry are locals handed on by raw pointer, so they must stay in main's
    // scope until it ends.
    auto store = Store::open(folder, recordRegistry());
    awaitTask(openBoxes(*store, recordBoxNames()));
    setLocalStore(store.get());
    ServiceRegistry services;
    registerServices(services);
    ServiceRegistry::setCurrent(&services);
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();

    if (mode == QLatin1String("process")) {
        if (!receipt())
            makeReceipt(*store);
        const auto document = receipt();
        // Printed before processing begins, so the test has the guid even if the run is halted
        // later.
        say(QStringLiteral("ready ") + document->guid.value_or(QString()));
        const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(documents.linesOf(*document));
        // The totals are worked out from the lines beforehand and captured by value, so the update
        // callback does not depend on when completeDocument runs it. A transfer differs from the
        // other types only in its receiving site, s-2 instead of s-1.
        awaitTask(documents.completeDocument(document, true, [&documents, document, totals]() {
            return documents.updateSupplierOrder(QStringLiteral("n"), QStringLiteral("INV-7"), 1,
                QStringLiteral("sup-1"), document, money::amount(totals.exclCents), money::amount(totals.vatCents),
                {.date = QDateTime::currentDateTime(),
                    .sendingLocationGuid = QStringLiteral("s-1"),
                    .receivingLocationGuid
                    = documentType() == supplier_document::transfer ? QStringLiteral("s-2") : QStringLiteral("s-1")});
        }));
        say(QStringLiteral("done"));
        return 0;
    }
    // Runs the event loop for 50 ms, so that work queued during start-up gets a turn before the
    // state is read.
    QTest::qWait(50);
    auto document = receipt();
    if (!document)
        fail(QStringLiteral("no receipt"));
    // Captures by reference and reads the document on each call, so the same lambda gives the
    // state before and after the upload. A missing status is printed as -1.
    const auto state = [&] {
        return QJsonObject {{QStringLiteral("guid"), document->guid.value_or(QString())},
            {QStringLiteral("status"), int(document->status.value_or(-1))},
            {QStringLiteral("state"), int(SupplierOrderBloc::stateOf(*document))}};
    };
    say(QStringLiteral("state ") + QString::fromUtf8(QJsonDocument(state()).toJson(QJsonDocument::Compact)));
    // Runs no pass if the document is not pending, and at most 20 otherwise. The 500 ms wait comes
    // before every pass but the first, so the waits add up to 9.5 s at most, plus the time of the
    // passes themselves.
    for (int pass = 0; pass < 20 && SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::pending; ++pass) {
        if (pass)
            QTest::qWait(500);
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    }
    // The loop also ends when its 20 passes are used up, so the state has to be tested once more
    // to tell that from success.
    if (SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::pending)
        fail(QStringLiteral("the upload pass left the receipt pending"));
    say(QStringLiteral("after ") + QString::fromUtf8(QJsonDocument(state()).toJson(QJsonDocument::Compact)));
    say(QStringLiteral("uploaded"));
    return 0;
}
