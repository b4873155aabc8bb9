// The window on the screens tills have: it opens at the size of the screen it is given, and on
// each size the layouts support, Pay after a scan and the payment's main button with four
// methods chosen are on the screen and take a click.
#include "app/main_window.h"
#include "components/searchable_dropdown/custom_search_bar.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "e2e_fixture.h"
#include "screens/till/basket_product.h"
#include "screens/till/products/product_card.h"
#include "screens/till/products/products_and_search.h"
#include "support/person.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScreen>

using namespace e2e;

namespace {

// True when the widget lies inside its window and a click at its middle lands on it.
bool inViewAndClickable(QWidget* widget, QString* why)
{
    // Both rectangles are taken in the top-level window's coordinates, so nested parents make no
    // difference to the comparison.
    QWidget* top = widget->window();
    const QRect inTop(widget->mapTo(top, QPoint(0, 0)), widget->size());
    // The whole widget has to fit, edges included: in an 800x600 window a 100x40 button at 700,560
    // just passes, and at 700,561 its last pixel row fails it.
    if (!widget->isVisible() || !top->rect().contains(inTop)) {
        *why = QStringLiteral("%1 at %2,%3 %4x%5 is not inside the %6x%7 window")
                   .arg(person::detail::nameOf(widget))
                   .arg(inTop.x())
                   .arg(inTop.y())
                   .arg(inTop.width())
                   .arg(inTop.height())
                   .arg(top->width())
                   .arg(top->height());
        return false;
    }
    // Lying inside the window is not enough: a sibling on top or a clipping parent can still keep
    // the click from the widget, which neither isVisible() nor the rectangle shows.
    QWidget* landed = nullptr;
    if (!person::detail::reaches(widget, widget->rect().center(), &landed)) {
        *why = QStringLiteral("a click on %1 lands on %2")
                   .arg(person::detail::nameOf(widget), person::detail::nameOf(landed));
        return false;
    }
    return true;
}

// The basket's row of the product's line; null without one.
BasketProduct* rowOf(SaleWorld& world, const QString& productGuid)
{
    // Rows are matched by product, not by line, so a repeated scan that only raises the quantity
    // finds the same row. Were two lines to hold one product, the first would be returned.
    for (BasketProduct* row : world.till()->basketPanel()->rows()) {
        if (row->line() && row->line()->productGuid == productGuid)
            return row;
    }
    return nullptr;
}

// True when the whole row shows in the list's viewport and in the window, and takes a click.
bool rowInView(BasketProduct* row, QString* why)
{
    // A missing row is a plain failure, so callers can poll with rowOf() nested inside while the
    // row is still being made.
    if (!row) {
        *why = QStringLiteral("no row");
        return false;
    }
    // The row is expected two levels below the viewport, with the list's content widget between
    // them. Another layer in that nesting would make this measure against the wrong widget.
    QWidget* viewport = row->parentWidget() ? row->parentWidget()->parentWidget() : nullptr;
    if (!viewport) {
        *why = QStringLiteral("the row has no list");
        return false;
    }
    // Measured in the viewport, the position includes the scrolling: a row scrolled off the top
    // has a negative y. In a 300 pixel viewport a 60 pixel row fits at y 240 but not at 260, where
    // it would end at 320.
    const QRect inList(row->mapTo(viewport, QPoint(0, 0)), row->size());
    if (!viewport->rect().contains(inList)) {
        *why = QStringLiteral("the row at y %1, %2 high, is outside the list's %3 pixels")
                   .arg(inList.y())
                   .arg(inList.height())
                   .arg(viewport->height());
        return false;
    }
    return inViewAndClickable(row, why);
}

// The product picked as a cashier does where the till has its product grid (a category's chip,
// then the product's card), else through the basket's own product search.
bool pickProduct(SaleWorld& world, const QString& category, const QString& name)
{
    // Success is one line more than now, so the product must not be in the basket yet: a pick that
    // only raised a quantity would time out at the end.
    const std::size_t before = world.lines().size();
    auto* area = qobject_cast<ProductsAndSearch*>(world.till()->productArea());
    if (area && area->isVisible()) {
        VButtonBase* chip = nullptr;
        for (VButtonBase* candidate : area->chips()) {
            for (QLabel* label : candidate->findChildren<QLabel*>())
                chip = label->text() == category ? candidate : chip;
        }
        if (!chip || !person::click(chip))
            return false;
        ProductCard* card = nullptr;
        // The cards of the chosen category may come some turns after the chip's click, so they are
        // polled. Hidden cards and cards without a product don't count.
        if (!waitUntil(
                [&] {
                    for (ProductCard* candidate : area->productCards())
                        card = candidate->product() && candidate->product()->name == name && candidate->isVisible()
                            ? candidate
                            : card;
                    return card != nullptr;
                },
                10000)
            || !person::click(card))
            return false;
    } else {
        SearchableDropdown* search = world.till()->basketPanel()->productSearch();
        if (!search || !search->isVisible() || !person::click(search->face() ? search->face() : search))
            return false;
        SearchableDropdownCard* open = nullptr;
        // Typing waits for the list page, as the card may open on another page first.
        if (!waitUntil(
                [&] { return (open = search->openCard()) && open->page() == SearchableDropdownCard::Page::list; },
                10000))
            return false;
        // Only the start is typed ("Flat " for "Flat White"), then the full name must be among the
        // labels shown.
        QTest::keyClicks(open->searchBar()->lineEdit(), name.left(5));
        if (!waitUntil([&] { return search->openCard() && search->openCard()->shownLabels().contains(name); }, 10000))
            return false;
        // Gives the filtered list some turns of the event loop to be laid out before positions are
        // read from it; the card is then asked for afresh.
        QTest::qWait(50);
        open = search->openCard();
        QListView* list = open->listView();
        // The label's position in shownLabels() serves as the model's row, so the two must keep
        // the same order. The point is in the viewport's coordinates.
        const QPoint at = list->visualRect(list->model()->index(int(open->shownLabels().indexOf(name)), 0)).center();
        // QTest delivers the click to the very widget it is given, so a child widget lying over
        // the item has to be found first; with none there, the viewport takes it.
        QWidget* target = list->viewport()->childAt(at);
        if (!target)
            target = list->viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(list->viewport(), at));
    }
    return waitUntil([&] { return world.lines().size() == before + 1; }, 10000);
}

} // namespace

