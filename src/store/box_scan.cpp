#include "store/binary_reader.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/parallel_slices.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

std::vector<BoxKey> Box::keysWithStoredText(quint8 number, const QSet<QString>& texts,
    const std::function<std::optional<QString>(const Record&)>& ofBuilt) const
{
    ready();
    if (texts.isEmpty() || m_entries.empty())
        return {};
    std::vector<QByteArray> utf8;
    utf8.reserve(std::size_t(texts.size()));
    std::unordered_set<std::string_view> wanted;
    for (const QString& text : texts) {
        utf8.push_back(text.toUtf8());
        wanted.emplace(utf8.back().constData(), std::size_t(utf8.back().size()));
    }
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
            if (entry->record || !data) {
                ask.push_back(i);
                continue;
            }
            try {
                BinaryReader reader = Frame::valueReader(data, *key, entry->loadedAt(), entry->length);
                reader.trustTexts();
                reader.readByte(); // the record's type tag
                const quint8 fields = reader.readByte();
                std::optional<QByteArrayView> text; // the later one of a repeated number
                for (int f = 0; f < fields; ++f) {
                    if (reader.readByte() == number)
                        text = reader.readTextBytes();
                    else
                        reader.check();
                }
                if (text && wanted.contains(std::string_view(text->data(), std::size_t(text->size()))))
                    keys.push_back(*key);
            } catch (const std::exception&) {
                ask.push_back(i);
            }
        }
        const std::lock_guard lock(joining);
        found.emplace_back(begin, std::move(keys));
        askBuilt.insert(askBuilt.end(), ask.begin(), ask.end());
    });
    // Records built already (none, for a box just opened) are asked on this thread.
    std::vector<BoxKey> fromBuilt;
    std::sort(askBuilt.begin(), askBuilt.end());
    for (const std::size_t i : askBuilt) {
        const auto& [key, entry] = all[i];
        const std::shared_ptr<Record>& record = recordOf(*key, *entry);
        if (const std::optional<QString> text = record ? ofBuilt(*record) : std::nullopt; text && texts.contains(*text))
            fromBuilt.push_back(*key);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BoxKey> keys;
    for (auto& [begin, slice] : found)
        keys.insert(keys.end(), slice.begin(), slice.end());
    if (!fromBuilt.empty()) {
        std::vector<BoxKey> merged;
        merged.reserve(keys.size() + fromBuilt.size());
        std::merge(keys.begin(), keys.end(), fromBuilt.begin(), fromBuilt.end(), std::back_inserter(merged));
        keys = std::move(merged);
    }
    return keys;
}
