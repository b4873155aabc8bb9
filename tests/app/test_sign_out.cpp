/*
 * Checks that signing out of the till, or switching its store, removes records the backend already
 * has and keeps those it is still owed. Most tests fill an AppStore, await signOutData or
 * switchStoreData with a screen context on the stack, then compare what the boxes hold with the
 * kept count, its kinds and the toast. The larger ones first write a store folder from a fixed
 * random seed, working out beside it which guids must stay, and reopen that folder so the records
 * come from disk. The upload pass is a global hook that tests replace and cleanup resets, and the
 * last group drives the real screens through RootStack routes.
 */
#include "app/loading_screen.h"
#include "app/sign_out_flow.h"
#include "app/sign_out_screen.h"
#include "app/switch_store_screen.h"
#include "app/upload_pass.h"
#include "app_fixture.h"
#include "backend/owed_to_backend.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "components/slide_up_modal.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_service.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/check_sum.h"
#include "models/community.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/site.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/tender.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "screens/auth/app_sign_in_services.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "support/backend_fixture.h"
#include "support/settle_time.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <map>
#include <qcoro/qcorotimer.h>
#include <set>

namespace {

// One uploaded and one unsent record of the box's type.
template<class T> void addPair(Box* box)
{
    // Both flags are set where the type has them, because a record with only isUploaded set still
    // owes the backend a change. The second record stays as its constructor made it, so the tests
    // rely on a fresh record counting as unsent.
    auto sent = std::make_shared<T>();
    sent->isUploaded = true;
    // Not all of the types passed in have an isSynced member. The requires check drops the
    // assignment at compile time for those that lack it.
    if constexpr (requires { sent->isSynced; })
        sent->isSynced = true;
    box->add(sent);
    box->add(std::make_shared<T>());
}

// One stamp for all the dates of the checksum built in fill(), so a date that sign-out clears is
// told apart from one it leaves by comparing with this value.
const QDateTime kStamp = QDateTime(QDate(2024, 3, 1), QTime(9, 30));

using GuidsByBox = std::map<QString, std::set<QString>>;

// The boxes written by writeTrading and read back by readGuids. guidOf and the casts in readGuids
// know just the record types of these three, so a box added here needs a branch in both.
const QStringList kTradingBoxes {
    QStringLiteral("basketBox"), QStringLiteral("basketLineBox"), QStringLiteral("tenderBox")};

// Writes baskets, their lines and payments to a store in `folder`, each sent or not at random;
// returns, by box, the guids sign-out must keep as unsent. `withSale` gets the sent lines and
// payments that stay too, with the open sale kept for them.
GuidsByBox writeTrading(const QString& folder, QRandomGenerator& random, int baskets, GuidsByBox& withSale)
{
    // The expectation is built from the same random picks as the records, without asking the code
    // under test what is owed. A caller passing a generator with the same seed gets the same store
    // again.
    GuidsByBox expected;
    auto store = Store::open(folder, recordRegistry());
    await(openBoxes(*store, recordBoxNames()));
    std::vector<std::shared_ptr<Record>> basketRecords, lineRecords, tenderRecords;
    // Sets both flags from one pick of 0 to 9 and returns whether the record is owed. Pick 0
    // clears both flags, 1 clears only isUploaded, 2 clears only isSynced, and 3 to 9 leave it
    // sent, so about three records in ten are owed, each for one of three reasons.
    const auto flags = [&](auto& record) {
        const quint32 pick = random.bounded(10);
        record->isUploaded = pick != 0 && pick != 1;
        record->isSynced = pick != 0 && pick != 2;
        return !record->isUploaded || !record->isSynced;
    };
    for (int b = 0; b < baskets; ++b) {
        auto basket = std::make_shared<Basket>();
        basket->guid = QStringLiteral("b-%1").arg(b);
        // About a quarter of the baskets are open (status 1) and the rest have status 3. Only the
        // open ones bring in the two special cases below: dropped when empty, and holding on to
        // their sent lines when kept.
        basket->status = random.bounded(4) == 0 ? 1 : 3;
        const bool basketOwed = flags(basket);
        const int lines = int(random.bounded(7));
        // Sent lines and payments of this basket alone. They are set aside because whether they
        // stay depends on the basket, which can be judged only once its lines and payment are
        // known.
        GuidsByBox sent;
        for (int l = 0; l < lines; ++l) {
            auto line = std::make_shared<BasketLine>();
            line->guid = QStringLiteral("l-%1-%2").arg(b).arg(l);
            line->basketGuid = basket->guid;
            (flags(line) ? expected : sent)["basketLineBox"].insert(*line->guid);
            lineRecords.push_back(line);
        }
        // A third of the baskets get one payment. The outcome is remembered because a payment is
        // enough to make an otherwise empty open basket count as a sale.
        const bool tendered = random.bounded(3) == 0;
        if (tendered) {
            auto tender = std::make_shared<Tender>();
            tender->guid = QStringLiteral("t-%1").arg(b);
            tender->basketGuid = basket->guid;
            (flags(tender) ? expected : sent)["tenderBox"].insert(*tender->guid);
            tenderRecords.push_back(tender);
        }
        // An owed basket stays unless it is open with neither line nor payment. For example,
        // status 1 with no lines and no tender is left out, while status 3 with nothing in it is
        // expected to stay.
        if (basketOwed && (basket->status != 1 || lines > 0 || tendered)) {
            expected["basketBox"].insert(*basket->guid);
            // Only an open sale that is itself owed keeps its sent lines and payments. Under a
            // sent basket, or one of status 3, they are expected to go.
            if (basket->status == 1) {
                for (const auto& [name, guids] : sent)
                    withSale[name].insert(guids.begin(), guids.end());
            }
        }
        basketRecords.push_back(basket);
    }
    store->box(QStringLiteral("basketBox"))->addAll(basketRecords);
    store->box(QStringLiteral("basketLineBox"))->addAll(lineRecords);
    store->box(QStringLiteral("tenderBox"))->addAll(tenderRecords);
    // Flushed before the store goes out of scope, since callers open the same folder again and
    // read these records from its files.
    store->flush();
    return expected;
}

// The full set a box must hold after sign-out: the owed guids plus the sent ones that stay with an
// open sale. A box missing from the second map adds nothing. The two are kept apart until here
// because only the owed ones count in SiteDataCleared::kept.
std::set<QString> joined(const std::set<QString>& one, const GuidsByBox& other, const QString& name)
{
    std::set<QString> all = one;
    if (const auto found = other.find(name); found != other.end())
        all.insert(found->second.begin(), found->second.end());
    return all;
}

// Finds the concrete type by dynamic_cast, as the guid is read from the concrete record classes
// here. Nothing comes back both for another type and for a record without a guid, and readGuids
// turns either into an empty string.
std::optional<QString> guidOf(const Record& record)
{
    if (const auto* basket = dynamic_cast<const Basket*>(&record))
        return basket->guid;
    if (const auto* line = dynamic_cast<const BasketLine*>(&record))
        return line->guid;
    if (const auto* tender = dynamic_cast<const Tender*>(&record))
        return tender->guid;
    return std::nullopt;
}

// The guids each box holds, and of those the ones that owe the backend.
void readGuids(Store& store, GuidsByBox& held, GuidsByBox& owed)
{
    // Adds to the two maps without clearing them, so callers pass fresh ones. Guids land in sets,
    // so several records without a guid would show up as a single empty entry.
    for (const QString& name : kTradingBoxes) {
        for (const auto& record : store.box(name)->values()) {
            const QString guid = guidOf(*record).value_or(QString());
            held[name].insert(guid);
            // owesTheBackend is called on the concrete type, hence the casts. It judges one record
            // alone: an empty open basket with unsent flags may be listed as owed although
            // sign-out drops it, which is why the kill test compares owed sets by inclusion and
            // not by equality.
            bool owes = false;
            if (const auto* basket = dynamic_cast<const Basket*>(record.get()))
                owes = owesTheBackend(*basket);
            else if (const auto* line = dynamic_cast<const BasketLine*>(record.get()))
                owes = owesTheBackend(*line);
            else if (const auto* tender = dynamic_cast<const Tender*>(record.get()))
                owes = owesTheBackend(*tender);
            if (owes)
                owed[name].insert(guid);
        }
    }
}

} // namespace

