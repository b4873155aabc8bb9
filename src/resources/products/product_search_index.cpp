/*
 * Answers product searches from a name-sorted list kept in memory and rebuilt only on demand. A
 * change in a watched box merely sets a flag; the next filter or prepare call does the work in two
 * stages. prepareList gathers and sorts the products, then prepare adds the text and barcodes a
 * search compares with. An empty search stops after the first stage. m_dirty guards the first
 * stage and m_fieldsReady the second, and a fresh list clears the latter so that the fields follow
 * it.
 */
#include "resources/products/product_search_index.h"

#include "blocs/bloc.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "store/box.h"
#include "store/store.h"

#include <QHash>
#include <algorithm>

namespace {

// Each box read by prepareList or prepare has to be listed here, or a change in it would leave
// stale names in the results.
const char* const kBoxes[] {"productBox", "categoryBox", "brandBox", "productTagBox", "productTagJoinBox", "barcodeBox"};

Box* boxNamed(const char* name)
{
    return localStore().box(QString::fromLatin1(name));
}

QString lowered(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}

} // namespace

ProductSearchIndex::ProductSearchIndex(QObject* parent)
    : QObject(parent)
{
    for (const char* name : kBoxes)
        connect(boxNamed(name), &Box::changed, this, [this] { m_dirty = true; });
}

void ProductSearchIndex::prepareList()
{
    if (!m_dirty)
        return;
    m_entries.clear();
    for (auto& product : boxNamed("productBox")->valuesAs<Product>()) {
        if (!product->deletedAt.isValid() && product->type != 4)
            m_entries.push_back({std::move(product), {}, {}});
    }
    // By name, capitals first, as the first fill.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        // QString compares by character code, so "Zebra" comes before "apple"; a product without a
        // name sorts first, as an empty string.
        return a.product->name.value_or(QString()) < b.product->name.value_or(QString());
    });
    m_dirty = false;
    // The new entries have empty fields, so a later text search must fill them even when an empty
    // search built the list.
    m_fieldsReady = false;
}

void ProductSearchIndex::prepare()
{
    prepareList();
    if (m_fieldsReady)
        return;
    // One hash serves three kinds of record; the prefixes "c:", "t:" and "b:" keep equal guids of
    // different kinds apart.
    QHash<QString, QString> names;
    for (const char* boxName : {"categoryBox", "brandBox", "productTagBox"}) {
        boxNamed(boxName)->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (auto* category = dynamic_cast<const VCategory*>(record.get()))
                names.insert(QStringLiteral("c:") + category->guid.value_or(QString()), lowered(category->name));
            else if (auto* tag = dynamic_cast<const ProductTag*>(record.get()))
                names.insert(QStringLiteral("t:") + tag->guid.value_or(QString()), lowered(tag->name));
            else if (auto* brand = dynamic_cast<const Brand*>(record.get()))
                names.insert(QStringLiteral("b:") + brand->guid.value_or(QString()), lowered(brand->name));
        });
    }
    // Needs the tag names gathered above; a join whose tag is not stored adds an empty name, which
    // no search text can match.
    QHash<QString, QStringList> tagsOf;
    boxNamed("productTagJoinBox")->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (auto* join = dynamic_cast<const ProductTagJoin*>(record.get()))
            tagsOf[join->productGuid.value_or(QString())].append(names.value(QStringLiteral("t:") + join->tagGuid.value_or(QString())));
    });
    QHash<QString, QStringList> barcodesOf;
    boxNamed("barcodeBox")->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* barcode = dynamic_cast<const Barcode*>(record.get());
        if (barcode && barcode->barcode)
            barcodesOf[barcode->productGuid.value_or(QString())].append(barcode->barcode->toLower());
    });
    for (Entry& entry : m_entries) {
        const Product& product = *entry.product;
        const QString guid = product.guid.value_or(QString());
        QStringList fields {lowered(product.name), lowered(product.sku),
            names.value(QStringLiteral("c:") + product.categoryGuid.value_or(QString())),
            names.value(QStringLiteral("b:") + product.brandGuid.value_or(QString()))};
        fields += tagsOf.value(guid);
        entry.fields = fields.join(QLatin1Char('\n'));
        entry.barcodes = barcodesOf.value(guid);
    }
    m_fieldsReady = true;
}

std::vector<std::shared_ptr<Product>> ProductSearchIndex::filter(const QString& text)
{
    std::vector<std::shared_ptr<Product>> out;
    if (text.isEmpty()) {
        prepareList();
        out.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
            out.push_back(entry.product);
        return out;
    }
    prepare();
    const QString search = text.toLower();
    out.reserve(search.isEmpty() ? m_entries.size() : 64);
    for (const Entry& entry : m_entries) {
        // A field holds the text; the text never spans two fields, as it holds no line break.
        const bool inFields = search.contains(QLatin1Char('\n')) ? false : entry.fields.contains(search);
        // A barcode must equal the whole search text, as this is a list look-up: "123" finds the
        // barcode "123" but not "12345".
        if (inFields || search.isEmpty() || entry.barcodes.contains(search))
            out.push_back(entry.product);
    }
    return out;
}
