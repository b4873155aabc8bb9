#pragma once

#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/community.h"
#include "resources/utils/backend/form_encoding.h"

#include <QString>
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

// The customers and suppliers of the company ("communityBox"), and their write-through to
// "/communities".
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

private:
    QCoro::Task<void> send(std::shared_ptr<Community> community, FormFields form, bool insert);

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
};

// Customer lists: type "0" or "2" and not deleted.
bool isListedCustomer(const Community& community);
