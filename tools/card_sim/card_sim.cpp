/*
 * Answers SOAP payment requests on one loopback port, whether they come as websocket messages or
 * HTTP POSTs. New sockets enter through the TCP server, and onTcpReadyRead either hands an upgrade
 * to the websocket server, which never listens itself, or handles the bytes as HTTP. Both paths
 * then classify the envelope, record it, emit requestReceived, take the next scripted step and
 * send what replyFor builds. The signal goes out before the step is taken, so a directly connected
 * slot can still script the answer to the request it was told about.
 */
#include "card_sim.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";

QString replyElementOf(CardSim::Kind kind)
{
    switch (kind) {
    case CardSim::Kind::network:
        return QStringLiteral("eftNetworkResp");
    case CardSim::Kind::auth:
        return QStringLiteral("eftAuthResp");
    case CardSim::Kind::advice:
        return QStringLiteral("eftAdvResp");
    case CardSim::Kind::unknown:
        break;
    }
    return QStringLiteral("eftFault");
}

// The namespace the request declared for its prefix "eft", or the service's own.
QString eftNamespaceOf(const QString& xml)
{
    // The first declaration in document order wins, on whatever element it stands. Malformed XML
    // ends the loop too, because atEnd() turns true on an error, and the fallback below applies.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            for (const auto& declaration : reader.namespaceDeclarations()) {
                if (declaration.prefix() == QLatin1String("eft"))
                    return declaration.namespaceUri().toString();
            }
        }
    }
    return QStringLiteral("http://127.0.0.1/EFT");
}

} // namespace

CardSim::CardSim(QObject* parent)
    : QObject(parent)
    , m_tcp(new QTcpServer(this))
    , m_ws(new QWebSocketServer(QStringLiteral("card-sim"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcp, &QTcpServer::newConnection, this, &CardSim::onTcpConnection);
    connect(m_ws, &QWebSocketServer::newConnection, this, &CardSim::onWebSocketConnection);
    // Fills m_defaults for all four kinds, so nextStep has a step to return before anything is
    // scripted.
    reset();
}

CardSim::~CardSim() = default;

bool CardSim::listen(quint16 port)
{
    // Port 0 lets the system choose a free port; port() then tells which one it took.
    return m_tcp->listen(QHostAddress::LocalHost, port);
}

quint16 CardSim::port() const
{
    return m_tcp->serverPort();
}

bool CardSim::restart()
{
    // Read before close(), after which serverPort() would return 0 and the service would come back
    // on another port.
    const quint16 port = m_tcp->serverPort();
    m_tcp->close();
    // The sockets of both kinds, the websockets' own included: none outlives the service.
    for (QWebSocket* socket : findChildren<QWebSocket*>())
        socket->abort();
    // The disconnected handlers connected in this class free sockets with deleteLater, so aborting
    // one does not delete it while these loops still run.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
    // m_connections, m_received and the scripts are left alone: connection numbers keep rising
    // across a restart, and steps not yet used still apply.
    m_httpBuffers.clear();
    m_connectionOf.clear();
    ++m_restarts;
    return m_tcp->listen(QHostAddress::LocalHost, port);
}

QString CardSim::webSocketUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port());
}

QString CardSim::httpUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void CardSim::script(Kind kind, QList<Step> steps)
{
    // Steps are added behind those still waiting, so repeated calls extend the sequence instead of
    // replacing it.
    auto& queue = m_scripts[kind];
    for (const Step& step : steps)
        queue.push_back(step);
}

void CardSim::setDefault(Kind kind, Step step)
{
    m_defaults[kind] = step;
}

void CardSim::reset()
{
    // Connections stay open and their numbering goes on. Only the scripts, the record and the
    // defaults start afresh, each default being an approval with code 00.
    m_scripts.clear();
    m_received.clear();
    for (Kind kind : {Kind::network, Kind::auth, Kind::advice, Kind::unknown})
        m_defaults[kind] = Step {};
}

QList<CardSim::Received> CardSim::receivedOf(Kind kind) const
{
    QList<Received> out;
    for (const Received& r : m_received) {
        if (r.kind == kind)
            out.append(r);
    }
    return out;
}

CardSim::Kind CardSim::kindOf(const QString& xml)
{
    QXmlStreamReader reader(xml);
    bool inBody = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (inBody) {
            const auto name = reader.name();
            if (name == QLatin1String("eftNetworkReq"))
                return Kind::network;
            if (name == QLatin1String("eftAuthReq"))
                return Kind::auth;
            if (name == QLatin1String("eftAdvReq"))
                return Kind::advice;
            return Kind::unknown;
        }
        // Recomputed at each start element, so it holds only for the one right after Body opens.
        // Envelope and Header leave it false, Body sets it, and the next element, say
        // eft:eftAuthReq, is judged by its local name whatever its prefix.
        inBody = reader.name() == QLatin1String("Body") && reader.namespaceUri() == QLatin1String(kSoapNs);
    }
    return Kind::unknown;
}

