/*
 * Runs a stock take from its creation through counting to completion and sending, and searches its
 * lines by text or barcode. A take gets one line per chosen product, and counting adjusts cached
 * sums instead of reading the lines again. Completion notes the expected total in a marker file,
 * lays the counts as stock on hand, and removes the marker after a flush, so that a restart can
 * finish what was cut short. The take is sent before its lines. Long work yields between batches,
 * so state that other turns can change is checked again after a wait.
 */
#include "blocs/stock_take_bloc.h"

#include "blocs/barcode_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/onhand_bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/site.h"
#include "models/v_category.h"
#include "platform/analytics.h"
#include "platform/halt_point.h"
#include "store/local_store.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <limits>
#include <qcoro/qcorotimer.h>

namespace {

// Sums are kept as whole millionths, so that adding and taking away many quantities leaves no
// floating-point drift: 0.1 is held as 100000.
constexpr double kMicro = 1e6;

// The key of the third lookup of m_lines. The constructor's index and lineOfProduct must both
// build it here, or a product's line is not found.
QString takeProductKey(const QString& takeGuid, const QString& productGuid)
{
    return takeGuid + QLatin1Char('/') + productGuid;
}

bool isCounted(const StockTakeLine& line)
{
    return line.counted;
}

// An empty guid counts as no guid, so a filter left blank filters nothing.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Works out the figures of a take from its totals. Expected 10 and actual 8 give a variance of -2
// and an accuracy of (1 - 2/10) * 100 = 80; an actual of 25 would give -50 and is clamped to 0.
StockTakeMetrics stockTakeMetricsOf(qint64 lines, qint64 counted, double expectedTotal, double actualTotal)
{
    StockTakeMetrics m;
    m.totalLines = double(lines);
    m.expectedTotal = expectedTotal;
    m.actualTotal = actualTotal;
    m.variance = actualTotal - expectedTotal;
    m.countedPercentage = lines > 0 ? std::clamp(double(counted) / double(lines) * 100.0, 0.0, 100.0) : 0.0;
    // Nothing expected would divide by zero, so the accuracy is 100 when nothing was counted
    // either and 0 otherwise.
    if (expectedTotal == 0.0)
        m.accuracyPercentage = actualTotal == 0.0 ? 100.0 : 0.0;
    else
        m.accuracyPercentage
            = std::clamp((1.0 - std::fabs(expectedTotal - actualTotal) / std::fabs(expectedTotal)) * 100.0, 0.0, 100.0);
    return m;
}

// Decides whether a product gets a line in a full take. isPhysical must be exactly 1 here, whereas
// the partial take leaves out only 0. Of the live values, only the text "0" excludes a product.
bool countsInFullStockTake(const Product& product)
{
    if (product.type == 2 || product.type == 3)
        return false;
    if (product.isPhysical != 1)
        return false;
    return product.live != QStringLiteral("0");
}

// Decides whether a product gets a line in a take limited by brand, category or both. With both
// given, both must match, and a product without a brand fails a brand filter. Without either, the
// product's own type, isPhysical and live decide, along with the parent check for type 4.
bool countsInPartialStockTake(const Product& product, const std::optional<QString>& brandGuid,
    const std::optional<QString>& categoryGuid, const std::function<std::shared_ptr<Product>(const QString&)>& parentOf)
{
    const std::optional<QString> brand = nonEmpty(brandGuid);
    const std::optional<QString> category = nonEmpty(categoryGuid);
    const auto fails
        = [&](const Product& p) { return (brand && p.brandGuid != brand) || (category && p.categoryGuid != category); };
    if (product.live == QStringLiteral("0"))
        return false;
    if (product.isPhysical == 0)
        return false;
    if (product.type == 2)
        return false;
    // A product of type 4 needs a parent that can be found, has a guid and passes the same
    // filters. The product itself must still pass them at the end.
    if (product.type == 4) {
        const auto parent = product.parent ? parentOf(*product.parent) : nullptr;
        if (!parent || !parent->guid || fails(*parent))
            return false;
    }
    if (product.type == 3)
        return false;
    return !fails(product);
}

// What a search is prepared from, and how far the preparation has come: the small lookups
// (categories, brands, tags) at once, then the tag joins and barcodes, then each line's texts, a run
// of lines sorted by name per step, then the runs merged pass by pass (a stable merge, so that lines
// of one name keep box order), then the texts laid out in name order, then the lookups let go of a
// share at a time (freeing a whole catalogue's at once is a long turn of its own).
struct StockTakeLineSearch::Pending
{
    enum class Stage { lookups, tagJoins, barcodes, lines, merge, layout, release };
    // One line on its way into the search. The name is kept for sorting, the texts are the
    // searchable bytes, and the guid finds the product's barcodes when the line is laid out.
    struct Entry
    {
        QString name;
        std::shared_ptr<StockTakeLine> line;
        QByteArray texts;
        QString guid;
    };

    std::vector<std::shared_ptr<StockTakeLine>> lines;
    Stage stage = Stage::lookups;
    // How far the current stage has come, as an index into keys, lines or order. It is set to 0
    // before the next stage that reads it.
    std::size_t next = 0;
    // The keys of the box being read, taken as the stage begins. A record deleted since then reads
    // as null and is passed over.
    QList<BoxKey> keys;
    QHash<QString, QString> categories;
    QHash<QString, QString> brands;
    QHash<QString, QString> tags;
    // By product guid, the lowered tag names, each with a separator in front, so they can be
    // appended to a line's texts as they are.
    QHash<QString, QString> tagsOfProduct;
    QHash<QString, QStringList> barcodes;
    std::vector<Entry> entries;
    // Indices into entries; order is sorted within each run, runs[i] is where run i begins.
    std::vector<quint32> order;
    // The buffer a merge pass writes into. It has the size of order, and the two are swapped when
    // the pass ends.
    std::vector<quint32> merged;
    std::vector<std::size_t> runs;
    std::vector<std::size_t> mergedRuns;
    // The first run of the pair being merged; it moves on by two, and back to 0 for the next pass.
    std::size_t run = 0;
    // The pair being merged: where each run and the merged lines have got to.
    bool merging = false;
    std::size_t left = 0;
    std::size_t right = 0;
    std::size_t out = 0;

