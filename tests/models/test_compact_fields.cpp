#include "models/maybe.h"
#include "models/record_fields.h"
#include "store/binary_writer.h"

#include <QRandomGenerator>
#include <QtTest>
#include <bit>
#include <cmath>
#include <limits>

// The compact fields of the record types behave as std::optional does, value for value, over long
// random runs of what record code does with them: set, clear, copy, move, swap, compare, store.
class TestCompactFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsBehaveAsOptionals();
    void doublesBehaveAsOptionals();
    void integersBehaveAsOptionals();
    void textsHeldApartOrSharedBehaveAsOptionals();
    void guidsKeptCompactReadBackExactly_data();
    void guidsKeptCompactReadBackExactly();
    void storedValuesMatchOptionals();
};

namespace {

// The values a run draws from, the awkward ones included.
template<class T> std::vector<T> samples();
template<> std::vector<QString> samples()
{
    return {QString(), QStringLiteral(""), QString::fromLatin1(""), QStringLiteral("a"), QStringLiteral("guid-1"),
        QString::fromUtf8("Caf\xc3\xa9"), QString(70, QLatin1Char('x')),
        // Guids in each case, and texts a character away from one.
        QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e15"), QStringLiteral("5B1F0D2E-8C3A-4E7B-9D61-2F4A8B0C7E15"),
        QStringLiteral("5b1f0d2e-8C3a-4e7b-9d61-2f4a8b0c7e15"), QStringLiteral("00000000-0000-4000-8000-000000000000"),
        QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e1g"), QStringLiteral("5b1f0d2e8c3a-4e7b-9d61-2f4a8b0c7e15-")};
}
template<> std::vector<double> samples()
{
    return {0.0, -0.0, 1.5, -2.25, 1e300, std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), std::bit_cast<double>(0x7ff45e3b9a01c6d7ull),
        std::bit_cast<double>(0x7ff0000000000001ull), std::numeric_limits<double>::denorm_min()};
}
template<> std::vector<qint64> samples()
{
    return {0, 1, -1, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min() + 1,
        std::numeric_limits<qint64>::max()};
}

// What a field keeps of a value: the one integer that marks an empty field is kept as its neighbour,
// which is also what the store would keep of it (integers are stored as doubles).
template<class T> T kept(const T& value)
{
    return value;
}
template<> qint64 kept(const qint64& value)
{
    return value == std::numeric_limits<qint64>::min() + 1 ? std::numeric_limits<qint64>::min() : value;
}
template<class T> std::optional<T> kept(const std::optional<T>& value)
{
    return value ? std::optional<T>(kept(*value)) : std::nullopt;
}

template<class T> bool sameValue(const T& a, const T& b)
{
    return a == b;
}
// NaNs are equal to each other here; the empty pattern may come back as another NaN.
template<> bool sameValue(const double& a, const double& b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}
// A text that is set is never null: it compares equal, and stays set.
template<> bool sameValue(const QString& a, const QString& b)
{
    return a == b && !a.isNull();
}

bool isEmptyPattern(const QString& text)
{
    return text.isNull();
}
bool isEmptyPattern(double value)
{
    return std::bit_cast<quint64>(value) == 0x7ff45e3b9a01c6d7ull;
}
bool isEmptyPattern(qint64 value)
{
    return value == std::numeric_limits<qint64>::min() + 1;
}

template<class M, class T> bool same(const M& compact, const std::optional<T>& expected)
{
    if (compact.has_value() != expected.has_value() || bool(compact) != expected.has_value())
        return false;
    if (!expected)
        return compact == std::nullopt && compact.value_or(T {}) == T {};
    return sameValue(*compact, *expected) && sameValue(compact.value(), *expected)
        && sameValue(T(std::optional<T>(compact).value()), *expected);
}

// Two slots of each kind, driven by the same random operations.
template<class T, class M = Maybe<T>> void runAgainstOptional(quint32 seed)
{
    // A shared text is never written through: its reference is const.
    constexpr bool writable = !std::is_const_v<std::remove_reference_t<decltype(*std::declval<M&>())>>;
    const std::vector<T> values = samples<T>();
    QRandomGenerator random(seed);
    M compact[2];
    std::optional<T> expected[2];
    for (int step = 0; step < 20000; ++step) {
        const int slot = int(random.bounded(2));
        const int other = 1 - slot;
        const T& value = values[random.bounded(quint32(values.size()))];
        const int operation = int(random.bounded(10));
        switch (operation) {
        case 0:
            compact[slot] = value;
            expected[slot] = kept(value);
            break;
        case 1:
            compact[slot] = std::nullopt;
            expected[slot] = std::nullopt;
            break;
        case 2:
            compact[slot].reset();
            expected[slot].reset();
            break;
        case 3: {
            const std::optional<T> given = random.bounded(2) ? std::optional<T>(value) : std::nullopt;
            compact[slot] = given;
            expected[slot] = kept(given);
            break;
        }
        case 4:
            compact[slot] = compact[other];
            expected[slot] = expected[other];
            break;
        case 5:
            compact[slot] = std::move(M(compact[other]));
            expected[slot] = std::move(std::optional<T>(expected[other]));
            break;
        case 6:
            compact[slot].swap(compact[other]);
            expected[slot].swap(expected[other]);
            break;
        case 7:
            compact[slot].emplace(value);
            expected[slot].emplace(kept(value));
            break;
        case 8:
            compact[slot] = M(std::optional<T>(value));
            expected[slot] = kept(std::optional<T>(value));
            break;
        default:
            if constexpr (writable) {
                if (expected[slot]) {
                    *compact[slot] = value;
                    *expected[slot] = value;
                }
            } else {
                // Held the other way and back.
                compact[slot] = M(Maybe<T>(compact[other]));
                expected[slot] = expected[other];
            }
        }
        for (int i = 0; i < 2; ++i) {
            // Only a text made null, or a double given the empty pattern, through the reference
            // becomes empty (see maybe.h).
            if (writable && operation == 9 && i == slot && expected[i] && isEmptyPattern(*expected[i]))
                expected[i].reset();
            if (!same(compact[i], expected[i]))
                QFAIL(qPrintable(QStringLiteral("seed %1, step %2, operation %3: slot %4 differs")
                                     .arg(seed)
                                     .arg(step)
                                     .arg(operation)
                                     .arg(i)));
        }
        // Held the usual way, each compares and reads as it does.
        for (int i = 0; i < 2; ++i) {
            const Maybe<T> plain = compact[i];
            QVERIFY(same(plain, expected[i]));
            if constexpr (!std::is_same_v<T, double>)
                QVERIFY(plain == compact[i] && compact[i] == plain);
        }
        if constexpr (!std::is_same_v<T, double>) {
            QCOMPARE(compact[0] == compact[1], expected[0] == expected[1]);
            QCOMPARE(compact[0] < compact[1], expected[0] < expected[1]);
            QCOMPARE(compact[0] == expected[1], expected[0] == expected[1]);
            QCOMPARE(compact[0] == value, expected[0] == value);
        }
    }
}

} // namespace

