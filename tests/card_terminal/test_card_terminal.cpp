// The card client, its two transports and the advice queue against the in-process card service
// and stand-in backend.

#include "card_fixture.h"

#include "app/upload_pass.h"
#include "backend/detached_task.h"
#include "blocs/catalogue_write.h"
#include "blocs/soap_envelope.h"
#include "blocs/vuvez_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "flows/card_terminal/vuvez_payment_steps.h"
#include "flows/payments/payment_session.h"
#include "models/basket.h"
#include "models/tender.h"
#include "platform/card_terminal_transport.h"
#include "store/box.h"
#include "support/failing_box_file.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <algorithm>

using Step = CardSim::Step;
using A = CardSim::Step::Action;
using Kind = CardSim::Kind;

// Registers the transport enum with Qt's meta-type system, so that it can travel through the QTest
// data tables as a column and come back out with QFETCH. The macro has to stand at global scope,
// which is why it is not inside the anonymous namespace below.
Q_DECLARE_METATYPE(CardSim::Transport)

namespace {

// The qualified names of the elements, in document order.
QStringList elementNames(const QString& xml)
{
    // Qualified names keep the prefix as it was written, so "eft:eftAuthReq" and "Time" come out
    // differently and a test can tell which elements carry the service's prefix.
    QStringList names;
    QXmlStreamReader reader(xml);
    // atEnd() also becomes true after a parse error, so malformed XML ends the loop with the names
    // read so far instead of running on. The comparison with the expected list then shows where it
    // broke off.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            names << reader.qualifiedName().toString();
    }
    return names;
}

// Shared table for the tests that must hold over both transports. The column name has to match the
// variable in QFETCH(CardSim::Transport, transport), and the row names become part of the test's
// name in the output.
void addTransports()
{
    QTest::addColumn<CardSim::Transport>("transport");
    QTest::newRow("websocket") << CardSim::Transport::webSocket;
    QTest::newRow("http") << CardSim::Transport::http;
}

// Reads an element through the till's own SoapDocument reader. An absent element and an empty one
// both give an empty string, so a comparison with QString() does not tell them apart; text that is
// not XML throws XmlReadError instead.
QString field(const QString& xml, const char* name)
{
    return SoapDocument::parse(xml).firstOrEmpty(QString::fromLatin1(name));
}

// True once the backend has acknowledged each stored advice, which says nothing about delivery to
// the card service: that is marked by deletedAt. An empty box also gives true, so a caller has to
// make sure separately that something was queued.
bool allReported(CardFixture& f)
{
    const auto advices = f.advices();
    return std::all_of(advices.begin(), advices.end(), [](const auto& a) { return a->isSynced; });
}

} // namespace

// Each test builds its own CardFixture, scripts how the card service or the backend will answer,
// runs the client or the queue, and then compares what the service received, what the backend
// received and what the advice box holds. An advice starts as a held Reverse, stored before the
// authorisation goes out. The end of the payment drops it or releases it as a Final or a Reverse;
// it is then reported to the backend (isSynced) and delivered to the card service by sendSaf
// (deletedAt).
class TestCardTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these private slots as tests in the order of declaration. A slot with the
    // suffix _data is not a test itself: it runs before the slot of the same name and fills the
    // rows that one is repeated for, so the two names have to be changed together.
    void envelopes_data();
    void envelopes();
    void authorisationAmounts_data();
    void authorisationAmounts();
    void readerRefusesDtdAndMatchesNamesExactly();
    void networkCheckOtherThan00SendsNoAuthorisation_data() { addTransports(); }
    void networkCheckOtherThan00SendsNoAuthorisation();
    void declineQueuesNothing_data() { addTransports(); }
    void declineQueuesNothing();
    void timeoutQueuesExactlyOneReverse_data() { addTransports(); }
    void timeoutQueuesExactlyOneReverse();
    void aPassWhileTheFirstReportIsOutLeavesTheAdvice();
    void lateReplyNeverAnswersTheNextRequest_data() { addTransports(); }
    void lateReplyNeverAnswersTheNextRequest();
    void failuresBecomeErrorReplies_data();
    void failuresBecomeErrorReplies();
    void twoApprovalsFinaliseInOrderOnce_data() { addTransports(); }
    void twoApprovalsFinaliseInOrderOnce();
    void reverseDoesNotWaitForAStalledBackend_data() { addTransports(); }
    void reverseDoesNotWaitForAStalledBackend();
    void finaliseAfterReverseSendsNothing_data() { addTransports(); }
    void finaliseAfterReverseSendsNothing();
    void reverseOfOneApprovalLeavesTheOthers();
    void approvalWithoutRrnIsKeptUnderTheSentRrn_data() { addTransports(); }
    void approvalWithoutRrnIsKeptUnderTheSentRrn();
    void finalOfAServiceThatTrimsTheIdsIsDelivered_data() { addTransports(); }
    void finalOfAServiceThatTrimsTheIdsIsDelivered();
    void unconfiguredAddressSendsNothing();
    void cardAddressRules_data();
    void cardAddressRules();
    void webSocketClientStates();
    void safPassDeliversApprovedAndKeepsFailed_data() { addTransports(); }
    void safPassDeliversApprovedAndKeepsFailed();
    void safPassRefusesForeignReplies_data();
    void safPassRefusesForeignReplies();
    void safPassRefusesForeignAdvices_data();
    void safPassRefusesForeignAdvices();
    void approvalOfAStoppedPaymentIsReversed_data();
    void approvalOfAStoppedPaymentIsReversed();
    void safResendsSayTheyRepeat_data();
    void safResendsSayTheyRepeat();
    void safPassWritesInBatches_data() { addTransports(); }
    void safPassWritesInBatches();
    void safTickDuringSlowPassIsSkipped_data() { addTransports(); }
    void safTickDuringSlowPassIsSkipped();
    void safEmptyBoxAndTaskLifecycle();
    void safReportForms();
    void paymentStepsOverTender_data();
    void paymentStepsOverTender();
    void paymentStepsCardAmounts_data();
    void paymentStepsCardAmounts();
    void paymentStepsAuthoriseAndTender();
    void screenClosedWhileTheTerminalWaits();
    void logsCarryNoEnvelopeOrCardField_data() { addTransports(); }
    void logsCarryNoEnvelopeOrCardField();
    void anAuthorisationInFlightIsHeld_data() { addTransports(); }
    void anAuthorisationInFlightIsHeld();
    void theHeldAdviceEndsAsThePaymentEnds_data();
    void theHeldAdviceEndsAsThePaymentEnds();
    void anAuthorisationIsNotSentUnlessItsReverseIsStored();
    void startUpReleasesWhatIsHeld_data();
    void startUpReleasesWhatIsHeld();
    void advicesFromTheBackendGoOnceFromHere_data();
    void advicesFromTheBackendGoOnceFromHere();
};

void TestCardTerminal::envelopes_data()
{
    addTransports();
}

// The authorisation as the service receives it: element order, padding, escaping of settings text.
void TestCardTerminal::envelopes()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    // Each of these settings is changed on its way into the envelope: the angle brackets and
    // ampersand have to be escaped and read back intact, and the currency name has to become its
    // numeric code.
    f.setSetting("terminal_id", "T<&>1");
    f.setSetting("vuvez_currency_code", "NAM");
    VUVEZBloc client(f.settings());
    // One call makes two exchanges: a network check first, and the authorisation only after that
    // check was answered with "00". That is why two messages are expected below, in this order.
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("250")));
    QVERIFY(response.approved);

    QCOMPARE(f.sim().received().size(), 2);
    const CardSim::Received network = f.sim().received().at(0);
    const CardSim::Received auth = f.sim().received().at(1);
    QCOMPARE(network.kind, Kind::network);
    QCOMPARE(auth.kind, Kind::auth);
    QCOMPARE(auth.transport, transport);
    // Requests go out without an XML declaration. The error replies the till builds for itself do
    // start with one, as the test of the reader shows.
    QVERIFY(!auth.xml.startsWith(QLatin1String("<?xml")));
    // The lists are compared position by position, so an element that is added, dropped or moved
    // fails here. Just the message element carries the eft prefix; the fields inside it are
    // unprefixed.
    QCOMPARE(elementNames(network.xml),
        QStringList({"soapenv:Envelope", "soapenv:Header", "soapenv:Body", "eft:eftNetworkReq", "Time", "Date", "STAN",
            "EchoData", "NWReqType"}));
    QCOMPARE(elementNames(auth.xml),
        QStringList({"soapenv:Envelope", "soapenv:Header", "soapenv:Body", "eft:eftAuthReq", "Time", "Date", "Merchant",
            "MerchantID", "TerminalID", "TransID", "RRN", "EchoData", "TransDetail", "Condition", "Type", "Currency",
            "AmountTotal", "CardDetail", "POSEntry", "AccountType"}));
    // The merchant number is padded on the right with spaces to 15 characters: "12345" is followed
    // by ten of them. The terminal number below goes out at its own length.
    QCOMPARE(CardSim::field(auth.xml, "MerchantID"), QStringLiteral("12345          "));
    QCOMPARE(CardSim::field(auth.xml, "TerminalID"), QStringLiteral("T<&>1"));
    QCOMPARE(CardSim::field(auth.xml, "Currency"), QStringLiteral("516"));
    QCOMPARE(CardSim::field(auth.xml, "EchoData"), QStringLiteral("TuvanePOS"));
    QCOMPARE(CardSim::field(network.xml, "NWReqType"), QStringLiteral("301"));
    QCOMPARE(CardSim::field(auth.xml, "RRN").size(), 12);
    // The time and the date come from the clock at the moment of sending, so their shape is
    // checked and not their value.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                .match(CardSim::field(auth.xml, "Time"))
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"))
                .match(CardSim::field(auth.xml, "Date"))
                .hasMatch());
    // The namespace of the service lives on the service's host, path /EFT.
    QVERIFY(auth.xml.contains(QStringLiteral("xmlns:eft=\"http://127.0.0.1:%1/EFT\"").arg(f.sim().port())));
}

