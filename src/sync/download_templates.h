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
#include "sync/record_hook.h"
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
    RecordHook<T, QString(const T&)> key;
    // The owning service's create<X>FromDB and update<X>FromDB, each saving the record.
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T> downloaded)> create;
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T> held, std::shared_ptr<T> downloaded)> update;
    // The batched form: what update<X>FromDB copies, and what create<X>FromDB sets on a new record.
    RecordHook<T, void(T& held, const T& downloaded)> copy;
    RecordHook<T, void(T& added)> prepareAdded;
    DeletionRule deletion = DeletionRule::none;
    bool keepsPendingLocal = true;
    // A held record with a change the backend has not accepted; !isUploaded || !isSynced when not
    // given.
    RecordHook<T, bool(const T&)> pending;
    // What a held record kept as it is (an unsent change, or one made since the download was
    // asked) still takes from the backend's copy (nothing when empty); the change itself stays.
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T> held, std::shared_ptr<T> downloaded)> updateKept;
    QString addedLine; // "Role in box: " + true/false
    QString deletedLine; // "Deleted role: " + guid
    // Reply records to take; all when empty.
    RecordHook<T, bool(const T&)> admits;
    // With DeletionRule::unlisted, the held records the reply speaks for (all when empty): a read
    // of one parent's rows says nothing of the other parents' rows.
    RecordHook<T, bool(const T&)> listedAmong;
    // After each reply record is added or applied, with the record as it now is in the box.
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T> record)> afterEach;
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
    RecordHook<T, bool(const T&)> fullListAdmits;
    QString localChecksumLine = QStringLiteral("Local checksum: ");
    // After either list is merged, with the reply (the stock-on-hand product step).
    RecordHook<T, QCoro::Task<void>(std::vector<std::shared_ptr<T>> reply)> afterMerge;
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
    RecordHook<T, bool(const T& held, const QStringList& parameters)> listedBy;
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

// The body of a read's reply, for the store that was open when it was asked.
QCoro::Task<QByteArray> readBody(ReadId read, QStringList values, std::optional<QString> since);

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

// Below this many records a box is indexed whole: building them is quicker than a walk over turns.
inline constexpr int kMergeIndexedWholeBelow = 5000;

// Changed here after the download was asked for: the reply was read from the backend before that
// change reached it (a late answer), so it is older than what the till holds.
template<class T> bool changedSinceAsked(const T& record, const QDateTime& askedAt)
{
    if constexpr (requires { record.updatedAt.isValid(); })
        return askedAt.isValid() && record.updatedAt.isValid() && record.updatedAt > askedAt;
    else
        return false;
}

// What the merge asks of its records' type. The merge itself (mergeHeld, merge_records.cpp) is one
// coroutine for every type, generated once instead of once per record type; each record it hands to
// these is of the row's type: a reply record, or a held one that held() or heldAt() gave.
class MergeType
{
public:
    virtual ~MergeType() = default;
    virtual Box* box() const = 0;
    virtual QString key(const StoreObject& record) const = 0;
    // The guid; the empty text when there is none.
    virtual QString guid(const StoreObject& record) const = 0;
    virtual bool pendingLocal(const StoreObject& record) const = 0;
    virtual bool markedDeleted(const StoreObject& record) const = 0;
    virtual bool changedSinceAsked(const StoreObject& record, const QDateTime& askedAt) const = 0;
    // The box's records of the type, built.
    virtual std::vector<std::shared_ptr<StoreObject>> held(const Box& box) const = 0;
    virtual std::shared_ptr<StoreObject> heldAt(const Box& box, const BoxKey& key) const = 0;
    // The merge finds the held records by their stored guids alone: matched by guid, no deletion of
    // unlisted records (which walks them all anyway), a reply far smaller than a large box, and every
    // reply record with a guid (an empty key matches records without one, which the bytes do not say).
    virtual bool findsByStoredGuid(Box& box, const std::vector<std::shared_ptr<StoreObject>>& reply) const = 0;
    // The stored field the guid is read from.
    virtual quint8 storedGuidNumber() const = 0;
    virtual std::optional<QString> guidOfBuilt(const Record& record) const = 0;
    // The rules' hooks; each asked only when the rules give it (the flags below).
    virtual bool admits(const StoreObject& record) const = 0;
    virtual bool listedAmong(const StoreObject& record) const = 0;
    virtual void prepareAdded(StoreObject& record) const = 0;
    virtual void copy(StoreObject& held, const StoreObject& downloaded) const = 0;
    virtual QCoro::Task<void> create(std::shared_ptr<StoreObject> downloaded) const = 0;
    virtual QCoro::Task<void> update(
        std::shared_ptr<StoreObject> held, std::shared_ptr<StoreObject> downloaded) const = 0;
    virtual QCoro::Task<void> updateKept(
        std::shared_ptr<StoreObject> held, std::shared_ptr<StoreObject> downloaded) const = 0;
    virtual QCoro::Task<void> afterEach(std::shared_ptr<StoreObject> record) const = 0;

