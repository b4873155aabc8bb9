/*
 * Adapts a loader of plain strings to the entry loader VDropdownPicker takes: each text is passed
 * to plainEntry twice, in the order loaded, and an empty loader yields an empty list instead of a
 * failed call.
 */
#include "components/v_dropdown_report_type.h"

namespace {

SearchableDropdownFutureRequest textEntries(VPickerLoader<QString> loader)
{
    return [loader]() -> QCoro::Task<SearchableDropdownItems> {
        SearchableDropdownItems entries;
        if (!loader)
            co_return entries;
        const QList<QString> texts = co_await loader();
        for (const QString& text : texts)
            entries.append(VDropdownPicker::plainEntry(text, text));
        co_return entries;
    };
}

} // namespace

VDropdownReportType::VDropdownReportType(
    const QString& hint, VPickerLoader<QString> loader, VPickerChanged onChanged, QWidget* parent)
    : VDropdownPicker(hint, textEntries(std::move(loader)), std::move(onChanged), true, Face::alwaysFilled, parent)
{ }
