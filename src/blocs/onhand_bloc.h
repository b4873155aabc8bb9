#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/onhand.h"

#include <QHash>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The stock on hand of the signed-in site: one record per product in "onhandBox", holding the
// quantity and the product's cost and selling price there. The backend owns these figures; the
// downloads bring them back through the two writers below, neither of which notifies.
class Basket;
class Product;
class StockTakeLine;

class OnhandBloc : public Bloc
{
    Q_OBJECT

public:
    explicit OnhandBloc(QObject* parent = nullptr);

    Box* onhandBox() const { return m_onhand.box(); }
    // The product's record at the site, the first in box order. A record kept unsent from another
    // site (sign-out keeps those) is never the current site's.
    std::shared_ptr<Onhand> onhandOf(const QString& siteGuid, const QString& productGuid) const;

    // The one figure of a product's stock on hand that every screen shows: the signed-in site's
    // record; a product the backend does not have yet, and no record holds, shows the opening
    // quantity typed for it; else 0.
    // The record's level less this till's own sales it may not hold yet: a sale not sent (the
    // backend has not moved by it), or one sent since the backend's level was last read here. A
    // sale follows the figure from the moment it is completed.
    double quantityShown(const Product& product) const;
    // What this till's own sales take from the product's level here and the level does not show.
    double ownSalesNotInLevel(const QString& siteGuid, const QString& productGuid) const;
    // The backend's levels just read into the records: the sales it had taken by then are in them.
    void levelsRead(const std::vector<std::shared_ptr<Onhand>>& read);

    // A new product's opening quantity becomes its stock on hand at the signed-in site, once: a
    // record kept as a movement (the backend's own figure, should sales have reached it first,
    // is added before the post), then posted; the upload pass posts it when the backend was out
    // of reach. Nothing when the site already holds a record of the product or it keeps no stock.
    QCoro::Task<void> recordOpeningStock(std::shared_ptr<Product> product);
    static bool keepsStock(const Product& product);

    QCoro::Task<void> createOnhand(std::shared_ptr<Onhand> onhand);
    // The six downloaded figures; dates and sync flags stay as stored.
    QCoro::Task<void> updateOnhandFromDB(std::shared_ptr<Onhand> onhand, std::optional<qint64> checked,
        std::optional<double> cost, std::optional<double> onhandQty, std::optional<QString> productGuid,
        std::optional<double> sell, std::optional<QString> sguid);

    // A change made on this till (a void's items back, a new product's opening quantity): the
    // level shown moves at once and the change is owed to the backend. A record whose own level
    // is still to be posted takes it into that level instead. Kept on the till only, in the store
    // folder beside the boxes (owedStockFile), never in the record, whose fields are the backend's.
    //
    // The record is saved here, after the change is kept: a till stopped between the two raises
    // the record at its next start, so the change is neither lost nor counted twice. A change
    // that completes a sale's promised return (promiseReturn) takes it off the promise in the
    // same write.
    void owe(const std::shared_ptr<Onhand>& onhand, double qty, const QString& ofSale = {});
    // What the record owes the backend; nothing once it is sent. A record kept by an earlier
    // version as a returned movement alone (never sent, `createdAt` empty) owes its quantity.
    double owedOf(const Onhand& onhand) const;
    static QString owedStockFile() { return QStringLiteral("stock_owed.json"); }
    // A void that gives its items back promises them, by site and product key, before the void
    // itself is stored: a till stopped anywhere between the void and the return finds the
    // promise at its next start and keeps it once the sale is voided (or drops it when the sale
    // still stands). Kept in owedStockFile with what is owed; raises when the file cannot be
    // written, and then nothing is promised.
    void promiseReturn(const QString& saleGuid, const QHash<QString, double>& qtyBySiteProduct);
    void withdrawReturn(const QString& saleGuid);
    // The promises still to keep, by sale guid: site and product key -> quantity.
    const QHash<QString, QHash<QString, double>>& returnsDue() const { return m_due; }
    // Whether the record holds only owed movements, no level the backend gave.
    static bool holdsMovementOnly(const Onhand& onhand) { return !onhand.createdAt.isValid(); }
    // The backend's levels of the site's products where the till holds none: beneath a record
    // that holds movements alone (it then holds a level plus what is owed), or as a new record
    // where the till holds nothing. One read, and none when every product has its level here;
    // nothing changes when the backend cannot be read.
    QCoro::Task<void> takeBackendLevels(QString siteGuid, QStringList productGuids);

