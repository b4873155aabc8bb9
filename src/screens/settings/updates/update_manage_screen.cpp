#include "screens/settings/updates/update_manage_screen.h"

#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "app/v_updates_screen.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/v_screen_context.h"
#include "components/v_toast_error.h"
#include "models/general_setting.h"
#include "models/user.h"
#include "resources/utils/detached_task.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "store/box.h"
#include "store/store.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool askUpdateQuestion(QWidget* screen, const QString& title, const QStringList& lines)
{
    QMessageBox box(QMessageBox::Question, title, lines.join(QLatin1Char('\n')), QMessageBox::NoButton, screen);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton*>(yes);
}

} // namespace

UpdateManageScreen::UpdateManageScreen(std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_confirm(askUpdateQuestion)
{
    setObjectName(QStringLiteral("updateManageScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    outer->setSpacing(16);
    outer->addWidget(new SettingsHeader(QStringLiteral("Software Updates"), std::move(onSideMenu), this));
    auto* panel = new SettingsPanel(this);
    auto* panelLayout = new QVBoxLayout(panel);
    m_page = new VUpdatesScreen(panel);
    // The page's own title is the section header's.
    if (auto* title = m_page->findChildren<QLabel*>().value(0))
        title->hide();
    m_page->setConfirm(
        [this](QWidget*, const QString& title, const QStringList& lines) { return confirm(title, lines); });
    panelLayout->addWidget(m_page);
    outer->addWidget(panel, 1);
}

UpdateManageScreen::~UpdateManageScreen() = default;

void UpdateManageScreen::setConfirm(Confirm confirm)
{
    m_confirm = std::move(confirm);
}

int UpdateManageScreen::unsentCount()
{
    int count = unsentRecordCount();
    for (const auto& user : localStore().box(QStringLiteral("userBox"))->valuesAs<User>())
        count += user->isSynced ? 0 : 1;
    for (const auto& setting : localStore().box(QStringLiteral("generalSettingBox"))->valuesAs<GeneralSetting>())
        count += setting->isSynced ? 0 : 1;
    count += int(service<UserPermissionBloc>().usersWithPendingPermissions().size());
    count += int(service<SiteBloc>().pendingSiteDeletes().size());
    return count;
}

QCoro::Task<void> UpdateManageScreen::runUploadPass()
{
    QPointer<UpdateManageScreen> self(this);
    m_uploading = true;
    try {
        co_await ::runUploadPass(VScreenContext::of(this));
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("Error uploading before the update: %1").arg(QString::fromUtf8(e.what()));
    }
    if (self)
        m_uploading = false;
}

bool UpdateManageScreen::confirm(const QString& title, const QStringList& lines)
{
    if (title == QLatin1String("Confirm Install")) {
        const int unsent = unsentCount();
        if (m_uploading || unsent > 0) {
            // Installing ends the application: nothing the backend has not got may be left behind.
            runDetached(runUploadPass(), QStringLiteral("Upload before update"));
            VToastError::showToast(this,
                QStringLiteral("%1 record(s) are not uploaded yet. They are being sent now; install once they are "
                               "uploaded.")
                    .arg(unsent),
                QStringLiteral("Not Uploaded Yet"), {.type = VToastType::error});
            return false;
        }
    }
    const bool yes = m_confirm && m_confirm(this, title, lines);
    if (yes && title == QLatin1String("Confirm Update"))
        runDetached(runUploadPass(), QStringLiteral("Upload before update"));
    return yes;
}