    // Compares the lowered names strictly, so equal names are before each other in neither
    // direction, which the stable sort and merge need to keep their order.
    bool before(quint32 a, quint32 b) const { return entries[a].name < entries[b].name; }
};

namespace {

QString loweredText(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}

} // namespace

StockTakeLineSearch::StockTakeLineSearch() = default;

// Prepares everything before returning. For a large take, inSteps spreads the same work over
// several turns.
StockTakeLineSearch::StockTakeLineSearch(const std::vector<std::shared_ptr<StockTakeLine>>& lines)
    : m_pending(std::make_unique<Pending>())
{
    m_pending->lines = lines;
    finishPreparing();
}

StockTakeLineSearch::~StockTakeLineSearch() = default;

// Returns a search that has its lines but has prepared nothing. The caller drives it with prepare;
// a find or size before it is ready does the remaining work in one go.
std::unique_ptr<StockTakeLineSearch> StockTakeLineSearch::inSteps(std::vector<std::shared_ptr<StockTakeLine>> lines)
{
    auto search = std::make_unique<StockTakeLineSearch>();
    search->m_pending = std::make_unique<Pending>();
    search->m_pending->lines = std::move(lines);
    return search;
}

// Does steps of 512 until both the least amount and the time budget are used up, or nothing is
// left. An atLeast of 1000 gives two steps even with a budget of 0. The clock is read between
// steps, so one slow step can overrun the budget.
bool StockTakeLineSearch::prepare(std::chrono::nanoseconds budget, qsizetype atLeast)
{
    QElapsedTimer clock;
    clock.start();
    constexpr qsizetype step = 512;
    qsizetype done = 0;
    while (m_pending && (done < atLeast || std::chrono::nanoseconds(clock.nsecsElapsed()) < budget)) {
        prepareSome(step);
        done += step;
    }
    return isReady();
}

// Lets the const readers complete a half-prepared search, hence the const_cast. The quota is a
// quarter of the largest value, so that adding it to a position cannot overflow.
void StockTakeLineSearch::finishPreparing() const
{
    while (m_pending)
        const_cast<StockTakeLineSearch*>(this)->prepareSome(std::numeric_limits<qsizetype>::max() / 4);
}

std::size_t StockTakeLineSearch::size() const
{
    finishPreparing();
    return m_lines.size();
}

// Does one step of the current stage and returns whether the search is ready. A stage that runs
// out of items hands over to the next one, which starts with the next call, even when part of the
// quota is left.
bool StockTakeLineSearch::prepareSome(qsizetype work)
{
    if (!m_pending)
        return true;
    Pending& p = *m_pending;
    // At least one item is handled, so a call with 0 or less still moves the preparation on.
    const std::size_t quota = std::size_t(std::max<qsizetype>(1, work));
    Store& store = localStore();
    using Stage = Pending::Stage;
    switch (p.stage) {
    // The tag names have to be known before the next stage, which turns each join into the name of
    // its tag. These three boxes are read whole, whatever the quota.
    case Stage::lookups:
        for (const auto& category : store.box(QStringLiteral("categoryBox"))->valuesAs<VCategory>())
            p.categories.insert(category->guid.value_or(QString()), loweredText(category->name));
        for (const auto& brand : store.box(QStringLiteral("brandBox"))->valuesAs<Brand>())
            p.brands.insert(brand->guid.value_or(QString()), loweredText(brand->name));
        for (const auto& tag : store.box(QStringLiteral("productTagBox"))->valuesAs<ProductTag>())
            p.tags.insert(tag->guid.value_or(QString()), loweredText(tag->name));
        p.keys = store.box(QStringLiteral("productTagJoinBox"))->keys();
        p.next = 0;
        p.stage = Stage::tagJoins;
        break;
    case Stage::tagJoins: {
        Box* joins = store.box(QStringLiteral("productTagJoinBox"));
        const std::size_t end = std::min<std::size_t>(std::size_t(p.keys.size()), p.next + quota);
        for (; p.next < end; ++p.next) {
            // A join whose tag is unknown adds a bare separator, which matches no ordinary search
            // text.
            if (const auto join = joins->getAs<ProductTagJoin>(p.keys[qsizetype(p.next)]))
                p.tagsOfProduct[join->productGuid.value_or(QString())]
                    += QLatin1Char('\x1f') + p.tags.value(join->tagGuid.value_or(QString()));
        }
        // Checked after the loop, so an empty box passes on to the next stage in its first step.
        if (p.next >= std::size_t(p.keys.size())) {
            p.keys = store.box(QStringLiteral("barcodeBox"))->keys();
            p.next = 0;
            p.stage = Stage::barcodes;
        }
        break;
    }
    case Stage::barcodes: {
        Box* barcodes = store.box(QStringLiteral("barcodeBox"));
        const std::size_t end = std::min<std::size_t>(std::size_t(p.keys.size()), p.next + quota);
        for (; p.next < end; ++p.next) {
            // Codes are lowered like the search text, so that letters in a code match in either
            // case.
            const auto barcode = barcodes->getAs<Barcode>(p.keys[qsizetype(p.next)]);
            if (barcode && barcode->barcode)
                p.barcodes[barcode->productGuid.value_or(QString())].append(barcode->barcode->toLower());
        }
        if (p.next >= std::size_t(p.keys.size())) {
            p.keys.clear();
            p.next = 0;
            p.entries.reserve(p.lines.size());
            p.order.reserve(p.lines.size());
            p.stage = Stage::lines;
        }
        break;
    }
    case Stage::lines: {
        ProductBloc& products = service<ProductBloc>();
        // The lines this step adds form one run, sorted by itself below and merged with the other
        // runs later.
        const std::size_t runStart = p.order.size();
        const std::size_t end = std::min(p.lines.size(), p.next + quota);
        for (; p.next < end; ++p.next) {
            const auto& line = p.lines[p.next];
            const auto product = line ? products.productByGuid(line->productGuid) : nullptr;
            // A line whose product is missing, deleted or has live "0" is left out of the search,
            // so size() can be smaller than the number of lines handed in.
            if (!product || !product->guid || product->deletedAt.isValid() || product->live == QStringLiteral("0"))
                continue;
            const QString guid = *product->guid;
            QString name = loweredText(product->name);
            // The separator keeps a search from matching across two fields: with name "cola" and
            // SKU "12", searching "a1" finds nothing. The tags bring their own separators, so none
            // is added before them.
            const QString texts = name + QLatin1Char('\x1f') + loweredText(product->sku) + QLatin1Char('\x1f')
                + p.categories.value(product->categoryGuid.value_or(QString())) + QLatin1Char('\x1f')
                + p.brands.value(product->brandGuid.value_or(QString())) + p.tagsOfProduct.value(guid);
            // The index is taken before the entry is appended, so it names the entry that the next
            // statement adds.
            p.order.push_back(quint32(p.entries.size()));
            p.entries.push_back({std::move(name), line, texts.toUtf8(), guid});
        }
        // A step in which no line qualified adds no run, since the merge expects each run to hold
        // at least one line.
        if (p.order.size() > runStart) {
            std::stable_sort(p.order.begin() + qsizetype(runStart), p.order.end(),
                [&p](quint32 a, quint32 b) { return p.before(a, b); });
            p.runs.push_back(runStart);
        }
        if (p.next >= p.lines.size()) {
            // The entries hold the lines they need by now, so this list is let go. The merge
            // buffer gets its full size here because the merge writes into it by index.
            p.lines.clear();
            p.lines.shrink_to_fit();
            p.merged.resize(p.order.size());
            p.run = 0;
            p.stage = Stage::merge;
        }
        break;
    }
    case Stage::merge: {
        // One pass merges runs 2k and 2k+1 into `merged`, a step at most its quota of lines (a pair
        // is taken up again where the last step left it).
        std::size_t moved = 0;
        // With runs beginning at 0, 4 and 8 among 10 lines, the first pair merges 0 to 4 with 4 to
        // 8. The last run has no partner, so both its bounds are 10 and it is copied as it is. The
        // next pass then has runs at 0 and 8.
        while (p.runs.size() > 1 && moved < quota) {
            const std::size_t middle = p.run + 1 < p.runs.size() ? p.runs[p.run + 1] : p.order.size();
            const std::size_t to = p.run + 2 < p.runs.size() ? p.runs[p.run + 2] : p.order.size();
            // Set up once per pair. When a pair is taken up again, the bounds above come out the
            // same, because runs does not change within a pass.
            if (!p.merging) {
                p.left = p.runs[p.run];
                p.right = middle;
                p.out = p.left;
                p.merging = true;
            }
            for (; (p.left < middle || p.right < to) && moved < quota; ++moved) {
                // Equal names take the earlier run's line first: the merge keeps box order.
                if (p.right >= to || (p.left < middle && !p.before(p.order[p.right], p.order[p.left])))
                    p.merged[p.out++] = p.order[p.left++];
                else
                    p.merged[p.out++] = p.order[p.right++];
            }
            // The quota ran out within the pair. Leaving merging set makes the next step go on
            // from left, right and out.
            if (p.left < middle || p.right < to)
                break;
            p.merging = false;
            p.mergedRuns.push_back(p.runs[p.run]);
            p.run += 2;
            // The pass is over: the merged order becomes the source of the next pass, and the old
            // one its buffer.
            if (p.run >= p.runs.size()) {
                p.order.swap(p.merged);
                p.runs.swap(p.mergedRuns);
                p.mergedRuns.clear();
                p.run = 0;
            }
        }
        // One run means the order is complete; no run means no line qualified, which passes
        // through the same way. The starts need one place more than the lines for the closing
        // offset.
        if (p.runs.size() <= 1) {
            p.merged = {};
            m_lines.reserve(p.order.size());
            m_starts.reserve(p.order.size() + 1);
            p.next = 0;
            p.stage = Stage::layout;
        }
        break;
    }
    // Joins the texts of the lines into one byte array in name order, with m_starts holding the
    // offset at which each line begins. One scan over that array then searches the whole take.
    case Stage::layout: {
        const std::size_t end = std::min(p.order.size(), p.next + quota);
        for (; p.next < end; ++p.next) {
            Pending::Entry& entry = p.entries[p.order[p.next]];
            const std::size_t at = m_lines.size();
            m_lines.push_back(std::move(entry.line));
            m_starts.push_back(m_texts.size());
            m_texts += entry.texts;
            m_texts += '\n';
            // Codes lead to positions in name order, the same numbers the text search finds, so
            // find can join both results.
            for (const QString& code : p.barcodes.value(entry.guid))
                m_barcodes[code].push_back(at);
            // Empties the entry as soon as it is laid out, which spreads the freeing over the
            // steps.
            entry = {};
        }
        if (p.next >= p.order.size()) {
            // The closing offset lets the last line find its end as m_starts[line + 1], like the
            // others.
            m_starts.push_back(m_texts.size());
            p.entries = {};
            p.order = {};
            p.stage = Stage::release;
        }
        break;
    }
    // Both loops share one count, so a step frees at most its quota from the two lookups together.
    case Stage::release: {
        std::size_t released = 0;
        for (auto it = p.tagsOfProduct.begin(); it != p.tagsOfProduct.end() && released < quota; ++released)
            it = p.tagsOfProduct.erase(it);
        for (auto it = p.barcodes.begin(); it != p.barcodes.end() && released < quota; ++released)
            it = p.barcodes.erase(it);
        // Resetting m_pending marks the search as ready and destroys what p refers to, so p must
        // not be used after it.
        if (p.tagsOfProduct.isEmpty() && p.barcodes.isEmpty())
            m_pending.reset();
        break;
    }
    }
    return isReady();
}

// Returns the lines that hold the text in name, SKU, category, brand or tag, and those with
// exactly that barcode, in name order and without repeats. An empty text returns the prepared
// lines as they are.
std::vector<std::shared_ptr<StockTakeLine>> StockTakeLineSearch::find(const QString& text) const
{
    finishPreparing();
    if (text.isEmpty())
        return m_lines;
    const QString search = text.toLower();
    const QByteArray needle = search.toUtf8();
    std::vector<std::size_t> found;
    // A UTF-8 text holds another as bytes exactly where it holds it as characters. A match that
    // runs over the end of a line's texts is no match of that line.
    const char* const begin = m_texts.constData();
    const char* const end = begin + m_texts.size();
    const char* from = begin;
    while (from < end) {
        const void* hit = memmem(from, std::size_t(end - from), needle.constData(), std::size_t(needle.size()));
        if (!hit)
            break;
        const qsizetype at = static_cast<const char*>(hit) - begin;
        const std::size_t line
            = std::size_t(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin()) - 1;
        // Strictly less, because the last byte before the next start is the line break. After a
        // match the scan jumps to the next line, so a line is found once and the positions come
        // out rising.
        if (at + needle.size() < m_starts[line + 1]) {
            found.push_back(line);
            from = begin + m_starts[line + 1];
        } else {
            // One byte further, since a match within a single line may begin just after this one.
            from = static_cast<const char*>(hit) + 1;
        }
    }
    // A barcode matches as a whole, never in part. Its positions come after those of the text
    // matches, so they are sorted again before unique, which removes only neighbouring repeats.
    if (const auto codes = m_barcodes.constFind(search); codes != m_barcodes.cend()) {
        found.insert(found.end(), codes->begin(), codes->end());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    std::vector<std::shared_ptr<StockTakeLine>> out;
    out.reserve(found.size());
    for (const std::size_t line : found)
        out.push_back(m_lines[line]);
    return out;
}

// Sets up the lookups that the rest of the class names by number: in m_lines, 0 is the line's
// guid, 1 its take and 2 take and product together. Changing their order here means changing those
// numbers too.
StockTakeBloc::StockTakeBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_takes(bindBox(QStringLiteral("stockTakeBox")),
          std::vector<IndexedBox<StockTake>::Lookup> {{"guid", [](const StockTake& t) { return t.guid; }}})
    , m_lines(bindBox(QStringLiteral("stockTakeLineBox")),
          std::vector<IndexedBox<StockTakeLine>::Lookup> {
              {"guid", [](const StockTakeLine& l) { return l.guid; }},
              {"stocktakeGuid", [](const StockTakeLine& l) { return l.stocktakeGuid; }},
              {nullptr,
                  [](const StockTakeLine& l) -> std::optional<QString> {
                      return takeProductKey(l.stocktakeGuid.value_or(QString()), l.productGuid.value_or(QString()));
                  }},
          })
    , m_productsBySku(bindBox(QStringLiteral("productBox")),
          std::vector<IndexedBox<Product>::Lookup> {{"sku", [](const Product& p) { return p.sku; }}})
{
    // The metrics are carried by signals, and a queued connection can copy only a type that is
    // registered.
    qRegisterMetaType<StockTakeMetrics>();
    bindBox(QStringLiteral("productBox"));
    bindBox(QStringLiteral("onhandBox"));
    bindBox(QStringLiteral("siteBox"));
    connect(m_lines.box(), &Box::keysWritten, this, [this] { onLinesWritten(); });
    // Whether a line's count is still owed depends on the status of its take, so a written take
    // makes the cached set out of date as well.
    connect(m_takes.box(), &Box::keysWritten, this, [this] { m_unsentCounts.reset(); });
    emitMetrics(StockTakeMetrics {});
    notify();
    // A completion that a crash cut short is finished before anyone counts or sends.
    QTimer::singleShot(0, this, [this] { recoverInterruptedCompletions(); });
}

StockTakeBloc::~StockTakeBloc() = default;

// Writes made by this class raise m_ownWrites and correct the sums themselves. A write from
// elsewhere, such as a download, may touch the lines of any take, so the sums of all takes are
// dropped and worked out again when asked for.
void StockTakeBloc::onLinesWritten()
{
    m_unsentCounts.reset();
    if (m_ownWrites == 0)
        m_sums.clear();
}

// Turns a quantity into whole millionths, 2.5 into 2500000. An absent quantity, NaN or infinity
// counts as 0, so that one bad value cannot spoil a total.
qint64 StockTakeBloc::micro(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value))
        return 0;
    return qint64(std::llround(*value * kMicro));
}

