/*
 * Runs the update page as a small state machine: a check ends in available or upToDate, and an
 * accepted update goes through downloading, a second question and the installer. The work is done
 * in static coroutines that hold the screen by QPointer, because it may be destroyed during any
 * wait; they test the pointer after each one before touching a member. They store their results in
 * members first and then call setState(), which redraws the page from those members through
 * refresh() and emits stateChanged. Failures end as text in the note, with a state that offers the
 * button again.
 */
#include "app/v_updates_screen.h"

#include "backend/detached_task.h"
#include "components/v_button_primary.h"
#include "components/v_palette.h"
#include "components/v_question_dialog.h"
#include "config/publisher_config.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Makes an empty, wrapping, centred label owned by the parent; the text is filled in later.
QLabel* pageText(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

VUpdatesScreen::VUpdatesScreen(QWidget* parent)
    : QWidget(parent)
    , m_confirm(askInKit)
{
    setObjectName(QStringLiteral("updatesScreen"));
    const VColorRoles& roles = VPalette::roles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(12);
    auto* title = pageText(VKit::font(20, 700), roles.onSurface, this);
    title->setText(QStringLiteral("Software Updates"));
    title->setAlignment(Qt::AlignLeft);
    column->addWidget(title);
    // This stretch and the one after the button share the free height, which centres the block
    // between them below the title.
    column->addStretch();
    m_heading = pageText(VKit::font(18, 600), roles.onSurface, this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_body = pageText(VKit::font(14), roles.onSurface, this);
    m_version = pageText(VKit::font(13), VKit::grey(), this);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setFixedHeight(10);
    m_progressBar->setTextVisible(false);
    // Steps of a tenth of a percent, so the bar moves more smoothly than the whole percentages in
    // the text.
    m_progressBar->setRange(0, 1000);
    m_progressText = pageText(VKit::font(13), VKit::grey(), this);
    m_note = pageText(VKit::font(13), roles.secondary, this);
    m_note->setObjectName(QStringLiteral("note"));
    // One button serves both actions. The state is read at the click, so it must agree with the
    // label refresh() has set.
    m_button = new VPrimaryButton(
        [this] {
            if (m_state == State::available)
                updateApp();
            else
                checkForUpdate();
        },
        roles.primary, Qt::white, QString(), {}, this);
    m_button->setObjectName(QStringLiteral("actionButton"));
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* widget :
        {static_cast<QWidget*>(m_heading), static_cast<QWidget*>(m_body), static_cast<QWidget*>(m_version),
            static_cast<QWidget*>(m_progressBar), static_cast<QWidget*>(m_progressText), static_cast<QWidget*>(m_note)})
        column->addWidget(widget);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch();
    if (!canInstallUpdates())
        setNote(QStringLiteral("Installing updates is not supported on this system; the installer can still be "
                               "downloaded."));
    // Must come after all widgets exist, since setState() goes straight to refresh(), which
    // touches nearly all of them.
    checkForUpdate();
}

QCoro::Task<bool> VUpdatesScreen::askInKit(QWidget* screen, QString title, QStringList lines)
{
    // Downloading can be undone; installing and giving up a record cannot.
    const bool discard = title.startsWith(QLatin1String("Discard"));
    // The title selects the look, and both flags are read before it is moved away. "Confirm
    // Update" gives a primary Yes/Later, "Confirm Install" a destructive Yes/Later, and a title
    // starting with "Discard" a destructive Discard/Cancel. Rewording a title can therefore change
    // its tone.
    const bool destructive = title != QLatin1String("Confirm Update");
    VQuestion question {.title = std::move(title),
        .lines = std::move(lines),
        .yesLabel = discard ? QStringLiteral("Discard") : QStringLiteral("Yes"),
        .noLabel = discard ? QStringLiteral("Cancel") : QStringLiteral("Later"),
        .tone = destructive ? VQuestion::Tone::destructive : VQuestion::Tone::primary};
    auto asking = VQuestionDialog::ask(screen, std::move(question));
    co_return co_await std::move(asking);
}

void VUpdatesScreen::checkForUpdate()
{
    setState(State::checking);
    runDetached(runCheck(this), QStringLiteral("Error checking for update"));
}

void VUpdatesScreen::updateApp()
{
    // While the first question is open the state is still available and the button still shows;
    // m_asking keeps a second click from opening another question. During the download and the
    // install question the state is downloading, which is refused here too.
    if (m_state != State::available || !m_metadata || m_asking)
        return;
    runDetached(runUpdate(this), QStringLiteral("Error updating"));
}

QCoro::Task<void> VUpdatesScreen::runCheck(QPointer<VUpdatesScreen> screen)
{
    std::optional<UpdateMetadata> metadata;
    QString failure;
    try {
        auto check = getUpdateMetadataIfAvailable(releaseMetadataUrl());
        metadata = co_await std::move(check);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!screen)
        co_return;
    // An empty result means either no newer version or a failed check. Both go to upToDate, and
    // m_checkFailed tells them apart, so it has to be set before setState() redraws the page.
    screen->m_metadata = metadata;
    screen->m_checkFailed = !failure.isEmpty();
    if (!failure.isEmpty())
        screen->setNote(QStringLiteral("Could not check for updates: %1").arg(failure));
    screen->setState(metadata ? State::available : State::upToDate);
}

QCoro::Task<void> VUpdatesScreen::runUpdate(QPointer<VUpdatesScreen> screen)
{
    // A QCoro task runs at once up to its first wait, so the screen is still alive here and the
    // flag is set before updateApp() returns.
    screen->m_asking = true;
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    QString updateTitle = QStringLiteral("Confirm Update");
    QStringList updateLines {QStringLiteral("The update will begin downloading."),
        QStringLiteral("Please do not leave this screen or close the app until the download is complete."),
        QStringLiteral("Would you like to continue?")};
    auto asking = screen->m_confirm(screen, std::move(updateTitle), std::move(updateLines));
    const bool wantsDownload = co_await std::move(asking);
    if (!screen)
        co_return;
    screen->m_asking = false;
    // Another check may have run while the question was open, so the state and metadata are tested
    // again.
    if (!wantsDownload || screen->m_state != State::available || !screen->m_metadata)
        co_return;
    screen->m_progress = 0;
    screen->setState(State::downloading);
    // A copy, so that the download does not depend on the screen or on a later check replacing the
    // metadata.
    const UpdateMetadata metadata = *screen->m_metadata;
    QString file;
    QString failure;
    try {
        // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
        QString fileName = metadata.at(QStringLiteral("fileName"));
        QString url = metadata.at(QStringLiteral("url"));
        // Reports may arrive after the screen is gone, hence the guarded pointer. Calling
        // refresh() instead of setState() moves the bar without emitting stateChanged for each
        // report.
        std::function<void(double)> onProgress = [screen](double fraction) {
            if (!screen)
                return;
            screen->m_progress = fraction;
            screen->refresh();
        };
        auto download
            = downloadInstallerWithProgressCallback(std::move(fileName), std::move(onProgress), std::move(url));
        file = co_await std::move(download);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!screen)
        co_return;
    if (!failure.isEmpty()) {
        screen->setNote(failure);
        // Returning to available brings the button back for another try; the next run sets the
        // progress to 0 again.
        screen->setState(State::available);
        co_return;
    }
    screen->m_downloadedFile = file;
    if (!canInstallUpdates()) {
        screen->setNote(QStringLiteral("Installing updates is not supported on this system. The installer was saved "
                                       "to %1.")
                            .arg(file));
        screen->setState(State::available);
        co_return;
    }
    const QStringList installLines {QStringLiteral("The app will close, and begin installing the new version."),
        QStringLiteral("Any information that has not synced completely to the cloud will be lost."),
        QStringLiteral("Would you like to continue? This action cannot be undone.")};
    // The state stays downloading while this question is open, so the button remains hidden.
    auto askingInstall = screen->m_confirm(screen, QStringLiteral("Confirm Install"), installLines);
    const bool install = co_await std::move(askingInstall);
    if (!screen)
        co_return;
    // The path in m_downloadedFile is kept, but pressing the button again goes through the whole
    // sequence from the first question, download call included.
    if (!install) {
        screen->m_progress = 0;
        screen->setState(State::available);
        co_return;
    }
    try {
        auto install = runInstaller(file);
        co_await std::move(install);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!screen)
        co_return;
    // Reached when the installer call threw or simply returned. An earlier download failure has
    // already left the method, so the text is either the installer's error or empty, which hides
    // the note.
    screen->setNote(failure);
    screen->setState(State::available);
}

void VUpdatesScreen::setState(State state)
{
    // Set before refresh(), which reads it; listeners to stateChanged then find the page already
    // redrawn. The signal is sent even if the state is the same as before.
    m_state = state;
    refresh();
    emit stateChanged();
}

void VUpdatesScreen::setNote(const QString& text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

void VUpdatesScreen::refresh()
{
    const bool offered = m_state == State::available || m_state == State::downloading;
    m_heading->setVisible(m_state != State::checking);
    m_body->setVisible(m_state != State::checking);
    m_version->setVisible(m_state == State::upToDate);
    m_button->setVisible(m_state == State::upToDate || m_state == State::available);
    m_progressBar->setVisible(m_state == State::downloading);
    m_progressText->setVisible(m_state == State::downloading);
    // The progress label doubles as the checking message. The other texts can stay stale, as their
    // widgets are hidden until the next state.
    if (m_state == State::checking) {
        m_progressText->setText(QStringLiteral("Checking for updates..."));
        m_progressText->setVisible(true);
        return;
    }
    // Covers downloading as well, so the version heading stays up above the moving bar.
    if (offered && m_metadata) {
        m_heading->setText(QStringLiteral("Update Available - Version ") + m_metadata->at(QStringLiteral("version")));
        m_body->setText(QStringLiteral("A new version of the app is available. Would you like to download and install "
                                       "it now?"));
        m_button->setLabelText(QStringLiteral("Update App"), VKit::font(14, 600));
    } else if (m_checkFailed) {
        // Not knowing is not being up to date.
        m_heading->setText(QStringLiteral("Update Check Failed"));
        m_body->setText(QStringLiteral("The till could not find out whether a newer version is available. Check the "
                                       "connection and try again."));
        m_version->setText(QStringLiteral("Version %1 installed").arg(QLatin1String(kAppVersion)));
        m_button->setLabelText(QStringLiteral("Check for update"), VKit::font(14, 600));
    } else {
        m_heading->setText(QStringLiteral("You're up to date!"));
        m_body->setText(QStringLiteral("You're running the latest version of the app."));
        m_version->setText(QStringLiteral("Version %1 installed").arg(QLatin1String(kAppVersion)));
        m_button->setLabelText(QStringLiteral("Check for update"), VKit::font(14, 600));
    }
    // A fraction of 0.456 sets the bar to 456 of 1000 and the text to 46%. Both are also updated
    // in states where they are hidden.
    m_progressBar->setValue(int(std::lround(m_progress * 1000)));
    m_progressText->setText(QStringLiteral("Downloading... %1%").arg(std::lround(m_progress * 100)));
}
