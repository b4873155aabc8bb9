#include "blocs/community_bloc.h"
#include "blocs/owner_guard.h"

#include "resources/utils/backend/sent_version.h"

#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "models/community.h"
#include "models/company.h"
#include "platform/analytics.h"
#include "resources/utils/backend/http_client.h"
#include "resources/utils/backend/in_flight.h"
#include "resources/utils/backend/write_through.h"
#include "store/box.h"

#include <QPointer>
#include <algorithm>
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
    notify();
}

CommunityBloc::~CommunityBloc() = default;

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
        local->currentBalance = d.currentBalance.value_or(0.0);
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

QCoro::Task<void> CommunityBloc::send(std::shared_ptr<Community> community, FormFields form, bool insert)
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
        co_return;
    if (!self)
        co_return;
    if (result.succeeded) {
        const bool changed = sent.changedSince(*community);
        co_await updateCommunitySync(community);
        sent.keepOwedIf(changed, *community);
    }
}

QCoro::Task<void> CommunityBloc::createCustomerConveyan(std::shared_ptr<Community> customer)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    FormFields form = customerForm(*customer);
    co_await send(customer, std::move(form), true);
}

QCoro::Task<void> CommunityBloc::updateCustomerConveyan(std::shared_ptr<Community> customer)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    FormFields form = customerForm(*customer);
    co_await send(customer, std::move(form), false);
}

QCoro::Task<void> CommunityBloc::createSupplierConveyan(std::shared_ptr<Community> supplier)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    FormFields form = supplierForm(*supplier);
    co_await send(supplier, std::move(form), true);
}

QCoro::Task<void> CommunityBloc::updateSupplierConveyan(std::shared_ptr<Community> supplier)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    FormFields form = supplierForm(*supplier);
    co_await send(supplier, std::move(form), false);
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
