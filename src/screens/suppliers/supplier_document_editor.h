#pragma once

#include "blocs/supplier_order_bloc.h"
#include "components/v_editor_screen.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

class QCheckBox;
class ScreenContext;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class OrderLineList;
class SearchableDropdown;
class SupplierOrder;
class VDropdownProductCost;

// What one kind of supplier document editor is: its texts, which pickers and blocks it shows, what
// makes a document a draft, how its header is written and what its Save Draft and Delete send. The
// stock order and stock received editors are two of these; returns and transfers are more.
struct SupplierEditorKind
{
    QString newTitle; // "New Stock Order"
    QString doneTitle; // "Stock Order": "Stock Order (SO-…)"
    QString doneFallback; // the title of a completed document without a number
    QString productsHeadingDraft;
    QString productsHeadingDone;
    QString discardTitle;
    QString discardText;
    // A draft is a document without a date (orders, returns, transfers) or of status 0 (received).
    bool draftByStatus = false;
    bool supplierPicker = true;
    QString sendingLabel; // empty: no sending site picker
    QString receivingLabel; // empty: no receiving site picker
    bool delivery = false; // the delivery address and date
    bool sitesFirst = false; // the site pickers above the date and reference
    bool printBarcodes = false;
    // Save Draft writes the document through; Delete deletes it on the backend too.
    bool draftsGoToBackend = false;
    // Transfers write their header with updateStockTransfer.
    bool transferHeader = false;
    // The stock on hand is downloaded again after processing.
    bool refreshesStock = false;
    // Print of a completed document: builds and opens its PDF. The screen may go while the logo
    // downloads: the context tells.
    std::function<QCoro::Task<void>(SupplierOrder document, std::vector<std::shared_ptr<SupplierOrderLine>> lines,
        std::shared_ptr<ScreenContext> screen)>
        print;
};

// An editor of one supplier document on the back office's editor frame. A draft takes a
// supplier, sites, a reference, a note and products (picked, or scanned with a keyboard-wedge
// scanner while the editor has the focus); Process completes it: stored as pending first, then
// sent, and shown as pending until the backend has processed it (the upload pass finishes it
// when the editor could not). A completed document is read-only and can be printed.
class SupplierDocumentEditor : public VEditorScreen
{
    Q_OBJECT

public:
    SupplierDocumentEditor(SupplierEditorKind kind, std::shared_ptr<SupplierOrder> document,
        std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent = nullptr);
    ~SupplierDocumentEditor() override;

    // The hub connects the label printing of received stock here.
    using BarcodeHook = std::function<void(QWidget* editor, std::shared_ptr<SupplierOrder> document)>;
    static void setPrintBarcodesHook(BarcodeHook hook);

    const std::shared_ptr<SupplierOrder>& document() const { return m_document; }
    bool isDraft() const;
    bool isLoading() const { return m_loading; }
    bool isProcessing() const { return m_processing; }
    bool applyVat() const { return m_applyVat; }
    void setApplyVat(bool apply);
    QString title() const;
    SupplierDocumentTotals totals() const;
    std::vector<std::shared_ptr<SupplierOrderLine>> lines() const;
    // The lines as the editor shows them.
    OrderLineList* lineList() const { return m_lines; }

    // The fields, for the screen's tests and pictures.
    QLineEdit* dateField() const { return m_date; }
    QLineEdit* referenceField() const { return m_reference; }
    QLineEdit* noteField() const { return m_note; }
    QLineEdit* deliveryDateField() const { return m_deliveryDate; }
    QList<QLineEdit*> addressFields() const { return m_address; }
    QCheckBox* applyVatBox() const { return m_applyVatBox; }
    QLabel* pendingBanner() const { return m_pending; }
    QWidget* supplierPicker() const;
    void chooseSupplier(const QString& guid);
    void chooseSendingSite(const QString& guid);
    void chooseReceivingSite(const QString& guid);
    // The add rule for a product picked or scanned.
    void addProduct(const QString& productGuid);

