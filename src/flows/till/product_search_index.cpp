#include "flows/till/product_search_index.h"

#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "flows/till/product_browser.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/parallel_slices.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_value.h"
#include "store/turn_share.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <thread>
#include <utility>

namespace {

// Joins a product's own fields; no one types it, so no term matches across two fields.
const QChar kIndexSeparator(0x1f);
// Products are lower-cased and filed in slices of this many per thread.
constexpr std::size_t kSliceSize = 20000;
// A write of more keys than this (or of a quarter of the box) builds the whole index again.
constexpr int kMostKeysInPlace = 5000;
// A build behind the screens copies the records' fields this many at a time, for at most this long
// per event-loop turn.
constexpr qsizetype kRecordsCopiedPerCall = 2000;
constexpr qint64 kCopyTurnMs = 6;

struct IndexKey
{
    BoxKey key;
    bool operator==(const IndexKey&) const = default;
};

size_t qHash(const IndexKey& k, size_t seed = 0) noexcept
{
    return k.key.isInt() ? ::qHash(k.key.toInt(), seed) : ::qHash(k.key.toText(), seed);
}

const QString& textOf(const std::optional<QString>& text)
{
    static const QString empty;
    return text ? *text : empty;
}

// Appends the text lower-cased as QString::toLower() does, without a copy for plain ASCII.
void appendLowered(QString& out, const QString& text)
{
    const qsizetype at = out.size();
    const qsizetype size = text.size();
    out.resize(at + size);
    const auto* from = reinterpret_cast<const char16_t*>(text.utf16());
    char16_t* to = reinterpret_cast<char16_t*>(out.data()) + at;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = from[i];
        if (c >= 0x80) {
            out.resize(at);
            out += text.toLower();
            return;
        }
        to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
}

void appendLowered(QString& out, const std::optional<QString>& text)
{
    if (text)
        appendLowered(out, *text);
}

bool isIndexed(const Product& product)
{
    return !product.deletedAt.isValid() && product.type != 4;
}

// The lower-cased names of a small box (categories, brands, tags) by a number per guid, so that
// a product refers to its category's one text and a rename is one write.
struct NameTable
{
    QHash<QString, int> idOfGuid;
    std::vector<QString> names;
    QHash<IndexKey, int> idOfKey;

    int find(const QString& guid) const { return idOfGuid.value(guid, -1); }
    int intern(const QString& guid)
    {
        const auto it = idOfGuid.constFind(guid);
        if (it != idOfGuid.cend())
            return *it;
        const int id = int(names.size());
        idOfGuid.insert(guid, id);
        names.emplace_back();
        return id;
    }
    void remove(const BoxKey& key)
    {
        const auto it = idOfKey.find(IndexKey {key});
        if (it == idOfKey.end())
            return;
        names[std::size_t(*it)].clear();
        idOfKey.erase(it);
    }
    template<class T> void write(const BoxKey& key, const T& record)
    {
        remove(key);
        const int id = intern(textOf(record.guid));
        names[std::size_t(id)] = textOf(record.name).toLower();
        idOfKey.insert(IndexKey {key}, id);
    }
    template<class T> void read(Box* box)
    {
        if (!box)
            return;
        box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (auto* typed = dynamic_cast<const T*>(record.get()))
                write(key, *typed);
        });
    }
    template<class T> void apply(Box& box, const QList<BoxKey>& keys)
    {
        for (const BoxKey& key : keys) {
            if (auto record = box.getAs<T>(key))
                write(key, *record);
            else
                remove(key);
        }
    }
    std::vector<char> matching(const QString& term) const
    {
        std::vector<char> hits(names.size(), 0);
        for (std::size_t id = 0; id < names.size(); ++id)
            hits[id] = names[id].contains(term) ? 1 : 0;
        return hits;
    }
};

template<class T> void removeOne(T& list, const typename T::value_type& value)
{
    const auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end())
        list.erase(it);
}

// What the index took from each record of a box, by the record's key: the records read by a
// whole build in key order, found by halving, and those written since in a hash.
template<class T> class ByKey
{
public:
    // Only while building, in ascending key order.
    void append(const BoxKey& key, T value) { m_built.emplace_back(key, std::move(value)); }
    void reserve(std::size_t size) { m_built.reserve(size); }

    const T* find(const BoxKey& key) const
    {
        const auto it = builtAt(key);
        if (it != m_built.end() && it->first == key)
            return it->second ? &*it->second : nullptr;
        const auto later = m_later.constFind(IndexKey {key});
        return later != m_later.cend() ? &*later : nullptr;
    }
    void put(const BoxKey& key, T value)
    {
        const auto it = builtAt(key);
        if (it != m_built.end() && it->first == key)
            it->second = std::move(value);
        else
            m_later.insert(IndexKey {key}, std::move(value));
    }
    void erase(const BoxKey& key)
    {
        const auto it = builtAt(key);
        if (it != m_built.end() && it->first == key)
            it->second.reset();
        else
            m_later.remove(IndexKey {key});
    }

private:
    using Built = std::vector<std::pair<BoxKey, std::optional<T>>>;
    typename Built::const_iterator builtAt(const BoxKey& key) const
    {
        return std::lower_bound(
            m_built.begin(), m_built.end(), key, [](const auto& entry, const BoxKey& k) { return entry.first < k; });
    }
    typename Built::iterator builtAt(const BoxKey& key)
    {
        return std::lower_bound(
            m_built.begin(), m_built.end(), key, [](const auto& entry, const BoxKey& k) { return entry.first < k; });
    }

    Built m_built;
    QHash<IndexKey, T> m_later;
};

} // namespace

