/*
 * Provides the widgets and helpers the payment dialogs share: method tiles, text rows, the
 * customer card, notices and the cashier picker. Labels and the card take their colours through
 * one helper that reapplies them when the theme changes, while a tile reads the palette each time
 * it paints. The builder functions return widgets owned by the given parent and report user
 * actions through the callbacks they were handed.
 */
#include "screens/payments/payment_widgets.h"

#include "flows/display_helpers.h"

#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "components/v_avatar.h"
#include "components/v_button_icon.h"
#include "components/v_display_helpers.h"
#include "components/v_dropdown_plain.h"
#include "components/v_palette.h"
#include "components/v_record_items.h"
#include "components/v_toast_error.h"
#include "models/community.h"
#include "models/tender_type.h"
#include "models/tender_type_enum.h"
#include "models/user.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// A missing name and an empty one both give the fallback text.
QString methodName(const TenderType& method)
{
    return isEmptyText(method.name) ? QStringLiteral("Unknown Method") : *method.name;
}

// A category that cannot be converted gives an empty icon name instead of an exception, so one odd
// record does not keep its tile from being built.
QString methodIconName(const TenderType& method)
{
    try {
        return TenderTypeEnumExtension::iconName(method.tenderType());
    } catch (const std::exception&) {
        return QString();
    }
}

// The method must not be null, as it is dereferenced for the icon and label. Those arguments are
// evaluated before the body runs, so moving the pointer there is fine.
PaymentMethodTile::PaymentMethodTile(std::shared_ptr<TenderType> method, std::function<void()> onTap, QWidget* parent)
    : PaymentMethodTile(methodIconName(*method), methodName(*method), std::move(onTap), parent)
{
    m_method = std::move(method);
}

PaymentMethodTile::PaymentMethodTile(
    const QString& iconName, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_label(label)
{
    setCursor(Qt::PointingHandCursor);
    setText(label);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts consult heightForWidth() only when the size policy announces it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void PaymentMethodTile::setChosen(bool chosen)
{
    // Repaints only on a real change, so callers may set the state of all tiles on each refresh.
    if (m_chosen != chosen) {
        m_chosen = chosen;
        update();
    }
}

int PaymentMethodTile::heightForWidth(int width) const
{
    // The aspect is width divided by height; the fraction of a pixel is cut off.
    return int(width / PaymentLayout::tileAspect);
}

QSize PaymentMethodTile::sizeHint() const
{
    return {150, 100};
}

// Draws frame, icon and label by hand, with the icon and label centred as one block. The chosen
// state thickens the frame, tints the background and colours the icon and text.
void PaymentMethodTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    const QColor tone = m_chosen ? roles.primary : VKit::grey();
    // The pen is centred on the outline, so a 2-pixel frame needs one pixel of room on each side.
    // A 150 by 100 tile gets a box of 148 by 98.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(tone, m_chosen ? 2 : 1));
    painter.setBrush(m_chosen ? VKit::withAlpha(roles.primary, 0.1) : roles.surface);
    painter.drawRoundedRect(box, VKit::radius, VKit::radius);
    const int icon = PaymentLayout::tileIcon;
    const QFont font = VKit::font(14, 600);
    const QFontMetrics metrics(font);
    // Leaves 8 pixels on each side and room for two lines. It starts at the top edge and is moved
    // below the icon when the text is drawn.
    const QRect textRect(8, 0, width() - 16, metrics.height() * 2 + 2);
    // Counts two lines when the label is wider than the text area. On a 150-pixel tile that area
    // is 134 wide, so a label of 160 counts as two lines and one of 100 as one.
    const int block = icon + 6 + metrics.height() * (metrics.horizontalAdvance(m_label) > textRect.width() ? 2 : 1);
    const int top = (height() - block) / 2;
    getIconData(m_iconName, tone, icon).paint(&painter, QRect((width() - icon) / 2, top, icon, icon));
    painter.setPen(m_chosen ? roles.primary : roles.onSurface);
    painter.setFont(font);
    painter.drawText(
        textRect.translated(0, top + icon + 6), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_label);
}

namespace {

// Text in the theme's colour, following a change of theme.
void followTheme(QWidget* widget, std::function<QColor()> color, QPalette::ColorRole role = QPalette::WindowText)
{
    // The colour is passed as a function and asked for again on each run; a fixed QColor would
    // keep the old theme's value.
    const auto apply = [widget, color, role] {
        QPalette palette = widget->palette();
        palette.setColor(role, color());
        widget->setPalette(palette);
    };
    apply();
    // With the widget as context, Qt drops the connection when the widget is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(&VPalette::instance(), &VPalette::changed, widget, apply);
}

} // namespace

QLabel* sectionLabel(const QString& text, QWidget* parent, int pixelSize, int weight, bool grey)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(pixelSize, weight));
    label->setWordWrap(true);
    followTheme(label, [grey] { return grey ? VKit::grey() : VPalette::roles().onSurface; });
    return label;
}

