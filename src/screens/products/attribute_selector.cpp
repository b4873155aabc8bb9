/*
 * Edits the attributes and variants of a product, and the list of attributes that products share.
 * Join records tie a variant to its attribute options, so what belongs to a product is found by
 * scanning the live joins. Edits are saved in the stored objects as they are made, and deletes run
 * as coroutines through the blocs. The selector listens to the blocs' changed signals and answers
 * a burst of them with one rebuild of the attribute accordion and the variant rows. The removals
 * of attributes and options check after a wait that the services and the screen still exist.
 */
#include "screens/products/attribute_selector.h"

#include "backend/detached_task.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/product_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/variant_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_icons.h"
#include "components/v_image_cache.h"
#include "components/v_palette.h"
#include "components/v_product_thumb.h"
#include "components/v_spinner.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "rules/price_math.h"
#include "screens/products/price_block.h"
#include "screens/products/product_form_kit.h"
#include "screens/products/standard_editor.h"
#include "store/box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <utility>

namespace PFK = ProductFormKit;
using namespace PriceMath;
using Join = ProductVariantAttributeJoin;

namespace {

// A record has two signs of deletion, and both must be absent: the flag has to be the text "1" and
// no deletion time may be set. A missing flag counts as not live.
bool isLive(const std::optional<QString>& live, const QDateTime& deletedAt)
{
    return live == QLatin1String("1") && !deletedAt.isValid();
}

// Reads the whole join box on each call. Code that needs the joins of many variants should gather
// them in one pass, as optionsTexts() does, and not call this once per variant.
std::vector<std::shared_ptr<Join>> joinsWhere(const std::function<bool(const Join&)>& keep)
{
    std::vector<std::shared_ptr<Join>> out;
    for (auto& join : service<ProductVariantAttributeJoinBloc>().productVariantAttributeJoinBox()->valuesAs<Join>()) {
        if (keep(*join))
            out.push_back(std::move(join));
    }
    return out;
}

// Whether a live join of another product than `product` names the guid (an attribute or option).
bool usedElsewhere(const Product& product, const QString& guid, bool option)
{
    return !joinsWhere([&](const Join& j) {
        // A join without a parent product differs from a product that has a guid, so it counts as
        // use elsewhere. That errs on the side of keeping the attribute or option.
        return isLive(j.live, j.deletedAt) && j.parentProductGuid != product.guid
            && (option ? j.attributeLineGuid : j.attributeGuid) == guid;
    }).empty();
}

// The kit's icon button in the theme's text colour, so that it shows on a dark surface too.
VButtonIconOptions closeIconOptions()
{
    VButtonIconOptions options;
    options.iconColor = VPalette::roles().onSurface;
    return options;
}

// The letters shown in place of a picture. A name of up to three characters is used whole, so "xl"
// gives "XL"; a longer one gives the first letters of its first two words, so "Red Large Cotton"
// gives "RL" and "Small" gives "S".
QString initialsOf(const QString& name)
{
    if (name.size() < 4)
        return name.toUpper();
    QString out;
    // Empty parts are skipped, so that two spaces in a row do not yield an empty word, for which
    // at(0) would be out of range.
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out += word.at(0).toUpper();
        if (out.size() == 2)
            break;
    }
    return out;
}

} // namespace

namespace VariantRowLayout {
// The header of a row is painted by hand, so no layout keeps its parts in step. Painting, hit
// areas, the switch's position and the margin above the form all use these numbers.
constexpr int sideMargin = 10;
constexpr int topMargin = 8;
constexpr int thumbSize = 62;
constexpr int spacing = 15;
// 8 + 62 = 70 pixels, kept free at the top of the row's layout for the painted header.
constexpr int headerHeight = topMargin + thumbSize;
constexpr int iconSize = 20;
constexpr int controlSize = iconSize + 10; // as the kit's icon buttons
} // namespace VariantRowLayout

namespace {

// What a variant's joins say, in join order, or what stands in when it has none.
QString optionsTextOf(const QStringList& parts, const Product& variant)
{
    // A variant without a live join shows its own name, and a fixed text if it has none.
    if (parts.isEmpty())
        return variant.name.value_or(QStringLiteral("Unable to determine variant attribute"));
    return parts.join(QStringLiteral("   "));
}

// Gives one part of the text, such as "COLOUR: Red". An attribute that is not found leaves the
// place before the colon empty, one without a name reads "UNKNOWN ATTRIBUTE", and a missing option
// leaves the end empty.
QString optionPart(const Join& join)
{
    const auto attribute = service<AttributeBloc>().attributeByGuid(join.attributeGuid);
    const auto line = service<AttributeLineBloc>().attributeLineByGuid(join.attributeLineGuid);
    const QString attributeName
        = attribute ? attribute->name.value_or(QStringLiteral("Unknown Attribute")).toUpper() : QString();
    return attributeName + QStringLiteral(": ") + (line ? line->name.value_or(QString()) : QString());
}

} // namespace

