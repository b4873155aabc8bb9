/*
 * Implements the layout blocks that pages are built from: text, gaps, rules, stacks, rows, images,
 * barcodes and centred content. A block reports its natural width and its height at a given width,
 * is painted into a box, and may be split into a part that fits the room left and a rest.
 * Containers answer by putting the same questions to their children. Sizes are worked out afresh
 * on each call, so measuring, painting and splitting have to agree; text shares wrappedLines for
 * this and rows share cellFrames.
 */
#include "output/pdfs/pdf_blocks.h"

#include "output/pdfs/pdf_fonts.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <zint.h>

namespace pdf {
namespace {

// Slack for comparing lengths. Without it, a text exactly as wide as its box or a stack exactly as
// tall as its room could wrap or split through floating-point error alone.
constexpr double kEpsilon = 1e-6;

// In a box from 10 to 110, an item 40 wide starts at 40 when centred and at 70 when right-aligned.
// `stretch` takes the default and starts at the left edge.
double alignedX(Align align, const QRectF& box, double width)
{
    switch (align) {
    case Align::center:
        return box.left() + (box.width() - width) / 2;
    case Align::right:
        return box.right() - width;
    default:
        return box.left();
    }
}

} // namespace

// The default for blocks that cannot be cut: an empty result makes a Stack move the block whole to
// its second part and makes a Row refuse to split.
std::optional<std::pair<BlockPtr, BlockPtr>> Block::split(double, double) const
{
    return std::nullopt;
}

// Line breaks in the text are kept as lines before any wrapping. An empty text still gives one
// empty line and so takes up one line's height. A limit of 0, or a negative one, means no limit.
Text::Text(QString text, TextStyle style, Align align, int maxLines)
    : m_lines(text.split(QLatin1Char('\n')))
    , m_style(style)
    , m_align(align)
    , m_maxLines(std::max(0, maxLines))
{ }

// Takes the lines as they are, so an empty list has no height. split uses this form for lines that
// are already wrapped.
Text::Text(QStringList lines, TextStyle style, Align align)
    : m_lines(std::move(lines))
    , m_style(style)
    , m_align(align)
{ }

double Text::lineHeight() const
{
    return metrics(font(m_style)).height();
}

double Text::naturalWidth() const
{
    const QFontMetricsF fm = metrics(font(m_style));
    double widest = 0;
    for (const QString& line : m_lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    // Rounded up to a hundredth, so that a box of this width is not narrower than the text: 50.123
    // becomes 50.13.
    return std::ceil(widest * 100) / 100;
}

// Breaks greedily at blanks: with room for five equal-width characters, "aa bb cc" becomes "aa bb"
// and "cc". A line that fits is kept untouched, while one that is wrapped loses the blank at each
// break and its leading blanks.
QStringList Text::wrappedLines(double width) const
{
    const QFontMetricsF fm = metrics(font(m_style));
    QStringList out;
    for (const QString& line : m_lines) {
        if (fm.horizontalAdvance(line) <= width + kEpsilon) {
            out << line;
            continue;
        }
        QString current;
        for (const QString& word : line.split(QLatin1Char(' '))) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            // An empty `current` accepts any word, so a word wider than the box gets a line to
            // itself and runs over instead of being broken.
            if (current.isEmpty() || fm.horizontalAdvance(candidate) <= width + kEpsilon) {
                current = candidate;
                continue;
            }
            out << current;
            current = word;
        }
        // The loop stores a line only when the next word does not fit, so the last one is still
        // pending here.
        out << current;
    }
    // The limit counts lines after wrapping; those beyond it are dropped without a mark.
    if (m_maxLines > 0 && out.size() > m_maxLines)
        out = out.mid(0, m_maxLines);
    return out;
}

double Text::height(double width) const
{
    return lineHeight() * wrappedLines(width).size();
}

void Text::paint(QPainter& painter, const QRectF& box) const
{
    const QFont f = font(m_style);
    const QFontMetricsF fm = metrics(f);
    painter.setFont(f);
    painter.setPen(m_style.color);
    // Only a limited text is clipped. The save comes after font and pen are set, so the matching
    // restore at the end removes the clip but leaves those two on the painter.
    if (m_maxLines > 0) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    // drawText takes the baseline, not the top, so the first line starts one ascent down. The
    // steps of fm.height() match lineHeight(), which height() counts with.
    double baseline = box.top() + fm.ascent();
    for (const QString& line : wrappedLines(box.width())) {
        const double width = fm.horizontalAdvance(line);
        // A limited line too long for its box starts at the left edge and is cut at the right one.
        const bool cut = m_maxLines > 0 && width > box.width();
        const double x = m_align == Align::stretch || cut ? box.left() : alignedX(m_align, box, width);
        painter.drawText(QPointF(x, baseline), line);
        baseline += fm.height();
    }
    if (m_maxLines > 0)
        painter.restore();
}

std::optional<std::pair<BlockPtr, BlockPtr>> Text::split(double width, double room) const
{
    const QStringList lines = wrappedLines(width);
    const int fitting = int(std::floor((room + kEpsilon) / lineHeight()));
    if (fitting < 1 || fitting >= lines.size())
        return std::nullopt;
    auto first = std::shared_ptr<Text>(new Text(lines.mid(0, fitting), m_style, m_align));
    auto rest = std::shared_ptr<Text>(new Text(lines.mid(fitting), m_style, m_align));
    // The lines were limited before the cut, so neither part loses more of them; the limit is
    // carried over to keep the clipping in paint.
    first->m_maxLines = rest->m_maxLines = m_maxLines;
    return std::make_pair(first, rest);
}

Gap::Gap(double width, double height)
    : m_width(width)
    , m_height(height)
{ }

Rule::Rule(QColor color, double thickness, double bandHeight)
    : m_color(color)
    , m_thickness(thickness)
    , m_band(bandHeight)
{ }

void Rule::paint(QPainter& painter, const QRectF& box) const
{
    // Centres the line in its band: a thickness of 1 in a band of 5 starts 2 below the top.
    const double y = box.top() + (m_band - m_thickness) / 2;
    painter.fillRect(QRectF(box.left(), y, box.width(), m_thickness), m_color);
}

Stack::Stack(std::vector<Item> items)
    : m_items(std::move(items))
{ }

// Null blocks are dropped, so an optional part, such as an image that could not be read, can be
// passed straight in. The constructor above does not filter, and its items must all hold a block.
Stack::Stack(std::vector<BlockPtr> blocks, Align align)
{
    m_items.reserve(blocks.size());
    for (BlockPtr& block : blocks) {
        if (block)
            m_items.push_back({std::move(block), align});
    }
}

double Stack::naturalWidth() const
{
    double widest = 0;
    for (const Item& item : m_items)
        widest = std::max(widest, item.block->naturalWidth());
    return widest;
}

double Stack::height(double width) const
{
    double total = 0;
    for (const Item& item : m_items)
        total += item.block->height(width);
    return total;
}

void Stack::paint(QPainter& painter, const QRectF& box) const
{
    double y = box.top();
    for (const Item& item : m_items) {
        // Measured at the full width, as height() does, so that the positions add up to the height
        // reported. An aligned item is then painted in a box of its natural width, capped at the
        // stack's.
        const double h = item.block->height(box.width());
        if (item.align == Align::stretch) {
            item.block->paint(painter, QRectF(box.left(), y, box.width(), h));
        } else {
            const double w = std::min(item.block->naturalWidth(), box.width());
            item.block->paint(painter, QRectF(alignedX(item.align, box, w), y, w, h));
        }
        y += h;
    }
}

// Cuts at the first item that passes the room. With items of 30, 30 and 30 and room for 70, the
// third is asked to split in the 10 left; if it cannot, it goes whole to the second part. The
// result is empty when everything fits.
std::optional<std::pair<BlockPtr, BlockPtr>> Stack::split(double width, double room) const
{
    double used = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const double h = m_items[i].block->height(width);
        if (used + h <= room + kEpsilon) {
            used += h;
            continue;
        }
        std::vector<Item> first(m_items.begin(), m_items.begin() + long(i));
        std::vector<Item> rest;
        if (auto parts = m_items[i].block->split(width, room - used)) {
            first.push_back({parts->first, m_items[i].align});
            rest.push_back({parts->second, m_items[i].align});
        } else {
            rest.push_back(m_items[i]);
        }
        rest.insert(rest.end(), m_items.begin() + long(i) + 1, m_items.end());
        // Nothing but gaps before the cut is no first part at all.
        const bool firstHasContent = std::any_of(first.begin(), first.end(), [&](const Item& item) {
            // Items without height count as nothing too. A first part made of these alone would
            // take up room and print nothing.
            return !dynamic_cast<const Gap*>(item.block.get()) && item.block->height(width) > kEpsilon;
        });
        if (!firstHasContent)
            return std::nullopt;
        return std::make_pair(std::make_shared<Stack>(std::move(first)), std::make_shared<Stack>(std::move(rest)));
    }
    return std::nullopt;
}