// Each slot builds its own AppStore, so tests share no records. What does outlast a test is
// global: the upload pass, the sign-in services factory and the toast service.
class TestSignOut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also after a failed one. Some
    // passes capture locals of their test by reference, so one left installed would be called with
    // dangling references by the next sign-out.
    void cleanup() { setUploadPass({}); }
    void signOutKeepsUnsentRecords();
    void aBalanceStillOwedIsToldAsKept();
    void unsentRecordsReadFromTheDiskStayWhateverIsBuilt();
    void aChangeMadeAfterTheUploadIsKept();
    void aKillInTheMiddleOfTheSignOutLosesNoUnsentRecord_data();
    void aKillInTheMiddleOfTheSignOutLosesNoUnsentRecord();
    void aRecordWrittenWhileTheSignOutRunsIsJudgedAsItIsThen();
    void aStoreSwitchKeepsTheUnsentProductsReadFromTheDisk();
    void anEmptyOpenBasketIsNoUnsentSale_data();
    void anEmptyOpenBasketIsNoUnsentSale();
    void boxesEmptiedInOrder_data();
    void boxesEmptiedInOrder();
    void uploadPassRunsFirst();
    void hangingUploadPassIsBounded();
    void signOutScreenReturnsToSignIn();
    void storeSwitchKeepsUserAndOpensPicker();
    void storeSwitchWithoutSignedInSite();
    void storeSwitchOnTheRealApplication();

private:
    // Looks through the modals open over the root for one whose content is the picker. It returns
    // null while there is none, so it can be polled while the screen is still opening.
    static SiteSelectionScreen* openPicker(RootStack& root)
    {
        for (SlideUpModal* modal : SlideUpModal::openOver(&root)) {
            if (auto* picker = qobject_cast<SiteSelectionScreen*>(modal->content()))
                return picker;
        }
        return nullptr;
    }
    void fill(AppStore& app);
};

// Fills the app with one sent and one unsent record in thirteen boxes. Ten of those are emptied by
// a sign-out, which is where the expected count of 10 comes from; products, composites and variant
// attribute joins are touched only by a store switch. The signed-in user, company and site and the
// checksum are there to show which marks get cleared.
void TestSignOut::fill(AppStore& app)
{
    addPair<Basket>(app.box(QStringLiteral("basketBox")));
    addPair<BasketLine>(app.box(QStringLiteral("basketLineBox")));
    addPair<Tender>(app.box(QStringLiteral("tenderBox")));
    addPair<Onhand>(app.box(QStringLiteral("onhandBox")));
    addPair<CashUp>(app.box(QStringLiteral("cashUpBox")));
    addPair<CashUpLine>(app.box(QStringLiteral("cashUpLineBox")));
    addPair<StockTake>(app.box(QStringLiteral("stockTakeBox")));
    addPair<StockTakeLine>(app.box(QStringLiteral("stockTakeLineBox")));
    addPair<SupplierOrder>(app.box(QStringLiteral("supplierOrderBox")));
    addPair<SupplierOrderLine>(app.box(QStringLiteral("supplierOrderLineBox")));
    addPair<Product>(app.box(QStringLiteral("productBox")));
    addPair<Composite>(app.box(QStringLiteral("compositeBox")));
    addPair<ProductVariantAttributeJoin>(app.box(QStringLiteral("productVariantAttributeJoinBox")));
    app.box(QStringLiteral("userPermissionBox"))
        ->add(std::make_shared<UserPermission>(UserPermissionFields {.guid = QStringLiteral("up-1")}));
    app.box(QStringLiteral("categoryBox"))->add(std::make_shared<VCategory>());

    // One user is signed in and the other only carries the technician flag, so clearing just one
    // of the two marks would be noticed. The cashier is added first, and the store switch test
    // relies on finding that user at the front of the box.
    auto cashier = std::make_shared<User>();
    cashier->guid = QStringLiteral("u-1");
    cashier->isSignedIn = true;
    auto technician = std::make_shared<User>();
    technician->guid = QStringLiteral("u-2");
    technician->technician = true;
    app.box(QStringLiteral("userBox"))->add(cashier);
    app.box(QStringLiteral("userBox"))->add(technician);

    auto company = std::make_shared<Company>();
    company->guid = QStringLiteral("c-1");
    company->isSignedIn = true;
    app.box(QStringLiteral("companyBox"))->add(company);
    // The signed-in site is the second in its box, so a lookup that simply took the first site
    // would pick the wrong one. Its guid is the one the checksum carries in sguid.
    auto other = std::make_shared<Site>();
    other->guid = QStringLiteral("s-0");
    auto site = std::make_shared<Site>();
    site->guid = QStringLiteral("s-1");
    site->isSignedIn = true;
    app.box(QStringLiteral("siteBox"))->add(other);
    app.box(QStringLiteral("siteBox"))->add(site);

    // All dates start valid. After a sign-out the ones for baskets, tenders and stock levels must
    // be invalid while the products date stands, because the catalogue itself stays on the till.
    auto checkSum = std::make_shared<CheckSum>(CheckSumFields {.cguid = QStringLiteral("c-1"),
        .sguid = QStringLiteral("s-1"),
        .products = kStamp,
        .baskets = kStamp,
        .cashups = kStamp,
        .tenders = kStamp,
        .onhand = kStamp});
    app.box(QStringLiteral("checkSumBox"))->add(checkSum);
}