struct ProductSearchIndex::Data
{
    struct Entry
    {
        std::shared_ptr<Product> product; // null for a free slot
        BoxKey key;
        QString name; // as filed in the order
        QString guid;
        QStringView own; // lower-cased name and SKU, in a build's shared text or in ownText
        QString ownText;
        int category = -1;
        int brand = -1;
        bool sellable = false;
    };
    struct JoinRef
    {
        QString productGuid;
        int tag = -1;
    };
    struct BarcodeRef
    {
        QString text;
        QString productGuid;
    };

    std::vector<Entry> entries;
    std::vector<int> freeSlots;
    std::vector<int> order; // entries by name, then box key
    std::vector<QString> sharedTexts; // the lower-cased texts of a whole build, one per slice
    ByKey<int> slotOfKey;
    QHash<QString, QVarLengthArray<int, 1>> slotsOfGuid;
    NameTable categories;
    NameTable brands;
    NameTable tags;
    std::vector<std::vector<QString>> productsOfTag; // product guids by tag id
    ByKey<JoinRef> joinOfKey;
    QHash<QString, QVarLengthArray<QString, 1>> productsOfBarcode; // by the lower-cased barcode
    ByKey<BarcodeRef> barcodeOfKey;
    bool categoryListsMade = false;
    QHash<int, std::vector<int>> sellableByCategory;

    bool less(int a, int b) const
    {
        const Entry& x = entries[std::size_t(a)];
        const Entry& y = entries[std::size_t(b)];
        const int byName = x.name.compare(y.name);
        return byName != 0 ? byName < 0 : x.key < y.key;
    }
    void fill(Entry& entry, const BoxKey& key, std::shared_ptr<Product> product)
    {
        entry.key = key;
        entry.name = textOf(product->name);
        entry.guid = textOf(product->guid);
        entry.ownText.clear();
        entry.ownText.reserve(textOf(product->name).size() + textOf(product->sku).size() + 1);
        appendLowered(entry.ownText, product->name);
        entry.ownText += kIndexSeparator;
        appendLowered(entry.ownText, product->sku);
        entry.own = entry.ownText;
        entry.category = categories.intern(textOf(product->categoryGuid));
        entry.brand = brands.intern(textOf(product->brandGuid));
        entry.sellable = product->live == QStringLiteral("1");
        entry.product = std::move(product);
    }
    JoinRef fileJoin(const ProductTagJoin& join) { return fileJoin(textOf(join.tagGuid), textOf(join.productGuid)); }
    JoinRef fileJoin(const QString& tagGuid, const QString& productGuid)
    {
        const int tag = tags.intern(tagGuid);
        if (productsOfTag.size() <= std::size_t(tag))
            productsOfTag.resize(std::size_t(tag) + 1);
        productsOfTag[std::size_t(tag)].push_back(productGuid);
        return {productGuid, tag};
    }
    BarcodeRef fileBarcode(const Barcode& barcode)
    {
        return fileBarcode(*barcode.barcode, textOf(barcode.productGuid));
    }
    BarcodeRef fileBarcode(const QString& barcode, const QString& productGuid)
    {
        BarcodeRef ref {barcode.toLower(), productGuid};
        productsOfBarcode[ref.text].append(ref.productGuid);
        return ref;
    }
    void flagGuid(const QString& guid, std::vector<char>& flags) const
    {
        const auto found = slotsOfGuid.constFind(guid);
        if (found == slotsOfGuid.cend())
            return;
        for (int slot : *found)
            flags[std::size_t(slot)] = 1;
    }
};

// What a whole build reads of the records, copied on the event loop: the filing reads only these
// (the records are shared, never read), so it may run on any thread while the records change.
struct ProductSearchIndex::Sources
{
    struct ProductCopy
    {
        BoxKey key;
        std::shared_ptr<Product> product;
        QString name;
        QString sku;
        QString guid;
        QString categoryGuid;
        QString brandGuid;
        bool sellable = false;
    };
    struct JoinCopy
    {
        BoxKey key;
        QString tagGuid;
        QString productGuid;
    };
    struct BarcodeCopy
    {
        BoxKey key;
        QString barcode;
        QString productGuid;
    };

