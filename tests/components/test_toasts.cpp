/*
 * Raises toasts over a real window and checks what ends up there: texts, colours, durations,
 * placement, stacking and closing. A toast goes in through VToastError and is looked up again
 * through the shared VToastService by window and alignment, after which its card is measured in
 * window coordinates. Because that service is shared between tests, isolation comes from giving
 * each run a new window, and lookups start from that window. The timing tests depend on the margin
 * between a toast's duration and the time waited, so the two have to be changed together.
 */
#include "components/v_toast_error.h"
#include "components/v_toast_service.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

// Qt Test runs the private slots in declaration order and wraps init() and cleanup() around each
// run, including each row of a data-driven test. A slot ending in _data is not a test itself; it
// supplies the rows for the slot of the same name.
class TestToasts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void argumentOrderAndDefaults();
    void errorAtCentre();
    void successToast();
    void emptyTextsStillShown();
    void stackPerAlignment();
    void closesAfterItsOwnTime();
    void hoverPausesCountdown();
    void closeButton();
    void keepsClearOfButtons_data();
    void keepsClearOfButtons();
    void gapsBetweenCardsPassTapsThrough();
    void movesOffAButtonThatComesUnderIt();
    void goesWithItsPage_data();
    void goesWithItsPage();

private:
    VToastCard* only() const;
    std::unique_ptr<QWidget> m_window;
};

void TestToasts::init()
{
    m_window = std::make_unique<QWidget>();
    // The placement tests rely on this size: a toast 30 px in from the right ends at x = 969, and
    // the window's centre is (500, 350).
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestToasts::cleanup()
{
    // Cards are descendants of the window, so destroying it also removes toasts whose countdown is
    // still running, and none reach the next test.
    m_window.reset();
}

// Gives null both for no card and for more than one, so callers verify the result before using it.
// That check also proves that exactly one toast was raised.
VToastCard* TestToasts::only() const
{
    const QList<VToastCard*> cards = VToastService::instance().cards(m_window.get());
    return cards.size() == 1 ? cards.first() : nullptr;
}

void TestToasts::argumentOrderAndDefaults()
{
    VToastOptions options;
    options.autoCloseDuration = 4s;
    // The message comes before the title. Both are strings, so swapping them would still compile;
    // the label checks below are what catch it.
    VToastError::showToast(m_window.get(), QStringLiteral("Please ensure all fields are filled, then try again."),
        QStringLiteral("Validation Error"), options);
    VToastCard* card = only();
    QVERIFY(card);
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Validation Error"));
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("message"))->text(),
        QStringLiteral("Please ensure all fields are filled, then try again."));
    // Only the duration was set in the options, so the type seen here is the default one.
    QCOMPARE(card->content().type, VToastType::warning);
    QCOMPARE(VToastCard::typeColor(card->content().type), QColor::fromRgba(0xFFFFB600));
    QCOMPARE(card->content().autoCloseDuration, 4000ms);
    // Top right, 30 px in from the edge.
    const QRect placed(card->mapTo(m_window.get(), QPoint(0, 0)), card->size());
    // QRect::right() is left + width - 1, so the expected value for the 1000 px window is 1000 -
    // 30 - 1 = 969.
    QCOMPARE(placed.right(), m_window->width() - 30 - 1);
    QVERIFY(placed.top() < 40);
    QVERIFY(card->height() >= 64);
}

void TestToasts::errorAtCentre()
{
    VToastOptions options;
    options.type = VToastType::error;
    options.alignment = Qt::AlignCenter;
    VToastError::showToast(m_window.get(), QStringLiteral("Card declined"), QStringLiteral("Payment"), options);
    VToastCard* card = only();
    QVERIFY(card);
    QCOMPARE(VToastCard::typeColor(card->content().type), QColor::fromRgba(0xFFFF3A30));
    // No duration was set here, so this pins the default of five seconds.
    QCOMPARE(card->content().autoCloseDuration, 5000ms);
    const QPoint centre = card->mapTo(m_window.get(), card->rect().center());
    // The tolerance of 2 px absorbs integer rounding when an odd width or height is halved.
    QVERIFY(qAbs(centre.x() - m_window->width() / 2) <= 2);
    QVERIFY(qAbs(centre.y() - m_window->height() / 2) <= 2);
}

