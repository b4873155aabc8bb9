#pragma once

// The clean-up template. A family turns one spec per box into a row:
//
//   tables.cleanUps.push_back(cleanUpRow<Brand>({
//       .operation = "cleanBrands", .order = 7, .box = storeBox("brandBox"),
//       .removes = [](const Brand& b) { return isMissingOrEmpty(b.name); }}));
//
// Rules the engine keeps whatever a row's predicate says:
// - a record marked signed in (`isSignedIn` true: the current user, site or company) stays;
// - a record open in an editor stays (a new one is nameless until its first key);
// - a record with `keepWhileLinked` children stays (a basket with tenders holds the only copy of
//   the money taken);
// - a record marked `holdsMoney` that was never uploaded stays (an unsent tender);
// - a removed record takes its `removeWith` children along (a basket's lines);
// - a record (or child) that `retires` takes is not dropped but marked deleted by it: the backend
//   may hold it, and the upload pass deletes it there before it goes here.
// Removals leave the box at once, in one batched write per box; nothing is sent or logged.

#include "blocs/open_editors.h"
#include "blocs/screen_context.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store_value.h"
#include "store/turn_share.h"
#include "sync/record_hook.h"
#include "sync/sync_rows.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <vector>

// Children in another box that point at their parent's guid.
struct CleanUpLink
{
    std::function<Box*()> box;
    std::function<std::optional<QString>(const Record&)> parentGuid;
    // The stored number of the parent guid's field, so a walk reads it from the stored bytes
    // without building the children (a sales history's lines); -1: build them.
    int storedNumber = -1;
    // The keys of one parent's children from an index the owning service keeps, so that the few
    // records a clean-up removes cost their own children and no walk of the box; empty when no
    // such index is at hand (the box is walked).
    std::function<std::optional<std::vector<BoxKey>>(const QString& parentGuid)> childKeys;
    // Whether that index is made already; while it is still made behind the screens, a scan of
    // the stored bytes finds a few parents' children far sooner than finishing it. Empty: made.
    std::function<bool()> childIndexIsMade;
    // Whether that index is being made behind the screens now, so that a clean-up can wait for
    // it rather than scan a year's children in one turn. Empty: it is not.
    std::function<bool()> childIndexIsBeingMade;
    // Waits until that index is made and answers whether it is the one over this store's box still
    // (the services or the store may go meanwhile). Given: while the index is being made, the
    // children of removed records go the moment it is made, and the clean-up does not wait for it.
    std::function<QCoro::Task<bool>()> whenChildIndexMade;
    // Marks a child the backend may hold deleted and answers true; it then stays in its box.
    std::function<bool(const std::shared_ptr<Record>&)> retires;
};

namespace sync_detail {

// The stored field the member is written to: the one that hands back a value set in it alone.
template<class Child, auto Member> int storedNumberOfMember()
{
    if constexpr (requires { Child::fields(); }) {
        Child probe;
        const QString marker = QStringLiteral("\x01probe");
        probe.*Member = marker;
        const auto& table = Child::fields();
        for (int i = 0; i < table.storedCount(); ++i) {
            const StoreValue value = table.stored(i).get(probe);
            if (value.kind() == ValueKind::Text && value.toText() == marker)
                return table.stored(i).number;
        }
    }
    return -1;
}

// The number a field of T's table is stored under; -1 when it is not stored.
template<class T> int storedNumberNamed(const char* name)
{
    if constexpr (requires { T::fields(); })
        return T::fields().storedNumberOf(name);
    return -1;
}

} // namespace sync_detail

template<class Child, auto Member> CleanUpLink cleanUpLink(const QString& boxName)
{
    return CleanUpLink {storeBox(boxName),
        [](const Record& record) -> std::optional<QString> {
            if (auto* child = dynamic_cast<const Child*>(&record))
                return child->*Member;
            return std::nullopt;
        },
        sync_detail::storedNumberOfMember<Child, Member>()};
}

// A first look that leaves out records the clean-up can never remove, read from one stored field
// without building them: `mayRemove` answers for the field's stored value (a null one when the
// record has none there). A record already built, or whose bytes cannot be read here, is built and
// asked as usual; so is every record of a box when the field is not stored.
struct CleanUpPrefilter
{
    const char* field = nullptr; // the stored field's name in the record's field table
    std::function<bool(const StoreValue&)> mayRemove;
};

