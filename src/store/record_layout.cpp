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
    FieldTexts& texts = *slot;
    if (texts.distinct)
        return;
    // Records in a row often repeat the one before (the lines of one basket).
    if (texts.last == text && !texts.last.isNull()) {
        text = texts.last;
        return;
    }
    ++texts.seen;
    const auto found = texts.texts.constFind(text);
    if (found != texts.texts.constEnd()) {
        ++texts.repeats;
        text = *found;
    } else {
        texts.texts.insert(text);
    }
    texts.last = text;
    if (texts.seen % judgedEvery == 0 && texts.repeats * 8 < texts.seen) {
        texts.distinct = true;
        texts.texts = {};
        texts.last = QString();
    }
}
