#include "store/build_behind.h"

#include "store/box.h"
#include "store/store_error.h"
#include "store/stored_texts.h"
#include "store/turn_share.h"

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

// The keys found, corrected for what was written during the walk: a key written may now hold what
// is sought or no longer hold it, and one removed has gone.
std::vector<BoxKey> settledKeys(const Box& box, std::vector<BoxKey> found, const std::vector<BoxKey>& rewritten,
    const std::function<bool(const Record&)>& holds)
{
    std::erase_if(found, [&](const BoxKey& key) {
        return std::binary_search(rewritten.begin(), rewritten.end(), key) || !box.containsKey(key);
    });
    for (const BoxKey& key : rewritten) {
        if (!box.containsKey(key))
            continue;
        if (const std::shared_ptr<Record> record = box.get(key); record && holds(*record))
            found.push_back(key);
    }
    std::sort(found.begin(), found.end());
    return found;
}

QCoro::Task<void> openOrThrow(QPointer<Box> box)
{
    if (!box)
        throw StoreError(QStringLiteral("The box was closed."));
    co_await box->whenOpen();
    if (!box)
        throw StoreError(QStringLiteral("The box was closed."));
}

// Walks the box a slice at a time: `slice` goes on from the key it is given and returns where to go
// on next, none at the end. The event loop gets a turn each time `turn` is spent.
QCoro::Task<void> walkInTurns(QPointer<Box> box, std::chrono::milliseconds turn,
    std::function<std::optional<BoxKey>(const std::optional<BoxKey>&)> slice)
{
    std::optional<BoxKey> next;
    const qint64 share = std::chrono::nanoseconds(turn).count();
    for (;;) {
        if (TurnShare::runSlices(
                [&] {
                    next = slice(next);
                    return !next;
                },
                share))
            co_return;
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        if (!box)
            throw StoreError(QStringLiteral("The box was closed."));
    }
}

// Keys read per slice: well under a millisecond, so a turn ends close to its budget.
constexpr qsizetype kKeysPerSlice = 4000;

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
    const qint64 share = std::chrono::nanoseconds(turn).count();
    while (box && box->unbuiltCount() > 0) {
        // Records written meanwhile are built as they are stored: one walk to the end builds all.
        if (TurnShare::runSlices(
                [&] {
                    next = box->buildSlice(next, recordsPerCall);
                    return !next;
                },
                share))
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

QCoro::Task<std::vector<BoxKey>> keysWithStoredTextBehind(QPointer<Box> box, quint8 number, QSet<QString> texts,
    std::function<std::optional<QString>(const Record&)> ofBuilt, std::chrono::milliseconds turn)
{
    co_await openOrThrow(box);
    std::vector<BoxKey> found;
    if (texts.isEmpty())
        co_return found;
    const StoredTexts wanted(texts);
    const auto written = std::make_unique<WrittenKeys>(box.data());
    std::function<std::optional<BoxKey>(const std::optional<BoxKey>&)> slice = [&](const std::optional<BoxKey>& from) {
        return box->keysWithStoredTextSlice(number, wanted, ofBuilt, from, kKeysPerSlice, found);
    };
    co_await walkInTurns(box, turn, std::move(slice));
    const std::function<bool(const Record&)> holds = [&](const Record& record) {
        const std::optional<QString> value = ofBuilt(record);
        return value && wanted.texts.contains(*value);
    };
    co_return settledKeys(*box, std::move(found), written->sortedKeys(), holds);
}

QCoro::Task<std::vector<BoxKey>> keysWithStoredValueBehind(
    QPointer<Box> box, quint8 number, StoredFieldTest mayHold, std::chrono::milliseconds turn)
{
    co_await openOrThrow(box);
    const auto written = std::make_unique<WrittenKeys>(box.data());
    std::vector<BoxKey> found;
    std::function<std::optional<BoxKey>(const std::optional<BoxKey>&)> slice = [&](const std::optional<BoxKey>& from) {
        return box->peekStoredValueSlice(
            number, from, kKeysPerSlice, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
                if (mayHold(built, stored))
                    found.push_back(key);
            });
    };
    co_await walkInTurns(box, turn, std::move(slice));
    const std::function<bool(const Record&)> holds = [&](const Record& record) { return mayHold(&record, nullptr); };
    co_return settledKeys(*box, std::move(found), written->sortedKeys(), holds);
}
