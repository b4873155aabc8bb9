#pragma once

#include "output/pdfs/pdf_blocks.h"

#include <QByteArray>
#include <QPageLayout>
#include <functional>
#include <vector>

namespace pdf {

// What a page's header or footer knows of its page: its place in the whole file.
struct PageContext
{
    int pageNumber = 1; // from 1, over the whole file
    int pageCount = 1; // pages of the whole file, every sequence included
};
using PageBuilder = std::function<BlockPtr(const PageContext&)>;

struct PageFormat
{
    QPageSize size {QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    double margin = 56.69; // 2 cm on every side
    static PageFormat a4Landscape() { return {}; }
    QSizeF pageSize() const; // in points, oriented
};

// Blocks that flow over as many pages as they need, each page with its header at the top and its
// footer on the bottom margin. A block that does not fit in the rest of a page goes whole to the
// next one (rows never split); only a block taller than a whole page's room is split, at the
// boundaries its parts allow (between children, between text lines), and one that cannot be split
// is drawn clipped on a page of its own. Every sequence starts on a new page.
struct PageSequence
{
    PageFormat format {};
    std::vector<BlockPtr> body;
    PageBuilder header {};
    PageBuilder footer {};
};

// One block placed on a page.
struct PlacedBlock
{
    BlockPtr block;
    double top = 0; // in the page, points
    double height = 0;
    bool clipped = false;
};
struct LaidOutPage
{
    size_t sequence = 0;
    std::vector<PlacedBlock> blocks;
};

// A document under construction: page sequences, laid out and painted when serialised.
class Document
{
public:
    void addPageSequence(PageSequence sequence);
    const std::vector<PageSequence>& sequences() const { return m_sequences; }

    // Page breaks only; no painting.
    std::vector<LaidOutPage> layout() const;
    // The whole PDF. Pure computation: safe to run off the GUI thread.
    QByteArray toBytes(const QString& title = {}) const;

private:
    std::vector<PageSequence> m_sequences;
};

} // namespace pdf
