#pragma once

// The clean-up template. A family turns one spec per box into a row:
//
//   tables.cleanUps.push_back(cleanUpRow<Brand>({
//       .operation = "cleanBrands", .order = 7, .box = storeBox("brandBox"),
//       .removes = [](const Brand& b) { return isMissingOrEmpty(b.name); }}));
//
// Rules the engine keeps whatever a row's predicate says:
// - a record marked signed in (`isSignedIn` true: the current user, site or company) stays;
// - a record with `keepWhileLinked` children stays (a basket with tenders holds the only copy of
//   the money taken);
// - a record marked `holdsMoney` that was never uploaded stays (an unsent tender);
// - a removed record takes its `removeWith` children along (a basket's lines).
// Removals leave the box at once, in one batched write per box; nothing is sent or logged.

#include "blocs/screen_context.h"
#include "resources/utils/sync_rows.h"
#include "store/box.h"

#include <QSet>
#include <optional>

// Children in another box that point at their parent's guid.
struct CleanUpLink
{
    std::function<Box*()> box;
    std::function<std::optional<QString>(const Record&)> parentGuid;
    // The stored number of the parent guid's field, so a walk reads it from the stored bytes
    // without building the children (a sales history's lines); -1: build them.
    int storedNumber = -1;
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

template<class T> bool isProtected(const T& record, const std::vector<QSet<QString>>& linked, bool holdsMoney)
{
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

template<class T> void cleanUpNow(const CleanUpSpec<T>& spec)
{
    Box* box = spec.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    std::vector<QSet<QString>> linked;
    for (const CleanUpLink& link : spec.keepWhileLinked)
        linked.push_back(linkedParents(link));
    QList<BoxKey> gone;
    QSet<QString> goneGuids;
    box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        auto* typed = dynamic_cast<const T*>(record.get());
        if (!typed || !spec.removes(*typed) || isProtected(*typed, linked, spec.holdsMoney))
            return;
        gone.append(key);
        if constexpr (requires { typed->guid; })
            goneGuids.insert(typed->guid.value_or(QString()));
    });
    if (gone.isEmpty())
        return;
    box->deleteAll(gone);
    for (const CleanUpLink& link : spec.removeWith)
        removeChildren(link, goneGuids);
}

template<class T> QCoro::Task<void> runCleanUp(std::shared_ptr<const CleanUpSpec<T>> spec)
{
    cleanUpNow(*spec);
    co_return;
}

} // namespace sync_detail

template<class T> CleanUpRow cleanUpRow(CleanUpSpec<T> spec)
{
    auto shared = std::make_shared<const CleanUpSpec<T>>(std::move(spec));
    return CleanUpRow {shared->operation, shared->order, shared->inCleanAll,
        [shared](ScreenContext&) { return sync_detail::runCleanUp<T>(shared); }};
}
