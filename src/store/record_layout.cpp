#include "store/record_layout.h"

#include "store/binary_reader.h"

RecordLayout RecordLayout::read(BinaryReader& reader)
{
    RecordLayout layout;
    const quint8 count = reader.readByte();
    layout.m_values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        layout.m_values.push_back({number, reader.read()});
        if (TextPool* pool = reader.textPool(); pool && layout.m_values.back().value.kind() == ValueKind::Text)
            pool->share(number, layout.m_values.back().value.text());
        layout.m_index[number] = qint16(layout.m_values.size() - 1);
    }
    return layout;
}

RecordShape RecordShape::check(BinaryReader& reader)
{
    RecordShape shape;
    const quint8 count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        shape.m_shapes[number] = qint8(reader.check());
    }
    return shape;
}

const std::array<StoreValue, 10>& RecordShape::placeholders()
{
    using Shape = BinaryReader::Shape;
    static const std::array<StoreValue, 10> placeholders = [] {
        std::array<StoreValue, 10> values;
        values[int(Shape::Null)] = StoreValue();
        values[int(Shape::Int)] = qint64(0);
        values[int(Shape::Double)] = 0.0;
        values[int(Shape::Bool)] = false;
        values[int(Shape::Text)] = QString();
        values[int(Shape::TextList)] = QStringList();
        values[int(Shape::EmptyList)] = ValueList();
        values[int(Shape::TextOnlyList)] = ValueList {StoreValue(QString())};
        values[int(Shape::MixedList)] = ValueList {StoreValue()};
        values[int(Shape::DateTime)] = QDateTime();
        return values;
    }();
    return placeholders;
}

void TextPool::share(quint8 field, QString& text)
{
    if (text.size() > longestPooled)
        return;
    auto& slot = m_fields[field];
    if (!slot)
        slot = std::make_unique<FieldTexts>();
    if (slot->distinct)
        return;
    const auto found = slot->texts.constFind(text);
    if (found != slot->texts.constEnd()) {
        text = *found;
        return;
    }
    if (slot->texts.size() >= mostDistinct) {
        slot->distinct = true;
        slot->texts.clear();
        return;
    }
    slot->texts.insert(text);
}