// Qt Test runs each test once per row of the _data slot that bears its name. The tests that sell
// build a new SaleWorld for every row, so no basket carries over.
class TestScreenSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void theWindowOpensOnTheScreen();
    void payAndCompleteStayInView_data();
    void payAndCompleteStayInView();
    void theNewestLineIsScrolledIntoView_data();
    void theNewestLineIsScrolledIntoView();
};

void TestScreenSizes::windowFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("fitted");
    // Centred means half the spare room on each side: (1920 - 1280) / 2 = 320 and (1080 - 800) / 2
    // = 140.
    QTest::newRow("large screen: the designed size, centred")
        << QRect(0, 0, 1920, 1080) << QMargins() << QRect(320, 140, 1280, 800);
    QTest::newRow("1024x768 till") << QRect(0, 0, 1024, 768) << QMargins() << QRect(0, 0, 1024, 768);
    QTest::newRow("800x600 kiosk") << QRect(0, 0, 800, 600) << QMargins() << QRect(0, 0, 800, 600);
    // Each dimension is fitted by itself: the width keeps 1280 and is centred, (1366 - 1280) / 2 =
    // 43, while the height shrinks to 736 and starts below the panel at 32.
    QTest::newRow("1366x768 laptop with a panel") << QRect(0, 32, 1366, 736) << QMargins() << QRect(43, 32, 1280, 736);
    // The result is the area within the frame: 1024 - 2 - 2 = 1020 wide and 768 - 30 - 2 = 736
    // high, moved in by the left and top margins.
    QTest::newRow("a window manager's frame counts")
        << QRect(0, 0, 1024, 768) << QMargins(2, 30, 2, 2) << QRect(2, 30, 1020, 736);
    QTest::newRow("second screen to the right") << QRect(1920, 0, 800, 600) << QMargins() << QRect(1920, 0, 800, 600);
}

void TestScreenSizes::windowFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QTEST(MainWindow::fittedGeometry(available, frame), "fitted");
}

void TestScreenSizes::theWindowOpensOnTheScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = screen->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
        qPrintable(QStringLiteral("%1x%2 on a %3x%4 screen")
                       .arg(window.width())
                       .arg(window.height())
                       .arg(available.width())
                       .arg(available.height())));
    // The frame's real margins depend on the platform, so they are read off the shown window.
    // Right and bottom are subtracted the other way round to come out positive: a frame ending at
    // x 1023 around an inner edge at 1021 gives 2.
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    // boundedTo() takes the smaller width and the smaller height separately, so a screen short in
    // one direction only shrinks that one.
    QCOMPARE(window.size(), MainWindow::designedSize.boundedTo(available.marginsRemoved(margins).size()));
}

