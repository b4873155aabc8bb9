/*
 * Shows a user's permissions as checkboxes and lets them be changed one by one or through a role.
 * PermissionGrants holds the state and decides what may be set; the boxes merely mirror it and are
 * redrawn from it after a click, a download or a role. Construction draws the stored grants first,
 * then runStart downloads the user's permissions and rebuilds the rows. Downloads are bracketed by
 * setLoading, and clicks and role choices are turned away until the editor is ready. Coroutines
 * check a QPointer after waiting, since the editor may be gone by then.
 */
#include "screens/settings/users/permissions_editor.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/role_built_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_palette.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "models/permission.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/user.h"
#include "screens/settings/settings_page.h"
#include "store/box.h"
#include "store/store.h"
#include "sync/retrieval_utility.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Builds the sheet with the palette's colours as they are at the time of the call.
QString permissionCheckStyle()
{
    const VColorRoles& roles = VPalette::roles();
    return QStringLiteral("QCheckBox { color: %1; spacing: 10px; background: transparent; }"
                          "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px;"
                          " border: 1.5px solid %2; background: %3; }"
                          "QCheckBox::indicator:checked { background: %4; border-color: %4; }"
                          "QCheckBox::indicator:disabled { background: %5; }")
        .arg(roles.onSurface.name(), VKit::grey().name(), roles.inputFill.name(), VKit::accent().name(),
            VKit::disabledGrey().name());
}

QList<VRoleItem> roleItems()
{
    QList<VRoleItem> items;
    for (const auto& role : localStore().box(QStringLiteral("roleBox"))->valuesAs<Role>())
        items.append(vRoleItem(*role));
    return items;
}

} // namespace

