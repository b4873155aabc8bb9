#pragma once

// A loopback card-payment service: SOAP 1.1 over a websocket and over HTTP POST on one port. It
// dispatches on the Body's first child (eftNetworkReq, eftAuthReq, eftAdvReq), echoes the
// request's RRN, merchant, terminal and amount, and can be scripted per message kind. Every
// envelope is recorded with its transport and connection.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

class CardSim : public QObject
{
    Q_OBJECT

public:
    enum class Kind { network, auth, advice, unknown };
    enum class Transport { webSocket, http };

    struct Step
    {
        enum class Action {
            approve, // ResponseCode as given ("00" by default)
            decline, // the given ResponseCode, "Declined"
            delay, // approve after delayMs
            neverAnswer,
            late, // no answer in time; the reply goes out after delayMs on the same connection
            dropConnection,
            nonXml,
            http500Xml, // HTTP status 500 with an XML reply body (over the websocket: an ordinary reply)
            noRrn, // approve, without RRN in the reply
            wrongRrn, // approve, with another RRN than the request's
            wrongType, // approve, in a reply element of another message type
            trimmedIds, // approve, echoing MerchantID and TerminalID without their padding
            redirect, // HTTP 307 to `location` (over the websocket: an ordinary reply)
        };
        Action action = Action::approve;
        QString code = QStringLiteral("00");
        int delayMs = 0;
        QString location;
    };

    struct Received
    {
        Transport transport;
        int connection; // numbered from 1 in the order the connections came
        Kind kind;
        QString xml;
    };

    explicit CardSim(QObject* parent = nullptr);
    ~CardSim() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    // The service stops and starts again on its port: every connection it had ends at once, and no
    // reply still on its way goes out. What it received stays recorded.
    bool restart();
    int restarts() const { return m_restarts; }
    QString webSocketUrl() const;
    QString httpUrl() const;

    // The next requests of that kind follow these steps in order; later ones get the default.
    void script(Kind kind, QList<Step> steps);
    void setDefault(Kind kind, Step step);
    void reset();

    const QList<Received>& received() const { return m_received; }
    QList<Received> receivedOf(Kind kind) const;
    int connectionsSeen() const { return m_connections; }

    static Kind kindOf(const QString& xml);
    // The text of the first element of that name (as written) in the document; empty when none.
    static QString field(const QString& xml, const QString& name);

Q_SIGNALS:
    void requestReceived(CardSim::Kind kind);

private:
    struct Pending
    {
        QTcpSocket* socket;
        QByteArray buffer;
        int connection;
    };

    void onTcpConnection();
    void onTcpReadyRead(QTcpSocket* socket);
    void onWebSocketConnection();
    Step nextStep(Kind kind);
    // The reply envelope, or none for a step that sends nothing.
    QString replyFor(Kind kind, const QString& request, const Step& step) const;
    void answerWebSocket(QPointer<QWebSocket> socket, Kind kind, const QString& request, Step step);
    void answerHttp(QPointer<QTcpSocket> socket, Kind kind, const QString& request, Step step);

    QTcpServer* m_tcp = nullptr;
    QWebSocketServer* m_ws = nullptr;
    QHash<QTcpSocket*, QByteArray> m_httpBuffers;
    QHash<QTcpSocket*, int> m_connectionOf;
    QMap<Kind, std::deque<Step>> m_scripts;
    QMap<Kind, Step> m_defaults;
    QList<Received> m_received;
    int m_connections = 0;
    int m_authCounter = 0;
    int m_restarts = 0;
};