void TestCardTerminal::authorisationAmounts_data()
{
    QTest::addColumn<CardSim::Transport>("transport");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<QString>("sentMerchant");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("code");
    // The four cases are repeated for each transport, which makes eight rows. The transport goes
    // into the row name, since two rows of the same name could not be told apart in a report.
    for (const auto transport : {CardSim::Transport::webSocket, CardSim::Transport::http}) {
        const QString on
            = transport == CardSim::Transport::webSocket ? QStringLiteral("websocket: ") : QStringLiteral("http: ");
        // Starts a row with the transport already streamed in. The values added after it have to
        // follow the order of the remaining columns, because QTest matches them by position.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(on + QLatin1String(name))) << transport;
        };
        // The sign decides the transaction type and is then dropped: "-250" goes out as type "20"
        // with the amount "250".
        row("refund") << "-250"
                      << "20"
                      << "250"
                      << "12345"
                      << "12345          "
                      << "ZAR"
                      << "710";
        // A merchant number of exactly 15 characters needs no padding. The currency code "072" has
        // to stay text, since as a number it would lose its leading zero.
        row("sale") << "250"
                    << "00"
                    << "250"
                    << "123456789012345"
                    << "123456789012345"
                    << "BWP"
                    << "072";
        // Type "00" needs an amount above zero, so "0" counts as a refund. The row also covers two
        // limits: a merchant number of 16 characters goes out uncut, and an unknown currency name
        // falls back to "710", the code that ZAR has.
        row("zero is a refund of 0") << "0"
                                     << "20"
                                     << "0"
                                     << "1234567890123456"
                                     << "1234567890123456"
                                     << "XYZ"
                                     << "710";
        // The amount is passed on as the text it came as. Had it been turned into a number and
        // back, "0042" would arrive as "42".
        row("leading zeros kept") << "0042"
                                  << "00"
                                  << "0042"
                                  << "1"
                                  << "1              "
                                  << "NAM"
                                  << "516";
    }
}

void TestCardTerminal::authorisationAmounts()
{
    QFETCH(CardSim::Transport, transport);
    QFETCH(QString, amount);
    QFETCH(QString, type);
    QFETCH(QString, sent);
    QFETCH(QString, merchant);
    QFETCH(QString, sentMerchant);
    QFETCH(QString, currency);
    QFETCH(QString, code);
    CardFixture f(transport);
    f.setSetting("merchant_id", merchant);
    f.setSetting("vuvez_currency_code", currency);
    VUVEZBloc client(f.settings());
    QVERIFY(awaitTask(client.vuvezAuth(amount)).approved);
    // The network check is in the service's list too, so the authorisations are picked out by kind
    // before they are counted.
    const auto auths = f.sim().receivedOf(Kind::auth);
    QCOMPARE(auths.size(), 1);
    QCOMPARE(auths[0].transport, transport);
    QCOMPARE(CardSim::field(auths[0].xml, "Type"), type);
    QCOMPARE(CardSim::field(auths[0].xml, "AmountTotal"), sent);
    QCOMPARE(CardSim::field(auths[0].xml, "MerchantID"), sentMerchant);
    QCOMPARE(CardSim::field(auths[0].xml, "Currency"), code);
    // The client remembers the type of the authorisation it just sent, and it has to agree with
    // the one in the envelope.
    QCOMPARE(client.txType(), type);
}

void TestCardTerminal::readerRefusesDtdAndMatchesNamesExactly()
{
    // The entity would put "boom" in place of the response code. The reader throws on the document
    // type declaration, so no entity from a reply is expanded into a field.
    const QString dtd = QStringLiteral(
        R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x "boom">]><r><ResponseCode>&x;</ResponseCode></r>)");
    QVERIFY_THROWS_EXCEPTION(XmlReadError, SoapDocument::parse(dtd));
    QVERIFY_THROWS_EXCEPTION(XmlReadError, SoapDocument::parse(QStringLiteral("not xml")));
    // Asking for "RRN" passes over e:RRN, because the prefix is part of the name, and takes the
    // next match in document order, the one nested in B. Its text includes that of its child
    // element, "2" and "3", giving "23"; the later "4" is not reached.
    const SoapDocument doc = SoapDocument::parse(
        QStringLiteral(R"(<a xmlns:e="urn:x"><e:RRN>1</e:RRN><B><RRN>2<i>3</i></RRN></B><RRN>4</RRN></a>)"));
    QCOMPARE(doc.first(QStringLiteral("RRN")), std::optional<QString>(QStringLiteral("23")));
    QCOMPARE(doc.first(QStringLiteral("e:RRN")), std::optional<QString>(QStringLiteral("1")));
    // Names are compared with their case, and a name that is not there gives an empty optional
    // here rather than an empty string.
    QVERIFY(!doc.first(QStringLiteral("rrn")));
    // The error reply has to be well-formed whatever its description holds. The ampersand is
    // escaped when it is built and comes back as "A & B" when the same reader parses it.
    const QString error = buildErrorXmlResponse(QStringLiteral("91"), QStringLiteral("A & B"));
    QVERIFY(error.startsWith(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><Response><ResponseCode>91)")));
    QCOMPARE(SoapDocument::parse(error).firstOrEmpty(QStringLiteral("ResponseDesc")), QStringLiteral("A & B"));
}

void TestCardTerminal::networkCheckOtherThan00SendsNoAuthorisation()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    // Scripts the answer to the network check, not to the authorisation. With anything but "00"
    // there the client stops after the first exchange.
    f.sim().script(Kind::network, {Step {A::decline, QStringLiteral("05")}});
    VUVEZBloc client(f.settings());
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("1000")));
    QVERIFY(!response.approved);
    // The caller receives the reply of the network check itself, so the screen can show its code
    // although no authorisation was made.
    QCOMPARE(field(response.xml, "ResponseCode"), QStringLiteral("05"));
    QCOMPARE(f.sim().receivedOf(Kind::auth).size(), 0);
    QVERIFY(f.advices().empty());
}

void TestCardTerminal::declineQueuesNothing()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    f.sim().script(Kind::auth, {Step {A::decline, QStringLiteral("51")}});
    VUVEZBloc client(f.settings());
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("1000")));
    QVERIFY(!response.approved);
    QCOMPARE(field(response.xml, "ResponseCode"), QStringLiteral("51"));
    QCOMPARE(field(response.xml, "ResponseDesc"), QStringLiteral("Declined"));
    // A declined authorisation leaves no entry among the client's approvals, so the reverse that
    // follows finds nothing to act on. The box is empty as well: the Reverse held while the
    // request was out went away with the decline.
    QVERIFY(client.authResponses().empty());
    awaitTask(client.vuvezAdv(AdvType::reverse));
    QVERIFY(f.advices().empty());
}

// No answer in time: the card may have been charged, so exactly one Reverse with the request's
// own numbers and code "68" is queued, and reported to the backend.
// The till reports a new advice to the backend at once; an upload pass while that report is out
// leaves the advice alone: the backend gets the one report, not a second one beside it.
void TestCardTerminal::aPassWhileTheFirstReportIsOutLeavesTheAdvice()
{
    CardFixture f;
    // The till gives up on the card service after 300 ms, which is the quickest way to a Reverse
    // that is reported at once.
    f.setSetting("vuvez_timeout", "300");
    // The report is answered late, well within the time the till waits for it.
    RequestTimeouts timeouts = requestTimeouts();
    timeouts.other = std::chrono::milliseconds(10'000);
    setRequestTimeouts(timeouts);
    // The fault holds back one POST by 1.5 seconds, far below the 10 seconds set above, so the
    // first report is slow but succeeds. With times at 1 a second report would not be delayed.
    DevBackend::Fault slow = DevBackend::delayFault(1500);
    slow.method = "POST";
    slow.times = 1;
    f.backend().setFault(QStringLiteral("/advises"), slow);
    f.sim().script(Kind::auth, {Step {A::neverAnswer}});
    VUVEZBloc client(f.settings());
    QVERIFY(!awaitTask(client.vuvezAuth(QStringLiteral("1999"))).approved);
    // The pass below must start while the report is out. Waiting until the backend has the request
    // makes sure of that; otherwise the pass might run before the report had left and the test
    // would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(f.backend().requestsTo(QStringLiteral("/advises")).size(), 1, 10000);
    const auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(1));
    // By its flag the advice still looks like one that needs uploading. The pass has to know about
    // the report in flight to leave it alone.
    QVERIFY(!advices[0]->isUploaded);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(f.backend().requestsTo(QStringLiteral("/advises")).size(), 1);
    // The count is taken again after the acknowledgement, because a second report that was merely
    // postponed by the pass would show up at this point.
    QTRY_VERIFY_WITH_TIMEOUT(advices[0]->isSynced, 10000);
    QCOMPARE(f.backend().requestsTo(QStringLiteral("/advises")).size(), 1);
}

void TestCardTerminal::timeoutQueuesExactlyOneReverse()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    f.setSetting("vuvez_timeout", "300");
    f.sim().script(Kind::auth, {Step {A::neverAnswer}});
    VUVEZBloc client(f.settings());
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("1999")));
    QVERIFY(!response.approved);
    QCOMPARE(field(response.xml, "ResponseCode"), QStringLiteral("68"));
    QCOMPARE(field(response.xml, "ResponseDesc"), QStringLiteral("Response received too late"));

    const auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(1));
    // The request as the service saw it is the reference: the Reverse has to repeat its numbers
    // exactly, or the service could not match the two.
    const QString request = f.sim().receivedOf(Kind::auth).at(0).xml;
    const QString advice = advices[0]->xml;
    QCOMPARE(field(advice, "Type"), QStringLiteral("Reverse"));
    QCOMPARE(field(advice, "ResponseCode"), QStringLiteral("68"));
    // No answer arrived, so there is no authorisation number to name, and the repeat count is "0"
    // because this advice has not been sent to the card service yet.
    QCOMPARE(field(advice, "AuthID"), QString());
    QCOMPARE(field(advice, "RepeatCount"), QStringLiteral("0"));
    for (const char* name : {"RRN", "MerchantID", "TerminalID", "AmountTotal"})
        QCOMPARE(field(advice, name), field(request, name));
    // The record keeps merchant and terminal beside the XML, the merchant with its padding, in the
    // same form as they stand in the message.
    QCOMPARE(advices[0]->mid, std::optional<QString>(QStringLiteral("12345          ")));
    QCOMPARE(advices[0]->tid, std::optional<QString>(QStringLiteral("T0001")));
    QCOMPARE(advices[0]->cguid, std::optional<QString>(QStringLiteral("c-card")));
    // The report went out with the advice's message and was confirmed.
    QVERIFY(waitUntil([&] { return advices[0]->isSynced; }, 10000));
    const auto reports = f.backend().requestsTo(QStringLiteral("/advises"));
    QCOMPARE(reports.size(), 1);
    QCOMPARE(formText(reports[0].form, QStringLiteral("xml")), advice);
    // A later reverse of the screen does not repeat it.
    awaitTask(client.vuvezAdv(AdvType::reverse));
    QCOMPARE(f.advices().size(), std::size_t(1));
}

