/*
 * Lets a user edit a product's barcodes as a list of text rows and print them as labels. Each row
 * carries the guid of its stored record, and edits, additions and removals go through BarcodeBloc,
 * whose change signal refreshes the duplicate warnings. Print hands the row texts with name and
 * price to BarcodePreviewModal. The modal redraws its cards whenever the label size or symbology
 * changes and passes the same choices to the PDF functions. Rows are read from the store once, in
 * the constructor; afterwards they change only through addRow() and removeRow().
 */
#include "screens/products/barcode_editor.h"

#include "backend/detached_task.h"
#include "blocs/barcode_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_barcode_label_preview.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_secondary.h"
#include "components/v_dropdown_plain.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_textfield.h"
#include "models/product.h"
#include "output/pdfs/barcode_pdf_label.h"
#include "rules/barcode_symbols.h"
#include "rules/price_math.h"
#include "screens/auth/auth_widgets.h"
#include "screens/products/product_editor_constants.h"
#include "screens/products/product_form_kit.h"

#include "store/box.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSet>

namespace PFK = ProductFormKit;
namespace PRS = ProductScreens;

BarcodeEditor::BarcodeEditor(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
{
    setObjectName(QStringLiteral("barcodeEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(PFK::label(QStringLiteral("Barcode"), 16, 600, this));
    auto* line = PFK::label(QStringLiteral("Add one or more to quickly find this product when using a Barcode Scanner"),
        13, 400, this, 0.6);
    line->setWordWrap(true);
    layout->addWidget(line);
    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("weightedInfo"));
    info->setAttribute(Qt::WA_StyledBackground);
    info->setStyleSheet(QStringLiteral("#weightedInfo { background: %1; border-radius: 10px; }")
                            .arg(VKit::withAlpha(VKit::grey(), 0.12).name(QColor::HexArgb)));
    m_infoLayout = new QBoxLayout(QBoxLayout::LeftToRight, info);
    m_infoLayout->setContentsMargins(12, 12, 12, 12);
    m_infoLayout->setSpacing(15);
    auto* example = new QLabel(info);
    example->setObjectName(QStringLiteral("weightedExample"));
    const QPixmap picture(QStringLiteral(":/assets/weighted-barcode-example.png"));
    example->setPixmap(picture.scaledToHeight(PRS::weightedExampleHeight, Qt::SmoothTransformation));
    m_infoLayout->addWidget(example, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* texts = new QLabel(info);
    texts->setObjectName(QStringLiteral("weightedInfoText"));
    texts->setWordWrap(true);
    texts->setText(
        QStringLiteral("<b>Weighted Barcodes (EAN-13)</b><br>Automatically scan and sell products by weight "
                       "— no setup required<br>• Scan your own weighted barcode that contains your "
                       "product’s SKU<br>• The system reads the product and price from the barcode instantly"));
    texts->setStyleSheet(
        QStringLiteral("color: %1;").arg(VKit::withAlpha(VPalette::roles().onSurface, 0.7).name(QColor::HexArgb)));
    m_infoLayout->addWidget(texts, 1);
    layout->addWidget(info);
    m_warnings = new QVBoxLayout;
    layout->addLayout(m_warnings);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    layout->addLayout(m_rowsLayout);
    m_addButtonHolder = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_addButtonHolder);
    buttons->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_addButtonHolder);

    // Records already marked deleted get no row. A missing guid or code is passed on as an empty
    // string.
    for (const auto& barcode : service<BarcodeBloc>().barcodesOf(m_product->guid.value_or(QString()))) {
        if (!barcode->deletedAt.isValid())
            addRowFor(barcode->guid.value_or(QString()), barcode->barcode.value_or(QString()));
    }
    auto* print = new VSecondaryButton(
        [this] { this->print(); }, QStringLiteral("Print"), {.icon = VIcon::fileText}, m_addButtonHolder);
    print->setObjectName(QStringLiteral("printBarcodes"));
    // The stretch goes in before Print, and refreshWarnings() later inserts the add button at
    // index 0, which gives the order add, stretch, Print.
    buttons->addStretch();
    buttons->addWidget(print);
    // The signal refreshes the warnings but not the rows, so a change made elsewhere never
    // replaces text being typed. The direct call below is still needed: it is what first creates
    // the add button.
    connect(&service<BarcodeBloc>(), &Bloc::changed, this, &BarcodeEditor::refreshWarnings);
    refreshWarnings();
}

// Builds one row and records it in m_rows with the guid that ties it to its stored barcode. The
// caller refreshes the warnings afterwards, since the add button's text depends on the number of
// rows.
void BarcodeEditor::addRowFor(const QString& guid, const QString& text)
{
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* field = new VTextField({.hintText = QStringLiteral("Enter...")}, row);
    field->setObjectName(QStringLiteral("barcodeRow"));
    field->setMinimumHeight(40);
    // The text is set before textChanged is connected further down, so filling a row from the
    // store does not count as an edit.
    field->setText(text);
    rowLayout->addWidget(field, 1);
    auto* remove = new VButtonIcon(
        VIcon::close,
        [this, field] {
            // The index is looked up by field at click time. An index captured when the row was
            // built would be wrong once an earlier row had been removed.
            for (int i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].field == field) {
                    removeRow(i);
                    return;
                }
            }
        },
        {}, row);
    remove->setObjectName(QStringLiteral("removeBarcode"));
    rowLayout->addWidget(remove);
    m_rowsLayout->addWidget(row);
    m_rows.append({guid, field, row});
    // Each change of the text is sent as an update. The record is looked up again by guid instead
    // of being held here, so typing does nothing once the bloc no longer finds it.
    connect(field, &QLineEdit::textChanged, this, [guid](const QString& typed) {
        BarcodeBloc& bloc = service<BarcodeBloc>();
        if (auto barcode = bloc.barcodeByGuid(guid))
            runDetached(bloc.updateBarcode(barcode, typed), QStringLiteral("Barcode edit"));
    });
}

