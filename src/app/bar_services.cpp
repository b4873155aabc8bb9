#include "app/bar_services.h"

#include "app/root_routes.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "components/v_button_primary.h"
#include "components/v_palette.h"
#include "models/general_setting.h"
#include "models/permission.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_local_config.h"
#include "platform/support_messenger.h"
#include "resources/utils/connection_context.h"
#include "resources/utils/http_utility.h"
#include "store/box.h"
#include "store/store.h"

#include <QDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBar, "tuvane.bar")

namespace {

struct StepName
{
    UploadStep step;
    const char* name;
};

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
};

// The whole pass, in the order the health check runs it.
constexpr UploadStep kFullPass[] = {UploadStep::products, UploadStep::composites, UploadStep::variantJoins,
    UploadStep::productTagJoins, UploadStep::attributes, UploadStep::attributeLines, UploadStep::categories,
    UploadStep::brands, UploadStep::productTags, UploadStep::basketLines, UploadStep::baskets, UploadStep::tenders,
    UploadStep::cashUps, UploadStep::cashUpLines, UploadStep::communities, UploadStep::saf};

constexpr const char* kCardTerminalKeys[] = {"merchant_id", "terminal_id", "vuvez_url", "vuvez_timeout",
    "vuvez_auth_approve_codes", "vuvez_auth_reverse_codes", "vuvez_adv_approve_codes", "vuvez_currency_code",
    "vuvez_client_type"};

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
    return configs.empty() ? nullptr : configs.front();
}

// Until the upload pass is wired in, a step has nothing to run.
QCoro::Task<void> noUploadRunner(UploadStep step, std::shared_ptr<ScreenContext>)
{
    qCDebug(lcBar).noquote() << QStringLiteral("No upload pass to run %1").arg(uploadStepName(step));
    co_return;
}

BarServices::UploadRunner& uploadRunner()
{
    static BarServices::UploadRunner runner = noUploadRunner;
    return runner;
}

// Only "Sign Out" closes it: Escape and the window's close button do nothing.
class InvalidSessionDialog : public QDialog
{
public:
    using QDialog::QDialog;
    void reject() override { }
};

void showInvalidSession(QWidget* screen)
{
    QWidget* window = screen ? screen->window() : nullptr;
    auto* dialog = new InvalidSessionDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Invalid Session"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Invalid Session"), dialog);
    title->setFont(VKit::font(18, 500));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Your session has expired. Please sign in again."), dialog));
    const VColorRoles& roles = VPalette::roles();
    auto* signOut = new VPrimaryButton(
        [dialog] {
            dialog->accept();
            if (RootRoutes* routes = RootRoutes::current())
                routes->pushReplacementNamed(QStringLiteral("/sign-out"));
        },
        roles.primary, Qt::white, QStringLiteral("Sign Out"), {}, dialog);
    layout->addWidget(signOut, 0, Qt::AlignRight);
    dialog->open();
}

// The health check's view of the bar and of the local store.
class BarConnectionContext : public ConnectionContext
{
public:
    explicit BarConnectionContext(QWidget* screen)
        : m_screen(screen)
    { }

    bool isScreenShown() const override { return !m_screen.isNull(); }
    QCoro::Task<void> updateConnectionOnline() override
    {
        setOnline(true);
        co_return;
    }
    QCoro::Task<void> updateConnectionOffline() override
    {
        setOnline(false);
        co_return;
    }
    QCoro::Task<void> syncAllData() override
    {
        auto context = std::make_shared<DetachedScreenContext>();
        for (UploadStep step : kFullPass) {
            if (!isScreenShown())
                co_return;
            co_await BarServices::runUploadStep(step, context);
        }
    }
    bool hasStoredUsers() const override
    {
        Box* users = openBoxOrNull(QStringLiteral("userBox"));
        return users && !users->isEmpty();
    }
    std::optional<SessionUser> signedInUser() const override
    {
        Box* users = openBoxOrNull(QStringLiteral("userBox"));
        if (!users)
            return std::nullopt;
        auto user = firstSignedIn<User>(*users);
        if (!user)
            return std::nullopt;
        return SessionUser {user->guid, user->technician};
    }
    SupportMessenger& supportMessenger() override { return ::supportMessenger(); }
    void showInvalidSessionModal() override { showInvalidSession(m_screen); }

private:
    static void setOnline(bool online)
    {
        Box* box = openBoxOrNull(QStringLiteral("localConfigBox"));
        if (!box)
            return;
        auto config = localConfig();
        if (!config) {
            config = std::make_shared<VLocalConfig>();
            config->isOnline = online;
            box->add(config);
            return;
        }
        if (config->isOnline == online)
            return;
        config->isOnline = online;
        config->save();
    }

