/*
 * Edits one promotion: its details, discount, coupon mode and the per-product override rows. Field
 * listeners write into the shared Promotion and call onChanged(), which touches the record and
 * redraws the summary, notes and header. Override rows live in PromotionProductBloc; the table
 * compares them with what it shows whenever that service reports a change, and keeps a row's price
 * and percentage in step. Saving sends the promotion first and its rows after it. Downloads, saves
 * and deletes are coroutines that can outlast the screen, so they check that it still exists
 * before using it again.
 */
#include "screens/promotions/promotion_editor_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/community_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/customer_style.h"
#include "components/searchable_dropdown/searchable_dropdown_product_promo.h"
#include "components/v_avatar.h"
#include "components/v_button_icon.h"
#include "components/v_date_selection.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_discount.h"
#include "components/v_toast_error.h"
#include "flows/display_helpers.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "output/pdfs/data/promotion_data.h"
#include "output/pdfs/pdf_promotion.h"
#include "rules/initials.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "screens/promotions/v_drop_multi_promo.h"
#include "sync/retrieval_utility.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

namespace CF = CatalogueForm;
namespace CS = CatalogueScreens;

// Reads a number written with a decimal point, ignoring outer blanks: " 12.5 " gives 12.5. An
// empty text, or one such as "12,5", gives no value, so callers can tell "nothing usable typed"
// from 0.
std::optional<double> promoReadNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && !text.trimmed().isEmpty() ? std::optional(value) : std::nullopt;
}

// Two decimals, so 7.5 reads "7.50". No price gives an empty field, not "0.00".
QString promoPriceText(const std::optional<double>& price)
{
    return price ? QString::number(*price, 'f', 2) : QString();
}

// The result can be null when the product is not known here; callers check it before use.
std::shared_ptr<Product> promoProductOf(const std::optional<QString>& guid)
{
    return service<ProductBloc>().productByGuid(guid);
}

// The fallback text stands in for an unset name alone; a name that is set but empty stays empty.
QString promoProductLabel(QObject* context, const Product& product)
{
    if (product.type == 4)
        return getVariantProductName(context, product);
    return product.name.value_or(QStringLiteral("Unknown Product"));
}

// A name under four characters is used whole, so "Tea" gives "TEA". Longer names go through
// getInitials(). An unset name counts as empty and gives no letters.
QString promoProductInitials(const Product& product)
{
    const QString name = product.name.value_or(QString());
    return name.size() < 4 ? name.toUpper() : getInitials(product.name);
}

// The initials on the category's colour are set first; a picture is asked for when the product has
// a non-empty path.
QWidget* promoProductAvatar(QObject* context, const Product& product, QWidget* parent)
{
    auto* avatar = new VAvatar(promoProductInitials(product), QColor::fromRgba(categoryRgbOfProduct(context, product)),
        QSize(40, 40), VAvatar::Shape::roundedBox, parent);
    if (product.imagePath && !product.imagePath->isEmpty())
        avatar->loadPicture(product.imagePath);
    return avatar;
}

QString promoRadioStyle()
{
    const VColorRoles& roles = VPalette::roles();
    return QStringLiteral("QRadioButton { color: %1; spacing: 10px; padding: 4px 0; }").arg(roles.onSurface.name());
}

} // namespace

