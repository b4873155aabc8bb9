#include "backend/write_journal.h"

#include "backend/backend_log.h"
#include "platform/halt_point.h"
#include "store/file_sync.h"
#include "store/local_store.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <atomic>
#include <boost/json.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace json = boost::json;

// What the file holds, shared by the journal and its writes on the store's sync thread.
struct WriteJournal::Disk
{
    QString folder;
    QString path;
    std::mutex lock;
    std::condition_variable idle;
    QHash<QString, qint64> marks;
    qint64 doubtSince = -1; // every insert in doubt since then
    // Set when an unreadable file could not be moved aside: it is then left alone.
    bool readOnly = false;
    QDateTime seenModified;
    qint64 seenSize = -1;
    int writesOut = 0;
    // The last write of the file failed: a mark known here may be missing from it.
    bool lastWriteFailed = false;

    // Serialises the file's writes, which take `lock` only around what they read and set: the event
    // loop asks `lock` at every mark and must never wait behind a file's sync.
    std::mutex fileLock;

    // Writes the marks held now whole: a temporary file, synced, renamed over the journal, then the
    // folder synced, so that the new name survives a power cut. Not under `lock`.
    bool write(QString* error);
    bool writeFile(QString* error);
};

struct WriteJournal::Waiter
{
    QPromise<bool> promise;
    QFuture<bool> future = promise.future();
    Waiter() { promise.start(); }
    void finish(bool written)
    {
        promise.addResult(written);
        promise.finish();
    }
};

namespace {

QString joinKey(const QString& path, const QString& guid)
{
    // A guid never holds a blank, so the pair splits back at the first one.
    return path + QLatin1Char(' ') + guid;
}

// The path and guid that say every insert is in doubt; no backend path is "*".
constexpr std::string_view everyInsert = "*";

} // namespace

bool WriteJournal::Disk::write(QString* error)
{
    const std::lock_guard writing(fileLock);
    const bool written = writeFile(error);
    const std::lock_guard hold(lock);
    lastWriteFailed = !written;
    return written;
}

bool WriteJournal::Disk::writeFile(QString* error)
{
    json::object document;
    {
        const std::lock_guard hold(lock);
        if (readOnly) {
            *error = QStringLiteral("the unreadable file is left as it is");
            return false;
        }
        for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
            const qsizetype blank = it.key().indexOf(QLatin1Char(' '));
            json::value& guids = document[it.key().left(blank).toStdString()];
            if (!guids.is_object())
                guids = json::object();
            guids.get_object()[it.key().mid(blank + 1).toStdString()] = it.value();
        }
        if (doubtSince >= 0)
            document[everyInsert] = json::object {{everyInsert, doubtSince}};
    }
    const std::string text = json::serialize(document);
    const QString temp = path + QStringLiteral(".tmp");
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !FileSync::syncData(file, error)) {
        if (error->isEmpty())
            *error = file.errorString();
        file.close();
        QFile::remove(temp);
        return false;
    }
    file.close();
    if (!FileSync::replaceFile(temp, path, error)) {
        QFile::remove(temp);
        return false;
    }
    const QFileInfo info(path);
    {
        const std::lock_guard hold(lock);
        seenModified = info.lastModified();
        seenSize = info.size();
    }
    if (!FileSync::syncFolder(folder)) {
        *error = QStringLiteral("the folder %1 cannot be synced").arg(folder);
        return false;
    }
    return true;
}

WriteJournal::WriteJournal(QString folder, Store* store)
    : m_folder(std::move(folder))
    , m_store(m_folder.isEmpty() ? nullptr : store)
    , m_hadStore(m_store)
    , m_disk(std::make_shared<Disk>())
{
    m_disk->folder = m_folder;
    m_disk->path = path();
}

WriteJournal::~WriteJournal()
{
    // What this turn changed still goes to the file: through the store's sync thread, which runs
    // every job before the store goes, or here when the store has gone.
    if (m_turnQueued)
        writeTurn();
}

QString WriteJournal::path() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(fileName());
}

QString WriteJournal::key(const QString& path, const QString& guid)
{
    return joinKey(path, guid);
}

bool WriteJournal::isMarked(const QString& path, const QString& guid)
{
    return insertMarkedAt(path, guid).has_value();
}

namespace {
std::atomic<quint64> journalLookups {0};
} // namespace

quint64 WriteJournal::lookups()
{
    return journalLookups.load();
}

