#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/record_adapters.h"
#include "models/secret_text.h"
#include "models/tender.h"
#include "store/binary_writer.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/record_layout.h"
#include "store/shared_text.h"
#include "support/temp_store.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

// Record types against boxes an earlier build of this program wrote (fixtures/*.box): they open
// and read as they were written, and writing their records again gives the same bytes, so a box
// written now is read by that earlier build as well.
class TestStoredRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void earlierBoxReadsAsWritten();
    void rewritingGivesTheSameBytes();
    void storedNanOfTheEmptyPatternStaysANumber();
    void linesBuiltTogetherShareRepeatedTexts();
    void integerTooLargeToReadBackIsRefused();
    void recordsInARowShareTheTextTheyRepeat();
    void typesSharingABoxKeepEachOthersTexts();
    void everyTypeWritesTheBytesOfItsStoredValues();
    void randomRecordsReadBackAsWritten_data();
    void randomRecordsReadBackAsWritten();
    void unbuiltRecordsBuildAfterTheirFileIsReplaced();
    void linesReadTheGuidsStoredInEveryForm();
    void textsFoundByTheirBytesReadBackExactly_data();
    void textsFoundByTheirBytesReadBackExactly();
    void sharedTextsHandedOutAreCountedExactly();
    void linesBuiltOnSeveralThreadsOutliveTheirBox();
};

namespace {

std::shared_ptr<AdapterRegistry> recordRegistry()
{
    static const auto registry = [] {
        auto made = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*made);
        return made;
    }();
    return registry;
}

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(":/fixtures/%1.box").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is not in the test's resources", qPrintable(name));
    return file.readAll();
}

// A store folder holding a copy of the fixture box.
class FixtureStore
{
public:
    explicit FixtureStore(const QString& fixtureName)
    {
        QFile copy(m_dir.filePath(fixtureName + QStringLiteral(".box")));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(fixture(fixtureName)) < 0)
            qFatal("cannot copy fixture %s", qPrintable(fixtureName));
        copy.close();
        m_store = Store::open(m_dir.path(), recordRegistry());
    }
    Box* open(const QString& name) { return await(m_store->openBox(name)); }
    QString filePath(const QString& boxName) const
    {
        return m_dir.filePath(boxName.toLower() + QStringLiteral(".box"));
    }
    void reopen()
    {
        m_store.reset();
        m_store = Store::open(m_dir.path(), recordRegistry());
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
};

