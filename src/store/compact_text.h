#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <utility>

// A text kept in as little memory as its form allows, for fields that hold a record's own guid (a
// sale line's guid and movement guid): a guid in its usual form, 36 characters of hex digits in
// groups of 8-4-4-4-12 with all its letters in one case, is kept as its 16 bytes in place (a QString
// of it takes 98); any other text is kept apart, as it is. The text is made afresh each time it is
// read, and reads back exactly as it was given: its case, and null or empty.
class CompactText
{
public:
    CompactText() noexcept { }
    explicit CompactText(const QString& text);
    // The same as CompactText(QString::fromUtf8(bytes, size)) for valid UTF-8, without that text
    // made first when the bytes are a guid.
    static CompactText fromUtf8(const char* bytes, qsizetype size);

    CompactText(const CompactText& other);
    CompactText(CompactText&& other) noexcept
        : m_form(std::exchange(other.m_form, Form::none))
    {
        m_data = other.m_data;
    }
    CompactText& operator=(const CompactText& other)
    {
        CompactText copy(other);
        swap(copy);
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept
    {
        CompactText moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~CompactText()
    {
        if (m_form == Form::apart)
            delete m_data.apart;
    }

    void swap(CompactText& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_form, other.m_form);
    }

    // No text at all, not even an empty one.
    bool isNull() const { return m_form == Form::none; }
    // Whether the text is kept as a guid's 16 bytes.
    bool isGuid() const { return m_form == Form::lowerGuid || m_form == Form::upperGuid; }
    QString text() const;

private:
    enum class Form : quint8 { none, lowerGuid, upperGuid, apart };

    // Keeps the text as a guid's bytes when it is one in the usual form; false, keeping nothing, when not.
    template<class Char> bool keepIfGuid(const Char* chars, qsizetype size);

    union Data {
        std::array<quint8, 16> guid;
        QString* apart;
    };
    Data m_data {};
    Form m_form = Form::none;
};