    // POST "/onhand" with an absolute quantity. A record that owes a change sends the backend's
    // own level (read just before) plus the change, so that sales, receipts and counts that
    // reached the backend meanwhile stand; the answer takes off only the change it carried. Such
    // a post is in doubt on the disk before it leaves, until its answer is kept. One whose answer
    // never came (or a till stopped meanwhile) is left alone for two request timeouts, as the
    // backend may still apply it, and then settled by the level read before the next one: the
    // posted level means it landed, the level it started from that it did not. Any other level
    // proves neither: the change stays owed, nothing more is posted for the product, and it waits
    // "to check" (toCheck) until a person settles it (settleCheck). A change the backend took (its
    // answer, or a read that proves it) is held for two request timeouts, as another till's post
    // sent before it may still land over it: each upload pass reads the level again, and one
    // other than the level taken (moved by this till's sales marked sent since) is to check; a
    // read that this till's own sales going out may explain judges and posts nothing. Nor is the
    // level read while a sale of the product whose answer was lost may or may not be in it, nor
    // posted on when one of its sales went out or was answered during the read, nor while a line of
    // this till's sales or voids of the product has not reached the backend. A record with a
    // level of its own to post (never a change) sends that level.
    static FormFields onhandForm(const Onhand& onhand);
    QCoro::Task<void> updateOnhandConveyan(std::shared_ptr<Onhand> onhand);

    // A stock take counted the product while a change of it was owed (a void's items back): the
    // count holds that change, and the backend takes the count by the line's difference from the
    // level holding it, or as the level itself. Nothing of the change is posted until the take's
    // line is taken; then the level read back tells: at the count, the count holds the change; at
    // the count less the change, the change is still owed and goes up on it; any other level
    // waits "to check". Stored with what is owed, before the record takes the count.
    void countedWhileOwed(const std::shared_ptr<Onhand>& onhand, double count, const QString& lineGuid);
    // The backend's levels of the counted products read just before the take goes, once no post of
    // owed stock is out: what the count makes of each level holding an owed change under a move by
    // the line's difference, so that a move the till had not seen (another till's sale) is told from
    // the count's own. A post answered after the count was made landed before the line: its
    // change is in the count. A product whose post's answer was lost takes nothing from the read.
    QCoro::Task<void> levelsBeforeCount(QString siteGuid, std::vector<std::shared_ptr<StockTakeLine>> counted);
    // The records whose count of a take is taken and still to be read back.
    std::vector<std::shared_ptr<Onhand>> countsToReadBack() const;
    // The records sent whose level the backend took is held: read again by each upload pass until
    // the hold is over, as another till's post sent before it may still land over it.
    std::vector<std::shared_ptr<Onhand>> levelsToReadBack() const;
    // The clock the holds and doubts are timed by, in milliseconds since the epoch (UTC); the
    // system's when none is set. The hold that ends first is timed again by it, so that a test
    // may stand the till where a long hold is over without waiting it out.
    void setClock(std::function<qint64()> clock);

    // The owed changes no read could settle: a post whose answer was lost found the backend at a
    // level that is neither the one posted nor the one it started from, or the owed file could
    // not be read and the record's unsent change may be anything. Nothing of them is posted.
    struct Check
    {
        QString key; // siteProductKey
        QString productGuid;
        double base = 0; // the backend's level the post started from
        double posted = 0;
        std::optional<double> backendNow; // none when the owed file was lost
        double owed = 0; // the change the post carried
        bool fileLost = false;
    };
    QList<Check> toCheck() const;
    // A person's answer to a check: the post had landed at the backend, or it had not. A check of
    // a lost file is answered by "landed" when the backend's level stands (nothing owed), else the
    // record's level is posted as it is.
    void settleCheck(const QString& key, bool landed);
    // The copy of an owed file that could not be read, kept beside it; empty when none.
    QString keptAsideFile() const { return m_keptAside; }