QDateTime fixtureTime()
{
    return QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestStoredRecords::earlierBoxReadsAsWritten()
{
    FixtureStore store(QStringLiteral("oldrecordsbox"));
    Box* box = store.open(QStringLiteral("oldRecordsBox"));
    QCOMPARE(box->length(), 5);

    const auto full = box->getAs<Product>(BoxKey(0));
    QVERIFY(full);
    QCOMPARE(full->id, qint64(41));
    QCOMPARE(*full->name, QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95 latte"));
    // Empty texts that were set stay set; absent ones stay absent.
    QVERIFY(full->description.has_value());
    QVERIFY(full->description->isEmpty());
    QVERIFY(full->sku.has_value());
    QVERIFY(!full->brandGuid.has_value());
    QVERIFY(!full->weight.has_value());
    QVERIFY(!full->ecommerce.has_value());
    QCOMPARE(full->cost, 12.5);
    QVERIFY(full->sell.has_value());
    QVERIFY(std::signbit(*full->sell));
    QVERIFY(full->markup.has_value());
    QVERIFY(std::isnan(*full->markup));
    QCOMPARE(full->qty, 1e300);
    QCOMPARE(full->isPhysical, -(qint64(1) << 53));
    QCOMPARE(full->lowStockWarningAmount, qint64(1) << 53);
    QCOMPARE(full->updatedAt, fixtureTime().addSecs(60));
    QVERIFY(!full->deletedAt.isValid());
    QVERIFY(full->isSynced);
    QVERIFY(!full->isUploaded);
    QCOMPARE(full->toJson().at("description").as_string(), "");
    QVERIFY(full->toJson().at("brandGuid").is_null());

    const auto bare = box->getAs<Product>(BoxKey(1));
    QVERIFY(bare);
    QVERIFY(!bare->guid && !bare->name && !bare->cost && !bare->id && !bare->createdAt.isValid());

    const auto line = box->getAs<BasketLine>(BoxKey(2));
    QVERIFY(line);
    QCOMPARE(line->qty, -2.0);
    QCOMPARE(line->sell, 0.30000000000000004);
    QVERIFY(line->note.has_value() && line->note->isEmpty());
    QVERIFY(!line->serial && !line->parent);
    QCOMPARE(line->isWeighted, true);
    QCOMPARE(line->promotionPercentage, 10.0);
    QVERIFY(line->isUploaded);
    QCOMPARE(box->getAs<BasketLine>(BoxKey(3))->isWeighted, false);

    const auto promotion = box->getAs<Promotion>(BoxKey(QStringLiteral("promo-1")));
    QVERIFY(promotion);
    QCOMPARE(promotion->sguids->size(), 3);
    QVERIFY(promotion->internalLinks.has_value() && promotion->internalLinks->isEmpty());
    QCOMPARE(promotion->discountValue, 2.5);
    QCOMPARE(promotion->keptUnsent, false);
    QVERIFY(!promotion->couponCode);
}

void TestStoredRecords::rewritingGivesTheSameBytes()
{
    FixtureStore store(QStringLiteral("oldrecordsbox"));
    Box* old = store.open(QStringLiteral("oldRecordsBox"));
    Box* rewritten = store.open(QStringLiteral("rewrittenBox"));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> copies;
    // Copies, in the order the fixture wrote them, each a new record in no box.
    for (const BoxKey& key : old->keys()) {
        const auto record = old->get(key);
        if (const auto product = std::dynamic_pointer_cast<Product>(record))
            copies.emplace_back(key, std::make_shared<Product>(*product));
        else if (const auto line = std::dynamic_pointer_cast<BasketLine>(record))
            copies.emplace_back(key, std::make_shared<BasketLine>(*line));
        else if (const auto promotion = std::dynamic_pointer_cast<Promotion>(record))
            copies.emplace_back(key, std::make_shared<Promotion>(*promotion));
    }
    QCOMPARE(int(copies.size()), 5);
    for (const auto& [key, record] : copies)
        rewritten->put(key, record);
    rewritten->flush();
    QCOMPARE(fileBytes(store.filePath(QStringLiteral("rewrittenBox"))), fixture(QStringLiteral("oldrecordsbox")));

    // Records saved where they are read from give the same bytes after the frames already there.
    for (const BoxKey& key : old->keys())
        old->get(key)->storeObject()->save();
    old->flush();
    const QByteArray before = fixture(QStringLiteral("oldrecordsbox"));
    QCOMPARE(fileBytes(store.filePath(QStringLiteral("oldRecordsBox"))), before + before);
}

void TestStoredRecords::storedNanOfTheEmptyPatternStaysANumber()
{
    FixtureStore store(QStringLiteral("oddnanbox"));
    Box* box = store.open(QStringLiteral("oddNanBox"));
    const auto product = box->getAs<Product>(BoxKey(0));
    QVERIFY(product);
    QVERIFY(product->markup.has_value());
    QVERIFY(std::isnan(*product->markup));
    QVERIFY(!product->cost.has_value());
    // Written again, it is still a NaN that is set, though another NaN than the one read.
    product->save();
    box->flush();
    store.reopen();
    const auto reread = store.open(QStringLiteral("oddNanBox"))->getAs<Product>(BoxKey(0));
    QVERIFY(reread->markup.has_value());
    QVERIFY(std::isnan(*reread->markup));
    QCOMPARE(reread->guid, QStringLiteral("n"));
}

void TestStoredRecords::linesBuiltTogetherShareRepeatedTexts()
{
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("basketLineBox")));
    // More lines than one building thread takes, each naming one of a few products.
    const int count = 70000;
    const int products = 40;
    QRandomGenerator random(44);
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> lines;
    std::vector<int> productOf;
    for (int i = 0; i < count; ++i) {
        const int product = int(random.bounded(products));
        productOf.push_back(product);
        lines.emplace_back(BoxKey(quint32(i)),
            std::make_shared<BasketLine>(BasketLineFields {.id = i,
                .guid = QStringLiteral("line-%1").arg(i),
                .productGuid = QStringLiteral("product-%1").arg(product),
                .sku = QStringLiteral("SKU-%1").arg(product),
                .qty = double(i % 7) - 3.0}));
    }
    box->putAll(lines);
    box->flush();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(QStringLiteral("basketLineBox")));
    QCOMPARE(box->unbuiltCount(), qint64(count));

    const auto built = box->valuesAs<BasketLine>();
    QCOMPARE(int(built.size()), count);
    std::vector<const QChar*> productText(products, nullptr);
    for (int i = 0; i < count; ++i) {
        const BasketLine& line = *built[std::size_t(i)];
        QCOMPARE(*line.guid, QStringLiteral("line-%1").arg(i));
        QCOMPARE(*line.productGuid, QStringLiteral("product-%1").arg(productOf[std::size_t(i)]));
        QCOMPARE(*line.qty, double(i % 7) - 3.0);
        QVERIFY(!line.cost && !line.note);
        // One copy of each product's guid, whichever thread built the line.
        const QChar*& seen = productText[std::size_t(productOf[std::size_t(i)])];
        if (!seen)
            seen = line.productGuid->constData();
        QCOMPARE(line.productGuid->constData(), seen);
    }
    QCOMPARE(box->unbuiltCount(), qint64(0));
}

void TestStoredRecords::integerTooLargeToReadBackIsRefused()
{
    // Stored, it would read back as 2^63, which no reader takes: the box would not open again.
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("productBox")));
    box->put(BoxKey(0), std::make_shared<Product>(ProductFields {.id = 1, .guid = QStringLiteral("kept")}));
    auto tooLarge = std::make_shared<Product>(
        ProductFields {.id = std::numeric_limits<qint64>::max(), .guid = QStringLiteral("big")});
    QVERIFY_THROWS_EXCEPTION(StoreError, box->put(BoxKey(1), tooLarge));
    QVERIFY_THROWS_EXCEPTION(StoreError, box->putAll({{BoxKey(2), tooLarge}}));
    QCOMPARE(box->length(), 1);
    QVERIFY(!tooLarge->isInBox());
    box->flush();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(QStringLiteral("productBox")));
    QCOMPARE(box->length(), 1);
    QCOMPARE(box->getAs<Product>(BoxKey(0))->guid, QStringLiteral("kept"));
}

