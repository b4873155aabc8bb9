/*
 * Finds records by a stored text or by stored bool flags, reading the frames' bytes so that most
 * records need not be built for it. Two helpers decode one frame each, and the box's methods run
 * them over all entries in parallel slices or over a bounded run per call. Where the bytes cannot
 * answer a text search, the record itself is asked through the caller's `ofBuilt`. Scans asked for
 * during opening take a longer path: they are queued under a lock, made by the worker over the
 * file it read, then completed and delivered by the box.
 */
#include "store/binary_reader.h"
#include "store/box.h"
#include "store/box_loader.h"
#include "store/frame.h"
#include "store/parallel_slices.h"
#include "store/store_log.h"
#include "store/stored_texts.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace {

using WantedTexts = StoredTexts;

// `unreadable` is no answer about the text: callers also use it for a built record or a box
// without bytes, and then ask the record itself.
enum class StoredText { holds, lacks, unreadable };

// Whether a frame's stored text field `number` (the later one of a repeated number) is wanted.
StoredText storedTextOf(
    const char* data, const BoxKey& key, const Box::Entry& entry, quint8 number, const WantedTexts& wanted)
{
    try {
        BinaryReader reader = Frame::valueReader(data, key, entry.loadedAt(), entry.length);
        reader.trustTexts();
        reader.readByte(); // the record's type tag
        const quint8 fields = reader.readByte();
        std::optional<QByteArrayView> text;
        for (int f = 0; f < fields; ++f) {
            if (reader.readByte() == number)
                text = reader.readTextBytes();
            else
                reader.check();
        }
        // A frame without the field leaves `text` empty and counts as `lacks`. The view is
        // compared in place, so no string is made per record.
        return text && wanted.views.contains(std::string_view(text->data(), std::size_t(text->size())))
            ? StoredText::holds
            : StoredText::lacks;
    } catch (const std::exception&) {
        return StoredText::unreadable;
    }
}

// Whether a frame's stored bool fields `number` and `also` (when not negative) both hold true (the
// later one of a repeated number).
bool storedFlagsSet(const char* data, const BoxKey& key, const Box::Entry& entry, quint8 number, int also)
{
    try {
        BinaryReader reader = Frame::valueReader(data, key, entry.loadedAt(), entry.length);
        reader.readByte(); // the record's type tag
        const quint8 fields = reader.readByte();
        int first = -1;
        // With `also` negative the second flag counts as met from the start, and no field number,
        // being unsigned, can equal it. With `also` 7 it starts at -1, so field 7 must be present
        // and true.
        int second = also < 0 ? 1 : -1;
        for (int f = 0; f < fields; ++f) {
            const quint8 field = reader.readByte();
            if (field != number && int(field) != also) {
                reader.check();
                continue;
            }
            const StoreValue value = reader.read();
            // A value of another kind gives -1, which fails the test below just as a missing field
            // does.
            const int flag = value.kind() == ValueKind::Bool ? int(value.toBool()) : -1;
            (field == number ? first : second) = flag;
        }
        return first == 1 && second == 1;
    } catch (const std::exception&) {
        // An unreadable frame looks the same as flags that are not set, so a false result does not
        // prove that the flags are false.
        return false;
    }
}

// Joins two runs of keys in key order, each key once.
std::vector<BoxKey> mergedKeys(std::vector<BoxKey> keys, std::vector<BoxKey> more)
{
    // `keys` must come in sorted and without repeats, as it is returned untouched here; only
    // `more` may be in any order. For example, 2, 5, 9 joined with 7, 5 gives 2, 5, 7, 9.
    if (more.empty())
        return keys;
    std::sort(more.begin(), more.end());
    std::vector<BoxKey> merged;
    merged.reserve(keys.size() + more.size());
    std::merge(keys.begin(), keys.end(), more.begin(), more.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    return merged;
}

} // namespace

