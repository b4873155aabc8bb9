/*
 * Saves, discards and deletes a product together with its barcodes, variants, attributes, options,
 * joins and composite rows, which live in local boxes and are sent through the blocs. A save runs
 * through upsertProduct: pending barcodes first, then a branch by type (1 standard, 2 composite, 3
 * with variants), then opening stock, then a detached clean-up. What is sent, and whether as
 * insert or update, follows from the createdAt, isSynced and isUploaded of each record. The owner
 * can go away while a request is awaited, so the methods hold an OwnerGuard and stop when it
 * reports that. Most request errors are logged and do not stop the remaining steps.
 */
#include "flows/products/product_saver.h"
#include "blocs/owner_guard.h"

#include "backend/detached_task.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/service_registry.h"
#include "store/box.h"

#include <QDebug>
#include <QSet>

namespace {

template<class T> std::vector<std::shared_ptr<T>> valuesOf(Box* box)
{
    return box->valuesAs<T>();
}

// Reads isUploaded where isNewRecord reads isSynced. The clean-up and discard code uses it to pick
// records that exist only on this till and can be removed without telling the backend.
template<class T> bool neverUploaded(const T& record)
{
    return !record.createdAt.isValid() && !record.isUploaded;
}

// The record states of the save: new (insert), changed (update), synchronised (nothing).
template<class T> bool isNewRecord(const T& record)
{
    return !record.createdAt.isValid() && !record.isSynced;
}

// A synced record fails both this test and isNewRecord, whatever its createdAt, so a record is
// never new and changed at once.
template<class T> bool isChangedRecord(const T& record)
{
    return record.createdAt.isValid() && !record.isSynced;
}

void logLine(const QString& line)
{
    qDebug().noquote() << line;
}

// The pointer must not be null, because rethrowing a null exception_ptr is undefined; callers test
// it first. Rethrowing is the only standard way to read the message.
QString errorOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Sends each record in turn; the first thrown error ends the list and is logged.
template<class T, class Send>
QCoro::Task<void> sendEach(std::vector<std::shared_ptr<T>> records, Send send, QString failure)
{
    // A free function has no m_life to watch, so the guard is taken from the services. The send
    // lambdas refer to locals of the calling coroutine, which stay valid because the caller awaits
    // this one to its end.
    const OwnerGuard alive = OwnerGuard::ofServices();
    for (const auto& record : records) {
        std::exception_ptr error;
        try {
            co_await send(record);
        } catch (...) {
            error = std::current_exception();
        }
        // Tested before the error is looked at, so that after the owner has gone nothing more is
        // logged or sent, even if the request threw.
        if (!alive)
            co_return;
        if (error) {
            logLine(failure + errorOf(error));
            // If the third of five records fails, the first two were sent and the last two are not
            // tried in this pass.
            co_return;
        }
    }
}

// Awaits one request; a thrown error is logged after the line.
QCoro::Task<void> guarded(QCoro::Task<void> task, QString line)
{
    // A failed request ends here as a log line and the caller continues as if it had returned
    // normally. A failed parent insert is therefore still followed by the sending of its variants.
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logLine(line + errorOf(error));
}

// Builds a separate list of shared pointers, so callers may delete records or await requests while
// they loop without walking the box itself. The move takes the pointer from the temporary list,
// not from the box.
template<class T, class Keep> std::vector<std::shared_ptr<T>> kept(Box* box, Keep keep)
{
    std::vector<std::shared_ptr<T>> out;
    for (auto& record : valuesOf<T>(box)) {
        if (keep(*record))
            out.push_back(std::move(record));
    }
    return out;
}

} // namespace

CatalogueServices CatalogueServices::current()
{
    return {service<ProductBloc>(), service<AttributeBloc>(), service<AttributeLineBloc>(),
        service<ProductVariantAttributeJoinBloc>(), service<BarcodeBloc>()};
}

ProductSaver::ProductSaver(CatalogueServices services)
    : m_services(services)
{ }

