#pragma once

#include "models/basket.h"

#include <QPointer>
#include <QTimer>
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
    // How the screen is made: whole in its constructor, or its frame first (the two areas, empty)
    // and then a part per turn (the basket panel, the product area, the basket asked the turn
    // after), so that the main screen's first paint does not wait for the whole till. The keys of
    // a scanner are taken from the frame on. Until built, the parts not made yet are null.
    enum class Build { atOnce, overTurns };

    explicit TillScreen(QWidget* parent = nullptr, Build build = Build::atOnce);
    ~TillScreen() override;

    bool isBuilt() const { return m_built; }
    VTillBasket* basketPanel() const { return m_panel; }
    // The product area's place; the product browser fills it (an empty place until it is made).
    QWidget* productArea() const { return m_productArea; }
    QString barcodeBuffer() const { return m_barcodeBuffer; }
    bool isLoading() const { return m_isLoading; }
    // Whether the basket panel stands alone (narrow window).
    bool isNarrow() const { return m_narrow; }
    // Selects a product as the product area and the panel's search do.
    void selectProduct(const QString& productGuid, double qty = 1.0);

Q_SIGNALS:
    void built();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The parts after the frame, in the order they are made.
    void buildPanel();
    void buildProductArea();
    void finishBuilding();
    // Makes the next part on a later turn, after the events of this one (its paint among them).
    void buildNextPart(void (TillScreen::*part)());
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
    QTimer m_nextPart;
    bool m_built = false;
    bool m_inTurns = false;
    bool m_partAfterPaint = false;
    bool m_isLoading = false;
    bool m_narrow = false;
    bool m_creating = false;
    bool m_focused = false;
};
