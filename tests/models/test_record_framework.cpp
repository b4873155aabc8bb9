/*
 * Checks how a record's fields are read from JSON, written to JSON and laid out in stored bytes.
 * Data-driven tables cover the single converters and the two date helpers; further tests run
 * fromJson and toJson on whole records, and the last ones pass bytes through adapters with
 * BinaryReader and BinaryWriter. KindSample has one field table that drives both the JSON side and
 * the stored side, so a change to that table shifts the expected values of several tests. Bad
 * input is expected to surface as JsonConversionError on the JSON side and as StoreError on the
 * stored side.
 */
#include "models/json_in.h"
#include "models/product.h"
#include "models/record_adapter.h"
#include "models/record_dates.h"
#include "models/v_category.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "support/json_test_helpers.h"

#include <QTimeZone>
#include <QtTest>
#include <ctime>

namespace json = boost::json;

// One member of every kind the framework knows, for the rules that no catalogue record reaches.
struct KindSample : public StoreObject, public RecordJson<KindSample>
{
    std::optional<qint64> count;
    std::optional<QStringList> tags;
    std::optional<QString> code;
    QString label;
    // Has no JSON input in the table, so fromJson leaves it at 1. That is why the key-order test
    // expects stepNumber 1 and twice 2.
    qint64 step = 1;
    double rate = 0;
    std::optional<bool> flag;
    QDateTime when;
    // False on construction but true after fromJson, although no JSON key sets it: a record that
    // came in as JSON counts as synced.
    bool isSynced = false;

    // Feeds the computed key "twice". The product stays an integer, so step 4 appears in the JSON
    // as the int64 8 and not as a double.
    static json::value doubled(const KindSample& sample) { return sample.step * 2; }

    // Builds the table once, on the first call, and hands out the same one afterwards. The order
    // of the entries is the order of JSON keys, of stored fields and of failure reports; the
    // numbers only identify fields in stored bytes.
    static const FieldTable<KindSample>& fields()
    {
        using F = FieldTable<KindSample>;
        // Number 7 stands before number 6 on purpose, so that a writer which sorted by number
        // would be caught. The computed entry carries no number and is not stored, which leaves
        // nine stored fields out of ten entries. The flag entry is left out of the JSON by
        // notWritten but is still stored under number 5.
        static const F table(QStringLiteral("KindSample"),
            {
                F::field<&KindSample::count>(0, "count").in("count", JsonIn::integer),
                F::field<&KindSample::tags>(1, "tags").in("tag_list", JsonIn::textList),
                F::field<&KindSample::code>(2, "code").in("code", JsonIn::requiredText),
                F::field<&KindSample::step>(3, "step").outAs("stepNumber"),
                F::field<&KindSample::rate>(4, "rate").in("rate", JsonIn::decimalText),
                F::field<&KindSample::flag>(5, "flag").in("flag", JsonIn::boolean).notWritten(),
                F::computed("twice", doubled),
                F::field<&KindSample::when>(7, "when").in("when", JsonIn::isoDate),
                F::syncFlag<&KindSample::isSynced>(6, "isSynced"),
                F::field<&KindSample::label>(8, "label"),
            });
        return table;
    }
};

// Provides the KindSampleAdapter used by the stored-byte tests further down.
TUVANE_RECORD_ADAPTER(KindSample, 210)

class TestRecordFramework : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds the rows of a test by name: the slot with the suffix _data runs first and fills
    // the table that its partner fetches from. Rename the two together, or the partner runs
    // without its rows.
    void converters_data();
    void converters();
    void parseDateCases_data();
    void parseDateCases();
    void parseDateInDaylightSavingGap();
    void isoDateTexts_data();
    void isoDateTexts();
    void fromJsonNullIsAbsentAndFixedValues();
    void fromJsonFailureNamesTheKey();
    void fromJsonKeyOrderChangesNothing_data();
    void fromJsonKeyOrderChangesNothing();
    void toJsonFollowsTheTable();
    void storedLayout_data();
    void storedLayout();
    void storedWriteOrderAndCount();
    void listFieldReadsEitherListKind();
};

