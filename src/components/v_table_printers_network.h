#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class ReceiptPrinter;
class VTable;

// The lines that describe a printer on the hardware screen: its name in bold, a status dot, its
// type, serial number and address where it has them.
QWidget* printerInformation(const ReceiptPrinter& printer, QWidget* parent);
// Puts a state the printer reported in place of the record's status (a spooler queue's).
void showPrinterStatus(QWidget* information, const QString& status, bool online);
// How the type shows: "ip" as "Ethernet", none as "Unknown", others capitalised.
QString printerTypeText(const std::optional<QString>& type);

// The printers that can be connected, one row each with a "Connect" button; narrow windows (under
// 1000 pixels) put the button under the printer's lines.
class VTablePrintersNetwork : public QWidget
{
    Q_OBJECT

public:
    using Connect = std::function<void(std::shared_ptr<ReceiptPrinter>)>;

    VTablePrintersNetwork(
        std::vector<std::shared_ptr<ReceiptPrinter>> printers, Connect onConnect, QWidget* parent = nullptr);

    VTable* table() const { return m_table; }
    bool isNarrow() const { return m_narrow; }

private:
    VTable* m_table;
    bool m_narrow;
};
