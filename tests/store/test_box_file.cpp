#include "store/box.h"
#include "store/file_sync.h"
#include "store/frame.h"
#include "store/store_error.h"
#include "support/temp_store.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>
#include <new>
#include <zlib.h>

class TestBoxFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tornLastFrameAtEveryOffset();
    void flippedByteInMiddleFrame();
    void untrustedLengthCutsTheRest();
    void unreadableRecordFailsTheOpening();
    void crashDuringCompaction();
    void openingRewritesOffTheEventLoop_data();
    void openingRewritesOffTheEventLoop();
    void damageKeptWhenTheRewriteFails_data();
    void damageKeptWhenTheRewriteFails();
    void tornTailCutOrOpeningFails_data();
    void tornTailCutOrOpeningFails();
    void intactScanAgreesWithCarefulScan_data();
    void intactScanAgreesWithCarefulScan();
    void hostileFrameFailsTheOpening_data();
    void hostileFrameFailsTheOpening();
    void secondProcessCannotOpen();
    void leftLockFileIsTakenOver_data();
    void leftLockFileIsTakenOver();
    void boxDump();
    void checksumsAreZlibs();
    void checksumsAreZlibsAtEveryLength();

private:
    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QStringList sideFiles(const QString& folder);
    static QString writeThreeItems(TempStore& temp);
};

QByteArray TestBoxFile::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void TestBoxFile::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Items 0, 1 and 2 in a closed box; gives the box file's path.
QString TestBoxFile::writeThreeItems(TempStore& temp)
{
    Box* box = temp.open(QStringLiteral("itemBox"));
    for (int i = 0; i < 3; ++i)
        box->add(makeItem(QStringLiteral("item %1").arg(i), i));
    temp.close();
    return temp.filePath(QStringLiteral("itemBox"));
}

QStringList TestBoxFile::sideFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
}

void TestBoxFile::tornLastFrameAtEveryOffset()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    for (int i = 0; i < 5; ++i)
        box->add(makeItem(QStringLiteral("kept %1").arg(i), i));
    temp.close();
    const QString path = temp.filePath(QStringLiteral("itemBox"));
    const qint64 goodSize = QFileInfo(path).size();

    temp.reopen();
    temp.open(QStringLiteral("itemBox"))->add(makeItem(QStringLiteral("the last one"), 99));
    temp.close();
    const QByteArray whole = readFile(path);

    for (qint64 cut = goodSize + 1; cut < whole.size(); ++cut) {
        writeFile(path, whole.left(cut));
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        QCOMPARE(box->length(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(box->getAs<TestItem>(BoxKey(i))->count, qint64(i));
        // The file is whole again, and the cut bytes were kept beside it.
        QCOMPARE(QFileInfo(path).size(), goodSize);
        temp.close();
    }
    QVERIFY(!sideFiles(temp.folder()).isEmpty());
}

void TestBoxFile::flippedByteInMiddleFrame()
{
    TempStore temp;
    const QString path = writeThreeItems(temp);
    QByteArray bytes = readFile(path);

    // Find the middle frame and flip a byte inside its value.
    qint64 middleOffset = -1;
    quint32 middleLength = 0;
    int index = 0;
    Frame::scan(
        bytes.constData(), bytes.size(),
        [&](const Frame::Scanned& frame) {
            if (index++ == 1) {
                middleOffset = frame.offset;
                middleLength = frame.length;
            }
        },
        [](const Frame::Damage&) {});
    QVERIFY(middleOffset > 0);
    const QByteArray original = bytes.mid(middleOffset, middleLength);
    bytes[middleOffset + 12] = char(bytes[middleOffset + 12] ^ 0x40);
    writeFile(path, bytes);

    temp.reopen();
    Box* box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->keys(), (QList<BoxKey> {BoxKey(0), BoxKey(2)}));
    QCOMPARE(box->getAs<TestItem>(BoxKey(2))->name, QStringLiteral("item 2"));

    // The damaged frame's bytes are in the side file, exactly.
    const QStringList sides = sideFiles(temp.folder());
    QCOMPARE(sides.size(), 1);
    QByteArray expected = original;
    expected[12] = char(expected[12] ^ 0x40);
    QCOMPARE(readFile(QDir(temp.folder()).filePath(sides.first())), expected);

    // Opening again finds a whole file: nothing more is skipped.
    temp.reopen();
    QCOMPARE(temp.open(QStringLiteral("itemBox"))->length(), 2);
    QCOMPARE(sideFiles(temp.folder()).size(), 1);
}

