#pragma once

#include "backend/form_encoding.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/community.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class Community;
class PerformanceHttpClient;

// What the customer editors hand to updateCustomer. The balance is not among them: it moves only
// through account sales and account payments, never from an editor's text.
struct CustomerValues
{
    QString fname;
    QString sname;
    QString email;
    QString number;
    double creditLimit = 0.0;
    QString address1;
    QString address2;
    QString address3;
    QString city;
    QString states;
    QString zip;
    QString countryCode;
    QString taxReference;
    QString live;
    QString type;
};

// What moves a customer's account balance on this till, each booked with the basket that records it.
enum class BalanceChange {
    sale, // a sale or refund on account: the basket completed (status 3, or 4 once voided since)
    void_, // a sale on account voided (status 4)
    payment, // an account payment (status 5)
};

// The customers and suppliers of the company ("communityBox"), and their write-through to
// "/communities".
//
// A customer's balance belongs to the backend: every till adds its own sales and payments on
// account to it. This till never writes its copy of the balance over the backend's; what it adds
// is owed, as a change in cents, in owedBalanceFile() beside the boxes, until the backend took it.
// The balance shown is the backend's (as last read) plus what is owed.
class CommunityBloc : public Bloc
{
    Q_OBJECT

public:
    explicit CommunityBloc(QObject* parent = nullptr);
    ~CommunityBloc() override;

    Box* communityBox() const { return m_communityBox; }
    Box* companyBox() const { return m_companyBox; }

    // Customers with and without an account that are not deleted, by name in character-code order
    // (a missing name as the empty text).
    std::vector<std::shared_ptr<Community>> customers() const;
    // The customers whose name, first name, surname, e-mail or number contains the text, ignoring
    // case, in the order of customers(); an empty text gives them all. The same answer as the shared
    // customer filter, from an index kept in step with the box, so a search of a large box stays
    // within a frame.
    std::vector<std::shared_ptr<Community>> filterCustomers(const QString& text) const;
    // Builds the search index now (a search field's first keystroke), so that the search itself,
    // a debounce later, only matches.
    void prepareSearch() const { haystacks(); }
    // Builds the customers' records behind the screens, a slice per event-loop turn, then sorts
    // them: the first list made of them (the settings' customers) then builds nothing in its turn.
    // A list asked for before it ends builds the rest itself.
    QCoro::Task<void> prepareCustomers();
    std::shared_ptr<Community> communityByGuid(const QString& guid) const;

    // A blank customer of the current company, added to the box. Fails (after logging) when no
    // company is signed in.
    QCoro::Task<std::shared_ptr<Community>> createAndRetreiveCustomer();
    // The editors' save: copies the values, stamps `updatedAt`, saves, notifies. `name`,
    // `dailyLimit`, the balance and the sync flags are the editors' (or the payments') own.
    QCoro::Task<void> updateCustomer(std::shared_ptr<Community> customer, CustomerValues values);
    // An abandoned new customer: takes it out of the box when the backend never had it.
    QCoro::Task<void> discardCustomer(std::shared_ptr<Community> customer);
    QCoro::Task<void> createCommunity(std::shared_ptr<Community> community);
    QCoro::Task<void> updateCommunityOnboarding(int index, std::shared_ptr<Community> community);
    // Writes a stored supplier back under its own key (never by its position in the box), notifies
    // and logs "community_updated". A record in no box is left alone.
    QCoro::Task<void> updateSupplier(std::shared_ptr<Community> supplier);
    // Applies a downloaded version: its name and the 29 contact, address and account fields.
    QCoro::Task<void> updateCommunityFromDB(std::shared_ptr<Community> local, const Community& downloaded);
    // A download's version of a customer whose own change is still to be sent: only its balance,
    // the backend's with what this till owes on top. The change itself stays to be sent.
    QCoro::Task<void> updateKeptBalance(std::shared_ptr<Community> local, const Community& downloaded);
    QCoro::Task<void> updateCommunityImage(std::shared_ptr<Community> community, QString url);
    QCoro::Task<void> updateCommunitySync(std::shared_ptr<Community> community);

