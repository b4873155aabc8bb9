// The report screens through their widgets, against the in-process stand-in answering what each
// case needs: the tables' texts and order, the store rules of the queries, and what a failed,
// refused, hanging or late answer does to the screen.

#include "../app/app_fixture.h"

#include "app/placeholder_screen.h"
#include "backend/http_client.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/themes.h"
#include "components/v_date_dialogs.h"
#include "components/v_date_selection.h"
#include "components/v_popup_menu_button.h"
#include "components/v_toast_service.h"
#include "flows/reports/report_utility.h"
#include "flows/reports/report_values.h"
#include "models/basket.h"
#include "models/company.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "platform/url_launcher.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/sales/reports_sales_manage_screen.h"
#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_daily_summary_screen.h"
#include "screens/reports/sales/sales_detailed_summary_screen.h"
#include "screens/reports/sales/sales_per_customer_screen.h"
#include "screens/reports/sales/sales_summary_screen.h"
#include "screens/reports/sales/v_basket_card.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/person.h"
#include "support/settle_time.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QtTest>

namespace json = boost::json;

namespace {

// Stands in for the system launcher in legacyReportsOnlyWeb: it notes each URL it is handed and
// opens nothing. It returns an empty optional, and with that answer the test expects
// openLegacyReports() to report true.
class RecordingLauncher : public UrlLauncher
{
public:
    QList<QUrl> launched;
    std::optional<QString> launch(const QUrl& url) override
    {
        launched << url;
        return std::nullopt;
    }
};

// Reads the toast service for one window, so a toast put on another window is not seen here. The
// tests pass m_window, the parent that open() gives every screen; it outlives a screen the test
// deletes, which is how a message can be looked for after that.
QStringList toastMessages(QWidget* window)
{
    QStringList out;
    for (VToastCard* card : VToastService::instance().cards(window))
        out << card->content().message;
    return out;
}

// Opens a picker by a click on its face and clicks the row that shows `label`, as a pointer would.
QStringList labelsOf(QWidget* root)
{
    // Collects the texts of the labels at any depth below root, hidden ones included, since
    // findChildren() does not look at visibility. A null root gives an empty list, so a check on
    // its contents fails instead of crashing.
    QStringList out;
    if (root) {
        for (QLabel* label : root->findChildren<QLabel*>())
            out << label->text();
    }
    return out;
}

// Returns false for a null picker, so callers can hand over a findChild() result directly and a
// wrong object name fails their QVERIFY. It also returns false when the card does not reach its
// list page or has no row with that label, and true once the card has closed again.
bool clickEntry(SearchableDropdown* picker, const QString& label)
{
    if (!picker)
        return false;
    QTest::mouseClick(picker->face(), Qt::LeftButton);
    // The card may not be on its list page right after the click, so the rows are read only when
    // the wait has seen that page.
    if (!QTest::qWaitFor([picker] {
            return picker->openCard() && picker->openCard()->page() == SearchableDropdownCard::Page::list;
        }))
        return false;
    SearchableDropdownCard* card = picker->openCard();
    // The position among the shown labels is used as the model row below, which holds as long as
    // the list's model has the same rows in the same order. A label that is not there gives -1.
    const int row = int(card->shownLabels().indexOf(label));
    if (row < 0)
        return false;
    QListView* list = card->listView();
    const QModelIndex index = list->model()->index(row, 0);
    // visualRect() is relative to the viewport, so a row scrolled out of view would have its
    // centre outside it and the click would miss. The row is scrolled in first, and the pending
    // events are run so that the rectangle is the final one.
    list->scrollTo(index);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    // The closing of the card is the sign that the click was taken; callers read the picker's
    // filter directly after this.
    return QTest::qWaitFor([picker] { return !picker->openCard(); });
}

// A tap on the date field, the two days tapped in its calendar, and "OK".
bool pickRange(VDatePickerField* field, const QDate& first, const QDate& last)
{
    // The null check comes first, so person::click() never gets a null field.
    if (!field || !person::click(field))
        return false;
    // The cast gives null both when no dialog is open and when the open one is of another type.
    // Waiting until it is exposed makes sure the calendar is on screen before days are picked in
    // it.
    auto* dialog = qobject_cast<VDateRangeDialog*>(field->openDialog());
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return false;
    // Two picks make one range. Passing the same day twice makes a range of one day, as
    // aNewRangeFetchesAtOnce does for March 3rd and March 4th.
    dialog->calendar()->pick(first);
    dialog->calendar()->pick(last);
    return person::press(dialog, QStringLiteral("OK"));
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for each data row too,
// so every case starts with a new store, backend and window. A case first sets what the backend
// answers, then opens a screen, waits with settled() and reads the widgets and the recorded
// requests. The order matters: a screen fetches by itself shortly after it opens, so an answer set
// later could miss that first request.
class TestReportScreens : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppStore> m_app;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<QWidget> m_window;
    // One temporary folder for the whole run of the class: it holds the settings and the Downloads
    // folder, and is removed when the test object goes.
    QTemporaryDir m_dir;
    // ReportUtility is given a plain pointer to this object in init(), so cleanup() has to take
    // the pointer back before the object goes.
    FakeFolders m_folders;
    std::shared_ptr<User> m_user;

    // Sets the reply for the one path the report screens ask. It stays in force for later requests
    // until the next answer() or setFault() on that path, so a test changes the reply between two
    // fetches by calling it again. A body with status 200 is an ordinary good reply, although it
    // goes through setFault().
    void answer(const QByteArray& body, int status = 200)
    {
        (*m_backend)->setFault(QStringLiteral("/sales_report"), DevBackend::statusFault(status, body));
    }
    // The whole request target with its path, still encoded as it was sent: a space shows as "+"
    // and a colon as "%3A". The expected texts in the tests are written in that form.
    QString lastQuery() const
    {
        return QString::fromLatin1(m_backend->last(QStringLiteral("/sales_report")).request.target);
    }
    // Counts from the start of the current case, because init() makes a new backend. Exports go to
    // the same path and count as well: one view and one export make 2.
    int requestCount() const { return int((*m_backend)->requestsTo(QStringLiteral("/sales_report")).size()); }
    // Gives the signed-in user permissions by name. "Sales Audit Report" becomes the permission
    // "perm-Sales-Audit-Report" and a grant "perm-Sales-Audit-Report-grant" that ties it to
    // "user-1". Call it before making the section or hub, as the tests do, so that the grants are
    // there when the list of reports is built.
    void grant(const QStringList& names)
    {
        for (const QString& name : names) {
            // replace() changes the string it is called on, and name is const, hence the copy.
            const QString guid = QStringLiteral("perm-") + QString(name).replace(QLatin1Char(' '), QLatin1Char('-'));
            m_app->box(QStringLiteral("permissionBox"))
                ->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name, .live = 1}));
            m_app->box(QStringLiteral("userPermissionBox"))
                ->add(std::make_shared<UserPermission>(UserPermissionFields {.guid = guid + QStringLiteral("-grant"),
                    .userGuid = QStringLiteral("user-1"),
                    .permissionGuid = guid}));
        }
    }
    // Opens a screen over a fixed range, March 4th to March 5th 2026, which is what the expected
    // queries spell out. The window owns the screen: it is deleted with the window in cleanup(),
    // or earlier by a test that deletes it itself, in which case Qt takes it off the window's list
    // of children.
    template<class T> T* open(int width = 1300)
    {
        // The window is resized along with the screen, so that both have the width under test;
        // auditRowsGrowUpToTheirCap passes widths down to 500.
        m_window->resize(width, 900);
        auto* screen
            = new T(QStringLiteral("2026-03-04 00:00:00"), QStringLiteral("2026-03-05 23:59:59"), m_window.get());
        screen->resize(width, 900);
        screen->show();
        return screen;
    }
    // Waits up to ten seconds for the load to end. Tests call it right after open() or a refresh
    // and then read the result, so it counts on isLoading() being true already during the wait
    // before the first fetch and as soon as a refresh is asked for.
    template<class T> bool settled(T* screen)
    {
        return waitUntil([screen] { return !screen->isLoading(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The settings this program writes stay in its own folder, so copies run at once do not read
        // each other's addresses.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // A QSettings made without arguments, as in legacyReportsOnlyWeb, uses the default format,
        // so the format has to be switched for this path to apply to it. Both calls come before
        // any case runs because setPath() has no effect on QSettings objects that already exist.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    }
    void init()
    {
        m_app = std::make_unique<AppStore>();
        m_backend = std::make_unique<BackendFixture>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 900);
        // isVisible() is true for a child only when its parents are shown too, so the checks on
        // labels and the pending-sales notice need a window that is really shown.
        m_window->show();
        m_folders.downloads = m_dir.filePath(QStringLiteral("Downloads"));
        // The temporary folder outlives the single case, so a PDF saved by an earlier one would
        // still be here. The checks that nothing was saved, and the one that takes the first file
        // found, need an empty folder.
        QDir(m_folders.downloads).removeRecursively();
        ReportUtility::setFolders(&m_folders);
        // Says yes to every permission ReportUtility asks about. sectionAndHub still expects the
        // offered reports to follow the grants in the permission boxes, so this hook does not
        // stand in for grant().
        ReportUtility::setPermissionCheck([](const QString&) { return true; });
        // Shortens the wait before a screen's first fetch to keep the cases quick. It is a setting
        // shared by all report screens, so cleanup() puts 2000 ms in its place.
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
        // The signed-in company and site are the source of "cguid=company-1" and "sguid=site-1" in
        // the expected queries.
        m_app->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = QStringLiteral("company-1"), .isSignedIn = true}));
        m_app->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = QStringLiteral("site-1"),
                .name = QStringLiteral("Main Street"),
                .live = 1,
                .isSignedIn = true}));
        // A second live store that is not signed in, so a test can pick it and tell from the query
        // whether the picked store or the signed-in one was sent.
        m_app->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(
                SiteFields {.guid = QStringLiteral("site-2"), .name = QStringLiteral("Harbour"), .live = 1}));
        // The first name and surname together give "Ann Lee", the row that pickersByClicks looks
        // for in the cashier picker. The guid "user-1" is also the one grant() writes into its
        // records.
        m_user = std::make_shared<User>(UserFields {.guid = QStringLiteral("user-1"),
            .fname = QStringLiteral("Ann"),
            .sname = QStringLiteral("Lee"),
            .live = true,
            .isSignedIn = true});
        m_app->box(QStringLiteral("userBox"))->add(m_user);
    }
    // Qt Test runs this after a failed check as well, so the shared hooks are put back either way.
    void cleanup()
    {
        // The window goes first because it still owns open screens, and they should be destroyed
        // while the folders, the backend and the store they use are still there. The store, made
        // first in init(), goes last.
        m_window.reset();
        ReportUtility::setFolders(nullptr);
        ReportUtility::setPermissionCheck({});
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
        m_backend.reset();
        m_app.reset();
    }

    // The Sales Summary's rows and their formats, and the no-data panel for an empty list.
    void summaryTable_data()
    {
        // An empty list of rows stands for the no-data panel, not for a table without rows;
        // summaryTable() branches on it.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<QStringList>>("rows");
        // The reply has totals but no store: the totals alone do not make a table.
        QTest::newRow("empty sites, totals given")
            << QByteArray(R"({"sites":[],"totals":{"sell":5}})") << QList<QStringList> {};
        // The count of sales stays as it is, "42", while money gets two decimals: a cost of 1.006
        // becomes "1.01". The second store has only its count, so its name is blank and its other
        // figures are zero. The Total row is taken from the reply and not added up: the first
        // store has a discount of 15, yet the total shows "0.00" because the reply's totals have
        // no discount.
        QTest::newRow("store and totals") << QByteArray(
            R"({"sites":[{"site_name":"Zed","total_sales":42,"discount":15,"cost":1.006,"sell_excl":2,"vat":0.3,)"
            R"("sell":2.3,"gp_amount":1,"gp_percent":12.5},{"total_sales":1}],"totals":{"total_sales":43,"sell":2.3,"gp_percent":12.5}})")
                                          << QList<QStringList> {{"Zed", "42", "15.00", "1.01", "2.00", "0.30", "2.30",
                                                                     "1.00", "12.50%"},
                                                 {"", "1", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00%"},
                                                 {"Total", "43", "0.00", "0.00", "0.00", "0.00", "2.30", "0.00",
                                                     "12.50%"}};
    }
    void summaryTable()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<QStringList>, rows);
        answer(reply);
        auto* screen = open<SalesSummaryScreen>();
        QVERIFY(settled(screen));
        // The whole target is compared, so an extra parameter such as site_filter would fail here
        // too.
        QCOMPARE(lastQuery(),
            QStringLiteral("/sales_report?report_type=Sales+Summary&cguid=company-1&sguid=site-1"
                           "&date_start=2026-03-04+00%3A00%3A00&date_end=2026-03-05+23%3A59%3A59"));
        if (rows.isEmpty()) {
            QVERIFY(screen->showsNoData());
            return;
        }
        QVERIFY(screen->table());
        // The Total row counts as a model row: two stores give three rows.
        QCOMPARE(screen->table()->reportModel()->rowCount(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(screen->table()->rowTexts(i), rows[i]);
    }

    // The days and the payment-method columns keep the reply's order; nothing is sorted.
    void dailyKeepsReplyOrder()
    {
        // The columns for payment methods are gathered in the order they first appear. The first
        // day brings A and B, the second adds C, and D is known from the totals alone, which gives
        // A, B, C, D although the totals list C before A.
        answer(R"({"days":{"2026-03-05":{"sales":12,"tenders":{"A":1,"B":2},"total":12.5},)"
               R"("2026-03-01":{"sales":12.5,"tenders":{"B":3,"C":4}},"2026-03-03":{}},)"
               R"("totals":{"sales":24.5,"tenders":{"C":4,"A":1,"D":0},"gp_percent":3}})");
        auto* screen = open<SalesDailySummaryScreen>();
        QVERIFY(settled(screen));
        VReportTable* table = screen->table();
        QVERIFY(table);
        QCOMPARE(table->headings(),
            (QStringList {"Date", "Sales", "A", "B", "C", "D", "Discount", "Total", "GP Amount", "GP %"}));
        // A method the day does not have shows "0.00", here C and D. Sales are shown as the reply
        // has them, "12", while the total of 12.5 becomes "12.50".
        QCOMPARE(table->rowTexts(0),
            (QStringList {"2026-03-05", "12", "1.00", "2.00", "0.00", "0.00", "0.00", "12.50", "0.00", "0.00%"}));
        QCOMPARE(table->rowTexts(1).mid(0, 5), (QStringList {"2026-03-01", "12.5", "0.00", "3.00", "4.00"}));
        // A day with an empty object still gets its row.
        QCOMPARE(table->rowTexts(2).at(0), QStringLiteral("2026-03-03"));
        QCOMPARE(table->rowTexts(3).at(0), QStringLiteral("Total"));
        QCOMPARE(table->rowTexts(3).last(), QStringLiteral("3.00%"));
        // One store, no site filter: the picked store only replaces the signed-in one.
        QVERIFY(!lastQuery().contains(QLatin1String("site_filter")));
        screen->pickStore(QStringLiteral("site-2"));
        // The test starts the fetch itself after the pick and checks the query of that fetch.
        screen->fetchData();
        QVERIFY(settled(screen));
        QVERIFY(lastQuery().contains(QLatin1String("&sguid=site-2&")));
        QVERIFY(!lastQuery().contains(QLatin1String("site_filter")));
        // The picker names the store the figures are of, never the signed-in one.
        QCOMPARE(screen->storeName(), QStringLiteral("Harbour"));
    }

    // The detailed summary's four pickers stand side by side, each 250 wide and 40 high on a wide
    // window, the store's among them; full width on a narrow one.
    void detailedSummaryPickersShareTheBar()
    {
        answer(R"({"sites":[],"totals":{}})");
        auto* screen = open<SalesDetailedSummaryScreen>();
        QVERIFY(settled(screen));
        // Gives the layout time to place the pickers before their sizes and positions are
        // measured.
        QTest::qWait(50);
        const QStringList labels {"Choose a Store", "Choose a Category", "Choose a Product", "Choose a Cashier"};
        QList<QWidget*> pickers;
        for (const QString& text : labels) {
            // The search goes through the labels on the screen and keeps the last visible one with
            // this text. A hidden label with the same text is passed over.
            QLabel* label = nullptr;
            for (QLabel* candidate : screen->findChildren<QLabel*>())
                label = candidate->text() == text && candidate->isVisible() ? candidate : label;
            QVERIFY2(label, qPrintable(text));
            // The picker is taken to be the first other widget in the layout that holds the label.
            // A parent without a layout, or a layout without such a widget, leaves picker null and
            // the check below names the label.
            QLayout* column = label->parentWidget()->layout();
            QWidget* picker = nullptr;
            for (int i = 0; column && i < column->count() && !picker; ++i) {
                // widget() is null for a spacer or a nested layout, and those entries are skipped.
                QWidget* item = column->itemAt(i)->widget();
                picker = item && item != label ? item : nullptr;
            }
            QVERIFY2(picker, qPrintable(text));
            pickers << picker;
        }
        // Ties the search to the screen's own accessor: the widget found under "Choose a Store"
        // must be the real store picker.
        QCOMPARE(pickers.front(), static_cast<QWidget*>(screen->storePicker()));
        for (int i = 0; i < pickers.size(); ++i) {
            QCOMPARE(pickers[i]->width(), 250);
            QCOMPARE(pickers[i]->height(), 40);
            // Each picker's x counts from its own parent, so the positions are mapped to the
            // screen before they are compared. Growing values prove the left-to-right order.
            if (i > 0)
                QVERIFY(pickers[i]->mapTo(screen, QPoint()).x() > pickers[i - 1]->mapTo(screen, QPoint()).x());
        }
        // The picture is an extra for when the variable names a folder; the checks above do not
        // depend on it.
        if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
            screen->grab().save(folder + QStringLiteral("/sales_detailed_pickers.png"));
    }

    // Products keep the reply's order; the category and grand-total formats differ.
    void detailedSummaryTables()
    {
        // The reply mixes what the formats must cope with: a cost sent as text, a VAT that is not
        // a number, a product with just its SKU and name, a category without products, and a
        // store, cashier and category without names.
        answer(
            R"({"sites":[{"site_name":"Main","cashiers":[{"categories":[{"category_name":"Drinks",)"
            R"("products":{"zeta":{"sku":"Z1","product_name":"Zeta","qty":2,"cost":"12.5","vat":"n/a","gp_percent":12.3},)"
            R"("alpha":{"sku":"A1","product_name":"Alpha"}},"category_totals":{"qty":2,"sell":100}},{"products":{}, "category_totals":{}}]}]},)"
            R"({"cashiers":[]}],"totals":{"qty":2,"sell":100,"gp_percent":12.5}})");
        auto* screen = open<SalesDetailedSummaryScreen>();
        QVERIFY(settled(screen));
        // Opens on the signed-in store, filtered by it.
        QVERIFY(lastQuery().endsWith(QLatin1String(
            "&sguid=site-1&date_start=2026-03-04+00%3A00%3A00&date_end=2026-03-05+23%3A59%3A59&site_filter=true")));
        // One table for each category: the first store's cashier has two, and the second store has
        // no cashiers and adds none.
        const auto tables = screen->categoryTables();
        QCOMPARE(tables.size(), 2);
        // Quantities have three decimals here, so 2 becomes "2.000". The cost "12.5" sent as text
        // is formatted like a number, "12.50", while "n/a" is shown as it came. Fields the product
        // lacks show zero.
        QCOMPARE(tables[0]->rowTexts(0),
            (QStringList {"Z1", "Zeta", "2.000", "0.00", "0.00", "12.50", "0.00", "n/a", "0.00", "0.00", "12.30%"}));
        QCOMPARE(tables[0]->rowTexts(1).mid(0, 3), (QStringList {"A1", "Alpha", "0.000"}));
        QCOMPARE(tables[0]->rowTexts(2).mid(0, 3), (QStringList {"Total", "", "2.000"}));
        QCOMPARE(tables[0]->rowTexts(2).at(8), QStringLiteral("100.00"));
        // An empty category total: no Total row.
        QCOMPARE(tables[1]->fixedPart()->reportModel()->rowCount(), 0);
        // The grand total after each store, its figures as the reply has them.
        const auto totals = screen->totalsTables();
        // The second store has no cashiers but still gets a grand total table. Figures there are
        // not padded: 100 stays "100" and 12.5 becomes "12.5%", and fields missing from the
        // reply's totals stay blank instead of zero.
        QCOMPARE(totals.size(), 2);
        QCOMPARE(totals[0]->rowTexts(0), (QStringList {"Total", "", "2", "", "", "", "", "", "100", "", "12.5%"}));
        QVERIFY(screen->body()->findChildren<QLabel*>().size() > 0);
        // The three fallback names come from different places: the second store has no site_name,
        // the only cashier no cashier_name, and the second category no category_name.
        QStringList headings;
        for (QLabel* label : screen->body()->findChildren<QLabel*>())
            headings << label->text();
        QVERIFY(headings.contains(QStringLiteral("Unknown Site")));
        QVERIFY(headings.contains(QStringLiteral("Unknown Cashier")));
        QVERIFY(headings.contains(QStringLiteral("Unknown Category")));
        // Filters go with the next fetch only; the first entry of a picker removes them.
        screen->pickCategory(QStringLiteral("cat-1"));
        screen->pickCashier(QStringLiteral("user-1"));
        screen->pickStore(QString());
        // Still the one request of the first view, so the three picks above sent nothing by
        // themselves.
        QCOMPARE(requestCount(), 1);
        screen->fetchData();
        QVERIFY(settled(screen));
        // With the store filter removed, sguid goes back to the signed-in store and site_filter is
        // gone. The category and cashier picked before the fetch follow at the end, in that order.
        QVERIFY(lastQuery().endsWith(QLatin1String("&sguid=site-1&date_start=2026-03-04+00%3A00%3A00&date_end=2026-03-"
                                                   "05+23%3A59%3A59&category_guid=cat-1&cashier_guid=user-1")));
        // An empty string stands for the picker's first entry.
        screen->pickCategory(QString());
        screen->fetchData();
        QVERIFY(settled(screen));
        QVERIFY(!lastQuery().contains(QLatin1String("category_guid")));
    }

    // The audit orders each store's sales by their number, highest first, and shows every money
    // figure with two decimals whatever the reply's numbers look like; closing it during the first
    // wait sends nothing.
    void auditCards()
    {
        // The sales come out of order and with gaps: the first has the text "null" as its note and
        // an empty customer name, the last has a number without digits, and one alone has lines,
        // totals and tenders.
        answer(
            R"({"sites":[{"site_name":"Main","site_totals":{"qty":3,"cost":12.5,"gp_percent":7},"baskets":[)"
            R"({"document_number":"S-0012","note":"null","customer_name":""},)"
            R"({"document_number":"S-0100","note":"Deliver","customer_name":"Kim","customer_number":"082","customer_email":"k@x",)"
            R"("basket_lines":[{"sku":"E1","product_name":"Espresso","qty":1,"cost":12.5,"discount":0,"gp_percent":40.123},)"
            R"({"sku":"T1","line_note":"no sugar"}],"basket_line_totals":{"discount":1,"vat":3.26,"qty":2},)"
            R"("tenders":[{"title":"Cash","amount":50}],"incl":25,"tender_total":50,"tender_change":-25},)"
            R"({"document_number":"S-0009"},{"document_number":"NONE"}]}]})");
        auto* screen = open<SalesAuditScreen>();
        QVERIFY(settled(screen));
        // The cards may still be coming in after the load has ended, so their number is waited
        // for, not read once.
        QTRY_COMPARE(screen->body()->findChildren<QWidget*>(QStringLiteral("basketCard")).size(), 4);
        const QList<QWidget*> cards = screen->body()->findChildren<QWidget*>(QStringLiteral("basketCard"));
        QStringList numbers;
        // The card's first label is the one with the document number.
        for (QWidget* card : cards)
            numbers << card->findChildren<QLabel*>().first()->text();
        // Ordered by the digits: 100, 12, 9, and then "NONE", which has no digits and counts as 0.
        QCOMPARE(numbers, (QStringList {"S-0100", "S-0012", "S-0009", "NONE"}));
        QStringList first;
        for (QLabel* label : cards[0]->findChildren<QLabel*>())
            first << label->text();
        QVERIFY(first.contains(QStringLiteral("Note: Deliver")));
        QVERIFY(first.contains(QStringLiteral("Customer: Kim")));
        QVERIFY(first.contains(QStringLiteral("Discount: 1.00")));
        QVERIFY(first.contains(QStringLiteral("VAT: 3.26")));
        QVERIFY(first.contains(QStringLiteral("Total Incl.: 25.00")));
        QVERIFY(first.contains(QStringLiteral("Cash: 50.00")));
        QVERIFY(first.contains(QStringLiteral("Tendered Total: 50.00")));
        QVERIFY(first.contains(QStringLiteral("Change: -25.00")));
        // A note that is the text "null" and an empty customer name are treated as missing, so
        // neither label appears. Missing totals are still shown, as "0.00".
        QStringList second;
        for (QLabel* label : cards[1]->findChildren<QLabel*>())
            second << label->text();
        QVERIFY(!second.join(QLatin1Char('|')).contains(QLatin1String("Note:")));
        QVERIFY(!second.join(QLatin1Char('|')).contains(QLatin1String("Customer:")));
        QVERIFY(second.contains(QStringLiteral("Discount: 0.00")));
        QVERIFY(second.contains(QStringLiteral("Total Incl.: 0.00")));
        auto* lines = cards[0]->findChild<VReportTable*>();
        // The quantity and the percentage keep the digits of the reply, "1" and "40.123%", while
        // the money columns get two decimals and missing ones show "0.00". A discount of 0 adds no
        // line under the product name.
        QCOMPARE(lines->rowTexts(0),
            (QStringList {"E1", "Espresso", "1", "12.50", "0.00", "0.00", "0.00", "0.00", "40.123%"}));
        // The second line has no discount field at all, and unlike the 0 above it does get a
        // "Disc. 0.00%" line. Its missing quantity shows as "0.0" and its missing name as "Unknown
        // Product", and the note follows on a line of its own.
        QCOMPARE(
            lines->rowTexts(1).mid(0, 3), (QStringList {"T1", "Unknown Product\nDisc. 0.00%\nNote: no sugar", "0.0"}));
        QCOMPARE(lines->rowTexts(2).at(0), QStringLiteral("Total"));
        // The store's totals stand in a table of their own, with the store's name in the first
        // column. The percentage is again not padded: 7 becomes "7%".
        auto* totals = screen->body()->findChild<VReportSplitTable*>(QStringLiteral("salesAuditTotalsTable"));
        QCOMPARE(totals->rowTexts(0),
            (QStringList {"Main", "", "3", "0.00", "12.50", "0.00", "0.00", "0.00", "0.00", "7%"}));

        // Closed while it waits for its first fetch: no request. The wait is long enough that the
        // screen is closed within it however late this test gets its turns.
        const std::chrono::milliseconds delay(1000);
        // Set before the screen is made, so that its first wait already has this length; cleanup()
        // puts the usual value back.
        ReportScreenBase::setFirstFetchDelay(delay);
        // The first audit screen is still open and has sent its request, so the check compares
        // with this count and not with zero.
        const int before = requestCount();
        auto* closed = open<SalesAuditScreen>();
        // Closes the screen 50 ms into a wait of 1000 ms, well before its fetch is due.
        QTest::qWait(50);
        delete closed;
        // Past the time the fetch would have gone.
        QTest::qWait(int(delay.count()) + 300);
        QCOMPARE(requestCount(), before);
    }

    // The pickers by real clicks: the audit's store picker, and the detailed summary's category,
    // product and cashier pickers, each sent with the next fetch and removed by its first entry.
    void pickersByClicks()
    {
        answer(R"({"sites":[{"site_name":"Main","baskets":[]}],"totals":{}})");
        auto* audit = open<SalesAuditScreen>();
        QVERIFY(settled(audit));
        // The expected label is the site's name, and the filter that comes out is its guid.
        QVERIFY(clickEntry(audit->storePicker(), QStringLiteral("Harbour")));
        QCOMPARE(audit->storeFilter(), QStringLiteral("site-2"));
        // The pick alone is not enough for the query to change: the refresh button sends it.
        QTest::mouseClick(audit->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(audit));
        QVERIFY(lastQuery().contains(QLatin1String("&sguid=site-2&")));
        QVERIFY(lastQuery().endsWith(QLatin1String("&site_filter=true")));
        QVERIFY(clickEntry(audit->storePicker(), QStringLiteral("All Stores")));
        QCOMPARE(audit->storeFilter(), QString());
        QTest::mouseClick(audit->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(audit));
        // Without a store filter the query still has a store, the signed-in one. The absence of
        // site_filter is what sets it apart from a query for that store alone.
        QVERIFY(lastQuery().contains(QLatin1String("&sguid=site-1&")));
        QVERIFY(!lastQuery().contains(QLatin1String("site_filter")));
        delete audit;

        // The category and the product are added before the screen is opened, so its pickers have
        // them to offer. Their live field is a text here, unlike the number in the site records.
        m_app->box(QStringLiteral("categoryBox"))
            ->add(std::make_shared<VCategory>(VCategoryFields {
                .guid = QStringLiteral("cat-1"), .name = QStringLiteral("Drinks"), .live = QStringLiteral("1")}));
        m_app->box(QStringLiteral("productBox"))
            ->add(std::make_shared<Product>(ProductFields {
                .guid = QStringLiteral("prod-1"), .name = QStringLiteral("Espresso"), .live = QStringLiteral("1")}));
        auto* detailed = open<SalesDetailedSummaryScreen>();
        QVERIFY(settled(detailed));
        QVERIFY(clickEntry(
            detailed->findChild<SearchableDropdown*>(QStringLiteral("categoryPicker")), QStringLiteral("Drinks")));
        QVERIFY(clickEntry(
            detailed->findChild<SearchableDropdown*>(QStringLiteral("productPicker")), QStringLiteral("Espresso")));
        QVERIFY(clickEntry(
            detailed->findChild<SearchableDropdown*>(QStringLiteral("cashierPicker")), QStringLiteral("Ann Lee")));
        QCOMPARE(detailed->categoryFilter(), QStringLiteral("cat-1"));
        QCOMPARE(detailed->productFilter(), QStringLiteral("prod-1"));
        QCOMPARE(detailed->cashierFilter(), QStringLiteral("user-1"));
        QTest::mouseClick(detailed->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(detailed));
        // The order of the three filters is part of the check: category, product, cashier.
        QVERIFY(lastQuery().endsWith(QLatin1String("&category_guid=cat-1&product_guid=prod-1&cashier_guid=user-1")));
        QVERIFY(clickEntry(detailed->findChild<SearchableDropdown*>(QStringLiteral("categoryPicker")),
            QStringLiteral("All Categories")));
        // Picking the first entry leaves the filter without a value. The query below must lose
        // category_guid and keep the product, since the pickers are cleared one by one.
        QVERIFY(!detailed->categoryFilter());
        QTest::mouseClick(detailed->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(detailed));
        QVERIFY(!lastQuery().contains(QLatin1String("category_guid")));
        QVERIFY(lastQuery().contains(QLatin1String("product_guid=prod-1")));
    }

    // A line's row grows with its discount and note lines up to the cap of the window's width.
    void auditRowsGrowUpToTheirCap_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // A plain row is 55 high, and a discount line and a note line together add 30, which makes
        // 85. At 1000 the cap cuts that to 60 and at 590 to 80. At 500 the cap is 115, so the 85
        // stays.
        QTest::newRow("wide: no cap") << 1300 << 55 + 30;
        QTest::newRow("below 1200: 60") << 1000 << 60;
        QTest::newRow("below 600: 80") << 590 << 80;
        QTest::newRow("below 580: grown, under 115") << 500 << 55 + 30;
    }
    void auditRowsGrowUpToTheirCap()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        answer(
            R"({"sites":[{"site_name":"Main","baskets":[{"document_number":"S-1","basket_lines":[)"
            R"({"sku":"T1","product_name":"Tea","discount":5,"line_note":"no sugar"},{"sku":"E1","product_name":"Espresso","discount":0}]}]}]})");
        // The width goes to open(), which gives it to both the window and the screen.
        auto* screen = open<SalesAuditScreen>(width);
        QVERIFY(settled(screen));
        auto* lines = screen->body()->findChild<VReportTable*>(QStringLiteral("salesAuditTable"));
        QVERIFY(lines);
        // The first line has both a discount and a note and grows. The second has a discount of 0
        // and no note, so it keeps the plain height at every width.
        QCOMPARE(lines->rowHeight(0), height);
        QCOMPARE(lines->rowHeight(1), 55);
    }

    // A failed view clears the loading state, says so in a toast, and keeps the last result.
    void failedViewKeepsLastResult_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray();
        QTest::newRow("malformed") << 200 << QByteArray("{\"sites\":");
        // Valid JSON with status 200 is still a failed view when it has no "totals". The first
        // reply in the test has an empty "totals" object, and that is accepted.
        QTest::newRow("no totals") << 200 << QByteArray(R"({"sites":[]})");
    }
    void failedViewKeepsLastResult()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // A good first view, so that there is a result for the failure to keep.
        answer(R"({"sites":[{"site_name":"Zed","total_sales":1}],"totals":{}})");
        auto* screen = open<SalesSummaryScreen>();
        QVERIFY(settled(screen));
        QCOMPARE(screen->table()->rowTexts(0).at(0), QStringLiteral("Zed"));
        // Replaces the reply for the next request only after the first view has settled; set
        // earlier, it could have answered that view.
        answer(body, status);
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(screen));
        QVERIFY(screen->refreshButton());
        QVERIFY(screen->table());
        QCOMPARE(screen->table()->rowTexts(0).at(0), QStringLiteral("Zed"));
        // The toast may show a little later than the load ends, so it is waited for.
        QTRY_VERIFY(toastMessages(m_window.get()).contains(QStringLiteral("Failed to load sale summary")));
    }

    // An export whose bytes are not a PDF is refused: nothing saved, the export menu is back.
    void refusedExport_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        // The pdf column chooses between the two exports, and an empty toast column means that the
        // export is expected to succeed. A status of 200 is not enough for the PDF: the HTML body
        // is refused, while the body that starts with "%PDF-" is saved.
        QTest::newRow("html as pdf") << true << 200 << QByteArray("<html>oops</html>")
                                     << QStringLiteral("Failed to download the file: the reply is not a PDF document.");
        QTest::newRow("500") << false << 500 << QByteArray()
                             << QStringLiteral("Failed to download the file. Status: 500");
        QTest::newRow("saved pdf") << true << 200 << QByteArray("%PDF-1.4 body") << QString();
    }
    void refusedExport()
    {
        QFETCH(bool, pdf);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        answer(R"({"sites":[],"totals":{}})");
        FakeFileOpener opener;
        ReportScreenBase::setFileOpener(&opener);
        // Declared after opener and so destroyed before it: the shared pointer is cleared while
        // the object it points to still exists, also when a check returns early.
        auto reset = qScopeGuard([] { ReportScreenBase::setFileOpener(nullptr); });
        auto* screen = open<SalesAuditScreen>();
        QVERIFY(settled(screen));
        // The first view has its JSON by now; from here on the same path answers with the bytes of
        // the export.
        answer(body, status);
        // Exactly one of the two flags is true, so each row asks for one kind of export.
        screen->fetchData(pdf, !pdf);
        QVERIFY(screen->isDownloading());
        // There is no export menu while a download runs, so a second export cannot be started from
        // it. It has to be back afterwards, whether the export failed or not.
        QVERIFY(!screen->exportMenu());
        QVERIFY(waitUntil([screen] { return !screen->isDownloading(); }, 5000));
        QVERIFY(screen->exportMenu());
        if (!toast.isEmpty()) {
            QTRY_VERIFY(toastMessages(m_window.get()).contains(toast));
            // A refused export must leave neither a file in the folder nor a saved path on the
            // screen.
            QVERIFY(QDir(m_folders.downloads).entryList(QDir::Files).isEmpty());
            QVERIFY(screen->savedPath().isEmpty());
            return;
        }
        QVERIFY(QFileInfo(screen->savedPath()).fileName().startsWith(QLatin1String("Sales-Audit-")));
        // Saving alone opens nothing; the file goes to the opener when the button for it is
        // clicked, and then once, with the saved path.
        QVERIFY(opener.openedWithDefault.isEmpty());
        QTest::mouseClick(screen->openSavedButton(), Qt::LeftButton);
        QCOMPARE(opener.openedWithDefault, QStringList {screen->savedPath()});
    }

    // A backend that never answers ends at the report time limit, not never.
    void hangingRequestEnds()
    {
        (*m_backend)->setFault(QStringLiteral("/sales_report"), DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        // Changes the time limit for reports and keeps the others as they are. At 300 ms the
        // request ends well within the ten seconds settled() allows.
        RequestTimeouts timeouts = requestTimeouts();
        timeouts.report = std::chrono::milliseconds(300);
        setRequestTimeouts(timeouts);
        auto* screen = open<SalesPerCustomerScreen>();
        QVERIFY(waitUntil([screen] { return screen->hasLoadedOnce(); }, 10000));
        // Checked while the request is still hanging, before the time limit ends it.
        QVERIFY(screen->showsLoadingPanel());
        QVERIFY(settled(screen));
        // No view has shown: the failure stands where the report would, never "No Data Found".
        QVERIFY(screen->showsFailure());
        QVERIFY(!screen->showsNoData());
        QVERIFY(labelsOf(screen->body())
                    .join(QLatin1Char(' '))
                    .contains(QLatin1String("Failed to load sale per customer")));
        QTRY_VERIFY(toastMessages(m_window.get()).contains(QStringLiteral("Failed to load sale per customer")));
        QVERIFY(!lastQuery().contains(QLatin1String("site_filter")));
    }

    // Sales the till has not uploaded are in no report yet: the report says how many.
    void saysHowManySalesWait()
    {
        // Adds a sale with the given status and upload mark, and returns it so that the test can
        // mark the same object as uploaded later.
        const auto sale = [&](const char* guid, qint64 status, bool uploaded) {
            auto basket = std::make_shared<Basket>(BasketFields {.guid = QString::fromLatin1(guid), .status = status});
            basket->isUploaded = uploaded;
            m_app->box(QStringLiteral("basketBox"))->add(basket);
            return basket;
        };
        // Four sales, of which two count as waiting: the uploaded one and the one with status 1 do
        // not.
        const auto first = sale("waiting-1", 3, false);
        const auto second = sale("waiting-2", 3, false);
        sale("sent", 3, true);
        sale("open", 1, false);
        // The report itself is empty, which must not keep the notice from showing.
        answer(R"({"sites":[],"totals":{}})");
        auto* screen = open<SalesSummaryScreen>();
        QVERIFY(settled(screen));
        auto* notice = screen->findChild<QLabel*>(QStringLiteral("pendingSalesNotice"));
        QVERIFY(notice);
        // The count and the notice are waited for together, as they may follow the end of the
        // load.
        QVERIFY(waitUntil([&] { return screen->waitingSales() == 2 && notice->isVisible(); }, settleMs));
        QVERIFY2(notice->text().startsWith(QLatin1String("2 sales made on this till are not in this report yet")),
            qPrintable(notice->text()));
        QVERIFY2(notice->text().endsWith(QLatin1String("then count on the days they were made.")),
            qPrintable(notice->text()));
        QVERIFY2(!notice->text().contains(QLatin1String("receives")), qPrintable(notice->text()));
        // Once one is sent, the next view says so; with none waiting the notice goes.
        second->isUploaded = true;
        // The changed mark is saved to the store before the refresh, because the screen takes its
        // new count with the next view.
        second->save();
        QVERIFY(person::press(screen->refreshButton()));
        // The request count is part of the condition: isLoading() alone could be false before the
        // refresh has begun, and the wait would end on the old view.
        QVERIFY(waitUntil(
            [&] { return requestCount() == 2 && !screen->isLoading() && screen->waitingSales() == 1; }, 5000));
        QVERIFY(notice->text().startsWith(QLatin1String("1 sale made on this till is not")));
        // It counts on the day it was made, whenever it reaches the backend.
        QCOMPARE(notice->text(),
            QStringLiteral("1 sale made on this till is not in this report yet: it waits to be uploaded, and then "
                           "counts on the day it was made."));
        first->isUploaded = true;
        first->save();
        QVERIFY(person::press(screen->refreshButton()));
        QVERIFY(waitUntil(
            [&] { return requestCount() == 3 && !screen->isLoading() && screen->waitingSales() == 0; }, 5000));
        QVERIFY(!notice->isVisible());
    }

    // A first view that fails shows the failure; refresh, once answered, shows the report.
    void failedFirstViewShowsTheFailure()
    {
        // The failure comes before any report was shown, so there is no earlier result to keep and
        // the panel takes the report's place.
        answer(QByteArray(), 500);
        auto* screen = open<SalesSummaryScreen>();
        QVERIFY(settled(screen));
        QVERIFY(screen->showsFailure());
        QVERIFY(labelsOf(screen->body()).contains(QStringLiteral("Report not loaded")));
        answer(R"({"sites":[],"totals":{}})");
        QVERIFY(person::press(screen->refreshButton()));
        // An empty report that loaded well replaces the failure panel by the no-data panel. This
        // is now the last good result.
        QVERIFY(waitUntil([&] { return requestCount() == 2 && !screen->isLoading(); }, 5000));
        QVERIFY(screen->showsNoData());
        // Once a view has shown, a failure keeps it and says so in a toast.
        answer(QByteArray(), 500);
        QVERIFY(person::press(screen->refreshButton()));
        QVERIFY(waitUntil([&] { return requestCount() == 3 && !screen->isLoading(); }, 5000));
        // The no-data panel is a result like a table: the later failure leaves it standing.
        QVERIFY(screen->showsNoData());
    }

    // An export that finishes after its screen was closed is saved, and the window says where.
    void exportAfterItsScreenClosedSaysWhere()
    {
        answer(R"({"sites":[],"totals":{}})");
        auto* screen = open<SalesSummaryScreen>();
        QVERIFY(settled(screen));
        (*m_backend)->setFault(QStringLiteral("/sales_report"), DevBackend::delayFault(300));
        VPopupMenuButton* menu = screen->exportMenu();
        QVERIFY(menu);
        QVERIFY(person::click(menu));
        // The menu opens after the click, so its entry is pressed once the menu is there.
        QVERIFY(waitUntil([&] { return menu->openMenu() != nullptr; }, 10000));
        QVERIFY(person::press(menu->openMenu(), QStringLiteral("Export PDF")));
        // The second request is the export. Waiting for it makes sure the export is under way, and
        // the delay of 300 ms set above leaves time to delete the screen before the reply arrives.
        QVERIFY(waitUntil([&] { return requestCount() == 2; }, 10000));
        delete screen;
        QVERIFY(waitUntil([&] { return !QDir(m_folders.downloads).entryList(QDir::Files).isEmpty(); }, 5000));
        // init() emptied the folder, so the first file is the one this export saved.
        const QString saved = QDir(m_folders.downloads).entryList(QDir::Files).first();
        QVERIFY(saved.startsWith(QLatin1String("Sales-Summary-")));
        // The toast is looked for on the window, which is still there after the screen is gone.
        QTRY_VERIFY(toastMessages(m_window.get()).join(QLatin1Char('\n')).contains(saved));
    }

    // A reply that lands after its screen is gone changes nothing.
    void lateReplyAfterClose()
    {
        (*m_backend)->setFault(QStringLiteral("/sales_report"), DevBackend::delayFault(300));
        auto* screen = open<SalesSummaryScreen>();
        // The screen is deleted only once its request has reached the backend, so a reply is
        // really on its way.
        QVERIFY(waitUntil([&] { return requestCount() == 1; }, 10000));
        delete screen;
        // Twice the delay of the reply, so it has had time to land before the toasts are checked.
        QTest::qWait(600);
        QVERIFY(toastMessages(m_window.get()).isEmpty());
    }

    // A range picked in the section's date field fetches the shown report for it at once: the
    // old range's table never stands under the new dates, and an answer for a range left behind
    // is dropped when it lands after the newer one.
    void aNewRangeFetchesAtOnce()
    {
        // Granted before the section is made, so that the summary is the report the section opens
        // with.
        grant({QStringLiteral("Sales Summary Report")});
        // The section lives on the stack with m_window as its parent. It is destroyed at the end
        // of the function, before cleanup() deletes the window, and leaves the window's children
        // by itself.
        ReportsSalesManageScreen section([] {}, m_window.get());
        section.resize(1300, 800);
        section.show();
        answer(R"({"sites":[{"site_name":"Old range","total_sales":1}],"totals":{"total_sales":1}})");
        auto* summary = qobject_cast<SalesSummaryScreen*>(section.reportScreen());
        QVERIFY(summary);
        QTRY_VERIFY(summary->hasLoadedOnce() && !summary->isLoading() && summary->table());
        QCOMPARE(summary->table()->rowTexts(0).at(0), QStringLiteral("Old range"));
        // Later counts are relative to this one, so each pick can be checked for exactly one more
        // request.
        const int before = requestCount();

        answer(R"({"sites":[{"site_name":"New range","total_sales":2}],"totals":{"total_sales":2}})");
        QVERIFY(pickRange(section.dateField(), QDate(2026, 3, 1), QDate(2026, 3, 2)));
        // Checked right after "OK", before any reply: either the old table is gone or the screen
        // is already loading.
        QVERIFY(!summary->table() || summary->isLoading());
        QTRY_COMPARE(requestCount(), before + 1);
        QVERIFY2(
            lastQuery().contains(QLatin1String("date_start=2026-03-01+00%3A00%3A00&date_end=2026-03-02+23%3A59%3A59")),
            qPrintable(lastQuery()));
        QVERIFY(settled(summary));
        QCOMPARE(summary->table()->rowTexts(0).at(0), QStringLiteral("New range"));

        // The answer for March 3rd is slow; the owner moves on to March 4th, which answers at once.
        (*m_backend)->setFault(QStringLiteral("/sales_report"), DevBackend::delayFault(600));
        // The request for March 3rd must have reached the backend before the reply is changed, or
        // it would get the quick answer meant for March 4th and nothing would come late.
        QVERIFY(pickRange(section.dateField(), QDate(2026, 3, 3), QDate(2026, 3, 3)));
        QTRY_COMPARE(requestCount(), before + 2);
        answer(R"({"sites":[{"site_name":"March 4th","total_sales":3}],"totals":{"total_sales":3}})");
        QVERIFY(pickRange(section.dateField(), QDate(2026, 3, 4), QDate(2026, 3, 4)));
        QTRY_COMPARE(requestCount(), before + 3);
        QTRY_VERIFY(!summary->isLoading() && summary->table());
        QCOMPARE(summary->table()->rowTexts(0).at(0), QStringLiteral("March 4th"));
        // Longer than the delay of 600 ms, so the answer for March 3rd has arrived by now. The
        // table must still be the one for March 4th.
        QTest::qWait(900);
        QVERIFY(summary->table());
        QCOMPARE(summary->table()->rowTexts(0).at(0), QStringLiteral("March 4th"));
        QVERIFY(!summary->showsNoData());

        // The same range picked again asks for nothing.
        QVERIFY(pickRange(section.dateField(), QDate(2026, 3, 4), QDate(2026, 3, 4)));
        // Gives a wrongly started fetch time to reach the backend before the count is compared.
        QTest::qWait(100);
        QCOMPARE(requestCount(), before + 3);
    }

    // The section's reports by permission, its default range by the calendar, and the hub's
    // opening group and sidebar.
    void sectionAndHub()
    {
        grant({QStringLiteral("Sales Audit Report")});
        {
            // The block destroys the section before the grants are cleared below it.
            ReportsSalesManageScreen section([] {}, m_window.get());
            section.resize(1300, 800);
            // The report's name in the section is the permission's name without " Report".
            QCOMPARE(section.permittedReports(), QStringList {"Sales Audit"});
            QCOMPARE(section.selectedReport(), QStringLiteral("Sales Audit"));
            QVERIFY(qobject_cast<SalesAuditScreen*>(section.reportScreen()));
            // Without a picked range the section covers yesterday from 00:00:00 to today at
            // 23:59:59. On March 5th that is March 4th 00:00:00 to March 5th 23:59:59.
            const QDate today = QDate::currentDate();
            QCOMPARE(section.startText(),
                today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
            QCOMPARE(section.endText(), today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"));
            // Clearing the range does not go back to yesterday: it starts seven days before today,
            // and the open report screen gets the new start as well.
            section.clearRange();
            QCOMPARE(section.startDate(), today.addDays(-7));
            QCOMPARE(section.reportScreen()->dateStart(), reportStartText(today.addDays(-7)));
        }
        // Takes away the grants and leaves the permissions themselves. A permission without a
        // grant must not count, as the sidebar checks that follow show.
        m_app->box(QStringLiteral("userPermissionBox"))->clear();
        grant({QStringLiteral("Low Stock Report")});
        {
            ReportsScreen hub(ReportsScreen::sales, {}, m_window.get());
            // The hub is asked for the sales section, but the only grant is for a stock report, so
            // it opens the stock section. "Legacy Reports" is in the sidebar whatever the grants
            // are.
            QCOMPARE(hub.selectedSection(), int(ReportsScreen::stock));
            QCOMPARE(hub.sidebarTitles(), (QStringList {"Stock Reports", "Legacy Reports"}));
            auto* group = qobject_cast<ReportsStockManageScreen*>(hub.content());
            QVERIFY(group);
            QCOMPARE(group->selectedReport(), QStringLiteral("Low Stock"));
        }
        m_app->box(QStringLiteral("userPermissionBox"))->clear();
        {
            // No report at all: the sales section says so instead of opening a report.
            ReportsScreen hub(ReportsScreen::sales, {}, m_window.get());
            // With nothing granted there is no other section to move to, so the hub stays on the
            // one it was asked for.
            QCOMPARE(hub.selectedSection(), int(ReportsScreen::sales));
            QCOMPARE(hub.sidebarTitles(), QStringList {"Legacy Reports"});
            auto* section = qobject_cast<ReportsSalesManageScreen*>(hub.content());
            QVERIFY(section);
            QVERIFY(!section->reportScreen());
            QCOMPARE(section->emptyPanelTitle(), QStringLiteral("No Reports Available"));
        }
    }

    // "Legacy Reports" hands only web addresses to the launcher.
    void legacyReportsOnlyWeb_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("launched");
        // The web addresses are to be launched. The other rows are a local file, a script and an
        // address that opens a program, and each must end with nothing handed to the launcher.
        QTest::newRow("https") << QStringLiteral("https://backoffice.example/reports") << true;
        QTest::newRow("http") << QStringLiteral("http://backoffice.example/reports") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("program") << QStringLiteral("ms-settings:privacy") << false;
    }
    void legacyReportsOnlyWeb()
    {
        QFETCH(QString, address);
        QFETCH(bool, launched);
        RecordingLauncher launcher;
        setUrlLauncher(&launcher);
        QSettings().setValue(QStringLiteral("reports/legacyUrl"), address);
        // Runs on every way out of the function. It is destroyed after hub and before launcher, so
        // the shared pointer never outlives the object it points to, and the stored address does
        // not reach the next row.
        auto reset = qScopeGuard([] {
            setUrlLauncher(nullptr);
            QSettings().remove(QStringLiteral("reports/legacyUrl"));
        });
        ReportsScreen hub(ReportsScreen::sales, {}, m_window.get());
        // The return value and the recorded calls are both checked, so a refusal that still
        // launched something would fail.
        QCOMPARE(hub.openLegacyReports(), launched);
        QCOMPARE(launcher.launched.size(), launched ? 1 : 0);
    }
};

namespace {

// The figures fit together, so the pictures look like a real report: 128 and 64 sales make 192,
// sell is sell_excl plus vat, and gp_percent is gp_amount over sell_excl, as in 2390 / 4400 =
// 54.32%.
const QByteArray kSummaryReply
    = R"({"sites":[{"site_name":"Main Street","total_sales":128,"discount":42.5,"cost":5120.4,)"
      R"("sell_excl":9876.1,"vat":1481.42,"sell":11357.52,"gp_amount":4755.7,"gp_percent":48.15},)"
      R"({"site_name":"Harbour","total_sales":64,"discount":0,"cost":2010,"sell_excl":4400,"vat":660,)"
      R"("sell":5060,"gp_amount":2390,"gp_percent":54.32}],"totals":{"total_sales":192,"discount":42.5,)"
      R"("cost":7130.4,"sell_excl":14276.1,"vat":2141.42,"sell":16417.52,"gp_amount":7145.7,"gp_percent":50.05}})";

// Builds five products from one pattern. The quantities run from 12 down to 8 and add up to 50,
// and the money fields are a unit price times the quantity, so the fixed category totals match
// them: 8.5 * 50 = 425 for cost and 25 * 50 = 1250 for sell.
QByteArray detailedReply()
{
    QByteArray products;
    // The last name is far longer than the others, so the pictures also show how the table handles
    // a long text in a narrow column.
    const char* names[]
        = {"Flat White", "Cappuccino", "Rooibos Tea", "Blueberry Muffin", "Croissant with a very long name indeed"};
    for (int i = 0; i < 5; ++i) {
        if (i)
            products += ',';
        // Each arg() fills the lowest marker still left, so the calls must stay in the order of
        // the markers, %1 to %11. The names contain no percent sign, which would otherwise be
        // taken for a marker by the next call.
        products += QStringLiteral(
            R"("p%1":{"sku":"SKU-%2","product_name":"%3","qty":%4,"onhand":%5,"discount":0,"cost":%6,)"
            R"("sell_excl":%7,"vat":%8,"sell":%9,"gp_amount":%10,"gp_percent":%11})")
                        .arg(i)
                        .arg(100 + i)
                        .arg(QString::fromLatin1(names[i]))
                        .arg(12 - i)
                        .arg(40 + i)
                        .arg(8.5 * (12 - i))
                        .arg(21.74 * (12 - i))
                        .arg(3.26 * (12 - i))
                        .arg(25.0 * (12 - i))
                        .arg(13.24 * (12 - i))
                        .arg(60.9)
                        .toUtf8();
    }
    return R"({"sites":[{"site_name":"Main Street","cashiers":[{"cashier_name":"Ann Lee","categories":[{"category_name":"Coffee","products":{)"
        + products
        + R"(},"category_totals":{"qty":50,"discount":0,"cost":425,"sell_excl":1087,"vat":163,"sell":1250,"gp_amount":662,"gp_percent":60.9}}]}]}],)"
        + R"("totals":{"qty":50,"onhand":200,"discount":0,"cost":425,"sell_excl":1087,"vat":163,"sell":1250,"gp_amount":662,"gp_percent":60.9}})";
}

// Cash is found on one day only and Account on the other, so each day has a method to show as
// zero. The totals are the sums of both days: 812.5 + 640 = 1452.5, and 312.5 + 600 = 912.5 for
// Card.
const QByteArray kDailyReply
    = R"({"days":{"2026-03-05":{"sales":812.5,"tenders":{"Cash":500,"Card":312.5},"discount":12,"total":812.5,)"
      R"("gp_amount":301.2,"gp_percent":42.1},"2026-03-04":{"sales":640,"tenders":{"Card":600,"Account":40},)"
      R"("discount":0,"total":640,"gp_amount":250,"gp_percent":44.6}},"totals":{"sales":1452.5,)"
      R"("tenders":{"Cash":500,"Card":912.5,"Account":40},"discount":12,"total":1452.5,"gp_amount":551.2,"gp_percent":43.2}})";

// Builds the same three sales for two reports: "customers" puts them under a customer, any other
// key under a store with its totals.
QByteArray auditReply(const char* listKey)
{
    QByteArray baskets;
    for (int i = 0; i < 3; ++i) {
        if (i)
            baskets += ',';
        // The first arg() replaces every %1 at once: for i = 0 the number is "S-DS-001" and the
        // time 11:21:00. The note is filled for the first sale and the customer's name for the
        // second; elsewhere they are empty texts.
        baskets += QStringLiteral(
            R"({"document_number":"S-DS-00%1","created_at":"2026-03-05 1%1:2%1:00","cashier":"Ann Lee",)"
            R"("note":"%2","customer_name":"%3","customer_number":"082 555 0101","customer_email":"kim@example.com",)"
            R"("basket_lines":[{"sku":"SKU-100","product_name":"Flat White","qty":2,"discount":10,"line_note":"oat milk",)"
            R"("cost":17,"sell_excl":39.13,"vat":5.87,"sell":45,"gp_amount":22.13,"gp_percent":56.55},)"
            R"({"sku":"SKU-103","product_name":"Blueberry Muffin","qty":1,"discount":0,"cost":9,"sell_excl":19.13,)"
            R"("vat":2.87,"sell":22,"gp_amount":10.13,"gp_percent":52.95}],"basket_line_totals":{"qty":3,)"
            R"("discount":5,"cost":26,"sell_excl":58.26,"vat":8.74,"sell":67,"gp_amount":32.26,"gp_percent":55.37},)"
            R"("tenders":[{"title":"Cash","amount":100},{"title":"Change","amount":-33}],"incl":67,"tender_total":100,"tender_change":-33})")
                       .arg(i + 1)
                       .arg(i == 0 ? QStringLiteral("Deliver to the back door") : QString())
                       .arg(i == 1 ? QStringLiteral("Kim Naidoo") : QString())
                       .toUtf8();
    }
    // Three times the totals of one sale: 3 * 3 = 9 for qty, 3 * 67 = 201 for sell.
    const QByteArray totals
        = R"("site_totals":{"qty":9,"discount":15,"cost":78,"sell_excl":174.78,"vat":26.22,"sell":201,"gp_amount":96.78,"gp_percent":55.37})";
    // The QByteArray compares the text; two plain char pointers would compare addresses.
    if (QByteArray(listKey) == "customers")
        return R"({"customers":[{"customer_name":"Kim Naidoo","account_sale_total":201,"baskets":[)" + baskets + "]}]}";
    return R"({"sites":[{"site_name":"Main Street",)" + totals + R"(,"baskets":[)" + baskets + "]}]}";
}

} // namespace

// Makes no fixture of its own in init(): each combination of theme and width builds a new store,
// backend and hub inside the loop.
class TestReportPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pictures of the hub and each sales report, wide and narrow, light and dark, when
    // TUVANE_SCREENSHOTS names a folder.
    void pictures()
    {
        const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("TUVANE_SCREENSHOTS is not set");
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            applyTheme(dark ? darkTheme() : lightTheme());
            for (const int width : {1500, 900}) {
                // The store and the backend are declared before the hub, so the hub is destroyed
                // first at the end of each round, while they still exist.
                AppStore app;
                BackendFixture backend;
                // These two hooks are shared by the whole program and this class has no cleanup(),
                // so they are put back at the end of the round.
                ReportUtility::setPermissionCheck([](const QString&) { return true; });
                ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(10));
                app.box(QStringLiteral("companyBox"))
                    ->add(std::make_shared<Company>(
                        CompanyFields {.guid = QStringLiteral("company-1"), .isSignedIn = true}));
                app.box(QStringLiteral("siteBox"))
                    ->add(std::make_shared<Site>(SiteFields {.guid = QStringLiteral("site-1"),
                        .name = QStringLiteral("Main Street"),
                        .live = 1,
                        .isSignedIn = true}));
                auto user = std::make_shared<User>(
                    UserFields {.guid = QStringLiteral("user-1"), .live = true, .isSignedIn = true});
                // No permission is granted in this test, yet the section has to open each of the
                // sales reports; the technician mark on the user stands in for the grants.
                user->technician = true;
                app.box(QStringLiteral("userBox"))->add(user);
                // Waits a moment for the widget to finish drawing and saves it under a name such
                // as "reports_summary_1500_light.png". A QVERIFY that fails here marks the test as
                // failed but leaves only the lambda, so the pictures after it are still tried.
                const auto shot = [&](QWidget* widget, const QString& name) {
                    QTest::qWait(250);
                    // The four texts are filled in with one call, so a percent sign in the
                    // folder's path is not read as a marker.
                    const QString file = QStringLiteral("%1/reports_%2_%3_%4.png")
                                             .arg(folder, name, QString::number(width),
                                                 dark ? QStringLiteral("dark") : QStringLiteral("light"));
                    QVERIFY(widget->grab().save(file));
                };
                const auto answer = [&](const QByteArray& body) {
                    backend->setFault(QStringLiteral("/sales_report"), DevBackend::statusFault(200, body));
                };
                answer(kSummaryReply);
                ReportsScreen hub(ReportsScreen::sales, {});
                hub.resize(width, 1000);
                hub.show();
                auto* section = qobject_cast<ReportsSalesManageScreen*>(hub.content());
                QVERIFY(
                    waitUntil([&] { return section->reportScreen() && !section->reportScreen()->isLoading(); }, 5000));
                shot(&hub, QStringLiteral("summary"));
                // Of the two widths this is the 900 one. The sidebar gets 400 ms to slide in
                // before its picture, and is closed again so that it does not cover the next ones.
                if (width < 1200) {
                    hub.toggleSidebar();
                    QTest::qWait(400);
                    shot(&hub, QStringLiteral("hub_sidebar"));
                    hub.closeSidebar();
                }
                // The same report again with no stores, for a picture of the no-data panel.
                answer(R"({"sites":[],"totals":{}})");
                section->reportScreen()->fetchData();
                QVERIFY(waitUntil([&] { return !section->reportScreen()->isLoading(); }, 5000));
                shot(&hub, QStringLiteral("summary_empty"));
                // The names go to selectReport() and must match the section's own names exactly;
                // the file names are made from them too.
                const QList<QPair<QString, QByteArray>> reports {{"Sales Detailed Summary", detailedReply()},
                    {"Sales Daily Summary", kDailyReply}, {"Sales Audit", auditReply("sites")},
                    {"Sales Per Customer", auditReply("customers")}};
                for (const auto& [name, body] : reports) {
                    // The reply is set before the report is selected, since the selection opens a
                    // screen that fetches by itself.
                    answer(body);
                    section->selectReport(name);
                    QVERIFY(waitUntil(
                        [&] {
                            // hasLoadedOnce() is asked for as well as the end of loading, so that
                            // the picture is not taken of a screen that has yet to load.
                            return section->reportScreen() && section->selectedReport() == name
                                && !section->reportScreen()->isLoading() && section->reportScreen()->hasLoadedOnce();
                        },
                        5000));
                    shot(&hub, QString(name).toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
                }
                ReportUtility::setPermissionCheck({});
                ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
            }
        }
        // The theme is set for the whole program, so the dark one of the last round is replaced.
        applyTheme(lightTheme());
    }
};