// Finishes interrupted completions first, because such a take still has status 0 and would pass
// for one that can be counted. The walk cannot be stopped early, so later takes are skipped once
// one is found.
std::shared_ptr<StockTake> StockTakeBloc::takeInProgress()
{
    recoverInterruptedCompletions();
    std::shared_ptr<StockTake> found;
    m_takes.box()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (found)
            return;
        auto take = std::dynamic_pointer_cast<StockTake>(record);
        if (take && take->status == 0)
            found = std::move(take);
    });
    return found;
}

std::shared_ptr<StockTake> StockTakeBloc::takeByGuid(const std::optional<QString>& guid) const
{
    return m_takes.first(0, guid);
}

std::shared_ptr<StockTakeLine> StockTakeBloc::lineByGuid(const std::optional<QString>& guid) const
{
    return m_lines.first(0, guid);
}

// A take without a guid has no lines, rather than the lines that happen to carry no take guid.
std::vector<std::shared_ptr<StockTakeLine>> StockTakeBloc::linesOf(const StockTake& take) const
{
    if (!take.guid)
        return {};
    return m_lines.group(1, *take.guid);
}

bool StockTakeBloc::hasLines(const StockTake& take) const
{
    return take.guid && m_lines.countOf(1, *take.guid) > 0;
}

// Finds the line of a product through the combined key, without walking the lines of the take.
std::shared_ptr<StockTakeLine> StockTakeBloc::lineOfProduct(const StockTake& take, const QString& productGuid) const
{
    return m_lines.first(2, takeProductKey(take.guid.value_or(QString()), productGuid));
}

std::vector<std::shared_ptr<StockTake>> StockTakeBloc::takes() const
{
    return m_takes.box()->valuesAs<StockTake>();
}

QCoro::Task<bool> StockTakeBloc::createFullStockTake()
{
    return createStockTake(0, std::nullopt, std::nullopt);
}

QCoro::Task<bool> StockTakeBloc::createPartialStockTake(
    std::optional<QString> brandGuid, std::optional<QString> categoryGuid)
{
    return createStockTake(1, std::move(brandGuid), std::move(categoryGuid));
}

