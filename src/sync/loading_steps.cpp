/*
 * Turns a fixed table of loading steps into a list of steps that a caller can run. The list keeps
 * the order of the table, and building it downloads nothing: a step gets a function that takes the
 * screen context and the retrieval object when it is run. The name of a step is looked up in the
 * given tables while the list is built, and its kind decides which retrieval call the function
 * makes. A step and the download behind it are therefore tied by text alone.
 */
#include "sync/sync_rows.h"

#include "backend/detached_task.h"
#include "backend/sync_log.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "models/company.h"
#include "models/user.h"
#include "sync/retrieval_utility.h"

namespace {

// What a step needs: a download of the dispatcher, an upsert member, or the change pass of a
// download called directly.
struct StepDefinition
{
    // Carried along for the caller and the log; the order of the steps comes from the place of the
    // row in the table, not from this number.
    int number;
    const char* label;
    // Decides two things: the table searched for the name (downloads for dispatch and direct,
    // upserts for the other two) and the call made when the step runs.
    enum class Kind { dispatch, direct, upsert, images } kind;
    // Has to match the name of a row in the sync tables. A mismatch still compiles and shows up as
    // a missing step when the list is built.
    const char* name;
    bool cardTerminalOnly = false;
};

// clang-format off
constexpr StepDefinition kLoadingSteps[] = {
    {1, "permissions", StepDefinition::Kind::upsert, "fetchUpsertRoles"},
    {2, "permissions", StepDefinition::Kind::upsert, "fetchUpsertPermissions"},
    {3, "permissions", StepDefinition::Kind::upsert, "fetchUpsertUserPermissions"},
    {4, "permissions", StepDefinition::Kind::upsert, "fetchUpsertManagerActions"},
    {5, "users", StepDefinition::Kind::dispatch, "user"},
    {6, "categories", StepDefinition::Kind::dispatch, "category"},
    {7, "brands", StepDefinition::Kind::dispatch, "brand"},
    {8, "products", StepDefinition::Kind::dispatch, "product"},
    {9, "variant joins", StepDefinition::Kind::dispatch, "variantJoin"},
    {10, "attributes", StepDefinition::Kind::dispatch, "attribute"},
    {11, "attribute lines", StepDefinition::Kind::dispatch, "attributeLine"},
    {12, "tender types", StepDefinition::Kind::dispatch, "tenderType"},
    {13, "product tags", StepDefinition::Kind::dispatch, "productTag"},
    {14, "communities", StepDefinition::Kind::dispatch, "community"},
    {15, "baskets", StepDefinition::Kind::dispatch, "basket"},
    {16, "onhand data", StepDefinition::Kind::direct, "onhand"},
    {17, "barcodes", StepDefinition::Kind::upsert, "fetchUpsertBarcodes"},
    {18, "receipt lines", StepDefinition::Kind::upsert, "fetchUpsertReceiptLine"},
    {19, "images", StepDefinition::Kind::images, "fetchUpsertImages"},
    {20, "general settings", StepDefinition::Kind::upsert, "fetchUpsertGeneralSettings"},
    {21, "promotions", StepDefinition::Kind::upsert, "fetchUpsertPromotions"},
    {22, "promotions", StepDefinition::Kind::upsert, "fetchUpsertPromotionProducts"},
    {23, "advises", StepDefinition::Kind::upsert, "fetchUpsertAdvises", true},
};
// clang-format on

QCoro::Task<void> runImagesStep(ScreenContext& context, RetrievalUtility& retrieval)
{
    const QString company = currentCompanyOrEmpty()->guid.value_or(QString());
    // These three are started without being awaited, so the step can end while they are still
    // under way. Just the Site images below hold the step back.
    for (const char* type : {"User", "Product", "Community"}) {
        QStringList parameters {company, QString::fromLatin1(type)};
        runDetached(retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), context, parameters),
            QStringLiteral("Image download"));
    }
    QStringList site {company, QStringLiteral("Site")};
    co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), context, site);
}

// The member name is taken by value because a coroutine keeps its own copy of such a parameter
// across suspensions. The two references are not copied, so both objects must outlive the task.
QCoro::Task<void> runUpsertStep(ScreenContext& context, RetrievalUtility& retrieval, QString member)
{
    QStringList parameters;
    // The grants of the signed-in user; the empty text when it has no guid.
    if (member == QLatin1String("fetchUpsertUserPermissions"))
        parameters.append(currentUserOrEmpty()->guid.value_or(QString()));
    // For a member other than the grants one the parameter list goes out empty.
    co_await retrieval.fetchUpsert(member, context, parameters);
}

// A step whose download is not in the tables still counts, so that the bar measures all 23; it
// downloads nothing and says so in the log.
QCoro::Task<void> runMissingStep(int number, QString name)
{
    qCCritical(lcSync).noquote() << QStringLiteral("Loading step %1 has no download row: %2").arg(number).arg(name);
    co_return;
}

} // namespace

// The tables must be filled before this call, since a row added later does not turn a missing step
// into a known one. The returned functions hold copies of the names and not the tables.
std::vector<LoadingStep> loadingSteps(const SyncTables& tables)
{
    std::vector<LoadingStep> steps;
    for (const StepDefinition& definition : kLoadingSteps) {
        const QString name = QString::fromLatin1(definition.name);
        LoadingStep step {definition.number, QString::fromLatin1(definition.label), definition.cardTerminalOnly, {}};
        // For example, step 16 (direct, "onhand") is looked for among the downloads, and step 19
        // (images, "fetchUpsertImages") among the upserts.
        const bool known
            = definition.kind == StepDefinition::Kind::dispatch || definition.kind == StepDefinition::Kind::direct
            ? tables.download(name) != nullptr
            : tables.upsert(name) != nullptr;
        if (!known) {
            qCCritical(lcSync).noquote() << QStringLiteral("Loading step %1 (%2) has no download row: %3")
                                                .arg(definition.number)
                                                .arg(step.label, name);
            step.missing = true;
            // A missing step gets a function too, so a caller can run the list without testing the
            // flag first. The lambda is no coroutine itself: it passes its captures by value into
            // the task it returns, which then no longer depends on the lambda.
            step.run = [number = definition.number, name](
                           ScreenContext&, RetrievalUtility&) { return runMissingStep(number, name); };
            steps.push_back(std::move(step));
            continue;
        }
        // There is no default branch: a new kind needs its own case here, or its step would be
        // returned with an empty run function.
        switch (definition.kind) {
        case StepDefinition::Kind::dispatch:
            step.run = [name](ScreenContext& context, RetrievalUtility& retrieval) {
                return retrieval.fetchData(name, context);
            };
            break;
        case StepDefinition::Kind::direct:
            step.run = [name](ScreenContext& context, RetrievalUtility& retrieval) {
                return retrieval.fetchDirect(name, context);
            };
            break;
        case StepDefinition::Kind::upsert:
            step.run = [name](ScreenContext& context, RetrievalUtility& retrieval) {
                return runUpsertStep(context, retrieval, name);
            };
            break;
        case StepDefinition::Kind::images:
            // The function fits the signature as it is. It spells out its own member name, so the
            // name in the table serves just for the lookup above.
            step.run = runImagesStep;
            break;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}