// Cells without a block are dropped together with their width or weight, which lets the other
// methods use `block` unchecked.
Row::Row(std::vector<Cell> cells, Options options)
    : m_options(options)
{
    for (Cell& cell : cells) {
        if (cell.block)
            m_cells.push_back(std::move(cell));
    }
}

// A negative fixedWidth means none is set, so the content's own width counts; weighted cells are
// treated the same way here.
double Row::naturalWidth() const
{
    double total = m_options.insets.left + m_options.insets.right;
    for (const Cell& cell : m_cells)
        total += cell.fixedWidth >= 0 ? cell.fixedWidth : cell.block->naturalWidth();
    return total;
}

// Gives each cell's left offset from the row's edge and its width. Fixed cells keep their width,
// natural ones shrink if they must, weighted ones divide the remainder, and a spread row without
// weights puts it between the cells. height, paint and split all use these frames, so text wraps
// alike in all three.
std::vector<std::pair<double, double>> Row::cellFrames(double width) const
{
    const double inner = std::max(0.0, width - m_options.insets.left - m_options.insets.right);
    double fixedTaken = 0;
    double naturalTaken = 0;
    double weights = 0;
    std::vector<double> widths(m_cells.size(), 0);
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const Cell& cell = m_cells[i];
        // Weight comes first: a cell with both a weight and a fixed width is treated as weighted.
        if (cell.weight > 0) {
            weights += cell.weight;
        } else if (cell.fixedWidth >= 0) {
            widths[i] = cell.fixedWidth;
            fixedTaken += widths[i];
        } else {
            widths[i] = cell.block->naturalWidth();
            naturalTaken += widths[i];
        }
    }
    // Cells that would run past the edge share what is left in proportion, and their text wraps.
    if (fixedTaken + naturalTaken > inner && naturalTaken > 0) {
        // With 100 inside, 40 fixed and naturals of 60 and 30, the scale is 60 / 90 and they
        // become 40 and 20; weighted cells then get nothing. Fixed cells are not scaled, so fixed
        // widths above the inner width still run past the edge.
        const double scale = std::max(0.0, inner - fixedTaken) / naturalTaken;
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i].weight <= 0 && m_cells[i].fixedWidth < 0)
                widths[i] *= scale;
        }
        naturalTaken = std::max(0.0, inner - fixedTaken);
    }
    const double taken = fixedTaken + naturalTaken;
    const double free = std::max(0.0, inner - taken);
    // Weights of 1 and 3 with 80 free give widths of 20 and 60. The divisor includes the cell's
    // own weight and so is above 0 here.
    for (size_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i].weight > 0)
            widths[i] = free * m_cells[i].weight / weights;
    }
    double between = 0;
    if (m_options.spread && weights == 0 && m_cells.size() > 1)
        between = free / double(m_cells.size() - 1);
    std::vector<std::pair<double, double>> frames;
    double x = m_options.insets.left;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        frames.emplace_back(x, widths[i]);
        x += widths[i] + between;
    }
    // A spread row with one cell still puts it at the left edge.
    return frames;
}

