#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of ReceiptLine; guid, top and active are assigned afterwards.
struct ReceiptLineFields
{
    Maybe<QString> cguid {};
    Maybe<QString> sguid {};
    // Position among the lines of its kind; nothing orders by it.
    Maybe<qint64> index {};
    Maybe<QString> content {};
    // Empty until the backend has the line.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // A removed line stays in the box and is printed nowhere.
    QDateTime deletedAt {};
};

// One line of text printed above (header) or below (footer) the sale on a site's receipts.
// No id and no sync flags: whether the backend has the line is told by createdAt.
class ReceiptLine : public StoreObject, public ReceiptLineFields, public RecordJson<ReceiptLine>
{
public:
    explicit ReceiptLine(ReceiptLineFields fields = {})
        : ReceiptLineFields(std::move(fields))
    { }

    Maybe<QString> guid;
    // 1 header line, 0 footer line; any other value prints nowhere.
    Maybe<qint64> top;
    Maybe<qint64> active;

    static const FieldTable<ReceiptLine>& fields();
};

TUVANE_RECORD_ADAPTER(ReceiptLine, 41)