namespace {

// The show overloads turn each converter's result into text, so that one table with a text column
// can serve all result types. A missing value becomes the bare word empty.
QString show(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("empty");
}
QString show(const std::optional<QString>& value)
{
    // The quotes keep a present text apart from a missing one: the text "" shows as two quote
    // marks, a missing value as the bare word empty.
    return value ? QLatin1Char('"') + *value + QLatin1Char('"') : QStringLiteral("empty");
}
QString show(const std::optional<double>& value)
{
    // Seventeen significant digits are enough to tell any two doubles apart, so a conversion that
    // is off in the last bit does not pass. A value such as 12.5 still prints as 12.5, since the g
    // format drops trailing zeros.
    return value ? QString::number(*value, 'g', 17) : QStringLiteral("empty");
}
QString show(double value)
{
    return QString::number(value, 'g', 17);
}
QString show(const std::optional<bool>& value)
{
    return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("empty");
}
QString show(const std::optional<QStringList>& value)
{
    // An empty list shows as [] and a missing one as empty, which lets the rows tell the two
    // apart.
    return value ? QLatin1Char('[') + value->join(QLatin1Char('|')) + QLatin1Char(']') : QStringLiteral("empty");
}
QString show(const QDateTime& value)
{
    // A date-time that is not valid counts as missing here, because date fields have no optional
    // around them.
    return value.isValid() ? isoDateText(value) : QStringLiteral("empty");
}

// R is deduced from the converter's signature and then selects the matching show overload. A
// converter with a new result type needs an overload of its own.
template<class R> QString run(R (*convert)(const json::value*), const json::value* value)
{
    return show(convert(value));
}

// Looks the converter up by the name used in the rows and returns its result as text. A null value
// pointer stands for a key that is not in the object. Exceptions from the converter pass through
// to the caller.
QString convert(const QString& converter, const json::value* value)
{
    static const QHash<QString, std::function<QString(const json::value*)>> converters = {
        {"integer", [](auto* v) { return run(JsonIn::integer, v); }},
        {"wholeInteger", [](auto* v) { return run(JsonIn::wholeInteger, v); }},
        {"integerText", [](auto* v) { return run(JsonIn::integerText, v); }},
        {"numberText", [](auto* v) { return run(JsonIn::numberText, v); }},
        {"number", [](auto* v) { return run(JsonIn::number, v); }},
        {"decimalText", [](auto* v) { return run(JsonIn::decimalText, v); }},
        {"text", [](auto* v) { return run(JsonIn::text, v); }},
        {"requiredText", [](auto* v) { return run(JsonIn::requiredText, v); }},
        {"boolean", [](auto* v) { return run(JsonIn::boolean, v); }},
        {"textList", [](auto* v) { return run(JsonIn::textList, v); }},
        {"httpDate", [](auto* v) { return run(JsonIn::httpDate, v); }},
        {"isoDate", [](auto* v) { return run(JsonIn::isoDate, v); }},
    };
    // An unknown name yields an empty std::function, and calling that throws
    // std::bad_function_call. The test does not catch this type, so a misspelt row cannot pass as
    // an expected "fail".
    return converters.value(converter)(value);
}

// Lays out a record as an adapter reads it: a count byte, then a number byte and a value for each
// field, with no type tag in front. The fields {3, "Tea"} and {9, false} give the byte 2, then 3
// with its text, then 9 with its bool. Passing a count of your own makes the count byte disagree
// with the fields that follow.
QByteArray storedBytes(std::initializer_list<std::pair<int, StoreValue>> fields, int count = -1)
{
    BinaryWriter writer;
    // Any negative count means "use the real number of fields"; zero is a count like any other and
    // is written as given.
    writer.writeByte(quint8(count < 0 ? int(fields.size()) : count));
    for (const auto& [number, value] : fields) {
        writer.writeByte(quint8(number));
        writer.write(value);
    }
    return writer.takeBytes();
}

} // namespace