double Row::height(double width) const
{
    const auto frames = cellFrames(width);
    double tallest = 0;
    for (size_t i = 0; i < m_cells.size(); ++i)
        tallest = std::max(tallest, m_cells[i].block->height(frames[i].second));
    return tallest + m_options.insets.top + m_options.insets.bottom;
}

void Row::paint(QPainter& painter, const QRectF& box) const
{
    // Painted first and over the whole box, insets included, so the cells lie on top of it.
    if (m_options.fill)
        painter.fillRect(box, *m_options.fill);
    const auto frames = cellFrames(box.width());
    const double contentTop = box.top() + m_options.insets.top;
    const double contentHeight = box.height() - m_options.insets.top - m_options.insets.bottom;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const double w = frames[i].second;
        // In a content height of 50, a cell 20 high is moved down by 15 when centred and by 30 at
        // the bottom.
        const double h = m_cells[i].block->height(w);
        double y = contentTop;
        if (m_options.valign == VAlign::center)
            y += (contentHeight - h) / 2;
        else if (m_options.valign == VAlign::bottom)
            y += contentHeight - h;
        m_cells[i].block->paint(painter, QRectF(box.left() + frames[i].first, y, w, h));
    }
}

// Cuts the cells that are too tall at the same height. A cell that fits stays whole in the first
// half and leaves an empty one of its width in the second, which keeps the columns in place. If
// one cell that is too tall cannot be split, the row is not split at all.
std::optional<std::pair<BlockPtr, BlockPtr>> Row::split(double width, double room) const
{
    // Both halves inherit the top and bottom insets, so these come off the room before the cells
    // are measured against it.
    const double cellRoom = room - m_options.insets.top - m_options.insets.bottom;
    if (cellRoom <= kEpsilon)
        return std::nullopt;
    const auto frames = cellFrames(width);
    std::vector<Cell> first = m_cells;
    std::vector<Cell> rest = m_cells;
    bool anySplit = false;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const double w = frames[i].second;
        // The halves keep the widths the cells had in the whole row.
        first[i] = fixed(m_cells[i].block, w);
        rest[i] = fixed(std::make_shared<Gap>(0, 0), w);
        if (m_cells[i].block->height(w) <= cellRoom + kEpsilon)
            continue;
        auto parts = m_cells[i].block->split(w, cellRoom);
        if (!parts)
            return std::nullopt;
        first[i].block = parts->first;
        rest[i].block = parts->second;
        anySplit = true;
    }
    if (!anySplit)
        return std::nullopt;
    Options options = m_options;
    // The gaps become cells of their own below, so the halves must not spread them again.
    options.spread = false;
    options.insets.left = frames.empty() ? 0 : frames.front().first;
    // Fixed cells with the original gaps between them: gaps become spacer cells.
    auto withGaps = [&](std::vector<Cell> cells) {
        std::vector<Cell> out;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                // Frames at 0 with width 30 and at 50 with width 20 leave 50 - 0 - 30 = 20 between
                // them.
                const double between = frames[i].first - frames[i - 1].first - frames[i - 1].second;
                if (between > kEpsilon)
                    out.push_back(fixed(std::make_shared<Gap>(between, 0), between));
            }
            out.push_back(std::move(cells[i]));
        }
        return out;
    };
    return std::make_pair(std::make_shared<Row>(withGaps(std::move(first)), options),
        std::make_shared<Row>(withGaps(std::move(rest)), options));
}

