#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/product.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"

#include <QHash>
#include <QSet>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Onhand;
class Product;

// The six live figures of a take.
struct StockTakeMetrics
{
    double totalLines = 0;
    double countedPercentage = 0;
    double accuracyPercentage = 0;
    double expectedTotal = 0;
    double actualTotal = 0;
    double variance = 0;

    bool operator==(const StockTakeMetrics&) const = default;
};
Q_DECLARE_METATYPE(StockTakeMetrics)

// The figures of n lines of which c are counted, expecting E in all and counting A. Both
// percentages lie in 0 to 100: no lines count as 0 % counted; an expected total of 0 is 100 %
// accurate when nothing was counted either, else 0 %.
StockTakeMetrics stockTakeMetricsOf(qint64 lines, qint64 counted, double expectedTotal, double actualTotal);

// What a full take counts, and what a partial one with these filters counts (an unset or empty
// filter does not restrict). `parentOf` finds a variant's parent product.
bool countsInFullStockTake(const Product& product);
bool countsInPartialStockTake(const Product& product, const std::optional<QString>& brandGuid,
    const std::optional<QString>& categoryGuid,
    const std::function<std::shared_ptr<Product>(const QString&)>& parentOf);

// What a scanned code did to a take.
enum class StockTakeScan { tooShort, unknownCode, notInTake, counted };
struct StockTakeScanResult
{
    StockTakeScan outcome = StockTakeScan::tooShort;
    std::shared_ptr<StockTakeLine> line;
};

// Whether a completion sends the take's lines itself, or leaves them to the upload pass that
// its caller starts (the screen shows the result once the take itself is sent).
enum class StockTakeLineSending { withTheTake, byUploadPass };

// Why a completion stopped short. The log holds the details (the error, the backend's reply).
enum class StockTakeFailure {
    none,
    // The local part failed: nothing changed on this till.
    notStored,
    // The backend did not answer, or something between answered for it: it may not have the take.
    offline,
    // The backend answered with an error.
    refused,
};

// How a completion ended: the local part always first (on hand overwritten, the take complete);
// then what the backend took.
struct StockTakeCompletion
{
    bool completedLocally = false;
    // The take and every line reached the backend (the take alone when the lines are left to the
    // upload pass); otherwise the rest waits for the upload pass.
    bool sent = false;
    int linesUnsent = 0;
    // The first failure.
    StockTakeFailure failure = StockTakeFailure::none;
};

// The search of the counting screen over a take's lines, prepared once per load: each line of a
// live, undeleted product with the lower-case texts it is found by (name, SKU, category, brand,
// tags) and its barcodes (matched whole), in product-name order. The texts of all lines stand in
// one buffer, so that a search is one scan of it (memmem) and a barcode one lookup.
class StockTakeLineSearch
{
public:
    StockTakeLineSearch();
    // Prepared at once.
    explicit StockTakeLineSearch(const std::vector<std::shared_ptr<StockTakeLine>>& lines);
    ~StockTakeLineSearch();
    // Prepared by prepare(), a share at a time, so that a whole catalogue's take is made ready over
    // many event-loop turns.
    static std::unique_ptr<StockTakeLineSearch> inSteps(std::vector<std::shared_ptr<StockTakeLine>> lines);

    // Goes on with the preparation for about `budget`, at least `atLeast` lines' worth of work;
    // true once the search is ready.
    bool prepare(std::chrono::nanoseconds budget, qsizetype atLeast = 1);
    // The next part of the preparation, about `work` lines' worth; true once ready.
    bool prepareSome(qsizetype work);
    bool isReady() const { return !m_pending; }

    // The lines the text finds, by product name; every line for an empty text. Asked before the
    // search is ready, it first prepares the rest.
    std::vector<std::shared_ptr<StockTakeLine>> find(const QString& text) const;
    std::size_t size() const;

private:
    struct Pending;
    void finishPreparing() const;

    mutable std::unique_ptr<Pending> m_pending;
    mutable std::vector<std::shared_ptr<StockTakeLine>> m_lines; // by product name
    // The lines' texts in UTF-8, each followed by a line feed; m_starts[i] is where line i's begin.
    mutable QByteArray m_texts;
    mutable std::vector<qsizetype> m_starts;
    mutable QHash<QString, std::vector<std::size_t>> m_barcodes;
};

// Stock takes of the signed-in site: creation from the catalogue and the site's stock on hand,
// counting with live metrics, and completion, which overwrites the stock on hand with the counts.
// A take reaches the backend only when it is complete; what the completion could not send stays
// unsent (isUploaded false) for the upload pass.
//
// Completion is durable and exactly once: each counted line's expected quantity, and so the take's
// expected total, is taken from the stock on hand as it is then (stock sold or received while
// counting moved it since the start), stored with the total in a small marker file before the stock
// on hand is overwritten, so a completion
// cut short by a crash is finished with the same figures (recoverInterruptedCompletions), never
// with a difference of 0 because on hand already holds the counts.
class StockTakeBloc : public Bloc
{
    Q_OBJECT

public:
    explicit StockTakeBloc(QObject* parent = nullptr);
    ~StockTakeBloc() override;

