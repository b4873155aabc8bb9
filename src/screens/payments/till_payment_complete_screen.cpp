/*
 * Shows the result of a finished sale or settlement, starts the automatic receipt or cash drawer,
 * and offers reprints until the user presses Done or a countdown signs them out. The constructor
 * runs start() and then build(), in that order, because the ring is built only if the countdown is
 * already running. Printing goes through detached tasks, with a document view in place of receipts
 * when no printer is set up. Done and sign-out share m_closing, which marks that the screen is on
 * its way out.
 */
#include "screens/payments/till_payment_complete_screen.h"

#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/manager_pin_dialog.h"
#include "components/v_button_large.h"
#include "components/v_button_secondary.h"
#include "components/v_display_helpers.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "flows/payments/payment_receipts.h"
#include "flows/till/sale_printing.h"
#include "flows/till/till_services.h"
#include "models/community.h"
#include "output/receipts/open_cashdrawer.h"
#include "rules/payment_money.h"
#include "screens/payments/email_receipt_screen.h"
#include "screens/payments/payment_documents.h"
#include "screens/payments/payment_widgets.h"
#include "store/box.h"
#include "store/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A function-local static, created on first use and shared by every screen. Until
// setCountdownClock() fills it, it holds a default-constructed clock.
SignOutCountdown::Clock& clockSlot()
{
    static SignOutCountdown::Clock clock;
    return clock;
}

