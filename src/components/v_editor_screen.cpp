/*
 * Carries an editor from a header tap to its single close. The header turns a State into a list of
 * actions, and taps return through callbacks to save, delete, print or leave. Saves, deletes and
 * discards run as detached coroutines that test a QPointer after their await before touching the
 * screen again. m_saving, m_busy and the work registered on the record together make up isBusy(),
 * which refuses new work and sets the header's busy state, so a change to them that leaves the
 * editor open needs a refreshHeader().
 */
#include "components/v_editor_screen.h"

#include "backend/detached_task.h"
#include "components/v_toast_error.h"

#include <QPointer>
#include <QVBoxLayout>
#include <tuple>

// The base class is built before the members and takes copies of onMenu and onLeave, so `actions`
// can be moved only afterwards, into m_actions.
VEditorHeader::VEditorHeader(Look look, Style style, Actions actions, QWidget* parent)
    : VScreenHeader(std::move(look), actions.onMenu, actions.onLeave, parent)
    , m_style(style)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("editorHeader"));
    // The constructor parameter hides the method of the same name, hence the explicit `this->`.
    setActionSource([this](bool compact) { return this->actions(compact); });
}

VScreenHeader::Look VEditorHeader::catalogueLook()
{
    Look look;
    look.spacing = 8;
    look.backChevron = true;
    look.inlineTitle = true;
    look.titleName = QStringLiteral("editorTitle");
    look.menuName = QStringLiteral("compactMenu");
    look.keepWideWidth = true;
    return look;
}

VHeaderAction VEditorHeader::cancelAction(std::function<void()> run)
{
    VHeaderAction cancel;
    cancel.label = QStringLiteral("Cancel");
    cancel.icon = VIcon::close;
    cancel.style = VHeaderAction::Style::secondary;
    cancel.iconOnButton = false;
    cancel.run = std::move(run);
    cancel.name = QStringLiteral("cancelButton");
    cancel.menuValue = 1;
    return cancel;
}

VScreenHeader::Look VEditorHeader::formLook()
{
    Look look;
    look.divider = false;
    look.backChevron = true;
    look.inlineTitle = true;
    look.statusRing = false;
    look.titleWeight = 600;
    look.busyRingSize = 40;
    look.busyRingWidth = 4;
    return look;
}

void VEditorHeader::setState(const State& state)
{
    // Only these five fields shape the action list. A new title or loading flag alone therefore
    // leaves the buttons as they are.
    const auto actionsOf = [](const State& s) {
        return std::tuple(s.isNew, s.deleteOffered, s.compactDeleteOffered, s.printOffered, s.saveEnabled);
    };
    // Compared before m_state is overwritten; afterwards the two would always be equal.
    const bool sameActions = actionsOf(state) == actionsOf(m_state);
    m_state = state;
    setTitle(state.title);
    setStatus(QString(), state.loading);
    // Busy last: its rebuild then sees the new state once.
    if (isBusy() != state.saving)
        setBusy(state.saving);
    else if (!sameActions)
        refreshActions();
}

QList<VHeaderAction> VEditorHeader::actions(bool compact) const
{
    // Wraps a copy of the callback so that an empty one becomes a tap that does nothing, where
    // calling an empty std::function would throw.
    const auto run = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    QList<VHeaderAction> out;
    const bool print = m_state.printOffered && bool(m_actions.onPrint);
    if (print) {
        VHeaderAction action;
        action.label = QStringLiteral("Print");
        action.icon = VIcon::print;
        action.style = VHeaderAction::Style::secondary;
        action.run = run(m_actions.onPrint);
        action.name = QStringLiteral("printButton");
        action.menuValue = 3;
        out.append(action);
    }
    // The wide list always holds Delete and passes deleteOffered on through `wide`; the compact
    // list leaves the entry out altogether. With the State defaults, the wide list has Delete with
    // `wide` false, while the compact list has it too.
    if (compact ? m_state.compactDeleteOffered : true) {
        VHeaderAction action;
        action.wide = m_state.deleteOffered;
        action.keptHidden = true;
        action.label = QStringLiteral("Delete");
        action.icon = VIcon::trash;
        action.style = m_style.tintedDelete ? VHeaderAction::Style::dangerTinted : VHeaderAction::Style::danger;
        action.iconOnButton = m_style.tintedDelete;
        action.run = run(m_actions.onDelete);
        action.name = QStringLiteral("deleteButton");
        action.menuValue = 2;
        out.append(action);
    }
    // Only the compact menu can have a Cancel of its own; without onMenuCancel it leaves like the
    // wide button.
    out.append(cancelAction(run(compact && m_actions.onMenuCancel ? m_actions.onMenuCancel : m_actions.onLeave)));
    VHeaderAction save;
    save.label = m_state.isNew ? QStringLiteral("Add") : QStringLiteral("Update");
    save.icon = m_state.isNew ? VIcon::plus : VIcon::check;
    save.run = run(m_actions.onSave);
    save.enabled = m_state.saveEnabled;
    if (m_style.oneSaveName) {
        save.name = QStringLiteral("saveButton");
        save.compactName = QStringLiteral("saveIcon");
    } else {
        save.name = m_state.isNew ? QStringLiteral("addButton") : QStringLiteral("updateButton");
        save.compactName = m_state.isNew ? QStringLiteral("compactAdd") : QStringLiteral("compactUpdate");
    }
    out.append(save);
    return out;
}

