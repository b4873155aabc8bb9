/*
 * Builds the form for one product and writes accepted edits straight into the shared Product,
 * saving it at once. The constructor stores the product and options, then runs build(), which
 * fills the text fields before connecting their listeners, so that opening the form is not taken
 * for an edit. Most listeners end in changed(), which clears the sync marks and saves, for a
 * variant often on the parent as well. Prices take a path of their own: the price block reads and
 * writes them through two callbacks.
 */
#include "screens/products/standard_editor.h"

#include "blocs/bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_number_check.h"
#include "components/v_textfield.h"
#include "components/v_textfield_qty.h"
#include "models/product.h"
#include "rules/price_math.h"
#include "screens/products/barcode_editor.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor_constants.h"
#include "screens/products/product_form_kit.h"
#include "store/box.h"
#include "store/store.h"

#include <QCheckBox>
#include <QEvent>
#include <QVBoxLayout>

namespace PFK = ProductFormKit;
using namespace PriceMath;

namespace {

// Selects a field's whole text on the first mouse release after it gains focus. Later taps in the
// same visit place the cursor as usual, so a single digit can still be corrected.
class SelectOnTap : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returns false in all cases, so the field still handles the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* field = qobject_cast<QLineEdit*>(watched);
        // Acts on release, not on press, because the press places the cursor and would drop a
        // selection made before it.
        if (field && event->type() == QEvent::MouseButtonRelease && field->isEnabled() && !m_selected) {
            m_selected = true;
            field->selectAll();
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the field re-arms the filter: the next visit selects the text again.
            m_selected = false;
        }
        return false;
    }

private:
    bool m_selected = false;
};

// The quantity shown comes from OnhandBloc, not directly from the product's qty, while typing in
// the field writes to qty.
QString onhandText(const Product& product)
{
    return plainNumber(service<OnhandBloc>().quantityShown(product));
}

} // namespace

StandardEditor::StandardEditor(std::shared_ptr<Product> product, QWidget* parent)
    : StandardEditor(std::move(product), Options {}, parent)
{ }

// build() dereferences the product, so it must not be null. The parent in the options may be null;
// changed() checks for that.
StandardEditor::StandardEditor(std::shared_ptr<Product> product, Options options, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("standardEditor"));
    build();
}

// Searches all descendants by object name and returns null for a name this form does not have,
// such as "variantSku" on a standard product.
QLineEdit* StandardEditor::field(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}

// Clears both marks before save(), so that the stored record already carries them cleared. With
// parentToo set but no parent given, the product alone is marked.
void StandardEditor::changed(bool parentToo)
{
    m_product->isSynced = false;
    m_product->isUploaded = false;
    m_product->save();
    if (parentToo && m_options.parent) {
        m_options.parent->isSynced = false;
        m_options.parent->isUploaded = false;
        m_options.parent->save();
    }
}

