#pragma once

// A record field that may be empty, with std::optional's API, in less memory where the value type
// leaves room to tell "empty" apart: a text is empty when its QString is null (24 bytes instead of
// 32), a double when it holds one NaN bit pattern that no arithmetic makes (8 bytes instead of 16),
// an integer when it holds the one value next to the smallest, which no stored integer takes (8 bytes
// instead of 16). Every other type is held as a std::optional. Flags stay std::optional<bool>: they
// gain nothing here, and std::optional<bool>(flag) would take a Maybe's explicit bool for its value.
//
// MaybeApart<QString> is the same for a text field that is nearly always empty (a line's note, a
// refund's original guid): it holds its text apart, so an empty one takes 8 bytes instead of 24 and a
// set one 16 more than a Maybe's. MaybeShared<QString> is for a text field whose texts repeat from record
// to record (a line's basket and product guids, a tender's site): records read from a box hold one
// SharedText for each distinct text of the field, in 8 bytes; it is never written through (*, -> and
// value() give a const text), only assigned. MaybeCompact<QString> is for a field that holds a record's
// own guid (a sale line's guid and movement guid): a guid in its usual form takes its 16 bytes instead
// of a text's 98 (CompactText); *, -> and value() give a const copy of the text made afresh, so it too
// is only assigned, and a reference or view taken of what they give lives only as long as any
// temporary. All four convert to each other and compare with each other.
//
// A text that is set is never null: setting a null QString keeps an empty, non-null one, so that
// Maybe<QString>(QString()) is set and empty as std::optional<QString>(QString()) is. Through the
// reference that *, -> and value() give, a text made null (clear(), = QString()) makes the field empty.

#include "store/compact_text.h"
#include "store/shared_text.h"

#include <QString>
#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace maybe_detail {
template<class T> class Storage;
template<class T> class Apart;
template<class T> class Shared;
template<class T> class Compact;
} // namespace maybe_detail

template<class T, class S = maybe_detail::Storage<T>> class Maybe;
template<class T> using MaybeApart = Maybe<T, maybe_detail::Apart<T>>;
template<class T> using MaybeShared = Maybe<T, maybe_detail::Shared<T>>;
template<class T> using MaybeCompact = Maybe<T, maybe_detail::Compact<T>>;

namespace maybe_detail {

template<class T> struct IsMaybe : std::false_type
{
};
template<class T, class S> struct IsMaybe<Maybe<T, S>> : std::true_type
{
};
template<class T> struct IsStdOptional : std::false_type
{
};
template<class T> struct IsStdOptional<std::optional<T>> : std::true_type
{
};

template<class U>
concept NotWrapper = !IsMaybe<std::remove_cvref_t<U>>::value && !IsStdOptional<std::remove_cvref_t<U>>::value
    && !std::is_same_v<std::remove_cvref_t<U>,
        std::nullopt_t> && !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;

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

