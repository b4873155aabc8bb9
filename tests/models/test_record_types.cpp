/*
 * Checks the registered record adapters against the stored file format, field by field and byte by
 * byte. initTestCase fills one registry and sets the secret protector, and the tests after it,
 * along with the slots that build their rows, use that shared registry. What is right comes from
 * two places: the table in recordTypeTable_data and the fixture parsed by fileFormatTypes.
 * sampleValue gives the same value for the same kind, number and class on each call, so a value
 * written in one place can be checked in another. The last test writes a box to disk and checks
 * what a separate program prints from it.
 */
#include "models/product.h"
#include "models/record_adapter.h"
#include "models/record_adapters.h"
#include "models/v_category.h"
#include "platform/secret_protector.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/store.h"
#include "support/temp_store.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace json = boost::json;

// Every record type, as the file format fixes it: typeId, class, box and number of stored fields.
// A type that is not built yet is checked for its box only.
class TestRecordTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before any other slot, the _data slots included. roundTrip_data relies on
    // that, since it lists the adapters of the filled registry.
    void initTestCase();
    void recordTypeTable_data();
    void recordTypeTable();
    void registrationOrder();
    void roundTrip_data();
    void roundTrip();
    void fileFormatCoversEveryRegisteredType();
    void storedLayoutMatchesTheFileFormat_data();
    void storedLayoutMatchesTheFileFormat();
    void adapterIdentity();
    void boxDumpPrintsRecordsAsJson();

private:
    std::shared_ptr<AdapterRegistry> m_registry;
    // Holds the key files of the test's secret protector. As a member it outlives the individual
    // tests, and the directory is removed together with the test object.
    QTemporaryDir m_keys;
};