std::optional<QDateTime> WriteJournal::markedAt(const QString& path, const QString& guid)
{
    ++journalLookups;
    refresh();
    const auto found = m_marks.constFind(key(path, guid));
    if (found == m_marks.constEnd())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*found, Qt::UTC);
}

std::optional<QDateTime> WriteJournal::insertMarkedAt(const QString& path, const QString& guid)
{
    if (const std::optional<QDateTime> marked = markedAt(path, guid))
        return marked;
    const QString k = key(path, guid);
    if (m_doubtSince < 0 || guid.isEmpty() || m_settledInDoubt.contains(k))
        return std::nullopt;
    // In doubt with every other insert: from now on the write has a mark of its own, which outlives
    // the doubt over all of them until its own answer settles it.
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(m_doubtSince, Qt::UTC);
    mark(path, guid, since);
    return since;
}

bool WriteJournal::doubtsEveryInsert()
{
    refresh();
    return m_doubtSince >= 0;
}

void WriteJournal::everyInsertSettled()
{
    refresh();
    if (m_doubtSince < 0)
        return;
    qCInfo(lcBackend).noquote() << QStringLiteral("Nothing is left to upload: inserts are no longer in doubt");
    m_doubtSince = -1;
    m_settledInDoubt.clear();
    m_turnEndsDoubt = true;
    if (m_store)
        queueTurn();
    else
        writeNow();
}

bool WriteJournal::mark(const QString& path, const QString& guid, const QDateTime& at)
{
    refresh();
    const QString k = key(path, guid);
    if (m_marks.contains(k))
        return true;
    m_marks.insert(k, at.toMSecsSinceEpoch());
    m_turnMarks.insert(k, at.toMSecsSinceEpoch());
    m_turnClears.remove(k);
    if (m_store) {
        queueTurn();
        return true;
    }
    return writeNow();
}

void WriteJournal::markAgain(const QString& path, const QString& guid, const QDateTime& at)
{
    refresh();
    const QString k = key(path, guid);
    m_marks.insert(k, at.toMSecsSinceEpoch());
    m_turnMarks.insert(k, at.toMSecsSinceEpoch());
    m_turnClears.remove(k);
    if (m_store)
        queueTurn();
    else
        writeNow();
}

QCoro::Task<bool> WriteJournal::markOnDisk(const QString& path, const QString& guid, const QDateTime& at)
{
    const bool known = isMarked(path, guid);
    bool written = mark(path, guid, at);
    const QString k = key(path, guid);
    bool fileMayLackIt = false;
    {
        const std::lock_guard lock(m_disk->lock);
        fileMayLackIt = m_disk->lastWriteFailed;
    }
    if (known && fileMayLackIt && m_marks.contains(k)) {
        // A mark made while the file could not be written: it goes to the file again now.
        m_turnMarks.insert(k, m_marks.value(k));
        if (m_store)
            queueTurn();
        else
            written = writeNow();
    }
    if (!m_store || (known && !m_turnMarks.contains(k)))
        co_return written;
    if (!m_turnWaiter)
        m_turnWaiter = std::make_shared<Waiter>();
    const QFuture<bool> onDisk = m_turnWaiter->future;
    co_return co_await onDisk;
}

bool WriteJournal::clear(const QString& path, const QString& guid)
{
    refresh();
    const QString k = key(path, guid);
    if (m_doubtSince >= 0)
        m_settledInDoubt.insert(k);
    if (!m_marks.remove(k))
        return true;
    m_turnMarks.remove(k);
    m_turnClears.insert(k);
    if (m_store) {
        queueTurn();
        return true;
    }
    return writeNow();
}

void WriteJournal::clearLater(const QString& path, const QString& guid)
{
    clear(path, guid);
}

int WriteJournal::count()
{
    refresh();
    return int(m_marks.size());
}

QList<QDateTime> WriteJournal::markTimes()
{
    refresh();
    QList<QDateTime> times;
    times.reserve(m_marks.size() + 1);
    for (const qint64 at : std::as_const(m_marks))
        times << QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
    if (m_doubtSince >= 0)
        times << QDateTime::fromMSecsSinceEpoch(m_doubtSince, Qt::UTC);
    return times;
}

