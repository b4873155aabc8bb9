#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"

#include <QDateTime>
#include <functional>
#include <optional>

enum class WriteVerb { post, patch, delete_ };

// Most writes succeed on any status up to 299; many services count a DELETE as done only on 200.
enum class WriteSuccess { upTo299, exactly200 };

struct WriteResult
{
    std::optional<int> statusCode; // none when the request got no answer
    QByteArray body;
    QString transportError;
    bool succeeded = false;
    // The backend may have stored it: no answer after the request went out, or an answer that is
    // not the backend's own (408, 502, 503, 504, or a 5xx whose body is not its JSON, as a reverse
    // proxy in front of it sends).
    bool outcomeUnknown = false;
};

struct WriteOptions
{
    WriteSuccess success = WriteSuccess::upTo299;
    // Logged instead of "Error: <body>" when the owning service has its own line.
    QString failureLine;
    // When set, the line for a failed status is chosen by the status (it wins over failureLine).
    std::function<QString(int status)> failureLineFor;
};

// One write-through of a record: the verb to the base address plus the path, with the form and
// the one form content type. Logs "API call status: <code>, Response: <body>" and, on failure,
// "Error: <body>". Never throws: a transport error is logged once and returned in the result.
//
// Exactly once: a POST of a form with a "guid" whose outcome is unknown (see WriteResult) is
// marked in the write journal. The next write of that guid to that path, whatever its verb, is
// sent as a PATCH and becomes a POST only when the backend answers 404 (it does not know the
// guid), so a record is never inserted twice. A path the backend takes by insert only (cash-ups,
// stock takes, processing) has no PATCH: there the list read of the path tells whether the
// backend holds the guid, and the POST goes only when it does not (a failed read sends nothing).
// An insert whose mark cannot be written to the disk is not sent. The mark goes once an answer
// settles it. Until its hold is over (holdAfterMarkMs) such a write is not sent at all (a failed
// result without a status): the backend may still be handling the request the client gave up on.
QCoro::Task<WriteResult> writeThrough(
    PerformanceHttpClient& client, WriteVerb verb, QString path, FormFields form, WriteOptions options = {});

// Writes an upload pass held back within the wait after an unanswered one go only with a later
// pass: the moment the last of them may go, and a callback for each hold (the shell runs a pass
// once the wait is over, so that an owed record does not sit until the next sale).
std::optional<QDateTime> heldWritesDue();
void onWriteHeld(std::function<void(QDateTime due)> callback);

// How long a write in doubt is held back from its mark. The client marks it when it gives up, and a
// backend may still finish a request it took before then: an update sent too early finds nothing
// and the insert behind it would be a second one. How long a backend may take is its own; the hold
// gives it two request timeouts from the give-up (a minute in production), so that one queued
// behind others for a whole timeout still has another to finish in. A mark an earlier process left
// is from the sending, before the give-up it never saw: one timeout more.
qint64 holdAfterMarkMs(const QDateTime& markedAt);
// The hold from a give-up alone (two request timeouts): the services that settle a post in doubt by
// a read (stock levels, balances) wait as long before they read.
qint64 inDoubtHoldMs();
// When the next write of the guid to the path may go; none when it may go now.
std::optional<QDateTime> writeHeldUntil(const QString& path, const QString& guid);
// When every write in doubt may go again (the last of their holds to end); none when all may now.
std::optional<QDateTime> writesInDoubtHeldUntil();

// How many writes of this guid in a row the backend has refused outright: an answer of its own in
// the 4xx range that no retry changes (not 401, 404 to a probing update, 408 or 429). Any accepted
// write of the guid clears the count. Kept for the life of the process.
int writeRefusalsOf(const QString& guid);
// Whether a write of this process is out with the guid's insert at the path (its mark speaks for it).
bool insertIsOut(const QString& path, const QString& guid);
// After this many refusals the record is left to the pending uploads: a download no longer holds
// its change stamp back for it.
inline constexpr int kRefusalsBeforeLeftPending = 3;
