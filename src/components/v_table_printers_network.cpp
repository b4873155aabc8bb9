/*
 * Lists receipt printers with their details and a Connect button. printerInformation builds the
 * details and gives its labels and status dot object names; showPrinterStatus later finds them by
 * those names and changes them in place, without rebuilding the row. The names therefore have to
 * stay the same in both. The table picks its layout once, from the window's width at construction,
 * and the button sits either in its own column or under the details.
 */
#include "components/v_table_printers_network.h"

#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_table.h"
#include "models/receipt_printer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Below this window width the Connect button moves into the details cell: 999 is narrow, 1000 is
// not.
constexpr int kPrinterTableNarrowWidth = 1000;

QLabel* printerInfoLabel(const QString& text, int weight, QWidget* parent, qreal opacity = 0.75)
{
    auto* label = new QLabel(text, parent);
    // Weights above 500 mark a title and get the larger size: 600 gives 15, 400 gives 13.
    label->setFont(VKit::font(weight > 500 ? 15 : 13, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(VKit::withAlpha(VPalette::roles().onSurface, opacity).name(QColor::HexArgb)));
    return label;
}

// Has no Q_OBJECT macro, so code that looks it up must search for a QWidget and cast.
class PrinterStatusDot : public QWidget
{
public:
    PrinterStatusDot(bool online, QWidget* parent)
        : QWidget(parent)
        , m_online(online)
    {
        setObjectName(QStringLiteral("printerStatusDot"));
        setFixedSize(10, 10);
    }
    void setOnline(bool online)
    {
        m_online = online;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_online ? QColor(0x43, 0xA0, 0x47) : VKit::grey());
        // The inset leaves a circle of 8 pixels in the 10-pixel widget, with room for its smoothed
        // edge.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    bool m_online;
};

// Raises the first letter and leaves the rest as it is; empty text comes back empty.
QString capitalisedPrinterText(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

} // namespace

// "ip" is shown as "Ethernet", another type such as "usb" as "Usb", and an absent one as
// "Unknown".
QString printerTypeText(const std::optional<QString>& type)
{
    if (!type)
        return QStringLiteral("Unknown");
    return capitalisedPrinterText(*type == QLatin1String("ip") ? QStringLiteral("ethernet") : *type);
}

QWidget* printerInformation(const ReceiptPrinter& printer, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("printerInformation"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    const QString name = printer.description && !printer.description->isEmpty() ? *printer.description
                                                                                : QStringLiteral("Unknown Printer");
    auto* title = printerInfoLabel(name, 600, column, 1.0);
    title->setObjectName(QStringLiteral("printerName"));
    layout->addWidget(title);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(printerInfoLabel(QStringLiteral("Status:"), 400, column));
    // An absent or empty status counts as offline. The dot compares this raw text, before the
    // label capitalises it, so it turns green for exactly "online".
    const QString state = printer.status && !printer.status->isEmpty() ? *printer.status : QStringLiteral("offline");
    status->addWidget(new PrinterStatusDot(state == QLatin1String("online"), column));
    auto* stateLabel = printerInfoLabel(capitalisedPrinterText(state), 400, column);
    stateLabel->setObjectName(QStringLiteral("printerStatus"));
    stateLabel->setWordWrap(true);
    status->addWidget(stateLabel, 1);
    status->addStretch();
    layout->addLayout(status);
    layout->addWidget(printerInfoLabel(QStringLiteral("Type: ") + printerTypeText(printer.type), 400, column));
    if (printer.serialNumber && !printer.serialNumber->isEmpty())
        layout->addWidget(printerInfoLabel(QStringLiteral("Serial Number: ") + *printer.serialNumber, 400, column));
    // An absent type compares unequal to "ip", so the address appears for network printers alone.
    if (printer.type == QLatin1String("ip") && printer.address && !printer.address->isEmpty()) {
        auto* address = printerInfoLabel(QStringLiteral("IP Address: ") + *printer.address, 400, column);
        address->setObjectName(QStringLiteral("printerAddress"));
        layout->addWidget(address);
    }
    return column;
}

// Shows the text as given, without capitalising it, and sets the dot from the separate flag, so
// the caller must keep the two in step. A null widget, or one without these children, is left
// alone.
void showPrinterStatus(QWidget* information, const QString& status, bool online)
{
    if (!information)
        return;
    if (auto* label = information->findChild<QLabel*>(QStringLiteral("printerStatus")))
        label->setText(status);
    // findChild needs a type with Q_OBJECT, hence the search for a QWidget and the dynamic_cast to
    // the dot.
    if (auto* dot
        = dynamic_cast<PrinterStatusDot*>(information->findChild<QWidget*>(QStringLiteral("printerStatusDot"))))
        dot->setOnline(online);
}

VTablePrintersNetwork::VTablePrintersNetwork(
    std::vector<std::shared_ptr<ReceiptPrinter>> printers, Connect onConnect, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("printersTable"));
    // Without a parent there is no window to measure, and the wide layout is used.
    QWidget* top = parent ? parent->window() : nullptr;
    m_narrow = top && top->width() < kPrinterTableNarrowWidth;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QList<VTable::Column> columns {{QStringLiteral("Printer Information"), 3}};
    if (!m_narrow)
        columns.append({QString(), 1});
    // Makes the click handler for one row. It holds a shared pointer to that printer, so the
    // printer lives at least as long as the handler, and an empty callback does nothing.
    const auto connectRow = [printers, onConnect](int row) {
        return [printer = printers[std::size_t(row)], onConnect] {
            if (onConnect)
                onConnect(printer);
        };
    };
    const bool narrow = m_narrow;
    m_table = new VTable(
        columns, int(printers.size()),
        [printers, connectRow, narrow](int row, int column, QWidget* cellParent) -> QWidget* {
            const ReceiptPrinter& printer = *printers[std::size_t(row)];
            if (column == 0) {
                QWidget* info = printerInformation(printer, cellParent);
                if (narrow) {
                    auto* button = new VPrimaryButton(
                        connectRow(row), VKit::accent(), Qt::white, QStringLiteral("Connect"), {}, info);
                    button->setObjectName(QStringLiteral("connectButton"));
                    // The cast relies on printerInformation giving its widget a QVBoxLayout;
                    // change both together.
                    static_cast<QVBoxLayout*>(info->layout())->addWidget(button, 0, Qt::AlignLeft);
                }
                // The narrow cell is allowed more height because it also holds the button.
                info->setMaximumHeight(narrow ? 180 : 115);
                return info;
            }
            auto* cell = new QWidget(cellParent);
            auto* row_ = new QHBoxLayout(cell);
            row_->setContentsMargins(0, 0, 0, 0);
            row_->addStretch();
            auto* button = new VSecondaryButton(connectRow(row), QStringLiteral("Connect"), {}, cell);
            button->setObjectName(QStringLiteral("connectButton"));
            row_->addWidget(button);
            return cell;
        },
        {}, this);
    // Allows 120 pixels per printer plus 50, up to 600: 2 printers give 290, while 5 would give
    // 650 and are held at 600. The empty argument before it means a tap on the row does nothing,
    // so connecting goes through the button.
    m_table->setMinimumHeight(std::min<int>(int(printers.size()) * 120 + 50, 600));
    layout->addWidget(m_table);
}
