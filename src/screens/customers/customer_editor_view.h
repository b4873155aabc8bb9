#pragma once

#include "components/v_editor_screen.h"
#include "flows/customers/customer_form.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class Community;
class CustomerPictureBox;
class ImageFilePicker;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class VSwitch;

// The one form of both customer editors: the settings page and the till dialog differ only in
// what `Mode` says (menu icon, delete, how they leave).
class CustomerEditorView : public VEditorScreen
{
    Q_OBJECT

public:
    enum class Mode { settingsPage, tillDialog };

    CustomerEditorView(Mode mode, std::shared_ptr<Community> customer, QWidget* parent = nullptr);
    ~CustomerEditorView() override;

    Mode mode() const { return m_mode; }
    CustomerForm& form() { return m_form; }
    QLineEdit* field(CustomerField field) const { return m_fields.at(field); }
    QString titleText() const;
    bool isCompact() const { return header()->isCompact(); }
    bool isStacked() const { return m_stacked; }
    // Tests pick pictures through their own picker.
    void setImagePicker(ImageFilePicker* picker) { m_imagePicker = picker; }

    // The header's actions, as its buttons run them.
    void save() override;
    void cancel() { leave(); }
    void requestDelete() override;
    void pickImage();

    QCheckBox* accountBox() const { return m_account; }
    QCheckBox* creditLimitBox() const { return m_creditLimit; }
    VSwitch* activeSwitch() const { return m_active; }
    CustomerPictureBox* pictureBox() const { return m_picture; }

signals:
    // Saved, deleted, discarded or left: the owner closes the editor.
    void finished();
    // Before `finished` after a save.
    void saved();
    // The settings page's menu icon.
    void sideMenuRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<SaveOutcome> runSave();
    QCoro::Task<void> runPickImage();
    QWidget* buildBody();
    QWidget* section(const QString& title);
    QWidget* labelled(CustomerField field);
    static VEditorSpec viewSpec(Mode mode);
    QBoxLayout* pair(QWidget* first, QWidget* second, int secondStretch = 1);
    void refreshAccount();
    void relayout();

    Mode m_mode;
    CustomerForm m_form;

    bool m_stacked = false;
    bool m_picked = false;
    std::map<CustomerField, QLineEdit*> m_fields;
    std::vector<QBoxLayout*> m_pairs;
    QBoxLayout* m_columns = nullptr;
    QWidget* m_activeHolder = nullptr;
    VSwitch* m_active = nullptr;
    QLabel* m_activeLabel = nullptr;
    QCheckBox* m_account = nullptr;
    QCheckBox* m_creditLimit = nullptr;
    QWidget* m_accountDetails = nullptr;
    QWidget* m_creditLimitAmount = nullptr;
    CustomerPictureBox* m_picture = nullptr;
    QLabel* m_sizeHint = nullptr;
    ImageFilePicker* m_imagePicker = nullptr;
};