void TestToasts::successToast()
{
    VToastError::showSuccessToast(m_window.get(), QStringLiteral("Saved"), QStringLiteral("Done"));
    VToastCard* card = only();
    QVERIFY(card);
    QCOMPARE(card->content().type, VToastType::success);
    QCOMPARE(card->content().icon, VIcon::doubleCheck);
    QCOMPARE(card->content().alignment, Qt::AlignTop | Qt::AlignRight);
}

void TestToasts::emptyTextsStillShown()
{
    // The message is empty and the title looks like markup. The card must still appear, and the
    // plain text format makes the title show its angle brackets literally.
    VToastError::showToast(m_window.get(), QString(), QStringLiteral("<b>not markup</b>"));
    VToastCard* card = only();
    QVERIFY(card);
    auto* title = card->findChild<QLabel*>(QStringLiteral("title"));
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("message"))->text(), QString());
}

void TestToasts::stackPerAlignment()
{
    VToastError::showToast(m_window.get(), QStringLiteral("one"), QStringLiteral("A"));
    VToastError::showSuccessToast(m_window.get(), QStringLiteral("two"), QStringLiteral("B"));
    VToastOptions centre;
    centre.alignment = Qt::AlignCenter;
    VToastError::showToast(m_window.get(), QStringLiteral("three"), QStringLiteral("C"), centre);
    // Columns are kept per window and alignment. The first two toasts, a default one and a success
    // one, share the top right column, while the centred third gets a column of its own.
    VToastColumn* topRight = VToastService::instance().column(m_window.get(), Qt::AlignTop | Qt::AlignRight);
    VToastColumn* middle = VToastService::instance().column(m_window.get(), Qt::AlignCenter);
    QVERIFY(topRight && middle && topRight != middle);
    const QList<VToastCard*> stacked = topRight->cards();
    QCOMPARE(stacked.size(), 2);
    QCOMPARE(middle->cards().size(), 1);
    // One column: the same left edge, no overlap.
    QCOMPARE(stacked.at(0)->x(), stacked.at(1)->x());
    // Both geometries are relative to the same column, so they compare directly. The strict
    // comparison also fixes the order: the toast raised first stands above the later one.
    QVERIFY(stacked.at(0)->geometry().bottom() < stacked.at(1)->geometry().top());
}

void TestToasts::closesAfterItsOwnTime()
{
    VToastOptions shortOne;
    shortOne.autoCloseDuration = 150ms;
    // The long one outlasts any stall of a busy machine between the two checks.
    VToastOptions longer;
    longer.autoCloseDuration = 4000ms;
    VToastError::showToast(m_window.get(), QStringLiteral("short"), QStringLiteral("A"), shortOne);
    VToastError::showToast(m_window.get(), QStringLiteral("long"), QStringLiteral("B"), longer);
    QCOMPARE(VToastService::instance().cards(m_window.get()).size(), 2);
    // The 3500 ms limit is below the long toast's 4000 ms on purpose. If the short toast never
    // closed, the count could otherwise drop to 1 because the long one had expired, and the test
    // would pass for the wrong reason.
    QTRY_COMPARE_WITH_TIMEOUT(VToastService::instance().cards(m_window.get()).size(), 1, 3500);
    QCOMPARE(VToastService::instance().cards(m_window.get()).first()->content().message, QStringLiteral("long"));
    QTRY_COMPARE_WITH_TIMEOUT(VToastService::instance().cards(m_window.get()).size(), 0, 10000);
}

