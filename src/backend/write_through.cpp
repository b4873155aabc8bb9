#include "backend/write_through.h"

#include "backend/backend_log.h"
#include "backend/http_utility.h"
#include "backend/level_moves.h"
#include "backend/owner_guard.h"
#include "backend/read_endpoints.h"
#include "backend/write_journal.h"
#include "platform/halt_point.h"
#include "store/store.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <array>
#include <boost/json/parse.hpp>

namespace {

// A reverse proxy in front of the backend answers with a page of its own when the backend is slow
// or away, whether or not the backend went on to apply the write: such an answer settles nothing.
// The backend's own failures come as a JSON object.
bool mayHaveBeenApplied(int status, const QByteArray& body)
{
    if (status == 408 || status == 502 || status == 503 || status == 504)
        return true;
    if (status < 500 || status > 599)
        return false;
    boost::system::error_code error;
    const boost::json::value parsed
        = boost::json::parse(boost::json::string_view(body.constData(), std::size_t(body.size())), error);
    return error || !parsed.is_object();
}

bool isSuccess(int status, WriteSuccess rule)
{
    return rule == WriteSuccess::exactly200 ? status == 200 : status <= 299;
}

struct Attempt
{
    WriteVerb verb;
    // The PATCH of a write in doubt: its 404 is expected and leads to the POST, so it logs no error.
    bool probing = false;
};

QCoro::Task<WriteResult> sendOnce(PerformanceHttpClient& client, Attempt attempt, const QString& path,
    const FormFields& form, const WriteOptions& options)
{
    const QUrl url = backendUrl(path);
    const HttpHeaders headers {{"Content-Type", "application/x-www-form-urlencoded"}};
    const bool secret = carriesSecrets(form) || isPrivateReplyPath(path);
    WriteResult result;
    try {
        HttpResponse response;
        switch (attempt.verb) {
        case WriteVerb::post:
            response = co_await client.post(url, headers, form);
            break;
        case WriteVerb::patch:
            response = co_await client.patch(url, headers, form);
            break;
        case WriteVerb::delete_:
            response = co_await client.delete_(url, headers, form);
            break;
        }
        halt_point::pass("backend write answered");
        result.statusCode = response.statusCode;
        result.body = response.body;
        result.succeeded = isSuccess(response.statusCode, options.success);
        result.outcomeUnknown = !result.succeeded && mayHaveBeenApplied(response.statusCode, response.body);
    } catch (const TransportError& e) {
        result.transportError = e.message();
        result.outcomeUnknown = e.delivery() == TransportError::Delivery::unknown;
        qCDebug(lcBackend).noquote() << QStringLiteral("API call failed: %1: %2").arg(path, result.transportError);
        co_return result;
    }

    const QString body = isPersonalReplyPath(path) ? QStringLiteral("%1 bytes").arg(result.body.size())
                                                   : QString::fromUtf8(result.body);
    if (secret)
        qCDebug(lcBackend).noquote()
            << QStringLiteral("API call status: %1, Path: %2").arg(*result.statusCode).arg(path);
    else
        qCDebug(lcBackend).noquote()
            << QStringLiteral("API call status: %1, Response: %2").arg(*result.statusCode).arg(body);
    if (!result.succeeded && !(attempt.probing && result.statusCode == 404)) {
        if (options.failureLineFor)
            qCDebug(lcBackend).noquote() << options.failureLineFor(*result.statusCode);
        else if (!options.failureLine.isEmpty())
            qCDebug(lcBackend).noquote() << options.failureLine;
        else if (secret)
            qCDebug(lcBackend).noquote() << QStringLiteral("Error: %1 answered %2").arg(path).arg(*result.statusCode);
        else
            qCDebug(lcBackend).noquote() << QStringLiteral("Error: %1").arg(body);
    }
    co_return result;
}

// What an answer tells about whether the backend holds the record, for the journal.
enum class Holding { unknown, settled };

Holding holdingAfter(WriteVerb verb, const WriteResult& result)
{
    if (!result.statusCode || result.outcomeUnknown)
        return Holding::unknown;
    const int status = *result.statusCode;
    switch (verb) {
    case WriteVerb::post:
        // Any answer of the backend's own to an insert says whether it was stored.
        return Holding::settled;
    case WriteVerb::patch:
        // A 2xx update proves the backend holds it; a refusal says nothing about an earlier insert.
        return status <= 299 ? Holding::settled : Holding::unknown;
    case WriteVerb::delete_:
        return status <= 299 || status == 404 ? Holding::settled : Holding::unknown;
    }
    return Holding::unknown;
}

// Inserts of this process that are out, by path and guid, marked in the journal before they
// left. While one is out, its mark only speaks for a process that dies before the answer is
// stored: this process sends the guid's other writes as it would without it.
QSet<QString>& sending()
{
    static QSet<QString> keys;
    return keys;
}

QString flightKey(const QString& path, const QString& guid)
{
    return path + QLatin1Char(' ') + guid;
}

// An insert is in doubt from the moment it may leave the till until its caller has stored the
// answer: the mark goes on the disk first, so that a till that stops anywhere in between sends the
// guid as an update first on its next attempt, never as a second insert.
// The marks of one turn's inserts reach the file in one write, off the event loop.
// False when the mark could not be written: the insert must not go out then, since a till that
// stopped after it would send the guid as a new insert again.
QCoro::Task<bool> beginInsert(const QString& path, const QString& guid)
{
    sending().insert(flightKey(path, guid));
    co_return co_await writeJournal().markOnDisk(path, guid);
}

// The caller stores what the answer means (the record marked uploaded) right after the write
// returns, in this turn of the event loop; a mark the answer settled leaves the file once the
// store's sync of that has reached the disk.
void endInsert(WriteJournal& journal, const QString& path, const QString& guid, bool clearMark)
{
    sending().remove(flightKey(path, guid));
    if (clearMark)
        journal.clearLater(path, guid);
}

// Returns true when the answer settled whether the backend holds the record.
bool note(WriteJournal& journal, const QString& path, const QString& guid, WriteVerb verb, const WriteResult& result)
{
    if (guid.isEmpty())
        return false;
    const bool own = sending().contains(flightKey(path, guid));
    if (verb == WriteVerb::post && result.outcomeUnknown) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Unconfirmed write to %1: %2").arg(path, guid);
        // The wait before the next attempt counts from now, not from the sending.
        if (own)
            journal.markAgain(path, guid);
        else
            journal.mark(path, guid);
        return false;
    }
    if (holdingAfter(verb, result) != Holding::settled)
        return false;
    if (!own)
        journal.clearLater(path, guid);
    return true;
}

