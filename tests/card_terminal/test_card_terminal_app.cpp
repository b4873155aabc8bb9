// The card-terminal settings form and the advice queue in the real application: root stack,
// service tree, store on a temporary folder, in-process stand-in and card service.

#include "card_fixture.h"

#include "advice_endpoints.h"
#include "app/bar_services.h"
#include "app/root_stack.h"
#include "app/v_sync_modal_screen.h"
#include "blocs/soap_envelope.h"
#include "blocs/vuvez_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "components/themes.h"
#include "components/v_dropdown_plain.h"
#include "flows/card_terminal/card_terminal_form.h"
#include "flows/payments/card_payment_steps.h"
#include "screens/card_terminal/vuvez_settings_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Does nothing unless TUVANE_SCREENSHOTS is set to a non-empty value, so an ordinary run also
// skips the wait.
void snapshot(QWidget* widget, const QString& name)
{
    if (qEnvironmentVariable("TUVANE_SCREENSHOTS").isEmpty())
        return;
    // Runs the event loop for 200 ms, so pending layout and painting can finish before the picture
    // is taken.
    QTest::qWait(200);
    saveScreenshot(widget, name);
}

// Lists the "setting" field of each write to /settings in order of arrival, with neighbouring
// repeats folded into one. PATCH vuvez_timeout, POST vuvez_timeout, POST vuvez_url gives two keys.
// Two separate writes of the same key with nothing between them also count once.
QStringList settingKeysSent(DevBackend& backend)
{
    QStringList keys;
    for (const auto& request : backend.requestsTo(QStringLiteral("/settings"))) {
        // A PATCH the stand-in does not know goes again as a POST: one write.
        const QString key = formText(request.form, QStringLiteral("setting"));
        // Reads are left out. Only the last listed key is compared, so a key that comes back after
        // another one is listed again and an order check notices it.
        if ((request.request.method == "POST" || request.request.method == "PATCH")
            && (keys.isEmpty() || keys.last() != key))
            keys << key;
    }
    return keys;
}

// A fresh site: only the company and the site, no card settings.
void clearCardSettings(CardFixture& f)
{
    // Empties the local box of settings. The recorded requests go too, so that later counts start
    // from zero.
    f.app().box(QStringLiteral("generalSettingBox"))->clear();
    f.backend().clearRequests();
}

// The text must match exactly. Visibility is judged relative to root, so this also works on a form
// that was never shown, as long as nothing between it and the label is hidden.
bool hasLabel(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && label->text() == text)
            return true;
    }
    return false;
}

} // namespace

// Tests that need the application build their own CardFixture, so settings, advices and recorded
// requests start afresh. The theme and the SAF period are process-wide instead, and a test that
// changes one puts it back at its end.
class TestCardTerminalApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingStoresDefaultsOnly();
    void clientTypeSchemes_data();
    void clientTypeSchemes();
    void saveChecksSchemeThenWritesNineInOrder();
    void insecureAddressAsksForConsent();
    void settingsRouteInTheApplication();
    void cardSaleAdvicesReachServiceAndBackend();
    void demoCompanyHasACardTerminal();
    void paymentScreensGetTheTerminalOfTheSettings();
    void thePayScreenReadsRepliesAsTheTerminalDoes_data();
    void thePayScreenReadsRepliesAsTheTerminalDoes();
};