namespace {

// Gives access to the field-level view that TypeAdapter itself does not offer. An adapter of
// another kind ends the whole run, as no later check could use it.
const RecordAdapterBase& recordAdapter(const TypeAdapter& adapter)
{
    const auto* base = dynamic_cast<const RecordAdapterBase*>(&adapter);
    if (!base)
        qFatal("%s is not a record adapter", qPrintable(adapter.recordClassName()));
    return *base;
}

// Fields whose own rules narrow their values: a tender type's category is one of the 14 categories.
struct SampleOverride
{
    const char* className;
    int number;
    qint64 value;
};
// Without this row, field 4 of TenderType would get 1000 + 4 = 1004, which is no category. Add a
// row for any further integer field that accepts a limited set of values.
constexpr SampleOverride sampleOverrides[] = {
    {"TenderType", 4, 7},
};

// A value of the field's kind that no other field of the record holds.
StoreValue sampleValue(ValueKind kind, int number, const QString& className = {})
{
    // Overrides apply to integer fields alone and need both the class name and the number to
    // match. A call that leaves out the class name gets the general value.
    for (const SampleOverride& row : sampleOverrides) {
        if (kind == ValueKind::Int && number == row.number && className == QLatin1String(row.className))
            return row.value;
    }
    switch (kind) {
    case ValueKind::Int:
        return qint64(1000 + number);
    case ValueKind::Double:
        // A quarter has an exact binary form, so the value can be compared with == after a round
        // trip.
        return number + 0.25;
    case ValueKind::Bool:
        return true;
    case ValueKind::Text:
        // The dash and the umlaut take more than one byte in UTF-8, so a length counted in
        // characters instead of bytes would show up.
        return QStringLiteral("text %1 — ü").arg(number);
    case ValueKind::TextList:
        // The empty string in the middle checks that empty elements keep their place in a list.
        return QStringList {QStringLiteral("a%1").arg(number), QString(), QStringLiteral("b")};
    case ValueKind::DateTime:
        // Every other date is UTC, so both kinds of date are kept.
        return QDateTime::fromMSecsSinceEpoch(1700000000123 + number * 1000, number % 2 ? Qt::UTC : Qt::LocalTime);
    case ValueKind::Null:
    case ValueKind::List:
        break;
    }
    // Reached for Null and List, for which there is no sample. qFatal does not return, so no value
    // is needed after it.
    qFatal("no sample for kind %d", int(kind));
}

// The stored layout of a record type as the file format fixes it, read from the fixture written out
// of the format's tables (stored_fields.txt), never from our own field tables.
struct FormatField
{
    int number = 0;
    QString name;
    ValueKind kind = ValueKind::Null;
    bool mayBeEmpty = true;
};
struct FormatType
{
    QString className;
    int typeId = -1;
    QList<FormatField> fields;
};

// Maps the fixture's word for a kind to the store's kind. An unknown word stops the run, so that a
// typing error in the fixture is not mistaken for a fault in an adapter.
ValueKind formatKind(const QString& word)
{
    static const QHash<QString, ValueKind> kinds {
        {QStringLiteral("integer"), ValueKind::Int},
        {QStringLiteral("double"), ValueKind::Double},
        {QStringLiteral("bool"), ValueKind::Bool},
        {QStringLiteral("text"), ValueKind::Text},
        {QStringLiteral("list of text"), ValueKind::TextList},
        {QStringLiteral("date-time"), ValueKind::DateTime},
    };
    const auto it = kinds.find(word);
    if (it == kinds.end())
        qFatal("stored_fields.txt: unknown kind %s", qPrintable(word));
    return *it;
}

// Returns the types in the order of the fixture. The list is parsed on the first call and then
// kept, so references into it, such as the one the layout test takes, stay valid for the whole
// run.
const QList<FormatType>& fileFormatTypes()
{
    static const QList<FormatType> types = [] {
        QFile file(QStringLiteral(":/fixtures/stored_fields.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("stored_fields.txt is not in the test's resources");
        QList<FormatType> parsed;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // Blank lines and lines that start with # are skipped. This also guarantees at least
            // one character for the look at the first one below.
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // Indentation tells the two kinds of line apart: a line that starts at the margin
            // opens a new type with its name and typeId, and an indented line describes a field of
            // that type.
            if (!line.at(0).isSpace()) {
                const QStringList header = line.split(QLatin1Char(' '));
                parsed.append({header.value(0), header.value(1).toInt(), {}});
                continue;
            }
            QString rest = line.trimmed();
            FormatField field;
            // The suffix has to go before the line is split, or its words would become part of the
            // kind. A line such as "10 isSynced bool, never empty" gives number 10, the name
            // isSynced, kind Bool and mayBeEmpty false.
            if (rest.endsWith(QLatin1String(", never empty"))) {
                field.mayBeEmpty = false;
                rest.chop(int(qstrlen(", never empty")));
            }
            const QStringList words = rest.split(QLatin1Char(' '));
            field.number = words.value(0).toInt();
            field.name = words.value(1);
            // A kind may consist of several words, as "list of text" does, so all words after the
            // name are joined again.
            field.kind = formatKind(words.mid(2).join(QLatin1Char(' ')));
            // Needs a header line above the first field line, because last() may not be called on
            // an empty list.
            parsed.last().fields.append(field);
        }
        return parsed;
    }();
    return types;
}

// A stored record as the format lays it out: type tag, field count, then number and value of each
// field in write order; `left` is a field number to leave out, as an older writer might.
QByteArray formatBytes(const FormatType& type, int left = -1)
{
    // The value of left must be a number that the type really has, or -1 for none: the count byte
    // drops by one for any other value, whether or not a field is skipped.
    BinaryWriter writer;
    // The tag is the typeId plus 32, so Product with typeId 3 is stored under 35.
    writer.writeByte(quint8(type.typeId + 32));
    writer.writeByte(quint8(type.fields.size() - (left >= 0 ? 1 : 0)));
    for (const FormatField& field : type.fields) {
        if (field.number == left)
            continue;
        writer.writeByte(quint8(field.number));
        writer.write(sampleValue(field.kind, field.number, type.className));
    }
    return writer.takeBytes();
}

// Sends a record through the registry, which writes the type tag and picks the adapter again from
// it when reading. Bytes left over mean that reader and writer disagree about the layout, and that
// ends the run.
std::shared_ptr<Record> writeAndRead(const AdapterRegistry& registry, const Record& record)
{
    BinaryWriter writer;
    registry.writeRecord(writer, record);
    BinaryReader reader(writer.bytes());
    std::shared_ptr<Record> back = registry.readRecord(reader);
    if (reader.availableBytes() != 0)
        qFatal("bytes left over");
    return back;
}

} // namespace

void TestRecordTypes::initTestCase()
{
    // Users' passwords and PINs are protected under a key of this test's own, never the real one.
    QVERIFY(m_keys.isValid());
    // Must be in place before the first record with a secret is written or read, since the tests
    // here reach the protector through SecretProtector::current().
    SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(m_keys.path()));
    m_registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*m_registry);
}