    std::unique_ptr<Data> data = std::make_unique<Data>(); // its category, brand and tag names read
    std::vector<ProductCopy> products; // the indexed ones, in key order
    std::vector<JoinCopy> joins;
    std::vector<BarcodeCopy> barcodes;
};

// A write to a catalogue box made while the index was being built behind the screens.
struct ProductSearchIndex::WrittenMeanwhile
{
    Box* box = nullptr;
    void (ProductSearchIndex::*apply)(Box&, const QList<BoxKey>&) = nullptr;
    QList<BoxKey> keys;
};

ProductSearchIndex::ProductSearchIndex(QObject* parent)
    : QObject(parent)
    , m_data(std::make_unique<Data>())
{
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &ProductSearchIndex::ensureBuilt);
    watch("productBox", &ProductSearchIndex::applyProducts);
    watch("categoryBox", &ProductSearchIndex::applyCategories);
    watch("brandBox", &ProductSearchIndex::applyBrands);
    watch("productTagBox", &ProductSearchIndex::applyTags);
    watch("productTagJoinBox", &ProductSearchIndex::applyTagJoins);
    watch("barcodeBox", &ProductSearchIndex::applyBarcodes);
    if (Box* products = localStore().box(QStringLiteral("productBox")))
        connect(products, &Box::keysWritten, this,
            [this, products](const QList<BoxKey>& keys) { followFavourites(*products, keys); });
}

ProductSearchIndex::~ProductSearchIndex() = default;

ProductSearchIndex& ProductSearchIndex::of(ProductBloc& products)
{
    if (auto* index = products.findChild<ProductSearchIndex*>(QString(), Qt::FindDirectChildrenOnly))
        return *index;
    return *new ProductSearchIndex(&products);
}

ProductSearchIndex& ProductSearchIndex::current()
{
    return of(service<ProductBloc>());
}

void ProductSearchIndex::watch(const char* boxName, void (ProductSearchIndex::*apply)(Box&, const QList<BoxKey>&))
{
    Box* box = localStore().box(QString::fromLatin1(boxName));
    if (!box)
        return;
    connect(box, &Box::keysWritten, this, [this, box, apply](const QList<BoxKey>& keys) {
        // Before the first build there is nothing to keep up to date: the build reads it all. A
        // build behind the screens has read the box already: the write is applied once it is in.
        if (m_dirty) {
            if (m_behind && !m_behindSpoilt) {
                m_behindKeys += keys.size();
                if (m_behindKeys > kMostKeysInPlace)
                    m_behindSpoilt = true;
                else
                    m_writtenMeanwhile.push_back({box, apply, keys});
            }
            return;
        }
        if (!appliesInPlace(*box, keys))
            return markDirty();
        (this->*apply)(*box, keys);
    });
}

bool ProductSearchIndex::appliesInPlace(const Box& box, const QList<BoxKey>& keys)
{
    return keys.size() <= kMostKeysInPlace && keys.size() <= std::max(64, box.length() / 4);
}

void ProductSearchIndex::markDirty()
{
    m_dirty = true;
    m_rebuild.start();
}

void ProductSearchIndex::ensureBuilt()
{
    m_rebuild.stop();
    if (m_dirty)
        build();
}

int ProductSearchIndex::size() const
{
    return int(m_data->order.size());
}

// Copies the sources a slice of records at a time: the whole build copies them in one go, the
// build behind the screens a few milliseconds per event-loop turn. The records are copied whole,
// between writes, so no copy sees half of one; a write made after its record was copied is
// applied once the index is in (the watch keeps it).
class ProductSearchIndex::SourceCopy
{
public:
    SourceCopy()
        : m_sources(std::make_unique<Sources>())
    {
        Store& store = localStore();
        m_products = store.box(QStringLiteral("productBox"));
        m_joins = store.box(QStringLiteral("productTagJoinBox"));
        m_barcodes = store.box(QStringLiteral("barcodeBox"));
        if (!m_products) {
            m_phase = Phase::done;
            return;
        }
        Data& d = *m_sources->data;
        d.categories.read<VCategory>(store.box(QStringLiteral("categoryBox")));
        d.brands.read<Brand>(store.box(QStringLiteral("brandBox")));
        d.tags.read<ProductTag>(store.box(QStringLiteral("productTagBox")));
        m_sources->products.reserve(std::size_t(m_products->length()));
    }

    bool isDone() const { return m_phase == Phase::done; }
    // A box closed during a copy spread over turns: what was copied is no use.
    bool isLost() const { return m_lost; }
    std::unique_ptr<Sources> take() { return std::move(m_sources); }

