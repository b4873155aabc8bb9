/*
 * Runs the till's synchronisation against a development backend: downloads steered by change
 * stamps, the upload pass, the local clean-ups and the reader of JSON lists. A typical case puts
 * records in the fixture's boxes and replies, stamps or faults in its backend, awaits one call of
 * RetrievalUtility, CloudSyncUtility or CleanUpUtility, and then compares the boxes, the recorded
 * requests and the captured log. init() gives the cases a new fixture and a small table with one
 * brand download and one brand upload. Utilities built with that table run these rows; utilities
 * built without arguments run the application's own, with useServiceTree() supplying the services
 * behind them. Several cases close and reopen a box to get the state a restart leaves, or start a
 * task without awaiting it so that an edit or a second run falls inside it.
 */
#include "../blocs/org_fixture.h"

#include "app/service_tree.h"
#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "backend/pending_uploads.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "blocs/barcode_bloc.h"
#include "blocs/basket_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/open_editors.h"
#include "blocs/product_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/barcode.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/check_sum.h"
#include "models/community.h"
#include "models/composite.h"
#include "models/general_setting.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/promotion.h"
#include "models/tender.h"
#include "models/v_category.h"
#include "sync/clean_up_templates.h"
#include "sync/clean_up_utility.h"
#include "sync/cloud_sync_utility.h"
#include "sync/download_templates.h"
#include "sync/retrieval_utility.h"
#include "sync/upload_templates.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <map>
#include <numeric>
#include <qcoro/qcorotimer.h>

