#pragma once

// The uploader template of the upload pass. A family turns one spec per record type into a row:
//
//   tables.uploads.push_back(uploadRow<Brand>({
//       .uploader = "uploadBrandData", .order = 8, .box = storeBox("brandBox"),
//       .selects = [](const Brand& b) { return !b.isUploaded; },
//       .insert = [](auto b) { return service<BrandBloc>().insertBrandConveyan(b); },
//       .update = [](auto b) { return service<BrandBloc>().updateBrandConveyan(b); },
//       .fallbackLine = "Something when attempting to sync brandValues"}));
//
// The insert and update calls are the owning service's write-through: they complete once the
// reply has been handled (the service's success hook sets the sync flags and saves). The engine:
// - starts the write of every selected record without waiting (awaitsEach: one after another) and
//   waits for them all before the pass ends;
// - never starts a record whose request is still in flight (from this pass or another);
// - catches and logs the failure of one record and goes on with the next;
// - takes a copy of the record's stored fields (all but the sync flags and the dates the success
//   hook stamps) before the request and compares it after the reply: when the record changed
//   meanwhile, the success hook's flags are taken back (isUploaded and isSynced false, saved), so
//   the edit goes up with the next pass instead of being counted as sent.

#include "backend/in_flight.h"
#include "backend/owner_guard.h"
#include "backend/pending_uploads.h"
#include "backend/record_fingerprint.h"
#include "backend/sync_log.h"
#include "blocs/screen_context.h"
#include "store/box.h"
#include "store/store_value.h"
#include "sync/record_hook.h"
#include "sync/sync_rows.h"

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <qcoro/qcorotimer.h>

enum class UploadWrite { insert, update, none };

template<class T> struct UploadSpec
{
    QString uploader;
    double order = 0;
    std::function<Box*()> box;
    // Asked of records not uploaded yet (a pass looks at those alone), and of uploaded ones whose
    // edit cleared only isSynced as if they were not uploaded: those go as updates only.
    RecordHook<T, bool(const T&)> selects;
    // Records it would send that wait for now (open in an editor, or belonging to a product that
    // is): the pass counts them as held back, so that nothing takes it as having nothing to send.
    RecordHook<T, bool(const T&)> heldBack;
    // By default: insert when createdAt is empty, update when it is set, nothing once isSynced.
    RecordHook<T, UploadWrite(const T&)> write;
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T>)> insert;
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T>)> update;
    QString fallbackLine;
    // Wait for each record's write before the next (products).
    bool awaitsEach = false;
    // Wait for the writes the pass has started so far before choosing: a sale's lines and tenders
    // go once the backend knows the sale, in the same pass.
    bool afterEarlierWrites = false;
    bool cardTerminalAdvice = false;
};

// One run of uploaders: the writes it started, waited for at its end.
class UploadPass
{
public:
    UploadPass() = default;
    UploadPass(const UploadPass&) = delete;
    UploadPass& operator=(const UploadPass&) = delete;

    // Starts a write now; waited for by finish().
    void start(QCoro::Task<void>&& write);
    QCoro::Task<void> finish();
    int started() const { return m_started; }
    // Records the pass would have sent but left for later (held in an editor, or in flight).
    void noteHeldBack() { ++m_heldBack; }
    int heldBack() const { return m_heldBack; }

    // Process-wide: records whose request has not been answered yet.
    static bool isInFlight(const Record* record) { return in_flight::isOut(record); }
    static int inFlightCount() { return in_flight::count(); }
    static void setInFlight(const Record* record, bool inFlight) { in_flight::mark(record, inFlight); }

private:
    std::vector<QCoro::Task<void>> m_writes;
    int m_started = 0;
    int m_heldBack = 0;
};

