#pragma once

#include "backend/connection_context.h"
#include "backend/http_client.h"
#include "backend/http_errors.h"
#include "backend/read_endpoints.h"

#include <QStringList>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Advise;
class Attribute;
class AttributeLine;
class Barcode;
class Basket;
class BasketLine;
class CashUp;
class CashUpLine;
class CheckSum;
class Community;
class Composite;
class GeneralSetting;
class Onhand;
class Permission;
class ProductVariantAttributeJoin;
class Promotion;
class PromotionProduct;
class ReceiptLine;
class Role;
class RoleBuilt;
class Site;
class StockTake;
class StockTakeLine;
class SupplierOrder;
class SupplierOrderLine;
class Tender;
class TenderType;
class User;
class UserPermission;
class VImage;
class Brand;
class FileOpener;
class FilePicker;
class Folders;
class Product;
class ProductTag;
class VCategory;

// Shows a transient message at the bottom of the screen that asked.
using SnackBar = std::function<void(const QString&)>;

enum class ConnectionCheckMode {
    normal,
    // The loading screen's form: no session check.
    loading,
};

// The backend's reads, the health check, and the file and e-mail requests. Made per use; it keeps
// nothing between calls.
class HttpUtility
{
public:
    HttpUtility();
    explicit HttpUtility(std::unique_ptr<PerformanceHttpClient> client);

