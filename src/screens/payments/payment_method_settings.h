#pragma once

#include "components/slide_up_modal.h"
#include "flows/payments/payment_method_settings_model.h"
#include "models/tender_type.h"

#include <QWidget>
#include <memory>

class PaymentMethodTile;
class QBoxLayout;
class QLabel;
class QStackedWidget;
class VButtonBase;
class VDropdownPlain;
class VTextField;
class VSpinner;

// The "Payment Methods" section: the four built-in methods as tiles to tick, the custom methods as
// chips that open their editor, and "Add Payment Method".
class TenderTypeSelectionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TenderTypeSelectionWidget(QWidget* parent = nullptr);

    PaymentMethodSettingsModel& model() { return *m_model; }
    QList<PaymentMethodTile*> tiles() const { return m_tiles; }
    QList<VButtonBase*> chips() const { return m_chips; }
    void showCreateTenderTypeModal();
    void showUpdateTenderTypeModal(std::shared_ptr<TenderType> method);
    void reload();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    PaymentMethodSettingsModel* m_model;
    QList<PaymentMethodTile*> m_tiles;
    QList<VButtonBase*> m_chips;
    QBoxLayout* m_tileRow = nullptr;
    QWidget* m_customHost = nullptr;
    QBoxLayout* m_chipRow = nullptr;
    VSpinner* m_spinner = nullptr;
};

// Adds a custom method (no method) or edits one: its name, which may not be a built-in name, and
// its group.
class TenderTypeModal : public AuthModalCard
{
    Q_OBJECT

public:
    explicit TenderTypeModal(std::shared_ptr<TenderType> editing = nullptr, QWidget* parent = nullptr);

    VTextField* nameField() const { return m_name; }
    VDropdownPlain* groupPicker() const { return m_group; }
    bool isNameTaken() const { return m_nameTaken; }
    void chooseGroup(const QString& label);
    void pressSave();
    void pressDelete();

signals:
    void finished();

private:
    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    void refresh();
    void setLoading(bool loading);

    std::shared_ptr<TenderType> m_editing;
    std::optional<TenderTypeEnum> m_category;
    VTextField* m_name = nullptr;
    QLabel* m_taken = nullptr;
    QLabel* m_icon = nullptr;
    VDropdownPlain* m_group = nullptr;
    VButtonBase* m_save = nullptr;
    QStackedWidget* m_actions = nullptr;
    bool m_nameTaken = false;
    bool m_loading = false;
};

// The section on a page of its own, until the settings screen hosts it.
class PaymentMethodSettingsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PaymentMethodSettingsScreen(QWidget* parent = nullptr);
    TenderTypeSelectionWidget* section() const { return m_section; }

private:
    TenderTypeSelectionWidget* m_section;
};
