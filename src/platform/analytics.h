#pragma once

#include <QString>
#include <memory>

// Where analytics events and crash reports go. The cloud project is out of reach here, so the
// real layer keeps them in a local JSON-lines file.
class AnalyticsLayer
{
public:
    virtual ~AnalyticsLayer() = default;
    virtual void logEvent(const QString& name) = 0;
    virtual void recordFatalError(const QString& message) = 0;
    // A root route that came to the top of the navigation stack.
    virtual void logScreenView(const QString& screenName) { logEvent(QStringLiteral("screen_view ") + screenName); }
};

// One JSON object per line in "analytics.jsonl" of the folder; at 1 MB the file moves to
// "analytics.1.jsonl" (replacing the older one) and a new one starts.
class JsonLinesAnalytics : public AnalyticsLayer
{
public:
    explicit JsonLinesAnalytics(QString folder, qint64 maxFileBytes = 1024 * 1024);
    void logEvent(const QString& name) override;
    void recordFatalError(const QString& message) override;
    void logScreenView(const QString& screenName) override;

    QString filePath() const;
    QString rotatedFilePath() const;

private:
    void append(const QString& key, const QString& value);

    QString m_folder;
    qint64 m_maxFileBytes;
};

// Events carry only a name and are sent only in the production flavour; nobody waits for them.
class AnalyticsService
{
public:
    static void logEvent(const QString& name);
    // The crash-reporting hook: a framework error recorded as fatal (production only).
    static void recordFatalError(const QString& message);
    // A screen view under the route's name (production only).
    static void logScreenView(const QString& screenName);

    // Replaces the layer; by default a JsonLinesAnalytics in the store folder, made on first use.
    static void setLayer(std::shared_ptr<AnalyticsLayer> layer);
};