void TestBoxFile::untrustedLengthCutsTheRest()
{
    TempStore temp;
    const QString path = writeThreeItems(temp);
    QByteArray bytes = readFile(path);
    quint32 firstLength = qFromLittleEndian<quint32>(bytes.constData());
    // The second frame's length points into the middle of the third one.
    qToLittleEndian<quint32>(
        qFromLittleEndian<quint32>(bytes.constData() + firstLength) + 7, bytes.data() + firstLength);
    writeFile(path, bytes);

    temp.reopen();
    Box* box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), 1);
    QCOMPARE(readFile(QDir(temp.folder()).filePath(sideFiles(temp.folder()).first())), bytes.mid(firstLength));
}

void TestBoxFile::unreadableRecordFailsTheOpening()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    box->add(makeItem("fine"));
    // A whole frame (checksum right) whose record its adapter rejects: text where an int belongs.
    BinaryWriter value;
    value.writeByte(TestItemAdapter::id + 32);
    value.writeByte(1);
    value.writeByte(1);
    value.writeText(QStringLiteral("not a number"));
    QByteArray frame;
    Frame::append(frame, BoxKey(1), value.bytes().constData(), value.size());
    temp.close();
    QFile file(temp.filePath(QStringLiteral("itemBox")));
    QVERIFY(file.open(QIODevice::Append));
    file.write(frame);
    file.close();

    temp.reopen();
    try {
        temp.open(QStringLiteral("itemBox"));
        QFAIL("a box with an unreadable record was opened");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("itemBox")), qPrintable(e.message()));
    }
}

void TestBoxFile::crashDuringCompaction()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    for (int i = 0; i < 50; ++i)
        box->add(makeItem(QStringLiteral("item %1").arg(i), i));
    temp.close();
    const QString path = temp.filePath(QStringLiteral("itemBox"));

    // A crash after writing part of the temporary file, before the rename.
    const QByteArray bytes = readFile(path);
    writeFile(path + QStringLiteral(".tmp"), bytes.left(bytes.size() / 3));
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), 50);
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));

    // A crash after a whole temporary file was written: the old file is still whole too.
    temp.close();
    writeFile(path + QStringLiteral(".tmp"), bytes);
    temp.reopen();
    QCOMPARE(temp.open(QStringLiteral("itemBox"))->length(), 50);
}

void TestBoxFile::openingRewritesOffTheEventLoop_data()
{
    // A damaged file is rewritten at its opening, and so is a file of mostly dead frames.
    QTest::addColumn<QString>("shape");
    QTest::newRow("checksum in the middle") << QStringLiteral("damaged");
    QTest::newRow("torn last frame") << QStringLiteral("torn");
    QTest::newRow("mostly dead frames") << QStringLiteral("dead");
}