    // The key downloads and lookups match records by: the site's guid ("0000" when missing) and the
    // product's.
    static QString siteProductKey(const Onhand& onhand);
    static QString siteProductKey(const QString& siteGuid, const QString& productGuid);

private:
    // What a record owes, and a post of it whose answer never came: the level it carried, the
    // backend's level it started from and the owed part in it, so that the next try can tell
    // whether it landed.
    struct Owed
    {
        double qty = 0;
        std::optional<double> doubtLevel;
        std::optional<double> doubtBase;
        double doubtQty = 0;
        // The level the record is being saved at with a change just owed: present only between
        // the two writes, so that a start after a crash there completes the record.
        std::optional<double> savingLevel;
        // Not to be settled by a read before this moment (UTC ms): the backend may still apply it.
        qint64 doubtUntil = 0;
        // Changes the backend took (answered, or proved by a read): another till's post sent
        // before them and applied late would write over them, and that till's own read would find
        // its level. Held until such a post can no longer land (guardUntil, UTC ms): a read of any
        // other level than guardLevel (moved by each sale of this till marked sent since) is then
        // to check, with guardBase and guardQty.
        std::optional<double> guardLevel;
        double guardBase = 0;
        double guardQty = 0;
        qint64 guardUntil = 0;
        // The backend's level a read found that proves neither outcome.
        std::optional<double> checkNow;
        // The owed file was lost: what the record owes is not known.
        bool fileLost = false;
        // A take's count of the product (countedWhileOwed): the level counted, the part of qty it
        // holds, and the take's line that carries it.
        std::optional<double> countLevel;
        double countHolds = 0;
        // The level the count leaves under a move by its difference, from the backend's level read
        // before the take went; unread, the count less what it holds.
        std::optional<double> countDiffLevel;
        QString countLine;
        bool flagged() const { return checkNow || fileLost; }
        bool owesNothing() const
        {
            return std::abs(qty) < 1e-6 && !doubtLevel && !savingLevel && !flagged() && !countLevel && !guardLevel;
        }
        bool operator==(const Owed&) const = default;
    };
    // The record's writes on the disk, the till turning meanwhile (the sync raises as Box::flush
    // does). False when the post is to stop here: the service or its store went, or the product's
    // owed entry or record changed while the disk took it (a sale of it), so that the next pass
    // starts again from what is stored.
    QCoro::Task<bool> recordStored(std::shared_ptr<Onhand> onhand);
    static Owed heldOnly(const Owed& owed);
    static void endHold(Owed& owed);
    // Holds the change the backend just took at the level it held when read; soldBefore is
    // m_soldSent of the product then, so that this till's sales marked sent since move the level.
    void holdTaken(Owed& owed, double level, double base, double qty, const QString& key, double soldBefore) const;
    // This till's unsent sales of the product at the site: what they would take from its level, and
    // whether the backend may hold one of them already (sent, its answer lost, or not kept as the
    // sale changed while it was out).
    struct UnsentSales
    {
        double qty = 0;
        bool inDoubt = false;
    };
    UnsentSales unsentSalesOf(const QString& siteGuid, const QString& productGuid) const;
    // Whether a write of this till's other than the posts of owed stock is out.
    bool ownWritesOut() const;
    // Whether a sale or void of this till at the site holds a line of the product that the backend
    // has not taken yet (still to go, or in doubt after a lost answer).
    static QCoro::Task<bool> ownLinesUnsent(QString siteGuid, QString productGuid);
    // Each hold is read once more as it ends, without waiting for an upload pass: a later read
    // would take every other till's move since for a post over it.
    void armHoldRead();
    void readEndedHolds();
    QCoro::Task<void> sendOwed(std::shared_ptr<Onhand> onhand);
    // Whether the backend has taken the take's line of the count (a line no longer held counts).
    static bool countLineTaken(const Owed& owed);
    Owed owedEntry(const Onhand& onhand) const;
    // Stored at once (a crash keeps it); an entry that owes nothing and doubts nothing goes.
    void keepOwed(const Onhand& onhand, const Owed& owed);
    void saveOwed() const;
    void saveOwedOrLog() const;
    void loadOwed();

    // This till's completed sales, followed as the basket box is written.
    struct OwnSale
    {
        std::shared_ptr<Basket> sale;
        QString site;
        QHash<QString, double> qtyByProduct; // what the sale takes, by product
        bool sentCounted = false; // in m_soldSent
        // Changed while a write of it was out: that write's answer marks nothing of the version
        // changed, and the backend may have taken the sale's stock with it before the sale is ever
        // marked sent.
        bool takenUnmarked = false;
    };
    void followSales(const QList<BoxKey>& keys);
    void followSale(const std::shared_ptr<Basket>& basket);
    // A followed sale just marked sent moves the levels held by what it took; true when one moved.
    bool countSent(OwnSale& own);

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Onhand> m_onhand; // siteProductKey
    QHash<QString, OwnSale> m_ownSales; // sale guid
    // Whether the sales an earlier run left unsent are followed: every reader of the sales
    // followed, and of what they moved, asks followUnsentNow first.
    mutable bool m_unsentFollowed = false;
    QCoro::Task<void> followUnsentBehind();
    void followUnsentNow() const;
    // What this run's sales marked sent have taken, by siteProductKey; it only grows.
    QHash<QString, double> m_soldSent;
    QHash<QString, Owed> m_owed; // siteProductKey
    QHash<QString, QHash<QString, double>> m_due; // sale guid -> siteProductKey -> qty
    QString m_keptAside;
    // Posts of this service's records out now: the other writes of the till are the rest.
    int m_postsOut = 0;
    QTimer m_holdRead;
    std::function<qint64()> m_clock;
    qint64 now() const;
    // Holds that ended by then have had their read at the end.
    qint64 m_holdsReadUntil = 0;
};