    static FormFields customerForm(const Community& customer);
    static FormFields supplierForm(const Community& supplier);

    // Write-through of "/communities". A request that gets no answer fails the task; a rejected
    // status leaves the record as it was.
    QCoro::Task<void> createCustomerConveyan(std::shared_ptr<Community> customer);
    QCoro::Task<void> updateCustomerConveyan(std::shared_ptr<Community> customer);
    QCoro::Task<void> createSupplierConveyan(std::shared_ptr<Community> supplier);
    QCoro::Task<void> updateSupplierConveyan(std::shared_ptr<Community> supplier);
    // True when the backend answered 200.
    QCoro::Task<bool> deleteCommunityConveyan(std::shared_ptr<Community> community);
    // The upload pass's DELETE of a community deleted here that the backend has not confirmed: once
    // it has (200, or 404 for one it no longer or never held), nothing more is owed.
    QCoro::Task<void> sendOwedDelete(std::shared_ptr<Community> community);

    // A change of the customer's balance by this till, in two steps around the basket that records
    // it. The promise goes to the disk before the basket is stored; keeping it (once the basket is
    // stored) makes it owed and moves the balance shown, in that order on the disk, so that a till
    // stopped anywhere neither loses the change nor counts it twice: a promise a stopped run left
    // is kept or dropped by its basket's status when the upload pass settles it.
    void promiseBalanceChange(const Community& customer, qint64 cents, const QString& basketGuid, BalanceChange change);
    void keepBalancePromise(std::shared_ptr<Community> customer, const QString& basketGuid, BalanceChange change);
    void withdrawBalancePromise(const QString& basketGuid, BalanceChange change);
    // A flow that stopped between its promise and its end: the upload pass tells by the basket.
    void leaveBalancePromise(const QString& basketGuid, BalanceChange change);
    // The promises of a run that stopped (and those left), kept or dropped by their baskets.
    QCoro::Task<void> settleBalancePromises();
    // What this till still owes the backend of the customer's balance, in cents (a change sent
    // whose answer never came included).
    qint64 owedBalanceOf(const QString& customerGuid) const;
    // The customers that owe a change of their balance (or whose last write of it is in doubt).
    QStringList customersOwingBalance() const;
    static QString owedBalanceFile() { return QStringLiteral("balance_owed.json"); }
    // Sends what the customer owes, with its fields: the backend's balance read just before, plus
    // the change owed, as the "current_balance" of the PATCH. The PATCH is in doubt on the disk
    // before it leaves, until its answer is kept. One whose answer never came is left alone for
    // two request timeouts (the backend may still apply it), then settled by the balance read
    // before the next one: the posted balance means it landed, the one it started from that it
    // did not. Any other balance proves neither: the change stays owed, nothing more is sent for
    // the customer, and it waits "to check" (balanceChecks) until a person settles it. The window
    // between the read and the PATCH stays: another till's write that lands in it is written over.
    QCoro::Task<void> sendOwedBalance(std::shared_ptr<Community> customer);

