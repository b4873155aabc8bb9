#include "sync/clean_up_templates.h"

#include <stdexcept>

namespace sync_detail {

namespace {

// The keys whose stored prefilter field may be removed, among at most `count` from `from` on; the
// key to go on from, or empty at the end.
std::optional<BoxKey> prefilterSlice(const CleanUpType& type, const Box& box, quint8 number,
    const std::optional<BoxKey>& from, qsizetype count, std::vector<BoxKey>& candidates)
{
    return box.peekStoredValueSlice(
        number, from, count, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            // A built record is asked in its slice: a catalogue on screen has every product built,
            // and asking them all after the last slice took a turn of its own.
            if (built) {
                if (type.removes(*built))
                    candidates.push_back(key);
                return;
            }
            if (!stored || type.prefilter->mayRemove(*stored))
                candidates.push_back(key);
        });
}

QSet<QString> guidsOf(const CleanUpType& type, const TakenRecords& taken)
{
    QSet<QString> guids;
    for (const auto& [key, record] : taken) {
        if (std::optional<QString> guid = type.guidOf(*record))
            guids.insert(*guid);
    }
    return guids;
}

bool linksWantTurns(const CleanUpType& type)
{
    return std::any_of(type.keepWhileLinked.begin(), type.keepWhileLinked.end(),
        [](const CleanUpLink& link) { return linkedParentsWantTurns(link); });
}

} // namespace

TakenRecords takenRecords(const CleanUpType& type, Box* box, std::optional<std::vector<BoxKey>> prefiltered)
{
    TakenRecords taken;
    const auto consider = [&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        if (record && type.removes(*record))
            taken.emplace_back(key, record);
    };
    if (prefiltered) {
        for (const BoxKey& key : *prefiltered) {
            if (const std::shared_ptr<Record> record = box->containsKey(key) ? box->get(key) : nullptr)
                consider(key, record);
        }
    } else if (std::optional<std::vector<BoxKey>> indexed = type.candidates ? type.candidates() : std::nullopt) {
        for (const BoxKey& key : *indexed) {
            if (box->containsKey(key))
                consider(key, box->get(key));
        }
    } else if (const int number = type.prefilterNumber; number >= 0) {
        std::vector<BoxKey> candidates;
        box->peekStoredValue(quint8(number), [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            if (built || !stored || type.prefilter->mayRemove(*stored))
                candidates.push_back(key);
        });
        for (const BoxKey& key : candidates) {
            if (const std::shared_ptr<Record> record = box->get(key))
                consider(key, record);
        }
    } else {
        box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) { consider(key, record); });
    }
    return taken;
}

void removeTaken(const CleanUpType& type, Box* box, const TakenRecords& taken, const std::vector<QSet<QString>>& linked)
{
    if (taken.empty() || (type.keepsAll && type.keepsAll()))
        return;
    QList<BoxKey> gone;
    QSet<QString> goneGuids;
    for (const auto& [key, record] : taken) {
        if (type.isProtected(*record, linked))
            continue;
        if (std::optional<QString> guid = type.guidOf(*record))
            goneGuids.insert(*guid);
        if (!type.retires || !type.retires(record))
            gone.append(key);
    }
    if (goneGuids.isEmpty() && gone.isEmpty())
        return;
    if (!gone.isEmpty())
        box->deleteAll(gone);
    for (const CleanUpLink& link : type.removeWith) {
        if (Box* children = link.box(); children && children->isOpening())
            removeChildrenOnceOpen(link, goneGuids);
        else if (link.whenChildIndexMade && link.childIndexIsBeingMade && link.childIndexIsBeingMade())
            removeChildrenOnceIndexMade(link, goneGuids);
        else if (!removeChildrenByIndex(link, goneGuids))
            removeChildren(link, goneGuids);
    }
}

void cleanUpNow(const CleanUpType& type, std::optional<std::vector<BoxKey>> prefiltered)
{
    Box* box = type.box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    // The records the predicate takes first; the links are read only when there are any, and then
    // for those alone where the owning service keeps an index.
    const TakenRecords taken = takenRecords(type, box, std::move(prefiltered));
    if (taken.empty())
        return;
    const QSet<QString> takenGuids = guidsOf(type, taken);
    std::vector<QSet<QString>> linked;
    for (const CleanUpLink& link : type.keepWhileLinked) {
        std::optional<QSet<QString>> parents = linkedParentsAmong(link, takenGuids);
        linked.push_back(parents ? std::move(*parents) : linkedParents(link));
    }
    removeTaken(type, box, taken, linked);
}