QStringList WriteJournal::takeInheritedMarks(const QString& path)
{
    refresh();
    const QString prefix = key(path, QString());
    QStringList guids;
    for (auto it = m_inherited.begin(); it != m_inherited.end();) {
        if (!it->startsWith(prefix)) {
            ++it;
            continue;
        }
        if (m_marks.contains(*it))
            guids << it->mid(prefix.size());
        it = m_inherited.erase(it);
    }
    return guids;
}

void WriteJournal::queueTurn()
{
    if (m_turnQueued)
        return;
    m_turnQueued = true;
    // Queued behind whatever this turn still runs: the caller of a write stores what the answer
    // means before the turn ends, and the store's sync of it is then due first.
    QTimer::singleShot(0, [this, life = std::weak_ptr<int>(m_life)] {
        if (!life.expired() && m_turnQueued)
            writeTurn();
    });
}

void WriteJournal::writeTurn()
{
    if (halt_point::armed()) {
        // The answers of this turn's clears are stored; the file still holds their marks.
        QSet<QString> paths;
        for (const QString& k : std::as_const(m_turnClears))
            paths.insert(k.left(k.indexOf(QLatin1Char(' '))));
        for (const QString& p : std::as_const(paths))
            halt_point::pass(QStringLiteral("journal clears %1").arg(p).toUtf8().constData());
    }
    m_turnQueued = false;
    std::shared_ptr<Waiter> waiter = std::exchange(m_turnWaiter, nullptr);
    if (!m_store) {
        const bool written = writeNow();
        if (waiter)
            waiter->finish(written);
        return;
    }
    {
        const std::lock_guard lock(m_disk->lock);
        ++m_disk->writesOut;
    }
    m_store->afterWritesSynced(
        [disk = m_disk, marks = std::exchange(m_turnMarks, {}), clears = std::exchange(m_turnClears, {}),
            endsDoubt = std::exchange(m_turnEndsDoubt, false), waiter](bool synced) {
            {
                const std::lock_guard lock(disk->lock);
                if (endsDoubt)
                    disk->doubtSince = -1;
                for (auto it = marks.cbegin(); it != marks.cend(); ++it)
                    disk->marks.insert(it.key(), it.value());
                // A record marked uploaded may not be on the disk after all: its mark stays, which only
                // makes the next write of it an update first.
                if (synced) {
                    for (const QString& k : clears)
                        disk->marks.remove(k);
                } else if (!clears.isEmpty()) {
                    qCWarning(lcBackend).noquote() << QStringLiteral("A store sync failed: %1 settled marks kept in %2")
                                                          .arg(clears.size())
                                                          .arg(disk->path);
                }
            }
            QString error;
            const bool written = disk->write(&error);
            if (!written)
                qCWarning(lcBackend).noquote() << QStringLiteral("Cannot write %1: %2").arg(disk->path, error);
            {
                const std::lock_guard lock(disk->lock);
                --disk->writesOut;
            }
            disk->idle.notify_all();
            if (waiter)
                waiter->finish(written);
        });
}

bool WriteJournal::writeNow()
{
    if (m_folder.isEmpty()) {
        m_turnMarks.clear();
        m_turnClears.clear();
        return true;
    }
    {
        const std::lock_guard lock(m_disk->lock);
        if (std::exchange(m_turnEndsDoubt, false))
            m_disk->doubtSince = -1;
        for (auto it = m_turnMarks.cbegin(); it != m_turnMarks.cend(); ++it)
            m_disk->marks.insert(it.key(), it.value());
        for (const QString& k : std::as_const(m_turnClears))
            m_disk->marks.remove(k);
    }
    m_turnMarks.clear();
    m_turnClears.clear();
    QString error;
    if (!m_disk->write(&error)) {
        qCWarning(lcBackend).noquote() << QStringLiteral("Cannot write %1: %2").arg(path(), error);
        return false;
    }
    return true;
}

void WriteJournal::waitUntilWritten()
{
    if (m_turnQueued)
        writeTurn();
    if (m_store) {
        try {
            m_store->flush();
        } catch (const std::exception& e) {
            qCWarning(lcBackend).noquote() << QStringLiteral("Store not synced before %1: %2").arg(path(), e.what());
        }
    }
    std::unique_lock lock(m_disk->lock);
    m_disk->idle.wait(lock, [this] { return m_disk->writesOut == 0; });
}