// The plain case with no upload pass installed: of each pair made by fill() the sent record goes
// and the unsent one stays, and the sign-in marks are cleared. The toast text is checked word for
// word, so a change of wording or of box order shows up here.
void TestSignOut::signOutKeepsUnsentRecords()
{
    AppStore app;
    fill(app);
    DetachedScreenContext context;
    // The context lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local object. The context must therefore outlive the awaited
    // sign-out. The same pair of lines is used throughout the tests.
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(1000)));

    // One unsent record from each of the ten boxes in signOutBoxes(). The unsent product,
    // composite and join are not counted, since a sign-out leaves their boxes alone.
    QCOMPARE(result.kept, 10);
    for (const QString& name : signOutBoxes()) {
        Box* box = app.box(name);
        QCOMPARE(box->length(), 1);
        // What stays is the record the backend has not got.
        auto kept = box->values().front();
        QVERIFY2(kept, qPrintable(name));
    }
    QVERIFY(!app.box(QStringLiteral("basketBox"))->valuesAs<Basket>().front()->isUploaded);
    QVERIFY(!app.box(QStringLiteral("tenderBox"))->valuesAs<Tender>().front()->isUploaded);
    QVERIFY(!app.box(QStringLiteral("cashUpBox"))->valuesAs<CashUp>().front()->isUploaded);
    // Permissions have no sent or unsent state to weigh here: the box is emptied completely. A
    // store switch, by contrast, leaves it as it is, because the user stays signed in.
    QVERIFY(app.box(QStringLiteral("userPermissionBox"))->isEmpty());
    // The catalogue, categories and the company are not touched.
    QCOMPARE(app.box(QStringLiteral("productBox"))->length(), 2);
    QCOMPARE(app.box(QStringLiteral("categoryBox"))->length(), 1);
    QVERIFY(app.box(QStringLiteral("companyBox"))->valuesAs<Company>().front()->isSignedIn.value_or(false));

    for (const auto& user : app.box(QStringLiteral("userBox"))->valuesAs<User>()) {
        QVERIFY(!user->isSignedIn.value_or(false));
        QVERIFY(!user->technician);
    }
    for (const auto& site : app.box(QStringLiteral("siteBox"))->valuesAs<Site>())
        QVERIFY(!site->isSignedIn.value_or(false));
    const auto checkSum = app.box(QStringLiteral("checkSumBox"))->valuesAs<CheckSum>().front();
    // The checksum loses its site and the dates of the data that was removed, but keeps the
    // company and the products date, matching the company and catalogue that stay.
    QVERIFY(!checkSum->sguid);
    QVERIFY(!checkSum->baskets.isValid());
    QVERIFY(!checkSum->tenders.isValid());
    QVERIFY(!checkSum->onhand.isValid());
    QCOMPARE(checkSum->products, kStamp);
    QCOMPARE(checkSum->cguid, std::optional<QString>(QStringLiteral("c-1")));

    QCOMPARE(int(context.toasts().size()), 1);
    // First the toast is compared with the message built from the result, then with the literal
    // text, so both the wiring and the wording are pinned.
    QCOMPARE(context.toasts().front().message, signOutKeptMessage(10, result.keptKinds));
    // It says which records stay, not only how many, and when they go.
    QCOMPARE(context.toasts().front().message,
        QStringLiteral("10 records are not sent yet (1 sale, 1 sale line, 1 payment, 1 stock level, 1 cash-up, "
                       "1 cash-up line, 1 stock take, 1 stock take line, 1 supplier order, 1 supplier order line). "
                       "They are sent at the next sign-in."));
    // A second wording for the same kind of list, tried with a count of 1 to check the singular
    // forms in both of its sentences.
    QCOMPARE(keptRecordsMessage(1, {keptKindText(QStringLiteral("basketBox"), 1)}),
        QStringLiteral("1 record is not uploaded yet (1 sale). It stays on this till until it is sent."));
}

// An account sale's balance change the backend has not taken lives beside the boxes: the sign-out
// keeps it and tells the cashier of it, as of the records it keeps, even when it is all that is left.
void TestSignOut::aBalanceStillOwedIsToldAsKept()
{
    AppStore app;
    // A pass that returns at once and sends nothing, so the balance is certain to be owed still
    // when the sign-out counts what it keeps.
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    auto kiosk = std::make_shared<Community>(CommunityFields {
        .guid = QStringLiteral("k-1"), .cguid = QStringLiteral("c-1"), .name = QStringLiteral("Kiosk")});
    kiosk->type = QStringLiteral("0");
    kiosk->currentBalance = 10.0;
    app.box(QStringLiteral("communityBox"))->add(kiosk);
    CommunityBloc& communities = service<CommunityBloc>();
    // The change is promised first and then kept under the same sale guid and kind. After both
    // calls the customer is listed as owing 2500, and that amount must come through the sign-out
    // unchanged.
    communities.promiseBalanceChange(*kiosk, 2500, QStringLiteral("sale-1"), BalanceChange::sale);
    communities.keepBalancePromise(kiosk, QStringLiteral("sale-1"), BalanceChange::sale);
    QCOMPARE(communities.customersOwingBalance(), QStringList {QStringLiteral("k-1")});

    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(1000)));
    // No box holds an unsent record, so this 1 comes from the owed balance alone and shows that it
    // is added to the record count.
    QCOMPARE(result.kept, 1);
    QCOMPARE(int(context.toasts().size()), 1);
    QCOMPARE(context.toasts().front().title, QStringLiteral("Unsent Records Kept"));
    QCOMPARE(context.toasts().front().message,
        QStringLiteral("1 record is not sent yet (1 customer balance). It is sent at the next sign-in."));
    // Still owed, in full, for the next pass.
    QCOMPARE(communities.customersOwingBalance(), QStringList {QStringLiteral("k-1")});
    QCOMPARE(communities.owedBalanceOf(QStringLiteral("k-1")), qint64(2500));
}

