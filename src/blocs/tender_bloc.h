#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/tender.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The payments of baskets: the tender of each payment, the "Change" tender, their write-through
// to "/tenders" and the writers of downloaded tenders.
class TenderBloc : public Bloc
{
    Q_OBJECT

public:
    explicit TenderBloc(QObject* parent = nullptr);
    ~TenderBloc() override;

    Box* tenderBox() const { return m_tenders.box(); }
    // The tenders of each of a few baskets, without waiting for the lookup of a year's tenders.
    QHash<QString, std::vector<std::shared_ptr<Tender>>> tendersOfBaskets(const QSet<QString>& basketGuids) const
    {
        return m_tenders.groups(0, basketGuids);
    }
    std::vector<std::shared_ptr<Tender>> tendersOf(const QString& basketGuid) const;
    // The card tenders of an approval (and their reversals), whatever basket they stand on.
    std::vector<std::shared_ptr<Tender>> tendersWithRrn(const QString& rrn) const;
    // Makes the tenders-by-basket lookup a slice per event-loop turn behind the screens, so that a
    // year's tenders cost the first payment or the start-up's settlement nothing.
    // The tenders-by-basket lookup waits while a sign-in is on its way to the till: the settlement
    // and the clean-up there ask it for a few baskets, which a scan of the stored bytes answers.
    void seedLookupsBehind()
    {
        m_tenders.seedBehind(0, std::chrono::milliseconds(8), SeedTurns::notOnTheWayToTheTill);
        m_tenders.seedBehind(1);
    }
    // True once the tenders-by-basket lookup is made (not while it is still made behind the screens).
    bool tenderLookupIsMade() const { return m_tenders.isSeeded(0); }
    bool tenderLookupIsBeingMade() const { return m_tenders.isSeedingBehind(0); }
    // The same for the tenders-by-RRN lookup.
    bool rrnLookupIsMade() const { return m_tenders.isSeeded(1); }
    bool rrnLookupIsBeingMade() const { return m_tenders.isSeedingBehind(1); }
    // The tenders of the basket that stand for money: a void one (`deletedAt` set) is only the
    // record of what the card terminal did, and counts for nothing.
    std::vector<std::shared_ptr<Tender>> standingTendersOf(const QString& basketGuid) const;

    QCoro::Task<std::shared_ptr<Tender>> createAndRetrieveTender(
        QString basketGuid, QString tenderTypeGuid, int category, QString title, double amount);
    QCoro::Task<std::shared_ptr<Tender>> createAndRetrieveChangeTender(QString basketGuid, double change);

    static FormFields tenderForm(const Tender& tender);
    QCoro::Task<void> insertTenderConveyan(std::shared_ptr<Tender> tender);
    QCoro::Task<void> updateTenderConveyan(std::shared_ptr<Tender> tender);
    // The DELETE of a tender; one marked removed leaves the box once the backend confirmed it (or
    // never had it).
    QCoro::Task<void> deleteTenderConveyan(std::shared_ptr<Tender> tender);
    // Takes a plain tender out of its payment for good: kept in the box, marked removed, so that
    // its DELETE is owed across a restart and sent by the upload pass until the backend confirms
    // it. A removed tender counts for nothing anywhere.
    void markRemoved(const std::shared_ptr<Tender>& tender);
    // A removal that the backend still has to confirm (a void card tender is a record, not one).
    static bool owesRemoval(const Tender& tender);
    QCoro::Task<void> updateTenderSync(std::shared_ptr<Tender> tender);

    QCoro::Task<void> createTenderFromDB(std::shared_ptr<Tender> tender);
    QCoro::Task<void> updateTenderFromDB(std::shared_ptr<Tender> tender, std::optional<double> amount,
        std::optional<QString> category, std::optional<qint64> checked, std::optional<QString> tenderTypeGuid,
        std::optional<QString> title);

private:
    std::shared_ptr<Tender> newTender(const QString& basketGuid) const;
    void store(const std::shared_ptr<Tender>& tender);
    // One write of a tender, a POST or a PATCH, once no other write of it is out.
    QCoro::Task<void> send(WriteVerb verb, std::shared_ptr<Tender> tender);

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Tender> m_tenders; // basketGuid
    Box* m_tenderTypeBox;
    Box* m_siteBox;
};
