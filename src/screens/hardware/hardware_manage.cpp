/*
 * Lists the receipt printers set up on this till and, below them, the ones a search found that are
 * not set up yet. The constructor builds the fixed frame once; rebuildConfigured, rebuildAvailable
 * and refreshHeader then fill its changing parts from the printer service and from m_discovered,
 * m_searching and m_searched. Reload runs _loadPrinters, which changes those members and redraws
 * the header and the lower list. Connect runs connectPrinter, which only hands the record to the
 * service; both lists follow when the service signals a change. The two coroutines run detached,
 * so the screen can be gone when one resumes.
 */
#include "screens/hardware/hardware_manage.h"

#include "backend/detached_task.h"
#include "blocs/receipt_printer_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/socket_mobile_bloc.h"
#include "components/v_back_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_table_printers_network.h"
#include "models/receipt_printer.h"
#include "output/receipts/extension_service.h"
#include "output/receipts/receipts_log.h"
#include "screens/hardware/connected_printer_card.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Compared with the width of the whole window, in refreshHeader.
constexpr int kHardwareMenuWidth = 1200;
// Compared with the width of this screen, not the window; below it the width class is 0, otherwise
// 1.
constexpr int kHardwareTableNarrowWidth = 1000;
// Drives the ring alone: the search is not stopped when this time is over.
constexpr int kCountdownMs = 10000;

QLabel* hardwareLabel(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    // HexArgb is needed because the plain name() of a colour leaves out the alpha, and a label
    // with opacity 0.6 would come out at full strength.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(VKit::withAlpha(VPalette::roles().onSurface, opacity).name(QColor::HexArgb)));
    return label;
}

QFrame* hardwareDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    return line;
}

// Empties the layout for a refill. A layout item does not own its widget, so the two are deleted
// separately. Only widgets placed directly in the layout are handled, not those inside a nested
// layout.
void clearHardwareLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because deleteLater waits for the event loop, and the old widget
            // would show among the new ones until then. Deleting it directly could destroy a
            // widget whose own signal led to this call.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Null when no printer service is registered, so each caller checks before using it.
ReceiptPrinterBloc* screenPrinterService()
{
    return ServiceRegistry::current().has<ReceiptPrinterBloc>() ? &service<ReceiptPrinterBloc>() : nullptr;
}

// A ring that empties over ten seconds with the seconds left in its middle.
class SearchCountdown : public QWidget
{
public:
    explicit SearchCountdown(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("searchCountdown"));
        setFixedSize(34, 34);
        // The clock starts with the widget and is never restarted, so each search needs a new
        // SearchCountdown.
        m_clock.start();
        auto* timer = new QTimer(this);
        // The tick only asks for a repaint. The angle comes from the clock, so late or dropped
        // ticks do not make the ring run slow.
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Falls from 1 to 0 over kCountdownMs and is held at 0, so a search that takes longer
        // shows an empty ring and a 0.
        const double value = std::max(0.0, 1.0 - double(m_clock.elapsed()) / kCountdownMs);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset keeps the 3 pixel pen, which is drawn half outside the ellipse, within the
        // widget.
        const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(VKit::withAlpha(VKit::accent(), 0.2), 3));
        painter.drawEllipse(ring);
        painter.setPen(QPen(VKit::accent(), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise, so 90 *
        // 16 is the top. After 2.5 seconds value is 0.75 and the span is 4320, or 270 degrees: the
        // gap has opened clockwise from the top to three o'clock.
        painter.drawArc(ring, 90 * 16, int(value * 360 * 16));
        painter.setPen(VPalette::roles().onSurface);
        painter.setFont(VKit::font(12, 600));
        // Rounded up, so 7.5 seconds left reads 8 and the 0 appears only when the time is over.
        // The factor 10 is kCountdownMs in seconds; change the two together.
        painter.drawText(rect(), Qt::AlignCenter, QString::number(int(std::ceil(value * 10))));
    }

private:
    QElapsedTimer m_clock;
};

// The screen's one rounded panel.
class HardwarePanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 14, roles.primaryContainer, roles.tertiary);
    }
};

