#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Product;

// The product list's search: every listable product (not a variant, not deleted) with its name,
// SKU, category, brand and tag names lower-cased and its barcodes, sorted by name once. Any write
// to those boxes marks it for one rebuild at the next search. Matches as filterProducts does.
class ProductSearchIndex : public QObject
{
    Q_OBJECT

public:
    explicit ProductSearchIndex(QObject* parent = nullptr);

    // Builds it now when it is out of date (the screen calls it while the debounce runs).
    void prepare();
    std::vector<std::shared_ptr<Product>> filter(const QString& text);

private:
    // The listable products by name only: all an empty search needs.
    void prepareList();

    struct Entry
    {
        std::shared_ptr<Product> product;
        QString fields; // name, SKU, category, brand and tag names, lower-cased, one per line
        QStringList barcodes;
    };
    std::vector<Entry> m_entries;
    bool m_dirty = true;
    bool m_fieldsReady = false;
};
