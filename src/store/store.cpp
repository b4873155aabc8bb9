#include "store/store.h"

#include "store/box.h"
#include "store/box_loader.h"
#include "store/file_sync.h"
#include "store/store_error.h"
#include "store/store_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcStore, "tuvane.store")

namespace {

QString sideFilePath(const QString& boxPath)
{
    return boxPath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

} // namespace

std::unique_ptr<Store> Store::open(const QString& folder, std::shared_ptr<const AdapterRegistry> registry)
{
    if (!QDir().mkpath(folder))
        throw StoreError(QStringLiteral("Cannot create the store folder %1.").arg(folder));
    std::unique_ptr<Store> store(new Store(QDir(folder).absolutePath(), std::move(registry)));
    store->m_lock = std::make_unique<QLockFile>(QDir(store->m_folder).filePath(QStringLiteral("store.lock")));
    // Only a lock whose process has gone is stale; a running till holds its lock however long it runs.
    store->m_lock->setStaleLockTime(0);
    if (!store->m_lock->tryLock(0)) {
        const QString reason = store->m_lock->error() == QLockFile::LockFailedError
            ? QStringLiteral("it is in use by another process")
            : QStringLiteral("its lock file cannot be written");
        throw StoreError(QStringLiteral("Cannot open the store in %1: %2.").arg(store->m_folder, reason));
    }
    return store;
}

Store::Store(QString folder, std::shared_ptr<const AdapterRegistry> registry)
    : m_folder(std::move(folder))
    , m_registry(std::move(registry))
{ }

Store::~Store()
{
    try {
        flush();
    } catch (const StoreError& error) {
        qCWarning(lcStore).noquote() << error.message();
    }
    m_boxes.clear();
}

QString Store::boxFilePath(const QString& name) const
{
    return QDir(m_folder).filePath(boxFileName(name));
}

bool Store::isBoxOpen(const QString& name) const
{
    return m_boxes.contains(name.toLower());
}

Box* Store::box(const QString& name) const
{
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        throw StoreError(QStringLiteral("Box not found: %1. Open it before using it.").arg(name));
    return it->second.get();
}

QCoro::Task<Box*> Store::openBox(QString name)
{
    if (isBoxOpen(name))
        co_return box(name);
    const QString path = boxFilePath(name);

    // A temporary file left by an interrupted compaction: the rename never happened, so the box
    // file itself is still whole and the copy can go.
    const QString tempPath = path + QStringLiteral(".tmp");
    if (QFile::exists(tempPath)) {
        qCWarning(lcStore) << "Box" << name << ": removing the copy left by an interrupted compaction";
        QFile::remove(tempPath);
    }

    auto registry = m_registry;
    QFuture<std::shared_ptr<LoadedBox>> loading = QtConcurrent::run([registry, path, name] {
        try {
            return std::make_shared<LoadedBox>(loadBoxFile(path, name, *registry));
        } catch (const std::exception& e) {
            // Out of memory while reading: still the store's failure, so recovery can run.
            auto failed = std::make_shared<LoadedBox>();
            failed->error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(e.what()));
            return failed;
        }
    });
    std::shared_ptr<LoadedBox> loaded = co_await loading;

    if (isBoxOpen(name))
        co_return box(name);
    if (!loaded->error.isEmpty())
        throw StoreError(loaded->error);

    if (!loaded->damage.empty()) {
        const QString sidePath = sideFilePath(path);
        QFile side(sidePath);
        if (!side.open(QIODevice::WriteOnly) || side.write(loaded->damagedBytes) != loaded->damagedBytes.size()
            || !FileSync::syncData(side))
            throw StoreError(QStringLiteral("Box %1 is damaged and its damaged bytes cannot be kept in %2: %3")
                                 .arg(name, sidePath, side.errorString()));
        side.close();
        for (const Frame::Damage& damage : loaded->damage)
            qCWarning(lcStore).noquote() << "Box" << name << ":" << damage.describe() << "; bytes kept in" << sidePath;
    }

    std::unique_ptr<Box> opened(
        new Box(this, name, path, std::move(loaded->entries), std::move(loaded->bytes), loaded->deadFrames));
    opened->openFile();
    // A damaged file is rewritten whole at once, so the damage is met only this one time.
    if (!loaded->damage.empty() || opened->wantsCompaction()) {
        try {
            opened->compact();
        } catch (const StoreError& e) {
            qCWarning(lcStore).noquote() << e.message();
            if (!opened->m_file.isOpen())
                throw;
            // Frames appended after a cut tail would be cut with it at the next opening: cut it now,
            // or fail the opening (a skipped frame in the middle does no such harm).
            opened->cutAt(loaded->wholeSize);
        }
    }
    Box* result = opened.get();
    m_boxes.emplace(name.toLower(), std::move(opened));
    co_return result;
}

void Store::closeBox(const QString& name)
{
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        return;
    m_dirty.remove(it->second.get());
    m_boxes.erase(it);
}

void Store::deleteBoxFromDisk(const QString& name)
{
    closeBox(name);
    const QString path = boxFilePath(name);
    for (const QString& file : {path, path + QStringLiteral(".tmp")}) {
        if (QFile::exists(file) && !QFile::remove(file))
            throw StoreError(QStringLiteral("Cannot remove %1.").arg(file));
    }
}

QStringList Store::moveBoxFiles(const QStringList& names, const QString& folder)
{
    QStringList failures;
    if (!QDir().mkpath(folder)) {
        for (const QString& name : names)
            failures.append(QStringLiteral("%1: cannot create %2").arg(name, folder));
        return failures;
    }
    for (const QString& name : names) {
        closeBox(name);
        const QString path = boxFilePath(name);
        QFile::remove(path + QStringLiteral(".tmp"));
        if (!QFile::exists(path))
            continue;
        QString error;
        if (!FileSync::replaceFile(path, QDir(folder).filePath(boxFileName(name)), &error))
            failures.append(QStringLiteral("%1: %2").arg(name, error));
    }
    FileSync::syncFolder(m_folder);
    return failures;
}

void Store::scheduleSync(Box* box)
{
    m_dirty.insert(box);
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(this, &Store::syncDirtyBoxes, Qt::QueuedConnection);
}

void Store::syncDirtyBoxes()
{
    m_syncQueued = false;
    const QSet<Box*> dirty = std::exchange(m_dirty, {});
    for (Box* box : dirty) {
        box->sync();
        if (box->wantsCompaction()) {
            try {
                box->compact();
            } catch (const StoreError& e) {
                qCWarning(lcStore).noquote() << e.message();
            }
        }
    }
}

void Store::flush()
{
    m_dirty.clear();
    // Every open box, not only the ones written since the last sync: an end-of-turn sync that
    // failed is reported here, by the flush that a completed sale forces.
    QStringList failures;
    for (const auto& [name, box] : m_boxes) {
        try {
            box->flush();
        } catch (const StoreError& error) {
            failures << error.message();
        }
    }
    if (!failures.isEmpty())
        throw StoreError(failures.join(QLatin1Char('\n')));
}