// The promotion must be set, as rebuild() reads its guid. While the table is being made, window()
// can still be an ancestor that has not been placed in the real window, so this first width is
// provisional; resizeEvent() leads to another check.
VTablePromotionProducts::VTablePromotionProducts(std::shared_ptr<Promotion> promotion, QWidget* parent)
    : QWidget(parent)
    , m_promotion(std::move(promotion))
{
    setObjectName(QStringLiteral("overrideTable"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    rebuild();
}

// Rebuilds when the listed products, their order or the width class differ from what is on screen.
// Other changes leave the fields in place, so that a service signal caused by typing does not take
// the cursor away.
void VTablePromotionProducts::refreshRows()
{
    QStringList keys;
    for (const auto& row : service<PromotionProductBloc>().rowsOf(m_promotion->guid.value_or(QString())))
        keys << row->productGuid.value_or(QString());
    const int widthClass = window()->width() >= CS::overrideTableNarrowBelow ? 1 : 0;
    if (keys != m_keys || widthClass != m_builtWidthClass)
        rebuild();
}

// Throws away the lines shown and builds them again from the service's rows, with a column head
// when wide and labelled fields when narrow.
void VTablePromotionProducts::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both need deleting. The widget
    // goes through deleteLater(), since a rebuild may be running while one of these widgets is
    // still handling an event.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // These maps hold plain pointers to the fields just given up, so they are emptied before new
    // ones go in. The keys start over too, and are collected again row by row below.
    m_prices.clear();
    m_percentages.clear();
    m_keys.clear();
    const bool wide = window()->width() >= CS::overrideTableNarrowBelow;
    // Remembered for the comparison in refreshRows(): 1 for wide, 0 for narrow.
    m_builtWidthClass = wide ? 1 : 0;
    if (wide) {
        auto* head = new QWidget(this);
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(12, 8, 12, 8);
        headRow->addWidget(CustomerStyle::label(QStringLiteral("Product"), 13, 600, head, 0.7), 1);
        auto* priceHead = CustomerStyle::label(QStringLiteral("Discounted Price"), 13, 600, head, 0.7);
        priceHead->setFixedWidth(200);
        headRow->addWidget(priceHead);
        auto* percentHead = CustomerStyle::label(QStringLiteral("Discount Percent"), 13, 600, head, 0.7);
        percentHead->setFixedWidth(240);
        headRow->addWidget(percentHead);
        m_rows->addWidget(head);
    }
    for (const auto& row : service<PromotionProductBloc>().rowsOf(m_promotion->guid.value_or(QString()))) {
        const QString key = row->productGuid.value_or(QString());
        m_keys << key;
        const auto product = promoProductOf(row->productGuid);
        // Stays unset when the product is missing or has no selling price.
        const std::optional<double> sell = product ? product->sell : std::nullopt;
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("overrideRow"));
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(12, 10, 12, 10);
        lineLayout->setSpacing(12);
        auto* productCell = new QWidget(line);
        auto* productLayout = new QHBoxLayout(productCell);
        productLayout->setContentsMargins(0, 0, 0, 0);
        productLayout->setSpacing(10);
        // An empty Product stands in for one that cannot be found, so the row still shows and can
        // be removed.
        const Product shown = product ? *product : Product();
        productLayout->addWidget(promoProductAvatar(this, shown, productCell), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = CustomerStyle::label(promoProductLabel(this, shown), 14, 700, productCell);
        name->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(CustomerStyle::label(
            QStringLiteral("Sell Price: ") + (sell ? QString::number(*sell, 'f', 2) : QStringLiteral("0.00")), 12, 400,
            productCell, 0.6));
        productLayout->addLayout(texts, 1);

        auto* price = new VTextFieldCurrency({}, line);
        price->setObjectName(QStringLiteral("price_") + key);
        // The price is derived from the selling price and the row's percentage; the percentage is
        // what the row holds.
        price->setText(promoPriceText(discountedPrice(sell, row->discountPercentage)));
        auto* percent = new VTextFieldDiscount(QString(), line);
        percent->setObjectName(QStringLiteral("percent_") + key);
        percent->setText(row->discountPercentage ? decimalText(*row->discountPercentage) : QString());
        // Keyed by product guid, so that an edit in one field can find its counterpart on the same
        // line.
        m_prices.insert(key, price);
        m_percentages.insert(key, percent);
        // textEdited reports typing and not setText(), so filling one field from the other does
        // not call back here. The captured pointer keeps the row alive as long as the connection.
        connect(percent, &QLineEdit::textEdited, this, [this, row](const QString& text) { onPercentage(row, text); });
        connect(price, &QLineEdit::textEdited, this, [this, row](const QString& text) { onPrice(row, text); });
        auto* remove = new VButtonIcon(
            VIcon::trash,
            [row] {
                // The row is passed as a parameter because a coroutine copies its parameters into
                // its own frame, whereas captures would vanish with this temporary lambda at the
                // first wait. The line itself leaves the table once refreshRows() finds its key
                // gone.
                runDetached(
                    [](std::shared_ptr<PromotionProduct> row) -> QCoro::Task<void> {
                        co_await service<PromotionProductBloc>().removeOverrideRow(row);
                    }(row),
                    QStringLiteral("Delete override row"));
            },
            VButtonIconOptions::plain(CustomerStyle::dangerRed(), 20), line);
        remove->setObjectName(QStringLiteral("removeRow_") + key);

        // Both forms place the same widgets. The widths 200 and 240 in the wide form match the
        // column head; the last column holds the percentage and the remove button together.
        if (wide) {
            lineLayout->addWidget(productCell, 1);
            price->setFixedWidth(200);
            lineLayout->addWidget(price);
            auto* percentCell = new QWidget(line);
            percentCell->setFixedWidth(240);
            auto* percentRow = new QHBoxLayout(percentCell);
            percentRow->setContentsMargins(0, 0, 0, 0);
            percentRow->addWidget(percent, 1);
            percentRow->addWidget(remove);
            lineLayout->addWidget(percentCell);
        } else {
            // There is no column head in the narrow form, so the two fields carry their own
            // labels.
            auto* column = new QVBoxLayout;
            column->setSpacing(8);
            column->addWidget(productCell);
            column->addWidget(CF::labelled(QStringLiteral("Discounted Price *"), price, line));
            column->addWidget(CF::labelled(QStringLiteral("Discount Percent *"), percent, line));
            lineLayout->addLayout(column, 1);
            lineLayout->addWidget(remove, 0, Qt::AlignTop);
        }
        m_rows->addWidget(line);
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
        m_rows->addWidget(rule);
    }
}

// The check is put off to the event loop because a rebuild replaces child widgets, which should
// not happen in the middle of laying them out. The timer is bound to the table and does not fire
// once the table is gone. A resize within the same width class rebuilds nothing.
void VTablePromotionProducts::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout follows the window's width once the table is placed in it.
    QTimer::singleShot(0, this, &VTablePromotionProducts::refreshRows);
}

