#pragma once

// The three download templates and the merge they share. A family writes one spec per record
// type and turns it into a row:
//
//   tables.downloads.push_back(changeDownloadRow<Brand>({
//       .identifier = "brand", .thing = "brand", .plural = "brands",
//       .stamp = &CheckSumFields::brands, .read = ReadId::brands, .scope = DownloadScope::company,
//       .merge = {.box = storeBox("brandBox"),
//                 .create = [](auto b) { return service<BrandBloc>().createBrandFromDB(b); },
//                 .update = [](auto held, auto b) { return service<BrandBloc>().updateBrandFromDB(held, b); },
//                 .deletion = DeletionRule::markedDeleted,
//                 .addedLine = "Brand in box: ", .deletedLine = "Deleted brand: "},
//       .fullAddedLine = "Brand added to box: "}));
//
// The merge, for every template:
// - matches by key (the guid unless the row says otherwise) against an index of the box built
//   once when the reply has arrived; a record added by the run enters the index at once, so a
//   reply that lists a key twice adds it once and applies the second copy over the first;
// - holds the box's turn (SyncGate) while it merges, so two runs that overlap merge one after the
//   other and the second finds what the first added;
// - leaves a held record whose write is out (in_flight) as it is, and the stamp where it was;
// - leaves a held record with an unsent change (isUploaded false, or isSynced false on a record
//   the backend has: an edit that cleared only isSynced; or the row's own `pending`) as it is: its change goes up
//   first, and the change pass then leaves the type's stamp where it was, so the next run asks again and brings the
//   backend's version (rows of types that no pass sends turn this off with keepsPendingLocal = false);
// - with `copy` (and optional `prepareAdded`) in place of `update`/`create`, writes every
//   changed record with one Box::putAll and every new one with one Box::addAll;
// - reads every element itself: one that fails fromJson is logged with its guid and fails the run.
// A failed run leaves its checksum stamp where it was, so the next run asks for the same changes.
// A box that holds nothing the backend sent (empty, or only unsent records that a sign-out or store
// switch kept) takes the full list, unless the row says otherwise.

#include "backend/http_utility.h"
#include "backend/in_flight.h"
#include "backend/pending_uploads.h"
#include "backend/read_endpoints.h"
#include "backend/reply_reader.h"
#include "backend/sync_log.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/screen_context.h"
#include "models/check_sum.h"
#include "models/json_conversion.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/local_store.h"
#include "sync/sync_gate.h"
#include "sync/sync_rows.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

enum class DeletionRule {
    none,
    // Held records that the reply marks deleted (deletedAt set) leave the box.
    markedDeleted,
    // Held records that the reply does not list leave the box (tender types).
    unlisted,
};

template<class T> struct MergeRules
{
    std::function<Box*()> box;
    // The merge key; the guid when empty.
    std::function<QString(const T&)> key;
    // The owning service's create<X>FromDB and update<X>FromDB, each saving the record.
    std::function<QCoro::Task<void>(std::shared_ptr<T> downloaded)> create;
    std::function<QCoro::Task<void>(std::shared_ptr<T> held, std::shared_ptr<T> downloaded)> update;
    // The batched form: what update<X>FromDB copies, and what create<X>FromDB sets on a new record.
    std::function<void(T& held, const T& downloaded)> copy;
    std::function<void(T& added)> prepareAdded;
    DeletionRule deletion = DeletionRule::none;
    bool keepsPendingLocal = true;
    // A held record with a change the backend has not accepted; !isUploaded || !isSynced when not
    // given.
    std::function<bool(const T&)> pending;
    // What a held record kept as it is (an unsent change, or one made since the download was
    // asked) still takes from the backend's copy (nothing when empty); the change itself stays.
    std::function<QCoro::Task<void>(std::shared_ptr<T> held, std::shared_ptr<T> downloaded)> updateKept;
    QString addedLine; // "Role in box: " + true/false
    QString deletedLine; // "Deleted role: " + guid
    // Reply records to take; all when empty.
    std::function<bool(const T&)> admits;
    // With DeletionRule::unlisted, the held records the reply speaks for (all when empty): a read
    // of one parent's rows says nothing of the other parents' rows.
    std::function<bool(const T&)> listedAmong;
    // After each reply record is added or applied, with the record as it now is in the box.
    std::function<QCoro::Task<void>(std::shared_ptr<T> record)> afterEach;
    // Logs each reply guid with the held one's, and the counts at the end (sites).
    bool logsMatches = false;
};