void TestCardTerminal::lateReplyNeverAnswersTheNextRequest()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    // Wide margins: the machine may be busy.
    f.setSetting("vuvez_timeout", "1500");
    // The answer comes after 2200 ms and the client gives up after 1500 ms, so an approval is
    // still on its way for about 700 ms when the next request starts.
    f.sim().script(Kind::auth, {Step {A::late, QStringLiteral("00"), 2200}});
    VUVEZBloc client(f.settings());
    QVERIFY(!awaitTask(client.vuvezAuth(QStringLiteral("500"))).approved);
    // The next request is slower than the late reply: the late one must not be taken for it.
    f.sim().script(Kind::network, {Step {A::delay, QStringLiteral("00"), 900}});
    const VuVEZResponse second = awaitTask(client.vuvezAuth(QStringLiteral("700")));
    QVERIFY(second.approved);
    const auto auths = f.sim().receivedOf(Kind::auth);
    QCOMPARE(auths.size(), 2);
    // The reply has to carry the second request's RRN and amount. Had the late one been accepted,
    // they would be those of the authorisation for 500.
    QCOMPARE(field(second.xml, "RRN"), CardSim::field(auths[1].xml, "RRN"));
    QCOMPARE(field(second.xml, "AmountTotal"), QStringLiteral("700"));
    // One approval is kept, the second. The late "00" must not be added to the list, since its
    // payment was already given up and has its Reverse.
    QCOMPARE(client.authResponses().size(), std::size_t(1));
    QCOMPARE(client.authResponses()[0].rrn, CardSim::field(auths[1].xml, "RRN"));
}

// The action is passed as an int and cast back in the test, as the enum is not registered as a
// meta-type here. Code "91" stands in these rows for a failure reply that queues no Reverse, "68"
// for a request whose outcome nobody knows.
void TestCardTerminal::failuresBecomeErrorReplies_data()
{
    QTest::addColumn<CardSim::Transport>("transport");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("times");
    const auto ws = CardSim::Transport::webSocket;
    const auto http = CardSim::Transport::http;
    // The body of this reply is XML, yet the status decides: the till answers with its own error
    // text and does not read the body as a card reply.
    QTest::newRow("http 500 with xml") << http << int(A::http500Xml) << "91"
                                       << "HTTP Error: 500" << 1;
    QTest::newRow("http not xml") << http << int(A::nonXml) << "91"
                                  << "An Unexpected Error Occurred" << 1;
    QTest::newRow("ws not xml") << ws << int(A::nonXml) << "91"
                                << "An Unexpected Error Occurred" << 1;
    // The request was out when the connection went: its outcome is unknown, as after a timeout.
    QTest::newRow("ws dropped") << ws << int(A::dropConnection) << "68"
                                << "Response received too late" << 1;
    // The same over HTTP: the request is not sent again on a new connection (with the same RRN).
    QTest::newRow("http dropped") << http << int(A::dropConnection) << "68"
                                  << "Response received too late" << 1;
    // A redirect is not followed, even to a loopback address.
    QTest::newRow("http redirect") << http << int(A::redirect) << "91"
                                   << "HTTP Error: 307" << 1;
}

void TestCardTerminal::failuresBecomeErrorReplies()
{
    QFETCH(CardSim::Transport, transport);
    QFETCH(int, action);
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(int, times);
    CardFixture f(transport);
    // The step also carries the service's own HTTP address, which serves as the target in the
    // redirect row. If the redirect were followed, the request would arrive a second time and the
    // count below would be 2.
    for (int i = 0; i < times; ++i)
        f.sim().script(Kind::auth, {Step {A(action), QStringLiteral("05"), 0, f.sim().httpUrl()}});
    VUVEZBloc client(f.settings());
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("100")));
    QVERIFY(!response.approved);
    QCOMPARE(field(response.xml, "ResponseCode"), code);
    QCOMPARE(field(response.xml, "ResponseDesc"), description);
    // The authorisation reached the service once.
    QCOMPARE(f.sim().receivedOf(Kind::auth).size(), times);
    // Only a "68" is reversed, with the default reverse codes.
    QCOMPARE(f.advices().size(), std::size_t(code == QLatin1String("68") ? 1 : 0));
    // The client recovers: the next authorisation goes through.
    QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("100"))).approved);
}

void TestCardTerminal::twoApprovalsFinaliseInOrderOnce()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    VUVEZBloc client(f.settings());
    QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("3000"))).approved);
    QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("2000"))).approved);
    // Both approvals stay with the client until the sale is closed, so a payment split over two
    // cards can be finalised in one call.
    QCOMPARE(client.authResponses().size(), std::size_t(2));
    // Two authorisations within one second still get their own RRNs.
    QVERIFY(client.authResponses()[0].rrn != client.authResponses()[1].rrn);
    awaitTask(client.vuvezAdv(AdvType::finalise));
    auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(2));
    // The advices lie in the box in the order in which the approvals were given, so index i pairs
    // an advice with its approval. Each Final names the authorisation number, which a Reverse
    // after a timeout does not have.
    for (std::size_t i = 0; i < 2; ++i) {
        QCOMPARE(field(advices[i]->xml, "Type"), QStringLiteral("Final"));
        QCOMPARE(field(advices[i]->xml, "RRN"), client.authResponses()[i].rrn);
        QCOMPARE(field(advices[i]->xml, "ResponseCode"), QStringLiteral("00"));
        QVERIFY(!field(advices[i]->xml, "AuthID").isEmpty());
    }
    QCOMPARE(field(advices[0]->xml, "AmountTotal"), QStringLiteral("3000"));
    QCOMPARE(field(advices[1]->xml, "AmountTotal"), QStringLiteral("2000"));
    // Finalising again is harmless: approvals that have been settled once are passed over, so the
    // count stays at two.
    awaitTask(client.vuvezAdv(AdvType::finalise));
    QCOMPARE(f.advices().size(), std::size_t(2));
    // The card client sent no advice itself.
    QCOMPARE(f.sim().receivedOf(Kind::advice).size(), 0);
}

// A backend that never answers "/advises": the declined payment is not held by the advice's report.
void TestCardTerminal::reverseDoesNotWaitForAStalledBackend()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    f.setSetting("vuvez_timeout", "300");
    // The report waits out the production timeout, so that a payment held by it could not end within it.
    RequestTimeouts timeouts = requestTimeouts();
    // The report waits up to 30 seconds. An authorisation that ends sooner cannot have waited for
    // it, which is what the clock measures.
    timeouts.other = std::chrono::milliseconds(30'000);
    setRequestTimeouts(timeouts);
    f.backend().setFault(QStringLiteral("/advises"), DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    f.sim().script(Kind::auth, {Step {A::neverAnswer}});
    VUVEZBloc client(f.settings());
    QElapsedTimer clock;
    clock.start();
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("1999")));
    // The authorisation itself takes little more than its 300 ms time-out, so the limit leaves
    // ample room for a slow machine and still catches a call that waited for the report.
    QVERIFY2(clock.elapsed() < timeouts.other.count(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(field(response.xml, "ResponseCode"), QStringLiteral("68"));
    // The Reverse is in the queue's box, waiting for its report.
    QCOMPARE(f.advices().size(), std::size_t(1));
    QCOMPARE(field(f.advices()[0]->xml, "Type"), QStringLiteral("Reverse"));
    QVERIFY(waitUntil([&] { return f.backend().requestsTo(QStringLiteral("/advises")).size() == 1; }, 10000));
    // Shows that the backend really has not acknowledged the report. Without this the measured
    // time would say nothing about a stalled backend.
    QVERIFY(!f.advices()[0]->isSynced);
    // Approvals and their finalise do not wait for it either.
    clock.restart();
    QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("500"))).approved);
    // The Final goes into the box and the call returns, although the earlier report is still
    // stuck. The box then holds two advices: that Reverse and this Final.
    awaitTask(client.vuvezAdv(AdvType::finalise));
    QVERIFY2(clock.elapsed() < timeouts.other.count(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.advices().size(), std::size_t(2));
    f.backend().clearFaults();
}

void TestCardTerminal::finaliseAfterReverseSendsNothing()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    VUVEZBloc client(f.settings());
    QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("3000"))).approved);
    awaitTask(client.vuvezAdv(AdvType::reverse));
    awaitTask(client.vuvezAdv(AdvType::finalise));
    const auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(1));
    QCOMPARE(field(advices[0]->xml, "Type"), QStringLiteral("Reverse"));
    // The reverse changes the state of the approval, and the entry stays in the list. The finalise
    // reads that state and passes over it, so one card payment does not get both a Reverse and a
    // Final.
    QCOMPARE(client.authResponses()[0].state, CardAuthState::reversed);
    QCOMPARE(f.sim().receivedOf(Kind::auth).at(0).transport, transport);
}

// A failed save reverses the approval of its own completion; an earlier one stays to be finalised.
void TestCardTerminal::reverseOfOneApprovalLeavesTheOthers()
{
    CardFixture f;
    VUVEZBloc client(f.settings());
    const VuVEZResponse first = awaitTask(client.vuvezAuth(QStringLiteral("3000")));
    const VuVEZResponse second = awaitTask(client.vuvezAuth(QStringLiteral("2000")));
    QVERIFY(first.approved && second.approved);
    // The response hands out the RRN that was sent, and this is the key by which a caller names
    // one approval among several.
    QCOMPARE(second.rrn, CardSim::field(f.sim().receivedOf(Kind::auth).at(1).xml, "RRN"));
    // Reversing by RRN touches that approval alone. The second call finds it already reversed and
    // adds nothing.
    awaitTask(client.vuvezAdv(AdvType::reverse, second.rrn));
    awaitTask(client.vuvezAdv(AdvType::reverse, second.rrn));
    // Finalise takes no RRN and works on the approvals still open, which here is just the first
    // one.
    awaitTask(client.vuvezAdv(AdvType::finalise));
    const auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(2));
    // Each approval's advice is the record held for it since its authorisation went out.
    QCOMPARE(VUVEZSafBlock::advicesFor(second.rrn).size(), std::size_t(1));
    QCOMPARE(field(VUVEZSafBlock::advicesFor(second.rrn).front()->xml, "Type"), QStringLiteral("Reverse"));
    QCOMPARE(VUVEZSafBlock::advicesFor(first.rrn).size(), std::size_t(1));
    QCOMPARE(field(VUVEZSafBlock::advicesFor(first.rrn).front()->xml, "Type"), QStringLiteral("Final"));
}