// Building the form is enough to store the six defaults. The address, merchant and terminal have
// none, so they must be neither written nor filled in.
void TestCardTerminalApp::openingStoresDefaultsOnly()
{
    CardFixture f;
    clearCardSettings(f);
    VUVEZSettingsWidget form;
    // The writes reach the backend only while the event loop runs, so the test waits for the sixth
    // before it compares the order.
    QVERIFY(waitUntil([&] { return settingKeysSent(f.backend()).size() == 6; }, 5000));
    QCOMPARE(settingKeysSent(f.backend()),
        QStringList({"vuvez_timeout", "vuvez_auth_approve_codes", "vuvez_auth_reverse_codes", "vuvez_adv_approve_codes",
            "vuvez_currency_code", "vuvez_client_type"}));
    for (const char* key : {"vuvez_url", "merchant_id", "terminal_id"})
        QCOMPARE(form.field(QString::fromLatin1(key))->text(), QString());
    QCOMPARE(form.field(QStringLiteral("vuvez_timeout"))->text(), QStringLiteral("60000"));
    QCOMPARE(form.clientType(), QStringLiteral("WSS"));
    // Checks the local store as well: the default must be readable there, not just sent to the
    // backend.
    QCOMPARE(f.settings().settingValue(QStringLiteral("vuvez_auth_approve_codes")),
        std::optional<QString>(QStringLiteral("00,08,10,11,16")));
    // A second opening finds them and stores nothing.
    f.backend().clearRequests();
    VUVEZSettingsWidget again;
    QTRY_VERIFY_WITH_TIMEOUT(!again.isLoading(), 10000);
    // A write that must not happen cannot be waited for, so a late one gets another 100 ms to show
    // itself after loading has ended.
    QTest::qWait(100);
    QCOMPARE(settingKeysSent(f.backend()).size(), 0);
}

// Type "WS" goes with http and https, and "WSS" with ws and wss. A known scheme is swapped for its
// counterpart and keeps its encryption: https becomes wss, http becomes ws. Text without a scheme
// is replaced by the bare plain prefix.
void TestCardTerminalApp::clientTypeSchemes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wss to https") << "WS"
                                  << "wss://pay.example.com:8443/eft"
                                  << "https://pay.example.com:8443/eft";
    QTest::newRow("http to ws") << "WSS"
                                << "http://127.0.0.1:9000"
                                << "ws://127.0.0.1:9000";
    QTest::newRow("https to wss") << "WSS"
                                  << "https://pay.example.com"
                                  << "wss://pay.example.com";
    // The typed host is not carried over: only the prefix is left in the field.
    QTest::newRow("bare host, websocket") << "WSS"
                                          << "10.0.0.5:9000"
                                          << "ws://";
    QTest::newRow("bare host, http") << "WS"
                                     << "10.0.0.5:9000"
                                     << "http://";
    QTest::newRow("empty") << "WS"
                           << ""
                           << "http://";
    QTest::newRow("fits already") << "WSS"
                                  << "wss://x"
                                  << "wss://x";
}

// Checks the rule twice for each row, first as the plain function and then through the form, so
// the two cannot drift apart.
void TestCardTerminalApp::clientTypeSchemes()
{
    QFETCH(QString, type);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(CardTerminalForm::addressForClientType(type, address), expected);
    CardFixture f;
    VUVEZSettingsWidget form;
    // The address goes in before the type is chosen, because the choice is what rewrites the
    // field.
    form.urlField()->setText(address);
    form.chooseClientType(type);
    QCOMPARE(form.urlField()->text(), expected);
}

