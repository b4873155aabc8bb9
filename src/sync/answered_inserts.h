#pragma once

#include <qcoro/qcorotask.h>

// Settles the marks an earlier run of the till left in the journal of inserts whose answers it had
// stored: it was stopped after saving the record as uploaded and before the journal's file lost the
// mark. Such a record is never written again, so nothing else would ever clear it. A mark whose
// record is not found, or not held as uploaded, is a real doubt and stays. Looks at each path once
// per journal; run at the end of the upload pass.
QCoro::Task<void> settleAnsweredInserts();
