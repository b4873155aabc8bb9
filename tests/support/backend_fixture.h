#pragma once

// The real client against the in-process stand-in backend on a free loopback port.

#include "backend/http_client.h"
#include "backend/write_through.h"
#include "dev_backend.h"
#include "support/log_capture.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QtTest>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// Runs a task to its end on a local event loop and rethrows what it threw. (QCoro::waitFor alone
// never returns when the task throws.)
template<class T> T awaitTask(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& caught) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                caught = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& caught) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                caught = std::current_exception();
            }
            co_return std::nullopt;
        };
        std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Until every write in doubt may go again: the till holds back an insert whose answer it gave up on
// (writesInDoubtHeldUntil), and a test that tries one again waits for that, not a time of its own.
inline void waitOutTheHolds()
{
    while (const std::optional<QDateTime> until = writesInDoubtHeldUntil())
        QTest::qWait(int(std::max<qint64>(1, QDateTime::currentDateTimeUtc().msecsTo(*until) + 1)));
}

// A reply the stand-in holds back (a delay fault) while a test acts meanwhile: long enough to be
// still out however late the test gets its turns on a busy machine.
inline constexpr int heldReplyMs = 1500;

// For as long as it lives, request timeouts long enough for a reply held back `heldReplyMs`, so
// that the held write is answered, not timed out.
class HeldReplyTimeouts
{
public:
    HeldReplyTimeouts()
        : m_saved(requestTimeouts())
    {
        const std::chrono::milliseconds longer(4 * heldReplyMs);
        setRequestTimeouts({longer, longer, m_saved.report});
    }
    ~HeldReplyTimeouts() { setRequestTimeouts(m_saved); }
    HeldReplyTimeouts(const HeldReplyTimeouts&) = delete;
    HeldReplyTimeouts& operator=(const HeldReplyTimeouts&) = delete;

private:
    RequestTimeouts m_saved;
};

class BackendFixture
{
public:
    // With a data file the backend keeps what it holds there, and restart() brings it back.
    explicit BackendFixture(QString dataFile = {})
        : m_backend(std::make_unique<DevBackend>())
        , m_dataFile(std::move(dataFile))
    {
        if (!m_dataFile.isEmpty() && !m_backend->setDataFile(m_dataFile))
            qFatal("the stand-in backend cannot read its data file");
        if (!m_backend->listen(0))
            qFatal("the stand-in backend cannot listen");
        qputenv("TUVANE_BACKEND_URL", m_backend->baseUrl().toUtf8());
        qputenv("TUVANE_LOOPBACK_ONLY", "1");
        m_savedTimeouts = requestTimeouts();
        // Short enough that a test of a hanging backend takes a moment, not half a minute.
        setRequestTimeouts({std::chrono::milliseconds(400), std::chrono::milliseconds(400)});
    }
    ~BackendFixture()
    {
        setRequestTimeouts(m_savedTimeouts);
        qunsetenv("TUVANE_BACKEND_URL");
    }

    DevBackend& backend() { return *m_backend; }
    DevBackend* operator->() { return m_backend.get(); }

    // The last request to a path, as recorded; of one verb when it is given.
    DevBackend::RecordedRequest last(const QString& path, const QByteArray& method = {}) const
    {
        const auto list = m_backend->requestsTo(path);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (method.isEmpty() || it->request.method == method)
                return *it;
        }
        return {};
    }

    // Keeps what the backend holds in a file from now on, so that restart() brings it back.
    void keepIn(const QString& dataFile)
    {
        m_dataFile = dataFile;
        if (!m_backend->setDataFile(m_dataFile))
            qFatal("the stand-in backend cannot read its data file");
    }
    // The backend's process stops and a new one starts on the same data file and port. The
    // client's idle connections to the old one go with it, as the client would find them closed.
    // Faults set on the old backend are not carried over.
    void restart()
    {
        const quint16 port = m_backend->port();
        m_earlierRequests += m_backend->requests();
        m_backend.reset();
        networkAccessManager().clearConnectionCache();
        m_backend = std::make_unique<DevBackend>();
        if (!m_dataFile.isEmpty() && !m_backend->setDataFile(m_dataFile))
            qFatal("the stand-in backend cannot read its data file");
        if (!m_backend->listen(port))
            qFatal("the stand-in backend cannot listen on its port again");
    }
    // The requests to a path that every backend since the fixture began received, in order.
    QList<DevBackend::RecordedRequest> allRequestsTo(const QString& path) const
    {
        QList<DevBackend::RecordedRequest> list;
        for (const DevBackend::RecordedRequest& recorded : m_earlierRequests + m_backend->requests()) {
            if (recorded.request.path == path)
                list.append(recorded);
        }
        return list;
    }

private:
    std::unique_ptr<DevBackend> m_backend;
    QString m_dataFile;
    QList<DevBackend::RecordedRequest> m_earlierRequests;
    RequestTimeouts m_savedTimeouts;
};