void TestScreenSizes::payAndCompleteStayInView_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestScreenSizes::payAndCompleteStayInView()
{
    QFETCH(QSize, size);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    world.window()->resize(size);
    // A minimum size above the row's size would keep the window larger and fail here, before any
    // button is looked at.
    QTRY_COMPARE(world.window()->size(), size);
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    QVERIFY(world.scan(scaleLabel(QString::fromLatin1(kWeighedSku), 6000)));
    QTest::qWait(200);
    // Each failed try of the polled checks writes it anew, so the message tells where the widget
    // stood late in the wait, not at the first look.
    QString why;
    if (qEnvironmentVariableIsSet("TUVANE_SIZE_SHOTS"))
        world.window()->grab().save(QStringLiteral("/tmp/h7/till_%1x%2.png").arg(size.width()).arg(size.height()));
    QWidget* pay = world.till()->basketPanel()->payButton();
    // The panel is laid out again for each line, a turn after it: later on a busy machine.
    QTRY_VERIFY2_WITH_TIMEOUT(inViewAndClickable(pay, &why), qPrintable(why), 10000);

    QVERIFY(person::click(pay));
    TillPaymentScreen* payment = nullptr;
    QTRY_VERIFY((payment = openModal<TillPaymentScreen>(world.window())));
    QTest::qWait(400);
    int chosen = 0;
    for (PaymentMethodTile* tile : payment->tiles()) {
        QVERIFY(person::click(tile));
        ++chosen;
    }
    // With fewer methods chosen the payment would have less to lay out, and the check of the main
    // button would prove less than it claims.
    QCOMPARE(chosen, 4);
    QTest::qWait(400);
    if (qEnvironmentVariableIsSet("TUVANE_SIZE_SHOTS"))
        world.window()->grab().save(QStringLiteral("/tmp/h7/pay_%1x%2.png").arg(size.width()).arg(size.height()));
    QTRY_VERIFY2_WITH_TIMEOUT(inViewAndClickable(payment->mainButton(), &why), qPrintable(why), 10000);
}

void TestScreenSizes::theNewestLineIsScrolledIntoView_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("1024x768") << QSize(1024, 768);
}

// A basket longer than the list has room for: after each scan and each product picked, the line
// just added (or the one a scan made one more of) shows whole and takes a click.
void TestScreenSizes::theNewestLineIsScrolledIntoView()
{
    QFETCH(QSize, size);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    world.window()->resize(size);
    QTRY_COMPARE(world.window()->size(), size);
    QString why;
    // Each code is paired with the guid of the product it should add. The five products differ, so
    // each scan makes a new line and the list keeps growing.
    const QList<QPair<QString, QString>> scans {{QString::fromLatin1(kEspressoBarcode), "demo-product-espresso"},
        {"WAT-500", "demo-product-water"}, {"CRO-001", "demo-product-croissant"}, {"MUF-001", "demo-product-muffin"},
        {scaleLabel(QString::fromLatin1(kWeighedSku), 6000), "e2e-product-cheese"}};
    // Checked after every scan and not just at the end, so a line left out of view midway is
    // caught even if a later one scrolls properly.
    for (const auto& [code, product] : scans) {
        QVERIFY2(world.scan(code), qPrintable(code));
        QTRY_VERIFY2_WITH_TIMEOUT(rowInView(rowOf(world, product), &why), qPrintable(product + ": " + why), 10000);
    }
    QVERIFY(pickProduct(world, QStringLiteral("Drinks"), QStringLiteral("Flat White")));
    QTRY_VERIFY2_WITH_TIMEOUT(rowInView(rowOf(world, "demo-product-flat-white"), &why), qPrintable(why), 10000);
    // The first line again, by now far above (once the list's scroll has ended): one more of it,
    // and it is scrolled back to.
    QTRY_VERIFY_WITH_TIMEOUT(!rowInView(rowOf(world, "demo-product-espresso"), &why), 10000);
    // The product pick may have left the focus in a search field, so the till takes it back before
    // the code is typed at it, ended by Return.
    world.till()->setFocus();
    QTest::keyClicks(world.till(), QString::fromLatin1(kEspressoBarcode));
    QTest::keyClick(world.till(), Qt::Key_Return);
    // The first scan made the quantity 1 and this one makes it 2 on the same line. An unset
    // quantity reads as 0 and keeps the wait going.
    QTRY_COMPARE(rowOf(world, "demo-product-espresso")->line()->qty.value_or(0), 2.0);
    QTRY_VERIFY2_WITH_TIMEOUT(rowInView(rowOf(world, "demo-product-espresso"), &why), qPrintable(why), 10000);
    const QString shots = qEnvironmentVariable("TUVANE_SIZE_SHOTS_DIR");
    if (!shots.isEmpty())
        world.window()->grab().save(
            QStringLiteral("%1/till_newest_line_%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
    // With six lines in the basket the list must scroll within its own space and not push Pay off
    // the window.
    QTRY_VERIFY2_WITH_TIMEOUT(
        inViewAndClickable(world.till()->basketPanel()->payButton(), &why), qPrintable(why), 10000);
}

QTEST_MAIN(TestScreenSizes)
#include "test_screen_sizes.moc"
