/*
 * Holds the editing state of one supplier and carries it to the local store and the backend. Edits
 * land in the form's own texts first, and writeRecord copies them into the shared record, marking
 * it unsent. The save and the delete are coroutines that store locally before they send, and the
 * record's isUploaded and isSynced flags tell whether the backend has caught up. Because the form
 * may be destroyed during a wait, both work on their own shared copy of the record pointer and
 * test a guard after their waits before going on.
 */
#include "flows/suppliers/supplier_form.h"
#include "blocs/owner_guard.h"

#include "backend/detached_task.h"
#include "blocs/catalogue_write.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/v_image_bloc.h"
#include "flows/customers/customer_form.h"
#include "models/company.h"
#include "sync/upload_templates.h"

#include <QDebug>
#include <QPointer>
#include <stdexcept>
#include <utility>

namespace {

using F = SupplierField;
using C = CommunityFields;

const QString kImageType = QStringLiteral("Community");

} // namespace

const std::array<SupplierFieldRow, kSupplierFieldCount>& supplierFieldRows()
{
    // This table ties each field to its label and its member of the record; loading and writing
    // both loop over it. The enum, kSupplierFieldCount and these rows must grow together: a row
    // left out would be zero-filled, with a null member pointer that the loops would then follow.
    static const std::array<SupplierFieldRow, kSupplierFieldCount> rows {{
        {F::name, "Name *", "Enter...", &C::name},
        {F::taxReference, "Tax Number *", "Enter...", &C::taxReference},
        {F::fname, "First Name *", "Enter...", &C::fname},
        {F::sname, "Last Name", "Enter...", &C::sname},
        {F::email, "Email Address *", "Enter...", &C::email},
        {F::number, "Phone Number *", "Enter...", &C::number},
        {F::address1, "Street", "Street", &C::address1},
        {F::address2, "Street", "Street", &C::address2},
        {F::address3, "Street", "Street", &C::address3},
        {F::city, "City", "City", &C::city},
        {F::states, "Province / State", "Province / State", &C::states},
        {F::zip, "ZIP", "ZIP", &C::zip},
        {F::countryCode, "Country", "Country", &C::countryCode},
    }};
    return rows;
}

SupplierForm::SupplierForm(std::shared_ptr<Community> supplier)
    : m_supplier(supplier ? std::move(supplier) : std::make_shared<Community>())
{
    for (const SupplierFieldRow& row : supplierFieldRows())
        m_texts[std::size_t(row.field)] = ((*m_supplier).*row.member).value_or(QString());
    m_active = m_supplier->live.value_or(QStringLiteral("1"));
    // Comes after m_supplier is set, because isNew looks at the record to choose which permission
    // is asked for.
    m_mayWrite = mayWrite(isNew());
}

bool SupplierForm::isNew() const
{
    return !m_supplier->isInBox();
}

bool SupplierForm::mayWrite(bool isNew)
{
    return checkPermission(
        nullptr, isNew ? QStringLiteral("Allow Add Suppliers") : QStringLiteral("Allow Edit or Delete Suppliers"));
}

void SupplierForm::setText(SupplierField field, const QString& text)
{
    QString& kept = m_texts[std::size_t(field)];
    // Setting the text a field already has must stop here; otherwise it would mark an unchanged
    // supplier as unsent and store it again.
    if (kept == text)
        return;
    kept = text;
    writeRecord();
}

void SupplierForm::setActive(bool active)
{
    m_active = active ? QStringLiteral("1") : QStringLiteral("0");
    writeRecord();
}

// Copies the whole form, not just the changed field, so a value the record lacked becomes an empty
// text after the first edit. A stored supplier is then saved without waiting for the result, while
// a new one is merely filled in and stays out of the store until save adds it.
void SupplierForm::writeRecord()
{
    // A user who may not change this supplier changes nothing in the store.
    if (!m_mayWrite)
        return;
    for (const SupplierFieldRow& row : supplierFieldRows())
        (*m_supplier).*row.member = m_texts[std::size_t(row.field)];
    m_supplier->live = m_active;
    m_supplier->isUploaded = false;
    m_supplier->isSynced = false;
    if (!isNew())
        runDetached(service<CommunityBloc>().updateSupplier(m_supplier), QStringLiteral("Supplier edit"));
}

bool SupplierForm::isValid() const
{
    return CustomerForm::isValid(text(F::name), text(F::fname), text(F::email), text(F::number));
}