// For a predicate that takes records whose text field is missing or empty: only those whose stored
// field is not a text with something in it.
inline CleanUpPrefilter textMissingPrefilter(const char* field)
{
    return {
        field, [](const StoreValue& stored) { return stored.kind() != ValueKind::Text || stored.toText().isEmpty(); }};
}

template<class T> struct CleanUpSpec
{
    QString operation;
    double order = 0;
    bool inCleanAll = true;
    std::function<Box*()> box;
    RecordHook<T, bool(const T&)> removes;
    std::vector<CleanUpLink> removeWith;
    std::vector<CleanUpLink> keepWhileLinked;
    bool holdsMoney = false;
    std::optional<CleanUpPrefilter> prefilter;
    // The keys of the records the predicate may take, from an index the owning service keeps;
    // empty when none is at hand (the box, or its prefilter, is walked).
    std::function<std::optional<std::vector<BoxKey>>()> candidates;
    // Marks a record the backend may hold deleted and answers true; it then stays in the box,
    // and its `removeWith` children go as the parent of a removed record's do.
    std::function<bool(const std::shared_ptr<Record>&)> retires;
    // While it answers true nothing is removed: something stands that may belong to any of the
    // records and cannot be placed from here (a card approval held whose payment was never stored).
    std::function<bool()> keepsAll;
};

inline bool isMissingOrEmpty(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}

namespace sync_detail {

// The parent guids that children in the link's box point at. Two missing values count as equal,
// so a missing parent guid is the empty text.
QSet<QString> linkedParents(const CleanUpLink& link);
void removeChildren(const CleanUpLink& link, const QSet<QString>& parents);
// The same from the link's index, for parents that all have a guid; empty when the index is not
// at hand.
std::optional<QSet<QString>> linkedParentsAmong(const CleanUpLink& link, const QSet<QString>& candidates);
bool removeChildrenByIndex(const CleanUpLink& link, const QSet<QString>& parents);
// For a child box still being read: the children go the moment it opens, before anyone reads it.
void removeChildrenOnceOpen(const CleanUpLink& link, const QSet<QString>& parents);
// For a child index still being made behind the screens: the children go once it is made.
void removeChildrenOnceIndexMade(const CleanUpLink& link, const QSet<QString>& parents);
// Whether the link's children are best found from their stored bytes over event-loop turns: a
// large box's index is still being made, or there is none, and a scan in one turn would hold the
// screen.
bool linkedParentsWantTurns(const CleanUpLink& link);
// The parents among `candidates` that children in the link's box point at, read from the stored
// bytes a slice per turn, as the box is when the walk ends. Raises when the box closes meanwhile.
QCoro::Task<QSet<QString>> linkedParentsBehind(CleanUpLink link, QSet<QString> candidates);
// The parents among `candidates` that the children stored under `written` point at now.
QSet<QString> parentsOfWritten(
    const CleanUpLink& link, const std::vector<BoxKey>& written, const QSet<QString>& candidates);

template<class T> bool isProtected(const T& record, const std::vector<QSet<QString>>& linked, bool holdsMoney)
{
    if (OpenEditors::holds(&record))
        return true;
    if constexpr (requires { record.isSignedIn; }) {
        if (record.isSignedIn.value_or(false))
            return true;
    }
    if constexpr (requires { record.isUploaded; }) {
        if (holdsMoney && !record.isUploaded)
            return true;
    }
    if constexpr (requires { record.guid; }) {
        const QString guid = record.guid.value_or(QString());
        for (const QSet<QString>& parents : linked) {
            if (parents.contains(guid))
                return true;
        }
    }
    return false;
}

using TakenRecords = std::vector<std::pair<BoxKey, std::shared_ptr<Record>>>;

// What the clean-up asks of its records' type, with the rest of the row's spec. The clean-up itself
// (clean_up_records.cpp) is generated once instead of once per record type.
class CleanUpType
{
public:
    virtual ~CleanUpType() = default;
    // The record is of the row's type and the predicate takes it.
    virtual bool removes(const Record& record) const = 0;
    // For a record of the row's type: the engine keeps it whatever the predicate says.
    virtual bool isProtected(const Record& record, const std::vector<QSet<QString>>& linked) const = 0;
    // For a record of the row's type: its guid (the empty text when it has none set); nothing for a
    // type without one.
    virtual std::optional<QString> guidOf(const Record& record) const = 0;

