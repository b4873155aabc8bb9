#pragma once

#include "resources/helper_context.h"

#include <QString>
#include <optional>

// The document number of a new basket, sale, account payment, payout or supplier document, such
// as "S-HLBW-121": prefix, site and user letters, "W" for every kind but "Basket", and a running
// number. The kinds are "Basket", "Sale", "Account Payment", "Petty Cash", "Order", "Received",
// "Return" and "Transfer", exactly; any other text gives "". Never fails.
//
// The running number is one more than the local records of that status or type, and never less
// than one more than the last number this till issued for the kind: those are kept in the store
// folder (DocNumberLedger), beside the boxes that sign-out empties.
QString generateDocNumber(HelperContext context, const QString& kind);

// The last running number issued per kind, in "doc_numbers.json" in the store folder, written
// whole through a temporary file so that a crash leaves the old or the new one.
class DocNumberLedger
{
public:
    explicit DocNumberLedger(QString folder);

    static QString fileName() { return QStringLiteral("doc_numbers.json"); }
    QString path() const;

    // 0 when none was issued (or the file cannot be read).
    qint64 lastIssued(const QString& kind) const;
    // Keeps `number` as the last issued for `kind`; false when the file could not be written.
    bool recordIssued(const QString& kind, qint64 number);

private:
    QString m_folder;
};
