#pragma once

// A record field that may be empty, with std::optional's API, in less memory where the value type
// leaves room to tell "empty" apart: a text is empty when its QString is null (24 bytes instead of
// 32), a double when it holds one NaN bit pattern that no arithmetic makes (8 bytes instead of 16).
// Every other type is held as a std::optional. Flags stay std::optional<bool>: they gain nothing
// here, and std::optional<bool>(flag) would take a Maybe's explicit bool for its value.
//
// A text that is set is never null: setting a null QString keeps an empty, non-null one, so that
// Maybe<QString>(QString()) is set and empty as std::optional<QString>(QString()) is. Through the
// reference that *, -> and value() give, a text made null (clear(), = QString()) makes the field empty.

#include <QString>
#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

template<class T> class Maybe;

namespace maybe_detail {

template<class T> struct IsMaybe : std::false_type
{ };
template<class T> struct IsMaybe<Maybe<T>> : std::true_type
{ };
template<class T> struct IsStdOptional : std::false_type
{ };
template<class T> struct IsStdOptional<std::optional<T>> : std::true_type
{ };

template<class U>
concept NotWrapper = !IsMaybe<std::remove_cvref_t<U>>::value && !IsStdOptional<std::remove_cvref_t<U>>::value
    && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;

// How a Maybe holds its value: has(), get(), set(), clear().
template<class T> class Storage
{
public:
    bool has() const { return m_value.has_value(); }
    T& get() { return *m_value; }
    const T& get() const { return *m_value; }
    template<class U> void set(U&& value) { m_value.emplace(std::forward<U>(value)); }
    void clear() { m_value.reset(); }

private:
    std::optional<T> m_value;
};

template<> class Storage<QString>
{
public:
    bool has() const { return !m_value.isNull(); }
    QString& get() { return m_value; }
    const QString& get() const { return m_value; }
    template<class U> void set(U&& value)
    {
        m_value = QString(std::forward<U>(value));
        if (m_value.isNull())
            m_value = emptyText();
    }
    void clear() { m_value = QString(); }

private:
    // Empty and not null; static data, so copying it allocates nothing.
    static QString emptyText() { return QStringLiteral(""); }

    QString m_value;
};

template<> class Storage<double>
{
public:
    bool has() const { return std::bit_cast<std::uint64_t>(m_value) != emptyBits; }
    double& get() { return m_value; }
    const double& get() const { return m_value; }
    template<class U> void set(U&& value)
    {
        m_value = double(std::forward<U>(value));
        // A stored or computed NaN of exactly this pattern stays a NaN, only another one.
        if (std::bit_cast<std::uint64_t>(m_value) == emptyBits)
            m_value = std::numeric_limits<double>::quiet_NaN();
    }
    void clear() { m_value = std::bit_cast<double>(emptyBits); }

private:
    // A signalling NaN with a payload: arithmetic only ever gives quiet NaNs.
    static constexpr std::uint64_t emptyBits = 0x7ff4'5e3b'9a01'c6d7ull;

    double m_value = std::bit_cast<double>(emptyBits);
};

} // namespace maybe_detail