QList<QLineEdit*> BarcodeEditor::rows() const
{
    QList<QLineEdit*> out;
    for (const Row& row : m_rows)
        out.append(row.field);
    return out;
}

void BarcodeEditor::addRow()
{
    // The row is added only when createBarcode delivers a record, because the row needs its guid
    // for later edits and removal. A null result adds nothing, and neither does an answer that
    // arrives after the editor is gone.
    QPointer<BarcodeEditor> self(this);
    QCoro::connect(service<BarcodeBloc>().createBarcode(m_product->guid.value_or(QString())), this,
        [self](std::shared_ptr<Barcode> barcode) {
            if (self && barcode) {
                self->addRowFor(barcode->guid.value_or(QString()), QString());
                self->refreshWarnings();
            }
        });
}

// Drops the row from the list, has the stored code removed and then refreshes the warnings. An
// index outside the list is ignored.
void BarcodeEditor::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // Taking the entry out first keeps duplicateBarcodes() and printCodes() from reading a field
    // that is about to go. The copy still holds the guid and the widget needed below.
    const Row row = m_rows.takeAt(index);
    BarcodeBloc& bloc = service<BarcodeBloc>();
    // The row goes at once; the code is removed (or marked for its DELETE) by the service.
    if (auto barcode = bloc.barcodeByGuid(row.guid))
        runDetached(bloc.removeBarcode(barcode), QStringLiteral("Barcode removal"));
    // The deletion is deferred because this call usually comes from the click handler of the
    // remove button, which is a child of the very row being deleted.
    row.row->deleteLater();
    refreshWarnings();
}

// Counts the codes stored for all products and reports the rows whose code occurs more than once.
// With "123" stored for this product and for another, the count is 2 and "123" is returned once,
// even if two rows show it.
QStringList BarcodeEditor::duplicateBarcodes() const
{
    QHash<QString, int> counts;
    // Records without a code and those marked deleted are left out, so a removed barcode stops
    // causing a warning.
    service<BarcodeBloc>().barcodeBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* barcode = dynamic_cast<const Barcode*>(record.get());
        if (barcode && barcode->barcode && !barcode->deletedAt.isValid())
            ++counts[*barcode->barcode];
    });
    QStringList out;
    for (const Row& row : m_rows) {
        const QString code = row.field->text().trimmed();
        // The row's own stored record accounts for one of the count, so only a value above 1 means
        // that the code is used again. A code missing from the hash counts as 0.
        if (!code.isEmpty() && counts.value(code) > 1 && !out.contains(code))
            out << code;
    }
    return out;
}

// A product without rows and without a SKU gives a list holding one empty string, not an empty
// list, so the preview still opens, but without cards. Rows left blank are included and skipped
// when the cards are built.
QStringList BarcodeEditor::printCodes() const
{
    if (m_rows.isEmpty())
        return {m_product->sku.value_or(QString())};
    QStringList codes;
    for (const Row& row : m_rows)
        codes << row.field->text();
    return codes;
}

// A product without a selling price is passed on with the text for 0.0, and one without a name as
// "Unknown Product".
void BarcodeEditor::print()
{
    BarcodePreviewModal::open(this, isEmptyText(m_product->name) ? QStringLiteral("Unknown Product") : *m_product->name,
        PriceMath::twoDecimals(m_product->sell.value_or(0.0)), printCodes());
}

void BarcodeEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window's width decides, not the editor's own, so the panel stacks at the same breakpoint
    // wherever the editor is placed.
    const auto direction
        = window()->width() < PRS::stackedBodyBelow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // The direction is set only when it changes, which avoids a new layout pass on each step of a
    // resize.
    if (m_infoLayout->direction() != direction)
        m_infoLayout->setDirection(direction);
}

// Rebuilds the warning lines and the add button from the current rows and the store. It has to run
// after every change in the number of rows, because the button reads "Add barcode" for none and
// "Add another" otherwise.
void BarcodeEditor::refreshWarnings()
{
    // takeAt() hands over the layout item but does not delete the widget it refers to, so both are
    // deleted here.
    while (QLayoutItem* item = m_warnings->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& code : duplicateBarcodes()) {
        auto* line = PFK::label(QStringLiteral("Barcode \"%1\" already exists").arg(code), 14, 500, this);
        line->setObjectName(QStringLiteral("duplicateWarning"));
        line->setStyleSheet(QStringLiteral("color: #E53935;"));
        m_warnings->addWidget(line);
    }
    // The cast relies on the constructor giving m_addButtonHolder a QHBoxLayout; another layout
    // type there would make it invalid.
    auto* buttons = static_cast<QHBoxLayout*>(m_addButtonHolder->layout());
    // The pointer is null on the first call, where delete does nothing. Later, deleting the button
    // also takes it out of the layout.
    delete m_addButton;
    m_addButton = new VSecondaryButton([this] { addRow(); },
        m_rows.isEmpty() ? QStringLiteral("Add barcode") : QStringLiteral("Add another"), {.icon = VIcon::plus},
        m_addButtonHolder);
    m_addButton->setObjectName(QStringLiteral("addBarcode"));
    buttons->insertWidget(0, m_addButton);
}

namespace {

// The preview's help link: primary-coloured text, underlined while the pointer is over it; a
// tap opens the help centre's article on label printers.
class LabelHelpLink : public QLabel
{
public:
    explicit LabelHelpLink(QWidget* parent)
        : QLabel(QStringLiteral("Learn more about label printers and how to set them up."), parent)
    {
        setObjectName(QStringLiteral("labelPrinterHelp"));
        setCursor(Qt::PointingHandCursor);
        setWordWrap(true);
        setFont(VKit::font(14, 500));
        setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().primary.name()));
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        underline(true);
        QLabel::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        underline(false);
        QLabel::leaveEvent(event);
    }
    // Only a left-button release inside the label opens the article, so moving off the text before
    // letting go cancels the tap.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            AuthUi::launchUrl(BarcodePreviewModal::helpLink());
    }

private:
    void underline(bool on)
    {
        // Starting from the current font keeps the size and weight set in the constructor; only
        // the underline changes.
        QFont shown = font();
        shown.setUnderline(on);
        setFont(shown);
    }
};

} // namespace

// Builds the fixed controls first and fills the cards last, since rebuildCards() needs m_cards to
// exist. Both dropdowns start from the member defaults and report changes through the setters.
BarcodePreviewModal::BarcodePreviewModal(QString productName, QString price, QStringList barcodes, QWidget* parent)
    : QWidget(parent)
    , m_productName(std::move(productName))
    , m_price(std::move(price))
    , m_barcodes(std::move(barcodes))
{
    setObjectName(QStringLiteral("barcodePreview"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#barcodePreview { background: %1; border-radius: 22px; }")
                      .arg(VPalette::roles().primaryContainer.name()));
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new VBackIcon([this] { SlideUpModal::closeContaining(this); }, {}, this));
    m_title = PFK::label(title(), 22, 600, this);
    header->addWidget(m_title, 1);
    layout->addLayout(header);
    layout->addWidget(PFK::label(
        QStringLiteral("Print labels for your products using compatible label printers."), 14, 400, this, 0.7));
    layout->addWidget(new LabelHelpLink(this));
    QList<VDropdownPlainItem> sizes {
        {QStringLiteral("29x90"), QStringLiteral("29x90")}, {QStringLiteral("17x54"), QStringLiteral("17x54")}};
    auto* size = new VDropdownPlain(
        m_size, sizes, [this](const QString& value) { setLabelSize(value); }, {}, this);
    size->setObjectName(QStringLiteral("labelSize"));
    layout->addWidget(PFK::labelled(QStringLiteral("Label Size"), size, this));
    QList<VDropdownPlainItem> types;
    for (const QString& name : BarcodeSymbols::typeNames())
        types.append({name, name});
    auto* type = new VDropdownPlain(
        m_type, types, [this](const QString& value) { setBarcodeType(value); }, {}, this);
    type->setObjectName(QStringLiteral("barcodeType"));
    layout->addWidget(PFK::labelled(QStringLiteral("Barcode Type"), type, this));
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(10);
    layout->addLayout(m_cards);
    // The "barcodes_" prefix sends this button through the multi-label call in print(), even when
    // the list holds a single code.
    auto* printAll
        = new VButtonPrimaryLarge([this] { print(m_barcodes, QStringLiteral("barcodes_")); }, VPalette::roles().primary,
            m_barcodes.size() <= 1 ? QStringLiteral("Print") : QStringLiteral("Print All"), this);
    printAll->setObjectName(QStringLiteral("printAll"));
    layout->addWidget(printAll);
    rebuildCards();
}