QWidget* summaryRow(const QString& label, const QString& amount, QWidget* parent, bool strong, bool grey)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* left = new QLabel(label, row);
    auto* right = new QLabel(amount, row);
    right->setObjectName(QStringLiteral("amount"));
    left->setObjectName(QStringLiteral("label"));
    for (QLabel* text : {left, right}) {
        text->setFont(VKit::font(strong ? 17 : 14, strong ? 700 : 400));
        followTheme(text, [grey] { return grey ? VKit::grey() : VPalette::roles().onSurface; });
    }
    left->setWordWrap(true);
    // The label takes the spare width and wraps, while the amount keeps its natural width at the
    // right edge.
    layout->addWidget(left, 1);
    layout->addWidget(right, 0, Qt::AlignRight);
    return row;
}

QWidget* customerCard(const Community& customer, bool showBalance, std::function<void()> onClear, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("customerCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    auto* avatar = new VAvatar(VAvatar::userInitials(customer.fname, customer.sname), QColor(0x42, 0x85, 0xF4),
        QSize(30, 30), VAvatar::Shape::circle, card);
    // The avatar is built from the initials; a picture is requested only when there is a path.
    if (!isEmptyText(customer.imagePath))
        avatar->loadPicture(customer.imagePath);
    layout->addWidget(avatar, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // The customer picked, by its own name; at a company, the person under it.
    auto* name = sectionLabel(customerDisplayName(customer), card, 14, 600);
    name->setObjectName(QStringLiteral("customerName"));
    text->addWidget(name);
    if (const QString person = customerContactPerson(customer); !person.isEmpty()) {
        auto* contactPerson = sectionLabel(person, card, 12, 400, true);
        contactPerson->setObjectName(QStringLiteral("customerPerson"));
        text->addWidget(contactPerson);
    }
    const QString email = customer.email.value_or(QString());
    const QString number = customer.number.value_or(QString());
    // The separator appears only when both parts exist: with one missing, joining the two gives
    // just the other, and with both missing the line is empty.
    auto* contact
        = sectionLabel(email.isEmpty() || number.isEmpty() ? email + number : email + QStringLiteral(" - ") + number,
            card, 12, 400, true);
    text->addWidget(contact);
    layout->addLayout(text, 1);
    if (showBalance) {
        auto* balance = new QVBoxLayout;
        balance->setSpacing(2);
        auto* caption = sectionLabel(QStringLiteral("Current Balance"), card, 12, 400, true);
        balance->addWidget(caption, 0, Qt::AlignRight);
        // The balance is converted to cents before it is formatted as text.
        auto* amount = sectionLabel(money::text(money::cents(customer.currentBalance)), card, 15, 700);
        amount->setObjectName(QStringLiteral("balance"));
        balance->addWidget(amount, 0, Qt::AlignRight);
        layout->addLayout(balance);
    }
    auto* clear = new VButtonIcon(VIcon::close, std::move(onClear), VButtonIconOptions::plain(VKit::grey(), 18), card);
    clear->setObjectName(QStringLiteral("clearCustomer"));
    layout->addWidget(clear, 0, Qt::AlignVCenter);
    // A plain QWidget does not paint its Window colour unless this is set, so the fill colour
    // below would not show.
    card->setAutoFillBackground(true);
    followTheme(
        card, [] { return VPalette::roles().inputFill; }, QPalette::Window);
    return card;
}

void showPaymentNotice(QWidget* over, const PaymentNotice& notice)
{
    // Success returns early, so the notice's duration and centring apply only to the other kinds.
    if (notice.kind == ScreenToastKind::success) {
        VToastError::showSuccessToast(over, notice.message, notice.title);
        return;
    }
    VToastOptions options;
    // A kind that is neither success nor error is shown as a warning.
    options.type = notice.kind == ScreenToastKind::error ? VToastType::error : VToastType::warning;
    options.autoCloseDuration = std::chrono::milliseconds(notice.durationMs);
    if (notice.centred)
        options.alignment = Qt::AlignCenter;
    VToastError::showToast(over, notice.message, notice.title, options);
}

std::shared_ptr<User> signedInUserOrBlank()
{
    return currentUserOrEmpty();
}

// Offers the users in the local store as they are when the picker is built; later changes to the
// box do not reach it. A choice is reported by guid alone.
QWidget* cashierPicker(const QString& selectedGuid, std::function<void(const QString& guid)> onChosen, QWidget* parent)
{
    QList<VUserItem> users;
    std::optional<VUserItem> selected;
    for (const auto& user : localStore().box(QStringLiteral("userBox"))->valuesAs<User>()) {
        // A user whose live flag is missing counts as not live and is left out, as is one with a
        // valid deletion date.
        if (!user->live.value_or(false) || user->deletedAt.isValid())
            continue;
        VUserItem item {user->guid.value_or(QString()), user->fname, user->sname, user->imagePath, true};
        // If the wanted user was filtered out or is unknown, nothing is preselected.
        if (item.guid == selectedGuid)
            selected = item;
        users << item;
    }
    auto* picker = new VDropdownPlainUsers(
        selected, users, [onChosen = std::move(onChosen)](const VUserItem& user) { onChosen(user.guid); },
        QMargins(10, 0, 10, 0), parent);
    picker->setObjectName(QStringLiteral("cashierPicker"));
    picker->setFixedHeight(PaymentLayout::controlHeight);
    return picker;
}
