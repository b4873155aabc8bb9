/*
 * Packs a guid written in a single letter case into 16 bytes and rebuilds its characters on
 * reading; any other text goes to a QString on the heap. Both ways in, from a QString and from
 * UTF-8, try keepIfGuid first and allocate only when it refuses. The form says which member of the
 * union is live, and so whether a copy must allocate.
 */
#include "store/compact_text.h"

namespace {

constexpr qsizetype guidLength = 36;

// Where a guid's 32 hex digits stand among its 36 characters.
constexpr std::array<quint8, 32> digitPlaces = [] {
    std::array<quint8, 32> places {};
    int next = 0;
    for (int at = 0; at < guidLength; ++at) {
        // Skipping the four hyphens leaves exactly 32 places; digit 8, for example, stands at
        // character 9.
        if (at != 8 && at != 13 && at != 18 && at != 23)
            places[std::size_t(next++)] = quint8(at);
    }
    return places;
}();

// Per character below 128: its hex value, with lowerLetter or upperLetter added for a letter;
// notHex for any other character.
constexpr quint8 lowerLetter = 0x10;
constexpr quint8 upperLetter = 0x20;
constexpr quint8 notHex = 0x80;
// The value sits in the low four bits, clear of the flags: '7' gives 0x07, 'a' 0x1a and 'A' 0x2a.
constexpr std::array<quint8, 128> hexOf = [] {
    std::array<quint8, 128> table {};
    for (auto& entry : table)
        entry = notHex;
    for (int c = '0'; c <= '9'; ++c)
        table[std::size_t(c)] = quint8(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[std::size_t(c)] = quint8(c - 'a' + 10) | lowerLetter;
    for (int c = 'A'; c <= 'F'; ++c)
        table[std::size_t(c)] = quint8(c - 'A' + 10) | upperLetter;
    return table;
}();

template<class Char> quint8 hexAt(const Char* chars, qsizetype at)
{
    // Where char is signed, a UTF-8 byte above 127 would be negative, pass the test below and
    // index before the table.
    const auto c = static_cast<std::make_unsigned_t<Char>>(chars[at]);
    return c < 128 ? hexOf[c] : notHex;
}

} // namespace

template<class Char> bool CompactText::keepIfGuid(const Char* chars, qsizetype size)
{
    // The size is tested first, so the hyphen places are read only when 36 characters are there.
    if (size != guidLength || chars[8] != '-' || chars[13] != '-' || chars[18] != '-' || chars[23] != '-')
        return false;
    quint8 seen = 0;
    std::array<quint8, 16> bytes;
    for (std::size_t i = 0; i < 16; ++i) {
        const quint8 high = hexAt(chars, digitPlaces[2 * i]);
        const quint8 low = hexAt(chars, digitPlaces[2 * i + 1]);
        // Flags of all digits gather here, so one test after the loop judges the whole text.
        seen |= high | low;
        bytes[i] = quint8(((high & 0xf) << 4) | (low & 0xf));
    }
    // A guid with letters of both cases would not read back as it was.
    if ((seen & notHex) || (seen & (lowerLetter | upperLetter)) == (lowerLetter | upperLetter))
        return false;
    m_data.guid = bytes;
    m_form = (seen & upperLetter) ? Form::upperGuid : Form::lowerGuid;
    return true;
}

CompactText::CompactText(const QString& text)
{
    if (text.isNull() || keepIfGuid(text.utf16(), text.size()))
        return;
    m_data.apart = new QString(text);
    m_form = Form::apart;
}

CompactText CompactText::fromUtf8(const char* bytes, qsizetype size)
{
    CompactText made;
    if (made.keepIfGuid(bytes, size))
        return made;
    // The form is set only after this allocation: should it throw, the destructor finds no pointer
    // to delete.
    made.m_data.apart = new QString(QString::fromUtf8(bytes, size));
    // QString::fromUtf8 of no bytes gives a null text; a stored text is always set.
    if (made.m_data.apart->isNull())
        *made.m_data.apart = QStringLiteral("");
    made.m_form = Form::apart;
    return made;
}

CompactText::CompactText(const CompactText& other)
    : m_form(other.m_form)
{
    // Each object deletes its own QString, so sharing the pointer would free it twice.
    if (m_form == Form::apart)
        m_data.apart = new QString(*other.m_data.apart);
    else
        m_data = other.m_data;
}

QString CompactText::text() const
{
    switch (m_form) {
    case Form::none:
        return QString();
    case Form::apart:
        return *m_data.apart;
    case Form::lowerGuid:
    case Form::upperGuid:
        break;
    }
    const char* digits = m_form == Form::upperGuid ? "0123456789ABCDEF" : "0123456789abcdef";
    // The four hyphens and 32 digits below fill every one of these uninitialized characters.
    QString text(guidLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    out[8] = out[13] = out[18] = out[23] = u'-';
    for (std::size_t i = 0; i < 16; ++i) {
        const quint8 bits = m_data.guid[i];
        out[digitPlaces[2 * i]] = char16_t(digits[bits >> 4]);
        out[digitPlaces[2 * i + 1]] = char16_t(digits[bits & 0xf]);
    }
    return text;
}