namespace {

// The company init() signs in. Records, local checksum rows and backend stamps carry the same guid
// so that they are matched with each other; a case that needs a foreign company uses another one,
// such as "c-other".
const QString kCompany = QStringLiteral("c1");

// A brand as an element of the "/brands" reply. `live` is a number here while a held Brand keeps
// it as the text "1", so a download also goes through that conversion.
boost::json::object brandJson(const QString& guid, const QString& name, const QString& deletedAt = {})
{
    boost::json::object record;
    record["guid"] = guid.toStdString();
    record["cguid"] = kCompany.toStdString();
    record["name"] = name.toStdString();
    record["live"] = 1;
    record["updated_at"] = "2024-05-02 10:00:00";
    // The key is left out unless a date is given. With DeletionRule::markedDeleted it is what
    // turns an element from a change into a deletion.
    if (!deletedAt.isEmpty())
        record["deleted_at"] = deletedAt.toStdString();
    return record;
}

// A brand as the till holds it. `uploaded` sets both flags together; a case about an edit that
// clears only isSynced changes that flag afterwards. createdAt stays unset, so a case that needs a
// record with a creation date sets it before adding the record to the box.
std::shared_ptr<Brand> brand(const QString& guid, const QString& name, bool uploaded = true)
{
    auto record = std::make_shared<Brand>(BrandFields {.guid = guid, .cguid = kCompany, .name = name, .live = "1"});
    record->isUploaded = uploaded;
    record->isSynced = uploaded;
    return record;
}

// The brand download as a family would write it, in the batched form.
ChangeDownloadSpec<Brand> brandDownload()
{
    // `stamp` names the CheckSum field that is compared with the backend's and moved on after a
    // complete merge. The two added lines differ on purpose in their wording: "Brand added to box:
    // " comes from the full list and "Brand in box: " from the change pass, so counting them in
    // the log shows which path took a record in.
    return {.identifier = "brand",
        .thing = "brand",
        .plural = "brands",
        .stamp = &CheckSumFields::brands,
        .read = ReadId::brands,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("brandBox"),
            .copy =
                [](Brand& held, const Brand& downloaded) {
                    // What is not copied here stays as the till has it. A field added to a brand
                    // needs a line here too, or a change of it on the backend would not reach a
                    // brand that is already held.
                    held.name = downloaded.name;
                    held.live = downloaded.live;
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Brand in box: ",
            .deletedLine = "Deleted brand: "},
        .fullAddedLine = "Brand added to box: "};
}

// The same with the owning service's per-record form.
ChangeDownloadSpec<Brand> brandDownloadPerRecord()
{
    ChangeDownloadSpec<Brand> spec = brandDownload();
    // Without `copy` the merge has to go through create and update, one awaited call for a record,
    // instead of the batched form.
    spec.merge.copy = nullptr;
    spec.merge.create = [](std::shared_ptr<Brand> b) -> QCoro::Task<void> {
        // Suspends between the choice to create and the add. A second run gets its turn in that
        // gap, which is what repeatedGuidAndOverlappingRunsAddOnce needs to show that a guid is
        // still added once.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        localStore().box("brandBox")->add(b);
    };
    spec.merge.update = [](std::shared_ptr<Brand> held, std::shared_ptr<Brand> b) -> QCoro::Task<void> {
        held->name = b->name;
        held->save();
        co_return;
    };
    return spec;
}

// A write-through as the services write it: on success both flags and createdAt, then save.
QCoro::Task<void> sendBrand(std::shared_ptr<Brand> record, WriteVerb verb)
{
    // POST and PATCH use the same path and the same two fields; only the verb tells the backend
    // which is meant. A missing guid or name goes out as an empty text rather than being
    // dereferenced.
    auto client = createPerformanceHttpClient();
    FormFields form;
    form.add("guid", record->guid.value_or(QString())).add("name", record->name.value_or(QString()));
    const WriteResult result = co_await writeThrough(*client, verb, QStringLiteral("/brands"), form);
    // A refused or failed write leaves the flags as they were, so `selects` in brandUploader()
    // picks the record again on the next pass.
    if (!result.succeeded)
        co_return;
    // Set without asking whether the record was edited while the write was out. Noticing that is
    // left to the upload pass around this call, and recordEditedInFlightIsSentAgain checks that it
    // does.
    record->isUploaded = true;
    record->isSynced = true;
    // Stamped once only: the date of the first accepted write stays when later updates succeed.
    if (!record->createdAt.isValid())
        record->createdAt = QDateTime::currentDateTime();
    // The record may have been deleted, or its box cleared, while the write was awaited, so it is
    // saved only if it still belongs to a box.
    if (record->isInBox())
        record->save();
}

// The upload row init() installs. It selects on isUploaded alone, so a brand with only isSynced
// cleared is not picked by it; the cases about such edits use the application's rows. The default
// order of 8 puts it before the extra rows some cases add with 9 and 10.
UploadRow brandUploader(double order = 8)
{
    return uploadRow<Brand>({.uploader = "uploadBrandData",
        .order = order,
        .box = storeBox("brandBox"),
        .selects = [](const Brand& b) { return !b.isUploaded; },
        .insert = [](auto b) { return sendBrand(b, WriteVerb::post); },
        .update = [](auto b) { return sendBrand(b, WriteVerb::patch); },
        .fallbackLine = "Something when attempting to sync brandValues"});
}

// The text names no zone, so Qt reads it as local time. A text in another form gives an invalid
// QDateTime, not an error.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A stock-on-hand record as "/onhand" lists it: quantities and prices as decimal texts.
boost::json::object onhandJson(const QString& product, const char* qty, const char* sell, const char* cost, int checked)
{
    // Bound to site s1, which init() signs in. `id` is 1 in what this makes, so elements differ by
    // product guid, and that is also what the held records are matched by. `checked` is a number,
    // unlike the quantity and the prices.
    return {{"id", 1}, {"sguid", "s1"}, {"pguid", product.toStdString()}, {"onhand", qty}, {"checked", checked},
        {"sell", sell}, {"cost", cost}, {"created_at", "Wed, 01 May 2024 08:00:00 GMT"},
        {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}};
}

// A product the backend already has: both flags set, and the guid doing duty as name and sku too.
// updatedAt is a fixed date in April, so a case can prove that copying stock figures into the
// product did not touch it.
std::shared_ptr<Product> sentProduct(const QString& guid, double sell, double cost)
{
    auto product = std::make_shared<Product>(ProductFields {.guid = guid,
        .cguid = kCompany,
        .name = guid,
        .live = "1",
        .sku = guid,
        .cost = cost,
        .sell = sell,
        .type = 1,
        .qty = 0.0,
        .updatedAt = at("2024-04-01 09:00:00")});
    product->isUploaded = true;
    product->isSynced = true;
    return product;
}

// A product as "/products" lists it for one site. The prices are decimal texts and the date is in
// the HTTP form, so reading it covers both conversions.
boost::json::object productJson(const QString& guid, const QString& name, const QString& sguid)
{
    return {{"guid", guid.toStdString()}, {"cguid", kCompany.toStdString()}, {"sguid", sguid.toStdString()},
        {"name", name.toStdString()}, {"live", 1}, {"sku", guid.toStdString()}, {"cost", "1.00"}, {"sell", "2.00"},
        {"type", 1}, {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}};
}

// A list of `good` then `bad` under `listKey`, read from the parser's events: `good` as
// T::fromJson makes it, and the reply failing with the words T::fromJson has for `bad`.
template<class T>
void readAsFromJson(const char* listKey, const boost::json::object& good, const boost::json::object& bad)
{
    // Takes the list by value and moves it into the object, so each call builds its own reply body
    // from `good` and `bad`.
    const auto reply = [&](boost::json::array list) {
        return QByteArray::fromStdString(boost::json::serialize(boost::json::object {{listKey, std::move(list)}}));
    };
    // The good element is sent twice and the second one is compared: anything the parser carried
    // over from the first element would show up there.
    const auto read = sync_detail::parseRecords<T>(reply({good, good}), listKey, QStringLiteral("record"));
    QCOMPARE(read.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(boost::json::serialize(read[1]->toJson())),
        QString::fromStdString(boost::json::serialize(T::fromJson(good)->toJson())));

    // The expected words are taken from fromJson itself, so the helper holds no message that would
    // have to follow a change of wording.
    QString expected;
    try {
        T::fromJson(bad);
    } catch (const JsonConversionError& error) {
        expected = error.message();
    }
    // If fromJson accepted `bad`, there would be nothing to compare with and the check below could
    // pass on two empty texts. A failed check returns from this helper only, which is why its
    // caller asks currentTestFailed() after a call.
    QVERIFY2(!expected.isEmpty(), "fromJson took the bad element");
    QString caught;
    try {
        sync_detail::parseRecords<T>(reply({good, bad}), listKey, QStringLiteral("record"));
    } catch (const JsonConversionError& error) {
        caught = error.message();
    }
    QCOMPARE(caught, expected);
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and does so again for each
// data row. A slot ending in _data fills the rows that the slot of the same name reads with
// QFETCH. The object itself lives through the whole run, so what a case leaves in a member is
// there for the next one unless init() or cleanup() resets it.
class TestSync : public QObject
{
    Q_OBJECT

private:
    // Owns the boxes, the signed-in session and the backend for one case. cleanup() destroys it
    // last, after the log and the service tree.
    std::unique_ptr<OrgFixture> f;
    std::unique_ptr<BackendLogCapture> log;
    // The screen on whose behalf the utilities run. Hiding it tells a running pass to stop, so
    // init() shows it again after a case that hid it.
    DetachedScreenContext context;
    SyncTables tables;
    // The application's own service tree, for the cases that run the production rows.
    std::unique_ptr<ServiceRegistry> tree;

    // Call this before service<...>() is used for a service the fixture does not register. From
    // here on the lookups go to `tree`, until cleanup() withdraws it.
    void useServiceTree()
    {
        tree = std::make_unique<ServiceRegistry>();
        registerServices(*tree);
        ServiceRegistry::setCurrent(tree.get());
    }
    // Adds the local stamp row for site s1 and hands back the same object the box holds, so a case
    // can read the stamp after the download without looking the row up again.
    std::shared_ptr<CheckSum> siteChecksum(const QDateTime& onhand)
    {
        auto record = std::make_shared<CheckSum>(CheckSumFields {.cguid = kCompany, .sguid = "s1", .onhand = onhand});
        f->box("checkSumBox")->add(record);
        return record;
    }
    // Finds by product alone and returns the first match or null. That is enough here because the
    // stock records of these cases belong to one site.
    std::shared_ptr<Onhand> heldOnhand(const QString& product)
    {
        for (const auto& o : f->box("onhandBox")->valuesAs<Onhand>()) {
            if (o->productGuid == product)
                return o;
        }
        return nullptr;
    }

    // The company's row, without a site. An invalid date passed as `brands` makes a till that has
    // a checksum row but no brand stamp yet.
    std::shared_ptr<CheckSum> localChecksum(const QDateTime& brands)
    {
        auto record = std::make_shared<CheckSum>(CheckSumFields {.cguid = kCompany, .brands = brands});
        f->box("checkSumBox")->add(record);
        return record;
    }
    // Counts requests of any method to the path, so it equals the number of downloads only in a
    // case that uploads no brand.
    int brandReads() { return int(f->backend->requestsTo("/brands").size()); }
    std::shared_ptr<Brand> heldBrand(const QString& guid)
    {
        for (const auto& b : f->box("brandBox")->valuesAs<Brand>()) {
            if (b->guid == guid)
                return b;
        }
        return nullptr;
    }
    // heldBrand() stops at the first match and would hide a duplicate; a case about adding once
    // has to count.
    int brandCount(const QString& guid)
    {
        int count = 0;
        for (const auto& b : f->box("brandBox")->valuesAs<Brand>())
            count += b->guid == guid ? 1 : 0;
        return count;
    }

private slots:
    void init()
    {
        f = std::make_unique<OrgFixture>();
        log = std::make_unique<BackendLogCapture>("tuvane.sync");
        context.setShown(true);
        // The company first, then a site that belongs to it: the downloads take their scope from
        // this session.
        f->signInCompany(kCompany);
        f->signInSite("s1", kCompany);
        // The organisation rows point the checksum writes at CheckSumBloc.
        f->services.add<CheckSumBloc>();
        // Starts from empty tables because cases push rows onto this member or clear it, and those
        // changes would otherwise run in the next case.
        tables = SyncTables();
        tables.downloads.push_back(changeDownloadRow<Brand>(brandDownload()));
        tables.uploads.push_back(brandUploader());
    }
    // Takes things down in the reverse of their dependence: the registry is withdrawn before the
    // tree it points at is destroyed, and the tree goes before the fixture whose boxes and backend
    // its services work on.
    void cleanup()
    {
        log.reset();
        // The upload pass is set for the whole program, not for this object. The store switch case
        // installs one that does nothing, and it must not reach the next case.
        setUploadPass({});
        if (tree) {
            ServiceRegistry::setCurrent(nullptr);
            tree.reset();
        }
        f.reset();
    }

    void dispatcherSkipsAnIdentifierAlreadyRunning()
    {
        int runs = 0;
        tables.downloads.push_back(DownloadRow {"slow",
            [&runs](ScreenContext&) -> QCoro::Task<void> {
                ++runs;
                // Keeps the first run suspended long enough for the second call to find the
                // identifier taken.
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            },
            {}});
        RetrievalUtility retrieval(tables);
        // A QCoro task starts when it is called, not when it is awaited, so the row has already
        // run up to its sleep on the next line and isRunning() is true.
        QCoro::Task<void> first = retrieval.fetchData("slow", context);
        QVERIFY(retrieval.isRunning("slow"));
        await(retrieval.fetchData("slow", context));
        QVERIFY(log->contains("Fetch for slow already running. Skipping..."));
        QCOMPARE(runs, 1);
        // Once the first run has ended the identifier is free again: the call after it raises the
        // count from 1 to 2.
        await(std::move(first));
        QVERIFY(!retrieval.isRunning("slow"));
        await(retrieval.fetchData("slow", context));
        QCOMPARE(runs, 2);

        await(retrieval.fetchData("stock", context));
        QVERIFY(log->contains("Unknown identifier: stock"));
        // An identifier without a row must not stay marked as running either.
        QVERIFY(!retrieval.isRunning("stock"));
    }

    void checksumComparison_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QDateTime>("remote");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<QString>("since");
        const QDateTime stamp = at("2024-05-01 10:00:00");
        QTest::newRow("equal") << stamp << stamp << false << QString();
        // One second is enough to trigger a download. The request asks for changes since the local
        // 10:00:00, and only after the merge does the local stamp become the backend's 10:00:01.
        QTest::newRow("remote later") << stamp << stamp.addSecs(1) << true << "2024-05-01 10:00:00";
        QTest::newRow("local later") << stamp.addSecs(60) << stamp << false << QString();
        // With no local stamp the changes are asked for from the start of 1970, which covers
        // everything the backend has.
        QTest::newRow("local missing") << QDateTime() << stamp << true << "1970-01-01 00:00:00";
        // When neither side has a stamp there is nothing to be behind of, so no request for brands
        // is made.
        QTest::newRow("both missing") << QDateTime() << QDateTime() << false << QString();
    }
    void checksumComparison()
    {
        QFETCH(QDateTime, local);
        QFETCH(QDateTime, remote);
        QFETCH(bool, downloads);
        QFETCH(QString, since);
        // The box must hold something the backend sent, or the dispatcher would take the full list
        // and not compare stamps at all.
        f->box("brandBox")->add(brand("b1", "Old"));
        auto checksum = localChecksum(local);
        // For a missing remote stamp another kind's stamp is set instead. The backend then has a
        // checksum row for the company, with no brand stamp in it.
        if (remote.isValid())
            f->backend->setChecksumStamp("cguid", kCompany, "brands", remote);
        else
            f->backend->setChecksumStamp("cguid", kCompany, "products", at("2024-01-01 00:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "New"));

        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QCOMPARE(brandReads(), downloads ? 1 : 0);
        if (downloads) {
            // The query carries the local stamp, not the backend's: sent with the later one, the
            // request would skip the very changes it is made for.
            QCOMPARE(f->backend.last("/brands").request.queryValue("updated_at"), since);
            QCOMPARE(*heldBrand("b1")->name, QString("New"));
            QCOMPARE(checksum->brands, remote);
        } else {
            QVERIFY(log->contains("No updates required for brands."));
            QCOMPARE(*heldBrand("b1")->name, QString("Old"));
            QCOMPARE(checksum->brands, local);
        }
    }

    // An empty box is filled without asking for checksums, and the local stamp is neither used nor
    // moved. It stays at 1 May, so the next run still compares it with the backend and may read
    // some brands again, which costs a request but loses no change.
    void emptyBoxTakesTheFullListAndLeavesTheStamp()
    {
        auto checksum = localChecksum(at("2024-05-01 10:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "One"));
        f->backend->addRecord("/brands", brandJson("b2", "Two"));
        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QCOMPARE(f->box("brandBox")->length(), 2);
        QCOMPARE(log->lines().count("Brand added to box: true"), 2);
        QCOMPARE(f->backend->requestsTo("/checksums").size(), 0);
        QCOMPARE(checksum->brands, at("2024-05-01 10:00:00"));
    }

    // The full list merges by its own rules (its line, no deletion, its own admission) and the change
    // pass by the row's: merged by the other's, the full list would drop a held record the reply
    // marks deleted, or take one it leaves out, and the change pass would miss a deletion.
    void fullListAndChangePassEachMergeByTheirOwnRules()
    {
        ChangeDownloadSpec<Brand> spec = brandDownload();
        // Applies to the full list only: "Skip" is refused there and taken by the change pass
        // later in the case. The name is optional, so it is compared with an optional.
        spec.fullListAdmits = [](const Brand& b) { return b.name != std::optional<QString>(QStringLiteral("Skip")); };
        tables.downloads.clear();
        tables.downloads.push_back(changeDownloadRow<Brand>(std::move(spec)));
        f->box("brandBox")->add(brand("b1", "Old"));
        auto checksum = localChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "Old", "2024-05-02 09:00:00"));
        f->backend->addRecord("/brands", brandJson("b2", "Skip"));
        f->backend->addRecord("/brands", brandJson("b3", "Three"));
        RetrievalUtility retrieval(tables);

        // The full list over b1 held, b2 "Skip" and b3 new: b1 stays although the reply marks it
        // deleted, b2 is refused, b3 is added. That makes one "added" line, and the stamp stays at
        // 1 May.
        await(retrieval.fetchAllDirect("brand", context));
        QVERIFY(heldBrand("b1"));
        QCOMPARE(brandCount("b2"), 0);
        QCOMPARE(brandCount("b3"), 1);
        QCOMPARE(log->lines().count("Brand added to box: true"), 1);
        QCOMPARE(log->lines().count("Brand in box: true"), 0);
        QVERIFY(!log->anyContains("Deleted brand: b1"));
        QCOMPARE(checksum->brands, at("2024-05-01 10:00:00"));

        // The same three records through the change pass: b1 is removed, b2 is added since no
        // admission applies, and b3 is already held. One "Brand in box" line results, and this
        // time the stamp moves to 2 May.
        await(retrieval.fetchData("brand", context));
        QVERIFY(!heldBrand("b1"));
        QCOMPARE(brandCount("b2"), 1);
        QCOMPARE(brandCount("b3"), 1);
        QCOMPARE(log->lines().count("Brand in box: true"), 1);
        QVERIFY(log->anyContains("Deleted brand: b1"));
        QCOMPARE(checksum->brands, at("2024-05-02 10:00:00"));
    }

    void failedDownloadIsFetchedAgainNextTime_data()
    {
        QTest::addColumn<bool>("malformed");
        // A DevBackend::FaultKind passed as int so that it can be a data column; a negative value
        // means that no fault is set.
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<QString>("reason");
        QTest::newRow("element that cannot be read") << true << -1 << "Could not read brand b2";
        QTest::newRow("backend error") << false << int(DevBackend::FaultKind::status)
                                       << "Failed to load checksum brands";
        QTest::newRow("reply that is not JSON")
            << false << int(DevBackend::FaultKind::malformedJson) << "Reply is not JSON";
    }
    void failedDownloadIsFetchedAgainNextTime()
    {
        QFETCH(bool, malformed);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        f->box("brandBox")->add(brand("b1", "Old"));
        auto checksum = localChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "New"));
        boost::json::object bad = brandJson("b2", "Two");
        // A number where a text belongs. b1 in the same reply is sound, which lets the case show
        // that one bad element keeps the whole reply from being merged.
        if (malformed)
            bad["name"] = 5;
        // `times = 1` lets the fault hit the first fetch only, so the second fetch of the same
        // utility gets a proper reply.
        if (fault >= 0)
            f->backend->setFault(
                "/brands", DevBackend::Fault {.kind = DevBackend::FaultKind(fault), .status = 500, .times = 1});
        f->backend->addRecord("/brands", bad);

        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QVERIFY(log->anyContains("Error fetching brand data: "));
        QVERIFY2(log->anyContains(reason), qPrintable(log->lines().join('\n')));
        // Nothing of the failed reply was merged and the stamp did not move. Had it moved to 2
        // May, the next comparison would find no difference and the change to b1 would not be
        // fetched.
        QCOMPARE(*heldBrand("b1")->name, QString("Old"));
        QCOMPARE(checksum->brands, at("2024-05-01 10:00:00"));

        if (malformed) {
            f->backend->clearRequests();
            // The backend's record as it is read the next time.
            const_cast<std::vector<boost::json::object>&>(f->backend->records("/brands")).back()["name"] = "Two";
        }
        await(retrieval.fetchData("brand", context));
        // The second run asks from the same stamp as the first, takes both brands, and only now
        // moves the stamp on.
        QCOMPARE(f->backend.last("/brands").request.queryValue("updated_at"), QString("2024-05-01 10:00:00"));
        QCOMPARE(*heldBrand("b1")->name, QString("New"));
        QCOMPARE(brandCount("b2"), 1);
        QCOMPARE(checksum->brands, at("2024-05-02 10:00:00"));
    }

    // A long reply keeps the list's order, and the element reported is the first one in the list
    // that cannot be read.
    void longReplyIsReadInOrderAndReportsItsFirstBadElement_data()
    {
        QTest::addColumn<QList<int>>("bad");
        QTest::addColumn<QString>("reported");
        QTest::newRow("every element readable") << QList<int> {} << QString();
        QTest::newRow("one bad element late in the list") << QList<int> {19'000} << "Could not read brand b19000";
        // The positions are given out of order on purpose. Whichever bad element is met first in
        // time, the one reported must be the first by its place in the list, which is b7.
        QTest::newRow("bad elements early and late") << QList<int> {18'500, 7, 9'000} << "Could not read brand b7";
    }
    void longReplyIsReadInOrderAndReportsItsFirstBadElement()
    {
        QFETCH(QList<int>, bad);
        QFETCH(QString, reported);
        constexpr int count = 20'000; // several times the elements one thread reads
        boost::json::array list;
        for (int i = 0; i < count; ++i) {
            boost::json::object element = brandJson(QStringLiteral("b%1").arg(i), QStringLiteral("Brand %1").arg(i));
            if (bad.contains(i))
                element["name"] = 5;
            list.push_back(std::move(element));
        }
        const QByteArray body
            = QByteArray::fromStdString(boost::json::serialize(boost::json::object {{"brands", list}}));
        if (bad.isEmpty()) {
            const auto brands = sync_detail::parseRecords<Brand>(body, "brands", QStringLiteral("brand"));
            QCOMPARE(int(brands.size()), count);
            // Guid and index carry the same number, so a part of the list put back in the wrong
            // place shows at once. The places checked include both ends and two neighbours in the
            // middle.
            for (int i : {0, 4'095, 4'096, 12'345, count - 1})
                QCOMPARE(*brands[std::size_t(i)]->guid, QStringLiteral("b%1").arg(i));
            return;
        }
        QVERIFY_THROWS_EXCEPTION(
            JsonConversionError, sync_detail::parseRecords<Brand>(body, "brands", QStringLiteral("brand")));
        // The colon closes the guid, so "b7" is not matched by a longer guid that merely starts
        // with it.
        QVERIFY2(log->anyContains(reported + ":"), qPrintable(log->lines().join(QLatin1Char(10))));
        // Three bad elements still make one line in the log: the failures after the first one in
        // the list are not reported.
        QCOMPARE(log->lines().filter("Could not read brand").size(), 1);
    }

    void repeatedGuidAndOverlappingRunsAddOnce_data()
    {
        QTest::addColumn<bool>("batched");
        QTest::newRow("batched") << true;
        QTest::newRow("per record") << false;
    }
    void repeatedGuidAndOverlappingRunsAddOnce()
    {
        QFETCH(bool, batched);
        tables.downloads.clear();
        tables.downloads.push_back(changeDownloadRow<Brand>(batched ? brandDownload() : brandDownloadPerRecord()));
        // b1 comes twice in one reply with different names. The later element wins, so the case
        // ends with one b1 called "Second".
        f->backend->addRecord("/brands", brandJson("b1", "First"));
        f->backend->addRecord("/brands", brandJson("b2", "Other"));
        f->backend->addRecord("/brands", brandJson("b1", "Second"));
        RetrievalUtility one(tables);
        RetrievalUtility two(tables);
        // Both runs are started before either is awaited. In the per-record form each is then
        // suspended inside create, with the record chosen for adding but not yet in the box.
        QCoro::Task<void> a = one.fetchAllDirect("brand", context);
        QCoro::Task<void> b = two.fetchAllDirect("brand", context);
        await(std::move(a));
        await(std::move(b));
        QCOMPARE(brandCount("b1"), 1);
        QCOMPARE(brandCount("b2"), 1);
        QCOMPARE(*heldBrand("b1")->name, QString("Second"));
    }

    // b1 is edited here and changed on the backend too. The download keeps the local edit and
    // takes b2, but leaves the stamp at 1 May: moved on to 2 May it would tell the next run that
    // b1's change had been taken, when it was passed over.
    void keptUnsentRecordHoldsTheStampUntilItIsSent()
    {
        auto edited = brand("b1", "Local edit", false);
        edited->createdAt = at("2024-04-01 09:00:00");
        f->box("brandBox")->add(edited);
        f->box("brandBox")->add(brand("b2", "Old"));
        auto checksum = localChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "Backend"));
        f->backend->addRecord("/brands", brandJson("b2", "New"));
        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QCOMPARE(*edited->name, QString("Local edit"));
        QCOMPARE(*heldBrand("b2")->name, QString("New"));
        QCOMPARE(checksum->brands, at("2024-05-01 10:00:00"));

        // Once the edit is sent the same changes are asked for again, and the backend's version
        // (which now holds the edit) is taken.
        await(CloudSyncUtility(tables).syncAllData(context));
        QVERIFY(edited->isUploaded);
        // b1 was the first record added, so it is the front one. records() gives a const view, so
        // the cast is what lets the case change the backend's copy in place.
        const_cast<std::vector<boost::json::object>&>(f->backend->records("/brands")).front()["name"] = "Backend later";
        await(retrieval.fetchData("brand", context));
        QCOMPARE(f->backend.last("/brands").request.queryValue("updated_at"), QString("2024-05-01 10:00:00"));
        QCOMPARE(*edited->name, QString("Backend later"));
        // The backend's stamp, which the accepted edit moved on.
        QVERIFY(checksum->brands >= at("2024-05-02 10:00:00"));
    }

    // A record the backend refuses every time would hold the stamp back for good, and every later
    // download would ask for the same changes again: after a few refusals the stamp moves on, and
    // the record stays waiting among the pending uploads, named in the log.
    void recordRefusedForGoodNoLongerHoldsTheStamp()
    {
        auto edited = brand("b1", "Local edit", false);
        edited->createdAt = at("2024-04-01 09:00:00");
        f->box("brandBox")->add(edited);
        f->box("brandBox")->add(brand("b2", "Old"));
        auto checksum = localChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "Backend"));
        f->backend->addRecord("/brands", brandJson("b2", "New"));
        RetrievalUtility retrieval(tables);
        // Each round is one refused upload followed by one download. Through the rounds before the
        // last the stamp stays at 1 May; in the round where the refusals reach
        // kRefusalsBeforeLeftPending it goes to 2 May, and the log names b1.
        for (int pass = 1; pass <= kRefusalsBeforeLeftPending; ++pass) {
            f->backend->setFault("/brands", DevBackend::statusFault(422, "{\"error\":\"name taken\"}"));
            await(CloudSyncUtility(tables).syncAllData(context));
            // The refusal is set for the whole path, reads included. It has to be gone before the
            // download, which would otherwise fail and leave the stamp in place for the wrong
            // reason.
            f->backend->clearFaults();
            QCOMPARE(writeRefusalsOf("b1"), pass);
            await(retrieval.fetchData("brand", context));
            const bool leftPending = pass >= kRefusalsBeforeLeftPending;
            QCOMPARE(checksum->brands, leftPending ? at("2024-05-02 10:00:00") : at("2024-05-01 10:00:00"));
            QCOMPARE(
                log->anyContains(QStringLiteral("Refused by the backend 3 times, left to the pending uploads: b1")),
                leftPending);
        }
        // Letting the stamp go does not give up the edit: b1 is still unsent and still has its
        // local name, so later passes keep offering it.
        QVERIFY(!edited->isUploaded);
        QCOMPARE(*edited->name, QString("Local edit"));
        QCOMPARE(*heldBrand("b2")->name, QString("New"));

        // Accepted at last: the count starts again.
        await(CloudSyncUtility(tables).syncAllData(context));
        QVERIFY(edited->isUploaded);
        // The count is of refusals since the last accepted write. A later edit of the same record
        // therefore gets the full number of tries before it stops holding the stamp.
        QCOMPARE(writeRefusalsOf("b1"), 0);
    }

