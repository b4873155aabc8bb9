#include "app/activity_watch.h"

#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "models/record_adapters.h"
#include "store/box.h"
#include "store/store.h"

#include <QChildEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

ActivityWatch::ActivityWatch(QObject* parent)
    : QObject(parent)
{
    QNetworkAccessManager& manager = networkAccessManager();
    // Every reply is made a child of the manager: its progress is watched from its birth.
    manager.installEventFilter(this);
    for (QObject* child : manager.children())
        watchReply(child);
    connect(&manager, &QNetworkAccessManager::finished, this, &ActivityWatch::touch);
    Store& store = localStore();
    for (const QString& name : recordBoxNames()) {
        if (store.isBoxOpen(name))
            connect(store.box(name), &Box::changed, this, &ActivityWatch::touch);
    }
}

void ActivityWatch::touch()
{
    Q_EMIT active();
}

bool ActivityWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        // The reply is still being built when it is added; it is a reply once control is back.
        QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        QTimer::singleShot(0, this, [this, child] {
            if (child)
                watchReply(child);
        });
    }
    return QObject::eventFilter(watched, event);
}

void ActivityWatch::watchReply(QObject* child)
{
    auto* reply = qobject_cast<QNetworkReply*>(child);
    if (!reply || !reply->isRunning())
        return;
    connect(reply, &QNetworkReply::downloadProgress, this, &ActivityWatch::touch);
    connect(reply, &QNetworkReply::uploadProgress, this, &ActivityWatch::touch);
}
