/*
 * Keeps payment methods in a local box and mirrors them to "/tender_types". The table kBuiltIns
 * decides which methods count as built-in, supplies what their creators store and log, and so
 * splits the box into builtIns() and customs(). Making a new method ends in create(), which stores
 * the record first and then posts it through send(). The insert, update and delete requests leave
 * the box alone, while createTenderType() and updateTenderType() touch only local records. Request
 * errors reach the caller; the two local writers log theirs and carry on.
 */
#include "blocs/tender_type_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/write_through.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "models/company.h"
#include "platform/analytics.h"
#include "store/box.h"

#include <stdexcept>

namespace {

// Selects which insert create() awaits: `account` sends the fixed category text "account", `plain`
// sends the label looked up from the record's category number. It travels through create() as an
// int because the enum is local to this file and the header cannot name it.
enum class Post { plain, account };

struct BuiltIn
{
    TenderTypeEnum category;
    const char* name;
    const char* event;
    const char* failure;
    Post post;
};

// A new row is picked up by builtInOf(), isBuiltIn() and isReservedName() at once. The names are
// compared with stored records, so changing one turns the records saved under the old name into
// custom methods.
const BuiltIn kBuiltIns[] = {
    {TenderTypeEnum::cash, "Cash", "cash_tenderType_created", "Error creating cash_tenderType", Post::plain},
    {TenderTypeEnum::card, "Card", "card_tenderType_created", "Error creating card_tenderType", Post::plain},
    {TenderTypeEnum::account, "Account", "account_tenderType_created", "Error creating account_tenderType",
        Post::account},
    {TenderTypeEnum::pax, "PAX", "vuvez_tenderType_created", "Error creating vuvez_tenderType", Post::plain},
};

// The result points into the static table: it stays valid for the whole run and must not be
// deleted. Null means that the category has no row.
const BuiltIn* builtInOf(TenderTypeEnum category)
{
    for (const BuiltIn& row : kBuiltIns) {
        if (row.category == category)
            return &row;
    }
    return nullptr;
}

// Missing and empty text both become the word "null", so tenderTypeForm() passes on no empty guid,
// cguid or name.
QString textOrNull(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? *text : QStringLiteral("null");
}

} // namespace

TenderTypeBloc::TenderTypeBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_tenderTypeBox(bindBox(QStringLiteral("tenderTypeBox")))
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
{ }

TenderTypeBloc::~TenderTypeBloc() = default;

// Number and name must match the same row, case included: category 0 with "Cash" is built-in,
// category 0 with "Petty cash" is custom. A record lacking either value counts as custom, so
// builtIns() and customs() together cover the box without overlap.
bool TenderTypeBloc::isBuiltIn(const TenderType& method)
{
    if (!method.category || !method.name)
        return false;
    for (const BuiltIn& row : kBuiltIns) {
        if (*method.category == TenderTypeEnumExtension::value(row.category) && *method.name == QLatin1String(row.name))
            return true;
    }
    return false;
}

// Expects a name that is already trimmed: "Cash" and "cash" are reserved, "Cash 2" is free.
// createCustomTenderType() does not ask this itself, so its caller has to.
bool TenderTypeBloc::isReservedName(const QString& trimmedName)
{
    for (const BuiltIn& row : kBuiltIns) {
        const QString name = QString::fromLatin1(row.name);
        if (trimmedName == name || trimmedName == name.toLower())
            return true;
    }
    return false;
}

std::vector<std::shared_ptr<TenderType>> TenderTypeBloc::builtIns() const
{
    std::vector<std::shared_ptr<TenderType>> out;
    for (auto& method : m_tenderTypeBox->valuesAs<TenderType>()) {
        if (isBuiltIn(*method))
            out.push_back(method);
    }
    return out;
}

std::vector<std::shared_ptr<TenderType>> TenderTypeBloc::customs() const
{
    std::vector<std::shared_ptr<TenderType>> out;
    for (auto& method : m_tenderTypeBox->valuesAs<TenderType>()) {
        if (!isBuiltIn(*method))
            out.push_back(method);
    }
    return out;
}

// The box comes before the request, so when the backend gives no answer this raises with the
// record already stored. The error is logged with `failure` as its prefix and rethrown; calling
// again adds another record under a new guid.
QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::create(
    QString name, qint64 category, qint64 index, QString event, QString failure, int post, bool custom)
{
    const OwnerGuard alive(this);
    try {
        const auto company = firstSignedIn<Company>(*m_companyBox);
        // Checked before anything is stored, because the record takes its cguid from the company.
        if (!company)
            throw std::runtime_error("No signed-in company.");
        auto method = std::make_shared<TenderType>(TenderTypeFields {.id = randomLocalId(),
            .guid = newGuid(),
            .cguid = guidOr0000(company->guid),
            .name = name,
            .category = category,
            .index = index,
            .live = QStringLiteral("1"),
            .createdAt = QDateTime::currentDateTime()});
        m_tenderTypeBox->add(method);
        if (Post(post) == Post::account)
            co_await insertAccountTenderTypeConveyan(method);
        else
            co_await insertTenderTypeConveyan(method);
        // The bloc may have gone while the request was out. Its members, notify() included, are
        // then off limits, and the caller gets null although the record was stored.
        if (!alive)
            co_return {};
        AnalyticsService::logEvent(event);
        // createBuiltIn() passes false, so built-in methods are added without telling the
        // listeners.
        if (custom)
            notify();
        co_return method;
    } catch (...) {
        logBlocError(failure + QStringLiteral(": "), std::current_exception());
        throw;
    }
}

