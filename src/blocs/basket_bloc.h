#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/document_numbers.h"
#include "blocs/foreground_hold.h"
#include "blocs/helper_context.h"
#include "blocs/indexed_box.h"
#include "models/barcode.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/composite.h"
#include "models/discount_mode.h"
#include "models/onhand.h"
#include "models/product.h"

#include <QSet>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ScreenContext;

// What updateBasketLine may change; every member not given is left alone.
struct BasketLineUpdate
{
    std::optional<double> sell;
    std::optional<double> discount;
    DiscountMode discountMode = DiscountMode::percentage;
    std::optional<double> newQty;
};

// The values updateBasketFromDB copies onto a local basket.
struct BasketFromDB
{
    std::optional<QString> cashierGuid;
    std::optional<QString> communityGuid;
    std::optional<QString> customerTaxNumber;
    std::optional<QString> deviceGuid;
    std::optional<QString> documentNumber;
    std::optional<double> excl;
    std::optional<double> incl;
    std::optional<QString> lat;
    std::optional<qint64> lineQty;
    std::optional<QString> long_;
    std::optional<QString> note;
    std::optional<qint64> status;
    std::optional<double> tenderChange;
    std::optional<double> tenderTotal;
    std::optional<QString> tillGuid;
    std::optional<double> vat;
};

// The values updateBasketLineFromDB copies onto a local line.
struct BasketLineFromDB
{
    std::optional<double> cost;
    std::optional<double> discount;
    std::optional<double> discountPercentage;
    std::optional<qint64> lineNumber;
    std::optional<QString> movementGuid;
    std::optional<QString> note;
    std::optional<QString> parent;
    std::optional<QString> productGuid;
    std::optional<double> qty;
    std::optional<double> sell;
    std::optional<QString> serial;
    std::optional<QString> sku;
    std::optional<QString> taxTypeId;
    std::optional<double> vat;
};

// The net and VAT of a basket's top-level lines, unrounded: each line's `sell` carries its VAT at
// the line's `vat` rate; components of a composite do not count.
struct BasketLineTotals
{
    double excl = 0;
    double vat = 0;
};
BasketLineTotals basketLineTotals(const std::vector<std::shared_ptr<BasketLine>>& lines);

// A refund's own sale discount and tip, worked out from the lines it keeps.
struct RefundShares
{
    qint64 discountCents = 0;
    qint64 tipCents = 0;
};

// The quantity a void or refund gives back to one product's stock.
struct StockReturn
{
    QString productGuid;
    double qty = 0;
};

// The data layer of selling: the till's open basket and its lines, their prices, parking and
// retrieving, refund copies, and the write-through of baskets and lines.
//
// Every operation changes the boxes before its first wait, so two selections that interleave at
// their waits see each other's lines (one line per product, no line number used twice).
class BasketBloc : public Bloc
{
    Q_OBJECT

public:
    explicit BasketBloc(QObject* parent = nullptr);
    ~BasketBloc() override;

    Box* basketBox() const { return m_baskets.box(); }
    Box* basketLineBox() const { return m_lines.box(); }
    Box* productBox() const { return m_products.box(); }
    Box* compositeBox() const { return m_composites.box(); }

    // For screens that changed the boxes directly (a download they started).
    void notifyListeners() { notify(); }

