/*
 * Builds the onboarding list of users on the base table, borrowing the user cell from the settings
 * table but with its own avatar colour. The callbacks hold copies of the list, so a tap hands over
 * the user as it was when the table was built.
 */
#include "components/v_table_users_onboarding.h"

#include "components/v_status_pill.h"
#include "components/v_table_users.h"

VTableUsersOnboarding::VTableUsersOnboarding(
    const QList<VUserItem>& users, std::function<void(const VUserItem&)> openEditor, QWidget* parent)
    : VTable(
        {{tr("User Name"), 3}, {tr("User Type"), 1}, {tr("Status"), 1}}, int(users.size()),
        [users](int row, int column, QWidget* cellParent) -> QWidget* {
            const VUserItem& user = users.at(row);
            if (column == 0)
                return VTableUsers::userCell(user, blue(), cellParent);
            if (column == 1)
                return new VStatusPill(tr("Owner"), VStatusPill::grey(), cellParent);
            return user.live ? new VStatusPill(tr("Active"), VStatusPill::green(), cellParent)
                             : new VStatusPill(tr("Inactive"), VStatusPill::orange(), cellParent);
        },
        [users, openEditor](int row) {
            if (openEditor)
                openEditor(users.at(row));
        },
        parent)
{
    setCompactHeader(true);
    connect(this, &VTable::widthChanged, this, [this](int width) {
        // The two minimums change together: at 650 both are 0, while at 700 the first column asks
        // for 500 and the content for 840.
        const bool narrow = width < narrowBelow;
        setFirstColumnMinimumWidth(narrow ? 0 : 500);
        setContentMinimumWidth(narrow ? 0 : wideMinimum);
    });
}
