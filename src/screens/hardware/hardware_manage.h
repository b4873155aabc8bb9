#pragma once

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ConnectedPrinterCard;
class QLabel;
class QVBoxLayout;
class ReceiptPrinter;
class VSecondaryButton;

// The hardware section of the settings: the printers configured on this till, each on its card,
// and, after the user asks for a search, the printers found that are not configured yet, each with
// a Connect button. The search runs only when the user asks: it knocks on every address of the
// local network.
class HardwareManageScreen : public QWidget
{
    Q_OBJECT

public:
    using Discover = std::function<QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>>()>;

    // Null discover uses the till's own discovery.
    explicit HardwareManageScreen(std::function<void()> onMenu = {}, Discover discover = {}, QWidget* parent = nullptr);
    ~HardwareManageScreen() override;

    bool isSearching() const { return m_searching; }
    bool hasSearched() const { return m_searched; }
    const std::vector<std::shared_ptr<ReceiptPrinter>>& discovered() const { return m_discovered; }
    // The discovered printers that are not configured (and not a Sunmi device's inner printer).
    std::vector<std::shared_ptr<ReceiptPrinter>> availablePrinters() const;
    QList<ConnectedPrinterCard*> cards() const;

    // The Reload button: one discovery into the list of available printers.
    QCoro::Task<void> _loadPrinters();
    QCoro::Task<void> connectPrinter(std::shared_ptr<ReceiptPrinter> printer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildConfigured();
    void rebuildAvailable();
    void refreshHeader();

    std::function<void()> m_onMenu;
    Discover m_discover;
    std::vector<std::shared_ptr<ReceiptPrinter>> m_discovered;
    bool m_searching = false;
    bool m_searched = false;
    bool m_narrowHeader = false;
    QWidget* m_menuButton = nullptr;
    QWidget* m_menuDivider = nullptr;
    VSecondaryButton* m_reload = nullptr;
    QWidget* m_countdown = nullptr;
    QVBoxLayout* m_configured = nullptr;
    QVBoxLayout* m_available = nullptr;
    QHash<const ReceiptPrinter*, ConnectedPrinterCard*> m_cards;
    int m_availableWidthClass = -1;
};