    // Header actions.
    void process();
    // Leaving: a draft asks "Discard …?" first.
    void cancel() { cancelThen({}); }
    void print() override;
    void save() override { process(); }
    // The discard dialog's two ways out of a draft.
    QCoro::Task<void> saveDraft();
    QCoro::Task<void> deleteDraft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildLinesBlock(QWidget* parent);
    QList<VHeaderAction> actions(bool compact);
    void redraw();
    void rebuildLines();
    void refreshTotals();
    QCoro::Task<void> loadLines();
    void showProcessedElsewhere();
    QCoro::Task<bool> stillOpenAtTheBackend();
    QCoro::Task<void> runProcess();
    QCoro::Task<void> runFinish();
    QCoro::Task<void> runScan(QString code);
    QCoro::Task<void> writeHeader(qint64 status, QDateTime date);
    SupplierDocumentInput input() const;
    // What the header's fields and pickers hold now; only a save puts it in the document.
    QStringList typedHeader() const;
    // `then` runs once the editor has closed by the answer.
    void cancelThen(std::function<void()> then);
    void showProcessed(const SupplierProcessOutcome& outcome);

    SupplierEditorKind m_kind;
    std::shared_ptr<SupplierOrder> m_document;
    bool m_loading = true;
    bool m_processing = false;
    bool m_applyVat = true;
    QString m_scanBuffer;
    QString m_supplierGuid;
    QString m_sendingGuid;
    QString m_receivingGuid;

    QLineEdit* m_date = nullptr;
    QLineEdit* m_reference = nullptr;
    QLineEdit* m_note = nullptr;
    QLineEdit* m_deliveryDate = nullptr;
    QList<QLineEdit*> m_address; // three streets, city, state, zip, country
    SearchableDropdown* m_supplier = nullptr;
    QLabel* m_productsHeading = nullptr;
    QWidget* m_picker = nullptr;
    QLabel* m_pending = nullptr;
    OrderLineList* m_lines = nullptr;
    QWidget* m_emptyPanel = nullptr;
    QLabel* m_emptyText = nullptr;
    // While the lines load: in place of the rows, and of the empty panel's icon.
    QWidget* m_linesSpinner = nullptr;
    QWidget* m_emptySpinner = nullptr;
    QWidget* m_totalsBlock = nullptr;
    QCheckBox* m_applyVatBox = nullptr;
    QLabel* m_exclAmount = nullptr;
    QLabel* m_vatLabel = nullptr;
    QLabel* m_vatAmount = nullptr;
    QLabel* m_inclAmount = nullptr;
    QString m_vatColour;
    // The header as the editor was opened on it.
    QStringList m_openedHeader;
    // What the header's actions were last made for.
    int m_actionsShown = -1;
};

// The stock order editor.
class SupplierOrderEditorScreen : public SupplierDocumentEditor
{
    Q_OBJECT

public:
    SupplierOrderEditorScreen(std::shared_ptr<SupplierOrder> document, std::function<void()> onMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    static SupplierEditorKind kind();
};

// The stock received editor: receipts from a supplier (type 2) and incoming transfers (type 5).
class SupplierInvoicesEditorScreen : public SupplierDocumentEditor
{
    Q_OBJECT

public:
    SupplierInvoicesEditorScreen(std::shared_ptr<SupplierOrder> document, std::function<void()> onMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    static SupplierEditorKind kind(const SupplierOrder& document);
};

// The editor of a return to a supplier: the supplier and the site the stock leaves from.
class SupplierReturnEditorScreen : public SupplierDocumentEditor
{
    Q_OBJECT

public:
    SupplierReturnEditorScreen(std::shared_ptr<SupplierOrder> document, std::function<void()> onMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    static SupplierEditorKind kind();
};

// The editor of a transfer between two sites of the company.
class StockTransferEditorScreen : public SupplierDocumentEditor
{
    Q_OBJECT

public:
    StockTransferEditorScreen(std::shared_ptr<SupplierOrder> document, std::function<void()> onMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    static SupplierEditorKind kind();
};