void TestRecordTypes::recordTypeTable_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("typeId");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("fieldCount");

    struct Row
    {
        const char* className;
        int typeId;
        const char* box;
        int fieldCount;
    };
    // In registration order.
    static const Row rows[] = {
        {"Company", 4, "companyBox", 13},
        {"Site", 0, "siteBox", 24},
        {"User", 1, "userBox", 18},
        {"Community", 2, "communityBox", 42},
        {"Product", 3, "productBox", 31},
        {"VCategory", 5, "categoryBox", 11},
        {"Brand", 6, "brandBox", 10},
        {"ProductTag", 7, "productTagBox", 10},
        {"Tender", 8, "tenderBox", 31},
        {"TenderType", 18, "tenderTypeBox", 12},
        {"Basket", 9, "basketBox", 34},
        {"BasketLine", 10, "basketLineBox", 24},
        {"ProductVariantAttributeJoin", 14, "productVariantAttributeJoinBox", 13},
        {"Attribute", 11, "attributeBox", 11},
        {"AttributeLine", 12, "attributeLineBox", 11},
        {"Composite", 13, "compositeBox", 17},
        {"TaxType", 15, "taxTypeBox", 10},
        {"SNSProfile", 16, "snsProfileBox", 8},
        {"CashUp", 17, "cashUpBox", 18},
        {"CashUpLine", 19, "cashUpLineBox", 13},
        {"StockTake", 20, "stockTakeBox", 18},
        {"StockTakeLine", 21, "stockTakeLineBox", 15},
        {"SupplierOrder", 22, "supplierOrderBox", 31},
        {"SupplierOrderLine", 23, "supplierOrderLineBox", 22},
        {"CheckSum", 24, "checkSumBox", 24},
        {"ProductTagJoin", 25, "productTagJoinBox", 5},
        {"Role", 26, "roleBox", 8},
        {"Permission", 27, "permissionBox", 7},
        {"RoleBuilt", 28, "roleBuiltBox", 10},
        {"UserPermission", 29, "userPermissionBox", 7},
        {"Onhand", 30, "onhandBox", 12},
        {"Currency", 37, "currencyBox", 9},
        {"VImage", 38, "imageBox", 10},
        {"VLocalConfig", 39, "localConfigBox", 2},
        {"ReceiptPrinter", 40, "receiptPrinterBox", 13},
        {"ReceiptLine", 41, "receiptLineBox", 10},
        {"Barcode", 42, "barcodeBox", 10},
        {"GeneralSetting", 43, "generalSettingBox", 11},
        {"Advise", 44, "adviseBox", 13},
        {"Promotion", 45, "promotionBox", 20},
        {"PromotionProduct", 46, "promotionProductBox", 10},
        {"Device", 48, "deviceBox", 6},
    };
    // Numbers the rows as they stand, and recordTypeTable compares that number with the place of
    // the box in recordBoxNames(). A row put in the wrong place fails along with those behind it.
    // The class name serves as the row's tag and is read back from there.
    int position = 0;
    for (const Row& row : rows)
        QTest::newRow(row.className) << position++ << row.typeId << QString::fromLatin1(row.box) << row.fieldCount;
}

