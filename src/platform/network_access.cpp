/*
 * Creates the shared manager on the first call and never deletes it.
 */
#include "platform/network_access.h"

#include <QNetworkAccessManager>

QNetworkAccessManager& networkAccessManager()
{
    static QNetworkAccessManager* manager = [] {
        auto* created = new QNetworkAccessManager;
        // Replies outlive their finish, so whoever starts a request must delete its reply.
        created->setAutoDeleteReplies(false);
        return created;
    }();
    return *manager;
}
