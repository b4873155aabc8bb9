#include "store/build_behind.h"

#include "store/box.h"
#include "store/store_error.h"
#include "store/stored_texts.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <qcoro/qcorotimer.h>

WrittenKeys::WrittenKeys(Box* box)
    : m_connection(QObject::connect(box, &Box::keysWritten, box,
          [this](const QList<BoxKey>& keys) { m_keys.insert(m_keys.end(), keys.begin(), keys.end()); }))
{ }

WrittenKeys::~WrittenKeys()
{
    QObject::disconnect(m_connection);
}

std::vector<BoxKey> WrittenKeys::sortedKeys() const
{
    std::vector<BoxKey> keys = m_keys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

namespace {

// The keys found, corrected for what was written during the walk: a key written may now hold one
// of the texts or no longer hold it, and one removed has gone.
std::vector<BoxKey> settledKeys(const Box& box, std::vector<BoxKey> found, const std::vector<BoxKey>& rewritten,
    const StoredTexts& texts, const std::function<std::optional<QString>(const Record&)>& ofBuilt)
{
    std::erase_if(found, [&](const BoxKey& key) {
        return std::binary_search(rewritten.begin(), rewritten.end(), key) || !box.containsKey(key);
    });
    for (const BoxKey& key : rewritten) {
        if (!box.containsKey(key))
            continue;
        const std::shared_ptr<Record> record = box.get(key);
        const std::optional<QString> value = record ? ofBuilt(*record) : std::nullopt;
        if (value && texts.texts.contains(*value))
            found.push_back(key);
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

QCoro::Task<void> buildBehind(QPointer<Box> box, std::chrono::milliseconds turn)
{
    // Records built per call: a few milliseconds of work, so a turn ends close to its budget.
    constexpr qsizetype recordsPerCall = 200;
    if (!box)
        co_return;
    try {
        co_await box->whenOpen();
    } catch (const std::exception&) {
        co_return; // the opening's failure is reported where the box is used
    }
    std::optional<BoxKey> next;
    while (box && box->unbuiltCount() > 0) {
        QElapsedTimer spent;
        spent.start();
        do {
            next = box->buildSlice(next, recordsPerCall);
        } while (next && spent.elapsed() < turn.count());
        // Records written meanwhile are built as they are stored: one walk to the end builds all.
        if (!next)
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

QCoro::Task<std::vector<BoxKey>> keysWithStoredTextBehind(QPointer<Box> box, quint8 number, QSet<QString> texts,
    std::function<std::optional<QString>(const Record&)> ofBuilt, std::chrono::milliseconds turn)
{
    // Keys read per call: well under a millisecond, so a turn ends close to its budget.
    constexpr qsizetype keysPerCall = 4000;
    if (!box)
        throw StoreError(QStringLiteral("The box was closed."));
    co_await box->whenOpen();
    if (!box)
        throw StoreError(QStringLiteral("The box was closed."));
    std::vector<BoxKey> found;
    if (texts.isEmpty())
        co_return found;
    const StoredTexts wanted(texts);
    const auto written = std::make_unique<WrittenKeys>(box.data());
    std::optional<BoxKey> next;
    for (;;) {
        QElapsedTimer spent;
        spent.start();
        do {
            next = box->keysWithStoredTextSlice(number, wanted, ofBuilt, next, keysPerCall, found);
        } while (next && spent.elapsed() < turn.count());
        if (!next)
            break;
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        if (!box)
            throw StoreError(QStringLiteral("The box was closed."));
    }
    co_return settledKeys(*box, std::move(found), written->sortedKeys(), wanted, ofBuilt);
}

QCoro::Task<std::vector<BoxKey>> keysWithStoredValueBehind(
    QPointer<Box> box, quint8 number, StoredFieldTest mayHold, std::chrono::milliseconds turn)
{
    constexpr qsizetype keysPerCall = 4000;
    if (!box)
        throw StoreError(QStringLiteral("The box was closed."));
    co_await box->whenOpen();
    if (!box)
        throw StoreError(QStringLiteral("The box was closed."));
    const auto written = std::make_unique<WrittenKeys>(box.data());
    std::vector<BoxKey> found;
    std::optional<BoxKey> next;
    for (;;) {
        QElapsedTimer spent;
        spent.start();
        do {
            next = box->peekStoredValueSlice(number, next, keysPerCall,
                [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
                    if (mayHold(built, stored))
                        found.push_back(key);
                });
        } while (next && spent.elapsed() < turn.count());
        if (!next)
            break;
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        if (!box)
            throw StoreError(QStringLiteral("The box was closed."));
    }
    const std::vector<BoxKey> rewritten = written->sortedKeys();
    std::erase_if(found, [&](const BoxKey& key) {
        return std::binary_search(rewritten.begin(), rewritten.end(), key) || !box->containsKey(key);
    });
    for (const BoxKey& key : rewritten) {
        if (const std::shared_ptr<Record> record = box->get(key); record && mayHold(record.get(), nullptr))
            found.push_back(key);
    }
    std::sort(found.begin(), found.end());
    co_return found;
}
