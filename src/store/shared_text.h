#pragma once

#include <QString>
#include <atomic>
#include <utility>

// One text that many records hold at once (the basket and product guids of sale lines, a tender's
// site and payment method): each record keeps a pointer to it instead of a text object of its own,
// and the text is never changed in place. Copies are counted, so records built on several threads
// may share it.
class SharedText
{
public:
    SharedText() = default;
    explicit SharedText(QString text)
        : m_data(new Data(std::move(text)))
    { }
    SharedText(const SharedText& other) noexcept
        : m_data(other.m_data)
    {
        if (m_data)
            m_data->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
    { }
    SharedText& operator=(const SharedText& other) noexcept
    {
        SharedText copy(other);
        swap(copy);
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept
    {
        SharedText moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~SharedText() { release(); }

    void swap(SharedText& other) noexcept { std::swap(m_data, other.m_data); }
    // No text at all, not even an empty one.
    bool isNull() const { return m_data == nullptr; }
    const QString& text() const { return m_data ? m_data->text : nullText(); }

private:
    struct Data
    {
        explicit Data(QString held)
            : text(std::move(held))
        { }
        std::atomic<int> refs {1};
        const QString text;
    };

    void release() noexcept
    {
        if (m_data && m_data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_data;
    }
    static const QString& nullText()
    {
        static const QString none;
        return none;
    }

    Data* m_data = nullptr;
};