void TestCardTerminal::approvalWithoutRrnIsKeptUnderTheSentRrn()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    f.sim().script(Kind::auth, {Step {A::noRrn}});
    VUVEZBloc client(f.settings());
    QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("1500"))).approved);
    // The reply has no RRN, so the number is taken from the request as the service received it,
    // the one place in the test where it can be read.
    const QString sent = CardSim::field(f.sim().receivedOf(Kind::auth).at(0).xml, "RRN");
    awaitTask(client.vuvezAdv(AdvType::finalise));
    const auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(1));
    QCOMPARE(field(advices[0]->xml, "RRN"), sent);
    QCOMPARE(field(advices[0]->xml, "AmountTotal"), QStringLiteral("1500"));

    // The card tender of such an approval keeps the RRN the till sent, so that it can be reversed.
    f.sim().script(Kind::auth, {Step {A::noRrn}});
    VUVEZPaymentSteps steps(std::make_unique<VUVEZBloc>(f.settings()));
    const CardAuthorisationOutcome outcome = awaitTask(steps.authorise(15.0));
    QVERIFY(outcome.approved);
    // The XML of the approval cannot supply the RRN, so the outcome has to carry it in a field of
    // its own.
    QCOMPARE(field(outcome.xml, "RRN"), QString());
    const QString second = CardSim::field(f.sim().receivedOf(Kind::auth).last().xml, "RRN");
    QCOMPARE(outcome.rrn, second);
    Tender tender(TenderFields {.title = QStringLiteral("PAX"), .amount = 15.0});
    // The RRN is passed beside the XML. Filling the tender from the XML alone would leave it
    // without the number a later reversal needs.
    applyCardApproval(tender, CardPaymentSteps::Reply {outcome.approved, outcome.xml, outcome.rrn});
    QCOMPARE(tender.rrn, std::optional<QString>(second));
    QCOMPARE(tender.resCode, std::optional<QString>(QStringLiteral("00")));
}

// A service that echoes the merchant and terminal without their padding: the Final still names
// them as the request did, so the store-and-forward check lets it go.
void TestCardTerminal::finalOfAServiceThatTrimsTheIdsIsDelivered()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    f.sim().script(Kind::auth, {Step {A::trimmedIds}});
    {
        VUVEZBloc client(f.settings());
        const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("800")));
        QVERIFY(response.approved);
        // Confirms that the service did answer with the short form. If the Final copied this
        // value, it would no longer match the padded merchant number that the queue compares it
        // with.
        QCOMPARE(field(response.xml, "MerchantID"), QStringLiteral("12345"));
        awaitTask(client.vuvezAdv(AdvType::finalise));
    }
    QCOMPARE(f.advices().size(), std::size_t(1));
    QCOMPARE(field(f.advices()[0]->xml, "MerchantID"), QStringLiteral("12345          "));
    QCOMPARE(f.advices()[0]->mid, std::optional<QString>(QStringLiteral("12345          ")));
    QVERIFY(waitUntil([&] { return allReported(f); }, 10000));
    VUVEZSafBlock queue;
    // Gives the queue the settings from which it takes the address, the merchant and the terminal.
    // The explicit sendSaf below then runs a pass without waiting for the timer.
    queue.startSafTask(&f.settings());
    const SafPassResult pass = awaitTask(queue.sendSaf());
    QCOMPARE(pass.sent, 1);
    QCOMPARE(pass.delivered, 1);
    queue.dispose();
}

void TestCardTerminal::unconfiguredAddressSendsNothing()
{
    CardFixture f;
    f.setSetting("vuvez_url", QString());
    VUVEZBloc client(f.settings());
    // Both entry points answer with an ordinary error reply instead of throwing, so a caller
    // handles a missing address like any other refusal.
    for (const QString& xml : {awaitTask(client.vuvezNetworkRequest()), awaitTask(client.vuvezAuth("100")).xml}) {
        QCOMPARE(field(xml, "ResponseCode"), QStringLiteral("91"));
        QCOMPARE(field(xml, "ResponseDesc"), QStringLiteral("EFT URL not configured"));
    }
    // The amount has to be whole cents without a decimal point. This throws although the address
    // is missing too, so the amount is checked before the address is looked at.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(client.vuvezAuth(QStringLiteral("12.50"))));
    QCOMPARE(f.sim().received().size(), 0);
    // Counting messages would miss a connection that was opened and left idle, so the connections
    // are checked as well.
    QCOMPARE(f.sim().connectionsSeen(), 0);
}

void TestCardTerminal::cardAddressRules_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowInsecure");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("wss") << "wss://pay.example.com/eft" << false << true;
    QTest::newRow("https") << "https://pay.example.com/eft" << false << true;
    QTest::newRow("ws loopback") << "ws://127.0.0.1:9000" << false << true;
    QTest::newRow("http localhost") << "http://localhost:9000" << false << true;
    QTest::newRow("ws remote") << "ws://pay.example.com" << false << false;
    QTest::newRow("http remote") << "http://10.0.0.5:9000" << false << false;
    QTest::newRow("ws remote, allowed") << "ws://pay.example.com" << true << true;
    QTest::newRow("ftp") << "ftp://pay.example.com" << true << false;
    QTest::newRow("no host") << "ws://" << false << false;
}

void TestCardTerminal::cardAddressRules()
{
    QFETCH(QString, url);
    QFETCH(bool, allowInsecure);
    QFETCH(bool, allowed);
    // The test run may have this variable set, and it would hide the ordinary rules, so it is
    // removed while the table's expectation is checked and the old value is put back at the end.
    const QByteArray saved = qgetenv("TUVANE_LOOPBACK_ONLY");
    qunsetenv("TUVANE_LOOPBACK_ONLY");
    // The function returns the text of the problem; an empty text means the address may be used.
    QCOMPARE(cardServiceAddressProblem(QUrl(url), allowInsecure).isEmpty(), allowed);
    // With the variable set, a remote host is refused even when unencrypted addresses are allowed,
    // which is why true is passed below. Rows with a loopback host or with no host have nothing to
    // show here and are skipped.
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    // Tests never reach past loopback.
    if (!QUrl(url).host().isEmpty() && !QUrl(url).host().startsWith(QLatin1String("127."))
        && QUrl(url).host() != "localhost")
        QVERIFY(!cardServiceAddressProblem(QUrl(url), true).isEmpty());
    qputenv("TUVANE_LOOPBACK_ONLY", saved);
}

void TestCardTerminal::webSocketClientStates()
{
    CardFixture f;
    QCOMPARE(
        WebSocketSoapClient::timeoutErrorText(60000), QStringLiteral("WebSocket response timed out after 60 seconds"));
    // The seconds are whole and cut off, not rounded: 1500 ms reads as 1 second.
    QCOMPARE(
        WebSocketSoapClient::timeoutErrorText(1500), QStringLiteral("WebSocket response timed out after 1 seconds"));
    WebSocketSoapClient client(QUrl(f.sim().webSocketUrl()));
    // Written before the connection is up: held, then sent.
    const QString envelope
        = buildNetworkEnvelope(QStringLiteral("http://127.0.0.1/EFT"), QDateTime::currentDateTime()).document;
    QVERIFY(CardSim::field(awaitTask(client.sendRequest(envelope, 2000)), "ResponseCode") == QLatin1String("00"));
    // Closing is repeated to show that a second close of a closed client does no harm.
    client.close();
    client.close();
    QVERIFY(client.isClosed());
    // Written as try and catch because both the kind and the text of the error are examined.
    // Without the QFAIL, a request that went through on a closed client would pass unnoticed.
    try {
        awaitTask(client.sendRequest(envelope, 2000));
        QFAIL("a closed client sent");
    } catch (const CardTransportError& error) {
        QCOMPARE(error.kind(), CardTransportError::Kind::closed);
        QCOMPARE(error.message(), QStringLiteral("WebSocket connection is closed. Call reconnect() first."));
    }
    // The client keeps its address over a close, so reconnecting needs no new one.
    client.reconnect();
    QCOMPARE(client.url(), QUrl(f.sim().webSocketUrl()));
    QVERIFY(!client.isClosed());
    awaitTask(client.sendRequest(envelope, 2000));
    // One connection before the close and one after the reconnect. The attempt on the closed
    // client opened none.
    QCOMPARE(f.sim().connectionsSeen(), 2);
    // A refused connection fails the waiting request with the channel's error.
    WebSocketSoapClient refused(QUrl(QStringLiteral("ws://127.0.0.1:1")));
    try {
        awaitTask(refused.sendRequest(envelope, 2000));
        QFAIL("a refused connection answered");
    } catch (const CardTransportError& error) {
        QCOMPARE(error.kind(), CardTransportError::Kind::channel);
        QVERIFY(error.message().startsWith(QStringLiteral("WebSocket error: ")));
    }
}

namespace {

// The client lives in the coroutine's frame and so survives each wait inside it. The fixture is
// taken by reference and has to outlive the coroutine, which holds because the caller waits for
// its end.
QCoro::Task<void> approveAndFinalise(CardFixture& f, int count)
{
    VUVEZBloc client(f.settings());
    // The amounts differ (100, 101, 102 and so on), so the advices can be told apart.
    for (int i = 0; i < count; ++i)
        co_await client.vuvezAuth(QString::number(100 + i));
    co_await client.vuvezAdv(AdvType::finalise);
}

// Finals for `count` approvals, each reported to the backend.
void queueAdvices(CardFixture& f, int count)
{
    // One client makes all the approvals and a single finalise turns them into Finals. That client
    // is gone when this line is done.
    awaitTask(approveAndFinalise(f, count));
    // Waiting for the first reports gives the tests a known start: one report per advice has
    // reached the backend, and later ones come from the pass. A failure here ends this helper, and
    // the calling test goes on from there.
    QVERIFY(waitUntil([&] { return allReported(f); }, 5000));
}

} // namespace

