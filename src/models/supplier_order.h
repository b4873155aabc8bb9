#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of SupplierOrder.
struct SupplierOrderFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> sguid {};
    // A Community's guid; empty on transfers.
    std::optional<QString> supplierGuid {};
    // 1 order, 2 received, 3 return, 4 transfer out, 5 incoming transfer (backend only).
    std::optional<qint64> type {};
    // The sum of the lines' cost.
    std::optional<double> excl {};
    // Only the backend fills it; the till shows excl + vat instead.
    std::optional<double> incl {};
    // The backend's tax type number, kept as the text it printed.
    std::optional<QString> taxTypeGuid {};
    std::optional<double> vat {};
    // 0 draft, 1 completed.
    std::optional<qint64> status {};
    // The user's reference, such as the supplier's invoice number.
    std::optional<QString> docNumber {};
    std::optional<QString> note {};
    std::optional<QString> parentGuid {};
    // The document number the till made; the document's title.
    std::optional<QString> name {};
    std::optional<QString> address1 {};
    std::optional<QString> address2 {};
    std::optional<QString> address3 {};
    std::optional<QString> latitude {};
    std::optional<QString> longitude {};
    std::optional<QString> state {};
    std::optional<QString> zip {};
    std::optional<QString> countryCode {};
    std::optional<QString> city {};
    QDateTime deliveryDate {};
    // The document's date from its editor; empty while the document is new.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    std::optional<QString> sendingLocationGuid {};
    std::optional<QString> receivingLocationGuid {};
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
