#pragma once

// The row tables of the synchronisation: downloads, uploads, clean-up and the loading steps.
// The engines (RetrievalUtility, CloudSyncUtility, CleanUpUtility) walk these tables and never
// name a record type; each record family contributes its rows from one function.
//
// Adding a family's rows:
//   1. Write `void add<Family>SyncRows(SyncTables& tables)` in its own file under src/sync/
//      (see organisation_sync_rows.cpp), pushing rows built with
//      changeDownloadRow<T>(), fullListRow<T>(), upsertRow<T>() (download_templates.h),
//      uploadRow<T>() (upload_templates.h) and cleanUpRow<T>() (clean_up_templates.h).
//   2. Call it from syncTables() in sync_rows.cpp (one line).
// Rows carry their `order` from the upload and clean-up tables, so a family may push them in any
// order; the table is sorted once. A row is a few lines: box, record type, read, the owning
// service's create/update, the selection or removal predicate, the insert/update write-through.

#include "models/check_sum.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class ScreenContext;
class RetrievalUtility;
class UploadPass;

// The open box of that name in the local store, looked up when the row runs (the same box the
// owning service binds).
std::function<Box*()> storeBox(const QString& name);

// Which checksum record holds a checksum-driven type's stamp.
enum class ChecksumLevel { company, site };

// What fills the query of a read: the signed-in company's guid, the site's, both (company
// first), or the caller's parameters as they are. A missing guid is sent as "0000".
enum class DownloadScope { none, company, site, companyAndSite, parameters };

// A download of the dispatcher: checksum-driven (`fetch`, falling back on `fetchAll` when the box
// counts as empty) or, when `fetchAll` is empty, always the whole list (users, sites, tender types).
struct DownloadRow
{
    QString identifier; // the dispatcher's, e.g. "product"
    std::function<QCoro::Task<void>(ScreenContext&)> fetch;
    std::function<QCoro::Task<void>(ScreenContext&)> fetchAll;
    // A change list's reply body applied as the change pass applies it, without its requests and
    // its stamp (checksum-driven rows only): what the benchmarks measure of a row.
    std::function<QCoro::Task<void>(QByteArray body)> applyChanges;
};

// One member of the upsert downloads, called directly by name ("fetchUpsertRoles").
struct UpsertRow
{
    QString member;
    std::function<QCoro::Task<void>(ScreenContext&, QStringList parameters)> fetch;
};

// One uploader of the upload pass ("uploadProductData"), run in `order`.
struct UploadRow
{
    QString uploader;
    double order = 0;
    // The navigation bar's badge runs the pass without the card-terminal advices.
    bool cardTerminalAdvice = false;
    std::function<QCoro::Task<void>(ScreenContext&, UploadPass&)> run;
};

// One operation of the clean-up ("cleanBaskets"), run in `order` by cleanAll; rows with
// `inCleanAll` false run only by name (cleanInvalidTenders).
struct CleanUpRow
{
    QString operation;
    double order = 0;
    bool inCleanAll = true;
    std::function<QCoro::Task<void>(ScreenContext&)> run;
};

// How the checksum records are read and written (checksumAccess(), download_templates.h): by
// default straight on "checkSumBox"; the organisation rows point it at CheckSumBloc.
struct ChecksumAccess
{
    std::function<Box*()> box = storeBox(QStringLiteral("checkSumBox"));
    // createCheckSum: adds a downloaded record.
    std::function<QCoro::Task<void>(std::shared_ptr<CheckSum>)> create;
    // updateCheckSum with one named stamp: sets it and saves (the save need not be awaited).
    std::function<void(std::shared_ptr<CheckSum> local, QDateTime CheckSumFields::*stamp, QDateTime value)> setStamp;
    // updateCheckSum with the downloaded values of the given stamps, and of cguid/sguid when asked.
    std::function<QCoro::Task<void>(std::shared_ptr<CheckSum> local, std::shared_ptr<CheckSum> downloaded,
        std::vector<QDateTime CheckSumFields::*> stamps, bool takeCguid, bool takeSguid)>
        update;
};

struct SyncTables
{
    std::vector<DownloadRow> downloads;
    std::vector<UpsertRow> upserts;
    std::vector<UploadRow> uploads;
    std::vector<CleanUpRow> cleanUps;

    const DownloadRow* download(const QString& identifier) const;
    const UpsertRow* upsert(const QString& member) const;
    const UploadRow* upload(const QString& uploader) const;
    const CleanUpRow* cleanUp(const QString& operation) const;
    // Uploads and clean-ups by their order; stable for equal orders.
    void sort();
};

// The tables of the process: every family's rows, sorted.
const SyncTables& syncTables();
// The organisation family (roles, permissions, grants, users, sites, settings).
void addOrganisationSyncRows(SyncTables& tables);
// The catalogue family (products, composites, variants, attributes, categories, brands, tags,
// barcodes, images).
void addCatalogueSyncRows(SyncTables& tables);
// The sale family (baskets, basket lines, tenders).
void addSaleSyncRows(SyncTables& tables);
// Stock on hand (its download copies the site's figures into the products, and returned stock).
void addStockSyncRows(SyncTables& tables);
// Customers and suppliers.
void addCommunitySyncRows(SyncTables& tables);
// Card-terminal advices.
void addAdviceSyncRows(SyncTables& tables);
// The receipt header and footer lines of the signed-in site.
void addReceiptLineSyncRows(SyncTables& tables);
// Payment methods (payment_sync_rows.cpp).
void addPaymentSyncRows(SyncTables& tables);
// Promotions and their override rows (downloads only: no upload pass carries them).
void addPromotionSyncRows(SyncTables& tables);
// Cash-ups and their lines.
void addCashUpSyncRows(SyncTables& tables);
// Stock takes and their lines (a completed take the completion could not send goes up here).
void addStockTakeSyncRows(SyncTables& tables);
// Supplier documents and their lines (a completion the backend has not processed goes up here).
void addSupplierOrderSyncRows(SyncTables& tables);

// The loading screen's labelled download steps, all 23, in order. A step whose download is not in
// the tables is an error in the log; it keeps its place (and the count), downloading nothing.
struct LoadingStep
{
    int number = 0; // in the loading table, 1 to 23
    QString label;
    // Only when a card terminal is configured.
    bool cardTerminalOnly = false;
    std::function<QCoro::Task<void>(ScreenContext&, RetrievalUtility&)> run;
    bool missing = false; // its download row is not in the tables
};
std::vector<LoadingStep> loadingSteps(const SyncTables& tables = syncTables());
