/*
 * Hosts the supplier list and editor in one stacked widget and gives tests short ways to set up
 * suppliers and permissions and to read what is on screen. Choosing a supplier in the list calls
 * back into the host, which opens an editor; the editor's own callback leads back to a newly built
 * list. Screens are replaced, not reused, so a test should ask the host for the current one after
 * each switch.
 */
#pragma once

// The real services on a temporary store, the signed-in company, site and user of the customer
// tests, the stand-in backend, and a host that swaps the supplier list and editor as the Suppliers
// hub does.

#include "../customers/customers_fixture.h"
#include "components/v_toast_service.h"
#include "models/permission.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "screens/suppliers/supplier_editor_screen.h"
#include "screens/suppliers/suppliers_manage_screen.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

// The hub's Suppliers section: the list, or the editor of the supplier it opened.
class SupplierSectionHost : public QWidget
{
public:
    SupplierSectionHost()
    {
        m_stack = new QStackedLayout(this);
        showList();
    }
    SuppliersManageScreen* list() const { return m_list; }
    SupplierEditorScreen* editor() const { return m_editor; }
    // Builds a new list each time. The old screens go through deleteLater, so they outlive this
    // call until the event loop runs, but editor() is null at once.
    void showList()
    {
        if (m_editor)
            m_editor->deleteLater();
        m_editor = nullptr;
        if (m_list)
            m_list->deleteLater();
        m_list = new SuppliersManageScreen([this](std::shared_ptr<Community> s) { showEditor(std::move(s)); }, {});
        m_stack->addWidget(m_list);
        m_stack->setCurrentWidget(m_list);
    }
    // Leaves the list in the stack behind the editor, so list() stays non-null while the editor
    // shows; showList later replaces it.
    void showEditor(std::shared_ptr<Community> supplier)
    {
        // The zero timer puts the switch off until the editor's callback has returned to the event
        // loop, so the editor is not replaced in the middle of its own code. With the host as
        // context, the call is dropped if the host is gone by then.
        m_editor = new SupplierEditorScreen(
            std::move(supplier), {}, [this] { QTimer::singleShot(0, this, [this] { showList(); }); });
        m_stack->addWidget(m_editor);
        m_stack->setCurrentWidget(m_editor);
    }

private:
    QStackedLayout* m_stack;
    QPointer<SuppliersManageScreen> m_list;
    QPointer<SupplierEditorScreen> m_editor;
};

// Overwrites any type the caller gave with "1", but fills in live only when it is unset, so a test
// can still add a supplier with another live value.
inline std::shared_ptr<Community> addSupplier(CustomersFixture& f, CommunityFields fields, bool known = false)
{
    fields.type = QStringLiteral("1");
    if (!fields.live)
        fields.live = QStringLiteral("1");
    return f.addCustomer(std::move(fields), known);
}

// The signed-in user as a plain user holding only the named permissions.
inline void grantOnly(CustomersFixture& f, const QStringList& names)
{
    auto user = f.box("userBox")->valuesAs<User>().front();
    user->technician = false;
    user->save();
    int n = 0;
    for (const QString& name : {QStringLiteral("Allow Supplier Import and Export"),
             QStringLiteral("Allow Add Suppliers"), QStringLiteral("Allow Edit or Delete Suppliers")}) {
        // Guids follow the position in the list, granted or not: granting only "Allow Add
        // Suppliers" still creates p-1 to p-3, but just one link, p-2-u.
        const QString guid = QStringLiteral("p-%1").arg(++n);
        f.box("permissionBox")->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name}));
        if (names.contains(name))
            f.box("userPermissionBox")
                ->add(std::make_shared<UserPermission>(UserPermissionFields {
                    .guid = guid + QStringLiteral("-u"), .userGuid = user->guid, .permissionGuid = guid}));
    }
}

template<class T> T* named(QWidget* in, const QString& name)
{
    return in->findChild<T*>(name);
}

// Unlike named(), passes over hidden matches; a button counts as hidden too when a screen around
// it is not showing.
inline QAbstractButton* shownButton(QWidget* in, const QString& name)
{
    for (auto* button : in->findChildren<QAbstractButton*>(name)) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

inline QStringList toastTexts(QWidget* window)
{
    QStringList texts;
    for (VToastCard* card : VToastService::instance().cards(window))
        texts << card->content().title + QStringLiteral(": ") + card->content().message;
    return texts;
}