namespace {

// A text of a guid's form, its characters drawn from `digits`.
QString randomGuid(QRandomGenerator& random, QStringView digits)
{
    QString guid;
    for (int at = 0; at < 36; ++at)
        guid += (at == 8 || at == 13 || at == 18 || at == 23)
            ? QChar(u'-')
            : digits[qsizetype(random.bounded(quint32(digits.size())))];
    return guid;
}

// A stored value of the field's kind drawn from what shops hold and from the awkward edges; empty
// only where the field may be.
StoreValue randomValue(const StoredFieldInfo& field, QRandomGenerator& random, int i)
{
    if (field.mayBeEmpty && random.bounded(3) == 0)
        return {};
    switch (field.kind) {
    case ValueKind::Text:
        switch (random.bounded(13)) {
        // Guids a field may keep compact, and texts that only look like one.
        case 10:
            return randomGuid(random, random.bounded(2) ? u"0123456789abcdef" : u"0123456789ABCDEF");
        case 11:
            return randomGuid(random, u"0123456789abcdefABCDEF");
        case 12: {
            QString near = randomGuid(random, u"0123456789abcdef");
            near[qsizetype(random.bounded(36))] = QLatin1Char("g-{ x"[random.bounded(5)]);
            return near;
        }
        case 0:
            return QString(QLatin1String(""));
        // Drawn from a catalogue, as a year of lines draws its product guids: thousands of texts
        // that repeat, some too long for a builder's table of texts seen.
        case 8:
            return QStringLiteral("%1-0000-4000-8000-00000000%2")
                .arg(random.bounded(5000), 8, 10, QLatin1Char('0'))
                .arg(random.bounded(2) ? QStringLiteral("ab12") : QStringLiteral("ab13"));
        case 9:
            return QStringLiteral("a-long-catalogue-text-past-forty-six-characters-%1").arg(random.bounded(300));
        // Texts alike in length and in most of their characters, told apart by one in the middle
        // or near the start.
        case 6:
            return QStringLiteral("a%1bcd").arg(random.bounded(10));
        case 7:
            return QStringLiteral("0000000%1-0000-4000-8000-000000000000").arg(random.bounded(10));
        case 1:
            return QStringLiteral("site-%1").arg(random.bounded(3));
        case 2:
            return QStringLiteral("%1-0000-4000-8000-%2")
                .arg(i, 8, 16, QLatin1Char('0'))
                .arg(random.generate(), 12, 16, QLatin1Char('0'));
        case 3:
            return QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95 %1").arg(random.bounded(50));
        case 4:
            return QString(65 + int(random.bounded(30)), QLatin1Char('x'));
        default:
            return QStringLiteral("00");
        }
    case ValueKind::Int: {
        const qint64 edges[] = {
            0, -1, qint64(1) << 53, -(qint64(1) << 53), std::numeric_limits<qint64>::min(), qint64(random.generate())};
        return edges[random.bounded(6)];
    }
    case ValueKind::Double: {
        const double edges[] = {0.1 + 0.2, -0.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
            std::bit_cast<double>(0x7ff45e3b9a01c6d7ull), double(random.bounded(100000)) / 100.0};
        return edges[random.bounded(6)];
    }
    case ValueKind::Bool:
        return random.bounded(2) == 1;
    case ValueKind::DateTime: {
        const qint64 ms = 1700000000000 + qint64(random.bounded(1u << 30)) * 1000;
        return random.bounded(2) ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms);
    }
    case ValueKind::TextList: {
        QStringList list;
        for (quint32 n = random.bounded(4); n > 0; --n)
            list << QStringLiteral("t%1").arg(random.bounded(5));
        return list;
    }
    default:
        return {};
    }
}

bool sameStored(const StoreValue& a, const StoreValue& b)
{
    if (a.kind() == ValueKind::Double && b.kind() == ValueKind::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    return a == b;
}

} // namespace

void TestStoredRecords::recordsInARowShareTheTextTheyRepeat()
{
    // Each basket's guid only ever comes in a run of its own lines and tenders, so the pool sees no
    // repeat from further back and stops looking texts up: the records of one run still share one.
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    const int baskets = 9000;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> lines;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> tenders;
    for (int b = 0; b < baskets; ++b) {
        const QString basket = QStringLiteral("basket-%1").arg(b);
        for (int l = 0; l < 3; ++l)
            lines.emplace_back(BoxKey(quint32(lines.size())),
                std::make_shared<BasketLine>(
                    BasketLineFields {.guid = QStringLiteral("line-%1-%2").arg(b).arg(l), .basketGuid = basket}));
        for (int t = 0; t < 2; ++t)
            tenders.emplace_back(BoxKey(quint32(tenders.size())),
                std::make_shared<Tender>(
                    TenderFields {.guid = QStringLiteral("tender-%1-%2").arg(b).arg(t), .basketGuid = basket}));
    }
    await(store->openBox(QStringLiteral("basketLineBox")))->putAll(lines);
    await(store->openBox(QStringLiteral("tenderBox")))->putAll(tenders);
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    const auto builtLines = await(store->openBox(QStringLiteral("basketLineBox")))->valuesAs<BasketLine>();
    const auto builtTenders = await(store->openBox(QStringLiteral("tenderBox")))->valuesAs<Tender>();
    QCOMPARE(int(builtLines.size()), 3 * baskets);
    QCOMPARE(int(builtTenders.size()), 2 * baskets);
    for (int b = 0; b < baskets; ++b) {
        const QString basket = QStringLiteral("basket-%1").arg(b);
        const BasketLine& first = *builtLines[std::size_t(3 * b)];
        QCOMPARE(*first.basketGuid, basket);
        for (int l = 1; l < 3; ++l) {
            const BasketLine& line = *builtLines[std::size_t(3 * b + l)];
            QCOMPARE(*line.guid, QStringLiteral("line-%1-%2").arg(b).arg(l));
            QCOMPARE(line.basketGuid->constData(), first.basketGuid->constData());
        }
        const Tender& tender = *builtTenders[std::size_t(2 * b)];
        const Tender& next = *builtTenders[std::size_t(2 * b + 1)];
        QCOMPARE(*tender.basketGuid, basket);
        QCOMPARE(*next.basketGuid, basket);
        QCOMPARE(next.basketGuid->constData(), tender.basketGuid->constData());
        QCOMPARE(*next.guid, QStringLiteral("tender-%1-1").arg(b));
    }
}

