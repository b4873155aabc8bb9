/*
 * Builds the base dropdown's settings from a hint, a request and a face, and adapts typed loaders
 * to that request. Each concrete picker supplies a small function that maps one loaded element to
 * a label and value; mapped wraps it with the loader, and loadMapped awaits the list and converts
 * it in loaded order. The base picker keeps its own copy of the request for an extra load when
 * first shown.
 */
#include "components/v_dropdown_pickers.h"

#include "components/v_palette.h"

#include <QLabel>
#include <charconv>

namespace {

SearchableDropdownSettings pickerSettings(const QString& hint, SearchableDropdownFutureRequest entries,
    VPickerChanged onChanged, bool enabled, VDropdownPicker::Face face)
{
    SearchableDropdownSettings settings;
    settings.hint = hint;
    settings.futureRequest = std::move(entries);
    settings.onChanged = std::move(onChanged);
    // With alwaysFilled the enabled flag has no effect; with followsEnabled it decides both use
    // and look. A disabled picker is drawn as a faint outline without fill.
    settings.isEnabled = face == VDropdownPicker::Face::alwaysFilled || enabled;
    settings.showAddNew = false;
    settings.onAddNew = [](const QString&) {};
    const VColorRoles& roles = VPalette::roles();
    if (settings.isEnabled) {
        settings.decoration.fill = roles.neutralContainer;
    } else {
        settings.decoration.fill = QColor(Qt::transparent);
        settings.decoration.border = VKit::withAlpha(roles.onSurface, 0.15);
        settings.decoration.borderWidth = 1;
    }
    return settings;
}

// A coroutine of its own, its inputs copied into its frame: the picker that holds the request
// may go while the loader waits.
template<typename T, typename Map> QCoro::Task<SearchableDropdownItems> loadMapped(VPickerLoader<T> loader, Map toEntry)
{
    SearchableDropdownItems entries;
    // An empty loader gives an empty list and is never called.
    if (!loader)
        co_return entries;
    const QList<T> loaded = co_await loader();
    for (const T& element : loaded)
        entries.append(toEntry(element));
    co_return entries;
}

template<typename T, typename Map> SearchableDropdownFutureRequest mapped(VPickerLoader<T> loader, Map toEntry)
{
    // This lambda is no coroutine itself: it only starts loadMapped, whose by-value parameters
    // take the copies.
    return [loader, toEntry] { return loadMapped<T>(loader, toEntry); };
}

} // namespace

// The request is copied twice, once into the base's settings and once into m_entries, so it must
// not be moved into the first.
VDropdownPicker::VDropdownPicker(const QString& hint, SearchableDropdownFutureRequest entries, VPickerChanged onChanged,
    bool enabled, Face face, QWidget* parent)
    : SearchableDropdown(pickerSettings(hint, entries, std::move(onChanged), enabled, face), parent)
    , m_entries(entries)
{ }

QString VDropdownPicker::valueText(double value)
{
    char buffer[64];
    // The shortest form of a double fits easily in 64 characters, so the result's error code is
    // not read.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 2 is written as "2" and becomes "2.0"; 15.5 has its point and 1e+22 its exponent, so both
    // stay. The finite test keeps "inf" and "nan" from gaining a ".0".
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

SearchableDropdownMenuItem VDropdownPicker::plainEntry(const QString& label, const QString& value)
{
    // The third part, a widget builder, is left empty, so the entry has only its label.
    return {label, value, {}};
}

void VDropdownPicker::showEvent(QShowEvent* event)
{
    SearchableDropdown::showEvent(event);
    if (m_reloaded)
        return;
    // Set before the request starts, so another show event during the load cannot start a second
    // one.
    m_reloaded = true;
    // A load when first shown, whose entries are not kept: the list shown is the one loaded at the first opening.
    if (m_entries)
        QCoro::connect(m_entries(), this, [](const SearchableDropdownItems&) {});
}

VDropdownUsers::VDropdownUsers(
    const QString& hint, VPickerLoader<VUserItem> loader, VPickerChanged onChanged, bool enabled, QWidget* parent)
    : VDropdownPicker(hint,
        mapped(std::move(loader), [](const VUserItem& user) { return plainEntry(vFullName(user), user.guid); }),
        std::move(onChanged), enabled, Face::followsEnabled, parent)
{ }

VDropdownRoles::VDropdownRoles(VPickerLoader<VRoleItem> loader, VPickerChanged onChanged, QWidget* parent)
    : VDropdownPicker(tr("Select..."),
        mapped(std::move(loader),
            [](const VRoleItem& role) { return plainEntry(role.name.value_or(QString()), role.guid); }),
        std::move(onChanged), true, Face::alwaysFilled, parent)
{ }

VDropdownStores::VDropdownStores(
    const QString& hint, VPickerLoader<VSiteItem> loader, VPickerChanged onChanged, bool enabled, QWidget* parent)
    : VDropdownPicker(hint,
        mapped(std::move(loader),
            [](const VSiteItem& site) { return plainEntry(site.name.value_or(QString()), site.guid); }),
        std::move(onChanged), enabled, Face::followsEnabled, parent)
{ }

VDropdownStrings::VDropdownStrings(
    const QString& hint, VPickerLoader<QString> loader, VPickerChanged onChanged, QWidget* parent)
    : VDropdownPicker(hint, mapped(std::move(loader), [](const QString& text) { return plainEntry(text, text); }),
        std::move(onChanged), true, Face::alwaysFilled, parent)
{ }

// Label and value go through the same conversion, so the reported text is exactly the one shown.
VDropdownValues::VDropdownValues(
    const QString& hint, VPickerLoader<double> loader, VPickerChanged onChanged, QWidget* parent)
    : VDropdownPicker(hint,
        mapped(std::move(loader), [](double value) { return plainEntry(valueText(value), valueText(value)); }),
        std::move(onChanged), true, Face::alwaysFilled, parent)
{ }