template<class T> struct ChangeDownloadSpec
{
    QString identifier;
    QString thing; // "Error fetching <thing> data: <error>"
    QString plural; // "No updates required for <plural>."
    ChecksumLevel level = ChecksumLevel::company;
    QDateTime CheckSumFields::*stamp = nullptr;
    ReadId read = ReadId::products;
    DownloadScope scope = DownloadScope::company;
    MergeRules<T> merge;
    QString fullAddedLine; // "Product added to box: "
    // When the full list is taken in place of the changes; an empty box when not given.
    std::function<bool(const Box&)> countsAsEmpty;
    // Reply records the full list takes; all when empty.
    std::function<bool(const T&)> fullListAdmits;
    QString localChecksumLine = QStringLiteral("Local checksum: ");
    // After either list is merged, with the reply (the stock-on-hand product step).
    std::function<QCoro::Task<void>(std::vector<std::shared_ptr<T>> reply)> afterMerge;
};

template<class T> struct FullListSpec
{
    QString identifier;
    QString thing;
    ReadId read = ReadId::users;
    DownloadScope scope = DownloadScope::company;
    MergeRules<T> merge;
};

template<class T> struct UpsertSpec
{
    QString member;
    QString thing;
    ReadId read = ReadId::roles;
    DownloadScope scope = DownloadScope::none;
    MergeRules<T> merge;
    // When given, the read lists every record of the parameters' scope: a held one it accepts that
    // the reply leaves out is gone at the backend and leaves the box (unsent ones stay).
    std::function<bool(const T& held, const QStringList& parameters)> listedBy;
};

// The process-wide way to the checksum records; the organisation rows point it at CheckSumBloc.
const ChecksumAccess& checksumAccess();
void setChecksumAccess(ChecksumAccess access);