// A till started on a store of many records, sent and not, none built until the sign-out but the
// few the till touched: exactly the records the backend is owed stay, and an open basket nothing
// was put in goes, as a walk of every record would decide.
void TestSignOut::unsentRecordsReadFromTheDiskStayWhateverIsBuilt()
{
    // A fixed seed makes a failing round repeatable. One generator runs through all rounds, so the
    // rounds differ from each other in their data and not only in size: 400, 700 and 1000 baskets.
    QRandomGenerator random(75);
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir dir;
        const int baskets = 400 + round * 300;
        std::map<QString, std::set<QString>> expected; // box: the guids that must stay as unsent
        GuidsByBox withSale; // and the sent ones that stay with their open sale
        {
            // The inner scope closes this store before the AppStore below opens the same folder.
            // None of the records built here are reused, so the app has to read them from disk.
            auto store = Store::open(dir.path(), recordRegistry());
            await(openBoxes(*store, recordBoxNames()));
            std::vector<std::shared_ptr<Record>> basketRecords, lineRecords, tenderRecords;
            const auto flags = [&](auto& record) {
                const quint32 pick = random.bounded(10);
                record->isUploaded = pick != 0 && pick != 1;
                record->isSynced = pick != 0 && pick != 2;
                return !record->isUploaded || !record->isSynced;
            };
            for (int b = 0; b < baskets; ++b) {
                auto basket = std::make_shared<Basket>();
                basket->guid = QStringLiteral("b-%1").arg(b);
                basket->status = random.bounded(4) == 0 ? 1 : 3;
                const bool basketOwed = flags(basket);
                const int lines = int(random.bounded(4));
                // Holds all lines and payments of the basket, owed or not, unlike writeTrading,
                // which sets aside only the sent ones. A line marked as sent further down leaves
                // the owed set but must still be found here if its open sale is kept. Guids in
                // both sets merge when joined.
                GuidsByBox all;
                for (int l = 0; l < lines; ++l) {
                    auto line = std::make_shared<BasketLine>();
                    line->guid = QStringLiteral("l-%1-%2").arg(b).arg(l);
                    line->basketGuid = basket->guid;
                    if (flags(line))
                        expected["basketLineBox"].insert(*line->guid);
                    all["basketLineBox"].insert(*line->guid);
                    lineRecords.push_back(line);
                }
                const bool tendered = random.bounded(3) == 0;
                if (tendered) {
                    auto tender = std::make_shared<Tender>();
                    tender->guid = QStringLiteral("t-%1").arg(b);
                    tender->basketGuid = basket->guid;
                    if (flags(tender))
                        expected["tenderBox"].insert(*tender->guid);
                    all["tenderBox"].insert(*tender->guid);
                    tenderRecords.push_back(tender);
                }
                if (basketOwed && (basket->status != 1 || lines > 0 || tendered)) {
                    expected["basketBox"].insert(*basket->guid);
                    // Sent or not, the lines and payments of a kept open sale stay with it.
                    if (basket->status == 1) {
                        for (const auto& [name, guids] : all)
                            withSale[name].insert(guids.begin(), guids.end());
                    }
                }
                basketRecords.push_back(basket);
            }
            store->box(QStringLiteral("basketBox"))->addAll(basketRecords);
            store->box(QStringLiteral("basketLineBox"))->addAll(lineRecords);
            store->box(QStringLiteral("tenderBox"))->addAll(tenderRecords);
            store->flush();
        }
        AppStore app(dir.path());
        // What the till built before signing out, one of them sent since.
        for (const QString& name : {QStringLiteral("basketBox"), QStringLiteral("basketLineBox")}) {
            Box* box = app.box(name);
            const QList<BoxKey> keys = box->keys();
            // Builds up to 25 records in each box; a key drawn twice is simply fetched again. The
            // sign-out then meets a mix of records in memory and records that exist only on disk,
            // and must judge both alike.
            for (int i = 0; i < 25; ++i)
                box->get(keys[qsizetype(random.bounded(quint32(keys.size())))]);
        }
        // Takes the first line in the box, marks it sent and saves it, so its state differs from
        // what was written at the start. A sign-out that went by the earlier flags would keep and
        // count it wrongly. If the line was sent already, the erase below changes nothing.
        auto sentSince = app.box(QStringLiteral("basketLineBox"))
                             ->getAs<BasketLine>(app.box(QStringLiteral("basketLineBox"))->keys().front());
        sentSince->isUploaded = true;
        sentSince->isSynced = true;
        sentSince->save();
        expected["basketLineBox"].erase(*sentSince->guid);

        setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
        DetachedScreenContext context;
        auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
        const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(1000)));

        // Counts only the owed guids. Sent lines and payments that stay with an open sale are in
        // the boxes but not in the total: an owed open sale with one owed and two sent lines
        // leaves four records and counts two.
        int stays = 0;
        for (const QString& name :
            {QStringLiteral("basketBox"), QStringLiteral("basketLineBox"), QStringLiteral("tenderBox")}) {
            std::set<QString> left;
            for (const auto& record : app.box(name)->values()) {
                if (const auto* basket = dynamic_cast<const Basket*>(record.get()))
                    left.insert(basket->guid.value_or(QString()));
                else if (const auto* line = dynamic_cast<const BasketLine*>(record.get()))
                    left.insert(line->guid.value_or(QString()));
                else if (const auto* tender = dynamic_cast<const Tender*>(record.get()))
                    left.insert(tender->guid.value_or(QString()));
            }
            QCOMPARE(left, joined(expected[name], withSale, name));
            stays += int(expected[name].size());
        }
        QCOMPARE(result.kept, stays);
        QVERIFY(stays > 0);
    }
}

// Two ways to choose the moment of the kill. A row names either a box, and is caught at its first
// deletions, or a number of turns, which lands wherever the sign-out happens to be by then.
void TestSignOut::aKillInTheMiddleOfTheSignOutLosesNoUnsentRecord_data()
{
    QTest::addColumn<QString>("box"); // the till dies while this box's sent records are being deleted
    QTest::addColumn<int>("turns"); // or after this many event-loop turns (box empty)
    QTest::newRow("deleting the sale lines") << QStringLiteral("basketLineBox") << 0;
    QTest::newRow("deleting the payments") << QStringLiteral("tenderBox") << 0;
    QTest::newRow("after 1 turn") << QString() << 1;
    QTest::newRow("after 3 turns") << QString() << 3;
    QTest::newRow("after 6 turns") << QString() << 6;
}

