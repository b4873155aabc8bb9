#include "rules/shown_texts.h"

QString dateAtText(const QDateTime& at)
{
    if (!at.isValid())
        return {};
    // A format of digits only: the same in every locale.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH:mm:ss"));
}

QString dayText(const QDate& day)
{
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}