// A text handed in by the caller saves this row its own scan of the joins. The text, the letters
// and the picture are initialised from m_variant, as the parameter has been moved from by then, so
// m_variant must stay declared before them in the class.
VariantRow2::VariantRow2(std::shared_ptr<Product> parent, std::shared_ptr<Product> variant, QWidget* parentWidget,
    std::optional<QString> optionsText)
    : QWidget(parentWidget)
    , m_parent(std::move(parent))
    , m_variant(std::move(variant))
    , m_optionsText(optionsText ? *optionsText : this->optionsText())
    , m_initials(initialsOf(m_variant->name.value_or(QString())))
    , m_picture(m_variant->imagePath.value_or(QString()))
    , m_layout(new QVBoxLayout(this))
{
    namespace L = VariantRowLayout;
    setObjectName(QStringLiteral("variantRow"));
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not show on hovering.
    setMouseTracking(true);
    // The header is painted above the form, which the layout places when the row is opened.
    m_layout->setContentsMargins(L::sideMargin, L::headerHeight, L::sideMargin, L::topMargin);
    auto* toggle = new VSwitch(
        m_variant->live == QLatin1String("1"), [this](bool on) { toggleVariantActive(on); }, this);
    toggle->setObjectName(QStringLiteral("variantActive"));
    m_active = toggle;
    // The switch lies outside the layout and is placed by hand, here for the first time and again
    // whenever the row is resized.
    placeSwitch();
    // The variant's picture through the shared cache; its letters until it is there, or for good.
    if (!m_picture.isEmpty())
        VImageCache::request(m_picture, this, [this] { update(); });
}

QString VariantRow2::optionsText() const
{
    QStringList parts;
    for (const auto& join : joinsWhere(
             [&](const Join& j) { return j.variantProductGuid == m_variant->guid && isLive(j.live, j.deletedAt); }))
        parts << optionPart(*join);
    return optionsTextOf(parts, *m_variant);
}

// Gathers the texts for a product's variants in a single pass: ten rows cost one scan of the joins
// and not ten. The first map also takes in variants of other products; the loop over the children
// picks the wanted ones. A child without joins gets an empty list and so its name, and a child
// without a guid is left out.
QHash<QString, QString> VariantRow2::optionsTexts(const Product& parent)
{
    QHash<QString, QStringList> parts;
    for (const auto& join :
        joinsWhere([](const Join& j) { return j.variantProductGuid && isLive(j.live, j.deletedAt); }))
        parts[*join->variantProductGuid] << optionPart(*join);
    QHash<QString, QString> texts;
    for (const auto& child : service<VariantBloc>().children(parent)) {
        if (child->guid)
            texts.insert(*child->guid, optionsTextOf(parts.value(*child->guid), *child));
    }
    return texts;
}

// Centres the 30-pixel control on the 62-pixel picture: its top is 8 + (62 - 30) / 2 = 24.
QRect VariantRow2::openControl() const
{
    namespace L = VariantRowLayout;
    return {L::sideMargin, L::topMargin + (L::thumbSize - L::controlSize) / 2, L::controlSize, L::controlSize};
}

QRect VariantRow2::deleteControl() const
{
    namespace L = VariantRowLayout;
    return {width() - L::sideMargin - L::controlSize, L::topMargin + (L::thumbSize - L::controlSize) / 2,
        L::controlSize, L::controlSize};
}

// The two controls lie inside the header, so they are tested before it. The header band is 70 + 8
// = 78 pixels high, and a point below it belongs to the opened form.
VariantRow2::Control VariantRow2::controlAt(const QPoint& point) const
{
    if (openControl().contains(point))
        return Control::open;
    if (deleteControl().contains(point))
        return Control::remove;
    if (point.y() >= 0 && point.y() < VariantRowLayout::headerHeight + VariantRowLayout::topMargin)
        return Control::header;
    return Control::none;
}

// Works from the right edge. In a row 600 wide the delete control starts at 560, so a switch 40
// wide goes to x = 560 - 15 - 40 = 505, and to y = 8 + 31 - 2 = 37. m_active must be set before
// the first call.
void VariantRow2::placeSwitch()
{
    namespace L = VariantRowLayout;
    const QSize size = m_active->sizeHint();
    // Under its "Active" caption, left of the delete control.
    m_active->setGeometry(deleteControl().left() - L::spacing - size.width(), L::topMargin + L::thumbSize / 2 - 2,
        size.width(), size.height());
}

void VariantRow2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSwitch();
}

void VariantRow2::mouseMoveEvent(QMouseEvent* event)
{
    if (controlAt(event->position().toPoint()) != Control::none)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void VariantRow2::leaveEvent(QEvent* event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}

// Remembers which part was pressed, and the release acts only on that same part, so moving off the
// cross before letting go cancels the delete. A press on a control is not passed to QWidget, whose
// default would ignore it and send it on to the parent.
void VariantRow2::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton ? controlAt(event->position().toPoint()) : Control::none;
    if (m_pressed == Control::none)
        QWidget::mousePressEvent(event);
}

