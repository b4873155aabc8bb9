/*
 * Runs the desktop update path piece by piece: comparing versions, reading release metadata,
 * downloading an installer, checking its signature and starting it. It also covers the release
 * address setting and the initials made from a user's name. Tests that need a server create their
 * own backend, publish a file or set a fault on it, and only then await the call, so no answers
 * carry over between them. Refusals are expected as exceptions, while "no update" is an empty
 * optional. The release address test changes the process environment, which outlives a test, and
 * therefore clears its variable again.
 */
#include "backend/desktop_updates/update_check.h"
#include "config/publisher_config.h"
#include "platform/installer_signature.h"
#include "rules/initials.h"
#include "support/backend_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace json = boost::json;

// Lets the optional name travel through QVariant, as the column type in initials_data and the
// QFETCH in initials need.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds metadata with one entry per platform. The values go in unchecked, so a test can pass a
// file name such as "../setup.exe" and see what the reader makes of it.
json::object releaseOf(const QString& version, const QString& url, const QString& fileName)
{
    json::object windows;
    windows["version"] = version.toStdString();
    windows["url"] = url.toStdString();
    windows["fileName"] = fileName.toStdString();
    json::object metadata;
    metadata["windows"] = std::move(windows);
    // Higher than every Windows version the tests pass in. Reading the wrong platform's entry
    // would offer an update in the rows that expect none.
    metadata["macos"] = json::object {{"version", "9.9.9"}};
    return metadata;
}

// Stands in for the platform's signature check: the test sets the verdict and reads back what was
// asked. The defaults, supported but not valid, make runInstaller refuse until a test changes
// them.
class FakeSignatureCheck : public InstallerSignatureCheck
{
public:
    bool supported = true;
    bool valid = false;
    // Mutable because verify() is const. The list grows by one entry per call, so comparing it
    // whole also shows how often the check was made.
    mutable QStringList checkedFiles;
    mutable QString askedPublisher;

