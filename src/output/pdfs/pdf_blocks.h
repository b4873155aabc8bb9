#pragma once

#include "rules/barcode_symbols.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// The building blocks of a PDF page: immutable boxes that know how wide they would like to be,
// how tall they are at a given width, how to paint themselves, and (some of them) how to split
// at a height so that a block taller than a page can flow on. All sizes are in points.
// Blocks hold no painter or device state, so a laid-out document can be painted on any thread.
namespace pdf {

class Block;
using BlockPtr = std::shared_ptr<const Block>;

enum class Align { left, center, right, stretch };
enum class VAlign { top, center, bottom };

struct TextStyle
{
    double size = 10;
    bool bold = false;
    bool mono = false;
    QColor color = Qt::black;
};

// Everything drawn is measured with the bundled fonts at 72 dpi, so one unit is one point.
class Block
{
public:
    virtual ~Block() = default;
    // The width the block takes when nothing stretches it.
    virtual double naturalWidth() const = 0;
    virtual double height(double width) const = 0;
    virtual void paint(QPainter& painter, const QRectF& box) const = 0;
    // A first part no taller than `room` and the rest, or nothing when no first part fits.
    virtual std::optional<std::pair<BlockPtr, BlockPtr>> split(double width, double room) const;
};

// Lines of text in one style; each "\n" starts a line, and long lines wrap at word boundaries.
// Splits between lines. With a line limit, what wraps beyond it is left out and every line is
// cut at the box's edges.
class Text : public Block
{
public:
    Text(QString text, TextStyle style, Align align = Align::left, int maxLines = 0);
    double naturalWidth() const override;
    double height(double width) const override;
    void paint(QPainter& painter, const QRectF& box) const override;
    std::optional<std::pair<BlockPtr, BlockPtr>> split(double width, double room) const override;

    double lineHeight() const;
    QStringList wrappedLines(double width) const;

private:
    Text(QStringList lines, TextStyle style, Align align);

    QStringList m_lines;
    TextStyle m_style;
    Align m_align;
    int m_maxLines = 0; // 0: no limit
};

// Empty room: a gap in a stack or a spacer in a row.
class Gap : public Block
{
public:
    Gap(double width, double height);
    double naturalWidth() const override { return m_width; }
    double height(double) const override { return m_height; }
    void paint(QPainter&, const QRectF&) const override { }

private:
    double m_width;
    double m_height;
};

// A horizontal line across the whole width, centred in a band of its own height.
class Rule : public Block
{
public:
    explicit Rule(QColor color, double thickness = 1, double bandHeight = 16);
    double naturalWidth() const override { return 0; }
    double height(double) const override { return m_band; }
    void paint(QPainter& painter, const QRectF& box) const override;

private:
    QColor m_color;
    double m_thickness;
    double m_band;
};

// Children top to bottom. Splits between children, and inside the child that crosses the cut.
class Stack : public Block
{
public:
    struct Item
    {
        BlockPtr block;
        Align align = Align::stretch;
    };
    explicit Stack(std::vector<Item> items);
    // Every child with the same alignment.
    Stack(std::vector<BlockPtr> blocks, Align align);

    double naturalWidth() const override;
    double height(double width) const override;
    void paint(QPainter& painter, const QRectF& box) const override;
    std::optional<std::pair<BlockPtr, BlockPtr>> split(double width, double room) const override;
    bool isEmpty() const { return m_items.empty(); }

private:
    std::vector<Item> m_items;
};

// Cells side by side. A cell is sized by weight (a share of what fixed and natural cells leave),
// by a fixed width, or by its natural width. With `spread`, the free width goes in equal parts
// between neighbouring cells (first at the left edge, last at the right edge).
class Row : public Block
{
public:
    struct Cell
    {
        BlockPtr block;
        double weight = 0; // > 0: a share of the free width
        double fixedWidth = -1; // >= 0: exactly this wide
    };
    struct Insets
    {
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    struct Options
    {
        VAlign valign = VAlign::top;
        Insets insets {};
        bool spread = false;
        std::optional<QColor> fill {};
    };
    Row(std::vector<Cell> cells, Options options);

    static Cell weighted(BlockPtr block, double weight) { return {std::move(block), weight, -1}; }
    static Cell fixed(BlockPtr block, double width) { return {std::move(block), 0, width}; }
    static Cell natural(BlockPtr block) { return {std::move(block), 0, -1}; }

    double naturalWidth() const override;
    double height(double width) const override;
    void paint(QPainter& painter, const QRectF& box) const override;
    std::optional<std::pair<BlockPtr, BlockPtr>> split(double width, double room) const override;

    // The left edge and width of each cell inside a row of this width.
    std::vector<std::pair<double, double>> cellFrames(double width) const;

private:
    std::vector<Cell> m_cells;
    Options m_options;
};

// An image scaled with its proportions kept to the largest size within the box.
class Image : public Block
{
public:
    // Nothing when the bytes are not an image Qt can decode.
    static std::shared_ptr<const Image> fromBytes(const QByteArray& bytes, double maxWidth, double maxHeight);
    double naturalWidth() const override { return m_size.width(); }
    double height(double) const override { return m_size.height(); }
    void paint(QPainter& painter, const QRectF& box) const override;

private:
    Image(QImage image, QSizeF size);
    QImage m_image;
    QSizeF m_size;
};

// A one-dimensional barcode drawn as vector bars, with its human-readable text in Courier-like
// Liberation Mono right under the bars, all inside a fixed box. An empty or unencodable text
// leaves the box empty.
class Barcode : public Block
{
public:
    // Code 128 with automatic code sets.
    Barcode(const QString& text, double width = 100, double height = 20);
    // The symbol of any symbology; an empty symbol leaves the box empty.
    Barcode(const BarcodeSymbols::Symbol& symbol, double width, double height);
    double naturalWidth() const override { return m_width; }
    double height(double) const override { return m_height; }
    void paint(QPainter& painter, const QRectF& box) const override;
    bool isEmpty() const { return m_bars.empty(); }

private:
    QString m_text;
    std::vector<QRectF> m_bars; // in fractions of the box's width and of the bars' height
    double m_width;
    double m_height;
};

// A child centred both ways in a box of a fixed height that takes the whole width.
class Centered : public Block
{
public:
    Centered(BlockPtr child, double height);
    double naturalWidth() const override { return m_child->naturalWidth(); }
    double height(double) const override { return m_height; }
    void paint(QPainter& painter, const QRectF& box) const override;

private:
    BlockPtr m_child;
    double m_height;
};

// Shorthands for composing documents.
inline BlockPtr text(QString value, TextStyle style, Align align = Align::left, int maxLines = 0)
{
    return std::make_shared<Text>(std::move(value), style, align, maxLines);
}
inline BlockPtr gap(double height)
{
    return std::make_shared<Gap>(0, height);
}
inline BlockPtr spacer(double width)
{
    return std::make_shared<Gap>(width, 0);
}
inline BlockPtr rule(QColor color)
{
    return std::make_shared<Rule>(color);
}
inline BlockPtr stack(std::vector<BlockPtr> blocks, Align align = Align::left)
{
    return std::make_shared<Stack>(std::move(blocks), align);
}
inline BlockPtr row(std::vector<Row::Cell> cells, Row::Options options = {})
{
    return std::make_shared<Row>(std::move(cells), options);
}

} // namespace pdf
