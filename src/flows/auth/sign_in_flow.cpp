/*
 * Signs a user in on this till: it picks PIN or email and password, posts the credentials and
 * turns a 200 answer into stored records with their isSignedIn flags set. signIn and
 * verifySecondFactor both lead to handleAnswer, which either stops at a dialog, modal, toast or
 * route, or goes on through finishSignIn to the downloads and the next route.
 * completeSiteSelection takes up a run that stopped at a picker. The boxes carry the state between
 * these steps, so the flags must be set before routeAfterSignIn or startupRoute reads them.
 */
#include "flows/auth/sign_in_flow.h"

#include "backend/detached_task.h"
#include "backend/http_client.h"
#include "blocs/foreground_hold.h"
#include "flows/auth/auth_messages.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/auth/stored_data_wipe.h"
#include "models/check_sum.h"
#include "models/company.h"
#include "models/json_conversion.h"
#include "models/json_in.h"
#include "models/site.h"
#include "models/user.h"
#include "store/box.h"

#include <boost/json/parse.hpp>

Q_LOGGING_CATEGORY(lcAuth, "tuvane.auth")

void authDebug(const QString& line)
{
    // noquote() leaves out the quotation marks that QDebug otherwise puts around a QString.
    qCDebug(lcAuth).noquote() << line;
}

void authWarning(const QString& line)
{
    qCWarning(lcAuth).noquote() << line;
}

namespace json = boost::json;

namespace {

const QString kCompanyBox = QStringLiteral("companyBox");
const QString kUserBox = QStringLiteral("userBox");
const QString kSiteBox = QStringLiteral("siteBox");
const QString kCheckSumBox = QStringLiteral("checkSumBox");

const HttpHeaders kJsonHeaders = {{"Content-Type", "application/json; charset=UTF-8"}};

// Gives the first record that is a T, or null. The visit does not stop at a match, so the test on
// `found` is what keeps the first one instead of the last.
template<class T> std::shared_ptr<T> firstOf(Box& box)
{
    std::shared_ptr<T> found;
    box.forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (!found)
            found = std::dynamic_pointer_cast<T>(record);
    });
    return found;
}

std::optional<json::object> parseObject(const QByteArray& body)
{
    // With an error code, malformed text is reported here instead of thrown. Valid JSON that is
    // not an object, such as a list, is turned down as well.
    boost::system::error_code error;
    json::value parsed = json::parse(json::string_view(body.constData(), size_t(body.size())), error);
    if (error || !parsed.is_object())
        return std::nullopt;
    return std::move(parsed.get_object());
}

// Looks up object[outer][inner] and gives null when either is absent or the outer one is no
// object. The result points into `object`, which must outlive it.
const json::value* member(const json::object& object, const char* outer, const char* inner)
{
    const json::value* value = object.if_contains(outer);
    if (!value || !value->is_object())
        return nullptr;
    return value->get_object().if_contains(inner);
}

QString textOf(const json::value* value)
{
    return JsonIn::looseText(value);
}

// Both 1 and 1.0 equal 1; a missing member or the string "1" does not.
bool numberEquals(const json::value* value, double expected)
{
    return value && value->is_number() && value->to_number<double>() == expected;
}

// The objects of a list member; nothing when the member is not a list of objects.
std::optional<std::vector<json::object>> objectsOf(const json::value* value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<json::object> objects;
    for (const json::value& element : value->get_array()) {
        // One element of another type rejects the whole list. An empty list gives an empty vector,
        // which callers tell apart from nothing.
        if (!element.is_object())
            return std::nullopt;
        objects.push_back(element.get_object());
    }
    return objects;
}

void toast(SignInFlow::Run& run, const QString& title, const QString& message)
{
    // The order turns round here: this helper takes the title first, showToast the message.
    run.host->showToast(message, title, ScreenToastKind::error);
}

// The reason goes to the log only; the cashier sees the same general text for each reason.
void unreadable(SignInFlow::Run& run, const char* why)
{
    authWarning(QStringLiteral("Sign-in answer not usable: ") + QString::fromLatin1(why));
    toast(run, AuthTexts::errorTitle, AuthTexts::unreadableAnswer);
}

