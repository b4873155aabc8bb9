#include "models/basket_line.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/record_adapters.h"
#include "store/box.h"
#include "support/temp_store.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <bit>
#include <cmath>
#include <limits>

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
    QString filePath(const QString& boxName) const { return m_dir.filePath(boxName.toLower() + QStringLiteral(".box")); }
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
    auto tooLarge = std::make_shared<Product>(ProductFields {.id = std::numeric_limits<qint64>::max(), .guid = QStringLiteral("big")});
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

QTEST_GUILESS_MAIN(TestStoredRecords)
#include "test_stored_records.moc"