// Margins, spacing, look and style are read from the spec once, here. A derived constructor that
// changes them through editorSpec() comes too late, while the texts, questions and leave rules are
// read at the time of use. The callbacks are lambdas so that a tap reaches the derived class's
// overrides.
VEditorScreen::VEditorScreen(
    VEditorSpec spec, std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , m_onClose(std::move(onClose))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_spec.margins);
    layout->setSpacing(m_spec.spacing);
    m_header = new VEditorHeader(m_spec.look, m_spec.style,
        {.onMenu = std::move(onSideMenu),
            .onLeave = [this] { leave(); },
            .onSave = [this] { save(); },
            .onDelete = [this] { requestDelete(); },
            .onPrint = [this] { print(); },
            .onMenuCancel = [this] { menuCancel(); }},
        this);
    layout->addWidget(m_header);
    m_content = layout;
    // A save of the record that another editor started has ended.
    connect(&OpenEditors::notifier(), &OpenEditors::Notifier::workEnded, this, [this](const Record* ended) {
        if (ended && ended == m_record.get())
            refreshHeader();
    });
}

VEditorScreen::~VEditorScreen() = default;

void VEditorScreen::setStateSource(std::function<VEditorHeader::State()> source)
{
    m_stateSource = std::move(source);
    refreshHeader();
}

// Whatever the source puts in `saving` is overwritten by isBusy(), so a screen need not report it.
void VEditorScreen::refreshHeader()
{
    VEditorHeader::State state = m_stateSource ? m_stateSource() : VEditorHeader::State {};
    state.saving = isBusy();
    m_header->setState(state);
}

void VEditorScreen::startSave(SaveTask task, const QString& what)
{
    if (isBusy() || m_closed)
        return;
    runDetached(runSave(std::move(task)), what);
}

bool VEditorScreen::isBusy() const
{
    return m_saving || m_busy || OpenEditors::isWorking(m_record.get());
}

void VEditorScreen::setRecord(std::shared_ptr<Record> record)
{
    // The hold was made from the raw pointer, so it is released while m_record still keeps the old
    // record alive.
    m_hold.reset();
    m_record = std::move(record);
    if (!m_record)
        return;
    m_hold = std::make_unique<OpenEditors::Hold>(m_record.get());
    // Work on this record may already be running from another editor, and the header then has to
    // show it at once.
    refreshHeader();
}

// The coroutine can outlive the editor: `self` and `work` live in its frame, and `work` shares
// ownership of the record. The members may be used after the await only once `self` has been
// tested.
QCoro::Task<void> VEditorScreen::runSave(SaveTask task)
{
    QPointer<VEditorScreen> self(this);
    // Ends with the save, whether or not this editor is still there.
    const OpenEditors::Work work(m_record);
    m_saving = true;
    refreshHeader();
    SaveOutcome outcome = SaveOutcome::abandoned;
    try {
        outcome = co_await task();
    } catch (...) {
        // A task that throws gives the actions back to the user; the exception still goes on to
        // the detached runner.
        if (self) {
            m_saving = false;
            refreshHeader();
        }
        throw;
    }
    if (!self || outcome == SaveOutcome::abandoned)
        co_return;
    m_saving = false;
    if (outcome == SaveOutcome::saved) {
        // Set by showNotSaved(), usually from within the task. A `kept` outcome leaves it
        // standing; only a successful save clears it.
        m_notSaved = false;
        close();
        co_return;
    }
    refreshHeader();
}

