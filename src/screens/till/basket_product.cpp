/*
 * Shows one basket line as a row that opens into an editor for its quantity, discount, unit price
 * and note. Data flows out through refresh(), which fills the labels and then calls allSetState()
 * for the editor's fields. Edits flow back through the submit and finish methods, which hand the
 * change to BasketBloc in a detached task holding its own pointers to the basket and the line. The
 * controls for quantity, discount and price need m_isAuthorised and their own permission, while
 * the note field is built in either case.
 */
#include "screens/till/basket_product.h"

#include "backend/detached_task.h"
#include "blocs/basket_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/manager_pin_dialog.h"
#include "components/v_button_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_stepper.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_value_discount.h"
#include "flows/display_helpers.h"
#include "flows/till/basket_line_view.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "flows/till/stored_sales.h"
#include "screens/till/till_layout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A one-line text cut with an ellipsis at whatever width the row gives it.
class LineElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // A width hint of 0 keeps a long text from widening the row. The height still comes from
    // QLabel, so the line is not clipped vertically.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The text is shortened at paint time for the current width, while text() keeps the whole
        // string. A wider row therefore shows more of it without a new setText().
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

QLabel* lineRowLabel(QWidget* parent, int size, int weight, double opacity = 1.0, bool elided = false)
{
    QLabel* label = elided ? new LineElidedLabel(parent) : new QLabel(parent);
    // Ignored makes the layout disregard the width hint, which is 0 here, and give the label as
    // much room as is left.
    if (elided)
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFont(VKit::font(size, weight));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Presses pass through the label to the widget beneath, so a tap on the name or price reaches
    // mousePressEvent() of the row and toggles the editor.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (opacity < 1.0) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
        label->setPalette(palette);
    }
    return label;
}

QLabel* lineFieldCaption(const QString& text, QWidget* parent)
{
    auto* caption = lineRowLabel(parent, 12, 600, 0.6);
    caption->setText(text);
    return caption;
}

QWidget* lineLabelled(const QString& caption, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(lineFieldCaption(caption, box));
    // The editor's fields are made without a parent. From here on the box owns its field.
    field->setParent(box);
    column->addWidget(field);
    return box;
}

} // namespace

// The line must not be null, as refresh() reads it at the end of this constructor. Every label has
// to exist before that call, for the same reason.
BasketProduct::BasketProduct(std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, QWidget* parent)
    : QFrame(parent)
    , m_basket(std::move(basket))
    , m_line(std::move(line))
{
    setObjectName(QStringLiteral("basketProduct"));
    setAttribute(Qt::WA_StyledBackground, false);
    // The row starts locked when the user has the manager PIN permission. It is read once here; a
    // PIN granted later sets the flag for this row object alone, so another row asks again.
    m_isAuthorised = !checkPermission(this, PermissionNames::requireManagerPin);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_arrow = new QLabel(this);
    m_arrow->setFixedSize(18, 18);
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_arrow, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = lineRowLabel(this, 15, 600, 1.0, true);
    m_quantity = lineRowLabel(this, 12, 400, 0.6, true);
    m_components = lineRowLabel(this, 12, 400, 0.6, true);
    texts->addWidget(m_name);
    texts->addWidget(m_quantity);
    texts->addWidget(m_components);
    m_promotion = lineRowLabel(this, 12, 600, 0.8, true);
    m_promotion->setObjectName(QStringLiteral("linePromotion"));
    texts->addWidget(m_promotion);
    row->addLayout(texts, 1);

    m_refund = new QLabel(QStringLiteral("REFUND"), this);
    m_refund->setFont(VKit::font(11, 700));
    m_refund->setAlignment(Qt::AlignCenter);
    m_refund->setFixedHeight(22);
    m_refund->setContentsMargins(8, 0, 8, 0);
    m_refund->setStyleSheet(
        QStringLiteral("QLabel { color: #E8700A; background: rgba(255,152,0,0.14); border-radius: 11px; }"));
    row->addWidget(m_refund, 0, Qt::AlignVCenter);

    auto* prices = new QVBoxLayout;
    prices->setSpacing(2);
    m_price = lineRowLabel(this, 15, 600);
    m_price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_struckPrice = lineRowLabel(this, 12, 400);
    m_struckPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont struck = m_struckPrice->font();
    struck.setStrikeOut(true);
    m_struckPrice->setFont(struck);
    QPalette primary = m_struckPrice->palette();
    primary.setColor(QPalette::WindowText, VPalette::roles().primary);
    m_struckPrice->setPalette(primary);
    prices->addWidget(m_price);
    prices->addWidget(m_struckPrice);
    prices->addStretch(1);
    row->addLayout(prices);

    m_delete = new VButtonIcon(
        VIcon::close, [this] { deleteLine(); },
        VButtonIcon::Options::plain(VKit::withAlpha(VPalette::roles().onSurface, 0.55), 18), this);
    m_delete->setObjectName(QStringLiteral("deleteLine"));
    row->addWidget(m_delete, 0, Qt::AlignTop);
    column->addLayout(row);

    m_editor = new QWidget(this);
    m_editorLayout = new QVBoxLayout(m_editor);
    // The left margin of 28 is the arrow's 18 plus the row spacing of 10, so the editor starts
    // level with the name above it.
    m_editorLayout->setContentsMargins(28, 4, 0, 4);
    m_editorLayout->setSpacing(10);
    m_editor->hide();
    column->addWidget(m_editor);

    // The arrow is a pixmap with its colour baked in, so a palette change needs refresh() to draw
    // it again.
    connect(&VPalette::instance(), &VPalette::changed, this, [this] { refresh(); });
    refresh();
}