    bool isSupported() const override { return supported; }
    InstallerSignature verify(const QString& filePath, const QString& expectedPublisher) const override
    {
        checkedFiles << filePath;
        askedPublisher = expectedPublisher;
        InstallerSignature result;
        result.valid = valid;
        if (!valid)
            result.error = QStringLiteral("signed by someone else");
        return result;
    }
};

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row.
// Renaming one without the other breaks the pair. A failed check macro returns from the slot, so
// the lines after it do not run for that row.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    // The expected results are relative to kAppVersion and fit 1.83.1, so rows may need changing
    // when that constant does. Parts are compared as numbers from the left. When all shared parts
    // are equal, the version with more parts is the newer one.
    void versionComparison_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected"); // newer, notNewer or malformed

        QTest::newRow("equal") << "1.83.1"
                               << "notNewer";
        QTest::newRow("patch up") << "1.83.2"
                                  << "newer";
        QTest::newRow("minor up, fewer parts") << "1.84"
                                               << "newer";
        QTest::newRow("major only") << "2"
                                    << "newer";
        // Both shared parts are equal and the app's version has a third, so the shorter one is not
        // newer, although 1.84 above is, by its second part.
        QTest::newRow("fewer parts, equal so far") << "1.83"
                                                   << "notNewer";
        QTest::newRow("extra part") << "1.83.1.1"
                                    << "newer";
        QTest::newRow("extra zero part") << "1.83.1.0"
                                         << "newer";
        QTest::newRow("extra zero parts") << "1.83.1.0.0"
                                          << "newer";
        QTest::newRow("fewer parts, zero") << "1.83.0"
                                           << "notNewer";
        QTest::newRow("two digits after one") << "1.100"
                                              << "newer";
        // As text "9" sorts after "83"; as numbers 9 is below 83, so this is an older version.
        QTest::newRow("numeric not textual") << "1.9.0"
                                             << "notNewer";
        // 01 reads as 1, which makes all three parts equal to the app's.
        QTest::newRow("leading zero") << "1.83.01"
                                      << "notNewer";
        QTest::newRow("older major") << "0.99.99"
                                     << "notNewer";
        QTest::newRow("hyphen suffix") << "1.84.0-beta"
                                       << "malformed";
        QTest::newRow("empty") << ""
                               << "malformed";
        QTest::newRow("empty part") << "1..2"
                                    << "malformed";
        QTest::newRow("trailing dot") << "1.84."
                                      << "malformed";
        // Common number parsers accept a leading sign or blank, so this row and the next hold only
        // if the parts are checked to be digits.
        QTest::newRow("plus sign") << "+2"
                                   << "malformed";
        QTest::newRow("blank") << " 1.84"
                               << "malformed";
        // The second part has twenty digits and is above the largest unsigned 64-bit value, about
        // 1.8e19. It has to be refused, not wrapped or cut to some smaller number.
        QTest::newRow("huge part") << "1.99999999999999999999"
                                   << "malformed";
    }

    void versionComparison()
    {
        QFETCH(QString, version);
        QFETCH(QString, expected);
        // Malformed text must throw. A plain false would look the same as "no newer release" and
        // hide broken metadata.
        if (expected == "malformed") {
            QVERIFY_THROWS_EXCEPTION(UpdateCheckError, update_check_detail::isNewer(version, kAppVersion));
            return;
        }
        QCOMPARE(update_check_detail::isNewer(version, kAppVersion), expected == "newer");
    }

    // Both slash and backslash separate components, whatever system the test runs on. A name with
    // nothing usable after the last separator is refused, not replaced by a default.
    void installerFileNameKeepsTheLastComponent_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept"); // empty: refused

        QTest::newRow("plain") << "TuvaneSetup-1.84.0.exe"
                               << "TuvaneSetup-1.84.0.exe";
        QTest::newRow("parent") << "../../evil.exe"
                                << "evil.exe";
        QTest::newRow("absolute") << "/usr/bin/evil"
                                  << "evil";
        QTest::newRow("windows path") << "C:\\Windows\\System32\\evil.exe"
                                      << "evil.exe";
        QTest::newRow("only dots") << ".."
                                   << "";
        QTest::newRow("trailing slash") << "setup/"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
        // There is no separator here, yet on Windows "C:" selects a drive, so the colon alone is
        // reason to refuse the name.
        QTest::newRow("drive colon") << "C:evil.exe"
                                     << "";
    }

    void installerFileNameKeepsTheLastComponent()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        if (kept.isEmpty())
            QVERIFY_THROWS_EXCEPTION(UpdateCheckError, update_check_detail::installerFileName(given));
        else
            QCOMPARE(update_check_detail::installerFileName(given), kept);
    }

    void metadataNamesOnlyANewerRelease_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("same") << "1.83.1" << false;
        QTest::newRow("newer") << "1.84.0" << true;
        QTest::newRow("older") << "1.9.9" << false;
        // The same rule as in versionComparison, seen through the whole request: a fourth part
        // makes the release an offer.
        QTest::newRow("a build of the same") << "1.83.1.0" << true;
        QTest::newRow("shorter, equal so far") << "1.83" << false;
    }

    void metadataNamesOnlyANewerRelease()
    {
        QFETCH(QString, version);
        QFETCH(bool, offered);
        BackendFixture fixture;
        fixture->setReleaseMetadata(releaseOf(version, "https://downloads.example/setup.exe", "../setup.exe"));
        const auto metadata = awaitTask(getUpdateMetadataIfAvailable(fixture->baseUrl() + "/releases/metadata.json"));
        QCOMPARE(metadata.has_value(), offered);
        // Without an offer the optional is empty and must not be dereferenced.
        if (offered) {
            // Exactly version, url and fileName come back, the last one already cut from
            // "../setup.exe" to its final component.
            QCOMPARE(metadata->size(), size_t(3));
            QCOMPARE(metadata->at("version"), version);
            QCOMPARE(metadata->at("url"), QString("https://downloads.example/setup.exe"));
            QCOMPARE(metadata->at("fileName"), QString("setup.exe"));
        }
    }

    // Three answers mean "no update" without an error: 404, metadata lacking a Windows entry, and
    // 503. The order matters, since the 404 is only seen before anything is published.
    void metadataWithoutAnswerOrWindowsIsNoUpdate()
    {
        BackendFixture fixture;
        const QString address = fixture->baseUrl() + "/releases/metadata.json";
        // Nothing published: 404.
        QVERIFY(!awaitTask(getUpdateMetadataIfAvailable(address)));
        fixture->setReleaseMetadata(json::object {{"linux", json::object {{"version", "9"}}}});
        QVERIFY(!awaitTask(getUpdateMetadataIfAvailable(address)));
        fixture->setFault("/releases/metadata.json", DevBackend::statusFault(503));
        QVERIFY(!awaitTask(getUpdateMetadataIfAvailable(address)));
    }

    // Unlike a missing Windows entry, an entry that is present but wrong is an error. Each body
    // breaks one thing, from the JSON itself down to a file name with no last component.
    void unreadableMetadataFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("array") << QByteArray("[1]");
        QTest::newRow("windows not object") << QByteArray(R"({"windows": "1.84"})");
        QTest::newRow("version not text") << QByteArray(R"({"windows": {"version": 2, "url": "u", "fileName": "f"}})");
        QTest::newRow("version suffix") << QByteArray(
            R"({"windows": {"version": "1.84-rc1", "url": "u", "fileName": "f"}})");
        QTest::newRow("url missing") << QByteArray(R"({"windows": {"version": "1.84", "fileName": "f"}})");
        QTest::newRow("file name is a folder")
            << QByteArray(R"({"windows": {"version": "1.84", "url": "u", "fileName": "../"}})");
    }

    void unreadableMetadataFails()
    {
        QFETCH(QByteArray, body);
        BackendFixture fixture;
        // A status fault answers the given body with that status.
        fixture->setFault("/releases/metadata.json", DevBackend::statusFault(200, body));
        QVERIFY_THROWS_EXCEPTION(
            UpdateCheckError, awaitTask(getUpdateMetadataIfAvailable(fixture->baseUrl() + "/releases/metadata.json")));
    }

    // No answer at all throws, in contrast to an answer with an error status. The test relies on
    // nothing listening on port 1 of the local machine, and accepts any standard exception.
    void unreachableServerFails()
    {
        QVERIFY_THROWS_EXCEPTION(
            std::exception, awaitTask(getUpdateMetadataIfAvailable("http://127.0.0.1:1/releases/metadata.json")));
    }

    void downloadSavesWithProgress()
    {
        BackendFixture fixture;
        const QByteArray bytes(300 * 1024, 'x');
        const QString url = fixture->addReleaseFile("TuvaneSetup.exe", bytes);
        QList<double> progress;
        // The given name climbs two folders up, but the file must still land under the updater's
        // folder in the temporary directory, with only its last component as its name.
        const QString path = awaitTask(downloadInstallerWithProgressCallback(
            "../../TuvaneSetup.exe", [&](double fraction) { progress << fraction; }, url));
        QCOMPARE(QFileInfo(path).fileName(), QString("TuvaneSetup.exe"));
        QVERIFY(QFileInfo(path).absolutePath().startsWith(QDir::tempPath() + "/tuvane_updater"));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QVERIFY(!progress.isEmpty());
        // Equal neighbours pass; only a fraction that goes backwards fails. The last report must
        // be exactly 1.0.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(progress.last(), 1.0);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    void downloadWithoutLengthNeverReportsProgress()
    {
        BackendFixture fixture;
        const QByteArray bytes(64 * 1024, 'y');
        // The last argument withholds the length. With no total there is no fraction to report, so
        // the callback stays silent while the file still arrives whole.
        const QString url = fixture->addReleaseFile("setup.exe", bytes, false);
        int reports = 0;
        const QString path = awaitTask(downloadInstallerWithProgressCallback(
            "setup.exe", [&](double) { ++reports; }, url));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QCOMPARE(reports, 0);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    void eachDownloadGetsItsOwnFolder()
    {
        BackendFixture fixture;
        const QString url = fixture->addReleaseFile("setup.exe", "abc");
        // An empty callback is allowed when nobody wants progress. The same name is downloaded
        // twice, so a shared folder would let the second file replace the first.
        const QString first = awaitTask(downloadInstallerWithProgressCallback("setup.exe", {}, url));
        const QString second = awaitTask(downloadInstallerWithProgressCallback("setup.exe", {}, url));
        QVERIFY(QFileInfo(first).absolutePath() != QFileInfo(second).absolutePath());
        QDir(QFileInfo(first).absolutePath()).removeRecursively();
        QDir(QFileInfo(second).absolutePath()).removeRecursively();
    }

    void downloadOf404Fails()
    {
        BackendFixture fixture;
        const QString url = fixture->baseUrl() + "/releases/files/missing.exe";
        // Caught by hand, because the message and address are compared as well as the type.
        try {
            awaitTask(downloadInstallerWithProgressCallback("missing.exe", {}, url));
            QFAIL("no error");
        } catch (const UpdateHttpError& e) {
            QCOMPARE(e.message(), QString("Failed to download: 404 Not Found"));
            QCOMPARE(e.uri(), QUrl(url));
        }
    }

    void droppedDownloadFails()
    {
        BackendFixture fixture;
        const QString url = fixture->addReleaseFile("setup.exe", "abc");
        fixture->setFault("/releases/files/setup.exe", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        try {
            awaitTask(downloadInstallerWithProgressCallback("setup.exe", {}, url));
            QFAIL("no error");
        } catch (const UpdateHttpError& e) {
            // Only the prefix is compared; what follows it depends on the error that the dropped
            // connection produced.
            QVERIFY2(e.message().startsWith("Download failed: "), qPrintable(e.message()));
        }
    }

    void insecureInstallerAddressesAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain http") << "http://downloads.example/setup.exe";
        QTest::newRow("file") << "file:///tmp/setup.exe";
        QTest::newRow("ftp") << "ftp://downloads.example/setup.exe";
        // Without a scheme the address is relative, and it is refused like the wrong schemes.
        QTest::newRow("no scheme") << "setup.exe";
    }

    void insecureInstallerAddressesAreRefused()
    {
        QFETCH(QString, url);
        try {
            awaitTask(downloadInstallerWithProgressCallback("setup.exe", {}, url));
            QFAIL("no error");
        } catch (const UpdateHttpError& e) {
            QVERIFY2(e.message().contains("only https"), qPrintable(e.message()));
        }
    }

    // Walks one installer through three cases: signature invalid, checking unsupported, and both
    // in order. Only the last may start it.
    void installerStartsOnlyWhenSigned()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran");
        const QString installer = dir.filePath("setup.sh");
        QFile script(installer);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script's only effect is to create the marker file, so the marker's existence tells
        // whether it ran.
        script.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
        // Closing writes the buffered text out. It also matters for the run, as Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

        FakeSignatureCheck check;
        int ended = 0;
        QVERIFY_THROWS_EXCEPTION(InstallerError, awaitTask(runInstaller(installer, check, [&] { ++ended; })));
        QCOMPARE(check.checkedFiles, QStringList {installer});
        // The publisher asked for must be the configured one; a valid signature by anybody else is
        // not enough.
        QCOMPARE(check.askedPublisher, installerPublisher());
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(ended, 0);

        // The verdict is now valid but the system cannot check signatures, which must still
        // refuse.
        check.supported = false;
        check.valid = true;
        QVERIFY_THROWS_EXCEPTION(InstallerError, awaitTask(runInstaller(installer, check, [&] { ++ended; })));
        QVERIFY(!QFile::exists(marker));

        check.supported = true;
        awaitTask(runInstaller(installer, check, [&] { ++ended; }));
        // Looked at without waiting, so the awaited task may not finish before the script has done
        // its work.
        QVERIFY(QFile::exists(marker));
        // The counter runs through all three cases, so 1 also proves that the second refusal did
        // not call back.
        QCOMPARE(ended, 1);
    }

    // On Windows the body is empty and the test passes. Elsewhere runInstaller is called with its
    // default check, which must refuse.
    void thisSystemCannotInstall()
    {
#ifndef Q_OS_WIN
        QVERIFY(!canInstallUpdates());
        QVERIFY_THROWS_EXCEPTION(InstallerError, awaitTask(runInstaller("/bin/true")));
#endif
    }

    void releaseAddressIsASetting()
    {
        // Cleared first, as the environment the tests are started in may already set it.
        qunsetenv("TUVANE_RELEASE_URL");
        QCOMPARE(releaseBaseUrl(Flavor::production), QString("https://releases.tuvane.app"));
        qputenv("TUVANE_RELEASE_URL", "http://127.0.0.1:4567/");
        // Plain http is accepted for the local machine, and the trailing slash is dropped so that
        // a path can be appended.
        QCOMPARE(releaseBaseUrl(Flavor::production), QString("http://127.0.0.1:4567"));
        qputenv("TUVANE_RELEASE_URL", "http://releases.example");
        // Plain http to another host is not accepted: the setting is ignored and the built-in
        // address used.
        QCOMPARE(releaseBaseUrl(Flavor::production), QString("https://releases.tuvane.app"));
        qunsetenv("TUVANE_RELEASE_URL");
        QVERIFY(releaseMetadataUrl().endsWith("/releases/metadata.json"));
        QCOMPARE(supportEmailUri().toString(), QString("mailto:support@tuvane.app?subject=Tuvane Support:"));
    }

    // Words are split at blanks, empty pieces are dropped, and the first character of the first
    // two words is put in upper case. "  john   smith  jr " gives J and S; the third word is left
    // out.
    void initials_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("unset") << std::optional<QString>() << "";
        QTest::newRow("blanks only") << std::optional<QString>("   ") << "";
        QTest::newRow("three words, extra blanks") << std::optional<QString>("  john   smith  jr ") << "JS";
        QTest::newRow("one word") << std::optional<QString>("madonna") << "M";
        QTest::newRow("accented") << std::optional<QString>("élan vital") << "ÉV";
        // The letter and its accent are two code points but one visible character, so both must be
        // kept.
        QTest::newRow("combining mark") << std::optional<QString>(QString("e\u0301lan vital")) << QString("E\u0301V");
        // The emoji takes two UTF-16 units. Taking only the first QChar would leave half a
        // character.
        QTest::newRow("emoji") << std::optional<QString>(QString::fromUtf8("\xF0\x9F\x98\x80 smile"))
                               << QString::fromUtf8("\xF0\x9F\x98\x80S");
        // The tab stays inside the word, so this is one word with one initial.
        QTest::newRow("tab is not a separator") << std::optional<QString>("ann\tlee") << "A";
    }

    void initials()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, initials);
        QCOMPARE(getInitials(name), initials);
    }
};

// Needs only a QCoreApplication, whose event loop serves the awaited tasks; no display is
// required.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