namespace sync_detail {

// The query values of a read; fails with NoCurrentRecord when the scope's record is not signed in.
QStringList scopeValues(DownloadScope scope, const QStringList& parameters);
QString companyGuidForQuery();
QString siteGuidForQuery();
// The first 19 characters of a stamp's text, "null" for a missing one.
QString stampText(const QDateTime& stamp);
// The "updated_at" text of a local stamp: 1970-01-01 00:00:00 for a missing one.
QString sinceOrEpoch(const QDateTime& stamp);
// Missing stamps count as 1970-01-01T00:00:00Z.
bool isStrictlyLater(const QDateTime& remote, const QDateTime& local);
// The stamp a change pass keeps for the next one. The backend's stamps have whole seconds: a stamp of
// the second now ending may be shared by a change made just after this read, which a later pass would
// not see as later. Such a stamp is kept a second early, so the next pass reads that second again
// (a record merged twice is merged alike).
QDateTime sameSecondSafe(const QDateTime& remote);
void logErrorLine(const QString& thing, std::exception_ptr error);
// The checksum record of the signed-in company or site: the local one and the backend's.
struct ChecksumPair
{
    std::shared_ptr<CheckSum> local;
    std::shared_ptr<CheckSum> remote;
};
QCoro::Task<ChecksumPair> checksumPair(ChecksumLevel level);

// The record's guid; the empty text for a type without one (stock on hand, keyed by product).
template<class T> QString defaultKey(const T& record)
{
    if constexpr (requires { record.guid; })
        return record.guid.value_or(QString());
    else
        return QString();
}

// The backend never had the record.
template<class T> bool neverSent(const T& record)
{
    if constexpr (requires { record.isUploaded; })
        return !record.isUploaded;
    else
        return false;
}

// The backend does not have this version: never sent, or an edit since cleared only isSynced
// (the upload pass sends both).
template<class T> bool hasPendingChange(const T& record)
{
    if constexpr (requires {
                      record.isUploaded;
                      record.isSynced;
                  })
        return !record.isUploaded || !record.isSynced;
    else
        return neverSent(record);
}

template<class T> bool isPendingLocal(const MergeRules<T>& rules, const T& record)
{
    return rules.pending ? rules.pending(record) : hasPendingChange(record);
}

// Nothing in the box came from the backend or has reached it: a full list is due. For a type whose
// pending rule is its isUploaded flag, the box's pending-uploads index answers without building a
// record: a box holding a record the index does not list holds a settled one. Only a box the
// index lists whole is looked at record by record (the index may list a record settled since).
// An index not made yet reads the box a slice per event-loop turn: a year's catalogue is no stall.
inline constexpr qsizetype kFirstLookForSettled = 64;

template<class T> QCoro::Task<bool> holdsOnlyUnsent(MergeRules<T> rules, QPointer<Box> box)
{
    if (!box || box->isEmpty())
        co_return true;
    if constexpr (requires(const T& record) { record.isUploaded; }) {
        if (!rules.pending) {
            static const quint8 flag = storedFieldNumber<T>("isUploaded");
            // A shop's boxes hold settled records from their first keys on: one of those answers
            // without the index of the whole box, which the loading would otherwise wait for.
            bool settledFirst = false;
            box->peekStoredValueSlice(flag, std::nullopt, kFirstLookForSettled,
                [&](const BoxKey&, const Record* built, const StoreValue* stored) {
                    if (const auto* typed = dynamic_cast<const T*>(built))
                        settledFirst = settledFirst || typed->isUploaded;
                    else if (stored && stored->kind() == ValueKind::Bool)
                        settledFirst = settledFirst || stored->toBool();
                });
            if (settledFirst)
                co_return false;
            PendingKeys::IsPending unsent = [](const Record& record) {
                const auto* typed = dynamic_cast<const T*>(&record);
                return typed && !typed->isUploaded;
            };
            Box* const seeded = box;
            PendingUploads* pending = co_await PendingUploads::whenSeeded(seeded, flag, std::move(unsent));
            if (!box)
                throw std::runtime_error("The box was closed.");
            if (pending->size() < box->length())
                co_return false;
        }
    }
    bool onlyUnsent = true;
    box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (!onlyUnsent)
            return;
        const auto* typed = dynamic_cast<const T*>(record.get());
        // A record the backend has, however edited since, came from it or reached it.
        if (!typed || !(rules.pending ? rules.pending(*typed) : neverSent(*typed)))
            onlyUnsent = false;
    });
    co_return onlyUnsent;
}

// What a merge did that its caller acts on.
struct MergeOutcome
{
    // Held records left as they were because their own change is not sent yet, but for those the
    // backend has refused too often to wait for.
    int keptUnsent = 0;
};

template<class T> bool isMarkedDeleted(const T& record)
{
    if constexpr (requires { record.deletedAt.isValid(); })
        return record.deletedAt.isValid();
    else
        return false;
}

// The records of a reply's list, read from the parser's events (reply_reader.h): as
// T::fromJson reads each element, and failing as HttpUtility::objectList does.
template<class T>
std::vector<std::shared_ptr<T>> parseRecords(const QByteArray& body, const char* listKey, const QString& thing)
{
    return readRecordList<T>(body, listKey, thing);
}

