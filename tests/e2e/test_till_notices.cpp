// Notices over the whole application: toasts that pile up while a cashier works, and the
// payment-method tiles of the settings while their list reloads.

#include "app/main_screen.h"
#include "app/sign_out_flow.h"
#include "app/v_navigation_bar.h"
#include "app/v_user_menu.h"
#include "blocs/tender_type_bloc.h"
#include "components/v_toast_service.h"
#include "e2e_fixture.h"
#include "flows/products/product_table_model.h"
#include "models/basket.h"
#include "screens/payments/payment_method_settings.h"
#include "screens/payments/payment_widgets.h"
#include "screens/products/products_manage.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_sections.h"
#include "support/person.h"

#include <QAbstractButton>
#include <QApplication>
#include <QtTest>

using namespace e2e;

namespace {

QList<VToastCard*> toastsOver(QWidget* window)
{
    QList<VToastCard*> shown;
    for (VToastCard* card : window->findChildren<VToastCard*>()) {
        if (card->isVisible())
            shown << card;
    }
    return shown;
}

QRect inWindow(QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// What a person could tap now: the buttons and the user menu, each the top thing at its middle
// once the toasts are out of the way.
QList<QWidget*> tappable(QWidget* window)
{
    const QList<VToastColumn*> columns = window->findChildren<VToastColumn*>();
    for (VToastColumn* column : columns)
        column->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QList<QWidget*> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(widget) && widget->objectName() != QLatin1String("userArea"))
            continue;
        if (!widget->isVisible())
            continue;
        bool inToast = false;
        for (QWidget* up = widget; up; up = up->parentWidget())
            inToast = inToast || qobject_cast<VToastColumn*>(up);
        QWidget* hit = window->childAt(inWindow(widget).center());
        if (!inToast && (hit == widget || widget->isAncestorOf(hit)))
            found << widget;
    }
    for (VToastColumn* column : columns)
        column->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return found;
}

// The toasts shown stand over none of what a person could tap, nor over each other.
bool toastsLeaveEverythingTappable(QWidget* window)
{
    const QList<VToastCard*> cards = toastsOver(window);
    for (int i = 0; i < cards.size(); ++i) {
        for (int j = i + 1; j < cards.size(); ++j) {
            if (inWindow(cards[i]).intersects(inWindow(cards[j])))
                return person::detail::fail(QStringLiteral("two toasts overlap"));
        }
    }
    for (QWidget* widget : tappable(window)) {
        for (VToastCard* card : cards) {
            if (inWindow(card).intersects(inWindow(widget)))
                return person::detail::fail(QStringLiteral("a toast covers %1").arg(person::detail::nameOf(widget)));
        }
    }
    return true;
}

} // namespace

class TestTillNotices : public QObject
{
    Q_OBJECT

private slots:
    void toastsStackClearOfTheButtons();
    void aMethodUntickedDuringTheReloadStaysUnticked();
    void theProductListShowsWhatChangedOnItsFirstOpening();
    void signingOutWithASaleUnsentSaysSoAndSendsItAtTheNextSignIn();
};

// Pay on an empty sale, three times: three notices stack one under the other, none over another,
// and none over a button of the till, which the cashier can still press.
void TestTillNotices::toastsStackClearOfTheButtons()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QWidget* pay = world.till()->basketPanel()->findChild<QWidget*>(QStringLiteral("payButton"));
    QVERIFY(pay);
    for (int i = 0; i < 3; ++i)
        QVERIFY(person::click(pay));
    QTRY_COMPARE(toastsOver(world.window()).size(), 3);
    saveScreenshot(world.window(), QStringLiteral("till_three_toasts"));
    QVERIFY(toastsLeaveEverythingTappable(world.window()));
    QVERIFY(tappable(world.window()).contains(pay));
    QVERIFY(person::detail::reaches(pay, pay->rect().center()));
}