    DeletionRule deletion = DeletionRule::none;
    bool keepsPendingLocal = true;
    bool batched = false; // copy given
    bool hasPrepareAdded = false;
    bool hasAdmits = false;
    bool hasListedAmong = false;
    bool hasUpdateKept = false;
    bool hasAfterEach = false;
    bool logsMatches = false;
    QString addedLine;
    QString deletedLine;
};

// The rules of one merge, which outlive it (the caller's, as mergeRecords takes them).
template<class T> class TypedMerge final : public MergeType
{
public:
    explicit TypedMerge(const MergeRules<T>& rules)
        : m_rules(rules)
    {
        deletion = rules.deletion;
        keepsPendingLocal = rules.keepsPendingLocal;
        batched = bool(rules.copy);
        hasPrepareAdded = bool(rules.prepareAdded);
        hasAdmits = bool(rules.admits);
        hasListedAmong = bool(rules.listedAmong);
        hasUpdateKept = bool(rules.updateKept);
        hasAfterEach = bool(rules.afterEach);
        logsMatches = rules.logsMatches;
        addedLine = rules.addedLine;
        deletedLine = rules.deletedLine;
    }

    Box* box() const override { return m_rules.box(); }
    QString key(const StoreObject& record) const override { return mergeKey(m_rules, typed(record)); }
    QString guid(const StoreObject& record) const override { return defaultKey(typed(record)); }
    bool pendingLocal(const StoreObject& record) const override { return isPendingLocal(m_rules, typed(record)); }
    bool markedDeleted(const StoreObject& record) const override { return isMarkedDeleted(typed(record)); }
    bool changedSinceAsked(const StoreObject& record, const QDateTime& askedAt) const override
    {
        return sync_detail::changedSinceAsked(typed(record), askedAt);
    }
    std::vector<std::shared_ptr<StoreObject>> held(const Box& box) const override
    {
        std::vector<std::shared_ptr<T>> values = box.valuesAs<T>();
        return std::vector<std::shared_ptr<StoreObject>>(
            std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    std::shared_ptr<StoreObject> heldAt(const Box& box, const BoxKey& key) const override { return box.getAs<T>(key); }
    bool findsByStoredGuid(Box& box, const std::vector<std::shared_ptr<StoreObject>>& reply) const override
    {
        if constexpr (HasGuid<T>) {
            if (m_rules.key || m_rules.deletion == DeletionRule::unlisted || T::fields().storedNumberOf("guid") < 0)
                return false;
            const qsizetype heldCount = box.length();
            if (heldCount < kMergeIndexedWholeBelow || qsizetype(reply.size()) * 8 > heldCount)
                return false;
            return std::none_of(reply.begin(), reply.end(), [](const std::shared_ptr<StoreObject>& record) {
                const std::optional<QString>& guid = typed(*record).guid;
                return !guid || guid->isEmpty();
            });
        } else {
            return false;
        }
    }
    quint8 storedGuidNumber() const override
    {
        if constexpr (HasGuid<T>)
            return storedFieldNumber<T>("guid");
        else
            return 0;
    }
    std::optional<QString> guidOfBuilt(const Record& record) const override
    {
        if constexpr (HasGuid<T>)
            return guidOfRecord<T>(record);
        else
            return std::nullopt;
    }
    bool admits(const StoreObject& record) const override { return m_rules.admits(typed(record)); }
    bool listedAmong(const StoreObject& record) const override { return m_rules.listedAmong(typed(record)); }
    void prepareAdded(StoreObject& record) const override { m_rules.prepareAdded(static_cast<T&>(record)); }
    void copy(StoreObject& held, const StoreObject& downloaded) const override
    {
        m_rules.copy(static_cast<T&>(held), typed(downloaded));
    }
    QCoro::Task<void> create(std::shared_ptr<StoreObject> downloaded) const override
    {
        return m_rules.create(std::static_pointer_cast<T>(std::move(downloaded)));
    }
    QCoro::Task<void> update(std::shared_ptr<StoreObject> held, std::shared_ptr<StoreObject> downloaded) const override
    {
        return m_rules.update(
            std::static_pointer_cast<T>(std::move(held)), std::static_pointer_cast<T>(std::move(downloaded)));
    }
    QCoro::Task<void> updateKept(
        std::shared_ptr<StoreObject> held, std::shared_ptr<StoreObject> downloaded) const override
    {
        return m_rules.updateKept(
            std::static_pointer_cast<T>(std::move(held)), std::static_pointer_cast<T>(std::move(downloaded)));
    }
    QCoro::Task<void> afterEach(std::shared_ptr<StoreObject> record) const override
    {
        return m_rules.afterEach(std::static_pointer_cast<T>(std::move(record)));
    }

private:
    static const T& typed(const StoreObject& record) { return static_cast<const T&>(record); }

    const MergeRules<T>& m_rules;
};

// The merge of a reply into the box, for every record type (the rules at the top of this file).
QCoro::Task<MergeOutcome> mergeHeld(
    std::shared_ptr<const MergeType> type, std::vector<std::shared_ptr<StoreObject>> reply, QDateTime askedAt);

// `askedAt`: when the reply was asked for; invalid when not known. The rules are the caller's, kept
// until the merge is done.
template<class T>
QCoro::Task<MergeOutcome> mergeRecords(
    const MergeRules<T>& rules, std::vector<std::shared_ptr<T>> reply, QDateTime askedAt = {})
{
    std::vector<std::shared_ptr<StoreObject>> records(
        std::make_move_iterator(reply.begin()), std::make_move_iterator(reply.end()));
    return mergeHeld(std::make_shared<const TypedMerge<T>>(rules), std::move(records), std::move(askedAt));
}

// The records of a reply's list of one type, for the downloads below, which are generated once for
// every type.
class RecordListType
{
public:
    virtual ~RecordListType() = default;
    virtual std::vector<std::shared_ptr<StoreObject>> parse(
        const QByteArray& body, const char* listKey, const QString& thing) const = 0;
};

template<class T>
std::vector<std::shared_ptr<StoreObject>> parsedAsObjects(
    const QByteArray& body, const char* listKey, const QString& thing)
{
    std::vector<std::shared_ptr<T>> records = parseRecords<T>(body, listKey, thing);
    return std::vector<std::shared_ptr<StoreObject>>(
        std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

// A checksum-driven download's spec as its change pass and full list ask it.
class ChangeDownloadType : public RecordListType
{
public:
    virtual Box* box() const = 0;
    virtual QCoro::Task<bool> holdsOnlyUnsent(QPointer<Box> box) const = 0;
    virtual bool countsAsEmpty(const Box& box) const = 0; // asked when hasCountsAsEmpty
    virtual QCoro::Task<void> afterMerge(std::vector<std::shared_ptr<StoreObject>> reply) const = 0;
    // The merges of the changes and of the full list, which live as long as this.
    virtual const MergeType& changeMerge() const = 0;
    virtual const MergeType& fullMerge() const = 0;

    QString thing;
    QString plural;
    ChecksumLevel level = ChecksumLevel::company;
    QDateTime CheckSumFields::*stamp = nullptr;
    ReadId read = ReadId::products;
    DownloadScope scope = DownloadScope::company;
    QString localChecksumLine;
    bool hasCountsAsEmpty = false;
    bool hasAfterMerge = false;
};

template<class T> class TypedChangeDownload final : public ChangeDownloadType
{
public:
    explicit TypedChangeDownload(ChangeDownloadSpec<T>&& spec)
        : m_fullRules(fullListRules(spec))
        , m_rules(std::move(spec.merge))
        , m_countsAsEmpty(std::move(spec.countsAsEmpty))
        , m_afterMerge(std::move(spec.afterMerge))
        , m_change(m_rules)
        , m_full(m_fullRules)
    {
        thing = std::move(spec.thing);
        plural = std::move(spec.plural);
        level = spec.level;
        stamp = spec.stamp;
        read = spec.read;
        scope = spec.scope;
        localChecksumLine = std::move(spec.localChecksumLine);
        hasCountsAsEmpty = bool(m_countsAsEmpty);
        hasAfterMerge = bool(m_afterMerge);
    }

    std::vector<std::shared_ptr<StoreObject>> parse(
        const QByteArray& body, const char* listKey, const QString& thing) const override
    {
        return parsedAsObjects<T>(body, listKey, thing);
    }
    Box* box() const override { return m_rules.box(); }
    QCoro::Task<bool> holdsOnlyUnsent(QPointer<Box> box) const override
    {
        return sync_detail::holdsOnlyUnsent(m_rules, std::move(box));
    }
    bool countsAsEmpty(const Box& box) const override { return m_countsAsEmpty(box); }
    QCoro::Task<void> afterMerge(std::vector<std::shared_ptr<StoreObject>> reply) const override
    {
        std::vector<std::shared_ptr<T>> records;
        records.reserve(reply.size());
        for (std::shared_ptr<StoreObject>& record : reply)
            records.push_back(std::static_pointer_cast<T>(std::move(record)));
        return m_afterMerge(std::move(records));
    }
    const MergeType& changeMerge() const override { return m_change; }
    const MergeType& fullMerge() const override { return m_full; }

private:
    static MergeRules<T> fullListRules(const ChangeDownloadSpec<T>& spec)
    {
        MergeRules<T> rules = spec.merge;
        rules.addedLine = spec.fullAddedLine;
        rules.deletion = DeletionRule::none;
        rules.admits = spec.fullListAdmits;
        return rules;
    }

    MergeRules<T> m_fullRules;
    MergeRules<T> m_rules;
    std::function<bool(const Box&)> m_countsAsEmpty;
    RecordHook<T, QCoro::Task<void>(std::vector<std::shared_ptr<T>> reply)> m_afterMerge;
    TypedMerge<T> m_change;
    TypedMerge<T> m_full;
};

// The change pass (`fetch<X>`), the full list (`fetchAll<X>`) and a change list handed over whole.
QCoro::Task<void> runChangeOf(std::shared_ptr<const ChangeDownloadType> type);
QCoro::Task<void> runFullOfChangeOf(std::shared_ptr<const ChangeDownloadType> type);
QCoro::Task<void> applyChangeBodyOf(std::shared_ptr<const ChangeDownloadType> type, QByteArray body);

// A read of a whole list merged by rules that live as long as it.
template<class T> class TypedListMerge final : public RecordListType
{
public:
    explicit TypedListMerge(MergeRules<T> rules)
        : m_rules(std::move(rules))
        , m_merge(m_rules)
    { }
    std::vector<std::shared_ptr<StoreObject>> parse(
        const QByteArray& body, const char* listKey, const QString& thing) const override
    {
        return parsedAsObjects<T>(body, listKey, thing);
    }
    const MergeType& merge() const { return m_merge; }

private:
    MergeRules<T> m_rules;
    TypedMerge<T> m_merge;
};

QCoro::Task<void> runMergeOfListOf(std::shared_ptr<const RecordListType> list, std::shared_ptr<const MergeType> merge,
    ReadId read, DownloadScope scope, QString thing, QStringList parameters);

template<class T>
QCoro::Task<void> runMergeOfList(
    ReadId read, DownloadScope scope, MergeRules<T> rules, QString thing, QStringList parameters)
{
    auto list = std::make_shared<const TypedListMerge<T>>(std::move(rules));
    std::shared_ptr<const MergeType> merge(list, &list->merge());
    return runMergeOfListOf(std::move(list), std::move(merge), read, scope, std::move(thing), std::move(parameters));
}

} // namespace sync_detail

// A checksum-driven download: its change pass (`fetch<X>`) and its full list (`fetchAll<X>`).
template<class T> DownloadRow changeDownloadRow(ChangeDownloadSpec<T> spec)
{
    const QString identifier = spec.identifier;
    std::shared_ptr<const sync_detail::ChangeDownloadType> type
        = std::make_shared<const sync_detail::TypedChangeDownload<T>>(std::move(spec));
    return DownloadRow {identifier, [type](ScreenContext&) { return sync_detail::runChangeOf(type); },
        [type](ScreenContext&) { return sync_detail::runFullOfChangeOf(type); },
        [type](QByteArray body) { return sync_detail::applyChangeBodyOf(type, std::move(body)); }};
}

// A download that always takes the whole list (users, sites, tender types).
template<class T> DownloadRow fullListRow(FullListSpec<T> spec)
{
    auto list = std::make_shared<const sync_detail::TypedListMerge<T>>(std::move(spec.merge));
    return DownloadRow {spec.identifier,
        [list, read = spec.read, scope = spec.scope, thing = spec.thing](ScreenContext&) {
            return sync_detail::runMergeOfListOf(list, {list, &list->merge()}, read, scope, thing, {});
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
