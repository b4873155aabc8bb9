// The two readers of a reply's record list, the whole document (HttpUtility::parseList) and the
// parser's events (readRecordList), given the same replies: each reads the same records, or fails
// with the same kind of error and the same words. A key given twice is its last copy in both.

#include "backend/http_errors.h"
#include "backend/http_utility.h"
#include "backend/reply_reader.h"
#include "models/json_conversion.h"
#include "models/product.h"
#include "models/promotion.h"

#include <QRandomGenerator>
#include <QtTest>
#include <array>
#include <boost/json.hpp>
#include <string>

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

template<class T> QString streamed(const QByteArray& body, const char* listKey, bool* readInPieces = nullptr)
{
    return outcomeOf<T>([&] { return readRecordList<T>(body, listKey, QStringLiteral("record"), readInPieces); });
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
    void largeRepliesReadInPiecesAgree_data();
    void largeRepliesReadInPiecesAgree();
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

namespace {

// A random text of the kinds a catalogue holds: plain, accented, quoted, escaped, empty. `inside` is
// where a shape may put bytes of its own, before the closing number.
std::string randomText(QRandomGenerator& random, std::size_t* inside = nullptr)
{
    static const std::array<const char*, 8> pieces = {"Espresso", "Crème brûlée", "½ price", R"(say \"hi\")",
        R"(back\\slash)", R"(tab\there)", "", R"(\u00e9t\u00e9)"};
    std::string text;
    const int count = int(random.bounded(4));
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    if (inside)
        *inside = text.size();
    return text + std::to_string(random.bounded(100000));
}

// One product element as the backend sends it, its fields now and then null, absent or given twice,
// with the places where a shape puts bytes of its own: inside the description's text (none when
// the description is absent or null), and before the price given twice.
struct ProductElement
{
    std::string text;
    std::size_t inDescription = std::string::npos;
    std::size_t beforeRepeat = 0;
};

ProductElement randomProduct(QRandomGenerator& random, int index)
{
    const auto maybe = [&](const std::string& key, const std::string& value) {
        switch (random.bounded(12)) {
        case 0:
            return std::string();
        case 1:
            return "\"" + key + "\":null,";
        default:
            return "\"" + key + "\":" + value + ",";
        }
    };
    const auto text = [&](std::size_t* inside = nullptr) {
        // Escapes and UTF-8 as the backend writes them: the text is put into the body as it stands.
        return "\"" + randomText(random, inside) + "\"";
    };
    // Put together from whole cents: std::to_string of a double follows the C library's locale.
    const auto money = [&] {
        const quint32 cents = random.bounded(100000);
        return "\"" + std::to_string(cents / 100) + "." + std::to_string(10 + cents % 90) + "\"";
    };
    ProductElement made;
    std::string& element = made.text;
    element = "{";
    element += "\"guid\":\"p" + std::to_string(index) + "\",";
    element += maybe("cguid", "\"c1\"");
    element += maybe("name", text());
    std::size_t inside = 0;
    const std::string description = maybe("description", text(&inside));
    const std::string given = "\"description\":\"";
    if (description.compare(0, given.size(), given) == 0)
        made.inDescription = element.size() + given.size() + inside;
    element += description;
    element += maybe("live", random.bounded(2) ? "1" : "0");
    element += maybe("sku", text());
    element += maybe("category_id", "\"cat" + std::to_string(random.bounded(40)) + "\"");
    element += maybe("cost", money());
    element += maybe("sell", money());
    element += maybe("vat", "\"15.00\"");
    element += maybe("weight", std::to_string(random.bounded(1000)));
    element += maybe("type", std::to_string(1 + random.bounded(4)));
    element += maybe("qty", std::to_string(int(random.bounded(200)) - 100) + ".5");
    element += maybe("updated_at", "\"Thu, 02 May 2024 1" + std::to_string(random.bounded(10)) + ":00:00 GMT\"");
    element += maybe("created_at", "\"Sun, 31 Mar 2024 02:30:00 GMT\"");
    made.beforeRepeat = element.size();
    if (random.bounded(20) == 0)
        element += maybe("sell", money());
    element += "\"ecommerce\":" + std::to_string(random.bounded(2));
    element += "}";
    return made;
}

// The elements of every large reply, drawn once: a shape adds its bytes to them, and draws nothing.
struct LargeList
{
    std::vector<ProductElement> elements;
    QRandomGenerator after; // where the draws stand after the list, for an element beside it
};

const LargeList& largeList()
{
    static const LargeList list = [] {
        LargeList made;
        QRandomGenerator random(20261225);
        for (int i = 0; i < 16000; ++i)
            made.elements.push_back(randomProduct(random, i));
        made.after = random;
        return made;
    }();
    return list;
}

// A reply of a few megabytes, large enough to be read in pieces, in the given shape.
QByteArray largeReply(const QByteArray& shape)
{
    const LargeList& drawn = largeList();
    QRandomGenerator random = drawn.after;
    const int count = int(drawn.elements.size());
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i)
            list += shape == "spaced" ? " ,\n " : ",";
        if (shape == "not an object late" && i == count - 3)
            list += "7,";
        const ProductElement& drawnElement = drawn.elements[std::size_t(i)];
        std::string element = drawnElement.text;
        if (shape == "boundaries in texts" && drawnElement.inDescription != std::string::npos)
            element.insert(drawnElement.inDescription, R"(},{\"name\":\")");
        if (shape == "nested objects unread")
            element.insert(drawnElement.beforeRepeat, "\"tags\":[{\"a\":1},{\"b\":[{\"c\":2},{\"d\":3}]}],");
        if (shape == "bad element late" && i == count - 10)
            element.insert(element.size() - 1, R"(,"live":[1])");
        list += element;
    }
    std::string body;
    if (shape == "another list first")
        body = "{\"others\":[" + list + "],\"products\":[" + randomProduct(random, 1).text + "]}";
    else if (shape == "list again after")
        body = "{\"code\":\"ok\",\"products\":[" + list + "],\"products\":[" + randomProduct(random, 2).text + "]}";
    else if (shape == "list then text")
        body = "{\"products\":[" + list + "],\"products\":\"none\"}";
    else if (shape == "cut short")
        body = "{\"products\":[" + list.substr(0, list.size() - 5);
    else
        body = "{\"code\":\"ok\",\"products\":[" + list + "],\"total\":" + std::to_string(count) + "}";
    return QByteArray::fromStdString(body);
}

} // namespace