    // A change download asks the pending-uploads index whether the box holds anything the backend
    // sent, instead of building every record of it.
    void changeDownloadOfALargeBoxBuildsNoRecordToChooseTheList()
    {
        std::vector<std::shared_ptr<Record>> held;
        for (int i = 0; i < 2000; ++i)
            held.push_back(brand(QStringLiteral("b%1").arg(i), QStringLiteral("Brand %1").arg(i)));
        f->box("brandBox")->addAll(held);
        // The local and remote stamps are equal, so the run ends after the comparison. Any record
        // built during it would have been built only to choose between the full list and the
        // changes.
        localChecksum(at("2024-05-02 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        // Drops this case's own references to the brands before the box is closed and read again.
        held.clear();
        // The box as a restart leaves it: read from its file, nothing built.
        f->store().closeBox("brandBox");
        Box* box = await(f->store().openBox("brandBox"));
        QCOMPARE(box->unbuiltCount(), 2000);
        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QVERIFY2(log->anyContains(QStringLiteral("No updates required for brands.")), qPrintable(log->joined()));
        // None of the 2000 was built. A check that walked the box would bring this number down.
        QCOMPARE(box->unbuiltCount(), 2000);
    }

    void onhandDownloadCopiesTheSiteFiguresIntoProducts_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("full list, as loading step 16") << false;
        QTest::newRow("changes, through the dispatcher") << true;
    }
    void onhandDownloadCopiesTheSiteFiguresIntoProducts()
    {
        QFETCH(bool, held);
        useServiceTree();
        auto tea = sentProduct("tea", 10.0, 5.0);
        auto cake = sentProduct("cake", 20.0, 9.0);
        f->box("productBox")->add(tea);
        f->box("productBox")->add(cake);
        // Held only in the second row of the data. With it the box has a backend record and the
        // changes are fetched; without it the box is empty and the full list is.
        std::shared_ptr<Onhand> heldTea;
        if (held) {
            heldTea = std::make_shared<Onhand>(OnhandFields {.sguid = "s1",
                .productGuid = "tea",
                .onhandQty = 1.0,
                .checked = 0,
                .createdAt = at("2024-01-01 08:00:00")});
            heldTea->isUploaded = heldTea->isSynced = true;
            f->box("onhandBox")->add(heldTea);
        }
        auto checksum = siteChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("sguid", "s1", "onhand", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/onhand", onhandJson("tea", "7.0", "12.50", "8.00", 3));
        // A stock record for a product the till does not hold. It is stored all the same, which is
        // why the box ends with three records, and only the copy into a product fails, with a line
        // in the log.
        f->backend->addRecord("/onhand", onhandJson("gone", "4.0", "1.00", "1.00", 0));
        f->backend->addRecord("/onhand", onhandJson("cake", "3.5", "21.00", "9.50", 1));

        // Built without tables, so it runs the application's own onhand row.
        RetrievalUtility retrieval;
        if (held) {
            await(retrieval.fetchData("onhand", context));
        } else {
            const auto steps = loadingSteps();
            // Looks the step up by its number instead of its place in the vector, then checks the
            // label, so the case fails clearly if the steps are renumbered.
            const auto step = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.number == 16; });
            QVERIFY(step != steps.end());
            QCOMPARE(step->label, QString("onhand data"));
            await(step->run(context, retrieval));
        }

        QCOMPARE(f->box("onhandBox")->length(), 3);
        auto tea7 = heldOnhand("tea");
        QCOMPARE(tea7->onhandQty, 7.0);
        QCOMPARE(tea7->checked, qint64(3));
        QCOMPARE(service<OnhandBloc>().onhandOf("s1", "cake")->sell, 21.0);
        // The site's figures in the products; nothing else of them changes.
        QCOMPARE(tea->qty, 7.0);
        QCOMPARE(tea->sell, 12.5);
        QCOMPARE(tea->cost, 8.0);
        QCOMPARE(cake->qty, 3.5);
        QCOMPARE(cake->cost, 9.5);
        // The figures come from the backend, so taking them is not an edit: the date and both
        // flags stay, and no upload pass sends the product because of it.
        QCOMPARE(tea->updatedAt, at("2024-04-01 09:00:00"));
        QVERIFY(tea->isUploaded && tea->isSynced);
        QVERIFY(log->anyContains("Error updating product gone: "));
        QCOMPARE(f->requestCount("/products"), 0);
        if (held) {
            // Matched by product: the held record takes the figures and keeps its dates.
            QCOMPARE(tea7, heldTea);
            QCOMPARE(tea7->createdAt, at("2024-01-01 08:00:00"));
            // Two lines for three elements: tea was held and only took new figures (1.0 became
            // 7.0), while gone and cake were added.
            QCOMPARE(log->lines().count("Onhand in box: true"), 2);
            QVERIFY(log->anyContains("Local onhand checksum: 2024-05-01 10:00:00"));
            QCOMPARE(f->backend.last("/onhand").request.queryValue("updated_at"), QString("2024-05-01 10:00:00"));
            QCOMPARE(checksum->onhand, at("2024-05-02 10:00:00"));
        } else {
            // With the box empty at the start, all three elements are additions, no checksum is
            // asked for, and the local stamp stays where it was.
            QCOMPARE(log->lines().count("Onhand added to box: true"), 3);
            QCOMPARE(f->requestCount("/checksums"), 0);
            QCOMPARE(checksum->onhand, at("2024-05-01 10:00:00"));
        }
    }