void TestCardTerminal::safPassDeliversApprovedAndKeepsFailed()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    queueAdvices(f, 2);
    QCOMPARE(f.advices().size(), std::size_t(2));
    // Two answers for two advices, taken in the order of the queue: an approval with the code
    // "25", which settles the first advice although it is not "00", and a refusal that leaves the
    // second one waiting.
    f.sim().script(Kind::advice, {Step {A::approve, QStringLiteral("25")}, Step {A::decline, QStringLiteral("05")}});
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    const SafPassResult first = awaitTask(queue.sendSaf());
    QVERIFY(first.ran);
    QCOMPARE(first.delivered, 1);
    QCOMPARE(first.failed, 1);
    auto advices = f.advices();
    // Delivery is recorded by a date. The record stays in the box, which is why the number of
    // advices does not go down at the end of this test.
    QVERIFY(advices[0]->deletedAt.isValid());
    QVERIFY(!advices[1]->deletedAt.isValid());
    // The delivery reaches the backend with its time.
    QVERIFY(waitUntil([&] { return advices[0]->isSynced; }, 10000));
    const auto reports = f.backend().requestsTo(QStringLiteral("/advises"));
    // Two reports from the queueing and one for the delivery. The advice that failed gives the
    // backend nothing new to know.
    QCOMPARE(reports.size(), 3);
    QCOMPARE(formText(reports.last().form, QStringLiteral("guid")), *advices[0]->guid);
    QVERIFY(!formText(reports.last().form, QStringLiteral("deletedAt")).isEmpty());
    // The backend knows the advice by its merchant and terminal.
    QCOMPARE(f.backend().records(QStringLiteral("/advises")).size(), std::size_t(2));

    // The next pass sends only the one that failed.
    const int before = f.sim().receivedOf(Kind::advice).size();
    const SafPassResult second = awaitTask(queue.sendSaf());
    // A delivered advice is left out by its date, so the second pass has just the refused one to
    // send.
    QCOMPARE(second.sent, 1);
    QCOMPARE(second.delivered, 1);
    const auto sent = f.sim().receivedOf(Kind::advice);
    QCOMPARE(sent.size(), before + 1);
    // The second pass sends the message exactly as stored, including the repeat count that the
    // failed attempt changed.
    QCOMPARE(sent.last().xml, advices[1]->xml);
    // Each pass had its own connection over the websocket.
    if (transport == CardSim::Transport::webSocket)
        QVERIFY(sent.last().connection != sent.first().connection);
    QCOMPARE(f.advices().size(), std::size_t(2));
    queue.dispose();
}

// The value -1 is not an action of the service: it stands for an address where nobody listens.
// There the advice cannot have arrived, so it keeps "0", while a refusal and a missing answer both
// turn it into "1".
void TestCardTerminal::safResendsSayTheyRepeat_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<CardSim::Transport>("transport");
    QTest::addColumn<QString>("resent");
    for (const auto& [name, transport] :
        {std::pair {"websocket", CardSim::Transport::webSocket}, std::pair {"http", CardSim::Transport::http}}) {
        QTest::addRow("refused by the service, %s", name) << int(A::decline) << transport << QStringLiteral("1");
        QTest::addRow("no answer in time, %s", name) << int(A::neverAnswer) << transport << QStringLiteral("1");
        QTest::addRow("the service out of reach, %s", name) << -1 << transport << QStringLiteral("0");
    }
}

// An advice the service may have had already goes again saying it is a repeat; one that never
// left goes again as the first. The till keeps the message the service acknowledged.
void TestCardTerminal::safResendsSayTheyRepeat()
{
    QFETCH(int, action);
    QFETCH(CardSim::Transport, transport);
    QFETCH(QString, resent);
    CardFixture f(transport);
    queueAdvices(f, 1);
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    // The address is changed after the advices were queued, so just the pass meets the unreachable
    // service and not the approvals before it.
    if (action < 0)
        f.setSetting("vuvez_url",
            transport == CardSim::Transport::webSocket ? QStringLiteral("ws://127.0.0.1:1")
                                                       : QStringLiteral("http://127.0.0.1:1"));
    else
        f.sim().script(Kind::advice, {Step {A(action), QStringLiteral("05")}});
    const SafPassResult first = awaitTask(queue.sendSaf());
    QCOMPARE(first.sent, 1);
    QCOMPARE(first.delivered, 0);
    QCOMPARE(f.sim().receivedOf(Kind::advice).size(), action < 0 ? 0 : 1);
    // The repeat count is stored at the end of the failed attempt and not at the start of the next
    // one, so a till that stops in between still resends the advice correctly.
    QCOMPARE(field(f.advices().front()->xml, "RepeatCount"), resent);
    // Puts a working address back after the unreachable one; in the other rows it sets the same
    // address again.
    f.setTransport(transport);
    const SafPassResult second = awaitTask(queue.sendSaf());
    QCOMPARE(second.delivered, 1);
    const auto sent = f.sim().receivedOf(Kind::advice);
    QCOMPARE(field(sent.last().xml, "RepeatCount"), resent);
    QCOMPARE(f.advices().front()->xml, sent.last().xml);
    QVERIFY(f.advices().front()->deletedAt.isValid());
    queue.dispose();
}

// A long queue costs the box a few writes, not two per advice: the deliveries go in one batch
// and the backend's acknowledgements of their reports in another.
void TestCardTerminal::safPassWritesInBatches()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    queueAdvices(f, 12);
    const auto advices = f.advices();
    QVERIFY(advices.size() >= 12);
    // The spy is attached after the queueing, so the writes made by the approvals and their first
    // reports are not counted.
    QSignalSpy writes(VUVEZSafBlock::adviseBox(), &Box::changed);
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    const SafPassResult pass = awaitTask(queue.sendSaf());
    QCOMPARE(pass.delivered, int(advices.size()));
    QVERIFY(waitUntil(
        [&] { return std::all_of(advices.begin(), advices.end(), [](const auto& a) { return a->isSynced; }); }, 5000));
    QTRY_VERIFY(writes.count() >= 2);
    // Gives late writes 300 ms to turn up. Without the pause the upper limit could be checked
    // before the last of them had happened.
    QTest::qWait(300);
    // With 12 advices, writing singly would cost 24 changes, one for each delivery and one for
    // each acknowledgement. The limit of 5 leaves a little room for how the acknowledgements
    // happen to fall together.
    QVERIFY2(writes.count() <= 5, qPrintable(QString::number(writes.count())));
    // The batches concern the writes to the box, not the reports: the backend still gets two per
    // advice, one when it was queued and one when it was delivered.
    QCOMPARE(f.backend().requestsTo(QStringLiteral("/advises")).size(), qsizetype(2 * advices.size()));
    queue.dispose();
}

void TestCardTerminal::safPassRefusesForeignReplies_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<CardSim::Transport>("transport");
    for (const auto& [name, transport] :
        {std::pair {"websocket", CardSim::Transport::webSocket}, std::pair {"http", CardSim::Transport::http}}) {
        QTest::addRow("a reply for another RRN, %s", name) << int(A::wrongRrn) << transport;
        QTest::addRow("a reply of another message type, %s", name) << int(A::wrongType) << transport;
    }
}

// A reply counts only when it is the advice reply for the advice's own RRN.
void TestCardTerminal::safPassRefusesForeignReplies()
{
    QFETCH(int, action);
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    queueAdvices(f, 1);
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    // The script covers one advice, so the second pass gets the service's ordinary answer.
    f.sim().script(Kind::advice, {Step {A(action)}});
    SafPassResult pass = awaitTask(queue.sendSaf());
    QCOMPARE(pass.sent, 1);
    // A reply that belongs to something else counts as no delivery. Accepting it would mark an
    // advice as settled that the service may not know.
    QCOMPARE(pass.delivered, 0);
    QVERIFY(!f.advices()[0]->deletedAt.isValid());
    // The next pass, answered properly, delivers it.
    pass = awaitTask(queue.sendSaf());
    QCOMPARE(pass.delivered, 1);
    queue.dispose();
}

void TestCardTerminal::safPassRefusesForeignAdvices_data()
{
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<bool>("notAnAdvice");
    QTest::newRow("an advice for another merchant") << "77777" << false;
    QTest::newRow("stored xml that is not an advice") << "12345" << true;
}

// A stored advice is sent only when it is an advice envelope for the configured merchant and terminal.
void TestCardTerminal::safPassRefusesForeignAdvices()
{
    // The two rows test different parts of the check: one changes the setting so that a sound
    // advice no longer matches it, the other leaves the merchant as it is and stores a wrong kind
    // of message.
    QFETCH(QString, merchant);
    QFETCH(bool, notAnAdvice);
    CardFixture f;
    queueAdvices(f, 1);
    auto advice = f.advices()[0];
    const QString original = advice->xml;
    if (notAnAdvice) {
        // An authorisation with the same merchant, terminal and RRN.
        advice->xml = f.sim().receivedOf(Kind::auth).at(0).xml;
        advice->save();
    }
    f.setSetting("merchant_id", merchant);
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    SafPassResult pass = awaitTask(queue.sendSaf());
    // Refused advices do not count as sent. The single authorisation below is the original one,
    // which shows that the stored envelope was not sent out a second time as a payment.
    QCOMPARE(pass.sent, 0);
    QCOMPARE(f.sim().receivedOf(Kind::advice).size(), 0);
    QCOMPARE(f.sim().receivedOf(Kind::auth).size(), 1);
    // A refusal does not mark the advice as delivered. It stays in the queue and can go once the
    // setting or the record is right again.
    QVERIFY(!f.advices()[0]->deletedAt.isValid());
    // Put right, it goes.
    f.setSetting("merchant_id", "12345");
    advice->xml = original;
    advice->save();
    pass = awaitTask(queue.sendSaf());
    QCOMPARE(pass.delivered, 1);
    queue.dispose();
}

void TestCardTerminal::safTickDuringSlowPassIsSkipped()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    queueAdvices(f, 1);
    // The answer is held back for 400 ms, which keeps the first pass open long enough for a second
    // one to be attempted.
    f.sim().script(Kind::advice, {Step {A::delay, QStringLiteral("00"), 400}});
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    bool firstDone = false;
    // The lambda has no captures and takes its references as parameters. Parameters are kept in
    // the coroutine's frame, while captures would belong to the temporary lambda, which is gone
    // when the coroutine resumes.
    runDetached(
        [](VUVEZSafBlock& q, bool& done) -> QCoro::Task<void> {
            co_await q.sendSaf();
            done = true;
        }(queue, firstDone),
        QStringLiteral("slow pass"));
    // The detached coroutine runs up to its first wait before control returns, so the pass is
    // already marked as running without any delay here.
    QVERIFY(VUVEZSafBlock::isPassRunning());
    // The second pass returns at once with ran set to false. It does not queue behind the first,
    // so the advice reaches the service once.
    const SafPassResult tick = awaitTask(queue.sendSaf());
    QVERIFY(!tick.ran);
    QVERIFY(waitUntil([&] { return firstDone; }, 10000));
    QCOMPARE(f.sim().receivedOf(Kind::advice).size(), 1);
    QVERIFY(f.advices()[0]->deletedAt.isValid());
    queue.dispose();
}