    // Empty and not null; static data, so copying it allocates nothing.
    static QString emptyText() { return QStringLiteral(""); }

private:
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

template<> class Storage<qint64>
{
public:
    bool has() const { return m_value != emptyValue; }
    qint64& get() { return m_value; }
    const qint64& get() const { return m_value; }
    template<class U> void set(U&& value)
    {
        m_value = qint64(std::forward<U>(value));
        // Integers are stored as doubles, and no double lies between -2^63 and -2^63 + 1024: this
        // value is given what the store keeps of it.
        if (m_value == emptyValue)
            m_value = std::numeric_limits<qint64>::min();
    }
    void clear() { m_value = emptyValue; }

private:
    static constexpr qint64 emptyValue = std::numeric_limits<qint64>::min() + 1;

    qint64 m_value = emptyValue;
};

// A text held apart: null while the field has never been set or was emptied.
template<> class Apart<QString>
{
public:
    Apart() = default;
    Apart(const Apart& other)
        : m_value(other.m_value ? new QString(*other.m_value) : nullptr)
    { }
    Apart(Apart&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    { }
    Apart& operator=(const Apart& other)
    {
        if (this != &other) {
            if (other.has())
                set(*other.m_value);
            else
                clear();
        }
        return *this;
    }
    Apart& operator=(Apart&& other) noexcept
    {
        std::swap(m_value, other.m_value);
        return *this;
    }
    ~Apart() { delete m_value; }

    bool has() const { return m_value && !m_value->isNull(); }
    // Written through, an empty field takes its text as a Maybe's does.
    QString& get()
    {
        if (!m_value)
            m_value = new QString();
        return *m_value;
    }
    const QString& get() const { return m_value ? *m_value : nullText(); }
    template<class U> void set(U&& value)
    {
        QString text(std::forward<U>(value));
        if (text.isNull())
            text = Storage<QString>::emptyText();
        if (m_value)
            *m_value = std::move(text);
        else
            m_value = new QString(std::move(text));
    }
    void clear()
    {
        delete m_value;
        m_value = nullptr;
    }

private:
    static const QString& nullText()
    {
        static const QString none;
        return none;
    }

    QString* m_value = nullptr;
};

// A text held as a SharedText; set texts are never null, as a Maybe's are not.
template<> class Shared<QString>
{
public:
    bool has() const { return !m_text.isNull(); }
    const QString& get() const { return m_text.text(); }
    template<class U> void set(U&& value)
    {
        QString text(std::forward<U>(value));
        if (text.isNull())
            text = Storage<QString>::emptyText();
        m_text = SharedText(std::move(text));
    }
    void adopt(SharedText text)
    {
        if (text.text().isNull())
            set(QString());
        else
            m_text = std::move(text);
    }
    // A text known not to be null, taken without reading it: one a builder's memo hands out may
    // be far off in memory.
    void adoptNonNull(SharedText text) { m_text = std::move(text); }
    void clear() { m_text = SharedText(); }

private:
    SharedText m_text;
};

// A text held as a CompactText, read as a const copy; set texts are never null.
template<> class Compact<QString>
{
public:
    bool has() const { return !m_text.isNull(); }
    const QString get() const { return m_text.text(); }
    template<class U> void set(U&& value)
    {
        QString text(std::forward<U>(value));
        if (text.isNull())
            text = Storage<QString>::emptyText();
        m_text = CompactText(text);
    }
    void adopt(CompactText text)
    {
        if (text.isNull())
            set(QString());
        else
            m_text = std::move(text);
    }
    void clear() { m_text = CompactText(); }

private:
    CompactText m_text;
};

// What -> gives where the storage gives its value as a copy: the copy, kept while the expression lasts.
template<class T> class Arrow
{
public:
    explicit Arrow(T value)
        : m_value(std::move(value))
    { }
    const T* operator->() const { return &m_value; }

private:
    const T m_value;
};

} // namespace maybe_detail

template<class T, class S> class Maybe
{
    static_assert(!std::is_same_v<T, bool>, "a flag that may be empty is a std::optional<bool>");

    // The storage gives its value as a copy, never a reference to it.
    static constexpr bool byCopy = !std::is_reference_v<decltype(std::declval<const S&>().get())>;

public:
    using value_type = T;

    constexpr Maybe() = default;
    constexpr Maybe(std::nullopt_t) { }
    Maybe(const Maybe&) = default;
    Maybe(Maybe&&) = default;
    Maybe& operator=(const Maybe&) = default;
    Maybe& operator=(Maybe&&) = default;

    // From the same value type held the other way.
    template<class S2>
    requires(!std::is_same_v<S, S2>) Maybe(const Maybe<T, S2>& other)
    {
        if (other)
            m_storage.set(*other);
    }
    template<class S2>
    requires(!std::is_same_v<S, S2>) Maybe& operator=(const Maybe<T, S2>& other)
    {
        if (other)
            m_storage.set(*other);
        else
            reset();
        return *this;
    }

    template<class U = T>
    requires maybe_detail::NotWrapper<U> && std::is_constructible_v<T, U&&>
    explicit(!std::is_convertible_v<U&&, T>) Maybe(U&& value) { m_storage.set(std::forward<U>(value)); }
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
    requires maybe_detail::NotWrapper<U> && std::is_constructible_v<T, U&&> Maybe& operator=(U&& value)
    {
        m_storage.set(std::forward<U>(value));
        return *this;
    }
    template<class U>
    requires std::is_constructible_v<T, const U&> Maybe& operator=(const std::optional<U>& other)
    {
        if (other)
            m_storage.set(*other);
        else
            reset();
        return *this;
    }
    template<class U>
    requires std::is_constructible_v<T, U&&> Maybe& operator=(std::optional<U>&& other)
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
        if constexpr (byCopy)
            return has_value() ? std::optional<T>(m_storage.get()) : std::nullopt;
        else
            return has_value() ? std::optional<T>(std::move(m_storage.get())) : std::nullopt;
    }

