#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

struct VHeaderAction;
struct VListSpec;
struct VEditorSpec;

enum class VIcon;

class QHBoxLayout;
class QVBoxLayout;
class VSpinner;

// The look every settings section shares: labels, the rounded panel, the header row with the
// menu button that opens the hub's sidebar while the window is not wide.
namespace SettingsStyle {

QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0);
QColor dangerRed();
QWidget* divider(QWidget* parent);
QString scrollBars();

} // namespace SettingsStyle

// A rounded card in the theme's colours.
class SettingsPanel : public QWidget
{
public:
    explicit SettingsPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Menu button (at or below 1200 wide), divider, title with an optional status line, and a place
// for the section's actions at the right.
class SettingsHeader : public QWidget
{
    Q_OBJECT

public:
    SettingsHeader(const QString& title, std::function<void()> onSideMenu, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    QLabel* status() const { return m_status; }
    VSpinner* statusSpinner() const { return m_spinner; }
    QHBoxLayout* actions() const { return m_actions; }
    // A widget placed before the title (the editors' back chevron).
    void addLeading(QWidget* widget);
    void setStatus(const QString& text, bool busy);
    bool isMenuShown() const;
    // Follows the window width; called by the owner's resize handling.
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QHBoxLayout* m_row;
    QWidget* m_menu;
    QWidget* m_divider;
    QLabel* m_title;
    QLabel* m_status;
    VSpinner* m_spinner;
    QHBoxLayout* m_actions;
    int m_leadingAt = 2;
};

// Empties a layout, deleting its widgets.
void clearLayout(QLayout* layout);

// The panel a settings list shows while it has no records: its icon, a title and a line of advice.
QWidget* settingsEmptyPanel(VIcon icon, const QString& title, const QString& text, QWidget* parent);

// What every settings list shares: its margins and header breakpoints.
VListSpec settingsListSpec();

// A settings list's add action: the button `label` named `name` + "Button", or below the compact
// width a "+" icon named `name` + "Icon".
VHeaderAction settingsAddAction(const QString& label, const QString& name, std::function<void()> onAdd);

// What the settings editors (users, locations) share: margins, the title over its status line, red
// "Delete" text, one "saveButton" for Add and Update, and the editors' questions.
VEditorSpec settingsEditorSpec();
