#pragma once

// The product search of the till's browser and pickers, from memory: per product one lower-cased
// text of its name, SKU, category, brand and tag names, and a table of its barcodes. It answers as
// the shared product filter does (undeleted products but variants, by name, capitals first; a
// barcode only when typed whole) and renews itself on the next event-loop turn after any change
// to the catalogue's boxes, so a search that follows a write finds the index ready.

#include "models/product.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

class Box;
class ProductBloc;

class ProductSearchIndex : public QObject
{
    Q_OBJECT

public:
    // Reads the catalogue boxes of the local store.
    explicit ProductSearchIndex(QObject* parent = nullptr);

    // The index of the current services: one per product service, created on first use.
    static ProductSearchIndex& of(ProductBloc& products);
    static ProductSearchIndex& current();

    // Builds now when anything changed since the last build.
    void ensureBuilt();
    bool isBuilt() const { return !m_dirty; }
    int size() const { return int(m_entries.size()); }

    // The sellable products of a category (live, undeleted, not variants), in name order.
    std::vector<std::shared_ptr<Product>> sellableInCategory(const QString& categoryGuid);
    // The products that match, in name order.
    std::vector<std::shared_ptr<Product>> matching(const QString& text);
    QStringList matchingGuids(const QString& text);

private:
    struct Entry
    {
        std::shared_ptr<Product> product;
        QString text; // fields joined by a separator no one types
    };

    void watch(Box* box);
    void markDirty();
    void build();
    std::vector<int> matchingRows(const QString& text);

    std::vector<Entry> m_entries;
    QHash<QString, std::vector<int>> m_barcodes;
    QHash<QString, std::vector<int>> m_sellableByCategory;
    QTimer m_rebuild;
    bool m_dirty = true;
};
