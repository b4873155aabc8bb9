/*
 * Carries XML requests to the card service over a WebSocket or a single HTTP POST, and reports
 * failures as CardTransportError. WebSocketSoapClient keeps one socket and one waiting request:
 * sendRequest writes the text or holds it until the socket connects, then suspends on a
 * CardExchangeWait that the socket handlers or close() complete. A failed, closed or timed-out
 * channel is replaced through reconnect(). On both paths a connection lost after the request went
 * out is reported as a timeout, because the service may have acted on it.
 */
#include "platform/card_terminal_transport.h"

#include "config/backend_config.h"
#include "platform/network_access.h"
#include "platform/send_once_body.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QWebSocket>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <utility>

Q_LOGGING_CATEGORY(lcCardTransport, "tuvane.card.transport")

// What one waiting request learns: its reply or its error. The request's coroutine owns it, so
// the client may go away while the request waits.
class CardExchangeWait : public QObject
{
    Q_OBJECT

public:
    // Whoever ends the wait first clears the client's m_waiting and then sets one of these two, so
    // a wait carries a reply or an error, not both.
    std::optional<QString> reply;
    std::optional<CardTransportError> error;

    void finish() { Q_EMIT ended(); }

Q_SIGNALS:
    void ended();
};

bool isPlainCardScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("http");
}

// Returns the text of the first rule the address breaks, or an empty string when it may be used.
QString cardServiceAddressProblem(const QUrl& url, bool allowInsecure)
{
    static const QStringList kSchemes {
        QStringLiteral("ws"), QStringLiteral("wss"), QStringLiteral("http"), QStringLiteral("https")};
    if (!url.isValid() || url.host().isEmpty() || !kSchemes.contains(url.scheme()))
        return QStringLiteral("Card service address is not a ws://, wss://, http:// or https:// address");
    const bool loopback = isLoopbackHost(url.host());
    // This environment rule comes before allowInsecure is looked at, so allowInsecure cannot lift
    // it.
    if (qEnvironmentVariableIntValue("TUVANE_LOOPBACK_ONLY") == 1 && !loopback)
        return QStringLiteral("Card service address is not a loopback address");
    // Plain ws or http passes for a loopback host, or for another host when allowInsecure is set;
    // wss and https need neither.
    if (isPlainCardScheme(url) && !loopback && !allowInsecure)
        return QStringLiteral("Card service address must use wss:// or https://");
    return {};
}

WebSocketSoapClient::WebSocketSoapClient(QUrl url, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
{
    initializeChannel();
}

WebSocketSoapClient::~WebSocketSoapClient()
{
    dropSocket();
}

QString WebSocketSoapClient::closedErrorText()
{
    return QStringLiteral("WebSocket connection is closed. Call reconnect() first.");
}

QString WebSocketSoapClient::timeoutErrorText(int timeoutMs)
{
    // Whole seconds by integer division: 90000 ms reads as 90, 1500 ms as 1.
    return QStringLiteral("WebSocket response timed out after %1 seconds").arg(timeoutMs / 1000);
}

// The handlers are connected before open() so that no signal is missed. Opening is asynchronous:
// m_isClosed being false afterwards means connecting or connected, and m_connectionsOpened counts
// attempts, not successes.
void WebSocketSoapClient::initializeChannel()
{
    dropSocket();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &WebSocketSoapClient::flushHeld);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &WebSocketSoapClient::onTextMessage);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) { onChannelEnded(m_socket->errorString()); });
    connect(m_socket, &QWebSocket::disconnected, this, [this] { onChannelEnded(QString()); });
    m_isClosed = false;
    ++m_connectionsOpened;
    m_socket->open(m_url);
}

void WebSocketSoapClient::dropSocket()
{
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    // Disconnected before abort(), whose signals would otherwise reach onChannelEnded and mark the
    // client closed. Deletion is deferred because this can run while one of the socket's own
    // signals is being handled.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // A request held for the old connection must not go out on the next one.
    m_held.reset();
    m_beforeHeldWrite = {};
}

