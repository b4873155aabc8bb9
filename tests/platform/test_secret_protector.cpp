/*
 * Exercises a key-file secret protector end to end: what protect returns must come back through
 * unprotect with the same key, and must come back as nullopt with any of the wrong inputs tried
 * here. Each test works in its own temporary folder, so no key passes from one test to the next.
 * The key lives in a file that appears on the first protect, which is why tests that need a key
 * call protect first. Failure has two shapes: unprotect answers nullopt, while protect throws when
 * the key file cannot be used.
 */
#include "platform/secret_protector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSecretProtector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void freshNonceEveryTime();
    void keyFileIsPrivate();
    void otherKeyOrDamageCannotUnprotect();
    void unreadableKeyFileIsNeverReplaced();
};

void TestSecretProtector::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("pin") << QStringLiteral("1234");
    QTest::newRow("password") << QStringLiteral("correct horse battery staple");
    QTest::newRow("unicode") << QStringLiteral("pässwörd 🔑");
    QTest::newRow("empty") << QString();
}

void TestSecretProtector::roundTrip()
{
    QFETCH(QString, plain);
    QTemporaryDir dir;
    KeyFileSecretProtector protector(dir.filePath(QStringLiteral("keys")));
    const QString stored = protector.protect(plain);
    QVERIFY(SecretProtector::isProtected(stored));
    // Every string contains the empty string, so the empty case has to be let off the check for
    // leaked plain text.
    QVERIFY(plain.isEmpty() || !stored.contains(plain));
    QCOMPARE(protector.unprotect(stored), std::optional<QString>(plain));
    // A second protector over the same key folder (the next start of the till) reads it too.
    QCOMPARE(
        KeyFileSecretProtector(dir.filePath(QStringLiteral("keys"))).unprotect(stored), std::optional<QString>(plain));
}

void TestSecretProtector::freshNonceEveryTime()
{
    QTemporaryDir dir;
    KeyFileSecretProtector protector(dir.path());
    // Same text and same key, yet the stored forms differ, so equal secrets cannot be matched by
    // comparing what is stored.
    QVERIFY(protector.protect(QStringLiteral("1234")) != protector.protect(QStringLiteral("1234")));
}

void TestSecretProtector::keyFileIsPrivate()
{
    QTemporaryDir dir;
    // Two levels that do not exist yet: protect has to create the whole path.
    const QString folder = dir.filePath(QStringLiteral("data/keys"));
    KeyFileSecretProtector protector(folder);
    protector.protect(QStringLiteral("x"));
    // Read and write for the owner, nothing for the group or others.
    const auto keyPermissions = QFile::permissions(protector.keyFilePath());
    QVERIFY(keyPermissions.testFlag(QFileDevice::ReadOwner) && keyPermissions.testFlag(QFileDevice::WriteOwner));
    // The low byte of Qt's permission flags holds the group and other bits; the owner bits lie
    // above it.
    QCOMPARE(int(keyPermissions & 0x00FF), 0);
    const auto folderPermissions = QFile::permissions(folder);
    QVERIFY(!(folderPermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)));
    QCOMPARE(QFileInfo(protector.keyFilePath()).size(), 32);
}

void TestSecretProtector::otherKeyOrDamageCannotUnprotect()
{
    QTemporaryDir dir;
    KeyFileSecretProtector mine(dir.filePath(QStringLiteral("a")));
    KeyFileSecretProtector theirs(dir.filePath(QStringLiteral("b")));
    // Gives the second folder a key of its own. Otherwise the nullopt below could come from a
    // missing key instead of a wrong one.
    theirs.protect(QStringLiteral("make their key"));
    const QString stored = mine.protect(QStringLiteral("9876"));
    QCOMPARE(theirs.unprotect(stored), std::nullopt);

    QString tampered = stored;
    // Third from the end lies ahead of any base64 padding, which takes two characters at most. An
    // 'A' becomes 'B' and anything else becomes 'A', so the text does change.
    tampered[tampered.size() - 3]
        = tampered[tampered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QCOMPARE(mine.unprotect(tampered), std::nullopt);
    // The marker is right here, so the refusal has to come from the body behind it.
    QCOMPARE(mine.unprotect(SecretProtector::marker + QStringLiteral("not base64!")), std::nullopt);
    QCOMPARE(mine.unprotect(QStringLiteral("9876")), std::nullopt); // plain text is not protected

    // With the key gone, nothing can be turned back, and nothing crashes.
    QFile::remove(mine.keyFilePath());
    // A new protector has to go to the folder for its key, whatever the old one may still hold in
    // memory.
    QCOMPARE(KeyFileSecretProtector(dir.filePath(QStringLiteral("a"))).unprotect(stored), std::nullopt);
}

void TestSecretProtector::unreadableKeyFileIsNeverReplaced()
{
    QTemporaryDir dir;
    KeyFileSecretProtector protector(dir.path());
    QFile file(protector.keyFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Five bytes where a key takes 32. Overwriting such a file with a new key would make every
    // secret stored under the old one unreadable, so protect must throw and leave the size at 5.
    file.write("short");
    file.close();
    QVERIFY_THROWS_EXCEPTION(SecretError, protector.protect(QStringLiteral("1234")));
    QCOMPARE(QFileInfo(protector.keyFilePath()).size(), 5);
}

QTEST_GUILESS_MAIN(TestSecretProtector)
#include "test_secret_protector.moc"