template<class T>
QCoro::Task<std::vector<std::shared_ptr<T>>> readRecords(
    ReadId read, QStringList values, std::optional<QString> since, QString thing)
{
    HttpUtility http;
    const ReadEndpoint& endpoint = readEndpoint(read);
    const unsigned long long store = localStoreGeneration();
    const QByteArray body = co_await http.fetchReadBody(endpoint, std::move(values), std::move(since));
    // Asked for the store that was open then (its company and site): another one has none of it.
    if (localStoreGeneration() != store)
        throw std::runtime_error("the store the download was for has closed");
    co_return parseRecords<T>(body, endpoint.listKey, thing);
}

template<class T> QString mergeKey(const MergeRules<T>& rules, const T& record)
{
    return rules.key ? rules.key(record) : defaultKey(record);
}

template<class T>
concept HasGuid = requires(const T& record)
{
    record.guid;
    T::fields();
};

template<class T> std::optional<QString> guidOfRecord(const Record& record)
{
    const auto* typed = dynamic_cast<const T*>(&record);
    return typed ? typed->guid : std::nullopt;
}

template<class T> QSet<QString> replyGuids(const std::vector<std::shared_ptr<T>>& reply)
{
    QSet<QString> guids;
    guids.reserve(qsizetype(reply.size()));
    for (const std::shared_ptr<T>& record : reply)
        guids.insert(defaultKey(*record));
    return guids;
}

// Below this many records a box is indexed whole: building them is quicker than a walk over turns.
inline constexpr int kMergeIndexedWholeBelow = 5000;

// The merge finds the held records by their stored guids alone: matched by guid, no deletion of
// unlisted records (which walks them all anyway), a reply far smaller than a large box, and every
// reply record with a guid (an empty key matches records without one, which the bytes do not say).
template<class T>
bool findsHeldByStoredGuid(const MergeRules<T>& rules, Box& box, const std::vector<std::shared_ptr<T>>& reply)
{
    if constexpr (HasGuid<T>) {
        if (rules.key || rules.deletion == DeletionRule::unlisted || T::fields().storedNumberOf("guid") < 0)
            return false;
        const qsizetype held = box.length();
        if (held < kMergeIndexedWholeBelow || qsizetype(reply.size()) * 8 > held)
            return false;
        return std::none_of(
            reply.begin(), reply.end(), [](const auto& record) { return !record->guid || record->guid->isEmpty(); });
    } else {
        return false;
    }
}

// Changed here after the download was asked for: the reply was read from the backend before that
// change reached it (a late answer), so it is older than what the till holds.
template<class T> bool changedSinceAsked(const T& record, const QDateTime& askedAt)
{
    if constexpr (requires { record.updatedAt.isValid(); })
        return askedAt.isValid() && record.updatedAt.isValid() && record.updatedAt > askedAt;
    else
        return false;
}

