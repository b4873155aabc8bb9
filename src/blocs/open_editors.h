#pragma once

#include <QString>

class Record;

// The records an editor has open. The upload pass leaves them alone until the editor saves them
// (its save writes them through itself) or cancels: a half-typed record is never sent, and
// Cancel can still take a new one back.
namespace OpenEditors {
void hold(const Record* record);
void release(const Record* record);
bool holds(const Record* record);

// A product open in its editor holds what belongs to it with it: its barcodes, composite rows,
// variant joins and variant products, found by the product's guid.
void holdProduct(const Record* product, const QString& guid);
void releaseProduct(const Record* product, const QString& guid);
bool holdsProductGuid(const QString& guid);
} // namespace OpenEditors
