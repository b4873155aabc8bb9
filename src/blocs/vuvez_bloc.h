#pragma once

#include "blocs/bloc.h"
#include "blocs/card_terminal_settings.h"
#include "blocs/soap_envelope.h"
#include "models/adv_type.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class GeneralSettingBloc;
class Tender;
class WebSocketSoapClient;

// The result of a card authorisation: the reply document (or a locally built error document with
// ResponseCode and ResponseDesc) and whether its code is an approve code.
struct VuVEZResponse
{
    QString xml;
    bool approved = false;
    // The RRN the till sent in its authorisation; empty when none was sent.
    QString rrn;
};

// Where a card authorisation the service approved stands. Each one gets exactly one advice.
enum class CardAuthState { approved, finalised, reversed };

struct CardAuthorisation
{
    QString rrn; // the RRN the till sent
    QString replyXml;
    QString requestXml;
    CardAuthState state = CardAuthState::approved;
};

// The till's client of the card-payment service: a network check, an authorisation of a sale or
// refund in cents, and the advices that confirm ("Final") or cancel ("Reverse") what the service
// approved. It builds every message, judges the replies by the response-code settings, and
// hands every advice to the store-and-forward queue; it never sends an advice itself.
//
// Every approval is kept under the RRN the till sent, even when the reply lacks one: the card was
// charged and must be finalised or reversed. Two exchanges never overlap on one instance.
class VUVEZBloc : public Bloc
{
    Q_OBJECT

public:
    // What queues one advice (the envelope, merchant and terminal numbers); by default a new
    // VUVEZSafBlock's addToSaf, whose report to the backend is not awaited: the advice is in its
    // box when the queue returns, and a stalled backend holds no payment.
    using AdviceQueue = std::function<QCoro::Task<void>(QString xml, QString mid, QString tid)>;

    // Reads the settings of the registered GeneralSettingBloc.
    explicit VUVEZBloc(QObject* parent = nullptr);
    explicit VUVEZBloc(GeneralSettingBloc& settings, QObject* parent = nullptr);
    ~VUVEZBloc() override;

    // The reply document of a network check, or an error document; never fails.
    QCoro::Task<QString> vuvezNetworkRequest();
    // `amount` in cents as text, negative for a refund. Fails (nothing queued) for an amount that
    // is not a whole number and for a reply without ResponseCode, and while another exchange runs.
    QCoro::Task<VuVEZResponse> vuvezAuth(QString amount);
    // Stores one advice of that type for every approval still waiting for one; with `rrn`, only for
    // the approval of that RRN. The advice names the merchant and terminal as the request sent them.
    // The approval's held advice becomes it, and the store is synced before this returns; a failure
    // to store raises, and the approval then waits for another call.
    QCoro::Task<void> vuvezAdv(AdvType type, QString rrn = {});

    SoapEnvelopeResult buildNetworkReq() const;
    SoapEnvelopeResult buildAuthReq(
        const QString& amount, const QString& mid, const QString& tid, const QString& rrn) const;
    // Twelve digits of the local time, yyMMddHHmmss; never the same twice in one process (a
    // second authorisation within the same second takes the next second, and one after the clock
    // went back goes on from the last), nor one that a stored advice carries.
    static QString generateRRN();
    // The clock generateRRN() reads (tests); empty restores the system's.
    static void setRrnClock(std::function<QDateTime()> clock);

    // Approvals in the order they came.
    const std::vector<CardAuthorisation>& authResponses() const { return m_authResponses; }
    bool isExchangeRunning() const { return m_exchangeRunning; }

    const QString& eftUrl() const { return m_eftUrl; }
    const QString& currency() const { return m_currency; }
    const QString& clientType() const { return m_clientType; }
    std::optional<int> eftTimeout() const { return m_eftTimeout; }
    const QString& mid() const { return m_mid; }
    const QString& tid() const { return m_tid; }
    const QString& txType() const { return m_txType; }
    WebSocketSoapClient* webSocketClient() const { return m_client; }

    void setAdviceQueue(AdviceQueue queue);

private:
    struct Exchanged
    {
        QString xml;
        bool failed = false;
    };
    void init(GeneralSettingBloc& settings);
    // The reply text, or an error document for a failure.
    QCoro::Task<Exchanged> exchange(QString envelope, QString what);
    static AdviceSourceValues approvalSource(
        const SoapDocument& reply, const SoapDocument& request, const QString& rrn);
    static AdviceSourceValues adviceSource(const SoapDocument& source, const SoapDocument* fallback);

    QPointer<GeneralSettingBloc> m_settingsBloc;
    CardTerminalSettings m_settings;
    QString m_eftUrl;
    QString m_eftNamespace;
    QString m_currency;
    QString m_clientType;
    std::optional<int> m_eftTimeout;
    QString m_mid;
    QString m_tid;
    QString m_txType;
    QString m_addressProblem;
    WebSocketSoapClient* m_client = nullptr;
    bool m_exchangeRunning = false;
    std::vector<CardAuthorisation> m_authResponses;
    AdviceQueue m_adviceQueue;
};

// Queues the "Reverse" advice of a card approval that only its stored tender still remembers: the
// till stopped between the approval and the end of the payment, so no client holds the approval
// any more, and the card must not stay charged for a sale that did not happen. The advice goes on
// the store-and-forward queue like every other (the advice is in its box when this returns).
// False, with nothing queued, when the tender has no RRN or the card terminal is not set up. When
// its authorisation's advice is in the box already, held or not, no second one is made.
bool queueReversalOfStoredApproval(const Tender& tender, const GeneralSettingBloc& settings);

// Start-up: the held advice of that RRN, left by a till that stopped before its payment said how
// it ended, is sent as it stands (a Reverse) or, for a sale that was completed, as its Final.
// False when nothing is held for it, or when it could not be built or stored.
bool releaseHeldAdvice(const QString& rrn, AdvType type, const GeneralSettingBloc& settings);
