#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

class Product;
class QPainter;

// A product's square picture where it has none: a rounded tile in its category colour with its
// letters in white bold.
void paintProductThumb(QPainter& painter, const QRect& rect, const QColor& color, const QString& letters, int radius);
// The picture, cropped to fill the rounded square, when there is one; the letters' tile otherwise.
void paintProductThumb(QPainter& painter, const QRect& rect, const QColor& color, const QString& letters, int radius,
    const QImage& picture);

// The same tile as a widget, for rows built of widgets.
class VProductThumb : public QWidget
{
public:
    VProductThumb(const QColor& color, const QString& letters, int size, QWidget* parent = nullptr);
    // The picture at the address, through the image cache; the letters until it is there.
    void loadPicture(const std::optional<QString>& address);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QString m_letters;
    QString m_picture;
};
