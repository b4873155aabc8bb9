/*
 * Runs card payments against a SOAP service over WebSocket or HTTP and sees to it that each
 * authorisation is later finalised or reversed. init reads the settings; vuvezAuth checks the
 * service, stores a held Reverse advice, sends the request and then updates, releases or drops
 * that advice according to the reply. Approvals stay in m_authResponses until vuvezAdv settles
 * them. The free functions at the end settle approvals from the stored advices or a Tender,
 * without a VUVEZBloc. The coroutines may outlive the instance, so they use a QPointer and local
 * copies after a wait.
 */
#include "blocs/vuvez_bloc.h"

#include "backend/detached_task.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/vuvez_saf_block.h"
#include "models/advise.h"
#include "models/currency_enum.h"
#include "models/tender.h"
#include "platform/card_terminal_transport.h"
#include "platform/halt_point.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCard, "tuvane.card")

namespace {

// Marks the instance busy for the length of one operation; the instance may go meanwhile.
class ExchangeMark
{
public:
    ExchangeMark(QObject* owner, bool& flag)
        : m_owner(owner)
        , m_flag(flag)
    {
        m_flag = true;
    }
    ~ExchangeMark()
    {
        // The flag is a member of the owner, so the reference dangles once the owner is gone; the
        // QPointer tells whether it may still be written.
        if (m_owner)
            m_flag = false;
    }
    // A copy would clear the flag at its own end while the operation it stands for was still
    // running.
    ExchangeMark(const ExchangeMark&) = delete;
    ExchangeMark& operator=(const ExchangeMark&) = delete;

private:
    QPointer<QObject> m_owner;
    bool& m_flag;
};

// Puts a transport failure into the same XML form as a reply of the service, so that callers read
// a ResponseCode in both cases. A time-out becomes 68 and the other kinds 91; a refused address
// keeps its own message, while closed and channel share the general text.
QString errorFor(const CardTransportError& error)
{
    switch (error.kind()) {
    case CardTransportError::Kind::timeout:
        qCDebug(lcCard).noquote() << "TimeoutException: " << error.message();
        return buildErrorXmlResponse(QStringLiteral("68"), QStringLiteral("Response received too late"));
    case CardTransportError::Kind::connection:
        qCDebug(lcCard).noquote() << "ClientException (Network/Connection Error): " << error.message();
        return buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("Connection Error"));
    case CardTransportError::Kind::refusedAddress:
        return buildErrorXmlResponse(QStringLiteral("91"), error.message());
    case CardTransportError::Kind::closed:
    case CardTransportError::Kind::channel:
        break;
    }
    qCDebug(lcCard).noquote() << "An unexpected error occurred: " << error.message();
    return buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("An Unexpected Error Occurred"));
}

// The detail goes to the log only; the reply carries a fixed text.
QString unexpectedError(const QString& what)
{
    qCDebug(lcCard).noquote() << "An unexpected error occurred: " << what;
    return buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("An Unexpected Error Occurred"));
}

// The block lives in this coroutine's frame, so it lasts until the report is done and does not
// depend on any bloc. The strings are taken by value for the same reason.
QCoro::Task<void> reportOnNewSafBlock(QString xml, QString mid, QString tid)
{
    VUVEZSafBlock queue;
    co_await queue.addToSaf(std::move(xml), std::move(mid), std::move(tid));
}

// The advice is in its box once addToSaf has begun (the task runs up to its first wait at once);
// its report to the backend goes on by itself.
QCoro::Task<void> queueOnNewSafBlock(QString xml, QString mid, QString tid)
{
    runDetached(reportOnNewSafBlock(std::move(xml), std::move(mid), std::move(tid)), QStringLiteral("Advice report"));
    co_return;
}

} // namespace

VUVEZBloc::VUVEZBloc(QObject* parent)
    : Bloc(parent)
{
    init(service<GeneralSettingBloc>());
}

// The settings bloc is kept as a pointer and read again during an authorisation, so this
// constructor does not take ownership of it.
VUVEZBloc::VUVEZBloc(GeneralSettingBloc& settings, QObject* parent)
    : Bloc(parent)
{
    init(settings);
}