// The wizard is for the company this till signs in to: another stored company that still has
// onboarding to do must not send an onboarded company's users through it.
bool signedInNotOnBoarded(Box& companies)
{
    for (const auto& company : companies.valuesAs<Company>()) {
        // The first signed-in company decides. An onBoarded that is not set counts as onboarded;
        // only an explicit 0 leads to the wizard.
        if (company->isSignedIn.value_or(false))
            return company->onBoarded && *company->onBoarded == 0;
    }
    return false;
}

template<class T> bool anySignedIn(Box& box)
{
    bool found = false;
    box.forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto typed = std::dynamic_pointer_cast<T>(record);
        if (typed && typed->isSignedIn.value_or(false))
            found = true;
    });
    return found;
}

// Runs detached from the dialog that started it, so it takes `run` and `inputs` by value and keeps
// them in its own frame.
QCoro::Task<void> wipeAndSignInAgain(SignInFlow::Run run, SignInInputs inputs)
{
    // One run from the wipe to the new sign-in: the screen stays busy in between.
    const SignInActivity::Scope running(SignInActivity::Kind::signIn);
    try {
        auto services = run.services;
        // Captures the shared pointer by value, so the services stay alive for as long as the
        // upload function does.
        std::function<QCoro::Task<void>()> upload = [services] { return services->uploadPass(); };
        co_await clearStoredData(run.services->store(), std::move(upload));
    } catch (const std::exception& error) {
        authWarning(QStringLiteral("Clearing the till failed: ") + QString::fromUtf8(error.what()));
        toast(run, AuthTexts::wipeFailedTitle, QString::fromUtf8(error.what()));
        co_return;
    }
    // Reached only when the wipe did not throw; after a failed one, signing in would mix two
    // companies' records. signIn opens a second scope of the same kind, which only raises the
    // count.
    co_await SignInFlow::signIn(run, std::move(inputs));
}

// Posts a sign-in request, whose fields travel in the address. When the backend cannot be
// reached it logs `failureLine` with the reason, shows the no-connection toast and gives nothing.
// Either way the host is no longer busy when it returns.
QCoro::Task<std::optional<HttpResponse>> postSignInRequest(SignInFlow::Run run, QUrl url, QString failureLine)
{
    std::optional<HttpResponse> response;
    // Kept outside the try so that the toast can be chosen after the catch blocks, once the host
    // is no longer busy.
    TransportError::Certificate refused = TransportError::Certificate::none;
    try {
        auto client = createPerformanceHttpClient();
        HttpBody noBody = QByteArray();
        response = co_await client->post(url, kJsonHeaders, std::move(noBody));
    } catch (const TransportError& error) {
        refused = error.certificate();
        authWarning(failureLine + error.message());
    } catch (const std::exception& error) {
        authWarning(failureLine + QString::fromUtf8(error.what()));
    }
    run.host->setBusy(false);
    // A refused certificate is no network fault: the shop is told what was refused and why.
    if (!response && refused != TransportError::Certificate::none)
        toast(run, AuthTexts::errorTitle, AuthTexts::certificateRefused(certificateRefusalText(refused)));
    else if (!response)
        toast(run, AuthTexts::errorTitle, AuthTexts::noConnection);
    // An answer with an error status is returned like any other; the callers judge the status
    // code.
    co_return response;
}

} // namespace

template<class T> void SignInFlow::clearSignedInExcept(Box& box, const T* keep)
{
    for (const auto& record : box.valuesAs<T>()) {
        // `keep` is compared by address, so it must be the record taken from this very box;
        // another object with the same guid would be cleared. Null clears every record.
        if (record.get() != keep && record->isSignedIn.value_or(false)) {
            record->isSignedIn = false;
            record->save();
        }
    }
}

SignInMethod SignInFlow::chooseMethod(SignInServices& services, const SignInInputs& inputs)
{
    const auto company = firstOf<Company>(services.box(kCompanyBox));
    // A typed PIN wins over a typed email and password, but only with a stored company that has a
    // guid, which the request needs, and at least one stored user. On an empty till the PIN is
    // therefore ignored and email and password are sent.
    const bool usePin = company && company->guid && !services.box(kUserBox).isEmpty() && !inputs.pin.isEmpty();
    return usePin ? SignInMethod::pin : SignInMethod::emailPassword;
}

