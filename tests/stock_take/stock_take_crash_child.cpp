// A till that completes a stock take, for the stock-take crash test: the real services on a store
// folder, against the backend named by TUVANE_BACKEND_URL.
//
//   stock_take_crash_child STORE complete   makes the catalogue and a counted take on a new store
//                                           (once), then completes it ("done" at the end)
//   stock_take_crash_child STORE check      prints what the store holds ("state {json}"), runs the
//                                           upload pass until nothing is unsent ("uploaded")
//
// TUVANE_HALT_AFTER stops it dead at a point of the completion; the test then kills it.

#include "app/app_fixture.h"
#include "app/upload_pass.h"
#include "blocs/screen_context.h"
#include "blocs/stock_take_bloc.h"
#include "models/company.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stdout, "failed %s\n", qPrintable(why));
    std::fflush(stdout);
    _exit(3);
}

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Six products; five are counted, the last is left uncounted.
constexpr int kProducts = 6;

// Products besides those, never counted (TUVANE_UNCOUNTED_PRODUCTS): a take as long as a shop's.
int uncountedProducts()
{
    return qEnvironmentVariableIntValue("TUVANE_UNCOUNTED_PRODUCTS");
}

void makeTake(Store& store)
{
    store.box(QStringLiteral("companyBox"))
        ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .name = "Harbour", .isSignedIn = true}));
    store.box(QStringLiteral("siteBox"))
        ->add(std::make_shared<Site>(
            SiteFields {.guid = "s-1", .cguid = "c-1", .name = "Main Road", .isSignedIn = true}));
    auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
    user->technician = true;
    store.box(QStringLiteral("userBox"))->add(user);
    for (int i = 0; i < kProducts; ++i) {
        const QString guid = QStringLiteral("p%1").arg(i);
        store.box(QStringLiteral("productBox"))
            ->add(std::make_shared<Product>(ProductFields {
                .guid = guid, .name = guid, .live = "1", .sku = guid.toUpper(), .type = 1, .isPhysical = 1}));
        auto onhand
            = std::make_shared<Onhand>(OnhandFields {.sguid = "s-1", .productGuid = guid, .onhandQty = 10.0 + i});
        onhand->isUploaded = true;
        onhand->isSynced = true;
        store.box(QStringLiteral("onhandBox"))->add(onhand);
    }
    std::vector<std::shared_ptr<Record>> more;
    for (int i = 0; i < uncountedProducts(); ++i) {
        const QString guid = QStringLiteral("u%1").arg(i);
        auto product = std::make_shared<Product>(
            ProductFields {.guid = guid, .name = guid, .live = "1", .sku = guid.toUpper(), .type = 1, .isPhysical = 1});
        // The backend's catalogue, as a download leaves it: nothing of it is the upload pass's.
        product->isUploaded = true;
        product->isSynced = true;
        more.push_back(std::move(product));
    }
    if (!more.empty())
        store.box(QStringLiteral("productBox"))->addAll(more);
    StockTakeBloc& takes = service<StockTakeBloc>();
    if (!awaitTask(takes.createFullStockTake()))
        fail(QStringLiteral("no take"));
    const auto take = takes.takeInProgress();
    for (int i = 0; i + 1 < kProducts; ++i)
        awaitTask(
            takes.updateStockTakeLine(take, takes.lineOfProduct(*take, QStringLiteral("p%1").arg(i)), double(i * 2)));
    // One of the first product sold while counting, as the on-hand download brings it.
    for (const auto& onhand : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>()) {
        if (onhand->productGuid == QLatin1String("p0")) {
            onhand->onhandQty = 9.0;
            onhand->save();
        }
    }
    store.flush();
}

QJsonObject dump(Store& store)
{
    StockTakeBloc& takes = service<StockTakeBloc>();
    QJsonArray list;
    for (const auto& take : takes.takes()) {
        QJsonObject t;
        t[QStringLiteral("guid")] = take->guid.value_or(QString());
        t[QStringLiteral("status")] = take->status.value_or(-1);
        t[QStringLiteral("expected")] = take->expected.value_or(-1);
        t[QStringLiteral("actual")] = take->actual.value_or(-1);
        t[QStringLiteral("difference")] = take->difference.value_or(-1);
        t[QStringLiteral("uploaded")] = take->isUploaded;
        QJsonArray lines;
        for (const auto& line : takes.linesOf(*take)) {
            QJsonObject l;
            l[QStringLiteral("guid")] = line->guid.value_or(QString());
            l[QStringLiteral("product")] = line->productGuid.value_or(QString());
            l[QStringLiteral("counted")] = line->counted;
            l[QStringLiteral("actual")] = line->actual.value_or(-1);
            l[QStringLiteral("expected")] = line->expected.value_or(-1);
            l[QStringLiteral("difference")] = line->difference.value_or(-1);
            lines.append(l);
        }
        t[QStringLiteral("lines")] = lines;
        list.append(t);
    }
    QJsonObject onhand;
    for (const auto& record : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>())
        onhand[record->productGuid.value_or(QString())] = record->onhandQty.value_or(-1);
    return {{QStringLiteral("takes"), list}, {QStringLiteral("onhand"), onhand}};
}

bool unsent()
{
    StockTakeBloc& takes = service<StockTakeBloc>();
    for (const auto& take : takes.takes()) {
        if (takes.isUnsentCompleteTake(*take))
            return true;
        for (const auto& line : takes.linesOf(*take)) {
            if (takes.isUnsentLineOfCompleteTake(*line))
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        fail(QStringLiteral("usage"));
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
    // A write in doubt is held back a few request timeouts before it is tried again.
    setRequestTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)});
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    auto store = Store::open(folder, recordRegistry());
    awaitTask(openBoxes(*store, recordBoxNames()));
    setLocalStore(store.get());
    ServiceRegistry services;
    registerServices(services);
    ServiceRegistry::setCurrent(&services);
    StockTakeBloc& takes = service<StockTakeBloc>();

    if (mode == QLatin1String("complete")) {
        if (takes.takes().empty())
            makeTake(*store);
        say(QStringLiteral("ready"));
        const auto take = takes.takeInProgress();
        if (!take)
            fail(QStringLiteral("no take in progress"));
        const StockTakeCompletion done = awaitTask(takes.completeStockTake(take));
        say(done.completedLocally ? QStringLiteral("done") : QStringLiteral("failed completion"));
        return 0;
    }
    // A fresh start: whatever the last run left half done is finished first.
    QTest::qWait(50);
    for (const QString& done : takes.recoveryReport())
        say(QStringLiteral("recovery ") + done);
    say(QStringLiteral("state ") + QString::fromUtf8(QJsonDocument(dump(*store)).toJson(QJsonDocument::Compact)));
    for (int pass = 0; pass < 20 && unsent(); ++pass) {
        if (pass)
            QTest::qWait(500);
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    }
    if (unsent())
        fail(QStringLiteral("the upload pass left the take unsent"));
    say(QStringLiteral("uploaded"));
    return 0;
}
