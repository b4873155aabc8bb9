#pragma once

// The steps that turn a cashier's choice of a product into basket lines: the scan lookup, the
// weighed quantity of a scale label, the selection itself and the promotion of the chosen line.

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/scanned_product_result.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ConnectionContext;
class ScreenContext;

// What a selection needs of the till screen: its context, the variant picker, the health check and
// the download of a composite's components. The till implements it; tests fake it.
class ProductSelectionScreen
{
public:
    using OnVariantChosen = std::function<void(std::shared_ptr<Product> variant)>;

    virtual ~ProductSelectionScreen() = default;
    virtual ScreenContext& screenContext() = 0;
    // Shows the picker over the screen and returns at once; `onChosen` runs when the cashier
    // picks one (never, when the picker is closed without a choice).
    virtual void showVariantSelectionModal(
        std::shared_ptr<Product> product, std::vector<std::shared_ptr<Product>> variants, OnVariantChosen onChosen)
        = 0;
    // The health check's view of the till screen, for as long as one check runs.
    virtual std::shared_ptr<ConnectionContext> connectionContext() = 0;
    // Runs before a download: by default the health check (HttpUtility::checkConnection) on
    // connectionContext(). Never fails.
    virtual QCoro::Task<void> checkConnection();
    // Brings the composite's component rows from the backend; by default the upsert download
    // "fetchUpsertCompositeProducts". Never fails.
    virtual QCoro::Task<void> downloadCompositeComponents(QString compositeGuid);
};

// Downloads the component rows of every composite the store holds none of, while the till is
// online, so that a composite never sold before also sells offline. Never fails.
QCoro::Task<void> downloadMissingCompositeComponents(std::shared_ptr<ScreenContext> context);

// The product for a scanned code: a scale label (12 or more characters: SKU in characters 2-7,
// price in cents in 8-12), else a barcode record, else a SKU. Deleted barcodes and inactive or
// deleted products are not found. Immediate.
ScannedProductResult getProductFromBarcode(const QString& code);
// The quantity a scale label's price buys, to 3 decimals; 1 without a price, whatever the
// product's own price; 0 for a priced label of a product without a selling price.
double calculateWeightedQty(std::optional<double> price, const Product& product);
// Checks "Allow Sale" and adds the product to the open basket the way its type asks.
QCoro::Task<void> handleProductSelection(
    std::shared_ptr<ProductSelectionScreen> screen, QString productGuid, double qty);
// The variants the picker offers: active children of type 4, in box order.
std::vector<std::shared_ptr<Product>> sellableVariantsOf(const Product& product);
// Puts the product's promotion discount on its line of the basket: `line` when given, else the
// first top-level line of that product (never a component of a composite). With no promotions
// stored it does nothing, and a failed lookup leaves the line as it was. The line's discount
// changes only when it carries none or the one a promotion gave it: to the promotion's when one
// applies (an answer above 0), back to none when the answer is 0. A cashier's own discount stays;
// the outcome says so, for the caller to tell the cashier.
struct PromotionOutcome
{
    enum class Kind {
        unchanged, // no promotion asked, none answered, or the line is gone
        applied, // the promotion's discount is on the line
        keptOwnDiscount, // a promotion answered, the cashier's own discount stayed on the line
        lookupFailed,
    };
    Kind kind = Kind::unchanged;
    std::shared_ptr<BasketLine> line;
    double percentage = 0;
    QString promotionName; // as the backend names it; may be empty
};
QCoro::Task<PromotionOutcome> applyPromotion(std::shared_ptr<Basket> basket, ScreenContext& context,
    QString productGuid, std::shared_ptr<BasketLine> line = nullptr);
// The name of the promotion whose discount the line carries ("Promotion" when the backend named
// none or the till has restarted since); empty when its discount is not a promotion's.
QString promotionNameOnLine(const BasketLine& line);

// The same for several lines of the basket (a customer chosen or cleared, a coupon typed): every
// lookup is sent before the first answer is awaited, and the answers go on in the lines' order.
QCoro::Task<void> applyPromotions(
    std::shared_ptr<Basket> basket, ScreenContext& context, std::vector<std::shared_ptr<BasketLine>> lines);

// Whether a promotion lookup for the basket is still out (asked, or answered and not yet on its
// line), and a wait until none is or `bound` has passed: Pay opens the payment on the figures the
// answers give, and an answer later than the bound leaves the payment's figures as they are.
constexpr std::chrono::milliseconds kPayWaitsForPromotions {3000};
bool promotionLookupsOut(const QString& basketGuid);
QCoro::Task<void> promotionLookupsAnswered(QString basketGuid, std::chrono::milliseconds bound);

// The backend decides every promotion: while it cannot be asked, a sale's lines may lack one they
// should carry. Whether some line of the basket is in that state (its latest lookup failed), those
// lines in store order, and the warning the cashier is given on the sale, once, when a product's
// lookup fails.
inline const QString kPromotionsNotCheckedTitle = QStringLiteral("Promotions Not Checked");
inline const QString kPromotionsNotCheckedText
    = QStringLiteral("The till could not check the promotions for this sale; the lines keep their discounts.");
bool promotionsNotChecked(const QString& basketGuid);
std::vector<std::shared_ptr<BasketLine>> linesWithPromotionsNotChecked(const Basket& basket);
void tellIfPromotionsNotChecked(ScreenContext& context, const Basket& basket, const PromotionOutcome& outcome);

// The promotion discount in percent for a coupon ("null" when none), customer and product: 0 when
// the product has none, empty when the lookup failed. Until the promotion service answers it, the
// lookup says "no promotion".
using PromotionLookup
    = std::function<QCoro::Task<std::optional<double>>(QString coupon, QString communityGuid, QString productGuid)>;
void setPromotionLookup(PromotionLookup lookup);