void TestStoredRecords::typesSharingABoxKeepEachOthersTexts()
{
    // A product's name and a line's product guid are stored under one field number, and so share
    // the box's pool: the one held as a plain text, the other as a shared one.
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("mixedBox")));
    QRandomGenerator random(61);
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> records;
    std::vector<QString> texts;
    for (int i = 0; i < 30000; ++i) {
        const QString text = QStringLiteral("p-%1").arg(random.bounded(300));
        texts.push_back(text);
        if (random.bounded(2))
            records.emplace_back(
                BoxKey(quint32(i)), std::make_shared<Product>(ProductFields {.name = text, .description = text}));
        else
            records.emplace_back(
                BoxKey(quint32(i)), std::make_shared<BasketLine>(BasketLineFields {.productGuid = text, .sku = text}));
    }
    box->putAll(records);
    box->flush();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(QStringLiteral("mixedBox")));
    const auto read = box->values();
    QCOMPARE(int(read.size()), 30000);
    for (int i = 0; i < 30000; ++i) {
        const QString& text = texts[std::size_t(i)];
        if (const auto product = std::dynamic_pointer_cast<Product>(read[std::size_t(i)])) {
            QCOMPARE(product->name, text);
            QCOMPARE(product->description, text);
        } else {
            const auto line = std::dynamic_pointer_cast<BasketLine>(read[std::size_t(i)]);
            QVERIFY(line);
            QCOMPARE(line->productGuid, text);
            QCOMPARE(line->sku, text);
        }
    }
}

namespace {

// Two records' bytes are the same, but for the secrets in them: a secret is protected afresh each
// time it is written, and the two must give back the same text.
bool sameRecordBytes(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return true;
    BinaryReader first(a);
    BinaryReader second(b);
    const quint8 count = first.readByte();
    if (second.readByte() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (first.readByte() != second.readByte())
            return false;
        const StoreValue one = first.read();
        const StoreValue other = second.read();
        if (one == other)
            continue;
        if (one.kind() != ValueKind::Text || other.kind() != ValueKind::Text || one.toText() == other.toText())
            return false;
        const SecretText oneSecret = SecretText::fromStored(one.toText());
        const SecretText otherSecret = SecretText::fromStored(other.toText());
        if (!oneSecret.isAvailable() || oneSecret.plain() != otherSecret.plain())
            return false;
    }
    return first.availableBytes() == 0 && second.availableBytes() == 0;
}

} // namespace

// A record of any type is written field by field straight from its members: the bytes are those of
// its stored values (what fieldValue gives) written one by one, and a value that cannot be stored
// is refused as it is there.
void TestStoredRecords::everyTypeWritesTheBytesOfItsStoredValues()
{
    QRandomGenerator random(97);
    int types = 0;
    for (const auto& typed : recordRegistry()->adapters()) {
        const auto* adapter = dynamic_cast<const RecordAdapterBase*>(typed.get());
        QVERIFY(adapter);
        ++types;
        const QList<StoredFieldInfo> fields = adapter->storedFields();
        const auto byValues = [&](const Record& record) {
            BinaryWriter writer;
            writer.writeByte(quint8(fields.size()));
            for (int f = 0; f < fields.size(); ++f) {
                writer.writeByte(quint8(fields[f].number));
                writer.write(adapter->fieldValue(record, f));
            }
            return writer.takeBytes();
        };
        // One writer for every record, as a box's batch has.
        BinaryWriter writer;
        for (int i = 0; i < 60; ++i) {
            // The first record as its constructor makes it; the rest drawn at random, now and
            // then with a field emptied again.
            auto record = adapter->create();
            for (int f = 0; i > 0 && f < fields.size(); ++f) {
                adapter->setFieldValue(*record, f, randomValue(fields[f], random, i));
                if (fields[f].mayBeEmpty && random.bounded(6) == 0)
                    adapter->setFieldValue(*record, f, StoreValue());
            }
            writer.clear();
            typed->write(writer, *record);
            if (!sameRecordBytes(writer.bytes(), byValues(*record)))
                QFAIL(qPrintable(QStringLiteral("%1 record %2 is written otherwise than its stored values")
                                     .arg(typed->recordClassName())
                                     .arg(i)));
        }
        for (int f = 0; f < fields.size(); ++f) {
            if (fields[f].kind != ValueKind::Int)
                continue;
            auto tooLarge = adapter->create();
            adapter->setFieldValue(*tooLarge, f, std::numeric_limits<qint64>::max());
            QVERIFY_THROWS_EXCEPTION(StoreError, typed->write(writer, *tooLarge));
            QVERIFY_THROWS_EXCEPTION(StoreError, byValues(*tooLarge));
        }
    }
    QVERIFY(types > 30);
}

void TestStoredRecords::randomRecordsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("typeId");
    // Lines enough for two building threads (one per 20,000), which share the box's texts.
    QTest::newRow("lines") << QStringLiteral("basketLineBox") << 41000 << BasketLineAdapter().typeId();
    QTest::newRow("baskets") << QStringLiteral("basketBox") << 3000 << BasketAdapter().typeId();
    QTest::newRow("tenders") << QStringLiteral("tenderBox") << 3000 << TenderAdapter().typeId();
    QTest::newRow("products") << QStringLiteral("productBox") << 3000 << ProductAdapter().typeId();
}

