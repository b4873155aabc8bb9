// The Till tab on the real application against the stand-in. The main screen makes its till a part
// per turn (the frame, then the basket panel and the product area, the basket asked the turn
// after): on every turn what shows stands where it stays, once made it shows what a till made at
// once shows, and a scan typed while it is being made reaches the basket and the backend.

#include "../e2e/e2e_fixture.h"

#include "components/v_spinner.h"
#include "screens/till/basket_product.h"
#include "screens/till/products/products_and_search.h"
#include "screens/till/v_till_basket.h"
#include "support/person.h"

#include <QDir>
#include <QLabel>
#include <optional>

using namespace e2e;

namespace {

// Where a widget stands in its window, or an empty rectangle while it is not shown.
QRect placeInWindow(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return {};
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The panel's title "Till", where it shows.
QRect titlePlace(TillScreen* till)
{
    for (QLabel* label : till->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Till") && label->isVisible())
            return placeInWindow(label);
    }
    return {};
}

QWidget* panelPlace(TillScreen* till)
{
    return till->findChild<QWidget*>(QStringLiteral("tillPanelArea"));
}

// What a till shows, widget by widget: kind, name, text and place in the till. The spinners
// come and go with the refresh that each till runs on its own clock, and are left out.
QStringList shownWidgets(TillScreen* till)
{
    QStringList shown;
    for (QWidget* widget : till->findChildren<QWidget*>()) {
        if (!widget->isVisible() || qobject_cast<VSpinner*>(widget))
            continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* field = qobject_cast<QLineEdit*>(widget);
        const QRect place(widget->mapTo(till, QPoint(0, 0)), widget->size());
        shown << QStringLiteral("%1 %2 '%3' %4,%5 %6x%7")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                         label ? label->text() : (field ? field->text() : QString()))
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height());
    }
    shown.sort();
    return shown;
}

struct TurnSeen
{
    QRect title;
    QRect products;
    QRect panel;
    bool panelMade = false;
};

// Whether each part of the till was painted before the next was made: the product area before the
// panel, the panel before its basket was asked.
class PaintOrder : public QObject
{
public:
    explicit PaintOrder(TillScreen* till)
        : m_till(till)
    {
        qApp->installEventFilter(this);
    }
    ~PaintOrder() override { qApp->removeEventFilter(this); }
    std::optional<bool> productsBeforePanel;
    std::optional<bool> panelBeforeBasket;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !m_till)
            return false;
        if (!productsBeforePanel && qobject_cast<ProductsAndSearch*>(watched)
            && m_till->isAncestorOf(static_cast<QWidget*>(watched)))
            productsBeforePanel = m_till->basketPanel() == nullptr;
        if (!panelBeforeBasket && qobject_cast<VTillBasket*>(watched)
            && m_till->isAncestorOf(static_cast<QWidget*>(watched)))
            panelBeforeBasket = !m_till->isBuilt();
        return false;
    }

private:
    QPointer<TillScreen> m_till;
};

bool basketShowsEspresso(TillScreen* till)
{
    if (!till->basketPanel())
        return false;
    for (BasketProduct* row : till->basketPanel()->rows()) {
        if (row->nameLabel()->text() == QLatin1String("Espresso"))
            return true;
    }
    return false;
}

} // namespace