Image::Image(QImage image, QSizeF size)
    : m_image(std::move(image))
    , m_size(size)
{ }

// Null when the bytes cannot be decoded as an image.
std::shared_ptr<const Image> Image::fromBytes(const QByteArray& bytes, double maxWidth, double maxHeight)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return nullptr;
    // The smaller ratio keeps the proportions within both limits: 400 × 100 in 200 × 80 takes
    // min(0.5, 0.8) and becomes 200 × 50. Images below the limits are enlarged by the same rule.
    const double scale = std::min(maxWidth / image.width(), maxHeight / image.height());
    // The size is read before the image moves into the block: the order in which a call's
    // arguments are made is the compiler's to choose.
    const QSizeF size(image.width() * scale, image.height() * scale);
    return std::shared_ptr<const Image>(new Image(std::move(image), size));
}

void Image::paint(QPainter& painter, const QRectF& box) const
{
    painter.drawImage(QRectF(box.topLeft(), m_size), m_image);
}

namespace {

// Symbols made by ZBarcode_Create are released by ZBarcode_Delete; as a deleter it also covers the
// early returns in code128Bars.
struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

// The dark runs of a Code 128 symbol as bars, in fractions of the symbol's width.
std::vector<QRectF> code128Bars(const QString& text)
{
    if (text.isEmpty())
        return {};
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        return {};
    symbol->symbology = BARCODE_CODE128;
    // In this mode zint reads its input as UTF-8, hence the conversion below.
    symbol->input_mode = UNICODE_MODE;
    const QByteArray bytes = text.toUtf8();
    const int status
        = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    // Codes below ZINT_ERROR are success or warnings, which still leave a usable symbol.
    if (status >= ZINT_ERROR || symbol->rows < 1 || symbol->width < 1)
        return {};
    const int width = symbol->width;
    // The modules are packed eight to a byte, lowest bit first: column 10 is bit 2 of byte 1. One
    // row is enough for a linear code.
    const auto dark = [&](int column) { return ((symbol->encoded_data[0][column >> 3] >> (column & 7)) & 1) != 0; };
    std::vector<QRectF> bars;
    int column = 0;
    while (column < width) {
        if (!dark(column)) {
            ++column;
            continue;
        }
        int end = column;
        while (end < width && dark(end))
            ++end;
        // In a symbol 100 wide, dark columns 20 to 22 end at 23 and give a bar at 0.2 with a width
        // of 0.03.
        bars.emplace_back(double(column) / width, 0, double(end - column) / width, 1);
        column = end;
    }
    return bars;
}

} // namespace