void TestToasts::hoverPausesCountdown()
{
    VToastOptions options;
    options.autoCloseDuration = 200ms;
    VToastError::showToast(m_window.get(), QStringLiteral("hover"), QStringLiteral("A"), options);
    // A QPointer turns null when the card is destroyed, so the test can watch for the closing
    // without touching a dangling pointer.
    QPointer<VToastCard> card = only();
    QVERIFY(card);
    // The real cursor is moved as well as the event being sent, so that code asking for the cursor
    // position agrees with the synthetic enter event.
    QCursor::setPos(card->mapToGlobal(card->rect().center()));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    QVERIFY(card->isPaused());
    // 350 ms is longer than the 200 ms duration, so the card is only still there afterwards if
    // hovering really held the countdown.
    QTest::qWait(350);
    QVERIFY(card);
    QCursor::setPos(0, 0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(!card, 10000);
}

void TestToasts::closeButton()
{
    VToastError::showToast(m_window.get(), QStringLiteral("x"), QStringLiteral("A"));
    QPointer<VToastCard> card = only();
    QVERIFY(card);
    QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("close")), Qt::LeftButton);
    // The card may be destroyed through the event loop rather than inside the click, hence the
    // retrying check.
    QTRY_VERIFY(!card);
}

namespace {

// Cards, columns and buttons have different parents, so their own geometries cannot be compared.
// Mapping each origin to the window gives them one coordinate system.
QRect inWindow(QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

QPushButton* buttonAt(QWidget* window, const QRect& where, const QString& name)
{
    auto* button = new QPushButton(name, window);
    button->setObjectName(name);
    button->setGeometry(where);
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden button would not count as one a person could press. The window owns the button.
    button->show();
    return button;
}

} // namespace

void TestToasts::keepsClearOfButtons_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("toasts");
    QTest::addColumn<bool>("clear"); // every pressable button is left uncovered
    QTest::addColumn<bool>("moved"); // the column is not where it would stand alone

    // Left at its usual top of 16, the column would end at x = 969, inside "Add" (x 910 to 989, y
    // 20 to 59), so it has to move.
    QTest::newRow("a dialog's buttons under the corner") << "corner" << 2 << true << true;
    QTest::newRow("a button behind a sheet") << "covered" << 2 << true << false;
    QTest::newRow("buttons beside the column") << "beside" << 3 << true << false;
    QTest::newRow("a pay button at the foot, centred toasts") << "foot" << 1 << true << false;
    // Nowhere clear: the column stays on the window, over as few as it can.
    QTest::newRow("a right edge full of buttons") << "full" << 2 << false << false;
}