void TestRecordTypes::recordTypeTable()
{
    QFETCH(int, position);
    QFETCH(int, typeId);
    QFETCH(QString, box);
    QFETCH(int, fieldCount);

    // The box checks come before the adapter is looked up, so they also run for a type that has no
    // adapter and is then skipped.
    const QStringList boxes = recordBoxNames();
    QCOMPARE(boxes.size(), qsizetype(42));
    QCOMPARE(boxes.at(position), box);
    QCOMPARE(recordBoxName(typeId), box);

    const TypeAdapter* adapter = m_registry->adapterForTypeId(typeId);
    if (!adapter)
        QSKIP("record type not built yet");
    // The expected class name is the row's tag, as the table has no column for it.
    QCOMPARE(adapter->recordClassName(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(adapter->typeId(), typeId);
    QCOMPARE(recordAdapter(*adapter).storedFields().size(), qsizetype(fieldCount));
}

void TestRecordTypes::registrationOrder()
{
    // The registered types come in the order of the box list.
    const QStringList boxes = recordBoxNames();
    int previous = -1;
    for (const auto& adapter : m_registry->adapters()) {
        // A box name that is not in the list gives -1, and a repeated one gives the same position
        // again. Neither is greater than the previous position, so the check below catches both as
        // well as a wrong order.
        const int position = int(boxes.indexOf(recordBoxName(adapter->typeId())));
        QVERIFY2(position > previous, qPrintable(adapter->recordClassName()));
        previous = position;
    }
    // The loop checks nothing when the registry is empty, so this keeps the test from passing in
    // that case.
    QVERIFY(!m_registry->adapters().isEmpty());
}

void TestRecordTypes::roundTrip_data()
{
    QTest::addColumn<int>("typeId");
    for (const auto& adapter : m_registry->adapters())
        QTest::newRow(qPrintable(adapter->recordClassName())) << adapter->typeId();
}

// Writes and reads each type twice: once with a sample in each stored field, once as constructed.
// The first pass shows that values survive, the second that empty fields are not filled in on the
// way.
void TestRecordTypes::roundTrip()
{
    QFETCH(int, typeId);
    const TypeAdapter& adapter = *m_registry->adapterForTypeId(typeId);
    const RecordAdapterBase& fields = recordAdapter(adapter);
    const QList<StoredFieldInfo> stored = fields.storedFields();

    // Every field filled.
    const std::shared_ptr<Record> filled = fields.create();
    // The index is the field's position in storedFields(), not its number; the number goes into
    // the sample value alone.
    for (int i = 0; i < stored.size(); ++i)
        fields.setFieldValue(*filled, i, sampleValue(stored[i].kind, stored[i].number, adapter.recordClassName()));
    const std::shared_ptr<Record> back = writeAndRead(*m_registry, *filled);
    const Record& backRecord = *back;
    const Record& filledRecord = *filled;
    // Applied to a reference to the base class, typeid gives the type of the object itself, so
    // this shows that the registry built the same class again.
    QCOMPARE(typeid(backRecord).name(), typeid(filledRecord).name());
    for (int i = 0; i < stored.size(); ++i) {
        const StoreValue value = fields.fieldValue(*back, i);
        const StoreValue expected = sampleValue(stored[i].kind, stored[i].number, adapter.recordClassName());
        // A secret is stored protected afresh on every write: it must turn back into the value set.
        if (value.kind() == ValueKind::Text && SecretProtector::isProtected(value.toText()))
            QVERIFY2(
                SecretProtector::current().unprotect(value.toText()) == expected.toText(), qPrintable(stored[i].name));
        else
            QVERIFY2(value == expected, qPrintable(stored[i].name));
    }
    // Compares the records a second time through their JSON, after the field-by-field check.
    QVERIFY(fields.recordJson(*back) == fields.recordJson(*filled));

    // As constructed: the empty fields stay empty, the others keep their values.
    const std::shared_ptr<Record> fresh = fields.create();
    const std::shared_ptr<Record> freshBack = writeAndRead(*m_registry, *fresh);
    for (int i = 0; i < stored.size(); ++i) {
        QVERIFY2(fields.fieldValue(*freshBack, i) == fields.fieldValue(*fresh, i), qPrintable(stored[i].name));
        // Checks the declaration itself: a field that is said to be possibly empty must be empty
        // in a new record. A default value given to such a member would show up here.
        if (stored[i].mayBeEmpty)
            QVERIFY2(fields.fieldValue(*fresh, i).isNull(), qPrintable(stored[i].name));
    }
}

void TestRecordTypes::fileFormatCoversEveryRegisteredType()
{
    QSet<int> formatIds;
    for (const FormatType& type : fileFormatTypes())
        formatIds.insert(type.typeId);
    // The set drops repeated ids, so the two counts agree only if all 42 types have different
    // ones.
    QCOMPARE(fileFormatTypes().size(), qsizetype(42));
    QCOMPARE(formatIds.size(), 42);
    // This covers the direction from adapter to fixture. The opposite one, an adapter for each
    // type in the fixture, is checked in storedLayoutMatchesTheFileFormat.
    for (const auto& adapter : m_registry->adapters())
        QVERIFY2(formatIds.contains(adapter->typeId()), qPrintable(adapter->recordClassName()));
}

void TestRecordTypes::storedLayoutMatchesTheFileFormat_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < fileFormatTypes().size(); ++i)
        QTest::newRow(qPrintable(fileFormatTypes().at(i).className)) << i;
}

