#pragma once

#include "components/v_icons.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class Record;

// What the hub gives a section's screen: the sidebar callback and, for the sections with a list
// and an editor, which of the two shows and for which record.
class SettingsSectionHost
{
public:
    virtual ~SettingsSectionHost() = default;
    virtual void toggleSidebar() = 0;
    // The section's page: 0 the list, 1 the editor of `editedRecord`.
    virtual int pageOf(int section) const = 0;
    virtual std::shared_ptr<Record> editedRecord(int section) const = 0;
    virtual void openEditor(int section, std::shared_ptr<Record> record) = 0;
    virtual void closeEditor(int section) = 0;
};

// Why a section's entry or content is not offered.
enum class SectionAccess { allowed, needsPermission, needsConnection };

// One row of the hub: its index, the sidebar texts, who may open it, and its screen.
struct SettingsSection
{
    int index;
    QString title;
    QString subtitle;
    VIcon icon;
    // Asked at every build; `screen` keeps the answer current (see checkPermissionUpdateLive).
    std::function<SectionAccess(QObject* screen, std::function<void()> rebuild)> access;
    std::function<QWidget*(SettingsSectionHost& host)> build;
    // Made ready behind the screens once the hub is up, so that the section's first build finds
    // its data at hand (a shop's customers); empty: nothing to make.
    std::function<void()> prepare;
};

// The hub's sections in sidebar order. A screen built elsewhere plugs in by replacing its row's
// `build` (hardware, payment methods, card terminal).
const std::vector<SettingsSection>& settingsSections();
const SettingsSection* findSettingsSection(int index);

// The section indexes other parts of the shell open directly.
namespace SettingsSectionIndex {
inline constexpr int general = 0;
inline constexpr int hardware = 1;
inline constexpr int users = 2;
inline constexpr int customers = 3;
inline constexpr int locations = 4;
inline constexpr int updates = 5;
inline constexpr int account = 7;
inline constexpr int support = 8;
} // namespace SettingsSectionIndex

// The page shown in place of a section the signed-in user may not open now.
QWidget* settingsBlockedPage(const QString& title, SectionAccess access, std::function<void()> onSideMenu);

// A settings screen opened by a route of its own rather than from the hub: it follows the rule
// of the hub's section it belongs to, and shows the blocked page (whose menu button goes back)
// when that rule refuses.
QWidget* settingsRoutePage(int section, const std::function<QWidget*()>& build);

// The page of a section whose screen is built elsewhere and has not landed here yet.
QWidget* settingsPlaceholderPage(const QString& title, SettingsSectionHost& host);