VUVEZBloc::~VUVEZBloc() = default;

// Takes a snapshot of the terminal settings. The address, merchant and terminal numbers, currency
// and time-out stay as read here for the life of the instance; only the lists of approve and
// reverse codes are read afresh in vuvezAuth.
void VUVEZBloc::init(GeneralSettingBloc& settings)
{
    qCDebug(lcCard).noquote() << "Init VUVEZBloc...";
    m_settingsBloc = &settings;
    m_adviceQueue = queueOnNewSafBlock;
    m_settings = CardTerminalSettings::read(settings);
    m_currency = CurrencyCode::codeFromName(m_settings.currencyName.value_or(QString()));
    m_clientType = m_settings.clientType.value_or(QStringLiteral("null"));
    // Empty when the setting is not a usable number. Nothing fails here; exchange then answers
    // each request with an error instead of sending it.
    m_eftTimeout = m_settings.timeoutMs();
    m_eftUrl = m_settings.url.value_or(QString()).trimmed();
    m_mid = m_settings.paddedMerchantId();
    m_tid = m_settings.terminalIdText();
    if (m_eftUrl.isEmpty()) {
        qCDebug(lcCard).noquote() << "EFT URL is not configured.";
    } else {
        const QUrl url(m_eftUrl);
        m_eftNamespace = eftNamespaceFor(url);
        // A problem found here means no WebSocket client is made, and exchange returns this text
        // instead of sending. With a good address, only the client type WSS gets a client; any
        // other type goes through the HTTP post.
        m_addressProblem = cardServiceAddressProblem(url, m_settings.allowInsecure);
        if (!m_addressProblem.isEmpty())
            qCWarning(lcCard).noquote() << m_addressProblem;
        else if (m_clientType == QLatin1String("WSS"))
            m_client = new WebSocketSoapClient(url, this);
    }
    notify();
}

// An empty function brings back the default queue, so vuvezAdv has something to call in either
// case.
void VUVEZBloc::setAdviceQueue(AdviceQueue queue)
{
    m_adviceQueue = queue ? std::move(queue) : AdviceQueue(queueOnNewSafBlock);
}