// Takes the typed percentage as it is and derives the price from it; onPrice() goes the other way.
void VTablePromotionProducts::onPercentage(std::shared_ptr<PromotionProduct> row, const QString& text)
{
    const QString key = row->productGuid.value_or(QString());
    // Set while the counterpart field is being filled, so that an update cannot set off the
    // opposite one.
    if (m_updating.value(key))
        return;
    const std::optional<double> typed = promoReadNumber(text);
    // Typing "10.0" over a stored 10 changes nothing and does not touch the row. The 1 is added on
    // both sides because qFuzzyCompare() is unreliable when one value is 0.
    if (!typed || (row->discountPercentage && qFuzzyCompare(*row->discountPercentage + 1, *typed + 1)))
        return;
    row->discountPercentage = *typed;
    const auto product = promoProductOf(row->productGuid);
    // Without a selling price the percentage is still stored; the price is then worked out from 0.
    const double sell = product && product->sell ? *product->sell : 0.0;
    m_updating[key] = true;
    if (QLineEdit* price = m_prices.value(key))
        price->setText(promoPriceText(discountedPrice(sell, typed)));
    m_updating[key] = false;
    // The row is marked before the signal, which makes the screen redraw its summary from the
    // rows.
    service<PromotionProductBloc>().touchRow(row);
    emit rowChanged();
}

// Turns a typed price into the percentage the row keeps. The price itself is not stored in the
// row.
void VTablePromotionProducts::onPrice(std::shared_ptr<PromotionProduct> row, const QString& text)
{
    const QString key = row->productGuid.value_or(QString());
    if (m_updating.value(key))
        return;
    const std::optional<double> typed = promoReadNumber(text);
    const auto product = promoProductOf(row->productGuid);
    const double sell = product && product->sell ? *product->sell : 0.0;
    // A percentage cannot be worked out against a selling price of zero or less, so the typed
    // price is ignored then, as is a text that is no number.
    if (!typed || sell <= 0)
        return;
    const double percentage = calculateDiscountPercentage(sell, *typed);
    if (row->discountPercentage && qFuzzyCompare(*row->discountPercentage + 1, percentage + 1))
        return;
    // The row keeps the full precision and the field shows two decimals: 33.3333 is stored as it
    // is and reads 33.33.
    row->discountPercentage = percentage;
    m_updating[key] = true;
    if (QLineEdit* percent = m_percentages.value(key))
        percent->setText(QString::number(percentage, 'f', 2));
    m_updating[key] = false;
    service<PromotionProductBloc>().touchRow(row);
    emit rowChanged();
}

namespace {

// Holds what can be given before the base class exists. The ask and discard functions are added in
// the constructor body.
VEditorSpec promotionEditorSpec()
{
    VEditorSpec spec;
    spec.spacing = 14;
    return spec;
}

} // namespace

