#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

class Product;
class QPainter;

// A product's square picture where it has none: a rounded tile in its category colour with its
// letters in white bold.
void paintProductThumb(QPainter& painter, const QRect& rect, const QColor& color, const QString& letters, int radius);

// The same tile as a widget, for rows built of widgets.
class VProductThumb : public QWidget
{
public:
    VProductThumb(const QColor& color, const QString& letters, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QString m_letters;
};