namespace {

// One clock for the whole process, shared by all instances just as the last used RRN is.
std::function<QDateTime()>& rrnClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

// An empty function makes generateRRN use the system clock again.
void VUVEZBloc::setRrnClock(std::function<QDateTime()> clock)
{
    rrnClock() = std::move(clock);
}

// Gives twelve digits, yyMMddHHmmss: 14:05:07 on 9 March 2025 becomes 250309140507. Each result is
// later than the one before in this process and differs from those the stored advices carry, since
// the RRN is what ties a payment, its advice and its tender together.
QString VUVEZBloc::generateRRN()
{
    // The wall-clock reading as it is written in the RRN, ordered as written: in the hour a
    // daylight-saving change repeats, or after the clock is put back, a reading can be earlier
    // than the last one even though time went on.
    static QDateTime lastUsed;
    const QDateTime now = rrnClock() ? rrnClock()() : QDateTime::currentDateTime();
    // Milliseconds are dropped because the text has none. The reading is labelled UTC, without
    // converting it, so that addSecs moves on by plain seconds and does not jump at a local time
    // change.
    QDateTime at(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
    // Two payments within the second 14:05:07 get 14:05:07 and 14:05:08.
    if (lastUsed.isValid() && at <= lastUsed)
        at = lastUsed.addSecs(1);
    const auto text = [](const QDateTime& time) {
        return QString::number(time.date().year()).mid(2) + time.toString(QStringLiteral("MMddHHmmss"));
    };
    // Never one a stored advice carries: a till started again within the second of its last
    // payment, behind the seconds an earlier run had taken ahead, or with its clock put back would
    // repeat one, and the held advices and tenders of two payments would be one.
    while (!VUVEZSafBlock::advicesFor(text(at)).empty())
        at = at.addSecs(1);
    // Set after the search, so that the next call starts behind any seconds skipped here.
    lastUsed = at;
    return text(at);
}

SoapEnvelopeResult VUVEZBloc::buildNetworkReq() const
{
    return buildNetworkEnvelope(m_eftNamespace, QDateTime::currentDateTime());
}

// Transaction type and currency come from the instance, so vuvezAuth must set m_txType before it
// calls this.
SoapEnvelopeResult VUVEZBloc::buildAuthReq(
    const QString& amount, const QString& mid, const QString& tid, const QString& rrn) const
{
    return buildAuthEnvelope(m_eftNamespace, QDateTime::currentDateTime(),
        {.merchantId = mid,
            .terminalId = tid,
            .rrn = rrn,
            .type = m_txType,
            .currency = m_currency,
            .amountCents = amount});
}

// Sends one envelope and returns the reply with a flag. When failed is true, the XML was made here
// and did not come from the service; when it is false, the content is unchecked and may still be a
// refusal or not parse. Standard exceptions from the transport end here as error replies, so
// callers need no handling of their own for them.
QCoro::Task<VUVEZBloc::Exchanged> VUVEZBloc::exchange(QString envelope, QString what)
{
    if (!m_addressProblem.isEmpty())
        co_return Exchanged {buildErrorXmlResponse(QStringLiteral("91"), m_addressProblem), true};
    if (!m_eftTimeout)
        co_return Exchanged {
            unexpectedError(QStringLiteral("the time-out is not a whole number of milliseconds")), true};
    QPointer<VUVEZBloc> self(this);
    try {
        // With a WebSocket client the reply is passed on as it came; there is no HTTP status to
        // look at.
        if (m_client) {
            const QString reply = co_await m_client->sendRequest(envelope, *m_eftTimeout);
            co_return Exchanged {reply, false};
        }
        const CardHttpReply reply = co_await postSoapEnvelope(QUrl(m_eftUrl), envelope, *m_eftTimeout);
        // Any status but 200 counts as a failure, and the body is not used.
        if (reply.statusCode != 200) {
            qCDebug(lcCard).noquote() << what << QStringLiteral("HTTP Error: %1").arg(reply.statusCode);
            co_return Exchanged {
                buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("HTTP Error: %1").arg(reply.statusCode)),
                true};
        }
        co_return Exchanged {reply.body, false};
    } catch (const CardTransportError& error) {
        co_return Exchanged {errorFor(error), true};
    } catch (const std::exception& error) {
        co_return Exchanged {unexpectedError(QString::fromUtf8(error.what())), true};
    }
}

// Returns either the service's own reply or an error reply in the same form. It only makes sure
// that a ResponseCode is there; vuvezAuth judges its value.
QCoro::Task<QString> VUVEZBloc::vuvezNetworkRequest()
{
    qCDebug(lcCard).noquote() << "VUVEZ Network Check...";
    if (m_eftUrl.isEmpty())
        co_return buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("EFT URL not configured"));
    qCDebug(lcCard).noquote() << "eftNetworkReq: sent";
    const Exchanged reply = co_await exchange(buildNetworkReq().document, QStringLiteral("eftNetworkReq"));
    if (reply.failed)
        co_return reply.xml;
    try {
        const SoapDocument doc = SoapDocument::parse(reply.xml);
        if (!doc.first(QStringLiteral("ResponseCode")))
            co_return unexpectedError(QStringLiteral("the network check reply has no ResponseCode"));
        co_return reply.xml;
    } catch (const std::exception& error) {
        co_return unexpectedError(QString::fromUtf8(error.what()));
    }
}

