#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Product: Product({.name = "Tea", .sell = 12.5}).
struct ProductFields
{
    // A store holds very many of these: texts that repeat from record to record are MaybeShared (maybe.h).
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    MaybeShared<QString> cguid {};
    Maybe<QString> name {};
    Maybe<QString> description {};
    // "1" active, "0" inactive.
    MaybeShared<QString> live {};
    Maybe<QString> sku {};
    MaybeShared<QString> categoryGuid {};
    MaybeShared<QString> brandGuid {};
    Maybe<double> cost {};
    Maybe<double> sell {};
    Maybe<double> markup {};
    Maybe<double> vat {};
    MaybeShared<QString> tax {};
    Maybe<double> weight {};
    // A variant's parent product guid.
    Maybe<QString> parent {};
    // 1 standard, 2 composite, 3 product with variants, 4 variant.
    Maybe<qint64> type {};
    Maybe<qint64> favourite {};
    MaybeShared<QString> printLabel {};
    MaybeShared<QString> unit {};
    Maybe<qint64> isPhysical {};
    Maybe<double> qty {};
    Maybe<qint64> lowStockWarningAmount {};
    Maybe<qint64> ecommerceManageStock {};
    Maybe<qint64> ecommerce {};
    Maybe<QString> imagePath {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// A catalogue item: standard, composite, product with variants or variant, told apart by `type`.
class Product : public StoreObject, public ProductFields, public RecordJson<Product>
{
public:
    explicit Product(ProductFields fields = {})
        : ProductFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<Product>& fields();
};

TUVANE_RECORD_ADAPTER(Product, 3)