void TestBoxFile::openingRewritesOffTheEventLoop()
{
    QFETCH(QString, shape);
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    for (int round = 0; round < (shape == QLatin1String("dead") ? 3 : 1); ++round) {
        for (int i = 0; i < 100; ++i)
            box->put(BoxKey(i), makeItem(QStringLiteral("item %1 round %2").arg(i).arg(round), i));
    }
    temp.close();
    const QString path = temp.filePath(QStringLiteral("itemBox"));
    QByteArray bytes = readFile(path);
    const quint32 firstLength = qFromLittleEndian<quint32>(bytes.constData());
    if (shape == QLatin1String("damaged"))
        bytes[firstLength + 12] = char(bytes[firstLength + 12] ^ 0x40);
    else if (shape == QLatin1String("torn"))
        bytes.append(bytes.left(firstLength - 2));
    writeFile(path, bytes);

    // Which threads sync the side file and the rewritten copy, and whether the event loop kept
    // turning while they did.
    const QString boxFile = QFileInfo(path).absoluteFilePath();
    QStringList syncedOnTheEventLoop;
    int syncedOnAWorker = 0;
    FileSync::setSyncHook([&](const QString& synced) -> QString {
        const QString file = QFileInfo(synced).absoluteFilePath();
        if (file != boxFile + QStringLiteral(".tmp") && !file.startsWith(boxFile + QStringLiteral(".damaged-")))
            return {};
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            syncedOnTheEventLoop << file;
        else
            ++syncedOnAWorker;
        return {};
    });
    temp.reopen();
    temp.store().startOpening({QStringLiteral("itemBox")});
    box = await(temp.store().whenOpen(QStringLiteral("itemBox")));
    FileSync::setSyncHook({});
    QCOMPARE(syncedOnTheEventLoop, QStringList());
    QCOMPARE(syncedOnAWorker, shape == QLatin1String("dead") ? 1 : 2);

    // The box reads from, and writes to, the rewritten file.
    const int expected = shape == QLatin1String("damaged") ? 99 : 100;
    QCOMPARE(box->length(), expected);
    QCOMPARE(box->deadFrames(), 0);
    QCOMPARE(box->getAs<TestItem>(BoxKey(99))->name,
        shape == QLatin1String("dead") ? QStringLiteral("item 99 round 2") : QStringLiteral("item 99 round 0"));
    box->put(BoxKey(500), makeItem(QStringLiteral("after")));
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), expected + 1);
    QCOMPARE(box->getAs<TestItem>(BoxKey(500))->name, QStringLiteral("after"));
    QCOMPARE(sideFiles(temp.folder()).size(), shape == QLatin1String("dead") ? 0 : 1);
}

void TestBoxFile::damageKeptWhenTheRewriteFails_data()
{
    // How the first good file is damaged; every row keeps items 0 and 2 or more.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("torn last frame") << QStringLiteral("torn") << QList<int> {0, 1, 2};
    QTest::newRow("untrusted length") << QStringLiteral("length") << QList<int> {0};
    QTest::newRow("checksum in the middle") << QStringLiteral("checksum") << QList<int> {0, 2};
}

void TestBoxFile::damageKeptWhenTheRewriteFails()
{
    // A damaged box is rewritten when it opens. When that rewrite fails (a full disk, a file held
    // open by another program), new records must still survive the next opening.
    QFETCH(QString, damage);
    QFETCH(QList<int>, kept);
    TempStore temp;
    const QString path = writeThreeItems(temp);
    QByteArray bytes = readFile(path);
    const quint32 firstLength = qFromLittleEndian<quint32>(bytes.constData());
    const quint32 secondLength = qFromLittleEndian<quint32>(bytes.constData() + firstLength);
    if (damage == QLatin1String("torn")) {
        QByteArray frame;
        BinaryWriter value;
        value.writeByte(TestItemAdapter::id + 32);
        value.writeByte(0);
        Frame::append(frame, BoxKey(7), value.bytes().constData(), value.size());
        bytes.append(frame.left(frame.size() - 3));
    } else if (damage == QLatin1String("length")) {
        qToLittleEndian<quint32>(secondLength + 7, bytes.data() + firstLength);
    } else {
        bytes[firstLength + 12] = char(bytes[firstLength + 12] ^ 0x40);
    }
    writeFile(path, bytes);
    // A folder where the rewrite's temporary file goes makes the rewrite fail.
    QVERIFY(QDir().mkpath(path + QStringLiteral(".tmp")));

    temp.reopen();
    Box* box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), int(kept.size()));
    for (int i = 10; i < 13; ++i)
        box->put(BoxKey(i), makeItem(QStringLiteral("after the damage %1").arg(i), i));
    temp.close();
    QVERIFY(QDir(path + QStringLiteral(".tmp")).removeRecursively());

    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QList<BoxKey> expected;
    for (int i : kept)
        expected.append(BoxKey(i));
    expected << BoxKey(10) << BoxKey(11) << BoxKey(12);
    QCOMPARE(box->keys(), expected);
    QCOMPARE(box->getAs<TestItem>(BoxKey(12))->name, QStringLiteral("after the damage 12"));
    // Nothing was thrown away unseen.
    QVERIFY(!sideFiles(temp.folder()).isEmpty());
}