void TestCardTerminal::safEmptyBoxAndTaskLifecycle()
{
    CardFixture f;
    VUVEZSafBlock queue;
    // Stopping a task that was not started has to be harmless.
    queue.stopPrintingMap();
    QVERIFY(!VUVEZSafBlock::isSafTaskActive());
    // With nothing to send the pass does not run and opens no connection, so an idle till leaves
    // the card service alone.
    QVERIFY(!awaitTask(queue.sendSaf()).ran);
    QCOMPARE(f.sim().connectionsSeen(), 0);
    queue.startSafTask(&f.settings());
    VUVEZSafBlock other;
    // Whether the task is active is shared by all queue objects. The second start finds it active
    // and adds no timer, so the two objects together own one.
    other.startSafTask(&f.settings());
    QVERIFY(VUVEZSafBlock::isSafTaskActive());
    QCOMPARE(queue.findChildren<QTimer*>().size() + other.findChildren<QTimer*>().size(), 1);
    // The task runs its passes by itself.
    VUVEZSafBlock::setSafPeriodMs(50);
    // The task is stopped and started again after the period was changed, so that the new timer
    // begins with the 50 ms.
    queue.dispose();
    QVERIFY(!VUVEZSafBlock::isSafTaskActive());
    queueAdvices(f, 1);
    queue.startSafTask(&f.settings());
    // No sendSaf is called here: the advice can be delivered just by the timer. The period is
    // static and outlives this test, so it is set back at the end.
    QVERIFY(waitUntil([&] { return f.advices()[0]->deletedAt.isValid(); }, 10000));
    queue.dispose();
    VUVEZSafBlock::setSafPeriodMs(10'000);
}

void TestCardTerminal::safReportForms()
{
    Advise advice(AdviseFields {.guid = QStringLiteral("g"),
        .cguid = QStringLiteral("c"),
        .sguid = QStringLiteral("s"),
        .deletedAt = QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0, 120)),
        .xml = QStringLiteral("<x/>")});
    // Collects the keys in the order of the form, so the comparisons below check the order of the
    // fields as well as their presence.
    const auto keys = [](const FormFields& form) {
        QStringList out;
        for (const auto& pair : form.pairs())
            out << pair.first;
        return out;
    };
    // The report of a new advice leaves out deletedAt, even though this advice has a date; the
    // report of a delivery leaves out the XML instead.
    QCOMPARE(keys(VUVEZSafBlock::safForm(advice, SafAction::add)),
        QStringList({"guid", "cguid", "sguid", "xml", "deletedAt"}).mid(0, 4));
    QCOMPARE(
        keys(VUVEZSafBlock::safForm(advice, SafAction::remove)), QStringList({"guid", "cguid", "sguid", "deletedAt"}));
    // A later upload carries the whole state.
    QCOMPARE(keys(VUVEZSafBlock::safForm(advice, SafAction::sync)),
        QStringList({"guid", "cguid", "sguid", "xml", "deletedAt"}));
    // The milliseconds are part of the format: 9:30:00 and 120 ms give "09:30:00.120".
    QCOMPARE(VUVEZSafBlock::safForm(advice, SafAction::remove).value(QStringLiteral("deletedAt")),
        QStringLiteral("2026-12-17 09:30:00.120"));
    QCOMPARE(safActionText(SafAction::sync), QStringLiteral("SafAction.sync"));
}

// The amount still due is the total less what was paid, and the card may not go beyond it. With 50
// and 60 paid, -10 is left, so even one cent is refused. For refunds the comparison turns round:
// -40 less -30 leaves -10, so -10.01 is too much and -10 is exact.
void TestCardTerminal::paymentStepsOverTender_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("card");
    QTest::addColumn<QString>("title");
    QTest::newRow("a cent over") << 50.0 << 0.0 << 50.01 << "Tendered Amount Exceeds Transaction Total";
    QTest::newRow("exact") << 50.0 << 0.0 << 50.0 << "";
    QTest::newRow("part paid") << 50.0 << 30.0 << 20.0 << "";
    QTest::newRow("zero total") << 0.0 << 0.0 << 0.01 << "Tendered Amount Exceeds Transaction Total";
    QTest::newRow("overpaid already") << 50.0 << 60.0 << 0.01 << "Tendered Amount Exceeds Transaction Total";
    QTest::newRow("refund within") << -40.0 << 0.0 << -40.0 << "";
    QTest::newRow("refund larger than due") << -40.0 << 0.0 << -40.01 << "Refund Amount Exceeds Refund Due";
    QTest::newRow("refund part paid back") << -40.0 << -30.0 << -10.01 << "Refund Amount Exceeds Refund Due";
    QTest::newRow("refund rest") << -40.0 << -30.0 << -10.0 << "";
}

void TestCardTerminal::paymentStepsOverTender()
{
    QFETCH(double, total);
    QFETCH(double, paid);
    QFETCH(double, card);
    QFETCH(QString, title);
    // The check works in whole cents. A value such as 50.01 has no exact binary form, and
    // comparing doubles could refuse an exact payment or let a cent too much pass.
    const auto refusal
        = VUVEZPaymentSteps::overTenderCheck(qRound64(total * 100), qRound64(paid * 100), qRound64(card * 100));
    QCOMPARE(refusal ? refusal->title : QString(), title);
    // Just the first row meets this condition, and the message quotes its two amounts. The other
    // rows are compared by title alone.
    if (title.startsWith(QLatin1String("Tendered")) && total == 50.0 && paid == 0.0)
        QCOMPARE(refusal->message,
            QStringLiteral("The amount entered (50.01) exceeds the total due (50.00). PAX payments cannot include "
                           "change. Please reduce the amount or split with another payment method."));
}

// The text is the amount with two decimals and the point left out, so 0.07 keeps its leading zeros
// as "007". The minus sign stays, because the client reads the type of the transaction from it.
void TestCardTerminal::paymentStepsCardAmounts_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("cents");
    QTest::newRow("12.5") << 12.5 << "1250";
    QTest::newRow("-12.50") << -12.5 << "-1250";
    QTest::newRow("0.07") << 0.07 << "007";
    QTest::newRow("100") << 100.0 << "10000";
}

void TestCardTerminal::paymentStepsCardAmounts()
{
    QFETCH(double, amount);
    QFETCH(QString, cents);
    QCOMPARE(VUVEZPaymentSteps::cardAmountText(amount), cents);
}

void TestCardTerminal::paymentStepsAuthoriseAndTender()
{
    CardFixture f;
    VUVEZPaymentSteps steps(std::make_unique<VUVEZBloc>(f.settings()));
    // A zero amount never reaches the terminal.
    const CardAuthorisationOutcome zero = awaitTask(steps.authorise(0.0));
    // The refusal is marked as the till's own, so it can be told from a decline by the card
    // service.
    QVERIFY(!zero.approved && zero.refusedLocally);
    QCOMPARE(f.sim().received().size(), 0);

    f.sim().script(Kind::auth, {Step {A::decline, QStringLiteral("51")}});
    const CardAuthorisationOutcome refund = awaitTask(steps.authorise(-12.5));
    QVERIFY(!refund.approved);
    // The outcome keeps the sign of the refund, and the title of the failure follows from it. The
    // message joins the code and the description of the service's reply.
    QCOMPARE(refund.cardAmount, QStringLiteral("-1250"));
    QCOMPARE(refund.failure.title, QStringLiteral("Refund Failed"));
    QCOMPARE(refund.failure.message, QStringLiteral("51 - Declined"));

    const CardAuthorisationOutcome sale = awaitTask(steps.authorise(12.5));
    QVERIFY(sale.approved);
    QCOMPARE(CardSim::field(f.sim().receivedOf(Kind::auth).last().xml, "AmountTotal"), QStringLiteral("1250"));
    QCOMPARE(sale.rrn, CardSim::field(f.sim().receivedOf(Kind::auth).last().xml, "RRN"));
    Tender tender(TenderFields {.title = QStringLiteral("PAX"), .amount = 12.5});
    // Fills the tender from the approval's XML. The masked card number and the padded merchant
    // number are taken over as they stand in the reply.
    VUVEZPaymentSteps::fillCardFields(tender, sale.xml);
    QCOMPARE(tender.cardMasked, std::optional<QString>(QStringLiteral("************4242")));
    QCOMPARE(tender.resCode, std::optional<QString>(QStringLiteral("00")));
    QCOMPARE(tender.mid, std::optional<QString>(QStringLiteral("12345          ")));
    QCOMPARE(tender.transactionType, std::optional<QString>(QStringLiteral("00")));
    QVERIFY(!tender.eftuuid.value_or(QString()).isEmpty());
    awaitTask(steps.finalise());
    // Of the three attempts one was approved: the zero amount was not sent and the refund was
    // declined. So the finalise leaves a single Final.
    QCOMPARE(f.advices().size(), std::size_t(1));
    QCOMPARE(field(f.advices()[0]->xml, "Type"), QStringLiteral("Final"));
}

// The payment screen goes (and its card steps with it) while the service has not answered.
void TestCardTerminal::screenClosedWhileTheTerminalWaits()
{
    CardFixture f;
    f.setSetting("vuvez_timeout", "400");
    f.sim().script(Kind::auth, {Step {A::neverAnswer}});
    // Held by pointer so that the test can destroy the steps, and the client they own, in the
    // middle of the authorisation.
    auto steps = std::make_unique<VUVEZPaymentSteps>(std::make_unique<VUVEZBloc>(f.settings()));
    bool ended = false;
    // The coroutine gets a raw pointer and does not keep the steps alive, just as a screen's call
    // does not. The flag has to outlive it, which is why the test waits for the end.
    runDetached(
        [](VUVEZPaymentSteps* s, bool& done) -> QCoro::Task<void> {
            co_await s->authorise(10.0);
            done = true;
        }(steps.get(), ended),
        QStringLiteral("authorisation"));
    // Destroying the steps any earlier could hit the network check. Once the service has the
    // authorisation, the client is surely waiting for its answer.
    QVERIFY(waitUntil([&] { return f.sim().receivedOf(Kind::auth).size() == 1; }, 10000));
    steps.reset();
    // The wait ends with the 400 ms time-out. The coroutine has to resume and finish although the
    // object it was called on no longer exists.
    QVERIFY(waitUntil([&] { return ended; }, 10000));
}