// Paths the backend takes by insert only, with no update: an insert of them in doubt is settled
// by reading back what the backend holds, through the list read of the path.
struct ReadBack
{
    const char* path;
    ReadId read;
    // The form keys whose values fill the read's query keys, in order.
    std::array<const char*, 2> formKeys;
    // The backend holds the insert when a record of the read has the form's guid under guidKey,
    // or, for processing, when one carries a value under appliedKey.
    const char* guidKey;
    const char* appliedKey;
};

constexpr ReadBack kReadBacks[] = {
    {"/cashups", ReadId::cashups, {"sguid", nullptr}, "guid", nullptr},
    {"/stocktake", ReadId::stocktakes, {"sguid", nullptr}, "guid", nullptr},
    // A processed document's lines carry the movement the backend made of each.
    {"/process-order", ReadId::orderLines, {"guid", nullptr}, nullptr, "movementguid"},
};

const ReadBack* readBackOf(const QString& path)
{
    for (const ReadBack& row : kReadBacks) {
        if (path == QLatin1String(row.path))
            return &row;
    }
    return nullptr;
}

bool hasText(const boost::json::object& record, const char* key, const QString* equalTo)
{
    const boost::json::value* value = record.if_contains(key);
    if (!value || !value->is_string())
        return false;
    const QString text = QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()));
    if (equalTo)
        return text == *equalTo;
    return !text.isEmpty() && text != QLatin1String("null");
}

