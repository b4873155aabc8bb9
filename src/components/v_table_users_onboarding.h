#pragma once

#include "components/v_record_items.h"
#include "components/v_table.h"

// The users created so far in the onboarding wizard; a tap opens the wizard's user editor, which the
// wizard passes in as openEditor.
class VTableUsersOnboarding : public VTable
{
    Q_OBJECT

public:
    static constexpr int narrowBelow = 700;
    static constexpr int wideMinimum = 840;

    VTableUsersOnboarding(
        const QList<VUserItem>& users, std::function<void(const VUserItem&)> openEditor, QWidget* parent = nullptr);

    static QColor blue() { return QColor(0x21, 0x96, 0xF3); }
};
