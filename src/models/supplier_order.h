#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of SupplierOrder.
struct SupplierOrderFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> sguid {};
    // A Community's guid; empty on transfers.
    Maybe<QString> supplierGuid {};
    // 1 order, 2 received, 3 return, 4 transfer out, 5 incoming transfer (backend only).
    Maybe<qint64> type {};
    // The sum of the lines' cost.
    Maybe<double> excl {};
    // Only the backend fills it; the till shows excl + vat instead.
    Maybe<double> incl {};
    // The backend's tax type number, kept as the text it printed.
    Maybe<QString> taxTypeGuid {};
    Maybe<double> vat {};
    // 0 draft, 1 completed.
    Maybe<qint64> status {};
    // The user's reference, such as the supplier's invoice number.
    Maybe<QString> docNumber {};
    Maybe<QString> note {};
    Maybe<QString> parentGuid {};
    // The document number the till made; the document's title.
    Maybe<QString> name {};
    Maybe<QString> address1 {};
    Maybe<QString> address2 {};
    Maybe<QString> address3 {};
    Maybe<QString> latitude {};
    Maybe<QString> longitude {};
    Maybe<QString> state {};
    Maybe<QString> zip {};
    Maybe<QString> countryCode {};
    Maybe<QString> city {};
    QDateTime deliveryDate {};
    // The document's date from its editor; empty while the document is new.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    Maybe<QString> sendingLocationGuid {};
    Maybe<QString> receivingLocationGuid {};
};

// One stock document of a site: order, stock received, return or transfer, told apart by `type`.
// Its sync flags never change after construction.
class SupplierOrder : public StoreObject, public SupplierOrderFields, public RecordJson<SupplierOrder>
{
public:
    explicit SupplierOrder(SupplierOrderFields fields = {})
        : SupplierOrderFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<SupplierOrder>& fields();
};

TUVANE_RECORD_ADAPTER(SupplierOrder, 22)