void StandardEditor::build()
{
    Product& p = *m_product;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    const bool variant = m_options.variantFields;
    // Fills the text before returning, so a listener connected by the caller does not hear it. The
    // number range reaches the quantity kind of field alone and is ignored for a plain one.
    const auto textField = [this](const QString& name, const QString& text, bool enabled, bool qty,
                               std::optional<TypedNumberRange> number = std::nullopt) -> QLineEdit* {
        // The cast gives both branches of the conditional a common pointer type.
        QLineEdit* edit = qty ? static_cast<QLineEdit*>(new VTextFieldQty(
                              {.hintText = QStringLiteral("Enter..."), .enabled = enabled, .number = number}, this))
                              : new VTextField({.hintText = QStringLiteral("Enter..."), .enabled = enabled}, this);
        edit->setObjectName(name);
        edit->setText(text);
        return edit;
    };
    if (variant) {
        auto* name = textField(QStringLiteral("variantName"), p.name.value_or(QString()), true, false);
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_product->name = text;
            // A typed name stays: the save stops rebuilding the names from the options.
            if (m_options.parent)
                m_options.parent->printLabel = QStringLiteral("1");
            // Comes after the parent's printLabel is set, because this call is what saves the
            // parent.
            changed(true);
        });
        layout->addWidget(PFK::labelled(QStringLiteral("Name *"), name, this));
        auto* sku = textField(QStringLiteral("variantSku"), p.sku.value_or(QString()), true, false);
        connect(sku, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_product->sku = text;
            changed(true);
        });
        layout->addWidget(PFK::labelled(QStringLiteral("SKU *"), sku, this));
    }

    // Made before the check row, whose callback captures it, although it is placed below that row.
    auto* stock = new QWidget(this);
    auto* stockLayout = new QVBoxLayout(stock);
    stockLayout->setContentsMargins(0, 0, 0, 0);
    stockLayout->setSpacing(15);
    layout->addWidget(PFK::checkRow(
        QStringLiteral("Manage Physical Stock"),
        QStringLiteral("If enabled, the product will appear in Stock Takes and In-Stock Reports"),
        p.isPhysical.value_or(1) == 1,
        [this, stock](bool on) {
            // Switching off hides the block but keeps the quantity, reorder level and weight in
            // the product.
            m_product->isPhysical = on ? 1 : 0;
            stock->setVisible(on);
            changed(m_options.variantFields);
        },
        this));
    // A standard product's quantity can be typed while the product is neither synced nor has a
    // creation date. For a variant the creation date alone decides. Both are read once, when the
    // form is built.
    const bool qtyEnabled = !p.isSynced && !p.createdAt.isValid();
    auto* qty = textField(QStringLiteral("qtyField"), onhandText(p), variant ? !p.createdAt.isValid() : qtyEnabled,
        true, TypedNumberRange::signedQuantity());
    // The opening quantity shows "0.0" until typed: a tap selects it, so that typing 20 gives 20.
    qty->installEventFilter(new SelectOnTap(qty));
    auto* reorder = textField(QStringLiteral("reorderField"),
        // A whole number shows as one, so that it reads back unchanged.
        p.lowStockWarningAmount ? QString::number(*p.lowStockWarningAmount) : QStringLiteral("0.0"), true, true);
    auto* weight = textField(
        QStringLiteral("weightField"), plainNumber(p.weight.value_or(0.0)), true, true, TypedNumberRange::quantity());
    auto* unit = textField(QStringLiteral("unitField"), p.unit.value_or(QString()), true, true);
    auto* firstPair = new PFK::FlexRow(ProductScreens::pairsSideBySideFrom, stock);
    firstPair->add(
        PFK::labelled(variant ? QStringLiteral("Quantity *") : QStringLiteral("Current Quantity"), qty, firstPair));
    // A variant has no reorder level here. Its field was still made as a child of this widget, so
    // it is hidden, or it would show outside any layout.
    if (!variant)
        firstPair->add(PFK::labelled(QStringLiteral("Remind me to reorder at"), reorder, firstPair));
    else
        reorder->hide();
    stockLayout->addWidget(firstPair);
    auto* secondPair = new PFK::FlexRow(ProductScreens::pairsSideBySideFrom, stock);
    secondPair->add(PFK::labelled(QStringLiteral("Weight"), weight, secondPair));
    secondPair->add(PFK::labelled(QStringLiteral("Measurement Unit"), unit, secondPair));
    stockLayout->addWidget(secondPair);
    // An unset isPhysical counts as 1, as in the check row above.
    stock->setVisible(p.isPhysical.value_or(1) == 1);
    layout->addWidget(stock);
    // A text that is no number shows invalid and keeps what the product held; the save refuses it.
    connect(qty, &QLineEdit::textChanged, this, [this, qty](const QString& text) {
        // An invalid text leaves the sync marks alone too, as nothing was changed.
        if (VNumberCheck::of(qty)->invalid())
            return;
        // A blank text that passes the check stores no quantity, which is not the same as 0.
        m_product->qty = text.trimmed().isEmpty() ? std::nullopt : VNumberCheck::of(qty)->value();
        changed(m_options.variantFields);
    });
    connect(reorder, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stores whatever readWhole() gives for the text. The parent is left out because a
        // variant's form hides this field.
        m_product->lowStockWarningAmount = readWhole(text);
        changed(false);
    });
    connect(weight, &QLineEdit::textChanged, this, [this, weight](const QString& text) {
        if (VNumberCheck::of(weight)->invalid())
            return;
        m_product->weight = text.trimmed().isEmpty() ? std::nullopt : VNumberCheck::of(weight)->value();
        changed(m_options.variantFields);
    });
    connect(unit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_product->unit = text;
        changed(m_options.variantFields);
    });

    layout->addWidget(new BarcodeEditor(m_product, this));
    layout->addWidget(PFK::divider(this));
    layout->addWidget(PFK::heading(QStringLiteral("Pricing"), this));
    // The first callback hands the block the product's current four values; the second stores the
    // values the block worked out.
    m_prices = new PriceBlock(
        {.mode = Mode::keepsSell,
            .costLabel = variant ? QStringLiteral("Cost Price *") : QStringLiteral("Cost Price (Excl.) *"),
            .sellLabel = variant ? QStringLiteral("Selling Price *") : QStringLiteral("Selling Price (Incl.) *"),
            .markupLabel = variant ? QStringLiteral("Mark-up Percentage *") : QString(),
            .markupHint = variant ? QStringLiteral("0") : QStringLiteral("Enter...")},
        [this] {
            return Prices {m_product->cost, m_product->sell, m_product->markup, m_product->vat};
        },
        [this](const PriceUpdate& update) {
            m_product->cost = update.prices.cost;
            m_product->sell = update.prices.sell;
            m_product->markup = update.prices.markup;
            m_product->vat = update.prices.vat;
            // Without changed marks the prices are saved but isSynced and isUploaded stay as they
            // were. With them, the product's own marks are cleared and the parent's are not.
            if (update.marksChanged)
                changed(false);
            else
                m_product->save();
        },
        this);
    layout->addWidget(m_prices);
    layout->addWidget(PFK::divider(this));
    layout->addWidget(PFK::heading(QStringLiteral("Additional Configurations"), this));
    layout->addWidget(PFK::checkRow(
        QStringLiteral("Favourite"), {}, p.favourite.value_or(0) == 1,
        [this](bool on) {
            m_product->favourite = on ? 1 : 0;
            changed(m_options.variantFields);
        },
        this));
    layout->addWidget(PFK::checkRow(
        QStringLiteral("Print Label"), {}, p.printLabel.value_or(QStringLiteral("0")) == QLatin1String("1"),
        [this](bool on) {
            // Kept as the text "1" or "0", unlike the neighbouring switches, which store numbers.
            m_product->printLabel = on ? QStringLiteral("1") : QStringLiteral("0");
            changed(m_options.variantFields);
        },
        this));
    // Made ahead of the E-commerce row because that row's callback shows and hides it; it is added
    // to the layout last.
    auto* ecomStock = PFK::checkRow(
        QStringLiteral("Manage E-commerce Stock"), {}, p.ecommerceManageStock.value_or(0) == 1,
        [this](bool on) {
            m_product->ecommerceManageStock = on ? 1 : 0;
            changed(m_options.variantFields);
        },
        this);
    layout->addWidget(PFK::checkRow(
        QStringLiteral("E-commerce"), {}, p.ecommerce.value_or(0) == 1,
        [this, ecomStock](bool on) {
            m_product->ecommerce = on ? 1 : 0;
            // Hiding the dependent switch does not reset it: ecommerceManageStock keeps its value
            // and is shown again when E-commerce is switched back on.
            ecomStock->setVisible(on);
            changed(m_options.variantFields);
        },
        this));
    ecomStock->setContentsMargins(24, 0, 0, 0);
    ecomStock->setVisible(p.ecommerce.value_or(0) == 1);
    layout->addWidget(ecomStock);
}
