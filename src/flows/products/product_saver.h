#pragma once

#include "blocs/owner_guard.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AttributeBloc;
class AttributeLineBloc;
class BarcodeBloc;
class Product;
class ProductBloc;
class ProductVariantAttributeJoinBloc;

// The services a product's save, delete and clean-up work through.
struct CatalogueServices
{
    ProductBloc& products;
    AttributeBloc& attributes;
    AttributeLineBloc& attributeLines;
    ProductVariantAttributeJoinBloc& joins;
    BarcodeBloc& barcodes;

    // The process's own services.
    static CatalogueServices current();
};

// Writes a product open in an editor, and the records that belong to it, through to the
// backend; removes what an abandoned or re-typed product left behind; deletes a product.
class ProductSaver
{
public:
    using FailureNotice = std::function<void(const QString& title, const QString& message)>;

    explicit ProductSaver(CatalogueServices services);

    // The backend does not have it yet: no createdAt and not synced.
    static bool isNew(const Product& product);
    // A name and an SKU; a standard product also needs its cost and selling price.
    static bool validateForm(const Product& product);
    // The first code that two live barcodes of the product share.
    std::optional<QString> duplicateBarcode(const Product& product) const;

    // Pending barcodes first, then the product and its records in the order its type needs,
    // then the clean-up (not awaited). Never throws; a failure outside the per-request guards
    // goes to `onFailure` ("Failed to save product" / "Please try again.").
    QCoro::Task<void> upsertProduct(std::shared_ptr<Product> product, FailureNotice onFailure);
    // Removes, locally only, the records of the other product types that never reached the
    // backend; a product whose save did not reach the backend also loses the fields its type
    // does not use (marked changed, so that the backend gets them cleared too).
    QCoro::Task<void> cleanUpStaleData(std::shared_ptr<Product> product);
    // A new product abandoned: its variants, variant joins and composite rows go.
    QCoro::Task<void> deleteStaleData(std::shared_ptr<Product> product);
    // The cancel handler's removals: never-uploaded barcodes, stale data, a new product itself.
    QCoro::Task<void> discardChanges(std::shared_ptr<Product> product);
    // Soft-deletes the product (and a variant parent's variants) and sends the DELETEs.
    QCoro::Task<void> deleteProduct(std::shared_ptr<Product> product);

private:
    // Ends with the saver: a save still out when its editor goes returns without it.
    OwnerLife m_life;
    QCoro::Task<void> sendPendingBarcodes();
    QCoro::Task<void> saveByType(std::shared_ptr<Product> product, bool& cleanUp);
    QCoro::Task<void> saveVariantProduct(std::shared_ptr<Product> product, bool& cleanUp);
    QCoro::Task<void> saveComposite(std::shared_ptr<Product> product, bool& cleanUp);
    QCoro::Task<void> removeBarcodesOf(const QString& productGuid);

    CatalogueServices m_services;
};
