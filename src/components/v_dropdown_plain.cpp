/*
 * Styles two combo boxes alike and paints their arrow by hand over the finished base painting. The
 * text version stores each item's value as item data and reports it; the user version keeps its
 * own list of users, whose order matches the rows, and reports the whole user. User rows start
 * with an initials badge, which is replaced when a picture arrives, and a delegate draws them in
 * the open menu.
 */
#include "components/v_dropdown_plain.h"

#include "components/v_avatar.h"
#include "components/v_icons.h"
#include "components/v_image_fetcher.h"
#include "components/v_palette.h"
#include "components/v_table_users.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace {

// The style sheet removes the native arrow, so a combo styled here needs paintArrow in its
// paintEvent to show one.
void styleCombo(QComboBox* combo, const QMargins& padding)
{
    const VColorRoles& r = VPalette::roles();
    combo->setFixedHeight(40);
    combo->setFont(VKit::font(14));
    // The right padding grows by 28 to keep text off the arrow: the default 10 gives 38, while the
    // arrow takes 20 px plus a 10 px margin. The hover colour is written with its alpha, which the
    // plain colour name would drop.
    combo->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; border: none; border-radius: 11px; padding: %2px %3px %4px %5px;"
                       " color: %6; }"
                       "QComboBox::drop-down { border: none; width: 32px; }"
                       "QComboBox::down-arrow { image: none; }"
                       "QComboBox QAbstractItemView { background: %7; color: %6; border: none; border-radius: 11px;"
                       " padding: 4px; outline: 0; selection-background-color: %8; selection-color: %6; }")
            .arg(r.inputFill.name())
            .arg(padding.top())
            .arg(padding.right() + 28)
            .arg(padding.bottom())
            .arg(padding.left())
            .arg(r.onPrimary.name(), r.tertiary.name(), VKit::withAlpha(r.onSurface, 0.08).name(QColor::HexArgb)));
}

void paintArrow(QComboBox* combo)
{
    // Opens its own painter on the widget, so the base painting must have ended first.
    QPainter painter(combo);
    const int size = 20;
    painter.drawPixmap(combo->width() - size - 10, (combo->height() - size) / 2,
        VIcons::pixmap(VIcon::chevronDown, VPalette::roles().onPrimary, size));
}

// A user row of the open menu: avatar, 8 px, the name in 170 px, cut after two lines.
class UserRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // 24 avatar, 8 gap, 170 name and 8 px at either side make 218 wide.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {24 + 8 + 170 + 16, 48}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& r = VPalette::roles();
        // The painter is shared with other rows, so the pen, font and hint set here are undone at
        // the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
            painter->fillRect(option.rect, VKit::withAlpha(r.onSurface, 0.08));
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect avatar(option.rect.left() + 8, option.rect.center().y() - 12, 24, 24);
        icon.paint(painter, avatar);
        // QRect's right() is the last pixel inside, hence 9 for a gap of 8: in a row starting at 0
        // the avatar covers 8 to 31 and the text starts at 40.
        const QRect textBox(avatar.right() + 9, option.rect.top() + 4, 170, option.rect.height() - 8);
        painter->setPen(r.onPrimary);
        // Must be set before the text is cut, because the cut is measured with the painter's font.
        painter->setFont(VKit::font(14));
        painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
            elidedTwoLines(index.data().toString(), painter->font(), 170));
        painter->restore();
    }

    // Lets QTextLayout break the text at the given width and keeps at most two lines. No line
    // break is inserted; the word wrap in paint breaks the joined text again.
    static QString elidedTwoLines(const QString& text, const QFont& font, int width)
    {
        const QFontMetrics metrics(font);
        QTextLayout layout(text, font);
        layout.beginLayout();
        QString result;
        for (int line = 0; line < 2; ++line) {
            QTextLine textLine = layout.createLine();
            if (!textLine.isValid())
                break;
            // The line's length is only known once its width is set.
            textLine.setLineWidth(width);
            const QString part = text.mid(textLine.textStart(), textLine.textLength());
            // When text remains after the second line, everything from that line's start is elided
            // as one, so the ellipsis stands for all that was cut.
            if (line == 1 && textLine.textStart() + textLine.textLength() < text.size())
                result += metrics.elidedText(text.mid(textLine.textStart()), Qt::ElideRight, width);
            else
                result += part;
        }
        layout.endLayout();
        return result;
    }
};

} // namespace

VDropdownPlain::VDropdownPlain(const std::optional<QString>& value, const QList<VDropdownPlainItem>& items,
    std::function<void(const QString&)> onChanged, const QMargins& padding, QWidget* parent)
    : QComboBox(parent)
{
    styleCombo(this, padding);
    for (const VDropdownPlainItem& item : items)
        addItem(item.display, item.value);
    // No value, or one that matches no item, leaves the box without a choice.
    setCurrentIndex(value ? findData(*value) : -1);
    // activated fires on the user's choice only, so setting the index in code reports nothing. It
    // also fires when the current item is picked again.
    connect(this, &QComboBox::activated, this, [this, onChanged = std::move(onChanged)](int index) {
        if (onChanged && index >= 0)
            onChanged(itemData(index).toString());
    });
}

void VDropdownPlain::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    paintArrow(this);
}

VDropdownPlainUsers::VDropdownPlainUsers(const std::optional<VUserItem>& value, const QList<VUserItem>& users,
    std::function<void(const VUserItem&)> onChanged, const QMargins& padding, QWidget* parent)
    : QComboBox(parent)
    , m_users(users)
{
    styleCombo(this, padding);
    setIconSize(QSize(24, 24));
    setItemDelegate(new UserRowDelegate(this));
    for (int i = 0; i < users.size(); ++i) {
        const VUserItem& user = users.at(i);
        // The badge is set at once, so the row is complete even if no picture ever comes.
        addItem(QIcon(VAvatar::render(
                    badgeText(user), VTableUsers::blueGrey(), QSize(24, 24), VAvatar::Shape::circle, {}, 10)),
            displayName(user), user.guid);
        const std::shared_ptr<VImageFetcher> fetcher = VImageFetcher::defaultFetcher();
        if (user.imagePath && !user.imagePath->isEmpty() && fetcher) {
            // The row number is captured, so rows must keep their order while pictures load. A
            // failed load, seen as a null image, keeps the badge.
            QCoro::connect(fetcher->fetch(QUrl(*user.imagePath)), this, [this, i](const QImage& picture) {
                if (!picture.isNull())
                    setPicture(i, picture);
            });
        }
    }
    // Matched by guid alone, so a user whose name has changed since is still found.
    setCurrentIndex(value ? findData(value->guid) : -1);
    connect(this, &QComboBox::activated, this, [this, onChanged = std::move(onChanged)](int index) {
        // The index is used on m_users, which holds the same users in the same order as the rows.
        if (onChanged && index >= 0 && index < m_users.size())
            onChanged(m_users.at(index));
    });
}

QString VDropdownPlainUsers::displayName(const VUserItem& user)
{
    return vFullName(user).trimmed();
}

QString VDropdownPlainUsers::badgeText(const VUserItem& user)
{
    const QString initials = VAvatar::userInitials(user.fname, user.sname);
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

void VDropdownPlainUsers::setPicture(int index, const QImage& picture)
{
    // An index outside the rows is ignored.
    if (index < 0 || index >= count())
        return;
    setItemIcon(index,
        QIcon(VAvatar::render(QString(), VTableUsers::blueGrey(), QSize(24, 24), VAvatar::Shape::circle, picture)));
}

void VDropdownPlainUsers::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    paintArrow(this);
}
