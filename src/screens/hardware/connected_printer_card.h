#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;
class ReceiptPrinter;
class VDropMultiCategories;

// One configured printer on the hardware screen: its lines with Test and Disconnect, and, once
// opened, its settings (paper width, model for a Bluetooth printer, kitchen printer and its
// categories). Every change is stored at once.
class ConnectedPrinterCard : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectedPrinterCard(std::shared_ptr<ReceiptPrinter> printer, QWidget* parent = nullptr);

    const std::shared_ptr<ReceiptPrinter>& printer() const { return m_printer; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Builds the card again from the record.
    void rebuild();
    QWidget* settingsPart() const { return m_settings; }
    VDropMultiCategories* categories() const { return m_categories; }

protected:
    void mousePressEvent(class QMouseEvent* event) override;
    void paintEvent(class QPaintEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;

private:
    void buildSettings();
    void printTest();

    std::shared_ptr<ReceiptPrinter> m_printer;
    bool m_expanded = false;
    bool m_narrow = false;
    QVBoxLayout* m_layout;
    QWidget* m_top = nullptr;
    QWidget* m_settings = nullptr;
    QLabel* m_arrow = nullptr;
    VDropMultiCategories* m_categories = nullptr;
};
