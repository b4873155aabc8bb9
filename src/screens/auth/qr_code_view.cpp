/*
 * Encodes the text once, in the constructor, and paints the stored matrix at each paint event. If
 * encoding fails the matrix is empty and just the white card appears.
 */
#include "screens/auth/qr_code_view.h"

#include <QPainter>
#include <QPainterPath>

QrCodeView::QrCodeView(const QString& text, int side, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(side, side);
    QString error;
    m_matrix = encodeQrCode(text, &error);
    if (m_matrix.isEmpty())
        qWarning().noquote() << "Could not draw the QR code:" << error;
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 11, 11);
    painter.fillPath(card, Qt::white);
    if (m_matrix.isEmpty())
        return;
    const qreal quiet = 10;
    // The margin comes off both sides: a 200-point view with 25 modules gives (200 - 20) / 25 =
    // 7.2 points each.
    const qreal module = (width() - 2 * quiet) / m_matrix.size;
    // Off for the modules, so that edges falling between pixels stay hard instead of turning grey.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath dark;
    for (int row = 0; row < m_matrix.size; ++row) {
        for (int column = 0; column < m_matrix.size; ++column) {
            if (m_matrix.isDark(row, column))
                dark.addRect(QRectF(quiet + column * module, quiet + row * module, module, module));
        }
    }
    dark.setFillRule(Qt::WindingFill);
    painter.fillPath(dark, Qt::black);
}