// deleteStaleData and discardChanges rely on this test, so that a product with a createdAt, or one
// marked synced, keeps itself and its related records.
bool ProductSaver::isNew(const Product& product)
{
    return !product.createdAt.isValid() && !product.isSynced;
}

bool ProductSaver::validateForm(const Product& product)
{
    if (!product.name || product.name->isEmpty() || !product.sku || product.sku->isEmpty())
        return false;
    // Only a standard product needs both cost and sell. A product of type 3 passes without them,
    // and so does one with no type, which saveByType then refuses to send.
    return product.type != 1 || (product.cost && product.sell);
}

// Returns the first code met a second time among this product's barcodes that are not deleted:
// "A", "B", "A" gives "A". Codes shared with other products are not looked for.
std::optional<QString> ProductSaver::duplicateBarcode(const Product& product) const
{
    QSet<QString> seen;
    for (const auto& barcode : valuesOf<Barcode>(m_services.barcodes.barcodeBox())) {
        if (barcode->productGuid != product.guid || barcode->deletedAt.isValid())
            continue;
        // A missing code counts as empty text, so two blank barcodes are a duplicate and the
        // result holds an empty string. Callers must test whether there is a value, not whether
        // the text is empty.
        const QString code = barcode->barcode.value_or(QString());
        if (seen.contains(code))
            return code;
        seen.insert(code);
    }
    return std::nullopt;
}

// Sends the pending barcodes of the whole box, not just those of the product being saved. Inserts
// and updates have separate try blocks, so a failed insert ends the inserts but the updates are
// still tried.
QCoro::Task<void> ProductSaver::sendPendingBarcodes()
{
    const OwnerGuard alive(m_life);
    Box* box = m_services.barcodes.barcodeBox();
    try {
        for (const auto& barcode : kept<Barcode>(box,
                 [](const Barcode& b) { return !b.createdAt.isValid() && !b.isUploaded && !b.deletedAt.isValid(); })) {
            co_await m_services.barcodes.insertBarcodeConveyan(barcode);
            if (!alive)
                co_return;
        }
    } catch (...) {
        logLine(QStringLiteral("Error saving barcode in database"));
    }
    try {
        // This list is built after the inserts have run, so it sees the records as those calls
        // left them.
        for (const auto& barcode : kept<Barcode>(box,
                 [](const Barcode& b) { return b.createdAt.isValid() && !b.isSynced && !b.deletedAt.isValid(); })) {
            co_await m_services.barcodes.updateBarcodeConveyan(barcode);
            if (!alive)
                co_return;
        }
    } catch (...) {
        logLine(QStringLiteral("Error saving barcode in database"));
    }
}