// Each adapter against the format: its fields by number, name, kind and emptiness, the bytes it
// writes, and what it makes of bytes laid out by the format.
void TestRecordTypes::storedLayoutMatchesTheFileFormat()
{
    QFETCH(int, index);
    const FormatType& type = fileFormatTypes().at(index);
    const TypeAdapter* adapter = m_registry->adapterForTypeId(type.typeId);
    QVERIFY2(adapter, "no adapter registered for the typeId");
    QCOMPARE(adapter->recordClassName(), type.className);

    const QList<StoredFieldInfo> stored = recordAdapter(*adapter).storedFields();
    // Has to come before the loop, which uses the same index for both lists.
    QCOMPARE(stored.size(), type.fields.size());
    for (int i = 0; i < stored.size(); ++i) {
        const FormatField& expected = type.fields.at(i);
        // Kept in a variable so that the characters passed to the macros below remain valid while
        // they are used.
        const QByteArray where = QStringLiteral("field %1 %2").arg(expected.number).arg(expected.name).toUtf8();
        QVERIFY2(stored[i].number == expected.number && stored[i].name == expected.name, where.constData());
        QVERIFY2(stored[i].kind == expected.kind, where.constData());
        QVERIFY2(stored[i].mayBeEmpty == expected.mayBeEmpty, where.constData());
    }

    // Read from the format's bytes, written back in the format's order with every value under its number.
    const QByteArray bytes = formatBytes(type);
    // The bytes come from the fixture's layout and not from the adapter, so a mistake that its
    // reader and writer share cannot cancel itself out.
    BinaryReader in(bytes);
    const std::shared_ptr<Record> record = m_registry->readRecord(in);
    QCOMPARE(in.availableBytes(), qsizetype(0));
    BinaryWriter writer;
    m_registry->writeRecord(writer, *record);
    BinaryReader out(writer.bytes());
    // From here the output is taken apart by hand in the order tag, count, then number and value
    // for each field. Each read moves the reader on, so a step left out would shift all that
    // follow.
    QCOMPARE(int(out.readByte()), type.typeId + 32);
    QCOMPARE(int(out.readByte()), int(type.fields.size()));
    for (const FormatField& field : type.fields) {
        const QByteArray where = QStringLiteral("field %1 %2").arg(field.number).arg(field.name).toUtf8();
        QVERIFY2(int(out.readByte()) == field.number, where.constData());
        StoreValue value = out.read();
        // A secret is protected afresh on every write.
        if (value.kind() == ValueKind::Text && SecretProtector::isProtected(value.toText()))
            value = SecretProtector::current().unprotect(value.toText()).value_or(QString());
        QVERIFY2(value == sampleValue(field.kind, field.number, type.className), where.constData());
    }
    QCOMPARE(out.availableBytes(), qsizetype(0));

    // A stored record without a field that may not be empty cannot be read; without any other, it can.
    for (const FormatField& field : type.fields) {
        // Leaves out one field at a time and lowers the count to match, so a failure comes from
        // the missing field and not from a wrong count.
        const QByteArray shorter = formatBytes(type, field.number);
        BinaryReader reader(shorter);
        bool failed = false;
        try {
            m_registry->readRecord(reader);
        } catch (const StoreError&) {
            failed = true;
        }
        // Works in both directions: a field that may not be empty must cause the StoreError, and
        // one that may be empty must not.
        QVERIFY2(failed == !field.mayBeEmpty, qPrintable(field.name));
    }
}

// Two adapters of one type are interchangeable, even when one of them comes from the registry,
// while adapters of different types differ. The hash is that of the typeId, 3 for Product.
void TestRecordTypes::adapterIdentity()
{
    const ProductAdapter a;
    const ProductAdapter b;
    const VCategoryAdapter c;
    QVERIFY(a == b);
    QCOMPARE(a.hashCode(), b.hashCode());
    QCOMPARE(a.hashCode(), std::hash<int> {}(3));
    QVERIFY(!(a == c));
    QVERIFY(*m_registry->adapterForTypeId(3) == a);
}