    // Copies up to `count` records of the box being copied; true once everything is copied.
    bool step(qsizetype count)
    {
        switch (m_phase) {
        case Phase::products:
            if (!m_products)
                return lose();
            m_next = slice(*m_products, count, [this](const BoxKey& key, const std::shared_ptr<Record>& record) {
                if (auto product = std::dynamic_pointer_cast<Product>(record); product && isIndexed(*product)) {
                    Sources::ProductCopy& copy = m_sources->products.emplace_back();
                    copy.key = key;
                    copy.name = textOf(product->name);
                    copy.sku = textOf(product->sku);
                    copy.guid = textOf(product->guid);
                    copy.categoryGuid = textOf(product->categoryGuid);
                    copy.brandGuid = textOf(product->brandGuid);
                    copy.sellable = product->live == QStringLiteral("1");
                    copy.product = std::move(product);
                }
            });
            return nextPhaseWhenDone(Phase::joins, m_joins);
        case Phase::joins:
            if (!m_joins)
                return lose();
            m_next = slice(*m_joins, count, [this](const BoxKey& key, const std::shared_ptr<Record>& record) {
                if (auto* join = dynamic_cast<const ProductTagJoin*>(record.get()))
                    m_sources->joins.push_back({key, textOf(join->tagGuid), textOf(join->productGuid)});
            });
            return nextPhaseWhenDone(Phase::barcodes, m_barcodes);
        case Phase::barcodes:
            if (!m_barcodes)
                return lose();
            m_next = slice(*m_barcodes, count, [this](const BoxKey& key, const std::shared_ptr<Record>& record) {
                auto* barcode = dynamic_cast<const Barcode*>(record.get());
                if (barcode && barcode->barcode)
                    m_sources->barcodes.push_back({key, *barcode->barcode, textOf(barcode->productGuid)});
            });
            return nextPhaseWhenDone(Phase::done, nullptr);
        case Phase::done:
            break;
        }
        return true;
    }

private:
    enum class Phase { products, joins, barcodes, done };

    // Up to `count` records of the box from m_next on, in key order, each built (the records are
    // built behind the screens before the index is; one not built yet is built here).
    std::optional<BoxKey> slice(
        const Box& box, qsizetype count, const std::function<void(const BoxKey&, const std::shared_ptr<Record>&)>& copy)
    {
        if (count == std::numeric_limits<qsizetype>::max()) {
            box.forEach(copy);
            return std::nullopt;
        }
        std::vector<BoxKey> passed;
        passed.reserve(std::size_t(std::min<qsizetype>(count, box.length())));
        // The field number does not matter: only the keys are taken.
        const std::optional<BoxKey> next = box.peekStoredValueSlice(
            0, m_next, count, [&](const BoxKey& key, const Record*, const StoreValue*) { passed.push_back(key); });
        for (const BoxKey& key : passed) {
            if (const std::shared_ptr<Record> record = box.get(key))
                copy(key, record);
        }
        return next;
    }

    bool lose()
    {
        m_lost = true;
        m_phase = Phase::done;
        return true;
    }
    // A box the store does not hold is skipped; one that closes during the copy loses it.
    bool nextPhaseWhenDone(Phase next, const QPointer<Box>& box)
    {
        if (m_next)
            return false;
        m_phase = next;
        if (next == Phase::joins && !box)
            m_phase = m_barcodes ? Phase::barcodes : Phase::done;
        else if (next == Phase::barcodes && !box)
            m_phase = Phase::done;
        if (m_phase == Phase::joins && m_joins)
            m_sources->joins.reserve(std::size_t(m_joins->length()));
        if (m_phase == Phase::barcodes && m_barcodes)
            m_sources->barcodes.reserve(std::size_t(m_barcodes->length()));
        return m_phase == Phase::done;
    }

    std::unique_ptr<Sources> m_sources;
    QPointer<Box> m_products;
    QPointer<Box> m_joins;
    QPointer<Box> m_barcodes;
    Phase m_phase = Phase::products;
    std::optional<BoxKey> m_next;
    bool m_lost = false;
};

std::unique_ptr<ProductSearchIndex::Sources> ProductSearchIndex::copySources()
{
    SourceCopy copy;
    while (!copy.step(std::numeric_limits<qsizetype>::max())) { }
    return copy.take();
}

void ProductSearchIndex::build()
{
    m_dirty = false;
    ++m_wholeBuilds;
    // A build behind the screens still running is overtaken: its result is let go.
    ++m_builds;
    std::unique_ptr<Sources> sources = copySources();
    install(fileAll(*sources));
}