// The prefix selects the output call as well: "barcode_" with exactly one code uses the
// single-label function, anything else the multi-label one. The cards' own buttons take the first
// way.
void BarcodePreviewModal::print(const QStringList& codes, const QString& prefix)
{
    // The size name gives height first, then width: "17x54" becomes 17 mm high and 54 mm wide. Any
    // other value prints as 29 by 90.
    const int heightMm = m_size == QLatin1String("17x54") ? 17 : 29;
    const int widthMm = m_size == QLatin1String("17x54") ? 54 : 90;
    const BarcodeSymbols::Symbology symbology = BarcodeSymbols::symbologyFor(m_type);
    const BackOfficeOutput output {VScreenContext::of(this)};
    auto labels = prefix == QLatin1String("barcode_") && codes.size() == 1
        ? BarcodePdfLabel::viewSingleBarcodePdf(
            codes.front(), heightMm, m_price, m_productName, symbology, widthMm, output)
        : BarcodePdfLabel::viewMultiBarcodePdf(codes, heightMm, m_price, m_productName, symbology, widthMm, output);
    // The label call yields a QString that is not needed here, so a small coroutine awaits it and
    // returns nothing. It takes the task as a parameter, which keeps the task alive in the
    // coroutine's own frame.
    runDetached([](QCoro::Task<QString> task) -> QCoro::Task<void> { co_await std::move(task); }(std::move(labels)),
        QStringLiteral("Barcode labels"));
}

QString BarcodePreviewModal::title() const
{
    return m_barcodes.size() <= 1 ? QStringLiteral("Print Barcode") : QStringLiteral("Print Barcodes");
}

// Any size other than "17x54" falls back to "29x90", so print() and rebuildCards() only ever meet
// these two. The cards are rebuilt because the size decides whether they use the tall form.
void BarcodePreviewModal::setLabelSize(const QString& size)
{
    m_size = size == QLatin1String("17x54") ? size : QStringLiteral("29x90");
    rebuildCards();
}

void BarcodePreviewModal::setBarcodeType(const QString& type)
{
    m_type = type.isEmpty() ? QStringLiteral("Code128") : type;
    rebuildCards();
}

// Holds the result of the last rebuildCards(). Empty codes have no entry, so a position here can
// differ from the one in m_barcodes.
QStringList BarcodePreviewModal::cardTexts() const
{
    return m_cardTexts;
}

// Throws away the cards and dividers and builds them again from m_barcodes with the current size
// and type. m_cardTexts is cleared along with them so that the two stay in step.
void BarcodePreviewModal::rebuildCards()
{
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_cardTexts.clear();
    for (const QString& code : m_barcodes) {
        if (code.isEmpty())
            continue;
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // A single card gets a stretch on both sides and is centred. With several codes the card
        // stays on the left and its own Print button moves to the right edge.
        if (m_barcodes.size() == 1)
            rowLayout->addStretch();
        // A 29 mm label carries the name and the price when there are any.
        const bool tall = m_size == QLatin1String("29x90") && (!m_productName.isEmpty() || !m_price.isEmpty());
        auto* card
            = new VBarcodeLabelPreview(code, m_productName, m_price, tall, BarcodeSymbols::symbologyFor(m_type), row);
        m_cardTexts << card->shownText();
        rowLayout->addWidget(card);
        rowLayout->addStretch();
        // The test uses the full list, blank codes included: "A" and an empty code give one card,
        // which still gets its button. The button captures its code by value because the loop
        // variable is gone by the time of the click.
        if (m_barcodes.size() > 1)
            rowLayout->addWidget(new VSecondaryButton(
                [this, code] { print({code}, QStringLiteral("barcode_")); }, QStringLiteral("Print"), {}, row));
        m_cards->addWidget(PFK::divider(this));
        m_cards->addWidget(row);
    }
}

// An empty list opens nothing. The modal is created without a parent and handed to SlideUpModal
// together with the window that contains the caller.
void BarcodePreviewModal::open(QWidget* over, QString productName, QString price, QStringList barcodes)
{
    if (barcodes.isEmpty())
        return;
    SlideUpModal::open(
        over->window(), new BarcodePreviewModal(std::move(productName), std::move(price), std::move(barcodes)));
}
