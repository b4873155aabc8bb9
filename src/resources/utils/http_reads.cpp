// The named list reads of HttpUtility: each one row of the read table and its record type.
#include "resources/utils/http_utility.h"

#include "models/brand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/v_category.h"

// Reads the whole list. The order of the guids in the braces matters: both are QStrings, so
// swapping them would still compile.
QCoro::Task<std::vector<std::shared_ptr<Product>>> HttpUtility::getProducts(QString cguid, QString sguid)
{
    return getList<Product>(ReadId::products, {cguid, sguid});
}

// Uses the same table row as getProducts, but goes through getChanges with since as a separate
// argument, outside the guid list.
QCoro::Task<std::vector<std::shared_ptr<Product>>> HttpUtility::getCheckSumProducts(
    QString cguid, QString sguid, QString since)
{
    return getChanges<Product>(ReadId::products, {cguid, sguid}, since);
}

// Takes one guid only, as do the brand and tag reads below; products alone add sguid.
QCoro::Task<std::vector<std::shared_ptr<VCategory>>> HttpUtility::getCategories(QString cguid)
{
    return getList<VCategory>(ReadId::categories, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<VCategory>>> HttpUtility::getCheckSumCategories(QString cguid, QString since)
{
    // Row and record type must agree with getCategories, so that full and changed lists yield the
    // same kind of record.
    return getChanges<VCategory>(ReadId::categories, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Brand>>> HttpUtility::getBrands(QString cguid)
{
    return getList<Brand>(ReadId::brands, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<Brand>>> HttpUtility::getCheckSumBrands(QString cguid, QString since)
{
    return getChanges<Brand>(ReadId::brands, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> HttpUtility::getProductTags(QString cguid)
{
    return getList<ProductTag>(ReadId::productTags, {cguid});
}

// Like its siblings, this is no coroutine itself: it hands on the task of getChanges, and errors
// surface where the caller awaits it.
QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> HttpUtility::getCheckSumProductTags(QString cguid, QString since)
{
    return getChanges<ProductTag>(ReadId::productTags, {cguid}, since);
}