// The order matters: widgets are made, filled from the promotion, and then connected. The download
// and the first redraw come last, as they use those widgets.
PromotionEditorScreen::PromotionEditorScreen(std::shared_ptr<Promotion> promotion, std::function<void()> onSideMenu,
    std::function<void()> onClose, QWidget* parent)
    : VEditorScreen(promotionEditorSpec(), std::move(onSideMenu), std::move(onClose), parent)
    , m_promotion(std::move(promotion))
{
    setObjectName(QStringLiteral("promotionEditorScreen"));
    setRecord(m_promotion);
    editorSpec().ask = confirmDialogAsk();
    // Leaving discards a promotion the backend never had (one kept after a refused Save stays).
    editorSpec().discard = [promotion = m_promotion]() -> QCoro::Task<void> {
        co_await service<PromotionBloc>().discardPromotion(promotion);
    };
    QVBoxLayout* layout = content();
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("promotionSummary"));
    m_summary->setFont(VKit::font(14, 500));
    m_summary->setWordWrap(true);
    m_summary->setStyleSheet(
        QStringLiteral("QLabel#promotionSummary { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 10px; padding: 12px 16px; }")
            .arg(VPalette::roles().onSurface.name(), VKit::withAlpha(VKit::accent(), 0.10).name(QColor::HexArgb),
                VKit::withAlpha(VKit::accent(), 0.35).name(QColor::HexArgb)));
    layout->addWidget(m_summary);

    // Measured once, so the paired fields keep this arrangement for the life of the screen,
    // whereas the override table checks its width again on resize.
    const bool wide = window()->width() > CS::sideMenuMaxWidth;
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(16);
    // Returns a layout that has no owner yet; the caller has to add it to another layout, which
    // then takes it over.
    const auto pair = [wide](QWidget* first, QWidget* second) {
        auto* row = new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        row->setSpacing(12);
        row->addWidget(first, 1);
        row->addWidget(second, 1);
        return row;
    };

    CF::Card* information = CF::section(QStringLiteral("Promotion Information"), body);
    auto* informationLayout = static_cast<QVBoxLayout*>(information->layout());
    m_name = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_name->setObjectName(QStringLiteral("nameField"));
    informationLayout->addWidget(CF::labelled(QStringLiteral("Name *"), m_name, information));
    // Both selectors are given the promotion itself, and this screen connects no listener to them,
    // unlike the text fields.
    m_customers = new VDropMultiPromo(VDropMultiPromo::Kind::customers, m_promotion);
    m_sites = new VDropMultiPromo(VDropMultiPromo::Kind::sites, m_promotion);
    informationLayout->addLayout(pair(CF::labelled(QStringLiteral("Customers *"), m_customers, information),
        CF::labelled(QStringLiteral("Locations *"), m_sites, information)));
    m_start = new VDatePickerField({.hintText = QStringLiteral("Select..."),
        .onDateSelected = [this](const QDateTime& at) { pickStartDate(at.date()); },
        .onClear =
            [this] {
                // An invalid QDateTime stands for "no date"; on opening, it is read back as an
                // empty field.
                m_promotion->startDate = QDateTime();
                onChanged();
            }});
    m_start->setObjectName(QStringLiteral("startDate"));
    m_end = new VDatePickerField({.hintText = QStringLiteral("Select..."),
        .endOfDay = true,
        .onDateSelected = [this](const QDateTime& at) { pickEndDate(at.date()); },
        .onClear =
            [this] {
                m_promotion->endDate = QDateTime();
                onChanged();
            }});
    m_end->setObjectName(QStringLiteral("endDate"));
    informationLayout->addLayout(pair(CF::labelled(QStringLiteral("Start Date *"), m_start, information),
        CF::labelled(QStringLiteral("End Date *"), m_end, information)));
    bodyLayout->addWidget(information);

    CF::Card* value = CF::section(QStringLiteral("Promotion Value"), body);
    auto* valueLayout = static_cast<QVBoxLayout*>(value->layout());
    m_discount = new VTextFieldDiscount(QStringLiteral("Enter..."));
    m_discount->setObjectName(QStringLiteral("discountField"));
    valueLayout->addWidget(CF::labelled(QStringLiteral("Discount Percentage *"), m_discount, value));
    // The two buttons share a parent, which makes them exclude each other.
    m_auto = new QRadioButton(QStringLiteral("Apply Automatically"), value);
    m_auto->setObjectName(QStringLiteral("applyAutomatically"));
    m_manual = new QRadioButton(QStringLiteral("Apply Manually using a Coupon Code"), value);
    m_manual->setObjectName(QStringLiteral("applyManually"));
    for (QRadioButton* radio : {m_auto, m_manual}) {
        radio->setFont(VKit::font(14, 500));
        radio->setStyleSheet(promoRadioStyle());
        valueLayout->addWidget(radio);
    }
    m_coupon = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_coupon->setObjectName(QStringLiteral("couponField"));
    m_couponHolder = CF::labelled(QStringLiteral("Coupon Code *"), m_coupon, value);
    // setApplyMode() fetches this effect back and casts it without a check, so the holder must
    // keep an effect of exactly this type.
    m_couponHolder->setGraphicsEffect(new QGraphicsOpacityEffect(m_couponHolder));
    valueLayout->addWidget(m_couponHolder);
    bodyLayout->addWidget(value);

    CF::Card* overrides = CF::section(QStringLiteral("Override Rules"), body);
    auto* overridesLayout = static_cast<QVBoxLayout*>(overrides->layout());
    SearchableDropdownSettings picker;
    picker.hint = QStringLiteral("Search Products...");
    // Builds the choices from the current rows when it is called, so a product that has gained an
    // override is left out the next time.
    picker.futureRequest = [this]() -> QCoro::Task<SearchableDropdownItems> {
        SearchableDropdownItems items;
        for (const QString& guid : offeredProducts()) {
            const auto product = promoProductOf(guid);
            if (!product)
                continue;
            const QString label = promoProductLabel(this, *product);
            const QString sku = product->sku.value_or(QString());
            // This function draws the entry later, after the loop has ended, so it captures the
            // product pointer and the two texts by value.
            items.append({label, guid, [this, product, label, sku](QWidget* parent) -> QWidget* {
                              auto* entry = new QWidget(parent);
                              auto* row = new QHBoxLayout(entry);
                              row->setContentsMargins(4, 4, 4, 4);
                              row->setSpacing(10);
                              row->addWidget(promoProductAvatar(this, *product, entry));
                              auto* texts = new QVBoxLayout;
                              texts->setSpacing(1);
                              auto* name = CustomerStyle::label(label, 14, 600, entry);
                              name->setWordWrap(true);
                              texts->addWidget(name);
                              texts->addWidget(CustomerStyle::label(sku, 11, 400, entry, 0.6));
                              row->addLayout(texts, 1);
                              return entry;
                          }});
        }
        co_return items;
    };
    picker.onChanged = [this](const std::optional<QString>& value) {
        // Clearing the picker also arrives here, as no value or an empty one, and adds no row.
        if (value && !value->isEmpty())
            addOverride(*value);
    };
    m_productPicker = new SearchableDropdownProductPromo(picker);
    m_productPicker->setObjectName(QStringLiteral("productPicker"));
    overridesLayout->addWidget(
        CF::labelled(QStringLiteral("Select Product to Override *"), m_productPicker, overrides));
    m_table = new VTablePromotionProducts(m_promotion, overrides);
    overridesLayout->addWidget(m_table);
    m_tableNote = CustomerStyle::label(QString(), 13, 400, overrides, 0.7);
    m_tableNote->setObjectName(QStringLiteral("overrideNote"));
    overridesLayout->addWidget(m_tableNote);
    // Takes the table's place while there are no rows. The order of spinner, title and text
    // matters: redraw() reaches the last two by their positions 1 and 2 in this layout, so a
    // widget put between them would shift the wrong one in.
    m_noRows = new QWidget(overrides);
    auto* noRowsLayout = new QVBoxLayout(m_noRows);
    noRowsLayout->setContentsMargins(0, 12, 0, 12);
    m_rowsSpinner = new VSpinner(24, 3, m_noRows);
    noRowsLayout->addWidget(m_rowsSpinner, 0, Qt::AlignHCenter);
    m_noRowsTitle = CustomerStyle::label(QStringLiteral("Promotion applied to all products"), 15, 600, m_noRows);
    m_noRowsTitle->setObjectName(QStringLiteral("noRowsTitle"));
    m_noRowsTitle->setAlignment(Qt::AlignCenter);
    noRowsLayout->addWidget(m_noRowsTitle);
    auto* noRowsText = CustomerStyle::label(
        QStringLiteral("Add a Product to create an Override Rule, and edit discounts per product."), 13, 400, m_noRows,
        0.6);
    noRowsText->setAlignment(Qt::AlignCenter);
    noRowsText->setWordWrap(true);
    noRowsLayout->addWidget(noRowsText);
    overridesLayout->addWidget(m_noRows);
    bodyLayout->addWidget(overrides);
    bodyLayout->addStretch();
    layout->addWidget(CF::scrollBody(body, this), 1);

    // Filled before the listeners are attached: opening is not an edit.
    m_name->setText(m_promotion->name.value_or(QString()));
    // An unset discount gives an empty field, so it is not mistaken for 0.
    m_discount->setText(m_promotion->discountValue ? decimalText(*m_promotion->discountValue) : QString());
    m_coupon->setText(m_promotion->couponCode.value_or(QString()));
    // The mode is not stored but read from the coupon code: a promotion with a non-empty code
    // opens as manual, any other as automatic.
    m_mode = m_promotion->couponCode && !m_promotion->couponCode->isEmpty() ? ApplyMode::manual : ApplyMode::automatic;
    m_start->setText(
        m_promotion->startDate.isValid() ? VDatePickerField::dateText(m_promotion->startDate.date()) : QString());
    m_end->setText(
        m_promotion->endDate.isValid() ? VDatePickerField::dateText(m_promotion->endDate.date()) : QString());
    m_auto->setChecked(m_mode == ApplyMode::automatic);
    m_manual->setChecked(m_mode == ApplyMode::manual);
    // Set directly, without the fade that setApplyMode() runs when the user switches.
    m_couponHolder->setVisible(m_mode == ApplyMode::manual);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_promotion->name = text;
        onChanged();
    });
    connect(m_discount, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Clearing the field, or typing something that is no number, stores no discount and does
        // not keep the former one.
        m_promotion->discountValue = promoReadNumber(text);
        onChanged();
    });
    connect(m_coupon, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The stored code has no outer blanks, and a text of blanks alone counts as no coupon.
        const QString code = text.trimmed();
        m_promotion->couponCode = code.isEmpty() ? std::nullopt : std::optional(code);
        onChanged();
    });
    // clicked reports the user's choice and not setChecked(), which setApplyMode() calls itself,
    // so the two do not call each other in a loop.
    connect(m_auto, &QRadioButton::clicked, this, [this] { setApplyMode(ApplyMode::automatic); });
    connect(m_manual, &QRadioButton::clicked, this, [this] { setApplyMode(ApplyMode::manual); });
    // A row edit redraws the summary without touching the promotion, as the row has already been
    // marked by the table.
    connect(m_table, &VTablePromotionProducts::rowChanged, this, &PromotionEditorScreen::redraw);
    connect(&service<PromotionProductBloc>(), &Bloc::changed, this, [this] {
        m_table->refreshRows();
        redraw();
    });
    connect(&service<ProductBloc>(), &Bloc::changed, this, [this] { m_table->refreshRows(); });
    // A QCoro task starts running at once, up to its first wait, so it is started after the table
    // and the notes exist.
    runDetached(downloadRows(), QStringLiteral("Promotion rows download"));
    // Given before redraw(), which refreshes the header and so needs the source in place.
    setStateSource([this] { return headerState(); });
    redraw();
}

