#pragma once

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class SettingsHeader;
class VTextField;

// The signed-in company's name and trading name. Typed values are the screen's own until "Save",
// which stores the company and writes it through. The company record keeps no tax number and no
// tax prompt amount, so those are not offered.
class AccountSettingsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AccountSettingsScreen(std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~AccountSettingsScreen() override;

    VTextField* nameField() const { return m_name; }
    VTextField* tradingField() const { return m_trading; }
    bool isSaveShown() const;
    bool isSaving() const { return m_saving; }
    void save();

private:
    QCoro::Task<void> runSave();
    void refresh();

    SettingsHeader* m_header;
    VTextField* m_name;
    VTextField* m_trading;
    QWidget* m_save;
    QWidget* m_spinner;
    bool m_changed = false;
    bool m_saving = false;
};