void TestStoredRecords::randomRecordsReadBackAsWritten()
{
    QFETCH(QString, boxName);
    QFETCH(int, count);
    QFETCH(int, typeId);
    const TypeAdapter* typed = recordRegistry()->adapterForTypeId(typeId);
    QVERIFY(typed);
    const auto* adapter = dynamic_cast<const RecordAdapterBase*>(typed);
    QVERIFY(adapter);
    const QList<StoredFieldInfo> fields = adapter->storedFields();
    QRandomGenerator random(quint32(typeId) * 7919u + 5);
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> written;
    // The texts given, field by field: a text a record keeps in another form must read back as given.
    std::vector<std::vector<StoreValue>> givenTexts;
    for (int i = 0; i < count; ++i) {
        auto record = adapter->create();
        std::vector<StoreValue>& given = givenTexts.emplace_back(std::size_t(fields.size()));
        for (int f = 0; f < fields.size(); ++f) {
            const StoreValue value = randomValue(fields[f], random, i);
            adapter->setFieldValue(*record, f, value);
            if (fields[f].kind == ValueKind::Text)
                given[std::size_t(f)] = value;
        }
        // Set, emptied again, and copied: what record code does with them before a save.
        if (i % 5 == 0) {
            const int f = int(random.bounded(quint32(fields.size())));
            if (fields[f].mayBeEmpty) {
                adapter->setFieldValue(*record, f, StoreValue());
                given[std::size_t(f)] = StoreValue();
            }
        }
        written.emplace_back(BoxKey(quint32(i)), record);
    }
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(boxName));
    box->putAll(written);
    box->flush();
    const QByteArray bytes = fileBytes(folder.filePath(boxName.toLower() + QStringLiteral(".box")));
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(boxName));
    QCOMPARE(box->length(), count);
    const auto read = box->values();
    for (int i = 0; i < count; ++i) {
        // Built on whichever thread, each record knows its box and key.
        const StoreObject* object = read[std::size_t(i)]->storeObject();
        if (!object || object->box() != box || object->key() != BoxKey(quint32(i)))
            QFAIL(qPrintable(QStringLiteral("record %1 does not know its place").arg(i)));
        for (int f = 0; f < fields.size(); ++f) {
            const StoreValue expected = adapter->fieldValue(*written[std::size_t(i)].second, f);
            const StoreValue found = adapter->fieldValue(*read[std::size_t(i)], f);
            if (!sameStored(expected, found))
                QFAIL(
                    qPrintable(QStringLiteral("record %1, field %2 reads back otherwise").arg(i).arg(fields[f].name)));
            if (fields[f].kind == ValueKind::Text && !(found == givenTexts[std::size_t(i)][std::size_t(f)]))
                QFAIL(qPrintable(QStringLiteral("record %1, text field %2 reads back otherwise than given")
                                     .arg(i)
                                     .arg(fields[f].name)));
        }
    }
    // Written again, the records give the bytes they were read from.
    Box* again = await(store->openBox(QStringLiteral("againBox")));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> copies;
    for (int i = 0; i < count; ++i)
        copies.emplace_back(BoxKey(quint32(i)), read[std::size_t(i)]);
    box->clear();
    again->putAll(copies);
    again->flush();
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("againbox.box"))), bytes);
}

void TestStoredRecords::unbuiltRecordsBuildAfterTheirFileIsReplaced()
{
    // A box keeps the bytes it read at opening until its records are built; a compaction renames
    // a new file over the one they came from, and later writes go to the new one.
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("productBox")));
    constexpr int count = 3000;
    const auto productOf = [](int i) {
        return std::make_shared<Product>(ProductFields {.id = i,
            .guid = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0')),
            .name = QStringLiteral("Tea %1").arg(i),
            .categoryGuid = QStringLiteral("category-%1").arg(i % 7),
            .sell = 10.0 + i});
    };
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> written;
    for (int i = 0; i < count; ++i)
        written.emplace_back(BoxKey(quint32(i)), productOf(i));
    box->putAll(written);
    // Each record written twice: half the frames are dead, which an opening may rewrite at once.
    box->putAll(written);
    box->flush();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(QStringLiteral("productBox")));
    QCOMPARE(box->unbuiltCount(), qint64(count));
    QCOMPARE(box->getAs<Product>(BoxKey(5))->name, QStringLiteral("Tea 5"));
    box->compact();
    box->put(BoxKey(quint32(count)), productOf(count));
    box->flush();
    const auto products = box->valuesAs<Product>();
    QCOMPARE(int(products.size()), count + 1);
    for (int i = 0; i <= count; ++i) {
        const auto expected = productOf(i);
        const Product& found = *products[std::size_t(i)];
        if (found.guid != expected->guid || found.name != expected->name || found.categoryGuid != expected->categoryGuid
            || found.sell != expected->sell)
            QFAIL(qPrintable(QStringLiteral("product %1 reads back otherwise").arg(i)));
    }

    // Cleared while its records are unbuilt: the file is cut to nothing under the bytes kept.
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(QStringLiteral("productBox")));
    QCOMPARE(box->unbuiltCount(), qint64(count + 1));
    QCOMPARE(box->clear(), count + 1);
    QCOMPARE(box->length(), 0);
    box->put(BoxKey(1), productOf(1));
    box->flush();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    box = await(store->openBox(QStringLiteral("productBox")));
    QCOMPARE(box->length(), 1);
    QCOMPARE(box->getAs<Product>(BoxKey(1))->guid, productOf(1)->guid);
}