void TestRecordFramework::converters_data()
{
    QTest::addColumn<QString>("converter");
    // The key's JSON value; "absent" for a key that is not there.
    QTest::addColumn<QString>("input");
    // The field's value, "empty", or "fail" when the conversion throws.
    QTest::addColumn<QString>("expected");

    // The row's name is made of the converter and its input, so a failure shows both. Input and
    // expected text are decoded as UTF-8, which the row with the accented letter and the emoji
    // depends on.
    const auto row = [](const char* converter, const char* input, const char* expected) {
        QTest::addRow("%s %s", converter, input)
            << QString::fromLatin1(converter) << QString::fromUtf8(input) << QString::fromUtf8(expected);
    };
    // Fractions are cut towards zero and not rounded or floored: 12.7 gives 12 and -12.7 gives
    // -12.
    row("integer", "12.7", "12");
    row("integer", "-12.7", "-12");
    row("integer", "42", "42");
    row("integer", "absent", "empty");
    row("integer", "\"12\"", "fail");
    row("integer", "true", "fail");
    // Both numbers are valid JSON but lie above the largest qint64, 9223372036854775807. They must
    // fail and not wrap around or saturate.
    row("integer", "1e300", "fail");
    row("integer", "18446744073709551615", "fail");
    // Stricter than integer: a number written with a fraction part is refused even when the
    // fraction is zero, so 2 passes and 2.0 fails.
    row("wholeInteger", "2", "2");
    row("wholeInteger", "2.0", "fail");
    row("wholeInteger", "\"2\"", "fail");
    // Takes a JSON integer and gives its digits as text. Input that is text already is refused, so
    // "1" in quotes fails where 1 succeeds.
    row("integerText", "1", "\"1\"");
    row("integerText", "0", "\"0\"");
    row("integerText", "absent", "empty");
    row("integerText", "\"1\"", "fail");
    row("integerText", "1.5", "fail");
    row("integerText", "1.0", "fail");
    // The text keeps the kind of the JSON number: 15 stays "15", while 15.0 is a double and keeps
    // its ".0".
    row("numberText", "15", "\"15\"");
    row("numberText", "15.5", "\"15.5\"");
    row("numberText", "15.0", "\"15.0\"");
    row("numberText", "-0.25", "\"-0.25\"");
    row("numberText", "\"15\"", "fail");
    row("number", "2", "2");
    row("number", "2.5", "2.5");
    row("number", "absent", "empty");
    row("number", "\"2\"", "fail");
    // A missing key gives 0 here and not empty, because the result is a plain double.
    row("decimalText", "absent", "0");
    row("decimalText", "\"12.50\"", "12.5");
    row("decimalText", "\"-3\"", "-3");
    row("decimalText", "\"+4\"", "4");
    row("decimalText", "\"1e3\"", "1000");
    row("decimalText", "\"2.5E-1\"", "0.25");
    row("decimalText", "\".5\"", "0.5");
    row("decimalText", "\"12.\"", "12");
    // The whole text has to be a finite decimal number. Blanks at either end, a decimal comma,
    // hex, an exponent without digits and a sign or point alone are all refused, and 1e400 fails
    // because it lies beyond the range of a double.
    row("decimalText", "\"abc\"", "fail");
    row("decimalText", "\"\"", "fail");
    row("decimalText", "\"nan\"", "fail");
    row("decimalText", "\"inf\"", "fail");
    row("decimalText", "\"-Infinity\"", "fail");
    row("decimalText", "\"12,5\"", "fail");
    row("decimalText", "\" 12\"", "fail");
    row("decimalText", "\"12 \"", "fail");
    row("decimalText", "\"0x10\"", "fail");
    row("decimalText", "\"1e\"", "fail");
    row("decimalText", "\"-\"", "fail");
    row("decimalText", "\".\"", "fail");
    row("decimalText", "\"1e400\"", "fail");
    // A bare JSON number is refused: this converter reads decimals that were sent as text.
    row("decimalText", "12.5", "fail");
    row("decimalText", "12", "fail");
    row("text", "\"abc\"", "\"abc\"");
    // Empty text is a value of its own and does not turn into a missing one.
    row("text", "\"\"", "\"\"");
    row("text", "\"Crème 🍮\"", "\"Crème 🍮\"");
    row("text", "5", "fail");
    row("text", "[\"a\"]", "fail");
    row("requiredText", "\"g1\"", "\"g1\"");
    row("requiredText", "absent", "fail");
    row("boolean", "true", "true");
    row("boolean", "false", "false");
    row("boolean", "1", "fail");
    // One element that is not text, null included, fails the whole list; it is neither skipped nor
    // replaced.
    row("textList", "[\"a\",\"b\"]", "[a|b]");
    row("textList", "[]", "[]");
    row("textList", "absent", "empty");
    row("textList", "[1]", "fail");
    row("textList", "[\"a\",null]", "fail");
    row("textList", "\"a\"", "fail");
    // The expected text has no Z, since the result is a local time that keeps the clock reading of
    // the input. Text that cannot be read as a date gives empty here, whereas isoDate throws for
    // it; a value that is not text fails in both.
    row("httpDate", "\"Wed, 21 Oct 2015 07:28:00 GMT\"", "2015-10-21T07:28:00.000");
    row("httpDate", "\"yesterday\"", "empty");
    row("httpDate", "absent", "empty");
    row("httpDate", "5", "fail");
    // A zone in the text leads to a UTC result: 10:00:00.250+02:00 becomes 08:00:00.250Z. Without
    // a zone the reading is taken as local time and shown without the Z, and a date alone means
    // midnight.
    row("isoDate", "\"2024-01-05T10:00:00Z\"", "2024-01-05T10:00:00.000Z");
    row("isoDate", "\"2024-01-05T10:00:00.250+02:00\"", "2024-01-05T08:00:00.250Z");
    row("isoDate", "\"2024-01-05 10:00\"", "2024-01-05T10:00:00.000");
    row("isoDate", "\"2024-01-05\"", "2024-01-05T00:00:00.000");
    row("isoDate", "\"Fri, 05 Jan 2024 10:00:00 GMT\"", "fail");
    row("isoDate", "\"2024-13-05\"", "fail");
    row("isoDate", "absent", "empty");
    row("isoDate", "5", "fail");
}

