#pragma once

#include "blocs/helper_context.h"

#include <QString>
#include <optional>

class Store;

// The document number of a new basket, sale, account payment, payout or supplier document, such
// as "S-HLBW-121": prefix, site and user letters, "W" for every kind but "Basket", and a running
// number. The kinds are "Basket", "Sale", "Account Payment", "Petty Cash", "Order", "Received",
// "Return" and "Transfer", exactly; any other text gives "". Never fails.
//
// The running number is one more than the local records of that status or type, and never less
// than one more than the last number this till issued for the kind at the signed-in site: those
// are kept in the store folder (DocNumberLedger), beside the boxes that sign-out empties, so a
// site's first sale is number 1 and its numbers go on after a sign-out or a store switch.
QString generateDocNumber(HelperContext context, const QString& kind);

// The last running number issued per kind, in "doc_numbers.json" in the store folder, replaced
// whole so that a crash leaves the old or the new one. This process's numbers are its own truth
// from the moment they are issued; the file follows.
//
// Without a store the file is written at once, on the caller's thread. With one, the new contents
// reach the OS before recordIssued returns, in a file of their own beside the ledger (a process
// killed then has them there), and the store's sync thread syncs that file and renames it over
// the ledger, before the store's next flush returns: a sale numbered before its flush has its
// number on the disk once the flush says the sale is. Reading takes in what such files left by a
// killed process hold.
class DocNumberLedger
{
public:
    explicit DocNumberLedger(QString folder, Store* store = nullptr);

    static QString fileName() { return QStringLiteral("doc_numbers.json"); }
    QString path() const;

    // 0 when none was issued (or the file cannot be read). With a site guid, the last issued at
    // that site: each site runs from its own first number; without, the last this till issued.
    qint64 lastIssued(const QString& kind, const QString& siteGuid = {}) const;
    // Keeps `number` as the last issued for `kind` (at the site, and on this till); false when
    // the file could not be written.
    bool recordIssued(const QString& kind, qint64 number, const QString& siteGuid = {});
    // Whether the file keeps the kind by site at all (a file of an older till keeps it only by
    // till, and its numbers then go on for whichever site is signed in).
    bool keepsSites(const QString& kind) const;
    // The number after both the last issued for the kind at the site and `counted`, kept as
    // issued: the file is read and written once.
    qint64 issue(const QString& kind, const QString& siteGuid, qint64 counted);

private:
    struct Entries;
    Entries entries() const;
    bool keep(const Entries& entries);

    QString m_folder;
    Store* m_store = nullptr;
};
