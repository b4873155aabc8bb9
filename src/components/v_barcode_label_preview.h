#pragma once

#include "rules/barcode_symbols.h"

#include <QString>
#include <QWidget>

// One label as it will print, on white paper in either theme, 300 wide: on tall labels the product
// name (two lines at most) and the price, then the bars, 60 high, with the code under them. A
// code the symbology cannot carry shows "Incompatible barcode type" instead.
class VBarcodeLabelPreview : public QWidget
{
public:
    VBarcodeLabelPreview(QString code, QString name, QString price, bool tall, BarcodeSymbols::Symbology symbology,
        QWidget* parent = nullptr);

    // The code, or "Incompatible barcode type".
    QString shownText() const;
    bool isTall() const { return m_tall; }

    static constexpr int width = 300;
    static constexpr int barsHeight = 60;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_code;
    QString m_name;
    QString m_price;
    bool m_tall;
    BarcodeSymbols::Symbol m_symbol;
};
