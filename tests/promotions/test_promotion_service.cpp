/*
 * Exercises promotions from the backend's reply to the discount on a basket line, through the real
 * services over a fresh fixture. One group covers asking for a discount and reading the answer,
 * another the life of a promotion and its product rows through saving, failing, deleting and
 * downloading, and the last what the till's promotion step does to a line. Local changes that fail
 * to reach the backend are followed until a later download settles them. The step's lookup is a
 * global setting that tests replace, so it is cleared after each one.
 */
#include "blocs/basket_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "blocs/screen_context.h"
#include "flows/till/product_selection.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/user.h"
#include "promotion_fixture.h"
#include "sync/retrieval_utility.h"
#include "sync/sync_rows.h"

#include <QtTest>
#include <qcoro/qcorotimer.h>

namespace json = boost::json;

class TestPromotionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row. Lookups set by a test may hold references
    // to its locals, so none may stay behind.
    void cleanup() { setPromotionLookup({}); }

    // The table separates two outcomes: a reply that can be read but gives nothing counts as 0,
    // while one that is no JSON object at all gives no answer.
    void discountReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<double>("expected"); // -1: no answer at all
        QTest::newRow("a number") << QByteArray(
            R"({"code":"ok","products":[{"product_id":"p1","promotions":[{"discount_value":12}]}]})")
                                  << 12.0;
        QTest::newRow("a numeric text") << QByteArray(
            R"({"code":"ok","products":[{"product_id":"p1","promotions":[{"discount_value":"12.50"}]}]})")
                                        << 12.5;
        // The reply is well formed, so a value that cannot be read as a number is a discount of 0
        // and not a missing answer.
        QTest::newRow("a text that is no number")
            << QByteArray(R"({"code":"ok","products":[{"product_id":"p1","promotions":[{"discount_value":"abc"}]}]})")
            << 0.0;
        QTest::newRow("no promotions at all") << QByteArray(R"({"code":"ok","products":[]})") << 0.0;
        // The discount of 12 is there on purpose: with a code other than "ok" it must not be used.
        QTest::newRow("another code") << QByteArray(
            R"({"code":"error","products":[{"product_id":"p1","promotions":[{"discount_value":12}]}]})")
                                      << 0.0;
        QTest::newRow("another product") << QByteArray(
            R"({"code":"ok","products":[{"product_id":"p2","promotions":[{"discount_value":12}]}]})")
                                         << 0.0;
        // The search must not stop at the first entry for p1, whose list is empty; the 15 stands
        // in the second.
        QTest::newRow("listed twice, the first empty") << QByteArray(
            R"({"code":"ok","products":[{"product_id":"p1","promotions":[]},{"product_id":"p1","promotions":[{"discount_value":"15"}]}]})")
                                                       << 15.0;
        // A null is skipped and not read as 0, so the 7 that follows is found.
        QTest::newRow("a null discount is passed over") << QByteArray(
            R"({"code":"ok","products":[{"product_id":"p1","promotions":[{"discount_value":null}]},{"product_id":"p1","promotions":[{"discount_value":7}]}]})")
                                                        << 7.0;
        // This is valid JSON, but a list and not an object, so it is treated like a reply that
        // cannot be parsed.
        QTest::newRow("a JSON list") << QByteArray(R"([1,2])") << -1.0;
        QTest::newRow("not JSON") << QByteArray("<html>") << -1.0;
    }
    void discountReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(double, expected);
        const std::optional<double> discount = PromotionBloc::discountFromReply(body, QStringLiteral("p1"));
        // A negative expectation means an empty optional. Keeping it apart from 0.0 matters, since
        // a failed lookup leaves a promotion's discount on the line and a 0 takes it off.
        if (expected < 0)
            QVERIFY(!discount);
        else
            QCOMPARE(discount, std::optional<double>(expected));
    }

    // The stand-in picks from its stored promotions: one on a product, one given only with its
    // coupon, one for one customer.
    void theBackendAnswersFromItsPromotions_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("product");
        QTest::addColumn<double>("expected");
        QTest::newRow("the product's own rate") << "null"
                                                << "null"
                                                << "espresso" << 10.0;
        // No customer is given, so the trade promotion does not count, and the coffee promotion
        // has a row for espresso alone: water gets 0.
        QTest::newRow("another product, no rate") << "null"
                                                  << "null"
                                                  << "water" << 0.0;
        // The muffin row exists at 20 %, but its promotion has a coupon code, so without the
        // coupon the answer is 0.
        QTest::newRow("the coupon's product without the coupon") << "null"
                                                                 << "null"
                                                                 << "muffin" << 0.0;
        QTest::newRow("the coupon's product with the coupon") << "MUFFIN20"
                                                              << "null"
                                                              << "muffin" << 20.0;
        // "MUFFIN2" is the beginning of the real code, so a match on part of the text would
        // wrongly give 20.
        QTest::newRow("a wrong coupon") << "MUFFIN2"
                                        << "null"
                                        << "muffin" << 0.0;
        // The trade promotion has no product rows; its own discount value of 5 applies to water
        // because the customer is listed.
        QTest::newRow("the customer's promotion") << "null"
                                                  << "cafe"
                                                  << "water" << 5.0;
        QTest::newRow("another customer") << "null"
                                          << "other"
                                          << "water" << 0.0;
    }
    void theBackendAnswersFromItsPromotions()
    {
        QFETCH(QString, coupon);
        QFETCH(QString, customer);
        QFETCH(QString, product);
        QFETCH(double, expected);
        PromotionFixture f;
        // The promotion's own discount is 0 and the 10 % stands in the product row, so the
        // espresso case shows that the row is used.
        f.backendPromotion({{"guid", "coffee"}, {"cguid", "c-1"}, {"name", "Coffee"}, {"sites", json::array {"s-1"}},
            {"discount_value", 0.0}, {"active", 1}});
        f.backendRow("coffee", "espresso", 10.0);
        f.backendPromotion({{"guid", "coupon"}, {"cguid", "c-1"}, {"name", "Muffins"}, {"discount_value", 0.0},
            {"coupon_code", "MUFFIN20"}, {"active", 1}});
        f.backendRow("coupon", "muffin", 20.0);
        f.backendPromotion({{"guid", "trade"}, {"cguid", "c-1"}, {"name", "Trade"}, {"customers", json::array {"cafe"}},
            {"discount_value", 5.0}, {"active", 1}});
        // The text "null" stands for no coupon or no customer and is passed on as it is.
        const double discount = awaitTask(service<PromotionBloc>().getPromotionDiscount(coupon, customer, product));
        QCOMPARE(discount, expected);
        // The query is checked beside the answer: the site comes from the signed-in one, and the
        // customer travels as internal_link.
        const auto request = f.backend().last("/apply-promotions").request;
        QCOMPARE(request.queryValue("sguid"), QStringLiteral("s-1"));
        QCOMPARE(request.queryValue("coupon_code"), coupon);
        QCOMPARE(request.queryValue("internal_link"), customer);
    }

    // The two calls differ on a failure: getPromotionDiscount turns it into 0.0 for callers that
    // need a number, while lookUpPromotionDiscount gives an empty optional, so that its caller can
    // tell a failure from no discount.
    void everyFailureIsNoDiscount()
    {
        PromotionFixture f;
        PromotionBloc& promotions = service<PromotionBloc>();
        f.backend()->setFault("/apply-promotions", DevBackend::statusFault(500));
        QCOMPARE(awaitTask(promotions.getPromotionDiscount("null", "null", "p1")), 0.0);
        QVERIFY(!awaitTask(PromotionBloc::lookUpPromotionDiscount("null", "null", "p1")));
        f.backend()->setFault("/apply-promotions", DevBackend::statusFault(404));
        QCOMPARE(awaitTask(promotions.getPromotionDiscount("null", "null", "p1")), 0.0);
        f.backend()->setFault("/apply-promotions", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        QCOMPARE(awaitTask(promotions.getPromotionDiscount("null", "null", "p1")), 0.0);
        // Needed before the coupon check, which has to reach the backend for its query to be read
        // there.
        f.backend()->clearFaults();
        // A coupon with the query's own signs travels as one value.
        QCOMPARE(awaitTask(promotions.getPromotionDiscount("A&B=C 1", "null", "p1")), 0.0);
        // Left unescaped, the coupon would end at the ampersand as "A", with B taken for another
        // parameter.
        QCOMPARE(f.backend().last("/apply-promotions").request.queryValue("coupon_code"), QStringLiteral("A&B=C 1"));
        QCOMPARE(f.backend().last("/apply-promotions").request.queryValue("pguid"), QStringLiteral("p1"));
    }

    // Follows one promotion through its insert and two updates and checks the exact form fields,
    // since the backend tells an unset value, an empty one and an empty list apart by their text.
    void theWriteThroughForm()
    {
        PromotionFixture f;
        PromotionBloc& promotions = service<PromotionBloc>();
        // Creating is local: the promotion is stored in the box with the signed-in company and
        // active set to 1, and the insert below is a separate step.
        const auto promotion = awaitTask(promotions.createAndRetrievePromotion());
        QCOMPARE(promotion->cguid, QStringLiteral("c-1"));
        QCOMPARE(promotion->active, qint64(1));
        QVERIFY(promotion->isInBox());
        QVERIFY(f.analytics().events.contains("promotion_created"));
        promotion->name = QStringLiteral("Only a name");
        const WriteResult inserted = awaitTask(promotions.insertPromotionConveyan(promotion));
        QVERIFY(inserted.succeeded);
        const TextPairs form = f.backend().last("/promotions").form;
        QStringList keys;
        for (const auto& [key, value] : form)
            keys << key;
        // Compared as a list, so the order of the keys and the absence of further ones are checked
        // too.
        QCOMPARE(keys,
            (QStringList {"guid", "cguid", "name", "type", "sguid", "internal_link", "discount_value", "start_date",
                "end_date", "priority", "stackable", "coupon_code", "created_at", "updated_at"}));
        // A field without a value is sent as the text "null" and is not left out.
        for (const char* key : {"type", "sguid", "internal_link", "discount_value", "start_date", "end_date",
                 "priority", "stackable", "created_at"})
            QCOMPARE(formOf(form, key), QStringLiteral("null"));
        // The coupon code is the exception: unset, it goes as an empty text.
        QCOMPARE(formOf(form, "coupon_code"), QString());
        // A successful insert sets both marks and the creation time on the same object that was
        // passed in.
        QVERIFY(promotion->isUploaded && promotion->isSynced && promotion->createdAt.isValid());
        QVERIFY(PromotionBloc::isSaved(*promotion));

        awaitTask(promotions.updatePromotionSites(promotion, {"s-1", "s-2"}));
        promotion->discountValue = 10;
        promotion->endDate = QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59));
        const QDateTime before = promotion->createdAt;
        // The update stamps createdAt anew. The pause makes sure that the new time is later even
        // at millisecond resolution.
        QTest::qWait(5);
        QVERIFY(awaitTask(promotions.updatePromotionConveyan(promotion)).succeeded);
        const TextPairs patched = f.backend().last("/promotions").form;
        QCOMPARE(f.backend().last("/promotions").request.method, QByteArray("PATCH"));
        // The sites go as one text in brackets, without quotes round the guids.
        QCOMPARE(formOf(patched, "sguid"), QStringLiteral("[s-1, s-2]"));
        // The whole number 10 is sent with a decimal, as "10.0".
        QCOMPARE(formOf(patched, "discount_value"), QStringLiteral("10.0"));
        QCOMPARE(formOf(patched, "end_date"), QStringLiteral("2025-03-31 23:59:59.000"));
        QVERIFY(promotion->createdAt > before);
        // The stand-in keeps the sites as a list.
        const auto stored = f.backend()->records("/promotions");
        // Still one record after the insert and the PATCH, so the update changed the stored
        // promotion and added no second one.
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored.front().at("sites").as_array().size(), std::size_t(2));

        awaitTask(promotions.updatePromotionSites(promotion, {}));
        QVERIFY(awaitTask(promotions.updatePromotionConveyan(promotion)).succeeded);
        // Sites taken away again are sent as an empty list, unlike sites that were not set before
        // the insert, which went as "null".
        QCOMPARE(formOf(f.backend().last("/promotions").form, "sguid"), QStringLiteral("[]"));
    }

    void aRefusedWriteLeavesTheRecordAsItWas()
    {
        PromotionFixture f;
        PromotionBloc& promotions = service<PromotionBloc>();
        const auto promotion = awaitTask(promotions.createAndRetrievePromotion());
        f.backend()->setFault("/promotions", DevBackend::statusFault(500));
        QVERIFY(!awaitTask(promotions.insertPromotionConveyan(promotion)).succeeded);
        // Neither the uploaded mark nor the creation time may be set before the backend has
        // accepted the promotion, or it would pass for a saved one.
        QVERIFY(!promotion->isUploaded && !promotion->createdAt.isValid());
        // The failed insert does not mark the promotion by itself; the caller does so when the
        // user's Save is to be kept.
        promotions.markKeptUnsent(promotion);
        QVERIFY(PromotionBloc::isKeptUnsent(*promotion));
        // Cancel keeps it: the user pressed Save on it.
        awaitTask(promotions.discardPromotion(promotion));
        QVERIFY(promotion->isInBox());
    }

    // A promotion whose first Save the backend refused is kept as it was typed ("live" untouched)
    // and can be deleted with its rows; the backend, asked, does not know it.
    void aKeptUnsentPromotionIsDeletedLocally()
    {
        // The promotion gets a product row as well, so the test can see that the deletion leaves
        // no orphan in the row box.
        PromotionFixture f;
        PromotionBloc& promotions = service<PromotionBloc>();
        PromotionProductBloc& rows = service<PromotionProductBloc>();
        const auto promotion = awaitTask(promotions.createAndRetrievePromotion());
        awaitTask(rows.createPromotionProduct(std::make_shared<PromotionProduct>(
            PromotionProductFields {.promotionGuid = promotion->guid, .productGuid = "p1"})));
        // The backend refuses connections altogether here, so the insert cannot have stored
        // anything there.
        f.backend()->setRefusingConnections(true);
        QVERIFY(!awaitTask(promotions.insertPromotionConveyan(promotion)).succeeded);
        promotions.markKeptUnsent(promotion);
        QVERIFY(PromotionBloc::isKeptUnsent(*promotion));
        // Keeping a promotion unsent leaves "live" without a value; that state can be read through
        // isKeptUnsent.
        QCOMPARE(promotion->live, std::optional<qint64>());
        f.backend()->setRefusingConnections(false);
        // Emptied so that the count below covers the deletion alone.
        f.backend()->clearRequests();
        awaitTask(promotions.deletePromotion(promotion));
        QVERIFY(!promotion->isInBox());
        QCOMPARE(f.box("promotionProductBox")->length(), 0);
        // One DELETE is sent for the promotion although the backend does not hold it, and no
        // request for its row. The local records go all the same.
        QCOMPARE(f.backend()->requests().size(), 1);
        QCOMPARE(f.backend().last("/promotions").request.method, QByteArray("DELETE"));
    }

    // The first Save reached the backend but its answer was lost: the next download finds the
    // promotion there and takes it as sent, and deleting it deletes it at the backend, so no till
    // goes on discounting by it.
    void aFirstSaveWhoseAnswerWasLostIsSentAfterAll()
    {
        PromotionFixture f;
        PromotionBloc& promotions = service<PromotionBloc>();
        const auto promotion = awaitTask(promotions.createAndRetrievePromotion());
        promotion->name = QStringLiteral("Winter");
        promotion->save();
        // With this fault the backend carries out the write but the till gets no answer, so both
        // sides disagree on whether the promotion exists.
        f.backend()->setFault("/promotions", DevBackend::fault(DevBackend::FaultKind::loseReply));
        QVERIFY(!awaitTask(promotions.insertPromotionConveyan(promotion)).succeeded);
        promotions.markKeptUnsent(promotion);
        QVERIFY(PromotionBloc::isKeptUnsent(*promotion));
        // Proof of that disagreement: the insert failed for the till, yet the record is stored.
        QCOMPARE(f.backend()->records("/promotions").size(), std::size_t(1));
        f.backend()->clearFaults();

        DetachedScreenContext context;
        // The table's fetch is called directly, and it has to match the downloaded promotion with
        // the local one by guid.
        awaitTask(syncTables().upsert(QStringLiteral("fetchUpsertPromotions"))->fetch(context, {}));
        QVERIFY(!PromotionBloc::isKeptUnsent(*promotion));
        QVERIFY(PromotionBloc::isSaved(*promotion));
        // Still one promotion: the download was merged into the kept record and not added beside
        // it.
        QCOMPARE(f.box("promotionBox")->length(), 1);

        f.backend()->clearRequests();
        awaitTask(promotions.deletePromotion(promotion));
        QVERIFY(!promotion->isInBox());
        // Since the promotion now counts as saved, its deletion has to reach the backend, whose
        // record must go too.
        QCOMPARE(f.backend().last("/promotions").request.method, QByteArray("DELETE"));
        QVERIFY(f.backend()->records("/promotions").empty());
    }

    // Discarding depends on the promotion's state: a draft goes with its rows, a saved one stays.
    // Deleting removes a saved one with its rows, here and at the backend.
    void discardingAndDeletingTakeTheRowsAlong()
    {
        PromotionFixture f;
        PromotionBloc& promotions = service<PromotionBloc>();
        PromotionProductBloc& rows = service<PromotionProductBloc>();
        const auto draft = awaitTask(promotions.createAndRetrievePromotion());
        awaitTask(rows.createPromotionProduct(std::make_shared<PromotionProduct>(
            PromotionProductFields {.promotionGuid = draft->guid, .productGuid = "p1"})));
        awaitTask(promotions.discardPromotion(draft));
        QVERIFY(!draft->isInBox());
        QCOMPARE(f.box("promotionProductBox")->length(), 0);

        const auto saved = awaitTask(promotions.createAndRetrievePromotion());
        saved->name = QStringLiteral("Saved");
        QVERIFY(awaitTask(promotions.insertPromotionConveyan(saved)).succeeded);
        awaitTask(rows.createPromotionProduct(std::make_shared<PromotionProduct>(
            PromotionProductFields {.promotionGuid = saved->guid, .productGuid = "p1"})));
        // The same call as for the draft, but this promotion was accepted by the backend, so
        // leaving the editor must not remove it.
        awaitTask(promotions.discardPromotion(saved));
        QVERIFY(saved->isInBox());
        awaitTask(promotions.deletePromotion(saved));
        QVERIFY(!saved->isInBox());
        QCOMPARE(f.box("promotionProductBox")->length(), 0);
        QVERIFY(f.backend()->records("/promotions").empty());
        // The DELETE's form holds the guid and nothing else.
        QCOMPARE(f.backend().last("/promotions").form, (TextPairs {{"guid", *saved->guid}}));
    }

    void aPromotionDeletedOfflineStaysDeleted()
    {
        PromotionFixture f;
        // The promotion starts at the backend and reaches the till by a download, so the till
        // holds it as one the backend knows.
        f.backendPromotion(
            {{"guid", "old"}, {"cguid", "c-1"}, {"name", "Old"}, {"discount_value", 5.0}, {"active", 1}});
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotions", context));
        PromotionBloc& promotions = service<PromotionBloc>();
        const auto held = promotions.promotionByGuid(QStringLiteral("old"));
        QVERIFY(held);
        QVERIFY(promotions.hasPromotions());

        f.backend()->setFault("/promotions", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        awaitTask(promotions.deletePromotion(held));
        // The record has to stay in the box with its deletion time, because it is the reminder
        // that a DELETE is still owed. Removed outright, it would come back with the next
        // download.
        QVERIFY(held->isInBox());
        QVERIFY(held->deletedAt.isValid());
        // Though still stored, the promotion is left out of the lists, so for the till it is gone
        // at once.
        QVERIFY(promotions.promotions().empty());
        QVERIFY(!promotions.hasPromotions());
        f.backend()->clearFaults();

        // The next download sends the DELETE first; the promotion does not come back.
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotions", context));
        // With the DELETE delivered, the local record is no longer needed and leaves the box.
        QVERIFY(!held->isInBox());
        QVERIFY(f.backend()->records("/promotions").empty());
        QVERIFY(promotions.promotions().empty());
    }

    // An override row removed while the backend is unreachable stays removed through a restart
    // and a download, and its DELETE goes with the next download.
    void anOverrideRowRemovedOfflineStaysRemoved()
    {
        PromotionFixture f;
        f.backendPromotion({{"guid", "b"}, {"cguid", "c-1"}, {"name", "B"}, {"discount_value", 8.0}, {"active", 1}});
        f.backendRow("b", "p1", 15.0);
        DetachedScreenContext context;
        {
            // The retrieval object is kept to this block, so that it is gone before the store is
            // closed by the restart.
            RetrievalUtility retrieval;
            awaitTask(retrieval.fetchUpsert("fetchUpsertPromotions", context));
            awaitTask(retrieval.fetchUpsert("fetchUpsertPromotionProducts", context));
        }
        // Held as a pointer and not a reference, because it has to be set to the new service after
        // the restart.
        PromotionProductBloc* rows = &service<PromotionProductBloc>();
        QCOMPARE(rows->rowsOf("b").size(), std::size_t(1));
        f.backend()->setRefusingConnections(true);
        // False means that the backend did not get the removal; the row is hidden on the till
        // regardless.
        QVERIFY(!awaitTask(rows->removeOverrideRow(rows->rowsOf("b").front())));
        QVERIFY(rows->rowsOf("b").empty());
        // The removal has to be read back from the disk here, so a mark held just in memory would
        // let the row return.
        f.restart();
        f.backend()->setRefusingConnections(false);
        rows = &service<PromotionProductBloc>();
        QVERIFY(rows->rowsOf("b").empty());
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotionProducts", context));
        QVERIFY(rows->rowsOf("b").empty());
        // The box is checked as well as the list: the row is now really gone and not merely
        // hidden.
        QCOMPARE(f.box("promotionProductBox")->length(), 0);
        QVERIFY(f.backend()->records("/product_promotions").empty());
    }

    // Product rows are matched by the pair of promotion and product. Two promotions may hold the
    // same product, and a row made on the till has no guid until a download brings one.
    void downloadsMergeByPromotionAndProduct()
    {
        PromotionFixture f;
        f.backendPromotion({{"guid", "a"}, {"cguid", "c-1"}, {"name", "A"}, {"discount_value", 5.0}, {"active", 0}});
        f.backendPromotion({{"guid", "b"}, {"cguid", "c-1"}, {"name", "B"}, {"discount_value", 8.0}, {"active", 1}});
        // Both rows are for p1. Matched by product alone, one would overwrite the other, and 12
        // and 15 could not both be found below.
        f.backendRow("a", "p1", 12.0);
        f.backendRow("b", "p1", 15.0);
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotions", context));
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotionProducts", context));
        PromotionProductBloc& rows = service<PromotionProductBloc>();
        QCOMPARE(f.box("promotionProductBox")->length(), 2);
        QCOMPARE(rows.rowOf("a", "p1")->discountPercentage, std::optional(12.0));
        QCOMPARE(rows.rowOf("b", "p1")->discountPercentage, std::optional(15.0));
        // A first download keeps the backend's active; an update sets 1.
        QCOMPARE(service<PromotionBloc>().promotionByGuid(QStringLiteral("a"))->active, qint64(0));
        // The backend's record still says 0; the second download meets an existing promotion and
        // takes the update path, which sets it to 1.
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotions", context));
        QCOMPARE(service<PromotionBloc>().promotionByGuid(QStringLiteral("a"))->active, qint64(1));

        // A row added here (no guid) that reached the backend is the same row after the download.
        awaitTask(rows.createPromotionProduct(std::make_shared<PromotionProduct>(
            PromotionProductFields {.promotionGuid = "b", .productGuid = "p2", .discountPercentage = 20.0})));
        const auto mine = rows.rowOf("b", "p2");
        QVERIFY(awaitTask(rows.insertPromotionProductConveyan(mine)).succeeded);
        // The row was created without a guid, and that is sent as the text "null".
        QCOMPARE(formOf(f.backend().last("/product_promotions").form, "guid"), QStringLiteral("null"));
        awaitTask(retrieval.fetchUpsert("fetchUpsertPromotionProducts", context));
        // Two downloaded rows and this one make 3; a merge by guid would have added a fourth.
        QCOMPARE(f.box("promotionProductBox")->length(), 3);
        // The local object itself was kept and given the backend's guid, so pointers held
        // elsewhere stay good.
        QVERIFY(mine->isInBox());
        QVERIFY(!isEmptyText(mine->guid));
        // The DELETE names the row by promotion and product.
        QVERIFY(awaitTask(rows.deletePromotionProductConveyan(mine)).succeeded);
        QCOMPARE(
            f.backend().last("/product_promotions").form, (TextPairs {{"promotion_id", "b"}, {"product_id", "p2"}}));
    }

    // What the till's promotion step leaves on a line.
    void theLineKeepsWhatThePromotionDidNotGive_data()
    {
        // Besides the -1 for a failed lookup, the table uses -2 for a round that is left out, as
        // the typed cases need one answer only.
        QTest::addColumn<double>("typed"); // the cashier's discount, 0 for none
        QTest::addColumn<double>("first"); // the first answer, -1 for a failed lookup
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("expected");
        // A cashier's discount outranks the promotion step whatever the answer is, even when the
        // promotion would give less or more.
        QTest::newRow("a typed discount survives no promotion") << 40.0 << -2.0 << 0.0 << 40.0;
        QTest::newRow("a typed discount survives a failure") << 40.0 << -2.0 << -1.0 << 40.0;
        QTest::newRow("a typed discount survives a promotion") << 40.0 << -2.0 << 15.0 << 40.0;
        QTest::newRow("a typed discount survives a smaller promotion") << 15.0 << -2.0 << 5.0 << 15.0;
        // A discount that came from a promotion follows the latest answer: 10 becomes 5, and an
        // answer of 0 removes it.
        QTest::newRow("a promotion replaces a promotion's discount") << 0.0 << 10.0 << 5.0 << 5.0;
        QTest::newRow("a promotion's discount goes when it stops") << 0.0 << 10.0 << 0.0 << 0.0;
        // A failure says nothing about the promotion, so the 10 already given is kept.
        QTest::newRow("a promotion's discount stays on a failure") << 0.0 << 10.0 << -1.0 << 10.0;
    }
    void theLineKeepsWhatThePromotionDidNotGive()
    {
        QFETCH(double, typed);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(double, expected);
        PromotionFixture f;
        auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
        user->technician = true;
        f.box("userBox")->add(user);
        // The step asks for nothing while no promotion is stored, so an empty one is added to let
        // the lookup run.
        f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        const auto tea = f.product("tea", 50.0);
        DetachedScreenContext context;
        BasketBloc& baskets = service<BasketBloc>();
        const auto basket = awaitTask(baskets.getMostRecentBasket(context));
        awaitTask(baskets.addOrUpdateBasketLine(basket, tea, 1));
        const auto line = baskets.linesOf(*basket).front();
        // The typed discount goes through the same update call that the basket offers for other
        // line changes, which marks it as not coming from a promotion.
        if (typed > 0) {
            BasketLineUpdate update;
            update.discount = typed;
            update.discountMode = DiscountMode::percentage;
            awaitTask(baskets.updateBasketLine(basket, line, update));
        }
        // Exact comparison is fine here, since -1.0 comes straight from the table and is not
        // calculated.
        const auto answer
            = [](double value) -> std::optional<double> { return value == -1.0 ? std::nullopt : std::optional(value); };
        // With first 10 and second 5 the step runs twice and the line ends at 5; with first -2 it
        // runs once, on the second value.
        for (double value : {first, second}) {
            if (value == -2.0)
                continue;
            // The captures live in the stored function and not in the coroutine's own frame, so
            // the function must stay set until the lookup ends. Awaiting the step before the next
            // round sees to that.
            setPromotionLookup([value, answer](QString, QString, QString) -> QCoro::Task<std::optional<double>> {
                co_return answer(value);
            });
            // A customer chosen: every line again.
            basket->communityGuid = QStringLiteral("cafe");
            awaitTask(applyPromotions(basket, context, {line}));
        }
        // A line without a discount and one with 0 count as the same.
        QCOMPARE(line->discountPercentage.value_or(0.0), expected);
    }

    // Whether a line's discount came from a promotion is kept with the line: after a restart a
    // customer who no longer qualifies takes the promotion's discount away.
    void thePromotionMarkOutlastsARestart()
    {
        PromotionFixture f;
        auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
        user->technician = true;
        f.box("userBox")->add(user);
        f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        const auto tea = f.product("tea", 50.0);
        DetachedScreenContext context;
        {
            // Basket, line and service are kept to this block, so that nothing of the old store is
            // held across the restart.
            BasketBloc& baskets = service<BasketBloc>();
            const auto basket = awaitTask(baskets.getMostRecentBasket(context));
            awaitTask(baskets.addOrUpdateBasketLine(basket, tea, 1));
            const auto line = baskets.linesOf(*basket).front();
            setPromotionLookup([](QString, QString, QString) -> QCoro::Task<std::optional<double>> { co_return 10.0; });
            basket->communityGuid = QStringLiteral("cafe");
            awaitTask(applyPromotions(basket, context, {line}));
            QCOMPARE(line->discountPercentage.value_or(0.0), 10.0);
        }
        f.restart();
        // Service, basket and line are all fetched anew from the reopened store.
        BasketBloc& baskets = service<BasketBloc>();
        const auto basket = awaitTask(baskets.getMostRecentBasket(context));
        const auto line = baskets.linesOf(*basket).front();
        // The percentage given by the promotion is stored apart from the line's discount. It is
        // what tells the step that the 10 was not typed by the cashier and may be withdrawn.
        QCOMPARE(line->promotionPercentage, std::optional<double>(10.0));
        // The answer is a real 0 and not a failure; an empty answer would leave the 10 in place.
        setPromotionLookup([](QString, QString, QString) -> QCoro::Task<std::optional<double>> { co_return 0.0; });
        awaitTask(applyPromotions(basket, context, {line}));
        QCOMPARE(line->discountPercentage.value_or(0.0), 0.0);
    }

    // Shows that a basket's lines are looked up side by side: asked in turn, the waiting time
    // would grow with each line.
    void theBasketsLookupsGoOutTogether()
    {
        PromotionFixture f;
        auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
        user->technician = true;
        f.box("userBox")->add(user);
        DetachedScreenContext context;
        BasketBloc& baskets = service<BasketBloc>();
        const auto basket = awaitTask(baskets.getMostRecentBasket(context));
        // Five different products, p0 to p4, make five separate lines, so five lookups are
        // expected.
        for (int i = 0; i < 5; ++i)
            awaitTask(baskets.addOrUpdateBasketLine(basket, f.product(QStringLiteral("p%1").arg(i), 10.0 + i), 1));
        // The lookup captures these counters by reference; each step is awaited, so they outlive
        // its calls.
        int inFlight = 0;
        int most = 0;
        int calls = 0;
        setPromotionLookup([&](QString, QString, QString) -> QCoro::Task<std::optional<double>> {
            ++calls;
            // Counts this call in before taking the maximum. Calls made in turn would keep the
            // maximum at 1, while five together bring it to 5.
            most = std::max(most, ++inFlight);
            // The pause holds each lookup open long enough for the others to begin; without it one
            // could end before the next starts.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            --inFlight;
            co_return 5.0;
        });
        // No promotion stored: nothing is asked.
        awaitTask(applyPromotions(basket, context, baskets.linesOf(*basket)));
        // Checked before a promotion is added: a shop without promotions causes no requests.
        QCOMPARE(calls, 0);
        f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        awaitTask(applyPromotions(basket, context, baskets.linesOf(*basket)));
        QCOMPARE(calls, 5);
        // The peak equals the number of calls, so all five were open at the same moment.
        QCOMPARE(most, 5);
        // Each line must get its own answer once the joint lookups have ended, so none may be lost
        // on the way.
        for (const auto& line : baskets.linesOf(*basket))
            QCOMPARE(line->discountPercentage, std::optional(5.0));
    }
};

QTEST_MAIN(TestPromotionService)
#include "test_promotion_service.moc"