void TestBoxFile::tornTailCutOrOpeningFails_data()
{
    // What goes wrong while a box with a torn last frame opens, and whether the box still opens.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("opens");
    QTest::newRow("the rewrite runs out of memory") << QStringLiteral("memory") << true;
    QTest::newRow("the rewrite and the cut cannot sync") << QStringLiteral("cut") << false;
}

void TestBoxFile::tornTailCutOrOpeningFails()
{
    // A box whose rewrite fails is cut in place at its last whole frame; when the cut cannot reach
    // the disk either, the opening fails as the store's error, so recovery runs, and no write ever
    // lands behind the rejected bytes.
    QFETCH(QString, failure);
    QFETCH(bool, opens);
    TempStore temp;
    const QString path = writeThreeItems(temp);
    const qint64 wholeSize = QFileInfo(path).size();
    QByteArray bytes = readFile(path);
    bytes.append(bytes.left(9));
    writeFile(path, bytes);

    const QString boxFile = QFileInfo(path).absoluteFilePath();
    FileSync::setSyncHook([&](const QString& synced) -> QString {
        const QString file = QFileInfo(synced).absoluteFilePath();
        if (file == boxFile + QStringLiteral(".tmp")) {
            if (failure == QLatin1String("memory"))
                throw std::bad_alloc();
            return QStringLiteral("no space left on the device");
        }
        if (failure == QLatin1String("cut") && file == boxFile)
            return QStringLiteral("no space left on the device");
        return {};
    });
    temp.reopen();
    bool opened = false;
    QString error;
    try {
        Box* box = temp.open(QStringLiteral("itemBox"));
        opened = true;
        QCOMPARE(box->length(), 3);
        QCOMPARE(QFileInfo(path).size(), wholeSize);
        box->put(BoxKey(10), makeItem(QStringLiteral("after the cut"), 10));
    } catch (const StoreError& e) {
        error = e.message();
    }
    FileSync::setSyncHook({});
    QCOMPARE(opened, opens);
    if (!opens)
        QVERIFY2(error.contains(QLatin1String("cannot be cut")), qPrintable(error));
    temp.close();

    temp.reopen();
    Box* box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), opens ? 4 : 3);
    if (opens)
        QCOMPARE(box->getAs<TestItem>(BoxKey(10))->name, QStringLiteral("after the cut"));
}

void TestBoxFile::intactScanAgreesWithCarefulScan_data()
{
    // Opening takes a fast path through files with no damage; any damage must leave it for the
    // careful scan, having reported nothing.
    QTest::addColumn<QByteArray>("bytes");
    QByteArray whole;
    BinaryWriter value;
    value.writeByte(TestItemAdapter::id + 32);
    value.writeByte(0);
    for (int i = 0; i < 5; ++i)
        Frame::append(whole, BoxKey(i), value.bytes().constData(), value.size());
    Frame::append(whole, BoxKey(QStringLiteral("text key")), value.bytes().constData(), value.size());
    Frame::appendDeletion(whole, BoxKey(2));
    const qint64 frame = qFromLittleEndian<quint32>(whole.constData());

    QTest::newRow("whole") << whole;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("torn tail") << whole.left(whole.size() - 2);
    QTest::newRow("three bytes after the last frame") << whole + QByteArray(3, '\0');
    QByteArray flipped = whole;
    flipped[frame + 7] = char(flipped[frame + 7] ^ 0x01);
    QTest::newRow("flipped byte") << flipped;
    QByteArray tooLong = whole;
    qToLittleEndian<quint32>(quint32(frame + 3), tooLong.data());
    QTest::newRow("length into the next frame") << tooLong;
    // A frame whose checksum is right but whose key kind is neither integer nor text.
    QByteArray badKey = whole;
    badKey[4] = 0x07;
    qToLittleEndian<quint32>(Frame::crc32(badKey.constData(), frame - 4), badKey.data() + frame - 4);
    QTest::newRow("unknown key kind") << badKey;
}

