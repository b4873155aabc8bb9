#include "blocs/tender_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/write_through.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "models/site.h"
#include "models/tender_type.h"
#include "models/tender_type_enum.h"
#include "platform/analytics.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

// Tenders whose write is out, per service: the next write of one waits for its answer. A service
// that goes takes its own with it.
QHash<const TenderBloc*, QSet<QString>>& inFlightByBloc()
{
    static QHash<const TenderBloc*, QSet<QString>> guids;
    return guids;
}

} // namespace

TenderBloc::TenderBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    // Named by its stored field: a year's tenders are indexed without building them.
    , m_tenders(bindBox(QStringLiteral("tenderBox")),
          std::vector<IndexedBox<Tender>::Lookup> {{"basketGuid", [](const Tender& t) { return t.basketGuid; }},
              {"rrn", [](const Tender& t) { return t.rrn; }}})
    , m_tenderTypeBox(bindBox(QStringLiteral("tenderTypeBox")))
    , m_siteBox(bindBox(QStringLiteral("siteBox")))
{
    // Opened with the others at start-up; the service reads baskets through BasketBloc.
    bindBox(QStringLiteral("basketBox"));
}

TenderBloc::~TenderBloc()
{
    inFlightByBloc().remove(this);
}

std::vector<std::shared_ptr<Tender>> TenderBloc::tendersOf(const QString& basketGuid) const
{
    return m_tenders.group(0, basketGuid);
}

std::vector<std::shared_ptr<Tender>> TenderBloc::tendersWithRrn(const QString& rrn) const
{
    if (rrn.isEmpty())
        return {};
    return m_tenders.group(1, rrn);
}

std::vector<std::shared_ptr<Tender>> TenderBloc::standingTendersOf(const QString& basketGuid) const
{
    auto tenders = tendersOf(basketGuid);
    std::erase_if(tenders, [](const auto& tender) { return tender->deletedAt.isValid(); });
    return tenders;
}

std::shared_ptr<Tender> TenderBloc::newTender(const QString& basketGuid) const
{
    const auto site = firstSignedIn<Site>(*m_siteBox);
    if (!site)
        throw NoCurrentRecord("No signed-in site.");
    return std::make_shared<Tender>(TenderFields {.id = randomLocalId(),
        .guid = newGuid(),
        .sguid = guidOr0000(site->guid),
        .basketGuid = basketGuid,
        .checked = 0,
        .updatedAt = QDateTime::currentDateTime()});
}

void TenderBloc::store(const std::shared_ptr<Tender>& tender)
{
    m_tenders.add(tender);
    notify();
    AnalyticsService::logEvent(QStringLiteral("tender_created"));
}

QCoro::Task<std::shared_ptr<Tender>> TenderBloc::createAndRetrieveTender(
    QString basketGuid, QString tenderTypeGuid, int category, QString title, double amount)
{
    try {
        auto tender = newTender(basketGuid);
        tender->tenderTypeGuid = tenderTypeGuid;
        tender->category = QString::number(category);
        tender->title = title;
        tender->amount = amount;
        store(tender);
        co_return tender;
    } catch (...) {
        qCDebug(lcBlocs).noquote() << QStringLiteral("Error creating tender");
        throw;
    }
}

QCoro::Task<std::shared_ptr<Tender>> TenderBloc::createAndRetrieveChangeTender(QString basketGuid, double change)
{
    std::shared_ptr<TenderType> cash;
    for (const auto& type : m_tenderTypeBox->valuesAs<TenderType>()) {
        if (type->category.value_or(TenderTypeEnumExtension::value(TenderTypeEnum::cash))
            == TenderTypeEnumExtension::value(TenderTypeEnum::cash)) {
            cash = type;
            break;
        }
    }
    if (!cash || !cash->guid)
        throw std::runtime_error("Cash tender type not found");
    try {
        auto tender = newTender(basketGuid);
        tender->tenderTypeGuid = cash->guid;
        tender->category = QString::number(cash->category.value_or(0));
        tender->title = QStringLiteral("Change");
        tender->amount = -change;
        store(tender);
        co_return tender;
    } catch (...) {
        qCDebug(lcBlocs).noquote() << QStringLiteral("Error creating tender");
        throw;
    }
}

FormFields TenderBloc::tenderForm(const Tender& t)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), t.guid);
    form.addOrNull(QStringLiteral("sguid"), t.sguid);
    form.addOrNull(QStringLiteral("basket_guid"), t.basketGuid);
    form.addOrNull(QStringLiteral("tender_type_id"), t.tenderTypeGuid);
    form.addOrNull(QStringLiteral("category"), t.category);
    form.addOrNull(QStringLiteral("title"), t.title);
    form.addOrNull(QStringLiteral("amount"), t.amount ? std::optional<QString>(formValue(*t.amount)) : std::nullopt);
    form.addOrNull(QStringLiteral("checked"), t.checked ? std::optional<QString>(formValue(*t.checked)) : std::nullopt);
    // A void card tender reaches the backend as void.
    if (t.deletedAt.isValid())
        form.add(QStringLiteral("deleted_at"), formValue(t.deletedAt));
    return form;
}

