/*
 * Holds the table of sync rows and the helpers that the downloads, uploads and clean-ups share.
 * syncTables builds and sorts the table once, and lookups then hand out pointers into it. The
 * checksum helpers pair the till's record with the backend's and compare stamps, going through one
 * replaceable set of callbacks. The clean-up helpers find or delete the children of given parents
 * by an index, by a scan of stored bytes or by a full walk; an empty optional or false from the
 * quicker ways means the caller has to take a slower one. UploadPass collects running writes and
 * waits for them at the end.
 */
#include "sync/sync_rows.h"

#include "backend/detached_task.h"
#include "backend/form_encoding.h"
#include "backend/http_errors.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "models/company.h"
#include "models/site.h"
#include "store/store.h"
#include "sync/clean_up_templates.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

#include <QSet>
#include <algorithm>
#include <cstdlib>

// Gives back a lookup, not a box, so rows can be built before the box is there. The name is copied
// into it, and the store is asked again at every call.
std::function<Box*()> storeBox(const QString& name)
{
    return [name]() { return localStore().box(name); };
}

namespace {

// Compares the one member the caller points at, so the same search serves all four kinds of row.
// The first match wins, and no match gives null. The pointer leads into the vector and is good
// only while that vector is neither changed nor sorted.
template<class Row, class Key>
const Row* findSyncRow(const std::vector<Row>& rows, Key Row::*member, const QString& name)
{
    for (const Row& row : rows) {
        if (row.*member == name)
            return &row;
    }
    return nullptr;
}

ChecksumAccess directSyncChecksumAccess()
{
    ChecksumAccess access;
    access.create = [](std::shared_ptr<CheckSum> record) -> QCoro::Task<void> {
        // The box is asked for when the callback runs, so one set later through setChecksumAccess
        // is the one written to.
        checksumAccess().box()->add(record);
        co_return;
    };
    access.setStamp = [](std::shared_ptr<CheckSum> local, QDateTime CheckSumFields::*stamp, QDateTime value) {
        (*local).*stamp = std::move(value);
        // A record that is not in a box is changed in memory only.
        if (local->isInBox())
            local->save();
    };
    // Copies only the listed stamps and saves once at the end. With two stamps listed and just one
    // valid in the download, that one is taken and the other keeps its local value. The guids need
    // both their flag and a downloaded value.
    access.update
        = [](std::shared_ptr<CheckSum> local, std::shared_ptr<CheckSum> downloaded,
              std::vector<QDateTime CheckSumFields::*> stamps, bool takeCguid, bool takeSguid) -> QCoro::Task<void> {
        // Named arguments that are missing keep the local value.
        for (QDateTime CheckSumFields::*stamp : stamps) {
            if (((*downloaded).*stamp).isValid())
                (*local).*stamp = (*downloaded).*stamp;
        }
        if (takeCguid && downloaded->cguid)
            local->cguid = downloaded->cguid;
        if (takeSguid && downloaded->sguid)
            local->sguid = downloaded->sguid;
        if (local->isInBox())
            local->save();
        co_return;
    };
    return access;
}

// Made at first use, so it does not depend on the order in which static objects of other files are
// set up.
ChecksumAccess& syncChecksumAccessSlot()
{
    static ChecksumAccess access = directSyncChecksumAccess();
    return access;
}

} // namespace

const DownloadRow* SyncTables::download(const QString& identifier) const
{
    return findSyncRow(downloads, &DownloadRow::identifier, identifier);
}

const UpsertRow* SyncTables::upsert(const QString& member) const
{
    return findSyncRow(upserts, &UpsertRow::member, member);
}

const UploadRow* SyncTables::upload(const QString& uploader) const
{
    return findSyncRow(uploads, &UploadRow::uploader, uploader);
}

const CleanUpRow* SyncTables::cleanUp(const QString& operation) const
{
    return findSyncRow(cleanUps, &CleanUpRow::operation, operation);
}

