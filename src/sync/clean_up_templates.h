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
    std::function<bool(const T&)> removes;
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

// The keys whose stored prefilter field may be removed, among at most `count` from `from` on; the
// key to go on from, or empty at the end.
template<class T>
std::optional<BoxKey> prefilterSlice(const CleanUpSpec<T>& spec, const Box& box, quint8 number,
    const std::optional<BoxKey>& from, qsizetype count, std::vector<BoxKey>& candidates)
{
    return box.peekStoredValueSlice(
        number, from, count, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            // A built record is asked in its slice: a catalogue on screen has every product built,
            // and asking them all after the last slice took a turn of its own.
            if (built) {
                const auto* typed = dynamic_cast<const T*>(built);
                if (typed && spec.removes(*typed))
                    candidates.push_back(key);
                return;
            }
            if (!stored || spec.prefilter->mayRemove(*stored))
                candidates.push_back(key);
        });
}

// `prefiltered`: the prefilter's candidates, read already (over several turns, for a large box).
template<class T>
void cleanUpNow(const CleanUpSpec<T>& spec, std::optional<std::vector<BoxKey>> prefiltered = std::nullopt)
{
    Box* box = spec.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    // The records the predicate takes first; the links are read only when there are any, and then
    // for those alone where the owning service keeps an index.
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> taken;
    const auto consider = [&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        auto* typed = dynamic_cast<const T*>(record.get());
        if (typed && spec.removes(*typed))
            taken.emplace_back(key, record);
    };
    if (prefiltered) {
        for (const BoxKey& key : *prefiltered) {
            if (const std::shared_ptr<Record> record = box->containsKey(key) ? box->get(key) : nullptr)
                consider(key, record);
        }
    } else if (std::optional<std::vector<BoxKey>> indexed = spec.candidates ? spec.candidates() : std::nullopt) {
        for (const BoxKey& key : *indexed) {
            if (box->containsKey(key))
                consider(key, box->get(key));
        }
    } else if (const int number = spec.prefilter ? storedNumberNamed<T>(spec.prefilter->field) : -1; number >= 0) {
        std::vector<BoxKey> candidates;
        box->peekStoredValue(quint8(number), [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            if (built || !stored || spec.prefilter->mayRemove(*stored))
                candidates.push_back(key);
        });
        for (const BoxKey& key : candidates) {
            if (const std::shared_ptr<Record> record = box->get(key))
                consider(key, record);
        }
    } else {
        box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) { consider(key, record); });
    }
    if (taken.empty())
        return;
    QSet<QString> takenGuids;
    for (const auto& [key, record] : taken) {
        if constexpr (requires { static_cast<const T*>(nullptr)->guid; })
            takenGuids.insert(static_cast<const T&>(*record).guid.value_or(QString()));
    }
    std::vector<QSet<QString>> linked;
    for (const CleanUpLink& link : spec.keepWhileLinked) {
        std::optional<QSet<QString>> parents = linkedParentsAmong(link, takenGuids);
        linked.push_back(parents ? std::move(*parents) : linkedParents(link));
    }
    QList<BoxKey> gone;
    QSet<QString> goneGuids;
    for (const auto& [key, record] : taken) {
        const auto& typed = static_cast<const T&>(*record);
        if (isProtected(typed, linked, spec.holdsMoney))
            continue;
        if constexpr (requires { typed.guid; })
            goneGuids.insert(typed.guid.value_or(QString()));
        if (!spec.retires || !spec.retires(record))
            gone.append(key);
    }
    if (goneGuids.isEmpty() && gone.isEmpty())
        return;
    if (!gone.isEmpty())
        box->deleteAll(gone);
    for (const CleanUpLink& link : spec.removeWith) {
        if (Box* children = link.box(); children && children->isOpening())
            removeChildrenOnceOpen(link, goneGuids);
        else if (link.whenChildIndexMade && link.childIndexIsBeingMade && link.childIndexIsBeingMade())
            removeChildrenOnceIndexMade(link, goneGuids);
        else if (!removeChildrenByIndex(link, goneGuids))
            removeChildren(link, goneGuids);
    }
}

// Below this many records a box's prefilter is read in one turn.
inline constexpr int kCleanUpReadAtOnceBelow = 5000;
// Keys read between looks at the turn's time: a catalogue's records are large, and a few thousand
// of them at once already overran a turn.
inline constexpr qsizetype kCleanUpKeysPerSlice = 500;

template<class T> QCoro::Task<void> runCleanUp(std::shared_ptr<const CleanUpSpec<T>> spec)
{
    // A large box's stored prefilter field is read a slice per turn, so that a year's catalogue
    // does not hold the loading's page; records written meanwhile are the till's work in hand,
    // not the clean-up's to remove.
    Box* box = spec->box();
    const QPointer<Box> watched(box);
    const std::chrono::milliseconds nextTurn(0);
    // A children's index still made a slice per turn is waited for only by a link that removes
    // children and cannot leave them to it: the loading does not wait for a year's lines. Those
    // that keep their parent while linked find the few parents' children by a scan of the stored
    // bytes meanwhile, as the settlement of stopped payments does before the clean-up.
    std::vector<const CleanUpLink*> links;
    for (const CleanUpLink& link : spec->removeWith) {
        if (!link.whenChildIndexMade)
            links.push_back(&link);
    }
    for (const CleanUpLink* link : links) {
        while (link->childIndexIsBeingMade && link->childIndexIsBeingMade()) {
            const std::chrono::milliseconds aWhile(4);
            co_await QCoro::sleepFor(aWhile);
            if (box && (!watched || spec->box() != box))
                throw std::runtime_error("The box was closed.");
        }
    }
    const int number = box && !spec->candidates && spec->prefilter ? storedNumberNamed<T>(spec->prefilter->field) : -1;
    if (number < 0 || box->length() < kCleanUpReadAtOnceBelow) {
        cleanUpNow(*spec);
        co_return;
    }
    const auto written = std::make_unique<WrittenKeys>(box);
    std::vector<BoxKey> candidates;
    std::optional<BoxKey> next;
    const std::chrono::milliseconds turn(8);
    for (;;) {
        if (TurnShare::runSlices(
                [&] {
                    next = prefilterSlice(*spec, *box, quint8(number), next, kCleanUpKeysPerSlice, candidates);
                    return !next;
                },
                std::chrono::nanoseconds(turn).count()))
            break;
        co_await QCoro::sleepFor(nextTurn);
        if (!watched || spec->box() != box)
            throw std::runtime_error("The box was closed.");
    }
    const std::vector<BoxKey> rewritten = written->sortedKeys();
    std::vector<BoxKey> untouched;
    untouched.reserve(candidates.size());
    for (const BoxKey& key : candidates) {
        if (!std::binary_search(rewritten.begin(), rewritten.end(), key))
            untouched.push_back(key);
    }
    cleanUpNow(*spec, std::move(untouched));
}

} // namespace sync_detail

template<class T> CleanUpRow cleanUpRow(CleanUpSpec<T> spec)
{
    auto shared = std::make_shared<const CleanUpSpec<T>>(std::move(spec));
    return CleanUpRow {shared->operation, shared->order, shared->inCleanAll,
        [shared](ScreenContext&) { return sync_detail::runCleanUp<T>(shared); }};
}
