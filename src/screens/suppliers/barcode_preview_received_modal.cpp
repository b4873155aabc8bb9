/*
 * Shows a label preview for each non-empty code of the received products and prints a chosen one
 * as a PDF label. The size and type setters update the members and then call rebuildPreviews(),
 * which remakes the rows and m_previews together, so a Print button needs to know only its index.
 * print() takes the size and type that are set when it is called and runs the PDF work detached.
 * The help link's address comes from the settings and is checked before it is opened.
 */
#include "screens/suppliers/barcode_preview_received_modal.h"

#include "backend/detached_task.h"
#include "blocs/barcode_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_barcode_label_preview.h"
#include "components/v_button_secondary.h"
#include "components/v_dropdown_plain.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_toast_error.h"
#include "models/barcode.h"
#include "models/product.h"
#include "output/pdfs/barcode_pdf_label.h"
#include "platform/open_outcome.h"
#include "rules/barcode_symbols.h"
#include "rules/price_math.h"
#include "screens/products/product_form_kit.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

namespace PFK = ProductFormKit;

namespace {

constexpr int kCardWidth = 500;
constexpr int kNarrowBelow = 700;
const char* const kHelpKey = "help/labelPrintersUrl";
const char* const kHelpDefault = "https://www.tuvane.app/help/label-printers";

// One value shared by all modals, created empty at the first call. It is returned by reference so
// that setPdfOutput() writes what print() later reads.
std::optional<PdfOutput>& receivedLabelPdfOutput()
{
    static std::optional<PdfOutput> output;
    return output;
}

// A null product, a missing name and an empty name all give the same text, so a preview always has
// a heading.
QString receivedLabelProductName(const Product* product)
{
    const QString name = product ? product->name.value_or(QString()) : QString();
    return name.isEmpty() ? QStringLiteral("Unknown Product") : name;
}

QString receivedLabelPriceText(const Product* product)
{
    return PriceMath::twoDecimals(product ? product->sell.value_or(0.0) : 0.0);
}

} // namespace

VHelpLink::VHelpLink(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setObjectName(QStringLiteral("helpLink"));
    setCursor(Qt::PointingHandCursor);
    setWordWrap(true);
    // Plain text keeps any markup in the label's text from being interpreted.
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_Hover);
    restyle();
}

// Derives the whole look from m_hovered, so the flag has to be set before the call. Only the
// underline depends on it.
void VHelpLink::restyle()
{
    QFont font = VKit::font(14, 500);
    font.setUnderline(m_hovered);
    setFont(font);
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VKit::accent().name()));
}

void VHelpLink::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    restyle();
    QLabel::enterEvent(event);
}

void VHelpLink::leaveEvent(QEvent* event)
{
    m_hovered = false;
    restyle();
    QLabel::leaveEvent(event);
}

void VHelpLink::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the label and released outside does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    QLabel::mouseReleaseEvent(event);
}

