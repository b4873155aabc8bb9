#pragma once

#include "components/v_editor_screen.h"
#include "flows/suppliers/supplier_form.h"

#include <map>
#include <memory>

class Community;
class CustomerPictureBox;
class ImageFilePicker;
class QBoxLayout;
class QLabel;
class QLineEdit;

namespace CatalogueForm {
class StatusRow;
}

// "Add Supplier" / "Update Supplier": the picture beside (narrow: above) the General and Contact
// Information sections, saved through the community service. A stored supplier keeps each change
// at once; "Add" or "Update" sends it. A user without the right to add (or to edit) suppliers sees
// the form read-only, without save or delete.
class SupplierEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    // No supplier: a new one.
    SupplierEditorScreen(std::shared_ptr<Community> supplier, std::function<void()> onSideMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    ~SupplierEditorScreen() override;

    SupplierForm& form() { return m_form; }
    QLineEdit* field(SupplierField field) const { return m_fields.at(field); }
    CatalogueForm::StatusRow* activeRow() const { return m_status; }
    CustomerPictureBox* pictureBox() const { return m_picture; }
    bool isStacked() const { return m_stacked; }
    // Tests pick pictures through their own picker.
    void setImagePicker(ImageFilePicker* picker) { m_imagePicker = picker; }

    void save() override;
    void requestDelete() override;
    void pickImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static VEditorSpec editorSpecFor();
    QWidget* buildCard();
    QWidget* labelled(SupplierField field, QWidget* parent);
    QBoxLayout* pair(QWidget* first, QWidget* second);
    QCoro::Task<SaveOutcome> runSave();
    QCoro::Task<void> runPickImage();
    void relayout(int cardWidth);

    SupplierForm m_form;
    std::map<SupplierField, QLineEdit*> m_fields;
    std::vector<QBoxLayout*> m_pairs;
    QWidget* m_card = nullptr;
    QBoxLayout* m_columns = nullptr;
    CustomerPictureBox* m_picture = nullptr;
    QLabel* m_sizeHint = nullptr;
    CatalogueForm::StatusRow* m_status = nullptr;
    ImageFilePicker* m_imagePicker = nullptr;
    bool m_stacked = false;
};
