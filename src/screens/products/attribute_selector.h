#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Attribute;
class AttributeLine;
class PriceBlock;
class Product;
class QVBoxLayout;
class SearchableDropdownController;

// One variant of a product with variants. Collapsed it is a cheap header: one widget that paints
// its open and delete controls, thumb and options, with the kit's switch for Active; its form is
// built the first time it is opened.
class VariantRow2 : public QWidget
{
    Q_OBJECT

public:
    // `optionsText` as optionsText() would give it, when the caller made it already.
    VariantRow2(std::shared_ptr<Product> parent, std::shared_ptr<Product> variant, QWidget* parentWidget = nullptr,
        std::optional<QString> optionsText = std::nullopt);

    std::shared_ptr<Product> variant() const { return m_variant; }
    bool isExpanded() const { return m_details && m_details->isVisible(); }
    void toggleAccordion();
    void toggleVariantActive(bool on);
    // The delete control's question; "Delete" soft-deletes the variant and its joins.
    void askDelete();
    QCoro::Task<void> deleteVariant();
    // "SIZE: S   COLOUR: Red".
    QString optionsText() const;
    // The options text of each variant of a product, from one pass over the joins.
    static QHash<QString, QString> optionsTexts(const Product& parent);
    // Where the painted controls are: a press and release inside one of them acts.
    QRect openControl() const;
    QRect deleteControl() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // header: the rest of the painted header, which opens and folds the row as the open control does.
    enum class Control { none, open, remove, header };
    Control controlAt(const QPoint& point) const;
    void placeSwitch();

    std::shared_ptr<Product> m_parent;
    std::shared_ptr<Product> m_variant;
    QString m_optionsText;
    QString m_initials;
    QString m_picture;
    QWidget* m_active;
    QWidget* m_details = nullptr;
    QVBoxLayout* m_layout;
    Control m_pressed = Control::none;
};

// The attributes a product with variants uses, each with the options its variants use.
class ProductAttributesEditorScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ProductAttributesEditorScreen(std::shared_ptr<Product> product, QWidget* parent = nullptr);

    std::vector<std::shared_ptr<Attribute>> listedAttributes() const;
    std::vector<std::shared_ptr<AttributeLine>> listedOptions(const Attribute& attribute) const;
    QCoro::Task<void> removeOption(std::shared_ptr<AttributeLine> option);
    QCoro::Task<void> removeAttribute(std::shared_ptr<Attribute> attribute);
    // Ends a removal: the row stops spinning, and a failure is said.
    void removalEnded(const QString& guid, bool failed, const QString& message);
    void rebuild();

private:
    std::shared_ptr<Product> m_product;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    QHash<QString, bool> m_expanded;
    QSet<QString> m_removing;
};

// The variants tab: pricing for a new product, attributes and options, and the variant rows.
class AttributeSelector : public QWidget
{
    Q_OBJECT

public:
    explicit AttributeSelector(std::shared_ptr<Product> product, QWidget* parent = nullptr);
    ~AttributeSelector() override;

    PriceBlock* prices() const { return m_prices; }
    ProductAttributesEditorScreen* accordion() const { return m_accordion; }
    QList<VariantRow2*> variantRows() const;
    // While the attributes, options and variant joins are being brought from the backend: a
    // spinner beside "Create Variants", and "Create New Attribute" waits (busy, disabled).
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return m_refreshing; }
    void chooseAttribute(const QString& guid);
    void createNewAttribute();
    void showManageAttributeModal();

private:
    void rebuildVariants();
    void scheduleRebuild();

    std::shared_ptr<Product> m_product;
    std::unique_ptr<SearchableDropdownController> m_attributeController;
    PriceBlock* m_prices = nullptr;
    QPointer<QWidget> m_picker;
    ProductAttributesEditorScreen* m_accordion = nullptr;
    QWidget* m_variants = nullptr;
    QVBoxLayout* m_variantsLayout = nullptr;
    QWidget* m_refreshSpinner = nullptr;
    QWidget* m_createAttribute = nullptr;
    bool m_refreshing = false;
    bool m_rebuildPending = false;
};

// The company's attributes and options: rename, delete, and "Save" sends the changed names.
class AttributesEditorScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AttributesEditorScreen(QWidget* parent = nullptr);

    QCoro::Task<void> deleteAttribute(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> deleteOption(std::shared_ptr<AttributeLine> option);
    void save();

private:
    void rebuild();

    QVBoxLayout* m_list;
    QHash<QString, bool> m_expanded;
    // Attributes whose removal is running: a spinner stands in for their cross.
    QSet<QString> m_removing;
};