QCoro::Task<void> TenderBloc::send(WriteVerb asked, std::shared_ptr<Tender> tender)
{
    const OwnerGuard alive(this);
    QPointer<TenderBloc> self(this);
    const QString guid = tender->guid.value_or(QString());
    // One write of a tender at a time (the payment's queue and the upload pass both send them);
    // each looks at the record again when its turn comes.
    while (!guid.isEmpty() && inFlightByBloc().value(this).contains(guid)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!alive || !self)
            co_return;
    }
    // This version is at the backend already; a removed one goes as its DELETE.
    if (tender->isUploaded || owesRemoval(*tender))
        co_return;
    // The verb asked for, unless the record says otherwise by the time its turn comes: a tender
    // the backend has is updated, never inserted again; one it never had is inserted, a void one
    // as void.
    Q_ASSERT(asked != WriteVerb::delete_);
    WriteVerb verb = asked;
    if (verb == WriteVerb::post && tender->createdAt.isValid())
        verb = WriteVerb::patch;
    else if (verb == WriteVerb::patch && !tender->createdAt.isValid())
        verb = WriteVerb::post;
    const FormFields form = tenderForm(*tender);
    if (!guid.isEmpty())
        inFlightByBloc()[this].insert(guid);
    const WriteResult result = co_await writeThrough(*m_client, verb, QStringLiteral("/tenders"), form);
    if (!alive || !self)
        co_return;
    inFlightByBloc()[this].remove(guid);
    if (result.succeeded) {
        // The answer marks only the version it sent: a tender voided meanwhile is known to the
        // backend now, and its void still waits to be sent.
        if (tenderForm(*tender).pairs() == form.pairs()) {
            co_await updateTenderSync(tender);
            co_return;
        }
        try {
            if (!tender->createdAt.isValid())
                tender->createdAt = QDateTime::currentDateTime();
            if (tender->isInBox())
                m_tenders.save(tender);
        } catch (...) {
            logBlocError(QStringLiteral("Error updating tender after cloud sync: "), std::current_exception());
        }
    }
    notify();
}

QCoro::Task<void> TenderBloc::insertTenderConveyan(std::shared_ptr<Tender> tender)
{
    return send(WriteVerb::post, tender);
}

QCoro::Task<void> TenderBloc::updateTenderConveyan(std::shared_ptr<Tender> tender)
{
    return send(WriteVerb::patch, tender);
}

QCoro::Task<void> TenderBloc::deleteTenderConveyan(std::shared_ptr<Tender> tender)
{
    QPointer<TenderBloc> self(this);
    FormFields form = namingForm(QStringLiteral("guid"), tender->guid);
    const WriteResult result = co_await sendDelete(QStringLiteral("/tenders"), std::move(form));
    if (!self || !owesRemoval(*tender))
        co_return;
    // Confirmed, or the backend does not hold it (never had it, or took a DELETE whose answer was
    // lost): nothing is owed any more.
    const bool gone = result.succeeded || result.statusCode == 404;
    try {
        if (gone && tender->isInBox())
            m_tenders.remove(tender);
    } catch (...) {
        logBlocError(QStringLiteral("Error removing a tender: "), std::current_exception());
    }
}

bool TenderBloc::owesRemoval(const Tender& tender)
{
    return tender.deletedAt.isValid() && tender.title != QLatin1String("PAX");
}

void TenderBloc::markRemoved(const std::shared_ptr<Tender>& tender)
{
    const QDateTime now = QDateTime::currentDateTime();
    tender->deletedAt = now;
    tender->updatedAt = now;
    tender->isUploaded = false;
    tender->isSynced = false;
    if (tender->isInBox())
        m_tenders.save(tender);
    notify();
}

QCoro::Task<void> TenderBloc::updateTenderSync(std::shared_ptr<Tender> tender)
{
    try {
        tender->isUploaded = true;
        tender->isSynced = true;
        tender->createdAt = QDateTime::currentDateTime();
        if (tender->isInBox())
            m_tenders.save(tender);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating tender after cloud sync: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> TenderBloc::createTenderFromDB(std::shared_ptr<Tender> tender)
{
    try {
        m_tenders.add(std::move(tender));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating tender from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> TenderBloc::updateTenderFromDB(std::shared_ptr<Tender> tender, std::optional<double> amount,
    std::optional<QString> category, std::optional<qint64> checked, std::optional<QString> tenderTypeGuid,
    std::optional<QString> title)
{
    try {
        tender->tenderTypeGuid = tenderTypeGuid;
        tender->category = category;
        tender->title = title;
        tender->amount = amount;
        tender->checked = checked;
        m_tenders.save(tender);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating tender from DB: "), std::current_exception());
    }
    co_return;
}
