#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// Fetches a store's logo for the documents. Only https addresses (http only to loopback) are
// asked; a reply that is slow (the transfer timeout), larger than the cap, not 200 or not a
// decodable image yields nothing, and the document is then made without a logo. Logos that
// came back are kept per address, so a busy till asks once; an address that failed is not asked
// again for a while, so a dead logo server holds up no later document. One fetch never takes
// longer than the transfer timeout, however slowly the bytes trickle in.
class LogoFetcher
{
public:
    struct Limits
    {
        std::chrono::milliseconds transferTimeout {5000};
        qint64 maxBytes = 5 * 1024 * 1024;
        std::chrono::milliseconds failureMemory {std::chrono::minutes(5)};
    };

    LogoFetcher();
    explicit LogoFetcher(Limits limits);

    QCoro::Task<std::optional<QByteArray>> fetch(QString address);
    // The logo of that address came back and is kept: a document takes it without asking again.
    bool holds(const QString& address) const { return m_cache.contains(address); }
    void clear()
    {
        m_cache.clear();
        m_failedUntil.clear();
    }

    // The one the documents share.
    static LogoFetcher& shared();
    // Whether an address may be asked at all.
    static bool isAllowedAddress(const QString& address);

private:
    QCoro::Task<std::optional<QByteArray>> download(QString address);

    Limits m_limits;
    QHash<QString, QByteArray> m_cache;
    QHash<QString, QDeadlineTimer> m_failedUntil;
};