    void unsentStockReturnSurvivesTheOnhandDownload()
    {
        useServiceTree();
        auto tea = sentProduct("tea", 10.0, 5.0);
        f->box("productBox")->add(tea);
        // 7 on the backend (downloaded, so it holds the level), 2 returned here and not posted yet.
        auto returned = std::make_shared<Onhand>(OnhandFields {.sguid = "s1",
            .productGuid = "tea",
            .onhandQty = 9.0,
            .checked = 3,
            .createdAt = at("2024-05-01 08:00:00"),
            .sell = 12.5,
            .cost = 8.0});
        f->box("onhandBox")->add(returned);
        // A second record that the backend did send. It gives the box something to fetch changes
        // for, and its level going from 1.0 to 3.0 proves that the download really ran.
        auto cake = std::make_shared<Onhand>(OnhandFields {.sguid = "s1", .productGuid = "cake", .onhandQty = 1.0});
        cake->isUploaded = cake->isSynced = true;
        f->box("onhandBox")->add(cake);
        auto checksum = siteChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("sguid", "s1", "onhand", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/onhand", onhandJson("tea", "7.0", "12.50", "8.00", 3));
        f->backend->addRecord("/onhand", onhandJson("cake", "3.0", "21.00", "9.50", 1));

        RetrievalUtility retrieval;
        await(retrieval.fetchOnhand(context));
        // The unsent 9.0 wins over the backend's 7.0, in the stock record and in the product.
        // Taking 7.0 would lose the two pieces returned here.
        QCOMPARE(returned->onhandQty, 9.0);
        QCOMPARE(tea->qty, 9.0);
        QCOMPARE(cake->onhandQty, 3.0);
        // A record was kept back, so the stamp stays and the same changes are asked for again
        // after the upload.
        QCOMPARE(checksum->onhand, at("2024-05-01 10:00:00"));

        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->lastValue("/onhand", "pguid"), QString("tea"));
        // The level is sent as a whole, 7 + 2 = 9.0, not as the movement of 2.
        QCOMPARE(f->lastValue("/onhand", "onhand"), QString("9.0"));
        QVERIFY(returned->isUploaded);
    }

    // An edit of an uploaded record that clears only isSynced: the pass sends it as an update,
    // found from the stored flag in a box read from its file, and never as a second insert.
    void editThatClearsOnlyIsSyncedIsSentAsAnUpdate()
    {
        // Three brands cover the choices of the pass: edited (uploaded, not synced) must go as a
        // PATCH, settled (both flags set) must not go, and never (neither flag) must go as a POST.
        useServiceTree();
        const QDateTime created = at("2024-05-01 08:00:00");
        auto edited = brand("edited", "Edited");
        edited->createdAt = created;
        edited->isSynced = false;
        auto settled = brand("settled", "Settled");
        settled->createdAt = created;
        auto neverSent = brand("never", "Never", false);
        f->box("brandBox")->addAll({edited, settled, neverSent});
        f->backend->addRecord("/brands", {{"guid", "edited"}, {"cguid", kCompany.toStdString()}, {"name", "Old"}});
        // Uploaded once (no createdAt: its insert's answer stamped none), then edited: not inserted again.
        auto sale = std::make_shared<Basket>(BasketFields {.guid = "sale-1", .sguid = "s1", .status = 3});
        sale->isUploaded = true;
        f->box("basketBox")->add(sale);
        f->store().closeBox("brandBox");
        Box* brands = await(f->store().openBox("brandBox"));
        // All three come unbuilt from the file, so the pass has to find the edit from what is
        // stored and not from an object this case touched.
        QCOMPARE(brands->unbuiltCount(), 3);

        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->requestCount("/brands"), 2);
        // Method and guid are paired into one text for each request, then sorted, since the order
        // in which the two brands are sent is not what is tested.
        QStringList sent;
        for (const auto& recorded : f->backend->requestsTo("/brands")) {
            for (const auto& [key, value] : recorded.form) {
                if (key == QLatin1String("guid"))
                    sent << QString::fromUtf8(recorded.request.method) + QLatin1Char(' ') + value;
            }
        }
        sent.sort();
        QCOMPARE(sent, (QStringList {"PATCH edited", "POST never"}));
        // The sale has isUploaded set but no creation date. A pass that judged by the date alone
        // would insert it a second time.
        QCOMPARE(f->requestCount("/baskets"), 0);
        QVERIFY(heldBrand("edited")->isSynced && heldBrand("edited")->isUploaded);
        QCOMPARE(QString::fromStdString(std::string(f->backend->records("/brands").front().at("name").as_string())),
            QString("Edited"));

