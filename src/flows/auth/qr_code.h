#pragma once

#include <QString>
#include <vector>

// The modules of a QR code, row by row (true = dark), without the quiet zone.
struct QrMatrix
{
    int size = 0;
    std::vector<bool> modules;
    bool isDark(int row, int column) const { return modules[size_t(row) * size_t(size) + size_t(column)]; }
    bool isEmpty() const { return size == 0; }
};

// Encodes the text as it is (UTF-8, byte mode where needed), error-correction level L, the
// smallest version that holds it. An empty matrix when the text cannot be encoded.
QrMatrix encodeQrCode(const QString& text, QString* error = nullptr);