namespace sync_detail {

// How long an uploader starts writes before it lets the event loop run.
constexpr qint64 kUploadSliceMs = 8;
// How many writes of the upload passes are out at once, at most: the connections Qt opens to one
// host. A request beyond those would wait in Qt's queue with its transfer timeout already running.
constexpr int kMaxUploadsInFlight = 6;

void logUploadFailure(const QString& uploader, const QString& guid, std::exception_ptr error);

// The guid named in the pass's lines; records without one (product-tag joins) are named by nothing.
template<class T> QString uploadGuid(const T& record)
{
    if constexpr (requires { record.guid; })
        return record.guid.value_or(QString());
    else
        return QString();
}

// The stored field number of the record's isUploaded flag; -1 for a type without one.
template<class T> int uploadedFlagNumber()
{
    if constexpr (requires(const T& record) { record.isUploaded; }) {
        static const int number = T::fields().storedNumberOf("isUploaded");
        return number;
    } else {
        return -1;
    }
}

// An uploaded record whose edit cleared only isSynced: the backend holds an older version of it.
template<class T> bool owesOnlyAnUpdate(const T& record)
{
    if constexpr (requires {
                      record.isUploaded;
                      record.isSynced;
                  })
        return record.isUploaded && !record.isSynced;
    else
        return false;
}

// The stored field number of the record's isSynced flag; -1 for a type without one.
template<class T> int syncedFlagNumber()
{
    if constexpr (requires(const T& record) {
                      record.isSynced;
                      record.isUploaded;
                  }) {
        static const int number = T::fields().storedNumberOf("isSynced");
        return number;
    } else {
        return -1;
    }
}

// Whether the row selects the record as it would once not uploaded: its other rules (live, status,
// parent) still hold for an uploaded record whose edit cleared only isSynced.
template<class T> bool selectedForUpload(const UploadSpec<T>& spec, T& record)
{
    if (!owesOnlyAnUpdate(record))
        return spec.selects(record);
    record.isUploaded = false;
    const bool selected = spec.selects(record);
    record.isUploaded = true;
    return selected;
}

template<class T> UploadWrite defaultUploadWrite(const T& record)
{
    if (record.isSynced)
        return UploadWrite::none;
    if constexpr (requires { record.createdAt; })
        return record.createdAt.isValid() ? UploadWrite::update : UploadWrite::insert;
    else
        return UploadWrite::insert;
}

// What the upload pass asks of its records' type. The uploader itself (runUploader,
// run_uploader.cpp) is one coroutine for every type, generated once instead of once per record
// type; each record it hands to these is of the row's type, as heldAt() or held() gave it.
class UploadType
{
public:
    virtual ~UploadType() = default;
    virtual Box* box() const = 0;
    // The stored numbers of the isUploaded and isSynced flags; -1 for a type without them.
    virtual int uploadedFlag() const = 0;
    virtual int syncedFlag() const = 0;
    // Records not uploaded yet; uploaded ones whose edit cleared only isSynced.
    virtual PendingKeys::IsPending unsent() const = 0;
    virtual PendingKeys::IsPending editedSince() const = 0;
    virtual std::shared_ptr<StoreObject> heldAt(const Box& box, const BoxKey& key) const = 0;
    virtual std::vector<std::shared_ptr<StoreObject>> held(const Box& box) const = 0;
    // selectedForUpload.
    virtual bool selected(StoreObject& record) const = 0;
    virtual bool heldBack(const StoreObject& record) const = 0;
    // The write the record owes; never an insert of one the backend holds.
    virtual UploadWrite write(const StoreObject& record) const = 0;
    // Whether the row has a call for that write, and the call.
    virtual bool sends(UploadWrite write) const = 0;
    virtual QCoro::Task<void> send(UploadWrite write, std::shared_ptr<StoreObject> record) const = 0;
    virtual QString guid(const StoreObject& record) const = 0;
    virtual std::vector<StoreValue> fingerprint(const StoreObject& record) const = 0;
    // isUploaded or isSynced set; clearing takes both back.
    virtual bool sentFlagsSet(const StoreObject& record) const = 0;
    virtual void clearSentFlags(StoreObject& record) const = 0;