void VEditorScreen::startDelete(std::function<QCoro::Task<bool>()> remove, const QString& keptText, const QString& what)
{
    if (isBusy() || m_closed)
        return;
    runDetached(runDelete(std::move(remove), keptText), what);
}

// `keptText` is taken by value because startDelete() returns while the deletion is still
// suspended, and a reference could dangle by the time the toast needs it.
QCoro::Task<void> VEditorScreen::runDelete(std::function<QCoro::Task<bool>()> remove, QString keptText)
{
    QPointer<VEditorScreen> self(this);
    const OpenEditors::Work work(m_record);
    setBusy(true);
    const bool sent = co_await remove();
    if (!self)
        co_return;
    setBusy(false);
    // `sent` being false does not keep the editor open: the toast is shown first, then the editor
    // closes as after any other delete.
    if (!sent)
        VToastError::showToast(this, keptText, QStringLiteral("Deleted on This Till"));
    close();
}

void VEditorScreen::setBusy(bool busy)
{
    m_busy = busy;
    refreshHeader();
}

void VEditorScreen::showValidationError()
{
    showError(m_spec.validationTitle, m_spec.validationText);
}

void VEditorScreen::showError(const QString& title, const QString& text)
{
    VToastError::showToast(this, text, title, {.type = VToastType::error});
}

void VEditorScreen::showNotSaved(const QString& title, const QString& text)
{
    m_notSaved = true;
    VToastError::showToast(this, text, title, {.type = VToastType::error});
}

// Busy is tested twice, since a save can begin while the question is on screen. Without an `ask`
// in the spec, `onYes` never runs.
void VEditorScreen::confirm(const QString& title, const QString& text, std::function<void()> onYes)
{
    if (isBusy() || m_closed || !m_spec.ask)
        return;
    QPointer<VEditorScreen> self(this);
    m_spec.ask(this, title, text, QStringLiteral("Delete"), [self, onYes = std::move(onYes)] {
        if (self && !self->isBusy())
            onYes();
    });
}

void VEditorScreen::leave()
{
    leaveThen({});
}

// On true the caller goes ahead itself: `proceed` is dropped and the editor is not closed here. On
// false `proceed` has been handed to leaveThen(), so the caller must not go ahead as well.
bool VEditorScreen::mayLeaveFor(std::function<void()> proceed)
{
    // A save under way writes what was typed; it ends whether or not the editor is shown.
    if (m_closed || isBusy() || !m_spec.holdsUnsaved || !m_spec.holdsUnsaved())
        return true;
    leaveThen(std::move(proceed));
    return false;
}

// The first rule that applies wins: the screen's own way out, then the question, then a plain
// discard, then closing directly. `then` follows the close and is dropped if the question is not
// answered with yes.
void VEditorScreen::leaveThen(std::function<void()> then)
{
    // A save decides for itself whether the editor closes.
    if (isBusy() || m_closed)
        return;
    if (m_spec.leaveOwnWay) {
        m_spec.leaveOwnWay(std::move(then));
        return;
    }
    if (m_spec.mustConfirmLeave && m_spec.mustConfirmLeave() && m_spec.ask) {
        QPointer<VEditorScreen> self(this);
        m_spec.ask(this, m_spec.leaveTitle, m_spec.leaveText, QStringLiteral("Delete"), [self, then] {
            if (self && !self->isBusy())
                runDetached(self->discardAndClose(self->m_spec.discardConfirmed, then), QStringLiteral("Discard"));
        });
        return;
    }
    // Also reached when mustConfirmLeave() holds but the spec has no `ask`.
    if (m_spec.discard) {
        runDetached(discardAndClose(m_spec.discard, std::move(then)), QStringLiteral("Leave editor"));
        return;
    }
    close();
    if (then)
        then();
}

// Both functions are parameters by value, so they live in the coroutine's frame. `then` can still
// be called if close() leads the owner to delete the editor.
QCoro::Task<void> VEditorScreen::discardAndClose(std::function<QCoro::Task<void>()> discard, std::function<void()> then)
{
    QPointer<VEditorScreen> self(this);
    if (discard)
        co_await discard();
    if (!self)
        co_return;
    close();
    if (then)
        then();
}

void VEditorScreen::close()
{
    if (m_closed)
        return;
    // Set before anyone is told, so a listener that calls close() or leave() in return finds the
    // editor closed. A slot on closed() must not delete the editor directly, because m_onClose is
    // read after the signal.
    m_closed = true;
    emit closed();
    if (m_onClose)
        m_onClose();
}
