#include "components/v_toast_error.h"
#include "components/v_toast_service.h"

#include <QLabel>
#include <QtTest>

using namespace std::chrono_literals;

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

private:
    VToastCard* only() const;
    std::unique_ptr<QWidget> m_window;
};

void TestToasts::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestToasts::cleanup()
{
    m_window.reset();
}

VToastCard* TestToasts::only() const
{
    const QList<VToastCard*> cards = VToastService::instance().cards(m_window.get());
    return cards.size() == 1 ? cards.first() : nullptr;
}

void TestToasts::argumentOrderAndDefaults()
{
    VToastOptions options;
    options.autoCloseDuration = 4s;
    VToastError::showToast(m_window.get(), QStringLiteral("Please ensure all fields are filled, then try again."),
        QStringLiteral("Validation Error"), options);
    VToastCard* card = only();
    QVERIFY(card);
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Validation Error"));
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("message"))->text(),
        QStringLiteral("Please ensure all fields are filled, then try again."));
    QCOMPARE(card->content().type, VToastType::warning);
    QCOMPARE(VToastCard::typeColor(card->content().type), QColor::fromRgba(0xFFFFB600));
    QCOMPARE(card->content().autoCloseDuration, 4000ms);
    // Top right, 30 px in from the edge.
    const QRect placed(card->mapTo(m_window.get(), QPoint(0, 0)), card->size());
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
    QCOMPARE(card->content().autoCloseDuration, 5000ms);
    const QPoint centre = card->mapTo(m_window.get(), card->rect().center());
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
    VToastColumn* topRight = VToastService::instance().column(m_window.get(), Qt::AlignTop | Qt::AlignRight);
    VToastColumn* middle = VToastService::instance().column(m_window.get(), Qt::AlignCenter);
    QVERIFY(topRight && middle && topRight != middle);
    const QList<VToastCard*> stacked = topRight->cards();
    QCOMPARE(stacked.size(), 2);
    QCOMPARE(middle->cards().size(), 1);
    // One column: the same left edge, no overlap.
    QCOMPARE(stacked.at(0)->x(), stacked.at(1)->x());
    QVERIFY(stacked.at(0)->geometry().bottom() < stacked.at(1)->geometry().top());
}

void TestToasts::closesAfterItsOwnTime()
{
    VToastOptions shortOne;
    shortOne.autoCloseDuration = 150ms;
    VToastOptions longer;
    longer.autoCloseDuration = 2000ms;
    VToastError::showToast(m_window.get(), QStringLiteral("short"), QStringLiteral("A"), shortOne);
    VToastError::showToast(m_window.get(), QStringLiteral("long"), QStringLiteral("B"), longer);
    QCOMPARE(VToastService::instance().cards(m_window.get()).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(VToastService::instance().cards(m_window.get()).size(), 1, 1500);
    QCOMPARE(VToastService::instance().cards(m_window.get()).first()->content().message, QStringLiteral("long"));
    QTRY_COMPARE_WITH_TIMEOUT(VToastService::instance().cards(m_window.get()).size(), 0, 3000);
}

void TestToasts::hoverPausesCountdown()
{
    VToastOptions options;
    options.autoCloseDuration = 200ms;
    VToastError::showToast(m_window.get(), QStringLiteral("hover"), QStringLiteral("A"), options);
    QPointer<VToastCard> card = only();
    QVERIFY(card);
    QCursor::setPos(card->mapToGlobal(card->rect().center()));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    QVERIFY(card->isPaused());
    QTest::qWait(350);
    QVERIFY(card);
    QCursor::setPos(0, 0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(!card, 600);
}

void TestToasts::closeButton()
{
    VToastError::showToast(m_window.get(), QStringLiteral("x"), QStringLiteral("A"));
    QPointer<VToastCard> card = only();
    QVERIFY(card);
    QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("close")), Qt::LeftButton);
    QTRY_VERIFY(!card);
}

QTEST_MAIN(TestToasts)
#include "test_toasts.moc"
