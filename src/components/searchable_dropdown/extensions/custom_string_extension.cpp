/*
 * Folds text for searching, so that "ÇAĞ" and "cag" compare equal.
 */
#include "components/searchable_dropdown/extensions/custom_string_extension.h"

QString replaceTurkishChars(const QString& text)
{
    static const std::pair<QChar, QChar> folds[] = {
        {QChar(0x015F), QLatin1Char('s')}, // ş
        {QChar(0x0131), QLatin1Char('i')}, // ı
        {QChar(0x011F), QLatin1Char('g')}, // ğ
        {QChar(0x00E7), QLatin1Char('c')}, // ç
        {QChar(0x00F6), QLatin1Char('o')}, // ö
        {QChar(0x00FC), QLatin1Char('u')}, // ü
    };
    // Lowering comes first because the table holds small letters only: "Ş" becomes "ş" and then
    // "s".
    QString folded = text.toLower();
    for (const auto& [from, to] : folds)
        folded.replace(from, to);
    return folded;
}