void WriteJournal::refresh()
{
    if (m_folder.isEmpty())
        return;
    if (m_loaded) {
        // This journal's own changes on their way to the file are newer than the file.
        if (m_turnQueued)
            return;
        const std::lock_guard lock(m_disk->lock);
        if (m_disk->readOnly || m_disk->writesOut > 0)
            return;
        const QFileInfo info(path());
        if (info.exists() ? info.lastModified() == m_disk->seenModified && info.size() == m_disk->seenSize
                          : m_disk->seenSize < 0)
            return;
    }
    loadFile();
}

void WriteJournal::loadFile()
{
    if (!readFile())
        return;
    // Written once the lock is let go; no write of the file is out while it is read.
    QString error;
    if (m_disk->write(&error))
        return;
    qCWarning(lcBackend).noquote() << QStringLiteral("Cannot write %1: %2").arg(path(), error);
    const std::lock_guard lock(m_disk->lock);
    // Still the unreadable file: it stays as it is, and the doubt in memory.
    if (QFile::exists(path()))
        m_disk->readOnly = true;
    else
        m_disk->seenSize = -1;
}

bool WriteJournal::readFile()
{
    m_loaded = true;
    m_marks.clear();
    m_inherited.clear();
    m_doubtSince = -1;
    const std::lock_guard lock(m_disk->lock);
    m_disk->marks.clear();
    m_disk->doubtSince = -1;
    const QFileInfo info(path());
    if (!info.exists()) {
        m_disk->seenSize = -1;
        return false;
    }
    QFile file(path());
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = file.readAll();
        readable = file.error() == QFileDevice::NoError;
    }
    const bool read = readable;
    file.close();
    json::object document;
    if (readable) {
        boost::system::error_code error;
        json::value parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), error);
        readable = !error && parsed.is_object();
        if (readable)
            document = std::move(parsed.get_object());
    }
    for (const auto& [path, guids] : document) {
        if (!guids.is_object()) {
            readable = false;
            break;
        }
        if (path == everyInsert) {
            const json::value* since = guids.get_object().if_contains(everyInsert);
            readable = since && since->is_int64();
            if (!readable)
                break;
            m_doubtSince = since->get_int64();
            continue;
        }
        for (const auto& [guid, at] : guids.get_object()) {
            if (!at.is_int64()) {
                readable = false;
                break;
            }
            m_marks.insert(key(QString::fromUtf8(path.data(), qsizetype(path.size())),
                               QString::fromUtf8(guid.data(), qsizetype(guid.size()))),
                at.get_int64());
        }
    }
    if (readable) {
        m_inherited = QSet<QString>(m_marks.keyBegin(), m_marks.keyEnd());
        m_disk->marks = m_marks;
        m_disk->doubtSince = m_doubtSince;
        m_disk->seenModified = info.lastModified();
        m_disk->seenSize = info.size();
        return false;
    }
    // Any insert may have left with a mark this file held: every one is in doubt, from the time it
    // was last written, and sent as an update first.
    m_marks.clear();
    m_settledInDoubt.clear();
    m_doubtSince = info.lastModified().toMSecsSinceEpoch();
    const QString aside = path() + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // Copied aside for whoever looks into it, then replaced in one rename by a journal that holds
    // the doubt: a till stopped at any point finds one or the other.
    bool keptAside = false;
    if (read) {
        QFile copy(aside);
        keptAside = copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && copy.write(bytes) == bytes.size()
            && FileSync::syncData(copy);
        copy.close();
        if (!keptAside)
            QFile::remove(aside);
    }
    if (!keptAside)
        keptAside = QFile::rename(path(), aside);
    if (!keptAside) {
        qCWarning(lcBackend).noquote()
            << QStringLiteral("Unreadable %1 could not be kept aside; it is left as it is").arg(path());
        m_disk->readOnly = true;
        return false;
    }
    qCWarning(lcBackend).noquote() << QStringLiteral(
        "Unreadable %1 kept in %2; every unsent insert is sent as an update first")
                                          .arg(path(), aside);
    m_disk->doubtSince = m_doubtSince;
    return true;
}

WriteJournal& writeJournal()
{
    static std::unique_ptr<WriteJournal> journal;
    Store* store = nullptr;
    try {
        store = &localStore();
    } catch (const std::logic_error&) {
        // No store open: marks live as long as the process.
    }
    if (!journal || journal->store() != store || journal->lostItsStore()) {
        journal.reset();
        journal = std::make_unique<WriteJournal>(store ? store->folder() : QString(), store);
    }
    return *journal;
}