void TestBoxFile::intactScanAgreesWithCarefulScan()
{
    QFETCH(QByteArray, bytes);
    const auto describe = [](const Frame::Scanned& frame) {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(frame.offset)
            .arg(frame.length)
            .arg(frame.key.toString())
            .arg(frame.deleted);
    };
    QStringList careful;
    int damaged = 0;
    Frame::scan(
        bytes.constData(), bytes.size(), [&](const Frame::Scanned& frame) { careful.append(describe(frame)); },
        [&](const Frame::Damage&) { ++damaged; });
    QStringList fast;
    const bool intact = Frame::scanIntact(
        bytes.constData(), bytes.size(), [&](const Frame::Scanned& frame) { fast.append(describe(frame)); });
    QCOMPARE(intact, damaged == 0);
    QCOMPARE(fast, intact ? careful : QStringList());
}

void TestBoxFile::hostileFrameFailsTheOpening_data()
{
    // Whole frames (checksum right) whose values would crash the reader or make it reserve far more
    // than the frame holds.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("reason");
    QByteArray deep;
    for (int i = 0; i < 25000; ++i)
        deep.append("\x0A\x01\x00\x00\x00", 5);
    deep.append('\0');
    QTest::newRow("lists nested 25,000 deep") << deep << QStringLiteral("nest more than");
    // Counted before anything is reserved: not a bad_alloc turned into an error afterwards.
    QTest::newRow("value list count past the bytes")
        << QByteArray("\x0A\xFF\xFF\xFF\x0F\x00", 6) << StoreMessages::notEnoughBytes;
    QTest::newRow("text list count past the bytes")
        << QByteArray("\x09\xFF\xFF\xFF\x0F\x00\x00\x00\x00", 9) << StoreMessages::notEnoughBytes;
    // Texts that are not UTF-8, short and long, at the frame's end and with bytes after them.
    const auto text = [](const QByteArray& bytes, const QByteArray& after) {
        QByteArray value("\x04", 1);
        const quint32 size = quint32(bytes.size());
        value.append(reinterpret_cast<const char*>(&size), 4);
        return value + bytes + after;
    };
    const QString notUtf8 = QStringLiteral("Stored text is not valid UTF-8.");
    QTest::newRow("stray continuation byte, bytes after") << text("ab\x80"
                                                                  "cd",
        QByteArray(40, 'x')) << notUtf8;
    QTest::newRow("character cut at the frame's end") << text("ab\xC3", {}) << notUtf8;
    QTest::newRow("overlong form in a long text, bytes after")
        << text(QByteArray(30, 'a') + "\xC0\xAF" + QByteArray(8, 'a'), QByteArray(70, 'y')) << notUtf8;
    QTest::newRow("surrogate at the end of 64 bytes")
        << text(QByteArray(61, 'a') + "\xED\xA0\x80", QByteArray(64, 'z')) << notUtf8;
}