QCoro::Task<SupplierForm::SaveResult> SupplierForm::save(CommunityBloc& bloc, VImageBloc& images)
{
    const OwnerGuard alive(m_life);
    // Remembered now, since isNew turns false as soon as the supplier is stored, and the
    // permission is asked afresh instead of using the answer from when the form opened.
    const bool created = isNew();
    if (!mayWrite(created))
        co_return SaveResult::refused;
    // Nothing of the form is touched after the first wait: the editor may be gone by then.
    const std::shared_ptr<Community> supplier = m_supplier;
    const std::shared_ptr<std::optional<QByteArray>> pending = m_pendingPicture;
    // Taking the picture out of the holder leaves it empty, so a second save started during the
    // waits does not upload the same picture again.
    std::optional<QByteArray> picture = std::exchange(*pending, std::nullopt);
    try {
        if (created) {
            const auto company = firstSignedIn<Company>(*bloc.companyBox());
            if (!company)
                throw NoCurrentRecord("No company is signed in.");
            // The supplier is in no box yet, so this fills the record without storing it. It has
            // to come before createCommunity, which would otherwise store the record without the
            // form's texts.
            writeRecord();
            supplier->guid = newGuid();
            supplier->cguid = guidOr0000(company->guid);
            supplier->type = QStringLiteral("1");
            supplier->updatedAt = QDateTime::currentDateTime();
            co_await bloc.createCommunity(supplier);
            if (!alive)
                co_return {};
            // Checked before anything is sent, so the backend is not told of a supplier this till
            // does not hold.
            if (!supplier->isInBox())
                throw std::runtime_error("The supplier could not be stored.");
            qDebug().noquote() << QStringLiteral("Supplier created locally: %1").arg(*supplier->guid);
            co_await bloc.createSupplierConveyan(supplier);
            if (!alive)
                co_return {};
            qDebug().noquote() << QStringLiteral("Supplier create request done: %1").arg(*supplier->guid);
        } else {
            // Owed until the backend takes this Update: one that does not get through says so.
            supplier->isSynced = false;
            co_await bloc.updateSupplier(supplier);
            if (!alive)
                co_return {};
            qDebug().noquote()
                << QStringLiteral("Supplier updated locally: %1").arg(supplier->guid.value_or(QString()));
            co_await bloc.updateSupplierConveyan(supplier);
            if (!alive)
                co_return {};
            qDebug().noquote()
                << QStringLiteral("Supplier update request done: %1").arg(supplier->guid.value_or(QString()));
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error saving supplier: %1").arg(errorText(std::current_exception()));
        co_return SaveResult::failed;
    }
    // A picture goes only to an owner the backend knows; until then the form keeps it.
    if (!supplier->isUploaded || !supplier->isSynced) {
        // Goes back into the shared holder, so hasPendingPicture is true again and a later save
        // can send it.
        if (picture)
            *pending = std::move(picture);
        co_return SaveResult::notSent;
    }
    if (picture) {
        try {
            co_await uploadPicture(supplier, std::move(*picture), bloc, images);
            if (!alive)
                co_return {};
        } catch (...) {
            // By now the supplier itself is stored and sent, so a picture that fails is logged and
            // the save still counts as saved.
            qDebug().noquote()
                << QStringLiteral("Error picking or uploading image: %1").arg(errorText(std::current_exception()));
        }
    }
    co_return SaveResult::saved;
}

QCoro::Task<void> SupplierForm::uploadPicture(QByteArray bytes, CommunityBloc& bloc, VImageBloc& images)
{
    return uploadPicture(m_supplier, std::move(bytes), bloc, images);
}

QCoro::Task<void> SupplierForm::uploadPicture(
    std::shared_ptr<Community> supplier, QByteArray bytes, CommunityBloc& bloc, VImageBloc& images)
{
    // This static overload has no form and so no m_life to watch; it can carry on after the editor
    // has closed.
    const OwnerGuard alive = OwnerGuard::ofServices();
    if (!supplier->isInBox())
        throw std::logic_error("A picture is uploaded only for a saved supplier.");
    const QString address = co_await images.uploadOwnerPicture(
        supplier->guid.value_or(QString()), supplier->cguid.value_or(QString()), kImageType, std::move(bytes));
    if (!alive)
        co_return;
    supplier->imagePath = address;
    // The new address is a change of its own, made after the supplier was sent, so the record
    // counts as unsynced again.
    supplier->isSynced = false;
    co_await bloc.updateSupplier(supplier);
}

QCoro::Task<bool> SupplierForm::remove(CommunityBloc& bloc)
{
    const OwnerGuard alive(m_life);
    if (isNew() || !mayWrite(false))
        co_return false;
    const std::shared_ptr<Community> supplier = m_supplier;
    // The upload pass sends no DELETE of its own while this one is out; it sends the one owed after.
    struct Sending
    {
        const Record* record;
        explicit Sending(const Record* r)
            : record(r)
        {
            UploadPass::setInFlight(record, true);
        }
        // Clearing the mark in the destructor covers each way out of remove, early returns and
        // exceptions included. Copying is deleted below because a copy's destructor would clear
        // the mark too early.
        ~Sending() { UploadPass::setInFlight(record, false); }
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;
    };
    // Declared after supplier and so destroyed before it, which keeps the raw record pointer valid
    // until the mark is cleared.
    const Sending sending(supplier.get());
    // Stored before it is sent: the supplier is gone from this till whatever the backend says.
    supplier->deletedAt = QDateTime::currentDateTime();
    supplier->live = QStringLiteral("0");
    // Unsent until the backend has taken it: a download then leaves it, and the upload pass sends
    // it inactive, so that it comes back in no picker when the delete itself was not taken.
    supplier->isUploaded = false;
    supplier->isSynced = false;
    // Outside the try block: a failure to store raises to the caller, and no DELETE goes out.
    co_await bloc.updateSupplier(supplier);
    if (!alive)
        co_return false;
    try {
        const bool taken = co_await bloc.deleteCommunityConveyan(supplier);
        // The flags are set and stored again just when the backend took the delete; a refusal or
        // an exception leaves the supplier marked unsent.
        if (taken) {
            supplier->isUploaded = true;
            supplier->isSynced = true;
            co_await bloc.updateSupplier(supplier);
        }
        co_return taken;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error deleting in cloud: %1").arg(errorText(std::current_exception()));
    }
    co_return false;
}
