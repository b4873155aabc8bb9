/*
 * Shows one connected printer as a card: a top row with its identity and the Test and Disconnect
 * buttons, and below it a settings panel while expanded. The widgets hold no lasting state;
 * rebuild() discards them and makes them again from the printer record, the expanded flag and the
 * window's width. A changed setting therefore goes to the record, directly or through
 * ReceiptPrinterBloc, and then queues a rebuild. Detached work reaches widgets through QPointers,
 * since a rebuild or a closed card can remove them while it waits.
 */
#include "screens/hardware/connected_printer_card.h"

#include "output/receipts/receipt_command_generator.h"

#include "backend/detached_task.h"
#include "blocs/receipt_printer_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_drop_multi_categories.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_table_printers_network.h"
#include "flows/till/sale_printing.h"
#include "models/receipt_printer.h"
#include "output/receipts/extension_service.h"
#include "platform/raw_spooler.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Compared with the width of the window, not of the card: 699 stacks the top row, 700 keeps it on
// one line.
constexpr int kCardNarrowWidth = 700;

// Offered for bluetooth printers; the chosen string is passed unchanged to updateMake.
const QStringList kPrinterModels {QStringLiteral("EPOS2_TM_M10"), QStringLiteral("EPOS2_TM_M30"),
    QStringLiteral("EPOS2_TM_M30II"), QStringLiteral("EPOS2_TM_M30III"), QStringLiteral("EPOS2_TM_M50"),
    QStringLiteral("EPOS2_TM_M50II"), QStringLiteral("EPOS2_TM_P20"), QStringLiteral("EPOS2_TM_P20II"),
    QStringLiteral("EPOS2_TM_P60"), QStringLiteral("EPOS2_TM_P60II"), QStringLiteral("EPOS2_TM_P80"),
    QStringLiteral("EPOS2_TM_P80II"), QStringLiteral("EPOS2_TM_T20"), QStringLiteral("EPOS2_TM_T60"),
    QStringLiteral("EPOS2_TM_T70"), QStringLiteral("EPOS2_TM_T81"), QStringLiteral("EPOS2_TM_T82"),
    QStringLiteral("EPOS2_TM_T83"), QStringLiteral("EPOS2_TM_T83III"), QStringLiteral("EPOS2_TM_T88"),
    QStringLiteral("EPOS2_TM_T88VII"), QStringLiteral("EPOS2_TM_T90"), QStringLiteral("EPOS2_TM_T100"),
    QStringLiteral("EPOS2_TM_U220"), QStringLiteral("EPOS2_TM_U220II"), QStringLiteral("EPOS2_TM_U330"),
    QStringLiteral("EPOS2_TM_L90"), QStringLiteral("EPOS2_TM_L90LFC"), QStringLiteral("EPOS2_TM_L100"),
    QStringLiteral("EPOS2_TM_H6000")};

QLabel* printerCardLabel(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    label->setWordWrap(true);
    // The colour is written with its alpha (HexArgb), as the default name() would drop it and the
    // opacity would have no effect.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(VKit::withAlpha(VPalette::roles().onSurface, opacity).name(QColor::HexArgb)));
    return label;
}

// Null when no printer service is registered; the callers then skip their update instead of
// failing.
ReceiptPrinterBloc* cardPrinterService()
{
    return ServiceRegistry::current().has<ReceiptPrinterBloc>() ? &service<ReceiptPrinterBloc>() : nullptr;
}

// The card may be destroyed while the slip is being sent, so it is held weakly and checked before
// each message. The shared pointer keeps the printer record alive until the end.
QCoro::Task<void> runTestPrint(QPointer<QWidget> card, std::shared_ptr<ReceiptPrinter> printer)
{
    try {
        co_await ExtensionService().printTest(*printer);
        // Said, so that a printer which took the slip but printed nothing can be told apart.
        if (card)
            VScreenContext::of(card)->showToast(
                QStringLiteral("The test slip was sent to %1.")
                    .arg(printer->description.value_or(QStringLiteral("Unknown Printer"))),
                QStringLiteral("Test Print Sent"), ScreenToastKind::success);
    } catch (const std::exception& error) {
        // The error is put into the form showPrintFailures takes: an outcome of one slip sent with
        // one failure in it.
        PrintOutcome outcome;
        outcome.sent = 1;
        const QString what = QString::fromUtf8(error.what());
        // The last field repeats the message for a SpoolerRefusal alone. For other exceptions the
        // pointer cast gives null and the field stays empty.
        outcome.failures.push_back({printer->description.value_or(QStringLiteral("Unknown Printer")), what,
            dynamic_cast<const SpoolerRefusal*>(&error) ? what : QString()});
        if (card)
            showPrintFailures(*VScreenContext::of(card), outcome);
    }
}

