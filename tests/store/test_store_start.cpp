/*
 * Checks where the store folder is placed and what opening a set of boxes does with a new folder,
 * with one unreadable box, and when recovery cannot move the files away. The path cases are a
 * table of rows fed to one comparison and touch no disk. The recovery tests share a sequence: open
 * the boxes so that their files exist, close the store, append a bad record to one file, reopen,
 * then await the opening with recovery. The closing matters, since the bad bytes are written
 * behind the store's back and are met only when the box is next opened.
 */
#include "store/box.h"
#include "store/box_set.h"
#include "store/frame.h"
#include "store/store_folder.h"
#include "support/temp_store.h"

#include <QDir>
#include <QtTest>

class TestStoreStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storeFolder_data();
    void storeFolder();
    void newFolderStartsEmpty();
    void oneBadBoxMovesEveryBoxAside();
    void secondFailureIsReported();

private:
    static void corrupt(TempStore& temp, const QString& boxName);
};

using OptionalText = std::optional<QString>;
// QTest keeps each cell of a data table in a QVariant, so both types must be declared before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(PathStyle)

void TestStoreStart::storeFolder_data()
{
    QTest::addColumn<OptionalText>("localAppData");
    QTest::addColumn<OptionalText>("appData");
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("expected");
    const OptionalText none;
    QTest::newRow("LOCALAPPDATA wins") << OptionalText(R"(C:\Users\till\AppData\Local)")
                                       << OptionalText(R"(C:\Users\till\AppData\Roaming)") << PathStyle::Windows
                                       << QStringLiteral(R"(C:\Users\till\AppData\Local\TuvanePOS)");
    QTest::newRow("APPDATA only") << none << OptionalText(R"(C:\Roaming)") << PathStyle::Windows
                                  << QStringLiteral(R"(C:\Roaming\TuvanePOS)");
    QTest::newRow("neither") << none << none << PathStyle::Windows << QStringLiteral(R"(.\TuvanePOS)");
    QTest::newRow("joined as is") << OptionalText(R"(D:\data\)") << none << PathStyle::Windows
                                  << QStringLiteral(R"(D:\data\\TuvanePOS)");
    // The optional holds a value here, an empty string, so testing has_value() alone would not
    // fall through to APPDATA.
    QTest::newRow("empty counts as unset") << OptionalText(QString()) << OptionalText(R"(C:\Roaming)")
                                           << PathStyle::Windows << QStringLiteral(R"(C:\Roaming\TuvanePOS)");
    QTest::newRow("posix") << OptionalText("/home/till/.local/share") << none << PathStyle::Posix
                           << QStringLiteral("/home/till/.local/share/TuvanePOS");
    QTest::newRow("posix trailing slash")
        << OptionalText("/srv/") << none << PathStyle::Posix << QStringLiteral("/srv/TuvanePOS");
    QTest::newRow("posix neither") << none << none << PathStyle::Posix << QStringLiteral("./TuvanePOS");
}

void TestStoreStart::storeFolder()
{
    QFETCH(OptionalText, localAppData);
    QFETCH(OptionalText, appData);
    QFETCH(PathStyle, style);
    QFETCH(QString, expected);
    QCOMPARE(storeFolderPath(localAppData, appData, style), expected);
}

static const QStringList boxNames {QStringLiteral("itemBox"), QStringLiteral("otherBox"), QStringLiteral("valueBox")};

void TestStoreStart::newFolderStartsEmpty()
{
    // Declared before the store, so it is destroyed after it: the folder is removed only once the
    // store has gone.
    QTemporaryDir dir;
    // Neither a nor b exists yet, so opening has to make the parent folders too.
    const QString folder = dir.filePath(QStringLiteral("a/b/TuvanePOS"));
    auto store = Store::open(folder, testRegistry());
    await(openBoxes(*store, boxNames));
    for (const QString& name : boxNames)
        QVERIFY(store->box(name)->isEmpty());
    QVERIFY(QDir(folder).exists());
}

void TestStoreStart::corrupt(TempStore& temp, const QString& boxName)
{
    // A whole frame whose record the adapter rejects.
    BinaryWriter value;
    value.writeByte(TestItemAdapter::id + 32);
    value.writeByte(1);
    value.writeByte(0);
    value.writeBool(true);
    QByteArray frame;
    // The frame is built by the store's own code, so the failure comes from decoding the record. A
    // frame with a bad checksum would not do: the box drops it and still opens.
    Frame::append(frame, BoxKey(9), value.bytes().constData(), value.size());
    QFile file(temp.filePath(boxName));
    // Append keeps the frames already there. A failed check returns from this helper only, not
    // from the calling test. The file is closed on return, which writes out the buffered bytes
    // before the caller reopens the store.
    QVERIFY(file.open(QIODevice::Append));
    file.write(frame);
}

void TestStoreStart::oneBadBoxMovesEveryBoxAside()
{
    TempStore temp;
    await(openBoxes(temp.store(), boxNames));
    // The first add to a new box takes key 0, which the end of the test reads back.
    temp.store().box(QStringLiteral("itemBox"))->add(makeItem(QStringLiteral("unsent sale")));
    temp.store().box(QStringLiteral("otherBox"))->add(makeItem(QStringLiteral("other")));
    temp.close();
    corrupt(temp, QStringLiteral("otherBox"));

    temp.reopen();
    // Expected messages must be registered before the call that logs them, and the test fails if
    // one never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Box otherBox failed to open"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Initialising the local store failed:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attempting recovery"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("moved to"));
    await(openBoxesWithRecovery(temp.store(), boxNames));
    for (const QString& name : boxNames)
        QVERIFY(temp.store().box(name)->isEmpty());

    // Nothing was deleted: every box file sits in one dated recovery folder.
    const QDir recovery(QDir(temp.folder()).filePath(QStringLiteral("recovery")));
    const QStringList moves = recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(moves.size(), 1);
    const QDir moved(recovery.filePath(moves.first()));
    QVERIFY(moved.exists(QStringLiteral("itembox.box")));
    QVERIFY(moved.exists(QStringLiteral("otherbox.box")));

    // The unsent sale can still be read from the moved file.
    TempStore reader;
    // Closed so that the copy is in place before the store looks for it. QFile::copy does not
    // overwrite, and this store has never opened itemBox.
    reader.close();
    QFile::copy(moved.filePath(QStringLiteral("itembox.box")), reader.filePath(QStringLiteral("itemBox")));
    reader.reopen();
    QCOMPARE(reader.open(QStringLiteral("itemBox"))->getAs<TestItem>(BoxKey(0))->name, QStringLiteral("unsent sale"));
}

void TestStoreStart::secondFailureIsReported()
{
    TempStore temp;
    await(openBoxes(temp.store(), boxNames));
    temp.close();
    corrupt(temp, QStringLiteral("itemBox"));
    // With no way to make the recovery folder, the files stay and the second opening fails too.
    QFile blocker(QDir(temp.folder()).filePath(QStringLiteral("recovery")));
    // A plain file now holds the name, so a folder of that name cannot be made.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    temp.reopen();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed again after recovery"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to clear box"));
    QVERIFY_THROWS_EXCEPTION(StoreError, await(openBoxesWithRecovery(temp.store(), boxNames)));
    QVERIFY(QFile::exists(temp.filePath(QStringLiteral("itemBox"))));
}

QTEST_GUILESS_MAIN(TestStoreStart)
#include "test_store_start.moc"
