#pragma once

// Records whose request has been sent and not answered yet, process-wide: a service marks a record
// while its write is out, and the upload pass leaves a marked record alone until the answer.

class Record;

namespace in_flight {

bool isOut(const Record* record);
int count();
void mark(const Record* record, bool out);

} // namespace in_flight