// The first save is refused and only corrects the address. The second, on the same form, finds the
// corrected address and writes everything.
void TestCardTerminalApp::saveChecksSchemeThenWritesNineInOrder()
{
    CardFixture f;
    VUVEZSettingsWidget form;
    // Chosen before the address is typed, since choosing a type rewrites the scheme. The other way
    // round, https would already be wss when save runs and nothing would be refused.
    form.chooseClientType(QStringLiteral("WSS"));
    form.urlField()->setText(QStringLiteral("https://127.0.0.1:9443/eft"));
    // Drops whatever opening the form sent, so the zero below speaks for the save alone.
    f.backend().clearRequests();
    awaitTask(form.save());
    // Refused, corrected, nothing saved.
    QCOMPARE(form.urlField()->text(), QStringLiteral("wss://127.0.0.1:9443/eft"));
    QCOMPARE(settingKeysSent(f.backend()).size(), 0);
    // The message names the plain scheme of the type even for an encrypted address, while the
    // correction above kept the encryption and gave wss.
    QCOMPARE(CardTerminalForm::checkBeforeSave(QStringLiteral("WSS"), QStringLiteral("https://x")).message,
        QStringLiteral("URL must start with 'ws://' for the selected client type."));
    // The focus check is separate from the save check: it says "should" instead of "must" and
    // returns an optional text rather than an ok flag with a message.
    QCOMPARE(CardTerminalForm::focusWarning(QStringLiteral("WS"), QStringLiteral(" wss://x")),
        std::optional<QString>(QStringLiteral("URL should start with 'http://' for the selected client type.")));
    // A leading blank passes the save check as typed.
    QVERIFY(CardTerminalForm::checkBeforeSave(QStringLiteral("WSS"), QStringLiteral(" https://x")).ok);

    form.field(QStringLiteral("merchant_id"))->setText(QStringLiteral("54321"));
    form.chooseCurrency(QStringLiteral("BWP"));
    awaitTask(form.save());
    // Compares the whole list, so a missing, additional or misplaced key fails.
    QCOMPARE(settingKeysSent(f.backend()), CardTerminalForm::saveOrder());
    QCOMPARE(f.settings().settingValue(QStringLiteral("merchant_id")), std::optional<QString>(QStringLiteral("54321")));
    QCOMPARE(f.settings().settingValue(QStringLiteral("vuvez_url")),
        std::optional<QString>(QStringLiteral("wss://127.0.0.1:9443/eft")));
    QCOMPARE(f.settings().settingValue(QStringLiteral("vuvez_currency_code")),
        std::optional<QString>(QStringLiteral("BWP")));
    QVERIFY(!form.isLoading());
}

// Consent is asked for only when the address is both unencrypted and not loopback. The three
// addresses change one of these at a time.
void TestCardTerminalApp::insecureAddressAsksForConsent()
{
    CardFixture f;
    VUVEZSettingsWidget form;
    form.chooseClientType(QStringLiteral("WSS"));
    form.urlField()->setText(QStringLiteral("ws://192.0.2.10:9000"));
    // The form is never shown here, so visibility has to be asked relative to it.
    QVERIFY(form.insecureConsent()->isVisibleTo(&form));
    form.urlField()->setText(QStringLiteral("ws://127.0.0.1:9000"));
    QVERIFY(!form.insecureConsent()->isVisibleTo(&form));
    form.urlField()->setText(QStringLiteral("wss://192.0.2.10:9000"));
    QVERIFY(!form.insecureConsent()->isVisibleTo(&form));

    // Without consent the client refuses a plain address that is not loopback, and sends nothing.
    f.setSetting("vuvez_url", QStringLiteral("ws://192.0.2.10:9000"));
    // The address was written straight to the settings, past the form, so the client has to make
    // the check itself.
    VUVEZBloc client(f.settings());
    const VuVEZResponse response = awaitTask(client.vuvezAuth(QStringLiteral("100")));
    QVERIFY(!response.approved);
    // The refusal comes back as an ordinary reply document with code 91, so a caller reads it like
    // any other reply and needs no separate error path.
    QCOMPARE(SoapDocument::parse(response.xml).firstOrEmpty(QStringLiteral("ResponseCode")), QStringLiteral("91"));
    QCOMPARE(f.sim().connectionsSeen(), 0);
}