// Checks the formatting functions on their own, without a window or a backend. A data row holds a
// value as JSON text and what is expected with two decimals, with three, and without a fixed
// number of them.
class TestReportValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("three");
        QTest::addColumn<QString>("plain");
        // An empty byte array stands for a field the reply does not have; formats() turns it into
        // a null pointer.
        QTest::newRow("absent") << QByteArray() << "0.00"
                                << "0.000"
                                << "";
        QTest::newRow("integer") << QByteArray("15") << "15.00"
                                 << "15.000"
                                 << "15";
        QTest::newRow("fraction") << QByteArray("12.5") << "12.50"
                                  << "12.500"
                                  << "12.5";
        QTest::newRow("negative") << QByteArray("-2.345") << "-2.35"
                                  << "-2.345"
                                  << "-2.345";
        // A number sent as text is formatted like the number itself, while a text that is no
        // number passes through unchanged in all three forms.
        QTest::newRow("text number") << QByteArray("\"12.5\"") << "12.50"
                                     << "12.500"
                                     << "12.5";
        QTest::newRow("empty text") << QByteArray("\"\"") << "0.00"
                                    << "0.000"
                                    << "";
        QTest::newRow("other text") << QByteArray("\"n/a\"") << "n/a"
                                    << "n/a"
                                    << "n/a";
        // A JSON null gives the same as a missing field: zero where decimals are fixed, blank in
        // the plain form.
        QTest::newRow("null") << QByteArray("null") << "0.00"
                              << "0.000"
                              << "";
        // Past what a count of cents holds: shown as it is, never wrapped round to a wrong sign.
        QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << "18446744073709551616.00"
                                          << "18446744073709551616.000"
                                          << "18446744073709551615";
        QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << "-9223372036854775808.00"
                                          << "-9223372036854775808.000"
                                          << "-9223372036854775808";
    }
    void formats()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, two);
        QFETCH(QString, three);
        QFETCH(QString, plain);
        // pointer refers into this optional, so it has to live until the last check.
        std::optional<json::value> parsed;
        // json::parse() throws on empty input, so a missing value is not parsed at all.
        if (!value.isEmpty())
            parsed = json::parse(value.toStdString());
        const json::value* pointer = parsed ? &*parsed : nullptr;
        QCOMPARE(report_values::fixed(pointer, 2), two);
        QCOMPARE(report_values::fixed(pointer, 3), three);
        QCOMPARE(report_values::plain(pointer), plain);
    }
    void documentNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("value");
        // The digits of the whole text are joined, wherever they stand: "INV-DS-12-A3" gives 12
        // and 3, so 123. Without digits the value is 0, and so it is when the number is too large
        // for 64 bits, as twenty nines are.
        QTest::newRow("plain") << "S-0100" << qint64(100);
        QTest::newRow("mixed") << "INV-DS-12-A3" << qint64(123);
        QTest::newRow("none") << "NONE" << qint64(0);
        QTest::newRow("too long") << "S-99999999999999999999" << qint64(0);
    }
    void documentNumbers()
    {
        QFETCH(QString, number);
        QFETCH(qint64, value);
        QCOMPARE(report_values::documentNumberValue(number), value);
    }
};

// Runs the three test classes one after the other in one program, each in a block of its own, so
// that its object and temporary folder are gone before the next one starts.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QSettings without arguments takes its file name from these two names, so they are set before
    // any test reads or writes a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("TuvaneTests"));
    QCoreApplication::setApplicationName(QStringLiteral("report-screens"));
    int status = 0;
    {
        TestReportValues values;
        // qExec() returns a value other than zero when a test fails. The results are combined with
        // "or", so a later class that passes does not hide an earlier failure.
        status |= QTest::qExec(&values, argc, argv);
    }
    {
        TestReportScreens screens;
        status |= QTest::qExec(&screens, argc, argv);
    }
    {
        TestReportPictures pictures;
        status |= QTest::qExec(&pictures, argc, argv);
    }
    return status;
}

#include "test_report_screens.moc"