    QPointer<QWidget> m_screen;
};

QCoro::Task<void> defaultConnectionChecker(QWidget* screen)
{
    co_await HttpUtility::checkConnection(std::make_shared<BarConnectionContext>(screen));
}

BarServices::ConnectionChecker& connectionChecker()
{
    static BarServices::ConnectionChecker checker = defaultConnectionChecker;
    return checker;
}

BarServices::MainScreenOpener& mainScreenOpener()
{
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
    return config ? config->isOnline : true;
}

bool hasPermission(const QString& name)
{
    Box* users = openBoxOrNull(QStringLiteral("userBox"));
    Box* permissions = openBoxOrNull(QStringLiteral("permissionBox"));
    Box* grants = openBoxOrNull(QStringLiteral("userPermissionBox"));
    if (!users)
        return false;
    const auto user = firstSignedIn<User>(*users);
    if (!user)
        return false;
    if (user->technician && name != QLatin1String("Require Manager PIN"))
        return true;
    if (!permissions || !grants || !user->guid)
        return false;
    std::optional<QString> permissionGuid;
    bool found = false;
    permissions->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto permission = std::dynamic_pointer_cast<Permission>(record);
        if (found || !permission || permission->name != name)
            return;
        found = true;
        permissionGuid = permission->guid;
    });
    if (!permissionGuid)
        return false;
    bool granted = false;
    grants->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto grant = std::dynamic_pointer_cast<UserPermission>(record);
        if (grant && grant->userGuid == user->guid && grant->permissionGuid == permissionGuid)
            granted = true;
    });
    return granted;
}

bool cardTerminalConfigured()
{
    Box* box = openBoxOrNull(QStringLiteral("generalSettingBox"));
    if (!box)
        return false;
    const auto settings = box->valuesAs<GeneralSetting>();
    for (const char* key : kCardTerminalKeys) {
        const bool present = std::any_of(settings.begin(), settings.end(), [key](const auto& setting) {
            return setting->setting == QLatin1String(key) && setting->value && !setting->value->isEmpty();
        });
        if (!present)
            return false;
    }
    return true;
}

void watchBoxes(QObject* receiver, const QStringList& boxNames, std::function<void()> onChange)
{
    for (const QString& name : boxNames) {
        if (Box* box = openBoxOrNull(name))
            QObject::connect(box, &Box::changed, receiver, onChange);
    }
}

void watchOnlineAndPermissions(QObject* receiver, std::function<void()> onChange)
{
    watchBoxes(receiver,
        {QStringLiteral("localConfigBox"), QStringLiteral("permissionBox"), QStringLiteral("userPermissionBox"),
            QStringLiteral("userBox")},
        std::move(onChange));
}

QCoro::Task<void> runUploadStep(UploadStep step, std::shared_ptr<ScreenContext> context)
{
    const UploadRunner runner = uploadRunner();
    co_await runner(step, std::move(context));
}

void setUploadRunner(UploadRunner runner)
{
    uploadRunner() = runner ? std::move(runner) : UploadRunner(noUploadRunner);
}

QCoro::Task<void> checkConnection(QWidget* screen)
{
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
    qCDebug(lcBar).noquote() << QStringLiteral("No main screen to open at %1").arg(initialIndex);
}

void setMainScreenOpener(MainScreenOpener opener)
{
    mainScreenOpener() = std::move(opener);
}

} // namespace BarServices
