#pragma once

#include "components/v_editor_screen.h"
#include "screens/inventory/catalogue_list_screen.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

class VCategory;
class QLineEdit;
class QLabel;
namespace CatalogueForm {
class StatusRow;
}

// The category palette of the colour dialog: 20 colours and the colour text each writes.
struct CategorySwatch
{
    const char* name;
    quint32 rgb;
};
const std::vector<CategorySwatch>& categoryPalette();
// "RRGGBB" in upper case, without "#": the form the colour dialog writes.
QString categoryColorText(const QColor& color);
// The "Select Color" dialog over the window of `over`, with `choice` ringed at first; "Select"
// reports the choice, "Cancel" and a tap outside report nothing.
void openCategoryColorDialog(QWidget* over, const QColor& choice, std::function<void(QColor)> onSelect);
// The 38-point swatch that shows `color` and runs `onTap` when tapped.
QWidget* categorySwatch(std::function<QColor()> color, std::function<void()> onTap, QWidget* parent);

// The inventory hub's category list. A tap opens the category (with "Allow Edit or Delete
// Categories"); "Create Category" (with "Allow Add Categories") opens the editor on a new one.
class CategoriesManageScreen : public CatalogueListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<VCategory>)>;
    CategoriesManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent = nullptr);
};

// The category editor: name, colour (the palette dialog or typed hexadecimal) and status. A new
// category is stored only by "Add"; an existing one is saved locally at each edit and written
// through by "Update".
class CategoryEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    CategoryEditorScreen(std::shared_ptr<VCategory> category, std::function<void()> onSideMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    ~CategoryEditorScreen() override;

    std::shared_ptr<VCategory> category() const { return m_category; }
    bool isNew() const { return m_isNew; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* colorField() const { return m_color; }
    QColor swatchColor() const { return m_swatchColor; }
    CatalogueForm::StatusRow* statusRow() const { return m_status; }

    void save() override;
    void requestDelete() override;
    void openColorPicker();
    // The colour dialog's "Select" with the given choice.
    void selectColor(const QColor& color);

private:
    QCoro::Task<SaveOutcome> upsertCategory();
    QCoro::Task<void> deleteCategory();
    void handleInputChange();

    std::shared_ptr<VCategory> m_category;
    bool m_isNew;
    QLineEdit* m_name;
    QLineEdit* m_color;
    QWidget* m_swatch;
    QColor m_swatchColor = Qt::white;
    CatalogueForm::StatusRow* m_status;
};
