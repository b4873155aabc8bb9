#pragma once

#include "components/v_dropdown_pickers.h"

// A searchable picker over plain texts (report types, movement types): each text is the entry's
// label, value and shown text, in the loader's order. The hint is the current choice.
class VDropdownReportType : public VDropdownPicker
{
    Q_OBJECT

public:
    VDropdownReportType(
        const QString& hint, VPickerLoader<QString> loader, VPickerChanged onChanged, QWidget* parent = nullptr);
};
