#include "config/backend_config.h"
#include "config/flavor.h"
#include "platform/analytics.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPlatformLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void flavorText();
    void eventsOnlyInProduction();
    void analyticsFileRotates();
    void backendAddress_data();
    void backendAddress();
};

void TestPlatformLayers::cleanup()
{
    setActiveFlavor(Flavor::production);
    AnalyticsService::setLayer(nullptr);
    qunsetenv("TUVANE_BACKEND_URL");
}

void TestPlatformLayers::flavorText()
{
    QCOMPARE(::flavorText(Flavor::production), QStringLiteral("Flavor.production"));
    QCOMPARE(::flavorText(Flavor::qa), QStringLiteral("Flavor.qa"));
}

void TestPlatformLayers::eventsOnlyInProduction()
{
    auto fake = std::make_shared<FakeAnalytics>();
    AnalyticsService::setLayer(fake);
    setActiveFlavor(Flavor::production);
    AnalyticsService::logEvent("brand_created");
    AnalyticsService::recordFatalError("boom");
    setActiveFlavor(Flavor::qa);
    AnalyticsService::logEvent("brand_updated");
    AnalyticsService::recordFatalError("bang");
    QCOMPARE(fake->events, QStringList({"brand_created"}));
    QCOMPARE(fake->fatalErrors, QStringList({"boom"}));
}

void TestPlatformLayers::analyticsFileRotates()
{
    QTemporaryDir dir;
    JsonLinesAnalytics analytics(dir.filePath("store"), 200);
    for (int i = 0; i < 6; ++i)
        analytics.logEvent(QStringLiteral("event_%1").arg(i));
    analytics.recordFatalError("it \"broke\"\n");

    QFile current(analytics.filePath());
    QVERIFY(current.open(QIODevice::ReadOnly));
    QVERIFY(current.size() <= 200);
    const QList<QByteArray> lines = current.readAll().trimmed().split('\n');
    QVERIFY(QFile::exists(analytics.rotatedFilePath()));
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(last.value("fatal_error").toString(), QStringLiteral("it \"broke\"\n"));
    QVERIFY(!last.value("time").toString().isEmpty());
    for (const QByteArray& line : lines)
        QVERIFY(QJsonDocument::fromJson(line).isObject());
}

void TestPlatformLayers::backendAddress_data()
{
    QTest::addColumn<QString>("override");
    QTest::addColumn<bool>("taken");
    QTest::newRow("loopback http") << "http://127.0.0.1:5000/" << true;
    QTest::newRow("localhost http") << "http://localhost:8080" << true;
    QTest::newRow("https anywhere") << "https://api.example.test" << true;
    QTest::newRow("plain http elsewhere") << "http://api.example.test" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
}

void TestPlatformLayers::backendAddress()
{
    QFETCH(QString, override);
    QFETCH(bool, taken);
    qputenv("TUVANE_BACKEND_URL", override.toUtf8());
    const QString base = backendBaseUrl(Flavor::qa);
    if (taken) {
        QCOMPARE(base, override.endsWith('/') ? override.chopped(1) : override);
    } else {
        QVERIFY(base.startsWith("https://"));
        QCOMPARE(base, backendBaseUrl(Flavor::qa));
    }
    qunsetenv("TUVANE_BACKEND_URL");
    QVERIFY(backendBaseUrl(Flavor::production) != backendBaseUrl(Flavor::qa));
    setActiveFlavor(Flavor::qa);
    QCOMPARE(backendBaseUrl(), backendBaseUrl(Flavor::qa));
}

QTEST_GUILESS_MAIN(TestPlatformLayers)
#include "test_platform_layers.moc"