// A product that cannot be found counts as not composite, and applyDiscount() then takes the plain
// update.
bool BasketProduct::isComposite() const
{
    const auto product = service<BasketBloc>().productByGuid(m_line->productGuid);
    return product && product->type == 2;
}

namespace {

// Seventeen significant digits tell any two different doubles apart, so even a tiny change of
// quantity, price or discount alters the string. The values stand beside updatedAt to catch a
// change that leaves the time stamp as it was. An absent number reads the same as 0, and an absent
// note the same as an empty one.
QString lineFingerprint(const BasketLine& line)
{
    return line.updatedAt.toString(Qt::ISODateWithMs) + QLatin1Char('|')
        + QString::number(line.qty.value_or(0.0), 'g', 17) + QLatin1Char('|')
        + QString::number(line.sell.value_or(0.0), 'g', 17) + QLatin1Char('|')
        + QString::number(line.discountPercentage.value_or(0.0), 'g', 17) + QLatin1Char('|')
        + line.note.value_or(QString());
}

} // namespace

namespace {

// A composite's component lines are written into its own basket, so they are found among the lines
// of the basket on show: the lines-by-parent lookup, still made behind the screens at the first
// scans of the day, would otherwise be made at once for a year of lines.
std::vector<std::shared_ptr<BasketLine>> componentsOnShow(const Basket* basket, const BasketLine& line)
{
    BasketBloc& baskets = service<BasketBloc>();
    // Scanning the basket works when the line belongs to it and both carry a guid. In the other
    // cases the lookup by parent has to answer.
    if (!basket || !basket->guid || !line.guid || line.basketGuid != basket->guid)
        return baskets.componentLinesOf(line);
    std::vector<std::shared_ptr<BasketLine>> out;
    for (const auto& candidate : baskets.linesOf(*basket)) {
        if (candidate->parent == line.guid)
            out.push_back(candidate);
    }
    return out;
}

} // namespace

QString BasketProduct::fingerprint() const
{
    // Component lines join a composite after its own line: their count is part of what is shown.
    return lineFingerprint(*m_line) + QLatin1Char('|')
        + QString::number(componentsOnShow(m_basket.get(), *m_line).size());
}