    // Lookups, in box order.
    std::shared_ptr<Basket> basketByGuid(const std::optional<QString>& guid) const;
    std::vector<std::shared_ptr<BasketLine>> linesOf(const Basket& basket) const;
    // The keys of every line of that basket in the box, deleted ones too.
    std::vector<BoxKey> lineKeysOf(const QString& basketGuid) const
    {
        std::vector<BoxKey> keys;
        for (const auto& line : m_lines.group(0, basketGuid)) {
            if (line->key())
                keys.push_back(*line->key());
        }
        return keys;
    }
    // True once the lines-by-basket lookup is made (not while it is still made behind the screens).
    bool lineLookupIsMade() const { return m_lines.isSeeded(0); }
    bool lineLookupIsBeingMade() const { return m_lines.isSeedingBehind(0); }
    // Once the line box is open and the lines-by-basket lookup made, a slice per turn behind the
    // screens (begun here if nobody has begun it), so that a screen showing a sale's lines early
    // never makes the rest of a year's lookup in one turn. Raises StoreError when the line box
    // cannot be opened.
    QCoro::Task<void> whenLineLookupMade();
    // The keys of the baskets of that status in the box, deleted ones too.
    std::vector<BoxKey> keysWithStatus(BasketStatus status) const
    {
        std::vector<BoxKey> keys;
        for (const auto& basket : m_baskets.group(2, QString::number(qint64(status)))) {
            if (basket->key())
                keys.push_back(*basket->key());
        }
        return keys;
    }
    // The parked baskets in box order, deleted ones too: from the status lookup once it is made,
    // before then from the stored bytes a slice per turn, so that a year of sales is never built
    // for the few that are parked. Raises StoreError when the box cannot be opened.
    QCoro::Task<std::vector<std::shared_ptr<Basket>>> parkedBaskets();
    // How many baskets of that status the box holds, deleted ones too, without building them: kept as
    // baskets are read and written, so that numbering a sale never walks a year of them. A status
    // changed in memory counts once the basket is saved.
    qsizetype countWithStatus(BasketStatus status) const
    {
        return m_baskets.countOf(2, QString::number(qint64(status)));
    }
    // Makes the lines-by-basket, the baskets-by-status and the baskets-by-guid lookups a slice per
    // event-loop turn behind the screens, so that a year of sales costs the till's first basket,
    // and the start-up's settlement of held card advices, nothing. The lines' lookup waits while a
    // sign-in is on its way to the till: nothing there reads a year's lines, and the loading's
    // clean-up leaves the lines of the baskets it removes to it.
    void seedLookupsBehind()
    {
        const std::chrono::nanoseconds share = std::chrono::milliseconds(8);
        m_lines.seedBehind(0, share, SeedTurns::notOnTheWayToTheTill);
        m_baskets.seedBehind(2);
        m_baskets.seedBehind(0);
    }
    // Then, once the main screen shows, at a small share of each turn, those of the first scan and of a basket taken up
    // (products by guid and SKU, barcodes, baskets by guid, component lines): made at that scan, they held it up for a
    // catalogue's or a year's walk. They wait while the main screen's first paint is to come (ForegroundHold);
    // so do the other tills' characters the till's first sale at the site reads.
    void seedTillLookupsBehind()
    {
        const std::chrono::nanoseconds share = std::chrono::milliseconds(2);
        const SeedTurns turns = SeedTurns::notOnTheWayToTheTill;
        m_barcodes.seedBehind(0, share, turns);
        m_products.seedBehind(1, share, turns);
        m_products.seedBehind(0, share, turns);
        m_baskets.seedBehind(0, share, turns);
        m_lines.seedBehind(1, share, turns);
        ForegroundHold::whenFree(this, [] { prepareTillCharacterBehind(); });
    }
    std::vector<std::shared_ptr<BasketLine>> componentLinesOf(const BasketLine& parentLine) const;
    std::shared_ptr<Product> productByGuid(const std::optional<QString>& guid) const;
    // Active, not deleted products with that SKU.
    std::vector<std::shared_ptr<Product>> sellableProductsBySku(const QString& sku) const;
    // Barcode records with that code that are not deleted.
    std::vector<std::shared_ptr<Barcode>> barcodesByCode(const QString& code) const;
    // Component rows of a composite (deleted ones included; callers filter).
    std::vector<std::shared_ptr<Composite>> compositeRowsOf(const std::optional<QString>& compositeGuid) const;

    // The till's clock that stamps a basket's `madeAt` when it is completed; tests move it.
    static QDateTime madeNow();
    static void setClock(std::function<QDateTime()> clock);
    // Stamps the sale, refund or settlement as made now, on the till.
    static void stampMade(Basket& basket) { basket.madeAt = madeNow(); }

