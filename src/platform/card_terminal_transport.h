#pragma once

// The two ways of reaching the card-payment service that drives the card terminal: one websocket
// connection that carries one SOAP exchange at a time, or one HTTP POST per exchange. Both take
// an envelope as text and give the reply text; neither reads what it carries.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QWebSocket;

// A failed exchange. `kind` tells the card client which error reply to build.
class CardTransportError : public std::runtime_error
{
public:
    enum class Kind {
        // The websocket client is closed: nothing was sent.
        closed,
        // No reply within the time allowed.
        timeout,
        // The websocket reported an error, or the connection ended while a request waited.
        channel,
        // The HTTP request could not connect or transfer.
        connection,
        // The address is not one card traffic may go to.
        refusedAddress,
    };

    CardTransportError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    { }
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// Whether card traffic may go to this address. wss:// and https:// always; ws:// and http:// only
// to a loopback host, or when `allowInsecure` says so (the settings form warns about it). With
// TUVANE_LOOPBACK_ONLY=1 (tests) every non-loopback host is refused. Empty when allowed, else why not.
QString cardServiceAddressProblem(const QUrl& url, bool allowInsecure);
bool isPlainCardScheme(const QUrl& url);

class CardExchangeWait;

// One websocket connection to the card service. Replies are matched to requests by order, so one
// request is served at a time. A request written before the connection is up is held and sent
// once it is (the socket itself would drop it). After a timeout the connection is closed and a
// fresh one opened, so that a late reply can never answer the next request.
class WebSocketSoapClient : public QObject
{
    Q_OBJECT

public:
    explicit WebSocketSoapClient(QUrl url, QObject* parent = nullptr);
    ~WebSocketSoapClient() override;

    QUrl url() const { return m_url; }
    bool isClosed() const { return m_isClosed; }
    // How many connections this client has opened; each reconnect opens one.
    int connectionsOpened() const { return m_connectionsOpened; }

    // Called in the turn the request is written, just before: false keeps it from going (the
    // request fails as closed). A caller stores there what must be on the disk before it goes.
    using BeforeWrite = std::function<bool()>;
    // The reply text. Fails with CardTransportError: closed, timeout, channel. The request is
    // handed to the system at once when the connection is up, else the moment it comes up.
    QCoro::Task<QString> sendRequest(QString xml, int timeoutMs, BeforeWrite beforeWrite = {});
    // Closes the current connection unless closed already, takes the new address when given, and
    // opens a fresh connection.
    void reconnect(std::optional<QUrl> url = std::nullopt);
    // Ends the connection once; further calls do nothing.
    void close();

    static QString closedErrorText();
    static QString timeoutErrorText(int timeoutMs);

private:
    void initializeChannel();
    void dropSocket();
    void onTextMessage(const QString& text);
    void onChannelEnded(const QString& error);
    void flushHeld();

    QUrl m_url;
    QWebSocket* m_socket = nullptr;
    bool m_isClosed = true;
    int m_connectionsOpened = 0;
    // The request written before the connection was up.
    std::optional<QString> m_held;
    BeforeWrite m_beforeHeldWrite;
    QPointer<CardExchangeWait> m_waiting;
};

struct CardHttpReply
{
    int statusCode = 0;
    QString body;
};

// One SOAP exchange by HTTP POST with the card service's headers, bounded by `timeoutMs`. The
// request is sent once (never again on a new connection) and a redirect is not followed. Fails
// with CardTransportError: timeout ("The connection to the server timed out.", or the connection
// lost after the request went out), connection (nothing went out).
// The body is decoded by the charset of the reply's content type, Latin-1 when it names none.
QCoro::Task<CardHttpReply> postSoapEnvelope(QUrl url, QString xml, int timeoutMs);

// The message of the HTTP timeout.
QString httpTimeoutErrorText();
