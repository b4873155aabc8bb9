#pragma once

#include "blocs/owner_guard.h"

#include "models/community.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CommunityBloc;
class VImageBloc;

// The thirteen text fields of the supplier editor, in the order they are shown.
enum class SupplierField {
    name,
    taxReference,
    fname,
    sname,
    email,
    number,
    address1,
    address2,
    address3,
    city,
    states,
    zip,
    countryCode,
};
inline constexpr int kSupplierFieldCount = 13;

struct SupplierFieldRow
{
    SupplierField field;
    const char* label;
    const char* hint;
    Maybe<QString> CommunityFields::*member;
};
const std::array<SupplierFieldRow, kSupplierFieldCount>& supplierFieldRows();

// The state of one supplier editor over the supplier it was opened on, or over a new blank one
// that is in no box until its first save. It draws nothing.
//
// Every change goes into the record; a stored supplier is written back at once, under its own key.
// Writing needs "Allow Add Suppliers" for a new supplier and "Allow Edit or Delete Suppliers" for a
// stored one, asked when the form opens and again at each save and delete.
class SupplierForm
{
public:
    // No supplier: a new one.
    explicit SupplierForm(std::shared_ptr<Community> supplier);

    const std::shared_ptr<Community>& supplier() const { return m_supplier; }
    bool isNew() const;
    // Whether the signed-in user may save (or delete) this supplier.
    bool mayWrite() const { return m_mayWrite; }
    static bool mayWrite(bool isNew);

    QString text(SupplierField field) const { return m_texts[std::size_t(field)]; }
    void setText(SupplierField field, const QString& text);
    bool isActive() const { return m_active == QStringLiteral("1"); }
    void setActive(bool active);
    // "Name *", "First Name *", and the e-mail address or the phone number.
    bool isValid() const;

    // A picture picked for a supplier the backend does not know yet waits here until the first
    // save has given the supplier its guid and sent it.
    void keepPicture(QByteArray bytes) { *m_pendingPicture = std::move(bytes); }
    bool hasPendingPicture() const { return m_pendingPicture->has_value(); }

    // notSent: stored on this till, the backend did not take it (offline); a picture waits for it.
    enum class SaveResult { saved, notSent, failed, refused };
    // The save: a new supplier gets its guid, company and type, is added and POSTed, and then its
    // kept picture is uploaded; a stored one is written back and PATCHed. Any failure is logged
    // "Error saving supplier: ..." and reported as failed; a user without the right is refused.
    QCoro::Task<SaveResult> save(CommunityBloc& bloc, VImageBloc& images);
    // The picture stored for the supplier with the image service, and its address read back and
    // saved. Raises when the supplier has no guid yet, or the upload or the read-back fails.
    QCoro::Task<void> uploadPicture(QByteArray bytes, CommunityBloc& bloc, VImageBloc& images);
    // The soft delete of a stored supplier, then its DELETE; true when the backend answered 200.
    QCoro::Task<bool> remove(CommunityBloc& bloc);

private:
    // Ends with the form: a save still out when its screen goes returns without it.
    OwnerLife m_life;
    static QCoro::Task<void> uploadPicture(
        std::shared_ptr<Community> supplier, QByteArray bytes, CommunityBloc& bloc, VImageBloc& images);
    void writeRecord();

    std::shared_ptr<Community> m_supplier;
    std::array<QString, kSupplierFieldCount> m_texts;
    QString m_active = QStringLiteral("1");
    bool m_mayWrite = false;
    // Shared with a save that runs on after the form has gone.
    std::shared_ptr<std::optional<QByteArray>> m_pendingPicture = std::make_shared<std::optional<QByteArray>>();
};
