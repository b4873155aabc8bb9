/*
 * Wraps the shell's update page and stands between its questions and the user, so that an install
 * does not go ahead unnoticed while records are unsent. The page's questions arrive in confirm,
 * which either passes them on to m_confirm or, for an install with unsent records, starts an
 * upload and refuses or asks a stronger question. Below the page a panel lists the unsent records,
 * with a retry button and, for users with the right, a discard button per row. Upload passes and
 * discards run as detached coroutines; they hold the screen through a QPointer because it may be
 * destroyed while they wait, and they end by redrawing the list.
 */
#include "screens/settings/updates/update_manage_screen.h"

#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "app/v_updates_screen.h"
#include "backend/detached_task.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/v_button_secondary.h"
#include "components/v_screen_context.h"
#include "components/v_toast_error.h"
#include "models/general_setting.h"
#include "models/user.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "screens/settings/updates/unsent_records.h"
#include "store/box.h"
#include "store/store.h"

#include <QPointer>
#include <QVBoxLayout>

UpdateManageScreen::UpdateManageScreen(std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_confirm(VUpdatesScreen::askInKit)
{
    setObjectName(QStringLiteral("updateManageScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    outer->setSpacing(16);
    outer->addWidget(new SettingsHeader(QStringLiteral("Software Updates"), std::move(onSideMenu), this));
    auto* panel = new SettingsPanel(this);
    auto* panelLayout = new QVBoxLayout(panel);
    // The page's first label is taken to be its title. value(0) gives null when there are no
    // labels, so a page without one is left as it is.
    m_page = new VUpdatesScreen(panel);
    // The page's own title is the section header's.
    if (auto* title = m_page->findChildren<QLabel*>().value(0))
        title->hide();
    // Routes the page's questions through confirm, which reads m_confirm when asked; a later
    // setConfirm therefore takes effect without touching the page.
    m_page->setConfirm(
        [this](QWidget*, QString title, QStringList lines) { return confirm(std::move(title), std::move(lines)); });
    panelLayout->addWidget(m_page);
    outer->addWidget(panel, 1);

    // What would keep an install waiting, and, for a holder of the settings rights, the way out
    // when the server keeps refusing one of them.
    m_unsentPanel = new SettingsPanel(this);
    m_unsentPanel->setObjectName(QStringLiteral("unsentPanel"));
    auto* unsentLayout = new QVBoxLayout(m_unsentPanel);
    unsentLayout->setContentsMargins(24, 18, 24, 18);
    unsentLayout->setSpacing(10);
    unsentLayout->addWidget(SettingsStyle::label(QStringLiteral("Not Uploaded Yet"), 17, 700, m_unsentPanel));
    unsentLayout->addWidget(SettingsStyle::label(
        QStringLiteral("These records have not reached the server. An update installs once they are sent; a "
                       "manager may install before, and they are sent after the update."),
        13, 400, m_unsentPanel, 0.6));
    m_unsentRows = new QVBoxLayout;
    m_unsentRows->setSpacing(6);
    unsentLayout->addLayout(m_unsentRows);
    auto* again = new VSecondaryButton(
        [this] {
            // A click during a running pass does nothing, so the button does not start a second
            // pass beside it.
            if (!m_uploading)
                runDetached(runUploadPass(), QStringLiteral("Upload before update"));
        },
        QStringLiteral("Try Again"), {}, m_unsentPanel);
    again->setObjectName(QStringLiteral("uploadAgainButton"));
    unsentLayout->addWidget(again, 0, Qt::AlignLeft);
    outer->addWidget(m_unsentPanel);
    // Comes last because it needs both m_unsentPanel and m_unsentRows; it also decides whether the
    // panel is visible at first.
    refreshUnsent();
}

UpdateManageScreen::~UpdateManageScreen() = default;

// An empty function counts as a refusal: confirm answers false when it would have to ask, and
// askDiscard does nothing.
void UpdateManageScreen::setConfirm(Confirm confirm)
{
    m_confirm = std::move(confirm);
}

int UpdateManageScreen::unsentCount()
{
    // Counts the full list, not the rows drawn, which are capped.
    return int(unsentRecords().size());
}

// Rebuilds the rows from a fresh read of the unsent records and hides the whole panel when there
// are none. Runs at construction, after an upload pass and after a discard question answered with
// yes.
void UpdateManageScreen::refreshUnsent()
{
    // The old rows go later (a discard runs inside one of them); until then they answer to no
    // row name.
    for (QWidget* old : m_unsentPanel->findChildren<QWidget*>(QStringLiteral("unsentRow"))) {
        old->setObjectName(QString());
        for (QObject* part : old->children())
            part->setObjectName(QString());
    }
    clearLayout(m_unsentRows);
    const std::vector<UnsentRecord> records = unsentRecords();
    m_unsentPanel->setVisible(!records.empty());
    // Decides which rows get a button at this moment; a later change of grants does not redraw
    // them, so askDiscard checks the right itself.
    const bool mayDiscard = checkPermission({}, QStringLiteral("Allow General Settings"));
    int shown = 0;
    for (const UnsentRecord& record : records) {
        // Counted before the test, so exactly the cap is drawn. With a cap of 5 and 7 records,
        // five rows appear, the sixth ends the loop, and the line below reads "and 2 more".
        if (++shown > SettingsScreens::unsentRowsShown)
            break;
        auto* row = new QWidget(m_unsentPanel);
        row->setObjectName(QStringLiteral("unsentRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = SettingsStyle::label(QStringLiteral("%1: %2").arg(record.kind, record.name), 14, 500, row);
        text->setObjectName(QStringLiteral("unsentText"));
        line->addWidget(text, 1);
        if (mayDiscard && record.discard) {
            // The record is captured by copy, since the vector it comes from ends with this call
            // while the button lives on.
            auto* discard
                = new VSecondaryButton([this, record] { askDiscard(record); }, QStringLiteral("Discard"), {}, row);
            discard->setObjectName(QStringLiteral("discardButton"));
            line->addWidget(discard);
        }
        m_unsentRows->addWidget(row);
    }
    if (int(records.size()) > SettingsScreens::unsentRowsShown) {
        m_unsentRows->addWidget(SettingsStyle::label(
            QStringLiteral("and %1 more").arg(int(records.size()) - SettingsScreens::unsentRowsShown), 13, 400,
            m_unsentPanel, 0.6));
    }
}

void UpdateManageScreen::askDiscard(const UnsentRecord& record)
{
    // Asked again: the rows stay while the grants change.
    if (!checkPermission({}, QStringLiteral("Allow General Settings")))
        return;
    QStringList lines {QStringLiteral("%1: %2").arg(record.kind, record.name),
        QStringLiteral("The change is never sent to the server and cannot be recovered.")};
    if (!m_confirm)
        return;
    // The coroutine lambda captures nothing and takes what it needs as parameters. Parameters are
    // copied or moved into the coroutine's frame, while captures would die with the temporary
    // lambda at the first suspension. The record is a copy for a similar reason: the row that owns
    // the original may be removed while the question is open.
    runDetached(
        [](QPointer<UpdateManageScreen> self, QCoro::Task<bool> asking, UnsentRecord record) -> QCoro::Task<void> {
            const bool yes = co_await std::move(asking);
            // Asked again: the grants may have changed while the question was open.
            if (!yes || !self || !checkPermission({}, QStringLiteral("Allow General Settings")))
                co_return;
            // Read again: what the upload pass sent meanwhile is no longer unsent and stays as sent.
            if (!record.stillUnsent || record.stillUnsent())
                record.discard();
            // Runs even when the discard was skipped, so a record sent in the meantime leaves the
            // list too.
            self->refreshUnsent();
        }(this, m_confirm(this, QStringLiteral("Discard Unsent Record?"), std::move(lines)), record),
        QStringLiteral("Discard unsent record"));
}

// Runs one upload pass with m_uploading set, which blocks the retry button and makes confirm hold
// back an install. A failed pass is logged and then treated like a finished one.
QCoro::Task<void> UpdateManageScreen::runUploadPass()
{
    QPointer<UpdateManageScreen> self(this);
    m_uploading = true;
    try {
        // The leading :: picks the free function; without it the name would resolve to this
        // member.
        co_await ::runUploadPass(VScreenContext::of(this));
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("Error uploading before the update: %1").arg(QString::fromUtf8(e.what()));
    }
    // The screen may have been destroyed during the wait, so its members are touched only behind
    // this check.
    if (self) {
        m_uploading = false;
        refreshUnsent();
    }
}

// Answers the page's question with true to go on. The title serves as the key: "Confirm Install"
// gets the check for unsent records, "Confirm Update" starts an upload once accepted, and other
// titles are simply passed on to m_confirm.
QCoro::Task<bool> UpdateManageScreen::confirm(QString title, QStringList lines)
{
    QPointer<UpdateManageScreen> self(this);
    if (title == QLatin1String("Confirm Install")) {
        // Taken before an upload starts below, so the toast and the question give the number as it
        // was when the user asked to install.
        const int unsent = unsentCount();
        // A running pass holds the install back even at a count of zero. With no pass and nothing
        // unsent, the ordinary question below is asked.
        if (m_uploading || unsent > 0) {
            // Installing ends the application: what the backend has not got is sent first, or a
            // manager installs knowing it stays on this till and goes after the update.
            if (!m_uploading)
                runDetached(runUploadPass(), QStringLiteral("Upload before update"));
            if (!checkPermission({}, QStringLiteral("Manager Actions"))) {
                VToastError::showToast(this,
                    QStringLiteral("%1 record(s) are not uploaded yet. They are being sent now; install once they "
                                   "are uploaded.")
                        .arg(unsent),
                    QStringLiteral("Not Uploaded Yet"), {.type = VToastType::error});
                co_return false;
            }
            if (!m_confirm)
                co_return false;
            // These lines replace the page's own, so the manager answers one question that covers
            // both the unsent records and the closing of the app.
            QStringList anywayLines {QStringLiteral("%1 record(s) are not uploaded yet.").arg(unsent),
                QStringLiteral("They stay on this till and are uploaded once it is online after the update."),
                QStringLiteral(
                    "The app will close, and begin installing the new version. Would you like to continue?")};
            auto askingAnyway = m_confirm(this, QStringLiteral("Install Anyway?"), std::move(anywayLines));
            const bool anyway = co_await std::move(askingAnyway);
            // Asked again: the grants may have changed while the question was open.
            co_return anyway&& self&& checkPermission({}, QStringLiteral("Manager Actions"));
        }
    }
    if (!m_confirm)
        co_return false;
    // Must be read before the next statement moves the title away.
    const bool update = title == QLatin1String("Confirm Update");
    auto asking = m_confirm(this, std::move(title), std::move(lines));
    const bool yes = co_await std::move(asking);
    // Checked before the upload is started, because runUploadPass works on this screen.
    if (!self)
        co_return false;
    // The upload runs in the background and the answer does not wait for it. Whatever is still
    // unsent later is caught by the "Confirm Install" branch.
    if (yes && update)
        runDetached(runUploadPass(), QStringLiteral("Upload before update"));
    co_return yes;
}
