#include "screens/inventory/stock_take/v_table_stock_take_lines.h"

#include "backend/detached_task.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "components/v_button_icon.h"
#include "components/v_table.h"
#include "components/v_textfield.h"
#include "components/v_textfield_qty.h"
#include "components/v_toast_error.h"
#include "screens/inventory/stock_take/stock_take_style.h"

#include "rules/typed_number.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace ST = StockTakeScreens;

namespace {

enum Column { productColumn, skuColumn, noteColumn, actualColumn, expectedColumn, differenceColumn };

class EmptyPanel : public QWidget
{
public:
    explicit EmptyPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("noProductsCounted"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* icon = new QLabel(this);
        icon->setPixmap(VIcons::pixmap(VIcon::package, VKit::accent(), 48, 1.6, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto* title = ST::label(QStringLiteral("No Products Counted"), 18, 600, this);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* text
            = ST::label(QStringLiteral("After you count your first product, it'll appear here."), 14, 400, this, 0.6);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 14, VPalette::roles().primaryContainer, VPalette::roles().tertiary);
    }
};

// A typed count ("3,5" as well as "3.5"), or nothing.
std::optional<double> countFrom(const QString& text)
{
    return readTypedNumber(text, TypedNumberRange::signedQuantity()).value;
}

bool isPrintable(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool isMainEnter(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Return || (event.key() == Qt::Key_Enter && !(event.modifiers() & Qt::KeypadModifier));
}

// A fast burst typed into a field is a scanner's when it names a product, or could not be a
// count a person types (letters, or longer than any count). Three digits or more at a scanner's
// pace are a code too, found or not (a short SKU, an in-store code): a person's count that long
// comes key by key. Only a decimal mark makes a burst a count.
bool isScannedCode(const QString& code)
{
    if (code.size() <= 2)
        return false;
    if (service<StockTakeBloc>().productForCode(code))
        return true;
    if (code.size() > 6)
        return true;
    return std::none_of(code.begin(), code.end(), [](QChar c) { return c == u'.' || c == u','; });
}

} // namespace

VTableStockTakeLines::VTableStockTakeLines(std::shared_ptr<StockTake> take,
    std::vector<std::shared_ptr<StockTakeLine>> lines, GoToPage goToPage, QWidget* parent)
    : QWidget(parent)
    , m_take(std::move(take))
    , m_lines(std::move(lines))
    , m_goToPage(std::move(goToPage))
{
    setObjectName(QStringLiteral("stockTakeLinesTable"));
    // Holds the focus for the scanner.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_emptyPanel = new EmptyPanel(m_stack);
    m_stack->addWidget(m_emptyPanel);
    layout->addWidget(m_stack);
    rebuild();
    // Scans are watched for wherever the focus is in the scan area, fields included.
    qApp->installEventFilter(this);
}

VTableStockTakeLines::~VTableStockTakeLines()
{
    qApp->removeEventFilter(this);
}

void VTableStockTakeLines::setLines(std::vector<std::shared_ptr<StockTakeLine>> lines)
{
    // A count typed on the page that goes is taken first.
    commitPendingCounts();
    m_lines = std::move(lines);
    // Another page of the same take: the rows built already show it (building a table costs a
    // scan to another page most of its time). A take that had lines keeps them while it is
    // counted, so an empty page (a search that finds nothing) only hides the rows.
    const bool fits = m_table && m_lines.size() <= m_rows.size()
        && m_blind == service<GeneralSettingBloc>().isSettingEnabled(QStringLiteral("blind_stocktake"));
    if (fits)
        fillRows();
    else
        rebuild();
}

VTextFieldQty* VTableStockTakeLines::countField(const QString& lineGuid) const
{
    return m_countFields.value(lineGuid).data();
}

VTextField* VTableStockTakeLines::noteField(const QString& lineGuid) const
{
    return m_noteFields.value(lineGuid).data();
}

void VTableStockTakeLines::takeScanFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void VTableStockTakeLines::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int widthClass = window()->width() < ST::compactBelow ? 0 : 1;
    if (widthClass != m_builtWidthClass)
        rebuild();
}

void VTableStockTakeLines::rebuild()
{
    commitPendingCounts();
    m_blind = service<GeneralSettingBloc>().isSettingEnabled(QStringLiteral("blind_stocktake"));
    m_builtWidthClass = window()->width() < ST::compactBelow ? 0 : 1;
    m_countFields.clear();
    m_noteFields.clear();
    m_rows.clear();
    // A page with lines settles it; only an empty one asks the store (a count, no line built).
    const bool anyLine = !m_lines.empty() || (m_take && service<StockTakeBloc>().hasLines(*m_take));
    if (m_table) {
        m_stack->removeWidget(m_table);
        m_table->deleteLater();
        m_table = nullptr;
    }
    if (!anyLine) {
        m_stack->setCurrentWidget(m_emptyPanel);
        return;
    }
    QList<VTable::Column> columns {{QStringLiteral("Product"), 4}, {QStringLiteral("SKU"), 2},
        {QStringLiteral("Note"), 3}, {QStringLiteral("Actual"), 2}};
    if (!m_blind)
        columns += {{QStringLiteral("Expected"), 2}, {QStringLiteral("Difference"), 2}};
    m_rows.resize(m_lines.size());
    m_table = new VTable(
        columns, int(m_lines.size()),
        [this](int row, int column, QWidget* parent) { return cell(row, column, parent); }, [](int) {}, m_stack);
    m_table->setObjectName(QStringLiteral("countTable"));
    m_table->setFirstColumnMinimumWidth(220);
    fillRows();
    m_stack->addWidget(m_table);
    m_stack->setCurrentWidget(m_table);
}

QString VTableStockTakeLines::guidAt(int row) const
{
    return row >= 0 && row < int(m_lines.size()) ? m_lines[std::size_t(row)]->guid.value_or(QString()) : QString();
}

// The cells are made once per table, bound to their row; `fillRow` shows the row's line in them.
QWidget* VTableStockTakeLines::cell(int row, int column, QWidget* parent)
{
    RowCells& cells = m_rows[std::size_t(row)];
    switch (column) {
    case productColumn: {
        cells.productSlot = new QWidget(parent);
        auto* layout = new QVBoxLayout(cells.productSlot);
        layout->setContentsMargins(0, 0, 0, 0);
        return cells.productSlot;
    }
    case skuColumn:
        cells.sku = ST::label(QString(), 13, 400, parent, 0.8);
        return cells.sku;
    case noteColumn: {
        auto* holder = new QWidget(parent);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* edit = new VButtonIcon(
            VIcon::edit, [this, row] { editNote(guidAt(row)); }, VButtonIconOptions::plain(VKit::accent(), 18), holder);
        edit->setObjectName(QStringLiteral("editNote"));
        layout->addWidget(edit);
        cells.editNote = edit;
        auto* field
            = new VTextField({.hintText = QStringLiteral("Add note..."),
                                 .onSubmitted = [this, row](const QString& text) { submitNote(guidAt(row), text); }},
                holder);
        field->setObjectName(QStringLiteral("noteField"));
        field->setFixedHeight(36);
        field->hide();
        layout->addWidget(field);
        cells.note = field;
        return holder;
    }
    case actualColumn: {
        if (m_take->status != 0) {
            cells.countText = ST::label(QString(), 14, 500, parent);
            return cells.countText;
        }
        // A tap selects the whole count, so that what is typed replaces it.
        auto* field
            = new VTextFieldQty({.hintText = QStringLiteral("Enter Qty..."),
                                    .onSubmitted = [this, row](const QString& text) { submitCount(guidAt(row), text); },
                                    .onTap =
                                        [this, row] {
                                            if (VTextFieldQty* count = m_rows[std::size_t(row)].count)
                                                count->selectAll();
                                        },
                                    .number = TypedNumberRange::signedQuantity()},
                parent);
        field->setObjectName(QStringLiteral("countField"));
        field->setFixedHeight(36);
        connect(field, &QLineEdit::textEdited, this, [this, row] { m_typedCounts.insert(guidAt(row)); });
        cells.count = field;
        return field;
    }
    case expectedColumn:
        cells.expected = ST::label(QString(), 14, 400, parent);
        return cells.expected;
    default:
        cells.difference = ST::label(QString(), 14, 600, parent);
        cells.difference->setObjectName(QStringLiteral("difference"));
        return cells.difference;
    }
}

void VTableStockTakeLines::fillRows()
{
    m_countFields.clear();
    m_noteFields.clear();
    for (int row = 0; row < int(m_rows.size()); ++row)
        fillRow(row);
}

void VTableStockTakeLines::fillRow(int row)
{
    QWidget* rowWidget = m_table ? m_table->rowWidget(row) : nullptr;
    if (!rowWidget || row >= int(m_rows.size()))
        return;
    if (row >= int(m_lines.size())) {
        rowWidget->hide();
        return;
    }
    rowWidget->show();
    const auto& line = m_lines[std::size_t(row)];
    const QString guid = line->guid.value_or(QString());
    RowCells& cells = m_rows[std::size_t(row)];
    const QString productGuid = line->productGuid.value_or(QString());
    if (cells.productSlot && (!cells.product || cells.productGuid != productGuid)) {
        // Nothing in a product cell takes input: it can go at once.
        delete cells.product;
        cells.product = ST::productCell(productGuid, QString(), cells.productSlot);
        cells.productGuid = productGuid;
        cells.productSlot->layout()->addWidget(cells.product);
    }
    if (cells.sku) {
        const auto product = service<ProductBloc>().productByGuid(line->productGuid);
        cells.sku->setText(product ? product->sku.value_or(QString()) : QString());
    }
    if (cells.note) {
        const bool editing = m_noteEditing.value(guid);
        cells.editNote->setVisible(!editing);
        cells.editNote->setToolTip(
            line->note.value_or(QString()).isEmpty() ? QStringLiteral("Add note") : line->note.value_or(QString()));
        cells.note->setVisible(editing);
        if (editing) {
            if (!cells.note->hasFocus())
                cells.note->setText(line->note.value_or(QString()));
            m_noteFields.insert(guid, cells.note);
        }
    }
    if (cells.count) {
        cells.count->setText(ST::twoDecimals(line->actual));
        m_typedCounts.remove(guid);
        m_countFields.insert(guid, cells.count);
    }
    if (cells.countText)
        cells.countText->setText(ST::twoDecimals(line->actual));
    if (cells.expected)
        cells.expected->setText(ST::twoDecimals(line->expected));
    if (cells.difference)
        cells.difference->setText(ST::twoDecimals(line->difference));
    // A palette, not a style sheet: a style sheet restyles every field of the row.
    const bool highlighted = !guid.isEmpty() && guid == m_highlighted;
    QPalette palette = rowWidget->palette();
    palette.setColor(QPalette::Window, VKit::withAlpha(VKit::accent(), 0.1));
    rowWidget->setPalette(palette);
    rowWidget->setAutoFillBackground(highlighted);
}

void VTableStockTakeLines::refreshRow(const QString& lineGuid)
{
    // The rows of the page that show a line are drawn again from its stored figures; the
    // highlight follows the scanned line.
    for (int row = 0; row < int(m_lines.size()); ++row) {
        if (m_lines[std::size_t(row)]->guid == lineGuid
            || (row < int(m_rows.size()) && m_table && m_table->rowWidget(row)
                && m_table->rowWidget(row)->autoFillBackground()))
            fillRow(row);
    }
}

std::shared_ptr<StockTakeLine> VTableStockTakeLines::storedLine(const QString& lineGuid) const
{
    // The page's own record while the box still holds it: the take's first lookup by guid would
    // index every line of a whole catalogue's take in one go.
    for (const auto& line : m_lines) {
        if (line && line->guid == lineGuid && line->isInBox())
            return line;
    }
    return service<StockTakeBloc>().lineByGuid(lineGuid);
}

void VTableStockTakeLines::submitCount(const QString& lineGuid, const QString& text)
{
    const auto line = storedLine(lineGuid);
    if (!line || !m_take)
        return;
    const bool fromEnter = countField(lineGuid) && countField(lineGuid)->hasFocus();
    // Enter counts only a field the person changed: an untouched "0.00" is no count of 0.
    if (fromEnter && !m_typedCounts.contains(lineGuid)) {
        takeScanFocus();
        return;
    }
    m_typedCounts.remove(lineGuid);
    const std::optional<double> count = countFrom(text);
    if (!count) {
        // A count that is not a number never counts 0: the line stays as it was.
        if (VTextFieldQty* field = countField(lineGuid))
            field->setText(ST::twoDecimals(line->actual));
        VToastError::showToast(this, QStringLiteral("Enter the counted quantity as a number, for example 12 or 2,5."),
            QStringLiteral("Invalid Quantity"));
        return;
    }
    QPointer<VTableStockTakeLines> self(this);
    runDetached(
        [](QPointer<VTableStockTakeLines> self, std::shared_ptr<StockTake> take, std::shared_ptr<StockTakeLine> line,
            double count, QString guid, bool fromEnter) -> QCoro::Task<void> {
            co_await service<StockTakeBloc>().updateStockTakeLine(take, line, count);
            if (!self)
                co_return;
            self->refreshRow(guid);
            // Enter hands the keys back to the scanner; a field left for another keeps that one.
            if (fromEnter)
                self->takeScanFocus();
        }(self, m_take, line, *count, lineGuid, fromEnter),
        QStringLiteral("stock take count"));
}

void VTableStockTakeLines::commitField(const QString& lineGuid)
{
    VTextFieldQty* field = countField(lineGuid);
    if (!field || !field->isModified())
        return;
    field->setModified(false);
    submitCount(lineGuid, field->text().trimmed());
}

void VTableStockTakeLines::commitPendingCounts()
{
    if (!m_take || m_take->status != 0)
        return;
    const QList<QString> guids = m_countFields.keys();
    for (const QString& guid : guids)
        commitField(guid);
}

void VTableStockTakeLines::submitNote(const QString& lineGuid, const QString& text)
{
    StockTakeBloc& takes = service<StockTakeBloc>();
    takes.updateStockTakeLineNote(storedLine(lineGuid), text);
}

void VTableStockTakeLines::editNote(const QString& lineGuid)
{
    if (lineGuid.isEmpty())
        return;
    m_noteEditing.insert(lineGuid, true);
    refreshRow(lineGuid);
    if (VTextField* field = noteField(lineGuid))
        field->setFocus();
}

bool VTableStockTakeLines::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Leaving a count field by Tab or a click elsewhere takes its count.
        if (auto* field = qobject_cast<VTextFieldQty*>(watched)) {
            for (auto it = m_countFields.cbegin(); it != m_countFields.cend(); ++it) {
                if (it.value() == field) {
                    commitField(it.key());
                    break;
                }
            }
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* area = m_scanArea ? m_scanArea.data() : this;
    if (!target || !isVisible() || (target != area && !area->isAncestorOf(target)))
        return false;
    // Something open over the screen has the keys.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    return routeScanKey(target, static_cast<QKeyEvent*>(event));
}

bool VTableStockTakeLines::routeScanKey(QWidget* target, QKeyEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(target);
    if (!field) {
        // The table, the pager or any other part of the screen: every character is a scan's.
        if (event->isAutoRepeat())
            return true;
        if (isMainEnter(*event)) {
            const QString code = std::exchange(m_buffer, QString());
            handleScannedCode(code);
            return true;
        }
        if (isPrintable(event->text()) && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_buffer += event->text();
            return true;
        }
        return false;
    }
    // A field: the keys go into it as they come; a burst that ends in Enter and reads as a code is
    // taken back out of it and scanned.
    // The time the key was made, not when it is handled: a screen busy over each key (a slow
    // machine, a long count list) still takes a scanner's burst as one.
    const qint64 now = qint64(event->timestamp());
    const bool inBurst
        = m_burst.field == field && m_burst.lastKeyMs >= 0 && now - m_burst.lastKeyMs <= ST::wedgeKeyGapMs;
    if (isMainEnter(*event)) {
        if (inBurst && isScannedCode(m_burst.code)) {
            const Burst burst = std::exchange(m_burst, Burst {});
            field->setText(burst.textBefore);
            field->setCursorPosition(burst.cursorBefore);
            field->setModified(burst.modifiedBefore);
            handleScannedCode(burst.code);
            return true;
        }
        m_burst = {};
        return false;
    }
    if (!event->isAutoRepeat() && isPrintable(event->text())
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (!inBurst)
            m_burst = {field, QString(), field->text(), field->cursorPosition(), field->isModified(), now};
        m_burst.code += event->text();
        m_burst.lastKeyMs = now;
        return false;
    }
    m_burst = {};
    return false;
}

void VTableStockTakeLines::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return
        || (event->key() == Qt::Key_Enter && !(event->modifiers() & Qt::KeypadModifier));
    if (!enter) {
        m_buffer += event->text();
        event->accept();
        return;
    }
    const QString code = m_buffer;
    m_buffer.clear();
    event->accept();
    handleScannedCode(code);
}

