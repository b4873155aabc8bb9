/*
 * Counts the stock levels and customer balances that wait for a check, afresh on each call, and
 * words the notice about them. The counts come from two services, while the notice is built only
 * from the counts and the flag passed in, so the caller settles the permission first.
 */
#include "flows/checks_waiting.h"

#include "blocs/community_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"

#include <QStringList>

ChecksWaiting checksWaiting()
{
    ChecksWaiting waiting;
    // A service that is not registered is not asked for, and its count stays 0.
    if (ServiceRegistry::current().has<OnhandBloc>()) {
        const OnhandBloc& stock = service<OnhandBloc>();
        waiting.stock = int(stock.toCheck().size());
        waiting.unreadableFile = !stock.keptAsideFile().isEmpty();
    }
    if (ServiceRegistry::current().has<CommunityBloc>()) {
        const CommunityBloc& customers = service<CommunityBloc>();
        waiting.balances = int(customers.balanceChecks().size());
        // Joined with the stock result, so that a balance file in order does not clear a flag set
        // above.
        waiting.unreadableFile = waiting.unreadableFile || !customers.keptAsideBalanceFile().isEmpty();
    }
    return waiting;
}

bool mayAnswerChecks(HelperContext context)
{
    return checkPermission(context, PermissionNames::managerActions);
}

QString checksWaitingNotice(const ChecksWaiting& waiting, bool mayAnswer)
{
    if (!waiting.any())
        return {};
    QStringList what;
    if (waiting.stock > 0)
        what << (waiting.stock == 1 ? QStringLiteral("1 stock level")
                                    : QStringLiteral("%1 stock levels").arg(waiting.stock));
    if (waiting.balances > 0)
        what << (waiting.balances == 1 ? QStringLiteral("1 customer balance")
                                       : QStringLiteral("%1 customer balances").arg(waiting.balances));
    QString text;
    if (!what.isEmpty()) {
        // The verb follows the sum of both counts: "1 stock level waits", but "1 stock level and 1
        // customer balance wait".
        const bool one = waiting.stock + waiting.balances == 1;
        text = QStringLiteral("%1 %2 to be checked before more of it is sent to the cloud. ")
                   .arg(what.join(QStringLiteral(" and ")), one ? QStringLiteral("waits") : QStringLiteral("wait"));
    }
    // This sentence can stand without the one above, when both counts are 0.
    if (waiting.unreadableFile)
        text += QStringLiteral("What this till owes the cloud could not all be read. ");
    text += mayAnswer ? QStringLiteral("Open Pending Uploads (the cloud button) and answer each under TO CHECK.")
                      : QStringLiteral("A manager answers them on Pending Uploads.");
    return text;
}