// Whether the backend holds the insert; none when the read got no answer of its own.
QCoro::Task<std::optional<bool>> holdsInsert(const ReadBack& row, FormFields form, QString guid)
{
    QStringList values;
    for (const char* key : row.formKeys) {
        if (key)
            values << form.value(QString::fromLatin1(key));
    }
    try {
        HttpUtility reader;
        const ReadEndpoint& endpoint = readEndpoint(row.read);
        const QByteArray body = co_await reader.fetchReadBody(endpoint, values);
        for (const boost::json::value& entry : HttpUtility::objectList(body, endpoint.listKey)) {
            const boost::json::object& record = entry.get_object();
            if (row.guidKey ? hasText(record, row.guidKey, &guid) : hasText(record, row.appliedKey, nullptr))
                co_return true;
        }
        co_return false;
    } catch (const std::exception& e) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Cannot read back %1 at %2: %3")
                                            .arg(guid, QLatin1String(row.path), QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QString unmarkedText(const QString& path, const QString& guid)
{
    return QStringLiteral("%1 to %2 not sent: its mark could not be written to the disk").arg(guid, path);
}

QHash<QString, int>& refusals()
{
    static QHash<QString, int> counts;
    return counts;
}

bool isRefusalForGood(int status)
{
    return status >= 400 && status <= 499 && status != 401 && status != 404 && status != 408 && status != 429;
}

WriteResult counted(const QString& guid, WriteResult result)
{
    if (guid.isEmpty())
        return result;
    if (result.succeeded)
        refusals().remove(guid);
    else if (result.statusCode && !result.outcomeUnknown && isRefusalForGood(*result.statusCode))
        ++refusals()[guid];
    return result;
}

// The store and the services a write began with. A till that closes while the write is out (a
// restart, a sign-out) leaves the answer to records no service will mark any more, of a store that
// is going; the next start opens the same folder and must still find the write in doubt, so that it
// sends the guid as an update first and never as a second insert. Once either has gone, the answer
// touches no journal.
class StoreOfTheWrite
{
public:
    StoreOfTheWrite()
        : m_store(writeJournal().store())
        , m_hadStore(m_store)
        , m_services(OwnerGuard::ofServices())
    { }
    bool stillOpen() const
    {
        if (!m_services)
            return false;
        Store* now = writeJournal().store();
        return m_hadStore ? m_store && now == m_store.data() : now == nullptr;
    }

private:
    QPointer<Store> m_store;
    bool m_hadStore = false;
    OwnerGuard m_services;
};

// The writes held back are those of one store: once it has closed (the till stopped, the services
// made again), its wait is over for this process, and a pass for it would run for the next store.
struct HeldWrites
{
    std::optional<QDateTime> due;
    std::optional<StoreOfTheWrite> of;
    std::function<void(QDateTime)> callback;
};

HeldWrites& heldWrites()
{
    static HeldWrites held;
    if (held.of && !held.of->stillOpen()) {
        held.due.reset();
        held.of.reset();
    }
    return held;
}

void noteHeld(const QDateTime& due)
{
    HeldWrites& held = heldWrites();
    if (!held.due || *held.due < due)
        held.due = due;
    if (!held.of)
        held.of.emplace();
    if (held.callback)
        held.callback(due);
}

} // namespace

std::optional<QDateTime> heldWritesDue()
{
    return heldWrites().due;
}

void onWriteHeld(std::function<void(QDateTime due)> callback)
{
    heldWrites().callback = std::move(callback);
}

qint64 inDoubtHoldMs()
{
    return 2 * qint64(requestTimeouts().other.count());
}

qint64 holdAfterMarkMs(const QDateTime& markedAt)
{
    const qint64 sinceSending = markedAt < writeJournal().madeAt() ? qint64(requestTimeouts().other.count()) : 0;
    return sinceSending + inDoubtHoldMs();
}

namespace {

// When the hold of a write marked then ends; none when it is over. A mark from a later time than
// now (the clock set back) holds nothing.
std::optional<QDateTime> holdEnd(const QDateTime& markedAt)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime until = markedAt.addMSecs(holdAfterMarkMs(markedAt));
    return markedAt <= now && until > now ? std::optional(until) : std::nullopt;
}

} // namespace