// The sign-out of a large store runs over many event-loop turns. The till is killed in the middle
// (its files taken as they are on disk at that moment): started again on them, it holds every
// record the backend had not got, and its next sign-out keeps exactly those.
void TestSignOut::aKillInTheMiddleOfTheSignOutLosesNoUnsentRecord()
{
    QFETCH(QString, box);
    QFETCH(int, turns);
    // Each row gets its own store: 13 letters in the sale line box's name give seed 7513, 9 in the
    // payment box's give 7509, and the turn rows give 7501, 7503 and 7506.
    QRandomGenerator random(quint32(7500 + turns + box.size()));
    QTemporaryDir dir;
    QTemporaryDir killed;
    GuidsByBox withSale;
    const GuidsByBox expected = writeTrading(dir.path(), random, 3000, withSale);
    GuidsByBox before;
    GuidsByBox owedBefore;
    {
        // Records what the folder held and owed before any sign-out, as the upper bound for the
        // checks on the killed copy. The scope closes the store again before the app opens the
        // folder.
        auto store = Store::open(dir.path(), recordRegistry());
        await(openBoxes(*store, recordBoxNames()));
        readGuids(*store, before, owedBefore);
    }
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    std::set<QString> keptTwice;
    {
        AppStore app(dir.path());
        DetachedScreenContext context;
        auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
        bool finished = false;
        SiteDataCleared result;
        // The coroutine reaches its captures through the lambda object, so the lambda is a named
        // local that lives until the run has finished. Calling a temporary lambda would leave the
        // coroutine with dangling captures after its first suspension.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await signOutData(shared, std::chrono::milliseconds(1000));
            finished = true;
        };
        bool copied = false;
        // Copies the box files while the app still has them open, so the copy holds only what has
        // reached the files by then. Anything the app still has in memory is missing from it, as
        // it would be after a real kill.
        const auto kill = [&] {
            for (const QFileInfo& file : QDir(dir.path()).entryInfoList({QStringLiteral("*.box")}, QDir::Files))
                copied = QFile::copy(file.filePath(), QDir(killed.path()).filePath(file.fileName()));
        };
        // Killed the moment the first slice of the box's deletions has reached its file.
        QMetaObject::Connection watch;
        if (!box.isEmpty()) {
            // The box's length before the sign-out starts, captured by value because this variable
            // is gone when the signal arrives. A write counts as a deletion only once the box is
            // shorter than this, and the copied flag keeps later slices from overwriting the copy.
            const int start = app.box(box)->length();
            watch = connect(app.box(box), &Box::keysWritten, app.box(box), [&, start] {
                if (!copied && app.box(box)->length() < start)
                    kill();
            });
        }
        // The watch is connected before this call because a QCoro task starts running at once, up
        // to its first suspension, and deletions could already be written during it.
        QCoro::Task<void> task = run();
        for (int turn = 0; box.isEmpty() && turn < turns && !finished; ++turn)
            QCoreApplication::processEvents();
        if (box.isEmpty()) {
            // A sign-out that had already finished would make the copy an ordinary signed-out
            // store, and the checks below would prove nothing about an interruption.
            QVERIFY2(!finished, "the sign-out ended in one go: nothing to kill in the middle of");
            kill();
        }
        // The original run is not stopped: the kill exists only in the copied folder. Letting it
        // finish gives the result of an undisturbed sign-out to compare with, and keeps the
        // coroutine from outliving the locals it refers to.
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
        // For the rows that count turns nothing was connected; disconnecting an empty connection
        // just returns false.
        disconnect(watch);
        QVERIFY(copied);
        GuidsByBox left;
        GuidsByBox owedLeft;
        readGuids(app.store(), left, owedLeft);
        for (const QString& name : kTradingBoxes)
            QCOMPARE(left[name], joined(expected.at(name), withSale, name));
        // The sum of the three owed sets only. The sent lines and payments kept with open sales
        // were checked in the boxes just above and are left out of the count.
        QCOMPARE(result.kept,
            int(expected.at(QStringLiteral("basketBox")).size() + expected.at(QStringLiteral("basketLineBox")).size()
                + expected.at(QStringLiteral("tenderBox")).size()));
        // Signed out a second time, without the kill.
        await(signOutData(shared, std::chrono::milliseconds(1000)));
        GuidsByBox twice;
        GuidsByBox owedTwice;
        readGuids(app.store(), twice, owedTwice);
        // Kept for the end of the test, since the app and its store are gone after this scope. It
        // shows whether repeating the sign-out on the undisturbed till still leaves the same
        // baskets.
        keptTwice = twice[QStringLiteral("basketBox")];
    }

    // The till as the kill left it: every record that owed the backend is still there, owing it.
    AppStore restarted(killed.path());
    GuidsByBox held;
    GuidsByBox owed;
    readGuids(restarted.store(), held, owed);
    int dropped = 0;
    for (const QString& name : kTradingBoxes) {
        // What owed the backend still does (an empty open basket owes it nothing it would keep).
        for (const QString& guid : expected.at(name))
            QVERIFY2(owed[name].contains(guid), qPrintable(name + QLatin1Char(' ') + guid));
        // Together with the loop above this brackets the owed set: all that must stay is there,
        // and nothing is owed that was not owed before the kill. std::includes needs sorted
        // ranges, which std::set provides. The next check does the same for all records held.
        QVERIFY(std::includes(owedBefore[name].begin(), owedBefore[name].end(), owed[name].begin(), owed[name].end()));
        QVERIFY(std::includes(before[name].begin(), before[name].end(), held[name].begin(), held[name].end()));
        dropped += int(before[name].size() - held[name].size());
    }
    // Shows that the copy was really taken mid-deletion, with some records gone from the files.
    // The turn rows skip this, because after one turn the sign-out may not have deleted anything
    // yet.
    if (!box.isEmpty())
        QVERIFY(dropped > 0);

    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    // The pass that sends nothing is still installed, so this sign-out must finish the interrupted
    // one by itself and end with the same records as the undisturbed run.
    await(signOutData(shared, std::chrono::milliseconds(1000)));
    GuidsByBox left;
    GuidsByBox owedLeft;
    readGuids(restarted.store(), left, owedLeft);
    // An open sale kept for its sent lines keeps them: a second sign-out, after the kill or not,
    // keeps what the first did.
    for (const QString& name : kTradingBoxes)
        QCOMPARE(left[name], joined(expected.at(name), withSale, name));
    // Compared with the owed set alone, without joining: withSale gets only lines and payments, so
    // it has no entry for the basket box.
    QCOMPARE(keptTwice, expected.at(QStringLiteral("basketBox")));
}

// Records written by anyone while the sign-out walks the boxes are judged as they are once it has
// gone through: a line added unsent, and one the backend had that was changed here since, stay;
// one sent meanwhile goes.
void TestSignOut::aRecordWrittenWhileTheSignOutRunsIsJudgedAsItIsThen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        auto store = Store::open(dir.path(), recordRegistry());
        await(openBoxes(*store, recordBoxNames()));
        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < 20000; ++i) {
            auto line = std::make_shared<BasketLine>();
            line->guid = QStringLiteral("l-%1").arg(i);
            line->basketGuid = QStringLiteral("b-%1").arg(i / 4);
            line->isUploaded = i != 19990;
            line->isSynced = true;
            lines.push_back(line);
        }
        store->box(QStringLiteral("basketLineBox"))->addAll(lines);
        store->flush();
    }
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    AppStore app(dir.path());
    Box* lines = app.box(QStringLiteral("basketLineBox"));
    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    bool finished = false;
    SiteDataCleared result;
    auto run = [&]() -> QCoro::Task<void> {
        result = co_await signOutData(shared, std::chrono::milliseconds(1000));
        finished = true;
    };
    QCoro::Task<void> task = run();
    // Past the first slices: the lines near the start have been judged sent already.
    QCoreApplication::processEvents();
    // Two turns let the walk get going without finishing. The check after it matters, because
    // edits made once the sign-out was over would test nothing.
    QCoreApplication::processEvents();
    QVERIFY2(!finished, "the sign-out ended in one go");
    // The box gave out keys from 0 in the order of adding, so key 3 is line l-3, as the guids
    // compared at the end confirm. This line was sent when the walk began and now owes a change,
    // so an early verdict on it must not stand.
    auto changed = lines->getAs<BasketLine>(BoxKey(3));
    changed->qty = 2.0;
    changed->isSynced = false;
    changed->save();
    auto added = std::make_shared<BasketLine>();
    added->guid = QStringLiteral("l-new");
    added->isUploaded = false;
    lines->add(added);
    // The opposite case, near the end of the box: the one line that began unsent. Its isSynced was
    // true from the start, so setting isUploaded settles it and it has to go like the others.
    auto sentMeanwhile = lines->getAs<BasketLine>(BoxKey(19990));
    sentMeanwhile->isUploaded = true;
    sentMeanwhile->save();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));

    // Two lines are left of 20001: the changed one and the added one. Both the count and the kind
    // text must reflect the state after the edits and not the single unsent line found at the
    // start.
    QCOMPARE(result.kept, 2);
    QCOMPARE(result.keptKinds, QStringList {QStringLiteral("2 sale lines")});
    std::set<QString> left;
    for (const auto& line : lines->valuesAs<BasketLine>())
        left.insert(line->guid.value_or(QString()));
    QCOMPARE(left, (std::set<QString> {QStringLiteral("l-3"), QStringLiteral("l-new")}));
}

