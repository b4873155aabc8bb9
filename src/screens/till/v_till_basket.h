#pragma once

#include "components/searchable_dropdown/searchable_dropdown_menu_item.h"
#include "models/basket.h"
#include "models/discount_mode.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class VDropdownSalesButton;
class BasketPanelModel;
class BasketProduct;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SearchableDropdown;
class TillDialog;
class VButtonBase;
class VButtonPrimaryLarge;
class VSpinner;

// The basket panel of the till: the open basket's controls, its customer, its lines and the
// summary with Pay. A thin view over BasketPanelModel; the texts of the note, coupon, discount
// and tip entries are the panel's and outlive the basket they were typed for.
class VTillBasket : public QWidget
{
    Q_OBJECT

public:
    using ProductChosen = std::function<void(const QString& productGuid)>;
    explicit VTillBasket(ProductChosen onProductChosen, QWidget* parent = nullptr);
    ~VTillBasket() override;

    void setBasket(std::shared_ptr<Basket> basket);
    void setLoading(bool loading);
    // Whether the panel carries its own product search and title row (narrow till).
    void setNarrow(bool narrow);
    // Until the till has asked for its first basket, the panel shows its frame (title, controls,
    // an empty list) where it would otherwise show its wait: the answer follows a turn later.
    void setFirstBasketPending(bool pending);

    BasketPanelModel& model() const { return *m_model; }
    std::shared_ptr<Basket> basket() const;

    // The sellable products, for the product searches of the panel and the product area.
    static QCoro::Task<SearchableDropdownItems> productSearchItems();

    // Empties the note and sets the discount and tip texts to "0.00" without applying them: the
    // basket they were typed for is complete and stays as it was.
    void resetBasketState();

    QString noteText() const { return m_noteText; }
    QString couponText() const { return m_couponText; }
    QString discountText() const { return m_discountText; }
    QString tipText() const { return m_tipText; }
    // The texts as the dialogs change them: each applies to the shown open basket.
    void setNoteText(const QString& text);
    void setDiscountText(const QString& text);
    void setTipText(const QString& text);
    DiscountMode discountMode() const { return m_discountMode; }
    bool isStoredSale() const { return m_isStoredSale; }
    // A stored sale is being taken up: its lines are still asked for.
    bool isTakingUp() const { return m_retrieving != nullptr; }

    // The dialogs and actions, as the header's controls start them.
    void showAddNoteDialog();
    void showAddCouponDialog();
    void showStoreSaleDialog();
    void showBasketDiscountDialog();
    void pay();
    void deleteBasket();
    void retrieveSale(const QString& basketGuid);
    void chooseCustomer(const QString& communityGuid);
    void removeCustomer();
    // The customer editor on a new customer named as typed; once saved, the customer of the sale.
    void addCustomer(const QString& typedName);

    // What the panel shows, for tests and screenshots.
    QList<BasketProduct*> rows() const;
    QWidget* emptyState() const { return m_emptyState; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    VButtonPrimaryLarge* payButton() const { return m_payButton; }
    QLabel* payLabel() const { return m_payLabel; }
    QLabel* totalLabel() const { return m_totalLabel; }
    QWidget* noteRow() const { return m_noteRow; }
    QLabel* noteLabel() const { return m_noteValue; }
    QWidget* discountRow() const { return m_discountRow; }
    QLabel* discountLabel() const { return m_discountValue; }
    QWidget* control(const QString& name) const;
    QWidget* customerRow() const { return m_customerRow; }
    SearchableDropdown* customerPicker() const { return m_customerPicker; }
    SearchableDropdown* productSearch() const { return m_productSearch; }

signals:
    void openSalesHistory();

private:
    void build();
    void refresh();
    void refreshControls();
    void refreshCustomer();
    void refreshLines();
    void refreshSummary();
    void scrollToTarget();
    void showScrollTarget();
    void applyNoteText();
    void applyDiscountText();
    void openBasketDiscountDialog();
    bool hasTenderTypes() const;
    QCoro::Task<void> storeSale(QPointer<TillDialog> dialog);
    QCoro::Task<void> continueCoupon(QPointer<TillDialog> dialog);
    QCoro::Task<void> reapplyPromotions();
    QCoro::Task<void> retrieve(QString basketGuid);
    QCoro::Task<void> guardedAction(QString action);
    QCoro::Task<void> payOncePromotionsAnswered(QString basketGuid);
    void openPayment();
    void showRefusal(const QString& message);

    ProductChosen m_onProductChosen;
    BasketPanelModel* m_model = nullptr;
    bool m_isLoading = false;
    bool m_firstBasketPending = false;
    bool m_narrow = false;
    bool m_isPosting = false;
    bool m_payWaitsForPromotions = false;
    // The stored sale being taken up (none when no take-up is on its way), and whether it is the
    // open basket yet: its spinner stands in for the stored sales' control only while that sale is
    // in front of the cashier.
    std::shared_ptr<Basket> m_retrieving;
    bool m_retrievingTaken = false;
    bool retrievalInFront() const;
    void finishRetrieval(const std::shared_ptr<Basket>& chosen);
    bool m_isStoredSale = false;
    bool m_redrawRows = false;
    DiscountMode m_discountMode = DiscountMode::percentage;
    DiscountMode m_tipMode = DiscountMode::percentage;
    // The basket a manager authorised the sale discount for: the grant ends with that basket.
    QString m_discountAuthorisedFor;
    bool discountAuthorised() const;
    QString m_noteText;
    QString m_couponText;
    QString m_discountText = QStringLiteral("0.00");
    QString m_tipText = QStringLiteral("0.00");
    QString m_shownCustomer;

    QWidget* m_topRow = nullptr;
    QLabel* m_topTitle = nullptr;
    VSpinner* m_topSpinner = nullptr;
    SearchableDropdown* m_productSearch = nullptr;
    QScrollArea* m_contentScroll = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_headerTitle = nullptr;
    VSpinner* m_headerSpinner = nullptr;
    QHash<QString, QWidget*> m_controls;
    QStackedWidget* m_storedSale = nullptr;
    VDropdownSalesButton* m_retrievePicker = nullptr;
    VSpinner* m_retrieveSpinner = nullptr;
    QWidget* m_customerArea = nullptr;
    SearchableDropdown* m_customerPicker = nullptr;
    QWidget* m_addCustomer = nullptr;
    QWidget* m_customerRow = nullptr;
    QScrollArea* m_linesScroll = nullptr;
    QWidget* m_linesHost = nullptr;
    QVBoxLayout* m_linesLayout = nullptr;
    QHash<QString, BasketProduct*> m_rows;
    // The quantities the rows showed, per line, and of which basket: a line new or grown since
    // is what was just added.
    QHash<QString, double> m_shownQuantities;
    QString m_shownBasketGuid;
    QPointer<BasketProduct> m_scrollTarget;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_noteRow = nullptr;
    QLabel* m_noteCaption = nullptr;
    QLabel* m_noteValue = nullptr;
    QWidget* m_discountRow = nullptr;
    QLabel* m_discountValue = nullptr;
    VButtonPrimaryLarge* m_payButton = nullptr;
    QStackedWidget* m_payFace = nullptr;
    QLabel* m_payLabel = nullptr;
    QLabel* m_totalLabel = nullptr;
    QStackedWidget* m_progressOrPanel = nullptr;
};