// Creates a take with its lines: type 0 for a full take, 1 for one limited by brand or category.
// Failures are logged and come back as false, not as an exception.
QCoro::Task<bool> StockTakeBloc::createStockTake(
    qint64 type, std::optional<QString> brandGuid, std::optional<QString> categoryGuid)
{
    try {
        // One take at a time: a second would split the counts between two takes.
        if (takeInProgress())
            throw std::runtime_error("A stock take is already in progress.");
        const auto site = currentSite();
        const QDateTime now = QDateTime::currentDateTime();
        auto take = std::make_shared<StockTake>(StockTakeFields {.guid = newGuid(),
            .sguid = guidOr0000(site->guid),
            .type = type,
            .expected = 0.0,
            .actual = 0.0,
            .difference = 0.0,
            .total = 0.0,
            .status = 0,
            .deviceId = QStringLiteral("0000"),
            .createdAt = now,
            .updatedAt = now,
            .brandGuid = type == 1 ? brandGuid : std::nullopt,
            .categoryGuid = type == 1 ? categoryGuid : std::nullopt});
        // Nothing waits between the check above and this store, so two calls cannot both pass the
        // check. The lines follow over several turns, during which a further call already finds
        // this take.
        m_takes.add(take);
        if (type == 1)
            co_await generateParialStockTakeLines(take, brandGuid, categoryGuid);
        else
            co_await generateStockTakeLines(take);
        AnalyticsService::logEvent(QStringLiteral("stockTake_created"));
        notify();
        co_return true;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating stockTakeBox: "), std::current_exception());
        notify();
        co_return false;
    }
}

