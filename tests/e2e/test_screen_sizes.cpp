// The window on the screens tills have: it opens at the size of the screen it is given, and on
// each size the layouts support, Pay after a scan and the payment's main button with four
// methods chosen are on the screen and take a click.
#include "app/main_window.h"
#include "e2e_fixture.h"
#include "support/person.h"

#include <QGuiApplication>
#include <QScreen>

using namespace e2e;

namespace {

// True when the widget lies inside its window and a click at its middle lands on it.
bool inViewAndClickable(QWidget* widget, QString* why)
{
    QWidget* top = widget->window();
    const QRect inTop(widget->mapTo(top, QPoint(0, 0)), widget->size());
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
    QWidget* landed = nullptr;
    if (!person::detail::reaches(widget, widget->rect().center(), &landed)) {
        *why = QStringLiteral("a click on %1 lands on %2")
                   .arg(person::detail::nameOf(widget), person::detail::nameOf(landed));
        return false;
    }
    return true;
}

} // namespace

class TestScreenSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void theWindowOpensOnTheScreen();
    void payAndCompleteStayInView_data();
    void payAndCompleteStayInView();
};

void TestScreenSizes::windowFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("fitted");
    QTest::newRow("large screen: the designed size, centred")
        << QRect(0, 0, 1920, 1080) << QMargins() << QRect(320, 140, 1280, 800);
    QTest::newRow("1024x768 till") << QRect(0, 0, 1024, 768) << QMargins() << QRect(0, 0, 1024, 768);
    QTest::newRow("800x600 kiosk") << QRect(0, 0, 800, 600) << QMargins() << QRect(0, 0, 800, 600);
    QTest::newRow("1366x768 laptop with a panel") << QRect(0, 32, 1366, 736) << QMargins() << QRect(43, 32, 1280, 736);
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
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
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
    QTRY_COMPARE(world.window()->size(), size);
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    QVERIFY(world.scan(scaleLabel(QString::fromLatin1(kWeighedSku), 6000)));
    QTest::qWait(200);
    QString why;
    if (qEnvironmentVariableIsSet("TUVANE_SIZE_SHOTS"))
        world.window()->grab().save(QStringLiteral("/tmp/h7/till_%1x%2.png").arg(size.width()).arg(size.height()));
    QWidget* pay = world.till()->basketPanel()->payButton();
    QVERIFY2(inViewAndClickable(pay, &why), qPrintable(why));

    QVERIFY(person::click(pay));
    TillPaymentScreen* payment = nullptr;
    QTRY_VERIFY((payment = openModal<TillPaymentScreen>(world.window())));
    QTest::qWait(400);
    int chosen = 0;
    for (PaymentMethodTile* tile : payment->tiles()) {
        QVERIFY(person::click(tile));
        ++chosen;
    }
    QCOMPARE(chosen, 4);
    QTest::qWait(400);
    if (qEnvironmentVariableIsSet("TUVANE_SIZE_SHOTS"))
        world.window()->grab().save(QStringLiteral("/tmp/h7/pay_%1x%2.png").arg(size.width()).arg(size.height()));
    QVERIFY2(inViewAndClickable(payment->mainButton(), &why), qPrintable(why));
}

QTEST_MAIN(TestScreenSizes)
#include "test_screen_sizes.moc"
