// The stock, movement, top-sell and customer reports on the whole application: stock received
// (held by the stand-in as a completed stock receipt), two espressos sold at the till, an account
// sale and an account payment from another till; then In Stock, Low Stock, Item Audit, Top
// Products, Top Customers and the Customer Statement agree with what was done, and one export of
// each group is a real file that outside readers open.

#include "../e2e/e2e_fixture.h"
#include "shown_report.h"

#include "app/root_routes.h"
#include "components/themes.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_date_selection.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_popup_menu_item.h"
#include "flows/reports/report_utility.h"
#include "screens/reports/community/community_reports.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/stock/stock_reports.h"
#include "screens/reports/top_sell/top_sell_reports.h"
#include "support/log_capture.h"
#include "support/settle_time.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>

using namespace e2e;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The row of a table whose cell in `column` reads `text`, or empty.
QStringList rowWith(const VReportTable* table, int column, const QString& text)
{
    for (int row = 0; table && row < table->reportModel()->rowCount(); ++row) {
        const QStringList cells = table->rowTexts(row);
        if (cells.value(column) == text)
            return cells;
    }
    return {};
}

QStringList column(const VReportTable* table, int index)
{
    QStringList out;
    for (int row = 0; table && row < table->reportModel()->rowCount(); ++row)
        out << table->rowTexts(row).value(index);
    return out;
}

double heldOnhand(const DevBackend& backend, const char* product)
{
    double onhand = -1;
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == QLatin1String("demo-site-0001")
            && jsonText(record, "pguid") == QLatin1String(product))
            onhand = jsonText(record, "onhand").toDouble();
    }
    return onhand;
}

// What a table cuts short that its reader needs whole: a heading, or a cell outside the text
// columns of a set width (a product name cut with an ellipsis), measured in the type it is drawn in.
QStringList cutShort(const VReportTable* table)
{
    QStringList cut;
    const ReportTableModel* model = table->reportModel();
    const int padding = 2 * ReportTableLook::cellPadding;
    const QFontMetricsF heading(ReportTableLook::headingFont());
    for (int c = 0; c < model->columnCount(); ++c) {
        if (table->isColumnHidden(c))
            continue;
        const int width = table->columnWidth(c);
        const ReportColumn& shown = model->columns().at(c);
        if (heading.horizontalAdvance(shown.heading) + padding > width)
            cut << QStringLiteral("heading \"%1\" in %2").arg(shown.heading).arg(width);
        if (shown.width > 0 && !shown.numeric)
            continue;
        for (int row = 0; row < std::min(model->rowCount(), 300); ++row) {
            const ReportCell cell = model->cell(row, c);
            const QStringList lines = cell.text.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                const QFontMetricsF metrics(
                    i == 0 ? ReportTableLook::cellFont(cell.bold) : ReportTableLook::smallFont());
                if (metrics.horizontalAdvance(lines[i]) + padding > width)
                    cut << QStringLiteral("\"%1\" under \"%2\" in %3").arg(lines[i], shown.heading).arg(width);
            }
        }
    }
    return cut;
}

// The pointer over the first row tints it until it leaves, and a line of the theme's tertiary
// colour closes the row.
QString rowUnderThePointerIsTinted(VReportTable* table)
{
    if (table->reportModel()->rowCount() < 1)
        return QStringLiteral("no rows");
    const auto pixel = [table](int y) { return table->viewport()->grab().toImage().pixelColor(2, y); };
    const int middle = table->rowViewportPosition(0) + 10;
    const int bottom = table->rowViewportPosition(0) + table->rowHeight(0) - 1;
    const QColor before = pixel(middle);
    QTest::mouseMove(table->viewport(), QPoint(table->viewport()->width() / 2, middle));
    if (!waitUntil([&] { return table->hoveredRow() == 0; }, 2000))
        return QStringLiteral("the pointer's row is %1").arg(table->hoveredRow());
    const QColor tinted = pixel(middle);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(table->viewport(), &leave);
    const QColor after = pixel(middle);
    const QColor line = pixel(bottom);
    const QColor tertiary = VPalette::roles().tertiary;
    const int off = std::abs(line.red() - tertiary.red()) + std::abs(line.green() - tertiary.green())
        + std::abs(line.blue() - tertiary.blue());
    if (tinted == before || after != before || off > 40)
        return QStringLiteral("before %1, tinted %2, after %3, line %4 (tertiary %5)")
            .arg(before.name(), tinted.name(), after.name(), line.name(), tertiary.name());
    return {};
}