// Settings > General > Payment Methods against a slow backend: Card is unticked, and while the
// list reloads after its save, Account too. Neither comes back, on the tiles or at the backend.
void TestTillNotices::aMethodUntickedDuringTheReloadStaysUnticked()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(5);
    auto* hub = qobject_cast<SettingsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    hub->selectSection(SettingsSectionIndex::general);
    TenderTypeSelectionWidget* methods = nullptr;
    QTRY_VERIFY((methods = hub->findChild<TenderTypeSelectionWidget*>()) && methods->isVisible());
    const auto ticked = [&] {
        QStringList names;
        for (PaymentMethodTile* tile : methods->tiles()) {
            if (tile->isChosen())
                names << tile->text();
        }
        return names;
    };
    const auto tile = [&](const QString& name) -> PaymentMethodTile* {
        for (PaymentMethodTile* t : methods->tiles()) {
            if (t->text() == name)
                return t;
        }
        return nullptr;
    };
    QTRY_VERIFY(!methods->model().isLoading());
    QCOMPARE(ticked(), QStringList({"Cash", "Card", "Account", "PAX"}));

    world.backend->setFault(QStringLiteral("/tender_types"), DevBackend::delayFault(1500));
    const auto requests = [&](const char* verb) {
        qsizetype count = 0;
        for (const auto& r : world.backend->requestsTo(QStringLiteral("/tender_types")))
            count += r.request.method == verb ? 1 : 0;
        return count;
    };
    const qsizetype readsBefore = requests("GET");
    QVERIFY(person::click(tile(QStringLiteral("Card"))));
    QTRY_COMPARE_WITH_TIMEOUT(requests("DELETE"), qsizetype(1), 10000);
    // The delete answered, the list is being read again: the cashier goes on.
    QTRY_VERIFY_WITH_TIMEOUT(requests("GET") > readsBefore, 10000);
    QVERIFY(methods->model().isLoading());
    QVERIFY(person::click(tile(QStringLiteral("Account"))));
    QCOMPARE(ticked(), QStringList({"Cash", "PAX"}));

    QTRY_VERIFY_WITH_TIMEOUT(!methods->model().isLoading(), 15000);
    QCOMPARE(ticked(), QStringList({"Cash", "PAX"}));
    QCOMPARE(requests("DELETE"), qsizetype(2));
    QStringList held;
    for (const auto& record : world.backend->records(QStringLiteral("/tender_types")))
        held << jsonText(record, "guid");
    held.sort();
    QCOMPARE(held, QStringList({"demo-tender-cash", "demo-tender-pax"}));
    QStringList kept;
    for (const auto& method : service<TenderTypeBloc>().builtIns())
        kept << method->name.value_or(QString());
    kept.sort();
    QCOMPARE(kept, QStringList({"Cash", "PAX"}));
    QCOMPARE(requests("POST"), qsizetype(0));
    // Its notice stands clear of the user menu and the settings' own buttons.
    QTRY_VERIFY(!toastsOver(world.window()).isEmpty());
    QVERIFY(toastsLeaveEverythingTappable(world.window()));
    saveScreenshot(world.window(), QStringLiteral("payment_methods_after_reload"));
}

// A product renamed and one added at the backend after the till signed in: the Inventory tab's
// list, opened for the first time, shows both once its own download is in.
void TestTillNotices::theProductListShowsWhatChangedOnItsFirstOpening()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    const std::string company = "demo-company-0001";
    world.backend->addRecord(QStringLiteral("/products"),
        {{"guid", "demo-product-water"}, {"cguid", company}, {"name", "Sparkling Water 500 ml"}, {"sku", "WAT-500"},
            {"cost", 6.0}, {"sell", 15.0}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1},
            {"print_label", 0}, {"favourite", 0}, {"category_id", "demo-category-drinks"}});
    world.backend->addRecord(QStringLiteral("/products"),
        {{"guid", "e2e-product-scone"}, {"cguid", company}, {"name", "Cheese Scone"}, {"sku", "SCN-001"}, {"cost", 7.0},
            {"sell", 21.0}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1},
            {"print_label", 0}, {"favourite", 0}, {"category_id", "demo-category-bakery"}});
    // And one espresso sold (24 at the site before).
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", ""}}, &failed), qPrintable(failed));
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(2);
    ProductsManageScreen* list = nullptr;
    QTRY_VERIFY((list = world.window()->findChild<ProductsManageScreen*>()) && list->isVisible());
    const auto names = [&] {
        QStringList shown;
        ProductTableModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->data(model->index(row, ProductTableModel::productColumn)).toString();
        return shown;
    };
    QTRY_VERIFY_WITH_TIMEOUT(names().contains(QStringLiteral("Cheese Scone")), 15000);
    QVERIFY2(names().contains(QStringLiteral("Sparkling Water 500 ml")), qPrintable(names().join(", ")));
    QVERIFY(!names().contains(QStringLiteral("Still Water 500 ml")));
    const auto espressoStock = [&] {
        ProductTableModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->data(model->index(row, ProductTableModel::productColumn)).toString()
                == QLatin1String("Espresso"))
                return model->data(model->index(row, ProductTableModel::inventoryColumn)).toString();
        }
        return QString();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(espressoStock().contains(QStringLiteral("23")), qPrintable(espressoStock()), 15000);
}

