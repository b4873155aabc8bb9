#pragma once

#include "models/product.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class VButtonIcon;

namespace ProductGridLayout {
constexpr int tileHeight = 80;
constexpr int gap = 15;
constexpr int threeColumnsFrom = 1367; // window width
constexpr int holdMs = 500;
int columnsFor(const QWidget* anyWidgetOfWindow);
} // namespace ProductGridLayout

// The tile of one product in the browser's grids: a strip and a tile in the category colour, the
// name and the price line. A tap sells it; a press held for half a second picks it up instead,
// after which the tile reports where it is dragged and dropped.
class ProductCard : public QWidget
{
    Q_OBJECT

public:
    ProductCard(
        std::shared_ptr<Product> product, std::function<void(const QString& guid)> onTap, QWidget* parent = nullptr);

    const std::shared_ptr<Product>& product() const { return m_product; }
    QString nameText() const;
    QString priceText() const;
    // Picking up by holding; off in the category grid.
    void setHoldable(bool holdable) { m_holdable = holdable; }
    // The small red remove button at the top right corner.
    void setRemovable(bool removable, std::function<void()> onRemove = {});
    VButtonIcon* removeButton() const { return m_remove; }

Q_SIGNALS:
    void pickedUp();
    void dragged(const QPoint& globalPos);
    void dropped(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<Product> m_product;
    std::function<void(const QString&)> m_onTap;
    QColor m_color;
    QTimer m_hold;
    VButtonIcon* m_remove = nullptr;
    bool m_holdable = false;
    bool m_pressed = false;
    bool m_held = false;
};
