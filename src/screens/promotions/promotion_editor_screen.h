#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Promotion;
class PromotionProduct;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class CatalogueEditorHeader;
class VDatePickerField;
class VDropMultiPromo;
class VScreenContext;
class SearchableDropdown;

// The override table: per row the product, the price after the row's percentage and the
// percentage itself; typing either one updates the other and saves the row.
class VTablePromotionProducts : public QWidget
{
    Q_OBJECT

public:
    explicit VTablePromotionProducts(std::shared_ptr<Promotion> promotion, QWidget* parent = nullptr);

    // Rebuilds the rows from the promotion's override rows.
    void rebuild();
    // Rebuilds only when rows came or went, so that a field being typed in stays.
    void refreshRows();
    QLineEdit* priceField(const QString& productGuid) const { return m_prices.value(productGuid); }
    QLineEdit* percentageField(const QString& productGuid) const { return m_percentages.value(productGuid); }
    int rowCount() const { return int(m_prices.size()); }

signals:
    // A row's percentage changed by typing.
    void rowChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onPercentage(std::shared_ptr<PromotionProduct> row, const QString& text);
    void onPrice(std::shared_ptr<PromotionProduct> row, const QString& text);

    std::shared_ptr<Promotion> m_promotion;
    QVBoxLayout* m_rows;
    QHash<QString, QLineEdit*> m_prices;
    QHash<QString, QLineEdit*> m_percentages;
    QHash<QString, bool> m_updating;
    QStringList m_keys;
    int m_builtWidthClass = -1;
};

// The promotion editor: name, customers, sites, dates, discount, apply mode and coupon, and the
// override rows. Every edit is saved locally at once; Save writes the promotion and then its rows.
class PromotionEditorScreen : public QWidget
{
    Q_OBJECT

public:
    enum class ApplyMode { automatic, manual };

    PromotionEditorScreen(std::shared_ptr<Promotion> promotion, std::function<void()> onSideMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);

    std::shared_ptr<Promotion> promotion() const { return m_promotion; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* discountField() const { return m_discount; }
    QLineEdit* couponField() const { return m_coupon; }
    QWidget* couponHolder() const { return m_couponHolder; }
    VDatePickerField* startField() const { return m_start; }
    VDatePickerField* endField() const { return m_end; }
    VDropMultiPromo* customers() const { return m_customers; }
    VDropMultiPromo* sites() const { return m_sites; }
    VTablePromotionProducts* overrideTable() const { return m_table; }
    CatalogueEditorHeader* header() const { return m_header; }
    QString summaryText() const;
    ApplyMode applyMode() const { return m_mode; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }

    void setApplyMode(ApplyMode mode);
    void pickStartDate(const QDate& date);
    void pickEndDate(const QDate& date);
    // The product dropdown's pick: a row for the product unless it has one.
    void addOverride(const QString& productGuid);
    // The products the dropdown offers now.
    QStringList offeredProducts() const;
    void save();
    void leave();
    void requestDelete();
    // The promotion sheet of a saved promotion, opened in the viewer.
    void print();

private:
    QCoro::Task<void> printSheet(std::shared_ptr<VScreenContext> context);
    QCoro::Task<void> downloadRows();
    QCoro::Task<void> upsertPromotion();
    QCoro::Task<void> deleteAndClose();
    QCoro::Task<void> discardAndClose();
    void onChanged();
    void redraw();
    void refreshHeader();
    void saveFailed(const QString& message);

    std::shared_ptr<Promotion> m_promotion;
    std::function<void()> m_onSideMenu;
    std::function<void()> m_onClose;
    ApplyMode m_mode = ApplyMode::automatic;
    bool m_loading = true;
    bool m_saving = false;
    CatalogueEditorHeader* m_header;
    QLabel* m_summary;
    QLineEdit* m_name;
    QLineEdit* m_discount;
    QLineEdit* m_coupon;
    QWidget* m_couponHolder;
    QRadioButton* m_auto;
    QRadioButton* m_manual;
    VDatePickerField* m_start;
    VDatePickerField* m_end;
    VDropMultiPromo* m_customers;
    VDropMultiPromo* m_sites;
    SearchableDropdown* m_productPicker;
    VTablePromotionProducts* m_table;
    QLabel* m_tableNote;
    QWidget* m_noRows;
    QLabel* m_noRowsTitle;
    QWidget* m_rowsSpinner;
};