// `askedAt`: when the reply was asked for; invalid when not known.
template<class T>
QCoro::Task<MergeOutcome> mergeRecords(
    const MergeRules<T>& rules, std::vector<std::shared_ptr<T>> reply, QDateTime askedAt = {})
{
    Box* box = co_await openedBox(rules.box());
    SyncGate::Hold turn = co_await SyncGate::enter(QStringLiteral("box:") + box->name());

    struct Held
    {
        std::shared_ptr<T> record;
        bool before = true; // held before this run
    };
    QHash<QString, Held> index;
    // No lambdas in this coroutine: GCC 12 miscompiles their captures in coroutine frames.
    bool indexedWhole = true;
    if constexpr (HasGuid<T>) {
        if (findsHeldByStoredGuid(rules, *box, reply)) {
            // A few records against a large box (a sale's lines against a year of them): the held
            // ones are found from the stored bytes, a slice per turn, instead of building them all.
            indexedWhole = false;
            QSet<QString> guids = replyGuids(reply);
            const quint8 number = storedFieldNumber<T>("guid");
            std::function<std::optional<QString>(const Record&)> ofBuilt = guidOfRecord<T>;
            const std::vector<BoxKey> keys = co_await keysWithStoredTextBehind(box, number, std::move(guids), ofBuilt);
            for (const BoxKey& heldKey : keys) {
                if (std::shared_ptr<T> typed = box->getAs<T>(heldKey)) {
                    const QString key = mergeKey(rules, *typed);
                    index.insert(key, Held {std::move(typed), true});
                }
            }
        }
    }
    if (indexedWhole) {
        index.reserve(box->length());
        for (std::shared_ptr<T>& typed : box->valuesAs<T>()) {
            const QString key = mergeKey(rules, *typed);
            index.insert(key, Held {std::move(typed), true});
        }
    }

    const bool batched = bool(rules.copy);
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> changed;
    std::vector<std::shared_ptr<Record>> added;
    std::vector<std::shared_ptr<T>> addedTyped;
    QSet<QString> kept; // held records with an unsent change
    QSet<QString> leftPending; // of those, the ones the backend refuses for good
    QSet<QString> listed;

    for (std::shared_ptr<T>& downloaded : reply) {
        if (rules.admits && !rules.admits(*downloaded))
            continue;
        const QString key = mergeKey(rules, *downloaded);
        if (rules.deletion == DeletionRule::unlisted)
            listed.insert(key);
        auto found = index.find(key);
        if (rules.logsMatches) {
            qCDebug(lcSync).noquote() << key;
            qCDebug(lcSync).noquote() << (found == index.end() ? QStringLiteral("null") : key);
        }
        if (found == index.end()) {
            if (batched) {
                if (rules.prepareAdded)
                    rules.prepareAdded(*downloaded);
                added.push_back(downloaded);
                addedTyped.push_back(downloaded);
            } else {
                co_await rules.create(downloaded);
                const bool inBox = downloaded->isInBox();
                if (!rules.addedLine.isEmpty())
                    qCDebug(lcSync).noquote() << rules.addedLine + QLatin1String(inBox ? "true" : "false");
                if (!inBox)
                    continue;
            }
            index.insert(key, Held {downloaded, false});
            if (rules.afterEach && !batched)
                co_await rules.afterEach(downloaded);
            continue;
        }
        Held& held = found.value();
        if (rules.keepsPendingLocal && held.before && isPendingLocal(rules, *held.record)) {
            if (!kept.contains(key)) {
                qCDebug(lcSync).noquote() << QStringLiteral("Kept unsent local record: %1").arg(key);
                // A change the backend keeps refusing would hold the stamp back for ever, and every
                // later download would ask for the same changes again.
                const QString guid = defaultKey(*held.record);
                if (const int refused = writeRefusalsOf(guid); refused >= kRefusalsBeforeLeftPending) {
                    qCWarning(lcSync).noquote()
                        << QStringLiteral("Refused by the backend %1 times, left to the pending uploads: %2")
                               .arg(refused)
                               .arg(guid);
                    leftPending.insert(key);
                }
            }
            kept.insert(key);
            if (rules.updateKept)
                co_await rules.updateKept(held.record, downloaded);
            continue;
        }
        // A write of it is out (a DELETE not answered yet): the reply was read before the backend
        // applied it, and would bring back what the till has just changed (a deleted option live).
        if (held.before && in_flight::isOut(held.record.get())) {
            qCDebug(lcSync).noquote() << QStringLiteral("Kept local record whose write is out: %1").arg(key);
            kept.insert(key);
            continue;
        }
        if (held.before && changedSinceAsked(*held.record, askedAt)) {
            qCDebug(lcSync).noquote()
                << QStringLiteral("Kept local record changed since the download was asked: %1").arg(key);
            kept.insert(key);
            // Kept as changed here, but what a kept record still takes from the backend's copy (a
            // delivery made at another till) counts all the same.
            if (rules.updateKept)
                co_await rules.updateKept(held.record, downloaded);
            continue;
        }
        if (batched) {
            rules.copy(*held.record, *downloaded);
            if (held.before && held.record->key())
                changed.emplace_back(*held.record->key(), held.record);
        } else {
            std::shared_ptr<T> target = held.record;
            co_await rules.update(target, downloaded);
            if (rules.afterEach)
                co_await rules.afterEach(target);
        }
    }

    if (batched) {
        box->putAll(changed);
        box->addAll(added);
        for (const std::shared_ptr<T>& record : addedTyped) {
            if (!rules.addedLine.isEmpty())
                qCDebug(lcSync).noquote() << rules.addedLine + QLatin1String(record->isInBox() ? "true" : "false");
            if (rules.afterEach)
                co_await rules.afterEach(record);
        }
    }

    QList<BoxKey> gone;
    QStringList goneGuids;
    if (rules.deletion == DeletionRule::markedDeleted) {
        for (const std::shared_ptr<T>& downloaded : reply) {
            if (!isMarkedDeleted(*downloaded))
                continue;
            const QString key = mergeKey(rules, *downloaded);
            auto found = index.find(key);
            if (found == index.end() || !found->before || kept.contains(key) || !found->record->key())
                continue;
            gone.append(*found->record->key());
            goneGuids.append(defaultKey(*found->record));
            found->before = false; // once, however often the reply lists it
        }
    } else if (rules.deletion == DeletionRule::unlisted) {
        for (const std::shared_ptr<T>& typed : box->valuesAs<T>()) {
            const QString key = mergeKey(rules, *typed);
            qCDebug(lcSync).noquote() << key;
            if (key.isEmpty() || listed.contains(key) || (rules.keepsPendingLocal && isPendingLocal(rules, *typed))
                || !typed->key() || (rules.listedAmong && !rules.listedAmong(*typed)))
                continue;
            gone.append(*typed->key());
            goneGuids.append(key);
        }
    }
    if (!gone.isEmpty()) {
        box->deleteAll(gone);
        if (!rules.deletedLine.isEmpty()) {
            for (const QString& guid : goneGuids)
                qCDebug(lcSync).noquote() << rules.deletedLine + guid;
        }
    }
    if (rules.logsMatches) {
        qCDebug(lcSync).noquote() << box->length();
        qCDebug(lcSync).noquote() << reply.size();
    }
    co_return MergeOutcome {int(kept.size() - leftPending.size())};
}