void BasketProduct::refreshIfChanged()
{
    if (fingerprint() != m_drawn)
        refresh();
}

void BasketProduct::refresh()
{
    // A line that has left its box keeps its last drawing, and m_drawn stays with it.
    if (!m_line->isInBox())
        return;
    m_drawn = fingerprint();
    BasketBloc& baskets = service<BasketBloc>();
    const auto product = baskets.productByGuid(m_line->productGuid);
    QString variantName;
    if (product && product->type == 4)
        variantName = getVariantProductName(this, *product);
    QStringList componentNames;
    if (product && product->type == 2) {
        for (const auto& component : componentsOnShow(m_basket.get(), *m_line)) {
            const auto part = baskets.productByGuid(component->productGuid);
            // A component whose product is missing or has no name still gets an entry, so the list
            // has as many names as the composite has component lines.
            componentNames << (part && part->name && !part->name->isEmpty() ? *part->name
                                                                            : QStringLiteral("Unknown Product"));
        }
    }
    const BasketLineView view = describeBasketLine(*m_line, product.get(), variantName, componentNames);
    m_name->setText(view.name);
    m_name->setToolTip(view.name);
    m_quantity->setText(view.quantityText);
    m_components->setVisible(!view.componentsText.isEmpty());
    m_components->setText(view.componentsText);
    const QString promotion = promotionNameOnLine(*m_line);
    m_promotion->setVisible(!promotion.isEmpty());
    // Both values go into one arg() call, which replaces the markers in a single pass, so a
    // promotion name that itself contains %2 stays intact. A name of Summer with a discount of
    // 12.5 gives "Summer -12.5%".
    m_promotion->setText(promotion.isEmpty() ? QString()
                                             : QStringLiteral("%1 -%2%").arg(promotion,
                                                 QString::number(m_line->discountPercentage.value_or(0.0), 'g', 6)));
    m_refund->setVisible(view.isRefund);
    m_price->setText(view.priceText);
    m_struckPrice->setVisible(!view.struckPriceText.isEmpty());
    m_struckPrice->setText(view.struckPriceText);
    m_arrow->setPixmap(VIcons::pixmap(
        m_isExpanded ? VIcon::chevronUp : VIcon::chevronDown, VKit::withAlpha(VPalette::roles().onSurface, 0.6), 18));
    QPointer<BasketProduct> self(this);
    // The button follows the permission: the callback runs permissionsChanged(), which comes back
    // here and also remakes an open editor. The callback may outlive the row, hence the QPointer.
    m_delete->setVisible(checkPermissionUpdateLive(this, QStringLiteral("Allow Delete Sale Item in Till"), [self] {
        if (self)
            self->permissionsChanged();
    }));
    // A redraw (a product or permission change landing) leaves what the cashier is typing.
    allSetState(false);
}

// Reads the three texts from the line again, so whatever a submit method stored in them is
// replaced by what the line holds. With overTyping false, a sell or discount field is spared when
// it has the focus and has been edited since it was last filled; either condition alone does not
// protect it.
void BasketProduct::allSetState(bool overTyping)
{
    m_sellText = lineSellText(*m_line);
    m_discountText = lineDiscountText(*m_line, m_discountMode);
    m_noteText = m_line->note.value_or(QString());
    const auto typingIn
        = [overTyping](QLineEdit* field, bool typed) { return !overTyping && typed && field->hasFocus(); };
    if (m_sellField && !m_sellField->hasFocus()) {
        m_sellField->setText(m_sellText);
        m_sellField->setPlaceholderText(m_sellText);
        m_sellTyped = false;
    } else if (m_sellField && !typingIn(m_sellField, m_sellTyped)) {
        // This branch has the focus in the field but nothing typed to protect, or overTyping set.
        // The placeholder is left as it was.
        m_sellField->setText(m_sellText);
        m_sellTyped = false;
    }
    if (m_discountField) {
        // A discount the cashier is typing stays as typed when the line changes meanwhile (a
        // promotion's late answer); Enter or leaving the field takes it.
        if (!typingIn(m_discountField, m_discountTyped)) {
            m_discountField->setText(m_discountText);
            m_discountTyped = false;
        }
        m_discountField->setPlaceholderText(QString::number(m_line->discountPercentage.value_or(0.0), 'f', 3));
    }
    // The note has no typed flag: the focus alone protects it, whatever overTyping says.
    if (m_noteField && !m_noteField->hasFocus())
        m_noteField->setText(m_noteText);
    if (m_stepper) {
        // The field holds three decimals, so a quantity of 2 is compared as 2.000. A stepper with
        // the focus is left alone.
        const QString qty = QString::number(m_line->qty.value_or(0.0), 'f', 3);
        if (m_stepper->field()->text() != qty && !m_stepper->field()->hasFocus())
            m_stepper->field()->setText(qty);
    }
}

