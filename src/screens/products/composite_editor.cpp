#include "screens/products/composite_editor.h"

#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/searchable_dropdown_clearable_product.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "models/composite.h"
#include "models/product.h"
#include "resources/products/composite_rules.h"
#include "resources/products/price_math.h"
#include "resources/utils/detached_task.h"
#include "screens/auth/slide_up_modal.h"
#include "screens/products/barcode_editor.h"
#include "screens/products/price_block.h"
#include "screens/products/product_form_kit.h"
#include "store/box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace K = ProductFormKit;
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

void markChanged(Product& product)
{
    product.isSynced = false;
    product.isUploaded = false;
    product.save();
}

} // namespace

CompositeRow::CompositeRow(std::shared_ptr<Product> product, std::shared_ptr<Composite> composite,
    std::function<void()> recalculate, bool containsParentVariant, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_row(std::move(composite))
    , m_recalculate(std::move(recalculate))
{
    setObjectName(QStringLiteral("compositeRow"));
    const auto component = service<ProductBloc>().productByGuid(m_row->productGuid);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(new VButtonIcon(VIcon::chevronDown, [this] { toggleAccordion(); },
        VButtonIconOptions::plain(VPalette::roles().onSurface, 20), this));
    auto* name = K::label(component && component->name ? *component->name : QStringLiteral("My Product"), 14, 600, this);
    name->setWordWrap(true);
    header->addWidget(name, 1);
    auto* qty = new VTextField({.hintText = QStringLiteral("Enter...")}, this);
    qty->setObjectName(QStringLiteral("componentQty"));
    qty->setFixedSize(150, 40);
    qty->setText(plainNumber(m_row->qty.value_or(0.0)));
    header->addWidget(K::labelled(QStringLiteral("Qty *"), qty, this));
    auto* remove = new VButtonIcon(VIcon::close, [this] { deleteRow(); }, {}, this);
    remove->setObjectName(QStringLiteral("deleteComponent"));
    header->addWidget(remove);
    layout->addLayout(header);
    connect(qty, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_row->qty = readNumber(text);
        m_row->isSynced = false;
        m_row->save();
        markChanged(*m_product);
        m_recalculate();
    });

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(40, 0, 0, 0);
    if (containsParentVariant) {
        details->addWidget(K::label(QStringLiteral("Cost and Sell price automatically calculated"), 14, 400, m_details, 0.7));
    } else {
        m_prices = new PriceBlock({.mode = Mode::keepsSell,
                                      .costLabel = QStringLiteral("Cost Price"),
                                      .sellLabel = QStringLiteral("Selling Price *"),
                                      .costEnabled = false,
                                      .showTax = false},
            [this] {
                Box* box = productBox();
                return Prices {CompositeRules::referenceCost(box, *m_row), m_row->sell, m_row->markup, m_row->vat};
            },
            [this](const PriceUpdate& update) {
                m_row->sell = update.prices.sell;
                m_row->markup = update.prices.markup;
                if (update.marksChanged) {
                    m_row->isSynced = false;
                    m_row->save();
                    markChanged(*m_product);
                } else {
                    m_row->save();
                }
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

void CompositeRow::deleteRow()
{
    QPointer<CompositeRow> self(this);
    auto row = m_row;
    auto recalculate = m_recalculate;
    const auto run = [](std::shared_ptr<Composite> row, std::function<void()> recalculate) -> QCoro::Task<void> {
        ProductBloc& bloc = service<ProductBloc>();
        co_await bloc.deleteCompositeConveyan(row);
        if (row->isInBox())
            row->delete_();
        emit bloc.changed();
        recalculate();
    };
    runDetached(run(row, recalculate), QStringLiteral("Composite row removal"));
}

CompositeEditor::CompositeEditor(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("compositeEditor"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&service<ProductBloc>(), &Bloc::changed, this, [this] {
        if (rows().size() != int(CompositeRules::rowsOf(compositeBox(), m_product->guid.value_or(QString())).size()))
            QTimer::singleShot(0, this, [this] { rebuild(); });
    });
}

std::vector<std::shared_ptr<Product>> CompositeEditor::candidates() const
{
    return CompositeRules::candidates(productBox(), compositeBox(), *m_product);
}

QList<CompositeRow*> CompositeEditor::rows() const
{
    return findChildren<CompositeRow*>();
}

void CompositeEditor::rebuild()
{
    delete m_body;
    m_prices = nullptr;
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    m_layout->addWidget(m_body);
    if (productBox()->length() <= 2) {
        auto* notice = K::label(QStringLiteral("Your Till should have atleast 2 Standard or Variant products\nAdd a "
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
    settings.futureRequest = [self]() -> QCoro::Task<SearchableDropdownItems> {
        SearchableDropdownItems items;
        if (!self)
            co_return items;
        for (const auto& product : self->candidates()) {
            const QString price = product->type == 3 || (product->type == 2 && product->sell.value_or(0.0) == 0.0)
                ? QStringLiteral("Configurable")
                : twoDecimals(product->sell.value_or(0.0));
            items.append({product->name.value_or(QStringLiteral("Unknown Product")), product->guid.value_or(QString()), {}});
            Q_UNUSED(price);
        }
        co_return items;
    };
    settings.onChanged = [self](const std::optional<QString>& guid) {
        if (!self || !guid)
            return;
        if (auto component = service<ProductBloc>().productByGuid(*guid))
            runDetached(self->addComponent(component), QStringLiteral("Composite component"));
    };
    auto* picker = new SearchableDropdownClearableProduct(settings, m_body);
    picker->setObjectName(QStringLiteral("componentPicker"));
    picker->setMinimumHeight(40);
    layout->addWidget(K::labelled(QStringLiteral("Choose Products to Add*"), picker, m_body));

    const auto rowRecords = CompositeRules::rowsOf(compositeBox(), m_product->guid.value_or(QString()));
    const bool parentVariant = CompositeRules::containsParentVariant(productBox(), rowRecords);
    if (!rowRecords.empty()) {
        layout->addWidget(K::label(QStringLiteral("PRODUCT COMPONENTS"), 12, 700, m_body, 0.7));
        for (const auto& row : rowRecords)
            layout->addWidget(new CompositeRow(m_product, row, [this] { recalculateTotals(); }, parentVariant, m_body));
        layout->addWidget(new BarcodeEditor(m_product, m_body));
    }
    layout->addWidget(K::divider(m_body));
    if (parentVariant) {
        layout->addWidget(K::label(QStringLiteral("Cost and Sell price automatically calculated"), 14, 400, m_body, 0.7));
        return;
    }
    layout->addWidget(K::heading(QStringLiteral("Pricing"), m_body));
    m_prices = new PriceBlock({.mode = Mode::keepsSell,
                                  .costLabel = QStringLiteral("Cost Price *"),
                                  .sellLabel = QStringLiteral("Selling Price *"),
                                  .costEnabled = false},
        [this] { return Prices {m_product->cost, m_product->sell, m_product->markup, m_product->vat}; },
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

QCoro::Task<void> CompositeEditor::addComponent(std::shared_ptr<Product> component)
{
    QPointer<CompositeEditor> self(this);
    auto product = m_product;
    co_await service<ProductBloc>().createComposite(product, component);
    if (!self)
        co_return;
    const auto rowRecords = CompositeRules::rowsOf(compositeBox(), product->guid.value_or(QString()));
    if (CompositeRules::containsParentVariant(productBox(), rowRecords)) {
        product->cost = 0.0;
        product->sell = 0.0;
        markChanged(*product);
    }
    rebuild();
    recalculateTotals();
}

void CompositeEditor::recalculateTotals()
{
    const auto rowRecords = CompositeRules::rowsOf(compositeBox(), m_product->guid.value_or(QString()));
    if (CompositeRules::containsParentVariant(productBox(), rowRecords))
        return;
    const auto t = CompositeRules::totals(productBox(), rowRecords, m_product->vat.value_or(0.0));
    // As the fields show them: two decimals.
    const double cost = readNumber(twoDecimals(t.cost)).value_or(0.0);
    const double sell = readNumber(twoDecimals(t.sell)).value_or(0.0);
    if (m_product->cost == cost && m_product->sell == sell)
        return;
    m_product->cost = cost;
    m_product->sell = sell;
    m_product->markup = markupFor(cost, sell, m_product->vat.value_or(0.0));
    markChanged(*m_product);
    if (m_prices)
        m_prices->showPrices({m_product->cost, m_product->sell, m_product->markup, m_product->vat});
}
