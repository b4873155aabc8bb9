// A till that completes a cash-up, for the crash test: the service tree on a store folder, against
// the backend named by TUVANE_BACKEND_URL.
//
//   cashup_crash_child STORE complete   seeds a site, a user, two payment methods and a sale on a
//                                       new store, counts a store cash-up and completes it ("done")
//   cashup_crash_child STORE upload     the upload pass of the cash-ups and their lines ("done")
//   cashup_crash_child STORE refresh    seeds as above, counts 75.00 in cash and puts the cash-up
//                                       under review, takes a cash sale of 30 and refreshes ("done")
//   cashup_crash_child STORE review     prints the cash-up under review: "period covers new sale"
//                                       or not, then "line <method> <declared> <calculated>"
//
// TUVANE_HALT_AFTER stops it dead at a point of the completion; the test then kills it.

#include "app/service_tree.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "support/record_store.h"
#include "sync/cloud_sync_utility.h"

#include <QApplication>
#include <cstdio>

namespace {

void say(const char* line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

void seed(Store& store)
{
    store.box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main", .isSignedIn = true}));
    store.box("userBox")->add(std::make_shared<User>(
        UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .live = true, .isSignedIn = true}));
    store.box("tenderTypeBox")
        ->add(std::make_shared<TenderType>(
            TenderTypeFields {.guid = "tt-cash", .name = "Cash", .category = 0, .index = 0}));
    store.box("tenderTypeBox")
        ->add(std::make_shared<TenderType>(
            TenderTypeFields {.guid = "tt-card", .name = "Card", .category = 1, .index = 1}));
    store.box("basketBox")
        ->add(std::make_shared<Basket>(BasketFields {.guid = "b-1", .status = 3, .cashierGuid = "u-1"}));
    for (const auto& [guid, type, amount] :
        {std::tuple {"t-1", "tt-cash", 80.0}, std::tuple {"t-2", "tt-card", 40.0}}) {
        auto tender = std::make_shared<Tender>(TenderFields {.guid = QString::fromLatin1(guid),
            .basketGuid = "b-1",
            .tenderTypeGuid = QString::fromLatin1(type),
            .amount = amount});
        tender->updatedAt = QDateTime::currentDateTime().addSecs(-60);
        tender->isUploaded = true;
        tender->isSynced = true;
        store.box("tenderBox")->add(tender);
    }
}

QCoro::Task<void> complete()
{
    CashUpBloc& cashUps = service<CashUpBloc>();
    const CashUpStart start = co_await cashUps.createCashUpBoilerplate(QStringLiteral("u-1"), 0);
    if (!start.cashUp) {
        say("failed start");
        co_return;
    }
    co_await cashUps.populateCashUpValues(start.cashUp, 75.0);
    start.cashUp->step = 2;
    start.cashUp->save();
    co_await cashUps.completeCashUp(start.cashUp);
}

// The cash-up is started a minute ago; the sale after it, and the refresh now.
QCoro::Task<void> refresh(Store& store)
{
    const QDateTime started = QDateTime::currentDateTime().addSecs(-60);
    CashUpBloc::setClock([started] { return started; });
    CashUpBloc& cashUps = service<CashUpBloc>();
    const CashUpStart start = co_await cashUps.createCashUpBoilerplate(QStringLiteral("u-1"), 0);
    if (!start.cashUp) {
        say("failed start");
        co_return;
    }
    co_await cashUps.populateCashUpValues(start.cashUp, 75.0);
    start.cashUp->step = 2;
    start.cashUp->save();
    store.box("basketBox")
        ->add(std::make_shared<Basket>(BasketFields {.guid = "b-2", .status = 3, .cashierGuid = "u-1"}));
    auto tender = std::make_shared<Tender>(
        TenderFields {.guid = "t-3", .basketGuid = "b-2", .tenderTypeGuid = "tt-cash", .amount = 30.0});
    tender->updatedAt = started.addSecs(30);
    tender->createdAt = started.addSecs(30);
    store.box("tenderBox")->add(tender);
    CashUpBloc::setClock(nullptr);
    co_await cashUps.refreshCashUp(start.cashUp);
}

void review()
{
    const auto cashUp = service<CashUpBloc>().firstAtStep(2);
    if (!cashUp) {
        say("no review");
        return;
    }
    const bool covers = cashUp->createdAt.isValid() && cashUp->createdAt >= QDateTime::currentDateTime().addSecs(-50);
    say(covers ? "period covers new sale" : "period before new sale");
    for (const auto& line : service<CashUpBloc>().linesOf(cashUp->guid)) {
        const QByteArray text = QStringLiteral("line %1 %2 %3")
                                    .arg(line->tenderName.value_or(QString()))
                                    .arg(line->declared.value_or(0), 0, 'f', 2)
                                    .arg(line->calculated.value_or(0), 0, 'f', 2)
                                    .toUtf8();
        say(text.constData());
    }
}

QCoro::Task<void> upload()
{
    DetachedScreenContext context;
    CloudSyncUtility sync;
    QStringList uploaders;
    uploaders << QStringLiteral("uploadCashUpData") << QStringLiteral("uploadCashUpLinesData");
    co_await sync.runUploaders(uploaders, context);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        say("failed usage");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    auto store = openRecordStore(folder);
    ServiceRegistry services;
    registerServices(services);
    ServiceRegistry::setCurrent(&services);
    if (mode == QLatin1String("complete")) {
        seed(*store);
        await(complete());
    } else if (mode == QLatin1String("refresh")) {
        seed(*store);
        await(refresh(*store));
    } else if (mode == QLatin1String("review")) {
        review();
    } else {
        await(upload());
    }
    say("done");
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
    return 0;
}