void TestCompactFields::textsBehaveAsOptionals()
{
    for (quint32 seed = 1; seed <= 4; ++seed)
        runAgainstOptional<QString>(seed);
    // What record code writes: a set empty text is set, a default one and nullopt are not.
    const Maybe<QString> set = QString();
    QVERIFY(set.has_value() && set->isEmpty() && !set->isNull());
    QVERIFY(!Maybe<QString>().has_value());
    QVERIFY(!Maybe<QString>(std::nullopt).has_value());
    QCOMPARE(Maybe<QString>("1"), QStringLiteral("1"));
    QVERIFY(Maybe<QString>("1") != "0");
    QCOMPARE(Maybe<QString>().value_or(QStringLiteral("none")), QStringLiteral("none"));
    QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, Maybe<QString>().value());
}

void TestCompactFields::doublesBehaveAsOptionals()
{
    for (quint32 seed = 1; seed <= 4; ++seed)
        runAgainstOptional<double>(seed);
    Maybe<double> sum = 0.1;
    *sum += 0.2;
    QCOMPARE(*sum, 0.1 + 0.2);
    // Arithmetic that gives a NaN keeps the field set.
    *sum = std::numeric_limits<double>::infinity() - std::numeric_limits<double>::infinity();
    QVERIFY(sum.has_value());
    const Maybe<double> fromInt = 5;
    QCOMPARE(*fromInt, 5.0);
}