void VariantRow2::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken and cleared in one step, so that no old press is left for a later release.
    const Control pressed = std::exchange(m_pressed, Control::none);
    if (pressed == Control::none || controlAt(event->position().toPoint()) != pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The chevron and the rest of the header do the same thing, so both end in the toggle below.
    if (pressed == Control::remove)
        askDelete();
    else
        toggleAccordion();
}

void VariantRow2::askDelete()
{
    // The row can be replaced by a rebuild while the question is open, for instance when a bloc
    // reports a change. The answer then finds a null pointer and does nothing.
    QPointer<VariantRow2> self(this);
    CustomerConfirmDialog::open(this, QStringLiteral("Delete Variant Option?"),
        QStringLiteral("Are you sure you want to delete this variant option? This action cannot be undone."),
        QStringLiteral("Delete"), [self] {
            if (self)
                runDetached(self->deleteVariant(), QStringLiteral("Variant delete"));
        });
}

// Draws the header from the same rectangles that controlAt() tests, so what is seen and what
// reacts to the mouse stay together. A change of position belongs in those functions and not here.
void VariantRow2::paintEvent(QPaintEvent*)
{
    namespace L = VariantRowLayout;
    const VColorRoles& roles = VPalette::roles();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // (30 - 20) / 2 = 5 pixels on each side, which centres the icon in its control.
    const int inset = (L::controlSize - L::iconSize) / 2;
    const QRect open = openControl();
    painter.drawPixmap(
        open.adjusted(inset, inset, -inset, -inset), VIcons::pixmap(VIcon::chevronDown, roles.onSurface, L::iconSize));
    const QRect remove = deleteControl();
    painter.setPen(Qt::NoPen);
    painter.setBrush(VKit::transparentAccent());
    painter.drawRoundedRect(remove, VKit::radius, VKit::radius);
    painter.drawPixmap(
        remove.adjusted(inset, inset, -inset, -inset), VIcons::pixmap(VIcon::close, roles.onSurface, L::iconSize));

    // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the edge: 10 +
    // 30 + 15 puts the picture at x = 55.
    const QRect thumb(open.right() + 1 + L::spacing, L::topMargin, L::thumbSize, L::thumbSize);
    const QColor tile(0x1E, 0x88, 0xE5);
    if (const QImage picture = VImageCache::find(m_picture); !picture.isNull()) {
        paintProductThumb(painter, thumb, tile, QString(), 10, picture);
    } else {
        painter.setBrush(tile);
        painter.drawRoundedRect(thumb, 10, 10);
        painter.setPen(Qt::white);
        painter.setFont(VKit::font(16, 700));
        painter.drawText(thumb, Qt::AlignCenter, m_initials);
    }

    // The caption fills the space from the top margin down to the switch and is aligned to its
    // bottom. It may run 15 pixels wider than the switch, into the gap before the delete control.
    const QRect caption(m_active->x(), L::topMargin, m_active->width() + L::spacing, m_active->y() - L::topMargin);
    painter.setPen(roles.onSurface);
    painter.setFont(VKit::font(12, 500));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Active"));

    // The text gets what is left between the picture and the switch, starting at 55 + 62 + 15 =
    // 132. What does not fit is cut off with an ellipsis.
    const int optionsLeft = thumb.right() + 1 + L::spacing;
    const QRect options(optionsLeft, L::topMargin, m_active->x() - L::spacing - optionsLeft, L::thumbSize);
    painter.setFont(VKit::font(13, 600));
    painter.drawText(options, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(m_optionsText, Qt::ElideRight, options.width()));

    painter.fillRect(0, height() - 1, width(), 1, VKit::withAlpha(roles.onSurface, 0.12));
}

// The form is made on the first opening and afterwards just hidden and shown. Rows that stay
// closed therefore cost no editor, and closing a row does not discard its form.
void VariantRow2::toggleAccordion()
{
    if (!m_details) {
        m_details = new StandardEditor(m_variant, {.variantFields = true, .parent = m_parent}, this);
        m_details->setContentsMargins(30, 0, 30, 0);
        m_layout->addWidget(m_details);
        m_details->show();
        return;
    }
    m_details->setVisible(!m_details->isVisible());
}

// Marks the parent as not sent along with the variant, although the parent's own live flag stays
// as it is, so that both products are due for upload again.
void VariantRow2::toggleVariantActive(bool on)
{
    m_variant->live = on ? QStringLiteral("1") : QStringLiteral("0");
    for (auto* product : {m_variant.get(), m_parent.get()}) {
        product->isSynced = false;
        product->isUploaded = false;
        product->save();
    }
}

// Takes the joins away first and the variant after them. Each record is marked and saved here
// before its request goes out, so the deletion is stored even when the request fails. A rebuild
// may delete this row during a wait, so after the first one only the locals are used, never a
// member.
QCoro::Task<void> VariantRow2::deleteVariant()
{
    auto variant = m_variant;
    ProductVariantAttributeJoinBloc& joins = service<ProductVariantAttributeJoinBloc>();
    for (const auto& join : joinsWhere([&](const Join& j) { return j.variantProductGuid == variant->guid; })) {
        join->live = QStringLiteral("0");
        join->deletedAt = QDateTime::currentDateTime();
        join->save();
        co_await joins.deleteProductVariantAttributeJoinConveyan(join);
    }
    variant->live = QStringLiteral("0");
    variant->deletedAt = QDateTime::currentDateTime();
    variant->save();
    co_await service<ProductBloc>().deleteProductConveyan(variant);
    // Raised after the variant is marked as well, so the rebuild it causes in the selector finds
    // neither the joins nor the variant live.
    emit joins.changed();
}

