#include "models/onhand.h"
#include "models/tender_type.h"
#include "sale_fixture.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"
#include "sync/sync_rows.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Keeps the order of the pairs and any repeated key, so comparing the result with a list checks
// order and count as well as presence.
QStringList formKeys(const TextPairs& form)
{
    QStringList keys;
    for (const auto& [key, value] : form)
        keys << key;
    return keys;
}

// Returns the first match. A missing key gives a marker text rather than an empty string, so a key
// that was left out can't pass for one sent with an empty value.
QString formValueOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}

// The 24 keys in the order a basket form must have them. createdAtBasketForm has to match the list
// as it stands; the form of a parked sale has status at the end, so its expected order is derived
// from this list.
const QStringList kBasketKeys {"guid", "sguid", "document_number", "excl", "vat", "incl", "tender_total",
    "tender_change", "till_guid", "device_guid", "longitude", "latitude", "customertaxnumber", "lineqty", "note",
    "community_guid", "ecommerce", "cashier", "status", "original_guid", "discount", "discount_percent", "tip",
    "tip_percent"};

// Sets a value for each of the 24 keys, so no key can be missing merely because its field was
// unset. The amounts agree with each other: 100 + 15 = 115, and 115 - 120 gives the change of -5.
// The basket goes into basketBox before it is returned, so callers can save() it straight away.
std::shared_ptr<Basket> fullBasket(SaleFixture& f, const QString& guid, qint64 status = 3)
{
    // Designated initializers have to follow the order in which BasketFields declares its members,
    // so a field added here must go in its declared place or the code won't compile.
    auto basket = std::make_shared<Basket>(BasketFields {.guid = guid,
        .sguid = "s-1",
        .status = status,
        .documentNumber = "S-1",
        .excl = 100.0,
        .vat = 15.0,
        .incl = 115.0,
        .tenderTotal = 120.0,
        .tenderChange = -5.0,
        .deviceGuid = "d-1",
        .lat = "1",
        .long_ = "2",
        .customerTaxNumber = "tax",
        .lineQty = 2,
        .note = "n",
        .communityGuid = "cust",
        .cashierGuid = "u-1",
        .ecommerce = 0,
        .tillGuid = "till",
        .discount = 0.0,
        .discountPercentage = 0.0,
        .tip = 0.0,
        .tipPercentage = 0.0,
        .originalGuid = "orig"});
    f.box("basketBox")->add(basket);
    return basket;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself but
// fills the table for the slot of the same name, which then runs once per row.
class TestSaleWriteThrough : public QObject
{
    Q_OBJECT

private slots:
    void basketFormsCarryTheKeysInOrder()
    {
        SaleFixture f;
        // Status 1 differs from the 2 expected in the stored form below, so that 2 can only come
        // from insertStoredBasketConveyan and not from the basket.
        auto basket = fullBasket(f, "b-1", 1);
        QCOMPARE(BasketBloc::basketForm(*basket).pairs().size(), kBasketKeys.size());
        awaitTask(f.baskets().insertStoredBasketConveyan(basket));
        const TextPairs stored = f.backend().last("/baskets").form;
        QStringList storedKeys = kBasketKeys;
        // Moves status from its place after cashier to the end, which is where the parked form
        // carries it.
        storedKeys.removeAll("status");
        storedKeys << "status";
        QCOMPARE(formKeys(stored), storedKeys);
        QCOMPARE(formValueOf(stored, "status"), QStringLiteral("2"));
        QVERIFY(basket->isUploaded);

        // Only five fields are set here. Unset ones such as note and community_guid must drop out
        // of the form altogether instead of going as empty text, while a whole double still goes
        // with its decimal: 100.0 is sent as "100.0", and the integer 2 as "2".
        auto sparse = std::make_shared<Basket>(
            BasketFields {.guid = "b-2", .sguid = "s-1", .status = 3, .excl = 100.0, .lineQty = 2});
        f.box("basketBox")->add(sparse);
        awaitTask(f.baskets().insertBasketConveyan(sparse));
        const TextPairs form = f.backend().last("/baskets").form;
        QCOMPARE(formValueOf(form, "excl"), QStringLiteral("100.0"));
        QCOMPARE(formValueOf(form, "status"), QStringLiteral("3"));
        QCOMPARE(formValueOf(form, "lineqty"), QStringLiteral("2"));
        QVERIFY(!formKeys(form).contains("note"));
        QVERIFY(!formKeys(form).contains("community_guid"));

        QStringList createdAtKeys;
        const FormFields createdAtForm = BasketBloc::createdAtBasketForm(*fullBasket(f, "b-3"));
        for (const auto& pair : createdAtForm.pairs())
            createdAtKeys << pair.first;
        QCOMPARE(createdAtKeys, kBasketKeys);
    }

    void statusBoundsAndTheSaleTime_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("synced");
        // 299 and 300 are the two sides of the bound: 299 still counts as accepted, 300 is the
        // first status that counts as refused.
        QTest::newRow("299") << 299 << true;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("500") << 500 << false;
    }

    void statusBoundsAndTheSaleTime()
    {
        QFETCH(int, status);
        QFETCH(bool, synced);
        SaleFixture f;
        auto basket = fullBasket(f, "b-1");
        // Two days back, so a time renewed by the call could not be mistaken for this one. The
        // comparison at the end runs for the refused rows too: a refusal must leave the time alone
        // as well.
        const QDateTime firstAccepted = QDateTime::currentDateTime().addDays(-2);
        basket->createdAt = firstAccepted;
        basket->save();
        f.backend()->setFault("/baskets", DevBackend::statusFault(status, "{\"error\":\"no\"}"));
        // Has to exist before the call, since it is what collects the log lines the call writes.
        // An error line is expected exactly when the basket stays unsent.
        BackendLogCapture log;
        awaitTask(f.baskets().updateBasketConveyan(basket));
        QCOMPARE(basket->isUploaded, synced);
        QCOMPARE(log.anyContains(QStringLiteral("Error: ")), !synced);
        // Accepted again, the sale keeps the time it was first accepted.
        QCOMPARE(basket->createdAt, firstAccepted);
    }

    void lineFormUsesTheGivenBasket()
    {
        SaleFixture f;
        auto basket = fullBasket(f, "b-1");
        // The line names another basket on purpose. The form must carry b-1, the guid of the
        // basket passed to the call, and not "elsewhere". Only the six fields with a value may
        // turn up as keys.
        auto line = std::make_shared<BasketLine>(BasketLineFields {
            .guid = "l-1", .basketGuid = "elsewhere", .lineNumber = 1, .productGuid = "p", .qty = 1.0, .sell = 10.0});
        f.box("basketLineBox")->add(line);
        awaitTask(f.baskets().insertBasketLineWBasketConveyan(line, basket));
        const TextPairs form = f.backend().last("/basketlines").form;
        QCOMPARE(formKeys(form), (QStringList {"guid", "basket_guid", "line_no", "product_guid", "qty", "sell"}));
        QCOMPARE(formValueOf(form, "basket_guid"), QStringLiteral("b-1"));
        QCOMPARE(formValueOf(form, "qty"), QStringLiteral("1.0"));
        QCOMPARE(formValueOf(form, "line_no"), QStringLiteral("1"));
        QVERIFY(line->isUploaded);
        QVERIFY(line->createdAt.isValid());
    }

    void deletesAreOneKeyForms()
    {
        SaleFixture f;
        auto basket = fullBasket(f, "b-1");
        // The basket has all its fields set, yet the DELETE carries the guid alone. This call only
        // tells the backend; the local record must still be in its box afterwards.
        awaitTask(f.baskets().deleteBasketConveyan(basket));
        QCOMPARE(f.backend().last("/baskets").request.method, QByteArray("DELETE"));
        QCOMPARE(formKeys(f.backend().last("/baskets").form), QStringList {"guid"});
        QVERIFY(basket->isInBox());
    }

    void tenders()
    {
        SaleFixture f;
        // The card type is added first, so a change tender that simply took the first type would
        // get "card". The expected "cash" has to be found by its category, 0.
        f.box("tenderTypeBox")->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .category = 1}));
        f.box("tenderTypeBox")->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .category = 0}));
        auto paid = awaitTask(f.tenders().createAndRetrieveTender("b-1", "card", 1, "Card", 50));
        QCOMPARE(paid->sguid, QStringLiteral("s-1"));
        QCOMPARE(paid->category, QStringLiteral("1"));
        // A new tender has no createdAt yet. That time belongs to a write the backend has
        // accepted, as the refused update at the end of this test also shows.
        QVERIFY(!paid->createdAt.isValid());
        auto change = awaitTask(f.tenders().createAndRetrieveChangeTender("b-1", 20));
        QCOMPARE(change->title, QStringLiteral("Change"));
        // Change is money going out, so the 20 passed in is stored as -20.
        QCOMPARE(change->amount, -20.0);
        QCOMPARE(change->tenderTypeGuid, QStringLiteral("cash"));
        // An unset title must keep its key and go as the text "null". This differs from the basket
        // form, where an unset field takes its key with it.
        paid->title.reset();
        awaitTask(f.tenders().insertTenderConveyan(paid));
        const TextPairs form = f.backend().last("/tenders").form;
        QCOMPARE(formKeys(form),
            (QStringList {"guid", "sguid", "basket_guid", "tender_type_id", "category", "title", "amount", "checked"}));
        QCOMPARE(formValueOf(form, "amount"), QStringLiteral("50.0"));
        QCOMPARE(formValueOf(form, "title"), QStringLiteral("null"));
        QVERIFY(paid->isUploaded);

        f.backend()->setFault("/tenders", DevBackend::statusFault(404));
        // Cleared first, so the last check can tell that a 404 sets no time.
        change->createdAt = QDateTime();
        awaitTask(f.tenders().updateTenderConveyan(change));
        QVERIFY(!change->isUploaded);
        QVERIFY(!change->createdAt.isValid());
    }

    // Each call goes with its own verb, and a successful answer marks the record sent; a tender's
    // verb follows what the backend holds when its turn comes.
    void eachWriteGoesWithItsVerb_data()
    {
        QTest::addColumn<QString>("call");
        // Tells whether the backend already holds the records. When true, the test sends all three
        // once before it makes the call of the row.
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("basket insert") << "insertBasket" << false << "/baskets" << QByteArray("POST");
        QTest::newRow("basket update") << "updateBasket" << true << "/baskets" << QByteArray("PATCH");
        QTest::newRow("parked insert") << "insertStored" << false << "/baskets" << QByteArray("POST");
        QTest::newRow("parked update") << "updateStored" << true << "/baskets" << QByteArray("PATCH");
        QTest::newRow("sale with its time") << "updateWithCreatedAt" << true << "/baskets" << QByteArray("PATCH");
        QTest::newRow("line insert") << "insertLine" << false << "/basketlines" << QByteArray("POST");
        QTest::newRow("line update") << "updateLine" << true << "/basketlines" << QByteArray("PATCH");
        QTest::newRow("line of basket insert") << "insertLineOf" << false << "/basketlines" << QByteArray("POST");
        QTest::newRow("line of basket update") << "updateLineOf" << true << "/basketlines" << QByteArray("PATCH");
        QTest::newRow("tender insert") << "insertTender" << false << "/tenders" << QByteArray("POST");
        QTest::newRow("tender update") << "updateTender" << true << "/tenders" << QByteArray("PATCH");
        // This row and the next set the call against the state. insertTender on a tender already
        // sent must go as PATCH, and updateTender on one never sent as POST, so for tenders the
        // name of the call doesn't decide the verb.
        QTest::newRow("tender the backend has") << "insertTender" << true << "/tenders" << QByteArray("PATCH");
        QTest::newRow("tender the backend never had") << "updateTender" << false << "/tenders" << QByteArray("POST");
    }

    void eachWriteGoesWithItsVerb()
    {
        QFETCH(QString, call);
        QFETCH(bool, known);
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        SaleFixture f;
        f.box("tenderTypeBox")->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .category = 0}));
        auto basket = fullBasket(f, "b-1");
        auto line = std::make_shared<BasketLine>(BasketLineFields {
            .guid = "l-1", .basketGuid = "b-1", .lineNumber = 1, .productGuid = "p", .qty = 1.0, .sell = 10.0});
        f.box("basketLineBox")->add(line);
        auto tender = awaitTask(f.tenders().createAndRetrieveTender("b-1", "cash", 0, "Cash", 10));
        // Counts the requests the preparation has made to the path under test. It becomes 1 when
        // the records were sent beforehand, as each of the three goes to a path of its own.
        qsizetype before = 0;
        if (known) {
            // Sent once and changed since.
            awaitTask(f.baskets().insertBasketConveyan(basket));
            awaitTask(f.baskets().insertBasketLineConveyan(line));
            awaitTask(f.tenders().insertTenderConveyan(tender));
            QVERIFY(basket->createdAt.isValid() && line->createdAt.isValid() && tender->createdAt.isValid());
            // Clears the marks left by the first sending. Otherwise the final check would pass
            // even if the tested call marked nothing. createdAt is kept, as it would be on a
            // record changed after it was sent.
            basket->isUploaded = line->isUploaded = tender->isUploaded = false;
            basket->save();
            line->save();
            tender->save();
            before = 1;
        }
        // Building the map sends nothing; a request starts only when the chosen function is
        // called. The lambdas capture by reference, so the fixture and the records must outlive
        // the awaited call.
        const std::map<QString, std::function<QCoro::Task<void>()>> calls {
            {"insertBasket", [&] { return f.baskets().insertBasketConveyan(basket); }},
            {"updateBasket", [&] { return f.baskets().updateBasketConveyan(basket); }},
            {"insertStored", [&] { return f.baskets().insertStoredBasketConveyan(basket); }},
            {"updateStored", [&] { return f.baskets().updateStoredBasketConveyan(basket); }},
            {"updateWithCreatedAt", [&] { return f.baskets().updateBasketWithCreatedAtConveyan(basket); }},
            {"insertLine", [&] { return f.baskets().insertBasketLineConveyan(line); }},
            {"updateLine", [&] { return f.baskets().updateBasketLineConveyan(line); }},
            {"insertLineOf", [&] { return f.baskets().insertBasketLineWBasketConveyan(line, basket); }},
            {"updateLineOf", [&] { return f.baskets().updateBasketLineWBasketConveyan(line, basket); }},
            {"insertTender", [&] { return f.tenders().insertTenderConveyan(tender); }},
            {"updateTender", [&] { return f.tenders().updateTenderConveyan(tender); }},
        };
        // at() throws on a name that isn't in the map, so a mistyped row fails instead of running
        // an empty function.
        awaitTask(calls.at(call)());
        // Exactly one request more than the preparation made: 0 + 1 for new records, 1 + 1 for
        // known ones.
        QCOMPARE(f.backend().backend().requestsTo(path).size(), before + 1);
        QCOMPARE(f.backend().last(path).request.method, method);
        const bool sent = path == "/baskets" ? basket->isUploaded
            : path == "/basketlines"         ? line->isUploaded
                                             : tender->isUploaded;
        QVERIFY(sent);
    }

    void changeWithoutACashMethodFails()
    {
        SaleFixture f;
        f.box("tenderTypeBox")->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .category = 1}));
        // Only a card type of category 1 exists, so there is nothing to give change with. The call
        // must throw before it stores a tender, which is why the box has to be empty afterwards.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(f.tenders().createAndRetrieveChangeTender("b-1", 20)));
        QCOMPARE(f.box("tenderBox")->length(), 0);
    }

    void stockReturnCountsComponentsAndRetriesAFailedPost()
    {
        SaleFixture f;
        auto stock = [&](const QString& product, double qty) {
            auto onhand = std::make_shared<Onhand>(
                OnhandFields {.sguid = "s-1", .productGuid = product, .onhandQty = qty, .checked = 0});
            // Starts each level as already sent. When x is found unsent later on, returnStock must
            // have cleared the mark.
            onhand->isUploaded = true;
            onhand->isSynced = true;
            f.box("onhandBox")->add(onhand);
            return onhand;
        };
        auto combo = stock("combo", 10);
        auto x = stock("x", 10);
        auto y = stock("y", 10);
        const auto line = [&](const QString& guid, const QString& product, double qty, std::optional<QString> parent) {
            auto l = std::make_shared<BasketLine>(BasketLineFields {
                .guid = guid, .basketGuid = "sale", .productGuid = product, .qty = qty, .parent = parent});
            f.box("basketLineBox")->add(l);
            return l;
        };
        // The parent line stands for the combo and the other two for its components. Only
        // components move stock: combo stays at 10, x becomes 10 + 5 = 15 and y 10 + 2 = 12. A
        // component's quantity is used as it is, not multiplied by the parent's 2, which would
        // give x 20.
        auto parent = line("l-p", "combo", 2, std::nullopt);
        auto lx = line("l-x", "x", 5, QStringLiteral("l-p"));
        auto ly = line("l-y", "y", 2, QStringLiteral("l-p"));
        // Refuses one request only. Lines are handled in the order given, so x's post gets the 500
        // and y's goes through, which shows that one failure doesn't stop the rest.
        f.backend()->setFault("/onhand", [] {
            auto fault = DevBackend::statusFault(500);
            fault.times = 1;
            return fault;
        }());
        awaitTask(f.baskets().returnStock({parent, lx, ly}));
        QCOMPARE(combo->onhandQty, 10.0);
        QCOMPARE(x->onhandQty, 15.0);
        QCOMPARE(y->onhandQty, 12.0);
        QVERIFY(!x->isUploaded);
        QVERIFY(y->isUploaded);
        const TextPairs form = f.backend().last("/onhand").form;
        QCOMPARE(formKeys(form), (QStringList {"sguid", "pguid", "onhand", "checked"}));
        QCOMPARE(formValueOf(form, "onhand"), QStringLiteral("12.0"));

        CloudSyncUtility pass;
        // The pass picks up x because it is still marked unsent. It posts the level already
        // stored, 15.0, and must not add the 5 a second time.
        awaitTask(pass.syncAllData(f.context()));
        QVERIFY(x->isUploaded);
        QCOMPARE(formValueOf(f.backend().last("/onhand", "POST").form, "onhand"), QStringLiteral("15.0"));
    }

    void stockReturnFindsTheDownloadedRecordOrMakesOne()
    {
        SaleFixture f;
        f.product("tea", 10.0, 1, std::nullopt, 6.0);
        f.product("cake", 20.0, 1, std::nullopt, 9.0);
        // The level the backend holds for tea. After the return it must go up from here, 7 + 2 =
        // 9, and the checked value 3 must survive in the post.
        f.backend()->addRecord("/onhand",
            {{"id", 4}, {"sguid", "s-1"}, {"pguid", "tea"}, {"onhand", "7.0"}, {"checked", 3}, {"sell", "10.00"},
                {"cost", "6.00"}, {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}});
        // Kept unsent from another site: never this site's record.
        auto elsewhere
            = std::make_shared<Onhand>(OnhandFields {.sguid = "s-2", .productGuid = "cake", .onhandQty = 50.0});
        f.box("onhandBox")->add(elsewhere);
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchOnhand(f.context()));
        QVERIFY(service<OnhandBloc>().onhandOf("s-1", "tea"));

        const auto line = [&](const QString& guid, const QString& product, double qty) {
            auto l = std::make_shared<BasketLine>(
                BasketLineFields {.guid = guid, .basketGuid = "sale", .productGuid = product, .qty = qty});
            f.box("basketLineBox")->add(l);
            return l;
        };
        awaitTask(f.baskets().returnStock({line("l-1", "tea", 2), line("l-2", "cake", 1)}));
        QList<DevBackend::RecordedRequest> posts;
        // Reads of the same path are recorded as well, from fetchOnhand and from the look at
        // cake's level, so only the POST requests are counted.
        for (const auto& recorded : f.backend()->requestsTo("/onhand")) {
            if (recorded.request.method == "POST")
                posts << recorded;
        }
        QCOMPARE(posts.size(), 2); // one post per product (cake's after a read of the backend's level)
        QCOMPARE(formValueOf(posts[0].form, "pguid"), QStringLiteral("tea"));
        QCOMPARE(formValueOf(posts[0].form, "onhand"), QStringLiteral("9.0"));
        QCOMPARE(formValueOf(posts[0].form, "checked"), QStringLiteral("3"));
        QCOMPARE(formValueOf(posts[1].form, "pguid"), QStringLiteral("cake"));
        QCOMPARE(formValueOf(posts[1].form, "sguid"), QStringLiteral("s-1"));
        // Cake has no record at s-1, so its level starts from nothing: 0 + 1 = 1. Taking the
        // record of s-2 would have given 51.
        QCOMPARE(formValueOf(posts[1].form, "onhand"), QStringLiteral("1.0"));
        auto cake = service<OnhandBloc>().onhandOf("s-1", "cake");
        QVERIFY(cake && cake->isInBox() && cake->isUploaded);
        // The new record takes its sell price and cost from the product, 20 and 9.
        QCOMPARE(cake->sell, 20.0);
        QCOMPARE(cake->cost, 9.0);
        QCOMPARE(elsewhere->onhandQty, 50.0);
    }

    // The upload pass meets a line whose removal is still on its way: the DELETE goes once.
    void aRemovalInFlightIsNotSentAgainByThePendingDeletes()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 1));
        auto line = f.baskets().linesOf(*basket).front();
        // Drops the requests made while the line was being added, so the count of 1 below covers
        // the removal alone.
        f.backend()->clearRequests();
        f.backend()->setFault("/basketlines", DevBackend::delayFault(300));
        // Not awaited yet. The task runs up to its first wait when it is called, and the delayed
        // answer keeps it in flight while sendPendingDeletes runs in between. Awaiting it here
        // would end the removal first and test nothing.
        auto removal = f.baskets().removeBasketLine(line);
        awaitTask(f.baskets().sendPendingDeletes());
        awaitTask(std::move(removal));
        QCOMPARE(f.backend().backend().requestsTo("/basketlines").size(), 1);
        QCOMPARE(f.backend().backend().requestsTo("/basketlines").front().request.method, QByteArray("DELETE"));
        QVERIFY(!line->isInBox());
    }

    void theUploadPassSendsEachBasketBeforeItsLines()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 1));
        auto tender = awaitTask(f.tenders().createAndRetrieveTender(*basket->guid, "cash", 0, "Cash", 10));
        // Still open: nothing of it goes.
        CloudSyncUtility pass;
        f.backend()->clearRequests();
        awaitTask(pass.syncAllData(f.context()));
        QCOMPARE(f.backend().backend().requestsTo("/baskets").size(), 0);
        QCOMPARE(f.backend().backend().requestsTo("/basketlines").size(), 0);

        // Completed; the backend refuses the basket once.
        basket->status = 3;
        basket->save();
        // One refusal, so the first pass after completion fails and the next one succeeds. The
        // refused basket must hold back its lines and tenders, since the backend doesn't know the
        // basket they refer to.
        f.backend()->setFault("/baskets", [] {
            auto fault = DevBackend::statusFault(500);
            fault.times = 1;
            return fault;
        }());
        awaitTask(pass.syncAllData(f.context()));
        QCOMPARE(f.backend().backend().requestsTo("/baskets").size(), 1);
        QCOMPARE(f.backend().backend().requestsTo("/basketlines").size(), 0);
        QCOMPARE(f.backend().backend().requestsTo("/tenders").size(), 0);
        QVERIFY(!basket->isUploaded);

        awaitTask(pass.syncAllData(f.context()));
        QVERIFY(basket->isUploaded);
        QCOMPARE(f.baskets().linesOf(*basket).size(), std::size_t(1));
        QVERIFY(f.baskets().linesOf(*basket).front()->isUploaded);
        QVERIFY(tender->isUploaded);
        const auto& requests = f.backend().backend().requests();
        // -1 means not found. The checks for an index above 0 thus also prove that a line and a
        // tender were sent at all.
        int basketAt = -1, lineAt = -1, tenderAt = -1;
        for (int i = 0; i < requests.size(); ++i) {
            const QString path = requests[i].request.path;
            if (path == "/baskets" && basketAt < 0 && i > 0 && requests[i].request.method == "POST")
                basketAt = i;
            if (path == "/basketlines" && lineAt < 0)
                lineAt = i;
            if (path == "/tenders" && tenderAt < 0)
                tenderAt = i;
        }
        QVERIFY(lineAt > 0 && tenderAt > 0);
        QVERIFY(basketAt < lineAt);
        // Counts over both passes since the basket was completed: the line went once, with the
        // second.
        QCOMPARE(f.backend().backend().requestsTo("/basketlines").size(), 1);

        // The table runs baskets, then their lines, then tenders.
        const SyncTables& tables = syncTables();
        QVERIFY(tables.upload("uploadBasketData")->order < tables.upload("uploadBasketLinesData")->order);
        QVERIFY(tables.upload("uploadBasketLinesData")->order < tables.upload("uploadTenderData")->order);
    }

    // Many sent sales and one left unsent on the disk: the stock service reads their flags a slice
    // per turn from its start, and a level asked for at its first turn counts the unsent sale already.
    void anUnsentSaleIsInTheLevelFromTheFirstTurn()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records"));
        {
            // The first store lives only in this block. It is flushed and gone before the folder
            // is opened again, so the second store has to read everything from disk.
            auto store = openRecordStore(folder);
            std::vector<std::shared_ptr<Record>> baskets;
            for (int i = 0; i < 40000; ++i) {
                auto sent = std::make_shared<Basket>();
                sent->guid = QStringLiteral("sent-%1").arg(i);
                sent->status = 3;
                sent->sguid = QStringLiteral("s-1");
                sent->isUploaded = true;
                sent->isSynced = true;
                baskets.push_back(sent);
            }
            // Keeps isUploaded unset, unlike the 40000 before it, and is added last, so a reader
            // working through the box in order meets it at the very end.
            auto unsent = std::make_shared<Basket>();
            unsent->guid = QStringLiteral("unsent-sale");
            unsent->status = 3;
            unsent->sguid = QStringLiteral("s-1");
            baskets.push_back(unsent);
            store->box("basketBox")->addAll(baskets);
            auto line = std::make_shared<BasketLine>();
            line->guid = QStringLiteral("unsent-line");
            line->basketGuid = QStringLiteral("unsent-sale");
            line->productGuid = QStringLiteral("tea");
            line->qty = 2.5;
            store->box("basketLineBox")->add(line);
            store->flush();
            // Clears the global pointer while the store still exists; left in place, it would
            // point to a destroyed store once the block ends.
            setLocalStore(nullptr);
        }
        auto store = openRecordStore(folder);
        ServiceRegistry services;
        services.add<ProductBloc>();
        services.add<TenderBloc>();
        services.add<BasketBloc>();
        services.add<OnhandBloc>();
        ServiceRegistry::setCurrent(&services);
        // Runs even when a failed QCOMPARE returns early. As it is declared after the store and
        // the services, it is destroyed before them, so both globals are cleared while their
        // targets are still alive.
        const auto restore = qScopeGuard([] {
            ServiceRegistry::setCurrent(nullptr);
            setLocalStore(nullptr);
        });
        // The service's first turn: its read of the flags has begun, not ended.
        QCoreApplication::processEvents();
        // 2.5 is the quantity of the single unsent line. Coffee has no line, so its figure must be
        // 0.
        QCOMPARE(service<OnhandBloc>().ownSalesNotInLevel(QStringLiteral("s-1"), QStringLiteral("tea")), 2.5);
        QCOMPARE(service<OnhandBloc>().ownSalesNotInLevel(QStringLiteral("s-1"), QStringLiteral("coffee")), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestSaleWriteThrough)
#include "test_sale_write_through.moc"