// Collects the products for which counts returns true, in the order of the box keys.
QCoro::Task<std::vector<std::shared_ptr<Product>>> StockTakeBloc::productsWhere(
    std::function<bool(const Product&)> counts)
{
    // Key by key in steps: a product not read from its bytes yet is read in its step, and the
    // screen keeps drawing between steps.
    Box* box = localStore().box(QStringLiteral("productBox"));
    // The keys are a snapshot. A product deleted during one of the waits reads as null and is
    // passed over.
    const QList<BoxKey> keys = box->keys();
    std::vector<std::shared_ptr<Product>> chosen;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (auto product = box->getAs<Product>(keys[i]); product && counts(*product))
            chosen.push_back(std::move(product));
        if ((i + 1) % qsizetype(kScanBatch) == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return chosen;
}

QCoro::Task<void> StockTakeBloc::generateStockTakeLines(std::shared_ptr<StockTake> take)
{
    auto chosen = co_await productsWhere([](const Product& product) { return countsInFullStockTake(product); });
    co_await addLines(std::move(take), std::move(chosen));
}

QCoro::Task<void> StockTakeBloc::generateParialStockTakeLines(
    std::shared_ptr<StockTake> take, std::optional<QString> brandGuid, std::optional<QString> categoryGuid)
{
    ProductBloc& products = service<ProductBloc>();
    const auto parentOf = [&products](const QString& guid) { return products.productByGuid(guid); };
    // The test captures locals of this coroutine by reference. They last because this coroutine
    // waits here until the scan is over.
    auto chosen = co_await productsWhere(
        [&](const Product& product) { return countsInPartialStockTake(product, brandGuid, categoryGuid, parentOf); });
    co_await addLines(std::move(take), std::move(chosen));
}

// The till's current level of a product at a site. No record, or a record without a quantity,
// gives 0.
double StockTakeBloc::onhandQuantity(const QString& siteGuid, const QString& productGuid) const
{
    const auto onhand = service<OnhandBloc>().onhandOf(siteGuid, productGuid);
    return onhand ? onhand->onhandQty.value_or(0.0) : 0.0;
}

// Gives the take one uncounted line per product, with the site's stock on hand as the expected
// quantity and 0 where there is none. The lines are stored in batches, and their sums are gathered
// on the way.
QCoro::Task<void> StockTakeBloc::addLines(
    std::shared_ptr<StockTake> take, std::vector<std::shared_ptr<Product>> products)
{
    const QString siteGuid = guidOr0000(take->sguid);
    const QDateTime now = QDateTime::currentDateTime();
    // The site's stock on hand by product, read key by key in steps so that the screen keeps
    // drawing. Of several records of one site and product the first in box order counts, as for
    // the on-hand service's lookup.
    QHash<QString, double> onhandByProduct;
    {
        Box* box = localStore().box(QStringLiteral("onhandBox"));
        const QList<BoxKey> keys = box->keys();
        onhandByProduct.reserve(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (const auto onhand = box->getAs<Onhand>(keys[i]); onhand && guidOr0000(onhand->sguid) == siteGuid) {
                const QString productGuid = onhand->productGuid.value_or(QString());
                if (!onhandByProduct.contains(productGuid))
                    onhandByProduct.insert(productGuid, onhand->onhandQty.value_or(0.0));
            }
            if ((i + 1) % qsizetype(kScanBatch) == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    // Only lines and expected are added up here. The counted and actual sums stay at their
    // starting values, since a new line has not been counted.
    Sums sums;
    std::vector<std::shared_ptr<StockTakeLine>> batch;
    batch.reserve(std::min<std::size_t>(products.size(), kLineBatch));
    // The counter has to come down on failure as well. Left raised, it would make later writes
    // from elsewhere look like own ones, and the sums would go stale.
    const auto write = [&] {
        ++m_ownWrites;
        try {
            m_lines.addAll(batch);
        } catch (...) {
            --m_ownWrites;
            throw;
        }
        --m_ownWrites;
        batch.clear();
    };
    for (std::size_t i = 0; i < products.size(); ++i) {
        const double expected = onhandByProduct.value(products[i]->guid.value_or(QString()), 0.0);
        batch.push_back(std::make_shared<StockTakeLine>(StockTakeLineFields {.guid = newGuid(),
            .stocktakeGuid = take->guid,
            .productGuid = products[i]->guid,
            .expected = expected,
            .actual = 0.0,
            .difference = 0.0,
            .note = QString(),
            .checked = 0,
            .createdAt = now}));
        ++sums.lines;
        sums.expected += micro(expected);
        // A full batch is written at once. What remains after the last full one is written below
        // the loop.
        if (int(batch.size()) >= kLineBatch) {
            write();
            // The screen keeps drawing between batches.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    if (!batch.empty())
        write();
    // Stored last, this replaces sums that a reader may have worked out from a half-written take
    // during the waits.
    m_sums.insert(take->guid.value_or(QString()), sums);
}

// Stores a count for a line and moves the take's figures with it. A missing take or line, a take
// with status 1 and a quantity that is not finite are ignored without a message. Counting a line
// again replaces its earlier count.
QCoro::Task<void> StockTakeBloc::updateStockTakeLine(
    std::shared_ptr<StockTake> take, std::shared_ptr<StockTakeLine> line, double quantity)
{
    if (!take || !line || take->status == 1 || !std::isfinite(quantity))
        co_return;
    // Its lines are being taken apart and its snapshot stands: a count now would be lost.
    if (take->guid && m_completing.contains(*take->guid))
        co_return;
    // The sums have to be fetched before the line changes. When they are not cached, they are read
    // from the lines, and the new count would then be added twice.
    Sums& sums = sumsOf(*take);
    const bool wasCounted = line->counted;
    // What this line adds to the actual sum so far. Counting 8 after 5 adds 8000000 - 5000000
    // below, so the sum grows by 3; a first count adds its full quantity.
    const qint64 before = wasCounted ? micro(line->actual) : 0;
    line->counted = true;
    line->actual = quantity;
    line->difference = quantity - line->expected.value_or(0.0);
    // A line the download stored as the backend's is the till's to send again once counted.
    line->isUploaded = false;
    line->isSynced = false;
    // Without this, the write would clear m_sums, and the reference in sums would point at an
    // entry that is gone.
    ++m_ownWrites;
    try {
        m_lines.save(line);
    } catch (...) {
        // The line in memory already holds the new count though it was not stored, so the sums are
        // dropped and worked out anew on the next use.
        --m_ownWrites;
        m_sums.remove(take->guid.value_or(QString()));
        throw;
    }
    --m_ownWrites;
    // Only the first count of a line raises the number of counted lines.
    if (!wasCounted)
        ++sums.counted;
    sums.actual += micro(quantity) - before;
    updateMetrics(take);
}

// A barcode comes before an SKU. When the code has no barcode record, or its product cannot be
// found, the code is tried as an SKU.
std::shared_ptr<Product> StockTakeBloc::productForCode(const QString& code) const
{
    if (const auto barcode = service<BarcodeBloc>().barcodeByCode(code); barcode && barcode->productGuid) {
        if (auto product = service<ProductBloc>().productByGuid(barcode->productGuid); product && product->guid)
            return product;
    }
    return m_productsBySku.first(0, code);
}

// Adds one to the count of the scanned product's line. Codes of one or two characters are turned
// away before any lookup; an unknown code and a product outside the take are told apart in the
// result.
QCoro::Task<StockTakeScanResult> StockTakeBloc::countScan(std::shared_ptr<StockTake> take, QString code)
{
    if (code.size() <= 2 || !take)
        co_return StockTakeScanResult {StockTakeScan::tooShort, nullptr};
    const auto product = productForCode(code);
    if (!product || !product->guid)
        co_return StockTakeScanResult {StockTakeScan::unknownCode, nullptr};
    auto line = lineOfProduct(*take, *product->guid);
    if (!line)
        co_return StockTakeScanResult {StockTakeScan::notInTake, nullptr};
    // One more than the stored count, never than a field's rounded text.
    const double count = (line->counted ? line->actual.value_or(0.0) : 0.0) + 1.0;
    co_await updateStockTakeLine(take, line, count);
    co_return StockTakeScanResult {StockTakeScan::counted, line};
}

// Stores the trimmed note and marks the line as unsent, so that the note goes to the backend too.
// A failed save is logged and not passed on.
void StockTakeBloc::updateStockTakeLineNote(const std::shared_ptr<StockTakeLine>& line, const QString& note)
{
    if (!line)
        return;
    line->note = note.trimmed();
    line->isUploaded = false;
    line->isSynced = false;
    // A note changes no quantity, so the write counts as an own one and the cached sums stay.
    ++m_ownWrites;
    try {
        m_lines.save(line);
    } catch (...) {
        logBlocError(QStringLiteral("Error saving stocktake line note: "), std::current_exception());
    }
    --m_ownWrites;
}

// Returns the cached sums of a take, reading its lines the first time. The reference points into
// the hash, so it must not be used after another take's sums are added or any are dropped.
StockTakeBloc::Sums& StockTakeBloc::sumsOf(const StockTake& take)
{
    const QString guid = take.guid.value_or(QString());
    auto found = m_sums.find(guid);
    if (found != m_sums.end())
        return found.value();
    Sums sums;
    for (const auto& line : linesOf(take)) {
        ++sums.lines;
        sums.expected += micro(line->expected);
        // An uncounted line adds to the expected sum but not to the actual one, so a take in
        // progress shows what is still missing as variance.
        if (isCounted(*line)) {
            ++sums.counted;
            sums.actual += micro(line->actual);
        }
    }
    return m_sums.insert(guid, sums).value();
}

StockTakeBloc::LineCounts StockTakeBloc::lineCounts(const StockTake& take)
{
    const Sums& sums = sumsOf(take);
    return {sums.lines, sums.counted};
}

// The sums go back from millionths to units only here, after the adding is done.
StockTakeMetrics StockTakeBloc::computeMetrics(const StockTake& take)
{
    const Sums& sums = sumsOf(take);
    return stockTakeMetricsOf(sums.lines, sums.counted, double(sums.expected) / kMicro, double(sums.actual) / kMicro);
}

// Works out the figures, writes them into a take with status 0, and sends them to the listeners. A
// failed save is logged and the listeners are still told. No take gives empty metrics and no
// signal.
StockTakeMetrics StockTakeBloc::updateMetrics(const std::shared_ptr<StockTake>& take)
{
    if (!take)
        return {};
    const StockTakeMetrics metrics = computeMetrics(*take);
    // A completed take keeps the figures its completion gave it.
    if (take->status == 0) {
        try {
            take->actual = metrics.actualTotal;
            take->difference = metrics.actualTotal - metrics.expectedTotal;
            // A take that is not in its box, such as a discarded one, is updated in memory but not
            // stored again.
            if (take->isInBox())
                take->save();
            notify();
        } catch (...) {
            logBlocError(QStringLiteral("Error updating stocktake metrics: "), std::current_exception());
        }
    }
    emitMetrics(metrics, take->guid.value_or(QString()));
    return metrics;
}

// Keeps the figures at once but signals them in a later turn of the event loop. Listeners
// therefore do not run in the middle of a change, and those that connect right after construction
// still get the first figures.
void StockTakeBloc::emitMetrics(const StockTakeMetrics& metrics, const QString& stockTakeGuid)
{
    m_lastMetrics = metrics;
    QMetaObject::invokeMethod(
        this,
        [this, metrics, stockTakeGuid] {
            emit stockTakeMetricsStream(metrics);
            // The signal that names its take is left out for figures without one, as with the
            // empty metrics from the constructor.
            if (!stockTakeGuid.isEmpty())
                emit stockTakeMetricsOfTake(stockTakeGuid, metrics);
        },
        Qt::QueuedConnection);
}

// Reads the expected quantity of each line anew from the stock on hand, keeping the counts. A
// counted line gets a new difference: counted 7 with expected now 5 gives 2. A take with status 1
// is left alone.
QCoro::Task<void> StockTakeBloc::refreshExpected(std::shared_ptr<StockTake> take)
{
    if (!take || take->status == 1)
        co_return;
    const QString siteGuid = guidOr0000(take->sguid);
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> changed;
    for (const auto& line : linesOf(*take)) {
        line->expected = onhandQuantity(siteGuid, line->productGuid.value_or(QString()));
        if (line->counted && line->actual)
            line->difference = *line->actual - *line->expected;
        // Writing by key needs a stored line, so a line without a key is changed in memory only.
        if (line->key())
            changed.emplace_back(*line->key(), line);
    }
    m_lines.box()->putAll(changed);
    // The cached sums hold the old expected quantities and must go before updateMetrics reads
    // them.
    m_sums.remove(take->guid.value_or(QString()));
    updateMetrics(take);
    take->createdAt = QDateTime::currentDateTime();
    take->save();
    notify();
}

// Removes a take with its lines. The lines go first: stopped in between, this leaves a take
// without lines rather than lines without a take.
void StockTakeBloc::discardStockTake(const std::shared_ptr<StockTake>& take)
{
    if (!take)
        return;
    // The keys are gathered before the deletion and deleted in one call.
    QList<BoxKey> keys;
    for (const auto& line : linesOf(*take)) {
        if (line->key())
            keys.append(*line->key());
    }
    m_lines.box()->deleteAll(keys);
    if (take->isInBox())
        take->delete_();
    m_sums.remove(take->guid.value_or(QString()));
    notify();
}

// Reads the marker file, a JSON object from take guid to expected total. A file that is missing,
// cannot be opened or holds no JSON object gives no markers.
QHash<QString, double> StockTakeBloc::readMarkers() const
{
    QHash<QString, double> markers;
    QFile file(QDir(localStore().folder()).filePath(completionMarkerFile()));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return markers;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        markers.insert(it.key(), it.value().toDouble());
    return markers;
}

// Writes the whole set of markers; an empty set removes the file. Failures are thrown, because
// completion must not go on to overwrite the stock without its marker.
void StockTakeBloc::writeMarkers(const QHash<QString, double>& markers) const
{
    const QString path = QDir(localStore().folder()).filePath(completionMarkerFile());
    if (markers.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw std::runtime_error("The stock take completion marker could not be removed.");
        return;
    }
    QJsonObject object;
    for (auto it = markers.begin(); it != markers.end(); ++it)
        object.insert(it.key(), it.value());
    // QSaveFile writes beside the old file and replaces it on commit, so a crash leaves the old
    // markers or the new ones, not half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        throw std::runtime_error("The stock take completion marker could not be written.");
}

// The part of a completion that changes the till's records: removes uncounted lines, lays the
// counts as stock on hand and as product quantities, and stores the take last. Levels are set to
// the counts, not moved by a difference, so laying them again after a restart gives the same
// figures. expectedTotal comes from the marker, because the stock may have been overwritten
// already.
void StockTakeBloc::applyCompletion(
    const std::shared_ptr<StockTake>& take, double expectedTotal, std::vector<std::shared_ptr<Onhand>> records)
{
    const QString guid = take->guid.value_or(QString());
    const QString siteGuid = guidOr0000(take->sguid);
    OnhandBloc& onhand = service<OnhandBloc>();
    QList<BoxKey> uncounted;
    std::vector<std::shared_ptr<StockTakeLine>> counted;
    for (const auto& line : linesOf(*take)) {
        if (line->counted)
            counted.push_back(line);
        else if (line->key())
            uncounted.append(*line->key());
    }
    // The stock on hand of the counted lines, in their order, as the snapshot found it (a
    // recovery looks it up again).
    if (records.size() != counted.size()) {
        records.clear();
        records.reserve(counted.size());
        for (const auto& line : counted)
            records.push_back(onhand.onhandOf(siteGuid, line->productGuid.value_or(QString())));
    }
    ++m_ownWrites;
    try {
        // After finaliseStockTake these are gone already and the list is empty. In a recovery this
        // is where the remaining uncounted lines are removed.
        m_lines.box()->deleteAll(uncounted);
    } catch (...) {
        --m_ownWrites;
        throw;
    }
    --m_ownWrites;
    halt_point::pass("stock take lines removed");

    qint64 actual = 0;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> stock;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> products;
    std::vector<std::shared_ptr<Record>> added;
    stock.reserve(counted.size());
    ProductBloc& catalogue = service<ProductBloc>();
    const QDateTime now = QDateTime::currentDateTime();
    for (std::size_t i = 0; i < counted.size(); ++i) {
        const auto& line = counted[i];
        // Every counted line enters the total before its record is looked at, so what happens to
        // the record does not change the take's actual figure.
        actual += micro(line->actual);
        auto record = records[i];
        if (!record) {
            // A product the till held no figure of: the count becomes its level here too, so that
            // counting moves the one figure as for every other product. The take's line carries it
            // to the backend (its difference from nothing); posting it as well would count it twice.
            record = std::make_shared<Onhand>(OnhandFields {.id = randomLocalId(),
                .sguid = siteGuid,
                .productGuid = line->productGuid,
                .onhandQty = line->actual.value_or(0.0),
                .checked = 0,
                .createdAt = now,
                .updatedAt = now});
            record->isUploaded = true;
            record->isSynced = true;
            // New records have no key yet, so they are kept apart and added, while existing ones
            // are overwritten by key.
            added.push_back(record);
        } else if (!record->key()) {
            continue;
        }
        // The count is the level now. A change still owed to the backend (a void's items back) is
        // held by the count: the line's difference was taken against the level holding it. What
        // the backend makes of the line (a move by the difference, or the count as its level) is
        // read back once the line is taken, before any of the change is posted.
        if (record->key() && line->guid)
            onhand.countedWhileOwed(record, line->actual.value_or(0.0), *line->guid);
        record->onhandQty = line->actual.value_or(0.0);
        // A record without a creation time gets this moment, so that it is stored with a valid
        // one.
        if (!record->createdAt.isValid())
            record->createdAt = now;
        if (record->key())
            stock.emplace_back(*record->key(), record);
        // The till reads the product's own figure, as the on-hand download leaves it.
        if (auto product = catalogue.productByGuid(line->productGuid); product && product->key()) {
            product->qty = line->actual.value_or(0.0);
            products.emplace_back(*product->key(), std::move(product));
        }
    }
    // The records were changed in memory in the loop; here they are stored together, one write per
    // box instead of one per line.
    if (!stock.empty())
        onhand.onhandBox()->putAll(stock);
    if (!added.empty())
        onhand.onhandBox()->addAll(added);
    if (!products.empty())
        catalogue.productBox()->putAll(products);
    halt_point::pass("stock take on hand stored");

    take->expected = expectedTotal;
    take->actual = double(actual) / kMicro;
    take->difference = double(actual) / kMicro - expectedTotal;
    // Status 1 is set after the lines and the stock were stored. finaliseStockTake and the
    // recovery both read it as a sign that the local part is done and must not be repeated.
    take->status = 1;
    // Marks the take as owed to the backend, which together with status 1 makes
    // isUnsentCompleteTake true.
    take->isUploaded = false;
    take->isSynced = false;
    take->save();
    // The cached sums still include the uncounted lines, which no longer exist.
    m_sums.remove(guid);
    halt_point::pass("stock take stored");
}

// Completes a take on the till without sending it: brings the expected quantities up to date,
// writes the marker, removes uncounted lines, lays the counts, flushes and removes the marker. It
// throws when there is no take or a step fails. A take that is already complete returns at once.
QCoro::Task<void> StockTakeBloc::finaliseStockTake(std::shared_ptr<StockTake> take)
{
    if (!take || !take->guid)
        throw std::runtime_error("No stock take to complete.");
    const QString guid = *take->guid;
    const OwnerGuard alive(this);
    // One completion of a take at a time: the local part runs over several turns.
    while (m_completing.contains(guid)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // The service may have gone during a wait. Members must not be touched then, so this check
        // follows the waits.
        if (!alive)
            throw std::runtime_error("The till closed while the stock take was completed.");
    }
    m_completing.insert(guid);
    // Frees the take for the next completion on every way out, exceptions included. It asks the
    // guard first, since this coroutine can end after the service has gone.
    struct Release
    {
        const OwnerGuard& alive;
        StockTakeBloc* bloc;
        QString guid;
        ~Release()
        {
            if (alive)
                bloc->m_completing.remove(guid);
        }
    } release {alive, this, guid};
    // Read after waiting for the other completion, so that its marker is seen as it left it.
    QHash<QString, double> markers = readMarkers();
    if (take->status == 1) {
        // Its local part is done (status 1 is stored last); a marker left behind by a crash
        // before its removal changes nothing.
        if (markers.remove(guid)) {
            writeMarkers(markers);
            m_recovered << QStringLiteral("Stock take %1 was already complete: nothing was changed.").arg(guid);
        }
        co_return;
    }
    // The take's lines apart, a share a turn: a whole catalogue's take has a line per product.
    // No count changes them meanwhile (a take being completed is not counted).
    std::vector<std::shared_ptr<StockTakeLine>> counted;
    QList<BoxKey> uncounted;
    {
        const auto lines = linesOf(*take);
        // Lines that are neither counted nor stored under a key need no further work and land in
        // neither list.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i]->counted)
                counted.push_back(lines[i]);
            else if (lines[i]->key())
                uncounted.append(*lines[i]->key());
            if ((i + 1) % kScanBatch == 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!alive)
                    throw std::runtime_error("The till closed while the stock take was completed.");
            }
        }
    }
    std::vector<std::shared_ptr<Onhand>> records;
    // A marker on a take that is not complete comes from an attempt that stopped on the way. Its
    // total is kept and no new snapshot is taken, because the stock on hand may already hold the
    // counts and would then be read as the expected quantity.
    if (!markers.contains(guid)) {
        // The expected quantities from the stock on hand before any of it is overwritten. Each
        // counted line takes its own, so that the lines, the take's total and the stock the count
        // moved tell one figure (stock sold or received while counting moved it since the start).
        // The backend moves its stock by each line's difference from that figure.
        const QString siteGuid = guidOr0000(take->sguid);
        OnhandBloc& onhand = service<OnhandBloc>();
        // A product the till holds no level of (no record, or a returned movement alone) is
        // counted against the backend's level, read first when the backend can be read.
        QStringList lacking;
        // Gathers the products first, so that the backend is asked once for all of them.
        for (const auto& line : counted) {
            if (!line->productGuid)
                continue;
            const auto record = onhand.onhandOf(siteGuid, *line->productGuid);
            if (!record || (OnhandBloc::holdsMovementOnly(*record) && !record->isUploaded))
                lacking << *line->productGuid;
        }
        if (!lacking.isEmpty()) {
            const OwnerGuard alive(this);
            co_await onhand.takeBackendLevels(siteGuid, lacking);
            // A second completion of the take may have run while the levels were read.
            if (!alive || take->status == 1 || readMarkers().contains(guid))
                co_return;
        }
        qint64 expected = 0;
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> restated;
        // Adds up the expected total of the counted lines and keeps their records in the same
        // order, which is how applyCompletion pairs them.
        for (const auto& line : counted) {
            auto record = onhand.onhandOf(siteGuid, line->productGuid.value_or(QString()));
            const double quantity = record ? record->onhandQty.value_or(0.0) : 0.0;
            expected += micro(quantity);
            records.push_back(std::move(record));
            // Compared in millionths, so a difference from rounding alone does not cause a write.
            // A line that already has the right figure is left as it is.
            if (micro(line->expected) == micro(quantity) || !line->key())
                continue;
            line->expected = quantity;
            line->difference = line->actual.value_or(0.0) - quantity;
            restated.emplace_back(*line->key(), line);
        }
        if (!restated.empty()) {
            ++m_ownWrites;
            try {
                m_lines.box()->putAll(restated);
            } catch (...) {
                --m_ownWrites;
                // The write counts as an own one, so the cached sums are not cleared by it. They
                // hold the old expected quantities and are removed by hand here and below.
                m_sums.remove(guid);
                throw;
            }
            --m_ownWrites;
            m_sums.remove(guid);
            halt_point::pass("expected quantities restated");
        }
        // Expected quantities of 10 and 4.5 are stored as 14.5. The marker is written after the
        // lines are restated and before any stock is overwritten: a stop before it leaves a take
        // that can still be counted, and a stop after it a take to be finished.
        markers.insert(guid, double(expected) / kMicro);
        writeMarkers(markers);
        halt_point::pass("stock take snapshot stored");
    }
    // The uncounted lines go a batch a turn. Stopped on the way, the marker is left and the next
    // start removes the rest before it lays the counts (recoverInterruptedCompletions).
    for (qsizetype first = 0; first < uncounted.size(); first += qsizetype(kScanBatch)) {
        // The wait comes between batches, so a take with few uncounted lines loses no turn.
        if (first > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!alive)
                throw std::runtime_error("The till closed while the stock take was completed.");
        }
        ++m_ownWrites;
        try {
            m_lines.box()->deleteAll(uncounted.mid(first, qsizetype(kScanBatch)));
        } catch (...) {
            --m_ownWrites;
            throw;
        }
        --m_ownWrites;
        halt_point::pass("stock take lines removed in part");
    }
    // The total is taken from the markers, so a first attempt and a repeated one use the same
    // figure.
    applyCompletion(take, markers.value(guid), std::move(records));
    // The counts on the disk before the marker goes, the till turning meanwhile.
    const bool sameStore = co_await flushedInTheSameStore();
    // Throwing here leaves the marker on the disk, for the next start to settle.
    if (!alive || !sameStore)
        throw std::runtime_error("The till closed while the stock take was completed.");
    halt_point::pass("stock take flushed");
    // Another take's completion may have written the markers meanwhile.
    markers = readMarkers();
    markers.remove(guid);
    writeMarkers(markers);
    m_markersChecked = true;
    notify();
}

// Finishes completions that left a marker behind. It does its work once: the flag is set first and
// taken back on failure, so that the next call tries again.
void StockTakeBloc::recoverInterruptedCompletions()
{
    if (m_markersChecked)
        return;
    m_markersChecked = true;
    try {
        QHash<QString, double> markers = readMarkers();
        if (markers.isEmpty())
            return;
        for (auto it = markers.begin(); it != markers.end();) {
            // A marker is settled in one of three ways: its take is gone, its take is already
            // complete, or its counts still have to be laid.
            const auto take = takeByGuid(it.key());
            QString done;
            if (!take) {
                done = QStringLiteral("Stock take %1 is no longer on this till: nothing was changed.").arg(it.key());
            } else if (take->status == 1) {
                // Completed to the end before the crash: laying its counts again would undo what
                // moved since, and sending it again would apply it twice.
                done = QStringLiteral("Stock take %1 was already complete: nothing was changed.").arg(it.key());
            } else {
                // No records are passed, so the stock on hand is looked up again. The expected
                // total is the one noted before the stop, not one read from stock that may be half
                // overwritten.
                applyCompletion(take, it.value());
                // The counts have to be on the disk before the marker is removed. The other way
                // round, a crash could lose both.
                localStore().flush();
                halt_point::pass("stock take flushed");
                done = QStringLiteral("Stock take %1 was completed after a restart: its counts are the stock on hand, "
                                      "and it goes to the backend with the next upload.")
                           .arg(it.key());
            }
            qCInfo(lcBlocs).noquote() << done;
            m_recovered << done;
            it = markers.erase(it);
        }
        // Written once, after all markers are settled. A crash before this leaves markers of takes
        // with status 1, which the next start drops without laying the counts again.
        writeMarkers(markers);
        notify();
    } catch (...) {
        m_markersChecked = false;
        logBlocError(
            QStringLiteral("Error finishing an interrupted stock take completion: "), std::current_exception());
    }
}

namespace {

// The write-through has logged the reply or the transport's error already.
StockTakeFailure failureOf(const WriteResult& result)
{
    // No status code means that no answer came, and an unknown outcome is treated alike. An answer
    // with a status code and a known outcome counts as a refusal.
    return !result.statusCode || result.outcomeUnknown ? StockTakeFailure::offline : StockTakeFailure::refused;
}

} // namespace

// Completes a take and sends it, the local part first. If that part fails, nothing is sent and the
// result says notStored. If sending fails, the take stays complete on the till and unsent. The
// lines follow only after the take was accepted.
QCoro::Task<StockTakeCompletion> StockTakeBloc::completeStockTake(
    std::shared_ptr<StockTake> take, StockTakeLineSending sending)
{
    StockTakeCompletion outcome;
    try {
        co_await finaliseStockTake(take);
        outcome.completedLocally = true;
    } catch (...) {
        logBlocError(QStringLiteral("Error completing stocktake: "), std::current_exception());
        outcome.failure = StockTakeFailure::notStored;
        co_return outcome;
    }
    const auto lines = linesOf(*take);
    // Set to all lines first, so that the early returns below report that none of them went out.
    outcome.linesUnsent = int(lines.size());
    // The upload pass may be inserting the take now (it picks up a complete take unsent): its
    // answer is this completion's, not a failure shown while that insert may still succeed.
    const OwnerGuard alive(this);
    // Waits until no insert of this take is out, then tells whether the take was marked as sent.
    // The lambda is kept in a named local because its coroutine reads the captures after each
    // wait.
    const auto otherInsertLanded = [&]() -> QCoro::Task<bool> {
        while (alive && take->guid && insertIsOut(QStringLiteral("/stocktake"), *take->guid))
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return alive && take->isUploaded;
    };
    // A take sent earlier skips this part and goes straight to its lines, so calling again after a
    // partial failure does not post the take twice.
    if (!take->isUploaded && !co_await otherInsertLanded()) {
        if (!alive)
            co_return outcome;
        // What the count makes of each level depends on the backend's rule: its levels now, to
        // tell afterwards.
        std::vector<std::shared_ptr<StockTakeLine>> counted;
        for (const auto& line : lines) {
            if (line->counted)
                counted.push_back(line);
        }
        // Has to come before the take is posted, since afterwards the levels may already include
        // the count.
        co_await service<OnhandBloc>().levelsBeforeCount(guidOr0000(take->sguid), std::move(counted));
        if (!alive)
            co_return outcome;
        const WriteResult result = co_await finaliseStocktakeConveyan(take);
        // Held back unsent because the other insert started in the same moment.
        const bool landedElsewhere = !result.succeeded && !result.statusCode && co_await otherInsertLanded();
        if (!alive)
            co_return outcome;
        if (!result.succeeded && !landedElsewhere) {
            outcome.failure = failureOf(result);
            co_return outcome;
        }
    }
    if (!alive)
        co_return outcome;
    outcome.linesUnsent = 0;
    // The lines are left to the upload pass. Here sent means that the take was accepted, and
    // linesUnsent tells how many lines are still to go.
    if (sending == StockTakeLineSending::byUploadPass) {
        outcome.linesUnsent
            = int(std::count_if(lines.begin(), lines.end(), [](const auto& line) { return !line->isUploaded; }));
        outcome.sent = true;
        co_return outcome;
    }
    for (const auto& line : lines) {
        if (line->isUploaded)
            continue;
        const WriteResult result = co_await sendStocktakeLine(line);
        // A failed line does not stop the ones after it. The first failure is the one reported,
        // and the line stays unsent.
        if (!result.succeeded) {
            ++outcome.linesUnsent;
            if (outcome.failure == StockTakeFailure::none)
                outcome.failure = failureOf(result);
        }
    }
    outcome.sent = outcome.linesUnsent == 0;
    co_return outcome;
}

// Builds the form fields of a take. Absent values go through addOrNull, so that an absent number
// is not turned into 0.
FormFields StockTakeBloc::stockTakeForm(const StockTake& take)
{
    const auto decimal
        = [](const std::optional<double>& v) { return v ? std::optional<QString>(formValue(*v)) : std::nullopt; };
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), take.guid);
    form.addOrNull(QStringLiteral("sguid"), take.sguid);
    form.addOrNull(QStringLiteral("type"), take.type ? std::optional<QString>(formValue(*take.type)) : std::nullopt);
    form.addOrNull(QStringLiteral("expected"), decimal(take.expected));
    form.addOrNull(QStringLiteral("actual"), decimal(take.actual));
    form.addOrNull(QStringLiteral("difference"), decimal(take.difference));
    form.addOrNull(QStringLiteral("total"), decimal(take.total));
    // The status goes out as 1 whatever the record holds, so this form suits only a completed
    // take.
    form.add(QStringLiteral("status"), QStringLiteral("1"));
    form.addOrNull(QStringLiteral("device_id"), take.deviceId);
    return form;
}

// Builds the form fields of a line, used for both insert and update. The site comes from the
// caller.
FormFields StockTakeBloc::stockTakeLineForm(const StockTakeLine& line, const QString& siteGuid)
{
    const auto decimal
        = [](const std::optional<double>& v) { return v ? std::optional<QString>(formValue(*v)) : std::nullopt; };
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), line.guid);
    form.add(QStringLiteral("sguid"), siteGuid);
    form.addOrNull(QStringLiteral("stocktakeguid"), line.stocktakeGuid);
    form.addOrNull(QStringLiteral("pguid"), line.productGuid);
    form.addOrNull(QStringLiteral("expected"), decimal(line.expected));
    form.addOrNull(QStringLiteral("actual"), decimal(line.actual));
    form.addOrNull(QStringLiteral("difference"), decimal(line.difference));
    form.addOrNull(QStringLiteral("note"), line.note);
    form.addOrNull(
        QStringLiteral("checked"), line.checked ? std::optional<QString>(formValue(*line.checked)) : std::nullopt);
    // Tells a line counted as 0 from one not counted, since actual is 0 in both.
    form.add(QStringLiteral("counted"), line.counted ? QStringLiteral("1") : QStringLiteral("0"));
    return form;
}

