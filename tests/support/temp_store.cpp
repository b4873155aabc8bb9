#include "support/temp_store.h"

#include "store/box.h"

#include <QDir>

void TestItemAdapter::writeRecord(BinaryWriter& writer, const TestItem& item) const
{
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

std::shared_ptr<TestItem> TestItemAdapter::readRecord(BinaryReader& reader) const
{
    const RecordLayout layout = RecordLayout::read(reader);
    auto item = std::make_shared<TestItem>();
    const auto need = [&](quint8 number, ValueKind kind) -> const StoreValue* {
        const StoreValue* value = layout.field(number);
        if (!value || value->isNull())
            return nullptr;
        if (value->kind() != kind)
            throw StoreError(QStringLiteral("field %1 has the wrong kind").arg(number));
        return value;
    };
    if (auto v = need(0, ValueKind::Text))
        item->name = v->toText();
    if (auto v = need(1, ValueKind::Int))
        item->count = v->toInt();
    if (auto v = need(2, ValueKind::Double))
        item->price = v->toDouble();
    if (auto v = need(3, ValueKind::Bool))
        item->active = v->toBool();
    if (auto v = need(4, ValueKind::TextList))
        item->tags = v->toTextList();
    if (auto v = need(5, ValueKind::DateTime))
        item->when = v->toDateTime();
    if (auto v = need(6, ValueKind::Text))
        item->note = v->toText();
    return item;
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
    item->price = count * 1.25;
    item->tags = {name, QStringLiteral("tag")};
    return item;
}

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
    m_store.reset();
    m_store = Store::open(m_dir.path(), m_registry);
}

QString TempStore::filePath(const QString& boxName) const
{
    return QDir(m_dir.path()).filePath(Store::boxFileName(boxName));
}
