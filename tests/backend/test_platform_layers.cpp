/*
 * Checks the settings that depend on the active flavor: its text form, whether analytics events
 * are passed on, and which backend address is used or refused. It also checks the rotation of the
 * JSON lines analytics file, and runs the built application as a child process to see it refuse an
 * address. The flavor, the analytics layer and TUVANE_BACKEND_URL are state of the whole process,
 * so the tests change them freely and rely on one reset between them.
 */
#include "config/backend_config.h"
#include "config/flavor.h"
#include "platform/analytics.h"
#include "support/fake_platform.h"

#include <QFileInfo>
#include <QProcess>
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
    void theTillDoesNotStartAgainstARefusedAddress();
};

// Qt Test calls this after every test function and every data row, also when a failed check
// returned early, so no override or fake layer leaks into the next one.
void TestPlatformLayers::cleanup()
{
    setActiveFlavor(Flavor::production);
    AnalyticsService::setLayer(nullptr);
    qunsetenv("TUVANE_BACKEND_URL");
}

void TestPlatformLayers::flavorText()
{
    // The leading :: is needed: inside the class the slot of the same name hides the free
    // function.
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
    // The same fake stays installed, so only the flavor can keep the second event and error out of
    // its lists.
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
    // The quote and the newline must be escaped in the file; a raw newline would split this record
    // in two below.
    analytics.recordFatalError("it \"broke\"\n");

    QFile current(analytics.filePath());
    QVERIFY(current.open(QIODevice::ReadOnly));
    QVERIFY(current.size() <= 200);
    // Trimming drops the final newline; otherwise the split would end in an empty element that is
    // no JSON object.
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
    // A refused address is said, never taken over by the built-in one without a word.
    const std::optional<QString> refused = refusedBackendAddress(Flavor::qa);
    QCOMPARE(refused.has_value(), !taken);
    if (refused) {
        QVERIFY2(refused->contains(QUrl(override).host()), qPrintable(*refused));
        QVERIFY2(refused->contains(QLatin1String("refused")), qPrintable(*refused));
    }
    qunsetenv("TUVANE_BACKEND_URL");
    QCOMPARE(refusedBackendAddress(Flavor::qa), std::nullopt);
    QVERIFY(backendBaseUrl(Flavor::production) != backendBaseUrl(Flavor::qa));
    setActiveFlavor(Flavor::qa);
    QCOMPARE(backendBaseUrl(), backendBaseUrl(Flavor::qa));
}

void TestPlatformLayers::theTillDoesNotStartAgainstARefusedAddress()
{
    const QString program = qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/tuvane");
    if (!QFileInfo::exists(program))
        QSKIP("the application is not built here");
    // Declared before the process, so it is destroyed after it and the folder outlives the child.
    QTemporaryDir home;
    QProcess till;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TUVANE_BACKEND_URL"), QStringLiteral("http://api.example.test"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The home and data folders point into the temporary one, keeping the child away from the
    // user's own files.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("LOCALAPPDATA"), home.path());
    till.setProcessEnvironment(environment);
    till.start(program, {});
    QVERIFY(till.waitForStarted());
    if (!till.waitForFinished(60'000)) {
        // QFAIL returns at once, so the child is killed and waited for first.
        till.kill();
        till.waitForFinished();
        QFAIL("the till started against a refused backend address");
    }
    QCOMPARE(till.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(till.readAllStandardError());
    QVERIFY2(said.contains(QLatin1String("The backend address http://api.example.test given in TUVANE_BACKEND_URL is "
                                         "refused: plain http is allowed only for a loopback address")),
        qPrintable(said));
}

QTEST_GUILESS_MAIN(TestPlatformLayers)
#include "test_platform_layers.moc"
