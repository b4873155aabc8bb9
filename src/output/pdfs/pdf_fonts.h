#pragma once

#include "output/pdfs/pdf_blocks.h"

#include <QFont>
#include <QFontMetricsF>

namespace pdf {

// Liberation Sans (or Mono) from the bundled resources, in the style's size and weight, unhinted so
// that its metrics are the same on every machine. Fails when the bundled fonts cannot be loaded.
QFont font(const TextStyle& style);
// Metrics in points (72 dpi), the unit of every block.
QFontMetricsF metrics(const QFont& font);

} // namespace pdf
