#pragma once

#include "models/basket.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class TillProductSelection;
class VTillBasket;

// The root of the Till tab: the product area beside the basket panel (the panel alone on a
// narrow window), the keyboard wedge of barcode scanners, and the refresh of the site's baskets
// and tenders when it opens. The panel always shows the open basket updated last.
class TillScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TillScreen(QWidget* parent = nullptr);
    ~TillScreen() override;

    VTillBasket* basketPanel() const { return m_panel; }
    // The product area's place; the product browser fills it.
    QWidget* productArea() const { return m_productArea; }
    QString barcodeBuffer() const { return m_barcodeBuffer; }
    bool isLoading() const { return m_isLoading; }
    // Whether the basket panel stands alone (narrow window).
    bool isNarrow() const { return m_narrow; }
    // Selects a product as the product area and the panel's search do.
    void selectProduct(const QString& productGuid, double qty = 1.0);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebind(bool redraw = false);
    void relayout();
    // True when the key event was taken by the barcode buffer.
    bool handleBarcodeKeyEvent(QKeyEvent* event);
    // A key typed into a field of the till: a fast burst that ends in Enter and names a product is
    // a scan, taken back out of the field; true when the key was taken.
    bool routeFieldKey(QLineEdit* field, QKeyEvent* event);
    void scan(const QString& code);
    QCoro::Task<void> checkThenRefresh();
    QCoro::Task<void> fetchData();
    QCoro::Task<void> createBasket();

    std::shared_ptr<TillProductSelection> m_selection;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_productArea = nullptr;
    QWidget* m_divider = nullptr;
    QStackedWidget* m_panelArea = nullptr;
    VTillBasket* m_panel = nullptr;
    QLabel* m_panelMessage = nullptr;
    QString m_barcodeBuffer;
    // The burst of fast keys typed into a field, and what the field held before it.
    struct Burst
    {
        QPointer<QLineEdit> field;
        QString code;
        QString textBefore;
        int cursorBefore = 0;
        bool modifiedBefore = false;
        qint64 lastKeyMs = -1;
    };
    Burst m_burst;
    bool m_isLoading = false;
    bool m_narrow = false;
    bool m_creating = false;
    bool m_focused = false;
};
