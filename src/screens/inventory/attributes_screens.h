#pragma once

#include "components/v_editor_screen.h"
#include "screens/inventory/catalogue_list_screen.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class Attribute;
class AttributeLine;
class QLineEdit;
class QVBoxLayout;

// Attribute writes ask the catalogue permission that the hub's Products entry asks.
bool mayChangeAttributes();

// The inventory hub's attribute list: name and active options. "Create Attribute" stores a "New
// Attribute" and opens it.
class AttributesManageScreen : public CatalogueListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<Attribute>)>;
    AttributesManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent = nullptr);

private:
    QCoro::Task<void> createAttribute(OnOpen onOpen);
};

// The attribute editor: the name, its options (added, renamed and removed at once), and the
// variant products that use it. Save writes the options, then the attribute.
class AttributesMainEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    AttributesMainEditorScreen(std::shared_ptr<Attribute> attribute, std::function<void()> onSideMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);

    std::shared_ptr<Attribute> attribute() const { return m_attribute; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* optionField(const QString& optionGuid) const { return m_optionFields.value(optionGuid); }
    std::vector<std::shared_ptr<AttributeLine>> activeOptions() const;

    void save() override;
    void leaveFromMenu();
    void menuCancel() override { leaveFromMenu(); }
    void requestDelete() override;
    void addOption();
    void removeOption(std::shared_ptr<AttributeLine> option);

private:
    QCoro::Task<SaveOutcome> upsertAttribute();
    QCoro::Task<void> deleteAttribute();
    QCoro::Task<void> removeOptionNow(std::shared_ptr<AttributeLine> option);
    bool refuseWithoutPermission();
    void rebuildOptions();
    void rebuildVariants();

    std::shared_ptr<Attribute> m_attribute;
    QLineEdit* m_name;
    QVBoxLayout* m_optionRows;
    QWidget* m_variantsCard;
    QVBoxLayout* m_variantRows;
    QHash<QString, QLineEdit*> m_optionFields;
    QStringList m_shownOptionGuids;
};