// m_user has to be initialised before m_grants, which moves from the same parameter. C++ follows
// the order of declaration in the class for this, not the order of this list.
PermissionsEditor::PermissionsEditor(std::shared_ptr<User> user, PermissionGrants::Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_user(user)
    , m_grants(std::move(user), mode)
{
    setObjectName(QStringLiteral("permissionsEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->addWidget(SettingsStyle::label(QStringLiteral("User Permissions"), 17, 700, this));
    m_spinner = new VSpinner(18, 2.5, this);
    m_spinner->hide();
    heading->addWidget(m_spinner);
    heading->addStretch();
    layout->addLayout(heading);
    layout->addWidget(SettingsStyle::label(QStringLiteral("Select a Role *"), 13, 500, this, 0.8));
    // Roles come from the local store when the dropdown asks for them. A cleared choice arrives
    // without a guid and leaves the permissions as they are.
    auto* roles = new VDropdownRoles([]() -> QCoro::Task<QList<VRoleItem>> { co_return roleItems(); },
        [this](const std::optional<QString>& guid) {
            if (guid)
                applyRole(*guid);
        },
        this);
    roles->setObjectName(QStringLiteral("roleDropdown"));
    roles->setFixedHeight(40);
    layout->addWidget(roles);
    m_emptyText = SettingsStyle::label(QStringLiteral("Failed to load permissions..."), 14, 400, this, 0.6);
    layout->addWidget(m_emptyText);
    m_rows = new QWidget(this);
    // One sheet for all 64 boxes: a sheet per box costs more than the rest of the editor.
    m_rows->setStyleSheet(permissionCheckStyle());
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    layout->addWidget(m_rows);
    rebuildRows();
    // Comes last: a QCoro task runs at once up to its first suspension, so setLoading already uses
    // the spinner and the boxes before the constructor returns.
    runDetached(runStart(), QStringLiteral("User permissions download"));
}

PermissionsEditor::~PermissionsEditor() = default;

void PermissionsEditor::rebuildRows()
{
    clearLayout(m_rowsLayout);
    // The map holds plain pointers to the checkboxes just cleared, so it has to be emptied with
    // them; refreshRows would otherwise reach stale widgets.
    m_boxes.clear();
    // Without stored permission records there is nothing to offer: the text takes the place of the
    // rows and m_boxes stays empty.
    const bool any = localStore().box(QStringLiteral("permissionBox"))->length() > 0;
    m_emptyText->setVisible(!any);
    m_rows->setVisible(any);
    if (!any)
        return;
    bool first = true;
    for (const PermissionSection& section : permissionSections()) {
        if (!first)
            m_rowsLayout->addWidget(SettingsStyle::divider(m_rows));
        first = false;
        m_rowsLayout->addWidget(SettingsStyle::label(section.title, 12, 600, m_rows, 0.55));
        for (const PermissionRow& entry : section.rows) {
            if (!entry.subheading.isEmpty())
                m_rowsLayout->addWidget(SettingsStyle::label(entry.subheading, 12, 500, m_rows, 0.5));
            // A right that is not offered gets no checkbox and no map entry, so row() returns null
            // for it.
            if (!m_grants.isOffered(entry.name))
                continue;
            auto* row = new QWidget(m_rows);
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(2);
            auto* box = new QCheckBox(entry.name, row);
            box->setObjectName(entry.name);
            box->setFont(VKit::font(14, 500));
            const QString name = entry.name;
            // clicked is emitted for user action but not for setChecked, so refreshRows can update
            // the boxes without calling setHeld again. The name is captured by copy and does not
            // depend on the loop's entry.
            connect(box, &QCheckBox::clicked, this, [this, name](bool checked) { setHeld(name, checked); });
            rowLayout->addWidget(box);
            if (!entry.description.isEmpty()) {
                auto* description = SettingsStyle::label(entry.description, 12, 400, row, 0.55);
                description->setWordWrap(true);
                // 28 is the 18px indicator plus the 10px spacing from the style sheet, which lines
                // the description up with the checkbox text.
                description->setContentsMargins(28, 0, 0, 0);
                rowLayout->addWidget(description);
            }
            m_boxes[name] = box;
            m_rowsLayout->addWidget(row);
        }
    }
    refreshRows();
}

void PermissionsEditor::refreshRows()
{
    for (const auto& [name, box] : m_boxes) {
        // Enabled means the opposite state would be accepted: for a held right canSet is asked
        // about taking it away, for one not held about granting it.
        box->setChecked(m_grants.holds(name));
        // A row the user may not change (a right a self-edit does not hold) is shown but fixed.
        box->setEnabled(isReady() && m_grants.canSet(name, !m_grants.holds(name)));
    }
}

QCheckBox* PermissionsEditor::row(const QString& name) const
{
    const auto found = m_boxes.find(name);
    return found == m_boxes.end() ? nullptr : found->second;
}

int PermissionsEditor::shownRowCount() const
{
    return int(m_boxes.size());
}

// isHidden reports the widget's own hide state, so the answer holds even while the window is not
// on screen, where isVisible would be false.
bool PermissionsEditor::isEmptyTextShown() const
{
    return !m_emptyText->isHidden();
}

// Counts instead of switching a flag, so overlapping work keeps the spinner until the last part
// ends: 0, 1, 2, 1, 0. A call with true needs a matching call with false. The boxes are refreshed
// here because their enabled state depends on readiness.
void PermissionsEditor::setLoading(bool loading)
{
    m_loading += loading ? 1 : -1;
    m_spinner->setVisible(m_loading > 0);
    refreshRows();
    emit readyChanged(isReady());
}

void PermissionsEditor::setHeld(const QString& name, bool held)
{
    // The order matters: while the editor is not ready, set is not called and the grants stay
    // untouched.
    if (!isReady() || !m_grants.set(name, held)) {
        // Only a refused grant is explained; a refused removal just springs back.
        if (held && m_grants.isSelfEdit())
            emit notice(QStringLiteral("Not Allowed"),
                QStringLiteral("You cannot grant yourself a permission you do not hold."));
        else if (held)
            emit notice(QStringLiteral("Not Allowed"),
                QStringLiteral("You can only give a user permissions that you hold yourself."));
    }
    // Qt has already flipped the box by the time of the click, so after a refusal this puts it
    // back to what the grants say.
    refreshRows();
}

QCoro::Task<void> PermissionsEditor::runStart()
{
    QPointer<PermissionsEditor> self(this);
    setLoading(true);
    auto context = VScreenContext::of(this);
    RetrievalUtility retrieval;
    co_await retrieval.fetchUpsertUserPermissions(*context, m_user->guid.value_or(QString()));
    if (!self)
        co_return;
    // The grants are read again before the rows are rebuilt, as both the offered rows and their
    // checks come from them. setLoading(false) follows so that the new boxes are the ones enabled.
    m_grants.reload();
    rebuildRows();
    setLoading(false);
}

void PermissionsEditor::applyRole(const QString& roleGuid)
{
    if (roleGuid.isEmpty() || !isReady())
        return;
    runDetached(runApplyRole(roleGuid), QStringLiteral("Apply role"));
}

// Downloads the role's template and applies its permissions to the grants. The guid is taken by
// value because the coroutine outlives the caller's reference.
QCoro::Task<void> PermissionsEditor::runApplyRole(QString roleGuid)
{
    QPointer<PermissionsEditor> self(this);
    setLoading(true);
    std::vector<std::shared_ptr<RoleBuilt>> templates;
    bool downloaded = true;
    try {
        HttpUtility http;
        templates = co_await http.getRolesBuilt(roleGuid);
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("Error downloading the role's permissions: %1").arg(QString::fromUtf8(e.what()));
        // Carries the failure past the catch block, so that the check for a destroyed editor comes
        // before the notice.
        downloaded = false;
    }
    if (!self)
        co_return;
    if (!downloaded) {
        // Nothing changes: a role applied from a partial template would take rights away unseen.
        emit notice(QStringLiteral("Role Not Applied"),
            QStringLiteral("The role's permissions could not be downloaded. Nothing was changed; try again."));
        setLoading(false);
        co_return;
    }
    QSet<QString> permissionGuids;
    Box* builtBox = localStore().box(QStringLiteral("roleBuiltBox"));
    // Guids already in the local store; template rows found here are not created a second time.
    QSet<QString> storedBuilt;
    for (const auto& built : builtBox->valuesAs<RoleBuilt>())
        storedBuilt.insert(built->guid.value_or(QString()));
    for (const auto& built : templates) {
        // Rows of another role and rows with a valid deletion time neither grant a permission nor
        // get stored.
        if (built->roleGuid != roleGuid || built->deletedAt.isValid())
            continue;
        if (built->permissionGuid)
            permissionGuids.insert(*built->permissionGuid);
        // Storing is separate from granting: a row already in the box still counts towards the
        // permissions above.
        if (!storedBuilt.contains(built->guid.value_or(QString())))
            co_await service<RoleBuiltBloc>().createRoleBuilt(built);
    }
    // Creating rows suspends too, so the editor may have gone since the first check. The loop
    // itself uses locals and services, not members.
    if (!self)
        co_return;
    m_grants.applyTemplate(permissionGuids);
    // Also refreshes the boxes, which is how the applied role becomes visible.
    setLoading(false);
}