// Authorises an amount given as text in whole cents, with a negative one for a refund. It throws
// when another authorisation is running, when the amount is not a whole number, or when the reply
// has no code; other failures come back as a response with approved false. The RRN in the response
// is empty until the request stage is reached.
QCoro::Task<VuVEZResponse> VUVEZBloc::vuvezAuth(QString amount)
{
    if (m_exchangeRunning)
        throw std::logic_error("A card authorisation is already running.");
    // Set before the first wait, so that a second call made meanwhile is turned away, and cleared
    // on every way out, exceptions included.
    ExchangeMark busy(this, m_exchangeRunning);

    bool isWhole = false;
    // The check refuses 12.50, an empty text and a number too large for 64 bits; 1250 passes.
    const qlonglong cents = amount.trimmed().toLongLong(&isWhole);
    if (!isWhole)
        throw std::invalid_argument("The card amount is not a whole number of cents.");
    QString amountText = amount;
    // The sign goes into the transaction type, not into the message: -250 is sent as 250 with type
    // 20, and 250 as it is with type 00.
    if (cents < 1) {
        m_txType = QStringLiteral("20");
        amountText = QString::number(-cents);
    } else {
        m_txType = QStringLiteral("00");
    }
    if (m_eftUrl.isEmpty())
        co_return VuVEZResponse {
            buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("EFT URL not configured")), false, {}};

    QPointer<VUVEZBloc> self(this);
    // The connection is closed after an answered authorisation, so a later payment on the same
    // instance has to open it again.
    if (m_client && m_client->isClosed()) {
        qCDebug(lcCard).noquote() << "WS Reconnecting";
        m_client->reconnect(QUrl(m_eftUrl));
    }

    // Asked before an RRN is made or an advice is held, so a service that cannot be reached leaves
    // nothing to reverse.
    const QString networkReply = co_await vuvezNetworkRequest();
    if (!self)
        co_return VuVEZResponse {networkReply, false, {}};
    QString networkCode;
    // A reply that does not parse leaves the code empty. That is not 00 and ends the payment
    // below.
    try {
        networkCode = SoapDocument::parse(networkReply).firstOrEmpty(QStringLiteral("ResponseCode"));
    } catch (const std::exception&) { }
    qCDebug(lcCard).noquote() << "ResponseCode: " << networkCode;
    if (networkCode != QLatin1String("00"))
        co_return VuVEZResponse {networkReply, false, {}};

    qCDebug(lcCard).noquote() << "Make VUVEZ Call...";
    const QString rrn = generateRRN();
    const QString authReqXML = buildAuthReq(amountText, m_mid, m_tid, rrn).document;
    // Parsed back from the text that is sent, so the advice carries the very values of the
    // request.
    const SoapDocument request = SoapDocument::parse(authReqXML);
    // The Reverse of this authorisation is on the disk before the request goes out: should the till
    // stop before the answer, or before the payment ends, the next start sends it. Its code is the
    // one of an answer that came too late.
    AdviceSourceValues unanswered = adviceSource(request, nullptr);
    unanswered.responseCode = QStringLiteral("68");
    // A local copy, since the namespace is needed for the advice after the wait, when the member
    // may be gone.
    const QString eftNamespace = m_eftNamespace;
    const std::shared_ptr<Advise> held = VUVEZSafBlock::hold(
        buildAdviceEnvelope(eftNamespace, QDateTime::currentDateTime(), AdvType::reverse, unanswered).document,
        unanswered.merchantId, unanswered.terminalId);
    halt_point::pass("card authorisation held");
    // Both are taken before the wait: the pointer turns null when the settings bloc goes, and the
    // copy then supplies the code lists.
    const QPointer<GeneralSettingBloc> settingsBloc = m_settingsBloc;
    const CardTerminalSettings fallbackSettings = m_settings;
    qCDebug(lcCard).noquote() << "eftAuthReq: RRN" << rrn << "type" << m_txType;
    const Exchanged exchanged = co_await exchange(authReqXML, QStringLiteral("eftAuthReq"));
    halt_point::pass("card authorisation answered");
    // From here on nothing of the instance is touched unless it is still there: the held advice
    // is settled either way.
    QString replyXml = exchanged.xml;
    // Filled on both paths: a reply that does not parse is replaced by an error reply made here,
    // which carries code 91.
    std::optional<SoapDocument> reply;
    try {
        reply = SoapDocument::parse(replyXml);
    } catch (const std::exception& error) {
        replyXml = unexpectedError(QString::fromUtf8(error.what()));
        reply = SoapDocument::parse(replyXml);
    }
    if (self && !exchanged.failed && m_client)
        m_client->close();

    const auto code = reply->first(QStringLiteral("ResponseCode"));
    // Read after the answer, so a change to the code lists during the wait already counts.
    const CardTerminalSettings now = settingsBloc ? CardTerminalSettings::read(*settingsBloc) : fallbackSettings;
    // Replaces the held message with a Reverse built from the given values, lets it go out and
    // syncs the store. The instance is not used, so this also works after it is gone.
    const auto releaseHeld = [&](const AdviceSourceValues& source) {
        VUVEZSafBlock::release(
            held, buildAdviceEnvelope(eftNamespace, QDateTime::currentDateTime(), AdvType::reverse, source).document);
        VUVEZSafBlock::syncStore();
    };
    if (!code) {
        // Whether the card was charged is unknown: it is reversed.
        releaseHeld(unanswered);
        throw std::runtime_error("The authorisation reply has no ResponseCode.");
    }
    qCDebug(lcCard).noquote() << "eftAuthResp: RRN" << rrn << "ResponseCode" << *code;

    // Checked before the reverse codes, so a code found in both lists counts as an approval.
    if (codeListContains(now.authApproveCodes, *code)) {
        const QString replyRrn = reply->firstOrEmpty(QStringLiteral("RRN"));
        if (!replyRrn.isEmpty() && replyRrn != rrn)
            qCWarning(lcCard).noquote() << "The approval names RRN" << replyRrn << "for request RRN" << rrn;
        // Still held, now with the approval's numbers, until the payment says how it ended.
        const AdviceSourceValues approval = approvalSource(*reply, request, rrn);
        if (!self) {
            // The screen went while the terminal was asked: no sale takes this approval.
            releaseHeld(approval);
            co_return VuVEZResponse {replyXml, false, rrn};
        }
        VUVEZSafBlock::updateHeld(
            held, buildAdviceEnvelope(eftNamespace, QDateTime::currentDateTime(), AdvType::reverse, approval).document);
        VUVEZSafBlock::syncStore();
        // One entry per RRN: an existing one is overwritten and set back to approved, so vuvezAdv
        // cannot settle the same authorisation from two entries.
        auto known = std::find_if(
            m_authResponses.begin(), m_authResponses.end(), [&](const CardAuthorisation& a) { return a.rrn == rrn; });
        if (known == m_authResponses.end())
            m_authResponses.push_back({rrn, replyXml, authReqXML, CardAuthState::approved});
        else
            *known = {rrn, replyXml, authReqXML, CardAuthState::approved};
        notify();
        co_return VuVEZResponse {replyXml, true, rrn};
    }
    if (!self && exchanged.failed) {
        // The screen went with the request out: whatever the service does with it is reversed.
        releaseHeld(unanswered);
        co_return VuVEZResponse {replyXml, false, rrn};
    }
    // A code in the reverse list means the authorisation has to be undone, and the advice then
    // names that code instead of 68. With any other code there is nothing to undo, and the held
    // Reverse is dropped.
    if (codeListContains(now.authReverseCodes, *code)) {
        AdviceSourceValues source = unanswered;
        source.responseCode = *code;
        releaseHeld(source);
        qCDebug(lcCard).noquote() << "Advise Request added to SAF with RRN: " << rrn;
    } else {
        VUVEZSafBlock::dropHeld(held);
    }
    co_return VuVEZResponse {replyXml, false, rrn};
}