void TestCardTerminalApp::settingsRouteInTheApplication()
{
    CardFixture f;
    clearCardSettings(f);
    RootStack& root = f.app().root();
    // Puts a screen beneath the settings route, so that closing the settings has something to
    // return to.
    root.pushNamed(QStringLiteral("/till"));
    for (const bool dark : {false, true}) {
        applyTheme(dark ? darkTheme() : lightTheme());
        root.pushNamed(QStringLiteral("/settings/card-terminal"));
        // The form is looked up in the widget tree, where it need not appear at once after the
        // push.
        QVERIFY(waitUntil([&] { return root.findChild<VUVEZSettingsWidget*>() != nullptr; }, 10000));
        auto* form = root.findChild<VUVEZSettingsWidget*>();
        QVERIFY(hasLabel(form, QStringLiteral("vuVEZ Settings")));
        QVERIFY(hasLabel(form, QStringLiteral("CONTACT SUPPORT FOR CONFIGURATION INFORMATION")));
        QVERIFY(hasLabel(form, QStringLiteral("Advise Approve Codes (comma delimited)")));
        form->urlField()->setText(f.sim().webSocketUrl());
        form->field(QStringLiteral("merchant_id"))->setText(QStringLiteral("12345"));
        form->field(QStringLiteral("terminal_id"))->setText(QStringLiteral("T0001"));
        snapshot(&root,
            dark ? QStringLiteral("card_terminal_settings_dark") : QStringLiteral("card_terminal_settings_light"));
        // In the first round, opening the form on empty settings stores six defaults. Left in the
        // record, they would count towards the nine writes awaited after the click.
        f.backend().clearRequests();
        QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("save")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return settingKeysSent(f.backend()).size() >= 9; }, 5000));
        // Nine requests seen does not mean the save is over; the last reply may still be on its
        // way. Close is clicked only once loading has ended.
        QVERIFY(waitUntil([&] { return !form->isLoading(); }, 10000));
        QVERIFY(checkVUVEZIntegration());
        QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("close")), Qt::LeftButton);
        // The old form must be gone before the next round, or findChild would find it in place of
        // the new one.
        QVERIFY(waitUntil([&] { return root.findChild<VUVEZSettingsWidget*>() == nullptr; }, 10000));
    }
    applyTheme(lightTheme());
}

// A card sale's approval finalised, the advice delivered by the process's queue, and the pending
// uploads screen counting what waits; the upload pass reports what the backend missed.
void TestCardTerminalApp::cardSaleAdvicesReachServiceAndBackend()
{
    CardFixture f;
    RootStack& root = f.app().root();
    {
        // The client lives in this scope only. The advice has to outlast it, since the queue
        // delivers it later. The approval must come first, because the finalising advice refers to
        // it.
        VUVEZBloc client(f.settings());
        QVERIFY(awaitTask(client.vuvezAuth(QStringLiteral("4599"))).approved);
        // The backend is down when the advice is queued: the advice is kept all the same.
        f.backend().setFault(
            QStringLiteral("/advises"), {.kind = DevBackend::FaultKind::status, .status = 503, .times = 1});
        awaitTask(client.vuvezAdv(AdvType::finalise));
    }
    QCOMPARE(f.advices().size(), std::size_t(1));
    // The report runs on by itself; the backend refuses it.
    QVERIFY(waitUntil([&] { return f.backend().requestsTo(QStringLiteral("/advises")).size() == 1; }, 10000));
    // The backend records the request before the till has handled the reply, so the refusal gets a
    // moment to arrive.
    QTest::qWait(50);
    // A refused report leaves the flag down, which keeps the report due.
    QVERIFY(!f.advices()[0]->isSynced);

    // Counts advices not yet delivered to the card service. Whether the backend has heard of them
    // plays no part: further down the count reaches zero before isSynced is waited for.
    QCOMPARE(VSyncModalScreen::safQueueSize(), 1);
    for (const bool dark : {false, true}) {
        applyTheme(dark ? darkTheme() : lightTheme());
        // Built anew in each round, after the theme was applied, and deleted at the end of it; as
        // a child of root it would otherwise stay until root goes.
        auto* screen = new VSyncModalScreen(&root);
        screen->resize(520, 960);
        screen->show();
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("safQueue")) != nullptr);
        QVERIFY(hasLabel(screen, QStringLiteral("SAF QUEUE")));
        // The SAF queue is the last section: shown scrolled to it.
        QTest::qWait(100);
        // A scroll bar's maximum is right only after the screen has been laid out, hence the wait
        // before this loop.
        for (QScrollArea* scroll : screen->findChildren<QScrollArea*>())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        snapshot(
            screen, dark ? QStringLiteral("pending_uploads_saf_dark") : QStringLiteral("pending_uploads_saf_light"));
        delete screen;
    }
    applyTheme(lightTheme());

    // The registered queue's task delivers it.
    VUVEZSafBlock::setSafPeriodMs(50);
    // Started only now: an earlier start could deliver the advice before the screens had counted
    // it. The 50 ms period keeps the wait short.
    service<VUVEZSafBlock>().startSafTask(&f.settings());
    // Delivery marks the record with deletedAt and leaves it in the list, so index 0 can still be
    // read afterwards.
    QVERIFY(waitUntil([&] { return f.advices()[0]->deletedAt.isValid(); }, 5000));
    QCOMPARE(f.sim().receivedOf(CardSim::Kind::advice).size(), 1);
    QCOMPARE(VSyncModalScreen::safQueueSize(), 0);
    QVERIFY(waitUntil([&] { return f.advices()[0]->isSynced; }, 10000));
    // The task is stopped before the period goes back to 10 seconds, since the period is shared by
    // the whole process.
    service<VUVEZSafBlock>().dispose();
    VUVEZSafBlock::setSafPeriodMs(10'000);

    // Lost delivery report: the upload pass sends the whole state again.
    f.advices()[0]->isSynced = false;
    // Both flags are lowered and saved, so the stored advice looks as if no report had ever been
    // accepted.
    f.advices()[0]->isUploaded = false;
    f.advices()[0]->save();
    f.backend().clearRequests();
    awaitTask(BarServices::runUploadStep(UploadStep::saf, {}));
    const auto reports = f.backend().requestsTo(QStringLiteral("/advises"));
    QCOMPARE(reports.size(), 1);
    // The report must carry the advice document and the delivery time together, since the backend
    // may have seen neither.
    QVERIFY(!formText(reports[0].form, QStringLiteral("xml")).isEmpty());
    QVERIFY(!formText(reports[0].form, QStringLiteral("deletedAt")).isEmpty());
    QVERIFY(f.advices()[0]->isUploaded);
    // The backend finds it by merchant and terminal.
    const auto held = f.backend().records(QStringLiteral("/advises"));
    // Several reports were sent for this advice, yet the backend holds one record: a repeated
    // report updates it and adds no second.
    QCOMPARE(held.size(), std::size_t(1));
    QVERIFY(held[0].at("mid").as_string().starts_with("12345"));
}