void TestRecordTypes::boxDumpPrintsRecordsAsJson()
{
    // The directory of the program comes from the environment. If the program is not found there,
    // the test is skipped and does not fail.
    const QString dump = qEnvironmentVariable("TUVANE_BIN_DIR") + QStringLiteral("/tuvane-box-dump");
    if (!QFile::exists(dump))
        QSKIP("the box dump program is not built");

    QTemporaryDir dir;
    // Kept after the store is closed, because its toJson() is compared with the dump's output at
    // the end. The quotes in the name check that the program escapes text properly.
    auto product = std::make_shared<Product>(ProductFields {
        .id = 7,
        .name = QStringLiteral("Rooibos \"Red\" tea"),
        .sell = 12.5,
        .createdAt = QDateTime(QDate(2024, 1, 5), QTime(10, 0), Qt::UTC),
    });
    {
        // The store lives in a block of its own, so it is gone before the same directory is opened
        // again with another registry.
        auto store = Store::open(dir.path(), m_registry);
        Box* box = await(store->openBox(QStringLiteral("productBox")));
        // The keys go in out of order, key 1 is written twice and key 3 is deleted again. Of these
        // five steps the dump may show two records: Chai under 1 and the tea under 2.
        box->put(BoxKey(2), product);
        box->put(BoxKey(1), std::make_shared<Product>(ProductFields {.name = QStringLiteral("replaced")}));
        box->put(BoxKey(1), std::make_shared<Product>(ProductFields {.name = QStringLiteral("Chai")}));
        box->put(BoxKey(3), std::make_shared<Product>());
        box->delete_(BoxKey(3));
        store->flush();
    }
    {
        // A record without its sync flags, written by an adapter of the same typeId that leaves every field out.
        class EmptyProductAdapter final : public TypedAdapter<Product>
        {
        public:
            // Uses Product's typeId, so the record is stored under the same tag and the dump
            // program reads it as a Product.
            int typeId() const override { return 3; }
            QString recordClassName() const override { return QStringLiteral("Product"); }

        protected:
            // The zero is the field count, so the record announces that no fields follow. It is
            // well formed as bytes but lacks the flags that Product needs.
            void writeRecord(BinaryWriter& writer, const Product&) const override { writer.writeByte(0); }
            std::shared_ptr<Product> readRecord(BinaryReader&) const override { return std::make_shared<Product>(); }
        };
        // A registry of its own, because the shared one already holds an adapter for typeId 3.
        auto registry = std::make_shared<AdapterRegistry>();
        registry->registerAdapter(std::make_shared<EmptyProductAdapter>());
        auto store = Store::open(dir.path(), registry);
        Box* box = await(store->openBox(QStringLiteral("productBox")));
        box->put(BoxKey(QStringLiteral("broken")), std::make_shared<Product>());
        store->flush();
    }

    QProcess process;
    // The arguments are passed as a list without a shell in between, so a path with blanks needs
    // no quoting.
    process.start(dump, {QStringLiteral("--records"), dir.filePath(Store::boxFileName(QStringLiteral("productBox")))});
    QVERIFY(process.waitForFinished(30000));
    // One unreadable record is enough for exit code 1, yet the readable ones are still printed, as
    // the line count below shows.
    QCOMPARE(process.exitCode(), 1);
    // Trimming removes the final line break, which would otherwise add an empty line to the list
    // and spoil the count.
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), qsizetype(3));

    const json::object first = json::parse(lines[0].toStdString()).as_object();
    // Key 1 comes out before key 2 although it was put in later, and the text key follows the
    // numbers.
    QVERIFY(first.at("key") == 1);
    QVERIFY(first.at("class") == "Product");
    QVERIFY(first.at("json").at("name") == "Chai");

    const json::object second = json::parse(lines[1].toStdString()).as_object();
    QVERIFY(second.at("key") == 2);
    // Compares all fields at once with the record in memory; the check on the date then pins its
    // text form, with milliseconds and a Z for UTC.
    QVERIFY(second.at("json").as_object() == product->toJson());
    QVERIFY(second.at("json").at("createdAt") == "2024-01-05T10:00:00.000Z");

    const json::object third = json::parse(lines[2].toStdString()).as_object();
    QVERIFY(third.at("key") == "broken");
    // For a record that cannot be read, an error text takes the place of the JSON, while its key
    // is still shown so that it can be found.
    QVERIFY(!third.contains("json"));
    QCOMPARE(QString::fromStdString(std::string(third.at("error").as_string())),
        QStringLiteral("Stored Product lacks field 28 (isSynced), which may not be empty."));
}

QTEST_GUILESS_MAIN(TestRecordTypes)
#include "test_record_types.moc"