QString CardSim::field(const QString& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // The qualified name includes the prefix: "RRN" matches <RRN> but not <eft:RRN>. Text
        // inside child elements is joined in rather than treated as an error.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == name)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return {};
}

CardSim::Step CardSim::nextStep(Kind kind)
{
    auto& queue = m_scripts[kind];
    if (queue.empty())
        return m_defaults.value(kind);
    // A step is used up by the request that takes it, even when it sends no reply.
    Step step = queue.front();
    queue.pop_front();
    return step;
}

QString CardSim::replyFor(Kind kind, const QString& request, const Step& step) const
{
    using A = Step::Action;
    // An empty result tells the callers to send nothing and leave the connection open, so the
    // client has to run into its own timeout. They handle dropConnection before calling here.
    if (step.action == A::neverAnswer || step.action == A::dropConnection)
        return {};
    if (step.action == A::nonXml)
        return QStringLiteral("Service temporarily unavailable <<");

    const QString ns = eftNamespaceOf(request);
    QString out;
    QXmlStreamWriter w(&out);
    // Declared before the first element, both namespaces land on Envelope and the elements below
    // use these prefixes.
    w.writeNamespace(QString::fromLatin1(kSoapNs), QStringLiteral("soapenv"));
    w.writeNamespace(ns, QStringLiteral("eft"));
    w.writeStartElement(QString::fromLatin1(kSoapNs), QStringLiteral("Envelope"));
    w.writeStartElement(QString::fromLatin1(kSoapNs), QStringLiteral("Body"));
    // Another message type: the network reply for an advice or authorisation, the advice reply else.
    const Kind named = step.action != A::wrongType
        ? kind
        : (kind == Kind::advice || kind == Kind::auth ? Kind::network : Kind::advice);
    // Only the element name changes for wrongType. The fields below still follow the request's
    // kind, so an authorisation gets eftNetworkResp around authorisation fields.
    w.writeStartElement(ns, replyElementOf(named));
    const bool declined = step.action == A::decline;
    // A decline sends its code exactly as given, even empty, and Step's default is 00, so a script
    // has to set the code it wants. Other actions turn an empty code into 00.
    const QString code = declined ? step.code : (step.code.isEmpty() ? QStringLiteral("00") : step.code);
    w.writeTextElement(QStringLiteral("ResponseCode"), code);
    w.writeTextElement(QStringLiteral("ResponseDesc"),
        declined ? QStringLiteral("Declined")
                 : (step.action == A::http500Xml ? QStringLiteral("System Error") : QStringLiteral("Approved")));
    // A field the request lacks is echoed as an empty element. Padding is kept unless the step is
    // trimmedIds.
    const auto echo = [&](const char* name) {
        QString value = field(request, QString::fromLatin1(name));
        if (step.action == A::trimmedIds && (qstrcmp(name, "MerchantID") == 0 || qstrcmp(name, "TerminalID") == 0))
            value = value.trimmed();
        w.writeTextElement(QString::fromLatin1(name), value);
    };
    switch (kind) {
    case Kind::network:
        echo("STAN");
        echo("EchoData");
        break;
    case Kind::auth: {
        echo("MerchantID");
        echo("TerminalID");
        if (step.action == A::wrongRrn)
            w.writeTextElement(QStringLiteral("RRN"), QStringLiteral("000000000000"));
        else if (step.action != A::noRrn)
            echo("RRN");
        echo("AmountTotal");
        if (!declined) {
            // Derived from the request's RRN even when the reply omits or falsifies it:
            // 000000012345 gives A12345, and a repeated request gets the same AuthID.
            w.writeTextElement(
                QStringLiteral("AuthID"), QStringLiteral("A%1").arg(field(request, QStringLiteral("RRN")).right(5)));
            w.writeTextElement(QStringLiteral("CardNoMasked"), QStringLiteral("************4242"));
            w.writeTextElement(QStringLiteral("POSEntry"), QStringLiteral("071"));
            w.writeTextElement(QStringLiteral("CVR"), QStringLiteral("1F0302"));
            w.writeTextElement(QStringLiteral("Identifier"), QStringLiteral("A0000000031010"));
            w.writeTextElement(QStringLiteral("TVR"), QStringLiteral("0000008000"));
            w.writeTextElement(QStringLiteral("StatusInfo"), QStringLiteral("E800"));
            w.writeTextElement(QStringLiteral("Certificate"), QStringLiteral("9F26"));
            w.writeTextElement(QStringLiteral("CVMResults"), QStringLiteral("410302"));
            w.writeTextElement(QStringLiteral("BudgetPeriod"), QStringLiteral("00"));
            w.writeTextElement(
                QStringLiteral("UUID"), QStringLiteral("sim-%1").arg(field(request, QStringLiteral("RRN"))));
        }
        break;
    }
    case Kind::advice:
        echo("MerchantID");
        echo("TerminalID");
        if (step.action == A::wrongRrn)
            w.writeTextElement(QStringLiteral("RRN"), QStringLiteral("000000000000"));
        else if (step.action != A::noRrn)
            echo("RRN");
        echo("Type");
        echo("AmountTotal");
        break;
    case Kind::unknown:
        break;
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    return out;
}

void CardSim::onWebSocketConnection()
{
    while (QWebSocket* socket = m_ws->nextPendingConnection()) {
        // Takes the socket over from the websocket server; it is freed on disconnect or together
        // with this object.
        socket->setParent(this);
        // Taken once per websocket, so all messages on it share a number. HTTP connections draw
        // from the same counter.
        const int connection = ++m_connections;
        QPointer<QWebSocket> guarded(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, guarded, connection](const QString& text) {
            const Kind kind = kindOf(text);
            // Recorded before the signal, so a slot can read this request as received().last().
            m_received.append({Transport::webSocket, connection, kind, text});
            Q_EMIT requestReceived(kind);
            answerWebSocket(guarded, kind, text, nextStep(kind));
        });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CardSim::answerWebSocket(QPointer<QWebSocket> socket, Kind kind, const QString& request, Step step)
{
    using A = Step::Action;
    if (!socket)
        return;
    if (step.action == A::dropConnection) {
        socket->abort();
        return;
    }
    const QString reply = replyFor(kind, request, step);
    if (reply.isEmpty())
        return;
    if (step.action == A::delay || step.action == A::late) {
        // The socket may close or be deleted during the wait, hence the guarded pointer and the
        // state check. With this as context, the timer does nothing once the simulator is gone.
        QTimer::singleShot(step.delayMs, this, [socket, reply] {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->sendTextMessage(reply);
        });
        return;
    }
    socket->sendTextMessage(reply);
}

void CardSim::onTcpConnection()
{
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        m_httpBuffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onTcpReadyRead(socket); });
        // Both maps are keyed by address, so the entries must go before the socket is freed; a
        // later socket at the same address would otherwise inherit its connection number.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_httpBuffers.remove(socket);
            m_connectionOf.remove(socket);
            socket->deleteLater();
        });
    }
}