void TestRecordFramework::converters()
{
    QFETCH(QString, converter);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    // Holds the parsed value for as long as the pointer below refers to it, so it must be declared
    // outside the if.
    json::value value;
    const json::value* given = nullptr;
    // The word absent is not JSON and must not reach the parser; the pointer stays null instead.
    if (input != QLatin1String("absent")) {
        value = json::parse(input.toStdString());
        given = &value;
    }
    QString result;
    try {
        result = convert(converter, given);
    } catch (const JsonConversionError& error) {
        // A failure without a message would be useless to whoever reads the log, so an empty one
        // fails the row even where "fail" is expected.
        QVERIFY(!error.message().isEmpty());
        result = QStringLiteral("fail");
    }
    QCOMPARE(result, expected);
}

// An empty expected text means that parseDate must give a null date-time.
void TestRecordFramework::parseDateCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("http date") << "Wed, 21 Oct 2015 07:28:00 GMT"
                               << "2015-10-21T07:28:00.000";
    QTest::newRow("zone name ignored") << "Wed, 21 Oct 2015 07:28:00 PST"
                                       << "2015-10-21T07:28:00.000";
    // The zone piece may be missing, so five pieces are enough; the row with four pieces, which
    // lacks the time, gives nothing.
    QTest::newRow("no zone piece") << "Wed, 21 Oct 2015 07:28:00"
                                   << "2015-10-21T07:28:00.000";
    QTest::newRow("weekday ignored") << "Mon, 21 Dec 2015 23:59:59 GMT"
                                     << "2015-12-21T23:59:59.000";
    QTest::newRow("fraction") << "Wed, 21 Oct 2015 07:28:00.125 GMT"
                              << "2015-10-21T07:28:00.125";
    // An unknown month name does not make the date unreadable but counts as January, and since the
    // comparison is case-sensitive, OCT is unknown too. Day, year and time are still taken from
    // the text.
    QTest::newRow("unknown month is January") << "Wed, 21 Okt 2015 07:28:00 GMT"
                                              << "2015-01-21T07:28:00.000";
    QTest::newRow("month case matters") << "Wed, 21 OCT 2015 07:28:00 GMT"
                                        << "2015-01-21T07:28:00.000";
    QTest::newRow("four pieces") << "Wed, 21 Oct 2015"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    // Day and hour need two digits and the year four. The neighbouring rows shorten one of them
    // each and expect no date.
    QTest::newRow("one-digit day") << "Wed, 1 Oct 2015 07:28:00 GMT"
                                   << "";
    QTest::newRow("one-digit hour") << "Wed, 21 Oct 2015 7:28:00 GMT"
                                    << "";
    QTest::newRow("two blanks") << "Wed,  21 Oct 2015 07:28:00 GMT"
                                << "";
    QTest::newRow("no such day") << "Sat, 31 Feb 2015 07:28:00 GMT"
                                 << "";
    QTest::newRow("hour 24") << "Wed, 21 Oct 2015 24:00:00 GMT"
                             << "";
    QTest::newRow("two-digit year") << "Wed, 21 Oct 15 07:28:00 GMT"
                                    << "";
    QTest::newRow("iso text") << "2015-10-21T07:28:00Z"
                              << "";
}

