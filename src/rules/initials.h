#pragma once

#include <QString>
#include <optional>

// Initials of a name for list items, cards and pickers: the first letter of the first word, or the
// first letters of the first two words, upper-cased. Words are separated by blanks only; a letter
// is one user-perceived character, so an accented letter written with a combining mark, or an
// emoji, stays whole.
QString getInitials(const std::optional<QString>& name);
