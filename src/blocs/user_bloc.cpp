#include "blocs/user_bloc.h"

#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "models/company.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "resources/utils/http_client.h"
#include "store/box.h"

#include <QUuid>

namespace {

// The backend must receive the clear password and PIN; writeThrough logs such a form by path and
// status only. A secret that is empty or cannot be read here is left out, so that the backend
// keeps the one it has rather than taking "null" as the new password.
FormFields userForm(const User& user)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), user.guid)
        .addOrNull(QStringLiteral("cguid"), user.cguid)
        .addOrNull(QStringLiteral("fname"), user.fname)
        .addOrNull(QStringLiteral("sname"), user.sname)
        .addOrNull(QStringLiteral("email"), user.email)
        .addIfSet(QStringLiteral("password"), user.password.plain())
        .addIfSet(QStringLiteral("login_pin"), user.pin.plain())
        .add(QStringLiteral("live"), user.live.value_or(false) ? QStringLiteral("1") : QStringLiteral("0"));
    return form;
}

} // namespace

UserBloc::UserBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

UserBloc::~UserBloc() = default;

void UserBloc::_init()
{
    m_userBox = bindBox(QStringLiteral("userBox"));
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    notify();
}

QCoro::Task<void> UserBloc::createUser(std::shared_ptr<User> user)
{
    try {
        m_userBox->add(user);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating user: "), e);
    }
    co_return;
}

QCoro::Task<void> UserBloc::updateUser(std::shared_ptr<User> user, QString fname, QString sname, QString email,
    QString password, bool live, std::optional<QString> pin)
{
    try {
        user->fname = fname;
        user->sname = sname;
        user->email = email;
        user->live = live;
        if (!password.isEmpty())
            user->password = SecretText(password);
        if (pin && !pin->isEmpty())
            user->pin = SecretText(*pin);
        user->createdAt = QDateTime::currentDateTime();
        // This version is not on the backend until a write-through of it succeeds.
        user->isSynced = false;
        user->save();
        AnalyticsService::logEvent(QStringLiteral("user_updated"));
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user: "), e);
    }
    co_return;
}

QCoro::Task<void> UserBloc::updateUserFromDB(std::shared_ptr<User> user, QString fname, QString sname, QString email,
    QString password, QString pin, bool live)
{
    try {
        user->fname = fname;
        user->sname = sname;
        user->email = email;
        if (!password.isEmpty())
            user->password = SecretText(password);
        user->pin = pin.isEmpty() ? SecretText() : SecretText(pin);
        user->live = live;
        user->createdAt = QDateTime::currentDateTime();
        user->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user: "), e);
    }
    co_return;
}

QCoro::Task<void> UserBloc::updateUserImage(QString url, std::shared_ptr<User> user)
{
    try {
        user->imagePath = url;
        user->updatedAt = QDateTime::currentDateTime();
        user->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user: "), e);
    }
    co_return;
}

QCoro::Task<void> UserBloc::logoutUser(std::shared_ptr<User> user)
{
    try {
        user->isSignedIn = false;
        user->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error signing user out: "), e);
    }
    co_return;
}

QCoro::Task<std::shared_ptr<User>> UserBloc::createAndRetreiveUser()
{
    try {
        const auto company = currentCompany();
        auto user = std::make_shared<User>(UserFields {
            .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
            .cguid = guidOr0000(company->guid),
            .live = true,
        });
        m_userBox->add(user);
        AnalyticsService::logEvent(QStringLiteral("user_created"));
        co_return user;
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating user: "), e);
        throw;
    }
}

QCoro::Task<bool> UserBloc::sendUser(WriteVerb verb, std::shared_ptr<User> user)
{
    const WriteResult result = co_await writeThrough(*m_client, verb, QStringLiteral("/users"), userForm(*user));
    if (result.succeeded)
        co_await updateUserSync(user);
    co_return result.succeeded;
}

QCoro::Task<bool> UserBloc::insertUserConveyan(std::shared_ptr<User> user)
{
    return sendUser(WriteVerb::post, std::move(user));
}

QCoro::Task<bool> UserBloc::updateUserConveyan(std::shared_ptr<User> user)
{
    return sendUser(WriteVerb::patch, std::move(user));
}

QCoro::Task<bool> UserBloc::deleteUserConveyan(std::shared_ptr<User> user)
{
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), user->guid);
    const WriteResult result = co_await writeThrough(*client, WriteVerb::delete_, QStringLiteral("/users"), form);
    co_return result.succeeded;
}

QCoro::Task<void> UserBloc::updateUserSync(std::shared_ptr<User> user)
{
    try {
        user->isUploaded = true;
        user->isSynced = true;
        user->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user after cloud sync: "), e);
    }
    co_return;
}

QCoro::Task<int> UserBloc::resendPendingUsers()
{
    int sent = 0;
    for (const auto& user : m_userBox->valuesAs<User>()) {
        if (user->isSynced || !user->guid || user->guid->isEmpty())
            continue;
        const bool ok = co_await sendUser(user->isUploaded ? WriteVerb::patch : WriteVerb::post, user);
        if (ok)
            ++sent;
    }
    co_return sent;
}

QCoro::Task<bool> UserBloc::shareSupportLoginConveyan(std::shared_ptr<ScreenContext> context)
{
    const auto user = currentUser();
    FormFields form;
    form.addOrNull(QStringLiteral("cguid"), user->cguid);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/support_login"), form);
    if (result.succeeded && context)
        context->showToast(QStringLiteral("Sign-in details have been securely shared with Tuvane Support."),
            QStringLiteral("Temporary Access Shared Successfully"), ScreenToastKind::success);
    co_return result.succeeded;
}
