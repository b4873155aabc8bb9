#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class Product;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;
class ProductCostModel;

// The products a supplier document offers for a search text, in name order: standard products
// from the catalogue's search index and variants (by their full name or SKU), those that `offer`
// admits; the first `limit` of them and how many there are in all.
struct ProductCostMatches
{
    std::vector<std::shared_ptr<Product>> products;
    int total = 0;
};
ProductCostMatches productCostMatches(const QString& text, const std::function<bool(const Product&)>& offer, int limit);

// The supplier documents' product search field, hint "Search Products...": typing narrows the
// products offered after a pause; a popup lists a page of them, each with its tile, name, SKU and
// cost ("0.00" without one). Choosing one (a tap, or Enter on the marked one) hands its guid over
// and empties the field.
class VDropdownProductCost : public QWidget
{
    Q_OBJECT

public:
    using Offer = std::function<bool(const Product&)>;

    VDropdownProductCost(Offer offer, std::function<void(const QString& guid)> onChanged, QWidget* parent = nullptr);
    ~VDropdownProductCost() override;

    static QString costText(const Product& product);
    // A product's name in the documents: a variant's is its parent's name and its options.
    static QString displayName(const Product& product);
    static constexpr int pageSize = 50;
    static constexpr int fieldHeight = 40;

    QLineEdit* field() const { return m_field; }
    QListView* results() const { return m_list; }
    QWidget* popup() const { return m_popup; }
    bool isOpen() const;
    // The search the pause ends with; shows its page in the popup.
    void search(const QString& text);
    QStringList shownNames() const;
    QStringList shownGuids() const;
    // "Showing 50 of 1,234": empty when the page holds every match.
    QString moreText() const;
    void choose(int row);
    void open();
    void closePopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePopup();
    void moveMark(int step);

    Offer m_offer;
    std::function<void(const QString&)> m_onChanged;
    QLineEdit* m_field;
    QTimer* m_debounce;
    QPointer<QWidget> m_popup;
    QListView* m_list;
    QLabel* m_more;
    ProductCostModel* m_model;
    QString m_searched;
    bool m_searchedOnce = false;
};