    bool has_value() const { return m_storage.has(); }
    explicit operator bool() const { return has_value(); }

    // T& and T&&, or const ones where the storage is never written through (MaybeShared), or a const
    // copy where the storage makes the value when asked (MaybeCompact).
    decltype(auto) operator*() & { return m_storage.get(); }
    decltype(auto) operator*() const& { return m_storage.get(); }
    decltype(auto) operator*() &&
    {
        if constexpr (byCopy)
            return m_storage.get();
        else
            return std::move(m_storage.get());
    }
    auto operator->()
    {
        if constexpr (byCopy)
            return maybe_detail::Arrow<T>(m_storage.get());
        else
            return &m_storage.get();
    }
    auto operator->() const
    {
        if constexpr (byCopy)
            return maybe_detail::Arrow<T>(m_storage.get());
        else
            return static_cast<const T*>(&m_storage.get());
    }

    decltype(auto) value() &
    {
        check();
        return m_storage.get();
    }
    decltype(auto) value() const&
    {
        check();
        return m_storage.get();
    }
    decltype(auto) value() &&
    {
        check();
        if constexpr (byCopy)
            return m_storage.get();
        else
            return std::move(m_storage.get());
    }
    template<class U> T value_or(U&& fallback) const&
    {
        return has_value() ? m_storage.get() : static_cast<T>(std::forward<U>(fallback));
    }
    template<class U> T value_or(U&& fallback) &&
    {
        if constexpr (byCopy)
            return has_value() ? T(m_storage.get()) : static_cast<T>(std::forward<U>(fallback));
        else
            return has_value() ? std::move(m_storage.get()) : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() { m_storage.clear(); }
    template<class... A> decltype(auto) emplace(A&&... arguments)
    {
        m_storage.set(T(std::forward<A>(arguments)...));
        return m_storage.get();
    }
    // A text the store's pool holds, taken as it is (MaybeShared).
    template<class H> void adopt(H&& held) { m_storage.adopt(std::forward<H>(held)); }
    template<class H> void adoptNonNull(H&& held) { m_storage.adoptNonNull(std::forward<H>(held)); }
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
    template<class S2>
    requires(!std::is_same_v<S, S2>) friend bool operator==(const Maybe& a, const Maybe<T, S2>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const Maybe& a, std::nullopt_t) { return !a.has_value(); }
    template<class U>
    requires maybe_detail::NotWrapper<U> && requires(const T& t, const U& u) { t == u; }
    friend bool operator==(const Maybe& a, const U& b) { return a.has_value() && *a == b; }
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

    S m_storage;
};

static_assert(sizeof(Maybe<QString>) == sizeof(QString));
static_assert(sizeof(Maybe<double>) == sizeof(double));
static_assert(sizeof(Maybe<qint64>) == sizeof(qint64));
static_assert(sizeof(MaybeApart<QString>) == sizeof(void*));
static_assert(sizeof(MaybeShared<QString>) == sizeof(void*));
static_assert(sizeof(MaybeCompact<QString>) == sizeof(QString));
