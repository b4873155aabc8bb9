#pragma once

class QNetworkAccessManager;

// The process's one network access manager: the backend's client and the card service's transport
// share it, so that connections, proxies and TLS sessions are kept in one place.
QNetworkAccessManager& networkAccessManager();