    Box* stockTakeBox() const { return m_takes.box(); }
    Box* stockTakeLineBox() const { return m_lines.box(); }

    // The take being counted: the first of status 0 in box order, or null.
    std::shared_ptr<StockTake> takeInProgress();
    std::shared_ptr<StockTake> takeByGuid(const std::optional<QString>& guid) const;
    std::shared_ptr<StockTakeLine> lineByGuid(const std::optional<QString>& guid) const;
    // The take's lines in box order.
    std::vector<std::shared_ptr<StockTakeLine>> linesOf(const StockTake& take) const;
    // Whether the take has any line, without building a whole catalogue's lines for it.
    bool hasLines(const StockTake& take) const;
    // The take's line for the product, or null.
    std::shared_ptr<StockTakeLine> lineOfProduct(const StockTake& take, const QString& productGuid) const;
    std::vector<std::shared_ptr<StockTake>> takes() const;

    // Creation: refused (false) while a take is in progress or no site is signed in; the take is
    // stored before its lines, which go in batches so the screen keeps drawing.
    QCoro::Task<bool> createFullStockTake();
    QCoro::Task<bool> createPartialStockTake(std::optional<QString> brandGuid, std::optional<QString> categoryGuid);
    QCoro::Task<void> generateStockTakeLines(std::shared_ptr<StockTake> take);
    QCoro::Task<void> generateParialStockTakeLines(
        std::shared_ptr<StockTake> take, std::optional<QString> brandGuid, std::optional<QString> categoryGuid);

    // Records a count and updates the metrics. A completed take, or one being completed, is not counted.
    QCoro::Task<void> updateStockTakeLine(
        std::shared_ptr<StockTake> take, std::shared_ptr<StockTakeLine> line, double quantity);
    // The product a scanned code names: the product of the first barcode equal to the code, else
    // the first product with that SKU.
    std::shared_ptr<Product> productForCode(const QString& code) const;
    // A scan counts one more of the product on its line: the stored count plus one, whether or
    // not the line has been shown. Codes of two characters or fewer are ignored.
    QCoro::Task<StockTakeScanResult> countScan(std::shared_ptr<StockTake> take, QString code);
    // Stores a line's note (trimmed).
    void updateStockTakeLineNote(const std::shared_ptr<StockTakeLine>& line, const QString& note);
    // Recomputes the metrics (kept incrementally, a count costs no pass over the lines), stores
    // actual and difference on a take in progress, and emits them. A completed take is never
    // rewritten: its figures are only computed.
    StockTakeMetrics updateMetrics(const std::shared_ptr<StockTake>& take);
    // The figures from the lines alone, nothing stored or emitted.
    StockTakeMetrics computeMetrics(const StockTake& take);
    // The last figures emitted.
    StockTakeMetrics lastMetrics() const { return m_lastMetrics; }
    // How many lines the take has, and how many of them are counted, from the running sums (a
    // whole catalogue's take is not walked again for them).
    struct LineCounts
    {
        qint64 lines = 0;
        qint64 counted = 0;
    };
    LineCounts lineCounts(const StockTake& take);

    // The take's expected quantities from the stock on hand as it is now; the counted lines'
    // differences follow, and the take's createdAt becomes now.
    QCoro::Task<void> refreshExpected(std::shared_ptr<StockTake> take);
    // Removes the take and its lines; nothing is sent.
    void discardStockTake(const std::shared_ptr<StockTake>& take);

    // The local part of the completion, idempotent: uncounted lines removed (a batch a turn, after
    // the snapshot), on hand overwritten with the counts, the take's figures and status 1 stored
    // and flushed. A second call for the same take waits for the first.
    QCoro::Task<void> finaliseStockTake(std::shared_ptr<StockTake> take);
    // The whole completion: the local part, then the take and (withTheTake) its lines through the
    // write-through. byUploadPass: `sent` says the take reached the backend; the lines are unsent.
    QCoro::Task<StockTakeCompletion> completeStockTake(
        std::shared_ptr<StockTake> take, StockTakeLineSending lines = StockTakeLineSending::withTheTake);
    // Finishes the local part of any completion that a crash cut short, once: a take whose local
    // part had finished is left as it is.
    void recoverInterruptedCompletions();
    // What the recoveries of this process did, one sentence per take.
    const QStringList& recoveryReport() const { return m_recovered; }