    std::function<Box*()> box;
    std::vector<CleanUpLink> removeWith;
    std::vector<CleanUpLink> keepWhileLinked;
    std::optional<CleanUpPrefilter> prefilter;
    // The number the prefilter's field is stored under; -1 when there is none or it is not stored.
    int prefilterNumber = -1;
    std::function<std::optional<std::vector<BoxKey>>()> candidates;
    std::function<bool(const std::shared_ptr<Record>&)> retires;
    std::function<bool()> keepsAll;
};

template<class T> class TypedCleanUp final : public CleanUpType
{
public:
    explicit TypedCleanUp(CleanUpSpec<T> spec)
        : m_removes(std::move(spec.removes))
        , m_holdsMoney(spec.holdsMoney)
    {
        box = std::move(spec.box);
        removeWith = std::move(spec.removeWith);
        keepWhileLinked = std::move(spec.keepWhileLinked);
        prefilter = std::move(spec.prefilter);
        prefilterNumber = prefilter ? storedNumberNamed<T>(prefilter->field) : -1;
        candidates = std::move(spec.candidates);
        retires = std::move(spec.retires);
        keepsAll = std::move(spec.keepsAll);
    }

    bool removes(const Record& record) const override
    {
        const auto* typed = dynamic_cast<const T*>(&record);
        return typed && m_removes(*typed);
    }
    bool isProtected(const Record& record, const std::vector<QSet<QString>>& linked) const override
    {
        return sync_detail::isProtected(static_cast<const T&>(record), linked, m_holdsMoney);
    }
    std::optional<QString> guidOf(const Record& record) const override
    {
        if constexpr (requires { static_cast<const T*>(nullptr)->guid; })
            return static_cast<const T&>(record).guid.value_or(QString());
        else
            return std::nullopt;
    }

private:
    RecordHook<T, bool(const T&)> m_removes;
    bool m_holdsMoney = false;
};

// The records the predicate takes. `prefiltered`: the prefilter's candidates, read already (over
// several turns, for a large box).
TakenRecords takenRecords(const CleanUpType& type, Box* box, std::optional<std::vector<BoxKey>> prefiltered);
// Removes the records taken that nothing protects, given the parents each link keeps.
void removeTaken(
    const CleanUpType& type, Box* box, const TakenRecords& taken, const std::vector<QSet<QString>>& linked);
// The records the predicate takes removed in this turn, with what keeps them read at once.
void cleanUpNow(const CleanUpType& type, std::optional<std::vector<BoxKey>> prefiltered = std::nullopt);
// cleanUpNow with the keeping children of a large box read over event-loop turns. A record the
// till writes meanwhile (a basket opened, paid or parked) is its work in hand and stays; a child
// written meanwhile for a record taken keeps it, whatever point of the walk it was written at.
QCoro::Task<void> cleanUpBehind(
    std::shared_ptr<const CleanUpType> type, std::optional<std::vector<BoxKey>> prefiltered = std::nullopt);

// Below this many records a box's prefilter is read in one turn.
inline constexpr int kCleanUpReadAtOnceBelow = 5000;
// Keys read between looks at the turn's time: a catalogue's records are large, and a few thousand
// of them at once already overran a turn.
inline constexpr qsizetype kCleanUpKeysPerSlice = 500;

// A row's clean-up: a large box's stored prefilter field read a slice per turn.
QCoro::Task<void> runCleanUpOf(std::shared_ptr<const CleanUpType> type);

template<class T> QCoro::Task<void> runCleanUp(std::shared_ptr<const CleanUpSpec<T>> spec)
{
    return runCleanUpOf(std::make_shared<const TypedCleanUp<T>>(*spec));
}

} // namespace sync_detail

template<class T> CleanUpRow cleanUpRow(CleanUpSpec<T> spec)
{
    const QString operation = spec.operation;
    const double order = spec.order;
    const bool inCleanAll = spec.inCleanAll;
    std::shared_ptr<const sync_detail::CleanUpType> type
        = std::make_shared<const sync_detail::TypedCleanUp<T>>(std::move(spec));
    return CleanUpRow {
        operation, order, inCleanAll, [type](ScreenContext&) { return sync_detail::runCleanUpOf(type); }};
}