// Needs only the backend, without the application. The terminal is seeded twice on purpose, to see
// what a repeated seeding leaves behind.
void TestCardTerminalApp::demoCompanyHasACardTerminal()
{
    DevBackend backend;
    backend.seedDemo();
    seedDemoCardTerminal(backend, QStringLiteral("ws://127.0.0.1:8787"));
    seedDemoCardTerminal(backend, QStringLiteral("ws://127.0.0.1:8787"));
    int urls = 0;
    for (const auto& record : backend.records(QStringLiteral("/settings"))) {
        if (record.at("setting").as_string() == "vuvez_url") {
            ++urls;
            QCOMPARE(QString::fromUtf8(record.at("value").as_string().c_str()), QStringLiteral("ws://127.0.0.1:8787"));
        }
        if (record.at("setting").as_string() == "vuvez_client_type")
            QVERIFY(record.at("value").as_string() == "WSS");
    }
    QCOMPARE(urls, 2);
    int pax = 0;
    for (const auto& record : backend.records(QStringLiteral("/tender_types")))
        pax += record.at("name").as_string() == "PAX" ? 1 : 0;
    // One PAX tender type after two seedings: the second call does not add another.
    QCOMPARE(pax, 1);
}

// This may stand before the remaining definitions, because it needs only the class declaration.
QTEST_MAIN(TestCardTerminalApp)
// What the application's services give a payment screen: the card terminal of the settings, whose
// approvals and declines come back as the terminal gave them, and its advices queued; without the
// settings, the default that refuses card payments.
void TestCardTerminalApp::paymentScreensGetTheTerminalOfTheSettings()
{
    CardFixture f;
    // The first call fetches the factory and the second builds the steps, which then belong to
    // this test.
    std::unique_ptr<CardPaymentSteps> steps = cardPaymentStepsFactory()();
    QVERIFY(steps->isConfigured());
    const CardPaymentSteps::Reply approved = awaitTask(steps->authorise(QStringLiteral("1250")));
    QVERIFY(approved.approved);
    QCOMPARE(cardReplyField(approved.xml, QStringLiteral("ResponseCode")), QStringLiteral("00"));
    awaitTask(steps->finalise());
    QCOMPARE(f.advices().size(), std::size_t(1));

    // The decline with code 05 is scripted for the next authorisation. The negative amount is not
    // the cause; unlike zero, it does go to the terminal.
    f.sim().script(CardSim::Kind::auth, {{.action = CardSim::Step::Action::decline, .code = QStringLiteral("05")}});
    const CardPaymentSteps::Reply declined = awaitTask(steps->authorise(QStringLiteral("-1250")));
    QVERIFY(!declined.approved);
    QCOMPARE(cardReplyField(declined.xml, QStringLiteral("ResponseCode")), QStringLiteral("05"));
    // A zero amount never reaches the terminal, and says why.
    const int asked = int(f.sim().receivedOf(CardSim::Kind::auth).size());
    bool refused = false;
    try {
        // The refusal is raised as an exception and not returned as a declined reply, so the
        // caller has to catch it. The count taken before the call shows that no request went out.
        awaitTask(steps->authorise(QStringLiteral("0")));
    } catch (const std::exception&) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(int(f.sim().receivedOf(CardSim::Kind::auth).size()), asked);

    clearCardSettings(f);
    // New steps are built after the settings were cleared, and these must report that no terminal
    // is configured.
    QVERIFY(!cardPaymentStepsFactory()()->isConfigured());
}