void BasketProduct::permissionsChanged()
{
    // One watcher per row: it redraws the row and its editor alike.
    refresh();
    if (m_isExpanded)
        buildEditor();
}

void BasketProduct::setExpanded(bool expanded)
{
    // Asking for the state the row already has must not remake the editor, which would discard
    // text being typed.
    if (expanded == m_isExpanded)
        return;
    // Set before refresh(), which picks the arrow's direction from it.
    m_isExpanded = expanded;
    if (expanded)
        buildEditor();
    m_editor->setVisible(expanded);
    refresh();
    update();
}

void BasketProduct::buildEditor()
{
    // Made afresh on each opening: the discount field then starts in percentage again.
    while (QLayoutItem* item = m_editorLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* layout = item->layout())
            delete layout;
        delete item;
    }
    // allSetState() tests these pointers for null, so a control that is withheld below must not
    // leave an old pointer behind.
    m_stepper = nullptr;
    m_discountField = nullptr;
    m_sellField = nullptr;
    m_discountTyped = false;
    m_sellTyped = false;
    m_noteField = nullptr;
    m_authorise = nullptr;

    QPointer<BasketProduct> self(this);
    const auto rebuild = [self] {
        if (self)
            self->permissionsChanged();
    };
    if (!m_isAuthorised) {
        auto* box = new QFrame(m_editor);
        box->setObjectName(QStringLiteral("notAuthorised"));
        box->setStyleSheet(QStringLiteral("QFrame#notAuthorised { background: %1; border-radius: 11px; }")
                               .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.06).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 10, 10, 10);
        auto* text = lineRowLabel(box, 13, 400, 0.75);
        text->setText(QStringLiteral("Not authorised to edit quantity, discount, or unit price"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        m_authorise = new VSecondaryButton(
            [self] {
                if (!self)
                    return;
                // The coroutine takes the row as a parameter, which is copied into its frame. A
                // capture would live in the lambda object, which is gone once runDetached()
                // returns, while the coroutine may still be waiting for the dialog.
                runDetached(
                    [](QPointer<BasketProduct> row) -> QCoro::Task<void> {
                        const bool granted = co_await showManagerPINDialog(row);
                        // The row may be destroyed while the dialog is open, so the pointer is
                        // tested again after the wait.
                        if (row && granted) {
                            // The flag comes first because buildEditor() chooses between the
                            // notice and the controls by it.
                            row->m_isAuthorised = true;
                            row->buildEditor();
                        }
                    }(self),
                    QStringLiteral("Authorise line edit"));
            },
            QStringLiteral("Authorise"), {}, box);
        m_authorise->setObjectName(QStringLiteral("authorise"));
        row->addWidget(m_authorise);
        m_editorLayout->addWidget(box);
    } else {
        // The three permissions are independent, so any mix of controls can result. A change to
        // one of them comes back through rebuild.
        const bool qty = checkPermissionUpdateLive(this, QStringLiteral("Allow Change Quantity in Till"), rebuild);
        const bool discount = checkPermissionUpdateLive(this, QStringLiteral("Allow Item Discount in Till"), rebuild);
        const bool price = checkPermissionUpdateLive(this, QStringLiteral("Allow Unit Price Change"), rebuild);
        QWidget* qtyBox = nullptr;
        QWidget* discountBox = nullptr;
        QWidget* priceBox = nullptr;
        if (qty) {
            m_stepper = new VStepper(m_line->qty.value_or(0.0), [self](double value) {
                if (!self || !self->m_line->isInBox())
                    return;
                // Quantities are compared in thousandths: 1.0004 against 1 gives 1000 on both
                // sides and sends nothing, while 1.001 gives 1001 and goes on.
                if (std::llround(value * 1000) == std::llround(self->m_line->qty.value_or(0.0) * 1000))
                    return;
                BasketLineUpdate update;
                update.newQty = value;
                // The task shares ownership of the basket and the line, so the update can finish
                // even if the row is destroyed meanwhile.
                runDetached(
                    [](std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line,
                        BasketLineUpdate update) -> QCoro::Task<void> {
                        co_await service<BasketBloc>().updateBasketLine(basket, line, update);
                    }(self->m_basket, self->m_line, update),
                    QStringLiteral("Line quantity"));
            });
            m_stepper->setObjectName(QStringLiteral("quantity"));
            qtyBox = lineLabelled(QStringLiteral("Quantity"), m_stepper, m_editor);
        }
        if (discount) {
            VTextFieldValueDiscount::Options options;
            options.onSubmitted = [self](const QString&) {
                if (self)
                    self->submitDiscount();
            };
            options.onModeChanged = [self](DiscountMode mode) {
                if (self)
                    self->changeMode(mode);
            };
            m_discountField = new VTextFieldValueDiscount(options);
            // Left by Tab or a click as by Enter: what the field shows is what the line gets.
            connect(m_discountField, &QLineEdit::editingFinished, this, [self] {
                if (self)
                    self->finishDiscount();
            });
            // textEdited comes from the user's own editing and not from setText(), so a fill by
            // allSetState() does not count as typing.
            connect(m_discountField, &QLineEdit::textEdited, this, [this] { m_discountTyped = true; });
            m_discountField->setObjectName(QStringLiteral("lineDiscount"));
            m_discountField->setFixedHeight(VKit::controlHeight);
            discountBox = lineLabelled(QStringLiteral("Discount"), m_discountField, m_editor);
        }
        if (price) {
            VTextFieldCurrency::Options options;
            options.negatives = CurrencyInputFormatter::Negatives::leadingMinus;
            options.onSubmitted = [self](const QString&) {
                if (self)
                    self->submitSell();
            };
            m_sellField = new VTextFieldCurrency(options);
            // Left by Tab or a click as by Enter, like the discount beside it.
            connect(m_sellField, &QLineEdit::editingFinished, this, [self] {
                if (self)
                    self->finishSell();
            });
            connect(m_sellField, &QLineEdit::textEdited, this, [this] { m_sellTyped = true; });
            m_sellField->setObjectName(QStringLiteral("unitPrice"));
            m_sellField->setFixedHeight(VKit::controlHeight);
            priceBox = lineLabelled(QStringLiteral("Unit Price"), m_sellField, m_editor);
        }
        if (qtyBox || discountBox || priceBox) {
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(10);
            grid->setVerticalSpacing(10);
            // Remembers which side of the threshold the grid was laid out for; resizeEvent()
            // compares against it.
            m_wideEditor = window()->width() >= TillLayout::wideFrom;
            int column = 0;
            if (qtyBox)
                grid->addWidget(qtyBox, 0, column++);
            if (discountBox)
                grid->addWidget(discountBox, 0, column++, 1, 1);
            if (priceBox) {
                // With all three boxes, a wide window puts them in columns 0, 1 and 2. A narrow
                // one moves the price to a second row spanning columns 0 and 1. A price with no
                // box before it takes the first row at either width.
                if (m_wideEditor || column == 0)
                    grid->addWidget(priceBox, 0, column++);
                else
                    grid->addWidget(priceBox, 1, 0, 1, column);
            }
            // The quantity keeps its natural width when present, and the columns after it share
            // the rest. With quantity and discount, just column 1 stretches; without quantity,
            // column 0 stretches too.
            for (int c = qtyBox ? 1 : 0; c < column; ++c)
                grid->setColumnStretch(c, 1);
            m_editorLayout->addLayout(grid);
        }
    }
    VTextField::Options noteOptions;
    noteOptions.hintText = QStringLiteral("Add a note...");
    noteOptions.onSubmitted = [self](const QString&) {
        if (self)
            self->submitNote();
    };
    m_noteField = new VTextField(noteOptions);
    connect(m_noteField, &QLineEdit::editingFinished, this, [self] {
        if (self)
            self->finishNote();
    });
    m_noteField->setObjectName(QStringLiteral("lineNote"));
    m_noteField->setFixedHeight(VKit::controlHeight);
    m_editorLayout->addWidget(lineLabelled(QStringLiteral("Note"), m_noteField, m_editor));
    // The discount, price and note fields are made empty, so this has to follow their creation to
    // show the line's values.
    allSetState();
}

