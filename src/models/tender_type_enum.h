#pragma once

#include <QList>
#include <QString>

// The kinds of payment method. A value's position is also the category number that records store.
enum class TenderTypeEnum {
    cash,
    card,
    account,
    eft,
    tuvanepay,
    bluemobi,
    masterpass,
    snapscan,
    zapper,
    sureswipe,
    tips,
    loyalty,
    innervation,
    pax,
};

class TenderTypeEnumExtension
{
public:
    // Throws std::invalid_argument "Invalid tender type value" outside 0 to 13.
    static TenderTypeEnum fromValue(qint64 value);
    // A category's number from its text, case-insensitively but untrimmed: "Tuvane Pay" gives 4.
    // Throws std::invalid_argument "Invalid tender type value: <text>" for any other text.
    static int fromString(const QString& text);

    // The category number stored in records.
    static int value(TenderTypeEnum type);
    // Shown in the payment-method settings and sent to the backend as the category.
    static QString label(TenderTypeEnum type);
    // The key of the picture shown beside the category.
    static QString iconName(TenderTypeEnum type);
    // The name as toJson writes it: "cash", "tuvanepay".
    static QString name(TenderTypeEnum type);
    // "TenderTypeEnum.cash".
    static QString toString(TenderTypeEnum type);
    // Every value in category order, as the category pickers offer them.
    static const QList<TenderTypeEnum>& values();
};
