#pragma once

// A supplier document made as a person makes one in the running till: the section's create
// button, a product typed into the picker and taken with Enter, its quantity typed into its line,
// the reference typed, the pickers tapped, and Process pressed.

#include "../app/app_fixture.h"
#include "../support/person.h"

#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/v_dropdown_product_cost.h"
#include "components/v_stepper.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "screens/suppliers/suppliers_screen.h"

#include <QLineEdit>
#include <QTest>

namespace supplier_steps {

// A visible widget of that name under `root`; null when none shows.
inline QWidget* shown(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// What goes into one document.
struct DocumentSteps
{
    int section = 0;
    QString create; // the list's create button
    QString typed; // typed into the product picker
    QString product; // the picker's one match
    QString quantity;
    QString reference;
    QString supplier; // empty: no supplier picker (transfers)
    QString sending;
    QString receiving;
};

// Makes the document through the editor's own widgets and presses Process; the guid of what was
// processed once the hub is back on the section's list, else empty (the step that failed is logged).
inline QString processThroughButtons(SuppliersScreen* hub, const DocumentSteps& steps)
{
    const auto fail = [](const char* step) {
        qWarning("supplier document: %s", step);
        return QString();
    };
    hub->selectSection(steps.section);
    SupplierDocumentsList* list = nullptr;
    if (!waitUntil([&] { return (list = qobject_cast<SupplierDocumentsList*>(hub->content())) != nullptr; }, 10000)
        || !waitUntil(
            [&] {
                QWidget* create = shown(list, steps.create);
                return !list->isLoading() && create && create->isEnabled();
            },
            15000))
        return fail("no list with its create button");
    if (!person::click(shown(list, steps.create)))
        return fail("create button");
    SupplierDocumentEditor* editor = nullptr;
    if (!waitUntil([&] { return (editor = qobject_cast<SupplierDocumentEditor*>(hub->content())) != nullptr; }, 10000))
        return fail("no editor");
    // Its loading runs the health check and an upload pass first, whose writes may each wait out
    // a lost reply (5 s in these tests) before the editor's own lines are fetched.
    if (!waitUntil([&] { return !editor->isLoading(); }, 30000))
        return fail("the editor still loading after 30 s");

    auto* picker = editor->findChild<VDropdownProductCost*>();
    if (!picker || !person::click(picker->field()) || !waitUntil([&] { return picker->isOpen(); }, 3000))
        return fail("product picker");
    if (!person::type(steps.typed)
        || !waitUntil([&] { return picker->shownNames() == QStringList {steps.product}; }, 5000)
        || !person::pressKey(Qt::Key_Return) || !waitUntil([&] { return editor->lineList()->count() == 1; }, 3000))
        return fail("product not taken");

    // The line opened with a tap, its quantity emptied and typed anew.
    OrderLineList* lines = editor->lineList();
    const QRect row = lines->rowRect(0);
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 80, row.top() + 14));
    if (!waitUntil([&] { return lines->expandedLine(0) != nullptr; }, 3000))
        return fail("line did not open");
    QLineEdit* quantity = lines->expandedLine(0)->stepper()->field();
    if (!person::erase(quantity) || !person::type(steps.quantity) || !person::pressKey(Qt::Key_Return))
        return fail("quantity");
    const QString wanted = QStringLiteral("Quantity: %1").arg(steps.quantity.toDouble(), 0, 'f', 1);
    if (!waitUntil([&] { return lines->quantityText(0) == wanted; }, 3000))
        return fail(qPrintable(QStringLiteral("line shows %1").arg(lines->quantityText(0))));

    if (!person::typeInto(editor->referenceField(), steps.reference) || !person::leaveByTab())
        return fail("reference");
    if (!steps.supplier.isEmpty()
        && !person::pickRow(qobject_cast<SearchableDropdown*>(editor->supplierPicker()), steps.supplier))
        return fail("supplier");
    if (!steps.sending.isEmpty()
        && !person::pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("sendingPicker")), steps.sending))
        return fail("sending site");
    if (!steps.receiving.isEmpty()
        && !person::pickRow(editor->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")), steps.receiving))
        return fail("receiving site");
    const QString guid = editor->document()->guid.value_or(QString());
    if (!person::click(shown(editor, QStringLiteral("processButton"))))
        return fail("process button");
    if (!waitUntil([&] { return qobject_cast<SupplierDocumentsList*>(hub->content()) != nullptr; }, 20000))
        return fail("not back on the list after Process");
    return guid;
}

} // namespace supplier_steps