QCoro::Task<void> ProductSearchIndex::buildBehind()
{
    if (!m_dirty || m_behind)
        co_return;
    QPointer<ProductSearchIndex> self(this);
    const int build = ++m_builds;
    // Writes are followed from the copy's start: those made to records already copied are
    // applied once the index is in.
    m_behind = true;
    m_behindSpoilt = false;
    m_behindKeys = 0;
    m_writtenMeanwhile.clear();
    // Whatever ends the work behind (a failure too), the writes are followed as usual again.
    auto ended = qScopeGuard([self] {
        if (self)
            self->m_behind = false;
    });
    auto copy = std::make_unique<SourceCopy>();
    for (;;) {
        if (TurnShare::runSlices([&] { return copy->step(kRecordsCopiedPerCall); },
                std::chrono::nanoseconds(std::chrono::milliseconds(kCopyTurnMs)).count()))
            break;
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        // Gone, built at once meanwhile, or a write too large to apply: the copy is no use.
        if (!self || build != m_builds || !m_dirty || m_behindSpoilt)
            co_return;
    }
    if (copy->isLost())
        co_return;
    std::shared_ptr<Sources> sources = copy->take();
    auto built = std::make_shared<std::unique_ptr<Data>>();
    const QFuture<void> filing = QtConcurrent::run([sources, built] { *built = fileAll(*sources); });
    // A worker quicker than this thread may be done before the await: what it filed goes in on a
    // later turn all the same, never inside the call that started the build.
    if (filing.isFinished())
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    else
        co_await filing;
    if (!self)
        co_return;
    std::vector<WrittenMeanwhile> written = std::exchange(m_writtenMeanwhile, {});
    // Built at once meanwhile, or a write too large to apply: the next use builds it again.
    if (build != m_builds || !m_dirty || m_behindSpoilt)
        co_return;
    m_dirty = false;
    m_rebuild.stop();
    ++m_wholeBuilds;
    install(std::move(*built));
    for (const WrittenMeanwhile& write : written) {
        if (m_dirty)
            break;
        if (!appliesInPlace(*write.box, write.keys))
            markDirty();
        else
            (this->*write.apply)(*write.box, write.keys);
    }
}

std::unique_ptr<ProductSearchIndex::Data> ProductSearchIndex::fileAll(Sources& sources)
{
    Data& d = *sources.data;
    // The tag joins and the barcodes are filed beside the products, each on its own thread.
    std::thread joinsFiled([&d, &sources] {
        d.joinOfKey.reserve(sources.joins.size());
        for (const Sources::JoinCopy& join : sources.joins)
            d.joinOfKey.append(join.key, d.fileJoin(join.tagGuid, join.productGuid));
    });
    std::thread barcodesFiled([&d, &sources] {
        d.barcodeOfKey.reserve(sources.barcodes.size());
        d.productsOfBarcode.reserve(qsizetype(sources.barcodes.size()));
        for (const Sources::BarcodeCopy& barcode : sources.barcodes)
            d.barcodeOfKey.append(barcode.key, d.fileBarcode(barcode.barcode, barcode.productGuid));
    });
    fileProducts(sources, d);
    joinsFiled.join();
    barcodesFiled.join();
    return std::move(sources.data);
}

void ProductSearchIndex::install(std::unique_ptr<Data> data)
{
    // What the last build made is let go of on another thread: it is many small blocks.
    std::shared_ptr<Data> old(std::exchange(m_data, std::move(data)));
    if (old->entries.size() > kSliceSize) {
        const QFuture<void> letGo = QtConcurrent::run([old = std::move(old)]() mutable { old.reset(); });
        Q_UNUSED(letGo);
    }
}

