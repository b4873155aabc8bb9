#include "blocs/community_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "backend/http_client.h"
#include "backend/http_utility.h"
#include "backend/in_flight.h"
#include "backend/write_through.h"
#include "blocs/basket_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/community.h"
#include "models/company.h"
#include "platform/analytics.h"
#include "platform/halt_point.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/local_store.h"
#include "store/owed_file.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <cstdlib>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

const QString kPath = QStringLiteral("/communities");

// A double as the form sends it: shortest text, ".0" on whole numbers; "null" when absent.
QString amountOrNull(const std::optional<double>& value)
{
    return value ? formValue(*value) : QStringLiteral("null");
}

QString textOr(const std::optional<QString>& value, const QString& fallback = QString())
{
    return value.value_or(fallback);
}

void addTexts(FormFields& form, const Community& c,
    std::initializer_list<std::pair<const char*, Maybe<QString> CommunityFields::*>> keys)
{
    for (const auto& [key, field] : keys)
        form.addOrNull(QString::fromLatin1(key), c.*field);
}

} // namespace

bool isListedCustomer(const Community& community)
{
    return (community.type == QStringLiteral("0") || community.type == QStringLiteral("2"))
        && !community.deletedAt.isValid();
}

CommunityBloc::CommunityBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_communityBox(bindBox(QStringLiteral("communityBox")))
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
    , m_byGuid(m_communityBox,
          std::vector<IndexedBox<Community>::Lookup> {{"guid", [](const Community& c) { return c.guid; }}})
{
    // Every write to the box (the service's, a download's, an editor's save) renews the index.
    connect(m_communityBox, &Box::changed, this, [this] { m_indexDirty = true; });
    loadOwedBalances();
    notify();
}

CommunityBloc::~CommunityBloc() = default;

qint64 CommunityBloc::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

const std::vector<std::shared_ptr<Community>>& CommunityBloc::sortedCustomers() const
{
    if (!m_indexDirty)
        return m_sorted;
    m_sorted.clear();
    m_sorted.reserve(std::size_t(m_communityBox->length()));
    m_communityBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* community = dynamic_cast<Community*>(record.get());
        if (community && isListedCustomer(*community))
            m_sorted.push_back(std::static_pointer_cast<Community>(record));
    });
    // Character-code order: capitals before lower case, as the backend's lists are sorted.
    static const QString none;
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const auto& a, const auto& b) {
        return QStringView(a->name ? *a->name : none).compare(QStringView(b->name ? *b->name : none)) < 0;
    });
    m_indexDirty = false;
    m_haystacksDirty = true;
    return m_sorted;
}

const std::vector<QString>& CommunityBloc::haystacks() const
{
    const std::vector<std::shared_ptr<Community>>& sorted = sortedCustomers();
    if (!m_haystacksDirty)
        return m_haystacks;
    m_haystacks.clear();
    m_haystacks.reserve(sorted.size());
    for (const auto& community : sorted) {
        const Maybe<QString>* fields[]
            = {&community->name, &community->fname, &community->sname, &community->email, &community->number};
        qsizetype length = 5;
        for (const auto* field : fields)
            length += *field ? (*field)->size() : 0;
        QString haystack;
        haystack.reserve(length);
        for (const auto* field : fields) {
            if (*field)
                haystack += **field;
            haystack += QLatin1Char('\n');
        }
        // One lower-casing of the joined text, in place.
        m_haystacks.push_back(std::move(haystack).toLower());
    }
    m_haystacksDirty = false;
    return m_haystacks;
}

QCoro::Task<void> CommunityBloc::prepareCustomers()
{
    const QPointer<CommunityBloc> self(this);
    const QPointer<Box> box(m_communityBox);
    // From the next turn on: the screen that asks has its own turn to draw first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await buildBehind(box);
    if (self)
        sortedCustomers();
}

std::vector<std::shared_ptr<Community>> CommunityBloc::customers() const
{
    return sortedCustomers();
}

std::vector<std::shared_ptr<Community>> CommunityBloc::filterCustomers(const QString& text) const
{
    if (text.isEmpty())
        return sortedCustomers();
    const QString search = text.toLower();
    std::vector<std::shared_ptr<Community>> found;
    // A line break joins the fields; a search never matches across two of them.
    if (search.contains(QLatin1Char('\n')))
        return found;
    const std::vector<QString>& texts = haystacks();
    const std::vector<std::shared_ptr<Community>>& sorted = sortedCustomers();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (texts[i].contains(search))
            found.push_back(sorted[i]);
    }
    return found;
}

std::shared_ptr<Community> CommunityBloc::communityByGuid(const QString& guid) const
{
    // A sale's page and the sales table ask for a few of a shop's thousands of customers.
    return m_byGuid.first(0, guid);
}

QCoro::Task<std::shared_ptr<Community>> CommunityBloc::createAndRetreiveCustomer()
{
    try {
        const auto company = firstSignedIn<Company>(*m_companyBox);
        if (!company)
            throw NoCurrentRecord("No company is signed in.");
        auto customer = std::make_shared<Community>(CommunityFields {.guid = newGuid(),
            .cguid = company->guid.value_or(QString()),
            .type = QStringLiteral("0"),
            .live = QStringLiteral("1"),
            .currentBalance = 0.0,
            .dailyLimit = 0.0,
            .updatedAt = QDateTime::currentDateTime()});
        m_communityBox->add(customer);
        AnalyticsService::logEvent(QStringLiteral("customer_created"));
        co_return customer;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating customer: "), std::current_exception());
        throw;
    }
}

