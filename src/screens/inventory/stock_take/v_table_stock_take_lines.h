#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class StockTake;
class StockTakeLine;
class VTable;
class VTextField;
class VTextFieldQty;
class QLabel;
class QLineEdit;
class QStackedWidget;

// The editable table of one page of a take's lines: the product, its SKU, a note, the count and,
// unless counting is blind, the expected quantity and the difference. A count is typed into its
// field and taken with Enter or when the field is left (Tab, a click elsewhere, another page). A
// keyboard-wedge scanner's burst of keys and Enter counts one more of that product and brings its
// page into view, wherever in the scan area the focus is: in a field, the burst's characters are
// taken back out of it.
class VTableStockTakeLines : public QWidget
{
    Q_OBJECT

public:
    using GoToPage = std::function<void(const QString& lineGuid)>;

    VTableStockTakeLines(std::shared_ptr<StockTake> take, std::vector<std::shared_ptr<StockTakeLine>> lines,
        GoToPage goToPage, QWidget* parent = nullptr);
    ~VTableStockTakeLines() override;

    // Another page of lines, shown in the rows already built (a longer page builds the table again).
    void setLines(std::vector<std::shared_ptr<StockTakeLine>> lines);
    const std::vector<std::shared_ptr<StockTakeLine>>& lines() const { return m_lines; }
    VTable* table() const { return m_table; }
    VTextFieldQty* countField(const QString& lineGuid) const;
    VTextField* noteField(const QString& lineGuid) const;
    QString highlightedLine() const { return m_highlighted; }
    bool isBlind() const { return m_blind; }
    // Takes the focus, so that a scanner's keys reach the table.
    void takeScanFocus();
    // The widget whose keys are watched for scans (the counting screen); the table alone by default.
    void setScanArea(QWidget* area) { m_scanArea = area; }
    // Counts every field typed into and not yet taken, as leaving it does.
    void commitPendingCounts();
    // Counts the line from its field's text, as Enter in the field does.
    void submitCount(const QString& lineGuid, const QString& text);
    void submitNote(const QString& lineGuid, const QString& text);
    // Opens the line's note field.
    void editNote(const QString& lineGuid);
    // A whole code as a scanner types it, followed by Enter.
    void handleScannedCode(const QString& code);

signals:
    // After each scan has been counted (or refused), for tests and benchmarks.
    void scanHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The widgets of one row of the table, refilled for each page.
    struct RowCells
    {
        QWidget* productSlot = nullptr;
        QWidget* product = nullptr;
        QString productGuid;
        QLabel* sku = nullptr;
        QWidget* editNote = nullptr;
        VTextField* note = nullptr;
        VTextFieldQty* count = nullptr;
        QLabel* countText = nullptr;
        QLabel* expected = nullptr;
        QLabel* difference = nullptr;
    };

    void rebuild();
    QWidget* cell(int row, int column, QWidget* parent);
    // The row's widgets show its line (or the row hides, past the page's last line).
    void fillRow(int row);
    void fillRows();
    void refreshRow(const QString& lineGuid);
    QString guidAt(int row) const;
    std::shared_ptr<StockTakeLine> storedLine(const QString& lineGuid) const;
    void commitField(const QString& lineGuid);
    // The keys of a scan that reach a field: true when the key is taken here.
    bool routeScanKey(QWidget* target, QKeyEvent* event);

    std::shared_ptr<StockTake> m_take;
    std::vector<std::shared_ptr<StockTakeLine>> m_lines;
    GoToPage m_goToPage;
    QStackedWidget* m_stack;
    QWidget* m_emptyPanel;
    VTable* m_table = nullptr;
    std::vector<RowCells> m_rows;
    QString m_buffer;
    QString m_highlighted;
    QHash<QString, QPointer<VTextFieldQty>> m_countFields;
    // The lines whose count field the person has typed into since it was filled.
    QSet<QString> m_typedCounts;
    QHash<QString, QPointer<VTextField>> m_noteFields;
    QHash<QString, bool> m_noteEditing;
    QPointer<QWidget> m_scanArea;
    // The burst of fast keys typed into a field, and what the field held before it.
    struct Burst
    {
        QPointer<QLineEdit> field;
        QString code;
        QString textBefore;
        int cursorBefore = 0;
        bool modifiedBefore = false;
        qint64 lastKeyMs = -1;
    };
    Burst m_burst;
    bool m_blind = false;
    int m_builtWidthClass = -1;
};