std::optional<QDateTime> writeHeldUntil(const QString& path, const QString& guid)
{
    const std::optional<QDateTime> markedAt = writeJournal().markedAt(path, guid);
    return markedAt ? holdEnd(*markedAt) : std::nullopt;
}

std::optional<QDateTime> writesInDoubtHeldUntil()
{
    std::optional<QDateTime> latest;
    for (const QDateTime& markedAt : writeJournal().markTimes()) {
        const std::optional<QDateTime> until = holdEnd(markedAt);
        if (until && (!latest || *latest < *until))
            latest = until;
    }
    return latest;
}

int writeRefusalsOf(const QString& guid)
{
    return refusals().value(guid);
}

bool insertIsOut(const QString& path, const QString& guid)
{
    return sending().contains(flightKey(path, guid));
}

namespace {

QCoro::Task<WriteResult> writeThroughNow(
    PerformanceHttpClient& callerClient, WriteVerb verb, QString path, FormFields form, WriteOptions options)
{
    // An insert waits for its mark to reach the disk before it is sent, and its caller need not wait
    // for it: a screen that owns its client may be gone by then. The process's plain client keeps no
    // state of its own, so the write sends on one of its own; another kind is the caller's to keep.
    std::unique_ptr<PerformanceHttpClient> own;
    if (dynamic_cast<MobilePerformanceHttpClient*>(&callerClient))
        own = createPerformanceHttpClient();
    PerformanceHttpClient& client = own ? *own : callerClient;
    const QString guid = form.value(QStringLiteral("guid"));
    // Two parts of the till may send one new record at once (the payment's own writes and the upload
    // pass): the second insert would make a second record at the backend, so it is not sent. The
    // first one's answer marks the record uploaded, or leaves it for the next pass.
    if (verb == WriteVerb::post && !guid.isEmpty() && sending().contains(flightKey(path, guid))) {
        WriteResult held;
        held.transportError = QStringLiteral("%1 is being inserted at %2 already").arg(guid, path);
        qCDebug(lcBackend).noquote() << held.transportError;
        co_return held;
    }
    const std::optional<QDateTime> markedAt = verb == WriteVerb::delete_ || guid.isEmpty() ? std::nullopt
        : verb == WriteVerb::post ? writeJournal().insertMarkedAt(path, guid)
                                  : writeJournal().markedAt(path, guid);
    if (!markedAt || sending().contains(flightKey(path, guid))) {
        const bool insert = verb == WriteVerb::post && !guid.isEmpty();
        // Taken before the mark is awaited: a till that starts again on the folder meanwhile finds
        // the record unsent and the guid in doubt, and this write must not go out for it.
        const StoreOfTheWrite begun;
        if (insert && !co_await beginInsert(path, guid)) {
            endInsert(writeJournal(), path, guid, false);
            WriteResult unsent;
            unsent.transportError = unmarkedText(path, guid);
            qCDebug(lcBackend).noquote() << unsent.transportError;
            co_return unsent;
        }
        if (insert && !begun.stillOpen()) {
            endInsert(writeJournal(), path, guid, false);
            WriteResult unsent;
            unsent.transportError = QStringLiteral("%1 to %2 not sent: the till closed its store").arg(guid, path);
            qCDebug(lcBackend).noquote() << unsent.transportError;
            co_return unsent;
        }
        WriteResult result = co_await sendOnce(client, {verb}, path, form, options);
        const bool open = begun.stillOpen();
        if (open)
            note(writeJournal(), path, guid, verb, result);
        // Any answer to an insert settles it; one that never left settles nothing at the backend,
        // but its own mark goes too.
        if (insert)
            endInsert(writeJournal(), path, guid, open && !result.outcomeUnknown);
        halt_point::pass("backend write settled");
        co_return counted(guid, std::move(result));
    }

    // A backend may still be at the request the client gave up on: an update sent before it is done
    // finds nothing, and the insert that follows would be a second one.
    if (const std::optional<QDateTime> until = holdEnd(*markedAt)) {
        WriteResult held;
        held.transportError
            = QStringLiteral("An earlier write of %1 to %2 is unanswered (%3 ms ago); tried again later")
                  .arg(guid, path)
                  .arg(markedAt->msecsTo(QDateTime::currentDateTimeUtc()));
        qCDebug(lcBackend).noquote() << held.transportError;
        // The card advices' reports have a timed task of their own.
        if (path != QLatin1String("/advises"))
            noteHeld(*until);
        co_return held;
    }
    // The mark stays on the disk until the caller has stored a settling answer.
    sending().insert(flightKey(path, guid));
    const StoreOfTheWrite begun;
    if (const ReadBack* readBack = readBackOf(path)) {
        // No update on this path: what the backend holds tells whether the insert is still due.
        qCDebug(lcBackend).noquote() << QStringLiteral("Reading back %1 at %2 before sending it").arg(guid, path);
        const std::optional<bool> held = co_await holdsInsert(*readBack, form, guid);
        WriteResult result;
        bool settled = false;
        if (!held) {
            result.transportError
                = QStringLiteral("Whether the backend holds %1 at %2 is not known yet").arg(guid, path);
        } else if (*held) {
            qCDebug(lcBackend).noquote() << QStringLiteral("The backend holds %1 at %2 already").arg(guid, path);
            result.statusCode = 200;
            result.succeeded = true;
            settled = true;
        } else if (!begun.stillOpen()) {
            result.transportError = QStringLiteral("%1 to %2 not sent: the till closed its store").arg(guid, path);
        } else if (!co_await writeJournal().markOnDisk(path, guid)) {
            result.transportError = unmarkedText(path, guid);
            qCDebug(lcBackend).noquote() << result.transportError;
        } else {
            result = co_await sendOnce(client, {WriteVerb::post}, path, form, options);
            settled = begun.stillOpen() && note(writeJournal(), path, guid, WriteVerb::post, result);
        }
        endInsert(writeJournal(), path, guid, settled && begun.stillOpen());
        halt_point::pass("backend write settled");
        co_return counted(guid, std::move(result));
    }
    qCDebug(lcBackend).noquote() << QStringLiteral("Sending %1 to %2 as an update first").arg(guid, path);
    WriteResult result = co_await sendOnce(client, {WriteVerb::patch, true}, path, form, options);
    bool settled = begun.stillOpen() && note(writeJournal(), path, guid, WriteVerb::patch, result);
    if (result.statusCode == 404 && !begun.stillOpen()) {
        result = {};
        result.transportError = QStringLiteral("%1 to %2 not sent: the till closed its store").arg(guid, path);
    } else if (result.statusCode == 404) {
        if (co_await writeJournal().markOnDisk(path, guid)) {
            result = co_await sendOnce(client, {WriteVerb::post}, path, form, options);
            settled = begun.stillOpen() && note(writeJournal(), path, guid, WriteVerb::post, result);
        } else {
            result = {};
            result.transportError = unmarkedText(path, guid);
            qCDebug(lcBackend).noquote() << result.transportError;
        }
    }
    endInsert(writeJournal(), path, guid, settled && begun.stillOpen());
    halt_point::pass("backend write settled");
    co_return counted(guid, std::move(result));
}

} // namespace

QCoro::Task<WriteResult> writeThrough(
    PerformanceHttpClient& client, WriteVerb verb, QString path, FormFields form, WriteOptions options)
{
    if (verb == WriteVerb::delete_ || !level_moves::moves(path)) {
        WriteResult result
            = co_await writeThroughNow(client, verb, std::move(path), std::move(form), std::move(options));
        co_return result;
    }
    // A write that moves stock levels at the backend is not sent while a post of owed stock is
    // between its read of a level and its answer, and holds such posts back while it is out.
    if (level_moves::owedPostsOut() > 0)
        co_await level_moves::awaitOwedPosts();
    const level_moves::Move out;
    WriteResult result = co_await writeThroughNow(client, verb, std::move(path), std::move(form), std::move(options));
    co_return result;
}