// The products are moved into the member before the body runs, because the title and the previews
// are both derived from m_products. The previews come last, as they need m_card and m_list.
BarcodePreviewReceivedModal::BarcodePreviewReceivedModal(std::vector<ProductWithBarcodes> products, QWidget* parent)
    : QWidget(parent)
    , m_products(std::move(products))
{
    setObjectName(QStringLiteral("barcodePreviewReceived"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("receivedLabelsCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card, so the background and the rounded corners do not spread to the
    // widgets inside it.
    m_card->setStyleSheet(QStringLiteral("#receivedLabelsCard { background: %1; border-radius: 22px; }")
                              .arg(VPalette::roles().primaryContainer.name()));
    scroll->setWidget(m_card);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(30, 30, 30, 30);
    m_cardLayout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* back = new VBackIcon([this] { SlideUpModal::closeContaining(this); }, {}, m_card);
    back->setObjectName(QStringLiteral("backButton"));
    header->addWidget(back);
    // The this-> is needed: the local variable being declared has the same name and hides the
    // method.
    auto* title = PFK::label(this->title(), 22, 600, m_card);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    m_cardLayout->addLayout(header);
    auto* line = PFK::label(
        QStringLiteral("Print labels for your products using compatible label printers."), 14, 400, m_card, 0.7);
    line->setWordWrap(true);
    m_cardLayout->addWidget(line);
    auto* help = new VHelpLink(QStringLiteral("Learn more about label printers and how to set them up."), m_card);
    // Both functions are static, so the handler captures nothing. A failure only goes to the log
    // here.
    connect(help, &VHelpLink::tapped, this, [] {
        if (const auto error = openHelp(helpAddress()))
            qDebug().noquote() << *error;
    });
    m_cardLayout->addWidget(help);

    const QList<VDropdownPlainItem> sizes {
        {QStringLiteral("29x90"), QStringLiteral("29x90")}, {QStringLiteral("17x54"), QStringLiteral("17x54")}};
    auto* size = new VDropdownPlain(
        m_size, sizes, [this](const QString& value) { setLabelSize(value); }, {}, m_card);
    size->setObjectName(QStringLiteral("labelSize"));
    m_cardLayout->addWidget(PFK::labelled(QStringLiteral("Label Size"), size, m_card));
    QList<VDropdownPlainItem> types;
    for (const QString& name : BarcodeSymbols::typeNames())
        types.append({name, name});
    auto* type = new VDropdownPlain(
        m_type, types, [this](const QString& value) { setBarcodeType(value); }, {}, m_card);
    type->setObjectName(QStringLiteral("barcodeType"));
    m_cardLayout->addWidget(PFK::labelled(QStringLiteral("Barcode Type"), type, m_card));
    // The previews have a layout of their own, so rebuilding them leaves the header and the
    // dropdowns alone. The stretch after it keeps the rows at the top of a tall card.
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    m_cardLayout->addLayout(m_list);
    m_cardLayout->addStretch();
    rebuildPreviews();
}

BarcodePreviewReceivedModal* BarcodePreviewReceivedModal::openForLines(
    QWidget* over, const std::vector<ReceivedLabelLine>& lines)
{
    std::vector<ProductWithBarcodes> products
        = productsWithBarcodes(lines, service<ProductBloc>(), service<BarcodeBloc>());
    if (products.empty() || !over)
        return nullptr;
    // Created without a parent and handed to SlideUpModal. While it has no parent, isNarrow()
    // answers false and the wide size applies.
    auto* modal = new BarcodePreviewReceivedModal(std::move(products));
    SlideUpModal::open(over->window(), modal);
    return modal;
}

// One product with two codes is enough for the plural; when each product has a single code it
// takes four products.
QString BarcodePreviewReceivedModal::title() const
{
    const bool many = m_products.size() > 3
        || std::any_of(m_products.begin(), m_products.end(), [](const auto& p) { return p.barcodes.size() >= 2; });
    return many ? QStringLiteral("Print Barcodes") : QStringLiteral("Print Barcode");
}

// The name of a size gives the height first: "17x54" becomes 54 mm wide and 17 mm high. Any other
// value gives 90 by 29. The measures must be set before the rebuild, because the previews show the
// name and price only at a height of 29.
void BarcodePreviewReceivedModal::setLabelSize(const QString& size)
{
    m_size = size;
    const bool small = size == QLatin1String("17x54");
    m_widthMm = small ? 54 : 90;
    m_heightMm = small ? 17 : 29;
    rebuildPreviews();
}

void BarcodePreviewReceivedModal::setBarcodeType(const QString& type)
{
    // An empty choice falls back to a named type, so m_type is never empty.
    m_type = type.isEmpty() ? QStringLiteral("Code128") : type;
    rebuildPreviews();
}

QStringList BarcodePreviewReceivedModal::previewTexts() const
{
    return m_previewTexts;
}

// Rebuilds every row from m_products with the present size and type. The old widgets are deleted
// at once, so this must not be called from a Print button's own handler; the two dropdowns that
// trigger it lie outside m_list.
void BarcodePreviewReceivedModal::rebuildPreviews()
{
    // takeAt() hands over the layout item, and deleting an item does not delete the widget it
    // holds, so the widget is deleted separately.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    m_previews.clear();
    m_previewTexts.clear();
    const BarcodeSymbols::Symbology symbology = BarcodeSymbols::symbologyFor(m_type);
    for (const ProductWithBarcodes& entry : m_products) {
        // A product without codes gets no heading either.
        if (entry.barcodes.empty())
            continue;
        const QString name = receivedLabelProductName(entry.product.get());
        auto* heading = PFK::label(name, 15, 700, m_card);
        heading->setObjectName(QStringLiteral("productName"));
        heading->setWordWrap(true);
        // Holds a long name to two lines: with a line spacing of 18 the limit is 38 pixels.
        heading->setMaximumHeight(QFontMetrics(heading->font()).lineSpacing() * 2 + 2);
        m_list->addWidget(heading);
        for (const auto& barcode : entry.barcodes) {
            const QString code = barcode->barcode.value_or(QString());
            // Skipped before anything is recorded, so m_previews, m_previewTexts and the rows
            // shown keep the same order and number.
            if (code.isEmpty())
                continue;
            m_list->addWidget(PFK::divider(m_card));
            auto* row = new QWidget(m_card);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* preview = new VBarcodeLabelPreview(
                code, name, receivedLabelPriceText(entry.product.get()), m_heightMm == 29, symbology, row);
            // Takes the text that the preview really shows, which need not be the code when the
            // code does not suit the chosen type.
            m_previewTexts << preview->shownText();
            rowLayout->addWidget(preview);
            rowLayout->addStretch();
            // Read before the push, so the first code gets index 0. The captured index stays right
            // because the buttons and m_previews are only replaced together.
            const std::size_t index = m_previews.size();
            m_previews.push_back({entry.product, code});
            auto* print
                = new VSecondaryButton([this, index] { printPreview(int(index)); }, QStringLiteral("Print"), {}, row);
            print->setObjectName(QStringLiteral("printLabel"));
            rowLayout->addWidget(print, 0, Qt::AlignVCenter);
            m_list->addWidget(row);
        }
    }
}

void BarcodePreviewReceivedModal::printPreview(int index)
{
    // The sign is tested first, since a negative index would turn into a very large one in the
    // cast.
    if (index < 0 || std::size_t(index) >= m_previews.size())
        return;
    print(m_previews[std::size_t(index)]);
}

void BarcodePreviewReceivedModal::print(const Preview& preview)
{
    const Product* product = preview.product.get();
    // Built before the call: a braced temporary inside the await is destroyed twice by g++ 12.
    BackOfficeOutput output {VScreenContext::of(this)};
    // Replaces only where the files go; the screen context set above is kept.
    if (receivedLabelPdfOutput())
        output.files = *receivedLabelPdfOutput();
    // The PDF gets the name as stored, empty when there is none, while the previews show "Unknown
    // Product" in that case.
    auto label = BarcodePdfLabel::viewSingleBarcodePdf(preview.code, m_heightMm, receivedLabelPriceText(product),
        product ? product->name.value_or(QString()) : QString(), BarcodeSymbols::symbologyFor(m_type), m_widthMm,
        std::move(output));
    // The task goes in as a parameter, not as a capture: parameters are moved into the coroutine's
    // frame, whereas the captures would vanish with the temporary lambda while the coroutine is
    // suspended. The wrapper also drops the QString result, giving the Task<void> that is started
    // here.
    runDetached([](QCoro::Task<QString> task) -> QCoro::Task<void> { co_await std::move(task); }(std::move(label)),
        QStringLiteral("Barcode label"));
}

// Applies to each modal in the process until it is set again; an empty optional brings back the
// normal output.
void BarcodePreviewReceivedModal::setPdfOutput(std::optional<PdfOutput> output)
{
    receivedLabelPdfOutput() = output;
}

// Read at each call, so a changed setting works at the next tap. The default serves only while the
// key is absent.
QUrl BarcodePreviewReceivedModal::helpAddress()
{
    return QUrl(QSettings().value(QString::fromLatin1(kHelpKey), QString::fromLatin1(kHelpDefault)).toString());
}

// Returns nothing on success and a text for the caller otherwise. An http address, or one without
// a host, is refused before the system is asked to open it.
std::optional<QString> BarcodePreviewReceivedModal::openHelp(const QUrl& address)
{
    // The address is a setting: anything but a web page over TLS stays closed.
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty()) {
        reportOpenFailure({OpenFailure::Kind::address, address.toDisplayString(), QStringLiteral("not a web page")});
        return QStringLiteral("Could not launch %1").arg(address.toString());
    }
    if (!openAddress(address))
        return QStringLiteral("Could not launch %1").arg(address.toString());
    return std::nullopt;
}

// Measures the parent, not the modal itself, whose width follows from this answer. A parent of
// exactly 700 pixels is not narrow.
bool BarcodePreviewReceivedModal::isNarrow() const
{
    return parentWidget() && parentWidget()->width() < kNarrowBelow;
}

// A parent 600 pixels wide gives 570, and one of 700 or more gives 500. The height is taken from
// the card, because the size hint of a scroll area is capped and would cut off long lists.
QSize BarcodePreviewReceivedModal::sizeHint() const
{
    // Narrow windows: the card takes the width less 30.
    const int width = isNarrow() ? parentWidget()->width() - 30 : kCardWidth;
    return {width, m_card->sizeHint().height() + 2};
}

void BarcodePreviewReceivedModal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int margin = isNarrow() ? 15 : 30;
    // The four margins are always equal, so the left one stands for all. They change only when the
    // narrow limit is crossed, not at each resize.
    if (m_cardLayout->contentsMargins().left() != margin)
        m_cardLayout->setContentsMargins(margin, margin, margin, margin);
}
