// The two readers of a reply's record list, the whole document (HttpUtility::parseList) and the
// parser's events (readRecordList), given the same replies: each reads the same records, or fails
// with the same kind of error and the same words. A key given twice is its last copy in both.

#include "backend/http_errors.h"
#include "backend/http_utility.h"
#include "backend/reply_reader.h"
#include "models/json_conversion.h"
#include "models/product.h"
#include "models/promotion.h"

#include <QtTest>
#include <boost/json.hpp>

namespace {

// What a reader made of a reply: the records as their JSON, or the failure's kind and words.
template<class T> QString outcomeOf(const std::function<std::vector<std::shared_ptr<T>>()>& read)
{
    try {
        QStringList records;
        for (const auto& record : read())
            records << QString::fromStdString(boost::json::serialize(record->toJson()));
        return QStringLiteral("read: ") + records.join(QLatin1Char('\n'));
    } catch (const ResponseFormatError& error) {
        return QStringLiteral("not a list: ") + QString::fromUtf8(error.what());
    } catch (const JsonConversionError& error) {
        return QStringLiteral("unreadable: ") + error.message();
    }
}

template<class T> QString wholeDocument(const QByteArray& body, const char* listKey)
{
    return outcomeOf<T>([&] { return HttpUtility::parseList<T>(body, listKey); });
}

template<class T> QString streamed(const QByteArray& body, const char* listKey)
{
    return outcomeOf<T>([&] { return readRecordList<T>(body, listKey, QStringLiteral("record")); });
}

// A product element with `extra` members after its own (which may repeat one of them).
QByteArray product(const char* extra = "")
{
    return QByteArray(R"({"guid":"p1","cguid":"c1","name":"Espresso","live":1,"sku":"ESP","cost":"9.80",)"
                      R"("sell":"25.00","type":1,"updated_at":"Thu, 02 May 2024 10:00:00 GMT")")
        + extra + "}";
}

QByteArray promotion(const char* extra = "")
{
    return QByteArray(R"({"guid":"m1","cguid":"c1","name":"Coffee Week","sites":["s1"],"discount_value":"10.00")")
        + extra + "}";
}

} // namespace

class TestReplyReaders : public QObject
{
    Q_OBJECT

private slots:
    void bothReadersAgree_data();
    void bothReadersAgree();
    void aLaterCopyIsWhatIsRead();
};

void TestReplyReaders::bothReadersAgree_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("body");

    const QByteArray p = product();
    QTest::newRow("one product") << QByteArray("products") << "{\"products\":[" + p + "]}";
    QTest::newRow("bad sell then good") << QByteArray("products")
                                        << "{\"products\":[" + product(R"(,"sell":"abc","sell":"12.50")") + "]}";
    QTest::newRow("good sell then bad") << QByteArray("products")
                                        << "{\"products\":[" + product(R"(,"sell":"abc")") + "]}";
    QTest::newRow("sell as a number then text")
        << QByteArray("products") << "{\"products\":[" + product(R"(,"sell":12.5,"sell":"13.00")") + "]}";
    QTest::newRow("name as a number then text")
        << QByteArray("products") << "{\"products\":[" + product(R"(,"name":7,"name":"Flat White")") + "]}";
    QTest::newRow("name then null") << QByteArray("products") << "{\"products\":[" + product(R"(,"name":null)") + "]}";
    QTest::newRow("name as an object then text")
        << QByteArray("products") << "{\"products\":[" + product(R"(,"name":{"a":[1,2]},"name":"Latte")") + "]}";
    QTest::newRow("name as text then an array")
        << QByteArray("products") << "{\"products\":[" + product(R"(,"name":["Latte"])") + "]}";
    QTest::newRow("type twice") << QByteArray("products")
                                << "{\"products\":[" + product(R"(,"type":"x","type":3)") + "]}";
    QTest::newRow("guid twice") << QByteArray("products")
                                << "{\"products\":[" + product(R"(,"guid":"p2","cost":"abc")") + "]}";
    QTest::newRow("updated_at twice") << QByteArray("products")
                                      << "{\"products\":[" + product(R"(,"updated_at":"not a date")") + "]}";
    QTest::newRow("a second bad element after a repaired one")
        << QByteArray("products")
        << "{\"products\":[" + product(R"(,"cost":"abc","cost":"1.00")") + "," + product(R"(,"live":[1])") + "]}";
    QTest::newRow("list twice") << QByteArray("products")
                                << "{\"products\":[" + p + "],\"products\":[" + product(R"(,"name":"Mocha")") + "]}";
    QTest::newRow("list then text") << QByteArray("products") << "{\"products\":[" + p + "],\"products\":\"none\"}";
    QTest::newRow("text then list") << QByteArray("products") << "{\"products\":\"none\",\"products\":[" + p + "]}";
    QTest::newRow("list then object") << QByteArray("products") << "{\"products\":[" + p + "],\"products\":{}}";
    QTest::newRow("bad list then good") << QByteArray(
        "products") << "{\"products\":[1," + product(R"(,"sell":"abc")") + "],\"products\":[" + p + "]}";
    QTest::newRow("good list then one not an object")
        << QByteArray("products") << "{\"products\":[" + p + "],\"products\":[" + p + ",2]}";
    QTest::newRow("other key twice") << QByteArray("products")
                                     << "{\"code\":\"ok\",\"products\":[" + p + "],\"code\":[1,{\"a\":2}]}";
    QTest::newRow("sites twice") << QByteArray("promotions")
                                 << "{\"promotions\":[" + promotion(R"(,"sites":["s2","s3"])") + "]}";
    QTest::newRow("sites as an object then a list")
        << QByteArray("promotions") << "{\"promotions\":[" + promotion(R"(,"sites":{"s":1},"sites":["s4"])") + "]}";
    QTest::newRow("sites as a list then a number")
        << QByteArray("promotions") << "{\"promotions\":[" + promotion(R"(,"sites":5)") + "]}";
    QTest::newRow("discount bad then good") << QByteArray(
        "promotions") << "{\"promotions\":[" + promotion(R"(,"discount_value":"ten","discount_value":"15.00")") + "]}";
}

void TestReplyReaders::bothReadersAgree()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, body);
    QString whole;
    QString events;
    if (kind == "products") {
        whole = wholeDocument<Product>(body, "products");
        events = streamed<Product>(body, "products");
    } else {
        whole = wholeDocument<Promotion>(body, "promotions");
        events = streamed<Promotion>(body, "promotions");
    }
    QCOMPARE(events, whole);
}

// The case of the fault: an unreadable first copy of the price, a readable last one. Both readers
// take the product at the last copy's price.
void TestReplyReaders::aLaterCopyIsWhatIsRead()
{
    const QByteArray body = "{\"products\":[" + product(R"(,"sell":"abc","sell":"12.50")") + "]}";
    const auto whole = HttpUtility::parseList<Product>(body, "products");
    const auto events = readRecordList<Product>(body, "products", QStringLiteral("product"));
    QCOMPARE(whole.size(), std::size_t(1));
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(whole.front()->sell, std::optional(12.5));
    QCOMPARE(events.front()->sell, std::optional(12.5));
    QCOMPARE(events.front()->name, std::optional<QString>(QStringLiteral("Espresso")));
}

QTEST_GUILESS_MAIN(TestReplyReaders)
#include "test_reply_readers.moc"