    // A full list read: one value per query key of the row, in order.
    template<class T> QCoro::Task<std::vector<std::shared_ptr<T>>> getList(ReadId id, QStringList values);
    // The change read of the same list: the records changed since `since` (19-character text).
    template<class T>
    QCoro::Task<std::vector<std::shared_ptr<T>>> getChanges(ReadId id, QStringList values, QString since);
    // The named reads, one per row of the read table; each is getList/getChanges of its row.
    QCoro::Task<std::vector<std::shared_ptr<Product>>> getProducts(QString cguid, QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<Product>>> getCheckSumProducts(QString cguid, QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<VCategory>>> getCategories(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<VCategory>>> getCheckSumCategories(QString cguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<Brand>>> getBrands(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<Brand>>> getCheckSumBrands(QString cguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> getProductTags(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> getCheckSumProductTags(QString cguid, QString since);

    QCoro::Task<std::vector<std::shared_ptr<User>>> getUsers(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<Site>>> getSites(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<UserPermission>>> getUserPermissions(QString uguid);
    QCoro::Task<std::vector<std::shared_ptr<Permission>>> getPermissions();
    QCoro::Task<std::vector<std::shared_ptr<Role>>> getRoles(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<RoleBuilt>>> getRolesBuilt(QString rguid);
    QCoro::Task<std::vector<std::shared_ptr<CheckSum>>> getCompanyCheckSum(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<CheckSum>>> getSiteCheckSum(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<TenderType>>> getTenderTypes(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<Composite>>> getCompositeProducts(QString mainProductId);
    QCoro::Task<std::vector<std::shared_ptr<ProductVariantAttributeJoin>>> getVariantJoins(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<ProductVariantAttributeJoin>>> getCheckSumVariantJoins(
        QString cguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<Attribute>>> getAttributes(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<Attribute>>> getCheckSumAttributes(QString cguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<AttributeLine>>> getAttributeLines(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<AttributeLine>>> getCheckSumAttributeLines(QString cguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<Community>>> getCommunities(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<Community>>> getCheckSumCommunities(QString cguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<Barcode>>> getBarcodes(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<VImage>>> getImages(QString cguid, QString type);
    QCoro::Task<std::vector<std::shared_ptr<Promotion>>> getPromotions(QString cguid);
    QCoro::Task<std::vector<std::shared_ptr<PromotionProduct>>> getPromotionProducts(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<GeneralSetting>>> getGeneralSettings(QString cguid, QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<ReceiptLine>>> getReceiptLine(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<Onhand>>> getOnhand(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<Onhand>>> getCheckSumOnhand(QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<Tender>>> getTenders(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<Tender>>> getCheckSumTenders(QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<Basket>>> getBaskets(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<Basket>>> getCheckSumBaskets(QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<BasketLine>>> getBasketLines(QString basketGuid);
    QCoro::Task<std::vector<std::shared_ptr<CashUp>>> getCashups(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<CashUp>>> getCheckSumCashups(QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<CashUpLine>>> getCashupLines(QString cashupGuid);
    QCoro::Task<std::vector<std::shared_ptr<StockTake>>> getStocktakes(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<StockTake>>> getCheckSumStocktakes(QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<StockTakeLine>>> getStocktakeLines(QString stocktakeguid);
    QCoro::Task<std::vector<std::shared_ptr<SupplierOrder>>> getOrders(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<SupplierOrder>>> getCheckSumOrders(QString sguid, QString since);
    QCoro::Task<std::vector<std::shared_ptr<SupplierOrder>>> getOrdersReceived(QString sguid);
    QCoro::Task<std::vector<std::shared_ptr<SupplierOrderLine>>> getOrderLines(QString orderGuid);
    QCoro::Task<std::vector<std::shared_ptr<Advise>>> getAdvises(QString mid, QString tid);

    // The records under the list key, read with T::fromJson, in the order of the array.
    template<class T> static std::vector<std::shared_ptr<T>> parseList(const QByteArray& body, const char* listKey);

    // The body of a 200 reply to a read. Any other status logs the status and the body (as two
    // lines; withheld for user and sign-in paths) and fails with the row's failure text.
    QCoro::Task<QByteArray> fetchReadBody(
        const ReadEndpoint& endpoint, QStringList values, std::optional<QString> since = std::nullopt);
    // The array under the list key, every element checked to be an object.
    static boost::json::array objectList(const QByteArray& body, const char* listKey);

    // The manager-PIN entries as the backend sends them ("uguid", "pguid", "login_pin").
    QCoro::Task<std::vector<boost::json::object>> getManagerActionsUserPermissions(QString cguid);
    // One image of an owner: its JSON object. Use with VImage::fromJson.
    QCoro::Task<boost::json::object> getSingleImageJson(QString guid, QString type);
    // Fails with "Unexpected image response format" unless "images" is a non-empty array or an object.
    static boost::json::object parseSingleImage(const QByteArray& body);

    // Asks "/health", keeps the online flag in step, uploads when online, then (outside loading)
    // checks the signed-in user's session. Never fails.
    static QCoro::Task<void> checkConnection(
        std::shared_ptr<ConnectionContext> context, ConnectionCheckMode mode = ConnectionCheckMode::normal);

    // Import of a picked spreadsheet through "/impex". The picker must outlive the call.
    QCoro::Task<void> uploadFile(FilePicker& picker, SnackBar showSnackBar, QString cguid, QString sguid, QString type);
    // Export through "/impex", saved into the downloads folder and opened. Shows only failures.
    QCoro::Task<void> downloadAndSaveFile(
        QString cguid, QString sguid, QString type, SnackBar showSnackBar, Folders& folders, FileOpener& opener);
    // E-mails a PDF through "invoice_email"; true when the backend accepted it.
    QCoro::Task<bool> sendPdfToApi(QByteArray pdf, std::optional<QString> basketGuid, QString email, QString name,
        QString report, std::optional<QString> sguid);
    QCoro::Task<void> sendCashUpDiffEmail(
        QString cashUpGuid, QString email, QString name, QString cashierName, QString siteName);
    QCoro::Task<void> sendCashUpCancelledEmail(
        QString cashUpGuid, QString email, QString name, QString cashierName, QString siteName);
    // The bytes at an http or https address (at most 10 MB), or nothing.
    QCoro::Task<std::optional<QByteArray>> fetchImageAsUint8List(QString address);

    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;

private:
    QCoro::Task<void> sendCashUpEmail(QString path, QString failureText, QString cashUpGuid, QString email,
        QString name, QString cashierName, QString siteName);
    static QCoro::Task<void> checkSession(std::shared_ptr<ConnectionContext> context);

    std::unique_ptr<PerformanceHttpClient> m_client;
};

// "<type>-Export-<yyyy-MM-dd HH:mm:ss>.xlsx"
QString exportFileName(const QString& type, const QDateTime& now);

template<class T> QCoro::Task<std::vector<std::shared_ptr<T>>> HttpUtility::getList(ReadId id, QStringList values)
{
    const ReadEndpoint& endpoint = readEndpoint(id);
    const QByteArray body = co_await fetchReadBody(endpoint, std::move(values));
    co_return parseList<T>(body, endpoint.listKey);
}

template<class T>
QCoro::Task<std::vector<std::shared_ptr<T>>> HttpUtility::getChanges(ReadId id, QStringList values, QString since)
{
    const ReadEndpoint& endpoint = readEndpoint(id);
    const QByteArray body = co_await fetchReadBody(endpoint, std::move(values), std::move(since));
    co_return parseList<T>(body, endpoint.listKey);
}

template<class T> std::vector<std::shared_ptr<T>> HttpUtility::parseList(const QByteArray& body, const char* listKey)
{
    const boost::json::array list = objectList(body, listKey);
    std::vector<std::shared_ptr<T>> records;
    records.reserve(list.size());
    for (const boost::json::value& element : list)
        records.push_back(T::fromJson(element.get_object()));
    return records;
}