// The catalogue a store switch empties is read from its stored flags: the products that owe the
// backend stay, whichever were built, and nothing else does.
void TestSignOut::aStoreSwitchKeepsTheUnsentProductsReadFromTheDisk()
{
    QRandomGenerator random(76);
    QTemporaryDir dir;
    std::set<QString> expected;
    {
        auto store = Store::open(dir.path(), recordRegistry());
        await(openBoxes(*store, recordBoxNames()));
        std::vector<std::shared_ptr<Record>> products;
        for (int i = 0; i < 5000; ++i) {
            auto product = std::make_shared<Product>();
            product->guid = QStringLiteral("p-%1").arg(i);
            // Picks 0 and 1 out of 20 leave a product owed, the first for a missing upload and the
            // second for an unsent change, so about 500 of the 5000 must stay. No product misses
            // both flags.
            const quint32 pick = random.bounded(20);
            product->isUploaded = pick != 0;
            product->isSynced = pick != 1;
            if (pick < 2)
                expected.insert(*product->guid);
            products.push_back(product);
        }
        store->box(QStringLiteral("productBox"))->addAll(products);
        store->flush();
    }
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    AppStore app(dir.path());
    Box* products = app.box(QStringLiteral("productBox"));
    const QList<BoxKey> keys = products->keys();
    // Builds at most 40 of the 5000 products, so nearly all of them have to be judged from disk,
    // while those in memory must come out the same way.
    for (int i = 0; i < 40; ++i)
        products->get(keys[qsizetype(random.bounded(quint32(keys.size())))]);
    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    const SiteDataCleared result = await(switchStoreData(shared, std::chrono::milliseconds(1000)));
    std::set<QString> left;
    for (const auto& product : products->valuesAs<Product>())
        left.insert(product->guid.value_or(QString()));
    QCOMPARE(left, expected);
    QCOMPARE(result.kept, int(expected.size()));
    QCOMPARE(result.keptKinds, QStringList {QStringLiteral("%1 products").arg(expected.size())});
}

// A sale the backend has, whose payment was voided here and whose line changed after the upload:
// the void and the change are still owed, and sign-out keeps them for the upload pass.
void TestSignOut::aChangeMadeAfterTheUploadIsKept()
{
    AppStore app;
    auto basket = std::make_shared<Basket>();
    basket->guid = QStringLiteral("b-1");
    basket->status = 3;
    basket->isUploaded = true;
    basket->isSynced = true;
    app.box(QStringLiteral("basketBox"))->add(basket);
    auto line = std::make_shared<BasketLine>();
    line->guid = QStringLiteral("l-1");
    line->basketGuid = QStringLiteral("b-1");
    line->isUploaded = true;
    // Uploaded but not synced is the state of a record changed after its upload. Looking at
    // isUploaded alone would drop this line and the voided payment, and the backend would not
    // learn of either change.
    line->isSynced = false;
    app.box(QStringLiteral("basketLineBox"))->add(line);
    auto voided = std::make_shared<Tender>();
    voided->guid = QStringLiteral("t-1");
    voided->basketGuid = QStringLiteral("b-1");
    voided->isUploaded = true;
    voided->isSynced = false;
    app.box(QStringLiteral("tenderBox"))->add(voided);

    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(1000)));
    QCOMPARE(result.kept, 2);
    // The sale itself is fully sent and goes, although its line and payment stay. The bond works
    // one way: an owed open sale holds its sent parts, but owed parts do not hold a sent sale.
    QVERIFY(app.box(QStringLiteral("basketBox"))->isEmpty());
    QCOMPARE(app.box(QStringLiteral("basketLineBox"))->length(), 1);
    QCOMPARE(app.box(QStringLiteral("tenderBox"))->length(), 1);
    QVERIFY(!app.box(QStringLiteral("tenderBox"))->valuesAs<Tender>().front()->isSynced);
}

// The basket is unsent in all rows; what varies is its status, whether a line or payment hangs on
// it, and whether that part was sent. The expected toast doubles as the verdict, an empty one
// meaning that nothing may be kept.
void TestSignOut::anEmptyOpenBasketIsNoUnsentSale_data()
{
    QTest::addColumn<qint64>("status");
    QTest::addColumn<bool>("line");
    QTest::addColumn<bool>("tender");
    QTest::addColumn<QString>("toast"); // empty: none
    QTest::addColumn<bool>("sent"); // the line or payment was sent, the basket not
    QTest::newRow("the empty open basket") << qint64(1) << false << false << QString() << false;
    QTest::newRow("an open basket with a line")
        << qint64(1) << true << false
        << QStringLiteral("2 records are not sent yet (1 sale, 1 sale line). They are sent at the next sign-in.")
        << false;
    QTest::newRow("an open basket with a payment")
        << qint64(1) << false << true
        << QStringLiteral("2 records are not sent yet (1 sale, 1 payment). They are sent at the next sign-in.")
        << false;
    QTest::newRow("an open basket with a sent line")
        << qint64(1) << true << false
        << QStringLiteral("1 record is not sent yet (1 sale). It is sent at the next sign-in.") << true;
    QTest::newRow("an open basket with a sent payment")
        << qint64(1) << false << true
        << QStringLiteral("1 record is not sent yet (1 sale). It is sent at the next sign-in.") << true;
    QTest::newRow("a parked basket, even empty")
        << qint64(2) << false << false
        << QStringLiteral("1 record is not sent yet (1 sale). It is sent at the next sign-in.") << false;
}

// The till always holds an open basket ready for the next customer: with nothing in it, it is no
// sale waiting for the backend, and sign-out neither counts nor keeps it.
void TestSignOut::anEmptyOpenBasketIsNoUnsentSale()
{
    QFETCH(qint64, status);
    QFETCH(bool, line);
    QFETCH(bool, tender);
    QFETCH(QString, toast);
    QFETCH(bool, sent);
    AppStore app;
    auto basket = std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("b-open"), .status = status});
    app.box(QStringLiteral("basketBox"))->add(basket);
    if (line) {
        auto added = std::make_shared<BasketLine>(BasketLineFields {.guid = "l-1", .basketGuid = "b-open"});
        // Both flags follow the row, so the part is either fully sent or fully unsent. The
        // basket's own flags are left as constructed, which makes it the record that is owed.
        added->isUploaded = sent;
        added->isSynced = sent;
        app.box(QStringLiteral("basketLineBox"))->add(added);
    }
    if (tender) {
        auto paid = std::make_shared<Tender>();
        paid->basketGuid = QStringLiteral("b-open");
        paid->isUploaded = sent;
        paid->isSynced = sent;
        app.box(QStringLiteral("tenderBox"))->add(paid);
    }
    QCOMPARE(unsentRecordCount(), toast.isEmpty() ? 0 : 1 + (sent ? 0 : int(line) + int(tender)));

    // A second sign-out before anything is sent finds the sale as the first left it.
    for (int round = 0; round < 2; ++round) {
        // A fresh context each round, so the toast count starts at zero and the second sign-out
        // has to give its own message. The app is shared by both rounds, so the second starts from
        // what the first kept.
        DetachedScreenContext context;
        auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
        const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(1000)));
        QCOMPARE(app.box(QStringLiteral("basketBox"))->length(), toast.isEmpty() ? 0 : 1);
        // A sent line stays here too when its open sale is kept, although the toast does not count
        // it. Dropping it would leave the sale without its contents by the second round.
        QCOMPARE(app.box(QStringLiteral("basketLineBox"))->length(), toast.isEmpty() ? 0 : int(line));
        QCOMPARE(app.box(QStringLiteral("tenderBox"))->length(), toast.isEmpty() ? 0 : int(tender));
        if (toast.isEmpty()) {
            QCOMPARE(result.kept, 0);
            QVERIFY(context.toasts().empty());
        } else {
            QCOMPARE(int(context.toasts().size()), 1);
            QCOMPARE(context.toasts().front().message, toast);
        }
    }
}

