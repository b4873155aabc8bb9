#pragma once

#include <QColor>
#include <QWidget>

// Status text in its colour inside a thin outline of the same colour, radius 25.
class VStatusPill : public QWidget
{
    Q_OBJECT

public:
    VStatusPill(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

    static QColor green() { return QColor(0x2E, 0xA0, 0x43); }
    static QColor orange() { return QColor(0xF5, 0x8A, 0x07); }
    static QColor grey() { return QColor(0x8A, 0x92, 0x9E); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};
