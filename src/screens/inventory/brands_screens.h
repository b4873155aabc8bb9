#pragma once

#include "components/v_editor_screen.h"
#include "screens/inventory/catalogue_list_screen.h"

#include <QWidget>
#include <functional>
#include <memory>

class Brand;
class QLineEdit;
namespace CatalogueForm {
class StatusRow;
}

// The inventory hub's brand list. "Create Brand" (with "Allow Add Brands") opens the editor on a
// blank brand that is stored only when the user adds it; a tap opens a brand (with "Allow Edit or
// Delete Brands").
class BrandsManageScreen : public CatalogueListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<Brand>)>;
    BrandsManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent = nullptr);

private:
    QCoro::Task<void> createBrand(OnOpen onOpen);
};

// The brand editor: name and status. A brand without a guid is new: "Add" gives it one, stores it
// and posts it; an existing brand is saved locally at each edit and written through by "Update".
class BrandEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    BrandEditorScreen(std::shared_ptr<Brand> brand, std::function<void()> onSideMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);

    std::shared_ptr<Brand> brand() const { return m_brand; }
    bool isNew() const;
    QLineEdit* nameField() const { return m_name; }
    CatalogueForm::StatusRow* statusRow() const { return m_status; }

    void save() override;
    void requestDelete() override;

private:
    QCoro::Task<SaveOutcome> upsertBrand();
    QCoro::Task<void> deleteBrand();
    void handleInputChange();

    std::shared_ptr<Brand> m_brand;
    QLineEdit* m_name;
    CatalogueForm::StatusRow* m_status;
};
