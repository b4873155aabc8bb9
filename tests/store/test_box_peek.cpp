#include "store/box.h"
#include "support/temp_store.h"

#include <QtTest>
#include <map>

// Reading one stored field of every record without building the records.
class TestBoxPeek : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedValuesAreReadWithoutBuilding();
};

namespace {

struct Seen
{
    bool built = false;
    bool unreadable = false;
    StoreValue value;
};

std::map<quint32, Seen> peek(Box* box, quint8 number)
{
    std::map<quint32, Seen> seen;
    box->peekStoredValue(number, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
        Seen& one = seen[key.toInt()];
        one.built = built != nullptr;
        one.unreadable = !built && !stored;
        if (stored)
            one.value = *stored;
    });
    return seen;
}

} // namespace

void TestBoxPeek::storedValuesAreReadWithoutBuilding()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    auto dated = makeItem("dated", 3);
    dated->when = when;
    dated->note = QStringLiteral("a note");
    box->add(dated);
    box->add(makeItem("plain", 4));
    auto overwritten = makeItem("first", 5);
    box->add(overwritten);
    auto replacement = makeItem("second", 6);
    replacement->note = QStringLiteral("later");
    box->put(BoxKey(2), replacement);
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->unbuiltCount(), 3);

    // A date, a text, an integer; an empty date and an absent note read as null.
    const auto dates = peek(box, 5);
    QCOMPARE(dates.size(), std::size_t(3));
    QCOMPARE(dates.at(0).value.kind(), ValueKind::DateTime);
    QCOMPARE(dates.at(0).value.toDateTime(), when);
    QCOMPARE(dates.at(1).value.kind(), ValueKind::Null);
    const auto notes = peek(box, 6);
    QCOMPARE(notes.at(0).value.toText(), QStringLiteral("a note"));
    QCOMPARE(notes.at(1).value.kind(), ValueKind::Null);
    QCOMPARE(notes.at(2).value.toText(), QStringLiteral("later"));
    QCOMPARE(peek(box, 1).at(2).value.toInt(), 6);
    // A number no record stores.
    for (const auto& [key, one] : peek(box, 42)) {
        QVERIFY(!one.built && !one.unreadable);
        QCOMPARE(one.value.kind(), ValueKind::Null);
    }
    QCOMPARE(box->unbuiltCount(), 3);

    // A record built is asked itself, also once it differs from its bytes; a new one is built.
    auto built = box->getAs<TestItem>(BoxKey(1));
    built->note = QStringLiteral("in memory");
    box->add(makeItem("new", 7));
    const auto after = peek(box, 6);
    QCOMPARE(after.size(), std::size_t(4));
    QVERIFY(after.at(1).built);
    QVERIFY(after.at(3).built);
    QVERIFY(!after.at(0).built && !after.at(2).built);
    QCOMPARE(after.at(0).value.toText(), QStringLiteral("a note"));
    QCOMPARE(box->unbuiltCount(), 2);
}

QTEST_GUILESS_MAIN(TestBoxPeek)
#include "test_box_peek.moc"