// Toasts stand over no button a person could press there, moving along their edge when they must.
void TestToasts::keepsClearOfButtons()
{
    QFETCH(QString, layout);
    QFETCH(int, toasts);
    QFETCH(bool, clear);
    QFETCH(bool, moved);
    QWidget* window = m_window.get();
    QList<QPushButton*> buttons;
    Qt::Alignment alignment = Qt::AlignTop | Qt::AlignRight;
    if (layout == "corner") {
        buttons << buttonAt(window, QRect(820, 20, 80, 40), "Cancel")
                << buttonAt(window, QRect(910, 20, 80, 40), "Add");
    } else if (layout == "covered") {
        buttons << buttonAt(window, QRect(820, 20, 80, 40), "Behind");
        auto* sheet = new QWidget(window);
        sheet->setGeometry(window->rect());
        sheet->show();
    } else if (layout == "beside") {
        buttons << buttonAt(window, QRect(20, 20, 120, 40), "Menu")
                << buttonAt(window, QRect(400, 200, 120, 40), "Print");
    } else if (layout == "foot") {
        alignment = Qt::AlignCenter;
        // This button spans x 300 to 699 and y 330 to 389, which contains the window's centre
        // (500, 350). A centred toast cannot keep its usual place.
        buttons << buttonAt(window, QRect(300, 330, 400, 60), "Pay");
    } else {
        // Rows start at y = 0, 50, up to 650, which makes 14 buttons with 6 px between them. They
        // cross the right column's edge at x = 969, so no free stretch is tall enough for a card.
        for (int y = 0; y < window->height(); y += 50)
            buttons << buttonAt(window, QRect(560, y, 420, 44), QStringLiteral("Row %1").arg(y));
    }
    VToastOptions options;
    options.alignment = alignment;
    for (int i = 0; i < toasts; ++i)
        VToastError::showToast(window, QStringLiteral("Message %1").arg(i), QStringLiteral("Title"), options);
    VToastColumn* column = VToastService::instance().column(window, alignment);
    QVERIFY(column);
    QCOMPARE(column->cards().size(), toasts);
    // Geometry is read straight after the toasts are raised, with no wait, so the column has to be
    // in its final place by the time showToast() returns.
    const QRect placed = inWindow(column);
    int covered = 0;
    for (QPushButton* button : buttons) {
        // Counts overlapping pairs of card and button, so one button under two cards adds 2. Only
        // zero or non-zero matters below.
        for (VToastCard* card : column->cards())
            covered += inWindow(card).intersects(inWindow(button)) ? 1 : 0;
    }
    // The sheet was created after the button, so it lies on top of it. With the overlap
    // discounted, this row is really decided by the position check below: the column must not move
    // for a button nobody can reach.
    if (layout == "covered") {
        covered = 0; // what lies under the sheet is pressed by nobody
    }
    QCOMPARE(covered == 0, clear);
    // Along its own edge only: the right edge 30 px in, or the middle.
    if (alignment & Qt::AlignRight)
        QCOMPARE(placed.right(), window->width() - 30 - 1);
    else
        QVERIFY(qAbs(placed.center().x() - window->width() / 2) <= 2);
    // The usual place is a top of 16 for top alignment, or within 2 px of the middle for centred
    // toasts.
    const bool atItsPlace
        = alignment & Qt::AlignTop ? placed.top() == 16 : qAbs(placed.center().y() - window->height() / 2) <= 2;
    // The "foot" and "full" layouts are judged by position instead of by `moved`: fully above or
    // below the button for the first, and between y = 16 and 684 for the second.
    if (layout == "foot")
        QVERIFY(placed.bottom() < 330 || placed.top() > 390);
    else if (layout != "full")
        QCOMPARE(!atItsPlace, moved);
    else
        QVERIFY(placed.top() >= 16 && placed.bottom() <= window->height() - 16);
    // The cards still stack in one column, none over another.
    const QList<VToastCard*> cards = column->cards();
    for (int i = 1; i < cards.size(); ++i)
        QVERIFY(cards[i - 1]->geometry().bottom() < cards[i]->geometry().top());
}

// The spacing between two cards is no wall: a tap there reaches what is beneath.
void TestToasts::gapsBetweenCardsPassTapsThrough()
{
    // Created before the toasts, so it lies below them and is what childAt() should find wherever
    // no card is in the way.
    auto* beneath = new QWidget(m_window.get());
    beneath->setGeometry(m_window->rect());
    beneath->show();
    VToastError::showToast(m_window.get(), QStringLiteral("one"), QStringLiteral("A"));
    VToastError::showToast(m_window.get(), QStringLiteral("two"), QStringLiteral("B"));
    const QList<VToastCard*> cards = VToastService::instance().cards(m_window.get());
    QCOMPARE(cards.size(), 2);
    const QRect upper = inWindow(cards[0]);
    const QRect lower = inWindow(cards[1]);
    // Requires at least one free pixel row. With a bottom of 79 and a top of 81, the point tested
    // is (79 + 81) / 2 = 80, which belongs to neither card.
    QVERIFY(upper.bottom() + 1 < lower.top());
    const QPoint gap(upper.center().x(), (upper.bottom() + lower.top()) / 2);
    QCOMPARE(m_window->childAt(gap), beneath);
    // childAt() returns the deepest widget, which may be a label inside the card, so a descendant
    // is accepted as well as the card itself.
    QVERIFY(cards[0]->isAncestorOf(m_window->childAt(upper.center())) || m_window->childAt(upper.center()) == cards[0]);
}

