#pragma once

#include "blocs/open_editors.h"

#include <memory>

#include "components/v_screen_header.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

// The header of an editor: back chevron, title, and the actions "Print", "Delete", "Cancel" and
// "Add"/"Update" on wide windows; on compact ones a three-dot menu ("Cancel" 1, "Delete" 2,
// "Print" 3) and an icon button that saves. While saving, a ring stands in for every action.
class VEditorHeader : public VScreenHeader
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> onMenu;
        std::function<void()> onLeave;
        std::function<void()> onSave;
        std::function<void()> onDelete;
        std::function<void()> onPrint; // empty: never offered
        // The compact menu's "Cancel" when it differs from leaving by the back chevron.
        std::function<void()> onMenuCancel;
    };
    struct State
    {
        QString title;
        bool isNew = true; // "Add" and a plus, else "Update" and a check mark
        bool deleteOffered = false; // wide layout
        bool compactDeleteOffered = true; // the compact menu's entry
        bool printOffered = false;
        bool saving = false;
        bool loading = false; // the ring beside the title
        bool saveEnabled = true;
    };
    // How the actions look and are named; the defaults are the back office's catalogue editors.
    struct Style
    {
        bool tintedDelete = true; // red on a faint red ground with a bin, else red text only
        // One "saveButton"/"saveIcon" for Add and Update, else "addButton"/"updateButton" and
        // "compactAdd"/"compactUpdate".
        bool oneSaveName = false;
    };

    VEditorHeader(Look look, Style style, Actions actions, QWidget* parent = nullptr);

    // The header look of the catalogue editors.
    static Look catalogueLook();
    // The header look of the product editors and the quick catalogue editors: the chevron and a
    // semibold title in one row, no divider or status ring, a large ring while saving.
    static Look formLook();

    // "Cancel" as every editor's header has it: a faint button, the compact menu's first entry.
    static VHeaderAction cancelAction(std::function<void()> run);

    void setState(const State& state);
    const State& state() const { return m_state; }
    QList<int> compactEntries() const { return menuEntries(); }

private:
    QList<VHeaderAction> actions(bool compact) const;

    Style m_style;
    Actions m_actions;
    State m_state;
};

// What one editor is besides its form: its look and its rules for leaving and saving.
struct VEditorSpec
{
    QMargins margins {24, 20, 24, 16};
    int spacing = 16;
    VScreenHeader::Look look = VEditorHeader::catalogueLook();
    VEditorHeader::Style style;
    QString validationTitle = QStringLiteral("Validation Error");
    QString validationText = QStringLiteral("Please check that all required fields are filled.");
    // Asks a question (a title, a sentence, the confirming label) and runs `onYes` on yes.
    using Ask = std::function<void(
        QWidget* over, const QString& title, const QString& text, const QString& yes, std::function<void()> onYes)>;
    Ask ask;
    // Leaving: when `mustConfirmLeave` says so, the question comes first and `discardConfirmed`
    // runs on yes; else `discard` runs (a record the backend never had goes). Then the editor closes.
    std::function<bool()> mustConfirmLeave;
    QString leaveTitle;
    QString leaveText;
    std::function<QCoro::Task<void>()> discardConfirmed;
    std::function<QCoro::Task<void>()> discard;
    // A screen with its own way out (its own question): leaving calls this instead of the above,
    // with what is to run once the editor has closed by it (empty for Back).
    std::function<void(std::function<void()> then)> leaveOwnWay;
    // Whether leaving now drops something typed that the record does not hold. While it does, a
    // hub asks the leave question before it shows another page; else the editor is made again
    // from its record on the way back.
    std::function<bool()> holdsUnsaved;
};

// An editor: the header with its actions over the screen's form, the saving state (a ring for the
// actions; leaving, saving and deleting refused while a save runs), the rule for leaving, the
// validation toast and the toast of a save the backend did not take. The screen adds its form
// below the header and gives the header's state.
class VEditorScreen : public QWidget
{
    Q_OBJECT

public:
    enum class SaveOutcome {
        saved, // the editor closes
        kept, // the editor stays (the screen has said why)
        abandoned, // the screen is gone
    };
    using SaveTask = std::function<QCoro::Task<SaveOutcome>()>;

    VEditorScreen(
        VEditorSpec spec, std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent = nullptr);
    ~VEditorScreen() override;

    VEditorHeader* header() const { return m_header; }
    // Where the screen puts its form, under the header.
    QVBoxLayout* content() const { return m_content; }
    // The header's state is asked of this at every refresh.
    void setStateSource(std::function<VEditorHeader::State()> source);
    void refreshHeader();

    bool isSaving() const { return m_saving; }
    bool isClosed() const { return m_closed; }
    // Whether the last save ended with the backend not having the record.
    bool isNotSavedToServer() const { return m_notSaved; }

    // Runs `task` in the saving state; closes the editor when it reports saved.
    void startSave(SaveTask task, const QString& what);
    // Runs a delete in the busy state and closes the editor; when `remove` reports that the
    // backend did not hear of it, says so ("Deleted on This Till") with `keptText`.
    void startDelete(std::function<QCoro::Task<bool>()> remove, const QString& keptText, const QString& what);
    // Marks the screen busy without a save (a delete, a reset e-mail): the actions wait too.
    void setBusy(bool busy);
    // Busy too while a save or delete of its record runs, whichever editor started it.
    bool isBusy() const;
    // The record the editor works on: held from the upload pass while the editor is open, and its
    // saves and deletes belong to it (an editor opened again on it while one runs waits for it).
    void setRecord(std::shared_ptr<Record> record);
    void showValidationError();
    // An error toast over the editor.
    void showError(const QString& title, const QString& text);
    // The backend refused the save or could not be reached: the editor stays, the record is kept.
    void showNotSaved(const QString& title, const QString& text);
    // Asks the spec's question before `onYes` (a delete); nothing while a save runs.
    void confirm(const QString& title, const QString& text, std::function<void()> onYes);
    // The header's actions; a screen overrides those it offers.
    virtual void save() { }
    virtual void requestDelete() { }
    virtual void print() { }
    // The compact menu's "Cancel"; leaving unless a screen says otherwise.
    virtual void menuCancel() { leave(); }
    // The back chevron and "Cancel".
    void leave();
    // Whether another page may take the editor's place now (a hub's other section): yes while
    // nothing typed would be lost; else the leave question is asked, and `proceed` runs only once
    // the editor has closed by its answer.
    bool mayLeaveFor(std::function<void()> proceed);
    // Closes the editor once.
    void close();

signals:
    void closed();

protected:
    // A screen sets its leave rule and questions here in its constructor.
    VEditorSpec& editorSpec() { return m_spec; }

private:
    QCoro::Task<void> runSave(SaveTask task);
    QCoro::Task<void> runDelete(std::function<QCoro::Task<bool>()> remove, QString keptText);
    void leaveThen(std::function<void()> then);
    QCoro::Task<void> discardAndClose(std::function<QCoro::Task<void>()> discard, std::function<void()> then);

    VEditorSpec m_spec;
    std::function<void()> m_onClose;
    std::function<VEditorHeader::State()> m_stateSource;
    VEditorHeader* m_header;
    QVBoxLayout* m_content;
    bool m_saving = false;
    bool m_busy = false;
    bool m_closed = false;
    bool m_notSaved = false;
    std::shared_ptr<Record> m_record;
    std::unique_ptr<OpenEditors::Hold> m_hold;
};