void TestBoxFile::hostileFrameFailsTheOpening()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, reason);
    TempStore temp;
    temp.open(QStringLiteral("itemBox"))->add(makeItem("fine"));
    BinaryWriter value;
    value.writeByte(TestItemAdapter::id + 32);
    value.writeByte(1);
    value.writeByte(4);
    value.writeBytes(field.constData(), field.size());
    QByteArray frame;
    Frame::append(frame, BoxKey(1), value.bytes().constData(), value.size());
    temp.close();
    const QString path = temp.filePath(QStringLiteral("itemBox"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(frame);
    file.close();

    // The store's own error, so start-up's recovery takes over.
    temp.reopen();
    try {
        temp.open(QStringLiteral("itemBox"));
        QFAIL("a box with a hostile frame was opened");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("itemBox")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }

    // The dump tool reports the frame instead of crashing.
    const QString dump = qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/tuvane-box-dump");
    if (!QFile::exists(dump))
        QSKIP("the box dump program is not built");
    QProcess process;
    process.start(dump, {path});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QByteArray said = process.readAllStandardError() + process.readAllStandardOutput();
    QVERIFY2(said.contains(reason.toUtf8()), said.constData());
}

void TestBoxFile::secondProcessCannotOpen()
{
    const QString holder = qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/tuvane-test-store-holder");
    if (!QFile::exists(holder))
        QSKIP("the store holder program is not built");

    // Another process holds the store: this one is refused.
    QTemporaryDir dir;
    QProcess process;
    process.start(holder, {dir.path()});
    QVERIFY(process.waitForReadyRead(10000));
    QCOMPARE(process.readLine().trimmed(), QByteArray("locked"));
    QVERIFY_THROWS_EXCEPTION(StoreError, Store::open(dir.path(), testRegistry()));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(10000));

    // Once it has gone, the store opens; and while this process holds it, the other is refused.
    auto store = Store::open(dir.path(), testRegistry());
    QProcess second;
    second.start(holder, {dir.path()});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 3);
}

void TestBoxFile::leftLockFileIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("killHolder");
    // A kill while the lock file is written leaves it empty or half written.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("half written") << QByteArray("41") << false;
    QTest::newRow("another kind of lock file") << QByteArray("999999\ntuvane\nsome-host\n") << false;
    // The holder was killed while it held the store: its pid is in the file and it has gone.
    QTest::newRow("holder killed") << QByteArray() << true;
}

void TestBoxFile::leftLockFileIsTakenOver()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, killHolder);
    const QString holder = qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/tuvane-test-store-holder");
    if (!QFile::exists(holder))
        QSKIP("the store holder program is not built");

    QTemporaryDir dir;
    const QString lockPath = QDir(dir.path()).filePath(QStringLiteral("store.lock"));
    if (killHolder) {
        QProcess process;
        process.start(holder, {dir.path()});
        QVERIFY(process.waitForReadyRead(10000));
        QCOMPARE(process.readLine().trimmed(), QByteArray("locked"));
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(QFile::exists(lockPath));
    } else {
        writeFile(lockPath, content);
    }

    {
        auto store = Store::open(dir.path(), testRegistry());
        Box* box = await(store->openBox(QStringLiteral("itemBox")));
        box->add(makeItem("kept"));
        store->flush();
        // The holder is noted off the event loop, over whatever the file held; the store's sync
        // thread has noted it once an awaited flush returns.
        await(store->flushed());
        QCOMPARE(readFile(lockPath), QByteArray::number(QCoreApplication::applicationPid()) + '\n');

        // Taken over, it is still a lock: a live second process is refused while this one holds it.
        QProcess second;
        second.start(holder, {dir.path()});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("refused"));
        QCOMPARE(second.exitCode(), 3);
    }

    // Let go, the next start opens it again (the file stays behind; that never blocks).
    QProcess third;
    third.start(holder, {dir.path()});
    QVERIFY(third.waitForReadyRead(10000));
    QCOMPARE(third.readLine().trimmed(), QByteArray("locked"));
    QVERIFY_THROWS_EXCEPTION(StoreError, Store::open(dir.path(), testRegistry()));
    third.closeWriteChannel();
    QVERIFY(third.waitForFinished(10000));
    QCOMPARE(third.exitCode(), 0);
}