// A dialog that opens under a toast already shown: the toast steps off its buttons.
void TestToasts::movesOffAButtonThatComesUnderIt()
{
    VToastOptions options;
    // Longer than the five seconds QTRY_VERIFY waits by default, so the card cannot expire and
    // leave a null pointer while its position is polled.
    options.autoCloseDuration = std::chrono::milliseconds(10000);
    VToastError::showToast(m_window.get(), QStringLiteral("shown first"), QStringLiteral("A"), options);
    QPointer<VToastCard> card = only();
    QVERIFY(card);
    const QRect before = inWindow(card);
    // Offset by 40 and 10 px from the card's corner, so the button is sure to overlap the card,
    // which is at least 64 px high.
    QPushButton* save = buttonAt(m_window.get(), QRect(before.left() + 40, before.top() + 10, 120, 40), "Save");
    QTRY_VERIFY(!inWindow(card).intersects(inWindow(save)));
    QVERIFY(inWindow(card).top() > inWindow(save).bottom());
    QCOMPARE(m_window->childAt(inWindow(save).center()), save);
}

// The slots defined below still run, since the class declaration lists them. The moc include is
// needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestToasts)
#include "test_toasts.moc"

void TestToasts::goesWithItsPage_data()
{
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<int>("shownForMs");
    QTest::addColumn<bool>("hiddenOnly");
    QTest::addColumn<bool>("stays");
    // 1300 ms stands for a toast that has been read and 0 for one raised at the moment of leaving.
    // Only a fresh toast without an action stays, whether the page is deleted or merely hidden.
    QTest::newRow("read, then the page goes") << false << 1300 << false << false;
    QTest::newRow("raised as the page goes: its last word") << false << 0 << false << true;
    QTest::newRow("an action on the page, as the page goes") << true << 0 << false << false;
    QTest::newRow("read, then the page is left for the next") << false << 1300 << true << false;
    QTest::newRow("raised as the page is left: its last word") << false << 0 << true << true;
    QTest::newRow("an action on the page, as it is left") << true << 0 << true << false;
}

// A notice over a page does not outlive the page, but a page's last word (a save that could not
// be sent, as the editor closes) is still read.
void TestToasts::goesWithItsPage()
{
    QFETCH(bool, withAction);
    QFETCH(int, shownForMs);
    QFETCH(bool, stays);
    QFETCH(bool, hiddenOnly);
    auto* page = new QWidget(m_window.get());
    page->resize(400, 300);
    page->show();
    VToastOptions options;
    // Far longer than the 1300 ms wait, so a card that disappears went because of its page and not
    // because its time ran out.
    options.autoCloseDuration = 10s;
    if (withAction)
        VToastError::showActionToast(
            page, QStringLiteral("Sale parked"), QStringLiteral("Parked"), QStringLiteral("Undo"), [] {}, options);
    else
        VToastError::showToast(page, QStringLiteral("Saved here"), QStringLiteral("Not Sent"), options);
    // The toast was raised over the page but is found through the window. It cannot be a child of
    // the page, or deleting the page would always take it along.
    QPointer<VToastCard> card = only();
    QVERIFY(card);
    if (shownForMs > 0)
        QTest::qWait(shownForMs);
    // Hidden under the next page of a stack, or gone.
    if (hiddenOnly)
        page->hide();
    else
        delete page;
    QCoreApplication::processEvents();
    // processEvents() does not by itself guarantee that objects passed to deleteLater() are
    // destroyed, so those deletions are flushed before the card is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A card may be gone or just hidden, and both count as not staying. The null test has to come
    // first.
    QCOMPARE(bool(card) && card->isVisible(), stays);
    // A page that was only hidden still exists here; in the other rows it has already been deleted
    // and must not be deleted again.
    if (hiddenOnly)
        delete page;
    // A toast over the window itself stays through any page's going.
    VToastError::showToast(m_window.get(), QStringLiteral("Till Storage Full"), QStringLiteral("Storage"), options);
    auto* other = new QWidget(m_window.get());
    delete other;
    QTRY_VERIFY(!VToastService::instance().cards(m_window.get()).isEmpty());
}
