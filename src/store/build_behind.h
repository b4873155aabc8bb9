#pragma once

#include "store/box_key.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class Record;
class StoreValue;

// Builds every record of a box not built yet, a slice per event-loop turn with at most `turn` of
// work in each, so that a large box's records are ready before a screen needs them all without
// freezing it meanwhile. Ends early, without error, when the box is closed or failed to open.
// The keys a box stores or removes while it is walked over several turns, for the walker to look
// at again once it has gone through.
class WrittenKeys
{
public:
    explicit WrittenKeys(Box* box);
    ~WrittenKeys();
    WrittenKeys(const WrittenKeys&) = delete;
    WrittenKeys& operator=(const WrittenKeys&) = delete;
    // Each key once, ascending.
    std::vector<BoxKey> sortedKeys() const;

private:
    std::vector<BoxKey> m_keys;
    QMetaObject::Connection m_connection;
};

QCoro::Task<void> buildBehind(QPointer<Box> box, std::chrono::milliseconds turn = std::chrono::milliseconds(8));

// Box::keysWithStoredText spread over event-loop turns, at most `turn` of work in each: the keys,
// in key order, of the records whose stored text field `number` holds one of `texts` as the box
// is when the walk ends, writes made meanwhile included. For a few records of a large box, where
// building every record, or reading every key in one turn, would freeze the screen. Raises
// StoreError when the box is closed meanwhile.
QCoro::Task<std::vector<BoxKey>> keysWithStoredTextBehind(QPointer<Box> box, quint8 number, QSet<QString> texts,
    std::function<std::optional<QString>(const Record&)> ofBuilt,
    std::chrono::milliseconds turn = std::chrono::milliseconds(8));

// The same walk for a stored field of any kind: the keys, in key order, of the records for which
// `mayHold` says yes, as the box is when the walk ends. `mayHold` is given the record when it is
// built (`stored` null), else what its bytes hold under `number` (null when they cannot be read
// here); where it cannot tell it says yes, and the caller looks at the records it then builds. A
// record written meanwhile is asked again, built. Raises StoreError when the box is closed meanwhile.
using StoredFieldTest = std::function<bool(const Record* built, const StoreValue* stored)>;
QCoro::Task<std::vector<BoxKey>> keysWithStoredValueBehind(QPointer<Box> box, quint8 number, StoredFieldTest mayHold,
    std::chrono::milliseconds turn = std::chrono::milliseconds(8));