    // A balance no read could settle, or one whose owed file was lost (what it owes is not known).
    struct BalanceCheck
    {
        QString customerGuid;
        QString name;
        qint64 base = 0; // cents: the backend's balance the PATCH started from
        qint64 posted = 0;
        std::optional<qint64> backendNow; // none when the owed file was lost
        qint64 owed = 0; // the change the PATCH carried
        bool fileLost = false;
    };
    QList<BalanceCheck> balanceChecks() const;
    // A person's answer: the PATCH had landed, or it had not (its change is then sent again). For
    // a lost file, "landed" takes the backend's balance as it stands, else the till's is sent.
    void settleBalanceCheck(const QString& customerGuid, bool landed);
    // The copy of an owed file that could not be read, kept beside it; empty when none.
    QString keptAsideBalanceFile() const { return m_keptAside; }
    // The clock the balances' doubts and holds are timed by, in milliseconds since the epoch (UTC);
    // the system's when none is set, so that a test may stand the till where a hold is over.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    qint64 nowMs() const;
    // What a customer owes, and a PATCH of it whose answer never came: the balance it carried, the
    // backend's balance it started from and the owed part in it.
    struct OwedBalance
    {
        qint64 cents = 0;
        std::optional<qint64> doubtBalance;
        qint64 doubtBase = 0;
        qint64 doubtCents = 0;
        // The balance the record is being saved at with a change just owed: present only between
        // the two writes, so that a start after a crash there completes the record.
        std::optional<qint64> savingBalance;
        // The owed part a POST of the customer carried (its whole balance): taken off once the
        // record is stored as held by the backend.
        std::optional<qint64> insertCents;
        // Not to be settled by a read before this moment (UTC ms): the backend may still apply it.
        qint64 doubtUntil = 0;
        // Changes the backend took (answered, or proved by a read): another till's PATCH sent
        // before them and applied late would write over them, and that till's own read would find
        // its figure. Held until such a write can no longer land (guardUntil, UTC ms): a read of
        // any other balance than guardBalance then is to check, with guardBase and guardCents.
        std::optional<qint64> guardBalance;
        qint64 guardBase = 0;
        qint64 guardCents = 0;
        qint64 guardUntil = 0;
        // The backend's balance a read found that proves neither outcome.
        std::optional<qint64> checkNow;
        // The owed file was lost: what the customer owes is not known.
        bool fileLost = false;
        // A person chose to send the till's balance as it stands (its owed file was lost).
        bool sendWhole = false;
        bool flagged() const { return checkNow || fileLost; }
        bool isEmpty() const
        {
            return cents == 0 && !doubtBalance && !savingBalance && !insertCents && !flagged() && !sendWhole
                && !guardBalance;
        }
    };
    struct BalancePromise
    {
        QString customer;
        qint64 cents = 0;
        QList<qint64> statuses; // the basket's statuses that show the change happened
    };
    static QString promiseKey(const QString& basketGuid, BalanceChange change);
    OwedBalance owedEntry(const QString& customerGuid) const;
    // Stored at once; an entry that owes nothing and doubts nothing goes.
    void keepOwed(const QString& customerGuid, const OwedBalance& owed);
    void saveOwedBalances() const;
    void loadOwedBalances();
    // The balance a download shows: the backend's plus what is owed; none while a write of it is
    // out or in doubt (the backend's figure may hold the change already).
    std::optional<double> shownBalance(const QString& customerGuid, const std::optional<double>& backend) const;

    // True when the backend took the write.
    QCoro::Task<bool> send(std::shared_ptr<Community> community, FormFields form, bool insert);
    QCoro::Task<void> insertCustomer(std::shared_ptr<Community> customer);

    // The listed customers in order, then (on the first search) their searched fields.
    const std::vector<std::shared_ptr<Community>>& sortedCustomers() const;
    const std::vector<QString>& haystacks() const;

    std::unique_ptr<PerformanceHttpClient> m_client;
    mutable std::vector<std::shared_ptr<Community>> m_sorted;
    mutable std::vector<QString> m_haystacks; // lower case, one field per line
    mutable bool m_indexDirty = true;
    mutable bool m_haystacksDirty = true;
    Box* m_communityBox = nullptr;
    Box* m_companyBox = nullptr;
    IndexedBox<Community> m_byGuid; // guid
    QHash<QString, OwedBalance> m_owed; // customer guid
    QHash<QString, BalancePromise> m_promised; // promiseKey
    // Promises read from the disk: a run that stopped left them, and no flow of this one keeps them.
    QSet<QString> m_inheritedPromises;
    // Customers whose balance is being sent: one write of a customer at a time.
    QSet<QString> m_sendingBalance;
    QString m_keptAside;
    std::function<qint64()> m_clock;
};

// Customer lists: type "0" or "2" and not deleted.
bool isListedCustomer(const Community& community);
