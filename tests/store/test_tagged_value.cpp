/*
 * Tests the store's binary form of tagged values and records, and the parts it leans on: box keys,
 * local time conversion and UTF-8 checking. Most tests write a value or record with BinaryWriter,
 * or lay its bytes by hand, then give the bytes to two separate BinaryReaders, one that builds the
 * value and one that only checks it, and require the same verdict from both. Records go through an
 * AdapterRegistry, which picks the adapter by the leading type tag. Expected results come from a
 * second, simpler source: Qt's own conversions, a std::variant, a byte-by-byte UTF-8 reading or
 * RecordLayout. Random inputs come from fixed seeds, so a failing run can be repeated.
 */
#include "models/advise.h"
#include "models/attribute.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "models/secret_text.h"
#include "store/local_times.h"
#include "support/temp_store.h"

#include <QRandomGenerator>
#include <QThread>
#include <QTimeZone>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <variant>

// QtTest calls the private slots one by one and pairs a slot with the one of the same name ending
// in _data, running it once for each row that fills. The pairing goes by name alone, so the order
// of declaration here does not matter, but renaming one of a pair means renaming both.
class TestTaggedValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void aWriterWrittenOnGivesTheBytesOfEachValueInTurn();
    void loneSurrogateBecomesReplacement();
    void integerAbove2Pow53IsNotExact();
    void integerThatCannotBeReadBackIsRefused_data();
    void integerThatCannotBeReadBackIsRefused();
    void dateKeepsMillisecondAndKind();
    void cutShort_data();
    void cutShort();
    void rejects_data();
    void notAWholeNumberShowsTheStoredValue_data();
    void notAWholeNumberShowsTheStoredValue();
    void rejects();
    void recordLayout();
    void registry();
    void adapterIdentity();
    void checkAgreesWithRead_data();
    void checkAgreesWithRead();
    void everyChangedByteIsCheckedAsReadMeetsIt_data();
    void everyChangedByteIsCheckedAsReadMeetsIt();
    void boxKeysOrderAndCopyAsValues();
    void storedLocalDatesAreQtsOwn_data();
    void storedLocalDatesAreQtsOwn();
    void localWallTimesAreQtsOwn_data();
    void localWallTimesAreQtsOwn();
    void recordsReadAsTheirLayoutSays();
    void randomIntegersAreTakenExactlyWhenWholeAndInRange();
    void randomTextsAreTakenExactlyWhenWellFormedUtf8();
    void textsAmongOtherBytesAreTakenExactlyWhenWellFormedUtf8();
};

// The data tables carry their cells through Qt's meta-type system, so StoreValue has to be known
// to it before it can be a column or be fetched.
Q_DECLARE_METATYPE(StoreValue)

static StoreValue writeAndRead(const StoreValue& value)
{
    BinaryWriter writer;
    writer.write(value);
    BinaryReader reader(writer.bytes());
    StoreValue back = reader.read();
    // QVERIFY returns from the enclosing function without a value, so it cannot be used in a
    // helper that returns one. Leftover bytes therefore abort the whole run instead of failing one
    // row.
    if (reader.availableBytes() != 0)
        qFatal("bytes left over");
    return back;
}

// `depth` lists, each holding the next, the innermost holding one null.
static QByteArray nestedListBytes(int depth)
{
    QByteArray bytes;
    // Each turn adds five bytes: kind 10 for a list, then a count of 1 in four bytes, lowest byte
    // first. The innermost item is the single kind byte 0. A depth of 2 gives 5 + 5 + 1 = 11
    // bytes. They are laid by hand so that depths past the reader's limit can be made too.
    for (int i = 0; i < depth; ++i)
        bytes.append("\x0A\x01\x00\x00\x00", 5);
    bytes.append('\0');
    return bytes;
}

void TestTaggedValue::roundTrip_data()
{
    QTest::addColumn<StoreValue>("value");
    QTest::addColumn<int>("expectedTag");
    QTest::newRow("null") << StoreValue() << 0;
    QTest::newRow("int zero") << StoreValue(qint64(0)) << 1;
    QTest::newRow("int negative") << StoreValue(qint64(-42)) << 1;
    // Up to 2^53 every whole number has an exact double, which is the form integers are stored in,
    // so this one must come back unchanged.
    QTest::newRow("int 2^53") << StoreValue(qint64(1) << 53) << 1;
    QTest::newRow("double") << StoreValue(12.345) << 2;
    QTest::newRow("double negative zero") << StoreValue(-0.0) << 2;
    QTest::newRow("bool true") << StoreValue(true) << 3;
    QTest::newRow("bool false") << StoreValue(false) << 3;
    QTest::newRow("text empty") << StoreValue(QString()) << 4;
    QTest::newRow("text unicode") << StoreValue(QStringLiteral("Crème brûlée 🍮 €5 ½ 日本")) << 4;
    // 70,000 bytes is more than a two-byte length could count (65,535), so this row needs the
    // wider length field.
    QTest::newRow("text long") << StoreValue(QString(70000, QLatin1Char('x'))) << 4;
    QTest::newRow("text list") << StoreValue(QStringList {QStringLiteral("a"), QString(), QStringLiteral("ü")}) << 9;
    QTest::newRow("text list empty") << StoreValue(QStringList {}) << 9;
    QTest::newRow("list with null") << StoreValue(ValueList {StoreValue(QStringLiteral("x")), StoreValue()}) << 10;
    QTest::newRow("nested list") << StoreValue(ValueList {StoreValue(ValueList {StoreValue(qint64(1))}),
        StoreValue(true)}) << 10;
    // Wraps a null in maxListDepth lists, one per turn, which is the deepest value the reader must
    // still take. The rejecting test has its counterpart, one list deeper.
    QTest::newRow("lists nested as deep as allowed") << [] {
        StoreValue value;
        for (int i = 0; i < BinaryReader::maxListDepth; ++i)
            value = ValueList {value};
        return value;
    }() << 10;
    QTest::newRow("date local") << StoreValue(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::LocalTime))
                                << 18;
    QTest::newRow("date utc") << StoreValue(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)) << 18;
}

void TestTaggedValue::roundTrip()
{
    QFETCH(StoreValue, value);
    QFETCH(int, expectedTag);
    BinaryWriter writer;
    writer.write(value);
    // The first byte written is the kind. Comparing it with a number spelled out in the table pins
    // the stored format itself: a change of numbering made alike in writer and reader would pass
    // the round trip but fail here.
    QCOMPARE(int(quint8(writer.bytes().at(0))), expectedTag);
    QVERIFY(writeAndRead(value) == value);
    // Checking passes over exactly the bytes reading takes.
    BinaryReader checker(writer.bytes());
    checker.check();
    QCOMPARE(checker.availableBytes(), 0);
}