// Takes the authorisation number, response code and amount from the reply but the identifying
// numbers from the request: if 000123 was sent and 123 echoed, the advice says 000123.
AdviceSourceValues VUVEZBloc::approvalSource(const SoapDocument& reply, const SoapDocument& request, const QString& rrn)
{
    AdviceSourceValues source = adviceSource(reply, &request);
    // The approval is kept under the RRN the till sent, for the merchant and terminal it named (a
    // service may echo them without their padding).
    source.rrn = rrn;
    source.merchantId = request.firstOrEmpty(QStringLiteral("MerchantID"));
    source.terminalId = request.firstOrEmpty(QStringLiteral("TerminalID"));
    return source;
}

// Reads the advice values from one message and fills empty ones from the fallback. AuthID and
// ResponseCode have no fallback, because they belong to the answer and a request must not stand in
// for it.
AdviceSourceValues VUVEZBloc::adviceSource(const SoapDocument& source, const SoapDocument* fallback)
{
    const auto value = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        QString text = source.firstOrEmpty(key);
        if (text.isEmpty() && fallback)
            text = fallback->firstOrEmpty(key);
        return text;
    };
    return {.merchantId = value("MerchantID"),
        .terminalId = value("TerminalID"),
        .rrn = value("RRN"),
        .authId = source.firstOrEmpty(QStringLiteral("AuthID")),
        .responseCode = source.firstOrEmpty(QStringLiteral("ResponseCode")),
        .amountTotal = value("AmountTotal")};
}