ProductAttributesEditorScreen::ProductAttributesEditorScreen(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("attributeAccordion"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Collects the attribute guids that this product's live joins name, then keeps the live attributes
// among them. The set makes an attribute shared by several variants appear once, in the order of
// the attribute box.
std::vector<std::shared_ptr<Attribute>> ProductAttributesEditorScreen::listedAttributes() const
{
    QSet<QString> used;
    for (const auto& join : joinsWhere(
             [&](const Join& j) { return j.parentProductGuid == m_product->guid && isLive(j.live, j.deletedAt); }))
        used.insert(join->attributeGuid.value_or(QString()));
    std::vector<std::shared_ptr<Attribute>> out;
    for (auto& attribute : service<AttributeBloc>().attributeBox()->valuesAs<Attribute>()) {
        if (isLive(attribute->live, attribute->deletedAt) && used.contains(attribute->guid.value_or(QString())))
            out.push_back(std::move(attribute));
    }
    return out;
}

// Lists the options of one attribute that live joins of this product use. An option that exists
// but is not used by the product is left out here, while the manager screen does list it.
std::vector<std::shared_ptr<AttributeLine>> ProductAttributesEditorScreen::listedOptions(
    const Attribute& attribute) const
{
    QSet<QString> used;
    for (const auto& join : joinsWhere(
             [&](const Join& j) { return j.parentProductGuid == m_product->guid && isLive(j.live, j.deletedAt); }))
        used.insert(join->attributeLineGuid.value_or(QString()));
    std::vector<std::shared_ptr<AttributeLine>> out;
    for (const auto& line : service<AttributeLineBloc>().linesOf(attribute)) {
        if (isLive(line->live, line->deletedAt) && used.contains(line->guid.value_or(QString())))
            out.push_back(line);
    }
    return out;
}

// Makes the whole body anew. The old one is deleted at once with its buttons and fields, so a
// handler of such a button has to defer the call. What must survive, the open state and the
// running removals, is kept in the screen by guid.
void ProductAttributesEditorScreen::rebuild()
{
    delete m_body;
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    m_layout->addWidget(m_body);
    const auto attributes = listedAttributes();
    if (attributes.empty()) {
        auto* empty = PFK::label(QStringLiteral("+  Create or select an Attribute"), 14, 500, m_body, 0.7);
        empty->setObjectName(QStringLiteral("noAttributes"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(60);
        empty->setStyleSheet(empty->styleSheet()
            + QStringLiteral("background: %1; border-radius: 10px;")
                  .arg(VKit::withAlpha(VKit::accent(), 0.08).name(QColor::HexArgb)));
        layout->addWidget(empty);
        return;
    }
    QPointer<ProductAttributesEditorScreen> self(this);
    for (const auto& attribute : attributes) {
        const QString guid = attribute->guid.value_or(QString());
        // An attribute seen for the first time starts open if it has no creation time, as a new
        // one, and closed otherwise. From then on the stored state holds, so a rebuild does not
        // undo the user's choice.
        if (!m_expanded.contains(guid))
            m_expanded.insert(guid, !attribute->createdAt.isValid());
        auto* header = new QHBoxLayout;
        header->addWidget(new VButtonIcon(
            m_expanded.value(guid) ? VIcon::chevronUp : VIcon::chevronDown,
            [this, guid] {
                m_expanded[guid] = !m_expanded.value(guid);
                // Runs after the click has returned, because the rebuild deletes the very button
                // whose handler this is.
                QTimer::singleShot(0, this, [this] { rebuild(); });
            },
            VButtonIconOptions::plain(VPalette::roles().onSurface, 20), m_body));
        auto* name = new VTextField({.hintText = QStringLiteral("Name...")}, m_body);
        name->setObjectName(QStringLiteral("attributeName"));
        name->setMinimumHeight(40);
        // Set before textChanged is connected; otherwise merely showing the name would mark the
        // attribute as changed and save it.
        name->setText(attribute->name.value_or(QString()));
        connect(name, &QLineEdit::textChanged, this, [attribute](const QString& text) {
            attribute->name = text;
            // Both flags: the upload pass sends a rename that was never sent or failed.
            attribute->isSynced = false;
            attribute->isUploaded = false;
            attribute->save();
        });
        header->addWidget(name, 1);
        // While a removal runs, a rebuild puts a spinner in place of the cross, so the same
        // attribute cannot be removed a second time meanwhile.
        if (m_removing.contains(guid)) {
            header->addWidget(new VSpinner(20, 2, m_body));
        } else {
            auto* remove = new VButtonIcon(
                VIcon::close,
                [self, attribute] {
                    if (self)
                        runDetached(self->removeAttribute(attribute), QStringLiteral("Attribute removal"));
                },
                closeIconOptions(), m_body);
            remove->setObjectName(QStringLiteral("removeAttribute"));
            header->addWidget(remove);
        }
        layout->addLayout(header);
        if (!m_expanded.value(guid))
            continue;
        auto* open = new QWidget(m_body);
        auto* openLayout = new QVBoxLayout(open);
        openLayout->setContentsMargins(40, 0, 0, 0);
        openLayout->setSpacing(5);
        openLayout->addWidget(PFK::label(QStringLiteral("Options"), 13, 600, open));
        const auto options = listedOptions(*attribute);
        if (options.empty())
            openLayout->addWidget(PFK::label(QStringLiteral("No attribute values"), 13, 400, open, 0.6));
        for (const auto& option : options) {
            auto* row = new QHBoxLayout;
            auto* field = new VTextField({.hintText = QStringLiteral("Name...")}, open);
            field->setObjectName(QStringLiteral("optionName"));
            field->setMinimumHeight(40);
            field->setText(option->name.value_or(QString()));
            connect(field, &QLineEdit::textChanged, this, [option](const QString& text) {
                option->name = text;
                // Both flags: the upload pass sends a rename that was never sent or failed.
                option->isSynced = false;
                option->isUploaded = false;
                option->save();
            });
            row->addWidget(field, 1);
            auto* remove = new VButtonIcon(
                VIcon::close,
                [self, option] {
                    if (self)
                        runDetached(self->removeOption(option), QStringLiteral("Option removal"));
                },
                closeIconOptions(), open);
            remove->setObjectName(QStringLiteral("removeOption"));
            row->addWidget(remove);
            openLayout->addLayout(row);
        }
        auto* create = new VSecondaryButton(
            [self, attribute] {
                if (!self)
                    return;
                // Nothing is redrawn here. The new row appears when a bloc reports its change and
                // the selector rebuilds the accordion.
                runDetached(service<VariantBloc>().createVariantFromAttributeLine(self->m_product, attribute),
                    QStringLiteral("New option"));
            },
            QStringLiteral("Create New Option"), {}, open);
        create->setObjectName(QStringLiteral("createOption"));
        openLayout->addWidget(create, 0, Qt::AlignLeft);
        layout->addWidget(open);
    }
}

// Takes the option's variants off this product, and deletes the option record itself only under
// the condition below. The product and the guid are held in locals, because the screen may be gone
// after a wait; the outcome is shown only if it is still there.
QCoro::Task<void> ProductAttributesEditorScreen::removeOption(std::shared_ptr<AttributeLine> option)
{
    QPointer<ProductAttributesEditorScreen> self(this);
    // Turns false when the services are gone. It stands first in the condition below because the
    // later tests, and the delete, look services up again.
    const OwnerGuard services = OwnerGuard::ofServices();
    auto product = m_product;
    const QString guid = option->guid.value_or(QString());
    m_removing.insert(guid);
    bool failed = false;
    try {
        co_await service<VariantBloc>().deleteVariantFromAttributeLine(product, option);
        // Deleted for good only when the backend never had it and no other product uses it.
        if (services && !option->createdAt.isValid() && !option->isSynced && !usedElsewhere(*product, guid, true))
            co_await service<AttributeLineBloc>().deleteAttributeLinePermanently(option);
    } catch (...) {
        // Logged by the service; what it changed before the failure stays.
        failed = true;
    }
    if (self)
        self->removalEnded(guid, failed, QStringLiteral("The option could not be removed. Please try again."));
}

// Works like removeOption(), one level higher. The variants go first; an attribute that the
// backend never had and no other product uses is then deleted with its options, and the attribute
// comes last.
QCoro::Task<void> ProductAttributesEditorScreen::removeAttribute(std::shared_ptr<Attribute> attribute)
{
    QPointer<ProductAttributesEditorScreen> self(this);
    const OwnerGuard services = OwnerGuard::ofServices();
    auto product = m_product;
    const QString guid = attribute->guid.value_or(QString());
    m_removing.insert(guid);
    bool failed = false;
    try {
        co_await service<VariantBloc>().deleteVariantFromAttribute(product, attribute);
        if (services && !attribute->createdAt.isValid() && !attribute->isSynced
            && !usedElsewhere(*product, guid, false)) {
            for (const auto& line : service<AttributeLineBloc>().linesOf(*attribute)) {
                // An option that a live join of another product still names is kept, even though
                // its attribute is deleted here.
                if (usedElsewhere(*product, line->guid.value_or(QString()), true))
                    continue;
                co_await service<AttributeLineBloc>().deleteAttributeLinePermanently(line);
                // Asked after each delete, since the next round looks the service up again. The
                // test after the loop then also skips the attribute.
                if (!services)
                    break;
            }
            if (services)
                co_await service<AttributeBloc>().deleteAttributePermanently(attribute);
        }
    } catch (...) {
        failed = true;
    }
    if (self)
        self->removalEnded(guid, failed, QStringLiteral("The attribute could not be removed. Please try again."));
}

// The mark is taken away before the rebuild, or the spinner would be drawn again. This happens
// after a failure too, so the cross is back and the user can try once more.
void ProductAttributesEditorScreen::removalEnded(const QString& guid, bool failed, const QString& message)
{
    m_removing.remove(guid);
    rebuild();
    if (failed)
        VToastError::showToast(this, message, QStringLiteral("Not Removed"), {.type = VToastType::error});
}

AttributeSelector::AttributeSelector(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_attributeController(std::make_unique<SearchableDropdownController>())
{
    setObjectName(QStringLiteral("attributeSelector"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    // Pricing is offered here only as long as the product has no creation time. The block reads
    // and writes the product directly, so variants created afterwards can start from these prices.
    if (!m_product->createdAt.isValid()) {
        layout->addWidget(PFK::heading(QStringLiteral("Pricing"), this));
        m_prices = new PriceBlock(
            {.mode = Mode::keepsMarkup},
            [this] {
                return Prices {m_product->cost, m_product->sell, m_product->markup, m_product->vat};
            },
            [this](const PriceUpdate& update) {
                m_product->cost = update.prices.cost;
                m_product->sell = update.prices.sell;
                m_product->markup = update.prices.markup;
                m_product->vat = update.prices.vat;
                // The prices are saved in either case; this decides whether the product also
                // counts as changed and is due for upload.
                if (update.marksChanged) {
                    m_product->isSynced = false;
                    m_product->isUploaded = false;
                }
                m_product->save();
            },
            this);
        layout->addWidget(m_prices);
        auto* tip
            = PFK::label(QStringLiteral("Tip: Before creating variants, add pricing here to pre-fill variant data  ↓"),
                13, 500, this, 0.8);
        tip->setStyleSheet(tip->styleSheet()
            + QStringLiteral("background: %1; border-radius: 8px; padding: 8px;")
                  .arg(VKit::withAlpha(VKit::accent(), 0.1).name(QColor::HexArgb)));
        layout->addWidget(tip);
        layout->addWidget(PFK::divider(this));
    }
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(PFK::heading(QStringLiteral("Create Variants"), this));
    m_refreshSpinner = new VSpinner(18, 2.5, this);
    m_refreshSpinner->setObjectName(QStringLiteral("variantsRefreshSpinner"));
    m_refreshSpinner->hide();
    heading->addWidget(m_refreshSpinner, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    layout->addLayout(heading);
    auto* line = PFK::label(QStringLiteral("Use attributes to create new variations, and assign options to each to "
                                           "create a unique combination."),
        13, 400, this, 0.7);
    line->setWordWrap(true);
    layout->addWidget(line);
    auto* picker = new VDropdownAttributes(
        []() -> QCoro::Task<std::vector<std::shared_ptr<Attribute>>> {
            std::vector<std::shared_ptr<Attribute>> out;
            for (auto& a : service<AttributeBloc>().attributeBox()->valuesAs<Attribute>()) {
                if (!a->deletedAt.isValid() && a->live == QLatin1String("1"))
                    out.push_back(std::move(a));
            }
            co_return out;
        },
        [this](const std::optional<QString>& guid) {
            // A cleared picker passes no guid, and then no variants are made.
            if (guid)
                chooseAttribute(*guid);
        },
        m_attributeController.get(), this);
    picker->setObjectName(QStringLiteral("attributePicker"));
    m_picker = picker;
    picker->setMinimumHeight(40);
    layout->addWidget(PFK::labelled(QStringLiteral("Select from existing Attributes"), picker, this));
    layout->addWidget(PFK::label(QStringLiteral("Attributes"), 14, 500, this));
    m_accordion = new ProductAttributesEditorScreen(m_product, this);
    layout->addWidget(m_accordion);
    auto* buttons = new QHBoxLayout;
    auto* create = new VPrimaryButton(
        [this] { createNewAttribute(); }, VKit::accent(), Qt::white, QStringLiteral("Create New Attribute"), {}, this);
    create->setObjectName(QStringLiteral("createAttribute"));
    m_createAttribute = create;
    buttons->addWidget(create);
    auto* manage = new VSecondaryButton(
        [this] { showManageAttributeModal(); }, QStringLiteral("Manage All Attributes"), {}, this);
    manage->setObjectName(QStringLiteral("manageAttributes"));
    buttons->addWidget(manage);
    buttons->addStretch();
    layout->addLayout(buttons);
    m_variants = new QWidget(this);
    m_variantsLayout = new QVBoxLayout(m_variants);
    m_variantsLayout->setContentsMargins(0, 0, 0, 0);
    m_variantsLayout->setSpacing(0);
    layout->addWidget(m_variants);
    rebuildVariants();
    // What is drawn here comes from all four: the variants, the attributes, the options and the
    // joins between them. A change in one of them leads to the same merged rebuild.
    for (Bloc* bloc : std::initializer_list<Bloc*> {&service<VariantBloc>(), &service<AttributeBloc>(),
             &service<ProductVariantAttributeJoinBloc>(), &service<AttributeLineBloc>()})
        connect(bloc, &Bloc::changed, this, &AttributeSelector::scheduleRebuild);
}

// Qt deletes child widgets in the QWidget base destructor, which runs after the members of this
// class are destroyed. Without the delete here the picker would outlive its controller. Deleting
// it also takes it off the parent's list of children, so it is not deleted twice.
AttributeSelector::~AttributeSelector()
{
    // The picker lets go of the controller it was given before the controller goes.
    delete m_picker;
}

QList<VariantRow2*> AttributeSelector::variantRows() const
{
    return m_variants->findChildren<VariantRow2*>();
}

// Shows the spinner beside the heading and locks the button for a new attribute until the refresh
// has ended.
void AttributeSelector::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_refreshSpinner->setVisible(refreshing);
    m_createAttribute->setEnabled(!refreshing);
}

// Merges a burst of changed signals into one rebuild. If a removal raises five of them in one go,
// the first sets the timer and the other four return. As the rebuild comes from the event loop, it
// does not run inside the click or the signal that caused it.
void AttributeSelector::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change reported during it schedules another one
        // and is not lost.
        m_rebuildPending = false;
        m_accordion->rebuild();
        rebuildVariants();
    });
}

// Replaces the rows with new ones, which start closed. A product without variants gets no heading
// either.
void AttributeSelector::rebuildVariants()
{
    while (QLayoutItem* item = m_variantsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto children = service<VariantBloc>().children(*m_product);
    if (children.empty())
        return;
    m_variantsLayout->addWidget(PFK::heading(QStringLiteral("Variants"), m_variants));
    const QHash<QString, QString> texts = VariantRow2::optionsTexts(*m_product);
    for (const auto& child : children) {
        // A variant without a guid is not in the map. It is passed no text, and the row then works
        // out its own.
        const auto text = texts.constFind(child->guid.value_or(QString()));
        m_variantsLayout->addWidget(new VariantRow2(
            m_product, child, m_variants, text == texts.constEnd() ? std::nullopt : std::optional<QString>(*text)));
    }
}

void AttributeSelector::chooseAttribute(const QString& guid)
{
    if (auto attribute = service<AttributeBloc>().attributeByGuid(guid))
        runDetached(service<VariantBloc>().createVariantsFromExistingAttribute(m_product, attribute),
            QStringLiteral("Variants from attribute"));
}

void AttributeSelector::createNewAttribute()
{
    runDetached(service<VariantBloc>().createVariantFromAttribute(m_product), QStringLiteral("New attribute"));
}

void AttributeSelector::showManageAttributeModal()
{
    SlideUpModal::open(window(), new AttributesEditorScreen());
}

AttributesEditorScreen::AttributesEditorScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("attributesManager"));
    // A subclass of QWidget paints the background of its style sheet only with this attribute set;
    // without it the rounded panel would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#attributesManager { background: %1; border-radius: 22px; }")
                      .arg(VPalette::roles().primaryContainer.name()));
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    auto* header = new QHBoxLayout;
    header->addWidget(new VBackIcon([this] { SlideUpModal::closeContaining(this); }, {}, this));
    header->addWidget(PFK::label(QStringLiteral("Manage Attributes"), 22, 600, this), 1);
    header->addWidget(
        new VSecondaryButton([this] { SlideUpModal::closeContaining(this); }, QStringLiteral("Cancel"), {}, this));
    auto* save
        = new VPrimaryButton([this] { this->save(); }, VKit::accent(), Qt::white, QStringLiteral("Save"), {}, this);
    save->setObjectName(QStringLiteral("saveAttributes"));
    header->addWidget(save);
    layout->addLayout(header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(15);
    layout->addLayout(m_list);
    rebuild();
}

// Refills the list from the boxes, in contrast to the accordion without regard to a product: a
// live attribute appears even when no variant uses it.
void AttributesEditorScreen::rebuild()
{
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // Attribute and option rows are layouts, while headings and notes are plain widgets. The
        // widgets of a row belong to the screen and not to the row's layout, so deleting the
        // layout alone would leave them standing; they are deleted first.
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    bool any = false;
    for (const auto& attribute : service<AttributeBloc>().attributeBox()->valuesAs<Attribute>()) {
        if (!isLive(attribute->live, attribute->deletedAt))
            continue;
        any = true;
        const QString guid = attribute->guid.value_or(QString());
        auto* row = new QHBoxLayout;
        row->addWidget(new VButtonIcon(
            m_expanded.value(guid) ? VIcon::chevronUp : VIcon::chevronDown,
            [this, guid] {
                m_expanded[guid] = !m_expanded.value(guid);
                QTimer::singleShot(0, this, [this] { rebuild(); });
            },
            VButtonIconOptions::plain(VPalette::roles().onSurface, 20), this));
        auto* name = new VTextField({.hintText = QStringLiteral("Name...")}, this);
        name->setObjectName(QStringLiteral("managedAttributeName"));
        name->setText(attribute->name.value_or(QString()));
        connect(name, &QLineEdit::textChanged, this, [attribute](const QString& text) {
            attribute->name = text;
            // Both flags: the upload pass sends a rename that was never sent or failed.
            attribute->isSynced = false;
            attribute->isUploaded = false;
            attribute->save();
        });
        row->addWidget(PFK::labelled(QStringLiteral("Attribute"), name, this), 1);
        // The guid stays in this set from the click on the cross until the requests are through,
        // and the spinner blocks a second click for that time.
        if (m_removing.contains(guid)) {
            row->addWidget(new VSpinner(20, 2, this));
        } else {
            auto* remove = new VButtonIcon(
                VIcon::close,
                [this, attribute] { runDetached(deleteAttribute(attribute), QStringLiteral("Attribute delete")); }, {},
                this);
            remove->setObjectName(QStringLiteral("deleteManagedAttribute"));
            row->addWidget(remove);
        }
        m_list->addLayout(row);
        if (!m_expanded.value(guid))
            continue;
        auto* heading = PFK::label(QStringLiteral("Attribute Values"), 13, 600, this);
        heading->setContentsMargins(40, 0, 0, 0);
        m_list->addWidget(heading);
        bool anyOption = false;
        for (const auto& option : service<AttributeLineBloc>().linesOf(*attribute)) {
            // Deleted options may still be among the attribute's lines, so they are passed over
            // here. If none is left, the note below takes their place.
            if (!isLive(option->live, option->deletedAt))
                continue;
            anyOption = true;
            auto* optionRow = new QHBoxLayout;
            optionRow->setContentsMargins(40, 0, 0, 0);
            auto* field = new VTextField({.hintText = QStringLiteral("Name...")}, this);
            field->setText(option->name.value_or(QString()));
            connect(field, &QLineEdit::textChanged, this, [option](const QString& text) {
                option->name = text;
                // Both flags: the upload pass sends a rename that was never sent or failed.
                option->isSynced = false;
                option->isUploaded = false;
                option->save();
            });
            optionRow->addWidget(field, 1);
            optionRow->addWidget(new VButtonIcon(
                VIcon::close, [this, option] { runDetached(deleteOption(option), QStringLiteral("Option delete")); },
                {}, this));
            m_list->addLayout(optionRow);
        }
        if (!anyOption)
            m_list->addWidget(PFK::label(QStringLiteral("No attribute values"), 13, 400, this, 0.6));
    }
    if (!any)
        m_list->addWidget(PFK::label(QStringLiteral("No attributes"), 14, 400, this, 0.6));
}

// Deletes an attribute from the shared list, its options before the attribute itself. The guid is
// marked first, so that the deferred rebuild already shows the spinner, and the mark is dropped
// before the last rebuild.
QCoro::Task<void> AttributesEditorScreen::deleteAttribute(std::shared_ptr<Attribute> attribute)
{
    QPointer<AttributesEditorScreen> self(this);
    // The till may close between two options' requests: the services are looked up after each.
    const OwnerGuard services = OwnerGuard::ofServices();
    const QString guid = attribute->guid.value_or(QString());
    m_removing.insert(guid);
    // Not inside the cross's own click.
    QTimer::singleShot(0, this, [this] { rebuild(); });
    for (const auto& line : service<AttributeLineBloc>().linesOf(*attribute)) {
        // An option deleted earlier needs no further request.
        if (line->deletedAt.isValid())
            continue;
        co_await service<AttributeLineBloc>().removeAttributeLine(line);
        if (!services)
            co_return;
    }
    co_await service<AttributeBloc>().removeAttribute(attribute);
    if (!services)
        co_return;
    // The joins' signal is raised by hand, because it is one of those the selector listens to; a
    // product page that is open behind this screen then redraws its variants.
    emit service<ProductVariantAttributeJoinBloc>().changed();
    if (self) {
        m_removing.remove(guid);
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->rebuild();
        });
    }
}

// Does for one option what deleteAttribute() does for a whole attribute, but shows no spinner: the
// row stays until the request has come back. The services are tested before the signal is raised,
// the screen before the list is rebuilt.
QCoro::Task<void> AttributesEditorScreen::deleteOption(std::shared_ptr<AttributeLine> option)
{
    QPointer<AttributesEditorScreen> self(this);
    const OwnerGuard services = OwnerGuard::ofServices();
    co_await service<AttributeLineBloc>().removeAttributeLine(option);
    if (!services)
        co_return;
    emit service<ProductVariantAttributeJoinBloc>().changed();
    if (self)
        rebuild();
}

// The names were stored while they were typed; this sends them. It goes through both boxes and
// takes each record that is not synced, so changes left over from elsewhere go along too. The
// requests are not waited for, and the screen closes at once.
void AttributesEditorScreen::save()
{
    ProductBloc& products = service<ProductBloc>();
    for (const auto& line : service<AttributeLineBloc>().attributeLineBox()->valuesAs<AttributeLine>()) {
        if (!line->isSynced)
            runDetached(products.updateAttributeLinesConveyan(line), QStringLiteral("Option update"));
    }
    for (const auto& attribute : service<AttributeBloc>().attributeBox()->valuesAs<Attribute>()) {
        if (!attribute->isSynced)
            runDetached(products.updateAttributeConveyan(attribute), QStringLiteral("Attribute update"));
    }
    SlideUpModal::closeContaining(this);
}
