/*
 * Pins the exact text and bytes that form bodies and query strings are made of. Doubles and
 * date-times become text through formValue or sinceText, FormFields gathers the pairs in order,
 * and encodeForm or encodeQuery writes them out. The two encodings differ on purpose in these
 * tables: a form turns a blank into + and escapes nearly all punctuation, while a query uses %20
 * and keeps more characters.
 */
#include "backend/form_encoding.h"

#include <QtTest>
#include <limits>

class TestFormEncoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formComponent_data();
    void formComponent();
    void queryValue_data();
    void queryValue();
    void formKeepsInsertionOrder();
    void fixedKeyListSendsNull();
    void doubles_data();
    void doubles();
    void dateTimes();
};

void TestFormEncoding::formComponent_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    // Escaping works on UTF-8 bytes, so é gives two escapes, %C3%A9, and the emoji below gives
    // four.
    QTest::newRow("ampersand, equals, blank, accent") << QStringLiteral("A&B=C é") << QByteArray("A%26B%3DC+%C3%A9");
    QTest::newRow("emoji") << QStringLiteral("😀") << QByteArray("%F0%9F%98%80");
    // A plus has to be escaped, since a bare + in a form body is read as a blank.
    QTest::newRow("plus") << QStringLiteral("+") << QByteArray("%2B");
    QTest::newRow("hash") << QStringLiteral("#") << QByteArray("%23");
    QTest::newRow("percent") << QStringLiteral("100%") << QByteArray("100%25");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("unreserved kept") << QStringLiteral("aZ09-._~") << QByteArray("aZ09-._~");
    QTest::newRow("reserved escaped") << QStringLiteral("*/?:@'!") << QByteArray("%2A%2F%3F%3A%40%27%21");
    QTest::newRow("line break") << QStringLiteral("a\r\nb") << QByteArray("a%0D%0Ab");
}

void TestFormEncoding::formComponent()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(encodeFormComponent(value), encoded);
}

void TestFormEncoding::queryValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    // The blank is escaped but the colons stay, so a time remains readable in the query.
    QTest::newRow("since text") << QStringLiteral("2024-05-01 10:20:30") << QByteArray("2024-05-01%2010:20:30");
    QTest::newRow("ampersand, equals, blank, accent") << QStringLiteral("A&B=C é") << QByteArray("A%26B%3DC%20%C3%A9");
    QTest::newRow("emoji") << QStringLiteral("😀") << QByteArray("%F0%9F%98%80");
    QTest::newRow("plus") << QStringLiteral("+") << QByteArray("%2B");
    QTest::newRow("hash") << QStringLiteral("#") << QByteArray("%23");
    // The percent sign is escaped even where it looks like an escape already; left alone, %41
    // would be decoded as A.
    QTest::newRow("percent") << QStringLiteral("%41") << QByteArray("%2541");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("guid") << QStringLiteral("3f2a-9c1e") << QByteArray("3f2a-9c1e");
    // These four characters are kept here, whereas the form table above expects them as %2F, %3F,
    // %3A and %40.
    QTest::newRow("query-safe kept") << QStringLiteral("a/b?c:d@e") << QByteArray("a/b?c:d@e");
}

void TestFormEncoding::queryValue()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(encodeQueryValue(value), encoded);
}

void TestFormEncoding::formKeepsInsertionOrder()
{
    FormFields form;
    form.add(QStringLiteral("sguid"), QStringLiteral("s 1"))
        .add(QStringLiteral("guid"), QStringLiteral("g"))
        .add(QStringLiteral("empty"), QString());
    // sguid stays ahead of guid, so pairs are not sorted, and an empty value keeps its key and
    // equals sign.
    QCOMPARE(encodeForm(form), QByteArray("sguid=s+1&guid=g&empty="));
    QCOMPARE(encodeQuery(form), QByteArray("sguid=s%201&guid=g&empty="));
}

void TestFormEncoding::fixedKeyListSendsNull()
{
    FormFields form;
    form.addOrNull(QStringLiteral("cguid"), QStringLiteral("c"))
        .addOrNull(QStringLiteral("sguid"), std::nullopt)
        .addIfSet(QStringLiteral("note"), std::nullopt)
        .addIfSet(QStringLiteral("name"), QStringLiteral("n"));
    // addOrNull sends a missing value as the word null, so the key is still there; addIfSet drops
    // the key, so note does not appear.
    QCOMPARE(encodeForm(form), QByteArray("cguid=c&sguid=null&name=n"));
}

void TestFormEncoding::doubles_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // A whole number keeps one decimal: 10.0 is sent as "10.0", not "10".
    QTest::newRow("whole") << 10.0 << QStringLiteral("10.0");
    QTest::newRow("twelve") << 12.0 << QStringLiteral("12.0");
    QTest::newRow("half") << 12.5 << QStringLiteral("12.5");
    QTest::newRow("negative whole") << -3.0 << QStringLiteral("-3.0");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
    // The sum is not exactly 0.3, and the text needs all 17 digits to read back as the same
    // double.
    QTest::newRow("shortest round trip") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
    QTest::newRow("cents") << 19.99 << QStringLiteral("19.99");
    QTest::newRow("large") << 1e21 << QStringLiteral("1e+21");
    // The exponent has no padding zero, and neither exponent form gets the ".0" of whole numbers.
    QTest::newRow("tiny") << 1e-7 << QStringLiteral("1e-7");
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("NaN");
}

void TestFormEncoding::doubles()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formValue(value), text);
}

void TestFormEncoding::dateTimes()
{
    const QDateTime local(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::LocalTime);
    // A local time carries no zone mark, so the expected text holds in whatever zone the test
    // runs. A UTC time ends in Z, and 5 milliseconds are padded to .005.
    QCOMPARE(formValue(local), QStringLiteral("2024-05-01 10:20:30.123"));
    const QDateTime utc(QDate(2024, 5, 1), QTime(8, 20, 30, 5), Qt::UTC);
    QCOMPARE(formValue(utc), QStringLiteral("2024-05-01 08:20:30.005Z"));
    // sinceText drops the 123 milliseconds rather than printing them.
    QCOMPARE(sinceText(local), QStringLiteral("2024-05-01 10:20:30"));
    // An invalid date-time becomes the word null, the same text addOrNull sends for a missing
    // value.
    QCOMPARE(formValue(QDateTime()), QStringLiteral("null"));
}

QTEST_GUILESS_MAIN(TestFormEncoding)
#include "test_form_encoding.moc"
