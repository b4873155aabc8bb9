#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;
class VPopupMenuButton;
class VSecondaryButton;
class VPrimaryButton;
class VButtonIcon;

// The header of the back office's catalogue editors: the menu icon (windows up to 1200 wide), the
// back chevron, the title with an optional spinner, and the actions: "Print", "Delete", "Cancel"
// and "Add"/"Update" on wide windows; below 580 a three-dot menu ("Cancel" 1, "Delete" 2, "Print"
// 3) and an icon button that saves. While saving, a spinner stands in for every action.
class CatalogueEditorHeader : public QWidget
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
        bool loading = false; // the spinner beside the title
    };

    CatalogueEditorHeader(Actions actions, QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }
    bool isCompact() const { return m_compact; }
    QStringList offeredActions() const;
    // The compact menu's entries by value.
    QList<int> compactEntries() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    Actions m_actions;
    State m_state;
    bool m_compact = false;
    QWidget* m_menuIcon;
    QWidget* m_divider;
    QLabel* m_title;
    QWidget* m_titleSpinner;
    QStackedWidget* m_stack;
    VSecondaryButton* m_print;
    VSecondaryButton* m_delete;
    VPrimaryButton* m_add;
    VPrimaryButton* m_update;
    VPopupMenuButton* m_compactMenu;
    VButtonIcon* m_compactAdd;
    VButtonIcon* m_compactUpdate;
    QList<int> m_entries;
};
