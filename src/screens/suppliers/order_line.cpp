#include "screens/suppliers/order_line.h"

#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_button_icon.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_stepper.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "models/product.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "resources/display_helpers.h"
#include "resources/helper_methods_permissions.h"
#include "resources/payments/payment_money.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/form_encoding.h"
#include "screens/suppliers/supplier_screen_constants.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace SS = SupplierScreens;

namespace {

void tint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel* textLabel(const QFont& font, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QWidget* fieldWithLabel(const QString& label, QWidget* field, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* text = new QLabel(label, holder);
    text->setFont(VKit::font(13, 500));
    layout->addWidget(text);
    layout->addWidget(field);
    return holder;
}

} // namespace

QString OrderLine::quantityTextOf(const SupplierOrderLine& line)
{
    return line.qty ? formValue(*line.qty) : QStringLiteral("1.0");
}

QString OrderLine::totalTextOf(const SupplierOrderLine& line)
{
    return line.cost ? money::text(money::cents(*line.cost)) : QStringLiteral("0.0");
}

QString OrderLine::unitCostTextOf(const SupplierOrderLine& line)
{
    return line.sell ? money::text(money::cents(*line.sell)) : QStringLiteral("0.0");
}

QString OrderLine::productTotalTextOf(const SupplierOrderLine& line, const Product& product)
{
    const bool same = line.sell.has_value() == product.cost.has_value()
        && (!line.sell || money::cents(*line.sell) == money::cents(*product.cost));
    if (same)
        return {};
    return money::text(money::cents(product.cost.value_or(0.0) * line.qty.value_or(1.0)));
}

OrderLine::OrderLine(std::shared_ptr<SupplierOrder> document, std::shared_ptr<SupplierOrderLine> line, bool isEditable,
    QWidget* parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_line(std::move(line))
    , m_editable(isEditable)
{
    setObjectName(QStringLiteral("orderLine"));
    setCursor(Qt::PointingHandCursor);
    const VColorRoles& roles = VPalette::roles();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 8, 10);
    outer->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_chevron = textLabel(VKit::font(14), this, QStringLiteral("chevron"));
    row->addWidget(m_chevron, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = textLabel(VKit::font(14, 600), this, QStringLiteral("lineName"));
    m_name->setWordWrap(true);
    texts->addWidget(m_name);
    m_quantity = textLabel(VKit::font(12), this, QStringLiteral("lineQuantity"));
    // Colours through the palette: a style sheet on each of many rows costs a style of its own.
    tint(m_quantity, VKit::grey());
    texts->addWidget(m_quantity);
    row->addLayout(texts, 1);
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(2);
    m_total = textLabel(VKit::font(14, 600), this, QStringLiteral("lineTotal"));
    m_total->setAlignment(Qt::AlignRight);
    amounts->addWidget(m_total);
    QFont struck = VKit::font(12);
    struck.setStrikeOut(true);
    m_productTotal = textLabel(struck, this, QStringLiteral("productTotal"));
    m_productTotal->setAlignment(Qt::AlignRight);
    tint(m_productTotal, roles.primary);
    amounts->addWidget(m_productTotal);
    row->addLayout(amounts);
    QPointer<OrderLine> self(this);
    auto* remove = new VButtonIcon(
        VIcon::close,
        [self] {
            if (self)
                self->deleteLine();
        },
        VButtonIconOptions::plain(VKit::grey(), 18), this);
    remove->setObjectName(QStringLiteral("deleteLine"));
    remove->setEnabled(m_editable);
    m_delete = remove;
    row->addWidget(remove, 0, Qt::AlignTop);
    outer->addLayout(row);
    refresh();
}

std::shared_ptr<Product> OrderLine::product() const
{
    return service<ProductBloc>().productByGuid(m_line->productGuid);
}

QString OrderLine::nameText() const
{
    return m_name->text();
}

QString OrderLine::quantityText() const
{
    return m_quantity->text();
}

QString OrderLine::totalText() const
{
    return m_total->text();
}

QString OrderLine::productTotalText() const
{
    return m_productTotal->isVisible() || !m_productTotal->isHidden() ? m_productTotal->text() : QString();
}

void OrderLine::refresh()
{
    const auto found = product();
    const Product shown = found ? *found : Product();
    QString name = shown.type == 4 ? getVariantProductName(this, shown) : shown.name.value_or(QString());
    if (name.isEmpty())
        name = QStringLiteral("Unknown Product");
    const QString sku = isEmptyText(shown.sku) ? QStringLiteral("Unknown SKU") : *shown.sku;
    m_name->setText(QStringLiteral("%1 (%2)").arg(name, sku));
    m_quantity->setText(QStringLiteral("Quantity: ") + quantityTextOf(*m_line));
    m_total->setText(totalTextOf(*m_line));
    const QString atProductCost = productTotalTextOf(*m_line, shown);
    m_productTotal->setText(atProductCost);
    m_productTotal->setHidden(atProductCost.isEmpty());
    if (m_chevronShown != int(m_expanded)) {
        m_chevronShown = int(m_expanded);
        m_chevron->setPixmap(VIcons::pixmap(m_expanded ? VIcon::chevronUp : VIcon::chevronDown, VKit::grey(), 18));
    }
    if (m_stepper && std::abs(m_stepper->currentVal() - m_line->qty.value_or(1.0)) > 1e-9 && !m_stepper->field()->hasFocus())
        m_stepper->field()->setText(QString::number(m_line->qty.value_or(1.0), 'f', 3));
    if (m_quantityShown)
        m_quantityShown->setText(quantityTextOf(*m_line));
}

void OrderLine::toggle()
{
    m_expanded = !m_expanded;
    if (m_expanded && !m_edit)
        buildEditSection();
    if (m_edit)
        m_edit->setVisible(m_expanded);
    refresh();
    update();
}

void OrderLine::buildEditSection()
{
    m_edit = new QWidget(this);
    m_edit->setObjectName(QStringLiteral("lineEdit"));
    const bool stacked = window()->width() < SS::lineFieldsSideBySideFrom;
    m_editLayout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(m_edit))
                           : static_cast<QBoxLayout*>(new QHBoxLayout(m_edit));
    m_editLayout->setContentsMargins(28, 0, 8, 4);
    m_editLayout->setSpacing(15);
    QPointer<OrderLine> self(this);
    auto line = m_line;
    QWidget* quantity = nullptr;
    if (m_editable) {
        m_stepper = new VStepper(
            line->qty.value_or(1.0),
            [self, line](double value) {
                if (!self)
                    return;
                runDetached(service<SupplierOrderBloc>().updateSupplierOrderLine(
                                std::nullopt, value, line, std::nullopt, self->product()),
                    QStringLiteral("line quantity"));
            },
            {}, m_edit);
        m_stepper->setObjectName(QStringLiteral("quantityStepper"));
        quantity = m_stepper;
    } else {
        m_quantityShown = new VTextField({.enabled = false}, m_edit);
        m_quantityShown->setObjectName(QStringLiteral("quantityShown"));
        m_quantityShown->setText(quantityTextOf(*line));
        if (!stacked)
            m_quantityShown->setFixedWidth(100);
        quantity = m_quantityShown;
    }
    m_editLayout->addWidget(fieldWithLabel(QStringLiteral("Quantity *"), quantity, m_edit));

    const bool costShown = m_document->type != supplier_document::incomingTransfer
        || checkPermission(this, QStringLiteral("Allow Transfer Cost Change"));
    if (costShown) {
        m_cost = new VTextFieldCurrency({.hintText = unitCostTextOf(*line), .enabled = m_editable}, m_edit);
        m_cost->setObjectName(QStringLiteral("costField"));
        m_cost->setText(unitCostTextOf(*line));
        connect(m_cost, &QLineEdit::textEdited, this, [self, line](const QString& text) {
            if (!self)
                return;
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            runDetached(service<SupplierOrderBloc>().updateSupplierOrderLine(std::nullopt, std::nullopt, line,
                            ok ? std::optional<double>(value) : std::nullopt, self->product()),
                QStringLiteral("line cost"));
        });
        m_editLayout->addWidget(fieldWithLabel(QStringLiteral("Cost Price *"), m_cost, m_edit), 1);
    }
    m_note = new VTextField({.hintText = QStringLiteral("Add a note"), .enabled = m_editable}, m_edit);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setText(line->note.value_or(QString()));
    connect(m_note, &QLineEdit::textEdited, this, [line](const QString& text) {
        runDetached(service<SupplierOrderBloc>().updateSupplierOrderLine(text, std::nullopt, line, std::nullopt),
            QStringLiteral("line note"));
    });
    m_editLayout->addWidget(fieldWithLabel(QStringLiteral("Note"), m_note, m_edit), 2);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_edit);
}

void OrderLine::deleteLine()
{
    if (!m_editable)
        return;
    auto line = m_line;
    runDetached(
        [](std::shared_ptr<SupplierOrderLine> line) -> QCoro::Task<void> {
            SupplierOrderBloc& documents = service<SupplierOrderBloc>();
            const WriteResult result = co_await documents.deleteOrderLineConveyan(line);
            if (!result.statusCode)
                qCDebug(lcBlocs).noquote()
                    << QStringLiteral("Error deleting order line in cloud: %1").arg(result.transportError);
            co_await documents.deleteSupplierOrderLine(line);
        }(line),
        QStringLiteral("delete order line"));
}

void OrderLine::paintEvent(QPaintEvent*)
{
    if (!m_expanded)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), VKit::withAlpha(VPalette::roles().surface, 0.7));
}

void OrderLine::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (!m_edit || !m_edit->geometry().contains(event->pos())))
        toggle();
    QWidget::mouseReleaseEvent(event);
}
