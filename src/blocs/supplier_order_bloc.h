#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/helper_context.h"
#include "blocs/indexed_box.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"

#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Product;

// The kinds of supplier document by their `type`.
namespace supplier_document {
constexpr qint64 order = 1;
constexpr qint64 received = 2;
constexpr qint64 return_ = 3;
constexpr qint64 transfer = 4;
constexpr qint64 incomingTransfer = 5;
} // namespace supplier_document

// The named header fields of updateSupplierOrder; each one left out empties its field.
struct SupplierOrderHeader
{
    QDateTime date;
    QDateTime deliveryDate;
    std::optional<QString> address1;
    std::optional<QString> address2;
    std::optional<QString> address3;
    std::optional<QString> city;
    std::optional<QString> state;
    std::optional<QString> zip;
    std::optional<QString> country;
    std::optional<QString> sendingLocationGuid;
    std::optional<QString> receivingLocationGuid;
};

// Where a document stands with the backend.
enum class SupplierDocumentState {
    draft, // status 0
    pending, // completed here, not yet processed by the backend
    processed, // the backend has it and has processed it
};

// How one run of processing ended.
struct SupplierProcessOutcome
{
    bool processed = false;
    // What stopped it, in the user's words; empty when processed.
    QString error;
};

// A line's figures in cents, as they are stored: the line total is the unit cost times the
// quantity, the VAT that total times the rate, each rounded to the cent.
struct SupplierLineFigures
{
    qint64 costCents = 0;
    qint64 vatCents = 0;
};
SupplierLineFigures supplierLineFigures(double unitCost, double qty, double vatRate);

// The document's totals from its lines, each line counted in cents.
struct SupplierDocumentTotals
{
    qint64 exclCents = 0;
    qint64 vatCents = 0;
    qint64 inclCents(bool applyVat) const { return exclCents + (applyVat ? vatCents : 0); }
};

// What an editor's Process requires, as typed.
struct SupplierDocumentInput
{
    QString dateText;
    QString reference;
    QString supplierGuid;
    QString receivingSiteGuid;
    QString sendingSiteGuid;
};
enum class SupplierDocumentField { date, reference, supplier, receivingSite, sendingSite };
// The required fields of a document of this type that are empty. An incoming transfer has no
// supplier to choose, so none is asked of it.
QList<SupplierDocumentField> missingSupplierFields(qint64 type, const SupplierDocumentInput& input);
// "2025-03-01 14:05:09" (the document date) and "01/03/2025 14:05:09" (the delivery date), read as
// local times: exactly two parts at the blank, three whole numbers in each; none otherwise.
std::optional<QDateTime> readDocumentDate(const QString& text);
std::optional<QDateTime> readDeliveryDate(const QString& text);

// The one service behind every supplier document of a site: stock orders, stock received,
// returns, transfers and incoming transfers, with their lines. Documents are edited locally;
// completing one writes it as pending (status 1, unsent) and flushes the store before anything
// is sent, then sends the lines, the document and the processing request. A document counts as
// processed only once the backend has answered "/process-order" with success; until then the
// upload pass finishes it.
//
// The sync flags carry that state: `isUploaded` says the backend holds the record (it came from
// a download or a write of it succeeded), so the next write is an update; `isSynced` says the
// backend holds this version of it and, on a completed document, has processed it.
//
// Processing is asked once per guid: after an answer that settles nothing (no answer, a proxy's
// page) the write journal keeps the guid, and before it is sent again the document's lines are
// read back: lines that carry the backend's stock movement say it was processed.
class SupplierOrderBloc : public Bloc
{
    Q_OBJECT

public:
    explicit SupplierOrderBloc(QObject* parent = nullptr);
    ~SupplierOrderBloc() override;

    Box* supplierOrderBox() const { return m_orders.box(); }
    Box* supplierOrderLineBox() const { return m_lines.box(); }
    // Whether a document is being completed or processed right now.
    bool isProcessingAny() const { return !m_processing.isEmpty(); }

    std::shared_ptr<SupplierOrder> documentByGuid(const std::optional<QString>& guid) const;
    // The document's lines in box order (a line deleted here is not one of them).
    std::vector<std::shared_ptr<SupplierOrderLine>> linesOf(const SupplierOrder& document) const;
    // The document's lines deleted here whose DELETE the backend has not taken yet.
    std::vector<std::shared_ptr<SupplierOrderLine>> pendingLineDeletes(const SupplierOrder& document) const;
    std::shared_ptr<SupplierOrderLine> lineOfProduct(const SupplierOrder& document, const QString& productGuid) const;
    // Undeleted documents of these types, newest `updatedAt` first (those without one last).
    std::vector<std::shared_ptr<SupplierOrder>> documentsOfTypes(std::initializer_list<qint64> types) const;
    // Whether a stock receipt or incoming transfer still waits to be processed (status 0).
    bool hasReceiptDrafts() const;