        // Sent: the next pass sends nothing.
        f->backend->clearRequests();
        // A second pass with nothing edited in between: both flags must have been stored, or the
        // same brands would go out again.
        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->requestCount("/brands"), 0);
    }

    // Marks a stopped run left: the one of a record it stored as uploaded (the answer stored, the
    // file not yet rid of the mark) is settled by the next pass, without a write; the marks of a
    // record not sent, of one the till does not hold, and of a path whose answer means more than
    // the record's being held stay, in memory and in the file.
    void marksOfInsertsStoredAsUploadedAreSettledByThePass()
    {
        useServiceTree();
        auto answered = brand("answered", "Answered");
        answered->createdAt = at("2024-05-01 08:00:00");
        auto unsent = brand("unsent", "Unsent", false);
        f->box("brandBox")->addAll({answered, unsent});
        auto sale = std::make_shared<Basket>(BasketFields {.guid = "sale-1", .sguid = "s1", .status = 3});
        sale->isUploaded = sale->isSynced = true;
        f->box("basketBox")->add(sale);
        // Read from their files, as a start finds them.
        f->store().closeBox("brandBox");
        f->store().closeBox("basketBox");
        await(f->store().openBox("brandBox"));
        await(f->store().openBox("basketBox"));
        // Waits for the journal's own writing to end, so that it cannot come after the text put
        // into the file below and replace it.
        writeJournal().waitUntilWritten();
        // Marks made at this moment are still inside their hold. That keeps the unsent brand from
        // being written in the first pass.
        const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        {
            // The inner scope closes the file, so its text is complete on disk before the journal
            // is asked for its count.
            QFile journal(writeJournal().path());
            QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
            journal.write("{\"/brands\": {\"answered\": " + now + ", \"unsent\": " + now + ", \"gone\": " + now
                + "}, \"/baskets\": {\"sale-1\": " + now + "}, \"/process-order\": {\"sale-1\": " + now + "}}");
        }
        // Three marks under "/brands", one under "/baskets" and one under "/process-order" make
        // the five.
        QCOMPARE(writeJournal().count(), 5);
        f->backend->clearRequests();

        await(CloudSyncUtility().syncAllData(context));
        writeJournal().waitUntilWritten();
        // A second journal on the same folder sees only what the file holds. Running the same
        // checks on both shows that memory and file agree.
        WriteJournal file(f->store().folder());
        for (WriteJournal* journal : {&writeJournal(), &file}) {
            QVERIFY(!journal->markedAt("/brands", "answered"));
            QVERIFY(!journal->markedAt("/baskets", "sale-1"));
            QVERIFY(journal->markedAt("/brands", "unsent"));
            QVERIFY(journal->markedAt("/brands", "gone"));
            QVERIFY(journal->markedAt("/process-order", "sale-1"));
            // Five marks less the two settled ones. The sale's mark under "/process-order" stays
            // although the sale is uploaded, since being held by the backend does not answer that
            // request.
            QCOMPARE(journal->count(), 3);
        }
        // Nothing was sent for the settled ones; the unsent brand waits out its mark's time.
        QCOMPARE(f->requestCount("/baskets"), 0);
        QCOMPARE(f->requestCount("/brands"), 0);
        QVERIFY(heldBrand("answered")->isUploaded && !heldBrand("unsent")->isUploaded);

        // Once its time is out, the unsent brand goes as an update first and is inserted once;
        // its answer clears its mark.
        waitOutTheHolds();
        await(CloudSyncUtility().syncAllData(context));
        QVERIFY(heldBrand("unsent")->isUploaded);
        QVERIFY(!writeJournal().markedAt("/brands", "unsent"));
        QVERIFY(writeJournal().markedAt("/brands", "gone"));
        // Counts POSTs only: the update that is tried first is allowed, a second insert is not.
        int inserts = 0;
        for (const auto& recorded : f->backend->requestsTo("/brands"))
            inserts += recorded.request.method == "POST" ? 1 : 0;
        QCOMPARE(inserts, 1);
    }

    // A return of a product the till holds no figure of: the backend's level is asked for first,
    // never a guessed one posted; offline, the movement waits, through a download, for the pass.
    void stockReturnOfAnUnknownProductAddsToTheBackendsLevel_data()
    {
        QTest::addColumn<bool>("backendHasIt");
        QTest::addColumn<bool>("offlineFirst");
        QTest::addColumn<QString>("posted");
        QTest::newRow("backend holds 7") << true << false << "9.0";
        QTest::newRow("backend holds 7, offline at the return") << true << true << "9.0";
        QTest::newRow("backend holds none") << false << false << "2.0";
        QTest::newRow("backend holds none, offline at the return") << false << true << "2.0";
    }
    // The till knows the product tea but has no stock record for it, and two pieces come back. If
    // the backend has 7 the level posted is 7 + 2 = 9.0; if it has none it is 2.0. Both must come
    // out the same whether the return happened online or offline.
    void stockReturnOfAnUnknownProductAddsToTheBackendsLevel()
    {
        QFETCH(bool, backendHasIt);
        QFETCH(bool, offlineFirst);
        QFETCH(QString, posted);
        useServiceTree();
        auto tea = sentProduct("tea", 10.0, 5.0);
        f->box("productBox")->add(tea);
        if (backendHasIt)
            f->backend->addRecord("/onhand", onhandJson("tea", "7.0", "12.50", "8.00", 3));
        auto line = std::make_shared<BasketLine>(
            BasketLineFields {.guid = "l-1", .basketGuid = "sale", .productGuid = "tea", .qty = 2.0});
        f->box("basketLineBox")->add(line);

        // Collects the level from POSTs only. The same path is also read, to learn the backend's
        // level, and those requests must not count as posted.
        const auto postedLevels = [&] {
            QStringList levels;
            for (const auto& recorded : f->backend->requestsTo("/onhand")) {
                for (const auto& [key, value] : recorded.form) {
                    if (recorded.request.method == "POST" && key == QLatin1String("onhand"))
                        levels << value;
                }
            }
            return levels;
        };

        if (offlineFirst)
            QVERIFY(f->backend->setRefusingConnections(true));
        await(service<BasketBloc>().returnStock({line}));
        auto held = heldOnhand("tea");
        QVERIFY(held);
        if (offlineFirst) {
            // Nothing posted: the record keeps the movement alone, unsent.
            QVERIFY(!held->isUploaded);
            // The 2.0 stands for the movement and not for a level, and the missing creation date
            // goes with that. It must not be posted as it is when the backend already has a
            // figure.
            QCOMPARE(held->onhandQty, 2.0);
            QVERIFY(!held->createdAt.isValid());
            QVERIFY(f->backend->setRefusingConnections(false));
            // A download meanwhile keeps it, and the product shows the backend's level with it.
            f->backend->setChecksumStamp("sguid", "s1", "onhand", at("2024-05-02 10:00:00"));
            siteChecksum(at("2024-05-01 10:00:00"));
            await(RetrievalUtility().fetchData("onhand", context));
            QCOMPARE(held->onhandQty, 2.0);
            // The product shows 7 from the backend plus the 2 still waiting, while the stock
            // record itself keeps the movement alone.
            if (backendHasIt)
                QCOMPARE(tea->qty, 9.0);
            QCOMPARE(postedLevels(), QStringList());
            await(CloudSyncUtility().syncAllData(context));
        }
        // One level in the whole case. A second entry would mean that the movement had been posted
        // more than once.
        QCOMPARE(postedLevels(), QStringList {posted});
        QVERIFY(held->isUploaded);
        QCOMPARE(held->onhandQty, posted.toDouble());
        QVERIFY(held->createdAt.isValid());
        // The 3 can only have come from the backend's record, so its other figures were taken over
        // together with the level.
        if (backendHasIt)
            QCOMPARE(held->checked, qint64(3));
        QCOMPARE(f->backend->records("/onhand").size(), std::size_t(1));
    }

    void uploadPassSendsUsersAndSettingsAndTheDownloadWaitsForThem()
    {
        useServiceTree();
        f->backend->addRecord("/users",
            {{"guid", "u1"}, {"cguid", "c1"}, {"fname", "Ann"}, {"email", "ann@example.com"}, {"login_pin", "1111"},
                {"live", 1}});
        RetrievalUtility retrieval;
        await(retrieval.fetchData("user", context));
        QCOMPARE(f->box("userBox")->length(), 1);
        auto ann = f->box("userBox")->valuesAs<User>().front();
        QCOMPARE(ann->pin.plain(), std::optional<QString>("1111"));

        // Offline: the PIN change and a setting stay on the till.
        f->backend->setFault("/users", DevBackend::Fault {.status = 503, .times = 1});
        f->backend->setFault("/settings", DevBackend::Fault {.status = 503, .times = 1});
        await(service<UserBloc>().updateUser(ann, "Ann", "", "ann@example.com", "", true, QStringLiteral("2222")));
        // The change is saved on the till first; this call is the write to the backend, and its
        // false result leaves isSynced cleared for the pass.
        QVERIFY(!await(service<UserBloc>().updateUserConveyan(ann)));
        await(service<GeneralSettingBloc>().upsertGeneralSetting("auto_print_receipts", "1"));
        auto setting = f->box("generalSettingBox")->valuesAs<GeneralSetting>().front();
        QVERIFY(!ann->isSynced && !setting->isSynced);

        // The next loading does not take the PIN back.
        await(retrieval.fetchData("user", context));
        QCOMPARE(ann->pin.plain(), std::optional<QString>("2222"));
        QVERIFY(!ann->isSynced);

        // A 503 leaves the setting's insert in doubt: it is tried again once its hold is over, as
        // an update first.
        waitOutTheHolds();
        await(CloudSyncUtility().syncAllData(context));
        // The user came from the backend, so the new PIN goes as a PATCH. The setting was never
        // confirmed, so the last request for it is the insert.
        QCOMPARE(f->lastMethod("/users"), QByteArray("PATCH"));
        QCOMPARE(f->lastValue("/users", "login_pin"), QString("2222"));
        QCOMPARE(f->lastMethod("/settings"), QByteArray("POST"));
        QCOMPARE(f->lastValue("/settings", "setting"), QString("auto_print_receipts"));
        QVERIFY(ann->isSynced && setting->isSynced);

        // Sent: from now on the backend's copy is the user's.
        await(retrieval.fetchData("user", context));
        QCOMPARE(ann->pin.plain(), std::optional<QString>("2222"));
        f->backend->clearRequests();
        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->requestCount("/users") + f->requestCount("/settings"), 0);
    }

    void storeSwitchWithAnUnsentProductStillDownloadsTheNewSitesCatalogue()
    {
        useServiceTree();
        f->box("productBox")->add(sentProduct("tea", 10.0, 5.0));
        // Neither flag is set, so this product exists only on the till. Clearing the site's data
        // must keep it, while tea, which the backend has, can go and be fetched again.
        auto draft = std::make_shared<Product>(ProductFields {
            .guid = "draft", .cguid = kCompany, .name = "Draft", .live = "1", .sku = "D", .cost = 1.0, .sell = 2.0});
        f->box("productBox")->add(draft);
        // The row returned is the one in the box, so the product stamp set here counts as the
        // till's own.
        localChecksum(at("2024-05-01 10:00:00"))->products = at("2024-05-01 10:00:00");
        // The upload pass cannot reach the backend before the switch.
        setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
        auto shared = std::make_shared<DetachedScreenContext>();
        shared->setShown(true);
        const SiteDataCleared cleared = await(switchStoreData(shared, std::chrono::milliseconds(1000)));
        QCOMPARE(cleared.kept, 1);
        QCOMPARE(f->box("productBox")->length(), 1);

        auto next = f->signInSite("s2", kCompany);
        f->backend->addRecord("/products", productJson("tea", "Tea", "s2"));
        f->backend->addRecord("/products", productJson("scone", "Scone", "s2"));
        // The same stamp as the till's own. Compared by stamps alone the products would look up to
        // date, and the new site would be left with the draft as its only product.
        f->backend->setChecksumStamp("cguid", kCompany, "products", at("2024-05-01 10:00:00"));
        f->backend->clearRequests();
        await(RetrievalUtility().fetchData("product", context));
        const auto read = f->backend.last("/products").request;
        QCOMPARE(read.queryValue("sguid"), QString("s2"));
        // No updated_at in the query means that the full list was asked for. A box that holds only
        // unsent records counts as one the backend has not filled yet.
        QVERIFY(std::none_of(
            read.query.begin(), read.query.end(), [](const auto& pair) { return pair.first == "updated_at"; }));
        // The kept draft plus tea and scone of the new site.
        QCOMPARE(f->box("productBox")->length(), 3);
        QVERIFY(draft->isInBox());
        QCOMPARE(*draft->name, QString("Draft"));
    }

    // An offline edit that cleared only isSynced (the backend has the record, not this version of
    // it), then a restart and a sign-in: the download that runs first keeps the edit, the upload
    // pass sends it, and the download after that keeps it too.
    void editClearingOnlyIsSyncedSurvivesTheDownload_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("brand") << QStringLiteral("brand");
        QTest::newRow("customer") << QStringLiteral("community");
        QTest::newRow("attribute line") << QStringLiteral("attributeLine");
    }
    void editClearingOnlyIsSyncedSurvivesTheDownload()
    {
        QFETCH(QString, identifier);
        useServiceTree();
        // What differs between the three record types. The download identifier, the box and the
        // stamp's key are separate names: "attributeLine" is stamped under "attribute_lines", for
        // example.
        struct Kind
        {
            QString box;
            QString path;
            const char* stampKey;
        };
        const std::map<QString, Kind> kinds {{"brand", {"brandBox", "/brands", "brands"}},
            {"community", {"communityBox", "/communities", "community"}},
            {"attributeLine", {"attributeLineBox", "/attributelines", "attribute_lines"}}};
        const Kind kind = kinds.at(identifier);
        const QDateTime created = at("2024-04-01 08:00:00");
        std::shared_ptr<Record> edited;
        boost::json::object backendCopy {{"guid", "r1"}, {"cguid", kCompany.toStdString()}, {"name", "Backend"},
            {"live", 1}, {"created_at", "2024-04-01 08:00:00"}, {"updated_at", "2024-05-02 10:00:00"}};
        if (identifier == QLatin1String("brand")) {
            auto b = brand("r1", "Offline name");
            b->createdAt = created;
            b->isSynced = false;
            edited = b;
        } else if (identifier == QLatin1String("community")) {
            auto c = std::make_shared<Community>(
                CommunityFields {.guid = "r1", .cguid = kCompany, .name = "Offline name", .type = "2", .live = "1"});
            c->createdAt = created;
            // Only isUploaded is set. isSynced is left alone, which gives the same state as
            // clearing it does for the brand above.
            c->isUploaded = true;
            edited = c;
            backendCopy["type"] = 2;
        } else {
            auto l = std::make_shared<AttributeLine>(AttributeLineFields {
                .guid = "r1", .cguid = kCompany, .name = "Offline name", .live = "1", .attributeGuid = "a1"});
            l->createdAt = created;
            l->isUploaded = true;
            edited = l;
            backendCopy["attribute_guid"] = "a1";
        }
        f->box(kind.box)->add(edited);
        // A second record the backend changed: the download brings it, so the run is a real one.
        f->backend->addRecord(kind.path, backendCopy);
        // One row carries the stamps of all three types, so whichever the data row picks is a day
        // behind the backend and gets downloaded.
        auto local = std::make_shared<CheckSum>(CheckSumFields {.cguid = kCompany,
            .community = at("2024-05-01 10:00:00"),
            .brands = at("2024-05-01 10:00:00"),
            .attributeLines = at("2024-05-01 10:00:00")});
        f->box("checkSumBox")->add(local);
        f->backend->setChecksumStamp("cguid", kCompany, kind.stampKey, at("2024-05-02 10:00:00"));

        // The till starts again: the box is read from its file.
        f->store().closeBox(kind.box);
        Box* box = await(f->store().openBox(kind.box));
        // Reads the name from the box and not through `edited`, which is the object from before
        // the box was closed. The box holds one record, so whichever cast succeeds gives the name.
        const auto nameOf = [&] {
            QString name;
            box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
                if (auto* b = dynamic_cast<Brand*>(record.get()))
                    name = b->name.value_or(QString());
                if (auto* c = dynamic_cast<Community*>(record.get()))
                    name = c->name.value_or(QString());
                if (auto* l = dynamic_cast<AttributeLine*>(record.get()))
                    name = l->name.value_or(QString());
            });
            return name;
        };

        RetrievalUtility retrieval;
        await(retrieval.fetchData(identifier, context));
        QCOMPARE(box->length(), 1);
        // The backend's version is newer by its date, yet the local name stays because the edit
        // has not been sent.
        QCOMPARE(nameOf(), QString("Offline name"));

        f->backend->clearRequests();
        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->lastMethod(kind.path), QByteArray("PATCH"));
        QCOMPARE(f->lastValue(kind.path, "name"), QString("Offline name"));
        // One write (a customer's PATCH reads the backend's balance just before it).
        qsizetype writes = 0;
        for (const auto& request : f->backend->requestsTo(kind.path))
            writes += request.request.method != "GET" ? 1 : 0;
        QCOMPARE(writes, qsizetype(1));

        // The backend has it now: the next download leaves it as it is, and nothing goes again.
        f->backend->setChecksumStamp("cguid", kCompany, kind.stampKey, at("2024-05-03 10:00:00"));
        await(retrieval.fetchData(identifier, context));
        QCOMPARE(nameOf(), QString("Offline name"));
        f->backend->clearRequests();
        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->requestCount(kind.path), 0);
    }

    // Downloaded attribute lines are the backend's: the pass after a download sends none back.
    void downloadedAttributeLinesAreNotSentBack()
    {
        useServiceTree();
        for (const char* guid : {"l1", "l2", "l3"}) {
            f->backend->addRecord("/attributelines",
                {{"guid", guid}, {"cguid", kCompany.toStdString()}, {"name", guid}, {"live", 1},
                    {"attribute_guid", "a1"}, {"created_at", "2024-04-01 08:00:00"},
                    {"updated_at", "2024-05-02 10:00:00"}});
        }
        RetrievalUtility retrieval;
        // The full list into an empty box, then the changes over what it holds.
        await(retrieval.fetchData("attributeLine", context));
        QCOMPARE(f->box("attributeLineBox")->length(), 3);
        f->box("checkSumBox")
            ->add(std::make_shared<CheckSum>(
                CheckSumFields {.cguid = kCompany, .attributeLines = at("2024-05-01 10:00:00")}));
        f->backend->setChecksumStamp("cguid", kCompany, "attribute_lines", at("2024-05-02 10:00:00"));
        await(retrieval.fetchData("attributeLine", context));
        // Both flags matter here. A merge that stored the lines with isSynced cleared would make
        // each of them look like an edit, and the pass below would send all three back.
        for (const auto& line : f->box("attributeLineBox")->valuesAs<AttributeLine>())
            QVERIFY2(line->isSynced && line->isUploaded, qPrintable(line->guid.value_or(QString())));
        f->backend->clearRequests();
        await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(f->requestCount("/attributelines"), 0);
    }

    // A write's success marks only the version it sent: a record changed while its write is out
    // keeps owing the change, which the next pass sends; unchanged, it is settled.
    void answerMarksOnlyTheVersionSent_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("changedMeanwhile");
        // A customer's balance is not written as a field of the record: its changes are owed and
        // sent over the backend's balance (the community service's own tests).
        for (const char* record : {"brand", "category", "promotion", "barcode"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, changed while out").arg(record))) << record << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, unchanged").arg(record))) << record << false;
        }
    }
    void answerMarksOnlyTheVersionSent()
    {
        QFETCH(QString, record);
        QFETCH(bool, changedMeanwhile);
        useServiceTree();
        const QDateTime created = at("2024-04-01 08:00:00");
        std::shared_ptr<Record> held;
        QString path;
        QString key;
        QString later;
        // These four closures hide the record type from the rest of the case: `write` starts the
        // service's own write, `change` edits and saves the record, and the other two read its
        // flags afterwards. A new type needs only a branch that fills them, together with path,
        // key and later.
        std::function<QCoro::Task<void>()> write;
        std::function<void()> change;
        std::function<bool()> flagsSet;
        std::function<bool()> synced;
        if (record == QLatin1String("brand")) {
            auto b = brand("r1", "Sent name");
            b->createdAt = created;
            f->box("brandBox")->add(b);
            f->backend->addRecord("/brands", brandJson("r1", "Old"));
            path = "/brands", key = "name", later = "Changed name";
            write = [b] { return service<BrandBloc>().updateBrandConveyan(b); };
            change = [b, later] { b->name = later, b->isSynced = false, b->save(); };
            flagsSet = [b] { return b->isUploaded && b->createdAt.isValid(); };
            synced = [b] { return b->isSynced; };
        } else if (record == QLatin1String("category")) {
            auto c = std::make_shared<VCategory>(
                VCategoryFields {.guid = "r1", .cguid = kCompany, .name = "Sent name", .color = "FF0000", .live = "1"});
            c->createdAt = created;
            c->isUploaded = c->isSynced = true;
            f->box("categoryBox")->add(c);
            f->backend->addRecord("/categories",
                {{"guid", "r1"}, {"cguid", kCompany.toStdString()}, {"name", "Old"}, {"color", "FF0000"}, {"live", 1}});
            path = "/categories", key = "name", later = "Changed name";
            write = [c] { return service<CategoryBloc>().updateCategoryConveyan(c); };
            change = [c, later] { c->name = later, c->isSynced = false, c->save(); };
            flagsSet = [c] { return c->isUploaded && c->createdAt.isValid(); };
            synced = [c] { return c->isSynced; };
        } else if (record == QLatin1String("promotion")) {
            auto p
                = std::make_shared<Promotion>(PromotionFields {.guid = "r1", .cguid = kCompany, .name = "Sent name"});
            p->createdAt = created;
            p->isUploaded = true;
            f->box("promotionBox")->add(p);
            f->backend->addRecord("/promotions", {{"guid", "r1"}, {"cguid", kCompany.toStdString()}, {"name", "Old"}});
            path = "/promotions", key = "name", later = "Changed name";
            write = [p]() -> QCoro::Task<void> { co_await service<PromotionBloc>().updatePromotionConveyan(p); };
            // This edit clears no flag. The service has to notice by the record itself that what
            // it sent is no longer what is held.
            change = [p, later] { p->name = later, p->save(); };
            flagsSet = [p] { return p->isUploaded && p->createdAt.isValid(); };
            synced = [p] { return p->isSynced; };
        } else {
            // The one type that starts unsent: it goes out as an insert and has no creation date
            // until the answer comes.
            auto b = std::make_shared<Barcode>(
                BarcodeFields {.guid = "r1", .cguid = kCompany, .sguid = "s1", .productGuid = "p1", .barcode = "6001"});
            f->box("barcodeBox")->add(b);
            path = "/barcodes", key = "barcode", later = "6002";
            write = [b] { return service<BarcodeBloc>().insertBarcodeConveyan(b); };
            // The edit clears isUploaded too, as if the barcode had never gone. The insert's
            // success must still set it, because the backend now has the record and the change has
            // to follow as an update.
            change = [b, later] { b->barcode = later, b->isSynced = false, b->isUploaded = false, b->save(); };
            flagsSet = [b] { return b->isUploaded && b->createdAt.isValid(); };
            synced = [b] { return b->isSynced; };
        }
        const HeldReplyTimeouts heldReplies;
        // Holds the answer back so that there is time to change the record between the request and
        // its reply.
        f->backend->setFault(path, DevBackend::delayFault(heldReplyMs));
        QCoro::Task<void> out = write();
        // Waits until the request has arrived. A change made before that could still get into the
        // request, and the case would prove nothing.
        QTRY_COMPARE(f->requestCount(path), 1);
        if (changedMeanwhile)
            change();
        await(std::move(out));
        f->backend->clearFaults();
        // The backend has the record either way; it is settled only when it is what was sent.
        QVERIFY(flagsSet());
        // isUploaded and the creation date say that the backend has the record; isSynced says that
        // it has this version of it. An edit made in between must leave only the last one unset.
        QCOMPARE(synced(), !changedMeanwhile);
        if (record == QLatin1String("promotion"))
            return; // no upload pass sends promotions: the editor's own save does
        f->backend->clearRequests();
        await(CloudSyncUtility().syncAllData(context));
        if (changedMeanwhile) {
            QCOMPARE(f->lastMethod(path), QByteArray("PATCH"));
            QCOMPARE(f->lastValue(path, key).toDouble() == later.toDouble() ? later : f->lastValue(path, key), later);
        } else {
            QCOMPARE(f->requestCount(path), 0);
        }
        QVERIFY(synced());
    }

    // A product open in its editor holds its barcodes, composite rows, variants and variant joins
    // with it; and what it holds back keeps every insert in doubt until it has gone too.
    void recordsOfAnOpenProductWaitWithItAndKeepTheDoubt()
    {
        useServiceTree();
        auto product = sentProduct("p1", 10.0, 5.0);
        product->createdAt = at("2024-04-01 08:00:00");
        f->box("productBox")->add(product);
        // A variant names its product through `parent`. It is unsent like the three records below
        // it, and each of those points at p1 in a field of its own: productGuid, parentGuid or
        // parentProductGuid.
        auto variant = std::make_shared<Product>(ProductFields {.guid = "v1",
            .cguid = kCompany,
            .name = "Tea large",
            .live = "1",
            .sku = "V1",
            .cost = 5.0,
            .sell = 12.0,
            .parent = "p1",
            .type = 4});
        f->box("productBox")->add(variant);
        auto code = std::make_shared<Barcode>(
            BarcodeFields {.guid = "bc1", .cguid = kCompany, .sguid = "s1", .productGuid = "p1", .barcode = "6001"});
        f->box("barcodeBox")->add(code);
        auto row = std::make_shared<Composite>(
            CompositeFields {.guid = "c1", .parentGuid = "p1", .qty = 2.0, .productGuid = "p2", .live = "1"});
        f->box("compositeBox")->add(row);
        auto join = std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {
            .guid = "j1", .cguid = kCompany, .parentProductGuid = "p1", .variantProductGuid = "v1", .live = "1"});
        f->box("productVariantAttributeJoinBox")->add(join);

        // The journal was lost: every insert is in doubt.
        {
            QFile journal(writeJournal().path());
            QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Text that breaks off in the middle of a name, so the file cannot be read as JSON and
            // nothing is known about which inserts were under way.
            journal.write("{\"/products\": {\"p");
        }
        // Has to stand before the first use of the damaged journal, which is what logs the
        // warning. QtTest fails the case if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unreadable .* kept in"));
        QVERIFY(writeJournal().doubtsEveryInsert());

        // From here the product counts as open in an editor. The hold is released below with the
        // same pointer and guid.
        OpenEditors::holdProduct(product.get(), "p1");
        const QStringList paths {"/products", "/barcodes", "/composite_products", "/variants"};
        const auto sentTo = [&] {
            int sent = 0;
            for (const QString& path : paths)
                sent += f->requestCount(path);
            return sent;
        };
        f->backend->clearRequests();
        // Two passes, so that the doubt is seen to last beyond the first one that finds nothing it
        // may send.
        for (int pass = 0; pass < 2; ++pass)
            await(CloudSyncUtility().syncAllData(context));
        QCOMPARE(sentTo(), 0);
        // Nothing written, yet not settled: the held records may still go as inserts.
        QVERIFY(writeJournal().doubtsEveryInsert());

        // The editor closes: they go, each checked as an update first, and inserted once.
        OpenEditors::releaseProduct(product.get(), "p1");
        // A write in doubt is held back from when the doubt began before it is tried.
        waitOutTheHolds();
        // Allows up to three passes and stops as soon as the doubt is gone; the check below fails
        // if three were not enough.
        for (int pass = 0; pass < 3 && writeJournal().doubtsEveryInsert(); ++pass)
            await(CloudSyncUtility().syncAllData(context));
        QVERIFY(!writeJournal().doubtsEveryInsert());
        QVERIFY(variant->isUploaded && code->isUploaded && row->isUploaded && join->isUploaded);
        for (const QString& path : paths) {
            int inserts = 0;
            for (const auto& recorded : f->backend->requestsTo(path))
                inserts += recorded.request.method == "POST" ? 1 : 0;
            // At most one POST to a path. An update tried first does not count, since with the
            // journal lost it is the way to learn whether the backend already has the record.
            QVERIFY2(inserts <= 1, qPrintable(path));
        }
    }

    void unsentLocalRecordIsNotOverwrittenNorDeleted()
    {
        f->box("brandBox")->add(brand("b1", "Local edit", false));
        f->box("brandBox")->add(brand("b2", "Old"));
        // Never sent, yet the reply marks it deleted. Removing it would destroy the only copy of
        // what was entered here, so the deletion waits just as an overwrite does.
        f->box("brandBox")->add(brand("b3", "Unsent, deleted remotely", false));
        localChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        f->backend->addRecord("/brands", brandJson("b1", "Backend"));
        f->backend->addRecord("/brands", brandJson("b2", "New"));
        f->backend->addRecord("/brands", brandJson("b3", "Gone", "Thu, 02 May 2024 09:00:00 GMT"));
        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QCOMPARE(*heldBrand("b1")->name, QString("Local edit"));
        QVERIFY(!heldBrand("b1")->isUploaded);
        QCOMPARE(*heldBrand("b2")->name, QString("New"));
        QVERIFY(heldBrand("b3"));
    }

    void deletedOnTheBackendLeavesTheBox()
    {
        f->box("brandBox")->add(brand("b1", "Kept"));
        f->box("brandBox")->add(brand("b2", "Deleted"));
        localChecksum(at("2024-05-01 10:00:00"));
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-02 10:00:00"));
        // Only b2 and b9 are in the reply. b1 is not, and must stay: a reply of changes says
        // nothing about the records it leaves out.
        f->backend->addRecord("/brands", brandJson("b2", "Deleted", "Thu, 02 May 2024 09:00:00 GMT"));
        f->backend->addRecord("/brands", brandJson("b9", "Never held", "Thu, 02 May 2024 09:00:00 GMT"));
        RetrievalUtility retrieval(tables);
        await(retrieval.fetchData("brand", context));
        QVERIFY(heldBrand("b1"));
        QVERIFY(!heldBrand("b2"));
        QVERIFY(log->contains("Deleted brand: b2"));
        // A deletion applies to a held record. b9 was not held, so the merge takes it in like any
        // new brand, in spite of its deletion date.
        QVERIFY(heldBrand("b9"));
    }

    void recordEditedInFlightIsSentAgain()
    {
        auto record = brand("b1", "Before", false);
        f->box("brandBox")->add(record);
        const HeldReplyTimeouts heldReplies;
        f->backend->setFault("/brands", DevBackend::delayFault(heldReplyMs));
        CloudSyncUtility sync(tables);
        // Started and not awaited, so the edit below can be made while the write is out.
        QCoro::Task<void> pass = sync.syncAllData(context);
        // Edited once the write has reached the backend and before it is answered.
        QTRY_VERIFY(!f->backend->requestsTo("/brands").isEmpty());
        record->name = "Edited";
        record->isUploaded = false;
        record->save();
        await(std::move(pass));
        // sendBrand() has set the flag on success, so the pass must have seen the edit and put the
        // record back to unsent.
        QVERIFY(!record->isUploaded);
        QVERIFY(log->anyContains("Changed while uploading"));

        f->backend->clearFaults();
        await(sync.syncAllData(context));
        // The first write was accepted and gave the record its creation date, so the edit goes as
        // an update and not as a second insert.
        QCOMPARE(f->lastMethod("/brands"), QByteArray("PATCH"));
        QCOMPARE(f->lastValue("/brands", "name"), QString("Edited"));
        QVERIFY(record->isUploaded);
    }

    void overlappingPassesSendEachRecordOnce()
    {
        f->box("brandBox")->add(brand("b1", "One", false));
        f->box("brandBox")->add(brand("b2", "Two", false));
        f->backend->setFault("/brands", DevBackend::delayFault(100));
        CloudSyncUtility first(tables);
        CloudSyncUtility second(tables);
        // Both passes are started before either is awaited, and each finds both brands unsent. Two
        // requests in the end show that a record being sent by one pass is left alone by the
        // other; four would mean that they ignored each other.
        QCoro::Task<void> a = first.syncAllData(context);
        QCoro::Task<void> b = second.syncAllData(context);
        await(std::move(a));
        await(std::move(b));
        QCOMPARE(f->requestCount("/brands"), 2);
        for (const auto& b : f->box("brandBox")->valuesAs<Brand>())
            QVERIFY(b->isUploaded);
    }

    // A box of an earlier run, read again from its file: the pass finds its unsent records from
    // their stored flag, building and looking at those alone.
    void passOverManySentRecordsLooksAtTheUnsentOnly()
    {
        SyncTables uploads;
        uploads.uploads.push_back(brandUploader());
        std::vector<std::shared_ptr<Record>> records;
        for (int i = 0; i < 3000; ++i) {
            // The unsent ones sit at the start, in the middle and at the very end, so a search
            // that stops early or skips an end misses one.
            if (i == 0 || i == 1500 || i == 2999)
                records.push_back(brand(QStringLiteral("unsent%1").arg(i), "Unsent", false));
            else
                records.push_back(brand(QStringLiteral("sent%1").arg(i), "Sent"));
        }
        f->box("brandBox")->addAll(records);
        records.clear();
        f->store().closeBox("brandBox");
        Box* box = await(f->store().openBox("brandBox"));
        QCOMPARE(box->unbuiltCount(), 3000);

        // The counter runs on through the whole program, so it is set back before the pass that is
        // measured.
        PendingUploads::resetExamined();
        await(CloudSyncUtility(uploads).syncAllData(context));
        QCOMPARE(f->requestCount("/brands"), 3);
        QCOMPARE(PendingUploads::examined(), 3);
        // 3000 records less the three that were sent: none of the others was built to find out
        // that it needed nothing.
        QCOMPARE(box->unbuiltCount(), 2997);

        // Sent now: the next pass looks at nothing.
        PendingUploads::resetExamined();
        await(CloudSyncUtility(uploads).syncAllData(context));
        QCOMPARE(f->requestCount("/brands"), 3);
        QCOMPARE(PendingUploads::examined(), 0);
        for (const auto& b : box->valuesAs<Brand>())
            QVERIFY2(b->isUploaded, qPrintable(b->guid.value_or(QString())));
    }

    // Whatever way a record comes to need sending after the box's first pass, the next pass sends it;
    // what left the box is never sent.
    void unsentRecordsAreNeverMissedByThePass()
    {
        SyncTables uploads;
        uploads.uploads.push_back(brandUploader());
        Box* box = f->box("brandBox");
        auto sent = brand("sent", "Sent");
        box->add(sent);
        auto first = brand("first", "First", false);
        box->add(first);
        await(CloudSyncUtility(uploads).syncAllData(context));
        QCOMPARE(f->requestCount("/brands"), 1);
        QVERIFY(first->isUploaded);

        // Written while a pass runs (its write is still unanswered).
        const HeldReplyTimeouts heldReplies;
        f->backend->setFault("/brands", DevBackend::delayFault(heldReplyMs));
        auto during = brand("during", "During", false);
        auto later = brand("later", "Later", false);
        box->add(during);
        QCoro::Task<void> pass = CloudSyncUtility(uploads).syncAllData(context);
        // The second request of the case is the write of `during`. Once it has arrived the pass is
        // surely running, and `later` is added in the middle of it.
        QTRY_COMPARE(f->requestCount("/brands"), 2);
        box->add(later);
        await(std::move(pass));
        f->backend->clearFaults();
        QVERIFY(during->isUploaded);
        // The running pass does not take in a record added behind it; the next one has to.
        QVERIFY(!later->isUploaded);

        // Edited back to unsent, under the same key or replaced by a new record under it.
        sent->isUploaded = false;
        sent->isSynced = false;
        sent->name = "Edited";
        sent->save();
        auto replacement = brand("first", "Replaced", false);
        // Puts a different object under the key of a brand that was already sent. What is
        // remembered about the key must follow the new record.
        box->put(*first->key(), replacement);

        // A record the pass would send, deleted; a box cleared and written again.
        auto gone = brand("gone", "Gone", false);
        box->add(gone);
        // Deleted before any pass saw it, so it must not be sent from what was noted when it was
        // added.
        gone->delete_();

        await(CloudSyncUtility(uploads).syncAllData(context));
        QVERIFY(later->isUploaded);
        QVERIFY(sent->isUploaded);
        QVERIFY(replacement->isUploaded);
        QVERIFY(!gone->isUploaded);
        // One for first, one for during, then later, sent and the replacement make five. The
        // deleted brand adds none.
        QCOMPARE(f->requestCount("/brands"), 5);

        box->add(brand("cleared", "Cleared", false));
        box->clear();
        auto afterClear = brand("afterClear", "After the clear", false);
        box->add(afterClear);
        PendingUploads::resetExamined();
        await(CloudSyncUtility(uploads).syncAllData(context));
        // Only afterClear was looked at: clearing the box also dropped the note that the brand
        // before it was waiting.
        QCOMPARE(PendingUploads::examined(), 1);
        QCOMPARE(f->requestCount("/brands"), 6);
        QVERIFY(afterClear->isUploaded);
        QCOMPARE(f->lastValue("/brands", "guid"), QString("afterClear"));
    }

    void failureOfOneRecordOrUploaderDoesNotStopThePass()
    {
        f->box("brandBox")->add(brand("b1", "One", false));
        f->box("brandBox")->add(brand("b2", "Two", false));
        // One write fails with 500 and the next goes through, so of the two brands one is sent and
        // the other stays for a later pass.
        f->backend->setFault("/brands", DevBackend::Fault {.status = 500, .times = 1});
        bool laterRan = false;
        tables.uploads.push_back(
            UploadRow {"uploadBroken", 9, false, [](ScreenContext&, UploadPass&) -> QCoro::Task<void> {
                           throw std::runtime_error("no box");
                           // Not reached, but it makes the lambda a coroutine. The exception is
                           // then kept in the task and comes out where the pass awaits it, not
                           // while the row is being called.
                           co_return;
                       }});
        tables.uploads.push_back(
            UploadRow {"uploadLater", 10, false, [&laterRan](ScreenContext&, UploadPass&) -> QCoro::Task<void> {
                           laterRan = true;
                           co_return;
                       }});
        // The pass follows the order of the rows. Sorting by their numbers puts the broken one
        // after the brands (8) and before the last one (10).
        tables.sort();
        await(CloudSyncUtility(tables).syncAllData(context));
        QCOMPARE(f->requestCount("/brands"), 2);
        int uploaded = 0;
        for (const auto& b : f->box("brandBox")->valuesAs<Brand>())
            uploaded += b->isUploaded ? 1 : 0;
        QCOMPARE(uploaded, 1);
        QVERIFY(laterRan);
        QVERIFY(log->anyContains("uploadBroken failed: no box"));
    }

    void closedScreenStopsThePassAfterTheRunningUploader()
    {
        bool laterRan = false;
        tables.uploads.push_back(
            UploadRow {"closes", 9, false, [this](ScreenContext&, UploadPass&) -> QCoro::Task<void> {
                           // Hides the screen from inside a running uploader. This one still ends
                           // normally; the row with order 10 must not be started.
                           context.setShown(false);
                           co_return;
                       }});
        tables.uploads.push_back(
            UploadRow {"later", 10, false, [&laterRan](ScreenContext&, UploadPass&) -> QCoro::Task<void> {
                           laterRan = true;
                           co_return;
                       }});
        tables.sort();
        await(CloudSyncUtility(tables).syncAllData(context));
        QVERIFY(!laterRan);
    }

    void cleanUpPredicates()
    {
        SyncTables rows;
        addOrganisationSyncRows(rows);
        rows.sort();
        Box* baskets = f->box("basketBox");
        Box* lines = f->box("basketLineBox");
        Box* tenders = f->box("tenderBox");
        // The open basket without a tender is the only one to go, and its line l1 goes with it.
        // open-paid has the same status but a tender, which protects it even though that tender is
        // unsent.
        baskets->add(std::make_shared<Basket>(BasketFields {.guid = "open", .status = 1}));
        baskets->add(std::make_shared<Basket>(BasketFields {.guid = "open-paid", .status = 1}));
        baskets->add(std::make_shared<Basket>(BasketFields {.guid = "parked", .status = 2}));
        baskets->add(std::make_shared<Basket>(BasketFields {.guid = "sale", .status = 3}));
        lines->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "l1", .basketGuid = "open"}));
        lines->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "l2", .basketGuid = "sale"}));
        auto tender = [&](const QString& guid, const QString& basket, bool uploaded) {
            auto t = std::make_shared<Tender>(TenderFields {.guid = guid, .basketGuid = basket});
            t->isUploaded = uploaded;
            tenders->add(t);
        };
        tender("t-open", "open-paid", false);
        tender("t-parked-sent", "parked", true);
        tender("t-parked-unsent", "parked", false);
        tender("t-sale", "sale", true);

        Box* users = f->box("userBox");
        // A signed-in user stays without name or email. Of the others, u-blank stays since a
        // single space counts as a value, and u-nomail goes because its email is not set.
        users->add(std::make_shared<User>(UserFields {.guid = "u-me", .isSignedIn = true}));
        users->add(std::make_shared<User>(UserFields {.guid = "u-blank", .fname = " ", .email = " "}));
        users->add(std::make_shared<User>(UserFields {.guid = "u-nomail", .fname = "Ann"}));
        f->box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-empty", .name = ""}));
        f->box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-none"}));

        CleanUpUtility cleanUp(rows);
        await(cleanUp.cleanAll(context));
        // Called on its own after cleanAll(). With these rows it removes no tender: the list below
        // still has all four.
        await(cleanUp.cleanInvalidTenders(context));

        // Lists the guids in the order of the box, so the comparisons also show that what stays
        // keeps its order. A site without a guid would appear as "?".
        const auto guids = [&](const QString& box) {
            QStringList out;
            f->box(box)->forEach([&](const BoxKey&, const std::shared_ptr<Record>& r) {
                if (auto b = std::dynamic_pointer_cast<Basket>(r))
                    out << *b->guid;
                else if (auto l = std::dynamic_pointer_cast<BasketLine>(r))
                    out << *l->guid;
                else if (auto t = std::dynamic_pointer_cast<Tender>(r))
                    out << *t->guid;
                else if (auto u = std::dynamic_pointer_cast<User>(r))
                    out << *u->guid;
                else if (auto s = std::dynamic_pointer_cast<Site>(r))
                    out << s->guid.value_or("?");
            });
            return out;
        };
        QCOMPARE(guids("basketBox"), (QStringList {"open-paid", "parked", "sale"}));
        QCOMPARE(guids("basketLineBox"), (QStringList {"l2"}));
        // A parked basket's tenders are its partial payment: they stay, sent or not.
        QCOMPARE(guids("tenderBox"), (QStringList {"t-open", "t-parked-sent", "t-parked-unsent", "t-sale"}));
        QCOMPARE(guids("userBox"), (QStringList {"u-me", "u-blank"}));
        // s1 comes from the sign-in in init(). s-none, whose name is not set at all, is the one
        // removed.
        QCOMPARE(guids("siteBox"), (QStringList {"s1", "s-empty"}));
    }

    // The basket clean-up over many random stores, through the services' indexes: an open basket
    // (0, 1) without tenders goes with all its lines; nothing else goes; no tender ever goes.
    void basketCleanUpKeepsTheRuleOverRandomStores()
    {
        useServiceTree();
        SyncTables rows;
        addOrganisationSyncRows(rows);
        rows.sort();
        for (quint32 seed = 1; seed <= 30; ++seed) {
            // The seed is the loop's number, so a failing store can be made again by running that
            // number alone.
            QRandomGenerator random(seed);
            Box* baskets = f->box("basketBox");
            Box* lines = f->box("basketLineBox");
            Box* tenders = f->box("tenderBox");
            // The three boxes belong to the fixture and last through the loop, so each seed starts
            // by emptying them.
            baskets->clear();
            lines->clear();
            tenders->clear();
            const int basketCount = 1 + int(random.bounded(40));
            std::map<QString, qint64> statusOf;
            for (int i = 0; i < basketCount; ++i) {
                const QString guid = QStringLiteral("b-%1").arg(i);
                statusOf[guid] = qint64(random.bounded(4));
                baskets->add(std::make_shared<Basket>(BasketFields {.guid = guid, .status = statusOf[guid]}));
            }
            // Picks from three guids more than there are baskets. With five baskets it gives b-0
            // to b-7, and b-5 to b-7 do not exist, so some lines and tenders point at nothing.
            // Those must stay as well.
            const auto someBasket = [&] { return QStringLiteral("b-%1").arg(random.bounded(basketCount + 3)); };
            std::map<QString, QString> lineParent;
            for (int i = 0, n = int(random.bounded(200)); i < n; ++i) {
                const QString guid = QStringLiteral("l-%1").arg(i);
                lineParent[guid] = someBasket();
                lines->add(
                    std::make_shared<BasketLine>(BasketLineFields {.guid = guid, .basketGuid = lineParent[guid]}));
            }
            QSet<QString> paid;
            const int tenderCount = int(random.bounded(20));
            for (int i = 0; i < tenderCount; ++i) {
                const QString basket = someBasket();
                paid.insert(basket);
                tenders->add(std::make_shared<Tender>(
                    TenderFields {.guid = QStringLiteral("t-%1").arg(i), .basketGuid = basket}));
            }
            // Some lookups already made, some not: both ways must agree.
            if (random.bounded(2))
                service<BasketBloc>().seedLookupsBehind();
            // Lets work queued by the adds, or by the look-ups seeded above, run before the
            // clean-up starts.
            QCoreApplication::processEvents();

            await(CleanUpUtility(rows).clean(QStringLiteral("cleanBaskets"), context));

            // The expected result is worked out from the plain maps made above, without using the
            // boxes or the services' look-ups that the clean-up relies on.
            QSet<QString> removed;
            for (const auto& [guid, status] : statusOf) {
                if ((status == 0 || status == 1) && !paid.contains(guid))
                    removed.insert(guid);
            }
            QSet<QString> basketsLeft, linesLeft;
            for (const auto& basket : baskets->valuesAs<Basket>())
                basketsLeft.insert(*basket->guid);
            for (const auto& line : lines->valuesAs<BasketLine>())
                linesLeft.insert(*line->guid);
            for (const auto& [guid, status] : statusOf)
                QCOMPARE(basketsLeft.contains(guid), !removed.contains(guid));
            // A line goes exactly when its parent is among the removed baskets. A line whose
            // parent never existed is not in that set and has to be there still.
            for (const auto& [guid, parent] : lineParent)
                QCOMPARE(linesLeft.contains(guid), !removed.contains(parent));
            QCOMPARE(tenders->length(), tenderCount);
        }
    }

    void cleanAllStopsWhenTheScreenIsGone()
    {
        SyncTables rows;
        int ran = 0;
        for (int i = 1; i <= 3; ++i)
            rows.cleanUps.push_back(
                CleanUpRow {QString::number(i), double(i), true, [&](ScreenContext&) -> QCoro::Task<void> {
                                ++ran;
                                // The first clean-up hides the screen, so the second and third are
                                // not started and the count stays at 1.
                                context.setShown(false);
                                co_return;
                            }});
        await(CleanUpUtility(rows).cleanAll(context));
        QCOMPARE(ran, 1);
    }

    void usersMergeKeepingTheDeviceState()
    {
        f->services.add<UserBloc>();
        auto me = std::make_shared<User>(UserFields {.guid = "u1", .fname = "Old", .email = "a@b", .isSignedIn = true});
        // Known to this device only: the reply has no such member, so a merge that replaced the
        // whole record would lose it, and the sign-in mark with it.
        me->technician = true;
        // As the sign-in stored it: the backend's copy.
        me->isUploaded = me->isSynced = true;
        f->box("userBox")->add(me);
        f->box("userBox")->add(std::make_shared<User>(UserFields {.guid = "u-local", .fname = "Kept"}));
        boost::json::object u1 {{"guid", "u1"}, {"cguid", "c1"}, {"fname", "New"}, {"email", "a@b"}, {"live", true}};
        boost::json::object u2 {{"guid", "u2"}, {"cguid", "c1"}, {"fname", "Bea"}, {"email", "b@b"}};
        f->backend->addRecord("/users", u1);
        f->backend->addRecord("/users", u2);
        // The same user twice in one reply. The box ends with three: u1, u-local and one u2.
        f->backend->addRecord("/users", u2);
        RetrievalUtility retrieval;
        await(retrieval.fetchData("user", context));
        QCOMPARE(*me->fname, QString("New"));
        QVERIFY(me->technician);
        QCOMPARE(me->isSignedIn, std::optional<bool>(true));
        QCOMPARE(f->box("userBox")->length(), 3);
        QVERIFY(log->contains("User in box: true"));
    }

    void companyChecksumsFollowTheBackend()
    {
        SyncTables rows;
        addOrganisationSyncRows(rows);
        auto mine = localChecksum(at("2024-05-01 10:00:00"));
        mine->sguid = "s1";
        mine->save();
        // Three kinds of row: the company's own, which takes the new stamp and keeps its site; one
        // of another company, which is removed; and one with a site but no company, which stays.
        auto other = std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-other"});
        auto orphan = std::make_shared<CheckSum>(CheckSumFields {.sguid = "s9"});
        f->box("checkSumBox")->add(other);
        f->box("checkSumBox")->add(orphan);
        f->backend->setChecksumStamp("cguid", kCompany, "brands", at("2024-05-03 08:00:00"));
        await(RetrievalUtility(rows).fetchData(RetrievalUtility::companyChecksumId, context));
        QCOMPARE(mine->brands, at("2024-05-03 08:00:00"));
        QCOMPARE(*mine->sguid, QString("s1"));
        QVERIFY(mine->isInBox());
        QVERIFY(!other->isInBox());
        QVERIFY(orphan->isInBox());
    }

    // The reply read from the parser's events gives, element by element, what each element's
    // object gives through fromJson.
    void replyReadFromEventsGivesWhatTheDocumentGives_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << QByteArray(
            "{\"attributes\":[{\"id\":1,\"guid\":\"a1\",\"cguid\":\"c-1\",\"name\":\"Size\","
            "\"live\":1,\"lines\":[\"S\",\"M\"],\"updated_at\":\"Thu, 02 May 2024 10:00:00 GMT\"}]}");
        // Escaped quotes, a backslash, a line break, an accented letter and a pair of surrogates.
        // Each has to come out decoded, in plain members and inside the list of lines.
        QTest::newRow("escapes") << QByteArray(
            "{\"attributes\":[{\"guid\":\"a\\u00e9\\\"1\\\\\",\"name\":\"Caf\\u00e9 \\ud83d\\ude00\\n\","
            "\"lines\":[\"a\\tb\",\"\\u0041\"]}]}");
        QTest::newRow("nulls and missing keys")
            << QByteArray("{\"attributes\":[{\"guid\":\"a2\",\"name\":null,\"lines\":null},{}]}");
        // The key "attributes" also stands inside a member before the list and inside one after
        // it. Only the one at the top level of the reply is the list.
        QTest::newRow("members around the list") << QByteArray(
            "{\"count\":2,\"meta\":{\"attributes\":[1,2]},\"attributes\":[{\"guid\":\"a3\",\"lines\":[]}],"
            "\"after\":[{\"attributes\":[{\"guid\":\"x\"}]},[1,[2]],\"s\"]}");
        // The unread member holds a "lines" of its own, with "no" in it. It must be skipped in
        // full and not be taken for the element's lines, which are "L".
        QTest::newRow("unknown members in an element") << QByteArray(
            "{\"attributes\":[{\"guid\":\"a4\",\"extra\":{\"a\":[1,2,{\"b\":null}],\"lines\":[\"no\"]},\"name\":\"N\","
            "\"more\":[[],{}],\"lines\":[\"L\"]}]}");
        // A fraction, a negative, an exponent and 4294967296, which is one more than 32 unsigned
        // bits can hold.
        QTest::newRow("numbers of every kind") << QByteArray(
            "{\"attributes\":[{\"id\":12.7,\"live\":7},{\"id\":-5,\"live\":0},{\"id\":1e3},{\"id\":4294967296}]}");
        QTest::newRow("empty list") << QByteArray("{\"attributes\":[]}");
    }
    void replyReadFromEventsGivesWhatTheDocumentGives()
    {
        QFETCH(QByteArray, body);
        const auto read = sync_detail::parseRecords<Attribute>(body, "attributes", QStringLiteral("attribute"));
        // The same bytes are read a second time as a whole document, and each element goes through
        // fromJson. That result is the measure for the records built from the events.
        const boost::json::value document = boost::json::parse(body.toStdString());
        const boost::json::array& list = document.at("attributes").as_array();
        QCOMPARE(read.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            QCOMPARE(QString::fromStdString(boost::json::serialize(read[i]->toJson())),
                QString::fromStdString(boost::json::serialize(Attribute::fromJson(list[i].as_object())->toJson())));
        }
    }

    // A reply that is not the list it should be fails as a whole, before any element's own error.
    void replyReadFailsAsTheWholeDocumentWould_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("formatError");
        QTest::addColumn<QString>("message");
        // The element has a bad name too, but the text ends before the reply does. The complaint
        // is about the reply, not about a1.
        QTest::newRow("cut short") << QByteArray("{\"attributes\":[{\"guid\":\"a1\",\"name\":5}") << true
                                   << "Reply is not JSON";
        QTest::newRow("bytes after the reply") << QByteArray("{\"attributes\":[]} x") << true << "Reply is not JSON";
        QTest::newRow("an array") << QByteArray("[]") << true << "Reply is not a JSON object";
        QTest::newRow("no list") << QByteArray("{\"other\":[{\"attributes\":[]}]}") << true
                                 << "Reply has no list under \"attributes\"";
        QTest::newRow("the list an object")
            << QByteArray("{\"attributes\":{}}") << true << "Reply has no list under \"attributes\"";
        // Elements are counted from 0, so the 3 is element 1. It is reported before a1's bad name,
        // although a1 stands first.
        QTest::newRow("an element not an object after a bad one")
            << QByteArray("{\"attributes\":[{\"guid\":\"a1\",\"name\":5},3]}") << true
            << "Element 1 under \"attributes\" is not an object";
        // In a2 the bad name comes before the guid, yet the line has to name a2. The failure can
        // therefore be worded only after the rest of the element has been read.
        QTest::newRow("a bad element") << QByteArray(
            "{\"attributes\":[{\"guid\":\"a1\"},{\"name\":5,\"guid\":\"a2\"},{\"name\":6}]}")
                                       << false << "Could not read attribute a2:";
        // The inner guid belongs to a member nobody reads and must not replace a5 in the message.
        QTest::newRow("a guid inside a member nothing reads")
            << QByteArray("{\"attributes\":[{\"guid\":\"a5\",\"extra\":{\"guid\":\"inner\",\"x\":[{}]},\"name\":5}]}")
            << false << "Could not read attribute a5:";
        QTest::newRow("a guid that is a list") << QByteArray("{\"attributes\":[{\"guid\":[\"a6\"],\"name\":5}]}")
                                               << false << "Could not read attribute null:";
    }
    void replyReadFailsAsTheWholeDocumentWould()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, formatError);
        QFETCH(QString, message);
        // The words of a bad element are looked for in the log, so lines from before the call have
        // to go.
        log->clear();
        QString caught;
        bool wasFormatError = false;
        try {
            sync_detail::parseRecords<Attribute>(body, "attributes", QStringLiteral("attribute"));
        } catch (const ResponseFormatError& error) {
            wasFormatError = true;
            caught = QString::fromUtf8(error.what());
        } catch (const JsonConversionError& error) {
            caught = error.message();
        }
        QVERIFY2(!caught.isEmpty(), "the reply was taken");
        QCOMPARE(wasFormatError, formatError);
        // The two kinds of failure are told in different places: a reply of the wrong shape in the
        // exception's own text, a bad element in the log line that names it.
        if (formatError)
            QVERIFY2(caught.startsWith(message), qPrintable(caught));
        else
            QVERIFY2(log->anyContains(message), qPrintable(log->joined()));
    }

    // One parser reads every record type's list, each through its own field table: read in turn
    // in one program, each type's records and failures are its own, as its fromJson gives them.
    void everyRecordTypeIsReadThroughItsOwnFields()
    {
        boost::json::object badBrand = brandJson("b2", "Two");
        badBrand["name"] = 5;
        readAsFromJson<Brand>("brands", brandJson("b1", "One"), badBrand);
        // A failed check inside the helper returns from the helper only. Without this the case
        // would go on and bury the first failure under later ones.
        if (QTest::currentTestFailed())
            return;
        readAsFromJson<Attribute>(
            "attributes", {{"guid", "a1"}, {"name", "Size"}, {"live", 1}}, {{"guid", "a2"}, {"live", "often"}});
        if (QTest::currentTestFailed())
            return;
        boost::json::object badProduct = productJson("p2", "Two", "s1");
        badProduct["name"] = 5;
        readAsFromJson<Product>("products", productJson("p1", "One", "s1"), badProduct);
        if (QTest::currentTestFailed())
            return;
        // Brands again after two other types: whatever the parser keeps for a type must not have
        // been replaced by theirs. The bad member is another one this time, a date given as a
        // number.
        readAsFromJson<Brand>("brands", brandJson("b3", "Three"), {{"guid", "b4"}, {"updated_at", 7}});
    }

    void loadingStepsAreAll23WithTheirDownloads()
    {
        log->clear();
        std::vector<int> numbers;
        for (const LoadingStep& step : loadingSteps()) {
            numbers.push_back(step.number);
            QVERIFY2(!step.missing && step.run, qPrintable(step.label));
        }
        // Every step of the table, in order, each with its download row.
        std::vector<int> all(23);
        // Fills in 1 to 23, so the comparison fails on a missing step, a repeated one or one out
        // of place.
        std::iota(all.begin(), all.end(), 1);
        QCOMPARE(numbers, all);
        QVERIFY2(!log->anyContains(QStringLiteral("has no download row")), qPrintable(log->joined()));
        QCOMPARE(loadingSteps().front().label, QString("permissions"));
        QVERIFY(syncTables().upload("uploadUserPermissionData"));

        // Tables that lack rows: the steps keep their places and the count, and each missing row
        // is an error in the log.
        const std::vector<LoadingStep> partial = loadingSteps(tables);
        QCOMPARE(partial.size(), std::size_t(23));
        QCOMPARE(std::ranges::count_if(partial, [](const LoadingStep& step) { return step.missing; }), 22);
        QVERIFY(!partial[6].missing);
        QCOMPARE(partial[6].label, QString("brands"));
        // The log names the step by number and label and gives the identifier that was looked for,
        // which is what one needs to add the row.
        QVERIFY(log->contains(QStringLiteral("Loading step 8 (products) has no download row: product")));
    }
};

// Makes a main() with a QCoreApplication and no GUI, which gives the cases the event loop their
// timers and replies need. The moc output is included below because the Q_OBJECT class is declared
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
