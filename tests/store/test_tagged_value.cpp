#include "support/temp_store.h"

#include <QtTest>

class TestTaggedValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void loneSurrogateBecomesReplacement();
    void integerAbove2Pow53IsNotExact();
    void dateKeepsMillisecondAndKind();
    void cutShort_data();
    void cutShort();
    void rejects_data();
    void rejects();
    void recordLayout();
    void registry();
    void adapterIdentity();
};

Q_DECLARE_METATYPE(StoreValue)

static StoreValue writeAndRead(const StoreValue& value)
{
    BinaryWriter writer;
    writer.write(value);
    BinaryReader reader(writer.bytes());
    StoreValue back = reader.read();
    if (reader.availableBytes() != 0)
        qFatal("bytes left over");
    return back;
}

void TestTaggedValue::roundTrip_data()
{
    QTest::addColumn<StoreValue>("value");
    QTest::addColumn<int>("expectedTag");
    QTest::newRow("null") << StoreValue() << 0;
    QTest::newRow("int zero") << StoreValue(qint64(0)) << 1;
    QTest::newRow("int negative") << StoreValue(qint64(-42)) << 1;
    QTest::newRow("int 2^53") << StoreValue(qint64(1) << 53) << 1;
    QTest::newRow("double") << StoreValue(12.345) << 2;
    QTest::newRow("double negative zero") << StoreValue(-0.0) << 2;
    QTest::newRow("bool true") << StoreValue(true) << 3;
    QTest::newRow("bool false") << StoreValue(false) << 3;
    QTest::newRow("text empty") << StoreValue(QString()) << 4;
    QTest::newRow("text unicode") << StoreValue(QStringLiteral("Crème brûlée 🍮 €5 ½ 日本")) << 4;
    QTest::newRow("text long") << StoreValue(QString(70000, QLatin1Char('x'))) << 4;
    QTest::newRow("text list") << StoreValue(QStringList {QStringLiteral("a"), QString(), QStringLiteral("ü")}) << 9;
    QTest::newRow("text list empty") << StoreValue(QStringList {}) << 9;
    QTest::newRow("list with null") << StoreValue(ValueList {StoreValue(QStringLiteral("x")), StoreValue()}) << 10;
    QTest::newRow("nested list")
        << StoreValue(ValueList {StoreValue(ValueList {StoreValue(qint64(1))}), StoreValue(true)}) << 10;
    QTest::newRow("date local")
        << StoreValue(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::LocalTime)) << 18;
    QTest::newRow("date utc") << StoreValue(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)) << 18;
}

void TestTaggedValue::roundTrip()
{
    QFETCH(StoreValue, value);
    QFETCH(int, expectedTag);
    BinaryWriter writer;
    writer.write(value);
    QCOMPARE(int(quint8(writer.bytes().at(0))), expectedTag);
    QVERIFY(writeAndRead(value) == value);
}

void TestTaggedValue::loneSurrogateBecomesReplacement()
{
    // UTF-8 has no form for half a surrogate pair; the text stays readable.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    QCOMPARE(writeAndRead(StoreValue(broken)).toText(), QStringLiteral("a\uFFFDb"));
}

void TestTaggedValue::integerAbove2Pow53IsNotExact()
{
    const qint64 big = (qint64(1) << 53) + 1;
    const StoreValue back = writeAndRead(StoreValue(big));
    QCOMPARE(back.kind(), ValueKind::Int);
    QVERIFY(back.toInt() != big);
    QCOMPARE(back.toInt(), qint64(1) << 53);
}

void TestTaggedValue::dateKeepsMillisecondAndKind()
{
    const QDateTime local(QDate(2023, 3, 4), QTime(5, 6, 7, 891), Qt::LocalTime);
    const QDateTime back = writeAndRead(StoreValue(local)).toDateTime();
    QCOMPARE(back.timeSpec(), Qt::LocalTime);
    QCOMPARE(back.time().msec(), 891);
    QCOMPARE(back, local);
    const QDateTime utc = local.toUTC();
    QCOMPARE(writeAndRead(StoreValue(utc)).toDateTime().timeSpec(), Qt::UTC);
}

void TestTaggedValue::cutShort_data()
{
    QTest::addColumn<StoreValue>("value");
    QTest::newRow("int") << StoreValue(qint64(7));
    QTest::newRow("double") << StoreValue(1.5);
    QTest::newRow("bool") << StoreValue(true);
    QTest::newRow("text") << StoreValue(QStringLiteral("hello"));
    QTest::newRow("text list") << StoreValue(QStringList {QStringLiteral("ab"), QStringLiteral("cd")});
    QTest::newRow("list") << StoreValue(ValueList {StoreValue(qint64(1)), StoreValue(QStringLiteral("x"))});
    QTest::newRow("date") << StoreValue(QDateTime::currentDateTime());
}