// Fetches the override rows when the screen opens. The user may leave during either wait, so the
// guarded pointer is checked after both, before any member is used. The shared context is held by
// the coroutine itself.
QCoro::Task<void> PromotionEditorScreen::downloadRows()
{
    QPointer<PromotionEditorScreen> self(this);
    auto context = VScreenContext::of(this);
    std::shared_ptr<ConnectionContext> connection = std::make_shared<AppConnectionContext>(context);
    co_await HttpUtility::checkConnection(connection);
    if (!self)
        co_return;
    // Lives in the coroutine's frame, so it lasts across the wait below.
    RetrievalUtility retrieval;
    co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertPromotionProducts"), *context);
    if (!self)
        co_return;
    // Cleared before redraw(), which then replaces the spinner with the text for "no rows" or
    // shows the table.
    m_loading = false;
    m_table->refreshRows();
    redraw();
}

// Gives the text as the last redraw() left it; the printed sheet uses the same words.
QString PromotionEditorScreen::summaryText() const
{
    return m_summary->text();
}

// The common end of edits to the promotion's own fields. Callers store the new value first, since
// the record is touched and the summary drawn from it here.
void PromotionEditorScreen::onChanged()
{
    service<PromotionBloc>().touchPromotion(m_promotion);
    redraw();
}