QCoro::Task<void> SignInFlow::signIn(Run run, SignInInputs inputs)
{
    // Lives in the coroutine's frame until its end, so the activity also covers the awaited
    // handleAnswer with its downloads.
    const SignInActivity::Scope running(SignInActivity::Kind::signIn);
    // The cashier waits for each turn of it: what is made behind the screens for later waits.
    const ForegroundHold::Scope onTheWay;
    run.host->setBusy(true);
    // Valid across every co_await, because `run` in this frame shares ownership of the services.
    SignInServices& services = *run.services;
    const SignInMethod method = chooseMethod(services, inputs);
    // The log names the method as the backend would see it, by the same test without the company.
    const bool loggedAsPin = !services.box(kUserBox).isEmpty() && !inputs.pin.isEmpty();

    if (method == SignInMethod::pin) {
        // Asked before anything is sent, so a PIN typed during the wait never reaches the backend.
        // Email and password stay open meanwhile. The busy state has to be cleared here, since
        // postSignInRequest, which does it otherwise, is not reached.
        if (const int wait = run.backoff->secondsToWait(); wait > 0) {
            run.host->setBusy(false);
            toast(run, AuthTexts::tooManyPinTitle, AuthTexts::tooManyPinMessage(wait));
            co_return;
        }
    }

    // The backend takes the credentials in the query; the client never logs a query.
    QUrl url;
    if (method == SignInMethod::pin) {
        // Not null: chooseMethod has just found this company, and no co_await lies between the two
        // lookups. A suspension added in between would call for a new check.
        const auto company = firstOf<Company>(services.box(kCompanyBox));
        url = backendUrl(QStringLiteral("/pin-login"),
            FormFields {
                {QStringLiteral("pin"), inputs.pin}, {QStringLiteral("cguid"), company->guid.value_or(QString())}});
    } else {
        url = backendUrl(QStringLiteral("/authenticate"),
            FormFields {{QStringLiteral("username"), inputs.email}, {QStringLiteral("password"), inputs.password}});
    }

    const std::optional<HttpResponse> sent
        = co_await postSignInRequest(run, url, QStringLiteral("Sign-in request failed: "));
    // The toast was already shown by postSignInRequest.
    if (!sent)
        co_return;
    const HttpResponse& response = *sent;
    authDebug(QStringLiteral("Auth Status: %1, Method: %2")
                  .arg(response.statusCode)
                  .arg(loggedAsPin ? QStringLiteral("PIN") : QStringLiteral("Email/Password")));

    if (response.statusCode != 200) {
        // A 429 is the backend's own limit and says nothing about the PIN, so it does not lengthen
        // the wait. Neither does a request without an answer, which has returned above.
        if (method == SignInMethod::pin && response.statusCode != 429)
            run.backoff->recordFailure();
        const AuthToast failure = signInFailureToast(response.statusCode, response.body);
        toast(run, failure.title, failure.message);
        co_return;
    }
    // The status alone settles this, before the body is read: the PIN was accepted even if the
    // body proves unreadable or a second factor follows.
    if (method == SignInMethod::pin)
        run.backoff->recordSuccess();
    std::optional<json::object> answer = parseObject(response.body);
    if (!answer) {
        unreadable(run, "not a JSON object");
        co_return;
    }
    json::object body = std::move(*answer);
    co_await handleAnswer(run, std::move(body), AnswerSource::signIn, std::move(inputs));
}