void TestReplyReaders::largeRepliesReadInPiecesAgree_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<bool>("inPieces");
    QTest::newRow("compact") << QByteArray("compact") << true;
    QTest::newRow("spaced between elements") << QByteArray("spaced") << false;
    QTest::newRow("boundaries in texts") << QByteArray("boundaries in texts") << false;
    QTest::newRow("nested objects unread") << QByteArray("nested objects unread") << false;
    QTest::newRow("bad element late") << QByteArray("bad element late") << false;
    QTest::newRow("not an object late") << QByteArray("not an object late") << false;
    QTest::newRow("another list first") << QByteArray("another list first") << false;
    QTest::newRow("list again after") << QByteArray("list again after") << false;
    QTest::newRow("list then text") << QByteArray("list then text") << false;
    QTest::newRow("cut short") << QByteArray("cut short") << false;
}

// A reply of megabytes is read in pieces on several threads where its bytes allow: the records, or
// the failure, are those of the whole document, whatever the pieces' cuts fell on.
void TestReplyReaders::largeRepliesReadInPiecesAgree()
{
    QFETCH(QByteArray, shape);
    QFETCH(bool, inPieces);
    const QByteArray body = largeReply(shape);
    QVERIFY(body.size() > 4 << 20);
    // Whether the records came from the pieces (readRecordListInPieces), which a reply this large
    // is read in wherever they can be had.
    bool readInPieces = false;
    QCOMPARE(streamed<Product>(body, "products", &readInPieces), wholeDocument<Product>(body, "products"));
    if (inPieces)
        QVERIFY(readInPieces);
    // Only where the cuts can be trusted: never a list that a later key replaces, or a failure.
    if (shape == "list again after" || shape == "list then text" || shape.endsWith("late") || shape == "cut short"
        || shape == "another list first")
        QVERIFY(!readInPieces);
}

QTEST_GUILESS_MAIN(TestReplyReaders)
#include "test_reply_readers.moc"