// A spooler printer's line shows its queue as the spooler has it, not the "online" it was found with.
QCoro::Task<void> showQueueState(QPointer<QWidget> information, QString name)
{
    // A rebuild during this wait deletes the line that asked, so the QPointer is tested before the
    // status is written. The rebuilt line starts a query of its own.
    const SpoolerQueue queue = co_await RawSpooler::instance().queue(name);
    if (information)
        showPrinterStatus(information, spoolerQueueText(queue), spoolerQueueReady(queue));
}

} // namespace

ConnectedPrinterCard::ConnectedPrinterCard(std::shared_ptr<ReceiptPrinter> printer, QWidget* parent)
    : QWidget(parent)
    , m_printer(std::move(printer))
{
    setObjectName(QStringLiteral("connectedPrinterCard"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(10);
    // The window may not be final yet at this point; resizeEvent corrects the layout if the width
    // turns out different.
    rebuild();
}

// Lays the whole card out from scratch. Controls inside the card should queue this call rather
// than make it directly, because it discards the widget whose callback is running.
void ConnectedPrinterCard::rebuild()
{
    // takeAt hands over the layout item, which must be deleted here, while the widget still
    // belongs to its parent. The widget is hidden straight away since deleteLater waits for the
    // event loop and the old row would otherwise show beside the new one.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old widgets are on their way out, so their pointers are cleared first. buildSettings
    // sets them again when the card is expanded, m_categories just for a kitchen printer.
    m_categories = nullptr;
    m_settings = nullptr;
    QWidget* top = window();
    // A card without a parent is its own window and counts as wide.
    const bool narrow = top && top != this && top->width() < kCardNarrowWidth;
    // Remembered so that resizeEvent can tell whether this layout still fits the window.
    m_narrow = narrow;

    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("cardTop"));
    m_top->setCursor(Qt::PointingHandCursor);
    // The cast gives both branches a common type, which the conditional operator cannot find
    // between the two layout classes by itself.
    QBoxLayout* topLayout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(m_top)) : new QHBoxLayout(m_top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(12);
    auto* identity = new QHBoxLayout;
    identity->setSpacing(10);
    m_arrow = new QLabel(m_top);
    m_arrow->setPixmap(VIcons::pixmap(
        m_expanded ? VIcon::chevronUp : VIcon::chevronDown, VPalette::roles().onSurface, 20, 2.0, devicePixelRatioF()));
    identity->addWidget(m_arrow, 0, Qt::AlignTop);
    QWidget* information = printerInformation(*m_printer, m_top);
    identity->addWidget(information, 1);
    // For a usb printer the record's description is used as the name of the spooler queue, so
    // changing the description changes which queue is asked. The line shows what
    // printerInformation wrote until the answer arrives.
    if (m_printer->type == QLatin1String("usb"))
        runDetached(showQueueState(information, m_printer->description.value_or(QString())),
            QStringLiteral("Printer queue state"));
    topLayout->addLayout(identity, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* test = new VSecondaryButton([this] { printTest(); }, QStringLiteral("Test"), {.icon = VIcon::print}, m_top);
    test->setObjectName(QStringLiteral("testButton"));
    test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(test);
    // Asks the service to delete the record and leaves the card as it is; nothing here removes the
    // card itself.
    auto* disconnect = new VPrimaryButton(
        [this] {
            if (ReceiptPrinterBloc* printers = cardPrinterService())
                runDetached(printers->deleteReceiptPrinter(m_printer), QStringLiteral("Disconnect printer"));
        },
        VKit::accent(), Qt::white, QStringLiteral("Disconnect"), {}, m_top);
    disconnect->setObjectName(QStringLiteral("disconnectButton"));
    disconnect->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(disconnect);
    topLayout->addLayout(buttons);
    m_layout->addWidget(m_top);

    if (m_expanded)
        buildSettings();
    update();
}

// Builds the panel for rebuild(), which must already have emptied the layout. Each control takes
// its starting value from the printer record, so what it shows after a change is what the record
// holds.
void ConnectedPrinterCard::buildSettings()
{
    m_settings = new QWidget(this);
    m_settings->setObjectName(QStringLiteral("cardSettings"));
    auto* layout = new QVBoxLayout(m_settings);
    layout->setContentsMargins(30, 0, 0, 4);
    layout->setSpacing(8);
    auto* divider = new QFrame(m_settings);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    layout->addWidget(divider);

    layout->addWidget(printerCardLabel(QStringLiteral("Receipt Paper Width"), 14, 600, m_settings));
    // A record without a width shows "Select..." and is not given a default until something is
    // chosen.
    const QString width
        = m_printer->charactersPerLine ? QString::number(*m_printer->charactersPerLine) : QStringLiteral("Select...");
    auto* widthPicker = new VDropdownValues(
        width,
        []() -> QCoro::Task<QList<double>> {
            co_return QList<double> {42.0, 48.0};
        },
        [this](const std::optional<QString>& chosen) {
            // Read as a double first because the choices are doubles, so "48" and "48.0" both give
            // 48. No choice gives 42, and so does text that is not a number, since it parses to 0
            // and the next step turns everything but 48 into 42.
            const int value = chosen ? int(chosen->toDouble()) : 42;
            if (ReceiptPrinterBloc* printers = cardPrinterService())
                printers->updateCharPerLine(value == 48 ? 48 : 42, m_printer);
            // Queued, because rebuild() discards the picker whose callback is still running here.
            // With the card as context object, the call is dropped if the card is destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        },
        m_settings);
    widthPicker->setObjectName(QStringLiteral("paperWidth"));
    layout->addWidget(widthPicker);

    // The character table the printer reads, kept as the printer's compatibility mode: what the
    // slips are encoded in.
    layout->addWidget(printerCardLabel(QStringLiteral("Code Page"), 14, 600, m_settings));
    // A missing or empty mode is shown as the first entry of the table, which must therefore have
    // at least one.
    const QString currentPage = m_printer->compatibilityMode && !m_printer->compatibilityMode->isEmpty()
        ? *m_printer->compatibilityMode
        : QString::fromLatin1(kPrinterCodePages[0].name);
    auto* codePage = new VDropdownStrings(
        currentPage,
        []() -> QCoro::Task<QList<QString>> {
            QList<QString> names;
            for (const PrinterCodePageChoice& choice : kPrinterCodePages)
                names << QString::fromLatin1(choice.name);
            co_return names;
        },
        [this](const std::optional<QString>& chosen) {
            // The first entry is set beforehand and replaced on a match, so a cleared or unknown
            // choice ends up as the same default that is displayed for an empty mode.
            m_printer->compatibilityMode = QString::fromLatin1(kPrinterCodePages[0].name);
            for (const PrinterCodePageChoice& choice : kPrinterCodePages) {
                if (chosen && *chosen == QLatin1String(choice.name))
                    m_printer->compatibilityMode = QString::fromLatin1(choice.name);
            }
            // A save that throws is logged and goes no further, so the rebuild below still happens
            // and shows the value held in memory.
            try {
                m_printer->save();
            } catch (const std::exception& error) {
                logBlocError(QStringLiteral("Error updating printer code page: "), error);
            }
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        },
        m_settings);
    codePage->setObjectName(QStringLiteral("codePage"));
    layout->addWidget(codePage);

    // The other printer types get no model picker.
    if (m_printer->type == QLatin1String("bluetooth")) {
        layout->addWidget(printerCardLabel(QStringLiteral("Printer Model"), 14, 600, m_settings));
        auto* model = new VDropdownStrings(
            m_printer->make && !m_printer->make->isEmpty() ? *m_printer->make : QStringLiteral("Select..."),
            []() -> QCoro::Task<QList<QString>> { co_return QStringList(kPrinterModels); },
            [this](const std::optional<QString>& chosen) {
                // A cleared choice falls back to EPOS2_TM_P20 rather than leaving the model empty.
                if (ReceiptPrinterBloc* printers = cardPrinterService())
                    printers->updateMake(chosen.value_or(QStringLiteral("EPOS2_TM_P20")), m_printer);
                QMetaObject::invokeMethod(
                    this, [this] { rebuild(); }, Qt::QueuedConnection);
            },
            m_settings);
        model->setObjectName(QStringLiteral("printerModel"));
        layout->addWidget(model);
    }

    auto* kitchen = new QCheckBox(QStringLiteral("Kitchen Printer"), m_settings);
    kitchen->setObjectName(QStringLiteral("kitchenPrinter"));
    kitchen->setFont(VKit::font(14, 500));
    kitchen->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; background: transparent; spacing: 10px; }"
                       "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %2; border-radius: 5px; "
                       "background: transparent; }"
                       "QCheckBox::indicator:checked { background: %3; border-color: %3; }")
            .arg(VPalette::roles().onSurface.name(), VKit::grey().name(), VKit::accent().name()));
    // Set before the signal is connected. The other way round, a kitchen printer's
    // setChecked(true) would emit toggled, save the record and queue a rebuild, which would build
    // a new box and do the same again without end.
    kitchen->setChecked(m_printer->isKitchenPrinter.value_or(false));
    connect(kitchen, &QCheckBox::toggled, this, [this](bool on) {
        m_printer->isKitchenPrinter = on;
        try {
            // The record's own save: the card redraws itself, the screen is not told.
            m_printer->save();
        } catch (const std::exception& error) {
            logBlocError(QStringLiteral("Error updating printer isKitchenPrinter: "), error);
        }
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    layout->addWidget(kitchen);

    // The category picker depends on the flag, which is why toggling the box rebuilds the card.
    if (m_printer->isKitchenPrinter.value_or(false)) {
        layout->addWidget(printerCardLabel(QStringLiteral("Kitchen Printer Categories"), 14, 700, m_settings));
        layout->addWidget(printerCardLabel(
            QStringLiteral("Select categories that will be printed on the kitchen printer"), 13, 400, m_settings, 0.7));
        m_categories = new VDropMultiCategories(m_printer, m_settings);
        layout->addWidget(m_categories);
    }
    m_layout->addWidget(m_settings);
}

void ConnectedPrinterCard::setExpanded(bool expanded)
{
    // Setting the current state again does nothing, which spares a rebuild and keeps the existing
    // widgets.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    rebuild();
}

void ConnectedPrinterCard::printTest()
{
    runDetached(runTestPrint(this, m_printer), QStringLiteral("Test print"));
}

// Toggles on a left press in the top row; presses on the settings below must not fold the card. A
// press that a child widget accepts does not arrive here. The top row's geometry and the event's
// position are both in the card's coordinates, so they can be compared directly.
void ConnectedPrinterCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_top && m_top->geometry().contains(event->position().toPoint()))
        setExpanded(!m_expanded);
    QWidget::mousePressEvent(event);
}

void ConnectedPrinterCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QWidget* top = window();
    // Has to be the same test as in rebuild(). Once a rebuild has stored the new value the two
    // agree, so the resizes that the new layout causes do not queue another one.
    const bool narrow = top && top != this && top->width() < kCardNarrowWidth;
    // Laid out again once the window's width says otherwise (a card is made before it is shown).
    if (narrow != m_narrow)
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void ConnectedPrinterCard::paintEvent(QPaintEvent*)
{
    // The tint marks an expanded card; a collapsed one paints no background of its own.
    if (!m_expanded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Eight percent of the accent colour, faint enough to keep the text on top readable.
    painter.setBrush(VKit::withAlpha(VKit::accent(), 0.08));
    painter.drawRoundedRect(rect(), VKit::radius, VKit::radius);
}