void TestRecordFramework::parseDateCases()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QDateTime parsed = parseDate(text);
    if (expected.isEmpty()) {
        // Asks for a null date-time, which is stricter than an invalid one: leftovers of a
        // half-read date would fail here.
        QVERIFY(parsed.isNull());
        return;
    }
    // Checked apart from the text: the result is local time even when the input says GMT.
    QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
    QCOMPARE(isoDateText(parsed), expected);
}

void TestRecordFramework::parseDateInDaylightSavingGap()
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/London");
    // The C library keeps the zone it read earlier, so a change to TZ takes effect for it only
    // after tzset. The same call follows when the variable is set back.
    tzset();

    // 01:30 on 29 March 2015 never happened in London: the clocks went from 01:00 GMT to 02:00 BST.
    // A local date-time is read against the zone of the moment, so everything is taken before it changes back.
    const QDateTime gap = parseDate(QStringLiteral("Sun, 29 Mar 2015 01:30:00 GMT"));
    // The results go into variables first because a failing QVERIFY or QCOMPARE returns from the
    // function at once, which would leave the London zone set for the tests that follow.
    const bool gapValid = gap.isValid();
    const QString gapText = isoDateText(gap);
    const qint64 gapMs = gap.toMSecsSinceEpoch();
    const qint64 summerMs = parseDate(QStringLiteral("Wed, 01 Jul 2015 07:28:00 GMT")).toMSecsSinceEpoch();
    const qint64 winterMs = parseDate(QStringLiteral("Thu, 01 Jan 2015 07:28:00 GMT")).toMSecsSinceEpoch();

    qputenv("TZ", zone);
    tzset();

    // Moved on by the hour the clocks skipped, as a clock would show it.
    QVERIFY(gapValid);
    QCOMPARE(gapText, QStringLiteral("2015-03-29T02:30:00.000"));
    // 02:30 in summer time is one hour ahead of UTC, so the instant is 01:30 UTC.
    QCOMPARE(gapMs, QDateTime(QDate(2015, 3, 29), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
    // The wall-clock time is kept, not the instant the zone name gives.
    QCOMPARE(summerMs, QDateTime(QDate(2015, 7, 1), QTime(6, 28), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(winterMs, QDateTime(QDate(2015, 1, 1), QTime(7, 28), Qt::UTC).toMSecsSinceEpoch());
}

void TestRecordFramework::isoDateTexts_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("expected");
    // Five milliseconds must come out as .005, padded to three digits.
    QTest::newRow("local") << QDateTime(QDate(2015, 10, 21), QTime(7, 28, 0, 5), Qt::LocalTime)
                           << "2015-10-21T07:28:00.005";
    QTest::newRow("utc") << QDateTime(QDate(2024, 1, 5), QTime(10, 0), Qt::UTC) << "2024-01-05T10:00:00.000Z";
    // An offset of 7200 seconds is two hours, so 12:00 becomes 10:00 with a Z; the offset itself
    // is not kept in the text.
    QTest::newRow("offset shown as utc") << QDateTime(QDate(2024, 1, 5), QTime(12, 0), QTimeZone(7200))
                                         << "2024-01-05T10:00:00.000Z";
    QTest::newRow("empty") << QDateTime() << "";
}

void TestRecordFramework::isoDateTexts()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, expected);
    QCOMPARE(isoDateText(value), expected);
}

