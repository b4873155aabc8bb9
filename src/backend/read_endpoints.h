#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Every list read of the backend. A row says where the list lives and how a failure reads; the
// reads of HttpUtility walk it.
enum class ReadId {
    users,
    sites,
    userPermissions,
    permissions,
    roles,
    rolesBuilt,
    companyCheckSum,
    siteCheckSum,
    tenderTypes,
    products,
    compositeProducts,
    variantJoins,
    attributes,
    attributeLines,
    categories,
    brands,
    productTags,
    communities,
    barcodes,
    images,
    promotions,
    promotionProducts,
    generalSettings,
    receiptLines,
    onhand,
    tenders,
    baskets,
    basketLines,
    cashups,
    cashupLines,
    stocktakes,
    stocktakeLines,
    orders,
    ordersReceived,
    orderLines,
    advises,
    managerPins,
    singleImage,
};

struct ReadEndpoint
{
    ReadId id;
    const char* path;
    // Query keys in order; the caller gives one value per key. The change read adds
    // "updated_at" last.
    std::array<const char*, 2> queryKeys;
    const char* listKey;
    const char* failureText;
    // nullptr: the list has no change read.
    const char* changeFailureText;
    // A failed read logs its status and body first (all but one do).
    bool logsFailure;

    int queryKeyCount() const { return (queryKeys[0] ? 1 : 0) + (queryKeys[1] ? 1 : 0); }
};

const ReadEndpoint& readEndpoint(ReadId id);