    static SupplierDocumentState stateOf(const SupplierOrder& document);
    static SupplierDocumentTotals totalsOf(const std::vector<std::shared_ptr<SupplierOrderLine>>& lines);

    // Creation of a draft of type 1 to 4; fails (after logging) when no site is signed in or the
    // store refuses.
    QCoro::Task<std::shared_ptr<SupplierOrder>> createSupplierOrder(HelperContext context);
    QCoro::Task<std::shared_ptr<SupplierOrder>> createSupplierInvoice(HelperContext context);
    QCoro::Task<std::shared_ptr<SupplierOrder>> createSupplierReturn(HelperContext context);
    QCoro::Task<std::shared_ptr<SupplierOrder>> createStockTransfer(HelperContext context);

    // A new line of quantity 1 at the product's cost, numbered after the document's largest.
    QCoro::Task<void> createStockOrderLine(std::shared_ptr<SupplierOrder> document, QString productGuid);
    // Recomputes the line: the unit cost given, else the line's own, else the product's cost,
    // else 0; the total and (with the product) its VAT in cents.
    QCoro::Task<void> updateSupplierOrderLine(std::optional<QString> note, std::optional<double> qty,
        std::shared_ptr<SupplierOrderLine> line, std::optional<double> unitCost,
        std::shared_ptr<Product> associatedProduct = nullptr);
    QCoro::Task<void> deleteSupplierOrderLine(std::shared_ptr<SupplierOrderLine> line);
    // The row's delete: the line's DELETE, then the line goes here. A line the backend holds
    // whose DELETE it did not take would be processed with its document: it stays, marked
    // deleted and unsent, as a pending delete that goes before anything else of its document.
    QCoro::Task<void> removeOrderLine(std::shared_ptr<SupplierOrderLine> line);
    // The DELETEs the document's lines owe; true when none is left.
    QCoro::Task<bool> sendPendingLineDeletes(std::shared_ptr<SupplierOrder> document);
    // The upload pass's: those of every document, drafts too.
    QCoro::Task<void> sendAllPendingLineDeletes();
    // The upload pass's: the deletes of documents the backend did not take (they stay hidden here).
    QCoro::Task<void> sendPendingDocumentDeletes();
    // A document deleted here whose DELETE the backend has not taken yet.
    static bool isPendingDelete(const SupplierOrder& document);
    // The add rule of the editors: one more of the product on its line, else a new line.
    QCoro::Task<void> addProduct(std::shared_ptr<SupplierOrder> document, QString productGuid);

    QCoro::Task<void> updateSupplierOrder(std::optional<QString> note, std::optional<QString> reference, qint64 status,
        std::optional<QString> supplierGuid, std::shared_ptr<SupplierOrder> document, double excl, double vat,
        SupplierOrderHeader header = {});
    QCoro::Task<void> updateStockTransfer(std::optional<QString> note, std::optional<QString> receivingSiteGuid,
        std::optional<QString> reference, std::optional<QString> sendingSiteGuid, qint64 status, double excl,
        double vat, std::shared_ptr<SupplierOrder> document, QDateTime date = {});
    // Removes the document and its lines from the boxes; nothing is sent.
    void discardDocument(const std::shared_ptr<SupplierOrder>& document);

    static FormFields orderForm(const SupplierOrder& document);
    static FormFields orderLineForm(const SupplierOrderLine& line);

    QCoro::Task<WriteResult> insertOrderConveyan(std::shared_ptr<SupplierOrder> document);
    QCoro::Task<WriteResult> updateOrderConveyan(std::shared_ptr<SupplierOrder> document);
    QCoro::Task<WriteResult> deleteOrderConveyan(std::shared_ptr<SupplierOrder> document);
    QCoro::Task<WriteResult> insertOrderLineConveyan(std::shared_ptr<SupplierOrderLine> line);
    QCoro::Task<WriteResult> updateOrderLineConveyan(std::shared_ptr<SupplierOrderLine> line);
    QCoro::Task<WriteResult> deleteOrderLineConveyan(std::shared_ptr<SupplierOrderLine> line);
    QCoro::Task<WriteResult> processOrderConveyan(std::shared_ptr<SupplierOrder> document);
    // Insert or update, as the backend holds the record or not.
    QCoro::Task<WriteResult> sendOrder(std::shared_ptr<SupplierOrder> document);
    QCoro::Task<WriteResult> sendOrderLine(std::shared_ptr<SupplierOrderLine> line);

