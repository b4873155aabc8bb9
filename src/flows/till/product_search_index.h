#pragma once

// The product search of the till's browser, the pickers and the product list, from memory: per
// product its lower-cased name and SKU, its category and brand, and through the tag joins its
// tags, with a table of barcodes. It answers as the shared product filter does (undeleted
// products but variants, by name, capitals first; a barcode only when typed whole).
//
// The index is built once, on first use, and from then on follows every record the catalogue's
// boxes store or remove: a rename, a new barcode, a renamed tag or a deleted product is answered
// right after the write, without building the whole index again. Only a write of a large part of a
// box (a full download, a cleared box) builds it again, on the next event-loop turn.

#include "models/product.h"
#include "store/box_key.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <set>
#include <vector>

class Box;
class ProductBloc;

class ProductSearchIndex : public QObject
{
    Q_OBJECT

public:
    // Reads the catalogue boxes of the local store.
    explicit ProductSearchIndex(QObject* parent = nullptr);
    ~ProductSearchIndex() override;

    // The index of the current services: one per product service, created on first use.
    static ProductSearchIndex& of(ProductBloc& products);
    static ProductSearchIndex& current();

    // Builds now when the index has not been built since it was made or since a large write.
    void ensureBuilt();
    // Builds the index on a worker thread, when it is not built, from the records' fields copied
    // on the event loop a slice per turn, which goes on meanwhile; writes made meanwhile are
    // applied once it is in.
    // A use of the index meanwhile builds it at once, as ever, and this build is let go.
    QCoro::Task<void> buildBehind();
    bool isBuilt() const { return !m_dirty; }
    int size() const;
    // How many times the whole index was built (tests check that a write is applied in place).
    int wholeBuilds() const { return m_wholeBuilds; }

    // The sellable products of a category (live, undeleted, not variants), in name order.
    std::vector<std::shared_ptr<Product>> sellableInCategory(const QString& categoryGuid);
    // The products that match, in name order.
    std::vector<std::shared_ptr<Product>> matching(const QString& text);
    QStringList matchingGuids(const QString& text);
    // The products that match, in name order, each handed to `visit` until it returns false.
    void forEachMatching(const QString& text, const std::function<bool(const std::shared_ptr<Product>&)>& visit);

    // The first `count` products that match no term (all of them), in name order, and how many
    // there are in all: from the index when it is built, else read from the product box without
    // building it, so that a list's first page never waits for the index.
    struct FirstProducts
    {
        std::vector<std::shared_ptr<Product>> products;
        int total = 0;
    };
    FirstProducts firstProducts(int count);

    // The products that may be favourites (a position other than 0 stored, or a value that does not
    // say), in box order; the caller keeps the sellable ones with a position. Read through a set of
    // their keys, made once from the stored positions and from then on following every write, so
    // that a large catalogue's few favourites are found without walking it.
    std::vector<std::shared_ptr<Product>> favouriteCandidates();
    // Makes that set a slice of the product box per event-loop turn, once the box has opened; a use
    // before it is made makes it at once.
    QCoro::Task<void> findFavouritesBehind();
    bool knowsFavourites() const { return m_favouritesKnown; }

private:
    struct Data;
    struct Sources;
    class SourceCopy;
    struct WrittenMeanwhile;

    void watch(const char* boxName, void (ProductSearchIndex::*apply)(Box&, const QList<BoxKey>&));
    void markDirty();
    void build();
    static std::unique_ptr<Sources> copySources();
    static std::unique_ptr<Data> fileAll(Sources& sources);
    static void fileProducts(const Sources& sources, Data& data);
    void install(std::unique_ptr<Data> data);
    std::vector<int> matchingSlots(const QString& text);
    void applyProducts(Box& box, const QList<BoxKey>& keys);
    void applyCategories(Box& box, const QList<BoxKey>& keys);
    void applyBrands(Box& box, const QList<BoxKey>& keys);
    void applyTags(Box& box, const QList<BoxKey>& keys);
    void applyTagJoins(Box& box, const QList<BoxKey>& keys);
    void applyBarcodes(Box& box, const QList<BoxKey>& keys);
    // A write of this many keys is applied in place; more build the whole index again.
    bool appliesInPlace(const Box& box, const QList<BoxKey>& keys);

    std::unique_ptr<Data> m_data;
    QTimer m_rebuild;
    bool m_dirty = true;
    int m_wholeBuilds = 0;
    int m_builds = 0; // every build started, so that one behind the screens knows it was overtaken
    bool m_behind = false;
    bool m_behindSpoilt = false; // a write too large to apply once the build behind is in
    qsizetype m_behindKeys = 0;
    std::vector<WrittenMeanwhile> m_writtenMeanwhile;
    void followFavourites(Box& box, const QList<BoxKey>& keys);
    std::set<BoxKey> m_favouriteKeys;
    bool m_favouritesKnown = false;
    bool m_findingFavourites = false;
    int m_favouriteFinds = 0; // every making of the set started, so that one behind knows it was overtaken
};
