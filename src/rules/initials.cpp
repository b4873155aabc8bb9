/*
 * Trims the name, splits it at blanks, cuts the first grapheme from up to two words and
 * upper-cases the result last.
 */
#include "rules/initials.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

QString firstGrapheme(const QString& word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? word.left(end) : word.left(1);
}

} // namespace

QString getInitials(const std::optional<QString>& name)
{
    if (!name)
        return {};
    const QStringList words = name->trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    if (words.size() == 1)
        return firstGrapheme(words.at(0)).toUpper();
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return (firstGrapheme(words.at(0)) + firstGrapheme(words.at(1))).toUpper();
}
