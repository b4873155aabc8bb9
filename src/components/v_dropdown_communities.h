#pragma once

#include "components/v_dropdown_customer_detailed.h"
#include "components/v_dropdown_pickers.h"

// The plain picker of customers or suppliers (reports, supplier documents): each entry is the
// record's name, or "Unknown"; the clear button hands back nothing.
class VDropdownCommunities : public VDropdownPicker
{
    Q_OBJECT

public:
    VDropdownCommunities(const QString& hintText, VCommunityLoader futureRequest, VPickerChanged onChanged,
        bool isEnabled, QWidget* parent = nullptr);

    static SearchableDropdownItems entriesOf(std::vector<std::shared_ptr<Community>> records);
};
