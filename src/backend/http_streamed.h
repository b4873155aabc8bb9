#pragma once

#include "backend/http_client.h"

#include <functional>

// getWithin, with a 200 reply's body handed to `sink` piece by piece as it arrives (the response's
// body is then empty): a big reply is worked on while the rest of it is on its way. Any other
// reply's body is returned as usual.
QCoro::Task<HttpResponse> getWithinStreamed(
    QUrl url, std::chrono::milliseconds timeout, std::function<void(QByteArray)> sink);