QCoro::Task<void> CommunityBloc::updateCustomer(std::shared_ptr<Community> customer, CustomerValues values)
{
    try {
        customer->fname = values.fname;
        customer->sname = values.sname;
        customer->email = values.email;
        customer->number = values.number;
        customer->creditLimit = values.creditLimit;
        customer->address1 = values.address1;
        customer->address2 = values.address2;
        customer->address3 = values.address3;
        customer->city = values.city;
        customer->states = values.states;
        customer->zip = values.zip;
        customer->countryCode = values.countryCode;
        customer->taxReference = values.taxReference;
        customer->live = values.live;
        customer->type = values.type;
        customer->updatedAt = QDateTime::currentDateTime();
        customer->save();
        AnalyticsService::logEvent(QStringLiteral("customer_updated"));
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating customer: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::discardCustomer(std::shared_ptr<Community> customer)
{
    try {
        // Only a record the backend never had: anything else is deleted through deletedAt.
        if (customer->box() == m_communityBox && !customer->createdAt.isValid() && !customer->isUploaded) {
            customer->delete_();
            notify();
        }
    } catch (...) {
        logBlocError(QStringLiteral("Error discarding customer: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::createCommunity(std::shared_ptr<Community> community)
{
    try {
        m_communityBox->add(std::move(community));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating community: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::updateCommunityOnboarding(int index, std::shared_ptr<Community> community)
{
    try {
        const QList<BoxKey> keys = m_communityBox->keys();
        if (index < 0 || index >= keys.size())
            throw std::out_of_range("No community at that position.");
        m_communityBox->put(keys.at(index), std::move(community));
        notify();
        AnalyticsService::logEvent(QStringLiteral("community_updated"));
    } catch (...) {
        logBlocError(QStringLiteral("Error updating community: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::updateSupplier(std::shared_ptr<Community> supplier)
{
    try {
        if (!supplier || supplier->box() != m_communityBox)
            throw std::invalid_argument("The supplier is not stored.");
        supplier->save();
        notify();
        AnalyticsService::logEvent(QStringLiteral("community_updated"));
    } catch (...) {
        logBlocError(QStringLiteral("Error updating community: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::updateCommunityFromDB(std::shared_ptr<Community> local, const Community& d)
{
    try {
        // The name as well: a rename in the back office has to reach the till.
        if (d.name && !d.name->isEmpty())
            local->name = d.name;
        local->fname = textOr(d.fname);
        local->sname = textOr(d.sname);
        local->email = textOr(d.email);
        local->number = textOr(d.number);
        local->address1 = textOr(d.address1);
        local->address2 = textOr(d.address2);
        local->address3 = textOr(d.address3);
        local->city = textOr(d.city);
        local->states = textOr(d.states);
        local->zip = textOr(d.zip);
        local->countryCode = textOr(d.countryCode);
        local->live = textOr(d.live, QStringLiteral("0"));
        local->type = textOr(d.type);
        local->description = textOr(d.description);
        // The backend's balance with what this till still owes on top; kept as it is while a write
        // of it is out or in doubt.
        if (const std::optional<double> shown = shownBalance(local->guid.value_or(QString()), d.currentBalance))
            local->currentBalance = *shown;
        local->dailyLimit = d.dailyLimit.value_or(0.0);
        local->creditLimit = d.creditLimit.value_or(0.0);
        local->taxReference = textOr(d.taxReference);
        local->lat = textOr(d.lat);
        local->long_ = textOr(d.long_);
        local->billingAddress1 = textOr(d.billingAddress1);
        local->billingAddress2 = textOr(d.billingAddress2);
        local->billingAddress3 = textOr(d.billingAddress3);
        local->billingCity = textOr(d.billingCity);
        local->billingStates = textOr(d.billingStates);
        local->billingZip = textOr(d.billingZip);
        local->billingCountryCode = textOr(d.billingCountryCode);
        local->billingLat = textOr(d.billingLat);
        local->billingLong = textOr(d.billingLong);
        local->updatedAt = QDateTime::currentDateTime();
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating customer: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::updateCommunityImage(std::shared_ptr<Community> community, QString url)
{
    try {
        community->imagePath = url;
        community->updatedAt = QDateTime::currentDateTime();
        community->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating community: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CommunityBloc::updateCommunitySync(std::shared_ptr<Community> community)
{
    try {
        community->isUploaded = true;
        community->isSynced = true;
        community->createdAt = QDateTime::currentDateTime();
        if (community->isInBox())
            community->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating community after cloud sync: "), std::current_exception());
    }
    co_return;
}

FormFields CommunityBloc::customerForm(const Community& c)
{
    using F = CommunityFields;
    FormFields form;
    addTexts(form, c,
        {{"guid", &F::guid}, {"cguid", &F::cguid}, {"type", &F::type}, {"name", &F::name}, {"fname", &F::fname},
            {"sname", &F::sname}, {"email", &F::email}, {"number", &F::number}});
    form.add(QStringLiteral("current_balance"), amountOrNull(c.currentBalance));
    form.add(QStringLiteral("credit_limit"), amountOrNull(c.creditLimit));
    form.add(QStringLiteral("daily_limit"), amountOrNull(c.dailyLimit));
    addTexts(form, c,
        {{"address1", &F::address1}, {"address2", &F::address2}, {"address3", &F::address3}, {"city", &F::city},
            {"states", &F::states}, {"zip", &F::zip}, {"country_code", &F::countryCode},
            {"tax_reference", &F::taxReference}, {"live", &F::live}});
    return form;
}

FormFields CommunityBloc::supplierForm(const Community& c)
{
    using F = CommunityFields;
    FormFields form;
    addTexts(form, c, {{"guid", &F::guid}, {"cguid", &F::cguid}});
    form.add(QStringLiteral("type"), QStringLiteral("1"));
    addTexts(form, c,
        {{"name", &F::name}, {"fname", &F::fname}, {"sname", &F::sname}, {"email", &F::email}, {"number", &F::number},
            {"address1", &F::address1}, {"address2", &F::address2}, {"address3", &F::address3}, {"city", &F::city},
            {"states", &F::states}, {"zip", &F::zip}, {"country_code", &F::countryCode}, {"live", &F::live},
            {"tax_reference", &F::taxReference}});
    return form;
}

QCoro::Task<bool> CommunityBloc::send(std::shared_ptr<Community> community, FormFields form, bool insert)
{
    const OwnerGuard alive(this);
    WriteOptions options;
    if (insert)
        options.failureLine = QStringLiteral("Error creating community in Conveyan");
    // The service may be gone when the reply comes (a test's teardown, the process ending).
    QPointer<CommunityBloc> self(this);
    const WriteVerb verb = insert ? WriteVerb::post : WriteVerb::patch;
    const SentVersion<Community> sent(*community);
    const in_flight::Mark out(community.get());
    const WriteResult result = co_await writeThrough(*m_client, verb, kPath, std::move(form), std::move(options));
    if (!alive)
        co_return false;
    if (!self)
        co_return false;
    if (result.succeeded) {
        const bool changed = sent.changedSince(*community);
        co_await updateCommunitySync(community);
        sent.keepOwedIf(changed, *community);
    }
    co_return result.succeeded;
}

QCoro::Task<void> CommunityBloc::createCustomerConveyan(std::shared_ptr<Community> customer)
{
    co_await insertCustomer(customer);
}

QCoro::Task<void> CommunityBloc::updateCustomerConveyan(std::shared_ptr<Community> customer)
{
    // A customer the backend does not hold yet (made here, its POST not answered) is inserted: its
    // balance is the till's alone.
    if (!customer->createdAt.isValid() && !customer->isUploaded) {
        co_await insertCustomer(customer);
        co_return;
    }
    co_await sendOwedBalance(customer);
}

QCoro::Task<void> CommunityBloc::createSupplierConveyan(std::shared_ptr<Community> supplier)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    FormFields form = supplierForm(*supplier);
    const bool taken = co_await send(supplier, std::move(form), true);
    Q_UNUSED(taken);
}

QCoro::Task<void> CommunityBloc::updateSupplierConveyan(std::shared_ptr<Community> supplier)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    FormFields form = supplierForm(*supplier);
    const bool taken = co_await send(supplier, std::move(form), false);
    Q_UNUSED(taken);
}

QCoro::Task<bool> CommunityBloc::deleteCommunityConveyan(std::shared_ptr<Community> community)
{
    const OwnerGuard alive(this);
    FormFields form = namingForm(QStringLiteral("guid"), community->guid);
    const in_flight::Mark out(community.get());
    const WriteResult result = co_await sendDelete(kPath, std::move(form));
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

QCoro::Task<void> CommunityBloc::sendOwedDelete(std::shared_ptr<Community> community)
{
    const OwnerGuard alive(this);
    const bool taken = co_await deleteCommunityConveyan(community);
    if (!alive || !taken || !community->deletedAt.isValid())
        co_return;
    community->isUploaded = true;
    community->isSynced = true;
    if (community->isInBox())
        community->save();
    notify();
}

// The account balances this till owes the backend: the ledger beside the boxes and its sending.

namespace {

// The keys of owedBalanceFile: what each customer owes, and the promises of changes not stored yet.
const QString kOwedKey = QStringLiteral("owed");
const QString kPromisedKey = QStringLiteral("promised");
const QString kBalanceKeptAsideKey = QStringLiteral("keptAside");

QString changeName(BalanceChange change)
{
    switch (change) {
    case BalanceChange::sale:
        return QStringLiteral("sale");
    case BalanceChange::void_:
        return QStringLiteral("void");
    case BalanceChange::payment:
        return QStringLiteral("payment");
    }
    return QString();
}

QList<qint64> statusesShowing(BalanceChange change)
{
    switch (change) {
    case BalanceChange::sale:
        return {qint64(BasketStatus::sale), qint64(BasketStatus::voided)};
    case BalanceChange::void_:
        return {qint64(BasketStatus::voided)};
    case BalanceChange::payment:
        return {qint64(BasketStatus::accountPayment)};
    }
    return {};
}

// How long a change the backend took is held against another till's write applied late over it:
// that write left before this one landed, and its backend gives up on it within the client's
// timeout; one more for a backend still at it.
qint64 guardEnd(qint64 now)
{
    return now + 2 * qint64(requestTimeouts().other.count());
}

QString basketOfPromise(const QString& key)
{
    return key.section(QLatin1Char('/'), 0, 0);
}

} // namespace

QString CommunityBloc::promiseKey(const QString& basketGuid, BalanceChange change)
{
    return basketGuid + QLatin1Char('/') + changeName(change);
}

void CommunityBloc::loadOwedBalances()
{
    m_owed.clear();
    m_promised.clear();
    m_inheritedPromises.clear();
    m_keptAside.clear();
    const OwedFile::Read read = OwedFile::read(QDir(localStore().folder()).filePath(owedBalanceFile()));
    const QJsonObject& object = read.object;
    m_keptAside = object.value(kBalanceKeptAsideKey).toString();
    const QJsonObject owedObject = object.value(kOwedKey).toObject();
    for (auto it = owedObject.begin(); it != owedObject.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        OwedBalance owed;
        owed.cents = entry.value(QStringLiteral("cents")).toInteger();
        if (entry.contains(QStringLiteral("doubtBalance"))) {
            owed.doubtBalance = entry.value(QStringLiteral("doubtBalance")).toInteger();
            owed.doubtBase = entry.value(QStringLiteral("doubtBase")).toInteger();
            owed.doubtCents = entry.value(QStringLiteral("doubtCents")).toInteger();
            owed.doubtUntil = entry.value(QStringLiteral("doubtUntil")).toInteger();
        }
        if (entry.contains(QStringLiteral("guardBalance"))) {
            owed.guardBalance = entry.value(QStringLiteral("guardBalance")).toInteger();
            owed.guardBase = entry.value(QStringLiteral("guardBase")).toInteger();
            owed.guardCents = entry.value(QStringLiteral("guardCents")).toInteger();
            owed.guardUntil = entry.value(QStringLiteral("guardUntil")).toInteger();
        }
        if (entry.contains(QStringLiteral("checkNow")))
            owed.checkNow = entry.value(QStringLiteral("checkNow")).toInteger();
        owed.fileLost = entry.value(QStringLiteral("fileLost")).toBool();
        owed.sendWhole = entry.value(QStringLiteral("sendWhole")).toBool();
        if (entry.contains(QStringLiteral("savingBalance")))
            owed.savingBalance = entry.value(QStringLiteral("savingBalance")).toInteger();
        if (entry.contains(QStringLiteral("insertCents")))
            owed.insertCents = entry.value(QStringLiteral("insertCents")).toInteger();
        m_owed.insert(it.key(), owed);
    }
    const QJsonObject promised = object.value(kPromisedKey).toObject();
    for (auto it = promised.begin(); it != promised.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        BalancePromise promise;
        promise.customer = entry.value(QStringLiteral("customer")).toString();
        promise.cents = entry.value(QStringLiteral("cents")).toInteger();
        for (const QJsonValue status : entry.value(QStringLiteral("statuses")).toArray())
            promise.statuses.append(status.toInteger());
        m_promised.insert(it.key(), promise);
        m_inheritedPromises.insert(it.key());
    }
    bool changed = false;
    if (read.lost) {
        // What the file owed is not known: no unsent customer's balance is sent on a guess of it.
        m_keptAside = read.keptAside.isEmpty() ? owedBalanceFile() : read.keptAside;
        for (const auto& customer : m_communityBox->valuesAs<Community>()) {
            // One the backend never held is sent whole by its insert, owed or not.
            if (customer->isUploaded || !customer->guid || !customer->createdAt.isValid())
                continue;
            m_owed[*customer->guid].fileLost = true;
        }
        changed = true;
    }
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        const auto customer = communityByGuid(it.key());
        try {
            // The last run stopped between owing a change and saving the balance it moved.
            if (it->savingBalance) {
                if (customer && money::cents(customer->currentBalance) != *it->savingBalance) {
                    customer->currentBalance = money::amount(*it->savingBalance);
                    customer->isUploaded = false;
                    customer->isSynced = false;
                    customer->save();
                }
                it->savingBalance.reset();
                changed = true;
            }
            // A POST of the customer was out: stored as taken, what it carried is no longer owed.
            if (it->insertCents) {
                if (customer && customer->createdAt.isValid())
                    it->cents -= *it->insertCents;
                it->insertCents.reset();
                changed = true;
            }
        } catch (...) {
            logBlocError(
                QStringLiteral("Error keeping the balance owed of %1: ").arg(it.key()), std::current_exception());
        }
        // Owed only for a customer still held: a store started afresh holds none.
        if (customer && !it->isEmpty()) {
            ++it;
            continue;
        }
        it = m_owed.erase(it);
        changed = true;
    }
    if (changed) {
        try {
            saveOwedBalances();
        } catch (...) {
            logBlocError(QStringLiteral("Error keeping the balances owed to the backend: "), std::current_exception());
        }
    }
}

void CommunityBloc::saveOwedBalances() const
{
    const QString path = QDir(localStore().folder()).filePath(owedBalanceFile());
    if (m_owed.isEmpty() && m_promised.isEmpty()) {
        OwedFile::clear(path, "The balances owed to the backend could not be cleared.");
        return;
    }
    QJsonObject owedObject;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        QJsonObject entry {{QStringLiteral("cents"), it->cents}};
        if (it->doubtBalance) {
            entry.insert(QStringLiteral("doubtBalance"), *it->doubtBalance);
            entry.insert(QStringLiteral("doubtBase"), it->doubtBase);
            entry.insert(QStringLiteral("doubtCents"), it->doubtCents);
            entry.insert(QStringLiteral("doubtUntil"), it->doubtUntil);
        }
        if (it->guardBalance) {
            entry.insert(QStringLiteral("guardBalance"), *it->guardBalance);
            entry.insert(QStringLiteral("guardBase"), it->guardBase);
            entry.insert(QStringLiteral("guardCents"), it->guardCents);
            entry.insert(QStringLiteral("guardUntil"), it->guardUntil);
        }
        if (it->checkNow)
            entry.insert(QStringLiteral("checkNow"), *it->checkNow);
        if (it->fileLost)
            entry.insert(QStringLiteral("fileLost"), true);
        if (it->sendWhole)
            entry.insert(QStringLiteral("sendWhole"), true);
        if (it->savingBalance)
            entry.insert(QStringLiteral("savingBalance"), *it->savingBalance);
        if (it->insertCents)
            entry.insert(QStringLiteral("insertCents"), *it->insertCents);
        owedObject.insert(it.key(), entry);
    }
    QJsonObject promised;
    for (auto it = m_promised.begin(); it != m_promised.end(); ++it) {
        QJsonArray statuses;
        for (const qint64 status : it->statuses)
            statuses.append(status);
        promised.insert(it.key(),
            QJsonObject {{QStringLiteral("customer"), it->customer}, {QStringLiteral("cents"), it->cents},
                {QStringLiteral("statuses"), statuses}});
    }
    QJsonObject object;
    if (!owedObject.isEmpty())
        object.insert(kOwedKey, owedObject);
    if (!promised.isEmpty())
        object.insert(kPromisedKey, promised);
    if (!m_keptAside.isEmpty()
        && std::any_of(m_owed.begin(), m_owed.end(), [](const OwedBalance& owed) { return owed.fileLost; }))
        object.insert(kBalanceKeptAsideKey, m_keptAside);
    OwedFile::replace(path, object, "The balances owed to the backend could not be written.");
}

CommunityBloc::OwedBalance CommunityBloc::owedEntry(const QString& customerGuid) const
{
    return m_owed.value(customerGuid);
}

void CommunityBloc::keepOwed(const QString& customerGuid, const OwedBalance& owed)
{
    if (owed.isEmpty())
        m_owed.remove(customerGuid);
    else
        m_owed.insert(customerGuid, owed);
    saveOwedBalances();
}

qint64 CommunityBloc::owedBalanceOf(const QString& customerGuid) const
{
    return owedEntry(customerGuid).cents;
}

QStringList CommunityBloc::customersOwingBalance() const
{
    return m_owed.keys();
}

std::optional<double> CommunityBloc::shownBalance(
    const QString& customerGuid, const std::optional<double>& backend) const
{
    const OwedBalance owed = owedEntry(customerGuid);
    if (owed.doubtBalance || owed.insertCents || owed.flagged() || m_sendingBalance.contains(customerGuid))
        return std::nullopt;
    return money::amount(money::cents(backend) + owed.cents);
}

QCoro::Task<void> CommunityBloc::updateKeptBalance(std::shared_ptr<Community> local, const Community& downloaded)
{
    try {
        if (!local->createdAt.isValid())
            co_return;
        const std::optional<double> shown = shownBalance(local->guid.value_or(QString()), downloaded.currentBalance);
        if (!shown || money::cents(local->currentBalance) == money::cents(*shown))
            co_return;
        local->currentBalance = *shown;
        if (local->isInBox())
            local->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating customer: "), std::current_exception());
    }
}

void CommunityBloc::promiseBalanceChange(
    const Community& customer, qint64 cents, const QString& basketGuid, BalanceChange change)
{
    const QString key = promiseKey(basketGuid, change);
    m_promised.insert(key, {customer.guid.value_or(QString()), cents, statusesShowing(change)});
    m_inheritedPromises.remove(key);
    saveOwedBalances();
    halt_point::pass("account balance promised");
}

void CommunityBloc::keepBalancePromise(
    std::shared_ptr<Community> customer, const QString& basketGuid, BalanceChange change)
{
    const QString key = promiseKey(basketGuid, change);
    const auto found = m_promised.find(key);
    if (found == m_promised.end())
        return;
    const BalancePromise promise = *found;
    if (!customer || customer->guid != promise.customer)
        customer = communityByGuid(promise.customer);
    m_promised.erase(found);
    m_inheritedPromises.remove(key);
    if (!customer) {
        saveOwedBalances();
        return;
    }
    // One write: the promise goes, the change is owed and the balance it moves to is noted, so that
    // a till stopped before the record's save completes it when it starts again.
    OwedBalance owed = owedEntry(promise.customer);
    const qint64 target = money::cents(customer->currentBalance) + promise.cents;
    owed.cents += promise.cents;
    owed.savingBalance = target;
    m_owed.insert(promise.customer, owed);
    saveOwedBalances();
    halt_point::pass("account balance owed");
    customer->currentBalance = money::amount(target);
    customer->isUploaded = false;
    customer->isSynced = false;
    if (customer->isInBox())
        customer->save();
    owed.savingBalance.reset();
    keepOwed(promise.customer, owed);
    notify();
}

void CommunityBloc::withdrawBalancePromise(const QString& basketGuid, BalanceChange change)
{
    const QString key = promiseKey(basketGuid, change);
    m_inheritedPromises.remove(key);
    if (m_promised.remove(key))
        saveOwedBalances();
}

void CommunityBloc::leaveBalancePromise(const QString& basketGuid, BalanceChange change)
{
    const QString key = promiseKey(basketGuid, change);
    if (m_promised.contains(key))
        m_inheritedPromises.insert(key);
}

QCoro::Task<void> CommunityBloc::settleBalancePromises()
{
    const OwnerGuard alive(this);
    if (m_inheritedPromises.isEmpty())
        co_return;
    // Whether each basket is stored is read from its box, whole: one not found was never stored.
    try {
        co_await localStore().whenOpen(QStringLiteral("basketBox"));
    } catch (...) {
        logBlocError(QStringLiteral("The balances promised wait for the sales: "), std::current_exception());
        co_return;
    }
    if (!alive)
        co_return;
    const QSet<QString> inherited = m_inheritedPromises;
    for (const QString& key : inherited) {
        const auto promise = m_promised.constFind(key);
        if (promise == m_promised.constEnd() || !m_inheritedPromises.contains(key))
            continue;
        const QString basketGuid = basketOfPromise(key);
        std::shared_ptr<Basket> basket;
        if (ServiceRegistry::current().has<BasketBloc>())
            basket = service<BasketBloc>().basketByGuid(basketGuid);
        else if (Box* box = localStore().box(QStringLiteral("basketBox"))) {
            for (auto& held : box->valuesAs<Basket>()) {
                if (held->guid == basketGuid)
                    basket = std::move(held);
            }
        }
        const bool happened
            = basket && !basket->deletedAt.isValid() && promise->statuses.contains(basket->status.value_or(-1));
        const QString customer = promise->customer;
        const QString what = key.section(QLatin1Char('/'), 1);
        try {
            // Kept as a change on whatever the customer holds now: the stopped run never moved it.
            if (happened) {
                keepBalancePromise(communityByGuid(customer), basketGuid,
                    what == QLatin1String("void")          ? BalanceChange::void_
                        : what == QLatin1String("payment") ? BalanceChange::payment
                                                           : BalanceChange::sale);
            } else {
                m_promised.remove(key);
                m_inheritedPromises.remove(key);
                saveOwedBalances();
            }
            qCInfo(lcBlocs).noquote() << QStringLiteral("The %1 of %2 on the account of %3 %4")
                                             .arg(what, basketGuid, customer,
                                                 happened ? QStringLiteral("is owed")
                                                          : QStringLiteral("never happened"));
        } catch (...) {
            logBlocError(
                QStringLiteral("Error keeping the balance promised by %1: ").arg(basketGuid), std::current_exception());
        }
    }
}

QCoro::Task<void> CommunityBloc::insertCustomer(std::shared_ptr<Community> customer)
{
    const OwnerGuard alive(this);
    const QString guid = customer->guid.value_or(QString());
    // The backend holds nothing of the customer yet: the POST carries the whole balance the till
    // holds, and with it what is owed.
    OwedBalance owed = owedEntry(guid);
    const qint64 carried = owed.cents;
    if (carried != 0) {
        owed.insertCents = carried;
        try {
            keepOwed(guid, owed);
        } catch (...) {
            logBlocError(QStringLiteral("The balance owed of %1 waits until it can be marked as sent: ").arg(guid),
                std::current_exception());
            co_return;
        }
    }
    FormFields form = customerForm(*customer);
    const bool taken = co_await send(customer, std::move(form), true);
    if (!alive || carried == 0)
        co_return;
    try {
        OwedBalance now = owedEntry(guid);
        now.insertCents.reset();
        if (taken) {
            now.cents -= carried;
            // A change owed while the POST was out goes with the next write.
            if (now.cents != 0 && customer->isUploaded) {
                customer->isUploaded = false;
                customer->isSynced = false;
                if (customer->isInBox())
                    customer->save();
            }
        }
        keepOwed(guid, now);
    } catch (...) {
        logBlocError(QStringLiteral("Error keeping the balance owed of %1: ").arg(guid), std::current_exception());
    }
}

QCoro::Task<void> CommunityBloc::sendOwedBalance(std::shared_ptr<Community> customer)
{
    const OwnerGuard alive(this);
    const QString guid = customer->guid.value_or(QString());
    // One write of the customer at a time: the one out sends, in its next round, what is owed after it.
    if (m_sendingBalance.contains(guid))
        co_return;
    m_sendingBalance.insert(guid);
    // The service may be gone when the answer comes (a sign-out, the process ending).
    const auto doneSending = qScopeGuard([self = QPointer<CommunityBloc>(this), guid] {
        if (self)
            self->m_sendingBalance.remove(guid);
    });
    const in_flight::Mark out(customer.get());
    QString company = customer->cguid.value_or(QString());
    if (company.isEmpty()) {
        if (const auto current = firstSignedIn<Company>(*companyBox()))
            company = current->guid.value_or(QString());
    }
    for (int round = 0; round < 3; ++round) {
        {
            const OwedBalance owed = owedEntry(guid);
            // A person settles it; a PATCH now would stand on a guess.
            if (owed.flagged())
                co_return;
            // The backend may still apply the PATCH whose answer was lost: a read now could not tell.
            if (owed.doubtBalance && nowMs() < owed.doubtUntil)
                co_return;
        }
        std::vector<std::shared_ptr<Community>> held;
        try {
            held = co_await HttpUtility().getCommunities(company);
        } catch (...) {
            if (alive)
                logBlocError(QStringLiteral("The balance of %1 waits until the backend's can be read: ").arg(guid),
                    std::current_exception());
            co_return;
        }
        if (!alive)
            co_return;
        std::shared_ptr<Community> backend;
        for (const auto& record : held) {
            if (record->guid == guid)
                backend = record;
        }
        if (!backend) {
            qCWarning(lcBlocs).noquote()
                << QStringLiteral("The backend does not hold the customer %1: its balance waits").arg(guid);
            co_return;
        }
        const qint64 base = money::cents(backend->currentBalance);
        OwedBalance owed = owedEntry(guid);
        const bool owing = !owed.isEmpty();
        qint64 sentCents = 0;
        qint64 posted = 0;
        FormFields form;
        try {
            if (owed.doubtBalance) {
                // The last PATCH's answer never came: the balance the backend holds now tells, when
                // it is the one sent or the one the PATCH started from; any other proves nothing.
                const qint64 doubted = *owed.doubtBalance;
                const bool landed = base == doubted;
                if (!landed && base != owed.doubtBase) {
                    // The check is of the doubt alone: a person's answer is of one write, and the
                    // balance the check shows holds whatever became of those taken before it.
                    owed.guardBalance.reset();
                    owed.guardBase = owed.guardCents = owed.guardUntil = 0;
                    owed.checkNow = base;
                    keepOwed(guid, owed);
                    qCWarning(lcBlocs).noquote()
                        << QStringLiteral("Balance %1 sent for %2 from %3 is to check: the backend holds %4")
                               .arg(money::text(doubted), guid, money::text(owed.doubtBase), money::text(base));
                    notify();
                    co_return;
                }
                if (landed) {
                    owed.cents -= owed.doubtCents;
                    if (!owed.guardBalance)
                        owed.guardBase = owed.doubtBase;
                    owed.guardBalance = doubted;
                    owed.guardCents += owed.doubtCents;
                    owed.guardUntil = guardEnd(nowMs());
                }
                qCInfo(lcBlocs).noquote()
                    << QStringLiteral("Balance %1 sent for %2 %3")
                           .arg(money::text(doubted), guid,
                               landed ? QStringLiteral("had landed") : QStringLiteral("had not landed"));
                owed.doubtBalance.reset();
                owed.doubtBase = 0;
                owed.doubtCents = 0;
                owed.doubtUntil = 0;
                keepOwed(guid, owed);
            }
            if (owed.guardBalance && base != *owed.guardBalance) {
                if (owed.guardCents == 0) {
                    // What was taken adds up to nothing: a write over it lost nothing.
                    owed.guardBalance.reset();
                    owed.guardBase = owed.guardUntil = 0;
                    keepOwed(guid, owed);
                } else {
                    // Written over since, by a write on top of it or by one that left before it:
                    // no read can tell. Owed again until a person says which.
                    owed.cents += owed.guardCents;
                    owed.doubtBalance = *owed.guardBalance;
                    owed.doubtBase = owed.guardBase;
                    owed.doubtCents = owed.guardCents;
                    owed.doubtUntil = 0;
                    owed.guardBalance.reset();
                    owed.guardBase = owed.guardCents = owed.guardUntil = 0;
                    owed.checkNow = base;
                    keepOwed(guid, owed);
                    qCWarning(lcBlocs).noquote()
                        << QStringLiteral("Balance %1 sent for %2 from %3 is to check: the backend holds %4")
                               .arg(money::text(*owed.doubtBalance), guid, money::text(owed.doubtBase),
                                   money::text(base));
                    notify();
                    co_return;
                }
            } else if (owed.guardBalance && nowMs() >= owed.guardUntil) {
                owed.guardBalance.reset();
                owed.guardBase = owed.guardCents = owed.guardUntil = 0;
                keepOwed(guid, owed);
            }
            if (owed.sendWhole) {
                owed.cents = money::cents(customer->currentBalance) - base;
                owed.sendWhole = false;
                keepOwed(guid, owed);
            }
            sentCents = owed.cents;
            posted = base + sentCents;
            // Settled by the read alone (a doubt that had landed): nothing is left to write.
            if (owing && sentCents == 0 && customer->isUploaded && customer->isSynced) {
                if (money::cents(customer->currentBalance) != base) {
                    customer->currentBalance = money::amount(base);
                    if (customer->isInBox())
                        customer->save();
                }
                const bool sameStore = co_await flushedInTheSameStore(m_communityBox);
                if (!alive || !sameStore)
                    co_return;
                // A change owed while the disk took the balance (a sale on account) goes in the
                // next round, over the balance the backend holds then.
                if (owedEntry(guid).cents != 0 || !customer->isUploaded)
                    continue;
                OwedBalance rest;
                rest.guardBalance = owed.guardBalance;
                rest.guardBase = owed.guardBase;
                rest.guardCents = owed.guardCents;
                rest.guardUntil = owed.guardUntil;
                keepOwed(guid, rest);
                notify();
                co_return;
            }
            Community sent(static_cast<const CommunityFields&>(*customer));
            sent.currentBalance = money::amount(posted);
            form = customerForm(sent);
            // In doubt on the disk before it leaves: a till stopped while the PATCH is out, or before
            // its answer is kept, settles it by the balance it reads next, never by adding the
            // change again over a balance that holds it already.
            if (sentCents != 0) {
                owed.doubtBalance = posted;
                owed.doubtBase = base;
                owed.doubtCents = sentCents;
                // Out until the client gives up, and then two more timeouts for a backend still at it,
                // as a write in doubt is held back.
                owed.doubtUntil = nowMs() + qint64(requestTimeouts().other.count()) + inDoubtHoldMs();
                keepOwed(guid, owed);
            }
        } catch (...) {
            logBlocError(QStringLiteral("The balance of %1 waits until it can be marked as sent: ").arg(guid),
                std::current_exception());
            co_return;
        }
        const SentVersion<Community> version(*customer);
        halt_point::pass("account balance posting");
        const WriteResult result
            = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/communities"), std::move(form));
        halt_point::pass("account balance answered");
        if (!alive)
            co_return;
        // The answer was lost: a read two timeouts from now tells whether it landed.
        if (result.outcomeUnknown) {
            try {
                OwedBalance now = owedEntry(guid);
                if (now.doubtBalance) {
                    now.doubtUntil = nowMs() + inDoubtHoldMs();
                    keepOwed(guid, now);
                }
            } catch (...) {
                logBlocError(
                    QStringLiteral("Error keeping the balance owed of %1: ").arg(guid), std::current_exception());
            }
            co_return;
        }
        try {
            OwedBalance now = owedEntry(guid);
            now.doubtBalance.reset();
            now.doubtBase = 0;
            now.doubtCents = 0;
            if (!result.succeeded) {
                // Refused, or never sent: what is owed stays as it was.
                keepOwed(guid, now);
                co_return;
            }
            const bool changed = version.changedSince(*customer);
            // What was owed while the PATCH was out is owed still, on top of the balance sent.
            const auto answered = [&](OwedBalance entry) {
                entry.doubtBalance.reset();
                entry.doubtBase = 0;
                entry.doubtCents = 0;
                entry.cents -= sentCents;
                if (sentCents != 0) {
                    if (!entry.guardBalance)
                        entry.guardBase = base;
                    entry.guardBalance = posted;
                    entry.guardCents += sentCents;
                    entry.guardUntil = guardEnd(nowMs());
                }
                return entry;
            };
            now = answered(now);
            // The balance shown becomes the backend's, with what is owed still; one that agrees
            // already is left as it is (an upload pass takes any change of it for an edit).
            if (money::cents(customer->currentBalance) != posted + now.cents)
                customer->currentBalance = money::amount(posted + now.cents);
            if (now.cents == 0 && !changed) {
                // The record first: one stored as sent with an entry left is settled by the entry's
                // doubt, while an entry gone before the record is stored would leave a change unsent.
                co_await updateCommunitySync(customer);
                if (!alive)
                    co_return;
                // On the disk as sent before the entry goes: an entry lost first would leave the
                // record owing its balance as the till's own.
                const bool sameStore = co_await flushedInTheSameStore(m_communityBox);
                if (!alive || !sameStore)
                    co_return;
                // A change owed while the disk took the record (a sale on account) stays owed on
                // top of the balance sent, and the record it moved stays unsent.
                const OwedBalance stored = owedEntry(guid);
                now = answered(stored);
                if (now.cents == 0 && customer->isUploaded) {
                    halt_point::pass("account balance sent stored");
                    keepOwed(guid, now);
                    co_return;
                }
            }
            keepOwed(guid, now);
            customer->isUploaded = false;
            customer->isSynced = false;
            if (customer->isInBox())
                customer->save();
        } catch (...) {
            logBlocError(QStringLiteral("Error updating community after cloud sync: "), std::current_exception());
            co_return;
        }
    }
}

QList<CommunityBloc::BalanceCheck> CommunityBloc::balanceChecks() const
{
    QList<BalanceCheck> checks;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (!it->flagged())
            continue;
        const auto customer = communityByGuid(it.key());
        BalanceCheck check;
        check.customerGuid = it.key();
        check.name = customer ? customer->name.value_or(QString()) : QString();
        check.base = it->doubtBase;
        check.posted = it->doubtBalance.value_or(customer ? money::cents(customer->currentBalance) : 0);
        check.backendNow = it->checkNow;
        check.owed = it->doubtBalance ? it->doubtCents : it->cents;
        check.fileLost = it->fileLost;
        checks.append(check);
    }
    std::sort(checks.begin(), checks.end(),
        [](const BalanceCheck& a, const BalanceCheck& b) { return a.customerGuid < b.customerGuid; });
    return checks;
}

void CommunityBloc::settleBalanceCheck(const QString& customerGuid, bool landed)
{
    const auto found = m_owed.find(customerGuid);
    if (found == m_owed.end() || !found->flagged())
        return;
    OwedBalance owed = *found;
    if (owed.fileLost) {
        owed = {};
        owed.sendWhole = !landed;
        const auto customer = communityByGuid(customerGuid);
        if (landed && customer) {
            customer->isUploaded = true;
            customer->isSynced = true;
            if (customer->isInBox()) {
                customer->save();
                m_communityBox->flush();
            }
        }
    } else {
        if (landed)
            owed.cents -= owed.doubtCents;
        owed.doubtBalance.reset();
        owed.doubtBase = 0;
        owed.doubtCents = 0;
        owed.doubtUntil = 0;
        owed.checkNow.reset();
    }
    qCInfo(lcBlocs).noquote() << QStringLiteral("Balance owed of %1 checked: %2")
                                     .arg(customerGuid,
                                         landed ? QStringLiteral("had landed") : QStringLiteral("had not landed"));
    keepOwed(customerGuid, owed);
    if (std::none_of(m_owed.begin(), m_owed.end(), [](const OwedBalance& entry) { return entry.fileLost; })
        && !m_keptAside.isEmpty()) {
        m_keptAside.clear();
        saveOwedBalances();
    }
    notify();
}
