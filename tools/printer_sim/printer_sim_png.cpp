/*
 * Draws a job in two passes over the same parsed lines. The first adds up the line heights,
 * because a QImage keeps the size it is made with; the second paints and moves y down by the same
 * amounts. A height changed in one pass must be changed in the other, or the slip ends too early
 * or too late.
 */
#include "printer_sim.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

QImage PrinterSim::renderPng(const QByteArray& job, int width)
{
    QFont font(QStringLiteral("Liberation Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(20);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int lineHeight = metrics.height();
    const int margin = 24;
    const QList<SimLine> lines = parse(job);
    int height = margin * 2;
    for (const SimLine& line : lines)
        height += line.kind == SimLine::Kind::text ? lineHeight * line.heightScale : lineHeight;

    QImage image(width * cell + margin * 2, height, QImage::Format_RGB32);
    image.fill(QColor(0xFB, 0xFA, 0xF6));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    int y = margin;
    for (const SimLine& line : lines) {
        if (line.kind == SimLine::Kind::cut) {
            painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DashLine));
            painter.drawLine(0, y + lineHeight / 2, image.width(), y + lineHeight / 2);
            y += lineHeight;
            continue;
        }
        if (line.kind == SimLine::Kind::drawer) {
            QFont note = font;
            note.setItalic(true);
            painter.setFont(note);
            painter.setPen(QColor(0x2E, 0x7D, 0x32));
            painter.drawText(
                QRect(0, y, image.width(), lineHeight), Qt::AlignCenter, QStringLiteral("[ cash drawer opens ]"));
            y += lineHeight;
            continue;
        }
        QFont face = font;
        face.setBold(line.bold);
        painter.setFont(face);
        painter.setPen(QColor(0x1A, 0x1A, 0x1A));
        const int columns = int(line.text.size()) * line.widthScale;
        // A line wider than the paper gets no spare and starts at the margin. Ten characters at
        // double width fill 20 of 42 columns, leaving 22 cells, so centring shifts them by 11.
        const int spare = std::max(0, width - columns) * cell;
        const int x = margin + (line.alignment == 1 ? spare / 2 : line.alignment == 2 ? spare : 0);
        painter.save();
        // Translating before scaling keeps x and y in plain pixels, so only the glyphs and their
        // baseline offset grow.
        painter.translate(x, y);
        painter.scale(line.widthScale, line.heightScale);
        painter.drawText(0, metrics.ascent(), line.text);
        painter.restore();
        y += lineHeight * line.heightScale;
    }
    return image;
}
