#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class GeneralSettingBloc;
class VDropdownPlain;
class VTextField;

// The card-terminal settings: client type, service address, merchant and terminal numbers,
// time-out, the three response-code lists and the currency. Opening it stores the defaults of
// the settings that have one; Save writes all nine through the general-settings service.
class VUVEZSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    // `onClose` runs when the close button is pressed (the dialog or route closes the form).
    explicit VUVEZSettingsWidget(std::function<void()> onClose = {}, QWidget* parent = nullptr);
    ~VUVEZSettingsWidget() override;

    // Opens the form as a dialog over the window of `over`.
    static VUVEZSettingsWidget* openDialog(QWidget* over);

    QString clientType() const { return m_clientType; }
    QString currencyCode() const { return m_currency; }
    QLineEdit* urlField() const;
    QLineEdit* field(const QString& key) const;
    VDropdownPlain* clientTypeDropdown() const { return m_clientTypeDropdown; }
    VDropdownPlain* currencyDropdown() const { return m_currencyDropdown; }
    QCheckBox* insecureConsent() const { return m_insecure; }
    bool isLoading() const { return m_isLoading; }

    void chooseClientType(const QString& value);
    void chooseCurrency(const QString& value);
    // The Save button's action; the returned task ends when the save has.
    QCoro::Task<void> save();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void storeMissingDefaults();
    void refreshInsecureNote();
    void setLoading(bool loading);

    QPointer<GeneralSettingBloc> m_settings;
    std::function<void()> m_onClose;
    QString m_clientType;
    QString m_currency;
    bool m_isLoading = false;
    QHash<QString, VTextField*> m_fields;
    VDropdownPlain* m_clientTypeDropdown = nullptr;
    VDropdownPlain* m_currencyDropdown = nullptr;
    QCheckBox* m_insecure = nullptr;
    QLabel* m_insecureNote = nullptr;
    QStackedWidget* m_saveArea = nullptr;
};

// The form as a page of its own, until the settings screen hosts it: centred on the background,
// and its close button leaves the route.
class VUVEZSettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit VUVEZSettingsPage(QWidget* parent = nullptr);
    VUVEZSettingsWidget* form() const { return m_form; }

private:
    VUVEZSettingsWidget* m_form;
};