QCoro::Task<void> SignInFlow::verifySecondFactor(Run run, QString code, QString mfaGuid)
{
    const SignInActivity::Scope running(SignInActivity::Kind::signIn);
    // The loading form: before anyone is signed in, a session check would only report an invalid session.
    co_await run.services->checkConnection(ConnectionCheckMode::loading);
    // Set after the health check, just before the request; postSignInRequest clears it again.
    run.host->setBusy(true);
    const QUrl url = backendUrl(QStringLiteral("/mfalogin"),
        FormFields {{QStringLiteral("mfa_code"), code}, {QStringLiteral("mfa_guid"), mfaGuid}});
    const std::optional<HttpResponse> sent
        = co_await postSignInRequest(run, url, QStringLiteral("Verification request failed: "));
    if (!sent)
        co_return;
    const HttpResponse& response = *sent;
    authDebug(QStringLiteral("Auth Status: %1").arg(response.statusCode));
    // A refused code does not touch the PIN backoff, which counts only PIN sign-ins.
    if (response.statusCode != 200) {
        const AuthToast failure = secondFactorFailureToast(response.statusCode, response.body);
        toast(run, failure.title, failure.message);
        co_return;
    }
    std::optional<json::object> answer = parseObject(response.body);
    if (!answer) {
        unreadable(run, "not a JSON object");
        co_return;
    }
    json::object body = std::move(*answer);
    // handleAnswer needs the inputs only to repeat a sign-in after a wipe, a step that the
    // secondFactor source skips.
    SignInInputs none;
    co_await handleAnswer(run, std::move(body), AnswerSource::secondFactor, std::move(none));
}

