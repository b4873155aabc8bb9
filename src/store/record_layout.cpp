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
        layout.m_index[number] = qint16(layout.m_values.size() - 1);
    }
    return layout;
}