// One writer given many values, its bytes looked at, cleared and taken between them, holds the
// bytes of each value written alone, one after the other; bytes it handed out stay as they were.
void TestTaggedValue::aWriterWrittenOnGivesTheBytesOfEachValueInTurn()
{
    // The seed is fixed, so the same 3,000 values and the same interruptions come in every run.
    QRandomGenerator random(23);
    const auto anyValue = [&]() -> StoreValue {
        switch (random.bounded(7)) {
        case 0:
            return StoreValue();
        case 1:
            // Moves the generator's 32 bits from 0..4294967295 to -2147483648..2147483647.
            // Negative numbers come up too, and each is small enough to be exact as a double.
            return qint64(random.generate()) - qint64(1u << 31);
        case 2:
            return double(random.bounded(100000)) / 100.0;
        case 3:
            return random.bounded(2) == 1;
        case 4:
            // Short and long texts, some longer than all the writer held before.
            return QString(qsizetype(random.bounded(2) ? random.bounded(20) : random.bounded(5000)),
                QChar(random.bounded(2) ? u'x' : u'\u00e9'));
        case 5:
            // The euro sign takes three bytes in UTF-8, so the number of bytes written differs
            // from the number of characters: 299 characters become 897 bytes.
            return QStringList {QStringLiteral("a"), QString(qsizetype(random.bounded(300)), u'\u20ac')};
        default:
            return QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(random.bounded(1u << 30)), Qt::UTC);
        }
    };
    // The reference: a new writer for each value, so nothing carried over from an earlier value
    // can affect what is expected.
    const auto alone = [](const StoreValue& value) {
        BinaryWriter writer;
        writer.write(value);
        return writer.takeBytes();
    };
    BinaryWriter writer(8);
    QByteArray expected;
    // Keeps a deep record of what each handed-out array should hold. The pairs are compared only
    // after the loop, when the writer has since been written to, cleared or emptied many times.
    std::vector<std::pair<QByteArray, QByteArray>> handedOut; // a copy of bytes() and what it held then
    for (int i = 0; i < 3000; ++i) {
        const StoreValue value = anyValue();
        writer.write(value);
        expected += alone(value);
        // About one turn in twelve each hands out a copy, clears the writer or takes its bytes. In
        // the other nine the writer just grows, so runs of many values build up between
        // interruptions.
        switch (random.bounded(12)) {
        case 0:
            handedOut.emplace_back(writer.bytes(), expected);
            break;
        case 1:
            writer.clear();
            expected.clear();
            break;
        case 2:
            // Taking the bytes also empties the writer, so the expected bytes start again from
            // nothing along with it.
            QCOMPARE(writer.takeBytes(), expected);
            QCOMPARE(writer.size(), qsizetype(0));
            expected.clear();
            break;
        default:
            break;
        }
        // The size is compared first, because memcmp below reads that many bytes from both sides.
        // The comparison goes through the pointer, so it hands out no further copy: within the
        // loop only case 0 leaves one outstanding.
        QCOMPARE(writer.size(), expected.size());
        QVERIFY(std::memcmp(writer.constData(), expected.constData(), std::size_t(expected.size())) == 0);
    }
    QCOMPARE(writer.bytes(), expected);
    for (const auto& [copy, held] : handedOut)
        QCOMPARE(copy, held);
}

void TestTaggedValue::loneSurrogateBecomesReplacement()
{
    // UTF-8 has no form for half a surrogate pair; the text stays readable.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    QCOMPARE(writeAndRead(StoreValue(broken)).toText(), QStringLiteral("a\uFFFDb"));
}

void TestTaggedValue::integerAbove2Pow53IsNotExact()
{
    // 2^53 + 1 = 9007199254740993 lies halfway between two doubles, 9007199254740992 and
    // 9007199254740994. The tie goes to the one with the even significand, so 2^53 is read back.
    // Callers that need larger integers exactly cannot store them as this kind.
    const qint64 big = (qint64(1) << 53) + 1;
    const StoreValue back = writeAndRead(StoreValue(big));
    QCOMPARE(back.kind(), ValueKind::Int);
    QVERIFY(back.toInt() != big);
    QCOMPARE(back.toInt(), qint64(1) << 53);
}

void TestTaggedValue::integerThatCannotBeReadBackIsRefused_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<qint64>("readBack");
    // Just below 2^63 doubles are 1024 apart. max - 511 is 2^63 - 512, a tie that rounds up to
    // 2^63, which no qint64 can hold. max - 512 is 2^63 - 513, nearer to 2^63 - 1024, which is max
    // - 1023. The smallest qint64, -2^63, is itself a double and comes back unchanged. In the
    // refused rows readBack is a filler that the test does not look at.
    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("largest") << max << true << qint64(0);
    QTest::newRow("rounds up to 2^63") << max - 511 << true << qint64(0);
    QTest::newRow("rounds down below 2^63") << max - 512 << false << max - 1023;
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << false << std::numeric_limits<qint64>::min();
}

void TestTaggedValue::integerThatCannotBeReadBackIsRefused()
{
    QFETCH(qint64, value);
    QFETCH(bool, refused);
    QFETCH(qint64, readBack);
    if (refused) {
        BinaryWriter writer;
        // The refusal comes at writing, so a number that rounds out of range does not end up
        // stored in a form that reading would reject.
        QVERIFY_THROWS_EXCEPTION(StoreError, writer.write(StoreValue(value)));
        return;
    }
    QCOMPARE(writeAndRead(StoreValue(value)).toInt(), readBack);
}

void TestTaggedValue::dateKeepsMillisecondAndKind()
{
    const QDateTime local(QDate(2023, 3, 4), QTime(5, 6, 7, 891), Qt::LocalTime);
    const QDateTime back = writeAndRead(StoreValue(local)).toDateTime();
    // Comparing two QDateTimes compares instants and ignores whether they are local or UTC, so the
    // time spec needs a check of its own.
    QCOMPARE(back.timeSpec(), Qt::LocalTime);
    QCOMPARE(back.time().msec(), 891);
    QCOMPARE(back, local);
    // The same instant as a UTC value: only the spec has to be looked at here, to show that it is
    // stored and not assumed to be local.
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
    // The present time will do, because the test looks at where the bytes end and not at what the
    // date says.
    QTest::newRow("date") << StoreValue(QDateTime::currentDateTime());
}

void TestTaggedValue::cutShort()
{
    // Every strict prefix of a value fails with the store's message, never with garbage.
    QFETCH(StoreValue, value);
    BinaryWriter writer;
    writer.write(value);
    const QByteArray bytes = writer.bytes();
    // Runs from no bytes at all up to one short of the whole. An integer is a kind byte and an
    // eight-byte double, so its cuts are 0 to 8.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        // The reader is told the shortened length while the rest of the value still lies right
        // behind it in memory. A reader that went past its end would find the true bytes, succeed
        // and reach the QFAIL below.
        BinaryReader reader(bytes.constData(), cut);
        try {
            reader.read();
            QFAIL(qPrintable(QStringLiteral("a cut at %1 was read").arg(cut)));
        } catch (const StoreError& e) {
            QCOMPARE(e.message(), QStringLiteral("Not enough bytes available."));
        }
        // Checking starts on its own reader from the first byte, as the other has already moved
        // through the bytes.
        BinaryReader checker(bytes.constData(), cut);
        try {
            checker.check();
            QFAIL(qPrintable(QStringLiteral("a cut at %1 was checked").arg(cut)));
        } catch (const StoreError& e) {
            QCOMPARE(e.message(), QStringLiteral("Not enough bytes available."));
        }
    }
}

void TestTaggedValue::rejects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Writes a kind byte and a bare double by hand. This makes stored numbers that writing a
    // StoreValue would not produce, such as a fraction under the integer kind.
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
    // The length says two bytes. C3 opens a two-byte character, but 28 is not a continuation byte,
    // which would lie in 80 to BF.
    QTest::newRow("bad utf-8") << QByteArray("\x04\x02\x00\x00\x00\xC3\x28", 7);
    // C0 AF would spell a slash in two bytes where one is enough. UTF-8 allows only the shortest
    // form.
    QTest::newRow("overlong utf-8") << QByteArray("\x04\x02\x00\x00\x00\xC0\xAF", 7);
    // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 has no form for.
    QTest::newRow("surrogate utf-8") << QByteArray("\x04\x03\x00\x00\x00\xED\xA0\x80", 8);
    // The count reads 0x7FFFFFFF, lowest byte first, which is 2,147,483,647 texts with no byte
    // following.
    QTest::newRow("huge list count") << QByteArray("\x09\xFF\xFF\xFF\x7F", 5);
    // Counts are checked against the bytes left before anything is reserved for them.
    QTest::newRow("huge value list count") << QByteArray("\x0A\xFF\xFF\xFF\xFF", 5);
    // The count is 3 and two bytes follow. A value takes at least its kind byte, so two bytes hold
    // at most two values, here two nulls.
    QTest::newRow("value list count one past the bytes") << QByteArray("\x0A\x03\x00\x00\x00\x00\x00", 7);
    // The count is 3 and eight bytes follow. Texts in a text list carry no kind byte, only a
    // four-byte length before their characters, so eight zero bytes are two empty texts and the
    // third is missing.
    QTest::newRow("text list count one past the bytes")
        << QByteArray("\x09\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13);
    // Nesting is limited, so no value can exhaust the stack.
    QTest::newRow("lists nested one past the limit") << nestedListBytes(BinaryReader::maxListDepth + 1);
    // 125,001 bytes of input, far past the limit: the refusal has to come from counting levels and
    // not from running out of bytes.
    QTest::newRow("lists nested 25,000 deep") << nestedListBytes(25000);
}

