/*
 * Flows blocks into pages and then paints those pages into a PDF held in memory. The layout pass
 * fixes each block's page, top and visible height without a painter; the paint pass starts only
 * once it is complete, so headers and footers can be given the final page count. Pages refer to
 * their sequence by index, which is how painting finds the format, header and footer again. Both
 * passes must derive margins and widths alike, or blocks would be painted at heights other than
 * those reserved.
 */
#include "output/pdfs/pdf_document.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <deque>
#include <stdexcept>

namespace pdf {
namespace {

// Absorbs rounding in summed heights, so a block that exactly fills the page is not pushed to the
// next one.
constexpr double kEpsilon = 1e-6;

double builtHeight(const PageBuilder& builder, double width)
{
    if (!builder)
        return 0;
    // Only the numbers change from page to page, never the height.
    const BlockPtr block = builder(PageContext {1, 1});
    return block ? block->height(width) : 0;
}

} // namespace

QSizeF PageFormat::pageSize() const
{
    const QSizeF portrait = size.size(QPageSize::Point);
    // Landscape swaps the sides: A4 at 595 x 842 points becomes 842 x 595.
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

void Document::addPageSequence(PageSequence sequence)
{
    m_sequences.push_back(std::move(sequence));
}

std::vector<LaidOutPage> Document::layout() const
{
    std::vector<LaidOutPage> pages;
    for (size_t s = 0; s < m_sequences.size(); ++s) {
        const PageSequence& sequence = m_sequences[s];
        const QSizeF page = sequence.format.pageSize();
        const double margin = sequence.format.margin;
        const double width = page.width() - 2 * margin;
        const double top = margin + builtHeight(sequence.header, width);
        const double bottom = page.height() - margin - builtHeight(sequence.footer, width);
        const double room = bottom - top;

        // Every sequence opens its own page, so one with an empty body still yields a page with
        // its header and footer.
        pages.push_back({s, {}});
        double y = top;
        std::deque<BlockPtr> queue(sequence.body.begin(), sequence.body.end());
        while (!queue.empty()) {
            BlockPtr block = queue.front();
            queue.pop_front();
            if (!block)
                continue;
            const double h = block->height(width);
            if (y + h <= bottom + kEpsilon) {
                pages.back().blocks.push_back({block, y, h, false});
                y += h;
                continue;
            }
            // A block that does not fit is retried whole on a fresh page before any split is
            // tried. With 700 points of room, a 1500-point block that splits exactly gives 700,
            // 700 and 100 on three pages.
            if (!pages.back().blocks.empty()) {
                pages.push_back({s, {}});
                y = top;
                queue.push_front(block);
                continue;
            }
            // Taller than a whole page: split it, or draw what fits. Either way this page gets
            // content, so the flow always moves on.
            if (room > kEpsilon) {
                if (auto parts = block->split(width, room)) {
                    const double firstHeight = parts->first->height(width);
                    pages.back().blocks.push_back({parts->first, y, std::min(firstHeight, room), firstHeight > room});
                    y += firstHeight;
                    queue.push_front(parts->second);
                    continue;
                }
            }
            // Filling y up to the bottom sends the next block of any real height to a new page.
            pages.back().blocks.push_back({block, y, std::max(0.0, room), true});
            y = bottom;
        }
    }
    return pages;
}

QByteArray Document::toBytes(const QString& title) const
{
    const std::vector<LaidOutPage> pages = layout();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Layout works in points, so the device must use 72 units per inch for coordinates to match.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Tuvane 2.0"));
    writer.setTitle(title);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);

    const auto layoutOf = [](const PageFormat& format) {
        return QPageLayout(format.size, format.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    };
    if (pages.empty())
        throw std::runtime_error("A document needs at least one page sequence");
    // The first page takes its layout when painting begins; later pages need theirs set before
    // newPage().
    writer.setPageLayout(layoutOf(m_sequences[pages.front().sequence].format));

    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("Cannot start the PDF writer");
    const int pageCount = int(pages.size());
    for (int p = 0; p < pageCount; ++p) {
        const LaidOutPage& laidOut = pages[size_t(p)];
        const PageSequence& sequence = m_sequences[laidOut.sequence];
        if (p > 0) {
            writer.setPageLayout(layoutOf(sequence.format));
            writer.newPage();
        }
        const QSizeF page = sequence.format.pageSize();
        const double margin = sequence.format.margin;
        const double width = page.width() - 2 * margin;
        // Numbering runs through the whole document and does not restart with a sequence.
        const PageContext context {p + 1, pageCount};
        if (sequence.header) {
            if (const BlockPtr header = sequence.header(context))
                header->paint(painter, QRectF(margin, margin, width, header->height(width)));
        }
        for (const PlacedBlock& placed : laidOut.blocks) {
            // The box keeps the block's full height even when clipped, so its content is cut off
            // rather than squeezed.
            const QRectF box(margin, placed.top, width, placed.block->height(width));
            if (placed.clipped) {
                painter.save();
                painter.setClipRect(QRectF(margin, placed.top, width, placed.height));
                placed.block->paint(painter, box);
                painter.restore();
            } else {
                placed.block->paint(painter, box);
            }
        }
        if (sequence.footer) {
            if (const BlockPtr footer = sequence.footer(context)) {
                const double h = footer->height(width);
                footer->paint(painter, QRectF(margin, page.height() - margin - h, width, h));
            }
        }
    }
    // Ending the painter completes the PDF in the buffer, so bytes must not be returned earlier.
    if (!painter.end())
        throw std::runtime_error("Cannot finish the PDF");
    return bytes;
}

} // namespace pdf