std::vector<BoxKey> Box::keysWithStoredText(quint8 number, const QSet<QString>& texts,
    const std::function<std::optional<QString>(const Record&)>& ofBuilt) const
{
    ready();
    if (texts.isEmpty() || m_entries.empty())
        return {};
    const WantedTexts wanted(texts);
    // The slices need entries they can reach by index. These pointers lead into `m_entries`, so no
    // entry may be removed until the scan is over.
    std::vector<std::pair<const BoxKey*, const Entry*>> all;
    all.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries)
        all.emplace_back(&key, &entry);

    // Each slice keeps its own keys; the slices are joined in key order at the end.
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    std::mutex joining;
    std::vector<std::pair<std::size_t, std::vector<BoxKey>>> found;
    std::vector<std::size_t> askBuilt; // records built, or whose bytes could not be read here
    runInSlices(all.size(), 100000, [&](std::size_t begin, std::size_t end) {
        std::vector<BoxKey> keys;
        std::vector<std::size_t> ask;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [key, entry] = all[i];
            const StoredText text
                = entry->record || !data ? StoredText::unreadable : storedTextOf(data, *key, *entry, number, wanted);
            if (text == StoredText::holds)
                keys.push_back(*key);
            else if (text == StoredText::unreadable)
                ask.push_back(i);
        }
        // Taken once per slice, after its reading is done, so that slices running side by side
        // hardly wait for each other.
        const std::lock_guard lock(joining);
        found.emplace_back(begin, std::move(keys));
        askBuilt.insert(askBuilt.end(), ask.begin(), ask.end());
    });
    // Records built already (none, for a box just opened) are asked on this thread.
    std::vector<BoxKey> fromBuilt;
    // Slices end in any order; sorting the indexes has the records asked in key order.
    std::sort(askBuilt.begin(), askBuilt.end());
    for (const std::size_t i : askBuilt) {
        const auto& [key, entry] = all[i];
        const std::shared_ptr<Record>& record = recordOf(*key, *entry);
        if (const std::optional<QString> text = record ? ofBuilt(*record) : std::nullopt; text && texts.contains(*text))
            fromBuilt.push_back(*key);
    }
    // Putting the slices in order of their first index restores key order, which `mergedKeys`
    // relies on. If the slice beginning at 300 ended before the one at 0, they are swapped back
    // here.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BoxKey> keys;
    for (auto& [begin, slice] : found)
        keys.insert(keys.end(), slice.begin(), slice.end());
    return mergedKeys(std::move(keys), std::move(fromBuilt));
}

// Leaves built records out altogether, as their bytes may no longer match them; the caller has to
// check those itself. Without loaded bytes the result is empty.
std::vector<BoxKey> Box::unbuiltKeysWithStoredFlags(quint8 number, int also) const
{
    ready();
    // The decoder credits a field equal to `number` to the first flag only, so a second flag with
    // the same number would never be met. Asking for it once means the same.
    if (also == int(number))
        also = -1;
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    if (!data || m_entries.empty())
        return {};
    std::vector<std::pair<const BoxKey*, const Entry*>> all;
    all.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries)
        all.emplace_back(&key, &entry);
    std::mutex joining;
    std::vector<std::pair<std::size_t, std::vector<BoxKey>>> found;
    runInSlices(all.size(), 100000, [&](std::size_t begin, std::size_t end) {
        std::vector<BoxKey> keys;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [key, entry] = all[i];
            if (!entry->record && storedFlagsSet(data, *key, *entry, number, also))
                keys.push_back(*key);
        }
        const std::lock_guard lock(joining);
        found.emplace_back(begin, std::move(keys));
    });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BoxKey> keys;
    for (auto& [begin, slice] : found)
        keys.insert(keys.end(), slice.begin(), slice.end());
    return keys;
}

// Sorts each visited key into exactly one of two lists, both appended to. `settled` gets unbuilt
// records whose bytes show the flags set; `others` gets the rest: built records, flags not set and
// frames that could not be read. The caller must still check `others`.
std::optional<BoxKey> Box::storedFlagsSlice(quint8 number, int also, const std::optional<BoxKey>& from, qsizetype count,
    std::vector<BoxKey>& settled, std::vector<BoxKey>& others) const
{
    ready();
    if (also == int(number))
        also = -1;
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    // A lower bound lets the walk go on even if the key to resume from has been removed. With keys
    // 1, 4, 6, 9 and a count of 2, the first call returns 6; if 6 then goes, the next call starts
    // at 9.
    auto it = from ? m_entries.lower_bound(*from) : m_entries.begin();
    for (qsizetype visited = 0; it != m_entries.end() && visited < count; ++it, ++visited) {
        const auto& [key, entry] = *it;
        if (!entry.record && data && storedFlagsSet(data, key, entry, number, also))
            settled.push_back(key);
        else
            others.push_back(key);
    }
    if (it == m_entries.end())
        return std::nullopt;
    return it->first;
}