QString exported(ReportScreenBase* screen, bool pdf)
{
    screen->fetchData(pdf, !pdf);
    waitUntil([&] { return !screen->isDownloading() && !screen->savedPath().isEmpty(); }, 15000);
    return screen->savedPath();
}

} // namespace

class TestReportGroupsE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stockSoldAndOwedShowsInTheReports();
    void everyReportFitsTheWindow();
    void everyTableShowsItsTextsWhole();
    void theSideBarSlidesOutAsItCameIn();
    void theSavedNoticeGoesAfterItsTime();
    void clearingTheRangeGoesBackAWeek();
};

// The date field's clear button: "Pressed clear" in the log, the last seven days as the field's
// hint, and the next refresh asks the stand-in for them.
void TestReportGroupsE2e::clearingTheRangeGoesBackAWeek()
{
    SaleWorld world;
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    auto restore = qScopeGuard([] { ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000)); });
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    auto* balances
        = shownReport<CustomerBalancesScreen>(hub, ReportsScreen::customers, QStringLiteral("Customer Balances"));
    QVERIFY(balances);
    auto* field = hub->content()->findChild<VDatePickerField*>(QStringLiteral("dateField"));
    QVERIFY(field && field->clearButton() && field->clearButton()->isVisible());
    LogCapture log({"tuvane.reports"});
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    QVERIFY2(log.contains(QStringLiteral("Pressed clear")), qPrintable(log.lines().join('\n')));
    const QDate today = QDate::currentDate();
    const QString week = today.addDays(-7).toString(Qt::ISODate) + QStringLiteral(" to ") + today.toString(Qt::ISODate);
    QTRY_COMPARE(field->placeholderText(), week);
    QVERIFY(field->text().isEmpty());
    const auto asked = world.backend->requests().size();
    auto* refresh = balances->findChild<QWidget*>(QStringLiteral("refreshButton"));
    QVERIFY(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QTRY_VERIFY(world.backend->requests().size() > asked);
    QTRY_VERIFY(!balances->isLoading());
    const QByteArray target = world.backend.last(QStringLiteral("/community_report")).request.target;
    QVERIFY2(
        target.contains(
            ("date_start=" + today.addDays(-7).toString(Qt::ISODate) + QStringLiteral("+00%3A00%3A00")).toLatin1()),
        target.constData());
}

// "Export PDF" from the report's menu: the file is in the downloads folder, the notice under the
// buttons says where, and after its time the notice goes while the file stays.
void TestReportGroupsE2e::theSavedNoticeGoesAfterItsTime()
{
    SaleWorld world;
    QTemporaryDir downloads;
    FakeFolders folders;
    folders.downloads = downloads.path();
    FakeFileOpener opener;
    ReportUtility::setFolders(&folders);
    ReportScreenBase::setFileOpener(&opener);
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    ReportScreenBase::setSavedNoticeDuration(std::chrono::milliseconds(600));
    auto restore = qScopeGuard([] {
        ReportUtility::setFolders(nullptr);
        ReportScreenBase::setFileOpener(nullptr);
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
        ReportScreenBase::setSavedNoticeDuration(std::chrono::milliseconds(8000));
    });
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    auto* balances
        = shownReport<CustomerBalancesScreen>(hub, ReportsScreen::customers, QStringLiteral("Customer Balances"));
    QVERIFY(balances);
    VPopupMenuButton* button = balances->exportMenu();
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = button->openMenu();
    QVERIFY(menu);
    bool chosen = false;
    for (QAction* action : menu->actions()) {
        auto* entry = static_cast<VPopupMenuEntry*>(static_cast<QWidgetAction*>(action)->defaultWidget());
        if (entry->labelText() == QLatin1String("Export PDF")) {
            entry->click();
            chosen = true;
        }
    }
    QVERIFY(chosen);
    QVERIFY(waitUntil([&] { return !balances->savedPath().isEmpty(); }, 15000));
    const QString path = balances->savedPath();
    QVERIFY2(QFileInfo(path).fileName().startsWith(QLatin1String("Customer-Balances-")), qPrintable(path));
    QVERIFY(world.backend.last(QStringLiteral("/community_report")).request.target.contains("&pdf=true"));
    auto* notice = balances->findChild<QWidget*>(QStringLiteral("savedNotice"));
    QVERIFY(notice && notice->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 3000);
    QVERIFY(QFileInfo::exists(path));
}