// The order expected of each operation. A sign-out empties the permissions after its own boxes,
// while a store switch leaves them out. The parentheses make the last name part of the list;
// without them it would be streamed as a further value of the data row.
void TestSignOut::boxesEmptiedInOrder_data()
{
    QTest::addColumn<bool>("switching");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("sign-out") << false << (signOutBoxes() << QStringLiteral("userPermissionBox"));
    QTest::newRow("store switching") << true << storeSwitchBoxes();
}

// Notes the boxes in the order of their first change and compares that with the expected list. The
// store is filled before the signals are connected, so the changes made by fill() are not
// recorded.
void TestSignOut::boxesEmptiedInOrder()
{
    QFETCH(bool, switching);
    QFETCH(QStringList, order);
    AppStore app;
    fill(app);
    QStringList emptied;
    for (const QString& name : recordBoxNames()) {
        Box* box = app.box(name);
        connect(box, &Box::changed, this, [&emptied, name] {
            // A box may report several changes while it is being emptied. Only the first sets its
            // place in the order.
            if (!emptied.contains(name))
                emptied << name;
        });
    }
    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    if (switching)
        await(switchStoreData(shared, std::chrono::milliseconds(1000)));
    else
        await(signOutData(shared, std::chrono::milliseconds(1000)));
    // Only the emptied boxes and the records signed out change, in this order.
    QStringList boxesOnly = emptied;
    // Users, sites and the checksum change as well when their sign-in marks are cleared. They are
    // removed before comparing, so the check covers the emptied boxes and says nothing about when
    // those marks go.
    boxesOnly.removeIf([&](const QString& name) { return !order.contains(name); });
    QCOMPARE(boxesOnly, order);
    if (switching) {
        // After a switch the permission is still there and one of the two products is left. In a
        // sign-out the products would still be two, since the catalogue is not emptied then.
        QCOMPARE(app.box(QStringLiteral("userPermissionBox"))->length(), 1);
        QCOMPARE(app.box(QStringLiteral("productBox"))->length(), 1);
    }
}

// Proves the order of upload and deletion from inside the pass: it must still see both baskets,
// and what it marks as sent must then be removed.
void TestSignOut::uploadPassRunsFirst()
{
    AppStore app;
    fill(app);
    int basketsSeenByPass = 0;
    // A pass that delivers every basket: those may then go.
    setUploadPass([&](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> {
        // Taken before anything is marked. A value of 1 would mean that the sent basket had been
        // deleted before the pass ran.
        basketsSeenByPass = app.box(QStringLiteral("basketBox"))->length();
        for (const auto& basket : app.box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
            basket->isUploaded = true;
            basket->isSynced = true;
            basket->save();
        }
        co_return;
    });
    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(1000)));
    QCOMPARE(basketsSeenByPass, 2);
    QVERIFY(app.box(QStringLiteral("basketBox"))->isEmpty());
    // The usual ten less the basket that the pass has just delivered; the other nine kinds were
    // not touched by it.
    QCOMPARE(result.kept, 9);
}

// A pass that does not come back in time must not hold the cashier up. The sign-out gives it the
// limit passed in, here 200 ms, then carries on and keeps whatever is unsent.
void TestSignOut::hangingUploadPassIsBounded()
{
    AppStore app;
    fill(app);
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> {
        QTimer never;
        never.setSingleShot(true);
        // The timer would hold the pass for a minute, far beyond the 3 seconds allowed below, so a
        // sign-out that waited for the pass to end would clearly fail. The slack above 200 ms
        // leaves room for a slow machine.
        never.start(60'000);
        co_await never;
    });
    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    QElapsedTimer clock;
    clock.start();
    const SiteDataCleared result = await(signOutData(shared, std::chrono::milliseconds(200)));
    QVERIFY(clock.elapsed() < 3000);
    // The same result as with no pass at all: nothing was delivered, so one record of each of the
    // ten kinds stays, and the permissions are still cleared.
    QCOMPARE(result.kept, 10);
    QVERIFY(app.box(QStringLiteral("userPermissionBox"))->isEmpty());
}

// Runs the sign-out through its route and screen instead of calling signOutData. The screen must
// show its text, stay up for at least a second, and then leave the sign-in screen alone on the
// stack.
void TestSignOut::signOutScreenReturnsToSignIn()
{
    AppStore app;
    fill(app);
    RootStack& root = app.root();
    root.pushNamed(QStringLiteral("/home"));
    QElapsedTimer clock;
    clock.start();
    root.pushNamedAndRemoveAll(QStringLiteral("/sign-out"));
    auto* screen = qobject_cast<SignOutScreen*>(root.topScreen());
    QVERIFY(screen);
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("flowText"))->text(), QStringLiteral("Signing out..."));
    QVERIFY(waitUntil([&] { return root.currentRoute() == QLatin1String("/sign-in"); }, 5000));
    // The clock was started before the route was pushed, so this bounds the time from the request
    // to the sign-in screen. With little to delete the work alone could finish sooner and the text
    // would only flash by.
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(root.depth(), 1);
    QVERIFY(app.box(QStringLiteral("userPermissionBox"))->isEmpty());
    // The unsent records' notice stands over the sign-in screen, past the sign-out page's going.
    QTest::qWait(1200);
    // Collects the messages of the cards visible in the root's window. A card that exists but is
    // hidden is skipped, so the check below demands one notice that can really be seen.
    const auto shown = [&] {
        QStringList messages;
        for (VToastCard* card : VToastService::instance().cards(root.window())) {
            if (card->isVisible())
                messages << card->content().message;
        }
        return messages;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shown().size() == 1
            && shown().front().startsWith(QLatin1String("10 records are not sent yet"))
            && shown().front().endsWith(QLatin1String("They are sent at the next sign-in.")),
        qPrintable(shown().join('|')), settleMs);
}

