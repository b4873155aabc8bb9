#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Product: Product({.name = "Tea", .sell = 12.5}).
struct ProductFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> cguid {};
    std::optional<QString> name {};
    std::optional<QString> description {};
    // "1" active, "0" inactive.
    std::optional<QString> live {};
    std::optional<QString> sku {};
    std::optional<QString> categoryGuid {};
    std::optional<QString> brandGuid {};
    std::optional<double> cost {};
    std::optional<double> sell {};
    std::optional<double> markup {};
    std::optional<double> vat {};
    std::optional<QString> tax {};
    std::optional<double> weight {};
    // A variant's parent product guid.
    std::optional<QString> parent {};
    // 1 standard, 2 composite, 3 product with variants, 4 variant.
    std::optional<qint64> type {};
    std::optional<qint64> favourite {};
    std::optional<QString> printLabel {};
    std::optional<QString> unit {};
    std::optional<qint64> isPhysical {};
    std::optional<double> qty {};
    std::optional<qint64> lowStockWarningAmount {};
    std::optional<qint64> ecommerceManageStock {};
    std::optional<qint64> ecommerce {};
    std::optional<QString> imagePath {};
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
