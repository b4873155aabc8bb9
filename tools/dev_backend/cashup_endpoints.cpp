/*
 * Answers the two cash-up notice requests and notes each accepted one in a list the caller owns,
 * where it can be looked at later. Other requests get an empty result, so that the caller's
 * routing goes on.
 */
#include "cashup_endpoints.h"

std::optional<std::pair<int, QString>> answerCashUpNotice(const HttpRequest& request, QList<CashUpNoticeEmail>& sent)
{
    if (request.method != "GET"
        || (request.path != QLatin1String("/cashup_diff_email")
            && request.path != QLatin1String("/cashup_cancel_email")))
        return std::nullopt;
    CashUpNoticeEmail email {request.path, request.queryValue(QStringLiteral("guid")),
        request.queryValue(QStringLiteral("email")), request.queryValue(QStringLiteral("name")),
        request.queryValue(QStringLiteral("cashier_name")), request.queryValue(QStringLiteral("site_name"))};
    // Both checks come before the append, so the list holds complete requests and nothing that was
    // refused.
    if (email.guid.isEmpty())
        return std::pair {400, QStringLiteral("guid is required")};
    if (email.email.isEmpty())
        return std::pair {400, QStringLiteral("email is required")};
    sent.append(email);
    return std::pair {200, QStringLiteral("sent")};
}