class TestTillApp : public QObject
{
    Q_OBJECT

private slots:
    // A start on the signed-in till: the main screen shows and its till is made over the next
    // turns while a scanner sends a code, one key a turn, from the first turn on.
    void theTillMadeOverTurnsStandsStillAndTakesAScan()
    {
        SaleWorld world;
        QVERIFY(world.signInToTheTill());
        MainScreen* main = world.restartUntilHome();
        QVERIFY(main);
        auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        QVERIFY2(till, "the main screen shows no till on its first turn");
        QVERIFY2(!till->isBuilt(), "the till was made whole in one turn");

        PaintOrder painted(till);
        const QString code = QString::fromLatin1(kEspressoBarcode) + QLatin1Char('\r');
        int sent = 0;
        QList<TurnSeen> turns;
        const QString pictures = qEnvironmentVariable("TUVANE_SCREENSHOTS");
        QPointer<TillScreen> alive(till);
        QElapsedTimer waited;
        waited.start();
        QTimer tick;
        tick.start(5);
        while (alive && (!alive->isBuilt() || sent < code.size()) && waited.elapsed() < 20000) {
            // Laid out as the turn's paint shows it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            turns << TurnSeen {titlePlace(alive), placeInWindow(alive->productArea()), placeInWindow(panelPlace(alive)),
                alive->basketPanel() != nullptr};
            if (!pictures.isEmpty()) {
                QDir().mkpath(pictures);
                alive->window()->grab().save(pictures + QStringLiteral("/till_turn_%1.png").arg(turns.size() - 1));
            }
            if (sent < code.size()) {
                const QChar key = code.at(sent++);
                QVERIFY(key == QLatin1Char('\r') ? person::pressKey(Qt::Key_Return) : person::type(QString(key)));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        QVERIFY2(alive && alive->isBuilt(), "the till was never made");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect title = titlePlace(till);
        const QRect products = placeInWindow(till->productArea());
        const QRect panel = placeInWindow(panelPlace(till));
        QVERIFY(!title.isEmpty() && !products.isEmpty() && !panel.isEmpty());
        // A part at a time, each painted before the next is made: the product area alone, then the
        // panel before its basket is asked.
        QVERIFY2(painted.productsBeforePanel.value_or(false), "the panel was made before the product area showed");
        QVERIFY2(painted.panelBeforeBasket.value_or(false), "the basket was asked before the panel showed");
        for (int i = 0; i < turns.size(); ++i) {
            const TurnSeen& seen = turns[i];
            QVERIFY2(seen.products == products && seen.panel == panel,
                qPrintable(QStringLiteral("turn %1: the areas moved").arg(i)));
            // The panel shows its title from the turn it is made, never its wait in its place.
            QVERIFY2(!seen.panelMade || seen.title == title,
                qPrintable(QStringLiteral("turn %1: the title at (%2, %3), not (%4, %5)")
                               .arg(i)
                               .arg(seen.title.x())
                               .arg(seen.title.y())
                               .arg(title.x())
                               .arg(title.y())));
        }

        // The scan typed while the till was made: in the basket and on the panel, the keyboard the
        // till's once it is made.
        QTRY_VERIFY(SaleWorld::hasItsBasket(till) && basketShowsEspresso(till));
        const auto basket = till->basketPanel()->basket();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus == till || till->isAncestorOf(focus), "the till does not hold the keyboard once made");
        // The next scan, with the till made, adds to the same line.
        QVERIFY(person::scan(QString::fromLatin1(kEspressoBarcode)));
        QTRY_COMPARE(service<BasketBloc>().linesOf(*basket).size(), std::size_t(1));
        QTRY_COMPARE(service<BasketBloc>().linesOf(*basket).front()->qty.value_or(0.0), 2.0);

        // What a till made at once shows in the same place.
        auto* atOnce = new TillScreen(nullptr, TillScreen::Build::atOnce);
        main->currentNavigator()->push(atOnce);
        QTRY_VERIFY(SaleWorld::hasItsBasket(atOnce) && basketShowsEspresso(atOnce));
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QStringList madeAtOnce = shownWidgets(atOnce);
        if (!pictures.isEmpty())
            atOnce->window()->grab().save(pictures + QStringLiteral("/till_at_once.png"));
        QVERIFY(main->currentNavigator()->maybePop());
        QTRY_VERIFY(till->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!pictures.isEmpty())
            till->window()->grab().save(pictures + QStringLiteral("/till_over_turns.png"));
        QCOMPARE(shownWidgets(till), madeAtOnce);

        // Paid: the backend holds the sale with its one line.
        QString failed;
        const auto sold = world.pay({{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        QCOMPARE(sold->guid, basket->guid);
        QTRY_COMPARE_WITH_TIMEOUT(world.held(sold->guid.value_or(QString())).baskets, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(world.held(sold->guid.value_or(QString())).lines, 1, 10000);
    }
};

QTEST_MAIN(TestTillApp)
#include "test_till_app.moc"