void TestStoredRecords::linesReadTheGuidsStoredInEveryForm()
{
    // Frames made here byte by byte, as every earlier build wrote a line: its texts as UTF-8, a
    // field absent or null when empty. Each line reads back each text exactly.
    const BasketLineAdapter adapter;
    const QList<StoredFieldInfo> fields = adapter.storedFields();
    const auto numberOf = [&](const char* name) {
        for (const StoredFieldInfo& field : fields) {
            if (field.name == QLatin1String(name))
                return quint8(field.number);
        }
        qFatal("no stored field %s", name);
    };
    const quint8 guidNumber = numberOf("guid");
    const quint8 movementNumber = numberOf("movementGuid");
    const quint8 basketNumber = numberOf("basketGuid");
    QRandomGenerator random(4817);
    const auto someText = [&]() -> std::optional<QString> {
        switch (random.bounded(9)) {
        case 0:
            return std::nullopt;
        case 1:
            return QString(QLatin1String(""));
        case 2:
            return randomGuid(random, u"0123456789abcdef");
        case 3:
            return randomGuid(random, u"0123456789ABCDEF");
        case 4:
            return randomGuid(random, u"0123456789");
        case 5:
            return randomGuid(random, u"0123456789abcdefABCDEF");
        case 6: {
            QString near = randomGuid(random, u"0123456789abcdef");
            near[qsizetype(random.bounded(36))] = QChar(u"g-{ \u00e9\u2615"[random.bounded(6)]);
            return near;
        }
        case 7:
            return QStringLiteral("mv-%1").arg(random.bounded(100000));
        default:
            return randomGuid(random, u"0123456789abcdef") + QLatin1Char('0');
        }
    };
    constexpr int count = 30000;
    std::vector<std::optional<QString>> guids;
    std::vector<std::optional<QString>> movements;
    QByteArray file;
    for (int i = 0; i < count; ++i) {
        guids.push_back(someText());
        movements.push_back(someText());
        BinaryWriter record;
        record.writeByte(quint8(adapter.typeId() + AdapterRegistry::typeTagOffset));
        // Every field the line stores, in its order; the two under test as drawn, absent or null.
        std::vector<std::pair<quint8, StoreValue>> stored;
        for (const StoredFieldInfo& field : fields) {
            const auto number = quint8(field.number);
            const std::optional<QString>& text = number == guidNumber ? guids.back() : movements.back();
            if (number == guidNumber || number == movementNumber) {
                if (text)
                    stored.emplace_back(number, *text);
                else if (random.bounded(2))
                    stored.emplace_back(number, StoreValue());
            } else if (number == basketNumber) {
                stored.emplace_back(number, QStringLiteral("basket-%1").arg(i / 4));
            } else if (field.kind == ValueKind::Bool) {
                stored.emplace_back(number, false);
            }
        }
        record.writeByte(quint8(stored.size()));
        for (const auto& [number, value] : stored) {
            record.writeByte(number);
            record.write(value);
        }
        Frame::append(file, BoxKey(quint32(i)), record.bytes().constData(), record.size());
    }
    QTemporaryDir folder;
    {
        QFile box(folder.filePath(QStringLiteral("basketlinebox.box")));
        QVERIFY(box.open(QIODevice::WriteOnly) && box.write(file) == file.size());
    }
    auto store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("basketLineBox")));
    QCOMPARE(box->length(), count);
    const auto lines = box->valuesAs<BasketLine>();
    QCOMPARE(int(lines.size()), count);
    for (int i = 0; i < count; ++i) {
        const BasketLine& line = *lines[std::size_t(i)];
        const std::optional<QString> movement = line.movementGuid;
        const std::optional<QString> guid = line.guid;
        if (movement != movements[std::size_t(i)] || guid != guids[std::size_t(i)] || (movement && movement->isNull())
            || line.movementGuid.has_value() != movement.has_value())
            QFAIL(qPrintable(
                QStringLiteral("line %1 reads its guids otherwise: %2 and %3 for %4 and %5")
                    .arg(i)
                    .arg(guid.value_or(QStringLiteral("(none)")), movement.value_or(QStringLiteral("(none)")),
                        guids[std::size_t(i)].value_or(QStringLiteral("(none)")),
                        movements[std::size_t(i)].value_or(QStringLiteral("(none)")))));
        const boost::json::value json = line.toJson().at("movementGuid");
        if (movement ? json.as_string() != movement->toStdString() : !json.is_null())
            QFAIL(qPrintable(QStringLiteral("line %1 gives its movement guid otherwise in JSON").arg(i)));
    }
    // Written again from the lines built, and read back, each gives its text as it was stored.
    Box* again = await(store->openBox(QStringLiteral("againBox")));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> copies;
    for (int i = 0; i < count; ++i)
        copies.emplace_back(BoxKey(quint32(i)), std::make_shared<BasketLine>(*lines[std::size_t(i)]));
    again->putAll(copies);
    again->flush();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    const auto reread = await(store->openBox(QStringLiteral("againBox")))->valuesAs<BasketLine>();
    QCOMPARE(int(reread.size()), count);
    for (int i = 0; i < count; ++i) {
        if (std::optional<QString>(reread[std::size_t(i)]->movementGuid) != movements[std::size_t(i)])
            QFAIL(qPrintable(QStringLiteral("line %1 written again reads otherwise").arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestStoredRecords)
#include "test_stored_records.moc"

namespace {
QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}
} // namespace

void TestStoredRecords::textsFoundByTheirBytesReadBackExactly_data()
{
    // Texts that a builder finds again by their stored bytes, beside texts whose bytes read one by
    // one as characters spell another text of the same field (a UTF-8 "é" is the two characters
    // "Ã©" read so), at every length around the sixteen bytes compared at a time and around the
    // longest text pooled. Each row's texts are drawn for three fields: a plain one that repeats
    // (a product's name), a shared one (its category) and a plain one of the record's own (its sku).
    QTest::addColumn<QStringList>("texts");
    QStringList lengths;
    for (int size : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 36, 39, 40, 41, 47, 48, 49, 63, 64, 65, 80})
        lengths << repeated('a', size) << repeated('a', size - 1) + QLatin1Char('b')
                << QLatin1Char('b') + repeated('a', size - 1);
    QTest::newRow("ascii lengths") << lengths;
    const QString eAcute = QString::fromUtf8("\xC3\xA9");
    const QString latinReading = QString(QChar(0xC3)) + QChar(0xA9);
    QStringList lookalikes {eAcute, latinReading, QStringLiteral("caf") + eAcute, QStringLiteral("caf") + latinReading,
        repeated('x', 14) + eAcute, repeated('x', 14) + latinReading, repeated('x', 30) + eAcute,
        repeated('x', 30) + latinReading, QString::fromUtf8("\xE2\x82\xAC"),
        QString(QChar(0xE2)) + QChar(0x82) + QChar(0xAC), QString::fromUtf8("\xF0\x9F\x8D\x8E"),
        QStringLiteral("plain")};
    QTest::newRow("bytes read as characters") << lookalikes;
    QStringList odd {QStringLiteral(""), QStringLiteral(" "), QString(QChar(0)) + QStringLiteral("a"),
        QStringLiteral("a") + QChar(0), QStringLiteral("\x7F"), QString(QChar(0x80)), QString(QChar(0xFF)),
        QString::fromUtf8("\xC2\x80"), QStringLiteral("Tab\there")};
    QTest::newRow("edge characters") << odd;
    QStringList many;
    for (int i = 0; i < 700; ++i)
        many << QStringLiteral("category-%1").arg(i * 7919 % 100003, 6, 10, QLatin1Char('0'));
    many << lookalikes;
    QTest::newRow("hundreds of texts") << many;
}