void TestTaggedValue::rejects()
{
    QFETCH(QByteArray, bytes);
    BinaryReader reader(bytes);
    // Only the type of the exception matters in these rows. The wording is compared in the tests
    // for cut and for not whole numbers.
    QVERIFY_THROWS_EXCEPTION(StoreError, reader.read());
    BinaryReader checker(bytes);
    QVERIFY_THROWS_EXCEPTION(StoreError, checker.check());
}

void TestTaggedValue::notAWholeNumberShowsTheStoredValue_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");
    // Shown with six significant digits this would read 1, and the row below would read 2, and the
    // message would then complain that a whole number is not whole. The message therefore has to
    // show enough digits to tell the stored double from its neighbours.
    QTest::newRow("a hair above one") << 1.000000000003638 << QStringLiteral("1.000000000003638");
    QTest::newRow("a hair below two") << 1.9999999999999998 << QStringLiteral("1.9999999999999998");
    QTest::newRow("a half") << 2.5 << QStringLiteral("2.5");
    // 1e30 is whole but far above the largest qint64, so it is refused with the same message.
    QTest::newRow("past the largest integer") << 1e30 << QStringLiteral("1e+30");
}

void TestTaggedValue::notAWholeNumberShowsTheStoredValue()
{
    QFETCH(double, stored);
    QFETCH(QString, shown);
    BinaryWriter writer;
    // Kind 1 followed by a bare double is how an integer is stored. Writing it by hand gets a
    // fraction under that kind.
    writer.writeByte(1);
    writer.writeDouble(stored);
    BinaryReader reader(writer.bytes());
    try {
        reader.read();
        QFAIL("read a stored integer that is not one");
    } catch (const StoreError& e) {
        QCOMPARE(e.message(), QStringLiteral("Stored integer %1 is not a whole number in range.").arg(shown));
    }
}

void TestTaggedValue::recordLayout()
{
    BinaryWriter writer;
    // The field count comes first, then number and value for each field. writeText and writeBool
    // supply the kind byte themselves, unlike writeDouble, before which the other tests write one
    // by hand. Number 0 is given twice on purpose.
    writer.writeByte(3);
    writer.writeByte(0);
    writer.writeText(QStringLiteral("first"));
    writer.writeByte(9); // a number the type may not know
    writer.writeBool(true);
    writer.writeByte(0);
    writer.writeText(QStringLiteral("second"));
    BinaryReader reader(writer.bytes());
    const RecordLayout layout = RecordLayout::read(reader);
    // Of two fields under one number the later wins, so "second" replaces "first".
    QCOMPARE(layout.field(0)->toText(), QStringLiteral("second"));
    QVERIFY(layout.field(9)->toBool());
    // A number that was not stored gives a null pointer, which callers have to test before using
    // it.
    QVERIFY(!layout.field(1));

    // A count that promises more fields than follow.
    QByteArray promised = writer.bytes();
    // Raises the count from 3 to 4 with the bytes left as they are, so reading runs out when it
    // looks for the fourth field.
    promised[0] = 4;
    BinaryReader shortReader(promised);
    try {
        RecordLayout::read(shortReader);
        QFAIL("read a record with a missing field");
    } catch (const StoreError& e) {
        QCOMPARE(e.message(), QStringLiteral("Not enough bytes available."));
    }
    // Without any bytes even the field count is missing, and that is an error, not a record with
    // no fields.
    BinaryReader empty(QByteArray {});
    QVERIFY_THROWS_EXCEPTION(StoreError, RecordLayout::read(empty));
}

void TestTaggedValue::registry()
{
    AdapterRegistry registry;
    registry.registerAdapter(std::make_shared<TestItemAdapter>());
    // A type id can be taken once per registry, even by a second adapter of the same class,
    // because the id alone decides who reads a record.
    QVERIFY_THROWS_EXCEPTION(StoreError, registry.registerAdapter(std::make_shared<TestItemAdapter>()));

    class OutOfRange : public TestValueAdapter
    {
    public:
        // The tag is one byte holding typeId + 32. 224 + 32 = 256 does not fit, so the highest
        // usable id is 223.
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
    // readRecord returns a pointer to the base type. The cast shows that the adapter chosen by the
    // tag built the right class.
    auto back = std::dynamic_pointer_cast<TestItem>(registry.readRecord(reader));
    QVERIFY(back);
    QCOMPARE(back->name, QStringLiteral("Bread"));

    // An unregistered type tag cannot be read.
    QByteArray unknown = writer.bytes();
    // Tag 182 means type 150, for which this registry has no adapter. The rest of the bytes stay
    // as they were, so the tag is the sole cause of the refusal.
    unknown[0] = char(32 + 150);
    BinaryReader unknownReader(unknown);
    QVERIFY_THROWS_EXCEPTION(StoreError, registry.readRecord(unknownReader));
}

void TestTaggedValue::adapterIdentity()
{
    TestItemAdapter a;
    TestItemAdapter b;
    TestValueAdapter other;
    // Separate adapter objects count as the same when they handle the same type id. Their hash is
    // the hash of that id, so equal adapters also hash alike.
    QVERIFY(a == b);
    QCOMPARE(a.hashCode(), b.hashCode());
    QVERIFY(!(a == other));
    QCOMPARE(a.hashCode(), std::hash<int> {}(TestItemAdapter::id));
}

namespace {
// A record value: type tag, field count, then each field's number and tagged value; `raw` holds
// `rawCount` more fields written by hand.
QByteArray recordBytes(
    int typeId, const QList<QPair<int, StoreValue>>& fields, const QByteArray& raw = {}, int rawCount = 0)
{
    // Builds records without an adapter, so a test can leave fields out, repeat them or give them
    // the wrong kind. Fields are written in the order given. The count is a single byte, so
    // `fields` and `rawCount` together must stay within 255, and `rawCount` has to match what
    // `raw` holds for the record to be well formed.
    BinaryWriter writer;
    writer.writeByte(quint8(typeId + AdapterRegistry::typeTagOffset));
    writer.writeByte(quint8(fields.size() + rawCount));
    for (const auto& [number, value] : fields) {
        writer.writeByte(quint8(number));
        writer.write(value);
    }
    writer.writeBytes(raw.constData(), raw.size());
    return writer.bytes();
}
} // namespace

void TestTaggedValue::checkAgreesWithRead_data()
{
    // An opening checks records without building them; a record is built only when first asked
    // for, so checking must refuse exactly what reading refuses.
    QTest::addColumn<QByteArray>("bytes");
    // Both ways must agree with this column: true where the record can be built, false where it is
    // refused.
    QTest::addColumn<bool>("readable");
    const int attribute = AttributeAdapter().typeId();
    const int advise = AdviseAdapter().typeId();
    const StoreValue date = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::LocalTime);
    // Later fields under the same number win, so each row appends its change to a whole record.
    const QList<QPair<int, StoreValue>> whole {{0, qint64(7)}, {1, QStringLiteral("guid")}, {3, QStringLiteral("Size")},
        {5, QStringList {"S", "M"}}, {6, true}, {7, date}, {10, false}};
    const auto attributeWith
        = [&](const QList<QPair<int, StoreValue>>& change) { return recordBytes(attribute, whole + change); };

    QTest::newRow("attribute as written") << attributeWith({}) << true;
    // A text list field also takes the general list kind, as long as its items are texts. The row
    // two below, with a number among them, shows where that ends.
    QTest::newRow("a list of texts for a text list")
        << attributeWith({{5, ValueList {StoreValue(QStringLiteral("S")), StoreValue(QStringLiteral("M"))}}}) << true;
    QTest::newRow("an empty list for a text list") << attributeWith({{5, ValueList {}}}) << true;
    QTest::newRow("a list holding a number for a text list")
        << attributeWith({{5, ValueList {StoreValue(QStringLiteral("S")), StoreValue(qint64(1))}}}) << false;
    QTest::newRow("a text for a text list") << attributeWith({{5, QStringLiteral("S")}}) << false;
    QTest::newRow("a double for an integer") << attributeWith({{0, 7.5}}) << false;
    QTest::newRow("an integer for a date") << attributeWith({{7, qint64(1)}}) << false;
    QTest::newRow("null for an optional field") << attributeWith({{3, StoreValue()}}) << true;
    QTest::newRow("null for a flag") << attributeWith({{6, StoreValue()}}) << false;
    // The first four fields are numbers 0, 1, 3 and 5, so this leaves out 6, 7 and 10, two of
    // which are flags. A flag has no empty state, so leaving it out is refused just as a null is.
    QTest::newRow("a flag missing") << recordBytes(attribute, whole.mid(0, 4)) << false;
    QTest::newRow("a number the type does not use") << attributeWith({{200, true}}) << true;
    // The wrong value comes first and is replaced, so it does no harm. A check that judged fields
    // as they come, without regard to a later one under the same number, would refuse this record
    // although reading takes it.
    QTest::newRow("a number twice, the later one right")
        << attributeWith({{3, qint64(1)}, {3, QStringLiteral("Size")}}) << true;
    QTest::newRow("a number twice, the later one wrong")
        << attributeWith({{3, QStringLiteral("Size")}, {3, qint64(1)}}) << false;
    // C8 is field number 200, followed by a text of two bytes that are not UTF-8. A field the type
    // does not use is still read over, so its value has to be well formed.
    QTest::newRow("bad utf-8 under a number the type does not use")
        << recordBytes(attribute, whole, QByteArray("\xC8\x04\x02\x00\x00\x00\xC3\x28", 8), 1) << false;
    QTest::newRow("lists nested too deep under a number the type does not use") << recordBytes(
        attribute, whole, QByteArray("\xC8") + QByteArray("\x0A\x01\x00\x00\x00", 5).repeated(100) + '\0', 1)
                                                                                << false;
    // The count still promises seven fields. Tag and count take 2 bytes, field 0 takes 10 and
    // field 1 takes 10, which makes 22, and field 3 would end at 32. The cut at 30 falls inside
    // its text.
    QTest::newRow("fields promised but missing") << attributeWith({}).left(30) << false;
    QTest::newRow("advise with its xml") << recordBytes(advise, {{7, QStringLiteral("<a/>")}, {8, false}, {9, false}})
                                         << true;
    QTest::newRow("advise without its xml") << recordBytes(advise, {{8, false}, {9, false}}) << false;
    QTest::newRow("advise with an empty xml")
        << recordBytes(advise, {{7, StoreValue()}, {8, false}, {9, false}}) << false;
    // 223 is the highest id there can be, giving tag 255, and nothing is registered under it.
    QTest::newRow("an unknown type") << recordBytes(223, {}) << false;
    // Kind byte 4 is below the tag offset of 32, so it belongs to a plain text value and cannot
    // name a record type.
    QTest::newRow("a value, not a record") << QByteArray("\x04\x00\x00\x00\x00", 5) << false;
}