Barcode::Barcode(const QString& text, double width, double height)
    : m_text(text)
    , m_bars(code128Bars(text))
    , m_width(width)
    , m_height(height)
{ }

// Brings a ready symbol into the same fractions that code128Bars returns, so paint treats both
// alike. In a symbol 200 wide with bars reaching down to 50, a bar at 20 that is 4 wide and 50
// high becomes 0.1, 0.02 and 1.
Barcode::Barcode(const BarcodeSymbols::Symbol& symbol, double width, double height)
    : m_text(symbol.text)
    , m_width(width)
    , m_height(height)
{
    double barsHeight = 0;
    for (const QRectF& bar : symbol.bars)
        barsHeight = std::max(barsHeight, bar.bottom());
    // Avoids dividing by 0 and also catches a symbol without bars. m_bars then stays empty and
    // paint draws nothing, not even the text.
    if (symbol.size.width() <= 0 || barsHeight <= 0)
        return;
    for (const QRectF& bar : symbol.bars)
        m_bars.emplace_back(bar.x() / symbol.size.width(), bar.y() / barsHeight, bar.width() / symbol.size.width(),
            bar.height() / barsHeight);
}

void Barcode::paint(QPainter& painter, const QRectF& box) const
{
    if (m_bars.empty())
        return;
    // The text takes a fifth of the box; the bars the rest.
    TextStyle style {m_height / 5, false, true, Qt::black};
    QFont f = font(style);
    QFontMetricsF fm = metrics(f);
    // Taken from the first font, before the text may be set smaller, so a long text does not
    // change the height of the bars.
    const double barsHeight = m_height - fm.height();
    for (const QRectF& bar : m_bars)
        painter.fillRect(QRectF(box.left() + bar.x() * m_width, box.top() + bar.y() * barsHeight, bar.width() * m_width,
                             bar.height() * barsHeight),
            Qt::black);
    // A text wider than the bars (a long code on a small label) is set smaller, so that it stays
    // whole on the page instead of running past its edges.
    double textWidth = fm.horizontalAdvance(m_text);
    if (textWidth > m_width && textWidth > 0) {
        // A text 120 wide over bars 90 wide gets 0.75 of its size. It is measured again afterwards
        // because the centring below needs its actual width.
        style.size *= m_width / textWidth;
        f = font(style);
        fm = metrics(f);
        textWidth = fm.horizontalAdvance(m_text);
    }
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(box.left() + (m_width - textWidth) / 2, box.top() + barsHeight + fm.ascent()), m_text);
}

Centered::Centered(BlockPtr child, double height)
    : m_child(std::move(child))
    , m_height(height)
{ }

void Centered::paint(QPainter& painter, const QRectF& box) const
{
    // The child gets its natural width, capped at the box, and its height is measured at that
    // width. One taller than the box gets a negative offset and sticks out equally above and
    // below.
    const double width = std::min(m_child->naturalWidth(), box.width());
    const double height = m_child->height(width);
    m_child->paint(painter,
        QRectF(box.left() + (box.width() - width) / 2, box.top() + (box.height() - height) / 2, width, height));
}

} // namespace pdf
