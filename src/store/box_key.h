#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <compare>
#include <cstdint>
#include <utility>
#include <variant>

// A key in a box: an unsigned 32-bit integer, or an ASCII text of at most 255 characters.
// Integer keys sort before text keys.
// One machine word: an integer key is held in the word itself, a text key as a pointer to one shared,
// reference-counted copy of its text, so that copying a key never allocates. Every box entry and
// every record in a box holds its key, and most boxes are keyed by integers.
class BoxKey
{
public:
    BoxKey() noexcept
        : m_bits(intBits(0))
    { }
    BoxKey(quint32 key) noexcept
        : m_bits(intBits(key))
    { }
    BoxKey(int key) noexcept
        : m_bits(intBits(quint32(key)))
    { }
    BoxKey(QString key)
        : m_bits(reinterpret_cast<std::uintptr_t>(new Text(std::move(key))))
    { }
    BoxKey(const char* key)
        : BoxKey(QString::fromLatin1(key))
    { }
    BoxKey(const BoxKey& other) noexcept
        : m_bits(other.m_bits)
    {
        if (isText())
            text()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    BoxKey(BoxKey&& other) noexcept
        : m_bits(std::exchange(other.m_bits, intBits(0)))
    { }
    BoxKey& operator=(const BoxKey& other) noexcept
    {
        BoxKey copy(other);
        std::swap(m_bits, copy.m_bits);
        return *this;
    }
    BoxKey& operator=(BoxKey&& other) noexcept
    {
        BoxKey taken(std::move(other));
        std::swap(m_bits, taken.m_bits);
        return *this;
    }
    ~BoxKey()
    {
        if (isText())
            release();
    }

    bool isInt() const noexcept { return (m_bits & 1) != 0; }
    bool isText() const noexcept { return (m_bits & 1) == 0; }
    // Throws std::bad_variant_access for a key of the other kind.
    quint32 toInt() const
    {
        if (!isInt())
            throw std::bad_variant_access();
        return quint32(m_bits >> 1);
    }
    const QString& toText() const
    {
        if (!isText())
            throw std::bad_variant_access();
        return text()->text;
    }
    QString toString() const { return isInt() ? QString::number(toInt()) : toText(); }

    // A text key must be ASCII and fit its one-byte length.
    bool isValid() const;

    bool operator==(const BoxKey& other) const noexcept
    {
        if (m_bits == other.m_bits)
            return true;
        return isText() && other.isText() && text()->text == other.text()->text;
    }
    std::strong_ordering operator<=>(const BoxKey& other) const noexcept
    {
        // The integer's bits keep its order.
        if (isInt() && other.isInt())
            return m_bits <=> other.m_bits;
        if (isInt() != other.isInt())
            return isInt() ? std::strong_ordering::less : std::strong_ordering::greater;
        return compareTexts(other);
    }

private:
    struct Text
    {
        explicit Text(QString value)
            : text(std::move(value))
        { }
        std::atomic<int> refs = 1;
        QString text;
    };
    static_assert(alignof(Text) > 1, "the low bit tells an integer key from a text key");

    static constexpr std::uintptr_t intBits(quint32 key) noexcept { return (std::uintptr_t(key) << 1) | 1; }
    std::strong_ordering compareTexts(const BoxKey& other) const noexcept;
    Text* text() const noexcept { return reinterpret_cast<Text*>(m_bits); }
    void release() noexcept
    {
        if (text()->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete text();
    }

    std::uintptr_t m_bits;
};
static_assert(sizeof(BoxKey) == sizeof(void*));
