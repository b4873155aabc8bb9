/*
 * Asks for a manager's PIN in a card over the window and turns the outcome into one awaited yes or
 * no. The free function at the end decides whether to ask, opens the dialog and waits on a result
 * object fed by the dialog's finished signal. The dialog checks the PIN in its own coroutine,
 * during which a spinner replaces the buttons. Its finished flag is shared by closing, checking
 * and destruction, so that one answer goes out whichever comes first.
 */
#include "components/manager_pin_dialog.h"

#include "backend/detached_task.h"
#include "blocs/permission_checks.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

constexpr int cardWidth = 400;

} // namespace

// Carries the dialog's answer to the awaiting flow, also when the dialog is deleted without one.
class ManagerPinResult : public QObject
{
    Q_OBJECT

public:
    void finish(bool authorised)
    {
        // Later calls are dropped, so the awaiting flow gets a single answer.
        if (m_done)
            return;
        m_done = true;
        emit done(authorised);
    }

signals:
    void done(bool authorised);

private:
    bool m_done = false;
};

ManagerPinDialog::ManagerPinDialog(QWidget* window)
    : VWindowBarrier(window)
{
    const VColorRoles& roles = VPalette::roles();

    auto* card = new VBarrierCard(this);
    card->setFixedWidth(cardWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Manager PIN"), card);
    title->setFont(VKit::font(20, 500));
    column->addWidget(title);

    auto* body = new QLabel(QStringLiteral("Manager PIN is required to authorise the action."), card);
    body->setFont(VKit::font(14));
    body->setWordWrap(true);
    column->addWidget(body);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    VTextField::Options fieldOptions;
    fieldOptions.obscureText = true;
    fieldOptions.hintText = QStringLiteral("Enter PIN...");
    m_pinField = new VTextField(fieldOptions, card);
    m_pinField->setFixedHeight(VKit::controlHeight);
    row->addWidget(m_pinField, 1);
    m_clearButton = new VButtonIcon(
        VIcon::close, [this] { m_pinField->clear(); }, VButtonIconOptions::plain(roles.onSurface, VKit::iconSize),
        card);
    row->addWidget(m_clearButton);
    column->addLayout(row);

    // The order in which pages are added matters: the buttons become page 0 and the spinner page
    // 1, and setBusy switches by these numbers.
    m_actions = new QStackedWidget(card);
    auto* buttons = new QWidget(m_actions);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    m_cancelButton = new VSecondaryButton(
        [this] {
            m_pinField->clear();
            closeWith(false);
        },
        QStringLiteral("Cancel"), {}, buttons);
    buttonRow->addWidget(m_cancelButton);
    // A button's callback cannot await, so the check is started as a detached task.
    m_authoriseButton = new VPrimaryButton([this] { runDetached(authorise(), QStringLiteral("Manager PIN")); },
        VKit::accent(), Qt::white, QStringLiteral("Authorise"), {}, buttons);
    buttonRow->addWidget(m_authoriseButton);
    m_actions->addWidget(buttons);

    auto* busy = new QWidget(m_actions);
    auto* busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addStretch(1);
    m_spinner = new VSpinner(28, 3, busy);
    busyRow->addWidget(m_spinner);
    m_actions->addWidget(busy);
    // A fixed height keeps the card from changing size when the pages switch.
    m_actions->setFixedHeight(VKit::controlHeight);
    column->addWidget(m_actions);

    setCard(card);
}

ManagerPinDialog::~ManagerPinDialog()
{
    // A dialog deleted without an answer, for instance along with its window, still reports a
    // refusal here. Otherwise the flow awaiting it would never resume.
    if (!m_finished) {
        m_finished = true;
        emit finished(false);
    }
}

void ManagerPinDialog::open()
{
    followWindow();
    show();
    raise();
    // After the first frame, as a field shown this turn may not take the focus yet.
    QTimer::singleShot(0, m_pinField, [field = QPointer<VTextField>(m_pinField)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

void ManagerPinDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_actions->setCurrentIndex(busy ? 1 : 0);
}

void ManagerPinDialog::closeWith(bool authorised)
{
    if (m_finished)
        return;
    // Set before the signal, so that neither a listener calling back in nor the destructor after
    // the close can send a second answer. Without it a granted PIN could be followed by a false.
    m_finished = true;
    emit finished(authorised);
    close();
}

QCoro::Task<void> ManagerPinDialog::authorise()
{
    // A check is already running, so another press starts nothing.
    if (m_busy)
        co_return;
    setBusy(true);
    // The dialog can be deleted while the check is awaited, and this pointer then turns null. The
    // members may be touched after the wait only once it has been tested.
    QPointer<ManagerPinDialog> self(this);
    const QString typed = m_pinField->text();
    const ManagerPinAnswer answer = co_await authoriseManagerPIN(HelperContext(this), typed);
    // An answer that arrives after the dialog was cancelled or deleted is dropped, even a positive
    // one.
    if (!self || m_finished)
        co_return;
    if (answer.outcome == ManagerPinOutcome::authorised) {
        closeWith(true);
        co_return;
    }
    const ManagerPinRefusal refusal = managerPinRefusal(answer);
    VToastOptions options;
    options.type = VToastType::error;
    // The toast goes to the window rather than the card. The dialog stays open with the typed text
    // in place, and the buttons come back for another try.
    VToastError::showToast(parentWidget(), refusal.message, refusal.title, options);
    setBusy(false);
}

QCoro::Task<bool> showManagerPINDialog(QWidget* context)
{
    if (!checkPermission(context, PermissionNames::requireManagerPin))
        co_return true;
    QWidget* window = context ? context->window() : nullptr;
    // With no window to cover, the question cannot be asked and the action counts as refused.
    if (!window)
        co_return false;

    // Lives in the coroutine frame and so outlasts the wait, while the dialog may be gone by the
    // time it resumes. For the same reason neither the dialog nor the context is used after the
    // wait.
    ManagerPinResult result;
    auto* dialog = new ManagerPinDialog(window);
    QObject::connect(dialog, &ManagerPinDialog::finished, &result, &ManagerPinResult::finish);
    dialog->open();
    const bool authorised = co_await qCoro(&result, &ManagerPinResult::done);
    co_return authorised;
}

#include "manager_pin_dialog.moc"