namespace {

// The backend's success marks the very record sent; a record changed meanwhile is sent again.
template<class T> void markSent(const std::shared_ptr<T>& record)
{
    try {
        record->isUploaded = true;
        record->isSynced = true;
        // A record that was deleted while the request was out is marked in memory but not put back
        // into its box.
        if (record->isInBox())
            record->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating stocktake after cloud sync: "), std::current_exception());
    }
}

} // namespace

// Posts the take and marks it as sent on success. No member is used after the wait, so unlike the
// line requests it needs no guard.
QCoro::Task<WriteResult> StockTakeBloc::finaliseStocktakeConveyan(std::shared_ptr<StockTake> take)
{
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/stocktake"), stockTakeForm(*take));
    if (result.succeeded)
        markSent(take);
    co_return result;
}

QCoro::Task<WriteResult> StockTakeBloc::insertStocktakeLineConveyan(std::shared_ptr<StockTakeLine> line)
{
    const OwnerGuard alive(this);
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/stocktakelines"),
        stockTakeLineForm(*line, guidOr0000(currentSiteOrEmpty()->guid)));
    // The answer may come once the service has gone (the till closed with the line out): the
    // line is marked sent all the same, with no service left to tell.
    if (result.succeeded && !alive) {
        markSent(line);
    } else if (result.succeeded) {
        // Marking a line as sent changes no quantity. Counted as an own write, it leaves the
        // cached sums in place while a take's lines go out one by one.
        ++m_ownWrites;
        markSent(line);
        --m_ownWrites;
    }
    co_return result;
}