void VTableStockTakeLines::handleScannedCode(const QString& code)
{
    if (code.size() <= 2 || !m_take) {
        emit scanHandled();
        return;
    }
    QPointer<VTableStockTakeLines> self(this);
    runDetached(
        [](QPointer<VTableStockTakeLines> self, std::shared_ptr<StockTake> take, QString code) -> QCoro::Task<void> {
            const StockTakeScanResult result = co_await service<StockTakeBloc>().countScan(take, code);
            if (!self)
                co_return;
            if (result.outcome == StockTakeScan::counted) {
                const QString guid = result.line->guid.value_or(QString());
                self->m_highlighted = guid;
                // The page that holds the line comes into view; on the same page, its row is drawn again.
                const auto before = self->m_lines;
                if (self->m_goToPage)
                    self->m_goToPage(guid);
                if (self && self->m_lines == before)
                    self->refreshRow(guid);
                if (self)
                    self->takeScanFocus();
            } else if (result.outcome == StockTakeScan::notInTake) {
                VToastError::showToast(self,
                    QStringLiteral("The scanned product (%1) is not part of this stock take.").arg(code),
                    QStringLiteral("Product not in Stock Take"));
            } else if (result.outcome == StockTakeScan::unknownCode) {
                VToastError::showToast(self, QStringLiteral("No product has the barcode or SKU %1.").arg(code),
                    QStringLiteral("Product Not Found"));
            }
            if (self)
                emit self->scanHandled();
        }(self, m_take, code),
        QStringLiteral("stock take scan"));
}
