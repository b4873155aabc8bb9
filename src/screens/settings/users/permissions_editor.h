#pragma once

#include "blocs/permission_grants.h"

#include <QWidget>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QVBoxLayout;
class User;
class VSpinner;

// The block at the foot of a user editor: a role dropdown that applies a role's template, and one
// checkbox per permission in seven sections. Changes are held in memory (grants()) until the
// containing editor saves; ready() says the download and any role application have finished.
class PermissionsEditor : public QWidget
{
    Q_OBJECT

public:
    PermissionsEditor(std::shared_ptr<User> user, PermissionGrants::Mode mode, QWidget* parent = nullptr);
    ~PermissionsEditor() override;

    PermissionGrants& grants() { return m_grants; }
    bool isReady() const { return m_loading == 0; }
    QCheckBox* row(const QString& name) const;
    int shownRowCount() const;
    bool isEmptyTextShown() const;

    void setHeld(const QString& name, bool held);
    void applyRole(const QString& roleGuid);

signals:
    void readyChanged(bool ready);
    void notice(const QString& title, const QString& message);

private:
    QCoro::Task<void> runStart();
    QCoro::Task<void> runApplyRole(QString roleGuid);
    void setLoading(bool loading);
    void rebuildRows();
    void refreshRows();

    std::shared_ptr<User> m_user;
    PermissionGrants m_grants;
    int m_loading = 0;
    VSpinner* m_spinner;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_emptyText;
    std::map<QString, QCheckBox*> m_boxes;
};
