#pragma once

#include <QBasicTimer>
#include <QWidget>

// Circular progress indicator; it turns only while shown.
class VSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit VSpinner(int diameter = 32, qreal strokeWidth = 4, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    // The accent unless told otherwise (white on a filled button).
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QBasicTimer m_timer;
    int m_diameter;
    qreal m_stroke;
    int m_angle = 0;
    QColor m_color;
};