template<class T> QCoro::Task<void> runFullOfChange(std::shared_ptr<const ChangeDownloadSpec<T>> spec)
{
    try {
        const QDateTime askedAt = QDateTime::currentDateTime();
        std::vector<std::shared_ptr<T>> reply
            = co_await readRecords<T>(spec->read, scopeValues(spec->scope, {}), std::nullopt, spec->thing);
        MergeRules<T> rules = spec->merge;
        rules.addedLine = spec->fullAddedLine;
        rules.deletion = DeletionRule::none;
        rules.admits = spec->fullListAdmits;
        co_await mergeRecords(rules, reply, askedAt);
        if (spec->afterMerge)
            co_await spec->afterMerge(std::move(reply));
    } catch (...) {
        logErrorLine(spec->thing, std::current_exception());
    }
}

template<class T> QCoro::Task<void> runChange(std::shared_ptr<const ChangeDownloadSpec<T>> spec)
{
    try {
        // A box still being read behind the sign-in screen is waited for, never blocked on.
        Box* box = co_await openedBox(spec->merge.box());
        bool empty = false;
        if (spec->countsAsEmpty) {
            empty = spec->countsAsEmpty(*box);
        } else {
            const QPointer<Box> held(box);
            empty = co_await holdsOnlyUnsent(spec->merge, held);
        }
        if (empty) {
            co_await runFullOfChange(spec);
            co_return;
        }
        qCDebug(lcSync).noquote() << "Local data exists";
        const ChecksumPair pair = co_await checksumPair(spec->level);
        const QDateTime local = (*pair.local).*(spec->stamp);
        const QDateTime remote = (*pair.remote).*(spec->stamp);
        qCDebug(lcSync).noquote() << spec->localChecksumLine + stampText(local);
        qCDebug(lcSync).noquote() << QStringLiteral("Remote checksum: ") + stampText(remote);
        if (!isStrictlyLater(remote, local)) {
            qCDebug(lcSync).noquote() << QStringLiteral("No updates required for %1.").arg(spec->plural);
            co_return;
        }
        const QDateTime askedAt = QDateTime::currentDateTime();
        std::vector<std::shared_ptr<T>> reply
            = co_await readRecords<T>(spec->read, scopeValues(spec->scope, {}), sinceOrEpoch(local), spec->thing);
        const MergeOutcome outcome = co_await mergeRecords(spec->merge, reply, askedAt);
        if (spec->afterMerge)
            co_await spec->afterMerge(std::move(reply));
        if (outcome.keptUnsent > 0) {
            qCDebug(lcSync).noquote()
                << QStringLiteral("Unsent %1 kept; the stamp stays until they are sent.").arg(spec->plural);
            co_return;
        }
        checksumAccess().setStamp(pair.local, spec->stamp, sameSecondSafe(remote));
    } catch (...) {
        logErrorLine(spec->thing, std::current_exception());
    }
}