    QString uploader;
    QString fallbackLine;
    bool awaitsEach = false;
    bool afterEarlierWrites = false;
};

template<class T> class TypedUpload final : public UploadType
{
public:
    explicit TypedUpload(UploadSpec<T>&& spec)
        : m_spec(std::move(spec))
    {
        uploader = m_spec.uploader;
        fallbackLine = m_spec.fallbackLine;
        awaitsEach = m_spec.awaitsEach;
        afterEarlierWrites = m_spec.afterEarlierWrites;
    }

    Box* box() const override { return m_spec.box(); }
    int uploadedFlag() const override { return uploadedFlagNumber<T>(); }
    int syncedFlag() const override { return syncedFlagNumber<T>(); }
    PendingKeys::IsPending unsent() const override
    {
        if constexpr (requires(const T& record) { record.isUploaded; }) {
            return [](const Record& record) {
                const auto* typed = dynamic_cast<const T*>(&record);
                return typed && !typed->isUploaded;
            };
        } else {
            return {};
        }
    }
    PendingKeys::IsPending editedSince() const override
    {
        if constexpr (requires(const T& record) {
                          record.isUploaded;
                          record.isSynced;
                      }) {
            return [](const Record& record) {
                const auto* typed = dynamic_cast<const T*>(&record);
                return typed && typed->isUploaded && !typed->isSynced;
            };
        } else {
            return {};
        }
    }
    std::shared_ptr<StoreObject> heldAt(const Box& box, const BoxKey& key) const override { return box.getAs<T>(key); }
    std::vector<std::shared_ptr<StoreObject>> held(const Box& box) const override
    {
        std::vector<std::shared_ptr<T>> values = box.valuesAs<T>();
        return std::vector<std::shared_ptr<StoreObject>>(
            std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    bool selected(StoreObject& record) const override { return selectedForUpload(m_spec, static_cast<T&>(record)); }
    bool heldBack(const StoreObject& record) const override
    {
        return m_spec.heldBack && m_spec.heldBack(typed(record));
    }
    UploadWrite write(const StoreObject& record) const override
    {
        const T& held = typed(record);
        const UploadWrite write = m_spec.write ? m_spec.write(held) : defaultUploadWrite(held);
        // The backend holds the record: never a second insert of it.
        return owesOnlyAnUpdate(held) && write == UploadWrite::insert ? UploadWrite::none : write;
    }
    bool sends(UploadWrite write) const override { return bool(call(write)); }
    QCoro::Task<void> send(UploadWrite write, std::shared_ptr<StoreObject> record) const override
    {
        return call(write)(std::static_pointer_cast<T>(std::move(record)));
    }
    QString guid(const StoreObject& record) const override { return uploadGuid(typed(record)); }
    std::vector<StoreValue> fingerprint(const StoreObject& record) const override
    {
        return uploadFingerprint(typed(record));
    }
    bool sentFlagsSet(const StoreObject& record) const override
    {
        const T& held = typed(record);
        return held.isUploaded || held.isSynced;
    }
    void clearSentFlags(StoreObject& record) const override
    {
        T& held = static_cast<T&>(record);
        held.isUploaded = false;
        held.isSynced = false;
    }

private:
    static const T& typed(const StoreObject& record) { return static_cast<const T&>(record); }
    const RecordHook<T, QCoro::Task<void>(std::shared_ptr<T>)>& call(UploadWrite write) const
    {
        return write == UploadWrite::insert ? m_spec.insert : m_spec.update;
    }

    UploadSpec<T> m_spec;
};

QCoro::Task<void> runUploader(std::shared_ptr<const UploadType> type, UploadPass& pass);

} // namespace sync_detail

template<class T> UploadRow uploadRow(UploadSpec<T> spec)
{
    UploadRow row {spec.uploader, spec.order, spec.cardTerminalAdvice, {}};
    std::shared_ptr<const sync_detail::UploadType> type
        = std::make_shared<const sync_detail::TypedUpload<T>>(std::move(spec));
    row.run = [type](ScreenContext&, UploadPass& pass) { return sync_detail::runUploader(type, pass); };
    return row;
}