QCoro::Task<void> cleanUpBehind(std::shared_ptr<const CleanUpType> type, std::optional<std::vector<BoxKey>> prefiltered)
{
    Box* box = type->box();
    if (!box)
        throw std::runtime_error("The box is not open.");
    const QPointer<Box> watched(box);
    const auto written = std::make_unique<WrittenKeys>(box);
    TakenRecords taken = takenRecords(*type, box, std::move(prefiltered));
    if (taken.empty())
        co_return;
    const QSet<QString> takenGuids = guidsOf(*type, taken);
    const std::vector<CleanUpLink>& links = type->keepWhileLinked;
    std::vector<std::unique_ptr<WrittenKeys>> childWrites(links.size());
    std::vector<QSet<QString>> linked(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (Box* children = linkedParentsWantTurns(links[i]) ? links[i].box() : nullptr)
            childWrites[i] = std::make_unique<WrittenKeys>(children);
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!childWrites[i])
            continue;
        linked[i] = co_await linkedParentsBehind(links[i], takenGuids);
        if (!watched || type->box() != box)
            throw std::runtime_error("The box was closed.");
    }
    // From here on to the removal, all in this turn: the children written since the first walk
    // began, whichever link's walk they came in, and the links answered at once.
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (childWrites[i]) {
            linked[i].unite(parentsOfWritten(links[i], childWrites[i]->sortedKeys(), takenGuids));
            continue;
        }
        std::optional<QSet<QString>> parents = linkedParentsAmong(links[i], takenGuids);
        linked[i] = parents ? std::move(*parents) : linkedParents(links[i]);
    }
    const std::vector<BoxKey> rewritten = written->sortedKeys();
    std::erase_if(taken, [&](const std::pair<BoxKey, std::shared_ptr<Record>>& entry) {
        const auto& [key, record] = entry;
        if (std::binary_search(rewritten.begin(), rewritten.end(), key) || !box->containsKey(key))
            return true;
        const std::shared_ptr<Record> now = box->get(key);
        return now != record || !now || !type->removes(*now);
    });
    removeTaken(*type, box, taken, linked);
}

QCoro::Task<void> runCleanUpOf(std::shared_ptr<const CleanUpType> type)
{
    // A large box's stored prefilter field is read a slice per turn, so that a year's catalogue
    // does not hold the loading's page; records written meanwhile are the till's work in hand,
    // not the clean-up's to remove.
    Box* box = type->box();
    const QPointer<Box> watched(box);
    const std::chrono::milliseconds nextTurn(0);
    // A children's index still made a slice per turn is waited for only by a link that removes
    // children and cannot leave them to it: the loading does not wait for a year's lines. Those
    // that keep their parent while linked find the few parents' children by a scan of the stored
    // bytes meanwhile, as the settlement of stopped payments does before the clean-up.
    std::vector<const CleanUpLink*> links;
    for (const CleanUpLink& link : type->removeWith) {
        if (!link.whenChildIndexMade)
            links.push_back(&link);
    }
    for (const CleanUpLink* link : links) {
        while (link->childIndexIsBeingMade && link->childIndexIsBeingMade()) {
            const std::chrono::milliseconds aWhile(4);
            co_await QCoro::sleepFor(aWhile);
            if (box && (!watched || type->box() != box))
                throw std::runtime_error("The box was closed.");
        }
    }
    const int number = box && !type->candidates && type->prefilter ? type->prefilterNumber : -1;
    const bool linksBehind = box && linksWantTurns(*type);
    if (number < 0 || box->length() < kCleanUpReadAtOnceBelow) {
        if (linksBehind)
            co_await cleanUpBehind(type);
        else
            cleanUpNow(*type);
        co_return;
    }
    const auto written = std::make_unique<WrittenKeys>(box);
    std::vector<BoxKey> candidates;
    std::optional<BoxKey> next;
    const std::chrono::milliseconds turn(8);
    for (;;) {
        if (TurnShare::runSlices(
                [&] {
                    next = prefilterSlice(*type, *box, quint8(number), next, kCleanUpKeysPerSlice, candidates);
                    return !next;
                },
                std::chrono::nanoseconds(turn).count()))
            break;
        co_await QCoro::sleepFor(nextTurn);
        if (!watched || type->box() != box)
            throw std::runtime_error("The box was closed.");
    }
    const std::vector<BoxKey> rewritten = written->sortedKeys();
    std::vector<BoxKey> untouched;
    untouched.reserve(candidates.size());
    for (const BoxKey& key : candidates) {
        if (!std::binary_search(rewritten.begin(), rewritten.end(), key))
            untouched.push_back(key);
    }
    if (linksBehind)
        co_await cleanUpBehind(type, std::move(untouched));
    else
        cleanUpNow(*type, std::move(untouched));
}

} // namespace sync_detail