// On a window narrower than the side bar's break the group's menu button slides the bar in over
// the dimmed page; a tap on the dimmed page slides it back out to the left, then it hides.
void TestReportGroupsE2e::theSideBarSlidesOutAsItCameIn()
{
    SaleWorld world;
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    auto restore = qScopeGuard([] { ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000)); });
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    QWidget* window = main->window();
    window->resize(1024, 768);
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    QWidget* overlay = hub->findChild<QWidget*>(QStringLiteral("overlaySidebar"));
    QVERIFY(overlay);
    QTRY_VERIFY(hub->content() && hub->content()->findChild<QWidget*>(QStringLiteral("menuButton")));
    QWidget* menu = hub->content()->findChild<QWidget*>(QStringLiteral("menuButton"));
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(!overlay->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rect().center());
    QTRY_VERIFY(overlay->isVisible() && overlay->x() == 0);
    QVERIFY(hub->overlayLayer()->isVisible());

    const QWidget* layer = hub->overlayLayer();
    QTest::mouseClick(hub->overlayLayer(), Qt::LeftButton, {}, QPoint(layer->width() - 40, layer->height() / 2));
    QVERIFY(!hub->isSidebarOpen());
    // Under way: still shown, sliding out (a busy machine may draw no step between its ends).
    QVERIFY(overlay->isVisible());
    auto* slide = overlay->findChild<QPropertyAnimation*>(QStringLiteral("sidebarSlide"), Qt::FindDirectChildrenOnly);
    QVERIFY(slide && slide->state() == QAbstractAnimation::Running);
    QCOMPARE(slide->endValue().toPoint().x(), -overlay->width());
    QTRY_VERIFY(!overlay->isVisible());
    QCOMPARE(overlay->x(), -overlay->width());
    // The report's first fetch ends before the till closes.
    auto* group = qobject_cast<ReportsGroupScreen*>(hub->content());
    QVERIFY(group);
    QVERIFY(waitUntil(
        [&] {
            return group->reportScreen() && group->reportScreen()->hasLoadedOnce()
                && !group->reportScreen()->isLoading();
        },
        10000));
}

