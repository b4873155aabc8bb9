#include "sync/answered_inserts.h"

#include "backend/owner_guard.h"
#include "backend/sync_log.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "models/barcode.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/community.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/tender.h"
#include "models/v_category.h"
#include "store/box.h"
#include "store/store.h"

#include <QPointer>
#include <QSet>

namespace {

// Of the guids, those whose records the box holds, every one of them as uploaded.
template<class T> QStringList heldAsUploaded(Box& box, const QStringList& guids)
{
    const QSet<QString> wanted(guids.begin(), guids.end());
    QSet<QString> uploaded;
    QSet<QString> unsent;
    const auto take = [&](const T& record) {
        const QString guid = record.guid.value_or(QString());
        if (wanted.contains(guid))
            (record.isUploaded ? uploaded : unsent).insert(guid);
    };
    const int number = T::fields().storedNumberOf("guid");
    if (number < 0) {
        for (const auto& record : box.valuesAs<T>())
            take(*record);
    } else {
        const auto of = [](const Record& record) -> std::optional<QString> {
            const auto* typed = dynamic_cast<const T*>(&record);
            if (!typed)
                return std::nullopt;
            return typed->guid.value_or(QString());
        };
        for (const BoxKey& key : box.keysWithStoredText(quint8(number), wanted, of)) {
            if (const auto record = box.getAs<T>(key))
                take(*record);
        }
    }
    uploaded.subtract(unsent);
    return uploaded.values();
}

// The paths whose inserts write one record of a box each, keyed by the record's guid: a record held
// as uploaded there had its insert answered. Paths whose answer means more than the record's being
// held (processing a document, stock movements) are not here.
struct AnsweredPath
{
    const char* path;
    const char* box;
    QStringList (*uploaded)(Box&, const QStringList&);
};

constexpr AnsweredPath kAnsweredPaths[] = {
    {"/baskets", "basketBox", &heldAsUploaded<Basket>},
    {"/basketlines", "basketLineBox", &heldAsUploaded<BasketLine>},
    {"/tenders", "tenderBox", &heldAsUploaded<Tender>},
    {"/cashups", "cashUpBox", &heldAsUploaded<CashUp>},
    {"/cashuplines", "cashUpLineBox", &heldAsUploaded<CashUpLine>},
    {"/stocktake", "stockTakeBox", &heldAsUploaded<StockTake>},
    {"/stocktakelines", "stockTakeLineBox", &heldAsUploaded<StockTakeLine>},
    {"/supplierorder", "supplierOrderBox", &heldAsUploaded<SupplierOrder>},
    {"/supplierorderlines", "supplierOrderLineBox", &heldAsUploaded<SupplierOrderLine>},
    {"/products", "productBox", &heldAsUploaded<Product>},
    {"/composite_products", "compositeBox", &heldAsUploaded<Composite>},
    {"/barcodes", "barcodeBox", &heldAsUploaded<Barcode>},
    {"/brands", "brandBox", &heldAsUploaded<Brand>},
    {"/categories", "categoryBox", &heldAsUploaded<VCategory>},
    {"/tags", "productTagBox", &heldAsUploaded<ProductTag>},
    {"/communities", "communityBox", &heldAsUploaded<Community>},
};

} // namespace

QCoro::Task<void> settleAnsweredInserts()
{
    const OwnerGuard services = OwnerGuard::ofServices();
    const QPointer<Store> store = writeJournal().store();
    if (!store)
        co_return;
    for (const AnsweredPath& row : kAnsweredPaths) {
        const QString path = QString::fromLatin1(row.path);
        const QStringList guids = writeJournal().takeInheritedMarks(path);
        if (guids.isEmpty())
            continue;
        const QString name = QString::fromLatin1(row.box);
        Box* box = nullptr;
        try {
            box = co_await store->openBox(name);
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote()
                << QStringLiteral("Marks of %1 not settled: %2").arg(path, QString::fromUtf8(e.what()));
        }
        // A till that closed or changed its store meanwhile: the next start looks again.
        if (!services || !store || writeJournal().store() != store.data())
            co_return;
        if (!box)
            continue;
        // Looked up and cleared in one turn: the clears leave the file once the store's sync of the
        // records as they are now has reached the disk.
        WriteJournal& journal = writeJournal();
        int settled = 0;
        for (const QString& guid : row.uploaded(*box, guids)) {
            if (insertIsOut(path, guid) || !journal.markedAt(path, guid))
                continue;
            journal.clearLater(path, guid);
            ++settled;
        }
        if (settled > 0)
            qCInfo(lcSync).noquote()
                << QStringLiteral("%1 marks of %2 settled: the till holds them as uploaded").arg(settled).arg(path);
    }
}