    static FormFields stockTakeForm(const StockTake& take);
    static FormFields stockTakeLineForm(const StockTakeLine& line, const QString& siteGuid);
    // POST "/stocktake"; success marks the take sent.
    QCoro::Task<WriteResult> finaliseStocktakeConveyan(std::shared_ptr<StockTake> take);
    QCoro::Task<WriteResult> insertStocktakeLineConveyan(std::shared_ptr<StockTakeLine> line);
    QCoro::Task<WriteResult> updateStocktakeLineConveyan(std::shared_ptr<StockTakeLine> line);
    // The line's write as the completion and the upload pass send it.
    QCoro::Task<WriteResult> sendStocktakeLine(std::shared_ptr<StockTakeLine> line);

    // A take the backend may take lines of: complete and accepted.
    static bool isSent(const StockTake& take) { return take.isUploaded; }
    // A complete take, or one of its lines, that the backend has not accepted yet.
    bool isUnsentCompleteTake(const StockTake& take) const;
    bool isUnsentLineOfCompleteTake(const StockTakeLine& line) const;
    // Whether an unsent complete take changed this product's stock on hand: the on-hand download
    // keeps the local figure until the take has reached the backend.
    bool holdsUnsentCount(const QString& productGuid);

    QCoro::Task<void> createStocktakeFromDB(std::shared_ptr<StockTake> take);
    QCoro::Task<void> updateStocktakeFromDB(std::shared_ptr<StockTake> stored, std::optional<qint64> type,
        std::optional<double> expected, std::optional<double> actual, std::optional<double> difference,
        std::optional<double> total, std::optional<qint64> status, std::optional<QString> deviceId);
    QCoro::Task<void> createStocktakeLineFromDB(std::shared_ptr<StockTakeLine> line);
    QCoro::Task<void> updateStocktakeLineFromDB(std::shared_ptr<StockTakeLine> stored,
        std::optional<QString> stocktakeGuid, std::optional<QString> productGuid, std::optional<double> expected,
        std::optional<double> actual, std::optional<double> difference, std::optional<QString> note,
        std::optional<qint64> checked);

    // Lines added per write while a take is generated.
    static constexpr int kLineBatch = 2000;
    // Records read between two turns of the event loop while a take is made.
    static constexpr std::size_t kScanBatch = 5000;
    static QString completionMarkerFile() { return QStringLiteral("stock_take_completions.json"); }

signals:
    // Delivered asynchronously; a listener hears only the values emitted after it connected.
    void stockTakeMetricsStream(const StockTakeMetrics& metrics);
    // The same figures with the take they belong to, for a view of one take.
    void stockTakeMetricsOfTake(const QString& stockTakeGuid, const StockTakeMetrics& metrics);

private:
    // Running sums of one take's lines, in millionths, so that adding and taking back never drift.
    struct Sums
    {
        qint64 lines = 0;
        qint64 counted = 0;
        qint64 expected = 0; // all lines
        qint64 actual = 0; // counted lines
    };
    Sums& sumsOf(const StockTake& take);
    static qint64 micro(const std::optional<double>& value);
    void emitMetrics(const StockTakeMetrics& metrics, const QString& stockTakeGuid = {});

    QCoro::Task<bool> createStockTake(
        qint64 type, std::optional<QString> brandGuid, std::optional<QString> categoryGuid);
    QCoro::Task<void> addLines(std::shared_ptr<StockTake> take, std::vector<std::shared_ptr<Product>> products);
    // The products of the box, in box order, that `counts` takes.
    QCoro::Task<std::vector<std::shared_ptr<Product>>> productsWhere(std::function<bool(const Product&)> counts);
    double onhandQuantity(const QString& siteGuid, const QString& productGuid) const;
    // The completion marker file: take guid -> expected total snapshotted before on hand changed.
    QHash<QString, double> readMarkers() const;
    void writeMarkers(const QHash<QString, double>& markers) const;
    // `records`: the counted lines' stock on hand in their order, when the caller has them. The
    // caller has the store synced before the take's marker goes.
    void applyCompletion(const std::shared_ptr<StockTake>& take, double expectedTotal,
        std::vector<std::shared_ptr<Onhand>> records = {});
    // Own writes to the line box keep the running sums; anyone else's drop them.
    void onLinesWritten();

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<StockTake> m_takes; // guid
    IndexedBox<StockTakeLine> m_lines; // guid, stocktakeGuid, take and product
    IndexedBox<Product> m_productsBySku;
    QHash<QString, Sums> m_sums;
    int m_ownWrites = 0;
    StockTakeMetrics m_lastMetrics;
    // Products whose on hand an unsent complete take changed; rebuilt after a write to the boxes.
    std::optional<QSet<QString>> m_unsentCounts;
    bool m_markersChecked = false;
    QStringList m_recovered;
    // Takes whose completion's local part is running.
    QSet<QString> m_completing;
};