// Appends matches to `found`, so one list can gather a whole walk. `count` must be above zero, or
// the same key comes back and the walk never moves on.
std::optional<BoxKey> Box::keysWithStoredTextSlice(quint8 number, const StoredTexts& texts,
    const std::function<std::optional<QString>(const Record&)>& ofBuilt, const std::optional<BoxKey>& from,
    qsizetype count, std::vector<BoxKey>& found) const
{
    ready();
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    auto it = from ? m_entries.lower_bound(*from) : m_entries.begin();
    for (qsizetype visited = 0; it != m_entries.end() && visited < count; ++it, ++visited) {
        const auto& [key, entry] = *it;
        StoredText text
            = entry.record || !data ? StoredText::unreadable : storedTextOf(data, key, entry, number, texts);
        // Settled at once rather than gathered for later, so `found` stays in key order without a
        // merge.
        if (text == StoredText::unreadable) {
            const std::shared_ptr<Record>& record = recordOf(key, entry);
            const std::optional<QString> value = record ? ofBuilt(*record) : std::nullopt;
            text = value && texts.texts.contains(*value) ? StoredText::holds : StoredText::lacks;
        }
        if (text == StoredText::holds)
            found.push_back(key);
    }
    if (it == m_entries.end())
        return std::nullopt;
    return it->first;
}

void OpeningScans::makeAll(const LoadedBox& loaded)
{
    std::vector<std::shared_ptr<Scan>> asked;
    {
        // Setting `taken` and copying the list under one lock means a scan is either in the copy
        // or refused by `scanWhileOpening`; none is accepted and then forgotten. The slow reading
        // below runs without the lock.
        const std::lock_guard hold(lock);
        taken = true;
        asked = scans;
    }
    if (asked.empty() || !loaded.error.isEmpty() || !loaded.bytes)
        return;
    const char* data = loaded.bytes->constData();
    for (const std::shared_ptr<Scan>& scan : asked) {
        const WantedTexts wanted(scan->texts);
        // Walking the entries in key order leaves `scan->keys` sorted, as the later merge needs.
        for (const auto& [key, entry] : loaded.entries) {
            const StoredText text = storedTextOf(data, key, entry, scan->number, wanted);
            if (text == StoredText::holds)
                scan->keys.push_back(key);
            else if (text == StoredText::unreadable)
                scan->unreadable.push_back(key);
        }
    }
}

// Returns false when it is too late to join the opening. Neither callback is kept then, and the
// caller has to scan the box itself.
bool Box::scanWhileOpening(quint8 number, const QSet<QString>& texts,
    std::function<std::optional<QString>(const Record&)> ofBuilt, std::function<void(const std::vector<BoxKey>&)> found)
{
    if (m_state != State::opening || !m_opening)
        return false;
    OpeningScans& opening = *m_opening->scans;
    const std::lock_guard hold(opening.lock);
    if (opening.taken)
        return false;
    auto scan = std::make_shared<OpeningScans::Scan>();
    scan->number = number;
    scan->texts = texts;
    scan->ofBuilt = std::move(ofBuilt);
    scan->found = std::move(found);
    opening.scans.push_back(std::move(scan));
    return true;
}

void Box::answerOpeningScans(OpeningScans& opening)
{
    // The worker is done with them: it ended before this box was handed what it read.
    for (const std::shared_ptr<OpeningScans::Scan>& scan : opening.scans) {
        // Caught for each scan, so that one asker's failure does not keep the others from their
        // answers.
        try {
            std::vector<BoxKey> fromBuilt;
            // The worker could not ask these records, as `ofBuilt` may run only on the event loop.
            for (const BoxKey& key : scan->unreadable) {
                const std::shared_ptr<Record> record = get(key);
                const std::optional<QString> text = record ? scan->ofBuilt(*record) : std::nullopt;
                if (text && scan->texts.contains(*text))
                    fromBuilt.push_back(key);
            }
            scan->found(mergedKeys(std::move(scan->keys), std::move(fromBuilt)));
        } catch (const std::exception& e) {
            // The box itself is open; what the asker does with the keys is its own affair.
            qCWarning(lcStore).noquote() << "Box" << m_name << ": a scan made while opening failed:" << e.what();
        }
    }
    // Lets go of the callbacks and whatever they captured.
    opening.scans.clear();
}