// The counterpart of the insert for a line the backend already holds: the same form and the same
// handling of the answer, sent as a PATCH.
QCoro::Task<WriteResult> StockTakeBloc::updateStocktakeLineConveyan(std::shared_ptr<StockTakeLine> line)
{
    const OwnerGuard alive(this);
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/stocktakelines"),
        stockTakeLineForm(*line, guidOr0000(currentSiteOrEmpty()->guid)));
    // The answer may come once the service has gone (the till closed with the line out): the
    // line is marked sent all the same, with no service left to tell.
    if (result.succeeded && !alive) {
        markSent(line);
    } else if (result.succeeded) {
        ++m_ownWrites;
        markSent(line);
        --m_ownWrites;
    }
    co_return result;
}

// Chooses between update and insert, so that a line the backend holds is not created a second
// time.
QCoro::Task<WriteResult> StockTakeBloc::sendStocktakeLine(std::shared_ptr<StockTakeLine> line)
{
    // A line downloaded from the backend carries its updatedAt: the backend holds it already.
    if (line->updatedAt.isValid())
        return updateStocktakeLineConveyan(std::move(line));
    return insertStocktakeLineConveyan(std::move(line));
}

bool StockTakeBloc::isUnsentCompleteTake(const StockTake& take) const
{
    return take.status == 1 && !take.isUploaded && !take.deletedAt.isValid();
}

