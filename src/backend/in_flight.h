#pragma once

// Records whose request has been sent and not answered yet, process-wide: a service marks a record
// while its write is out, and the upload pass leaves a marked record alone until the answer.

class Record;

namespace in_flight {

bool isOut(const Record* record);
int count();
void mark(const Record* record, bool out);

// A record's own write (an editor's save or delete) marks it for as long as it is out: the upload
// pass leaves the record alone meanwhile instead of sending it a second time. Marks are counted, so
// a pass's write and an editor's may overlap.
class Mark
{
public:
    explicit Mark(const Record* record)
        : m_record(record)
    {
        mark(m_record, true);
    }
    ~Mark() { mark(m_record, false); }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

private:
    const Record* m_record;
};

} // namespace in_flight