void ProductSearchIndex::fileProducts(const Sources& sources, Data& d)
{
    const std::vector<Sources::ProductCopy>& products = sources.products;
    std::vector<Data::Entry>& entries = d.entries;
    const std::size_t count = products.size();
    entries.resize(count);
    d.slotOfKey.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        d.slotOfKey.append(products[i].key, int(i));
        entries[i].key = products[i].key;
        entries[i].product = products[i].product;
    }

    // The products by guid are filed on a helper thread meanwhile.
    std::thread guidsFiled([&d, &products, count] {
        d.slotsOfGuid.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i)
            d.slotsOfGuid[products[i].guid].append(int(i));
    });

    // Each slice lower-cases its products into one shared text and sorts its part of the order.
    d.order.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        d.order[i] = int(i);
    const auto less = [&d](int a, int b) { return d.less(a, b); };
    std::mutex sliceLock;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<std::pair<std::size_t, QString>> texts;
    runInSlices(count, kSliceSize, [&](std::size_t begin, std::size_t end) {
        qsizetype length = 0;
        for (std::size_t i = begin; i < end; ++i)
            length += products[i].name.size() + products[i].sku.size() + 1;
        QString text;
        text.reserve(length);
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        spans.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            Data::Entry& entry = entries[i];
            const Sources::ProductCopy& p = products[i];
            entry.name = p.name;
            entry.guid = p.guid;
            entry.sellable = p.sellable;
            entry.category = d.categories.find(p.categoryGuid);
            entry.brand = d.brands.find(p.brandGuid);
            const qsizetype at = text.size();
            appendLowered(text, p.name);
            text += kIndexSeparator;
            appendLowered(text, p.sku);
            spans.emplace_back(at, text.size() - at);
        }
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [at, size] = spans[i - begin];
            entries[i].own = QStringView(text).mid(at, size);
        }
        std::sort(d.order.begin() + qsizetype(begin), d.order.begin() + qsizetype(end), less);
        const std::lock_guard lock(sliceLock);
        runs.emplace_back(begin, end);
        texts.emplace_back(begin, std::move(text));
    });
    for (auto& text : texts)
        d.sharedTexts.push_back(std::move(text.second));
    // A category or brand that no record names yet still gets its number, for when it arrives.
    for (std::size_t i = 0; i < count; ++i) {
        Data::Entry& entry = entries[i];
        if (entry.category < 0)
            entry.category = d.categories.intern(products[i].categoryGuid);
        if (entry.brand < 0)
            entry.brand = d.brands.intern(products[i].brandGuid);
    }

    // The sorted runs are merged pairwise on several threads.
    std::sort(runs.begin(), runs.end());
    while (runs.size() > 1) {
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2)
            merged.emplace_back(runs[r].first, runs[r + 1].second);
        runInSlices(merged.size(), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t m = begin; m < end; ++m) {
                const std::size_t middle = runs[2 * m].second;
                std::inplace_merge(d.order.begin() + qsizetype(merged[m].first), d.order.begin() + qsizetype(middle),
                    d.order.begin() + qsizetype(merged[m].second), less);
            }
        });
        if (runs.size() % 2)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
    guidsFiled.join();
}

void ProductSearchIndex::applyProducts(Box& box, const QList<BoxKey>& written)
{
    Data& d = *m_data;
    d.categoryListsMade = false;
    // A key written twice in one batch is filed once.
    std::vector<BoxKey> keys(written.begin(), written.end());
    if (keys.size() > 1) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    std::vector<int> leaving;
    std::vector<int> arriving;
    for (const BoxKey& key : keys) {
        if (const int* filed = d.slotOfKey.find(key)) {
            const int slot = *filed;
            d.slotOfKey.erase(key);
            Data::Entry& entry = d.entries[std::size_t(slot)];
            auto guidSlots = d.slotsOfGuid.find(entry.guid);
            if (guidSlots != d.slotsOfGuid.end()) {
                removeOne(*guidSlots, slot);
                if (guidSlots->isEmpty())
                    d.slotsOfGuid.erase(guidSlots);
            }
            // The entry keeps its name and key, by which the order finds it, until it is freed.
            leaving.push_back(slot);
        }
        auto product = box.getAs<Product>(key);
        if (!product || !isIndexed(*product))
            continue;
        int slot;
        if (!d.freeSlots.empty()) {
            slot = d.freeSlots.back();
            d.freeSlots.pop_back();
        } else {
            slot = int(d.entries.size());
            d.entries.emplace_back();
        }
        d.fill(d.entries[std::size_t(slot)], key, std::move(product));
        d.slotOfKey.put(key, slot);
        d.slotsOfGuid[d.entries[std::size_t(slot)].guid].append(slot);
        arriving.push_back(slot);
    }
    const auto less = [&d](int a, int b) { return d.less(a, b); };
    if (leaving.size() <= 16) {
        for (int slot : leaving) {
            const auto at = std::lower_bound(d.order.begin(), d.order.end(), slot, less);
            if (at != d.order.end() && *at == slot)
                d.order.erase(at);
            else
                std::erase(d.order, slot);
        }
    } else {
        std::vector<char> left(d.entries.size(), 0);
        for (int slot : leaving)
            left[std::size_t(slot)] = 1;
        std::erase_if(d.order, [&](int slot) { return left[std::size_t(slot)] != 0; });
    }
    for (int slot : leaving) {
        d.entries[std::size_t(slot)] = Data::Entry {};
        d.freeSlots.push_back(slot);
    }
    if (arriving.empty())
        return;
    std::sort(arriving.begin(), arriving.end(), less);
    if (arriving.size() == 1) {
        d.order.insert(std::lower_bound(d.order.begin(), d.order.end(), arriving.front(), less), arriving.front());
        return;
    }
    std::vector<int> merged;
    merged.reserve(d.order.size() + arriving.size());
    std::merge(d.order.begin(), d.order.end(), arriving.begin(), arriving.end(), std::back_inserter(merged), less);
    d.order = std::move(merged);
}

void ProductSearchIndex::applyCategories(Box& box, const QList<BoxKey>& keys)
{
    m_data->categories.apply<VCategory>(box, keys);
}

