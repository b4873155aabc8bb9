// The payment-method service against the stand-in: what each creation stores and sends, and the
// full-list download that makes the backend's list authoritative.

#include "blocs/screen_context.h"
#include "blocs/tender_type_bloc.h"
#include "payments_fixture.h"
#include "sync/retrieval_utility.h"

namespace {

// A missing key gives a visible marker instead of an empty string, so a failed comparison tells a
// field that was not sent from one sent blank. Should a key occur twice, the first pair wins.
QString formValue(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}

} // namespace

class TestTenderTypeBloc : public QObject
{
    Q_OBJECT

private slots:
    // The text sent is a column of its own because it need not equal the name: category 2 is
    // stored as Account but goes out as account. The same holds for the event, which for PAX
    // starts with vuvez.
    void builtInCreations_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("sentCategory");
        QTest::addColumn<QString>("event");
        QTest::newRow("cash") << 0 << "Cash" << 0ll << "Cash"
                              << "cash_tenderType_created";
        QTest::newRow("card") << 1 << "Card" << 1ll << "Card"
                              << "card_tenderType_created";
        QTest::newRow("account, sent in lower case") << 2 << "Account" << 2ll << "account"
                                                     << "account_tenderType_created";
        QTest::newRow("pax") << 13 << "PAX" << 13ll << "PAX"
                             << "vuvez_tenderType_created";
    }

    void builtInCreations()
    {
        QFETCH(int, category);
        PaymentsEnv env;
        auto analytics = std::make_shared<FakeAnalytics>();
        AnalyticsService::setLayer(analytics);
        TenderTypeBloc& methods = service<TenderTypeBloc>();
        const auto method = awaitTask(methods.createBuiltIn(TenderTypeEnumExtension::fromValue(category)));
        QTEST(method->name.value_or(QString()), "name");
        // The fallback is -1 because 0 is a real index, that of Cash; with 0 as the fallback a
        // missing index would pass that row.
        QTEST(method->index.value_or(-1), "index");
        QCOMPARE(method->category, std::optional<qint64>(category));
        QCOMPARE(method->cguid, std::optional<QString>("c-1"));
        QCOMPARE(method->live, std::optional<QString>("1"));
        QVERIFY(TenderTypeBloc::isBuiltIn(*method));
        const auto sent = env.backend.last(QStringLiteral("/tender_types"));
        QStringList keys;
        for (const auto& [key, value] : sent.form)
            keys << key;
        // Comparing lists also checks the order, so this fixes which fields are sent and in what
        // sequence. The live flag checked above is stored on the record but is not among them.
        QCOMPARE(keys, QStringList({"guid", "cguid", "index", "category", "name"}));
        QTEST(formValue(sent.form, "category"), "sentCategory");
        QFETCH(QString, event);
        QVERIFY(analytics->events.contains(event));
    }

    void customMethodsAndTheCompanyGuid()
    {
        PaymentsEnv env;
        env.standardMethods();
        // Clears the guid on the stored company itself, before the creation reads it; the new
        // method then gets 0000 as its company guid.
        env.box("companyBox")->valuesAs<Company>().front()->guid.reset();
        const auto method = awaitTask(service<TenderTypeBloc>().createCustomTenderType("Voucher", 3, 5));
        QCOMPARE(method->cguid, std::optional<QString>("0000"));
        QCOMPARE(method->index, std::optional<qint64>(5));
        QCOMPARE(formValue(env.backend.last(QStringLiteral("/tender_types")).form, "category"), QStringLiteral("EFT"));
        QVERIFY(!TenderTypeBloc::isBuiltIn(*method));
        // A method of the card group named otherwise is custom.
        QVERIFY(!TenderTypeBloc::isBuiltIn(TenderType({.name = "Card", .category = 7})));
    }

    void aCreationWithoutAnAnswerFails()
    {
        PaymentsEnv env;
        env.backend->setFault(
            QStringLiteral("/tender_types"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service<TenderTypeBloc>().createCardTenderType()));
        // The record stays until the next successful download removes it.
        QCOMPARE(env.box("tenderTypeBox")->length(), 1);
        // The fault sits on the path that the download uses too, so it has to go before fetchData
        // can succeed. The backend lists no method, and that empty list empties the box.
        env.backend->clearFaults();
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchData(QStringLiteral("tenderType"), context));
        QCOMPARE(env.box("tenderTypeBox")->length(), 0);
    }

    // Three cases meet in one download: a local method the backend does not list is dropped, one
    // with a matching guid is overwritten, and one that belongs to another company is not taken
    // in. One record is left.
    void theDownloadIsAuthoritative()
    {
        PaymentsEnv env;
        env.method("Local only", 3);
        env.backend->addRecord(QStringLiteral("/tender_types"),
            {{"guid", "tt-cash"}, {"cguid", "c-1"}, {"name", "Cash"}, {"category", "Cash"}, {"index", 0},
                {"live", "1"}});
        env.backend->addRecord(QStringLiteral("/tender_types"),
            {{"guid", "tt-other"}, {"cguid", "other"}, {"name", "Card"}, {"category", "Card"}, {"index", 1},
                {"live", "1"}});
        // The test keeps this pointer to show that the download updates the existing object
        // instead of replacing it: index 9 becomes 0, and the text Cash turns category 3 into 0.
        auto held = std::make_shared<TenderType>(
            TenderTypeFields {.guid = "tt-cash", .cguid = "c-1", .name = "Old", .category = 3, .index = 9});
        env.box("tenderTypeBox")->add(held);
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchData(QStringLiteral("tenderType"), context));
        QTRY_COMPARE(env.box("tenderTypeBox")->length(), 1);
        QCOMPARE(held->name, std::optional<QString>("Cash"));
        QCOMPARE(held->category, std::optional<qint64>(0));
        QCOMPARE(held->index, std::optional<qint64>(0));
    }
};

QTEST_MAIN(TestTenderTypeBloc)
#include "test_tender_type_bloc.moc"