void TestCompactFields::integersBehaveAsOptionals()
{
    for (quint32 seed = 1; seed <= 3; ++seed)
        runAgainstOptional<qint64>(seed);
}

void TestCompactFields::textsHeldApartOrSharedBehaveAsOptionals()
{
    for (quint32 seed = 1; seed <= 3; ++seed) {
        runAgainstOptional<QString, MaybeApart<QString>>(seed);
        runAgainstOptional<QString, MaybeShared<QString>>(seed);
        runAgainstOptional<QString, MaybeCompact<QString>>(seed);
    }
    static_assert(sizeof(MaybeApart<QString>) < sizeof(Maybe<QString>));
    static_assert(sizeof(MaybeShared<QString>) < sizeof(Maybe<QString>));
    // Copies of a shared text are one text; assigning another leaves the first as it was.
    MaybeShared<QString> first = QStringLiteral("site-1");
    MaybeShared<QString> copy = first;
    QCOMPARE(&*copy, &*first);
    copy = QStringLiteral("site-2");
    QCOMPARE(*first, QStringLiteral("site-1"));
    QCOMPARE(*copy, QStringLiteral("site-2"));
    // A text held apart is written through as a Maybe's is, also when the field was empty.
    MaybeApart<QString> note;
    note->append(QStringLiteral("x"));
    QCOMPARE(note, QStringLiteral("x"));
    *note = QString();
    QVERIFY(!note.has_value());
    // Stored and read back, each reads as the text it held.
    const auto check = [](const auto& compact) {
        using M = std::decay_t<decltype(compact)>;
        const StoreValue stored = FieldTraits<M>::toStore(compact);
        QCOMPARE(stored.kind(), compact ? ValueKind::Text : ValueKind::Null);
        M read;
        if (compact)
            QVERIFY(FieldTraits<M>::fromStore(stored, read));
        QVERIFY(read == compact);
        QCOMPARE(boost::json::serialize(FieldTraits<M>::toJson(compact)),
            boost::json::serialize(FieldTraits<Maybe<QString>>::toJson(Maybe<QString>(compact))));
    };
    for (const QString& text : samples<QString>()) {
        check(MaybeApart<QString>(text));
        check(MaybeShared<QString>(text));
        check(MaybeCompact<QString>(text));
    }
    check(MaybeApart<QString>());
    check(MaybeShared<QString>());
    check(MaybeCompact<QString>());
    // A compact text is read as a copy, and -> reaches it as a text's members.
    MaybeCompact<QString> guid = QStringLiteral("5B1F0D2E-8C3A-4E7B-9D61-2F4A8B0C7E15");
    QCOMPARE(guid->size(), 36);
    QVERIFY(guid->startsWith(QLatin1String("5B1F")));
    const MaybeCompact<QString> moved = std::move(guid);
    QCOMPARE(std::move(MaybeCompact<QString>(moved)).value(), QStringLiteral("5B1F0D2E-8C3A-4E7B-9D61-2F4A8B0C7E15"));
    QCOMPARE(std::optional<QString>(std::move(MaybeCompact<QString>(moved))), std::optional<QString>(*moved));
}

void TestCompactFields::guidsKeptCompactReadBackExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keptAsGuid");
    QTest::newRow("lower case") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e15") << true;
    QTest::newRow("upper case") << QStringLiteral("5B1F0D2E-8C3A-4E7B-9D61-2F4A8B0C7E15") << true;
    QTest::newRow("digits only") << QStringLiteral("01234567-8901-2345-6789-012345678901") << true;
    QTest::newRow("every hex letter") << QStringLiteral("abcdefab-cdef-abcd-efab-cdefabcdefab") << true;
    QTest::newRow("every hex letter, upper") << QStringLiteral("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB") << true;
    QTest::newRow("mixed case") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7E15") << false;
    QTest::newRow("not hex") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e1g") << false;
    QTest::newRow("a dash moved") << QStringLiteral("5b1f0d2-e8c3a-4e7b-9d61-2f4a8b0c7e15") << false;
    QTest::newRow("a dash short") << QStringLiteral("5b1f0d2e08c3a-4e7b-9d61-2f4a8b0c7e15") << false;
    QTest::newRow("in braces") << QStringLiteral("{5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e15}") << false;
    QTest::newRow("one short") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e1") << false;
    QTest::newRow("one long") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e150") << false;
    QTest::newRow("wide digit") << QString::fromUtf8("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e1\xef\xbc\x95") << false;
    QTest::newRow("a letter past f") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61-2f4a8b0c7e1G") << false;
    QTest::newRow("a space") << QStringLiteral("5b1f0d2e-8c3a-4e7b-9d61 2f4a8b0c7e15") << false;
    QTest::newRow("empty") << QStringLiteral("") << false;
    QTest::newRow("a word") << QStringLiteral("null") << false;
}

