/*
 * Records named events, screen views and fatal errors, in production only. The static
 * AnalyticsService functions check the flavour and forward to the one shared layer, which is
 * created on first use unless setLayer has supplied another. In JsonLinesAnalytics the three kinds
 * differ only in their JSON key and all meet in append, which builds the line, rotates the file if
 * needed and writes.
 */
#include "platform/analytics.h"

#include "config/flavor.h"
#include "store/store_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAnalytics, "tuvane.analytics")

namespace {

std::shared_ptr<AnalyticsLayer>& layerSlot()
{
    static std::shared_ptr<AnalyticsLayer> layer;
    return layer;
}

AnalyticsLayer& layer()
{
    auto& slot = layerSlot();
    // An empty slot is filled here, so passing null to setLayer brings the default layer back at
    // the next event.
    if (!slot)
        slot = std::make_shared<JsonLinesAnalytics>(storeFolderFromEnvironment());
    return *slot;
}

} // namespace

JsonLinesAnalytics::JsonLinesAnalytics(QString folder, qint64 maxFileBytes)
    : m_folder(std::move(folder))
    , m_maxFileBytes(maxFileBytes)
{ }

QString JsonLinesAnalytics::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("analytics.jsonl"));
}

QString JsonLinesAnalytics::rotatedFilePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("analytics.1.jsonl"));
}

void JsonLinesAnalytics::logEvent(const QString& name)
{
    append(QStringLiteral("event"), name);
}

void JsonLinesAnalytics::recordFatalError(const QString& message)
{
    append(QStringLiteral("fatal_error"), message);
}

void JsonLinesAnalytics::logScreenView(const QString& screenName)
{
    append(QStringLiteral("screen_view"), screenName);
}

void JsonLinesAnalytics::append(const QString& key, const QString& value)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    entry.insert(key, value);
    // Compact JSON escapes line breaks inside values, so an entry stays on one line even for a
    // multi-line error message.
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';

    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcAnalytics).noquote() << "Cannot create the analytics folder" << m_folder;
        return;
    }
    const QFileInfo current(filePath());
    // The new line is counted before it is written: with the default limit of 1048576, a file of
    // 1048500 bytes and a line of 100 rotates. Reaching the limit exactly does not, and a first
    // line longer than the limit is still written whole.
    if (current.exists() && current.size() + line.size() > m_maxFileBytes) {
        // QFile::rename does not overwrite, so the older file has to go first. If the rename
        // fails, the entry is still appended to the current file.
        QFile::remove(rotatedFilePath());
        if (!QFile::rename(filePath(), rotatedFilePath()))
            qCWarning(lcAnalytics).noquote() << "Cannot rotate" << filePath();
    }
    QFile file(filePath());
    // A short write is reported like a failed open; the caller is not told and nothing is retried.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size())
        qCWarning(lcAnalytics).noquote() << "Cannot write analytics to" << filePath() << ":" << file.errorString();
}

void AnalyticsService::logEvent(const QString& name)
{
    // Tested before layer() is called, so outside production no default layer is made and no file
    // is touched.
    if (activeFlavor() != Flavor::production)
        return;
    layer().logEvent(name);
}

void AnalyticsService::recordFatalError(const QString& message)
{
    if (activeFlavor() != Flavor::production)
        return;
    layer().recordFatalError(message);
}

void AnalyticsService::logScreenView(const QString& screenName)
{
    if (activeFlavor() != Flavor::production)
        return;
    layer().logScreenView(screenName);
}

void AnalyticsService::setLayer(std::shared_ptr<AnalyticsLayer> layer)
{
    // The parameter hides the function layer() here, so the slot is assigned directly.
    layerSlot() = std::move(layer);
}