// Why the record is refused, by building it or by checking it; empty when it is taken.
static QString refusalOf(const AdapterRegistry& registry, BinaryReader& reader, bool build)
{
    // Turning the exception into its message lets callers compare the two ways as plain strings,
    // the reason included. An empty string means accepted, which works as long as the errors carry
    // a message.
    try {
        if (build)
            registry.readRecord(reader);
        else
            registry.checkRecord(reader);
        return {};
    } catch (const StoreError& e) {
        return e.message();
    }
}

void TestTaggedValue::checkAgreesWithRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    AdapterRegistry registry;
    registerRecordAdapters(registry);
    const auto outcome = [&](bool build) {
        // A new reader for each way, so building and checking both start at the tag.
        BinaryReader reader(bytes);
        return refusalOf(registry, reader, build);
    };
    const QString read = outcome(true);
    QCOMPARE(read.isEmpty(), readable);
    // Compares the messages and not just the verdicts: checking must give the same reason as
    // building.
    QCOMPARE(outcome(false), read);
}

void TestTaggedValue::everyChangedByteIsCheckedAsReadMeetsIt_data()
{
    // Whole records holding every kind of value, then each of their bytes changed in turn: a kind
    // byte made another kind, a length made longer or shorter than the bytes, a number made not
    // whole, a text made not UTF-8. Checking must refuse exactly what building refuses, with the
    // same reason.
    QTest::addColumn<QByteArray>("bytes");
    const StoreValue date = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::LocalTime);
    const StoreValue utc = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QTest::newRow("attribute") << recordBytes(AttributeAdapter().typeId(),
        {{0, qint64(7)}, {1, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")}, {3, QStringLiteral("Size")},
            {5, QStringList {"S", "M"}}, {6, true}, {7, date}, {10, false}});
    // Holds a null, a text outside ASCII, a negative double, both kinds of date and a 70-character
    // text. The numbers are not in ascending order, since a record may hold its fields in any
    // order.
    QTest::newRow("product") << recordBytes(ProductAdapter().typeId(),
        {{0, qint64(100001)}, {1, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")},
            {3, QString::fromUtf8("Caf\xC3\xA9 au lait 250 g")}, {4, StoreValue()}, {6, QStringLiteral("SKU-000001")},
            {9, 12.5}, {16, qint64(4)}, {21, -3.25}, {28, true}, {30, date}, {31, utc}, {33, false},
            {26, QString(70, QLatin1Char('i'))}});
    QTest::newRow("basket line") << recordBytes(BasketLineAdapter().typeId(),
        {{0, qint64(-9)}, {1, QStringLiteral("a")}, {20, QStringLiteral("basket-1")}, {2, qint64(3)},
            {3, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")}, {5, 2.0}, {9, 1e300}, {12, QStringLiteral("")},
            {16, date}, {19, true}, {21, false}, {22, true}});
}

void TestTaggedValue::everyChangedByteIsCheckedAsReadMeetsIt()
{
    QFETCH(QByteArray, bytes);
    AdapterRegistry registry;
    registerRecordAdapters(registry);
    // The record's bytes sit among others, as a frame's value does in a box file: a reader is
    // given the value's bytes alone.
    const QByteArray around = QByteArray(3, '\xFF') + bytes + QByteArray(80, '\x80');
    const auto outcome = [&](const QByteArray& changed, bool build) -> QString {
        // `changed` has the same length as the original record, so it replaces exactly those
        // bytes. The 3 here and in the reader's start must match the bytes put in front. A reader
        // straying past the end would meet 0x80 bytes, which cannot be taken for ASCII text or a
        // small length.
        QByteArray buffer = around;
        buffer.replace(3, changed.size(), changed);
        BinaryReader reader(buffer.constData() + 3, changed.size());
        return refusalOf(registry, reader, build);
    };
    // The record must be accepted before anything is changed. Otherwise the later agreement could
    // rest on one refusal common to all the changed forms.
    QVERIFY(outcome(bytes, true).isEmpty());
    const char replacements[]
        = {'\x00', '\x01', '\x02', '\x03', '\x04', '\x07', '\x09', '\x0A', '\x7F', '\x80', '\xC3', '\xFF'};
    int refused = 0;
    // Starts after the type tag, so the same adapter handles every changed record.
    for (qsizetype at = 1; at < bytes.size(); ++at) {
        // The first four values are XORed into the byte: lowest bit, a middle bit, top bit, all
        // bits. -1 stands for the other mode, in which the byte is replaced by each entry of the
        // table in turn.
        for (int flip : {0x01, 0x10, 0x80, 0xFF, -1}) {
            for (const char replacement : replacements) {
                // An XOR does not use the table, so it runs once and leaves the inner loop. That
                // makes 4 + 12 = 16 changes for each byte.
                if (flip != -1 && replacement != replacements[0])
                    break;
                QByteArray changed = bytes;
                // Goes through quint8 so that the XOR works on 0 to 255 and not on a sign-extended
                // char. A replacement may equal the byte already there, and then the record is
                // simply accepted both ways.
                changed[at] = flip == -1 ? replacement : char(quint8(changed[at]) ^ flip);
                const QString read = outcome(changed, true);
                const QString checked = outcome(changed, false);
                if (checked != read)
                    QFAIL(qPrintable(QStringLiteral("byte %1 made %2: building says \"%3\", checking \"%4\"")
                                         .arg(at)
                                         .arg(quint8(changed[at]), 2, 16, QLatin1Char('0'))
                                         .arg(read, checked)));
                refused += !read.isEmpty();
            }
        }
    }
    // Requires more refusals than the record has bytes, out of about sixteen tries per byte.
    // Without this, changes that were nearly all accepted would let the comparison pass while
    // showing little.
    QVERIFY(refused > bytes.size());
}

void TestTaggedValue::boxKeysOrderAndCopyAsValues()
{
    // A key is one word that points at a shared text for text keys: it must order, compare and
    // copy as the integer-or-text value it stands for.
    using Plain = std::variant<quint32, QString>;
    QRandomGenerator random(44);
    std::vector<Plain> plain;
    // The two middle values lie on either side of the top bit. Keys compared as signed numbers
    // would put 0x80000000 before 0x7FFFFFFF.
    for (quint32 edge : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        plain.emplace_back(edge);
    // Includes the empty text, and "0", which must stay different from the integer 0 although both
    // print alike.
    for (const char* edge : {"", "0", "a", "ab", "b", "Z", "~"})
        plain.emplace_back(QString::fromLatin1(edge));
    // The shift by 0 to 31 bits gives integers of every magnitude. The texts have at most 50 × 3 =
    // 150 different forms, so equal ones turn up that were built separately, and they must compare
    // equal by content and not by the pointer they hold.
    for (int i = 0; i < 300; ++i) {
        if (random.bounded(2))
            plain.emplace_back(quint32(random.generate()) >> random.bounded(32));
        else
            plain.emplace_back(QString::number(random.bounded(50), 36) + QString(random.bounded(3), QLatin1Char('x')));
    }
    std::vector<BoxKey> keys;
    for (const Plain& each : plain)
        keys.push_back(each.index() == 0 ? BoxKey(std::get<0>(each)) : BoxKey(std::get<1>(each)));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        QCOMPARE(keys[i].isInt(), plain[i].index() == 0);
        QCOMPARE(
            keys[i].toString(), plain[i].index() == 0 ? QString::number(std::get<0>(plain[i])) : std::get<1>(plain[i]));
        // Compares each of the 312 keys with each, itself included, so both directions of every
        // pair are seen.
        for (std::size_t j = 0; j < plain.size(); ++j) {
            // Integers sort before texts; texts by their characters.
            const auto expected = plain[i].index() != plain[j].index() ? plain[i].index() <=> plain[j].index()
                : plain[i].index() == 0                                ? std::get<0>(plain[i]) <=> std::get<0>(plain[j])
                : std::get<1>(plain[i]) < std::get<1>(plain[j])        ? std::strong_ordering::less
                : std::get<1>(plain[j]) < std::get<1>(plain[i])        ? std::strong_ordering::greater
                                                                       : std::strong_ordering::equal;
            QVERIFY2((keys[i] <=> keys[j]) == expected,
                qPrintable(keys[i].toString() + QLatin1Char(' ') + keys[j].toString()));
            // Equality and the three-way order are separate operators and must not disagree.
            QCOMPARE(keys[i] == keys[j], expected == 0);
        }
    }
    // Asking a key for the type it does not hold throws, the same exception a std::variant gives,
    // instead of returning a converted or zero value.
    QVERIFY_THROWS_EXCEPTION(std::bad_variant_access, BoxKey(QStringLiteral("a")).toInt());
    QVERIFY_THROWS_EXCEPTION(std::bad_variant_access, BoxKey(7).toText());

    // Copies, moves and assignments, self-assignment included; copies dropped on other threads.
    std::vector<BoxKey> copies = keys;
    // Positions 5 to 9 hold the fixed texts "", "0", "a", "ab" and "b", so these steps work on
    // shared texts and not on plain integers. A key that has been moved from must still accept a
    // new value.
    BoxKey moved = std::move(copies[5]);
    copies[5] = moved;
    // An assignment that let go of its old text before taking the new one would lose the text
    // here, where both are the same key.
    copies[6] = copies[6];
    copies[7] = std::move(copies[7]);
    // Takes on a neighbour's text and then its own again, so a text is dropped and shared anew.
    // After this the copies must equal the originals once more.
    copies[8] = copies[9];
    copies[8] = keys[8];
    for (std::size_t i = 0; i < keys.size(); ++i)
        QCOMPARE(copies[i], keys[i]);
    std::vector<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns its vector, but the texts behind the keys are shared by all of them.
        // Copying and dropping 200 times on four threads at once puts the counting of shared texts
        // under contention.
        threads.push_back(QThread::create([held = keys]() mutable {
            for (int round = 0; round < 200; ++round) {
                std::vector<BoxKey> again = held;
                again.swap(held);
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    // Drops the last of the extra copies first, then reads the originals: had a text been released
    // once too often, they would no longer read as they did.
    copies.clear();
    for (std::size_t i = 0; i < keys.size(); ++i)
        QCOMPARE(
            keys[i].toString(), plain[i].index() == 0 ? QString::number(std::get<0>(plain[i])) : std::get<1>(plain[i]));
}

namespace {
// Sets TZ for as long as it lives, as a till whose zone is changed would see it.
class ZoneFor
{
public:
    explicit ZoneFor(const QByteArray& zone)
        : m_before(qgetenv("TZ"))
        , m_hadOne(qEnvironmentVariableIsSet("TZ"))
    {
        // The old state has been kept by the member initialisers before this line overwrites it.
        // tzset then makes the C library take up the new zone, since setting the variable alone
        // need not have that effect.
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneFor()
    {
        // A variable that was unset and one set to an empty text both read as empty, so the flag
        // decides which state to restore. Being in the destructor, this also runs when a failed
        // check returns from the test early.
        if (m_hadOne)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, and earlier than intended, so there is none.
    ZoneFor(const ZoneFor&) = delete;
    ZoneFor& operator=(const ZoneFor&) = delete;

private:
    QByteArray m_before;
    bool m_hadOne;
};

quint64 wordOf(const QDateTime& value)
{
    // Where QDateTime is one 64-bit word, a short value is packed into the word itself with its
    // lowest bit set, and a longer one is a pointer. Looking at the raw word needs a QDateTime of
    // at least eight bytes.
    quint64 word;
    std::memcpy(&word, static_cast<const void*>(&value), sizeof word);
    return word;
}

// Every way the two can be told apart.
QString differenceBetween(const QDateTime& ours, const QDateTime& qts)
{
    const auto describe = [](const QDateTime& value) {
        return QStringLiteral("%1 spec %2 offset %3 dst %4 ms %5")
            .arg(value.toString(Qt::ISODateWithMs))
            .arg(int(value.timeSpec()))
            .arg(value.offsetFromUtc())
            .arg(value.isDaylightTime())
            .arg(value.toMSecsSinceEpoch());
    };
    // Words are compared only when both values are packed inline. Otherwise they may be pointers,
    // which differ between equal values.
    const bool inlineBoth = (wordOf(ours) & 1) && (wordOf(qts) & 1);
    // What the descriptions say, compared a part at a time: tens of thousands of values are
    // compared, and only the ones that differ are described.
    const bool describedAlike = ours.toString(Qt::ISODateWithMs) == qts.toString(Qt::ISODateWithMs)
        && ours.timeSpec() == qts.timeSpec() && ours.offsetFromUtc() == qts.offsetFromUtc()
        && ours.isDaylightTime() == qts.isDaylightTime() && ours.toMSecsSinceEpoch() == qts.toMSecsSinceEpoch();
    // Returns both descriptions when something differs and an empty string when nothing does, so
    // callers test for emptiness and can print the result.
    if ((inlineBoth && wordOf(ours) != wordOf(qts)) || !describedAlike || !(ours == qts))
        return describe(ours) + QStringLiteral(" against ") + describe(qts);
    return {};
}
} // namespace

void TestTaggedValue::storedLocalDatesAreQtsOwn_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("the shop's own, no daylight saving") << QByteArray("Africa/Johannesburg");
    QTest::newRow("an hour of daylight saving") << QByteArray("Europe/London");
    // The shift here is 30 minutes, so code that took daylight saving to be a full hour would go
    // wrong.
    QTest::newRow("half an hour of it") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("a quarter-hour offset") << QByteArray("Asia/Kathmandu");
    QTest::newRow("south, transitions at midnight") << QByteArray("America/Sao_Paulo");
    // At the end of 2011 this zone skipped a whole local day, a jump of 24 hours where others have
    // one.
    QTest::newRow("a dateline jump") << QByteArray("Pacific/Apia");
    QTest::newRow("none at all") << QByteArray("UTC");
}

void TestTaggedValue::storedLocalDatesAreQtsOwn()
{
    // A local date read from a box is the very value Qt makes of its milliseconds, across every
    // transition of the zone and at random instants of two centuries, the zone changed meanwhile.
    QFETCH(QByteArray, zone);
    // Must come before the first local time is made, because the zone in force decides every
    // conversion below. It lasts to the end of the test.
    const ZoneFor inZone(zone);
    std::vector<qint64> instants;
    const QTimeZone timeZone(zone);
    QVERIFY(timeZone.isValid());
    const QDateTime from(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2045, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QTimeZone::OffsetData& transition : timeZone.transitions(from, to)) {
        const qint64 at = transition.atUtc.toMSecsSinceEpoch();
        // The transition itself, a millisecond to each side, and then about a second, an hour and
        // a day before and after. Reuse of an offset worked out for a nearby instant would show up
        // at these points.
        for (const qint64 near : {qint64(0), qint64(-1), qint64(1), qint64(-1000), qint64(999), qint64(-3600000),
                 qint64(3599999), qint64(-86400000), qint64(86399999)})
            instants.push_back(at + near);
    }
    QRandomGenerator random(20261219);
    // 200 years of 365 days, moved back by 70 of them from 1970: roughly 1900 to 2099, so some
    // instants lie outside the span whose transitions were listed.
    for (int i = 0; i < 3000; ++i)
        instants.push_back(qint64(random.bounded(quint64(200) * 365 * 86400000)) - qint64(70) * 365 * 86400000);
    // The same days again, out of order, as a box's records come.
    const std::vector<qint64> once = instants;
    for (qint64 at : once)
        instants.push_back(at + qint64(random.bounded(86400000)) - 43200000);
    for (const qint64 ms : instants) {
        const QDateTime qts = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        const QString direct = differenceBetween(LocalTimes::fromMSecsSinceEpoch(ms), qts);
        if (!direct.isEmpty())
            QFAIL(qPrintable(QStringLiteral("at %1: %2").arg(ms).arg(direct)));
        // The second comparison goes through the stored bytes, so it covers the reader's own path
        // to a local date besides the direct conversion above.
        const QDateTime stored = writeAndRead(StoreValue(qts)).toDateTime();
        const QString read = differenceBetween(stored, qts);
        if (!read.isEmpty())
            QFAIL(qPrintable(QStringLiteral("read back at %1: %2").arg(ms).arg(read)));
    }
}

void TestTaggedValue::localWallTimesAreQtsOwn_data()
{
    // The same zones serve both tests, so a zone added there is tried here as well.
    storedLocalDatesAreQtsOwn_data();
}

void TestTaggedValue::localWallTimesAreQtsOwn()
{
    // A wall-clock date and time read from a reply is the very value Qt makes of them: in the gaps
    // and repeats of every transition, beside them, and at random times of two centuries.
    QFETCH(QByteArray, zone);
    const ZoneFor inZone(zone);
    const QTimeZone timeZone(zone);
    QVERIFY(timeZone.isValid());
    std::vector<std::pair<QDate, QTime>> times;
    const QDateTime from(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2045, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QTimeZone::OffsetData& transition : timeZone.transitions(from, to)) {
        // The UTC instant plus the offset that starts with it, still marked as UTC: its date and
        // time are what a local clock shows just after the change, and adding to it is plain
        // arithmetic. For London in spring, 01:00 UTC plus 3600 s gives 02:00, and half an hour
        // earlier is 01:30, which that day's clocks skip. In autumn it gives 01:00, and half an
        // hour later is 01:30, which comes twice.
        const QDateTime wall = transition.atUtc.addSecs(transition.offsetFromUtc);
        for (const qint64 near : {qint64(0), qint64(-1), qint64(1), qint64(-1800000), qint64(1800000), qint64(-3600000),
                 qint64(3599999), qint64(-86400000), qint64(86399999)}) {
            const QDateTime at = wall.addMSecs(near);
            times.emplace_back(at.date(), at.time());
        }
        // The first and last moments of the day. Where clocks change at midnight, the first may
        // not exist.
        times.emplace_back(wall.date(), QTime(0, 0));
        times.emplace_back(wall.date(), QTime(23, 59, 59, 999));
    }
    QRandomGenerator random(20261225);
    for (int i = 0; i < 3000; ++i) {
        const QDate day = QDate(1900, 1, 1).addDays(qint64(random.bounded(200 * 365)));
        times.emplace_back(day, QTime::fromMSecsSinceStartOfDay(int(random.bounded(86400000))));
    }
    // The same days again, out of order, as a reply's records come.
    const auto once = times;
    for (const auto& [day, time] : once)
        times.emplace_back(day, QTime::fromMSecsSinceStartOfDay(int(random.bounded(86400000))));
    // Qt's own value of a time in a gap or a repeated hour depends on the conversions made before
    // it (the C library's guess of the offset): such a time is only compared where two histories agree.
    const auto qtsAfter = [](const QDate& day, const QTime& time, int month) {
        // The result is dropped on purpose. The conversion is made for its effect on what Qt
        // answers next, in the same year but in the given month.
        QDateTime(QDate(day.year(), month, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc();
        return QDateTime(day, time, Qt::LocalTime);
    };
    int compared = 0;
    for (const auto& [day, time] : times) {
        // January and July fall on opposite sides of a daylight saving change, whichever half of
        // the year has it. If the two answers differ, the time has no settled value to compare
        // with and is skipped.
        const QDateTime winter = qtsAfter(day, time, 1);
        const QDateTime qts = qtsAfter(day, time, 7);
        if (!differenceBetween(winter, qts).isEmpty())
            continue;
        ++compared;
        const QString difference = differenceBetween(LocalTimes::fromDateAndTime(day, time), qts);
        if (!difference.isEmpty())
            QFAIL(qPrintable(QStringLiteral("at %1 %2: %3")
                                 .arg(day.toString(Qt::ISODate), time.toString(Qt::ISODateWithMs), difference)));
    }
    // More than nine tenths of the times must really have been compared, so that the skipping
    // above cannot quietly empty the test.
    QVERIFY(compared > int(times.size()) * 9 / 10);
}

namespace {
// A value of the kind a stored field takes; when `noisy`, now and then of another kind, or empty.
StoreValue randomValue(QRandomGenerator& random, ValueKind kind, bool noisy)
{
    // Drawn whether or not `noisy` is set. When it is, one value in twenty is empty and one in
    // twenty takes a random kind, which may happen to be the right one.
    const int pick = int(random.bounded(20));
    if (noisy && pick == 0)
        return {};
    if (noisy && pick == 1)
        kind = std::array {ValueKind::Int, ValueKind::Double, ValueKind::Bool, ValueKind::Text, ValueKind::TextList,
            ValueKind::List, ValueKind::DateTime}[random.bounded(7)];
    const auto text = [&]() -> QString {
        switch (random.bounded(8)) {
        case 0:
            return QString();
        case 1:
            return QStringLiteral("Crème ½ €");
        case 2:
            // 65 to 104 characters, where the short texts of case 4 have 1 to 64.
            return QString(int(65 + random.bounded(40)), QLatin1Char('y'));
        case 3:
            // A guid's length, ASCII but for one character now and then, anywhere in it.
            return QStringLiteral("5f1c2d3e-0000-4000-8000-0000000000%1")
                .arg(random.bounded(100))
                .replace(
                    int(random.bounded(36)), 1, random.bounded(3) == 0 ? QStringLiteral("é") : QStringLiteral("a"));
        case 4:
            return QString(int(1 + random.bounded(64)), QLatin1Char('z'));
        default:
            // Few distinct texts, so that the pool shares some.
            return QStringLiteral("text-%1").arg(random.bounded(5));
        }
    };
    switch (kind) {
    case ValueKind::Int:
        return qint64(random.bounded(2000000)) - 1000000;
    case ValueKind::Double:
        return random.generateDouble() * 1000;
    case ValueKind::Bool:
        return random.bounded(2) == 1;
    case ValueKind::Text:
        return text();
    case ValueKind::TextList:
        return QStringList {text(), text()};
    case ValueKind::List:
        // Half of these lists hold a text and half a number, so a field that takes a list of texts
        // accepts some and refuses others.
        return random.bounded(2) ? ValueList {StoreValue(text())} : ValueList {StoreValue(qint64(1))};
    case ValueKind::DateTime:
        // From 1970 to about 2096, with a quarter of the dates in UTC.
        return QDateTime::fromMSecsSinceEpoch(
            qint64(random.bounded(quint64(4000000000000))), random.bounded(4) == 0 ? Qt::UTC : Qt::LocalTime);
    case ValueKind::Null:
        break;
    }
    return {};
}
} // namespace

void TestTaggedValue::recordsReadAsTheirLayoutSays()
{
    // Random layouts of every record type (fields left out, empty, repeated, of the wrong kind,
    // under numbers the type does not use) read exactly as their layout says: the later value of
    // a number, each field through its own setter, refused where the layout cannot make a record.
    AdapterRegistry registry;
    registerRecordAdapters(registry);
    QRandomGenerator random(20261219);
    // One pool serves every record of the test, so later records meet texts that earlier ones put
    // there. Sharing must not change what a field reads as.
    TextPool pool;
    TextPool::Recent recent;
    int built = 0;
    int refused = 0;
    for (int round = 0; round < 40; ++round) {
        for (const auto& adapter : registry.adapters()) {
            // storedFields, create and the access by field index used below belong to
            // RecordAdapterBase, so an adapter not built on it is passed over.
            const auto* fields = dynamic_cast<const RecordAdapterBase*>(adapter.get());
            if (!fields)
                continue;
            const QList<StoredFieldInfo> stored = fields->storedFields();
            // A noisy record has empty values and values of the wrong kind anywhere; a clean one
            // only where its type allows them, and builds.
            const bool noisy = random.bounded(2) == 0;
            QList<QPair<int, StoreValue>> layout;
            for (const StoredFieldInfo& field : stored) {
                // A noisy record may lack any field, the others only those that may be empty. This
                // is one source of refused records, the random kinds are the other.
                const bool leftOut = (noisy || field.mayBeEmpty) && random.bounded(10) == 0;
                // One field in eight that is kept is written twice, usually with different values,
                // to try the rule that the later one wins.
                const int times = leftOut ? 0 : random.bounded(8) == 0 ? 2 : 1;
                for (int i = 0; i < times; ++i) {
                    const bool empty = field.mayBeEmpty && random.bounded(10) == 0;
                    layout.append({field.number, empty ? StoreValue() : randomValue(random, field.kind, noisy)});
                }
            }
            if (random.bounded(4) == 0)
                layout.append({250, randomValue(random, ValueKind::Text, noisy)});
            // Shuffled, so fields come in no fixed order and the two values of a repeated number
            // can lie apart, either of them last.
            std::shuffle(layout.begin(), layout.end(), std::mt19937(random.generate()));
            const QByteArray bytes = recordBytes(adapter->typeId(), layout);

            BinaryReader layoutReader(bytes);
            // Takes the type tag off first, because RecordLayout::read begins at the field count.
            layoutReader.readByte();
            const RecordLayout expected = RecordLayout::read(layoutReader);
            std::shared_ptr<Record> byLayout = fields->create();
            QString layoutError;
            try {
                // The plain way to build the record: look up each field by number and hand it to
                // its setter, with an empty value for one that is missing. The first setter that
                // refuses ends the loop, and its message is the expected failure.
                for (int i = 0; i < stored.size(); ++i) {
                    const StoreValue* value = expected.field(quint8(stored[i].number));
                    fields->setFieldValue(*byLayout, i, value ? *value : StoreValue());
                }
            } catch (const StoreError& e) {
                layoutError = e.message();
            }

            BinaryReader reader(bytes);
            // Only the building reader gets the pool. The reader for the layout works without one,
            // so the comparison is between pooled and unpooled texts.
            reader.setTextPool(&pool, &recent);
            std::shared_ptr<Record> read;
            QString readError;
            try {
                read = registry.readRecord(reader);
            } catch (const StoreError& e) {
                readError = e.message();
            }
            BinaryReader checker(bytes);
            QString checkError;
            try {
                registry.checkRecord(checker);
            } catch (const StoreError& e) {
                checkError = e.message();
            }
            // Compares just whether both refuse. The layout loop goes in the adapter's order of
            // fields, and the record's bytes are shuffled, so with several wrong fields the two
            // may name different ones. Checking and building walk the same bytes, and their
            // messages must match.
            QCOMPARE(readError.isEmpty(), layoutError.isEmpty());
            QCOMPARE(checkError, readError);
            if (!read) {
                ++refused;
                continue;
            }
            ++built;
            QCOMPARE(reader.availableBytes(), 0);
            for (int i = 0; i < stored.size(); ++i) {
                const StoreValue ours = fields->fieldValue(*read, i);
                const StoreValue theirs = fields->fieldValue(*byLayout, i);
                // A secret is protected afresh each time it is stored: its plain text is compared.
                if (!(theirs == fields->fieldValue(*byLayout, i))) {
                    QCOMPARE(
                        SecretText::fromStored(ours.toText()).plain(), SecretText::fromStored(theirs.toText()).plain());
                    continue;
                }
                if (!(ours == theirs))
                    QFAIL(qPrintable(
                        QStringLiteral("%1.%2 reads differently").arg(adapter->recordClassName(), stored[i].name)));
                // Qt calls two dates equal when the instant is the same, and a null text equal to
                // an empty one. Both differences matter to callers, so they are compared apart.
                if (ours.kind() == ValueKind::DateTime)
                    QCOMPARE(ours.toDateTime().timeSpec(), theirs.toDateTime().timeSpec());
                if (ours.kind() == ValueKind::Text)
                    QCOMPARE(ours.toText().isNull(), theirs.toText().isNull());
            }
        }
    }
    // Both ways were taken, many times.
    QVERIFY2(built > 200 && refused > 200, qPrintable(QStringLiteral("%1 built, %2 refused").arg(built).arg(refused)));
}

namespace {

// Well-formed UTF-8 as the Unicode standard's table of byte sequences gives it, byte by byte.
bool wellFormedUtf8(const QByteArray& bytes)
{
    // Unsigned, because a plain char may be negative from 0x80 up and the range tests below would
    // then fail.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        int more = 0;
        // The bounds for the second byte, the only one whose range depends on the first. Later
        // bytes always lie in 80 to BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c <= 0x7F) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c == 0xE0) {
            more = 2;
            // After E0 a second byte below A0 would spell a character under U+0800, which has a
            // shorter form.
            low = 0xA0;
        } else if (c == 0xED) {
            more = 2;
            // After ED a second byte above 9F would be a surrogate, U+D800 to U+DFFF.
            high = 0x9F;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            more = 2;
        } else if (c == 0xF0) {
            more = 3;
            // After F0 a second byte below 90 would spell a character that fits in three bytes.
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            more = 3;
        } else if (c == 0xF4) {
            more = 3;
            // After F4 a second byte above 8F would go past U+10FFFF, the last code point.
            high = 0x8F;
        } else {
            // Reached by 80 to BF, which cannot begin a character, by C0 and C1, which could only
            // start overlong forms, and by F5 to FF, which lie past the last code point.
            return false;
        }
        // i + more is the position of the character's last byte and must lie inside the text. For
        // E2 98 alone, i is 0, more is 2 and n is 2, so the character is cut. Testing this first
        // keeps the reads below within bounds.
        if (i + more >= n)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (int k = 2; k <= more; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        }
        i += 1 + more;
    }
    return true;
}

} // namespace

void TestTaggedValue::randomIntegersAreTakenExactlyWhenWholeAndInRange()
{
    std::mt19937_64 random(20261219);
    // Holds both sides of each limit: 2^52 - 0.5, the largest double with a fraction; 2^63, just
    // out of range, and 2^63 - 1024, the double before it; -2^63, still in range, and the next
    // double below it, which is not. The literal for 2^53 + 1 itself rounds to 2^53.
    const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 9007199254740992.0, 9007199254740993.0, 4503599627370495.5,
        -4503599627370495.5, 9223372036854775808.0, -9223372036854775808.0, 9223372036854774784.0,
        -9223372036854777856.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 200000; ++i) {
        double value;
        switch (i % 4) {
        case 0:
            value = edges[random() % std::size(edges)];
            break;
        case 1: {
            // Any bit pattern: NaNs, infinities, subnormals, huge and tiny values.
            const quint64 bits = random();
            std::memcpy(&value, &bits, sizeof value);
            break;
        }
        case 2:
            // Whole numbers, and their neighbours a hair off, at every magnitude.
            value = std::ldexp(double(qint64(random() >> 11)) * (random() & 1 ? 1 : -1), int(random() % 20));
            if (random() & 1)
                value = std::nextafter(value, random() & 1 ? 1e308 : -1e308);
            break;
        default:
            // Eighths between -125,000 and 125,000, of which about one in eight is whole: 16 / 8
            // is 2, but 12 / 8 is 1.5.
            value = double(qint64(random() % 2000001) - 1000000) / 8.0;
        }
        // The rule spelled out: finite, no fraction, at least -2^63 and below 2^63. The upper
        // limit is left out because 2^63 itself does not fit, and because the largest qint64 has
        // no exact double to compare with.
        const bool whole = std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0
            && value < 9223372036854775808.0;
        BinaryWriter writer;
        writer.writeByte(quint8(ValueKind::Int));
        writer.writeDouble(value);
        BinaryReader reader(writer.bytes());
        BinaryReader checker(writer.bytes());
        if (whole) {
            const StoreValue read = reader.read();
            // The cast is defined only for values in range, which `whole` has established.
            QCOMPARE(read.toInt(), qint64(value));
            QCOMPARE(checker.check(), BinaryReader::Shape::Int);
        } else {
            QVERIFY_THROWS_EXCEPTION(StoreError, reader.read());
            QVERIFY_THROWS_EXCEPTION(StoreError, checker.check());
        }
    }
}

// A stored text value of those bytes, with other bytes after it as in a record.
static QByteArray textValueBytes(const QByteArray& text, const QByteArray& trailing = {})
{
    // Kind byte, four-byte length, then the characters. The length counts the text alone, so the
    // trailing bytes lie beyond the value and must have no say in whether it is valid.
    BinaryWriter writer;
    writer.writeByte(quint8(ValueKind::Text));
    writer.writeUint32(quint32(text.size()));
    writer.writeBytes(text.constData(), text.size());
    writer.writeBytes(trailing.constData(), trailing.size());
    return writer.bytes();
}

void TestTaggedValue::randomTextsAreTakenExactlyWhenWellFormedUtf8()
{
    std::mt19937 random(20261219);
    // Pieces of texts: ASCII runs of every length around the widths read at once, well-formed
    // characters of each length, and the bytes that break a text (stray continuations, overlong
    // forms, surrogates, past U+10FFFF, cut sequences).
    const QByteArray good[] = {"\xc3\xa9", "\xe2\x98\x95", "\xf0\x9f\x98\x80", "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf",
        "\xed\x9f\xbf", "\xee\x80\x80", "\xc2\x80"};
    const QByteArray bad[] = {"\x80", "\xbf", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xfe", "\xe2\x98", "\xf0\x9f\x98", "\xc3"};
    for (int i = 0; i < 50000; ++i) {
        QByteArray text;
        // One to six pieces: about six in ten are ASCII runs of 0 to 39 letters, three are
        // well-formed characters and one is a broken sequence.
        for (int piece = int(random() % 6); piece >= 0; --piece) {
            const int what = int(random() % 10);
            if (what < 6)
                text += QByteArray(int(random() % 40), char('a' + random() % 26));
            else if (what < 9)
                text += good[random() % std::size(good)];
            else
                text += bad[random() % std::size(bad)];
        }
        // Judged on the finished text, since a bad piece does not always leave it bad: the cut E2
        // 98 followed by the stray 80 makes a whole character.
        const bool expected = wellFormedUtf8(text);
        QCOMPARE(isValidUtf8(text.constData(), text.size()), expected);
        const QByteArray bytes = textValueBytes(text);
        BinaryReader reader(bytes);
        if (expected)
            QCOMPARE(reader.check(), BinaryReader::Shape::Text);
        else
            QVERIFY_THROWS_EXCEPTION(StoreError, reader.check());
    }
}

void TestTaggedValue::textsAmongOtherBytesAreTakenExactlyWhenWellFormedUtf8()
{
    // A text is checked by itself, whatever bytes follow it in its record (other values, bytes
    // that are not ASCII, nothing at all): texts of every length up to past the longest read at
    // once, with one bad or good sequence anywhere in them or none, and up to 80 bytes after.
    std::mt19937 random(20261225);
    const QByteArray pieces[] = {
        "\xc3\xa9", "\xe2\x98\x95", "\xf0\x9f\x98\x80", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xff", "\xc3", "\x7f", ""};
    const QByteArray after[] = {"", "\xff", "\x80\x80\x80", "abc", "\xc3\xa9"};
    for (int i = 0; i < 60000; ++i) {
        const int size = int(random() % 72);
        QByteArray text(size, 'a');
        for (char& c : text)
            c = char(' ' + random() % 95);
        const QByteArray& piece = pieces[random() % std::size(pieces)];
        // Any of size + 1 places, so the piece can also stand at the very start or end. A cut
        // sequence at the end is the case in which the bytes that follow matter most.
        text.insert(qsizetype(random() % quint32(size + 1)), piece);
        QByteArray trailing;
        // Up to 79 random bytes, about a third of them 0x80 or above, before one of the fixed
        // endings.
        for (int n = int(random() % 80); n > 0; --n)
            trailing += (random() % 3 == 0) ? char(0x80 | random() % 128) : char(random() % 128);
        // When no random bytes were added, this stands right behind the text. If the text ends in
        // a lone C3, a following 80 would complete the character for a check that ran past the
        // text's length, and the text would be accepted wrongly.
        trailing += after[random() % std::size(after)];
        const bool expected = wellFormedUtf8(text);
        QCOMPARE(isValidUtf8(text.constData(), text.size()), expected);
        const QByteArray bytes = textValueBytes(text, trailing);
        BinaryReader reader(bytes);
        if (!expected) {
            QVERIFY_THROWS_EXCEPTION(StoreError, reader.check());
            continue;
        }
        QCOMPARE(reader.check(), BinaryReader::Shape::Text);
        // Checking must stop exactly behind the text, with everything that trails it still unread.
        QCOMPARE(reader.availableBytes(), trailing.size());
        BinaryReader again(bytes);
        // Reading must give the same characters as Qt's own decoding, not just accept the bytes.
        QCOMPARE(again.read().toText(), QString::fromUtf8(text));
    }
}

// Runs with a core application only, so no display is needed. The include below brings in the
// meta-object code that moc makes for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(TestTaggedValue)
#include "test_tagged_value.moc"
