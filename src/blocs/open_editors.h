#pragma once

class Record;

// The records an editor has open. The upload pass leaves them alone until the editor saves them
// (its save writes them through itself) or cancels: a half-typed record is never sent, and
// Cancel can still take a new one back.
namespace OpenEditors {
void hold(const Record* record);
void release(const Record* record);
bool holds(const Record* record);
} // namespace OpenEditors