// A line is owed only once its take has status 1, so counts of a take in progress stay on the
// till. A line whose take cannot be found is not owed.
bool StockTakeBloc::isUnsentLineOfCompleteTake(const StockTakeLine& line) const
{
    if (line.isUploaded || line.deletedAt.isValid())
        return false;
    const auto take = takeByGuid(line.stocktakeGuid);
    return take && take->status == 1;
}

// Tells whether a completed take still has an unsent line for the product. The set is built on the
// first question and dropped when a take or line is written, so repeated questions do not walk the
// lines again.
bool StockTakeBloc::holdsUnsentCount(const QString& productGuid)
{
    if (!m_unsentCounts) {
        QSet<QString> products;
        for (const auto& take : takes()) {
            // Counts of a take in progress have not become the stock level yet, so they do not
            // matter here.
            if (take->status != 1)
                continue;
            for (const auto& line : linesOf(*take)) {
                if (!line->isUploaded && line->productGuid)
                    products.insert(*line->productGuid);
            }
        }
        m_unsentCounts = std::move(products);
    }
    return m_unsentCounts->contains(productGuid);
}

// Stores a take that came from the backend. An error is logged and not passed on, so the caller
// does not learn of it from the result.
QCoro::Task<void> StockTakeBloc::createStocktakeFromDB(std::shared_ptr<StockTake> take)
{
    try {
        m_takes.add(std::move(take));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating stocktake from DB: "), std::current_exception());
    }
    co_return;
}

// Overwrites the fields handed in, absent ones included: a missing value clears the stored one
// instead of keeping it. Fields not in the list, such as the site and the sent marks, stay as they
// are.
QCoro::Task<void> StockTakeBloc::updateStocktakeFromDB(std::shared_ptr<StockTake> stored, std::optional<qint64> type,
    std::optional<double> expected, std::optional<double> actual, std::optional<double> difference,
    std::optional<double> total, std::optional<qint64> status, std::optional<QString> deviceId)
{
    try {
        stored->type = type;
        stored->expected = expected;
        stored->actual = actual;
        stored->difference = difference;
        stored->total = total;
        stored->status = status;
        stored->deviceId = deviceId;
        stored->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating stocktake from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> StockTakeBloc::createStocktakeLineFromDB(std::shared_ptr<StockTakeLine> line)
{
    try {
        // Not counted as an own write, so the cached sums are dropped and the next reading
        // includes this line.
        m_lines.add(std::move(line));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating stocktake line from DB: "), std::current_exception());
    }
    co_return;
}

// Overwrites the listed fields of a stored line, absent values included, and leaves its counted
// flag and sent marks alone. The save is no own write either, so the sums are worked out anew from
// the changed quantities.
QCoro::Task<void> StockTakeBloc::updateStocktakeLineFromDB(std::shared_ptr<StockTakeLine> stored,
    std::optional<QString> stocktakeGuid, std::optional<QString> productGuid, std::optional<double> expected,
    std::optional<double> actual, std::optional<double> difference, std::optional<QString> note,
    std::optional<qint64> checked)
{
    try {
        stored->stocktakeGuid = stocktakeGuid;
        stored->productGuid = productGuid;
        stored->expected = expected;
        stored->actual = actual;
        stored->difference = difference;
        stored->note = note;
        stored->checked = checked;
        stored->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating stocktake line from DB: "), std::current_exception());
    }
    co_return;
}