void TestStoredRecords::textsFoundByTheirBytesReadBackExactly()
{
    QFETCH(QStringList, texts);
    QRandomGenerator random(quint32(texts.size()) * 31u + 7);
    const int count = 6000;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> written;
    std::vector<std::array<QString, 3>> given;
    for (int i = 0; i < count; ++i) {
        std::array<QString, 3> drawn;
        for (QString& text : drawn) {
            // Often what the record before held, else any text, from near or far back.
            const bool again = i > 0 && random.bounded(3) == 0;
            text = again ? given.back()[std::size_t(&text - drawn.data())] : texts[random.bounded(int(texts.size()))];
        }
        written.emplace_back(BoxKey(quint32(i)),
            std::make_shared<Product>(
                ProductFields {.guid = QStringLiteral("p-%1").arg(i), .name = drawn[0], .sku = drawn[2]}));
        std::static_pointer_cast<Product>(written.back().second)->categoryGuid = drawn[1];
        given.push_back(drawn);
    }
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    await(store->openBox(QStringLiteral("productBox")))->putAll(written);
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("productBox")));
    // A third built one at a time in random order, as screens ask for them, the rest at once.
    std::vector<std::shared_ptr<Product>> read {std::size_t(count)};
    for (int n = 0; n < count / 3; ++n) {
        const int i = int(random.bounded(count));
        read[std::size_t(i)] = box->getAs<Product>(BoxKey(quint32(i)));
    }
    const auto all = box->valuesAs<Product>();
    QCOMPARE(int(all.size()), count);
    std::map<std::pair<int, QString>, const QChar*> seen;
    int shared = 0;
    for (int i = 0; i < count; ++i) {
        const Product& product = *all[std::size_t(i)];
        if (read[std::size_t(i)])
            QCOMPARE(read[std::size_t(i)].get(), &product);
        const std::array<QString, 3> found {*product.name, *product.categoryGuid, *product.sku};
        for (int f = 0; f < 3; ++f) {
            const QString& expected = given[std::size_t(i)][std::size_t(f)];
            if (found[std::size_t(f)] != expected || found[std::size_t(f)].size() != expected.size())
                QFAIL(qPrintable(QStringLiteral("record %1, field %2: %3 read back as %4")
                                     .arg(i)
                                     .arg(f)
                                     .arg(QString::fromLatin1(expected.toUtf8().toHex()),
                                         QString::fromLatin1(found[std::size_t(f)].toUtf8().toHex()))));
        }
        // The repeating fields keep one copy of each short text.
        for (int f = 0; f < 2; ++f) {
            const QString& text = found[std::size_t(f)];
            if (text.isEmpty() || text.size() > 64)
                continue;
            const auto [at, added] = seen.emplace(std::make_pair(f, text), text.constData());
            if (!added) {
                QCOMPARE(text.constData(), at->second);
                ++shared;
            }
        }
        QCOMPARE(product.guid, QStringLiteral("p-%1").arg(i));
    }
    QVERIFY(shared > count);
}

namespace {
// Lets go of the texts from several threads at once, each checked against what it must read
// just before it goes, so that a text freed while a copy still holds it is read after its end.
void releaseOnThreads(std::vector<SharedText>& texts, const std::vector<QString>& expected, int threads)
{
    std::vector<std::thread> workers;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::size_t i = std::size_t(t); i < texts.size(); i += std::size_t(threads)) {
                if (texts[i].text() != expected[i])
                    ++wrong;
                texts[i] = SharedText();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    QCOMPARE(wrong.load(), 0);
}
} // namespace