// A text that fails validation ends in allSetState() and does not reach BasketBloc. The reason, if
// one is given, goes to the debug log.
void BasketProduct::submitDiscount()
{
    if (!m_discountField)
        return;
    m_discountText = m_discountField->text();
    QString message;
    if (!validateLineDiscount(m_discountText, m_discountMode, *m_line, &message)) {
        if (!message.isEmpty())
            qCDebug(lcTill).noquote() << message;
        allSetState();
        return;
    }
    applyDiscount(m_discountMode);
}

void BasketProduct::finishDiscount()
{
    if (!m_discountField || !m_line->isInBox())
        return;
    // The line's discount is turned into text in the current mode before it is parsed, so both
    // numbers mean the same thing. They are compared in thousandths: 12.5 and 12.500 both give
    // 12500. If either cannot be parsed, submitDiscount() decides.
    const auto typed = parseTillNumber(m_discountField->text());
    const auto applied = parseTillNumber(lineDiscountText(*m_line, m_discountMode));
    // Enter applied it already, or nothing was changed.
    if (typed && applied && std::llround(*typed * 1000) == std::llround(*applied * 1000))
        return;
    submitDiscount();
}

void BasketProduct::applyDiscount(DiscountMode mode)
{
    // Without a field, the text kept in m_discountText is parsed instead.
    const auto d = m_discountField ? m_discountField->value() : parseTillNumber(m_discountText);
    // A discount that is no number stays in view, shown invalid, and changes nothing.
    if (!d)
        return;
    BasketLineUpdate update;
    update.discount = *d;
    update.discountMode = mode;
    // Looked up before the task starts, so the coroutine needs nothing from the row, which may be
    // gone by the time it resumes.
    const bool composite = isComposite();
    runDetached(
        [](std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, BasketLineUpdate update,
            bool composite) -> QCoro::Task<void> {
            BasketBloc& baskets = service<BasketBloc>();
            if (composite)
                co_await baskets.updateCompositeBasketLine(basket, line, update);
            else
                co_await baskets.updateBasketLine(basket, line, update);
        }(m_basket, m_line, update, composite),
        QStringLiteral("Line discount"));
    allSetState();
}

