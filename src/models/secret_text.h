#pragma once

#include "models/record_fields.h"

#include <QString>
#include <optional>

// A password or PIN. In memory it is the plain text; in the store only the protected form of
// SecretProtector. A stored value this account cannot turn back (another account, a lost key) is kept
// as its opaque text and written back unchanged, so reading a record never fails on it; such a secret
// is not available, and code that would send it leaves it out.
class SecretText
{
public:
    SecretText() = default;
    // A plain value, as typed or as the backend gives it.
    SecretText(QString plain)
        : m_text(std::move(plain))
        , m_state(State::Plain)
    { }

    // A value as the store holds it: a protected text is turned back when it can be, a plain (older) value
    // is taken as it is.
    static SecretText fromStored(const QString& stored);

    bool isEmpty() const { return m_state == State::Empty; }
    // The plain text is known.
    bool isAvailable() const { return m_state == State::Plain; }
    // The plain text; nothing when the value is empty or not available.
    std::optional<QString> plain() const;
    // The form the store keeps: the plain text protected afresh, or the opaque text as it was read.
    // Throws SecretError when no key can be had.
    QString storedText() const;

    // Read from the store as plain text, written by an older version: the file still holds it in
    // the clear until the record is saved again and the box rewritten.
    bool wasStoredInClear() const { return m_storedInClear; }
    // Once the record has been saved again, the store holds the protected form only.
    void markStoredProtected() { m_storedInClear = false; }

    bool operator==(const SecretText& other) const { return m_text == other.m_text && m_state == other.m_state; }

private:
    enum class State { Empty, Plain, Opaque };

    QString m_text;
    State m_state = State::Empty;
    bool m_storedInClear = false;
};

template<> struct FieldTraits<SecretText>
{
    static constexpr ValueKind kind = ValueKind::Text;
    static constexpr bool mayBeEmpty = true;
    static bool isEmpty(const SecretText& value) { return value.isEmpty(); }
    static StoreValue toStore(const SecretText& value)
    {
        return value.isEmpty() ? StoreValue() : StoreValue(value.storedText());
    }
    static bool fromStore(const StoreValue& value, SecretText& out)
    {
        if (value.kind() != ValueKind::Text)
            return false;
        out = SecretText::fromStored(value.toText());
        return true;
    }
    // A secret never goes into JSON.
    static boost::json::value toJson(const SecretText&) { return nullptr; }
};
