#pragma once

#include <QWidget>

// The card a window barrier holds: the theme's surface with a hairline border, rounded.
class VBarrierCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A dimmed barrier over a whole window with one card in its middle, the kit's frame for small
// dialogs. It follows the window's size; a tap outside the card or Escape calls dismiss(); no
// other click or key reaches the screen below. Deletes itself when closed.
class VWindowBarrier : public QWidget
{
public:
    QWidget* card() const { return m_card; }

protected:
    explicit VWindowBarrier(QWidget* window);
    // The card, a child of this barrier, placed now and whenever the window's size changes.
    void setCard(QWidget* card);
    // A tap outside the card, or Escape.
    virtual void dismiss() = 0;
    // Sizes the card before it is centred, for the barrier's width; by default its own size.
    virtual void sizeCard(int barrierWidth);
    void followWindow();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_card = nullptr;
};