// Finalises or reverses approvals kept by this instance: the one with the given RRN, or all that
// are still open when the RRN is empty. Entries already finalised or reversed are skipped.
QCoro::Task<void> VUVEZBloc::vuvezAdv(AdvType type, QString rrn)
{
    QPointer<VUVEZBloc> self(this);
    bool stored = false;
    for (std::size_t i = 0; i < m_authResponses.size(); ++i) {
        if (!self)
            co_return;
        CardAuthorisation& auth = m_authResponses[i];
        if (auth.state != CardAuthState::approved || (!rrn.isEmpty() && auth.rrn != rrn))
            continue;
        qCDebug(lcCard).noquote() << QStringLiteral("Sending %1 for RRN [%2]")
                                         .arg(type == AdvType::finalise ? QStringLiteral("finalise")
                                                                        : QStringLiteral("reverse"),
                                             auth.rrn);
        AdviceSourceValues source;
        try {
            source = approvalSource(SoapDocument::parse(auth.replyXml), SoapDocument::parse(auth.requestXml), auth.rrn);
        } catch (const std::exception& error) {
            qCDebug(lcCard).noquote() << "Error processing Auth Response or building Advise Request: " << error.what();
            // An entry whose messages cannot be read stays approved and does not keep the others
            // from being settled.
            continue;
        }
        const QString xml = buildAdviceEnvelope(m_eftNamespace, QDateTime::currentDateTime(), type, source).document;
        qCDebug(lcCard).noquote() << "Generated Advise Request: " << adviceTypeText(type) << "RRN" << source.rrn
                                  << "ResponseCode" << source.responseCode;
        std::shared_ptr<Advise> held;
        for (const auto& advice : VUVEZSafBlock::advicesFor(auth.rrn)) {
            if (VUVEZSafBlock::isHeld(*advice))
                held = advice;
        }
        // A failure to store reaches the caller, and the approval stays as it was for another try.
        if (held) {
            // The held message is a Reverse; releasing it with the new text is what turns it into
            // a Final when the payment went through.
            VUVEZSafBlock::release(held, xml);
        } else {
            // A copy, because the member would go with the instance while the queue is still being
            // awaited.
            const AdviceQueue queue = m_adviceQueue;
            co_await queue(xml, source.merchantId, source.terminalId);
            if (!self)
                co_return;
        }
        // Settled once stored, so that a second call sends nothing more.
        m_authResponses[i].state = type == AdvType::finalise ? CardAuthState::finalised : CardAuthState::reversed;
        stored = true;
        qCDebug(lcCard).noquote() << "Advise Request added to SAF with RRN: " << source.rrn;
    }
    // One sync after the loop covers all the advices stored in it.
    if (stored)
        VUVEZSafBlock::syncStore();
}

namespace {

// The advice of an approval that only the store still knows, built from the stored numbers.
std::optional<QString> storedApprovalAdvice(
    AdvType type, const AdviceSourceValues& source, const CardTerminalSettings& settings)
{
    // Without an address there is no namespace to build the message with, so the caller gets an
    // empty result.
    const QString url = settings.url.value_or(QString()).trimmed();
    if (url.isEmpty())
        return std::nullopt;
    try {
        return buildAdviceEnvelope(eftNamespaceFor(QUrl(url)), QDateTime::currentDateTime(), type, source).document;
    } catch (const std::exception& error) {
        qCDebug(lcCard).noquote() << "Error building Advise Request: " << error.what();
        return std::nullopt;
    }
}

} // namespace