// Sends null for each optional key and a real value for "code", the one key that may not be
// missing. Optional members end up empty, rate falls back to 0 and when to a null date-time.
void TestRecordFramework::fromJsonNullIsAbsentAndFixedValues()
{
    const auto sample = KindSample::fromJson(
        parseObject(R"({"count": null, "tag_list": null, "code": "c", "rate": null, "flag": null, "when": null})"));
    QVERIFY(!sample->count);
    QVERIFY(!sample->tags);
    QCOMPARE(sample->rate, 0.0);
    QVERIFY(!sample->flag);
    QVERIFY(sample->when.isNull());
    QVERIFY(sample->isSynced);
    // A field the reader does not take keeps its value at construction.
    QCOMPARE(sample->step, qint64(1));

    // A required key: null counts as absent.
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, KindSample::fromJson(parseObject(R"({"code": null})")));
}

void TestRecordFramework::fromJsonFailureNamesTheKey()
{
    try {
        // The key "live" holds the text "1" where Product takes an integer. The message has to
        // name the record type, the key, the kind expected and the kind found.
        Product::fromJson(parseObject(R"({"name": "Tea", "live": "1"})"));
        // Without this line the test would pass when nothing is thrown at all.
        QFAIL("text in live was accepted");
    } catch (const JsonConversionError& error) {
        QCOMPARE(error.message(),
            QStringLiteral("Cannot read Product from JSON: \"live\" expected an integer, found text."));
    }
}

void TestRecordFramework::fromJsonKeyOrderChangesNothing_data()
{
    // The reader walks the object's keys once; what it builds, and which failure it names when
    // several fields fail, is the table's order, never the object's.
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("expected"); // the record's JSON, or the failure
    // The record as toJson writes it, shared by the two rows that succeed. The input's tag_list
    // comes out as tags, flag is missing because it is not written, label is "" and not null, and
    // 2.5E0 is how Boost.JSON serializes the double 2.5.
    const QString record = QStringLiteral(
        R"({"count":3,"tags":["a","b"],"code":"c","stepNumber":1,"rate":2.5E0,"twice":2,"when":"2015-10-21T07:28:00.000Z","isSynced":true,"label":""})");
    QTest::newRow("table order") << QStringLiteral(
        R"({"count": 3, "tag_list": ["a", "b"], "code": "c", "rate": "2.5", "flag": true, "when": "2015-10-21T07:28:00Z"})")
                                 << record;
    QTest::newRow("reversed, with unknown keys") << QStringLiteral(
        R"({"other": 1, "when": "2015-10-21T07:28:00Z", "flag": true, "rate": "2.5", "code": "c", "tag_list": ["a", "b"], "count": 3, "x": null})")
                                                 << record;
    // Both values are bad, and rate comes first in the text, but count comes first in the table
    // and is therefore the one reported.
    QTest::newRow("two failures, the later key first")
        << QStringLiteral(R"({"rate": "x", "code": "c", "count": "a"})")
        << QStringLiteral("Cannot read KindSample from JSON: \"count\" expected a number, found text.");
    // Code precedes rate and when in the table, so its absence is reported before either bad value
    // is.
    QTest::newRow("an absent required key before a bad value")
        << QStringLiteral(R"({"when": "yesterday", "rate": "x"})")
        << QStringLiteral("Cannot read KindSample from JSON: \"code\" is required.");
}

void TestRecordFramework::fromJsonKeyOrderChangesNothing()
{
    QFETCH(QString, object);
    QFETCH(QString, expected);
    QString result;
    try {
        // Runs the object through fromJson, toJson and serialize, so a single text comparison
        // covers the values as well as the order of the keys. A conversion failure puts its
        // message into the same variable.
        result = QString::fromStdString(json::serialize(KindSample::fromJson(parseObject(object))->toJson()));
    } catch (const JsonConversionError& error) {
        result = error.message();
    }
    QCOMPARE(result, expected);
}

