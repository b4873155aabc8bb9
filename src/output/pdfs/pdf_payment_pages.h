#pragma once

#include "output/pdfs/pdf_blocks.h"

#include <QDateTime>
#include <optional>

// The blocks the account-payment documents and the petty-cash receipt share.
namespace payment_pages {

struct StoreDetails
{
    QDateTime date;
    QString email;
    QString phoneNumber;
    QString taxNumber;
    QString cashierName;
    QString companyName;
    QString registrationNumber;
    QString storeAddress;
};
// Title bar and the two detail columns, then the 15 pt gap.
pdf::BlockPtr heading(
    const std::optional<QByteArray>& logo, const QString& storeName, const QString& title, const StoreDetails& details);
// "SIGNED", a 10 pt gap and the dotted line.
pdf::BlockPtr signatureBlock();

} // namespace payment_pages