// Stable, so rows of equal order stay as they were added; 13.5, 13.6 and 13.7 run in that
// sequence. Downloads and upserts are left in the order of adding.
void SyncTables::sort()
{
    std::stable_sort(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    std::stable_sort(cleanUps.begin(), cleanUps.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
}

const SyncTables& syncTables()
{
    // Sorting has to be done before the table is handed out: afterwards it is const, which keeps
    // the pointers from the lookups good for the rest of the run.
    static const SyncTables tables = [] {
        SyncTables built;
        addOrganisationSyncRows(built);
        addCatalogueSyncRows(built);
        addSaleSyncRows(built);
        addStockSyncRows(built);
        addCommunitySyncRows(built);
        addAdviceSyncRows(built);
        addReceiptLineSyncRows(built);
        addPaymentSyncRows(built);
        addPromotionSyncRows(built);
        addCashUpSyncRows(built);
        addStockTakeSyncRows(built);
        addSupplierOrderSyncRows(built);
        // Each further family adds its rows here, one line each.
        built.sort();
        return built;
    }();
    return tables;
}

const ChecksumAccess& checksumAccess()
{
    return syncChecksumAccessSlot();
}

// Replaces only the callbacks that are set: passing an access with just a box keeps the current
// create, setStamp and update. The change holds for the whole process.
void setChecksumAccess(ChecksumAccess access)
{
    ChecksumAccess& slot = syncChecksumAccessSlot();
    if (access.box)
        slot.box = std::move(access.box);
    if (access.create)
        slot.create = std::move(access.create);
    if (access.setStamp)
        slot.setStamp = std::move(access.setStamp);
    if (access.update)
        slot.update = std::move(access.update);
}

namespace sync_detail {

QString companyGuidForQuery()
{
    return guidOr0000(currentCompany()->guid);
}

QString siteGuidForQuery()
{
    return guidOr0000(currentSite()->guid);
}

// The values are positional, so for companyAndSite the company guid comes first. The caller's
// parameters are ignored in every scope but DownloadScope::parameters.
QStringList scopeValues(DownloadScope scope, const QStringList& parameters)
{
    switch (scope) {
    case DownloadScope::none:
        return {};
    case DownloadScope::company:
        return {companyGuidForQuery()};
    case DownloadScope::site:
        return {siteGuidForQuery()};
    case DownloadScope::companyAndSite:
        return {companyGuidForQuery(), siteGuidForQuery()};
    case DownloadScope::parameters:
        return parameters;
    }
    return {};
}

// Writes the stamp in whatever time zone it carries, without converting, and drops the
// milliseconds. An invalid stamp becomes the word null, not an empty text.
QString stampText(const QDateTime& stamp)
{
    if (!stamp.isValid())
        return QStringLiteral("null");
    return stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Without a stamp the text is the start of 1970, so a question for changes since then reaches back
// over everything later.
QString sinceOrEpoch(const QDateTime& stamp)
{
    if (!stamp.isValid())
        return QStringLiteral("1970-01-01 00:00:00");
    return ::sinceText(stamp);
}

// A missing stamp counts as 1970. Two missing or two equal stamps therefore give false, while a
// remote stamp of 2024 against a missing local one gives true.
bool isStrictlyLater(const QDateTime& remote, const QDateTime& local)
{
    static const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    const QDateTime r = remote.isValid() ? remote : epoch;
    const QDateTime l = local.isValid() ? local : epoch;
    return r > l;
}

// Sets a very fresh stamp back by one second. With the clock at 10:00:06, a stamp of 10:00:05
// becomes 10:00:04; kept as the local stamp, it lets isStrictlyLater still see another change of
// 10:00:05. At 10:00:07 the distance is 2 and the stamp stays as it is.
QDateTime sameSecondSafe(const QDateTime& remote)
{
    if (!remote.isValid())
        return remote;
    // The backend writes its stamps as the site's wall-clock time behind a "GMT": read either way,
    // a stamp of the last moment is near the clock.
    const QDateTime now = QDateTime::currentDateTime();
    // Same date and time digits, read as local time. Two hours ahead of GMT, a stamp written as
    // 10:00:05 GMT at 10:00:05 on the wall is some 7200 seconds off in the first reading and near
    // zero in this one.
    const QDateTime asWallClock(remote.date(), remote.time(), Qt::LocalTime);
    const qint64 apart = std::min(std::abs(remote.secsTo(now)), std::abs(asWallClock.secsTo(now)));
    return apart < 2 ? remote.addSecs(-1) : remote;
}

void logErrorLine(const QString& thing, std::exception_ptr error)
{
    qCDebug(lcSync).noquote() << QStringLiteral("Error fetching %1 data: %2").arg(thing, errorText(error));
}

namespace {

// The record's guid goes through the same guidOr0000 as the guid of the query, so a missing guid
// on both sides still matches.
bool isChecksumOf(const CheckSum& record, bool company, const QString& guid)
{
    return guidOr0000(company ? record.cguid : record.sguid) == guid;
}

} // namespace

// Both records in the returned pair are set, as a missing one throws; when both are missing, the
// local one is reported. The guid is taken before the wait, so the reply and the box are matched
// against the guid that was asked for, and the box is read only after the reply.
QCoro::Task<ChecksumPair> checksumPair(ChecksumLevel level)
{
    const bool company = level == ChecksumLevel::company;
    const QString guid = company ? companyGuidForQuery() : siteGuidForQuery();
    HttpUtility http;
    std::vector<std::shared_ptr<CheckSum>> remote;
    if (company)
        remote = co_await http.getCompanyCheckSum(guid);
    else
        remote = co_await http.getSiteCheckSum(guid);
    qCDebug(lcSync).noquote() << "Got checksum data";
    ChecksumPair pair;
    for (const auto& record : checksumAccess().box()->valuesAs<CheckSum>()) {
        if (isChecksumOf(*record, company, guid)) {
            pair.local = record;
            break;
        }
    }
    for (const auto& record : remote) {
        if (isChecksumOf(*record, company, guid)) {
            pair.remote = record;
            break;
        }
    }
    if (!pair.local)
        throw std::runtime_error(company ? "No local checksum for the company." : "No local checksum for the site.");
    if (!pair.remote)
        throw std::runtime_error(
            company ? "No checksum for the company from the backend." : "No checksum for the site from the backend.");
    co_return pair;
}

void logUploadFailure(const QString& uploader, const QString& guid, std::exception_ptr error)
{
    qCDebug(lcSync).noquote() << QStringLiteral("%1 failed for %2: %3").arg(uploader, guid, errorText(error));
}

namespace {

// Every child's parent guid in key order, a missing one as the empty text; read from the stored
// bytes where the link names its field, so the children are not built for it.
template<class Visit> void forEachParentGuid(Box* box, const CleanUpLink& link, Visit&& visit)
{
    // A negative number means the link names no stored field, so every child has to be built to
    // learn its parent.
    if (link.storedNumber < 0) {
        box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (record)
                visit(key, link.parentGuid(*record).value_or(QString()));
        });
        return;
    }
    std::vector<BoxKey> unknown;
    box->peekStoredValue(
        quint8(link.storedNumber), [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            // A record already built answers for itself; the stored bytes are used only where
            // there is none.
            if (built)
                visit(key, link.parentGuid(*built).value_or(QString()));
            else if (stored && stored->kind() == ValueKind::Text)
                visit(key, stored->toText());
            else if (stored && stored->kind() == ValueKind::Null)
                visit(key, QString());
            else
                unknown.push_back(key);
        });
    // Values that were neither text nor null are settled by building the record, after the walk
    // has ended rather than in the middle of it.
    for (const BoxKey& key : unknown) {
        if (const std::shared_ptr<Record> record = box->get(key))
            visit(key, link.parentGuid(*record).value_or(QString()));
    }
}

} // namespace

// Children without a parent guid put the empty text into the set, so a parent without a guid
// counts as linked too.
QSet<QString> linkedParents(const CleanUpLink& link)
{
    QSet<QString> parents;
    Box* box = link.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    forEachParentGuid(box, link, [&](const BoxKey&, const QString& parent) { parents.insert(parent); });
    return parents;
}

namespace {
// The children of a few parents from one scan of the child box's stored bytes, on every core and
// without building a record; empty when the box's bytes cannot say.
std::optional<std::vector<BoxKey>> scannedChildKeys(const CleanUpLink& link, const QSet<QString>& parents)
{
    Box* box = link.box();
    // The empty optional means the scan cannot answer, which differs from an empty list, meaning
    // no children. An empty guid among the parents is refused because it stands for a missing
    // value, not for a text to look for.
    if (link.storedNumber < 0 || parents.contains(QString()) || !box || !box->isOpen())
        return std::nullopt;
    return box->keysWithStoredText(quint8(link.storedNumber), parents, link.parentGuid);
}

// The scan, while the index that would give the children is still made behind the screens;
// empty when the index should answer.
std::optional<std::vector<BoxKey>> childKeysByScan(const CleanUpLink& link, const QSet<QString>& parents)
{
    if (!link.childIndexIsMade || link.childIndexIsMade())
        return std::nullopt;
    return scannedChildKeys(link, parents);
}

// Drops the children, but those the link retires (marked deleted, for the backend).
void dropChildren(const CleanUpLink& link, Box& box, QList<BoxKey> children)
{
    // The retires callback acts on the child as well as answering: true means it has dealt with it
    // and the record stays. Of five children with two retired, three are deleted. A key whose
    // record is gone stays in the list.
    if (link.retires) {
        children.removeIf([&](const BoxKey& key) {
            const std::shared_ptr<Record> child = box.get(key);
            return child && link.retires(child);
        });
    }
    if (!children.isEmpty())
        box.deleteAll(children);
}

void deleteChildren(const CleanUpLink& link, const std::vector<BoxKey>& children)
{
    // Tested before the box is dereferenced, so nothing to delete also means no box is needed.
    if (!children.empty())
        dropChildren(link, *link.box(), QList<BoxKey>(children.begin(), children.end()));
}
} // namespace

// Narrows the candidates to those that still have children. An empty optional says nothing about
// them, and the caller must find out another way.
std::optional<QSet<QString>> linkedParentsAmong(const CleanUpLink& link, const QSet<QString>& candidates)
{
    // Two missing guids count as equal, which an index of guids cannot answer.
    if (!link.childKeys || candidates.contains(QString()))
        return std::nullopt;
    QSet<QString> parents;
    if (const std::optional<std::vector<BoxKey>> children = childKeysByScan(link, candidates)) {
        Box* box = link.box();
        // The keys do not tell which candidate they belong to, so each child found is asked for
        // its parent.
        for (const BoxKey& key : *children) {
            if (const std::shared_ptr<Record> child = box->get(key)) {
                if (const std::optional<QString> parent = link.parentGuid(*child))
                    parents.insert(*parent);
            }
        }
        return parents;
    }
    for (const QString& guid : candidates) {
        const std::optional<std::vector<BoxKey>> children = link.childKeys(guid);
        // One unanswered guid discards the whole result; a partial set would make a parent with
        // children look as if it had none.
        if (!children)
            return std::nullopt;
        if (!children->empty())
            parents.insert(guid);
    }
    return parents;
}

// False means nothing was deleted and the caller should fall back to removeChildren. True covers
// the case of no children as well. All keys are gathered before the first deletion, so an index
// that gives up halfway leaves the box untouched.
bool removeChildrenByIndex(const CleanUpLink& link, const QSet<QString>& parents)
{
    if (!link.childKeys || parents.contains(QString()))
        return false;
    if (const std::optional<std::vector<BoxKey>> children = childKeysByScan(link, parents)) {
        deleteChildren(link, *children);
        return true;
    }
    QList<BoxKey> gone;
    for (const QString& guid : parents) {
        const std::optional<std::vector<BoxKey>> children = link.childKeys(guid);
        if (!children)
            return false;
        for (const BoxKey& key : *children)
            gone.append(key);
    }
    if (gone.isEmpty())
        return true;
    Box* box = link.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    // unique drops only neighbours, hence the sort: keys 7, 3, 7 become 3, 7, and no child is
    // retired or deleted twice.
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    dropChildren(link, *box, std::move(gone));
    return true;
}

// The box must exist, though it need not be open yet. When scanWhileOpening accepts the job its
// callback does the deleting; otherwise the work waits for opened(). Link and parents are copied
// into the callbacks, which run after this call has returned.
void removeChildrenOnceOpen(const CleanUpLink& link, const QSet<QString>& parents)
{
    Box* box = link.box();
    // Best found by the worker that reads the box's file, while the screens go on.
    if (link.storedNumber >= 0 && !parents.contains(QString())
        && box->scanWhileOpening(quint8(link.storedNumber), parents, link.parentGuid,
            [link](const std::vector<BoxKey>& children) { deleteChildren(link, children); }))
        return;
    // Shared because the lambda needs the handle that connect returns only once the lambda has
    // been made.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Direct: the box emits opened() before its first reader, also one that waited for it.
    *connection = QObject::connect(
        box, &Box::opened, box,
        [link, parents, connection] {
            // Disconnecting first makes this a single run, even if the box is opened again later.
            QObject::disconnect(*connection);
            // Caught here so that a failed clean-up does not throw through the box's emit.
            try {
                // Nothing of the box is built yet: a scan of its stored bytes is far quicker than
                // the lookup an index would first have to make of a year's records.
                if (const std::optional<std::vector<BoxKey>> children = scannedChildKeys(link, parents))
                    deleteChildren(link, *children);
                else if (!removeChildrenByIndex(link, parents))
                    removeChildren(link, parents);
            } catch (const std::exception& e) {
                qCWarning(lcSync).noquote() << "Error cleaning up records left behind:" << e.what();
            }
        },
        Qt::DirectConnection);
}

namespace {

// Link and parents are taken by value because the coroutine goes on after its caller has returned.
// If the index does not get made, the children stay.
QCoro::Task<void> removeOnceIndexMade(CleanUpLink link, QSet<QString> parents)
{
    QCoro::Task<bool> made = link.whenChildIndexMade();
    const bool isMade = co_await std::move(made);
    if (!isMade)
        co_return;
    if (!removeChildrenByIndex(link, parents))
        removeChildren(link, parents);
}

} // namespace

void removeChildrenOnceIndexMade(const CleanUpLink& link, const QSet<QString>& parents)
{
    // Nothing reads the children of a removed record meanwhile: the upload pass sends a line
    // only with its basket, and nothing asks the lines of a basket that is gone.
    runDetached(removeOnceIndexMade(link, parents), QStringLiteral("Error cleaning up records left behind"));
}

// Tells whether finding the linked parents should be spread out rather than done at once. That
// needs a stored field number, a box still opening or not below the limit, and no index ready to
// answer. A box holding exactly kCleanUpReadAtOnceBelow records is no longer small.
bool linkedParentsWantTurns(const CleanUpLink& link)
{
    if (link.storedNumber < 0)
        return false;
    Box* box = link.box();
    if (!box)
        return false;
    // One still being read is waited for by the walk, not blocked on.
    if (!box->isOpening() && box->length() < kCleanUpReadAtOnceBelow)
        return false;
    return !link.childKeys || (link.childIndexIsMade && !link.childIndexIsMade());
}

// Needs a link with a stored field number, as linkedParentsWantTurns checks. The QPointer turns
// null if the box is destroyed during the wait, which is tested before the result is used.
QCoro::Task<QSet<QString>> linkedParentsBehind(CleanUpLink link, QSet<QString> candidates)
{
    const QPointer<Box> box(link.box());
    if (candidates.isEmpty())
        co_return {};
    std::vector<BoxKey> keys;
    if (!candidates.contains(QString())) {
        keys = co_await keysWithStoredTextBehind(box, quint8(link.storedNumber), candidates, link.parentGuid);
    } else {
        // Two missing guids count as equal: a child stored without one belongs to a parent without.
        StoredFieldTest mayHold = [link, candidates](const Record* built, const StoreValue* stored) {
            if (built)
                return candidates.contains(link.parentGuid(*built).value_or(QString()));
            if (stored && stored->kind() == ValueKind::Text)
                return candidates.contains(stored->toText());
            if (stored && stored->kind() == ValueKind::Null)
                return candidates.contains(QString());
            // An unclear value counts as a possible match; parentsOfWritten later looks at the
            // record itself and drops it if it does not fit.
            return true;
        };
        keys = co_await keysWithStoredValueBehind(box, quint8(link.storedNumber), std::move(mayHold));
    }
    if (!box)
        throw std::runtime_error("The box was closed.");
    // The scan gives only keys, and records may have changed or gone during the wait, so the
    // parents are read again from the box.
    co_return parentsOfWritten(link, keys, candidates);
}

// Checks just the given keys, skipping those no longer in the box. A child without a parent guid
// counts only if the candidates hold the empty text.
QSet<QString> parentsOfWritten(
    const CleanUpLink& link, const std::vector<BoxKey>& written, const QSet<QString>& candidates)
{
    QSet<QString> parents;
    Box* box = link.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    for (const BoxKey& key : written) {
        if (const std::shared_ptr<Record> child = box->containsKey(key) ? box->get(key) : nullptr) {
            if (const QString parent = link.parentGuid(*child).value_or(QString()); candidates.contains(parent))
                parents.insert(parent);
        }
    }
    return parents;
}

// The slowest way but the one without conditions on index or field: it walks all children and also
// handles an empty parent guid, which matches children that have none. Keys are collected first,
// so the box is not changed while it is walked.
void removeChildren(const CleanUpLink& link, const QSet<QString>& parents)
{
    Box* box = link.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    QList<BoxKey> gone;
    forEachParentGuid(box, link, [&](const BoxKey& key, const QString& parent) {
        if (parents.contains(parent))
            gone.append(key);
    });
    if (!gone.isEmpty())
        dropChildren(link, *box, std::move(gone));
}

} // namespace sync_detail

// A QCoro task runs from the moment it is made, so the write is already under way; keeping it here
// lets finish wait for it.
void UploadPass::start(QCoro::Task<void>&& write)
{
    ++m_started;
    m_writes.push_back(std::move(write));
}

QCoro::Task<void> UploadPass::finish()
{
    // The writes catch their own errors (sendOne), so each one can simply be waited for.
    std::vector<QCoro::Task<void>> writes = std::move(m_writes);
    // A vector that was moved from is not guaranteed to be empty. Writes started during the
    // waiting below land in this fresh list and need another finish.
    m_writes.clear();
    for (QCoro::Task<void>& write : writes)
        co_await std::move(write);
}
