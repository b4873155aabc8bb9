/*
 * Brings downloaded records into a local box and runs the downloads that lead there. A change
 * download compares the local and remote stamps, asks for what changed since the local one, merges
 * the reply and moves the stamp last; with nothing but unsent records held it takes the full list
 * instead. The merge waits for the box, takes a turn on it, indexes the held records by key, then
 * adds, updates or keeps record by record before it deletes. Its outcome tells the change download
 * whether the stamp may move. The three run functions log an exception and end, while applying a
 * body that is already at hand lets it through to the caller.
 */
#include "sync/download_templates.h"

namespace sync_detail {

// The parameters are taken by value so that the rules and the reply live in the coroutine across
// its awaits. The result is the number of kept records that should hold a stamp back.
QCoro::Task<MergeOutcome> mergeHeld(
    std::shared_ptr<const MergeType> type, std::vector<std::shared_ptr<StoreObject>> reply, QDateTime askedAt)
{
    const MergeType& rules = *type;
    Box* box = co_await openedBox(rules.box());
    // The hold lives until the coroutine ends, across the awaits in between. The gate name is made
    // from the box name, so two merges of one box ask for the same gate and merges of different
    // boxes do not.
    SyncGate::Hold turn = co_await SyncGate::enter(QStringLiteral("box:") + box->name());

    struct Held
    {
        std::shared_ptr<StoreObject> record;
        // Becomes false for a record this run added, and for one already noted for deletion. The
        // checks for local changes skip such a record, so a second copy of it in the reply is
        // merged as an ordinary update.
        bool before = true; // held before this run
    };
    QHash<QString, Held> index;
    // No lambdas in this coroutine: GCC 12 miscompiles their captures in coroutine frames.
    bool indexedWhole = true;
    if (rules.findsByStoredGuid(*box, reply)) {
        // A few records against a large box (a sale's lines against a year of them): the held
        // ones are found from the stored bytes, a slice per turn, instead of building them all.
        indexedWhole = false;
        QSet<QString> guids;
        guids.reserve(qsizetype(reply.size()));
        for (const std::shared_ptr<StoreObject>& record : reply)
            guids.insert(rules.guid(*record));
        // The bound pointer is a raw one; it stays valid because the type parameter keeps the
        // rules alive until the coroutine ends.
        std::function<std::optional<QString>(const Record&)> ofBuilt
            = std::bind(&MergeType::guidOfBuilt, type.get(), std::placeholders::_1);
        const std::vector<BoxKey> keys
            = co_await keysWithStoredTextBehind(box, rules.storedGuidNumber(), std::move(guids), ofBuilt);
        for (const BoxKey& heldKey : keys) {
            // The search above was awaited, so a key may no longer lead to a record; such a key is
            // passed over.
            if (std::shared_ptr<StoreObject> typed = rules.heldAt(*box, heldKey)) {
                // The search went by guid, but the index goes by the key of the rules, which can
                // be something else, such as the user and permission pair of a grant.
                const QString key = rules.key(*typed);
                index.insert(key, Held {std::move(typed), true});
            }
        }
    }
    if (indexedWhole) {
        index.reserve(box->length());
        for (std::shared_ptr<StoreObject>& typed : rules.held(*box)) {
            const QString key = rules.key(*typed);
            // Inserting replaces an entry with the same key, so of two held records that share a
            // key the later one is the one the reply is merged into.
            index.insert(key, Held {std::move(typed), true});
        }
    }

    // In a batched merge the additions and changes are collected in the loop and written together
    // after it. Otherwise the create and update functions of the rules are awaited record by
    // record.
    const bool batched = rules.batched;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> changed;
    std::vector<std::shared_ptr<Record>> added;
    std::vector<std::shared_ptr<StoreObject>> addedObjects;
    QSet<QString> kept; // held records with an unsent change
    QSet<QString> leftPending; // of those, the ones the backend refuses for good
    QSet<QString> listed;

    for (std::shared_ptr<StoreObject>& downloaded : reply) {
        // Turned away before its key is listed: under the unlisted rule such a record does not
        // keep its held counterpart from being deleted.
        if (rules.hasAdmits && !rules.admits(*downloaded))
            continue;
        const QString key = rules.key(*downloaded);
        if (rules.deletion == DeletionRule::unlisted)
            listed.insert(key);
        auto found = index.find(key);
        if (rules.logsMatches) {
            qCDebug(lcSync).noquote() << key;
            qCDebug(lcSync).noquote() << (found == index.end() ? QStringLiteral("null") : key);
        }
        if (found == index.end()) {
            if (batched) {
                if (rules.hasPrepareAdded)
                    rules.prepareAdded(*downloaded);
                // Both lists point to the same object. The box takes the one of plain records, and
                // the typed one is used afterwards for the log and the follow-up step.
                added.push_back(downloaded);
                addedObjects.push_back(downloaded);
            } else {
                co_await rules.create(downloaded);
                const bool inBox = downloaded->isInBox();
                if (!rules.addedLine.isEmpty())
                    qCDebug(lcSync).noquote() << rules.addedLine + QLatin1String(inBox ? "true" : "false");
                // A record that did not reach the box stays out of the index, so a second copy of
                // it in the reply is tried as an addition again.
                if (!inBox)
                    continue;
            }
            // Indexed at once because a reply can list a key twice. The second copy then finds
            // this entry and updates the new record instead of adding another.
            index.insert(key, Held {downloaded, false});
            if (rules.hasAfterEach && !batched)
                co_await rules.afterEach(downloaded);
            continue;
        }
        Held& held = found.value();
        if (rules.keepsPendingLocal && held.before && rules.pendingLocal(*held.record)) {
            if (!kept.contains(key)) {
                qCDebug(lcSync).noquote() << QStringLiteral("Kept unsent local record: %1").arg(key);
                // A change the backend keeps refusing would hold the stamp back for ever, and every
                // later download would ask for the same changes again.
                const QString guid = rules.guid(*held.record);
                // Counted once per key, on the first copy in the reply. Such a record is still
                // kept as it is; it just no longer counts in the outcome.
                if (const int refused = writeRefusalsOf(guid); refused >= kRefusalsBeforeLeftPending) {
                    qCWarning(lcSync).noquote()
                        << QStringLiteral("Refused by the backend %1 times, left to the pending uploads: %2")
                               .arg(refused)
                               .arg(guid);
                    leftPending.insert(key);
                }
            }
            kept.insert(key);
            if (rules.hasUpdateKept)
                co_await rules.updateKept(held.record, downloaded);
            continue;
        }
        // A write of it is out (a DELETE not answered yet): the reply was read before the backend
        // applied it, and would bring back what the till has just changed (a deleted option live).
        if (held.before && in_flight::isOut(held.record.get())) {
            qCDebug(lcSync).noquote() << QStringLiteral("Kept local record whose write is out: %1").arg(key);
            // Counts in the outcome, so a change download leaves its stamp alone and asks for the
            // same span again next time.
            kept.insert(key);
            continue;
        }
        if (held.before && rules.changedSinceAsked(*held.record, askedAt)) {
            qCDebug(lcSync).noquote()
                << QStringLiteral("Kept local record changed since the download was asked: %1").arg(key);
            kept.insert(key);
            // Kept as changed here, but what a kept record still takes from the backend's copy (a
            // delivery made at another till) counts all the same.
            if (rules.hasUpdateKept)
                co_await rules.updateKept(held.record, downloaded);
            continue;
        }
        if (batched) {
            rules.copy(*held.record, *downloaded);
            // A record added in this run is left out here: it has been copied onto in memory and
            // goes into the box with the additions.
            if (held.before && held.record->key())
                changed.emplace_back(*held.record->key(), held.record);
        } else {
            std::shared_ptr<StoreObject> target = held.record;
            co_await rules.update(target, downloaded);
            if (rules.hasAfterEach)
                co_await rules.afterEach(target);
        }
    }

    if (batched) {
        box->putAll(changed);
        box->addAll(added);
        // Runs after both writes, so a follow-up step that looks into the box finds the whole
        // batch there and not a part of it.
        for (const std::shared_ptr<StoreObject>& record : addedObjects) {
            if (!rules.addedLine.isEmpty())
                qCDebug(lcSync).noquote() << rules.addedLine + QLatin1String(record->isInBox() ? "true" : "false");
            if (rules.hasAfterEach)
                co_await rules.afterEach(record);
        }
    }

    QList<BoxKey> gone;
    QStringList goneGuids;
    if (rules.deletion == DeletionRule::markedDeleted) {
        for (const std::shared_ptr<StoreObject>& downloaded : reply) {
            if (!rules.markedDeleted(*downloaded))
                continue;
            const QString key = rules.key(*downloaded);
            auto found = index.find(key);
            // The reply was merged first, so a record marked deleted may have just been added.
            // Deletion is limited to records held before this run that were not kept for a local
            // change and have a box key.
            if (found == index.end() || !found->before || kept.contains(key) || !found->record->key())
                continue;
            gone.append(*found->record->key());
            goneGuids.append(rules.guid(*found->record));
            found->before = false; // once, however often the reply lists it
        }
    } else if (rules.deletion == DeletionRule::unlisted) {
        // Walks the box afresh, after the additions. With A and C held and a reply of A and B, the
        // listed keys are A and B, so C goes. An empty reply lists nothing, and each held record
        // that passes the tests below goes.
        for (const std::shared_ptr<StoreObject>& typed : rules.held(*box)) {
            const QString key = rules.key(*typed);
            qCDebug(lcSync).noquote() << key;
            // An empty key cannot be matched with the reply, so its record stays. Unsent records
            // stay as well, and so do those outside the part of the box that the reply speaks for.
            if (key.isEmpty() || listed.contains(key) || (rules.keepsPendingLocal && rules.pendingLocal(*typed))
                || !typed->key() || (rules.hasListedAmong && !rules.listedAmong(*typed)))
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
    // Keys left pending are also in the kept set, so the difference is not negative. With three
    // records kept and one of them left to the pending uploads, the outcome is 2.
    co_return MergeOutcome {int(kept.size() - leftPending.size())};
}

// Without a since value the request is for the full list. A change of store while the request is
// out ends in an exception, so a caller does not get as far as parsing or merging the body.
QCoro::Task<QByteArray> readBody(ReadId read, QStringList values, std::optional<QString> since)
{
    HttpUtility http;
    const ReadEndpoint& endpoint = readEndpoint(read);
    // Must be read before the request: the comparison below works only against the generation the
    // request was made under.
    const unsigned long long store = localStoreGeneration();
    QByteArray body = co_await http.fetchReadBody(endpoint, std::move(values), std::move(since));
    // Asked for the store that was open then (its company and site): another one has none of it.
    if (localStoreGeneration() != store)
        throw std::runtime_error("the store the download was for has closed");
    co_return body;
}

// Sets no stamp itself, so a later change download still compares with the old one.
QCoro::Task<void> runFullOfChangeOf(std::shared_ptr<const ChangeDownloadType> type)
{
    try {
        // Taken before the request goes out, so that a local edit made while the reply is on its
        // way counts as later than the question.
        const QDateTime askedAt = QDateTime::currentDateTime();
        const QByteArray body = co_await readBody(type->read, scopeValues(type->scope, {}), std::nullopt);
        std::vector<std::shared_ptr<StoreObject>> reply
            = type->parse(body, readEndpoint(type->read).listKey, type->thing);
        // This form of shared pointer points to the merge rules but shares ownership of the whole
        // download type, which keeps both alive during the merge. The reply is copied, a list of
        // pointers, because the follow-up below still needs it.
        co_await mergeHeld(std::shared_ptr<const MergeType>(type, &type->fullMerge()), reply, askedAt);
        if (type->hasAfterMerge)
            co_await type->afterMerge(std::move(reply));
    } catch (...) {
        logErrorLine(type->thing, std::current_exception());
    }
}

QCoro::Task<void> runChangeOf(std::shared_ptr<const ChangeDownloadType> type)
{
    try {
        // A box still being read behind the sign-in screen is waited for, never blocked on.
        Box* box = co_await openedBox(type->box());
        bool empty = false;
        if (type->hasCountsAsEmpty) {
            empty = type->countsAsEmpty(*box);
        } else {
            // The check is awaited, and a QPointer turns null if the box is destroyed in the
            // meantime, where a plain pointer would dangle.
            const QPointer<Box> held(box);
            empty = co_await type->holdsOnlyUnsent(held);
        }
        if (empty) {
            co_await runFullOfChangeOf(type);
            co_return;
        }
        qCDebug(lcSync).noquote() << "Local data exists";
        const ChecksumPair pair = co_await checksumPair(type->level);
        // The stamp is a pointer to a member, so the same code reads the users' stamp or the
        // products' stamp, whichever the type names.
        const QDateTime local = (*pair.local).*(type->stamp);
        const QDateTime remote = (*pair.remote).*(type->stamp);
        qCDebug(lcSync).noquote() << type->localChecksumLine + stampText(local);
        qCDebug(lcSync).noquote() << QStringLiteral("Remote checksum: ") + stampText(remote);
        // Equal stamps count as up to date: with both at 10:00:05 nothing is asked, with the
        // remote one at 10:00:06 the changes are.
        if (!isStrictlyLater(remote, local)) {
            qCDebug(lcSync).noquote() << QStringLiteral("No updates required for %1.").arg(type->plural);
            co_return;
        }
        const QDateTime askedAt = QDateTime::currentDateTime();
        const QByteArray body = co_await readBody(type->read, scopeValues(type->scope, {}), sinceOrEpoch(local));
        std::vector<std::shared_ptr<StoreObject>> reply
            = type->parse(body, readEndpoint(type->read).listKey, type->thing);
        const MergeOutcome outcome
            = co_await mergeHeld(std::shared_ptr<const MergeType>(type, &type->changeMerge()), reply, askedAt);
        if (type->hasAfterMerge)
            co_await type->afterMerge(std::move(reply));
        // Moving the stamp now would leave the backend's version of the kept records out of the
        // next request.
        if (outcome.keptUnsent > 0) {
            qCDebug(lcSync).noquote()
                << QStringLiteral("Unsent %1 kept; the stamp stays until they are sent.").arg(type->plural);
            co_return;
        }
        // Comes last, so an exception in the request, the merge or the follow-up leaves the old
        // stamp and the same span is asked for again. The value is based on the remote stamp read
        // before the request, not on the present time, so a backend change made in between is
        // still later than it.
        checksumAccess().setStamp(pair.local, type->stamp, sameSecondSafe(remote));
    } catch (...) {
        logErrorLine(type->thing, std::current_exception());
    }
}

// For a body the caller already has: there is no stamp comparison, no store check and no stamp
// update here, and a parsing or merge error goes to the caller.
QCoro::Task<void> applyChangeBodyOf(std::shared_ptr<const ChangeDownloadType> type, QByteArray body)
{
    std::vector<std::shared_ptr<StoreObject>> reply = type->parse(body, readEndpoint(type->read).listKey, type->thing);
    // The time of asking is unknown here, so an invalid date is handed over in its place.
    co_await mergeHeld(std::shared_ptr<const MergeType>(type, &type->changeMerge()), reply, QDateTime());
    if (type->hasAfterMerge)
        co_await type->afterMerge(std::move(reply));
}

QCoro::Task<void> runMergeOfListOf(std::shared_ptr<const RecordListType> list, std::shared_ptr<const MergeType> merge,
    ReadId read, DownloadScope scope, QString thing, QStringList parameters)
{
    try {
        const QDateTime askedAt = QDateTime::currentDateTime();
        const QByteArray body = co_await readBody(read, scopeValues(scope, parameters), std::nullopt);
        std::vector<std::shared_ptr<StoreObject>> reply = list->parse(body, readEndpoint(read).listKey, thing);
        // No follow-up needs the reply, so it is moved in. The outcome is dropped because this
        // download has no stamp to hold back.
        co_await mergeHeld(std::move(merge), std::move(reply), askedAt);
    } catch (...) {
        logErrorLine(thing, std::current_exception());
    }
}

} // namespace sync_detail