// Brings all derived parts in line with the promotion and its rows. It changes no data, so it can
// be called at any time after construction. The table's lines are not rebuilt here; refreshRows()
// does that.
void PromotionEditorScreen::redraw()
{
    const auto rows = service<PromotionProductBloc>().rowsOf(m_promotion->guid.value_or(QString()));
    m_summary->setText(promotionSummary(*m_promotion, rows, m_coupon->text()));
    const bool hasRows = !rows.empty();
    m_table->setVisible(hasRows);
    m_tableNote->setVisible(hasRows);
    m_tableNote->setText(
        QStringLiteral("Promotion discount (%1%) is applied to all other products")
            .arg(m_promotion->discountValue ? decimalText(*m_promotion->discountValue) : QStringLiteral("none")));
    m_noRows->setVisible(!hasRows);
    // Sits inside the "no rows" panel, so it is not seen once there are rows, even during a
    // download.
    m_rowsSpinner->setVisible(m_loading);
    // While loading, an empty list does not yet mean there are no overrides, so the statement that
    // the promotion applies to all products is held back, together with the hint below it.
    m_noRowsTitle->parentWidget()->layout()->itemAt(1)->widget()->setVisible(!m_loading);
    m_noRows->layout()->itemAt(2)->widget()->setVisible(!m_loading);
    refreshHeader();
}

VEditorHeader::State PromotionEditorScreen::headerState() const
{
    // Decides the title and isNew, by the same test that upsertPromotion() uses to choose between
    // update and insert. Printing depends on PromotionBloc::isSaved() instead, so the two can
    // differ.
    const bool saved = m_promotion->isUploaded || m_promotion->createdAt.isValid();
    const bool printable = PromotionBloc::isSaved(*m_promotion);
    // One kept unsent after a refused first Save is deleted on this till alone.
    const bool deletable = printable || PromotionBloc::isKeptUnsent(*m_promotion);
    return VEditorHeader::State {.title = saved ? QStringLiteral("Update Promotion") : QStringLiteral("Add Promotion"),
        .isNew = !saved,
        .deleteOffered = deletable,
        .compactDeleteOffered = deletable,
        .printOffered = printable,
        .loading = m_loading};
}

