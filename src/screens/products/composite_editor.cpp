/*
 * Edits a composite product: its component rows, their quantities and prices, and the totals that
 * follow from them. CompositeEditor builds one CompositeRow per stored row and hands it a callback
 * to recalculateTotals(). A row saves its change first and then calls back, because the totals are
 * read from the stored rows and not from the widgets. Adding a component, or a change in the
 * number of stored rows, rebuilds the whole body, so row widgets are short-lived and delayed work
 * has to check that they still exist.
 */
#include "screens/products/composite_editor.h"

#include "backend/detached_task.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/customer_confirm_dialog.h"
#include "components/searchable_dropdown/searchable_dropdown_clearable_product.h"
#include "components/slide_up_modal.h"
#include "components/v_avatar.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_display_helpers.h"
#include "components/v_number_check.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "flows/display_helpers.h"
#include "models/composite.h"
#include "models/product.h"
#include "rules/composite_rules.h"
#include "rules/price_math.h"
#include "screens/products/barcode_editor.h"
#include "screens/products/price_block.h"
#include "screens/products/product_form_kit.h"
#include "store/box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

namespace PFK = ProductFormKit;
using namespace PriceMath;

namespace {

Box* productBox()
{
    return service<ProductBloc>().productBox();
}

Box* compositeBox()
{
    return service<ProductBloc>().compositeBox();
}

// Clears both flags before saving, so the stored product itself says that it has changes still to
// be sent. Saves that should not count as a change call save() directly.
void markChanged(Product& product)
{
    product.isSynced = false;
    product.isUploaded = false;
    product.save();
}

// A row's header: a tap anywhere on it outside its controls opens or closes the row.
class RowHeader : public QWidget
{
public:
    RowHeader(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Remembers that the press began here with the left button; accepting the event stops it
        // from going on to the parent widget.
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The flag is reset on every release, wherever it happens. A tap therefore needs both a
        // left press on the header and a release inside it.
        const bool tapped = std::exchange(m_pressed, false) && rect().contains(event->position().toPoint());
        event->accept();
        if (tapped && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

} // namespace

// The component is looked up by guid and may be missing, in which case the row shows "My Product"
// on a grey badge without a picture. The composite's own product is kept as well, because each
// edit of a row also marks that product as changed.
CompositeRow::CompositeRow(std::shared_ptr<Product> product, std::shared_ptr<Composite> composite,
    std::function<void()> recalculate, bool containsParentVariant, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_row(std::move(composite))
    , m_recalculate(std::move(recalculate))
{
    setObjectName(QStringLiteral("compositeRow"));
    const auto component = service<ProductBloc>().productByGuid(m_row->productGuid);
    // Stays empty when the component or its name is missing; askDelete() then uses its general
    // question.
    if (component && component->name)
        m_componentName = *component->name;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* headerBox = new RowHeader([this] { toggleAccordion(); }, this);
    headerBox->setObjectName(QStringLiteral("compositeRowHeader"));
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(15);
    auto* open = new VButtonIcon(
        VIcon::chevronDown, [this] { toggleAccordion(); }, VButtonIconOptions::plain(VPalette::roles().onSurface, 20),
        headerBox);
    open->setObjectName(QStringLiteral("openComponent"));
    header->addWidget(open);
    const std::optional<QString> componentName = component ? component->name : std::nullopt;
    auto* picture = new VAvatar(VAvatar::siteBadgeText(componentName),
        component ? categoryColor(HelperContext(), *component) : VKit::grey(), QSize(62, 62),
        VAvatar::Shape::roundedBox, headerBox);
    picture->setObjectName(QStringLiteral("componentPicture"));
    if (component)
        picture->loadPicture(component->imagePath);
    header->addWidget(picture);
    auto* name = PFK::label(componentName.value_or(QStringLiteral("My Product")), 14, 600, headerBox);
    name->setObjectName(QStringLiteral("componentName"));
    name->setWordWrap(true);
    // Limits a wrapped name to two lines, with two pixels to spare.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    header->addWidget(name, 1);
    auto* qty = new VTextField({.hintText = QStringLiteral("Enter...")}, headerBox);
    qty->setObjectName(QStringLiteral("componentQty"));
    qty->setFixedSize(150, 40);
    // A missing quantity is shown as 0. The text is set before textChanged is connected, so
    // building the row saves nothing.
    qty->setText(plainNumber(m_row->qty.value_or(0.0)));
    VNumberCheck::install(qty, TypedNumberRange::quantity());
    header->addWidget(PFK::labelled(QStringLiteral("Qty *"), qty, headerBox));
    auto* remove = new VButtonIcon(
        VIcon::close, [this] { askDelete(); }, {}, headerBox);
    remove->setObjectName(QStringLiteral("deleteComponent"));
    header->addWidget(remove);
    layout->addWidget(headerBox);
    connect(qty, &QLineEdit::textChanged, this, [this, qty](const QString& text) {
        // A text that is no quantity ("-2", "2,5,") shows invalid and leaves the row as it was.
        if (VNumberCheck::of(qty)->invalid())
            return;
        // An emptied field stores no quantity at all, which is different from storing 0.
        m_row->qty = text.trimmed().isEmpty() ? std::nullopt : VNumberCheck::of(qty)->value();
        m_row->isSynced = false;
        m_row->save();
        markChanged(*m_product);
        // Has to come after the save above, since the totals are worked out from the rows in the
        // box.
        m_recalculate();
    });

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(40, 0, 0, 0);
    // This flag describes the whole composite, not just this row: one such component replaces the
    // price fields with the notice in all rows.
    if (containsParentVariant) {
        details->addWidget(
            PFK::label(QStringLiteral("Cost and Sell price automatically calculated"), 14, 400, m_details, 0.7));
    } else {
        m_prices = new PriceBlock(
            {.mode = Mode::keepsSell,
                .costLabel = QStringLiteral("Cost Price"),
                .sellLabel = QStringLiteral("Selling Price *"),
                .costEnabled = false,
                .showTax = false,
                .markupLabel = QStringLiteral("Mark-up Percentage *"),
                .markupHint = QStringLiteral("0")},
            [this] {
                // The cost is looked up through CompositeRules each time the block asks for
                // prices, while the other three values come from the row itself.
                Box* box = productBox();
                return Prices {CompositeRules::referenceCost(box, *m_row), m_row->sell, m_row->markup, m_row->vat};
            },
            [this](const PriceUpdate& update) {
                // Only the selling price and markup are taken over; the cost field is disabled
                // here and its value is not stored. The row is saved in both branches, but it is
                // flagged for sending only when the block reports marksChanged.
                m_row->sell = update.prices.sell;
                m_row->markup = update.prices.markup;
                if (update.marksChanged) {
                    m_row->isSynced = false;
                    m_row->save();
                    markChanged(*m_product);
                } else {
                    m_row->save();
                }
                // Waits for the next turn of the event loop, so the price block finishes its own
                // update first. With the row as context, the call is dropped if the row is deleted
                // before then.
                QTimer::singleShot(0, this, [this] { m_recalculate(); });
            },
            m_details);
        details->addWidget(m_prices);
    }
    m_details->hide();
    layout->addWidget(m_details);
}

void CompositeRow::toggleAccordion()
{
    m_details->setVisible(!m_details->isVisible());
}

// The row can be replaced by a rebuild while the dialog is open, so the answer goes through a
// guarded pointer and is ignored when the row is gone.
void CompositeRow::askDelete()
{
    const QString title = m_componentName.isEmpty() ? QStringLiteral("Delete product component?")
                                                    : QStringLiteral("Delete \"%1\"?").arg(m_componentName);
    QPointer<CompositeRow> self(this);
    CustomerConfirmDialog::open(this, title,
        QStringLiteral("Are you sure you want to remove this product component? This will not delete the original "
                       "product."),
        QStringLiteral("Delete"), [self] {
            if (self)
                self->deleteRow();
        });
}

// Marks the stored row as deleted, recalculates the totals, announces the change and only then
// contacts the backend. The lambda captures nothing: its arguments are copied into the coroutine,
// which can therefore finish after this widget has been destroyed.
void CompositeRow::deleteRow()
{
    QPointer<CompositeRow> self(this);
    auto row = m_row;
    // The callback refers to the editor that owns this row. The coroutine calls it only while the
    // row itself still exists.
    auto recalculate = m_recalculate;
    const auto run = [](std::shared_ptr<Composite> row, QPointer<CompositeRow> self,
                         std::function<void()> recalculate) -> QCoro::Task<void> {
        ProductBloc& bloc = service<ProductBloc>();
        // Marked deleted and kept until the backend confirms it; one it never had goes at once.
        const bool known = row->createdAt.isValid() || row->isUploaded;
        row->live = QStringLiteral("0");
        row->deletedAt = QDateTime::currentDateTime();
        // A known row stays in the box with its deletion marks; an unknown one is removed
        // outright, and the backend call below is skipped for it.
        if (row->isInBox()) {
            if (known)
                row->save();
            else
                row->delete_();
        }
        // The composite's cost and price follow its remaining rows now: the change notice below
        // rebuilds the editor, and this row with it, before any answer comes back.
        if (self)
            recalculate();
        // The editor answers this by comparing its row widgets with the stored rows and queuing a
        // rebuild when the numbers differ.
        emit bloc.changed();
        if (known)
            co_await bloc.deleteCompositeConveyan(row);
    };
    runDetached(run(row, self, recalculate), QStringLiteral("Composite row removal"));
}

// Builds the body once and then follows the bloc's change signal for as long as the editor lives.
CompositeEditor::CompositeEditor(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("compositeEditor"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Rebuilds only when the number of rows differs, for example three widgets but two stored rows
    // after a deletion. Edits to a quantity or price leave the number alone, so the field being
    // typed in survives. The rebuild is queued because the signal can come from code that still
    // runs inside one of the rows it would delete.
    connect(&service<ProductBloc>(), &Bloc::changed, this, [this] {
        if (rows().size() != int(CompositeRules::rowsOf(compositeBox(), m_product->guid.value_or(QString())).size()))
            QTimer::singleShot(0, this, [this] { rebuild(); });
    });
}

std::vector<std::shared_ptr<Product>> CompositeEditor::candidates() const
{
    return CompositeRules::candidates(productBox(), compositeBox(), *m_product);
}

// Describes one entry of the picker: name, guid and a function that builds its widget. Type 4 gets
// its name from getVariantProductName, and the others use their own name or "Unknown Product".
SearchableDropdownMenuItem CompositeEditor::pickerItem(const std::shared_ptr<Product>& product)
{
    const QString name = product->type == 4 ? getVariantProductName(HelperContext(), *product)
                                            : product->name.value_or(QStringLiteral("Unknown Product"));
    // Type 3 always reads "Configurable", and type 2 does so when its selling price is missing or
    // 0. A type 2 product priced at 12.5 shows that price with two decimals, and the remaining
    // types without a price show "0.0".
    const QString price = product->type == 3 || (product->type == 2 && product->sell.value_or(0.0) == 0.0)
        ? QStringLiteral("Configurable")
        : (product->sell ? twoDecimals(*product->sell) : QStringLiteral("0.0"));
    // Everything is captured by value because the widget is built later, when the local variables
    // here are gone; the shared pointer keeps the product alive until then.
    return {name, product->guid.value_or(QString()), [product, name, price](QWidget* parent) -> QWidget* {
                auto* item = new QWidget(parent);
                item->setObjectName(QStringLiteral("componentItem"));
                auto* row = new QHBoxLayout(item);
                row->setContentsMargins(0, 4, 0, 4);
                row->setSpacing(10);
                auto* thumb = new VAvatar(VAvatar::siteBadgeText(product->name),
                    categoryColor(HelperContext(), *product), QSize(40, 40), VAvatar::Shape::roundedBox, item);
                thumb->setObjectName(QStringLiteral("componentThumb"));
                thumb->loadPicture(product->imagePath);
                row->addWidget(thumb);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(2);
                auto* title = PFK::label(name, 14, 700, item);
                title->setObjectName(QStringLiteral("componentName"));
                title->setWordWrap(true);
                title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
                texts->addWidget(title);
                auto* sku = PFK::label(product->sku.value_or(QString()), 11, 400, item, 0.7);
                sku->setObjectName(QStringLiteral("componentSku"));
                texts->addWidget(sku);
                row->addLayout(texts, 1);
                auto* shownPrice = PFK::label(price, 14, 500, item);
                shownPrice->setObjectName(QStringLiteral("componentPrice"));
                row->addWidget(shownPrice);
                return item;
            }};
}

// Finds the row widgets that exist right now, not the stored rows. A deleted component is still
// counted here until the next rebuild, and the change handler relies on that difference.
QList<CompositeRow*> CompositeEditor::rows() const
{
    return findChildren<CompositeRow*>();
}

// Destroys the body with all its children and builds it anew from the boxes. Depending on the
// products it stops early, either with just the notice or before the Pricing block.
void CompositeEditor::rebuild()
{
    delete m_body;
    // The old price block was destroyed with the body. recalculateTotals() tests this pointer, so
    // it must be null until a new block exists.
    m_prices = nullptr;
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    m_layout->addWidget(m_body);
    // With up to two records in the product box only the notice is shown; the picker and rows
    // appear from three on.
    if (productBox()->length() <= 2) {
        auto* notice
            = PFK::label(QStringLiteral("Your Till should have atleast 2 Standard or Variant products\nAdd a "
                                        "Standard Product or Product with Variants before creating a Composite "
                                        "Product."),
                14, 400, m_body, 0.8);
        notice->setObjectName(QStringLiteral("compositeNotice"));
        notice->setWordWrap(true);
        layout->addWidget(notice);
        return;
    }
    SearchableDropdownSettings settings;
    settings.hint = QStringLiteral("Select...");
    QPointer<CompositeEditor> self(this);
    // The candidates are worked out when the dropdown asks for them, so the list reflects the
    // boxes at that moment and not at the time of the rebuild.
    settings.futureRequest = [self]() -> QCoro::Task<SearchableDropdownItems> {
        SearchableDropdownItems items;
        if (!self)
            co_return items;
        for (const auto& product : self->candidates())
            items.append(pickerItem(product));
        co_return items;
    };
    // Clearing the picker arrives as an empty optional and changes nothing.
    settings.onChanged = [self](const std::optional<QString>& guid) {
        if (!self || !guid)
            return;
        if (auto component = service<ProductBloc>().productByGuid(*guid))
            runDetached(self->addComponent(component), QStringLiteral("Composite component"));
    };
    auto* picker = new SearchableDropdownClearableProduct(settings, m_body);
    picker->setObjectName(QStringLiteral("componentPicker"));
    picker->setMinimumHeight(40);
    layout->addWidget(PFK::labelled(QStringLiteral("Choose Products to Add*"), picker, m_body));

    // Both values are read once and shared by the rows and the pricing part below, so the two
    // agree on whether prices can be edited.
    const auto rowRecords = CompositeRules::rowsOf(compositeBox(), m_product->guid.value_or(QString()));
    const bool parentVariant = CompositeRules::containsParentVariant(productBox(), rowRecords);
    // Without components there are neither rows nor a barcode section.
    if (!rowRecords.empty()) {
        layout->addWidget(PFK::label(QStringLiteral("PRODUCT COMPONENTS"), 12, 700, m_body, 0.7));
        for (const auto& row : rowRecords)
            layout->addWidget(new CompositeRow(
                m_product, row, [this] { recalculateTotals(); }, parentVariant, m_body));
        layout->addWidget(new BarcodeEditor(m_product, m_body));
    }
    layout->addWidget(PFK::divider(m_body));
    if (parentVariant) {
        layout->addWidget(
            PFK::label(QStringLiteral("Cost and Sell price automatically calculated"), 14, 400, m_body, 0.7));
        return;
    }
    layout->addWidget(PFK::heading(QStringLiteral("Pricing"), m_body));
    // Works directly on the composite's own product. The cost cannot be typed, as it is the sum
    // kept by recalculateTotals(), and the new values are saved whether or not the change has to
    // be sent.
    m_prices = new PriceBlock(
        {.mode = Mode::keepsSell,
            .costLabel = QStringLiteral("Cost Price *"),
            .sellLabel = QStringLiteral("Selling Price *"),
            .costEnabled = false},
        [this] {
            return Prices {m_product->cost, m_product->sell, m_product->markup, m_product->vat};
        },
        [this](const PriceUpdate& update) {
            m_product->cost = update.prices.cost;
            m_product->sell = update.prices.sell;
            m_product->markup = update.prices.markup;
            m_product->vat = update.prices.vat;
            if (update.marksChanged)
                markChanged(*m_product);
            else
                m_product->save();
        },
        m_body);
    layout->addWidget(m_prices);
}

// Creates the stored row, then rebuilds and recalculates. The product is held separately so that
// it outlives the wait, and if the editor is gone by then the rest is skipped.
QCoro::Task<void> CompositeEditor::addComponent(std::shared_ptr<Product> component)
{
    QPointer<CompositeEditor> self(this);
    auto product = m_product;
    co_await service<ProductBloc>().createComposite(product, component);
    if (!self)
        co_return;
    const auto rowRecords = CompositeRules::rowsOf(compositeBox(), product->guid.value_or(QString()));
    // recalculateTotals() leaves such composites alone, so the old cost and selling price have to
    // be set to zero here.
    if (CompositeRules::containsParentVariant(productBox(), rowRecords)) {
        product->cost = 0.0;
        product->sell = 0.0;
        markChanged(*product);
    }
    // The rebuild comes first so that the recalculation can show its result in the new price
    // block.
    rebuild();
    recalculateTotals();
}

// Derives cost, selling price and markup from the stored rows and saves them if cost or selling
// price differ. A selling price typed into the Pricing block is therefore replaced by the next
// recalculation that gives another total.
void CompositeEditor::recalculateTotals()
{
    const auto rowRecords = CompositeRules::rowsOf(compositeBox(), m_product->guid.value_or(QString()));
    if (CompositeRules::containsParentVariant(productBox(), rowRecords))
        return;
    const auto t = CompositeRules::totals(productBox(), rowRecords, m_product->vat.value_or(0.0));
    // As the fields show them: two decimals.
    const double cost = readNumber(twoDecimals(t.cost)).value_or(0.0);
    const double sell = readNumber(twoDecimals(t.sell)).value_or(0.0);
    // Rounding first makes this exact comparison workable: a total of 10.004 becomes 10.00 and
    // equals a stored 10, so nothing is saved or marked. A price that is not set never equals a
    // number and is filled in.
    if (m_product->cost == cost && m_product->sell == sell)
        return;
    m_product->cost = cost;
    m_product->sell = sell;
    // Computed from the new pair, so that cost, selling price and markup are saved in agreement.
    m_product->markup = markupFor(cost, sell, m_product->vat.value_or(0.0));
    markChanged(*m_product);
    // There is no block to update when rebuild() stopped early.
    if (m_prices)
        m_prices->showPrices({m_product->cost, m_product->sell, m_product->markup, m_product->vat});
}
