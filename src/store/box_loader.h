#pragma once

#include "store/box.h"
#include "store/frame.h"

#include <QByteArray>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class AdapterRegistry;

// What reading one box file found. Built on a worker thread; handed to the box on the event loop.
// Every live record has been checked by its adapter, but none is built yet: each entry points into
// `bytes`, and the box builds a record when it is first asked for.
struct LoadedBox
{
    Box::Entries entries;
    std::shared_ptr<const QByteArray> bytes; // the file as read
    qint64 deadFrames = 0;
    std::vector<Frame::Damage> damage;
    QByteArray damagedBytes; // every skipped or cut stretch, in file order
    qint64 wholeSize = 0; // where a cut tail (torn write, untrusted length) starts; else the file's size
    QString error; // a record its adapter cannot read: the box cannot be opened
};

// The scans of a stored text field asked for while a box is still opening (Box::scanWhileOpening),
// made by the worker that reads its file once it has read it.
struct OpeningScans
{
    struct Scan
    {
        quint8 number = 0;
        QSet<QString> texts;
        // Only on the event loop:
        std::function<std::optional<QString>(const Record&)> ofBuilt;
        std::function<void(const std::vector<BoxKey>&)> found;
        // The worker's answer: the keys whose bytes hold one of the texts, and those it could not read.
        std::vector<BoxKey> keys;
        std::vector<BoxKey> unreadable;
    };
    std::mutex lock;
    bool taken = false; // by the worker: a scan asked for later is made once the box is open
    std::vector<std::shared_ptr<Scan>> scans;

    // On the worker, once the file is read.
    void makeAll(const LoadedBox& loaded);
};

// A box's opening: its file is read on a worker thread once the opening has started.
struct Box::Opening
{
    // Started because someone waits for the box, or in its turn.
    enum class Start { awaited, inTurn };

    std::shared_ptr<OpeningScans> scans = std::make_shared<OpeningScans>();
    // Reads the file on one of the pool's threads.
    std::function<QFuture<std::shared_ptr<LoadedBox>>(QThreadPool*)> launch;
    QThreadPool* inTurnPool = nullptr;
    // At the priority of whoever waits: a box read behind, once waited for, is read there instead.
    QThreadPool* awaitedPool = nullptr;
    QFuture<std::shared_ptr<LoadedBox>> loading;
    bool started = false;
    QThreadPool* startedOn = nullptr;

    const QFuture<std::shared_ptr<LoadedBox>>& start(Start why)
    {
        if (!started) {
            startedOn = why == Start::awaited ? awaitedPool : inTurnPool;
            loading = launch(startedOn);
            started = true;
        }
        return loading;
    }
};

LoadedBox loadBoxFile(const QString& path, const QString& boxName, const AdapterRegistry& registry);

// The order the loaders read deferred boxes in, from each box's name and file size. The loaders
// are few: the small files go first, read in a moment, so that the many small boxes a screen waits
// on do not queue behind a big one; then the big ones, biggest first, so that the loaders finish at
// about the same time rather than one reading the biggest file alone at the end; then those named
// in `last`, in the same order among themselves.
QStringList readingOrder(std::vector<std::pair<QString, qint64>> files, const QStringList& last = {});
// Below this a box file is read in a moment, whatever else the loaders do.
inline constexpr qint64 kSmallBoxFile = 1 << 20;