// Switches between automatic and coupon mode, fading the coupon field out or in. Going automatic
// drops the code; going manual starts from whatever the field holds, which is empty after an
// earlier switch to automatic.
void PromotionEditorScreen::setApplyMode(ApplyMode mode)
{
    m_mode = mode;
    m_auto->setChecked(mode == ApplyMode::automatic);
    m_manual->setChecked(mode == ApplyMode::manual);
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_couponHolder->graphicsEffect());
    // A new animation is made for a switch and deletes itself when it stops.
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(CS::couponFadeMs);
    if (mode == ApplyMode::automatic) {
        // Clearing the field stores no coupon (its listener) and redraws.
        m_coupon->clear();
        // clear() sends no signal when the field is already empty, so the coupon is reset and the
        // change reported here as well.
        m_promotion->couponCode.reset();
        onChanged();
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, m_couponHolder, [this] {
            // The user may have gone back to manual while the fade was running; hiding the field
            // then would take away the one now needed.
            if (m_mode == ApplyMode::automatic)
                m_couponHolder->hide();
        });
    } else {
        // Shown before the fade starts, as the effect would have nothing to draw on a hidden
        // widget.
        m_couponHolder->show();
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        onChanged();
    }
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The promotion starts at midnight, local time, at the beginning of the chosen day.
void PromotionEditorScreen::pickStartDate(const QDate& date)
{
    m_promotion->startDate = QDateTime(date, QTime(0, 0));
    m_start->setText(VDatePickerField::dateText(date));
    onChanged();
}

void PromotionEditorScreen::pickEndDate(const QDate& date)
{
    // The last second of the day, so that the end date counts in full: 1 to 3 March runs from
    // 00:00:00 on the 1st to 23:59:59 on the 3rd.
    m_promotion->endDate = QDateTime(date, QTime(23, 59, 59));
    m_end->setText(VDatePickerField::dateText(date));
    onChanged();
}

// Lists the guids the picker may offer: live products that are not deleted, have a guid, are not
// of type 3 and have no override in this promotion yet. With products A and B and a row for A, B
// alone is offered.
QStringList PromotionEditorScreen::offeredProducts() const
{
    QStringList offered;
    PromotionProductBloc& rows = service<PromotionProductBloc>();
    const QString promotion = m_promotion->guid.value_or(QString());
    for (const auto& product : service<ProductBloc>().productBox()->valuesAs<Product>()) {
        if (product->live != QStringLiteral("1") || product->deletedAt.isValid() || product->type == 3
            || !product->guid)
            continue;
        if (rows.rowOf(promotion, *product->guid))
            continue;
        offered << *product->guid;
    }
    return offered;
}

// Creates an override row that starts with the promotion's own discount: at 15 the new row begins
// at 15, and with none set it begins without one. The value is copied at this moment.
void PromotionEditorScreen::addOverride(const QString& productGuid)
{
    const QString promotion = m_promotion->guid.value_or(QString());
    // The picker's list may be older than the rows, so a second row for the same product is
    // refused here too.
    if (service<PromotionProductBloc>().rowOf(promotion, productGuid))
        return;
    auto row = std::make_shared<PromotionProduct>(PromotionProductFields {.promotionGuid = promotion,
        .productGuid = productGuid,
        .discountPercentage = m_promotion->discountValue,
        .updatedAt = QDateTime::currentDateTime()});
    // The table is not changed here; the new line appears when refreshRows() finds the added key.
    runDetached(service<PromotionProductBloc>().createPromotionProduct(row), QStringLiteral("Add override row"));
}

void PromotionEditorScreen::save()
{
    // A second press while a save is running is dropped, so the same promotion is not sent twice
    // at once.
    if (isSaving())
        return;
    // An empty name ends here, before anything is sent.
    if (m_name->text().isEmpty()) {
        showValidationError();
        return;
    }
    startSave([this] { return upsertPromotion(); }, QStringLiteral("Save promotion"));
}

// upsertPromotion() shows its own messages through this and then reports the outcome as kept.
void PromotionEditorScreen::saveFailed(const QString& message)
{
    showNotSaved(QStringLiteral("Promotion Not Saved"), message);
}