void ProductSearchIndex::applyBrands(Box& box, const QList<BoxKey>& keys)
{
    m_data->brands.apply<Brand>(box, keys);
}

void ProductSearchIndex::applyTags(Box& box, const QList<BoxKey>& keys)
{
    m_data->tags.apply<ProductTag>(box, keys);
}

void ProductSearchIndex::applyTagJoins(Box& box, const QList<BoxKey>& keys)
{
    Data& d = *m_data;
    for (const BoxKey& key : keys) {
        if (const Data::JoinRef* filed = d.joinOfKey.find(key)) {
            removeOne(d.productsOfTag[std::size_t(filed->tag)], filed->productGuid);
            d.joinOfKey.erase(key);
        }
        if (auto join = box.getAs<ProductTagJoin>(key))
            d.joinOfKey.put(key, d.fileJoin(*join));
    }
}

void ProductSearchIndex::applyBarcodes(Box& box, const QList<BoxKey>& keys)
{
    Data& d = *m_data;
    for (const BoxKey& key : keys) {
        if (const Data::BarcodeRef* filed = d.barcodeOfKey.find(key)) {
            auto products = d.productsOfBarcode.find(filed->text);
            if (products != d.productsOfBarcode.end()) {
                removeOne(*products, filed->productGuid);
                if (products->isEmpty())
                    d.productsOfBarcode.erase(products);
            }
            d.barcodeOfKey.erase(key);
        }
        auto barcode = box.getAs<Barcode>(key);
        if (barcode && barcode->barcode)
            d.barcodeOfKey.put(key, d.fileBarcode(*barcode));
    }
}

std::vector<int> ProductSearchIndex::matchingSlots(const QString& text)
{
    ensureBuilt();
    const Data& d = *m_data;
    const QString search = text.toLower();
    if (search.isEmpty())
        return d.order;
    if (search.contains(kIndexSeparator))
        return {};
    const std::vector<char> categoryHits = d.categories.matching(search);
    const std::vector<char> brandHits = d.brands.matching(search);
    std::vector<char> flags(d.entries.size(), 0);
    runInSlices(d.entries.size(), 50000, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Data::Entry& entry = d.entries[i];
            if (entry.product
                && (entry.own.contains(search) || (entry.category >= 0 && categoryHits[std::size_t(entry.category)])
                    || (entry.brand >= 0 && brandHits[std::size_t(entry.brand)])))
                flags[i] = 1;
        }
    });
    for (std::size_t tag = 0; tag < d.tags.names.size() && tag < d.productsOfTag.size(); ++tag) {
        if (d.tags.names[tag].contains(search)) {
            for (const QString& guid : d.productsOfTag[tag])
                d.flagGuid(guid, flags);
        }
    }
    const auto barcode = d.productsOfBarcode.constFind(search);
    if (barcode != d.productsOfBarcode.cend()) {
        for (const QString& guid : *barcode)
            d.flagGuid(guid, flags);
    }
    std::vector<int> found;
    for (int slot : d.order) {
        if (flags[std::size_t(slot)])
            found.push_back(slot);
    }
    return found;
}

std::vector<std::shared_ptr<Product>> ProductSearchIndex::sellableInCategory(const QString& categoryGuid)
{
    ensureBuilt();
    Data& d = *m_data;
    if (!d.categoryListsMade) {
        d.sellableByCategory.clear();
        for (int slot : d.order) {
            const Data::Entry& entry = d.entries[std::size_t(slot)];
            if (entry.sellable)
                d.sellableByCategory[entry.category].push_back(slot);
        }
        d.categoryListsMade = true;
    }
    std::vector<std::shared_ptr<Product>> products;
    const auto rows = d.sellableByCategory.constFind(d.categories.find(categoryGuid));
    if (rows == d.sellableByCategory.cend())
        return products;
    products.reserve(rows->size());
    for (int slot : *rows)
        products.push_back(d.entries[std::size_t(slot)].product);
    return products;
}

std::vector<std::shared_ptr<Product>> ProductSearchIndex::matching(const QString& text)
{
    const std::vector<int> entries = matchingSlots(text);
    std::vector<std::shared_ptr<Product>> found;
    found.reserve(entries.size());
    for (int slot : entries)
        found.push_back(m_data->entries[std::size_t(slot)].product);
    return found;
}

void ProductSearchIndex::forEachMatching(
    const QString& text, const std::function<bool(const std::shared_ptr<Product>&)>& visit)
{
    for (int slot : matchingSlots(text)) {
        if (!visit(m_data->entries[std::size_t(slot)].product))
            return;
    }
}

QStringList ProductSearchIndex::matchingGuids(const QString& text)
{
    const std::vector<int> entries = matchingSlots(text);
    QStringList guids;
    guids.reserve(qsizetype(entries.size()));
    for (int slot : entries)
        guids.append(textOf(m_data->entries[std::size_t(slot)].product->guid));
    return guids;
}

