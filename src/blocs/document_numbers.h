#pragma once

#include "blocs/helper_context.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class Store;

// The document number of a new basket, sale, account payment, payout or supplier document, such
// as "S-HLBK-121": prefix, site and user letters, this till's own character at the site for every
// kind but "Basket", and a running number. Two tills of a site never share that character when
// either has seen the other's sales, so the same cashier at both gets numbers of their own. The kinds are "Basket",
// "Sale", "Account Payment", "Petty Cash", "Order", "Received", "Return" and "Transfer", exactly; any other text gives
// "". Never fails.
//
// The running number is one more than the local records of that status or type, and never less
// than one more than the last number this till issued for the kind at the signed-in site: those
// are kept in the store folder (DocNumberLedger), beside the boxes that sign-out empties, so a
// site's first sale is number 1 and its numbers go on after a sign-out or a store switch.
QString generateDocNumber(HelperContext context, const QString& kind);

// The characters other tills put in their numbers at the site, read from their sales here (the
// site's sales come down at sign-in, without the device they were made on): the one before the
// running number of every sale, account payment and petty cash not made on `tillGuid`.
QSet<QString> otherTillsCharacters(const QString& siteGuid, const QString& tillGuid);

// Reads behind the screens, a slice per turn, what the till's first sale at the signed-in site
// asks of the basket box (the characters of the other tills' sales), while the till has no
// character there: that sale then reads none of a year of baskets. Never fails.
void prepareTillCharacterBehind();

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
    // As issue(), with the till's character at the site (tillCharacter()) in `character`.
    qint64 issue(const QString& kind, const QString& siteGuid, qint64 counted, const QString& tillGuid,
        const std::function<QSet<QString>()>& taken, QString* character);

    // This till's character at the site, kept once given: the character the till's own guid
    // points at among tillCharacters(), or the next one that no other till's sale in `taken`
    // carries. "W", the letter every till once had, is never given, so no new number meets an
    // older one.
    // `taken` is asked only while the till has none there.
    QString tillCharacter(
        const QString& siteGuid, const QString& tillGuid, const std::function<QSet<QString>()>& taken);
    // Gives the till the character at the site, as a till moved from elsewhere keeps its own.
    bool keepTillCharacter(const QString& siteGuid, const QString& character);
    // Whether the till has its character at the site already.
    bool hasTillCharacter(const QString& siteGuid) const;
    static QString tillCharacters();

private:
    struct Entries;
    Entries entries() const;
    static qint64 nextIn(Entries& ledger, const QString& kind, const QString& siteGuid, qint64 counted);
    static QString characterIn(
        Entries& ledger, const QString& siteGuid, const QString& tillGuid, const std::function<QSet<QString>()>& taken);
    bool keep(const Entries& entries);

    QString m_folder;
    Store* m_store = nullptr;
};