// The network is down when a sale is made and the cashier signs out from the user menu: the till
// says how many records are not sent and that they go at the next sign-in. They stay in the store
// meanwhile, and the next sign-in sends them, once.
void TestTillNotices::signingOutWithASaleUnsentSaysSoAndSendsItAtTheNextSignIn()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.backend->setRefusingConnections(true));
    QString failed;
    const auto sold
        = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{QStringLiteral("Cash"), QString()}}, &failed);
    QVERIFY2(sold, qPrintable(failed));
    const QString guid = sold->guid.value_or(QString());
    const int unsent = unsentRecordCount();
    // The sale, its line and its payment at least.
    QVERIFY2(unsent >= 3, qPrintable(QString::number(unsent)));

    auto* bar = world.window()->findChild<VNavigationBar*>();
    QVERIFY(bar);
    QVERIFY(person::click(bar->findChild<QWidget*>(QStringLiteral("userArea"))));
    VUserMenuItem* signOut = nullptr;
    QTRY_VERIFY(bar->userMenu());
    for (VUserMenuItem* item : bar->userMenu()->items()) {
        if (item->label() == QLatin1String("Sign Out"))
            signOut = item;
    }
    QVERIFY(signOut);
    QVERIFY(person::click(signOut));
    QTRY_VERIFY_WITH_TIMEOUT(world.app().rootStack()->currentRoute() == QLatin1String("/sign-in"), 30000);

    // Read over the sign-in screen, a while after the sign-out page has gone.
    const QString expected = QStringLiteral("%1 records are not sent yet").arg(unsent);
    const auto shownNotice = [&] {
        for (VToastCard* card : toastsOver(world.window())) {
            if (card->content().title == QLatin1String("Unsent Records Kept"))
                return card->content().message;
        }
        return QString();
    };
    // The count is made behind the sign-out page: the notice may come a while after the route.
    QTRY_VERIFY_WITH_TIMEOUT(!shownNotice().isEmpty(), 10000);
    QTest::qWait(1500);
    QCOMPARE(world.app().rootStack()->currentRoute(), QStringLiteral("/sign-in"));
    const QString shown = shownNotice();
    QVERIFY2(shown.startsWith(expected), qPrintable(shown));
    QVERIFY2(shown.endsWith(QLatin1String("They are sent at the next sign-in.")), qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("1 sale")), qPrintable(shown));

    bool stored = false;
    for (const auto& basket : world.store().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
        stored = stored || (basket->guid == guid && !basket->isUploaded);
    QVERIFY2(stored, "the unsent sale left the store");
    QCOMPARE(unsentRecordCount(), unsent);
    QCOMPARE(world.held(guid).baskets, 0);

    QVERIFY(world.backend->setRefusingConnections(false));
    QVERIFY(world.signInAgain());
    QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).lines, 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(world.held(guid).tenders >= 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(unsentRecordCount(), 0, 20000);
    QCOMPARE(world.held(guid).baskets, 1);
    QVERIFY2(world.duplicatePosts().isEmpty(), qPrintable(world.duplicatePosts().join('\n')));
}

QTEST_MAIN(TestTillNotices)
#include "test_till_notices.moc"