void TestStoredRecords::sharedTextsHandedOutAreCountedExactly()
{
    // Guid-like texts, texts at and past the bytes a memo cell keeps, one character, the longest
    // pooled, and one that is not ASCII (which the memo does not hold).
    QList<QByteArray> texts;
    for (int i = 0; i < 5; ++i)
        texts << QStringLiteral("3f2a%1-9c1d-4e8b-a7f0-5b6c7d8e9f10").arg(i, 4, 10, QLatin1Char('0')).toLatin1();
    texts << QByteArray(39, 'x') << QByteArray(40, 'x') << QByteArray(41, 'x') << QByteArray(40, 'x') + 'y'
          << QByteArray(41, 'x') + 'y' << QByteArray("a") << QByteArray(64, 'z') << QByteArray("caf\xc3\xa9");
    QRandomGenerator random(20261225);
    // More copies of the first text than a memo cell hands out before it adds them to the count.
    const int count = SharedText::handoutsCountedEvery + SharedText::handoutsCountedEvery / 2;
    QStringList decoded;
    for (const QByteArray& bytes : texts)
        decoded << QString::fromUtf8(bytes);
    std::vector<SharedText> held;
    std::vector<QString> expected;
    held.reserve(std::size_t(count));
    expected.reserve(std::size_t(count));
    TextPool pool;
    {
        TextPool::Recent recent;
        int previous = 0;
        for (int i = 0; i < count; ++i) {
            // Runs of one text (the record before's), the first text most of the time, any other else.
            if (random.bounded(4) != 0)
                previous = random.bounded(8) > 0 ? 0 : int(random.bounded(int(texts.size())));
            const QByteArray& bytes = texts[previous];
            held.push_back(pool.takeSharedUtf8(9, bytes.constData(), bytes.size(), &recent));
            expected.push_back(decoded[previous]);
            if (held.back().text() != expected.back())
                QFAIL(qPrintable(QStringLiteral("copy %1 reads %2").arg(i).arg(held.back().text())));
        }
        // Some let go while the builder still hands their texts out.
        for (std::size_t i = 0; i < held.size(); i += 7)
            held[i] = SharedText();
    }
    pool.clear();
    // Once the builder and the pool are gone, each text counts exactly the copies that hold it.
    std::map<QString, std::pair<const SharedText*, int>> copies;
    for (const SharedText& text : held) {
        if (text.isNull())
            continue;
        auto& [first, number] = copies[text.text()];
        if (!first)
            first = &text;
        QCOMPARE(text.useCount(), first->useCount());
        ++number;
    }
    QCOMPARE(int(copies.size()), int(texts.size()));
    for (const auto& [text, copiesOfIt] : copies)
        QCOMPARE(copiesOfIt.first->useCount(), copiesOfIt.second);
    for (std::size_t i = 0; i < held.size(); i += 7)
        expected[i].clear();
    releaseOnThreads(held, expected, 4);
}

void TestStoredRecords::linesBuiltOnSeveralThreadsOutliveTheirBox()
{
    // Enough lines for the box to build them on several threads, each with a memo of its own.
    const int count = 50000;
    QStringList products;
    for (int i = 0; i < 3000; ++i)
        products << QStringLiteral("7b1e%1-0c2d-4f3a-9e8b-1a2b3c4d5e6f").arg(i, 4, 10, QLatin1Char('0'));
    QStringList skus;
    for (int i = 0; i < 3000; ++i) {
        const int size = 1 + i % 64;
        QString sku = QStringLiteral("%1").arg(i, size, 10, QLatin1Char('0')).right(size);
        if (i % 97 == 0)
            sku += QString::fromUtf8("\xc3\xa9");
        skus << sku;
    }
    skus << QString();
    QRandomGenerator random(4242);
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> written;
    std::vector<std::array<QString, 3>> given;
    for (int i = 0; i < count; ++i) {
        const int product = int(random.bounded(int(products.size())));
        const std::array<QString, 3> drawn {QStringLiteral("basket-%1").arg(i / 6), products[product],
            random.bounded(10) == 0 ? skus[int(random.bounded(int(skus.size())))] : skus[product]};
        written.emplace_back(BoxKey(quint32(i)),
            std::make_shared<BasketLine>(
                BasketLineFields {.basketGuid = drawn[0], .productGuid = drawn[1], .sku = drawn[2]}));
        given.push_back(drawn);
    }
    QTemporaryDir folder;
    auto store = Store::open(folder.path(), recordRegistry());
    await(store->openBox(QStringLiteral("basketLineBox")))->putAll(written);
    written.clear();
    store.reset();
    store = Store::open(folder.path(), recordRegistry());
    Box* box = await(store->openBox(QStringLiteral("basketLineBox")));
    std::vector<std::shared_ptr<BasketLine>> lines {std::size_t(count)};
    for (int n = 0; n < count / 20; ++n) {
        const int i = int(random.bounded(count));
        lines[std::size_t(i)] = box->getAs<BasketLine>(BoxKey(quint32(i)));
    }
    const auto all = box->valuesAs<BasketLine>();
    QCOMPARE(int(all.size()), count);
    for (int i = 0; i < count; ++i) {
        if (lines[std::size_t(i)])
            QCOMPARE(lines[std::size_t(i)].get(), all[std::size_t(i)].get());
        lines[std::size_t(i)] = all[std::size_t(i)];
    }
    // The box, its pool and its builders' memos go; the lines stay.
    store.reset();
    for (int i = 0; i < count; ++i) {
        const BasketLine& line = *lines[std::size_t(i)];
        const std::array<QString, 3> found {*line.basketGuid, *line.productGuid, *line.sku};
        for (int f = 0; f < 3; ++f) {
            const QString& wanted = given[std::size_t(i)][std::size_t(f)];
            if (found[std::size_t(f)] != wanted || found[std::size_t(f)].isNull())
                QFAIL(qPrintable(QStringLiteral("line %1, field %2: %3 read back as %4")
                                     .arg(i)
                                     .arg(f)
                                     .arg(wanted, found[std::size_t(f)])));
        }
    }
    // Let go of in turn from several threads, each line read just before it goes.
    std::vector<std::thread> workers;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t; i < count; i += 4) {
                const BasketLine& line = *lines[std::size_t(i)];
                if (*line.productGuid != given[std::size_t(i)][1] || *line.sku != given[std::size_t(i)][2])
                    ++wrong;
                lines[std::size_t(i)].reset();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    QCOMPARE(wrong.load(), 0);
}