void BasketProduct::changeMode(DiscountMode mode)
{
    // Stored first, because allSetState() writes the line's discount in this mode. A number in the
    // field that is valid under the new mode is applied at once, with no Enter needed.
    m_discountMode = mode;
    qCDebug(lcTill).noquote() << QStringLiteral("Changed to: ") + discountModeText(mode);
    QString message;
    if (m_discountField && validateLineDiscount(m_discountField->text(), mode, *m_line, &message)) {
        applyDiscount(mode);
        return;
    }
    if (!message.isEmpty())
        qCDebug(lcTill).noquote() << message;
    allSetState();
}

void BasketProduct::submitSell()
{
    if (!m_sellField)
        return;
    const auto s = m_sellField->value();
    if (!s) {
        // A price that is no amount stays in view, shown invalid; an emptied one shows the price again.
        if (!m_sellField->isInvalid())
            allSetState();
        return;
    }
    BasketLineUpdate update;
    update.sell = *s;
    // The engine prices a composite against its own reference, so one call serves both kinds.
    runDetached(
        [](std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line,
            BasketLineUpdate update) -> QCoro::Task<void> {
            co_await service<BasketBloc>().updateBasketLine(basket, line, update);
        }(m_basket, m_line, update),
        QStringLiteral("Line price"));
    allSetState();
}

