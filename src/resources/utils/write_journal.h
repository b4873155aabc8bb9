#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// Writes whose outcome is unknown: the request went out and no answer came back (a timeout or a
// connection lost), so the backend may hold the record. Kept per path and guid in
// "unconfirmed_writes.json" in the store folder, written whole through a temporary file, so that
// a restart keeps them: {"<path>": {"<guid>": <marked at, ms since the epoch>}}. An unreadable
// file is moved aside and never written over.
class WriteJournal
{
public:
    // An empty folder keeps the marks in memory only.
    explicit WriteJournal(QString folder);

    static QString fileName() { return QStringLiteral("unconfirmed_writes.json"); }
    QString path() const;

    bool isMarked(const QString& path, const QString& guid);
    // When the write was marked; none when it is not.
    std::optional<QDateTime> markedAt(const QString& path, const QString& guid);
    // Both return false when the file could not be written; the mark is changed in memory anyway.
    // Marking again keeps the first time.
    bool mark(const QString& path, const QString& guid, const QDateTime& at = QDateTime::currentDateTimeUtc());
    bool clear(const QString& path, const QString& guid);
    // Clears the mark for this process at once, and in the file at the start of the next turn of
    // the event loop: after the caller of a write has stored what its answer means. A process that
    // dies in between keeps the mark, which only makes its next write of the guid an update first.
    bool clearLater(const QString& path, const QString& guid);
    int count();

private:
    // Reads the file again when it changed since it was last read or written here.
    void refresh();
    bool save();
    static QString key(const QString& path, const QString& guid);

    QString m_folder;
    QHash<QString, qint64> m_marks; // key -> milliseconds since the epoch, UTC
    bool m_loaded = false;
    // Set when an unreadable file could not be moved aside: it is then left alone.
    bool m_readOnly = false;
    QDateTime m_seenModified;
    qint64 m_seenSize = -1;
    bool m_saveQueued = false;
    // Tells a queued save whether this journal still exists.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The journal of the open local store (in memory only while none is open).
WriteJournal& writeJournal();