void TestRecordFramework::toJsonFollowsTheTable()
{
    KindSample sample;
    sample.step = 4;
    // Set so that the field has a value to show; its key must still be missing from the output.
    sample.flag = true;
    sample.when = QDateTime(QDate(2024, 3, 1), QTime(9, 15, 30, 120), Qt::LocalTime);
    const json::object out = sample.toJson();
    QStringList keys;
    for (const auto& member : out)
        keys.append(QString::fromStdString(std::string(member.key())));
    // Table order; a renamed key; a computed key; a field left out.
    QCOMPARE(keys, QStringList({"count", "tags", "code", "stepNumber", "rate", "twice", "when", "isSynced", "label"}));
    // Optional members without a value are written as null and keep their place, while label, a
    // plain QString, is written as empty text.
    QVERIFY(out.at("count").is_null());
    QVERIFY(out.at("tags").is_null());
    QVERIFY(out.at("code").is_null());
    QVERIFY(out.at("label").as_string().empty());
    QCOMPARE(out.at("stepNumber").as_int64(), std::int64_t(4));
    // A rate of zero must still be a JSON double and not shrink to the integer 0.
    QVERIFY(out.at("rate").is_double());
    QCOMPARE(out.at("twice").as_int64(), std::int64_t(8));
    QVERIFY(out.at("when").as_string() == "2024-03-01T09:15:30.120");
    QCOMPARE(out.at("isSynced").as_bool(), false);
}

void TestRecordFramework::storedLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The error message, or empty when the record reads.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expectedName");

    // Fields 9 and 10 of VCategory are flags that may not be empty, so each row that should read
    // needs both. One false value serves for all of them.
    const StoreValue flag(false);
    QTest::newRow("whole") << storedBytes({{3, "Tea"}, {9, flag}, {10, flag}}) << ""
                           << "Tea";
    QTest::newRow("missing nullable field is empty") << storedBytes({{9, flag}, {10, flag}}) << ""
                                                     << "";
    // The unknown field's value still has to be read past, or the fields behind it would be taken
    // from the wrong place.
    QTest::newRow("unknown number ignored")
        << storedBytes({{3, "Tea"}, {200, StoreValue(qint64(7))}, {9, flag}, {10, flag}}) << ""
        << "Tea";
    QTest::newRow("later duplicate wins") << storedBytes({{3, "Coffee"}, {9, flag}, {3, "Tea"}, {10, flag}}) << ""
                                          << "Tea";
    QTest::newRow("no count byte") << QByteArray() << "Not enough bytes available."
                                   << "";
    // The count byte says 4 but three fields follow, so the reader runs out of bytes while looking
    // for the fourth.
    QTest::newRow("count promises more fields")
        << storedBytes({{3, "Tea"}, {9, flag}, {10, flag}}, 4) << "Not enough bytes available."
        << "";
    // The name is placed last here so that dropping the final byte cuts into its text and not into
    // a flag.
    QTest::newRow("value cut short") << storedBytes({{9, flag}, {10, flag}, {3, "Tea"}}).chopped(1)
                                     << "Not enough bytes available."
                                     << "";
    QTest::newRow("missing sync flag") << storedBytes({{3, "Tea"}, {9, flag}})
                                       << "Stored VCategory lacks field 10 (isSynced), which may not be empty."
                                       << "";
    // A stored null is treated like a field that is not there, with the same message.
    QTest::newRow("null sync flag") << storedBytes({{9, StoreValue()}, {10, flag}})
                                    << "Stored VCategory lacks field 9 (isUploaded), which may not be empty."
                                    << "";
    QTest::newRow("wrong kind") << storedBytes({{3, StoreValue(qint64(5))}, {9, flag}, {10, flag}})
                                << "Stored VCategory holds a value of kind int in field 3 (name), which takes text."
                                << "";
    // A whole number is not converted to a date, although it could be taken for a timestamp.
    QTest::newRow("integer in a date field")
        << storedBytes({{6, StoreValue(qint64(5))}, {9, flag}, {10, flag}})
        << "Stored VCategory holds a value of kind int in field 6 (createdAt), which takes date."
        << "";
}