// Every table of every report on the whole application, at 1280 x 800 and 1024 x 768, with a
// day of large figures paid by card beside cash and an account: each heading and each figure
// reads in full in its column, and a table wider than its place scrolls sideways inside the
// window. With TUVANE_SCREENSHOTS set, a picture of each report at each size.
void TestReportGroupsE2e::everyTableShowsItsTextsWhole()
{
    SaleWorld world;
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    auto restore = qScopeGuard([] { ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000)); });
    const auto minutesAgo = [](int minutes) {
        return QDateTime::currentDateTime()
            .addSecs(-60 * minutes)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            .toStdString();
    };
    world.backend->addRecord(QStringLiteral("/supplierorder"),
        {{"guid", "fit-receipt"}, {"sguid", "demo-site-0001"}, {"supplierguid", "demo-supplier-bakery"}, {"type", 2},
            {"status", 1}, {"doc_number", "INV-123456"}, {"name", "SR-0001"}, {"excl", 855500.0}, {"vat", 128325.0},
            {"incl", 983825.0}, {"created_at", minutesAgo(30)}});
    world.backend->addRecord(QStringLiteral("/supplierorderlines"),
        {{"guid", "fit-receipt-line"}, {"order_guid", "fit-receipt"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"qty", 10000}, {"cost", 855500.0}, {"vat", 128325.0},
            {"movementguid", "fit-receipt-moved"}});
    // A catering order on account, paid in part by card.
    world.backend->addRecord(QStringLiteral("/baskets"),
        {{"guid", "fit-big-sale"}, {"sguid", "demo-site-0001"}, {"status", 3}, {"document_number", "S-0123456"},
            {"incl", 1234567.89}, {"vat", 161030.59}, {"discount", 12345.67}, {"tender_total", 1234567.89},
            {"tender_change", 0}, {"cashier", "demo-user-owner"}, {"community_guid", "demo-customer-cafe"},
            {"created_at", minutesAgo(20)}});
    world.backend->addRecord(QStringLiteral("/basketlines"),
        {{"guid", "fit-big-line"}, {"basket_guid", "fit-big-sale"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"sku", "ESP-001"}, {"qty", 9999}, {"cost", 85.55},
            {"sell", 123.47}, {"discount", 12.5}, {"vat", 15}});
    world.backend->addRecord(QStringLiteral("/tenders"),
        {{"guid", "fit-card"}, {"sguid", "demo-site-0001"}, {"basket_guid", "fit-big-sale"}, {"title", "Card"},
            {"category", "1"}, {"amount", 1000000.0}});
    world.backend->addRecord(QStringLiteral("/tenders"),
        {{"guid", "fit-account"}, {"sguid", "demo-site-0001"}, {"basket_guid", "fit-big-sale"}, {"title", "Account"},
            {"category", "2"}, {"amount", 234567.89}});
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({kEspressoBarcode}, {{"Cash", "30"}}, &failed), qPrintable(failed));

    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    QWidget* window = main->window();
    const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    int tablesRead = 0;
    QStringList seenDailyHeadings;
    for (const QSize size : {QSize(1280, 800), QSize(1024, 768)}) {
        window->resize(size);
        QTest::qWait(50);
        for (int section = ReportsScreen::sales; section <= ReportsScreen::customers; ++section) {
            if (!hub->isGroupEnabled(section))
                continue;
            hub->selectSection(section);
            auto* group = qobject_cast<ReportsGroupScreen*>(hub->content());
            QVERIFY(group);
            for (const QString& report : group->permittedReports()) {
                QVERIFY2(shownReport<ReportScreenBase>(hub, section, report), qPrintable(report));
                // The layout settles a turn after the tables are made, and a resize may make the
                // hub's content again: read what stands then.
                QTest::qWait(100);
                auto* shownGroup = qobject_cast<ReportsGroupScreen*>(hub->content());
                QVERIFY(shownGroup);
                if (shownGroup->selectedReport() != report)
                    QVERIFY(shownReport<ReportScreenBase>(hub, section, report));
                shownGroup = qobject_cast<ReportsGroupScreen*>(hub->content());
                QVERIFY(shownGroup);
                ReportScreenBase* screen = shownGroup->reportScreen();
                QVERIFY(screen);
                QVERIFY(waitUntil([&] { return screen->hasLoadedOnce() && !screen->isLoading(); }, 10000));
                const QString where = QStringLiteral("%1 at %2x%3").arg(report).arg(size.width()).arg(size.height());
                // A table added to a shown page is shown a turn later.
                const auto anyShown = [&] {
                    for (VReportTable* table : screen->findChildren<VReportTable*>()) {
                        if (table->isVisible())
                            return true;
                    }
                    return false;
                };
                waitUntil([&] { return anyShown() || screen->findChildren<VReportTable*>().isEmpty(); }, settleMs);
                const QList<VReportTable*> tables = screen->findChildren<VReportTable*>();
                for (VReportTable* table : tables) {
                    if (!table->isVisible())
                        continue;
                    ++tablesRead;
                    const QStringList cut = cutShort(table);
                    QVERIFY2(cut.isEmpty(), qPrintable(where + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
                    // Wider than its place: it scrolls sideways within the window, never off it.
                    const int right = table->mapTo(window, QPoint(table->width(), 0)).x();
                    QVERIFY2(right <= window->width(),
                        qPrintable(where + QStringLiteral(": a table ends at ") + QString::number(right)));
                    int columnsWidth = 0;
                    for (int c = 0; c < table->reportModel()->columnCount(); ++c)
                        columnsWidth += table->isColumnHidden(c) ? 0 : table->columnWidth(c);
                    if (columnsWidth > table->viewport()->width())
                        QVERIFY2(table->horizontalScrollBar()->isVisible()
                                && table->horizontalScrollBar()->maximum() >= columnsWidth - table->viewport()->width(),
                            qPrintable(where + QStringLiteral(": columns past the table's edge without a scroll bar")));
                    // Below the wide layout a sale's lines are 55 to 60 high, a discount's line under
                    // the product name included.
                    if (size.width() < 1200 && table->objectName() == QLatin1String("purchaseDetailedTable")) {
                        for (int row = 0; row < table->reportModel()->rowCount(); ++row)
                            QVERIFY2(table->rowHeight(row) >= 55 && table->rowHeight(row) <= 60,
                                qPrintable(where + QStringLiteral(": a line ") + QString::number(table->rowHeight(row))
                                    + QStringLiteral(" high")));
                    }
                    if (table->objectName() == QLatin1String("customerBalancesTable"))
                        QVERIFY2(rowUnderThePointerIsTinted(table).isEmpty(),
                            qPrintable(where + QStringLiteral(": ") + rowUnderThePointerIsTinted(table)));
                    if (report.endsWith(QLatin1String("Daily Summary")))
                        seenDailyHeadings << table->headings();
                }
                if (!folder.isEmpty()) {
                    // The picture once the page has painted what it laid out.
                    QTest::qWait(400);
                    const QString name = QString(report).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
                    QVERIFY(window->grab().save(
                        QStringLiteral("%1/report_fit_%2_%3.png").arg(folder, name, QString::number(size.width()))));
                }
            }
        }
    }
    // The day's card payment stood as a column of its own, and every group had tables to read.
    QVERIFY2(seenDailyHeadings.contains(QStringLiteral("Card")), qPrintable(seenDailyHeadings.join(", ")));
    QVERIFY2(tablesRead > 20, qPrintable(QString::number(tablesRead)));
}

// Every report of every group, on the whole application at 1280 x 800 and on a narrow window:
// the window keeps its width, the report buttons read in full, and the filters stand at their
// height. With TUVANE_SCREENSHOTS set, a picture of each, light and dark.
void TestReportGroupsE2e::everyReportFitsTheWindow()
{
    SaleWorld world;
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    auto restore = qScopeGuard([] {
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
        applyTheme(lightTheme());
    });
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    QWidget* window = main->window();
    const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    for (const bool dark : {false, true}) {
        if (!dark && folder.isEmpty())
            continue;
        applyTheme(dark ? darkTheme() : lightTheme());
        for (const QSize size : {QSize(1280, 800), QSize(900, 800)}) {
            window->resize(size);
            QTest::qWait(50);
            for (int section = ReportsScreen::sales; section <= ReportsScreen::customers; ++section) {
                if (!hub->isGroupEnabled(section))
                    continue;
                hub->selectSection(section);
                auto* group = qobject_cast<ReportsGroupScreen*>(hub->content());
                QVERIFY(group);
                const QStringList reports = group->permittedReports();
                for (const QString& report : reports) {
                    QVERIFY2(shownReport<ReportScreenBase>(hub, section, report), qPrintable(report));
                    // A resize may rebuild the hub's content a turn later: read what stands now.
                    QTest::qWait(100);
                    auto* shownGroup = qobject_cast<ReportsGroupScreen*>(hub->content());
                    QVERIFY(shownGroup);
                    if (shownGroup->selectedReport() != report)
                        QVERIFY(shownReport<ReportScreenBase>(hub, section, report));
                    shownGroup = qobject_cast<ReportsGroupScreen*>(hub->content());
                    ReportScreenBase* screen = shownGroup->reportScreen();
                    QVERIFY(screen);
                    waitUntil([&] { return screen->hasLoadedOnce() && !screen->isLoading(); }, 10000);
                    const QString where = QStringLiteral("%1 at %2").arg(report).arg(size.width());
                    QVERIFY2(window->width() <= size.width(),
                        qPrintable(where + QStringLiteral(": window ") + QString::number(window->width())));
                    QVERIFY2(window->minimumSizeHint().width() <= size.width(),
                        qPrintable(
                            where + QStringLiteral(": needs ") + QString::number(window->minimumSizeHint().width())));
                    for (VPrimaryButton* button : shownGroup->findChildren<VPrimaryButton*>()) {
                        if (button->objectName().startsWith(QLatin1String("reportButton_")) && button->isVisible())
                            QVERIFY2(button->width() >= button->sizeHint().width(),
                                qPrintable(where + QStringLiteral(": a cut report button")));
                    }
                    if (screen->storePicker())
                        QVERIFY2(screen->storePicker()->height() >= 40,
                            qPrintable(where + QStringLiteral(": a crushed filter")));
                    if (!folder.isEmpty() && screen->exportMenu() && report == reports.first()) {
                        // The export menu as it opens over the report.
                        VPopupMenuButton* menu = screen->exportMenu();
                        QTest::mouseClick(menu, Qt::LeftButton);
                        QVERIFY(waitUntil([&] { return menu->openMenu() && menu->openMenu()->isVisible(); }, settleMs));
                        QTest::qWait(100);
                        QVERIFY(window->screen()->grabWindow(0).save(
                            QStringLiteral("%1/report_export_menu_%2_%3_%4.png")
                                .arg(folder, QString::number(section), QString::number(size.width()),
                                    dark ? QStringLiteral("dark") : QStringLiteral("light"))));
                        menu->openMenu()->close();
                    }
                    if (!folder.isEmpty()) {
                        const QString name = QString(report).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
                        QVERIFY(window->grab().save(QStringLiteral("%1/report_%2_%3_%4.png")
                                                        .arg(folder, name, QString::number(size.width()),
                                                            dark ? QStringLiteral("dark") : QStringLiteral("light"))));
                    }
                }
            }
        }
    }
}

void TestReportGroupsE2e::stockSoldAndOwedShowsInTheReports()
{
    SaleWorld world;
    QTemporaryDir downloads;
    FakeFolders folders;
    folders.downloads = downloads.path();
    ReportUtility::setFolders(&folders);
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(100));
    auto restore = qScopeGuard([] {
        ReportUtility::setFolders(nullptr);
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
    });

    const QDate today = QDate::currentDate();
    const std::string yesterday = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // Minutes before the till's sales: a fixed hour of today would fall after them when the test
    // runs just after midnight.
    const auto minutesAgo = [](int minutes) {
        return QDateTime::currentDateTime()
            .addSecs(-60 * minutes)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            .toStdString();
    };
    // A product running low, ten espressos received from the bakery supplier a few minutes ago.
    world.backend->addRecord(QStringLiteral("/products"),
        {{"guid", "e2e-product-milk"}, {"cguid", "demo-company-0001"}, {"name", "Milk 1L"}, {"sku", "MLK-1"},
            {"cost", 12.0}, {"sell", 20.0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1},
            {"low_stock_warning_amount", 5}, {"category_id", "demo-category-drinks"}});
    world.backend->addRecord(QStringLiteral("/onhand"),
        {{"sguid", "demo-site-0001"}, {"pguid", "e2e-product-milk"}, {"onhand", 3.0}, {"cost", 12.0}, {"sell", 20.0}});
    world.backend->addRecord(QStringLiteral("/supplierorder"),
        {{"guid", "e2e-receipt-1"}, {"sguid", "demo-site-0001"}, {"supplierguid", "demo-supplier-bakery"}, {"type", 2},
            {"status", 1}, {"doc_number", "INV-77"}, {"name", "SR-0001"}, {"excl", 85.0}, {"vat", 12.75},
            {"incl", 97.75}, {"created_at", minutesAgo(3)}});
    world.backend->addRecord(QStringLiteral("/supplierorderlines"),
        {{"guid", "e2e-receipt-line-1"}, {"order_guid", "e2e-receipt-1"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"qty", 10}, {"cost", 85.0}, {"vat", 12.75},
            {"movementguid", "e2e-receipt-moved-1"}});
    // Yesterday, another till sold the cafe an espresso on account; since, the cafe paid 10 into it.
    world.backend->addRecord(QStringLiteral("/baskets"),
        {{"guid", "e2e-account-sale"}, {"sguid", "demo-site-0001"}, {"status", 3}, {"document_number", "S-0100"},
            {"incl", 25.0}, {"tender_total", 25.0}, {"tender_change", 0}, {"cashier", "demo-user-owner"},
            {"community_guid", "demo-customer-cafe"}, {"created_at", yesterday + " 10:15:00"}});
    world.backend->addRecord(QStringLiteral("/basketlines"),
        {{"guid", "e2e-account-line"}, {"basket_guid", "e2e-account-sale"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"sku", "ESP-001"}, {"qty", 1}, {"cost", 8.5}, {"sell", 25.0},
            {"discount", 0}, {"vat", 15}});
    world.backend->addRecord(QStringLiteral("/tenders"),
        {{"guid", "e2e-account-tender"}, {"sguid", "demo-site-0001"}, {"basket_guid", "e2e-account-sale"},
            {"title", "Account"}, {"category", "2"}, {"amount", 25.0}});
    world.backend->addRecord(QStringLiteral("/baskets"),
        {{"guid", "e2e-account-payment"}, {"sguid", "demo-site-0001"}, {"status", 5}, {"document_number", "P-0001"},
            {"incl", 10.0}, {"community_guid", "demo-customer-cafe"}, {"created_at", minutesAgo(2)}});
    world.backend->addRecord(QStringLiteral("/tenders"),
        {{"guid", "e2e-payment-tender"}, {"sguid", "demo-site-0001"}, {"basket_guid", "e2e-account-payment"},
            {"title", "Cash"}, {"category", "0"}, {"amount", 10.0}});
    const double before = heldOnhand(world.backend.backend(), "demo-product-espresso");
    QVERIFY(before > 0);
    // The demo's opening stock is the level as it stands; the records above are stored as they
    // are, moving no stock, so yesterday's sale and today's receipt would put 9 more on hand than
    // there is. Nine espressos went back to the supplier a week ago: with that processed return,
    // the movements the backend holds explain the level.
    const std::string weekAgo = today.addDays(-7).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    world.backend->addRecord(QStringLiteral("/supplierorder"),
        {{"guid", "e2e-return"}, {"sguid", "demo-site-0001"}, {"supplierguid", "demo-supplier-bakery"}, {"type", 3},
            {"status", 1}, {"doc_number", "RET-1"}, {"created_at", weekAgo + " 09:00:00"}});
    world.backend->addRecord(QStringLiteral("/supplierorderlines"),
        {{"guid", "e2e-return-line"}, {"order_guid", "e2e-return"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"qty", 9}, {"cost", 8.5 * 9}, {"vat", 0.0},
            {"movementguid", "e2e-return-moved"}});

    QVERIFY(world.signInToTheTill());
    QString failed;
    const auto first = world.sell({kEspressoBarcode}, {{"Cash", "30"}}, &failed);
    QVERIFY2(first, qPrintable(failed));
    const auto second = world.sell({kEspressoBarcode}, {{"Cash", "30"}}, &failed);
    QVERIFY2(second, qPrintable(failed));
    QTRY_COMPARE_WITH_TIMEOUT(world.held(second->guid.value_or(QString())).lines, 1, 10000);
    // The stock the backend holds for the store now (the till reports its own levels as it sells).
    QTest::qWait(500);
    const double now = heldOnhand(world.backend.backend(), "demo-product-espresso");
    const QString onhandNow = QString::number(now, 'f', 2);

    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    QVERIFY(hub->sidebarTitles().contains(QStringLiteral("Stock Reports")));
    QVERIFY(hub->sidebarTitles().contains(QStringLiteral("Customer Reports")));

    // In Stock: the espresso's stock as the till left it, valued at its cost.
    auto* inStock = shownReport<InStockScreen>(hub, ReportsScreen::stock, QStringLiteral("In Stock"));
    QVERIFY(inStock);
    QVERIFY(world.backend.last(QStringLiteral("/stock_report")).request.target.contains("&zeroquantity=true"));
    QStringList espresso;
    for (VReportTable* table : inStock->categoryTables()) {
        if (espresso.isEmpty())
            espresso = rowWith(table, 1, QStringLiteral("Espresso"));
    }
    QCOMPARE(espresso.value(0), QStringLiteral("ESP-001"));
    QCOMPARE(espresso.value(4), onhandNow);
    QCOMPARE(espresso.value(5), QString::number(now * 8.5, 'f', 2));
    // The stock group's export, read back.
    const QString stockPdf = exported(inStock, true);
    QVERIFY2(QFileInfo(stockPdf).fileName().startsWith(QLatin1String("In-Stock-")), qPrintable(stockPdf));
    const QString stockText = run(QStringLiteral("pdftotext"), {stockPdf, QStringLiteral("-")});
    QVERIFY2(stockText.contains(QLatin1String("Espresso")) && stockText.contains(onhandNow), qPrintable(stockText));

    auto* lowStock = shownReport<LowStockScreen>(hub, ReportsScreen::stock, QStringLiteral("Low Stock"));
    QVERIFY(lowStock);
    QCOMPARE(
        rowWith(lowStock->table(), 1, QStringLiteral("Milk 1L")), (QStringList {"MLK-1", "Milk 1L", "5.00", "3.00"}));

    // Item Audit: yesterday's account sale, the receipt and today's two sales, from the balance the
    // earlier movements give to one that ends on the stock the till reported.
    auto* audit = shownReport<ItemAuditScreen>(hub, ReportsScreen::movements, QStringLiteral("Item Audit"));
    QVERIFY(audit);
    VReportTable* espressoAudit = nullptr;
    for (VReportTable* table : audit->tables()) {
        for (QLabel* label : table->parentWidget()->parentWidget()->findChildren<QLabel*>()) {
            if (label->text() == QLatin1String("Espresso"))
                espressoAudit = espressoAudit ? espressoAudit : table;
        }
    }
    QVERIFY(espressoAudit);
    const QStringList movements = column(espressoAudit, 1);
    QCOMPARE(movements, (QStringList {"", "Sale", "Received", "Sale", "Sale", ""}));
    QCOMPARE(column(espressoAudit, 2),
        (QStringList {QString::number(now - 7, 'f', 2), "-1.00", "10.00", "-1.00", "-1.00", onhandNow}));
    const QString auditSheet = exported(audit, false);
    QVERIFY(auditSheet.endsWith(QLatin1String(".xlsx")));
    const QString auditCsv = run(QStringLiteral("xlsx2csv"), {auditSheet});
    QVERIFY2(auditCsv.contains(QLatin1String("Espresso")) && auditCsv.contains(QLatin1String("Received,10")),
        qPrintable(auditCsv));

    auto* suppliers
        = shownReport<SupplierSummaryScreen>(hub, ReportsScreen::movements, QStringLiteral("Supplier Summary"));
    QVERIFY(suppliers);
    QCOMPARE(suppliers->tables().size(), 1);
    QCOMPARE(suppliers->tables().first()->rowTexts(0).mid(1),
        (QStringList {"Bayside Bakery Supplies", "INV-77", "1", "85.00", "12.75", "97.75"}));

    // Top Products: the three espressos of the range lead the drinks; Top Customers: the cafe.
    auto* topProducts = shownReport<TopProductsScreen>(hub, ReportsScreen::topSell, QStringLiteral("Top Products"));
    QVERIFY(topProducts);
    QStringList topEspresso;
    for (VReportTable* table : topProducts->tables()) {
        if (topEspresso.isEmpty())
            topEspresso = rowWith(table, 2, QStringLiteral("Espresso"));
    }
    QCOMPARE(topEspresso.mid(0, 5), (QStringList {"1", "ESP-001", "Espresso", QString::number(now), "3.00"}));
    auto* topCustomers = shownReport<TopCustomersScreen>(hub, ReportsScreen::topSell, QStringLiteral("Top Customers"));
    QVERIFY(topCustomers);
    QCOMPARE(topCustomers->table()->rowTexts(0), (QStringList {"1", "Harbour Cafe", "1", "25.00", "25.00"}));
    const QString topPdf = exported(topCustomers, true);
    QVERIFY2(run(QStringLiteral("pdftotext"), {topPdf, QStringLiteral("-")}).contains(QLatin1String("Harbour Cafe")),
        qPrintable(topPdf));

    // The statement of the cafe, asked for by the signed-in user: the sale on account and the payment.
    auto* statement
        = shownReport<CustomerStatementScreen>(hub, ReportsScreen::customers, QStringLiteral("Customer Statement"));
    QVERIFY(statement);
    const QByteArray target = world.backend.last(QStringLiteral("/community_report")).request.target;
    QVERIFY2(target.contains("&cashier_guid=demo-user-owner&customer_guid=demo-customer-cafe"), target.constData());
    QCOMPARE(statement->heading(), QStringLiteral("Harbour Cafe"));
    QCOMPARE(column(statement->table(), 2), (QStringList {"", "Sale", "Payment", ""}));
    QCOMPARE(column(statement->table(), 5), (QStringList {"0.00", "25.00", "-10.00", "15.00"}));
    const QString statementSheet = exported(statement, false);
    const QString statementCsv = run(QStringLiteral("xlsx2csv"), {statementSheet});
    QVERIFY2(statementCsv.contains(QLatin1String("Closing Balance")) && statementCsv.contains(QLatin1String("15")),
        qPrintable(statementCsv));

    // The customer list's "Statements" opens the customer reports on the statement, over the tab.
    RootRoutes::current()->pushNamed(QStringLiteral("/reports"));
    auto* pushed = qobject_cast<ReportsScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(pushed);
    auto* group = qobject_cast<ReportsCommunityManageScreen*>(pushed->content());
    QVERIFY(group);
    QCOMPARE(group->selectedReport(), QStringLiteral("Customer Statement"));
    auto* close = pushed->findChild<QWidget*>(QStringLiteral("closeReports"));
    QVERIFY(close);
    // Its first fetch runs to the end; "Back" then returns to the list.
    QPointer<ReportsScreen> shown(pushed);
    waitUntil(
        [&] {
            auto* opened = group->reportScreen();
            return opened && opened->hasLoadedOnce() && !opened->isLoading();
        },
        15000);
    // The side bar may have been built again meanwhile.
    close = pushed->findChild<QWidget*>(QStringLiteral("closeReports"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    waitUntil([&] { return !shown || world.app().rootStack()->topScreen() != shown.data(); }, 5000);
    QVERIFY(!shown || world.app().rootStack()->topScreen() != shown.data());
}

QTEST_MAIN(TestReportGroupsE2e)
#include "test_report_groups_e2e.moc"
