#pragma once

#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/brand.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/product_variant_attribute.h"
#include "models/v_category.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// What updateProduct changes; an absent member is left as it is.
struct ProductUpdate
{
    std::optional<QString> brand {}; // a brand guid
    std::optional<QString> category {}; // a category guid
    std::optional<QString> live {}; // "1" or "0"
    std::optional<QStringList> productTags {}; // tag names
};

// Products, their tag joins and composite rows; the write-through of products, composite rows,
// attributes, options and variant joins; the writers of downloaded products and rows.
class ProductBloc : public Bloc
{
    Q_OBJECT

public:
    explicit ProductBloc(QObject* parent = nullptr);
    ~ProductBloc() override;

    Box* productBox() const { return m_products.box(); }
    Box* compositeBox() const { return m_composites.box(); }
    Box* productTagBox() const { return m_tags.box(); }
    Box* productTagJoinBox() const { return m_tagJoins.box(); }

    std::shared_ptr<Product> productByGuid(const std::optional<QString>& guid) const;
    // Products by guid and by SKU made at a small share of each turn once the main screen shows:
    // the first screen to look one up (a stock take's search, the product editor's SKU) would
    // otherwise fill it for a whole catalogue in one turn.
    void seedLookupsBehind()
    {
        m_products.seedBehind(byGuid, std::chrono::milliseconds(2), SeedTurns::notOnTheWayToTheTill);
        m_products.seedBehind(bySku, std::chrono::milliseconds(2), SeedTurns::notOnTheWayToTheTill);
    }
    bool skuLookupIsMade() const { return m_products.isSeeded(bySku); }
    bool skuLookupIsBeingMade() const { return m_products.isSeedingBehind(bySku); }
    // Whether another product than `selfGuid`, not a variant and active, has exactly that SKU (its
    // values as held now). Exact while the lookup is still being made: then the products stored
    // with that SKU are found in the stored bytes.
    bool isSkuTaken(const QString& sku, const std::optional<QString>& selfGuid) const;
    // The type-4 products of the parent, deleted ones included, in box order.
    std::vector<std::shared_ptr<Product>> variantChildren(const Product& parent) const;
    // The rows whose parentGuid is the composite's guid, in box order.
    std::vector<std::shared_ptr<Composite>> compositeRows(const Product& composite) const;
    std::vector<std::shared_ptr<ProductTagJoin>> tagJoins(const Product& product) const;

    QCoro::Task<std::shared_ptr<Product>> createProduct();
    QCoro::Task<std::shared_ptr<Product>> createOrRetrieveProduct();
    QCoro::Task<void> updateProduct(std::shared_ptr<Product> product, ProductUpdate update);
    QCoro::Task<void> deleteProductTag(std::shared_ptr<Product> product, QString tagName);
    // Removes the product itself from its box (found by key, else by guid).
    QCoro::Task<void> deleteProduct(std::shared_ptr<Product> product);
    QCoro::Task<void> updateProductImage(QString path, std::shared_ptr<Product> product);
    QCoro::Task<void> cascadeInactiveToChildVariants(std::shared_ptr<Product> parent);
    QCoro::Task<void> updateVariantNames(Box* attributeLineBox, std::shared_ptr<Product> parent, Box* joinBox);

    static FormFields productForm(const Product& product, const QString& siteGuid);
    QCoro::Task<void> insertProductConveyan(std::shared_ptr<Product> product);
    QCoro::Task<void> updateProductConveyan(std::shared_ptr<Product> product);
    // The DELETE of a product (or variant) marked deleted; until the backend confirms it the
    // product owes its delete (sendSoftDelete, catalogue_write.h).
    QCoro::Task<void> deleteProductConveyan(std::shared_ptr<Product> product);
    QCoro::Task<bool> deleteProductSync(std::shared_ptr<Product> product);
    QCoro::Task<void> updateSync(std::shared_ptr<Product> product);
    QCoro::Task<void> insertProductTagJoinConveyan(std::shared_ptr<ProductTagJoin> join);
    QCoro::Task<void> updateProductTagJoinSync(std::shared_ptr<ProductTagJoin> join);
    static void handleApiErrors(int status);

    QCoro::Task<void> createProductFromDB(std::shared_ptr<Product> product);
    QCoro::Task<void> updateProductFromDB(std::shared_ptr<Product> local, const Product& downloaded);
    // What updateProductFromDB writes into the held product, without saving it (the download
    // writes a whole change list at once).
    void copyProductFromDB(Product& local, const Product& downloaded) const;