// Works in a fixed order: company check, second factor, filling the empty boxes, then the flags. A
// box that already holds records is left as it is, so on a till in use the answer's companies and
// sites are not stored, and its user only selects one of the stored users. A return before the end
// leaves the rest to a modal, a route or a new sign-in.
QCoro::Task<void> SignInFlow::handleAnswer(Run run, json::object answer, AnswerSource source, SignInInputs inputs)
{
    SignInServices& services = *run.services;
    Box& companyBox = services.box(kCompanyBox);
    Box& userBox = services.box(kUserBox);
    Box& siteBox = services.box(kSiteBox);
    // Points into `answer`, which this frame owns; `companies` holds copies of the objects.
    const json::value* companiesValue = member(answer, "company", "companies");
    const std::optional<std::vector<json::object>> companies = objectsOf(companiesValue);

    if (source == AnswerSource::signIn) {
        // Another company's sign-in first wipes this till.
        QString answerGuid;
        if (companies && !companies->empty())
            answerGuid = textOf(companies->front().if_contains("guid"));
        const auto stored = firstOf<Company>(companyBox);
        // Compares the first company of the answer with the first stored one. Stored "A" against
        // answered "B" opens the dialog; a guid missing on either side lets the sign-in go on.
        if (!answerGuid.isEmpty() && stored && stored->guid && *stored->guid != answerGuid) {
            // This coroutine has ended by the time "Continue" is pressed, so the action holds
            // copies of `run` and `inputs` and starts a run of its own. Nothing has been stored
            // yet, so "Cancel" leaves the till unchanged.
            run.host->showCompanyMismatchDialog(
                [run, inputs] { runDetached(wipeAndSignInAgain(run, inputs), QStringLiteral("Sign in after wipe")); });
            co_return;
        }

        // The entries sit two levels deep, as in {"mfa": {"mfa": [{"mfa": 1, "mfa_guid":
        // "..."}]}}. In the first entry, 0 asks for the setup modal and 1 for the code modal. The
        // flow ends here before any record is stored; the answer to the code comes back with the
        // secondFactor source and passes this block by.
        if (const json::value* mfa = answer.if_contains("mfa")) {
            const std::optional<std::vector<json::object>> entries
                = mfa->is_object() ? objectsOf(mfa->get_object().if_contains("mfa")) : std::nullopt;
            if (!entries || entries->empty()) {
                unreadable(run, "second factor without an entry");
                co_return;
            }
            const json::object& entry = entries->front();
            const QString mfaGuid = textOf(entry.if_contains("mfa_guid"));
            const QString provisioningUrl = textOf(entry.if_contains("provisioning_url"));
            const json::value* kind = entry.if_contains("mfa");
            if (numberEquals(kind, 0))
                run.host->showMFASetupModal(mfaGuid, provisioningUrl);
            else if (numberEquals(kind, 1))
                run.host->showMFAModal(mfaGuid);
            co_return;
        }
    }

    try {
        if (companyBox.isEmpty()) {
            if (!companies || companies->empty()) {
                authWarning(QStringLiteral("Sign-in answer without companies on an empty till"));
                toast(run, AuthTexts::errorTitle, AuthTexts::noCompany);
                co_return;
            }
            // All objects are converted before the first is stored. If the second of three is
            // malformed, fromJson throws while the box is still empty, and the next sign-in can
            // fill it completely.
            std::vector<std::shared_ptr<Company>> records;
            for (const json::object& object : *companies)
                records.push_back(Company::fromJson(object));
            for (auto& record : records)
                co_await services.createCompany(record);
        }

        const json::value* userValue = answer.if_contains("user");
        const bool hasUser = userValue && userValue->is_object();
        if (userBox.isEmpty()) {
            // Without a user, an empty user box leads to onboarding, while a till that has users
            // goes on and ends at the "no user" check below.
            if (!hasUser) {
                run.host->replaceRoute(QStringLiteral("/onboarding"));
                co_return;
            }
            std::shared_ptr<User> user = User::fromJson(userValue->get_object());
            // A failed add is logged and not thrown; it shows further down, where the user is not
            // found in the box.
            co_await services.createUser(std::move(user));
        }

        if (siteBox.isEmpty()) {
            const json::value* sitesValue = member(answer, "sites", "sites");
            // Three cases differ: an inner "sites" that is null leads to onboarding, an absent one
            // or one that is no list of objects is unreadable, and an empty list gets the no-site
            // toast.
            if (sitesValue && sitesValue->is_null()) {
                run.host->replaceRoute(QStringLiteral("/onboarding"));
                co_return;
            }
            const std::optional<std::vector<json::object>> sites = objectsOf(sitesValue);
            if (!sites) {
                unreadable(run, "no site list");
                co_return;
            }
            if (sites->empty()) {
                authWarning(QStringLiteral("Sign-in answer with an empty site list on an empty till"));
                toast(run, AuthTexts::errorTitle, AuthTexts::noSite);
                co_return;
            }
            // Converted as a whole before the first add, as with the companies.
            std::vector<std::shared_ptr<Site>> records;
            for (const json::object& object : *sites)
                records.push_back(Site::fromJson(object));
            for (auto& record : records)
                co_await services.createSite(record);
        }

        if (!hasUser) {
            unreadable(run, "no user");
            co_return;
        }
        const QString guid = User::fromJson(userValue->get_object())->guid.value_or(QString());
        std::shared_ptr<User> signedIn;
        for (const auto& user : userBox.valuesAs<User>()) {
            // An empty guid must not match, or a stored user with an empty guid could be signed in
            // by an answer that names nobody.
            if (!guid.isEmpty() && user->guid == guid) {
                signedIn = user;
                break;
            }
        }
        if (!signedIn) {
            authWarning(QStringLiteral("The signing-in user is not among the stored users"));
            toast(run, AuthTexts::errorTitle, AuthTexts::userNotOnTill);
            co_return;
        }
        // A till whose last sign-out was not clean must not go on as the previous user, company or site.
        clearSignedInExcept<User>(userBox, signedIn.get());
        // Null clears them all: which company and site are signed in is settled below when there
        // is just one of each, and otherwise by the pickers.
        clearSignedInExcept<Company>(companyBox, nullptr);
        clearSignedInExcept<Site>(siteBox, nullptr);
        signedIn->isSignedIn = true;
        // Written at every sign-in, so a technician's mark from an earlier one does not linger.
        signedIn->technician = source == AnswerSource::signIn && numberEquals(answer.if_contains("technicians"), 1);
        signedIn->save();

        // The user is already saved as signed in here, while company and site stay unmarked until
        // they are chosen.
        if (companyBox.length() >= 2) {
            run.host->showCompanySelectionModal();
            co_return;
        }
        if (auto company = firstOf<Company>(companyBox)) {
            company->isSignedIn = true;
            company->save();
        }

        if (siteBox.length() >= 2) {
            run.host->showSiteSelectionModal();
            co_return;
        }
        auto site = firstOf<Site>(siteBox);
        // Possible even after the filling above, because createSite logs a failed add without
        // throwing.
        if (!site) {
            toast(run, AuthTexts::errorTitle, AuthTexts::noSite);
            co_return;
        }
        site->isSignedIn = true;
        site->save();
    } catch (const JsonConversionError& error) {
        // Records stored before the error stay. If the company was added and the user then failed
        // to convert, the next sign-in finds the company box filled and takes up at the user.
        authWarning(QStringLiteral("Sign-in answer not usable: ") + QString::fromUtf8(error.what()));
        toast(run, AuthTexts::errorTitle, AuthTexts::unreadableAnswer);
        co_return;
    }

    // Kept outside the try, so that an error from the downloads is not reported as an unreadable
    // answer.
    co_await finishSignIn(run);
}