void TestCompactFields::guidsKeptCompactReadBackExactly()
{
    QFETCH(QString, text);
    QFETCH(bool, keptAsGuid);
    const CompactText kept(text);
    QCOMPARE(kept.isGuid(), keptAsGuid);
    QCOMPARE(kept.text(), text);
    QVERIFY(!kept.text().isNull());
    // From the stored bytes, as a box builds it.
    const QByteArray utf8 = text.toUtf8();
    const CompactText read = CompactText::fromUtf8(utf8.constData(), utf8.size());
    QCOMPARE(read.isGuid(), keptAsGuid);
    QCOMPARE(read.text(), text);
    QVERIFY(!read.text().isNull());
    // Copied, moved and assigned over each other, each keeps its own text.
    CompactText copy = kept;
    CompactText other(QStringLiteral("0000"));
    other = copy;
    CompactText moved = std::move(copy);
    QCOMPARE(moved.text(), text);
    QCOMPARE(other.text(), text);
    other = CompactText(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff"));
    QCOMPARE(moved.text(), text);
    QCOMPARE(other.text(), QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff"));
    QVERIFY(CompactText().isNull() && CompactText().text().isNull());
    QVERIFY(!CompactText(QString()).isGuid() && CompactText(QString()).isNull());
}

void TestCompactFields::storedValuesMatchOptionals()
{
    // The stored value, and the JSON, of each field kind is the std::optional one, set or empty.
    const auto check = [](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        std::vector<std::optional<T>> all {std::nullopt};
        for (const T& value : values)
            all.emplace_back(value);
        for (const std::optional<T>& given : all) {
            const Maybe<T> compact = given;
            const std::optional<T> expected = kept(given);
            const StoreValue stored = FieldTraits<Maybe<T>>::toStore(compact);
            const StoreValue reference = FieldTraits<std::optional<T>>::toStore(expected);
            // What the field keeps of a value is what the file would have kept of it (a double of
            // the empty pattern is another NaN, see doublesBehaveAsOptionals).
            if constexpr (!std::is_same_v<T, double>) {
                // Empty when the store refuses the value (an integer too large to read back).
                const auto written = [](const StoreValue& value) -> std::optional<QByteArray> {
                    try {
                        BinaryWriter writer;
                        writer.write(value);
                        return writer.bytes();
                    } catch (const StoreError&) {
                        return std::nullopt;
                    }
                };
                QCOMPARE(written(stored), written(FieldTraits<std::optional<T>>::toStore(given)));
            }
            QCOMPARE(stored.kind(), reference.kind());
            if constexpr (!std::is_same_v<T, double>)
                QVERIFY(stored == reference);
            QCOMPARE(boost::json::serialize(FieldTraits<Maybe<T>>::toJson(compact)),
                boost::json::serialize(FieldTraits<std::optional<T>>::toJson(expected)));
            Maybe<T> read;
            if (!stored.isNull()) {
                QVERIFY(FieldTraits<Maybe<T>>::fromStore(stored, read));
                QVERIFY(same(read, expected));
            }
            QCOMPARE(FieldTraits<Maybe<T>>::isEmpty(compact), !given.has_value());
        }
    };
    check(samples<QString>());
    check(samples<double>());
    check(samples<qint64>());
}

QTEST_GUILESS_MAIN(TestCompactFields)
#include "test_compact_fields.moc"