void BasketProduct::finishSell()
{
    if (!m_sellField || !m_line->isInBox())
        return;
    // Prices are compared in hundredths: 4.99 typed against a stored 4.991 gives 499 on both
    // sides, so leaving the field does not round the stored price. Text that cannot be parsed goes
    // on to submitSell(), which tells an invalid amount from an emptied field.
    const auto typed = parseTillNumber(m_sellField->text());
    // Enter applied it already, or nothing was changed.
    if (typed && std::llround(*typed * 100) == std::llround(m_line->sell.value_or(0.0) * 100))
        return;
    submitSell();
}

void BasketProduct::finishNote()
{
    if (!m_noteField || !m_line->isInBox())
        return;
    // A line without a note equals an empty field, so leaving it untouched sends nothing.
    if (m_noteField->text() == m_line->note.value_or(QString()))
        return;
    submitNote();
}

void BasketProduct::submitNote()
{
    if (!m_noteField)
        return;
    const QString text = m_noteField->text();
    if (text.isEmpty())
        return;
    // The note is set on the line itself, as the call below carries no BasketLineUpdate, so it
    // must be in place before the task starts. It also makes finishNote(), which runs after Enter
    // as well, find nothing left to do.
    m_line->note = text;
    runDetached(
        [](std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line) -> QCoro::Task<void> {
            co_await service<BasketBloc>().updateBasketLine(basket, line);
        }(m_basket, m_line),
        QStringLiteral("Line note"));
}

void BasketProduct::deleteLine()
{
    // The line travels beside the row's QPointer, so a granted deletion still goes through if the
    // row is destroyed during the dialog.
    runDetached(
        [](QPointer<BasketProduct> row, std::shared_ptr<BasketLine> line) -> QCoro::Task<void> {
            const bool granted = co_await showManagerPINDialog(row);
            // The line may have been removed by other means while the dialog was open, so its
            // presence is tested after the wait.
            if (!granted || !line->isInBox())
                co_return;
            co_await service<BasketBloc>().removeBasketLine(line);
        }(QPointer<BasketProduct>(this), m_line),
        QStringLiteral("Delete basket line"));
}

void BasketProduct::mousePressEvent(QMouseEvent* event)
{
    // Taps on the editor's own controls stay with them.
    if (m_editor->isVisible() && m_editor->geometry().contains(event->position().toPoint())) {
        QFrame::mousePressEvent(event);
        return;
    }
    setExpanded(!m_isExpanded);
    event->accept();
}

void BasketProduct::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    // The tint is painted first so that the separator along the bottom edge stays on top of it.
    if (m_isExpanded)
        painter.fillRect(rect(), VKit::withAlpha(roles.onSurface, 0.04));
    painter.setPen(QPen(VKit::withAlpha(roles.onSurface, 0.08), 1));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    QFrame::paintEvent(event);
}

void BasketProduct::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The width of the window decides the layout, not that of the row. A collapsed row needs
    // nothing here, since opening it builds the editor for the width of that moment.
    if (m_isExpanded && (window()->width() >= TillLayout::wideFrom) != m_wideEditor)
        buildEditor();
}