    // Whole baskets.
    QCoro::Task<std::shared_ptr<Basket>> createBasket(HelperContext context);
    QCoro::Task<std::shared_ptr<Basket>> getMostRecentBasket(HelperContext context);
    // The open basket when there is one, without creating any: immediate.
    std::shared_ptr<Basket> mostRecentOpenBasket() const;
    // Every open basket (status 1, not deleted), from the index: no other basket is built.
    std::vector<std::shared_ptr<Basket>> openBaskets() const;
    QCoro::Task<void> updateBasket(std::shared_ptr<Basket> basket);
    QCoro::Task<void> deleteBasket(std::shared_ptr<Basket> basket);
    // False when the parked sale could not be stored: the basket is left open as it was.
    QCoro::Task<bool> storeSale(std::shared_ptr<Basket> basket, QString note);
    // Takes a stored sale back into the till in place of the shown empty basket, which is
    // dropped. The sale keeps its createdAt: only a backend answer sets that.
    QCoro::Task<void> retrieveStoredSale(std::shared_ptr<Basket> shown, std::shared_ptr<Basket> chosen);
    QCoro::Task<void> storeAndRetrieveSale(
        std::shared_ptr<Basket> current, QString note, std::shared_ptr<Basket> chosen);
    // False (with a toast on the context) when the open basket holds lines: the sale in progress
    // is never thrown away for a refund.
    QCoro::Task<bool> refundBasket(
        HelperContext context, std::shared_ptr<Basket> sale, std::vector<std::shared_ptr<BasketLine>> lines);
    bool isRefundBasket(const Basket& basket) const;
    bool basketRefunded(const Basket& basket) const;
    // The sale's completed refund that is not deleted, if any.
    std::shared_ptr<Basket> completedRefundOf(const Basket& sale) const;
    // Whether a refund of the sale exists that is not voided (open, parked or completed): while
    // one does, the sale cannot be refunded again nor voided.
    bool hasLiveRefund(const Basket& sale) const;
    bool isRefundOrHasRefund(const Basket& basket) const;
    // The sale discount and tip a refund carries for the top-level lines it keeps: the sale's,
    // pro rata to what those lines took, in cents; all its lines give back exactly the sale's
    // total. None when the sale is not on this till.
    std::optional<RefundShares> refundDiscountAndTip(
        const Basket& refund, const std::vector<std::shared_ptr<BasketLine>>& keptTopLevel) const;
    QCoro::Task<void> createBasketFromDB(std::shared_ptr<Basket> basket);
    QCoro::Task<void> updateBasketFromDB(std::shared_ptr<Basket> basket, BasketFromDB values);

    // Why the sale cannot be voided here, or empty: a live refund of it exists, or a card paid it
    // (only the card service can credit a card; the sale is refunded through it instead).
    struct VoidRefusal
    {
        QString title;
        QString message;
    };
    std::optional<VoidRefusal> voidRefusal(const Basket& basket) const;
    // The local void of a completed sale: lines priced 0, totals 0, status 4, tenders 0. Refused
    // (false, toast) for the reasons of voidRefusal. The caller writes it through.
    QCoro::Task<bool> voidBasketLocally(HelperContext context, std::shared_ptr<Basket> basket);
    // What a void or refund gives back to stock: a composite's components, never the composite.
    std::vector<StockReturn> stockReturnOf(const std::vector<std::shared_ptr<BasketLine>>& lines) const;
    // Adds what the lines give back to the site's stock-on-hand records (a product without one gets
    // one, starting from 0), owed to the backend as a change, and posts each: the backend's level
    // plus the change. A record whose post failed stays marked unsent for the upload pass.
    QCoro::Task<void> returnStock(std::vector<std::shared_ptr<BasketLine>> lines);
    // The local half of it, at once and stored: the records changed, marked unsent, for
    // `sendReturnedStock` or the upload pass to post.
    QCoro::Task<std::vector<std::shared_ptr<Onhand>>> returnStockLocally(
        std::vector<std::shared_ptr<BasketLine>> lines);
    // A void that gives the sale's items back: what they return is promised before the void is
    // stored, and `completeStockReturns` keeps every promise whose sale is voided, once, however
    // often it runs (the void's own flow, the upload pass after a crash); a promise whose sale
    // still stands is dropped.
    void promiseStockReturn(const Basket& sale, const std::vector<std::shared_ptr<BasketLine>>& lines);
    void withdrawStockReturn(const Basket& sale);
    QCoro::Task<std::vector<std::shared_ptr<Onhand>>> completeStockReturns();
    QCoro::Task<void> sendReturnedStock(std::vector<std::shared_ptr<Onhand>> records);
    // Owes each return to the site's record of its product; `ofSale` names the promise it keeps.
    QCoro::Task<std::vector<std::shared_ptr<Onhand>>> returnToSite(
        std::vector<StockReturn> back, QString siteGuid, QString ofSale);

