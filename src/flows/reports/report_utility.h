#pragma once

#include "backend/form_encoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>
#include <array>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcReports)

class Folders;
struct InStockRows;

// Every report the backend computes, one per method of ReportUtility.
enum class ReportKind {
    saleSummary,
    saleDetailedSummary,
    saleDailySummary,
    salePerCustomer,
    saleAudit,
    inStock,
    lowStock,
    movementSummary,
    supplierSummary,
    itemAudit,
    topProducts,
    topCustomers,
    customerBalances,
    customerStatement,
    customerPurchaseSummary,
    customerPurchaseDetailed,
};
inline constexpr int kReportKindCount = 16;

// The optional query keys a report may carry, in the order they are appended.
enum class ReportKey {
    none,
    siteFilter,
    customer,
    statementCustomer,
    sortOrder,
    movementType,
    category,
    product,
    cashier
};
// The one key some reports always send right after the dates.
enum class ReportFixedKey { none, zeroQuantity, cashierGuid };

// One row of the report table: where the report lives and what its requests carry.
struct ReportRow
{
    ReportKind kind;
    const char* method;
    const char* path;
    const char* reportType;
    ReportFixedKey fixedKey;
    std::array<ReportKey, 4> optionalKeys;
    const char* filePrefix;
    const char* failureText;
    bool logsAddress;
    // The user permission that opens the report.
    const char* permission;
};
const ReportRow& reportRow(ReportKind kind);

// The named options of every report method. At most one of pdf and excel is meant to be set.
struct ReportOptions
{
    bool pdf = false;
    bool excel = false;
    bool siteFilter = false;
    std::optional<QString> categoryGuid;
    std::optional<QString> productGuid;
    std::optional<QString> cashierGuid;
    std::optional<QString> customerGuid;
    std::optional<QString> movementType;
    // In Stock's view read straight into its rows (ReportReply::inStockRows); a reply not in the
    // form the rows are read from still comes as the view's object.
    bool inStockRows = false;
};

// The inputs of one request: the four common texts, the positional extras, and the options.
struct ReportInputs
{
    QString cguid;
    QString sguid;
    QString dateStart;
    QString dateEnd;
    // The zero-quantity text (In Stock) or the cashier guid (Customer Statement).
    QString fixedValue;
    // The sort text of the top reports, the customer of a statement.
    std::optional<QString> extra;
    ReportOptions options;
};

// What a request gives back: the view's object, or where the export was saved.
struct ReportReply
{
    std::optional<boost::json::object> view;
    QString savedPath;
    std::shared_ptr<const InStockRows> inStockRows;
};

// A report that could not be had; its message is the text the screens show.
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

// The client of the backend's report API. It keeps no state between calls: the screens make one
// for each request. A view returns the reply's JSON object (member order kept); an export checks
// that the bytes are the file they claim to be, saves them in the downloads folder and returns
// the path without opening the file. Every method checks the signed-in user's permission for its
// report before it sends anything.
class ReportUtility
{
public:
    using PermissionCheck = std::function<bool(const QString& permission)>;

    // Where exports are saved and who may see what; tests replace them for the whole process.
    static void setFolders(Folders* folders);
    static void setPermissionCheck(PermissionCheck check);

    QCoro::Task<ReportReply> getSaleSummary(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getSaleDetailedSummary(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getSaleDailySummary(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getSalePerCustomer(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getSaleAudit(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getInStock(QString cguid, QString sguid, QString dateStart, QString dateEnd,
        QString zeroQuantity, ReportOptions options = {});
    QCoro::Task<ReportReply> getLowStock(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getMovementSummary(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getSupplierSummary(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getItemAudit(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getTopProducts(QString cguid, QString sguid, QString dateStart, QString dateEnd,
        std::optional<QString> sortOrder, ReportOptions options = {});
    QCoro::Task<ReportReply> getTopCustomers(QString cguid, QString sguid, QString dateStart, QString dateEnd,
        std::optional<QString> sortOrder, ReportOptions options = {});
    QCoro::Task<ReportReply> getCustomerBalances(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getCustomerStatement(QString cguid, QString sguid, QString dateStart, QString dateEnd,
        QString cashierGuid, std::optional<QString> customerGuid, ReportOptions options = {});
    QCoro::Task<ReportReply> getCustomerPurchaseSummary(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});
    QCoro::Task<ReportReply> getCustomerPurchaseDetailed(
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options = {});

    // The one request behind every method.
    QCoro::Task<ReportReply> fetch(ReportKind kind, ReportInputs inputs);

    // The query of a request, in the order it is sent.
    static FormFields queryOf(ReportKind kind, const ReportInputs& inputs);
    // The whole address: the backend's base, the report's path and the form-encoded query.
    static QUrl addressOf(ReportKind kind, const ReportInputs& inputs);
    // "<prefix><yyyy-MM-dd HH:mm:ss>.pdf" (or ".xlsx"); the saver turns the colons into "_".
    static QString exportFileName(ReportKind kind, bool pdf, const QDateTime& now);
    // Whether the bytes begin as a PDF ("%PDF-") or an xlsx (a zip, "PK\x03\x04") does.
    static bool looksLikePdf(const QByteArray& bytes);
    static bool looksLikeXlsx(const QByteArray& bytes);
};

// The day boundaries reports are asked for: "2026-03-04 00:00:00" and "2026-03-05 23:59:59".
QString reportStartText(const QDate& day);
QString reportEndText(const QDate& day);
