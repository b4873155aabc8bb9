/*
 * Answers the bars' questions from the local store and starts upload steps, connection checks and
 * the main screen for them. Those three actions go through replaceable functions, each held in a
 * function-local static: a setter swaps the function, and the matching action looks it up at the
 * moment of the call. A box that is closed or cannot be reached is turned into a null pointer
 * first, from which each reader falls back to its default.
 */
#include "app/bar_services.h"

#include "app/app_connection_context.h"
#include "app/main_screen.h"
#include "app/root_stack.h"
#include "backend/http_utility.h"
#include "blocs/bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/permission_checks.h"
#include "components/v_screen_context.h"
#include "models/v_local_config.h"
#include "store/box.h"
#include "store/store.h"
#include "sync/cloud_sync_utility.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBar, "tuvane.bar")

namespace {

struct StepName
{
    UploadStep step;
    const char* name;
};

// Maps each step to the uploader name the pass is given. The names cannot be derived from the
// enumerators (supplierDocuments is "uploadSupplierOrderData"), and a new step needs a row here,
// or passUploadRunner would hand the pass an empty name.
constexpr StepName kStepNames[] = {
    {UploadStep::products, "uploadProductData"},
    {UploadStep::composites, "uploadCompositeData"},
    {UploadStep::variantJoins, "uploadVariantJoinData"},
    {UploadStep::productTagJoins, "uploadProductTagJoinData"},
    {UploadStep::attributes, "uploadAttributeData"},
    {UploadStep::attributeLines, "uploadAttributeLinesData"},
    {UploadStep::categories, "uploadCategoryData"},
    {UploadStep::brands, "uploadBrandData"},
    {UploadStep::productTags, "uploadProductTagData"},
    {UploadStep::basketLines, "uploadBasketLinesData"},
    {UploadStep::baskets, "uploadBasketData"},
    {UploadStep::tenders, "uploadTenderData"},
    {UploadStep::basketTendersAndLines, "uploadBasketTendersAndLinesData"},
    {UploadStep::cashUps, "uploadCashUpData"},
    {UploadStep::cashUpLines, "uploadCashUpLinesData"},
    {UploadStep::communities, "uploadCommunityData"},
    {UploadStep::saf, "uploadSAFData"},
    {UploadStep::stockTakes, "uploadStockTakeData"},
    {UploadStep::stockTakeLines, "uploadStockTakeLinesData"},
    {UploadStep::supplierDocuments, "uploadSupplierOrderData"},
};

// Null stands both for a box that is not open and for a store that throws, so callers have one
// case to handle.
Box* openBoxOrNull(const QString& name)
{
    try {
        Store& store = localStore();
        return store.isBoxOpen(name) ? store.box(name) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<VLocalConfig> localConfig()
{
    Box* box = openBoxOrNull(QStringLiteral("localConfigBox"));
    if (!box)
        return nullptr;
    const auto configs = box->valuesAs<VLocalConfig>();
    // Only the first record counts; an empty box gives null, the same as a closed one.
    return configs.empty() ? nullptr : configs.front();
}

// The upload pass's own step of that name.
QCoro::Task<void> passUploadRunner(UploadStep step, std::shared_ptr<ScreenContext> context)
{
    // The context is dereferenced below, so a missing one is replaced by a detached one.
    if (!context)
        context = std::make_shared<DetachedScreenContext>();
    // Lives in the coroutine's frame, and so until the awaited step has ended.
    CloudSyncUtility pass;
    // This step is called directly as a method; the others go by name in a list of one, so that
    // UploadStep::brands runs {"uploadBrandData"}.
    if (step == UploadStep::basketTendersAndLines) {
        co_await pass.uploadBasketTendersAndLinesData(*context);
        co_return;
    }
    const QStringList uploaders {uploadStepName(step)};
    co_await pass.runUploaders(uploaders, *context);
}

BarServices::UploadRunner& uploadRunner()
{
    // Returned by reference, so that setUploadRunner can assign through it.
    static BarServices::UploadRunner runner = passUploadRunner;
    return runner;
}

QCoro::Task<void> defaultConnectionChecker(QWidget* screen)
{
    auto context = std::make_shared<AppConnectionContext>(VScreenContext::of(screen));
    co_await HttpUtility::checkConnection(context);
}

BarServices::ConnectionChecker& connectionChecker()
{
    static BarServices::ConnectionChecker checker = defaultConnectionChecker;
    return checker;
}

BarServices::MainScreenOpener& mainScreenOpener()
{
    // Starts empty, unlike the other two: openMainScreen takes an empty opener to mean the root
    // stack.
    static BarServices::MainScreenOpener opener;
    return opener;
}

} // namespace

QString uploadStepName(UploadStep step)
{
    for (const StepName& row : kStepNames) {
        if (row.step == step)
            return QString::fromLatin1(row.name);
    }
    return {};
}

namespace BarServices {

bool isOnline()
{
    const auto config = localConfig();
    // Null also covers a box that is not open, so the answer is online then too.
    return config ? config->isOnline : true;
}

bool hasPermission(QObject* screen, const QString& name, std::function<void()> rebuild)
{
    return checkPermissionUpdateLive(screen, name, std::move(rebuild));
}

bool cardTerminalConfigured()
{
    // Settings that cannot be read are logged and count as not configured, so the exception stops
    // here.
    try {
        return checkVUVEZIntegration();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error reading the card-terminal settings: "), error);
        return false;
    }
}

void watchBoxes(QObject* receiver, const QStringList& boxNames, std::function<void()> onChange)
{
    for (const QString& name : boxNames) {
        // Boxes are looked up once, at this call: one opened later is not picked up. Each open box
        // gets its own connection and copy of `onChange`, and `receiver` as context ends the
        // connection when it is destroyed.
        if (Box* box = openBoxOrNull(name))
            QObject::connect(box, &Box::changed, receiver, onChange);
    }
}

void watchOnline(QObject* receiver, std::function<void()> onChange)
{
    watchBoxes(receiver, {QStringLiteral("localConfigBox")}, std::move(onChange));
}

QCoro::Task<void> runUploadStep(UploadStep step, std::shared_ptr<ScreenContext> context)
{
    // A copy, because the runner may be replaced while this coroutine is suspended, and a
    // coroutine lambda goes on reading its captures from the function object it was called on.
    const UploadRunner runner = uploadRunner();
    co_await runner(step, std::move(context));
}

void setUploadRunner(UploadRunner runner)
{
    // An empty function restores the default, so runUploadStep does not meet an empty
    // std::function, whose call would throw.
    uploadRunner() = runner ? std::move(runner) : UploadRunner(passUploadRunner);
}

QCoro::Task<void> checkConnection(QWidget* screen)
{
    // Copied for the same reason as the upload runner: it has to last through the wait.
    const ConnectionChecker checker = connectionChecker();
    co_await checker(screen);
}

void setConnectionChecker(ConnectionChecker checker)
{
    connectionChecker() = checker ? std::move(checker) : ConnectionChecker(defaultConnectionChecker);
}

void openMainScreen(int initialIndex)
{
    if (const MainScreenOpener& opener = mainScreenOpener()) {
        opener(initialIndex);
        return;
    }
    // The cast also gives null when there is no root at all; either way the call then ends in a
    // debug message only.
    if (auto* stack = dynamic_cast<RootStack*>(RootRoutes::current())) {
        stack->pushScreen(new MainScreen(initialIndex), QStringLiteral("/home"));
        return;
    }
    qCDebug(lcBar).noquote() << QStringLiteral("No root stack to open the main screen at %1").arg(initialIndex);
}

void setMainScreenOpener(MainScreenOpener opener)
{
    // Taken as it is: an empty opener brings back the push on the root stack.
    mainScreenOpener() = std::move(opener);
}

} // namespace BarServices
