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

    // For a holder that hands out very many copies in a row (a builder's memo of the texts it
    // met): handOut() makes a copy without counting it, so that a text far off in memory is not
    // touched for every record that takes it. The holder counts its copies and adds them in one
    // go (countHandouts, at the latest every handoutsCountedEvery copies), and settles its count
    // when it lets go (settleHandouts). Between holdForHandouts() and settleHandouts() the text
    // counts handoutRoom references more than it has, so copies let go meanwhile, on any thread,
    // never free it. Call these on the holder's own, non-null, copy.
    static constexpr int handoutRoom = 1 << 30;
    static constexpr int handoutsCountedEvery = 1 << 20;
    void holdForHandouts() const { m_data->refs.fetch_add(handoutRoom, std::memory_order_relaxed); }
    SharedText handOut() const noexcept
    {
        SharedText copy;
        copy.m_data = m_data;
        return copy;
    }
    void countHandouts(int handedOut) const { m_data->refs.fetch_add(handedOut, std::memory_order_relaxed); }
    // The hold ends; the holder's own copy still counts, so the text lives on at least as long.
    void settleHandouts(int handedOut) const
    {
        m_data->refs.fetch_sub(handoutRoom - handedOut, std::memory_order_acq_rel);
    }
    // No text at all, not even an empty one.
    bool isNull() const { return m_data == nullptr; }
    const QString& text() const { return m_data ? m_data->text : nullText(); }
    // How many copies hold the text (0 for none): not exact while a holder hands out copies.
    int useCount() const { return m_data ? m_data->refs.load(std::memory_order_relaxed) : 0; }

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