void TestTaggedValue::cutShort()
{
    // Every strict prefix of a value fails with the store's message, never with garbage.
    QFETCH(StoreValue, value);
    BinaryWriter writer;
    writer.write(value);
    const QByteArray bytes = writer.bytes();
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        BinaryReader reader(bytes.constData(), cut);
        try {
            reader.read();
            QFAIL(qPrintable(QStringLiteral("a cut at %1 was read").arg(cut)));
        } catch (const StoreError& e) {
            QCOMPARE(e.message(), QStringLiteral("Not enough bytes available."));
        }
    }
}

void TestTaggedValue::rejects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto doubleBytes = [](quint8 tag, double value) {
        BinaryWriter writer;
        writer.writeByte(tag);
        writer.writeDouble(value);
        return writer.bytes();
    };
    QTest::newRow("unknown kind") << QByteArray("\x05", 1);
    QTest::newRow("int not whole") << doubleBytes(1, 2.5);
    QTest::newRow("int too large") << doubleBytes(1, 1e30);
    QTest::newRow("int nan") << doubleBytes(1, std::nan(""));
    QTest::newRow("date not whole") << (doubleBytes(18, 1.5) + QByteArray(1, '\0'));
    QTest::newRow("bad utf-8") << QByteArray("\x04\x02\x00\x00\x00\xC3\x28", 7);
    QTest::newRow("overlong utf-8") << QByteArray("\x04\x02\x00\x00\x00\xC0\xAF", 7);
    QTest::newRow("surrogate utf-8") << QByteArray("\x04\x03\x00\x00\x00\xED\xA0\x80", 8);
    QTest::newRow("huge list count") << QByteArray("\x09\xFF\xFF\xFF\x7F", 5);
}

void TestTaggedValue::rejects()
{
    QFETCH(QByteArray, bytes);
    BinaryReader reader(bytes);
    QVERIFY_THROWS_EXCEPTION(StoreError, reader.read());
}

void TestTaggedValue::recordLayout()
{
    BinaryWriter writer;
    writer.writeByte(3);
    writer.writeByte(0);
    writer.writeText(QStringLiteral("first"));
    writer.writeByte(9); // a number the type may not know
    writer.writeBool(true);
    writer.writeByte(0);
    writer.writeText(QStringLiteral("second"));
    BinaryReader reader(writer.bytes());
    const RecordLayout layout = RecordLayout::read(reader);
    QCOMPARE(layout.field(0)->toText(), QStringLiteral("second"));
    QVERIFY(layout.field(9)->toBool());
    QVERIFY(!layout.field(1));

    // A count that promises more fields than follow.
    QByteArray promised = writer.bytes();
    promised[0] = 4;
    BinaryReader shortReader(promised);
    try {
        RecordLayout::read(shortReader);
        QFAIL("read a record with a missing field");
    } catch (const StoreError& e) {
        QCOMPARE(e.message(), QStringLiteral("Not enough bytes available."));
    }
    BinaryReader empty(QByteArray {});
    QVERIFY_THROWS_EXCEPTION(StoreError, RecordLayout::read(empty));
}

void TestTaggedValue::registry()
{
    AdapterRegistry registry;
    registry.registerAdapter(std::make_shared<TestItemAdapter>());
    QVERIFY_THROWS_EXCEPTION(StoreError, registry.registerAdapter(std::make_shared<TestItemAdapter>()));

    class OutOfRange : public TestValueAdapter
    {
    public:
        int typeId() const override { return 224; }
    };
    QVERIFY_THROWS_EXCEPTION(StoreError, registry.registerAdapter(std::make_shared<OutOfRange>()));

    // A record is its type tag (typeId + 32) followed by its layout.
    TestItem item;
    item.name = QStringLiteral("Bread");
    BinaryWriter writer;
    registry.writeRecord(writer, item);
    QCOMPARE(int(quint8(writer.bytes().at(0))), TestItemAdapter::id + 32);
    BinaryReader reader(writer.bytes());
    auto back = std::dynamic_pointer_cast<TestItem>(registry.readRecord(reader));
    QVERIFY(back);
    QCOMPARE(back->name, QStringLiteral("Bread"));

    // An unregistered type tag cannot be read.
    QByteArray unknown = writer.bytes();
    unknown[0] = char(32 + 150);
    BinaryReader unknownReader(unknown);
    QVERIFY_THROWS_EXCEPTION(StoreError, registry.readRecord(unknownReader));
}

void TestTaggedValue::adapterIdentity()
{
    TestItemAdapter a;
    TestItemAdapter b;
    TestValueAdapter other;
    QVERIFY(a == b);
    QCOMPARE(a.hashCode(), b.hashCode());
    QVERIFY(!(a == other));
    QCOMPARE(a.hashCode(), std::hash<int>{}(TestItemAdapter::id));
}

QTEST_GUILESS_MAIN(TestTaggedValue)
#include "test_tagged_value.moc"