    // Lines.
    QCoro::Task<void> addBasketLine(std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty);
    QCoro::Task<void> addOrUpdateBasketLine(
        std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty);
    QCoro::Task<std::shared_ptr<BasketLine>> addAndRetreiveBasketLine(
        std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty);
    QCoro::Task<std::shared_ptr<BasketLine>> addAndRetreiveCompositeBasketLine(
        std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty);
    // `perParent` is the component's quantity per composite, `parentsAdded` how many composites
    // this selection added: the component line grows by their product.
    QCoro::Task<void> addStandardCompositeBasketLine(std::shared_ptr<Basket> basket, std::shared_ptr<Product> product,
        std::shared_ptr<BasketLine> parentLine, double perParent, double parentsAdded = 1.0);
    QCoro::Task<void> addOrUpdateStandardCompositeBasketLine(std::shared_ptr<Basket> basket,
        std::shared_ptr<Product> product, std::shared_ptr<BasketLine> parentLine, double perParent,
        double parentsAdded = 1.0);
    QCoro::Task<void> addCompositeBasketLine(std::shared_ptr<Basket> basket, std::shared_ptr<Product> product,
        std::shared_ptr<BasketLine> parentLine, double perParent);
    QCoro::Task<void> addOrUpdateCompositeBasketLine(std::shared_ptr<Basket> basket, std::shared_ptr<Product> product,
        std::shared_ptr<BasketLine> parentLine, double perParent);
    bool compositeContainsVariant(const std::vector<std::shared_ptr<Composite>>& rows) const;
    // False when the input was refused (a percentage outside 0 to 100, a discount above the
    // price, a negative price): the line is unchanged and inputRefused() carries the message.
    QCoro::Task<bool> updateBasketLine(
        std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, BasketLineUpdate update = {});
    // Reprices a composite line against its own reference price (compositeReferencePrice).
    QCoro::Task<bool> updateCompositeBasketLine(
        std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, BasketLineUpdate update = {});
    // The unit price of a composite line before any discount: the composite's own price, plus,
    // when one of its components is a product with variants, each component's price times its
    // quantity per composite. Read from the lines, so a discount on the parent never feeds back.
    double compositeReferencePrice(const BasketLine& line) const;
    // Deletes the line and its component lines, recounts and touches the basket.
    QCoro::Task<void> deleteBasketLine(std::shared_ptr<BasketLine> line);
    // The till's deletions: the records are marked deleted at once (lookups no longer see them),
    // then each DELETE is sent and a record is purged only once the backend accepted it. What
    // could not be sent waits for sendPendingDeletes. Components go before their parent line,
    // lines before their basket.
    QCoro::Task<void> removeBasketLine(std::shared_ptr<BasketLine> line);
    QCoro::Task<void> discardBasket(std::shared_ptr<Basket> basket);
    // The upload pass's share of them: every record marked deleted is sent again.
    QCoro::Task<void> sendPendingDeletes();
    // Writes figures the panel derived (totals, sale discount) of an open basket without
    // touching its sync state; baskets that are no longer open are never written.
    void saveOpenBasket(const std::shared_ptr<Basket>& basket);
    QCoro::Task<void> createBasketLineFromDB(std::shared_ptr<BasketLine> line);
    QCoro::Task<void> updateBasketLineFromDB(std::shared_ptr<BasketLine> line, BasketLineFromDB values);