// Sends the promotion and then its rows one after another, because the rows refer to the promotion
// by guid. Returns saved when the end is reached, kept when a send failed and the screen should
// stay, and abandoned when the screen has gone in the meantime.
QCoro::Task<VEditorScreen::SaveOutcome> PromotionEditorScreen::upsertPromotion()
{
    QPointer<PromotionEditorScreen> self(this);
    PromotionBloc& promotions = service<PromotionBloc>();
    PromotionProductBloc& rowsBloc = service<PromotionProductBloc>();
    // A pointer of its own, so that the promotion can still be used after a wait during which the
    // screen was destroyed.
    const auto promotion = m_promotion;
    // Decided before the first wait, from the state the promotion had when the save began.
    const bool update = promotion->createdAt.isValid() || promotion->isUploaded;
    // One co_await a statement: GCC 12 mishandles them inside a conditional expression.
    WriteResult written;
    if (update)
        written = co_await promotions.updatePromotionConveyan(promotion);
    else
        written = co_await promotions.insertPromotionConveyan(promotion);
    if (!written.succeeded) {
        // Kept, and not dropped by Cancel, until a Save gets through; its rows wait with it.
        promotions.markKeptUnsent(promotion);
        // The mark above is set even when the screen is gone; the message below needs the screen.
        if (!self)
            co_return SaveOutcome::abandoned;
        // A status code means the backend answered and refused; without one there was no answer.
        saveFailed(written.statusCode
                ? QStringLiteral("The backend refused the promotion (status %1). Nothing was sent.")
                      .arg(*written.statusCode)
                : QStringLiteral("The backend could not be reached. The promotion is kept on this till."));
        co_return SaveOutcome::kept;
    }
    for (const auto& row : rowsBloc.rowsOf(promotion->guid.value_or(QString()))) {
        // Decided row by row, so one save can insert new rows and update those already known to
        // the backend.
        const bool insert = !row->createdAt.isValid() && !row->isUploaded;
        WriteResult sent;
        if (insert)
            sent = co_await rowsBloc.insertPromotionProductConveyan(row);
        else
            sent = co_await rowsBloc.updatePromotionProductConveyan(row);
        // No status code means the backend did not answer, so the loop ends and the remaining rows
        // are not tried. The promotion itself has already gone through at this point.
        if (!sent.statusCode) {
            if (!self)
                co_return SaveOutcome::abandoned;
            saveFailed(QStringLiteral("The backend could not be reached. Save again to send the override rules."));
            co_return SaveOutcome::kept;
        }
    }
    // All sends are finished either way; the difference tells the base class whether there is
    // still a screen to act on.
    co_return self ? SaveOutcome::saved : SaveOutcome::abandoned;
}

void PromotionEditorScreen::print()
{
    // The same condition that offers the print button, checked again in case this is called by
    // another route.
    if (!PromotionBloc::isSaved(*m_promotion))
        return;
    runDetached(printSheet(VScreenContext::of(this)), QStringLiteral("Promotion sheet"));
}

// Everything needed from the screen is read before the first wait. After it, the coroutine uses
// its own locals and the context passed in, so closing the screen does not disturb the sheet.
QCoro::Task<void> PromotionEditorScreen::printSheet(std::shared_ptr<VScreenContext> context)
{
    // A copy, so that edits made while the sheet is being prepared do not get into it.
    const Promotion promotion = *m_promotion;
    auto rows = service<PromotionProductBloc>().rowsOf(promotion.guid.value_or(QString()));
    PromotionDTO sheet = co_await preparePromotionData(promotion, std::move(rows), service<SiteBloc>(),
        service<CompanyBloc>(), service<ProductBloc>(), service<CommunityBloc>(), summaryText());
    // Made in statements of their own: g++ 12 destroys temporaries of a co_await operand twice.
    BackOfficeOutput output {std::move(context)};
    QCoro::Task<QString> view = viewPromotionPdf(std::move(sheet), std::move(output));
    co_await std::move(view);
}

// Accepts the same promotions for which headerState() offers deletion: saved ones and those kept
// unsent after a failed save. Nothing is deleted until the user confirms.
void PromotionEditorScreen::requestDelete()
{
    if (!PromotionBloc::isSaved(*m_promotion) && !PromotionBloc::isKeptUnsent(*m_promotion))
        return;
    const QString name = m_promotion->name.value_or(QString());
    // A promotion without a name gets the general question; one named Summer is asked about as
    // Delete "Summer"?
    const QString title
        = name.isEmpty() ? QStringLiteral("Delete promotion?") : QStringLiteral("Delete \"%1\"?").arg(name);
    confirm(title, QStringLiteral("Are you sure you want to delete this promotion? This action cannot be undone."),
        [this] { runDetached(deleteAndClose(), QStringLiteral("Delete promotion")); });
}

QCoro::Task<void> PromotionEditorScreen::deleteAndClose()
{
    QPointer<PromotionEditorScreen> self(this);
    // The screen closes after the deletion has finished, and not if the user has already left it
    // during the wait.
    co_await service<PromotionBloc>().deletePromotion(m_promotion);
    if (self)
        close();
}