// The countdown ring: a circle that empties over the countdown, the seconds left in its middle.
class CountdownRing : public QWidget
{
public:
    // The ring keeps a reference to the countdown and never advances it, so the countdown must
    // exist for as long as the ring is painted. Here it is a member of the screen that is also the
    // ring's parent.
    CountdownRing(const SignOutCountdown& countdown, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_countdown(countdown)
        , m_onTap(std::move(onTap))
    {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("signOutRing"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 4 pixel pen reaches 2 pixels to either side of the line, so an inset of 3 keeps the
        // whole stroke inside the 40 by 40 widget.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(VKit::withAlpha(VKit::grey(), 0.3), 4));
        painter.drawEllipse(box);
        painter.setPen(QPen(VPalette::roles().primary, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, with 0 at three o'clock and positive spans
        // running anticlockwise. The arc therefore starts at twelve o'clock; with half the time
        // left the span is 2880, or 180 degrees, covering the left half.
        painter.drawArc(box, 90 * 16, int(360 * 16 * m_countdown.fractionLeft()));
        painter.setPen(VPalette::roles().onSurface);
        painter.setFont(VKit::font(12, 600));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_countdown.secondsLeft()));
    }
    void mousePressEvent(QMouseEvent*) override { m_onTap(); }

private:
    const SignOutCountdown& m_countdown;
    std::function<void()> m_onTap;
};

// Without a registered settings bloc each setting counts as off, so the screen opens with no
// automatic printing, drawer or countdown.
bool settingOn(const char* key)
{
    return ServiceRegistry::current().has<GeneralSettingBloc>()
        && service<GeneralSettingBloc>().isSettingEnabled(QString::fromLatin1(key));
}

} // namespace

// Call this before opening a screen, since the constructor passes the clock to its countdown.
void TillPaymentCompleteScreen::setCountdownClock(SignOutCountdown::Clock clock)
{
    clockSlot() = std::move(clock);
}

// The basket must not be null: it is dereferenced at once for the log and later by the printing
// and document calls.
TillPaymentCompleteScreen::TillPaymentCompleteScreen(
    std::shared_ptr<Basket> basket, bool skipKitchenOrder, QWidget* parent)
    : AuthModalCard(parent)
    , m_model(std::move(basket), skipKitchenOrder)
    , m_countdown(clockSlot())
{
    setObjectName(QStringLiteral("tillPaymentCompleteScreen"));
    const Basket& b = *m_model.basket();
    qCDebug(lcBlocs).noquote() << QStringLiteral("=====> status: %1 excl: %2 tenderTotal: %3 incl: %4")
                                      .arg(b.status.value_or(0))
                                      .arg(b.excl.value_or(0))
                                      .arg(b.tenderTotal.value_or(0))
                                      .arg(b.incl.value_or(0));
    qCDebug(lcBlocs).noquote() << QStringLiteral("=====> reversal: %1").arg(m_model.isCancelled() ? "true" : "false");
    start();
    build();
}

TillPaymentCompleteScreen::~TillPaymentCompleteScreen() = default;

TillPaymentCompleteScreen* TillPaymentCompleteScreen::open(
    QWidget* over, std::shared_ptr<Basket> basket, bool skipKitchenOrder)
{
    auto* screen = new TillPaymentCompleteScreen(std::move(basket), skipKitchenOrder);
    SlideUpModal::open(over, screen, SlideUpModal::Dismiss::never);
    return screen;
}

std::vector<std::shared_ptr<ReceiptPrinter>> TillPaymentCompleteScreen::printers() const
{
    return localStore().box(QStringLiteral("receiptPrinterBox"))->valuesAs<ReceiptPrinter>();
}

std::vector<std::shared_ptr<BasketLine>> TillPaymentCompleteScreen::lines() const
{
    return service<BasketBloc>().linesOf(*m_model.basket());
}

// Automatic printing takes precedence over the drawer setting. With both on and cash used, only
// printReceipt() runs, and it passes cashUsed on to the sale printing.
void TillPaymentCompleteScreen::start()
{
    const bool cashUsed = m_model.cashUsed();
    if (settingOn("auto_print_receipts"))
        runDetached(printReceipt(cashUsed), QStringLiteral("Automatic receipt"));
    else if (settingOn("auto_open_cash_drawer") && cashUsed)
        runDetached(sendCashDrawerCommand(), QStringLiteral("Cash drawer"));
    // When neither setting yields a duration, no timer is created and build() leaves the ring out.
    if (const auto seconds
        = SignOutCountdown::secondsFor(settingOn("sign_out_after_5_min"), settingOn("sign_out_after_5_sec"))) {
        m_countdown.start(*seconds);
        m_ticker = new QTimer(this);
        // Four ticks a second keep the ring moving smoothly and let sign-out follow within about a
        // quarter second of the countdown falling due.
        m_ticker->setInterval(250);
        connect(m_ticker, &QTimer::timeout, this, &TillPaymentCompleteScreen::tick);
        m_ticker->start();
    }
}

void TillPaymentCompleteScreen::tick()
{
    if (m_ring)
        m_ring->update();
    // The ticker is not stopped on closing, so m_closing keeps a later tick from signing out while
    // done() is still waiting.
    if (m_countdown.isDue() && !m_closing)
        signOut();
}

// Reached from a tick or from a tap on the ring, which signs out early. The flag is set first so
// that no tick repeats it, and no member is used after the dialog is closed. Without a current
// route host the dialog just closes.
void TillPaymentCompleteScreen::signOut()
{
    m_closing = true;
    m_countdown.cancel();
    SlideUpModal::closeContaining(this);
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushNamed(QStringLiteral("/sign-out"));
}

void TillPaymentCompleteScreen::build()
{
    QVBoxLayout* body = this->body();
    body->setSpacing(12);
    if (m_countdown.isRunning()) {
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        m_ring = new CountdownRing(
            m_countdown, [this] { signOut(); }, this);
        top->addWidget(m_ring);
        body->addLayout(top);
    }
    const bool cancelled = m_model.isCancelled();
    const VColorRoles& roles = VPalette::roles();
    auto* icon = new QLabel(this);
    icon->setPixmap(cancelled ? VIcons::pixmap(VIcon::warning, QColor(0xE5, 0x39, 0x35), 60)
                              : VIcons::pixmap(VIcon::check, roles.primary, 60));
    icon->setAlignment(Qt::AlignCenter);
    body->addWidget(icon);
    m_title = sectionLabel(m_model.title(), this, 20, 600);
    m_title->setObjectName(QStringLiteral("completeTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setVisible(!m_model.title().isEmpty());
    body->addWidget(m_title);
    m_amount = sectionLabel(m_model.amountText(), this, 40, 700);
    m_amount->setObjectName(QStringLiteral("completeAmount"));
    m_amount->setAlignment(Qt::AlignCenter);
    body->addWidget(m_amount);
    // A settlement has no change line, which leaves m_change unset; changeDueText() then returns
    // an empty string.
    if (!m_model.isSettlement()) {
        auto* caption = sectionLabel(QStringLiteral("Change Due"), this, 14, 400);
        caption->setAlignment(Qt::AlignCenter);
        body->addWidget(caption);
        m_change = sectionLabel(m_model.changeDueText(), this, 24, 600);
        m_change->setObjectName(QStringLiteral("changeDue"));
        m_change->setAlignment(Qt::AlignCenter);
        body->addWidget(m_change);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Keeps each button in m_buttons too, in display order, which is where buttonTexts() reads the
    // labels.
    const auto addButton = [&](const QString& label, std::function<void()> action) {
        auto* button = new VSecondaryButton(std::move(action), label, {}, this);
        button->setFixedHeight(PaymentLayout::controlHeight);
        buttons->addWidget(button, 1);
        m_buttons << button;
    };
    // Decided once, when the screen is built. Without the permission the row stays empty, with
    // neither reprints nor the email button.
    if (checkPermission(HelperContext(this), QStringLiteral("Allow Reprint"))) {
        if (m_model.isSettlement()) {
            // The false means no cash was used, so a reprint does not repeat the cash handling of
            // the automatic receipt.
            addButton(QStringLiteral("Reprint Receipt"),
                [this] { runDetached(printReceipt(false), QStringLiteral("Reprint")); });
        } else {
            addButton(QStringLiteral("Reprint Receipt"), [this] { printTaxInvoiceAll(); });
            // The address is looked up when the button is pressed. A basket without a customer, or
            // one whose customer is not found, opens the email screen with no address filled in.
            addButton(QStringLiteral("Email Receipt"), [this] {
                std::optional<QString> email;
                const auto& guid = m_model.basket()->communityGuid;
                if (!isEmptyText(guid)) {
                    if (auto customer = service<CommunityBloc>().communityByGuid(*guid))
                        email = customer->email;
                }
                EmailReceiptScreen::open(
                    window(), QStringLiteral("Tax Invoice"), m_model.basket(), std::nullopt, email);
            });
            // The printer list is read at build time, so a printer added while the screen is open
            // does not bring this button up.
            if (!printers().empty())
                addButton(QStringLiteral("Reprint Kitchen Order"),
                    [this] { runDetached(reprintKitchenOrder(), QStringLiteral("Kitchen reprint")); });
        }
    }
    body->addLayout(buttons);
    auto* doneButton = new VButtonPrimaryLarge([this] { pressDone(); }, roles.primary, QStringLiteral("Done"), this);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    body->addWidget(doneButton);
}

// Qt reports a label as not visible until its window is shown, so the text is tested as well; the
// title can then be read before the screen appears.
QString TillPaymentCompleteScreen::titleText() const
{
    return m_title->isVisible() || !m_title->text().isEmpty() ? m_title->text() : QString();
}

QString TillPaymentCompleteScreen::amountText() const
{
    return m_amount->text();
}

QString TillPaymentCompleteScreen::changeDueText() const
{
    return m_change ? m_change->text() : QString();
}

QStringList TillPaymentCompleteScreen::buttonTexts() const
{
    QStringList texts;
    for (VButtonBase* button : m_buttons)
        texts << button->labelText();
    return texts;
}

// Serves both the automatic receipt and a settlement's reprint. With no printer it opens the
// document that viewSaleDocument() gives for the basket and ends there.
QCoro::Task<void> TillPaymentCompleteScreen::printReceipt(bool cashUsed)
{
    if (printers().empty()) {
        viewDocument(true);
        co_return;
    }
    // The after-sale rule is the printing module's; failures are told while this screen shows.
    co_await printAndReport(
        printSaleReceipts(m_model.basket(), lines(), cashUsed, m_model.skipKitchenOrder()), VScreenContext::of(this));
}

// The reprint for a sale. Its fallback asks for the tax invoice outright, where printReceipt()
// asks for the sale document.
void TillPaymentCompleteScreen::printTaxInvoiceAll()
{
    if (printers().empty()) {
        viewDocument(false);
        return;
    }
    // A reprint: the receipt printers only, never the drawer, never a kitchen order.
    runDetached(printAndReport(printSaleReceipts(m_model.basket(), lines(), false, true), VScreenContext::of(this)),
        QStringLiteral("Reprint"));
}

void TillPaymentCompleteScreen::printKitchenOrderAll()
{
    runDetached(printAndReport(printKitchenOrdersAll(m_model.basket(), lines()), VScreenContext::of(this)),
        QStringLiteral("Kitchen reprint"));
}

// A manager's PIN is needed for each kitchen reprint. The screen may close while the PIN dialog is
// open, so self is checked before anything is printed.
QCoro::Task<void> TillPaymentCompleteScreen::reprintKitchenOrder()
{
    QPointer<TillPaymentCompleteScreen> self(this);
    const bool allowed = co_await showManagerPINDialog(this);
    if (self && allowed)
        printKitchenOrderAll();
}

QCoro::Task<void> TillPaymentCompleteScreen::sendCashDrawerCommand()
{
    qCDebug(lcBlocs).noquote() << QStringLiteral("Sending cash drawer command");
    co_await printAndReport(openCashDrawerAll(), VScreenContext::of(this));
}

void TillPaymentCompleteScreen::viewDocument(bool byStatus)
{
    SaleDocuments documents = paymentDocuments();
    const Basket basket = *m_model.basket();
    if (byStatus)
        SaleDocuments::runInBackground(documents.viewSaleDocument(basket), QStringLiteral("sale document"));
    else
        SaleDocuments::runInBackground(documents.viewTaxInvoice(basket), QStringLiteral("tax invoice"));
}

void TillPaymentCompleteScreen::pressDone()
{
    runDetached(done(), QStringLiteral("Payment complete"));
}

// A second press during the wait finds m_closing set and returns, so the tenders are not settled
// twice. Cancelling the countdown before the co_await keeps sign-out from cutting in.
QCoro::Task<void> TillPaymentCompleteScreen::done()
{
    if (m_closing)
        co_return;
    m_closing = true;
    m_countdown.cancel();
    QPointer<TillPaymentCompleteScreen> self(this);
    // Only a cancelled basket has tenders to settle here; otherwise the screen closes without
    // waiting. The screen may be gone after the wait, hence the check before closing.
    if (m_model.isCancelled())
        co_await settleCancelledTenders(m_model.basket()->guid.value_or(QString()));
    if (self)
        SlideUpModal::closeContaining(this);
}