// A grey box with an icon over a line of text.
QWidget* hardwareNotice(VIcon icon, const QString& text, QWidget* parent, QWidget* indicator = nullptr)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("noticeBox"));
    // The selector names the box because a bare background rule would also reach the labels inside
    // it.
    box->setStyleSheet(QStringLiteral("QFrame#noticeBox { background: %1; border-radius: 11px; }")
                           .arg(VKit::withAlpha(VKit::grey(), 0.12).name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 22, 16, 22);
    layout->setSpacing(8);
    // An indicator takes the place of the icon, which is then ignored. Adding it to the layout
    // makes it a child of the box, so it goes when the box goes.
    if (indicator) {
        layout->addWidget(indicator, 0, Qt::AlignHCenter);
    } else {
        auto* image = new QLabel(box);
        image->setPixmap(VIcons::pixmap(icon, VKit::grey(), 40, 1.6, box->devicePixelRatioF()));
        layout->addWidget(image, 0, Qt::AlignHCenter);
    }
    auto* label = hardwareLabel(text, 14, 500, box, 0.7);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return box;
}

} // namespace

HardwareManageScreen::HardwareManageScreen(std::function<void()> onMenu, Discover discover, QWidget* parent)
    : QWidget(parent)
    , m_onMenu(std::move(onMenu))
    , m_discover(std::move(discover))
{
    setObjectName(QStringLiteral("hardwareManageScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VPalette::roles().background);
    setPalette(palette);
    if (!m_discover)
        m_discover = [] { return ExtensionService().getPrinters(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_menuButton = new VBackIcon(
        [this] {
            // onMenu is empty by default, and calling an empty std::function throws.
            if (m_onMenu)
                m_onMenu();
        },
        {.iconData = VIcon::menu, .iconSize = 24}, this);
    m_menuButton->setObjectName(QStringLiteral("menuIcon"));
    header->addWidget(m_menuButton);
    auto* bar = new QFrame(this);
    bar->setFrameShape(QFrame::VLine);
    bar->setFixedHeight(32);
    bar->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    m_menuDivider = bar;
    header->addWidget(bar);
    header->addWidget(hardwareLabel(QStringLiteral("Hardware"), 22, 700, this), 1);
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(VKit::withAlpha(VKit::grey(), 0.5).name(QColor::HexArgb)));
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("hardwareBody"));
    body->setStyleSheet(QStringLiteral("QWidget#hardwareBody { background: transparent; }"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new HardwarePanel(body);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(20, 18, 20, 20);
    panelLayout->setSpacing(12);

    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(hardwareLabel(QStringLiteral("Receipt Printers"), 18, 700, panel), 1);
    // A holder that stays in the row; refreshHeader puts a new ring in it for each search and
    // takes it out afterwards.
    m_countdown = new QWidget(panel);
    m_countdown->setLayout(new QHBoxLayout);
    m_countdown->layout()->setContentsMargins(0, 0, 0, 0);
    m_countdown->hide();
    headingRow->addWidget(m_countdown);
    m_reload = new VSecondaryButton([this] { runDetached(_loadPrinters(), QStringLiteral("Printer search")); },
        QStringLiteral("Reload"), {.icon = VIcon::refresh}, panel);
    m_reload->setObjectName(QStringLiteral("reloadButton"));
    headingRow->addWidget(m_reload);
    panelLayout->addLayout(headingRow);

    panelLayout->addWidget(hardwareLabel(QStringLiteral("CONNECTED PRINTERS"), 12, 700, panel, 0.6));
    auto* configured = new QWidget(panel);
    m_configured = new QVBoxLayout(configured);
    m_configured->setContentsMargins(0, 0, 0, 0);
    m_configured->setSpacing(6);
    panelLayout->addWidget(configured);
    panelLayout->addWidget(hardwareDivider(panel));
    panelLayout->addWidget(hardwareLabel(QStringLiteral("ALL AVAILABLE PRINTERS"), 12, 700, panel, 0.6));
    auto* available = new QWidget(panel);
    m_available = new QVBoxLayout(available);
    m_available->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(available);
    bodyLayout->addWidget(panel);
    // Takes up the spare height, so a short panel stays at the top instead of being stretched.
    bodyLayout->addStretch();
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    if (ReceiptPrinterBloc* printers = screenPrinterService()) {
        // Both lists are refilled because a change can move a printer between them: one that
        // becomes configured gains a card and drops out of the available ones. With this as the
        // context, the connection ends with the screen.
        connect(printers, &Bloc::changed, this, [this] {
            rebuildConfigured();
            rebuildAvailable();
        });
    }
    // Scans would reach this screen through the scanner service; none ever arrive here.
    if (ServiceRegistry::current().has<SocketMobileBloc>())
        connect(&service<SocketMobileBloc>(), &Bloc::changed, this, [] {
            if (service<SocketMobileBloc>().hasScannedData())
                qCDebug(lcReceipts) << "Scan ignored on the hardware screen";
        });
    rebuildConfigured();
    rebuildAvailable();
    // The size is not final while the constructor runs; resizeEvent settles the header and the
    // width class again later.
    refreshHeader();
}

HardwareManageScreen::~HardwareManageScreen() = default;

std::vector<std::shared_ptr<ReceiptPrinter>> HardwareManageScreen::availablePrinters() const
{
    const ReceiptPrinterBloc* printers = screenPrinterService();
    std::vector<std::shared_ptr<ReceiptPrinter>> available;
    for (const auto& printer : m_discovered) {
        if (!printer)
            continue;
        // Compared in lower case, so "InnerPrinter" is left out too. A printer without a
        // description stays in the list.
        if (printer->description && printer->description->toLower() == QLatin1String("innerprinter"))
            continue;
        // Without the service nothing counts as configured, and this filter lets every printer
        // through.
        if (printers && printers->configuredAs(*printer))
            continue;
        available.push_back(printer);
    }
    return available;
}

// Read from the layout because it has the order on the screen, which the hash m_cards does not
// keep. Dividers and the empty notice fail the cast and are skipped.
QList<ConnectedPrinterCard*> HardwareManageScreen::cards() const
{
    QList<ConnectedPrinterCard*> cards;
    for (int i = 0; i < m_configured->count(); ++i) {
        if (auto* card = qobject_cast<ConnectedPrinterCard*>(m_configured->itemAt(i)->widget()))
            cards << card;
    }
    return cards;
}

// Going from printers A and B to B and C, the card of A is deleted, the card of B is kept and
// rebuilt, and C gets a new one; the layout then holds B, a divider and C.
void HardwareManageScreen::rebuildConfigured()
{
    const ReceiptPrinterBloc* service = screenPrinterService();
    const auto printers = service ? service->printers() : std::vector<std::shared_ptr<ReceiptPrinter>>();
    // Cards of printers still configured are kept, so an open card stays open.
    QHash<const ReceiptPrinter*, ConnectedPrinterCard*> kept;
    while (QLayoutItem* item = m_configured->takeAt(0)) {
        QWidget* widget = item->widget();
        // Deletes only the layout's item. The card is still a child of the host widget, so it
        // survives until it is added again below.
        delete item;
        auto* card = qobject_cast<ConnectedPrinterCard*>(widget);
        // Matches the record object itself, not its contents: if the service holds a new object
        // for the same printer, that printer gets a new, closed card.
        const bool stays = card
            && std::any_of(printers.begin(), printers.end(), [card](const auto& p) { return p == card->printer(); });
        if (stays) {
            kept.insert(card->printer().get(), card);
        } else if (widget) {
            widget->hide();
            widget->deleteLater();
        }
    }
    // Emptied before the early return below, so no pointer to a card on its way out is left
    // behind.
    m_cards.clear();
    if (printers.empty()) {
        m_configured->addWidget(hardwareNotice(
            VIcon::print, QStringLiteral("No Printer Currently Connected"), m_configured->parentWidget()));
        return;
    }
    for (std::size_t i = 0; i < printers.size(); ++i) {
        if (i > 0)
            m_configured->addWidget(hardwareDivider(m_configured->parentWidget()));
        // take gives null for a printer that had no card.
        ConnectedPrinterCard* card = kept.take(printers[i].get());
        if (!card)
            card = new ConnectedPrinterCard(printers[i], m_configured->parentWidget());
        else
            card->rebuild();
        card->show();
        m_cards.insert(printers[i].get(), card);
        m_configured->addWidget(card);
    }
}

// Shows one of three things: the search notice, the table of printers, or a line of text.
void HardwareManageScreen::rebuildAvailable()
{
    clearHardwareLayout(m_available);
    QWidget* host = m_available->parentWidget();
    // Noted before the early returns, so resizeEvent always compares with the width the present
    // content was built for.
    m_availableWidthClass = width() < kHardwareTableNarrowWidth ? 0 : 1;
    if (m_searching) {
        auto* spinner = new VSpinner(28, 3, host);
        m_available->addWidget(
            hardwareNotice(VIcon::print, QStringLiteral("Searching For Printers..."), host, spinner));
        return;
    }
    const auto available = availablePrinters();
    if (!m_discovered.empty() && !available.empty()) {
        m_available->addWidget(new VTablePrintersNetwork(
            available,
            [this](std::shared_ptr<ReceiptPrinter> printer) {
                // The press cannot wait for the coroutine, so it runs detached. The table is
                // replaced if the service signals a change meanwhile.
                runDetached(connectPrinter(std::move(printer)), QStringLiteral("Connect printer"));
            },
            host));
        return;
    }
    // Also reached when printers were found but each is configured already or filtered out, hence
    // "Other" in the text.
    auto* text = hardwareLabel(m_searched ? QStringLiteral("No Other Printers Found")
                                          : QStringLiteral("Press Reload to search this network for printers."),
        14, 400, host, 0.7);
    text->setObjectName(QStringLiteral("availableText"));
    m_available->addWidget(text);
}

void HardwareManageScreen::refreshHeader()
{
    // By the window, as every settings page: beside a side bar that always shows, the menu button
    // would have nothing to open.
    const QWidget* top = window();
    // A window of exactly 1200 still has the menu button; at 1201 it is gone.
    const bool menu = (top ? top->width() : width()) <= kHardwareMenuWidth;
    m_menuButton->setVisible(menu);
    m_menuDivider->setVisible(menu);
    m_reload->setVisible(!m_searching);
    // This method runs on every resize, so the count check keeps the running ring; without it each
    // resize during a search would add another, starting from ten.
    if (m_searching && m_countdown->layout()->count() == 0)
        m_countdown->layout()->addWidget(new SearchCountdown(m_countdown));
    if (!m_searching)
        clearHardwareLayout(m_countdown->layout());
    m_countdown->setVisible(m_searching);
}

QCoro::Task<void> HardwareManageScreen::_loadPrinters()
{
    // One search at a time: a second call while one runs ends here and changes nothing.
    if (m_searching)
        co_return;
    // Turns null when the screen is destroyed, which can happen during the wait below.
    QPointer<HardwareManageScreen> self(this);
    // Set before the two calls below, since both read it to switch to the searching state.
    m_searching = true;
    refreshHeader();
    rebuildAvailable();
    std::vector<std::shared_ptr<ReceiptPrinter>> found;
    bool ok = false;
    try {
        // Until self is checked below, the results go only into locals, which live in the
        // coroutine and outlast the screen.
        found = co_await m_discover();
        ok = true;
        QStringList names;
        for (const auto& printer : found) {
            if (printer)
                names << printer->description.value_or(QStringLiteral("null"));
        }
        qCDebug(lcReceipts).noquote() << QStringLiteral("Printers received: ") + names.join(QStringLiteral(", "));
    } catch (const std::exception& error) {
        qCDebug(lcReceipts).noquote() << QStringLiteral("Error getting printers: ") + QString::fromUtf8(error.what());
    }
    // From here on members are used again, so this check must stay ahead of them.
    if (!self)
        co_return;
    // A failed search keeps the printers found by the one before; a search that succeeds with
    // nothing empties the list.
    if (ok) {
        found.erase(std::remove(found.begin(), found.end(), nullptr), found.end());
        m_discovered = std::move(found);
    }
    m_searching = false;
    // Set after a failure too, so the hint to press Reload does not come back once a search has
    // ended.
    m_searched = true;
    refreshHeader();
    rebuildAvailable();
}

QCoro::Task<void> HardwareManageScreen::connectPrinter(std::shared_ptr<ReceiptPrinter> printer)
{
    ReceiptPrinterBloc* printers = screenPrinterService();
    // Checked again here because the table may be older than the service's list, for example on a
    // second press of the same Connect button.
    if (!printer || !printers || printers->configuredAs(*printer))
        co_return;
    qCDebug(lcReceipts).noquote() << QStringLiteral("Selected printer: ")
            + printer->description.value_or(QStringLiteral("null"));
    // After this wait only printer is used, and the coroutine holds its own share of it, so no
    // QPointer is needed as in _loadPrinters. Code added below that touches a member would need
    // one.
    co_await printers->createReceiptPrinter(printer);
    qCDebug(lcReceipts).noquote() << QStringLiteral("Printer added: ") + printer->guid.value_or(QStringLiteral("null"));
}

void HardwareManageScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshHeader();
    // The table is rebuilt only when the width crosses 1000: from 1100 to 990 it is, from 990 to
    // 950 it is not. A crossing during a search is left to _loadPrinters, which rebuilds at the
    // end.
    if ((width() < kHardwareTableNarrowWidth ? 0 : 1) != m_availableWidthClass && !m_searching)
        rebuildAvailable();
}