    // Write-through of baskets and lines.
    static FormFields basketForm(const Basket& basket);
    static FormFields storedBasketForm(const Basket& basket);
    static FormFields createdAtBasketForm(const Basket& basket);
    static FormFields basketLineForm(const BasketLine& line, const std::optional<QString>& basketGuid);
    QCoro::Task<void> insertBasketConveyan(std::shared_ptr<Basket> basket);
    QCoro::Task<void> updateBasketConveyan(std::shared_ptr<Basket> basket);
    QCoro::Task<void> insertStoredBasketConveyan(std::shared_ptr<Basket> basket);
    QCoro::Task<void> updateStoredBasketConveyan(std::shared_ptr<Basket> basket);
    QCoro::Task<void> updateBasketWithCreatedAtConveyan(std::shared_ptr<Basket> basket);
    QCoro::Task<void> deleteBasketConveyan(std::shared_ptr<Basket> basket);
    QCoro::Task<void> insertBasketLineConveyan(std::shared_ptr<BasketLine> line);
    QCoro::Task<void> updateBasketLineConveyan(std::shared_ptr<BasketLine> line);
    QCoro::Task<void> insertBasketLineWBasketConveyan(std::shared_ptr<BasketLine> line, std::shared_ptr<Basket> basket);
    QCoro::Task<void> updateBasketLineWBasketConveyan(std::shared_ptr<BasketLine> line, std::shared_ptr<Basket> basket);
    QCoro::Task<void> deleteBasketLineConveyan(std::shared_ptr<BasketLine> line);
    QCoro::Task<void> updateBasketSync(std::shared_ptr<Basket> basket);
    QCoro::Task<void> updateBasketLineSync(std::shared_ptr<BasketLine> line);

signals:
    // A typed price or discount that was refused, in the words the till shows.
    void inputRefused(const QString& message);

private:
    std::shared_ptr<BasketLine> newLine(
        const Basket& basket, const Product& product, double qty, const std::optional<QString>& parentGuid) const;
    qint64 nextLineNumber(const Basket& basket) const;
    void recount(Basket& basket) const;
    void touchAndSave(const std::shared_ptr<Basket>& basket);
    void touchAndSave(const std::shared_ptr<BasketLine>& line);
    void finishBasket(const std::shared_ptr<Basket>& basket);
    void addLine(const std::shared_ptr<BasketLine>& line);
    // The per-composite quantity of a component line under `parentLine`: its live row, matched
    // through a variant's parent; 1 without one.
    double componentQtyPerParent(const BasketLine& parentLine, const BasketLine& component) const;
    void rescaleComponents(const BasketLine& parentLine);
    // Applies a price or discount against the reference price; false when refused.
    bool applyPricing(BasketLine& line, double reference, const BasketLineUpdate& update);
    void refuse(const QString& message);
    // A refund takes no new products and keeps the sale's prices (refused with a message).
    bool refusesNewProducts(const Basket& basket);
    bool refusesRefundChange(const Basket& basket, const BasketLine& line, const BasketLineUpdate& update);
    // One write of a basket or a line to the backend; a successful answer marks the record sent
    // when it is still the version that went out.
    template<class R> QCoro::Task<void> sendRecord(WriteVerb verb, FormFields form, std::shared_ptr<R> record);
    QCoro::Task<void> sendBasket(WriteVerb verb, FormFields form, std::shared_ptr<Basket> basket);
    QCoro::Task<void> sendLine(WriteVerb verb, FormFields form, std::shared_ptr<BasketLine> line);
    // DELETE of one record by guid; true when the backend no longer holds it.
    static QCoro::Task<bool> deleteAtBackend(QString path, std::optional<QString> guid);
    void markDeleted(const std::shared_ptr<BasketLine>& line, const QDateTime& at);

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Basket> m_baskets; // guid, originalGuid, status
    IndexedBox<BasketLine> m_lines; // basketGuid, parent
    IndexedBox<Product> m_products; // guid, sku
    IndexedBox<Composite> m_composites; // parentGuid
    IndexedBox<Barcode> m_barcodes; // barcode
    Box* m_userBox;
    Box* m_siteBox;
    // Baskets made here before the lines-by-basket lookup was made: none had a line when it began,
    // so their lines are the ones it follows, whatever it has still to read.
    QSet<QString> m_madeBeforeLinesLookup;
};