void WebSocketSoapClient::flushHeld()
{
    if (!m_socket || !m_held)
        return;
    // Taken out of the member before the call, so the check runs at most once per held request. If
    // it returns false, nothing is written and the waiting request ends with a closed error.
    const BeforeWrite beforeWrite = std::exchange(m_beforeHeldWrite, {});
    if (beforeWrite && !beforeWrite()) {
        m_held.reset();
        if (CardExchangeWait* wait = m_waiting) {
            m_waiting = nullptr;
            wait->error = CardTransportError(CardTransportError::Kind::closed, closedErrorText());
            wait->finish();
        }
        return;
    }
    m_socket->sendTextMessage(*m_held);
    m_socket->flush();
    // An empty m_held is how onChannelEnded recognises a request that was already written, so it
    // is cleared only after the send.
    m_held.reset();
}

void WebSocketSoapClient::onTextMessage(const QString& text)
{
    // A message while no request waits is nobody's reply.
    if (!m_waiting)
        return;
    CardExchangeWait* wait = m_waiting;
    // Cleared at once, so a second message is not taken for a reply to the same request.
    m_waiting = nullptr;
    wait->reply = text;
    wait->finish();
}

// One failure can raise both the error and the disconnected signal; the second call finds no
// waiter and returns. The client then stays closed, and sendRequest throws, until reconnect().
void WebSocketSoapClient::onChannelEnded(const QString& error)
{
    // Read before m_held is reset below. A refused connection finds the text still held and gives
    // a channel error; a drop after the send finds it gone and gives a timeout.
    const bool requestWasWritten = !m_held.has_value();
    m_isClosed = true;
    if (!m_waiting)
        return;
    CardExchangeWait* wait = m_waiting;
    m_waiting = nullptr;
    if (requestWasWritten) {
        // The service may have acted on the request: its outcome is unknown, as after a timeout.
        wait->error = CardTransportError(
            CardTransportError::Kind::timeout, QStringLiteral("WebSocket connection lost after the request was sent"));
    } else {
        wait->error = CardTransportError(CardTransportError::Kind::channel,
            QStringLiteral("WebSocket error: ") + (error.isEmpty() ? QStringLiteral("connection closed") : error));
    }
    m_held.reset();
    m_beforeHeldWrite = {};
    wait->finish();
}

// Arguments are taken by value because the coroutine outlives the caller's expression. Requests
// must not overlap: m_waiting is a single slot, and a second call would take it from the first,
// which could then only time out.
QCoro::Task<QString> WebSocketSoapClient::sendRequest(QString xml, int timeoutMs, BeforeWrite beforeWrite)
{
    if (m_isClosed || !m_socket)
        throw CardTransportError(CardTransportError::Kind::closed, closedErrorText());
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        if (beforeWrite && !beforeWrite())
            throw CardTransportError(CardTransportError::Kind::closed, closedErrorText());
        m_socket->sendTextMessage(xml);
        m_socket->flush();
    } else {
        // Not connected yet: flushHeld sends this, after the check, once the socket connects. The
        // time spent connecting counts towards timeoutMs.
        m_held = std::move(xml);
        m_beforeHeldWrite = std::move(beforeWrite);
    }
    auto wait = std::make_shared<CardExchangeWait>();
    m_waiting = wait.get();

    // The client may be destroyed during the wait, so after the co_await only this guarded pointer
    // may be used to reach its members.
    QPointer<WebSocketSoapClient> self(this);
    // A negative bound is raised to 0, since QCoro takes -1 to mean no limit.
    const auto ended
        = co_await qCoro(wait.get(), &CardExchangeWait::ended, std::chrono::milliseconds(std::max(timeoutMs, 0)));
    // A reply or error stored just as the time runs out still counts; only a wait with neither is
    // a timeout.
    if (!ended && !wait->reply && !wait->error) {
        if (self) {
            // Cleared first so that close(), called inside reconnect(), finds no waiter to end
            // with a closed error.
            self->m_waiting = nullptr;
            // A reply that comes after this must not answer the next request.
            self->reconnect();
        }
        throw CardTransportError(CardTransportError::Kind::timeout, timeoutErrorText(timeoutMs));
    }
    if (wait->error)
        throw *wait->error;
    co_return *wait->reply;
}