void CardSim::onTcpReadyRead(QTcpSocket* socket)
{
    // Look at the head without taking it: a websocket upgrade is handed over whole.
    const QByteArray seen = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = seen.indexOf("\r\n\r\n");
    // Nothing has been consumed, so the next readyRead sees the same bytes again plus the new
    // ones.
    if (headEnd < 0)
        return;
    const QByteArray head = seen.left(headEnd);
    if (head.toLower().contains("upgrade: websocket")) {
        // Drops both handlers set in onTcpConnection. Otherwise websocket frames would be parsed
        // here as HTTP, and the disconnected handler would delete a socket now run by the
        // websocket server.
        socket->disconnect(this);
        m_httpBuffers.remove(socket);
        m_ws->handleConnection(socket);
        return;
    }
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray lower = line.trimmed().toLower();
        // The prefix is 15 characters long. Without this header the length stays 0, the body is
        // empty and the request counts as unknown.
        if (lower.startsWith("content-length:"))
            length = lower.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's \r\n\r\n: a 180-byte head with a 420-byte body needs 604 bytes
    // before anything is read.
    if (seen.size() < headEnd + 4 + length)
        return;
    socket->read(headEnd + 4);
    const QString body = QString::fromUtf8(socket->read(length));
    // Numbered at the first complete request, not on connecting; further requests on the same
    // socket keep the number.
    if (!m_connectionOf.contains(socket))
        m_connectionOf.insert(socket, ++m_connections);
    const Kind kind = kindOf(body);
    m_received.append({Transport::http, m_connectionOf.value(socket), kind, body});
    Q_EMIT requestReceived(kind);
    answerHttp(socket, kind, body, nextStep(kind));
}

void CardSim::answerHttp(QPointer<QTcpSocket> socket, Kind kind, const QString& request, Step step)
{
    using A = Step::Action;
    if (!socket)
        return;
    if (step.action == A::dropConnection) {
        socket->abort();
        return;
    }
    const QString reply = replyFor(kind, request, step);
    if (reply.isEmpty())
        return;
    const bool failed = step.action == A::http500Xml;
    const QByteArray body = reply.toUtf8();
    QByteArray statusLine = failed ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n";
    if (step.action == A::redirect)
        statusLine = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + step.location.toUtf8() + "\r\n";
    // The length counts UTF-8 bytes, not characters, so it is taken from the encoded body.
    const QByteArray bytes = statusLine + "Content-Type: text/xml; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const auto send = [socket, bytes] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            // Closes only after the pending bytes are written, where abort() would discard them.
            socket->disconnectFromHost();
        }
    };
    if (step.action == A::delay || step.action == A::late)
        QTimer::singleShot(step.delayMs, this, send);
    else
        send();
}
