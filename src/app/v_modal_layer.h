#pragma once

#include <QPointer>
#include <QWidget>

// A layer over the whole of a window's content that holds one panel: a barrier behind the panel
// catches every press outside it, so the screen below cannot be used while the layer is shown.
class VModalLayer : public QWidget
{
    Q_OBJECT

public:
    enum class Placement { centred, at };
    struct Options
    {
        // Whether a press on the barrier closes the layer.
        bool barrierDismissible = true;
        // The barrier's shade; transparent leaves the screen visible as it is.
        QColor barrierColor = QColor(0, 0, 0, 90);
        // Slides the panel in from the bottom edge of the window.
        bool slideFromBottom = false;
    };

    // Takes ownership of the panel and shows itself over the window of `anchor`.
    VModalLayer(QWidget* anchor, QWidget* panel, const Options& options);

    QWidget* panel() const { return m_panel; }
    // Keeps the panel at this top-left point (window coordinates) instead of centring it.
    void setPanelPosition(const QPoint& topLeft);
    void close_();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_panel;
    Options m_options;
    std::optional<QPoint> m_position;
    bool m_placing = false;
};