// Opens no activity scope of its own and relies on that of the awaiting flow. The route is worked
// out after the downloads, from the boxes as they are then.
QCoro::Task<void> SignInFlow::finishSignIn(Run run)
{
    co_await downloadAfterSignIn(*run.services);
    run.host->replaceRoute(routeAfterSignIn(*run.services));
}

QCoro::Task<void> SignInFlow::completeSiteSelection(Run run)
{
    // The sign-in that showed the picker has ended and its scope with it, so this part marks
    // itself as running again.
    const SignInActivity::Scope running(SignInActivity::Kind::signIn);
    const ForegroundHold::Scope onTheWay;
    run.host->setBusy(true);
    co_await run.services->checkConnection(ConnectionCheckMode::loading);
    co_await downloadAfterSignIn(*run.services);
    run.host->setBusy(false);
    run.host->replaceRoute(routeAfterSignIn(*run.services));
}

QCoro::Task<void> SignInFlow::downloadAfterSignIn(SignInServices& services)
{
    Box& checkSums = services.box(kCheckSumBox);
    // Stored checksums are not fetched again at a later sign-in; only the first one's missing
    // sguid, tested next, brings a new request.
    if (checkSums.isEmpty()) {
        co_await services.fetchCompanyCheckSum();
        co_await services.fetchSiteCheckSum();
    }
    // Looks at the box afresh: if the first checksum still has no sguid after the block above, the
    // site's is fetched once more. A box that stayed empty skips this.
    if (auto first = firstOf<CheckSum>(checkSums); first && !first->sguid)
        co_await services.fetchSiteCheckSum();

    co_await services.fetchUpsertRoles();
    co_await services.fetchUpsertPermissions();
    std::shared_ptr<User> user;
    // handleAnswer leaves a single user marked, so the first match is the one who signed in.
    // Without a match an empty guid is passed on.
    for (const auto& candidate : services.box(kUserBox).valuesAs<User>()) {
        if (candidate->isSignedIn.value_or(false)) {
            user = candidate;
            break;
        }
    }
    QString userGuid = user ? user->guid.value_or(QString()) : QString();
    co_await services.fetchUpsertUserPermissions(std::move(userGuid));
}

QString SignInFlow::routeAfterSignIn(SignInServices& services)
{
    // Depends on the company's isSignedIn flag: with no company marked, the answer is "/loading"
    // whatever their onBoarded says.
    return signedInNotOnBoarded(services.box(kCompanyBox)) ? QStringLiteral("/onboarding") : QStringLiteral("/loading");
}

QString SignInFlow::startupRoute(SignInServices& services)
{
    if (!anySignedIn<User>(services.box(kUserBox)))
        return {};
    // A till lacking one of these cannot go on by itself; staying on the sign-in screen lets a new
    // sign-in fill the empty boxes.
    if (services.box(kCompanyBox).isEmpty() || services.box(kSiteBox).isEmpty() || services.box(kCheckSumBox).isEmpty())
        return {};
    if (signedInNotOnBoarded(services.box(kCompanyBox)))
        return QStringLiteral("/onboarding");
    if (anySignedIn<Site>(services.box(kSiteBox)))
        return QStringLiteral("/loading");
    // A user is marked but no site is, for example when the program closed at a picker on a till
    // that already had checksums.
    return QStringLiteral("/switch");
}
