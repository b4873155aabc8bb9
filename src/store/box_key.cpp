/*
 * Checks a text key's length and characters, and orders two text keys by code unit,
 * case-sensitively.
 */
#include "store/box_key.h"

bool BoxKey::isValid() const
{
    if (isInt())
        return true;
    const QString& text = toText();
    if (text.size() > 255)
        return false;
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// Both keys must be text: text() casts the word to a pointer unchecked.
std::strong_ordering BoxKey::compareTexts(const BoxKey& other) const noexcept
{
    const int c = QString::compare(text()->text, other.text()->text, Qt::CaseSensitive);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}