// Reads each row's bytes with the VCategory adapter and ends either in the checks on the record or
// in the catch block with the message.
void TestRecordFramework::storedLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QString, expectedName);

    const VCategoryAdapter adapter;
    BinaryReader reader(bytes);
    try {
        const auto record = std::static_pointer_cast<VCategory>(adapter.read(reader));
        // Stops a row that expects an error but was read. In the other direction, an unexpected
        // StoreError fails against the empty expected message below.
        QVERIFY2(error.isEmpty(), "the record was read");
        QCOMPARE(record->name.value_or(QString()), expectedName);
        // The rows use an empty expected name for a missing one, so the name must then have no
        // value at all, not merely be empty text.
        QCOMPARE(record->name.has_value(), !expectedName.isEmpty());
        QCOMPARE(record->isSynced, false);
        // Nothing may be left over: the reader must have consumed exactly the fields that the
        // count byte announced.
        QCOMPARE(reader.availableBytes(), qsizetype(0));
    } catch (const StoreError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestRecordFramework::storedWriteOrderAndCount()
{
    const KindSampleAdapter adapter;
    // Left as constructed, so the test shows how empty members are stored: each stored field is
    // written, with a null where there is no value.
    KindSample sample;
    BinaryWriter writer;
    adapter.write(writer, sample);
    BinaryReader reader(writer.bytes());
    const RecordLayout layout = RecordLayout::read(reader);
    QList<int> numbers;
    for (const auto& field : layout.fields())
        numbers.append(field.number);
    // Table order, not number order; the computed key is not stored.
    QCOMPARE(numbers, QList<int>({0, 1, 2, 3, 4, 5, 7, 6, 8}));
    QCOMPARE(layout.field(0)->kind(), ValueKind::Null);
    // An empty QString is stored as text, unlike the optional members and the invalid date-time,
    // which are stored as null.
    QCOMPARE(layout.field(8)->kind(), ValueKind::Text);
    QCOMPARE(layout.field(7)->kind(), ValueKind::Null);
    QCOMPARE(adapter.storedFields().size(), qsizetype(9));
}

// A list of text may be stored as a text list or as a general list whose elements are all text;
// both must read into the same QStringList.
void TestRecordFramework::listFieldReadsEitherListKind()
{
    const KindSampleAdapter adapter;
    const auto read = [&](const StoreValue& tags) {
        // Fields 3, 4, 6 and 8 belong to members without an empty state, so they get values here;
        // fields 0, 2, 5 and 7 are left out and read as empty.
        const QByteArray bytes = storedBytes({{1, tags}, {3, StoreValue(qint64(2))}, {4, 1.5}, {6, true}, {8, "l"}});
        BinaryReader reader(bytes);
        return std::static_pointer_cast<KindSample>(adapter.read(reader));
    };
    // The member is an optional, and a comparison with a plain list is false when it is empty.
    // These checks therefore also prove that the field was filled, even for the empty list.
    QVERIFY(read(QStringList {"a", "b"})->tags == QStringList({"a", "b"}));
    QVERIFY(read(ValueList {StoreValue("a"), StoreValue("b")})->tags == QStringList({"a", "b"}));
    QVERIFY(read(QStringList {})->tags == QStringList());
    // One null or one integer among the elements refuses the record as a whole.
    QVERIFY_THROWS_EXCEPTION(StoreError, read(ValueList {StoreValue("a"), StoreValue()}));
    QVERIFY_THROWS_EXCEPTION(StoreError, read(ValueList {StoreValue(qint64(1))}));
    // A double field does not take an integer.
    const QByteArray bytes = storedBytes({{3, StoreValue(qint64(2))}, {4, StoreValue(qint64(1))}, {6, true}, {8, "l"}});
    BinaryReader reader(bytes);
    QVERIFY_THROWS_EXCEPTION(StoreError, adapter.read(reader));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRecordFramework)
#include "test_record_framework.moc"
