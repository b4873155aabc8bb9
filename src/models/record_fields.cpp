#include "models/record_fields.h"

QString storedFieldMissing(const QString& className, int number, const char* name)
{
    return QStringLiteral("Stored %1 lacks field %2 (%3), which may not be empty.")
        .arg(className)
        .arg(number)
        .arg(QLatin1String(name));
}

QString storedFieldWrongKind(
    const QString& className, int number, const char* name, ValueKind expected, ValueKind found)
{
    return QStringLiteral("Stored %1 holds a value of kind %2 in field %3 (%4), which takes %5.")
        .arg(className, valueKindName(found))
        .arg(number)
        .arg(QLatin1String(name), valueKindName(expected));
}

QString jsonFieldFailed(const QString& className, std::string_view key, const char* name, const QString& reason)
{
    const QString where
        = key.empty() ? QString::fromLatin1(name) : QLatin1Char('"') + JsonIn::toQString(key) + QLatin1Char('"');
    return QStringLiteral("Cannot read %1 from JSON: %2 %3.").arg(className, where, reason);
}