template<class T> QCoro::Task<void> applyChangeBody(std::shared_ptr<const ChangeDownloadSpec<T>> spec, QByteArray body)
{
    std::vector<std::shared_ptr<T>> reply = parseRecords<T>(body, readEndpoint(spec->read).listKey, spec->thing);
    co_await mergeRecords(spec->merge, reply);
    if (spec->afterMerge)
        co_await spec->afterMerge(std::move(reply));
}

template<class T>
QCoro::Task<void> runMergeOfList(
    ReadId read, DownloadScope scope, MergeRules<T> rules, QString thing, QStringList parameters)
{
    try {
        const QDateTime askedAt = QDateTime::currentDateTime();
        std::vector<std::shared_ptr<T>> reply
            = co_await readRecords<T>(read, scopeValues(scope, parameters), std::nullopt, thing);
        co_await mergeRecords(rules, std::move(reply), askedAt);
    } catch (...) {
        logErrorLine(thing, std::current_exception());
    }
}

} // namespace sync_detail

// A checksum-driven download: its change pass (`fetch<X>`) and its full list (`fetchAll<X>`).
template<class T> DownloadRow changeDownloadRow(ChangeDownloadSpec<T> spec)
{
    auto shared = std::make_shared<const ChangeDownloadSpec<T>>(std::move(spec));
    return DownloadRow {shared->identifier, [shared](ScreenContext&) { return sync_detail::runChange<T>(shared); },
        [shared](ScreenContext&) { return sync_detail::runFullOfChange<T>(shared); },
        [shared](QByteArray body) { return sync_detail::applyChangeBody<T>(shared, std::move(body)); }};
}

// A download that always takes the whole list (users, sites, tender types).
template<class T> DownloadRow fullListRow(FullListSpec<T> spec)
{
    auto shared = std::make_shared<const FullListSpec<T>>(std::move(spec));
    return DownloadRow {shared->identifier,
        [shared](ScreenContext&) {
            return sync_detail::runMergeOfList<T>(shared->read, shared->scope, shared->merge, shared->thing, {});
        },
        {}};
}

// A member of the upsert downloads.
template<class T> UpsertRow upsertRow(UpsertSpec<T> spec)
{
    auto shared = std::make_shared<const UpsertSpec<T>>(std::move(spec));
    return UpsertRow {shared->member, [shared](ScreenContext&, QStringList parameters) {
                          MergeRules<T> rules = shared->merge;
                          if (shared->listedBy) {
                              rules.deletion = DeletionRule::unlisted;
                              rules.listedAmong = [listedBy = shared->listedBy, parameters](
                                                      const T& held) { return listedBy(held, parameters); };
                          }
                          return sync_detail::runMergeOfList<T>(
                              shared->read, shared->scope, std::move(rules), shared->thing, std::move(parameters));
                      }};
}