// Single failed requests are mostly logged further down and do not reach onFailure. It is called
// for what escapes, such as a throw while variant names are updated or opening stock is recorded,
// and it may be empty.
QCoro::Task<void> ProductSaver::upsertProduct(std::shared_ptr<Product> product, FailureNotice onFailure)
{
    const OwnerGuard alive(m_life);
    co_await sendPendingBarcodes();
    if (!alive)
        co_return;
    std::exception_ptr failure;
    // The save of a product and all its variants announces itself once, at its end.
    const ProductBloc::NoticeHold hold(m_services.products);
    // The quantities typed for products the backend does not have yet are their opening stock.
    std::vector<std::shared_ptr<Product>> opening;
    // Collected before the save, because once the insert has stamped or synced a product,
    // isNewRecord would no longer pick it out. Composites are not in the list.
    if (product->type == 1 && isNewRecord(*product))
        opening.push_back(product);
    if (product->type == 3) {
        for (const auto& child : m_services.products.variantChildren(*product)) {
            if (isNewRecord(*child))
                opening.push_back(child);
        }
    }
    try {
        // Stays true unless the branch for the type finds nothing to send and clears it, in which
        // case the clean-up is skipped.
        bool cleanUp = true;
        co_await saveByType(product, cleanUp);
        if (!alive)
            co_return;
        // Without a registry or a registered OnhandBloc the opening stock is skipped rather than
        // failing the save.
        if (ServiceRegistry::isSet() && ServiceRegistry::current().has<OnhandBloc>()) {
            for (const auto& stocked : opening) {
                co_await service<OnhandBloc>().recordOpeningStock(stocked);
                if (!alive)
                    co_return;
            }
        }
        if (cleanUp) {
            try {
                // Not awaited, so the save can return while the clean-up is still running. The
                // inner try keeps a failure to start it from being reported as a failed save.
                runDetached(cleanUpStaleData(product), QStringLiteral("Product clean-up"));
            } catch (...) {
                logLine(QStringLiteral("Error cleaning up stale data: ") + errorOf(std::current_exception()));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("Error saving product: ") + errorOf(failure));
        // An exception from the callback is dropped here so that it does not leave the save.
        try {
            if (onFailure)
                onFailure(QStringLiteral("Failed to save product"), QStringLiteral("Please try again."));
        } catch (...) { }
    }
}

// cleanUp refers to a local of upsertProduct, which is valid because that coroutine awaits this
// one. For a missing or unknown type it stays true, but cleanUpStaleData returns at once for such
// a product.
QCoro::Task<void> ProductSaver::saveByType(std::shared_ptr<Product> product, bool& cleanUp)
{
    const OwnerGuard alive(m_life);
    ProductBloc& products = m_services.products;
    const std::optional<qint64> type = product->type;
    if (type == 1) {
        if (isNewRecord(*product)) {
            const QString line = QStringLiteral("Error creating standard product: ");
            co_await guarded(products.insertProductConveyan(product), line);
            if (!alive)
                co_return;
        } else if (isChangedRecord(*product)) {
            const QString line = QStringLiteral("Error updating standard product: ");
            co_await guarded(products.updateProductConveyan(product), line);
            if (!alive)
                co_return;
        } else {
            // Neither new nor changed: no request was made, so there is no clean-up to run.
            cleanUp = false;
        }
        co_return;
    }
    if (type == 3) {
        co_await saveVariantProduct(product, cleanUp);
        if (!alive)
            co_return;
        co_return;
    }
    if (type == 2) {
        co_await saveComposite(product, cleanUp);
        if (!alive)
            co_return;
        co_return;
    }
    logLine(QStringLiteral("Product is missing a Type (1-3) and therefore cannot be saved to the DB"));
}

// Brings names and live state in line first, then sends the parent, variants, attributes, options
// and joins in that order. Inserts or updates are chosen by the state of the parent, and the same
// test then selects the records of each kind.
QCoro::Task<void> ProductSaver::saveVariantProduct(std::shared_ptr<Product> product, bool& cleanUp)
{
    const OwnerGuard alive(m_life);
    ProductBloc& products = m_services.products;
    // Names follow the options until one was typed by hand ("1").
    if (!product->printLabel || *product->printLabel == QLatin1String("0"))
        co_await products.updateVariantNames(
            m_services.attributeLines.attributeLineBox(), product, m_services.joins.productVariantAttributeJoinBox());
    if (!alive)
        co_return;
    // Runs before the variants are read and filtered below, so that what it changes on them counts
    // in the selection.
    if (product->live == QLatin1String("0"))
        co_await products.cascadeInactiveToChildVariants(product);
    if (!alive)
        co_return;

    Box* attributeBox = m_services.attributes.attributeBox();
    Box* lineBox = m_services.attributeLines.attributeLineBox();
    Box* joinBox = m_services.joins.productVariantAttributeJoinBox();
    const auto children = products.variantChildren(*product);
    const auto selectChildren = [&](auto test) {
        std::vector<std::shared_ptr<Product>> out;
        for (const auto& child : children) {
            if (test(*child))
                out.push_back(child);
        }
        return out;
    };
    if (isNewRecord(*product)) {
        // All four lists are fixed before the first request, so a state change made by one request
        // cannot alter what is sent after it. Attributes, options and joins come from their whole
        // boxes, not only from this product.
        const auto variants = selectChildren([](const Product& p) { return isNewRecord(p); });
        const auto attributes = kept<Attribute>(attributeBox, [](const Attribute& a) { return isNewRecord(a); });
        const auto lines = kept<AttributeLine>(lineBox, [](const AttributeLine& l) { return isNewRecord(l); });
        const auto joins = kept<ProductVariantAttributeJoin>(
            joinBox, [](const ProductVariantAttributeJoin& j) { return isNewRecord(j); });
        const QString parentLine = QStringLiteral("Error creating variant parentProduct: ");
        // The joins name both a parent and a variant product, so they go last, after the requests
        // for both. An error in one step is logged and the next step still runs.
        co_await guarded(products.insertProductConveyan(product), parentLine);
        if (!alive)
            co_return;
        const QString variantLine = QStringLiteral("Error creating variantProduct: ");
        co_await sendEach(
            variants, [&](auto v) { return products.insertProductConveyan(v); }, variantLine);
        if (!alive)
            co_return;
        const QString attributeLine = QStringLiteral("Error creating attribute: ");
        co_await sendEach(
            attributes, [&](auto a) { return products.insertAttributeConveyan(a); }, attributeLine);
        if (!alive)
            co_return;
        const QString optionLine = QStringLiteral("Error creating attributeLine: ");
        co_await sendEach(
            lines, [&](auto l) { return products.insertAttributeLinesConveyan(l); }, optionLine);
        if (!alive)
            co_return;
        const QString joinLine = QStringLiteral("Error creating variantJoin: ");
        co_await sendEach(
            joins, [&](auto j) { return products.insertVariantConveyan(j); }, joinLine);
        if (!alive)
            co_return;
        co_return;
    }
    if (isChangedRecord(*product)) {
        // Same order as the inserts, but each list holds only records that have a createdAt and
        // are not synced.
        const auto variants = selectChildren([](const Product& p) { return isChangedRecord(p); });
        const auto attributes = kept<Attribute>(attributeBox, [](const Attribute& a) { return isChangedRecord(a); });
        const auto lines = kept<AttributeLine>(lineBox, [](const AttributeLine& l) { return isChangedRecord(l); });
        const auto joins = kept<ProductVariantAttributeJoin>(
            joinBox, [](const ProductVariantAttributeJoin& j) { return isChangedRecord(j); });
        const QString parentLine = QStringLiteral("Error updating variant parentProduct: ");
        co_await guarded(products.updateProductConveyan(product), parentLine);
        if (!alive)
            co_return;
        const QString variantLine = QStringLiteral("Error updating variantProduct: ");
        co_await sendEach(
            variants, [&](auto v) { return products.updateProductConveyan(v); }, variantLine);
        if (!alive)
            co_return;
        const QString attributeLine = QStringLiteral("Error updating attribute: ");
        co_await sendEach(
            attributes, [&](auto a) { return products.updateAttributeConveyan(a); }, attributeLine);
        if (!alive)
            co_return;
        // An option is marked synchronised by its write-through only when the backend took it.
        const QString optionLine = QStringLiteral("Error updating attributeLine: ");
        co_await sendEach(
            lines, [&](auto l) { return products.updateAttributeLinesConveyan(l); }, optionLine);
        if (!alive)
            co_return;
        const QString joinLine = QStringLiteral("Error updating variantJoin: ");
        co_await sendEach(
            joins, [&](auto j) { return products.updateVariantConveyan(j); }, joinLine);
        if (!alive)
            co_return;
        co_return;
    }
    // The parent is already synchronised, so no insert or update was sent here.
    cleanUp = false;
}

QCoro::Task<void> ProductSaver::saveComposite(std::shared_ptr<Product> product, bool& cleanUp)
{
    const OwnerGuard alive(m_life);
    ProductBloc& products = m_services.products;
    // Read once before the request, because a successful insert can change the fields it is
    // computed from, and the log line below must still name the right action.
    const bool insert = isNewRecord(*product);
    if (!insert && !isChangedRecord(*product)) {
        cleanUp = false;
        co_return;
    }
    std::exception_ptr error;
    try {
        if (insert)
            co_await products.insertProductConveyan(product);
        else
            co_await products.updateProductConveyan(product);
        if (!alive)
            co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logLine((insert ? QStringLiteral("Error creating composite product: ")
                        : QStringLiteral("Error updating composite product: "))
            + errorOf(error));
    // The rows are sent even when the product's own request failed. Unlike in sendEach, an error
    // on one row is logged and the next row is still tried.
    for (const auto& row : products.compositeRows(*product)) {
        std::exception_ptr rowError;
        // A row the backend holds (uploaded, or stamped by an earlier success) is updated.
        const bool create = !row->isUploaded && !row->createdAt.isValid();
        try {
            if (create)
                co_await products.createCompositeConveyan(row, product);
            else
                co_await products.updateCompositeConveyan(row, product);
            if (!alive)
                co_return;
        } catch (...) {
            rowError = std::current_exception();
        }
        if (rowError)
            logLine((create ? QStringLiteral("Error creating product component: ")
                            : QStringLiteral("Error updating product component: "))
                + errorOf(rowError));
    }
}

// Removes what a product's present type has no use for, for example after a change from type 3 to
// type 1. Variants and joins go for types 1 and 2, composite rows for types 1 and 3, and only
// those never uploaded. It runs detached from upsertProduct, so it holds its own guard.
QCoro::Task<void> ProductSaver::cleanUpStaleData(std::shared_ptr<Product> product)
{
    const OwnerGuard alive(m_life);
    ProductBloc& products = m_services.products;
    const std::optional<qint64> type = product->type;
    if (type != 1 && type != 2 && type != 3)
        co_return;
    const QString guid = product->guid.value_or(QString());
    // An empty guid could match joins that belong to no product, so nothing is cleaned up.
    if (guid.isEmpty())
        co_return;
    // Fields the type does not use, only while the backend has not taken the product.
    if (!product->isSynced && (type == 2 || type == 3)) {
        // Type 2 loses only its quantity and low-stock level and keeps its price fields; type 3
        // loses both groups.
        product->qty.reset();
        product->lowStockWarningAmount.reset();
        if (type == 3) {
            product->cost.reset();
            product->sell.reset();
            product->markup.reset();
            product->tax.reset();
        }
        product->isUploaded = false;
        product->save();
    }
    if (type == 1 || type == 2) {
        for (const auto& child : products.variantChildren(*product)) {
            if (neverUploaded(*child)) {
                qDebug().noquote() << "Deleted stale variant:" << child->guid.value_or(QString());
                co_await products.deleteProduct(child);
                if (!alive)
                    co_return;
            }
        }
        for (const auto& join : kept<ProductVariantAttributeJoin>(m_services.joins.productVariantAttributeJoinBox(),
                 [&](const ProductVariantAttributeJoin& j) { return j.parentProductGuid == guid && neverUploaded(j); }))
            join->delete_();
    }
    if (type == 1 || type == 3) {
        for (const auto& row : products.compositeRows(*product)) {
            if (neverUploaded(*row))
                row->delete_();
        }
    }
}

// Unlike cleanUpStaleData, this removes every variant, join and composite row of the product
// whatever its type or their upload state, which is why it returns at once unless the product is
// new. The product itself is left to the caller.
QCoro::Task<void> ProductSaver::deleteStaleData(std::shared_ptr<Product> product)
{
    const OwnerGuard alive(m_life);
    if (!isNew(*product))
        co_return;
    ProductBloc& products = m_services.products;
    const QString guid = product->guid.value_or(QString());
    // Variants are found by their parent guid alone, without asking for the product's type, so
    // those left from an earlier type are found too.
    const auto children = kept<Product>(products.productBox(), [&](const Product& p) { return p.parent == guid; });
    logLine(QStringLiteral("Stale variants: %1").arg(children.size()));
    for (const auto& child : children) {
        co_await products.deleteProduct(child);
        if (!alive)
            co_return;
        logLine(QStringLiteral("Deleted variant: ") + child->guid.value_or(QString()));
    }
    const auto joins = kept<ProductVariantAttributeJoin>(m_services.joins.productVariantAttributeJoinBox(),
        [&](const ProductVariantAttributeJoin& j) { return j.parentProductGuid == guid; });
    logLine(QStringLiteral("Stale variant joins: %1").arg(joins.size()));
    for (const auto& join : joins) {
        join->delete_();
        logLine(QStringLiteral("Deleted variant join: ") + join->variantProductGuid.value_or(QString()));
    }
    for (const auto& row :
        kept<Composite>(products.compositeBox(), [&](const Composite& c) { return c.parentGuid == guid; })) {
        row->delete_();
        logLine(QStringLiteral("Deleted composite: ") + row->guid.value_or(QString()));
    }
}

// For a product that is not new, only its barcodes that were never uploaded are removed; its
// fields are not restored here. For a new one, the related records go first and the product last,
// since they are found through its guid.
QCoro::Task<void> ProductSaver::discardChanges(std::shared_ptr<Product> product)
{
    const OwnerGuard alive(m_life);
    for (const auto& barcode : kept<Barcode>(m_services.barcodes.barcodeBox(),
             [&](const Barcode& b) { return b.productGuid == product->guid && neverUploaded(b); }))
        barcode->delete_();
    co_await deleteStaleData(product);
    if (!alive)
        co_return;
    if (isNew(*product))
        co_await m_services.products.deleteProduct(product);
}

// An exception from removing a barcode is not caught here and ends deleteProduct as well, before
// the product whose barcodes these are is marked deleted.
QCoro::Task<void> ProductSaver::removeBarcodesOf(const QString& productGuid)
{
    const OwnerGuard alive(m_life);
    for (const auto& barcode : m_services.barcodes.barcodesOf(productGuid)) {
        co_await m_services.barcodes.removeBarcode(barcode);
        if (!alive)
            co_return;
    }
}

// Marks the product as deleted instead of taking it out of the box. Barcodes go first, then the
// variants of a type 3 product with their own barcodes, then the product itself.
QCoro::Task<void> ProductSaver::deleteProduct(std::shared_ptr<Product> product)
{
    const OwnerGuard alive(m_life);
    ProductBloc& products = m_services.products;
    const QString guid = product->guid.value_or(QString());
    co_await removeBarcodesOf(guid);
    if (!alive)
        co_return;
    if (product->type == 3) {
        for (const auto& child : products.variantChildren(*product)) {
            co_await removeBarcodesOf(child->guid.value_or(QString()));
            if (!alive)
                co_return;
            // The mark is saved on the till before the backend is asked, so it stands even when
            // the request fails.
            child->deletedAt = QDateTime::currentDateTime();
            child->live = QStringLiteral("0");
            child->save();
            std::exception_ptr error;
            try {
                co_await products.deleteProductConveyan(child);
                if (!alive)
                    co_return;
            } catch (...) {
                error = std::current_exception();
            }
            // A failed request for one variant is only logged, so the other variants and the
            // parent are still deleted.
            if (error)
                logLine(QStringLiteral("Error deleting child variant in cloud: ") + errorOf(error));
        }
    }
    // The parent is marked last, after its variants, and in the same order: local save first, then
    // the request, whose failure is logged and leaves the mark in place.
    product->deletedAt = QDateTime::currentDateTime();
    product->live = QStringLiteral("0");
    product->save();
    std::exception_ptr error;
    try {
        co_await products.deleteProductConveyan(product);
        if (!alive)
            co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logLine(QStringLiteral("Error deleting product in cloud: ") + errorOf(error));
}