void TestBoxFile::boxDump()
{
    const QString dump = qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/tuvane-box-dump");
    if (!QFile::exists(dump))
        QSKIP("the box dump program is not built");
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    auto item = makeItem(QStringLiteral("Tea \"Earl\" Grey"), 4);
    item->when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    box->put(BoxKey(QStringLiteral("tea")), item);
    box->add(makeItem("gone"));
    box->delete_(BoxKey(0));
    temp.close();
    const QString path = temp.filePath(QStringLiteral("itemBox"));

    QProcess process;
    process.start(dump, {path});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(first.value("key").toString(), QStringLiteral("tea"));
    QCOMPARE(first.value("deleted").toBool(true), false);
    QCOMPARE(first.value("type").toInt(), TestItemAdapter::id);
    const QJsonObject fields = first.value("fields").toObject();
    QCOMPARE(fields.value("0").toObject().value("kind").toString(), QStringLiteral("text"));
    QCOMPARE(fields.value("0").toObject().value("value").toString(), QStringLiteral("Tea \"Earl\" Grey"));
    QCOMPARE(fields.value("1").toObject().value("kind").toString(), QStringLiteral("int"));
    QCOMPARE(fields.value("1").toObject().value("value").toInt(), 4);
    QCOMPARE(fields.value("4").toObject().value("kind").toString(), QStringLiteral("textList"));
    const QJsonObject date = fields.value("5").toObject().value("value").toObject();
    QCOMPARE(date.value("ms").toDouble(), 1700000000123.0);
    QCOMPARE(date.value("utc").toBool(), true);
    QCOMPARE(fields.value("6").toObject().value("kind").toString(), QStringLiteral("null"));
    const QJsonObject deletion = QJsonDocument::fromJson(lines[2]).object();
    QCOMPARE(deletion.value("deleted").toBool(), true);
    QCOMPARE(deletion.value("key").toInt(-1), 0);
    QVERIFY(!deletion.contains("fields"));

    // A torn tail: the good frames, then an error line at the damage, and exit code 1.
    QByteArray bytes = readFile(path);
    writeFile(path, bytes.left(bytes.size() - 3));
    process.start(dump, {path});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QList<QByteArray> damaged = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(damaged.size(), 3);
    const QJsonObject error = QJsonDocument::fromJson(damaged.last()).object();
    QVERIFY(error.contains("error"));
    QCOMPARE(qint64(error.value("offset").toDouble()),
        qint64(QJsonDocument::fromJson(lines[2]).object().value("offset").toDouble()));
}

void TestBoxFile::checksumsAreZlibs()
{
    // A frame's checksum is zlib's CRC-32 whatever its length and wherever it starts in memory, so
    // that files written by any version, or by another tool, read back.
    QRandomGenerator random(20261219);
    QByteArray bytes(300000, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    for (int i = 0; i < 20000; ++i) {
        const qsizetype offset = random.bounded(64);
        const qsizetype length = i % 50 == 0 ? random.bounded(250000) : random.bounded(1200);
        const char* data = bytes.constData() + offset;
        const auto zlibs = quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(data), std::size_t(length)));
        if (Frame::crc32(data, length) != zlibs)
            QFAIL(qPrintable(QStringLiteral("%1 bytes at %2").arg(length).arg(offset)));
    }
    QCOMPARE(Frame::crc32("123456789", 9), quint32(0xCBF43926));
    QCOMPARE(Frame::crc32(nullptr, 0), quint32(0));
}

void TestBoxFile::checksumsAreZlibsAtEveryLength()
{
    // Every length up to a few rounds of the widest folding, at every start within a 64-byte line,
    // over random bytes and over runs of zeros and of ones (what a length's missing bytes are taken
    // as, and their opposite), each against a CRC-32 worked out here a bit at a time.
    const auto reference = [](const char* data, qsizetype length) {
        quint32 crc = 0xFFFFFFFFu;
        for (qsizetype i = 0; i < length; ++i) {
            crc ^= quint8(data[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    QRandomGenerator random(20261225);
    QByteArray noise(1200, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    const QByteArray zeros(1200, '\0');
    const QByteArray ones(1200, '\xFF');
    for (const QByteArray* bytes : std::initializer_list<const QByteArray*> {&noise, &zeros, &ones}) {
        for (qsizetype length = 0; length <= 1100; ++length) {
            const qsizetype offset = length % 64;
            const char* data = bytes->constData() + offset;
            if (Frame::crc32(data, length) != reference(data, length))
                QFAIL(qPrintable(QStringLiteral("%1 bytes at %2 of %3")
                                     .arg(length)
                                     .arg(offset)
                                     .arg(bytes == &noise      ? "noise"
                                             : bytes == &zeros ? "zeros"
                                                               : "ones")));
        }
    }
}

QTEST_GUILESS_MAIN(TestBoxFile)
#include "test_box_file.moc"
