/*
 * Defines a picker base over an asynchronous loader, and thin pickers that differ only in how a
 * loaded element becomes a label and a value. Owners pass a loader and a change callback; the
 * result comes back as optional text, not as the typed element.
 */
#pragma once

#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/v_record_items.h"

template<typename T> using VPickerLoader = std::function<QCoro::Task<QList<T>>()>;
using VPickerChanged = std::function<void(const std::optional<QString>&)>;

// A searchable dropdown over a list its owner loads: no add entry, no initial choice.
class VDropdownPicker : public SearchableDropdown
{
    Q_OBJECT

public:
    // Says whether the constructor's enabled flag counts: followsEnabled obeys it, alwaysFilled
    // ignores it and stays usable.
    enum class Face { followsEnabled, alwaysFilled };

    VDropdownPicker(const QString& hint, SearchableDropdownFutureRequest entries, VPickerChanged onChanged,
        bool enabled, Face face, QWidget* parent = nullptr);

    // The shortest decimal text that reads back as the number, with ".0" on whole numbers (2 gives 2.0).
    static QString valueText(double value);
    static SearchableDropdownMenuItem plainEntry(const QString& label, const QString& value);

protected:
    // Starts one load at the first show, after the base has handled the event.
    void showEvent(QShowEvent* event) override;

private:
    // A copy of the request the base also received; it may be empty.
    SearchableDropdownFutureRequest m_entries;
    // Never reset, so hiding and showing again loads nothing more.
    bool m_reloaded = false;
};

class VDropdownUsers : public VDropdownPicker
{
    Q_OBJECT
public:
    VDropdownUsers(const QString& hint, VPickerLoader<VUserItem> loader, VPickerChanged onChanged, bool enabled,
        QWidget* parent = nullptr);
};

class VDropdownRoles : public VDropdownPicker
{
    Q_OBJECT
public:
    VDropdownRoles(VPickerLoader<VRoleItem> loader, VPickerChanged onChanged, QWidget* parent = nullptr);
};

class VDropdownStores : public VDropdownPicker
{
    Q_OBJECT
public:
    VDropdownStores(const QString& hint, VPickerLoader<VSiteItem> loader, VPickerChanged onChanged, bool enabled,
        QWidget* parent = nullptr);
};

class VDropdownStrings : public VDropdownPicker
{
    Q_OBJECT
public:
    VDropdownStrings(
        const QString& hint, VPickerLoader<QString> loader, VPickerChanged onChanged, QWidget* parent = nullptr);
};

// Reports the number as the text valueText gives, so the owner must parse it back.
class VDropdownValues : public VDropdownPicker
{
    Q_OBJECT
public:
    VDropdownValues(
        const QString& hint, VPickerLoader<double> loader, VPickerChanged onChanged, QWidget* parent = nullptr);
};