    // Composite rows
    QCoro::Task<void> createComposite(std::shared_ptr<Product> mainProduct, std::shared_ptr<Product> component);
    static FormFields compositeForm(
        const Composite& row, const std::optional<QString>& mainGuid, const QString& siteGuid);
    QCoro::Task<void> createCompositeConveyan(std::shared_ptr<Composite> row, std::shared_ptr<Product> product);
    QCoro::Task<void> updateCompositeConveyan(std::shared_ptr<Composite> row, std::shared_ptr<Product> product);
    QCoro::Task<void> createCompositeSyncConveyan(std::shared_ptr<Composite> row);
    QCoro::Task<void> updateCompositeSyncConveyan(std::shared_ptr<Composite> row);
    // The same for a composite row marked deleted.
    QCoro::Task<void> deleteCompositeConveyan(std::shared_ptr<Composite> row);
    QCoro::Task<bool> deleteCompositeSync(std::shared_ptr<Composite> row);
    QCoro::Task<void> updateCompositeSync(std::shared_ptr<Composite> row);
    QCoro::Task<void> createCompositeFromDB(std::shared_ptr<Composite> row);
    QCoro::Task<void> updateCompositeFromDB(std::shared_ptr<Composite> local, const Composite& downloaded);

    // Attributes, options and variant joins
    static FormFields attributeForm(const Attribute& attribute);
    static FormFields attributeLineForm(const AttributeLine& line);
    static FormFields variantJoinForm(const ProductVariantAttributeJoin& join);
    QCoro::Task<void> insertAttributeConveyan(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> updateAttributeConveyan(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> insertAttributeLinesConveyan(std::shared_ptr<AttributeLine> line);
    QCoro::Task<void> updateAttributeLinesConveyan(std::shared_ptr<AttributeLine> line);
    QCoro::Task<void> insertVariantConveyan(std::shared_ptr<ProductVariantAttributeJoin> join);
    QCoro::Task<void> updateVariantConveyan(std::shared_ptr<ProductVariantAttributeJoin> join);
    // What each of those does once the backend took the record: both flags, createdAt when empty.
    QCoro::Task<void> updateAttributeSync(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> updateAttributeLineSync(std::shared_ptr<AttributeLine> line);
    QCoro::Task<void> updateVariantJoinSync(std::shared_ptr<ProductVariantAttributeJoin> join);

    // Change notices are held back from the first hold to the matching release, which sends one
    // when any was held (a save of many variants announces itself once).
    void holdNotices() { ++m_noticeHolds; }
    void releaseNotices();
    // One hold for as long as it lives: however the work that took it ends (an error, a coroutine
    // ended without resuming, the service gone), the notices are released.
    class NoticeHold
    {
    public:
        explicit NoticeHold(ProductBloc& products)
            : m_products(&products)
        {
            products.holdNotices();
        }
        ~NoticeHold()
        {
            if (m_products)
                m_products->releaseNotices();
        }
        NoticeHold(const NoticeHold&) = delete;
        NoticeHold& operator=(const NoticeHold&) = delete;

    private:
        QPointer<ProductBloc> m_products;
    };

private:
    // Every change of this service announces itself through here (hides the base's notify).
    void notify();
    enum ProductIndex { byGuid, byParent, bySku };
    QCoro::Task<void> sendProduct(WriteVerb verb, std::shared_ptr<Product> product);
    QCoro::Task<void> sendComposite(WriteVerb verb, std::shared_ptr<Composite> row, std::optional<QString> mainGuid);
    template<class T>
    QCoro::Task<void> sendVariantRecord(WriteVerb verb, QString path, FormFields form, std::shared_ptr<T> record,
        QCoro::Task<void> (ProductBloc::*onSuccess)(std::shared_ptr<T>));
    template<class T> QCoro::Task<void> markVariantRecordSent(std::shared_ptr<T> record, QString failureMessage);
    std::optional<QString> resolveCategory(const std::optional<QString>& value) const;
    std::optional<QString> resolveBrand(const std::optional<QString>& value) const;

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Product> m_products;
    IndexedBox<ProductTag> m_tags;
    IndexedBox<ProductTagJoin> m_tagJoins;
    IndexedBox<VCategory> m_categories;
    IndexedBox<Brand> m_brands;
    IndexedBox<Composite> m_composites;
    Box* m_companyBox;
    Box* m_siteBox;
    int m_noticeHolds = 0;
    bool m_noticeHeld = false;
};