template<class T> class Maybe
{
    static_assert(!std::is_same_v<T, bool>, "a flag that may be empty is a std::optional<bool>");

public:
    using value_type = T;

    constexpr Maybe() = default;
    constexpr Maybe(std::nullopt_t) { }
    Maybe(const Maybe&) = default;
    Maybe(Maybe&&) = default;
    Maybe& operator=(const Maybe&) = default;
    Maybe& operator=(Maybe&&) = default;

    template<class U = T>
        requires maybe_detail::NotWrapper<U> && std::is_constructible_v<T, U&&>
    explicit(!std::is_convertible_v<U&&, T>) Maybe(U&& value)
    {
        m_storage.set(std::forward<U>(value));
    }
    template<class U>
        requires std::is_constructible_v<T, const U&>
    explicit(!std::is_convertible_v<const U&, T>) Maybe(const std::optional<U>& other)
    {
        if (other)
            m_storage.set(*other);
    }
    template<class U>
        requires std::is_constructible_v<T, U&&>
    explicit(!std::is_convertible_v<U&&, T>) Maybe(std::optional<U>&& other)
    {
        if (other)
            m_storage.set(std::move(*other));
    }

    Maybe& operator=(std::nullopt_t)
    {
        reset();
        return *this;
    }
    template<class U = T>
        requires maybe_detail::NotWrapper<U> && std::is_constructible_v<T, U&&>
    Maybe& operator=(U&& value)
    {
        m_storage.set(std::forward<U>(value));
        return *this;
    }
    template<class U>
        requires std::is_constructible_v<T, const U&>
    Maybe& operator=(const std::optional<U>& other)
    {
        if (other)
            m_storage.set(*other);
        else
            reset();
        return *this;
    }
    template<class U>
        requires std::is_constructible_v<T, U&&>
    Maybe& operator=(std::optional<U>&& other)
    {
        if (other)
            m_storage.set(std::move(*other));
        else
            reset();
        return *this;
    }

    operator std::optional<T>() const& { return has_value() ? std::optional<T>(m_storage.get()) : std::nullopt; }
    operator std::optional<T>() &&
    {
        return has_value() ? std::optional<T>(std::move(m_storage.get())) : std::nullopt;
    }

    bool has_value() const { return m_storage.has(); }
    explicit operator bool() const { return has_value(); }

    T& operator*() & { return m_storage.get(); }
    const T& operator*() const& { return m_storage.get(); }
    T&& operator*() && { return std::move(m_storage.get()); }
    T* operator->() { return &m_storage.get(); }
    const T* operator->() const { return &m_storage.get(); }

    T& value() &
    {
        check();
        return m_storage.get();
    }
    const T& value() const&
    {
        check();
        return m_storage.get();
    }
    T&& value() &&
    {
        check();
        return std::move(m_storage.get());
    }
    template<class U> T value_or(U&& fallback) const&
    {
        return has_value() ? m_storage.get() : static_cast<T>(std::forward<U>(fallback));
    }
    template<class U> T value_or(U&& fallback) &&
    {
        return has_value() ? std::move(m_storage.get()) : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() { m_storage.clear(); }
    template<class... A> T& emplace(A&&... arguments)
    {
        m_storage.set(T(std::forward<A>(arguments)...));
        return m_storage.get();
    }
    void swap(Maybe& other) noexcept
    {
        Maybe held = std::move(other);
        other = std::move(*this);
        *this = std::move(held);
    }

    // As std::optional compares: empty equals empty and sorts before any value.
    friend bool operator==(const Maybe& a, const Maybe& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const Maybe& a, std::nullopt_t) { return !a.has_value(); }
    template<class U>
        requires maybe_detail::NotWrapper<U> && requires(const T& t, const U& u) { t == u; }
    friend bool operator==(const Maybe& a, const U& b)
    {
        return a.has_value() && *a == b;
    }
    template<class U>
        requires requires(const T& t, const U& u) { t == u; }
    friend bool operator==(const Maybe& a, const std::optional<U>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator<(const Maybe& a, const Maybe& b) { return b.has_value() && (!a.has_value() || *a < *b); }
    friend bool operator>(const Maybe& a, const Maybe& b) { return b < a; }
    friend bool operator<=(const Maybe& a, const Maybe& b) { return !(b < a); }
    friend bool operator>=(const Maybe& a, const Maybe& b) { return !(a < b); }

private:
    void check() const
    {
        if (!has_value())
            throw std::bad_optional_access();
    }

    maybe_detail::Storage<T> m_storage;
};

static_assert(sizeof(Maybe<QString>) == sizeof(QString));
static_assert(sizeof(Maybe<double>) == sizeof(double));
