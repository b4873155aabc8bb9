/*
 * Gives the store tests a store in a temporary folder, with two small record types and the
 * adapters that write and read them. A record starts with its number of fields, then holds each
 * field's number and value; reading finds values by number, so the written numbers, the table of
 * kinds and the reads must stay in step. A TempStore makes its registry once and hands it to each
 * store it opens.
 */
#include "support/temp_store.h"

#include "store/box.h"

#include <QDir>
#include <array>

void TestItemAdapter::writeRecord(BinaryWriter& writer, const TestItem& item) const
{
    // Seven pairs of number and value follow; a new field must raise this count, the table of
    // kinds and the limit in check together.
    writer.writeByte(7);
    writer.writeByte(0);
    writer.writeText(item.name);
    writer.writeByte(1);
    writer.writeInt(item.count);
    writer.writeByte(2);
    writer.writeDoubleValue(item.price);
    writer.writeByte(3);
    writer.writeBool(item.active);
    writer.writeByte(4);
    writer.writeTextList(item.tags);
    writer.writeByte(5);
    if (item.when.isValid())
        writer.writeDateTime(item.when);
    else
        writer.writeNull();
    writer.writeByte(6);
    if (item.note)
        writer.writeText(*item.note);
    else
        writer.writeNull();
}

namespace {

// What a TestItem's field takes, by its number; a value of another kind fails the record.
const StoreValue* ofItemKind(quint8 number, const StoreValue* value)
{
    static constexpr std::array<ValueKind, 7> kinds {ValueKind::Text, ValueKind::Int, ValueKind::Double,
        ValueKind::Bool, ValueKind::TextList, ValueKind::DateTime, ValueKind::Text};
    // An absent or null field comes back as nothing, so the reader leaves that member at its
    // default.
    if (!value || value->isNull())
        return nullptr;
    // The number indexes the table unchecked, so callers keep it below 7. A text stored under
    // number 1 throws, since kinds[1] is Int.
    if (value->kind() != kinds[number])
        throw StoreError(QStringLiteral("field %1 has the wrong kind").arg(number));
    return value;
}

} // namespace

std::shared_ptr<TestItem> TestItemAdapter::readRecord(BinaryReader& reader) const
{
    const RecordLayout layout = RecordLayout::read(reader);
    auto item = std::make_shared<TestItem>();
    const auto need = [&](quint8 number) { return ofItemKind(number, layout.field(number)); };
    if (auto v = need(0))
        item->name = v->toText();
    if (auto v = need(1))
        item->count = v->toInt();
    if (auto v = need(2))
        item->price = v->toDouble();
    if (auto v = need(3))
        item->active = v->toBool();
    if (auto v = need(4))
        item->tags = v->toTextList();
    if (auto v = need(5))
        item->when = v->toDateTime();
    if (auto v = need(6))
        item->note = v->toText();
    return item;
}

// The kinds of the stored values, as the real adapters check them: a large box opens without
// building each of its records.
void TestItemAdapter::check(BinaryReader& reader) const
{
    const RecordShape shape = RecordShape::check(reader);
    for (quint8 number = 0; number < 7; ++number)
        ofItemKind(number, shape.placeholder(number));
}

void TestValueAdapter::writeRecord(BinaryWriter& writer, const TestValue& value) const
{
    writer.writeByte(1);
    writer.writeByte(0);
    writer.writeText(value.name);
}

std::shared_ptr<TestValue> TestValueAdapter::readRecord(BinaryReader& reader) const
{
    const RecordLayout layout = RecordLayout::read(reader);
    auto value = std::make_shared<TestValue>();
    if (const StoreValue* name = layout.field(0); name && !name->isNull())
        value->name = name->toText();
    return value;
}

std::shared_ptr<AdapterRegistry> testRegistry()
{
    auto registry = std::make_shared<AdapterRegistry>();
    registry->registerAdapter(std::make_shared<TestItemAdapter>());
    registry->registerAdapter(std::make_shared<TestValueAdapter>());
    return registry;
}

std::shared_ptr<TestItem> makeItem(const QString& name, qint64 count)
{
    auto item = std::make_shared<TestItem>();
    item->name = name;
    item->count = count;
    // A count of 4 gives a price of 5.0; active, when and note keep their defaults.
    item->price = count * 1.25;
    item->tags = {name, QStringLiteral("tag")};
    return item;
}

// Members are destroyed in reverse order, so the store goes before the folder it lives in.
TempStore::TempStore()
    : m_registry(testRegistry())
{
    reopen();
}

Box* TempStore::open(const QString& name)
{
    return await(m_store->openBox(name));
}

void TempStore::reopen()
{
    // The old store goes first; assigning alone would open the second on the same folder while the
    // first still lived.
    m_store.reset();
    m_store = Store::open(m_dir.path(), m_registry);
}

QString TempStore::filePath(const QString& boxName) const
{
    return QDir(m_dir.path()).filePath(Store::boxFileName(boxName));
}