#include "test_card_terminal_app.moc"

// An empty code means that none may be read from the reply.
void TestCardTerminalApp::thePayScreenReadsRepliesAsTheTerminalDoes_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("code");
    const QString body = QStringLiteral(R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)"
                                        R"(<eftAuthResp>%1</eftAuthResp></s:Body></s:Envelope>)");
    QTest::newRow("declined") << body.arg(
        QStringLiteral("<ResponseCode>05</ResponseCode><ResponseDesc>No</ResponseDesc>"))
                              << QStringLiteral("05");
    // The first code wins, so an approval placed after a refusal cannot override it.
    QTest::newRow("first of two") << body.arg(
        QStringLiteral("<ResponseCode>91</ResponseCode><ResponseCode>00</ResponseCode>"))
                                  << QStringLiteral("91");
    // Another element that merely ends in the name is not it.
    QTest::newRow("prefixed name") << body.arg(QStringLiteral(R"(<e:ResponseCode xmlns:e="urn:x">00</e:ResponseCode>)"))
                                   << QString();
    // A reply with a DTD could define what the code reads as: refused whole.
    QTest::newRow("dtd") << QStringLiteral(R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY ok "00">]>)"
                                           R"(<r><ResponseCode>&ok;</ResponseCode></r>)")
                         << QString();
    // The code itself is complete, but the document is not. Accepting it would turn a reply that
    // broke off into an approval.
    QTest::newRow("cut short") << QStringLiteral("<r><ResponseCode>00</ResponseCode><ResponseDesc>Appr") << QString();
}

// The pay screen's failure toast and the terminal's own steps read the same reply with one reader,
// so what the cashier is told is what the till acted on.
void TestCardTerminalApp::thePayScreenReadsRepliesAsTheTerminalDoes()
{
    QFETCH(QString, xml);
    QFETCH(QString, code);
    QCOMPARE(cardReplyField(xml, QStringLiteral("ResponseCode")), code);
    // Stays empty when parse raises XmlReadError, which is how cardReplyField answers for an
    // unreadable reply. The comparison below therefore covers refused documents too.
    QString terminal;
    try {
        terminal = SoapDocument::parse(xml).firstOrEmpty(QStringLiteral("ResponseCode"));
    } catch (const XmlReadError&) { }
    QCOMPARE(cardReplyField(xml, QStringLiteral("ResponseCode")), terminal);
}
