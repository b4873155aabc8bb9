/*
 * Keeps a set of path and guid pairs in a hash and mirrors it to one JSON file. Lookups and
 * changes first go through refresh, which reads the file again when its time or size differs from
 * what was last seen; a change then ends in save, which writes the whole set and notes the new
 * time and size. The hash answers callers, and the file follows it at once or from a queued call.
 * writeJournal hands out the instance that fits the open store.
 */
#include "resources/utils/write_journal.h"

#include "blocs/bloc.h"
#include "resources/utils/backend_log.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <boost/json.hpp>
#include <memory>

namespace json = boost::json;

WriteJournal::WriteJournal(QString folder)
    : m_folder(std::move(folder))
{ }

QString WriteJournal::path() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(fileName());
}

QString WriteJournal::key(const QString& path, const QString& guid)
{
    // A guid never holds a blank, so the pair splits back at the first one.
    return path + QLatin1Char(' ') + guid;
}

bool WriteJournal::isMarked(const QString& path, const QString& guid)
{
    refresh();
    return m_marks.contains(key(path, guid));
}

std::optional<QDateTime> WriteJournal::markedAt(const QString& path, const QString& guid)
{
    refresh();
    const auto found = m_marks.constFind(key(path, guid));
    if (found == m_marks.constEnd())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*found, Qt::UTC);
}

bool WriteJournal::mark(const QString& path, const QString& guid, const QDateTime& at)
{
    refresh();
    if (m_marks.contains(key(path, guid)))
        return true;
    m_marks.insert(key(path, guid), at.toMSecsSinceEpoch());
    return save();
}

bool WriteJournal::clear(const QString& path, const QString& guid)
{
    refresh();
    if (!m_marks.remove(key(path, guid)))
        return true;
    return save();
}

bool WriteJournal::clearLater(const QString& path, const QString& guid)
{
    refresh();
    if (!m_marks.remove(key(path, guid)))
        return true;
    // One queued save writes the whole hash, so it also serves later calls made before it runs.
    if (m_folder.isEmpty() || m_saveQueued)
        return true;
    m_saveQueued = true;
    // The timer may fire after writeJournal has replaced this journal. The weak pointer has then
    // expired with m_life, and the lambda leaves without touching a member.
    QTimer::singleShot(0, [this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired())
            return;
        m_saveQueued = false;
        save();
    });
    return true;
}

int WriteJournal::count()
{
    refresh();
    return int(m_marks.size());
}

void WriteJournal::refresh()
{
    if (m_folder.isEmpty() || m_readOnly)
        return;
    const QFileInfo info(path());
    if (!info.exists()) {
        // A file seen before and now gone takes its marks with it. At -1 the last look found no
        // file, so marks that could not be saved stay in memory.
        if (!m_loaded || m_seenSize >= 0)
            m_marks.clear();
        m_loaded = true;
        m_seenSize = -1;
        return;
    }
    if (m_loaded && info.lastModified() == m_seenModified && info.size() == m_seenSize)
        return;
    m_loaded = true;
    m_marks.clear();
    QFile file(path());
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable)
        bytes = file.readAll();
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
        for (const auto& [guid, at] : guids.get_object()) {
            if (!at.is_int64()) {
                // The break leaves just this path's loop. The flag stays false, so whatever later
                // paths add is dropped with the rest below.
                readable = false;
                break;
            }
            m_marks.insert(key(QString::fromUtf8(path.data(), qsizetype(path.size())),
                               QString::fromUtf8(guid.data(), qsizetype(guid.size()))),
                at.get_int64());
        }
    }
    if (readable) {
        m_seenModified = info.lastModified();
        m_seenSize = info.size();
        return;
    }
    // Kept for whoever looks into it; the marks it held cannot be trusted, so none is taken from it.
    m_marks.clear();
    const QString aside = path() + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (QFile::rename(path(), aside)) {
        qCWarning(lcBackend).noquote() << QStringLiteral("Unreadable %1 moved to %2").arg(path(), aside);
        m_seenSize = -1;
    } else {
        qCWarning(lcBackend).noquote()
            << QStringLiteral("Unreadable %1 could not be moved aside; it is left as it is").arg(path());
        // Nothing here resets this: refresh stops reading and save returns false for the rest of
        // the journal's life, while marks still work in memory.
        m_readOnly = true;
    }
}

bool WriteJournal::save()
{
    if (m_folder.isEmpty())
        return true;
    if (m_readOnly)
        return false;
    json::object document;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        // Undoes key: "sales 12ab" gives the path "sales" and the guid "12ab".
        const qsizetype blank = it.key().indexOf(QLatin1Char(' '));
        json::value& guids = document[it.key().left(blank).toStdString()];
        if (!guids.is_object())
            guids = json::object();
        guids.get_object()[it.key().mid(blank + 1).toStdString()] = it.value();
    }
    const std::string text = json::serialize(document);
    // QSaveFile replaces the target on commit, so a failed write leaves the old file and the noted
    // time and size as they were, and refresh keeps the unsaved marks.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit()) {
        qCWarning(lcBackend).noquote() << QStringLiteral("Cannot write %1: %2").arg(path(), file.errorString());
        return false;
    }
    // Noted after the commit, or the next refresh would take this write for a foreign one and read
    // it back.
    const QFileInfo info(path());
    m_seenModified = info.lastModified();
    m_seenSize = info.size();
    return true;
}

WriteJournal& writeJournal()
{
    static std::unique_ptr<WriteJournal> journal;
    QString folder;
    try {
        folder = localStore().folder();
    } catch (const std::logic_error&) {
        // No store open: marks live as long as the process.
    }
    // Another store folder gives a new journal and destroys the old one, so callers should ask
    // again rather than keep the reference.
    if (!journal || journal->path() != WriteJournal(folder).path())
        journal = std::make_unique<WriteJournal>(folder);
    return *journal;
}
