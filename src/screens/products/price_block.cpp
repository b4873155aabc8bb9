/*
 * Ties cost, selling price, markup and tax inputs to a record that is reached only through a read
 * and a write callback. The constructor fills the inputs and connects their listeners last; from
 * then on a text change runs edited(), which gives the stored prices and all four texts to
 * applyEdit, hands the result to the write callback and puts back the texts that came with it. One
 * flag, shared with showPrices(), keeps texts set by code from counting as edits. The markup label
 * is refreshed after both paths.
 */
#include "screens/products/price_block.h"

#include "blocs/service_registry.h"
#include "blocs/tax_type_bloc.h"

#include "blocs/bloc.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_discount.h"
#include "models/tax_type.h"
#include "screens/products/product_editor_constants.h"
#include "screens/products/product_form_kit.h"
#include "store/box.h"
#include "store/store.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace PriceMath;

namespace {

QString shownOrZero(const std::optional<double>& value)
{
    return value ? twoDecimals(*value) : QStringLiteral("0.0");
}

} // namespace

PriceBlock::PriceBlock(Options options, Read read, Write write, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_read(std::move(read))
    , m_write(std::move(write))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    m_cost = new VTextFieldCurrency({.hintText = QStringLiteral("0.00"), .enabled = options.costEnabled}, this);
    m_cost->setObjectName(QStringLiteral("costField"));
    m_sell = new VTextFieldCurrency({.hintText = QStringLiteral("0.00")}, this);
    m_sell->setObjectName(QStringLiteral("sellField"));
    m_markup = new VTextFieldDiscount(options.markupHint, this);
    m_markup->setObjectName(QStringLiteral("markupField"));
    // Hidden carrier of the tax rate: the picker writes its choice here, and the textChanged
    // listener then handles it like a typed edit.
    m_tax = new QLineEdit(this);
    m_tax->setObjectName(QStringLiteral("taxField"));
    m_tax->hide();

    auto* first = new ProductFormKit::FlexRow(ProductScreens::pairsSideBySideFrom, this);
    first->add(ProductFormKit::labelled(options.costLabel, m_cost, first));
    first->add(ProductFormKit::labelled(options.sellLabel, m_sell, first));
    layout->addWidget(first);
    auto* second = new ProductFormKit::FlexRow(ProductScreens::pairsSideBySideFrom, this);
    auto* markupBox = ProductFormKit::labelled(QString(), m_markup, second);
    m_markupLabel = markupBox->findChild<QLabel*>();
    second->add(markupBox);
    if (options.showTax) {
        const std::optional<double> storedVat = m_read().vat;
        // The tax field's own text: "0.0" for a product without a rate.
        const QString hint = storedVat ? plainNumber(*storedVat) : QStringLiteral("0.0");
        auto* picker = new VDropdownTax(
            hint,
            []() -> QCoro::Task<std::vector<std::shared_ptr<TaxType>>> {
                co_return service<TaxTypeBloc>().offeredTaxTypes();
            },
            [this](const std::optional<QString>& value) {
                // The text change is what starts the recalculation, so picking the rate already
                // held here does nothing.
                if (value)
                    m_tax->setText(*value);
            },
            second);
        picker->setObjectName(QStringLiteral("taxPicker"));
        picker->setMinimumHeight(40);
        second->add(ProductFormKit::labelled(QStringLiteral("Tax (%) *"), picker, second));
    }
    layout->addWidget(second);

    // Opening: the stored values, the markup derived for display only, then the listeners.
    const Prices stored = m_read();
    m_cost->setText(shownOrZero(stored.cost));
    m_sell->setText(shownOrZero(stored.sell));
    m_markup->setText(shownOrZero(stored.markup));
    m_tax->setText(stored.vat ? plainNumber(*stored.vat) : QStringLiteral("0.0"));
    // With a stored cost above zero the shown markup is recomputed from cost, selling price and
    // tax; otherwise the stored markup stays on show.
    if (stored.cost.value_or(0.0) > 0)
        m_markup->setText(twoDecimals(markupFor(*stored.cost, stored.sell.value_or(0.0), stored.vat.value_or(0.0))));
    refreshLabel();
    connect(m_cost, &QLineEdit::textChanged, this, [this] { edited(Field::cost); });
    connect(m_sell, &QLineEdit::textChanged, this, [this] { edited(Field::sell); });
    connect(m_markup, &QLineEdit::textChanged, this, [this] { edited(Field::markup); });
    connect(m_tax, &QLineEdit::textChanged, this, [this] { edited(Field::vat); });
}

QString PriceBlock::markupLabel() const
{
    return m_markupLabel ? m_markupLabel->text() : QString();
}

// A fixed label from the options wins. Otherwise the stored markup's sign decides: -5 gives
// "Discount Percentage", while 0 or no value gives "Markup Percentage".
void PriceBlock::refreshLabel()
{
    if (m_markupLabel && !m_options.markupLabel.isEmpty())
        m_markupLabel->setText(m_options.markupLabel);
    else if (m_markupLabel)
        m_markupLabel->setText(m_read().markup.value_or(0.0) < 0 ? QStringLiteral("Discount Percentage")
                                                                 : QStringLiteral("Markup Percentage"));
}

void PriceBlock::showPrices(const Prices& prices)
{
    // Each setText below emits textChanged at once; the flag makes edited() return before it reads
    // or writes anything.
    m_updating = true;
    m_cost->setText(shownOrZero(prices.cost));
    m_sell->setText(shownOrZero(prices.sell));
    m_markup->setText(shownOrZero(prices.markup));
    m_updating = false;
    refreshLabel();
}

void PriceBlock::edited(Field field)
{
    if (m_updating)
        return;
    m_updating = true;
    // The prices are read before the write, so applyEdit sees the record as it stood before this
    // edit.
    const PriceUpdate update
        = applyEdit(m_options.mode, field, m_read(), {m_cost->text(), m_sell->text(), m_markup->text(), m_tax->text()});
    m_write(update);
    // A text is put back only when the update carries one; otherwise the field keeps what the user
    // typed.
    if (update.markupText)
        m_markup->setText(*update.markupText);
    if (update.sellText)
        m_sell->setText(*update.sellText);
    m_updating = false;
    // Comes after the write, because the label takes the markup's sign from the record.
    refreshLabel();
}
