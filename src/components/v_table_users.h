#pragma once

#include "components/v_record_items.h"
#include "components/v_table.h"

// The company's users on the settings screen; a tap hands the user to the caller.
class VTableUsers : public VTable
{
    Q_OBJECT

public:
    static constexpr int narrowBelow = 700;

    VTableUsers(
        const QList<VUserItem>& users, std::function<void(const VUserItem&)> onSelect, QWidget* parent = nullptr);

    // The cell that shows a user: round avatar, 10 px, the full name. Shared with the onboarding table.
    static QWidget* userCell(const VUserItem& user, const QColor& avatarColor, QWidget* parent);
    static QColor blueGrey() { return QColor(0x60, 0x7D, 0x8B); }
};
