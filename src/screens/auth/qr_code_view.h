#pragma once

#include "flows/auth/qr_code.h"

#include <QWidget>

// A QR code drawn as black squares on a white rounded square, with a 10-point quiet margin.
class QrCodeView : public QWidget
{
    Q_OBJECT

public:
    explicit QrCodeView(const QString& text, int side = 200, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    bool isEncoded() const { return !m_matrix.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QrMatrix m_matrix;
};