ProductSearchIndex::FirstProducts ProductSearchIndex::firstProducts(int count)
{
    FirstProducts first;
    count = std::max(0, count);
    if (isBuilt()) {
        const Data& d = *m_data;
        first.total = int(d.order.size());
        for (int i = 0; i < std::min(count, first.total); ++i)
            first.products.push_back(d.entries[std::size_t(d.order[std::size_t(i)])].product);
        return first;
    }
    Box* box = localStore().box(QStringLiteral("productBox"));
    if (!box)
        return first;
    struct Candidate
    {
        const BoxKey* key;
        const std::shared_ptr<Record>* record;
        const Product* product;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(std::size_t(box->length()));
    box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        if (auto* product = dynamic_cast<const Product*>(record.get()); product && isIndexed(*product))
            candidates.push_back({&key, &record, product});
    });
    first.total = int(candidates.size());
    const auto shown = candidates.begin() + std::min<qsizetype>(count, qsizetype(candidates.size()));
    std::partial_sort(candidates.begin(), shown, candidates.end(), [](const Candidate& a, const Candidate& b) {
        const int byName = textOf(a.product->name).compare(textOf(b.product->name));
        return byName != 0 ? byName < 0 : *a.key < *b.key;
    });
    for (auto it = candidates.begin(); it != shown; ++it)
        first.products.push_back(std::static_pointer_cast<Product>(*it->record));
    return first;
}

namespace {

// What a product's stored position says: yes unless it is none or 0, and yes when it cannot tell.
bool mayBeFavourite(const Record* built, const StoreValue* stored)
{
    if (built) {
        const auto* product = dynamic_cast<const Product*>(built);
        return !product || favouritePosition(*product) != 0;
    }
    return !stored
        || !(stored->kind() == ValueKind::Null || (stored->kind() == ValueKind::Int && stored->toInt() == 0));
}

int favouriteNumber()
{
    return Product::fields().storedNumberOf("favourite");
}

} // namespace

void ProductSearchIndex::followFavourites(Box& box, const QList<BoxKey>& keys)
{
    // Before the set is made there is nothing to keep: the walk that makes it looks at these too.
    if (!m_favouritesKnown)
        return;
    for (const BoxKey& key : keys) {
        const std::shared_ptr<Record> record = box.containsKey(key) ? box.get(key) : nullptr;
        if (record && mayBeFavourite(record.get(), nullptr))
            m_favouriteKeys.insert(key);
        else
            m_favouriteKeys.erase(key);
    }
}

std::vector<std::shared_ptr<Product>> ProductSearchIndex::favouriteCandidates()
{
    Box* box = localStore().box(QStringLiteral("productBox"));
    if (!box)
        return {};
    const int number = favouriteNumber();
    if (number < 0)
        return box->valuesAs<Product>();
    if (!m_favouritesKnown) {
        // Asked for before the walk behind has ended: the set is made now, and that walk let go.
        ++m_favouriteFinds;
        m_findingFavourites = false;
        m_favouriteKeys.clear();
        box->peekStoredValue(quint8(number), [this](const BoxKey& key, const Record* built, const StoreValue* stored) {
            if (mayBeFavourite(built, stored))
                m_favouriteKeys.insert(m_favouriteKeys.end(), key);
        });
        m_favouritesKnown = true;
    }
    std::vector<std::shared_ptr<Product>> products;
    products.reserve(m_favouriteKeys.size());
    for (const BoxKey& key : m_favouriteKeys) {
        if (auto product = box->getAs<Product>(key))
            products.push_back(std::move(product));
    }
    return products;
}

QCoro::Task<void> ProductSearchIndex::findFavouritesBehind()
{
    Box* box = localStore().box(QStringLiteral("productBox"));
    const int number = favouriteNumber();
    if (m_favouritesKnown || m_findingFavourites || !box || number < 0)
        co_return;
    QPointer<ProductSearchIndex> self(this);
    const int find = ++m_favouriteFinds;
    m_findingFavourites = true;
    std::vector<BoxKey> keys;
    QPointer<Box> walked(box);
    const quint8 field = quint8(number);
    StoredFieldTest test = mayBeFavourite;
    const std::chrono::milliseconds turn(8);
    try {
        keys = co_await keysWithStoredValueBehind(walked, field, test, turn);
    } catch (const StoreError&) {
        // The box closed or failed to open: its first use reports it.
        if (self && find == m_favouriteFinds)
            m_findingFavourites = false;
        co_return;
    }
    if (!self || find != m_favouriteFinds)
        co_return;
    m_findingFavourites = false;
    m_favouriteKeys = std::set<BoxKey>(keys.begin(), keys.end());
    m_favouritesKnown = true;
}