// The switch through its own screen: the site's data goes and its sign-in mark is cleared, but the
// user stays signed in with the permissions intact, and the picker for the next store opens on
// top.
void TestSignOut::storeSwitchKeepsUserAndOpensPicker()
{
    AppStore app;
    fill(app);
    RootStack& root = app.root();
    root.pushNamedAndRemoveAll(QStringLiteral("/switch"));
    auto* screen = qobject_cast<SwitchStoreScreen*>(root.topScreen());
    QVERIFY(screen);
    // The spy is attached only after the route has been pushed, so the test depends on the screen
    // emitting this signal from a later event-loop turn and not while it is being built.
    QSignalSpy shown(screen, &SwitchStoreScreen::siteSelectionShown);
    QVERIFY(shown.wait(5000));
    // The picker lies over the whole window, above the switching screen.
    QVERIFY(screen->siteSelection());
    QVERIFY(screen->siteSelection()->isVisible());
    QCOMPARE(SlideUpModal::openOver(screen).size(), 1);
    for (const QString& name : storeSwitchBoxes())
        QCOMPARE(app.box(name)->length(), 1);
    // The front user is the cashier from fill(), the one who was signed in before the switch.
    const auto users = app.box(QStringLiteral("userBox"))->valuesAs<User>();
    QVERIFY(users.front()->isSignedIn.value_or(false));
    QCOMPARE(app.box(QStringLiteral("userPermissionBox"))->length(), 1);
    for (const auto& site : app.box(QStringLiteral("siteBox"))->valuesAs<Site>())
        QVERIFY(!site->isSignedIn.value_or(false));
    QVERIFY(!app.box(QStringLiteral("checkSumBox"))->valuesAs<CheckSum>().front()->sguid);

    // Neither Escape nor a tap outside closes the picker.
    QTest::keyClick(screen->siteSelection(), Qt::Key_Escape);
    QTest::mouseClick(SlideUpModal::openOver(screen).front(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::qWait(20);
    QVERIFY(screen->siteSelection() && screen->siteSelection()->isVisible());
}

// The whole path against a test backend: sign in, choose the first store, reach the main screen,
// switch, choose the second store and arrive at the main screen again. The route names, the stack
// depth and the open modals are checked along the way.
void TestSignOut::storeSwitchOnTheRealApplication()
{
    BackendFixture backend;
    backend->seedDemo();
    AppStore app;
    installAppSignInServices();
    RootStack& root = app.root();
    root.pushNamed(QStringLiteral("/sign-in"));
    auto* signIn = qobject_cast<SignInScreen*>(root.topScreen());
    QVERIFY(signIn);
    signIn->emailField()->setText(QStringLiteral("owner@demo.test"));
    signIn->passwordField()->setText(QStringLiteral("demo1234"));
    signIn->signIn();
    SiteSelectionScreen* picker = nullptr;
    // The lambda stores the picker as it polls, so the pointer is set once the wait succeeds.
    QVERIFY(waitUntil([&] { return (picker = openPicker(root)); }, 10000));
    picker->choose(0);
    picker->pressContinue();
    QVERIFY(waitUntil([&] { return root.currentRoute() == QLatin1String("/home"); }, 20000));
    // Depth with the main screen on top. The switch replaces that screen, and the loading screen
    // later replaces the switch, so the depth must be the same again at that point.
    const int depth = root.depth();

    // The user menu's confirmed "Switch Store" puts "/switch" in place of the main screen.
    root.pushReplacementNamed(QStringLiteral("/switch"));
    // A guarded pointer, because the screen is deleted during the test. It turns null by itself,
    // which is how the later wait can tell that the screen is really gone.
    QPointer<SwitchStoreScreen> screen = qobject_cast<SwitchStoreScreen*>(root.topScreen());
    QVERIFY(screen);
    QSignalSpy shown(screen.data(), &SwitchStoreScreen::siteSelectionShown);
    QVERIFY(shown.wait(10000));
    QVERIFY(waitUntil([&] { return SlideUpModal::openOver(&root).size() == 1; }, settleMs));
    picker = openPicker(root);
    QVERIFY(picker);
    // The centred card of the sign-in pickers, in the till's own window: no dialog, no second window.
    const QRect layer = SlideUpModal::openOver(&root).front()->rect();
    // Once it has slid into place.
    QVERIFY(waitUntil([&] { return qAbs(picker->geometry().center().y() - layer.center().y()) <= 1; }, settleMs));
    // The card has a fixed width and sits in the middle of the layer. One pixel of difference is
    // allowed in each direction, as halving an odd size rounds.
    QCOMPARE(picker->width(), 700);
    QVERIFY(qAbs(picker->geometry().center().x() - layer.center().x()) <= 1);
    QVERIFY(!QApplication::activeModalWidget());
    // The other windows may exist but must be hidden, so an accidental dialog or second window
    // fails here and is named in the message.
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible() || window == root.window(), qPrintable(window->objectName()));
    saveScreenshot(root.window(), QStringLiteral("switch_store"));

    picker->choose(1);
    // Read before continuing, because the picker and its rows go away with the switch. Index 1 is
    // the row just chosen, and its text is compared with the name of the signed-in site at the
    // end.
    const QString chosen = picker->findChildren<SelectionRow*>().value(1)->text();
    picker->pressContinue();
    QVERIFY(waitUntil([&] { return root.currentRoute() == QLatin1String("/loading"); }, 10000));
    // "/switch" went: the loading screen stands in its place, with nothing over it.
    QCOMPARE(root.depth(), depth);
    QVERIFY(SlideUpModal::openOver(&root).isEmpty());
    QVERIFY(qobject_cast<LoadingScreen*>(root.topScreen()));
    QVERIFY(root.topScreen()->isVisible());
    // Waited for and not checked at once, since the replaced screen may be deleted some event-loop
    // turns after it has left the stack.
    QVERIFY(waitUntil([&] { return screen.isNull(); }, settleMs));
    QVERIFY(waitUntil([&] { return root.currentRoute() == QLatin1String("/home"); }, 20000));
    QVERIFY(SlideUpModal::openOver(&root).isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(root.topScreen()->isVisible());
    const auto site = firstSignedIn<Site>(*app.box(QStringLiteral("siteBox")));
    QVERIFY(site);
    QCOMPARE(site->name.value_or(QString()), chosen);
    // The factory is global and cleanup() does not reset it, so it is cleared here to keep later
    // tests from using the real sign-in services.
    SignInServices::setFactory({});
}

// A switch when no site is signed in. The site's boxes are still emptied down to their unsent
// records, but with no signed-in site to match, the checksum of s-1 keeps its sguid.
void TestSignOut::storeSwitchWithoutSignedInSite()
{
    AppStore app;
    fill(app);
    // All sites are signed out and saved first, undoing the mark that fill() put on s-1. The
    // checksum still names that site, so clearing it regardless of the sign-in mark would be
    // noticed.
    for (const auto& site : app.box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        site->isSignedIn = false;
        site->save();
    }
    DetachedScreenContext context;
    auto shared = std::shared_ptr<ScreenContext>(&context, [](ScreenContext*) {});
    await(switchStoreData(shared, std::chrono::milliseconds(1000)));
    for (const QString& name : storeSwitchBoxes())
        QCOMPARE(app.box(name)->length(), 1);
    // The checksum of no site is touched.
    QCOMPARE(app.box(QStringLiteral("checkSumBox"))->valuesAs<CheckSum>().front()->sguid,
        std::optional<QString>(QStringLiteral("s-1")));
}

// Supplies main() with an application object and runs the slots. The class with Q_OBJECT is
// defined in this source file and not in a header, so the moc output has to be included after it.
QTEST_MAIN(TestSignOut)
#include "test_sign_out.moc"