void WebSocketSoapClient::reconnect(std::optional<QUrl> url)
{
    // close() ends a request still waiting on the old channel. When the channel has already ended
    // by itself this is skipped, and dropSocket disposes of the old socket.
    if (!m_isClosed)
        close();
    if (url)
        m_url = *url;
    initializeChannel();
}

void WebSocketSoapClient::close()
{
    if (m_isClosed)
        return;
    // Set before the waiter is told, so a repeated call returns at the top.
    m_isClosed = true;
    if (m_waiting) {
        CardExchangeWait* wait = m_waiting;
        m_waiting = nullptr;
        wait->error = CardTransportError(CardTransportError::Kind::closed, closedErrorText());
        wait->finish();
    }
    if (m_socket) {
        // The handlers are detached first, so this deliberate close is not reported as a lost
        // channel.
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_held.reset();
    m_beforeHeldWrite = {};
}

QString httpTimeoutErrorText()
{
    return QStringLiteral("The connection to the server timed out.");
}

namespace {

QString decodeCardReplyBody(const QByteArray& body, const QByteArray& contentType)
{
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            // The 8 is the length of "charset=". From application/xml; charset="utf-8" this leaves
            // "utf-8" in quotes, which are then stripped.
            QByteArray name = part.mid(8).trimmed();
            if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
                name = name.mid(1, name.size() - 2);
            QStringDecoder decoder(name.constData());
            if (decoder.isValid())
                return decoder.decode(body);
        }
    }
    // Reached when no charset is given or its name is unknown; Latin-1 maps each byte to one
    // character, so decoding cannot fail.
    return QString::fromLatin1(body);
}

// Runs on each way out of postSoapEnvelope, including its throws, so a timed-out request is
// aborted rather than left running.
struct CardReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

QCoro::Task<CardHttpReply> postSoapEnvelope(QUrl url, QString xml, int timeoutMs)
{
    QNetworkRequest request(url);
    // The exchange has its own bound; the transfer timeout would only end it sooner.
    request.setTransferTimeout(0);
    // A redirect is not followed: it could take card traffic where the address rule would not let
    // it go. Its status is the exchange's answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
    request.setRawHeader("Access-Control-Allow-Origin", "*");
    request.setRawHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    request.setRawHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
    request.setRawHeader("Access-Control-Max-Age", "86400");
    // Sent once: Qt would send a request whose connection dropped again, with the same RRN.
    auto* body = new SendOnceBody(xml.toUtf8());
    std::unique_ptr<QNetworkReply, CardReplyDeleter> reply(networkAccessManager().post(request, body));
    // post() does not take ownership of the body, so it becomes a child of the reply and stays
    // alive as long as the transfer may read it.
    body->setParent(reply.get());
    const QPointer<SendOnceBody> sent(body);

    const bool finished
        = co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(std::max(timeoutMs, 0)));
    if (!finished) {
        qCWarning(lcCardTransport).noquote()
            << QStringLiteral("HTTP request timed out after %1 seconds.").arg(timeoutMs / 1000);
        throw CardTransportError(CardTransportError::Kind::timeout, httpTimeoutErrorText());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came at all. With a status, even 404 or 500, the exchange
    // counts as answered and is returned for the caller to judge.
    if (!status.isValid()) {
        // The service may have acted on a request that was out: its outcome is unknown, as after
        // a timeout (and as when a websocket drops).
        if (sent && sent->wasHandedOut())
            throw CardTransportError(
                CardTransportError::Kind::timeout, QStringLiteral("HTTP connection lost after the request was sent"));
        // Here the body was not seen to be handed out, so the failure is reported as a connection
        // error, not an unknown outcome.
        throw CardTransportError(CardTransportError::Kind::connection, reply->errorString());
    }
    co_return CardHttpReply {status.toInt(), decodeCardReplyBody(reply->readAll(), reply->rawHeader("Content-Type"))};
}

#include "card_terminal_transport.moc"
