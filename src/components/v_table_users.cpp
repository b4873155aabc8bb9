/*
 * Fills the base table with one row per user, an avatar with the name and a status pill, through
 * callbacks handed to the base constructor. Both callbacks capture their own copy of the list, so
 * the rows and taps keep to the users given at construction and a changed list needs a new table.
 */
#include "components/v_table_users.h"

#include "components/v_avatar.h"
#include "components/v_palette.h"
#include "components/v_status_pill.h"

#include <QHBoxLayout>
#include <QLabel>

VTableUsers::VTableUsers(const QList<VUserItem>& users, std::function<void(const VUserItem&)> onSelect, QWidget* parent)
    : VTable(
        {{tr("User"), 3}, {tr("Status"), 1}}, int(users.size()),
        [users](int row, int column, QWidget* cellParent) -> QWidget* {
            const VUserItem& user = users.at(row);
            if (column == 0)
                return userCell(user, blueGrey(), cellParent);
            return user.live ? new VStatusPill(tr("Active"), VStatusPill::green(), cellParent)
                             : new VStatusPill(tr("Inactive"), VStatusPill::grey(), cellParent);
        },
        [users, onSelect](int row) {
            if (onSelect)
                onSelect(users.at(row));
        },
        parent)
{
    // At 699 the first column has no minimum width; from 700 up it keeps at least 500.
    connect(this, &VTable::widthChanged, this,
        [this](int width) { setFirstColumnMinimumWidth(width < narrowBelow ? 0 : 500); });
}

QWidget* VTableUsers::userCell(const VUserItem& user, const QColor& avatarColor, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* avatar = new VAvatar(
        VAvatar::userInitials(user.fname, user.sname), avatarColor, QSize(40, 40), VAvatar::Shape::circle, cell);
    avatar->loadPicture(user.imagePath, VAvatar::Fit::cover);
    row->addWidget(avatar);
    auto* name = new QLabel(vFullName(user), cell);
    name->setObjectName(QStringLiteral("name"));
    // Plain text keeps a name that contains markup characters from being read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(VKit::font(14, 500));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().onSurface.name()));
    // The stretch gives the name the width left beside the avatar.
    row->addWidget(name, 1);
    return cell;
}