// A till that stopped between a card approval and the end of its payment no longer holds the
// approval: at the next start the stored tender's approval is reversed at the card service, once.
void TestCardTerminal::approvalOfAStoppedPaymentIsReversed_data()
{
    QTest::addColumn<double>("amount");
    QTest::newRow("sale") << 20.0;
    // The authorisation sent the refund's amount without its sign: so does its reversal.
    QTest::newRow("refund") << -20.0;
}

void TestCardTerminal::approvalOfAStoppedPaymentIsReversed()
{
    QFETCH(double, amount);
    CardFixture f;
    // A basket with status 1 counts as a payment still open. The tender below belongs to it and
    // carries what an approval would have stored, which is all that is left after the till
    // stopped.
    f.app()
        .box(QStringLiteral("basketBox"))
        ->add(std::make_shared<Basket>(BasketFields {
            .guid = QStringLiteral("b-stopped"), .sguid = QStringLiteral("s-card"), .status = 1, .incl = amount}));
    auto card = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("t-card"),
        .sguid = QStringLiteral("s-card"),
        .basketGuid = QStringLiteral("b-stopped"),
        .title = QStringLiteral("PAX"),
        .amount = amount});
    card->rrn = QStringLiteral("261217065550");
    card->authId = QStringLiteral("A65550");
    card->resCode = QStringLiteral("00");
    f.app().box(QStringLiteral("tenderBox"))->add(card);

    // Returns the number of payments it settled. There is no client with the approval in memory,
    // so the Reverse has to be built from the tender's RRN and the settings.
    QCOMPARE(QCoro::waitFor(settleInterruptedPayments()), 1);
    // The tender is voided together with the reversal, so the basket does not count money that the
    // card service gives back.
    QVERIFY(card->deletedAt.isValid());
    QCOMPARE(f.advices().size(), std::size_t(1));
    const QString xml = f.advices().front()->xml;
    QCOMPARE(field(xml, "Type"), QStringLiteral("Reverse"));
    QCOMPARE(field(xml, "RRN"), QStringLiteral("261217065550"));
    // Both rows expect the same text: 20.0 and -20.0 become "2000" cents without a sign.
    QCOMPARE(field(xml, "AmountTotal"), QStringLiteral("2000"));
    QCOMPARE(field(xml, "MerchantID"), QStringLiteral("12345          "));
    // A second start finds the payment settled and queues nothing more.
    QCOMPARE(QCoro::waitFor(settleInterruptedPayments()), 0);
    QCOMPARE(f.advices().size(), std::size_t(1));

    // The store-and-forward pass delivers it to the card service.
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    const SafPassResult pass = awaitTask(queue.sendSaf());
    QCOMPARE(pass.delivered, 1);
    const auto sent = f.sim().receivedOf(Kind::advice);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().xml.contains(QStringLiteral("261217065550")));
    queue.dispose();
}

// The card log categories during an authorisation, its finalise and a store-and-forward pass carry
// message types, RRNs, codes and statuses: no envelope, card field or settings text.
void TestCardTerminal::logsCarryNoEnvelopeOrCardField()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    // Both values are words that appear nowhere else, so finding them in a log line can just mean
    // that the settings text was logged.
    f.setSetting("merchant_id", "MERCHX");
    f.setSetting("terminal_id", "TERMY7");
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.card*=true"));
    LogCapture logs({"tuvane.card", "tuvane.card.payment", "tuvane.card.transport", "tuvane.card.saf"});
    {
        VUVEZPaymentSteps steps(std::make_unique<VUVEZBloc>(f.settings()));
        QVERIFY(awaitTask(steps.authorise(12.5)).approved);
        f.sim().script(Kind::auth, {Step {A::decline, QStringLiteral("51")}});
        // A decline is included so that the log lines of a refusal are examined as well as those
        // of an approval.
        QVERIFY(!awaitTask(steps.authorise(3.0)).approved);
        awaitTask(steps.finalise());
    }
    // The reports write log lines too, so they have to be finished before the capture is read. The
    // same wait follows the pass, for the report of the delivery.
    QVERIFY(waitUntil([&] { return allReported(f); }, 10000));
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    QCOMPARE(awaitTask(queue.sendSaf()).delivered, 1);
    QVERIFY(waitUntil([&] { return allReported(f); }, 10000));
    queue.dispose();
    QLoggingCategory::setFilterRules(QString());

    // The loop below would pass on an empty log, so the test first makes sure that something was
    // logged and that the RRN, which is allowed, is in it.
    QVERIFY(!logs.lines().isEmpty());
    const QString rrn = CardSim::field(f.sim().receivedOf(Kind::auth).at(0).xml, "RRN");
    QVERIFY2(logs.anyContains(rrn), qPrintable(logs.joined()));
    // Matches what looks like a card number: four asterisks in a row, as in a masked number, or a
    // run of at least 13 digits. An RRN has 12 digits and stays below that.
    const QRegularExpression panLike(QStringLiteral("\\*{4}|\\d{13,19}(?!\\d)"));
    for (const QString& line : logs.lines()) {
        const QString withoutRrns = QString(line).remove(QRegularExpression(QStringLiteral("\\b\\d{12}\\b")));
        // Read without the RRNs: one stamped at 14:42:42 holds "4242" and is no card's digits.
        for (const char* text : {"<", "Envelope", "MERCHX", "TERMY7", "4242", "127.0.0.1", "A0000000031010", "sim-"})
            QVERIFY2(!withoutRrns.contains(QLatin1String(text)), qPrintable(line));
        QVERIFY2(!panLike.match(withoutRrns).hasMatch(), qPrintable(line));
    }
}

// Before the authorisation goes out its Reverse is on the disk, held: neither delivered nor
// reported while the service has not answered. The approval keeps it held with its numbers, and
// the finalise turns that very record into the Final.
void TestCardTerminal::anAuthorisationInFlightIsHeld()
{
    QFETCH(CardSim::Transport, transport);
    CardFixture f(transport);
    f.sim().script(Kind::auth, {Step {A::delay, QStringLiteral("00"), 800}});
    VUVEZBloc client(f.settings());
    // Stays empty until the detached coroutine has its answer, which lets the test look at the box
    // while the authorisation is still open.
    std::optional<VuVEZResponse> response;
    runDetached(
        [](VUVEZBloc& c, std::optional<VuVEZResponse>& out) -> QCoro::Task<void> {
            out = co_await c.vuvezAuth(QStringLiteral("4200"));
        }(client, response),
        QStringLiteral("authorisation"));
    QVERIFY(waitUntil([&] { return f.sim().receivedOf(Kind::auth).size() == 1; }, 10000));
    const QString request = f.sim().receivedOf(Kind::auth).at(0).xml;
    QCOMPARE(f.advices().size(), std::size_t(1));
    const auto held = f.advices().front();
    QVERIFY(VUVEZSafBlock::isHeld(*held));
    QCOMPARE(field(held->xml, "Type"), QStringLiteral("Reverse"));
    // The held advice is written as if no answer had come. If the till stops now, the stored
    // record can be released as it is.
    QCOMPARE(field(held->xml, "ResponseCode"), QStringLiteral("68"));
    for (const char* name : {"RRN", "MerchantID", "TerminalID", "AmountTotal"})
        QCOMPARE(field(held->xml, name), field(request, name));
    // On the disk: a second store on the same folder reads it back.
    QVERIFY(QFileInfo(f.app().store().folder() + QStringLiteral("/advisebox.box")).size() > 0);
    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    // A pass at this moment has to skip the held advice. Sending it would reverse a payment that
    // the service may be about to approve.
    QCOMPARE(awaitTask(queue.sendSaf()).sent, 0);

    QVERIFY(waitUntil([&] { return response.has_value(); }, 5000));
    QVERIFY(response->approved);
    QCOMPARE(f.advices().size(), std::size_t(1));
    // The pointer refers to the record in the box, so the checks from here on see each change made
    // to it. The approval adds the authorisation number and replaces "68" by "00", but does not
    // release it.
    QVERIFY(VUVEZSafBlock::isHeld(*held));
    QVERIFY(!field(held->xml, "AuthID").isEmpty());
    QCOMPARE(field(held->xml, "ResponseCode"), QStringLiteral("00"));
    QCOMPARE(awaitTask(queue.sendSaf()).sent, 0);
    // The backend has heard nothing so far: a held advice may still turn into a Final or vanish,
    // so its report waits for the release.
    QCOMPARE(f.backend().requestsTo(QStringLiteral("/advises")).size(), 0);

    awaitTask(client.vuvezAdv(AdvType::finalise));
    QCOMPARE(f.advices().size(), std::size_t(1));
    // The guid is unchanged, so the Final is the same record with new contents. There is no moment
    // at which the box holds both a Reverse and a Final for this payment, or neither.
    QCOMPARE(f.advices().front()->guid, held->guid);
    QVERIFY(!VUVEZSafBlock::isHeld(*held));
    QCOMPARE(field(held->xml, "Type"), QStringLiteral("Final"));
    QVERIFY(waitUntil([&] { return held->isSynced; }, 10000));
    QCOMPARE(awaitTask(queue.sendSaf()).delivered, 1);
    QCOMPARE(f.sim().receivedOf(Kind::advice).size(), 1);
    queue.dispose();
}

// The column "end" says what happens after the authorisation: nothing, a finalise, a reverse or
// the loss of the client. An empty type means that no advice may remain.
void TestCardTerminal::theHeldAdviceEndsAsThePaymentEnds_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("type");
    QTest::newRow("declined") << int(A::decline) << "none"
                              << "";
    QTest::newRow("approved, finalised") << int(A::approve) << "finalise"
                                         << "Final";
    QTest::newRow("approved, reversed") << int(A::approve) << "reverse"
                                        << "Reverse";
    QTest::newRow("approved after the screen went") << int(A::delay) << "gone"
                                                    << "Reverse";
}