// Makes sure an approval that a stored tender names gets reversed. The result is true when an
// advice was already on its way, the held one was released, or a new one was queued; it is false
// when the tender lacks an RRN or amount or no message could be built. The text null counts as no
// RRN.
bool queueReversalOfStoredApproval(const Tender& tender, const GeneralSettingBloc& settingsBloc)
{
    const CardTerminalSettings settings = CardTerminalSettings::read(settingsBloc);
    const QString rrn = tender.rrn.value_or(QString()).trimmed();
    if (rrn.isEmpty() || rrn == QLatin1String("null") || !tender.amount)
        return false;
    // The authorisation held its Reverse from before it went out: that one is sent, or has been.
    bool held = false;
    // An advice that is no longer held settles the matter at once: a second one for the same RRN
    // would repeat it.
    for (const auto& advice : VUVEZSafBlock::advicesFor(rrn)) {
        if (!VUVEZSafBlock::isHeld(*advice))
            return true;
        held = true;
    }
    if (held)
        return releaseHeldAdvice(rrn, AdvType::reverse, settingsBloc);
    // The approval was asked for with these settings' numbers, and its amount in whole cents
    // without a sign (a refund's type went in the authorisation, not in its advice).
    const AdviceSourceValues source {.merchantId = settings.paddedMerchantId(),
        .terminalId = settings.terminalIdText(),
        .rrn = rrn,
        .authId = tender.authId.value_or(QString()),
        .responseCode = tender.resCode.value_or(QStringLiteral("00")),
        .amountTotal = QString::number(std::llabs(qRound64(*tender.amount * 100.0)))};
    // The tender's amount is turned into cents by rounding, not cutting, because a product such as
    // 12.34 times 100 may fall just below the whole number. Both 12.34 and -12.34 give 1234.
    const std::optional<QString> xml = storedApprovalAdvice(AdvType::reverse, source, settings);
    if (!xml)
        return false;
    qCDebug(lcCard).noquote() << "Generated Advise Request: " << adviceTypeText(AdvType::reverse) << "RRN" << rrn
                              << "of a payment the till stopped in";
    // Runs by itself because this function is no coroutine and cannot wait; the values passed on
    // are copies.
    runDetached(queueOnNewSafBlock(*xml, source.merchantId, source.terminalId), QStringLiteral("Card reversal"));
    return true;
}

// Lets a held advice go out as a Reverse or a Final. The result is false when no advice is held,
// when one for this RRN has already been let go, or when building or storing fails, so one
// authorisation is not settled twice through here.
bool releaseHeldAdvice(const QString& rrn, AdvType type, const GeneralSettingBloc& settingsBloc)
{
    std::shared_ptr<Advise> held;
    for (const auto& advice : VUVEZSafBlock::advicesFor(rrn)) {
        if (!VUVEZSafBlock::isHeld(*advice))
            return false;
        held = advice;
    }
    if (!held)
        return false;
    // For a Reverse the stored message goes out unchanged; only a Final has to be built anew.
    QString xml = held->xml;
    if (type == AdvType::finalise) {
        // The held message is the approval's Reverse: its Final carries the same numbers.
        try {
            const SoapDocument stored = SoapDocument::parse(held->xml);
            const AdviceSourceValues source {.merchantId = stored.firstOrEmpty(QStringLiteral("MerchantID")),
                .terminalId = stored.firstOrEmpty(QStringLiteral("TerminalID")),
                .rrn = rrn,
                .authId = stored.firstOrEmpty(QStringLiteral("AuthID")),
                .responseCode = stored.firstOrEmpty(QStringLiteral("ResponseCode")),
                .amountTotal = stored.firstOrEmpty(QStringLiteral("AmountTotal"))};
            const auto final_
                = storedApprovalAdvice(AdvType::finalise, source, CardTerminalSettings::read(settingsBloc));
            // The advice is left untouched and so stays held, which lets a later call try again.
            if (!final_)
                return false;
            xml = *final_;
        } catch (const std::exception& error) {
            qCDebug(lcCard).noquote() << "Error building Advise Request: " << error.what();
            return false;
        }
    }
    qCDebug(lcCard).noquote() << "Releasing held advice: " << adviceTypeText(type) << "RRN" << rrn;
    // A failure to store is logged and reported as false, where vuvezAdv lets it reach its caller.
    try {
        VUVEZSafBlock::release(held, xml);
        return true;
    } catch (...) {
        logBlocError(QStringLiteral("Error releasing a held advice: "), std::current_exception());
        return false;
    }
}
