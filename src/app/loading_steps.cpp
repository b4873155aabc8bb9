#include "app/loading_steps.h"

#include "blocs/screen_context.h"

std::vector<LoadingStep> loadingSteps()
{
    // Steps without a download yet are listed by label only, so each arrives as one line.
    return {
        {QStringLiteral("permissions"), {}}, // fetchUpsertRoles
        {QStringLiteral("permissions"), {}}, // fetchUpsertPermissions
        {QStringLiteral("permissions"), {}}, // fetchUpsertUserPermissions(userGuid)
        {QStringLiteral("permissions"), {}}, // fetchUpsertManagerActions
        {QStringLiteral("users"), {}}, // fetchData("user")
        {QStringLiteral("categories"), {}}, // fetchData("category")
        {QStringLiteral("brands"), {}}, // fetchData("brand")
        {QStringLiteral("products"), {}}, // fetchData("product")
        {QStringLiteral("variant joins"), {}}, // fetchData("variantJoin")
        {QStringLiteral("attributes"), {}}, // fetchData("attribute")
        {QStringLiteral("attribute lines"), {}}, // fetchData("attributeLine")
        {QStringLiteral("tender types"), {}}, // fetchData("tenderType")
        {QStringLiteral("product tags"), {}}, // fetchData("productTag")
        {QStringLiteral("communities"), {}}, // fetchData("community")
        {QStringLiteral("baskets"), {}}, // fetchData("basket")
        {QStringLiteral("onhand data"), {}}, // fetchOnhand
        {QStringLiteral("barcodes"), {}}, // fetchUpsertBarcodes
        {QStringLiteral("receipt lines"), {}}, // fetchUpsertReceiptLine
        {QStringLiteral("images"), {}}, // fetchUpsertImages: User, Product, Community unawaited, then Site
        {QStringLiteral("general settings"), {}}, // fetchUpsertGeneralSettings
        {QStringLiteral("promotions"), {}}, // fetchUpsertPromotions
        {QStringLiteral("promotions"), {}}, // fetchUpsertPromotionProducts
    };
}

LoadingStep advisesStep()
{
    return {QStringLiteral("advises"), {}}; // fetchUpsertAdvises
}

bool cardTerminalConfigured()
{
    return false;
}