// The category number doubles as the index: Card, number 1, is stored with category 1 and index 1.
QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::createBuiltIn(TenderTypeEnum category)
{
    const BuiltIn* row = builtInOf(category);
    if (!row)
        co_return std::shared_ptr<TenderType>();
    const qint64 number = TenderTypeEnumExtension::value(category);
    co_return co_await create(QString::fromLatin1(row->name), number, number, QString::fromLatin1(row->event),
        QString::fromLatin1(row->failure), int(row->post), false);
}

QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::createCashTenderType()
{
    return createBuiltIn(TenderTypeEnum::cash);
}

QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::createCardTenderType()
{
    return createBuiltIn(TenderTypeEnum::card);
}

QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::createAccountTenderType()
{
    return createBuiltIn(TenderTypeEnum::account);
}

QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::createEftTenderType()
{
    return createBuiltIn(TenderTypeEnum::pax);
}

QCoro::Task<std::shared_ptr<TenderType>> TenderTypeBloc::createCustomTenderType(QString name, int category, int index)
{
    return create(std::move(name), category, index, QStringLiteral("custom_tenderType_created"),
        QStringLiteral("Error creating custom_tenderType"), int(Post::plain), true);
}

FormFields TenderTypeBloc::tenderTypeForm(const TenderType& method, bool accountCategory)
{
    // Has to come first, since the label lookup below dereferences the category.
    if (!method.category)
        throw std::invalid_argument("A payment method without a category cannot be sent.");
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), textOrNull(method.guid));
    form.addOrNull(QStringLiteral("cguid"), textOrNull(method.cguid));
    form.addOrNull(QStringLiteral("index"), method.index ? QString::number(*method.index) : QStringLiteral("null"));
    form.addOrNull(QStringLiteral("category"),
        accountCategory ? QStringLiteral("account")
                        : TenderTypeEnumExtension::label(TenderTypeEnumExtension::fromValue(*method.category)));
    form.addOrNull(QStringLiteral("name"), textOrNull(method.name));
    return form;
}

// `verb` must be a WriteVerb cast to int. Any HTTP status counts as an answer, so a 500 ends
// normally here. If the bloc has gone by the time the reply comes, the task ends without raising,
// even when there was no answer.
QCoro::Task<void> TenderTypeBloc::send(int verb, FormFields form)
{
    const OwnerGuard alive(this);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb(verb), QStringLiteral("/tender_types"), std::move(form));
    if (!alive)
        co_return;
    if (!result.statusCode)
        throw std::runtime_error(result.transportError.isEmpty() ? std::string("No answer from the backend.")
                                                                 : result.transportError.toStdString());
}

QCoro::Task<void> TenderTypeBloc::insertTenderTypeConveyan(std::shared_ptr<TenderType> method)
{
    co_await send(int(WriteVerb::post), tenderTypeForm(*method));
}

QCoro::Task<void> TenderTypeBloc::insertAccountTenderTypeConveyan(std::shared_ptr<TenderType> method)
{
    co_await send(int(WriteVerb::post), tenderTypeForm(*method, true));
}

QCoro::Task<void> TenderTypeBloc::updateTenderTypeConveyan(std::shared_ptr<TenderType> method)
{
    co_await send(int(WriteVerb::patch), tenderTypeForm(*method));
}

// Sends only the guid and leaves the record in the box; taking it out there is up to the caller.
QCoro::Task<void> TenderTypeBloc::deleteTenderTypeConveyan(std::shared_ptr<TenderType> method)
{
    const OwnerGuard alive(this);
    const WriteResult result = co_await sendDelete(QStringLiteral("/tender_types"),
        namingForm(QStringLiteral("guid"), method->guid), {.success = WriteSuccess::upTo299});
    if (!alive)
        co_return;
    if (!result.statusCode)
        throw std::runtime_error(result.transportError.isEmpty() ? std::string("No answer from the backend.")
                                                                 : result.transportError.toStdString());
}

// A failed add is logged and not passed on, so a caller working through a list continues with its
// next record but is not told of the failure.
QCoro::Task<void> TenderTypeBloc::createTenderType(std::shared_ptr<TenderType> method)
{
    try {
        m_tenderTypeBox->add(std::move(method));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating tenderType: "), std::current_exception());
    }
    // Nothing is awaited above, so this statement is what makes the function a coroutine.
    co_return;
}

// Changes the given record in place and keeps its guid. save() comes last so that the three values
// are stored together.
QCoro::Task<void> TenderTypeBloc::updateTenderType(
    qint64 category, qint64 index, QString name, std::shared_ptr<TenderType> method)
{
    try {
        method->category = category;
        method->index = index;
        method->name = name;
        method->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating tender type: "), std::current_exception());
    }
    co_return;
}