void TestCardTerminal::theHeldAdviceEndsAsThePaymentEnds()
{
    QFETCH(int, action);
    QFETCH(QString, end);
    QFETCH(QString, type);
    CardFixture f;
    f.sim().script(
        Kind::auth, {Step {A(action), action == int(A::decline) ? QStringLiteral("51") : QStringLiteral("00"), 500}});
    auto client = std::make_unique<VUVEZBloc>(f.settings());
    if (end == QLatin1String("gone")) {
        runDetached(
            [](VUVEZBloc* c) -> QCoro::Task<void> { co_await c->vuvezAuth(QStringLiteral("900")); }(client.get()),
            QStringLiteral("authorisation"));
        QVERIFY(waitUntil([&] { return f.sim().receivedOf(Kind::auth).size() == 1; }, 10000));
        // Destroyed while the answer is 500 ms away. The approval has no owner any more, so the
        // held record has to be released as a Reverse without help from the client.
        client.reset();
        // The service still answers, to nobody; the exchange ends at its time-out.
        QVERIFY(waitUntil([&] { return !f.advices().empty() && !VUVEZSafBlock::isHeld(*f.advices().front()); }, 5000));
    } else {
        awaitTask(client->vuvezAuth(QStringLiteral("900")));
        if (end == QLatin1String("finalise"))
            awaitTask(client->vuvezAdv(AdvType::finalise));
        else if (end == QLatin1String("reverse"))
            awaitTask(client->vuvezAdv(AdvType::reverse));
    }
    const auto advices = f.advices();
    QCOMPARE(advices.size(), std::size_t(type.isEmpty() ? 0 : 1));
    if (type.isEmpty())
        return;
    QVERIFY(!VUVEZSafBlock::isHeld(*advices.front()));
    QCOMPARE(field(advices.front()->xml, "Type"), type);
    QCOMPARE(field(advices.front()->xml, "RRN"), CardSim::field(f.sim().receivedOf(Kind::auth).at(0).xml, "RRN"));
    // The approval's numbers: a reversal of an approved payment names its AuthID; one whose answer
    // nobody heard is the Reverse of an answer too late.
    if (end == QLatin1String("gone"))
        QCOMPARE(field(advices.front()->xml, "ResponseCode"), QStringLiteral("68"));
    else
        QVERIFY(!field(advices.front()->xml, "AuthID").isEmpty());
    // Release includes the report: once no longer held, the advice is sent to the backend without
    // a further call.
    QVERIFY(waitUntil([&] { return advices.front()->isSynced; }, 10000));
}

// A store that cannot take the held advice: the card is never asked.
void TestCardTerminal::anAuthorisationIsNotSentUnlessItsReverseIsStored()
{
    CardFixture f;
    VUVEZBloc client(f.settings());
    bool failed = false;
    {
        // Makes the advice box's file fail for the length of this inner scope, so that the checks
        // further down run after the fault has been lifted.
        FailingBoxFile broken(f.app().store().folder() + QStringLiteral("/advisebox.box"));
        // Without this check a fault that could not be set up would let the authorisation through,
        // and the failure would be looked for in the wrong place.
        QVERIFY(broken.isArmed());
        try {
            awaitTask(client.vuvezAuth(QStringLiteral("1000")));
        } catch (const std::exception&) {
            failed = true;
        }
    }
    QVERIFY(failed);
    // The failed write leaves nothing behind in memory either. An advice that exists there and not
    // on the disk would be lost with the next stop of the till.
    QVERIFY(f.advices().empty());
    QCOMPARE(f.sim().receivedOf(Kind::auth).size(), 0);
}

// A till that stopped while a payment was open: the start-up sends each held advice once, as the
// Final of a completed sale, else as its Reverse (and the stopped payment's card tender is void).
void TestCardTerminal::startUpReleasesWhatIsHeld_data()
{
    QTest::addColumn<QString>("stoppedAt");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("tenderVoid");
    QTest::newRow("before the answer") << "sent"
                                       << "Reverse" << false;
    QTest::newRow("approved, payment open") << "open"
                                            << "Reverse" << true;
    QTest::newRow("approved, sale complete") << "sold"
                                             << "Final" << false;
}

void TestCardTerminal::startUpReleasesWhatIsHeld()
{
    QFETCH(QString, stoppedAt);
    QFETCH(QString, type);
    QFETCH(bool, tenderVoid);
    CardFixture f;
    QString rrn;
    if (stoppedAt == QLatin1String("sent")) {
        rrn = QStringLiteral("261217101010");
        // No client is used in this row: the Reverse is built and held by hand, in the form it has
        // while an authorisation is out, with the padded merchant number and the code "68".
        const QString xml = buildAdviceEnvelope(eftNamespaceFor(QUrl(f.sim().webSocketUrl())),
            QDateTime::currentDateTime(), AdvType::reverse,
            {.merchantId = QStringLiteral("12345          "),
                .terminalId = QStringLiteral("T0001"),
                .rrn = rrn,
                .responseCode = QStringLiteral("68"),
                .amountTotal = QStringLiteral("2000")})
                                .document;
        VUVEZSafBlock::hold(xml, QStringLiteral("12345          "), QStringLiteral("T0001"));
    } else {
        // The client goes out of scope with its approval neither finalised nor reversed, which
        // leaves the held record as a stopped till would. The RRN is kept for the tender.
        VUVEZBloc client(f.settings());
        const VuVEZResponse approved = awaitTask(client.vuvezAuth(QStringLiteral("2000")));
        QVERIFY(approved.approved);
        rrn = approved.rrn;
    }
    std::shared_ptr<Tender> card;
    if (stoppedAt != QLatin1String("sent")) {
        // Status 3 marks a completed sale and 1 an open payment. This alone decides between the
        // Final and the Reverse, as the tenders are the same in both rows.
        f.app()
            .box(QStringLiteral("basketBox"))
            ->add(std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("b-stopped"),
                .sguid = QStringLiteral("s-card"),
                .status = stoppedAt == QLatin1String("sold") ? 3 : 1,
                .incl = 20.0}));
        card = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("t-card"),
            .sguid = QStringLiteral("s-card"),
            .basketGuid = QStringLiteral("b-stopped"),
            .title = QStringLiteral("PAX"),
            .amount = 20.0});
        card->rrn = rrn;
        f.app().box(QStringLiteral("tenderBox"))->add(card);
    }
    QCOMPARE(f.advices().size(), std::size_t(1));
    QVERIFY(VUVEZSafBlock::isHeld(*f.advices().front()));

    QCoro::waitFor(settleInterruptedPayments());
    // The start-up work is repeated, since a till may stop and start again. The second run must
    // neither add an advice nor change the one already released.
    QCoro::waitFor(settleInterruptedPayments());
    QCOMPARE(f.advices().size(), std::size_t(1));
    QVERIFY(!VUVEZSafBlock::isHeld(*f.advices().front()));
    QCOMPARE(field(f.advices().front()->xml, "Type"), type);
    QCOMPARE(field(f.advices().front()->xml, "RRN"), rrn);
    if (card)
        QCOMPARE(card->deletedAt.isValid(), tenderVoid);

    VUVEZSafBlock queue;
    queue.startSafTask(&f.settings());
    QCOMPARE(awaitTask(queue.sendSaf()).delivered, 1);
    const auto sent = f.sim().receivedOf(Kind::advice);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(CardSim::field(sent.first().xml, "Type"), type);
    queue.dispose();
}

// Supplies main() with a Qt application object, which the sockets, timers and coroutines of these
// tests need for their events.
QTEST_MAIN(TestCardTerminal)
void TestCardTerminal::advicesFromTheBackendGoOnceFromHere_data()
{
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("deliveredThere");
    // An empty list means that the advice is not sent at all; a list with one entry means that it
    // goes once, with that repeat count.
    QTest::addColumn<QStringList>("sent"); // the RepeatCount of each send of the next pass
    // The till cannot know whether the other one has already tried to send this advice, so it goes
    // as a repeat. In the last row the advice is this till's own and has not left yet, so its
    // count stays "0".
    QTest::newRow("another till's, not delivered yet") << false << false << QStringList {"1"};
    QTest::newRow("another till's, delivered") << false << true << QStringList {};
    QTest::newRow("ours, delivered by another till") << true << true << QStringList {};
    QTest::newRow("ours, not delivered anywhere") << true << false << QStringList {"0"};
}

// The advice download of a till that shares the card terminal account with another: an advice the
// other till queued goes from here only as a repeat, and one the backend knows delivered is sent
// no more from here.
void TestCardTerminal::advicesFromTheBackendGoOnceFromHere()
{
    QFETCH(bool, ours);
    QFETCH(bool, deliveredThere);
    QFETCH(QStringList, sent);
    CardFixture f;
    queueAdvices(f, 1);
    QCOMPARE(f.advices().size(), std::size_t(1));
    const std::shared_ptr<Advise> local = f.advices().front();
    // An invalid date stands for an advice that the backend does not know as delivered.
    const QDateTime delivered = deliveredThere ? QDateTime::currentDateTime() : QDateTime();
    VUVEZSafBlock queue;
    if (ours) {
        // The record exists here already, so the download updates it. A delivery date from the
        // backend takes it out of the queue; an invalid one must leave it to be sent as before.
        awaitTask(queue.updateAdviseFromDB(local, local->mid, local->status, local->tid, local->xml, delivered));
    } else {
        // A new guid makes this a record the till has not seen, with the same message, merchant
        // and terminal as its own. The merchant and terminal have to match the settings, or the
        // pass would refuse it for that reason.
        auto downloaded = std::make_shared<Advise>(AdviseFields {.guid = newGuid(),
            .cguid = local->cguid,
            .sguid = local->sguid,
            .xml = local->xml,
            .mid = local->mid,
            .tid = local->tid});
        downloaded->deletedAt = delivered;
        // The record came from the backend, so it counts as uploaded and acknowledged and needs no
        // report of its own.
        downloaded->isSynced = true;
        downloaded->isUploaded = true;
        // The till's own advice is removed first. Otherwise two advices with the same RRN would
        // wait in the box and the counts below would be those of both.
        local->delete_();
        awaitTask(queue.createAdviseFromDB(downloaded));
    }
    QCOMPARE(f.advices().size(), std::size_t(1));
    QCOMPARE(f.advices().front()->deletedAt.isValid(), deliveredThere);
    queue.startSafTask(&f.settings());
    awaitTask(queue.sendSaf());
    // Collects the repeat counts as the service received them, which checks the number of sends
    // and their marking in one comparison.
    QStringList counts;
    for (const auto& received : f.sim().receivedOf(Kind::advice))
        counts << field(received.xml, "RepeatCount");
    QCOMPARE(counts, sent);
    queue.dispose();
}

#include "test_card_terminal.moc"