    // Completion: every line (with VAT 0 when it is not applied), then the header through
    // `writeHeader` (status 1 and the date), all stored and flushed as pending; then the sends.
    QCoro::Task<SupplierProcessOutcome> completeDocument(
        std::shared_ptr<SupplierOrder> document, bool applyVat, std::function<QCoro::Task<void>()> writeHeader);
    // The sends of a pending document: its unsent lines, the document, the processing request.
    // Stops at the first step that fails; a processed document is left alone.
    QCoro::Task<SupplierProcessOutcome> finishProcessing(std::shared_ptr<SupplierOrder> document);
    // Whether the backend holds the document as processed (its lines carry the stock movements),
    // asked when it is opened and before it is saved or processed here: another till may have
    // processed it. When it does, the document is kept here as processed, as the backend holds it,
    // and true is returned: nothing of it may be written back. False when it does not, or when
    // the backend cannot be asked.
    QCoro::Task<bool> takeUpProcessedElsewhere(std::shared_ptr<SupplierOrder> document);
    // Save Draft of the stock received editor: the header is written by the caller; every line
    // and the document are written through (inserted when the backend does not hold them).
    QCoro::Task<bool> sendDraft(std::shared_ptr<SupplierOrder> document);
    // Delete of a document the backend may hold: its lines and the document on the backend, then
    // both here. False when the backend did not take it: a document it holds then stays here,
    // hidden and marked deleted, and the upload pass sends the delete again.
    QCoro::Task<bool> deleteDocument(std::shared_ptr<SupplierOrder> document);

    // Record writers of the downloads; none notifies.
    QCoro::Task<void> createOrderFromDB(std::shared_ptr<SupplierOrder> order);
    QCoro::Task<void> updateOrderFromDB(
        std::shared_ptr<SupplierOrder> stored, std::shared_ptr<SupplierOrder> downloaded);
    QCoro::Task<void> createOrderLineFromDB(std::shared_ptr<SupplierOrderLine> line);
    QCoro::Task<void> updateOrderLineFromDB(
        std::shared_ptr<SupplierOrderLine> stored, std::shared_ptr<SupplierOrderLine> downloaded);
    // A held record with a change the backend has not accepted: the downloads leave it.
    static bool holdsUnsentChange(const SupplierOrder& document);
    static bool holdsUnsentChange(const SupplierOrderLine& line);
    // What the backend is still owed, which sign-out and store switch keep and count as unsent: a
    // document it never took or completed here and not processed yet; a line it never took, a
    // line's delete it did not take, and every line of a document owed as completed.
    static bool isOwedToBackend(const SupplierOrder& document);
    bool isOwedToBackend(const SupplierOrderLine& line) const;

    static QString processPath() { return QStringLiteral("/process-order"); }

private:
    QCoro::Task<std::shared_ptr<SupplierOrder>> createDocument(HelperContext context, qint64 type);
    // Whether an earlier processing request whose answer was lost was applied; none when that
    // cannot be told yet.
    QCoro::Task<std::optional<bool>> readBackProcessed(const SupplierOrder& document);
    QCoro::Task<WriteResult> upsert(QString path, FormFields form, bool held);
    void markLineSent(const std::shared_ptr<SupplierOrderLine>& line);
    // Every line of the document in the box, pending deletes too.
    std::vector<std::shared_ptr<SupplierOrderLine>> allLinesOf(const SupplierOrder& document) const;
    static bool isPendingDelete(const SupplierOrderLine& line);
    // Whether the backend may hold the line: it took a write of it, or an insert of it is out or
    // got no answer. Such a line deleted here is a pending delete until its DELETE is taken.
    static bool mayBeHeld(const SupplierOrderLine& line);
    // An insert of the line is out, or went unanswered and its hold is not over: the backend may
    // still be storing it, and a DELETE sent now could find nothing and be overtaken.
    static bool deleteMustWait(const SupplierOrderLine& line);

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<SupplierOrder> m_orders; // guid
    IndexedBox<SupplierOrderLine> m_lines; // guid, orderGuid
    // Documents whose sends are running in this process.
    QSet<QString> m_processing;
};
