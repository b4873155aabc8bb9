/*
 * Answers a till's HTTP requests on the loopback address from JSON records held in memory, with an
 * optional data file behind them. Bytes of a socket are buffered until a whole request can be
 * taken; it is then recorded, perhaps bent by an injected fault, routed, and its Reply written
 * back. Writes go through recordsToChange(), recordToChange() or appendRecord(), which note what
 * changed for the journal beside the data file and for callers of changedSince(). save() appends
 * the noted changes as one line, and a whole write of the file replaces a journal grown long.
 * Loading a data file replaces the records held, so it comes before seeding.
 */
#include "dev_backend.h"
#include "advice_endpoints.h"
#include "impex_endpoints.h"
#include "report_endpoints.h"

#include "record_shapes.h"
#include "resource_table.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <utility>

namespace json = boost::json;

namespace {

// records() returns a reference, so a path without a list needs an empty one that outlives the
// call.
const std::vector<json::object> kNoRecords;

using record_shapes::hasValue;
using record_shapes::textOf;

// Makes no copy: the bytes have to live for as long as the view is used.
json::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

QByteArray bytesOf(const json::value& value)
{
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray errorBody(const QString& message)
{
    json::object body;
    body["error"] = message.toStdString();
    return bytesOf(body);
}

// The first pair with the key wins, and a missing key reads the same as an empty value.
QString formValue(const TextPairs& form, const QString& key)
{
    for (const auto& [name, value] : form) {
        if (name == key)
            return value;
    }
    return {};
}

// Tells a key sent without a value from one not sent. inScope() depends on it: a scope key that is
// present filters even when its value is empty.
bool hasQueryKey(const HttpRequest& request, const char* key)
{
    for (const auto& pair : request.query) {
        if (pair.first == QLatin1String(key))
            return true;
    }
    return false;
}

// The spellings that stand for no scope. A record holding one of them matches whatever scope is
// asked for where the row allows unset values, and the checksum code keeps no stamps under such a
// guid.
bool isUnset(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("null") || value == QLatin1String("0000");
}

} // namespace

QString DevBackend::formValueOf(const TextPairs& form, const QString& key)
{
    return formValue(form, key);
}

// With an empty body, applyFault() puts a JSON error in its place.
DevBackend::Fault DevBackend::statusFault(int status, QByteArray body)
{
    Fault f;
    f.kind = FaultKind::status;
    f.status = status;
    f.body = std::move(body);
    return f;
}

DevBackend::Fault DevBackend::delayFault(int delayMs)
{
    Fault f;
    f.kind = FaultKind::delay;
    f.delayMs = delayMs;
    return f;
}

DevBackend::Fault DevBackend::fault(FaultKind kind)
{
    Fault f;
    f.kind = kind;
    return f;
}

DevBackend::DevBackend(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &DevBackend::onNewConnection);
}

// Folds the journal into the data file when lines were appended since the last whole write or a
// change still waits. With neither, the file is not touched.
DevBackend::~DevBackend()
{
    // A clean stop leaves everything in the data file alone.
    if (!m_dataFile.isEmpty() && (m_journalBytes > 0 || !changesSinceSave().empty()))
        writeWholeFile();
}

// Port 0 lets the system choose; port() and baseUrl() give the real one once this has succeeded.
bool DevBackend::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 DevBackend::port() const
{
    return m_server->serverPort();
}

QString DevBackend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// A clock that was set replaces the system's, so that the dates stamped on records can be fixed.
// The result is in local time either way.
QDateTime DevBackend::now() const
{
    return m_clock ? m_clock().toLocalTime() : QDateTime::currentDateTime();
}

void DevBackend::setFault(const QString& path, Fault fault)
{
    m_faults[path] = std::move(fault);
}

void DevBackend::clearFaults()
{
    m_faults.clear();
}

// Seeds the generator anew and zeroes the counts, so the same seed and the same order of requests
// meet the same faults again.
void DevBackend::setRandomFaults(std::optional<RandomFaults> faults)
{
    m_randomFaults = std::move(faults);
    m_randomCounts = {};
    if (m_randomFaults)
        m_random.emplace(m_randomFaults->seed);
}

// Plays a backend that is down: the listener closes and the open connections are cut. The port is
// noted first, so that the backend comes back at the address its clients already hold. The
// isListening test keeps a second call from overwriting that port after the server has closed.
// False means that the port could not be taken again.
bool DevBackend::setRefusingConnections(bool refusing)
{
    if (refusing) {
        if (m_server->isListening())
            m_refusedPort = m_server->serverPort();
        m_server->close();
        // keys() gives a copy of the list, which the loop needs: aborting a socket emits
        // disconnected, and the handler removes that socket from m_buffers.
        for (QTcpSocket* socket : m_buffers.keys())
            socket->abort();
        return true;
    }
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_refusedPort);
}

QList<DevBackend::RecordedRequest> DevBackend::requestsTo(const QString& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& recorded : m_requests) {
        if (recorded.request.path == path)
            matching.append(recorded);
    }
    return matching;
}

// Stores a record without a request: nothing is noted in m_requests and no change stamp moves, as
// put() sets none.
void DevBackend::addRecord(const QString& path, json::object record)
{
    put(path, std::move(record));
    save();
}

// Runs the same write() that a till's request reaches, so the change stamps move and other tills
// can see the change, yet no fault applies and no request is recorded.
int DevBackend::applyWriteFromElsewhere(const QString& path, const QByteArray& method, const TextPairs& form)
{
    const int status = write(path, method, form, false).status;
    save();
    return status;
}

// Needs no note for the journal, because changesSinceSave() finds changed stamps by comparing them
// with the copy taken at the last save.
void DevBackend::setChecksumStamp(
    const QString& scopeKey, const QString& guid, const QString& stampKey, const QDateTime& at)
{
    json::object& stamps = m_checksums[scopeKey][guid];
    stamps[scopeKey.toStdString()] = guid.toStdString();
    stamps[stampKey.toStdString()] = record_shapes::httpDate(at).toStdString();
    save();
}

// For changes that may touch the whole list. The list is noted as a whole for the journal, and the
// positions kept for changedSince() are dropped, since they may no longer point at the same
// records. The guid index is left alone: a caller that moves records or changes guids has to drop
// it itself.
std::vector<json::object>& DevBackend::recordsToChange(const QString& path)
{
    if (!m_dataFile.isEmpty())
        m_listChanges[path].whole = true;
    m_listRevisions[path] = ++m_revision;
    ChangeJournal& journal = m_changes[path];
    journal.wholeAt = m_revision;
    journal.changes.clear();
    return m_records[path];
}

// For a change to one record in its place. The position has to exist, as at() throws otherwise.
// The reference returned holds until the list grows or shrinks, so use it before appending to the
// same list. Without a data file nothing is noted for the journal, but the revision still moves
// for readers.
json::object& DevBackend::recordToChange(const QString& path, std::size_t position)
{
    if (!m_dataFile.isEmpty()) {
        ListChanges& changes = m_listChanges[path];
        // A list already noted as a whole is journalled entire, which covers this record too.
        if (!changes.whole)
            changes.positions.insert(position);
    }
    m_listRevisions[path] = ++m_revision;
    ChangeJournal& journal = m_changes[path];
    journal.changes.emplace_back(m_revision, position);
    // A reader that fell this far behind works its view out again.
    static constexpr std::size_t kJournalLength = 4096;
    // The entry dropped leaves its revision in wholeAt. If change 4097 pushes out the one of
    // revision 50, a reader who has seen 50 still gets positions, while one at 49 is told to read
    // the list again.
    if (journal.changes.size() > kJournalLength) {
        journal.wholeAt = journal.changes.front().first;
        journal.changes.pop_front();
    }
    return m_records[path].at(position);
}

// The record is stored first, because recordToChange() looks it up by position. The guid index is
// not updated here; callers follow up with indexLast().
json::object& DevBackend::appendRecord(const QString& path, json::object record)
{
    std::vector<json::object>& list = m_records[path];
    list.push_back(std::move(record));
    return recordToChange(path, list.size() - 1);
}

// No value means that positions cannot tell what changed and the whole list has to be read again;
// an empty vector means that nothing changed. With changes 10 at position 0, 12 at 3 and 15 at 0,
// asking since 11 gives 3 and 0, and asking since 9 gives 0, 3 and 0: a position can come more
// than once.
std::optional<std::vector<std::size_t>> DevBackend::changedSince(const QString& path, quint64 revision) const
{
    if (m_allListsRevision > revision)
        return std::nullopt;
    const auto found = m_changes.find(path);
    if (found == m_changes.end())
        return std::vector<std::size_t>();
    if (found->second.wholeAt > revision)
        return std::nullopt;
    const auto& changes = found->second.changes;
    auto from = changes.end();
    // Walks back from the newest change, so a reader who is nearly up to date costs little however
    // long the journal is.
    while (from != changes.begin() && std::prev(from)->first > revision)
        --from;
    std::vector<std::size_t> positions;
    for (auto at = from; at != changes.end(); ++at)
        positions.push_back(at->second);
    return positions;
}

// The newest revision among the given lists. A load or a new seed sets m_allListsRevision, which
// lifts the result for lists that have no entry of their own.
quint64 DevBackend::revisionOf(std::initializer_list<const char*> paths) const
{
    quint64 latest = m_allListsRevision;
    for (const char* path : paths) {
        const auto found = m_listRevisions.find(QString::fromLatin1(path));
        if (found != m_listRevisions.end())
            latest = std::max(latest, found->second);
    }
    return latest;
}

const std::vector<json::object>& DevBackend::records(const QString& path) const
{
    const auto found = m_records.find(path);
    return found == m_records.end() ? kNoRecords : found->second;
}

// A second file of the same name replaces the first. The name is percent-encoded in the address,
// so that spaces and slashes in it do not break the path.
QString DevBackend::addFile(const QString& name, QByteArray bytes, QByteArray contentType)
{
    m_files[name] = {std::move(bytes), std::move(contentType)};
    save();
    return baseUrl() + QStringLiteral("/files/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

void DevBackend::setReleaseMetadata(json::object metadata)
{
    m_releaseMetadata = std::move(metadata);
}

// Held in memory for this run: release files are not part of heldState(), and nothing is saved
// here. With sendLength false, send() leaves out Content-Length and marks the end of the body by
// closing the connection.
QString DevBackend::addReleaseFile(const QString& name, QByteArray bytes, bool sendLength)
{
    m_releaseFiles[name] = {StoredFile {std::move(bytes), "application/octet-stream"}, sendLength};
    return baseUrl() + QStringLiteral("/releases/files/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

json::object DevBackend::checksum(const QString& scopeKey, const QString& guid) const
{
    const auto scope = m_checksums.find(scopeKey);
    if (scope == m_checksums.end())
        return {};
    const auto found = scope->second.find(guid);
    return found == scope->second.end() ? json::object() : found->second;
}

void DevBackend::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // An answer goes out as its head and its body: without this the body can wait for the
        // client's delayed acknowledgement, tens of milliseconds a request, as no server does.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The buffer goes with the connection, and that is how onReadyRead() learns that a socket
        // is gone. The socket is deleted later, because this handler runs inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// One arrival may hold part of a request or several, so the loop takes requests until the buffer
// holds no whole one; the rest waits there for the next arrival.
void DevBackend::onReadyRead(QTcpSocket* socket)
{
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end())
        return;
    buffer->append(socket->readAll());
    for (;;) {
        QString error;
        std::optional<HttpRequest> request = takeRequest(*buffer, &error);
        // After bytes that are no request there is no telling where the next one begins, so the
        // error is answered and the connection closed.
        if (!error.isEmpty()) {
            const QByteArray body = errorBody(error);
            socket->write(
                "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
            return;
        }
        if (!request)
            return;
        handle(socket, std::move(*request));
        // Looked up again because handling may have aborted the socket, which removes its buffer
        // and leaves the old iterator invalid.
        buffer = m_buffers.find(socket);
        if (buffer == m_buffers.end())
            return;
    }
}

// Records the request before a fault is chosen, so m_requests also shows the ones that are dropped
// or refused. A fault set for the path comes first; the random ones are drawn when none applies.
void DevBackend::handle(QTcpSocket* socket, HttpRequest request)
{
    RecordedRequest recorded;
    recorded.request = request;
    const QByteArray contentType = request.header("Content-Type");
    if (contentType.toLower().startsWith("application/x-www-form-urlencoded"))
        recorded.form = decodeForm(request.body);
    else if (auto parts = decodeMultipart(contentType, request.body))
        recorded.parts = *parts;
    // Asked before routing: once the write has run, the guid would be known for a first insert as
    // well.
    if (request.method == "POST" && findResource(request.path))
        recorded.duplicateGuid = knowsGuid(request.path, formValue(recorded.form, QStringLiteral("guid")));
    m_requests.append(recorded);

    auto faultIt = m_faults.find(request.path);
    // A fault bound to another method is treated as absent for this request, and its counters stay
    // as they are.
    if (faultIt != m_faults.end() && !faultIt->second.method.isEmpty() && faultIt->second.method != request.method)
        faultIt = m_faults.end();
    // With after at 2 and times at 1, the first two matching requests pass, the third meets the
    // fault, and the fault is then erased.
    if (faultIt == m_faults.end() || faultIt->second.after > 0) {
        if (faultIt != m_faults.end())
            --faultIt->second.after;
        if (const std::optional<Fault> drawn = drawRandomFault(request))
            applyFault(socket, request, recorded, *drawn);
        else
            answer(socket, request, recorded);
        return;
    }
    // Copied, because the next line may erase the entry. A times of 0 is not counted down, so such
    // a fault stays until it is cleared or replaced.
    const Fault fault = faultIt->second;
    if (faultIt->second.times > 0 && --faultIt->second.times == 0)
        m_faults.erase(faultIt);
    applyFault(socket, request, recorded, fault);
}

std::optional<DevBackend::Fault> DevBackend::drawRandomFault(const HttpRequest& request)
{
    if (!m_randomFaults || m_randomFaults->exceptPaths.contains(request.path))
        return std::nullopt;
    const RandomFaults& faults = *m_randomFaults;
    const double draw = m_random->generateDouble();
    if (draw < faults.statusShare) {
        ++m_randomCounts.status;
        return statusFault(faults.status);
    }
    if (draw < faults.statusShare + faults.lateShare) {
        ++m_randomCounts.late;
        return delayFault(faults.lateMs);
    }
    double bound = faults.statusShare + faults.lateShare + faults.dropShare;
    if (draw < bound) {
        ++m_randomCounts.dropped;
        return fault(FaultKind::dropConnection);
    }
    if (draw < (bound += faults.gatewayShare)) {
        ++m_randomCounts.gateway;
        return fault(FaultKind::gatewayTimeoutAfterApply);
    }
    if (draw < (bound += faults.lostReplyShare)) {
        ++m_randomCounts.lostReply;
        return fault(FaultKind::loseReply);
    }
    ++m_randomCounts.answered;
    return std::nullopt;
}

// The kinds differ in whether the request takes effect. A status, a dropped connection and silence
// leave the records alone; a delay, a late reply, a lost reply and a gateway timeout carry the
// request out, as malformed JSON does for anything but a GET. The recorded request is taken by
// value because a delayed one may still be changed.
void DevBackend::applyFault(
    QTcpSocket* socket, const HttpRequest& request, RecordedRequest recorded, const Fault& fault)
{
    switch (fault.kind) {
    case FaultKind::status:
        send(socket, request,
            {fault.status, fault.body.isEmpty() ? errorBody(QStringLiteral("Injected failure")) : fault.body});
        return;
    case FaultKind::delay: {
        // The socket may be deleted while the answer is held, and the guarded pointer then turns
        // null. The request is copied into the closure for the same reason: the caller's own is
        // gone by then.
        QPointer<QTcpSocket> guarded(socket);
        // The entry handle() has just appended. It is kept as an index, as the list can grow in
        // the meantime, and is checked against the size and the request's target before it is
        // used.
        const qsizetype index = m_requests.size() - 1;
        holdAnswer(fault.delayMs, [this, guarded, request, recorded, index]() mutable {
            // A slow backend finishes its work whether or not the client still waits, and a POST
            // of a guid stored meanwhile is a second insert all the same.
            if (request.method == "POST" && findResource(request.path)) {
                recorded.duplicateGuid = knowsGuid(request.path, formValue(recorded.form, QStringLiteral("guid")));
                if (index < m_requests.size() && m_requests[index].request.target == request.target)
                    m_requests[index].duplicateGuid = recorded.duplicateGuid;
            }
            const Reply reply = route(request, recorded);
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                send(guarded, request, reply);
        });
        return;
    }
    // Unlike a delay, the work is done now and the finished reply is held back, so other requests
    // see the change while this client still waits.
    case FaultKind::lateReply: {
        QPointer<QTcpSocket> guarded(socket);
        const Reply reply = route(request, recorded);
        holdAnswer(fault.delayMs, [this, guarded, request, reply] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                send(guarded, request, reply);
        });
        return;
    }
    // The connection stays open with nothing sent, so it is the client's own timeout that ends the
    // wait.
    case FaultKind::neverAnswer:
        return;
    case FaultKind::dropConnection:
        socket->abort();
        return;
    // The write is kept but the client cannot know it: this is the case in which a client sends
    // the same guid again.
    case FaultKind::loseReply:
        route(request, recorded);
        socket->abort();
        return;
    case FaultKind::gatewayTimeoutAfterApply: {
        // The proxy in front gave up waiting; the backend behind it finished the write all the same.
        route(request, recorded);
        Reply page {504,
            "<html>\r\n<head><title>504 Gateway Time-out</title></head>\r\n<body>\r\n"
            "<center><h1>504 Gateway Time-out</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
            "text/html"};
        send(socket, request, page);
        return;
    }
    case FaultKind::malformedJson: {
        // Cut off inside an array, so that it does not parse as JSON.
        const QByteArray broken("{\"broken\": [1, 2");
        if (request.method == "GET") {
            send(socket, request, {200, broken});
            return;
        }
        // A backend that answers a write has done it; only the body it sends back is broken.
        send(socket, request, {route(request, recorded).status, broken});
        return;
    }
    }
}

// Each held answer is a one-shot timer that is a child of the backend, found again by its object
// name. m_pendingLate counts those not yet sent; the timer deletes itself once it has fired.
void DevBackend::holdAnswer(int delayMs, std::function<void()> go)
{
    auto* held = new QTimer(this);
    held->setSingleShot(true);
    held->setObjectName(QStringLiteral("heldAnswer"));
    ++m_pendingLate;
    connect(held, &QTimer::timeout, this, [this, held, go = std::move(go)] {
        // A release and the timer's own end may meet in one turn: the answer goes once.
        if (held->property("answered").toBool())
            return;
        held->setProperty("answered", true);
        --m_pendingLate;
        held->deleteLater();
        go();
    });
    held->start(delayMs);
}

void DevBackend::releaseHeldAnswers()
{
    // Each on a turn of its own, in the order they were held, as the timers would have sent them.
    for (QTimer* held : findChildren<QTimer*>(QStringLiteral("heldAnswer"), Qt::FindDirectChildrenOnly)) {
        // An answered timer may still be among the children until its deletion runs, so it is
        // passed over. Starting a waiting one with 0 replaces the delay it had left.
        if (!held->property("answered").toBool())
            held->start(0);
    }
}

void DevBackend::answer(QTcpSocket* socket, const HttpRequest& request, const RecordedRequest& recorded)
{
    send(socket, request, route(request, recorded));
}

DevBackend::Reply DevBackend::route(const HttpRequest& request, const RecordedRequest& recorded)
{
    // A request that stores a record and then counts it applied is one line of the journal: a
    // process stopped between the two keeps neither, as it answered neither.
    ++m_savesHeld;
    Reply reply = routeRequest(request, recorded);
    // While the count is above zero, save() merely sets m_saveWaiting. The call that brings the
    // count back to zero saves once for all of them, so a cash-up stored and then counted makes
    // one line instead of two.
    if (--m_savesHeld == 0 && std::exchange(m_saveWaiting, false))
        save();
    return reply;
}

// The first branch that takes the request answers it, so the order matters: refused verbs first,
// then the endpoints with rules of their own, and last the resource table, which serves plain
// reads and writes. A POST to "/onhand" is caught before the table, while its GET falls through to
// readList().
DevBackend::Reply DevBackend::routeRequest(const HttpRequest& request, const RecordedRequest& recorded)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    // A report only reads; anything else may write.
    if (!isReportPath(path))
        ++m_revision;
    const auto ok = [](const char* message) {
        json::object body;
        body["message"] = message;
        return Reply {200, bytesOf(body)};
    };

    // Only the verbs the backend answers on a path reach it; the rest are refused here.
    if (const char* verbs = verbsOf(path); verbs && !verbAllowed(verbs, method)) {
        json::object body;
        body["error"]
            = QStringLiteral("Method %1 not allowed on %2").arg(QString::fromLatin1(method), path).toStdString();
        Reply refused {405, bytesOf(body)};
        // The verbs are held with spaces between them: "GET POST" goes out as "GET, POST".
        refused.allow = QByteArray(verbs).replace(' ', ", ");
        return refused;
    }
    if (path == QLatin1String("/health") && method == "GET")
        return ok("ok");
    if (auto reply = routeAuth(request, recorded))
        return *reply;
    if (auto promotions = routePromotions(request, recorded))
        return *promotions;
    if (auto stockTakes = routeStockTakes(request, recorded))
        return *stockTakes;
    if (auto supplierDocuments = routeSupplierDocuments(request, recorded))
        return *supplierDocuments;
    if (auto report = answerReport(*this, request))
        return {report->status, report->body, report->contentType};
    if (path == QLatin1String("/validation") && method == "GET") {
        const QString uguid = request.queryValue(QStringLiteral("uguid"));
        if (knowsGuid(QStringLiteral("/users"), uguid))
            return ok("valid");
        return {401, errorBody(QStringLiteral("Invalid session"))};
    }
    if (path == QLatin1String("/support_login") && method == "POST") {
        if (formValue(recorded.form, QStringLiteral("cguid")).isEmpty())
            return {400, errorBody(QStringLiteral("support_login needs a cguid"))};
        return ok("shared");
    }
    if (path == QLatin1String("/checksums"))
        return method == "POST" ? writeChecksum(recorded.form) : readChecksums(request);
    // A multipart upload goes this way. A POST to the same path without parts falls through to the
    // resource table as a plain record.
    if (path == QLatin1String("/images") && method == "POST" && !recorded.parts.isEmpty())
        return uploadImage(recorded.parts);
    if (auto impex = answerImpex(*this, request, recorded.parts))
        return {impex->status, impex->body, impex->contentType};
    // Reached by requests that answerImpex() did not take.
    if (path == QLatin1String("/impex")) {
        if (method == "POST") {
            for (const MultipartPart& part : recorded.parts) {
                if (part.name == QLatin1String("impex") && !part.bytes.isEmpty()) {
                    json::object body;
                    body["message"] = "imported";
                    body["bytes"] = part.bytes.size();
                    return {201, bytesOf(body)};
                }
            }
            return {400, errorBody(QStringLiteral("No file in field impex"))};
        }
        const QString type = request.queryValue(QStringLiteral("type"));
        return {200, QByteArray("PK\x03\x04 ") + type.toUtf8() + " export",
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
    }
    if (path == QLatin1String("/invoice_email") && method == "POST") {
        for (const MultipartPart& part : recorded.parts) {
            if (part.name == QLatin1String("pdf") && part.bytes.startsWith("%PDF"))
                return ok("sent");
        }
        return {400, errorBody(QStringLiteral("No PDF in field pdf"))};
    }
    if (const auto notice = answerCashUpNotice(request, m_cashUpEmails)) {
        json::object body;
        body["message"] = notice->second.toStdString();
        return Reply {notice->first, bytesOf(body)};
    }
    if (path == QLatin1String("/releases/metadata.json") && method == "GET") {
        if (!m_releaseMetadata)
            return {404, errorBody(QStringLiteral("No release published"))};
        return {200, bytesOf(*m_releaseMetadata)};
    }
    if (path.startsWith(QLatin1String("/releases/files/")) && method == "GET") {
        // 16 is the length of "/releases/files/", so what is left is the name the file was stored
        // under; the 7 below does the same for "/files/".
        const auto found = m_releaseFiles.find(path.mid(16));
        if (found == m_releaseFiles.end())
            return {404, errorBody(QStringLiteral("No such file"))};
        return {200, found->second.first.bytes, found->second.first.contentType, found->second.second};
    }
    if (path.startsWith(QLatin1String("/files/")) && method == "GET") {
        const auto found = m_files.find(path.mid(7));
        if (found == m_files.end())
            return {404, errorBody(QStringLiteral("No such file"))};
        return {200, found->second.bytes, found->second.contentType};
    }
    if (path == QLatin1String("/cashups") && method == "POST") {
        // Each insert stores the cash-up: a second insert of a guid held is a second one applied.
        Reply reply = write(path, method, recorded.form, recorded.duplicateGuid);
        // The set holds a guid once, while the count grows with each accepted insert: a cash-up
        // posted twice is in the set and has a count of 2. A refused write leaves both alone.
        if (reply.status < 300) {
            const QString guid = formValue(recorded.form, QStringLiteral("guid"));
            markApplied("cash_ups", guid);
            countApplied(QStringLiteral("cashUp"), guid);
            save();
        }
        return reply;
    }
    // Besides storing the level, notes what it did to the stock. The old level has to be read
    // before write() replaces it. A held 24 and a posted 30 give a move of +6; the same level
    // posted again gives none.
    if (path == QLatin1String("/onhand") && method == "POST") {
        const QString site = formValue(recorded.form, QStringLiteral("sguid"));
        const QString product = formValue(recorded.form, QStringLiteral("pguid"));
        bool held = false;
        double before = 0;
        for (const json::object& record : records(QStringLiteral("/onhand"))) {
            if (textOf(record, QStringLiteral("sguid")) == site && textOf(record, QStringLiteral("pguid")) == product) {
                held = true;
                before = textOf(record, QStringLiteral("onhand")).toDouble();
            }
        }
        Reply reply = write(path, method, recorded.form, recorded.duplicateGuid);
        bool level = false;
        const double posted = formValue(recorded.form, QStringLiteral("onhand")).toDouble(&level);
        // Without a number, a site or a product, or after a refused write, there is no stock
        // change to note, and the reply goes back as it is.
        if (!level || reply.status >= 300 || site.isEmpty() || product.isEmpty())
            return reply;
        // The first level for a site and product is the opening stock, not a movement.
        if (!held) {
            setOpeningStock(site + QLatin1Char('/') + product, posted);
            save();
        } else if (posted != before) {
            // A level set over the one held moves stock as much as any movement: kept with its
            // date, so that the Item Audit's balances follow the stock on hand.
            addStockMove({site, product, posted - before, QStringLiteral("level"), now()});
            save();
        }
        return reply;
    }
    if (path == QLatin1String("/advises") && method == "POST")
        return write(path, method, withAdviceNumbers(recorded.form), recorded.duplicateGuid);
    if (findResource(path)) {
        if (method == "GET")
            return readList(path, request);
        if (method == "POST" || method == "PATCH" || method == "DELETE")
            return write(path, method, recorded.form, recorded.duplicateGuid);
    }
    return {404, errorBody(QStringLiteral("Not found"))};
}

// True when the record passes each scope key the query names; keys that are not in the query do
// not filter. A row can therefore be read whole, by company, by site or by both.
bool DevBackend::inScope(const ResourceRow& row, const json::object& record, const HttpRequest& request) const
{
    for (const ScopeKey& scope : row.scopeKeys) {
        if (!scope.queryKey || !hasQueryKey(request, scope.queryKey))
            continue;
        const QString wanted = request.queryValue(QString::fromLatin1(scope.queryKey));
        switch (scope.match) {
        case ScopeMatch::exact:
            if (textOf(record, QString::fromLatin1(scope.recordKey)) != wanted)
                return false;
            break;
        // A record that names no scope belongs to whichever one is asked for.
        case ScopeMatch::exactOrUnset: {
            const QString held = textOf(record, QString::fromLatin1(scope.recordKey));
            if (!isUnset(held) && held != wanted)
                return false;
            break;
        }
        case ScopeMatch::trimmed:
            if (textOf(record, QString::fromLatin1(scope.recordKey)).trimmed() != wanted.trimmed())
                return false;
            break;
        // The record does not carry its sites itself: the promotion it points at does. A record
        // whose promotion is not held is left out.
        case ScopeMatch::promotionSites: {
            const QString promotion = textOf(record, QStringLiteral("promotion_id"));
            bool found = false;
            for (const json::object& candidate : records(QStringLiteral("/promotions"))) {
                if (textOf(candidate, QStringLiteral("guid")) != promotion)
                    continue;
                // A promotion that names no sites runs at all of them.
                const json::value* sites = candidate.if_contains("sites");
                if (!sites || !sites->is_array() || sites->get_array().empty()) {
                    found = true;
                    break;
                }
                for (const json::value& site : sites->get_array())
                    found = found || textOf(site) == wanted;
                break;
            }
            if (!found)
                return false;
            break;
        }
        }
    }
    // A change read: what changed at or after the since text, compared as dates.
    if (hasQueryKey(request, "updated_at")) {
        // The limit is inclusive, so a record changed at exactly the given moment is sent. A text
        // that is no date does not filter at all, while a record without a readable date of change
        // is left out of a change read.
        const std::optional<QDateTime> since
            = record_shapes::readDate(request.queryValue(QStringLiteral("updated_at")));
        const std::optional<QDateTime> changed = record_shapes::dateOf(record, row.updatedKey());
        if (since && (!changed || *changed < *since))
            return false;
    }
    return true;
}

// Records marked as deleted stay in the list, with the date of their deletion.
DevBackend::Reply DevBackend::readList(const QString& path, const HttpRequest& request)
{
    const ResourceRow* row = findResource(path);
    json::array list;
    for (const json::object& record : records(row->recordsPath())) {
        if (inScope(*row, record, request))
            list.push_back(record);
    }
    // Passwords stay on the backend.
    for (json::value& entry : list)
        entry.get_object().erase("password");
    json::object body;
    body[row->listKey] = std::move(list);
    return {200, bytesOf(body)};
}

// Finds the record a form speaks of, or gives -1. When one of the identity keys has no value the
// form cannot name a record, so a POST adds one and a PATCH is answered with 404. If several
// records match, the last one counts, as in the guid index.
qsizetype DevBackend::positionByIdentity(const ResourceRow& row, const TextPairs& form) const
{
    QList<QPair<QString, QString>> identity;
    for (const char* key : row.identity) {
        if (!key)
            continue;
        const QString value = formValue(form, QString::fromLatin1(key));
        if (value.isEmpty() || value == QLatin1String("null"))
            return -1;
        identity.append({QString::fromLatin1(key), value});
    }
    // The common case goes through the index; an identity of several keys, or of another key, is
    // searched for over the whole list.
    if (identity.size() == 1 && identity.first().first == QLatin1String("guid"))
        return positionOf(row.recordsPath(), identity.first().second);
    const std::vector<json::object>& list = records(row.recordsPath());
    qsizetype found = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool matches = true;
        for (const auto& [key, value] : identity)
            matches = matches && textOf(list[i], key) == value;
        if (matches)
            found = qsizetype(i);
    }
    return found;
}

// Gives a new record what the backend assigns: an id where the row has one, and its dates of
// creation and change. Values the record already has are kept. It has to run before the record is
// appended, so that the scan for the highest id sees the other records.
void DevBackend::stampNew(const ResourceRow& row, json::object& record, const QDateTime& now)
{
    if (row.hasKey("id") && !hasValue(record, "id")) {
        const auto [highest, fresh] = m_highestIds.try_emplace(row.recordsPath(), 0);
        // The list is scanned for its highest id the first time a number is needed, and the result
        // is kept. With 7 the highest, the next records get 8 and 9. A record that arrives with id
        // 20 lifts the number, so that 21 follows.
        if (fresh) {
            for (const json::object& other : records(row.recordsPath())) {
                if (const json::value* id = other.if_contains("id"); id && id->is_number())
                    highest->second = std::max(highest->second, id->to_number<qint64>());
            }
        }
        record["id"] = ++highest->second;
    } else if (const json::value* id = record.if_contains("id"); id && id->is_number()) {
        if (const auto highest = m_highestIds.find(row.recordsPath()); highest != m_highestIds.end())
            highest->second = std::max(highest->second, id->to_number<qint64>());
    }
    for (const char* key : {row.createdKey(), row.updatedKey()}) {
        // The row decides how a date is written; without a kind of its own it is an HTTP date.
        if (row.hasKey(key) && !hasValue(record, key))
            record[key]
                = record_shapes::dateText(row.kindOf(QString::fromLatin1(key)).value_or(JsonKind::httpDate), now)
                      .toStdString();
    }
}

// The one way for clients' changes to records. A DELETE marks or removes the records its form
// matches. A POST or PATCH converts the values, finds the record by identity, takes out what the
// client may not set, and copies the rest over it. Both then move the change stamp and save. A
// POST whose identity is already held updates that record instead of adding another.
DevBackend::Reply DevBackend::write(
    const QString& path, const QByteArray& method, const TextPairs& form, bool duplicate)
{
    const ResourceRow* row = findResource(path);
    const QDateTime now = this->now();
    const auto dateValue = [&](const char* key) {
        return json::value(
            record_shapes::dateText(row->kindOf(QString::fromLatin1(key)).value_or(JsonKind::httpDate), now)
                .toStdString());
    };
    if (method == "DELETE") {
        // The journal takes the records removed or marked, not the list, when nothing else of
        // the list waits for it.
        const auto waiting = m_listChanges.find(row->recordsPath());
        const bool byRecord = !m_dataFile.isEmpty()
            && (waiting == m_listChanges.end()
                || (!waiting->second.whole && waiting->second.removed.empty() && waiting->second.positions.empty()));
        std::vector<json::object>& list = recordsToChange(row->recordsPath());
        // recordsToChange() has just noted the list as a whole. Collecting the removed and marked
        // records here lets noteByRecord put a short note in its place, so that deleting one of a
        // thousand records does not journal the other 999.
        ListChanges noted;
        const auto noteByRecord = [&] {
            if (byRecord)
                m_listChanges[row->recordsPath()] = std::move(noted);
        };
        // An empty form would match every record in the list, so it is refused. The note is still
        // replaced by an empty one, as nothing changed.
        if (form.isEmpty()) {
            noteByRecord();
            return {400, errorBody(QStringLiteral("DELETE needs a form naming the records"))};
        }
        int removed = 0;
        // Counts positions as they were before this DELETE, moving on even when an erase shifts
        // the list. Removing the second and fourth of four records notes 1 and 3, where the
        // iterator's own distance would give 1 and 2. replayJournal() expects the former.
        std::size_t before = 0;
        for (auto it = list.begin(); it != list.end(); ++before) {
            // Each pair of the form has to match, so the form works as a filter and may hit
            // several records.
            bool matches = true;
            for (const auto& [key, value] : form)
                matches = matches && textOf(*it, key) == value;
            if (!matches) {
                ++it;
                continue;
            }
            ++removed;
            // Stamped before the erase, as the company or site guid is read from the record
            // itself.
            stamp(path, *it, now);
            if (row->softDelete) {
                (*it)[row->deletedKey()] = dateValue(row->deletedKey());
                (*it)[row->updatedKey()] = dateValue(row->updatedKey());
                noted.positions.insert(std::size_t(it - list.begin()));
                ++it;
            } else {
                noted.removed.push_back(before);
                it = list.erase(it);
                // The records behind the erased one have moved, so the index is dropped and built
                // again at the next lookup.
                m_guidIndex.erase(row->recordsPath());
            }
        }
        noteByRecord();
        save();
        json::object body;
        body["deleted"] = removed;
        return {removed ? 200 : 404, bytesOf(body)};
    }

    // Every value in its kind before anything is stored, so that a bad one changes nothing.
    json::object values;
    for (const auto& [key, value] : form) {
        QString error;
        std::optional<json::value> converted
            = record_shapes::fromFormText(row->kindOf(key).value_or(JsonKind::text), value, &error);
        if (!converted)
            return {422, errorBody(QStringLiteral("%1 %2").arg(key, error))};
        values[key.toStdString()] = std::move(*converted);
    }

    const qsizetype position = positionByIdentity(*row, form);
    // Noted as changed here already, before the values are copied in; a PATCH that finds nothing
    // notes nothing.
    json::object* existing = position < 0 ? nullptr : &recordToChange(row->recordsPath(), std::size_t(position));
    if (method == "PATCH" && !existing)
        return {404, errorBody(QStringLiteral("No record with that guid"))};
    // Runs before a new record is added, so existing still tells an update from an insert.
    keepBackendOwned(*row, existing, values);
    const bool added = !existing;
    if (!existing) {
        json::object record;
        // Stamped while still empty, so that its id and dates come from the backend; the client's
        // values for them are taken out of the form further down.
        stampNew(*row, record, now);
        // A new record is live unless the form says otherwise: several forms (attributes, their
        // options, composite rows) never send the key.
        if (const std::optional<JsonKind> live = row->kindOf(QStringLiteral("live")); live && !values.contains("live"))
            record["live"] = *live == JsonKind::text ? json::value("1") : json::value(1);
        // The list may move in memory as it grows, so existing is taken from the record's new
        // place.
        existing = &appendRecord(row->recordsPath(), std::move(record));
        indexLast(row->recordsPath());
    }
    // The backend numbers and dates its records itself, except a sale's date: the till sends the
    // moment it was made, which an upload after an outage must not move.
    const bool datedByClient = row->recordsPath() == QLatin1String("/baskets") && values.contains(row->createdKey())
        && !values.at(row->createdKey()).is_null();
    // A client's id and dates of creation and change are dropped, save for the one exception
    // above. A basket sent without a date of its own keeps the one stampNew() gave it.
    for (const char* own : {"id", row->createdKey(), row->updatedKey()}) {
        if (!(datedByClient && std::string_view(own) == row->createdKey()))
            values.erase(own);
    }
    const json::value* heldGuid = existing->if_contains("guid");
    // Compared before the loop below moves the values out, after which they could no longer be
    // read.
    const bool guidChanged = values.contains("guid") && (!heldGuid || *heldGuid != values.at("guid"));
    for (auto& [key, value] : values)
        (*existing)[key] = std::move(value);
    // A record added is indexed by its guid; one whose guid changed has the list indexed again.
    if (guidChanged && added)
        indexLast(row->recordsPath());
    else if (guidChanged)
        m_guidIndex.erase(row->recordsPath());
    (*existing)[row->updatedKey()] = dateValue(row->updatedKey());
    stamp(path, *existing, now);
    save();
    // 201 for a POST of a guid not held before, 200 for a PATCH or a repeated POST. The body is
    // the record as stored, so the client sees the id and dates it was given.
    return {method == "POST" && !duplicate ? 201 : 200, bytesOf(*existing)};
}

namespace {

enum class Owned {
    always, // the backend's alone: a client's value is never taken
    unlessValued, // a client sets it, but a write without a value leaves it
    onceProcessed, // the client's until the backend has processed the record
};

struct OwnedKey
{
    const char* path;
    const char* key;
    Owned rule;
};

// What only the backend writes: the movement it made of a line's stock, the level of stock its
// processing moved, and the status of a document it processed.
constexpr OwnedKey kBackendOwned[] = {
    {"/basketlines", "movementguid", Owned::always},
    {"/supplierorderlines", "movementguid", Owned::always},
    {"/onhand", "onhand", Owned::unlessValued},
    {"/supplierorder", "status", Owned::onceProcessed},
};

} // namespace

// Takes keys out of the values instead of refusing the write, so the rest of the form is still
// stored. An empty "onhand" leaves the level held as it is, and a supplier order's status is the
// client's until its guid is among the processed orders. A new record has nothing processed yet,
// so its status is taken.
void DevBackend::keepBackendOwned(const ResourceRow& row, const json::object* existing, json::object& values) const
{
    for (const OwnedKey& owned : kBackendOwned) {
        if (row.recordsPath() != QLatin1String(owned.path) || !values.contains(owned.key))
            continue;
        const json::value& given = values.at(owned.key);
        bool keep = false;
        switch (owned.rule) {
        case Owned::always:
            keep = true;
            break;
        case Owned::unlessValued:
            keep = given.is_null() || (given.is_string() && given.get_string().empty());
            break;
        case Owned::onceProcessed:
            keep = existing && m_processedOrders.contains(textOf(*existing, QStringLiteral("guid")));
            break;
        }
        if (keep)
            values.erase(owned.key);
    }
}

// Parts without a file name are fields of the record; of several files the last is used. The file
// is stored first and its address added to the form, so the record points at something that
// exists. The write is a PATCH when the guid is already held, so a new picture replaces the
// address and keeps the other fields.
DevBackend::Reply DevBackend::uploadImage(const QList<MultipartPart>& parts)
{
    TextPairs form;
    const MultipartPart* file = nullptr;
    for (const MultipartPart& part : parts) {
        if (part.fileName.isEmpty())
            form.append({part.name, QString::fromUtf8(part.bytes)});
        else
            file = &part;
    }
    if (!file)
        return {400, errorBody(QStringLiteral("No image file"))};
    const QString guid = formValue(form, QStringLiteral("guid"));
    // The guid in front keeps equal file names apart: guid "img1" with "a/b.png" is stored as
    // "img1-a_b.png". Without a guid a random one is used.
    const QString name = (guid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : guid) + QLatin1Char('-')
        + QString(file->fileName).replace(QLatin1Char('/'), QLatin1Char('_'));
    form.append({QStringLiteral("url"), addFile(name, file->bytes, file->contentType)});
    return write(QStringLiteral("/images"), knowsGuid(QStringLiteral("/images"), guid) ? "PATCH" : "POST", form, false);
}

// Gives one object for each scope that is asked for and has stamps, so the list may hold none, one
// or two.
DevBackend::Reply DevBackend::readChecksums(const HttpRequest& request)
{
    json::array list;
    for (const char* scopeKey : {"cguid", "sguid"}) {
        const QString guid = request.queryValue(scopeKey);
        if (guid.isEmpty())
            continue;
        json::object stamps = checksum(scopeKey, guid);
        if (!stamps.empty())
            list.push_back(std::move(stamps));
    }
    json::object body;
    body["CheckSum"] = std::move(list);
    return {200, bytesOf(body)};
}

// Writes to the first scope the form names, company before site; a guid of "0000" or "null" counts
// as not named. The stamps sent are laid over those held, and the others stay.
DevBackend::Reply DevBackend::writeChecksum(const TextPairs& form)
{
    for (const char* scopeKey : {"cguid", "sguid"}) {
        const QString guid = formValue(form, scopeKey);
        if (isUnset(guid))
            continue;
        // Stamps are kept as the backend sends them: HTTP dates.
        json::object stamps = checksum(scopeKey, guid);
        for (const auto& [key, value] : form) {
            QString error;
            const bool isStamp
                = key != QLatin1String("id") && key != QLatin1String("cguid") && key != QLatin1String("sguid");
            std::optional<json::value> converted = record_shapes::fromFormText(isStamp ? JsonKind::httpDate
                    : key == QLatin1String("id")                                       ? JsonKind::integer
                                                                                       : JsonKind::text,
                value, &error);
            if (!converted)
                return {422, errorBody(QStringLiteral("%1 %2").arg(key, error))};
            stamps[key.toStdString()] = std::move(*converted);
        }
        m_checksums[scopeKey][guid] = stamps;
        save();
        return {201, bytesOf(stamps)};
    }
    return {400, errorBody(QStringLiteral("A checksum needs cguid or sguid"))};
}

// Moves the change stamp of this kind of record for the company or site it belongs to, and a
// reader compares that stamp to learn whether to fetch the list again. Rows without a checksum key
// and records without such a guid move none.
void DevBackend::stamp(const QString& path, const json::object& record, const QDateTime& now)
{
    const ResourceRow* row = findResource(path);
    if (!row || !row->checksumKey || row->scope == ChecksumScope::none)
        return;
    const QString scopeKey = row->scope == ChecksumScope::company ? QStringLiteral("cguid") : QStringLiteral("sguid");
    const QString guid = textOf(record, scopeKey);
    if (isUnset(guid))
        return;
    json::object& stamps = m_checksums[scopeKey][guid];
    stamps[scopeKey.toStdString()] = guid.toStdString();
    stamps[row->checksumKey] = record_shapes::httpDate(now).toStdString();
}

void DevBackend::send(QTcpSocket* socket, const HttpRequest& request, const Reply& reply)
{
    // Without a length the body ends with the connection.
    const bool close = request.header("Connection").toLower() == "close" || !reply.sendLength;
    // A 204 or 304 has no body on the wire.
    const QByteArray body = reply.status == 204 || reply.status == 304 ? QByteArray() : reply.body;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.sendLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    if (!reply.allow.isEmpty())
        head += "Allow: " + reply.allow + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // Two writes: a big report's body is not copied to put the head before it.
    socket->write(head);
    socket->write(body);
    // disconnectFromHost() lets the bytes already written go out before it closes, which abort()
    // would not.
    if (close)
        socket->disconnectFromHost();
}

// An empty guid is not known, even if records without a guid are held.
bool DevBackend::knowsGuid(const QString& path, const QString& guid) const
{
    return !guid.isEmpty() && positionOf(path, guid) >= 0;
}

// Finds a record through an index that is built on first use. An entry is checked against the list
// before it is trusted, since positions may have shifted, and a stale one has the index built
// again. A guid that is missing from the index does not lead to a rebuild, so code that adds a
// record or changes a guid has to call indexLast() or drop the index.
qsizetype DevBackend::positionOf(const QString& recordsKey, const QString& guid) const
{
    const std::vector<json::object>& list = records(recordsKey);
    const auto build = [&] {
        QHash<QString, qsizetype>& index = m_guidIndex[recordsKey];
        index.clear();
        // For a guid held twice the later record wins, as insert() replaces the earlier entry.
        for (std::size_t i = 0; i < list.size(); ++i)
            index.insert(textOf(list[i], QStringLiteral("guid")), qsizetype(i));
    };
    if (!m_guidIndex.contains(recordsKey))
        build();
    qsizetype at = m_guidIndex[recordsKey].value(guid, -1);
    if (at >= 0 && (std::size_t(at) >= list.size() || textOf(list[std::size_t(at)], QStringLiteral("guid")) != guid)) {
        build();
        at = m_guidIndex[recordsKey].value(guid, -1);
    }
    return at;
}

// Adds the record just appended to an index that exists already; without one there is nothing to
// do, as the next lookup builds it from the whole list.
void DevBackend::indexLast(const QString& recordsKey)
{
    const auto index = m_guidIndex.find(recordsKey);
    const std::vector<json::object>& list = records(recordsKey);
    if (index == m_guidIndex.end() || list.empty())
        return;
    index->second.insert(textOf(list.back(), QStringLiteral("guid")), qsizetype(list.size() - 1));
}

// Counts how often something took effect, beside the record itself, so that an insert applied
// twice can be told from one applied once.
void DevBackend::countApplied(const QString& kind, const QString& guid)
{
    ++m_appliedCounts[kind][guid];
    journalApplied({{"count", kind.toStdString()}, {"guid", guid.toStdString()}});
}

// The names are those used in the journal lines and in the data file, so changing one here would
// leave older files unread. An unknown name gives nullptr.
QSet<QString>* DevBackend::appliedSet(std::string_view name)
{
    if (name == "stock_take_lines")
        return &m_appliedStockTakeLines;
    if (name == "processed_orders")
        return &m_processedOrders;
    if (name == "sale_lines")
        return &m_appliedSaleLines;
    if (name == "cash_ups")
        return &m_appliedCashUps;
    return nullptr;
}

// The name has to be one that appliedSet() knows, as the result is used without a check. The
// caller saves afterwards.
void DevBackend::markApplied(const char* set, const QString& guid)
{
    appliedSet(set)->insert(guid);
    journalApplied({{"set", set}, {"guid", guid.toStdString()}});
}

namespace {

// The date is written with milliseconds, and moveOf() reads it in the same format, so a move comes
// back from the file unchanged to the millisecond.
json::object moveJson(const DevBackend::StockMove& move)
{
    return {{"site", move.site.toStdString()}, {"product", move.product.toStdString()}, {"delta", move.delta},
        {"cause", move.cause.toStdString()}, {"at", move.at.toString(Qt::ISODateWithMs).toStdString()}};
}

QString textIn(const json::object& object, const char* key)
{
    const json::value* value = object.if_contains(key);
    return value && value->is_string()
        ? QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()))
        : QString();
}

// Reads leniently: a missing delta becomes 0 and missing texts stay empty.
DevBackend::StockMove moveOf(const json::object& move)
{
    const json::value* delta = move.if_contains("delta");
    return {textIn(move, "site"), textIn(move, "product"),
        delta && delta->is_number() ? delta->to_number<double>() : 0.0, textIn(move, "cause"),
        QDateTime::fromString(textIn(move, "at"), Qt::ISODateWithMs)};
}

} // namespace

// Noted for the journal first, because the next line moves the contents away.
void DevBackend::addStockMove(StockMove move)
{
    journalApplied({{"move", moveJson(move)}});
    m_stockMoves.append(std::move(move));
}

// The key is the site and the product with a slash between them, as the callers build it. A second
// call for the same key replaces the level.
void DevBackend::setOpeningStock(const QString& key, double level)
{
    m_openingStock.insert(key, level);
    journalApplied({{"opening", key.toStdString()}, {"level", level}});
}

void DevBackend::countProcessRequest(const QString& guid)
{
    ++m_processRequests[guid];
    journalApplied({{"request", guid.toStdString()}});
}

// Applied changes are kept as small steps, since the sets and moves as a whole could be long.
// Nothing is kept without a data file, or when the whole file is about to be written, which
// carries the full state anyway.
void DevBackend::journalApplied(json::object change)
{
    if (!m_dataFile.isEmpty() && !m_wholeFileDue)
        m_appliedChanges.push_back(std::move(change));
}

// Repeats one step that journalApplied() noted, told apart by the key it has. Counts are steps of
// one and not totals, so a line must not be replayed twice; the generation check in load() sees to
// that. {"opening": "site/product", "level": 24} sets an opening level. An unknown step is passed
// over.
void DevBackend::replayApplied(const json::object& change)
{
    const QString guid = textIn(change, "guid");
    if (const json::value* set = change.if_contains("set"); set && set->is_string()) {
        if (QSet<QString>* target = appliedSet(set->get_string()))
            target->insert(guid);
    } else if (change.contains("count")) {
        ++m_appliedCounts[textIn(change, "count")][guid];
    } else if (change.contains("request")) {
        ++m_processRequests[textIn(change, "request")];
    } else if (const json::value* move = change.if_contains("move"); move && move->is_object()) {
        m_stockMoves.append(moveOf(move->get_object()));
    } else if (const json::value* level = change.if_contains("level"); level && level->is_number()) {
        m_openingStock.insert(textIn(change, "opening"), level->to_number<double>());
    }
}

int DevBackend::appliedCount(const QString& kind, const QString& guid) const
{
    const auto found = m_appliedCounts.find(kind);
    return found == m_appliedCounts.end() ? 0 : found->second.value(guid);
}

QHash<QString, int> DevBackend::appliedCounts(const QString& kind) const
{
    const auto found = m_appliedCounts.find(kind);
    return found == m_appliedCounts.end() ? QHash<QString, int>() : found->second;
}

namespace {

// Sorted because a QSet has no fixed order: the same state then gives the same list.
json::array guidList(const QSet<QString>& guids)
{
    QStringList sorted(guids.begin(), guids.end());
    sorted.sort();
    json::array list;
    for (const QString& guid : sorted)
        list.emplace_back(guid.toStdString());
    return list;
}

json::object countsJson(const QHash<QString, int>& counts)
{
    json::object object;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        object[it.key().toStdString()] = it.value();
    return object;
}

QString qText(json::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QSet<QString> guidSet(const json::object& applied, const char* key)
{
    QSet<QString> guids;
    if (const json::value* list = applied.if_contains(key); list && list->is_array()) {
        for (const json::value& guid : list->get_array()) {
            if (guid.is_string())
                guids.insert(qText(guid.get_string()));
        }
    }
    return guids;
}

// Entries that are not whole numbers are passed over, and a value that is no object gives no
// counts.
QHash<QString, int> countsOf(const json::value& value)
{
    QHash<QString, int> counts;
    if (!value.is_object())
        return counts;
    for (const auto& [guid, count] : value.get_object()) {
        if (count.is_int64())
            counts.insert(qText(guid), int(count.get_int64()));
    }
    return counts;
}

} // namespace

// Writes under the names that loadApplied() reads; the two have to be changed together.
json::object DevBackend::appliedJson() const
{
    json::object applied;
    applied["stock_take_lines"] = guidList(m_appliedStockTakeLines);
    applied["processed_orders"] = guidList(m_processedOrders);
    applied["sale_lines"] = guidList(m_appliedSaleLines);
    applied["cash_ups"] = guidList(m_appliedCashUps);
    json::object counts;
    for (const auto& [kind, byGuid] : m_appliedCounts)
        counts[kind.toStdString()] = countsJson(byGuid);
    applied["counts"] = std::move(counts);
    applied["process_requests"] = countsJson(m_processRequests);
    json::array moves;
    for (const StockMove& move : m_stockMoves)
        moves.push_back(moveJson(move));
    applied["stock_moves"] = std::move(moves);
    json::object opening;
    for (auto it = m_openingStock.begin(); it != m_openingStock.end(); ++it)
        opening[it.key().toStdString()] = it.value();
    applied["opening_stock"] = std::move(opening);
    return applied;
}

// Replaces the whole applied state, not just what the object contains: a section that is missing
// comes out empty. seedDemo() uses this by passing an empty object to clear it.
void DevBackend::loadApplied(const json::object& applied)
{
    m_appliedStockTakeLines = guidSet(applied, "stock_take_lines");
    m_processedOrders = guidSet(applied, "processed_orders");
    m_appliedSaleLines = guidSet(applied, "sale_lines");
    m_appliedCashUps = guidSet(applied, "cash_ups");
    m_appliedCounts.clear();
    if (const json::value* counts = applied.if_contains("counts"); counts && counts->is_object()) {
        for (const auto& [kind, byGuid] : counts->get_object())
            m_appliedCounts[qText(kind)] = countsOf(byGuid);
    }
    const json::value* requests = applied.if_contains("process_requests");
    m_processRequests = requests ? countsOf(*requests) : QHash<QString, int>();
    m_openingStock.clear();
    if (const json::value* opening = applied.if_contains("opening_stock"); opening && opening->is_object()) {
        for (const auto& [key, level] : opening->get_object()) {
            if (level.is_number())
                m_openingStock.insert(qText(key), level.to_number<double>());
        }
    }
    m_stockMoves.clear();
    if (const json::value* moves = applied.if_contains("stock_moves"); moves && moves->is_array()) {
        for (const json::value& entry : moves->get_array()) {
            if (!entry.is_object())
                continue;
            m_stockMoves.append(moveOf(entry.get_object()));
        }
    }
}

QString DevBackend::journalFile(const QString& dataFile)
{
    return dataFile + QStringLiteral(".journal");
}

// Turns to another data file, and has three outcomes. A missing file keeps the present state and
// writes it at the next save; a readable one is loaded; an unreadable one is moved aside and false
// returned. The backend can be used after each of them.
bool DevBackend::setDataFile(const QString& path, QString* error)
{
    m_journal.close();
    m_dataFile = path;
    m_journalBytes = 0;
    // What was noted so far belongs to the former file and must not reach the new one's journal.
    forgetChanges();
    if (!QFile::exists(path)) {
        // A journal without its file is of a file removed since: it is not this one's.
        QFile::remove(journalFile(path));
        m_wholeFileDue = true;
        return true;
    }
    QString failure;
    if (load(&failure)) {
        // Set by load() when it has replayed a journal: the file is written whole at once and the
        // journal removed.
        if (m_wholeFileDue)
            writeWholeFile();
        return true;
    }
    // Keep the unreadable file for whoever wants to look at it, and start empty.
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The journal goes along under the matching name, so the pair stays together and the old lines
    // are not read beside a new file.
    QFile::rename(path, aside);
    if (QFile::exists(journalFile(path)))
        QFile::rename(journalFile(path), aside + QStringLiteral(".journal"));
    m_wholeFileDue = true;
    if (error)
        *error = QStringLiteral("%1 (moved to %2)").arg(failure, aside);
    return false;
}

// Reads the data file and then its journal. The document is taken apart into local maps first, and
// the members are replaced after the last point at which it can fail, so a bad file leaves the
// held state as it was.
bool DevBackend::load(QString* error)
{
    QFile file(m_dataFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    boost::system::error_code parseError;
    json::value document = json::parse(view(file.readAll()), parseError);
    if (parseError || !document.is_object()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    std::map<QString, std::vector<json::object>> records;
    std::map<QString, std::map<QString, json::object>> checksums;
    std::map<QString, StoredFile> files;
    json::object& root = document.get_object();
    if (auto* list = root.if_contains("records"); list && list->is_object()) {
        for (auto& [path, entries] : list->get_object()) {
            if (!entries.is_array())
                continue;
            const QString listPath = QString::fromUtf8(path.data(), qsizetype(path.size()));
            // A list under a path that no resource row knows is kept with its records unshaped.
            const ResourceRow* row = findResource(listPath);
            auto& target = records[listPath];
            // A file written before the records had the backend's shapes is brought into them.
            // The records are taken out of the document, which is read no further.
            for (json::value& entry : entries.get_array()) {
                if (!entry.is_object())
                    continue;
                json::object& record = entry.get_object();
                target.push_back(row ? record_shapes::shaped(*row, std::move(record)) : std::move(record));
            }
        }
    }
    if (const auto* scopes = root.if_contains("checksums"); scopes && scopes->is_object()) {
        for (const auto& [scope, byGuid] : scopes->get_object()) {
            if (!byGuid.is_object())
                continue;
            for (const auto& [guid, stamps] : byGuid.get_object()) {
                if (stamps.is_object())
                    checksums[QString::fromUtf8(scope.data(), qsizetype(scope.size()))]
                             [QString::fromUtf8(guid.data(), qsizetype(guid.size()))]
                        = stamps.get_object();
            }
        }
    }
    if (const auto* stored = root.if_contains("files"); stored && stored->is_object()) {
        for (const auto& [name, entry] : stored->get_object()) {
            if (!entry.is_object())
                continue;
            const json::object& fileEntry = entry.get_object();
            StoredFile fileData;
            if (const auto* data = fileEntry.if_contains("base64"); data && data->is_string())
                fileData.bytes = QByteArray::fromBase64(
                    QByteArray(data->get_string().data(), qsizetype(data->get_string().size())));
            if (const auto* type = fileEntry.if_contains("content_type"); type && type->is_string())
                fileData.contentType = QByteArray(type->get_string().data(), qsizetype(type->get_string().size()));
            files[QString::fromUtf8(name.data(), qsizetype(name.size()))] = fileData;
        }
    }
    m_records = std::move(records);
    // Makes each reader of changedSince() start afresh, since positions and revisions from before
    // the load mean nothing for the new lists. The guid index and the highest ids are derived from
    // the lists and dropped with them.
    m_allListsRevision = ++m_revision;
    m_guidIndex.clear();
    m_highestIds.clear();
    m_checksums = std::move(checksums);
    m_files = std::move(files);
    const json::value* applied = root.if_contains("applied");
    loadApplied(applied && applied->is_object() ? applied->get_object() : json::object());
    const json::value* seed = root.if_contains("demo_seed");
    m_demoSeed = seed && seed->is_int64() ? int(seed->get_int64()) : 0;
    const json::value* generation = root.if_contains("journal_generation");
    m_generation = generation && generation->is_int64() ? generation->get_int64() : 0;

    // Then what the writes since appended, in order: a line of an older generation is in the file
    // already, and a line cut short (the process stopped while writing it) was never answered.
    QFile journal(journalFile(m_dataFile));
    bool replayed = false;
    if (journal.open(QIODevice::ReadOnly)) {
        const QByteArray lines = journal.readAll();
        replayed = !lines.isEmpty();
        for (const QByteArray& text : lines.split('\n')) {
            if (text.isEmpty())
                continue;
            boost::system::error_code lineError;
            const json::value line = json::parse(view(text), lineError);
            // Reading ends at the first line that does not parse; the lines after it are left out
            // too, as their positions count on the changes before them.
            if (lineError || !line.is_object())
                break;
            const json::value* of = line.get_object().if_contains("generation");
            if (of && of->is_int64() && of->get_int64() == m_generation)
                replayJournal(line.get_object());
        }
        // Replaying writes to the lists directly, past recordToChange(), so the revision is raised
        // and the derived data dropped once more.
        m_allListsRevision = ++m_revision;
        m_guidIndex.clear();
        m_highestIds.clear();
    }
    m_dataFileBytes = file.size();
    // What has just been read is on disk already, so it becomes the state later changes are
    // measured against.
    forgetChanges();
    // A journal read is folded into the file at once, so that the next line follows a whole one.
    m_wholeFileDue = replayed;
    return true;
}

// The full state as it goes to the file. The generation is added by writeWholeFile(), which alone
// knows the next one. Faults, recorded requests and release files belong to a run and are not in
// it.
json::object DevBackend::heldState() const
{
    json::object recordsJson;
    for (const auto& [path, list] : m_records) {
        json::array entries;
        for (const json::object& record : list)
            entries.push_back(record);
        recordsJson[path.toStdString()] = std::move(entries);
    }
    json::object checksumsJson;
    for (const auto& [scope, byGuid] : m_checksums) {
        json::object entries;
        for (const auto& [guid, stamps] : byGuid)
            entries[guid.toStdString()] = stamps;
        checksumsJson[scope.toStdString()] = std::move(entries);
    }
    json::object filesJson;
    for (const auto& [name, file] : m_files) {
        json::object entry;
        entry["base64"] = file.bytes.toBase64().toStdString();
        entry["content_type"] = file.contentType.toStdString();
        filesJson[name.toStdString()] = std::move(entry);
    }
    json::object root;
    root["records"] = std::move(recordsJson);
    root["checksums"] = std::move(checksumsJson);
    root["files"] = std::move(filesJson);
    root["applied"] = appliedJson();
    root["demo_seed"] = m_demoSeed;
    return root;
}

// Builds one journal line of what differs from the last save, or an empty object if nothing does.
// Records and applied steps come from notes taken as they changed, while stamps, files and the
// seed version are compared with the copies that forgetChanges() keeps.
json::object DevBackend::changesSinceSave() const
{
    json::object line;
    json::object lists;
    for (const auto& [path, changes] : m_listChanges) {
        const std::vector<json::object>& list = records(path);
        json::object entry;
        if (changes.whole) {
            json::array all;
            for (const json::object& record : list)
                all.push_back(record);
            entry["all"] = std::move(all);
        } else {
            // Two kinds of positions: those removed count in the list as it was before, those
            // under "at" in the list as it is now. replayJournal() therefore removes first and
            // sets afterwards.
            if (!changes.removed.empty()) {
                json::array removed;
                for (const std::size_t at : changes.removed)
                    removed.push_back(at);
                entry["removed"] = std::move(removed);
            }
            json::array at;
            // Each pair is a position and the full record. An appended record is noted the same
            // way: in a list that had 5 records it comes with position 5.
            for (const std::size_t position : changes.positions) {
                if (position < list.size())
                    at.push_back(json::array {position, list[position]});
            }
            if (!at.empty())
                entry["at"] = std::move(at);
        }
        if (!entry.empty())
            lists[path.toStdString()] = std::move(entry);
    }
    if (!lists.empty())
        line["records"] = std::move(lists);

    json::object checksums;
    for (const auto& [scope, byGuid] : m_checksums) {
        const auto saved = m_savedChecksums.find(scope);
        json::object changed;
        for (const auto& [guid, stamps] : byGuid) {
            // New and changed stamps are written; one that went away would not be, and the place
            // that clears the stamps, seedDemo(), has the whole file written.
            if (saved == m_savedChecksums.end() || !saved->second.contains(guid) || saved->second.at(guid) != stamps)
                changed[guid.toStdString()] = stamps;
        }
        if (!changed.empty())
            checksums[scope.toStdString()] = std::move(changed);
    }
    if (!checksums.empty())
        line["checksums"] = std::move(checksums);

    json::object files;
    for (const auto& [name, file] : m_files) {
        const auto saved = m_savedFiles.find(name);
        // A file not touched since the last save still shares its bytes with the saved copy, so
        // the common case is settled without comparing the contents.
        if (saved != m_savedFiles.end() && saved->second.contentType == file.contentType
            && (saved->second.bytes.isSharedWith(file.bytes) || saved->second.bytes == file.bytes))
            continue;
        files[name.toStdString()] = json::object {
            {"base64", file.bytes.toBase64().toStdString()}, {"content_type", file.contentType.toStdString()}};
    }
    // A null under the name tells replayJournal() that the file was removed.
    for (const auto& [name, file] : m_savedFiles) {
        if (!m_files.contains(name))
            files[name.toStdString()] = nullptr;
    }
    if (!files.empty())
        line["files"] = std::move(files);

    if (!m_appliedChanges.empty())
        line["applied"] = m_appliedChanges;
    if (m_demoSeed != m_savedDemoSeed)
        line["demo_seed"] = m_demoSeed;
    return line;
}

// Called once the present state is on disk or has just been read from it; called earlier, it would
// lose the waiting changes. The copies of the files share their bytes with the originals, so they
// cost little.
void DevBackend::forgetChanges()
{
    m_listChanges.clear();
    m_appliedChanges.clear();
    m_savedChecksums = m_checksums;
    m_savedFiles = m_files;
    m_savedDemoSeed = m_demoSeed;
}

// Brings one journal line into the held state, in the order that changesSinceSave() counts on: a
// whole list first, then removals, then single records. Entries of an unexpected shape are passed
// over.
void DevBackend::replayJournal(const json::object& line)
{
    if (const json::value* lists = line.if_contains("records"); lists && lists->is_object()) {
        for (const auto& [path, entry] : lists->get_object()) {
            if (!entry.is_object())
                continue;
            std::vector<json::object>& list = m_records[qText(path)];
            const json::object& changes = entry.get_object();
            if (const json::value* all = changes.if_contains("all"); all && all->is_array()) {
                list.clear();
                for (const json::value& record : all->get_array()) {
                    if (record.is_object())
                        list.push_back(record.get_object());
                }
            }
            if (const json::value* removed = changes.if_contains("removed"); removed && removed->is_array()) {
                const json::array& positions = removed->get_array();
                // Removes from the back, so that an erase does not shift the positions still to
                // come. For a, b, c, d with 1 and 3 removed, d goes first and then b, which leaves
                // a and c.
                for (auto at = positions.rbegin(); at != positions.rend(); ++at) {
                    if (at->is_number() && at->to_number<std::size_t>() < list.size())
                        list.erase(list.begin() + std::ptrdiff_t(at->to_number<std::size_t>()));
                }
            }
            if (const json::value* at = changes.if_contains("at"); at && at->is_array()) {
                for (const json::value& pair : at->get_array()) {
                    if (!pair.is_array() || pair.get_array().size() != 2 || !pair.get_array()[0].is_number()
                        || !pair.get_array()[1].is_object())
                        continue;
                    const std::size_t position = pair.get_array()[0].to_number<std::size_t>();
                    const json::object& record = pair.get_array()[1].get_object();
                    // A position inside the list replaces the record there; one past its end is a
                    // record that was appended.
                    if (position < list.size())
                        list[position] = record;
                    else
                        list.push_back(record);
                }
            }
        }
    }
    if (const json::value* scopes = line.if_contains("checksums"); scopes && scopes->is_object()) {
        for (const auto& [scope, byGuid] : scopes->get_object()) {
            if (!byGuid.is_object())
                continue;
            for (const auto& [guid, stamps] : byGuid.get_object()) {
                if (stamps.is_object())
                    m_checksums[qText(scope)][qText(guid)] = stamps.get_object();
            }
        }
    }
    if (const json::value* stored = line.if_contains("files"); stored && stored->is_object()) {
        for (const auto& [name, entry] : stored->get_object()) {
            if (!entry.is_object()) {
                m_files.erase(qText(name));
                continue;
            }
            const QString base64 = textIn(entry.get_object(), "base64");
            m_files[qText(name)]
                = {QByteArray::fromBase64(base64.toLatin1()), textIn(entry.get_object(), "content_type").toUtf8()};
        }
    }
    if (const json::value* applied = line.if_contains("applied"); applied && applied->is_array()) {
        for (const json::value& change : applied->get_array()) {
            if (change.is_object())
                replayApplied(change.get_object());
        }
    }
    if (const json::value* seed = line.if_contains("demo_seed"); seed && seed->is_int64())
        m_demoSeed = int(seed->get_int64());
}

// Writes the full state and starts a new generation. QSaveFile writes to a temporary file and puts
// it in place at commit, so a failure leaves the old file whole. In that case the generation and
// the noted changes stay too, and a later save tries again.
void DevBackend::writeWholeFile()
{
    if (m_dataFile.isEmpty())
        return;
    json::object root = heldState();
    // The number in the file is one ahead of the journal's lines. With generation 4 in the journal
    // the file says 5, so if the process stops before the journal is removed, load() passes over
    // those lines instead of applying them twice.
    root["journal_generation"] = m_generation + 1;
    const QByteArray bytes = bytesOf(root);
    QSaveFile file(m_dataFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        qWarning("dev backend: cannot save %s", qPrintable(m_dataFile));
        return;
    }
    // The journal's lines are of the generation before: they are in the file now, whether or not
    // the journal is emptied.
    ++m_generation;
    m_dataFileBytes = bytes.size();
    m_journal.close();
    QFile::remove(journalFile(m_dataFile));
    m_journalBytes = 0;
    m_wholeFileDue = false;
    forgetChanges();
}

// Puts the changes since the last save on disk, or does nothing without a data file. Inside
// route() it just notes that a save is wanted. If the journal cannot be opened or written, the
// whole file is written instead.
void DevBackend::save()
{
    if (m_dataFile.isEmpty())
        return;
    if (m_savesHeld > 0) {
        m_saveWaiting = true;
        return;
    }
    if (m_wholeFileDue) {
        writeWholeFile();
        return;
    }
    json::object line = changesSinceSave();
    if (line.empty())
        return;
    // Ties the line to the data file it continues; load() replays a line only if the two numbers
    // agree.
    line["generation"] = m_generation;
    const QByteArray text = bytesOf(line) + '\n';
    if (!m_journal.isOpen()) {
        m_journal.setFileName(journalFile(m_dataFile));
        if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qWarning("dev backend: cannot append to %s", qPrintable(m_journal.fileName()));
            writeWholeFile();
            return;
        }
    }
    // In the system's hands before the answer goes: a process stopped after the answer keeps it.
    if (m_journal.write(text) != text.size() || !m_journal.flush()) {
        qWarning("dev backend: cannot append to %s", qPrintable(m_journal.fileName()));
        m_journal.close();
        writeWholeFile();
        return;
    }
    m_journalBytes += text.size();
    forgetChanges();
    // Replaying a long journal costs more than writing the file again.
    static constexpr qint64 kLeastJournalBytes = 1 << 20;
    // A data file of 10 MB is written again when its journal passes 5 MB; a small one when the
    // journal passes 1 << 20, that is 1,048,576 bytes, so that a small file is not rewritten at
    // every few requests.
    if (m_journalBytes > std::max(m_dataFileBytes / 2, kLeastJournalBytes))
        writeWholeFile();
}

// Adds a record from the backend's own side: brought into the row's shape, numbered and dated,
// appended and indexed. It does not look for a record with the same guid, moves no change stamp
// and does not save; callers see to these where they need them. A path without a resource row is
// stored as given.
void DevBackend::put(const QString& path, json::object record)
{
    ++m_revision;
    const ResourceRow* row = findResource(path);
    if (!row) {
        appendRecord(path, std::move(record));
        indexLast(path);
        return;
    }
    record = record_shapes::shaped(*row, std::move(record));
    stampNew(*row, record, now());
    appendRecord(row->recordsPath(), std::move(record));
    indexLast(row->recordsPath());
}

namespace {

const std::string kDemoCompany = "demo-company-0001";
// Raised when the demo gains records, so that an older demo file is seeded again.
constexpr int kDemoSeedVersion = 6;
// The first site carries the demo barcodes and the promotion that is bound to a site, so the two
// do not behave alike.
const char* const kDemoSites[] = {"demo-site-0001", "demo-site-0002"};
// A second company that has just signed up: its owner goes through the onboarding wizard.
const std::string kFreshCompany = "demo-company-fresh";
const char* const kFreshSite = "demo-site-fresh";
const char* const kFreshOwner = "demo-user-fresh-owner";

struct DemoProduct
{
    const char* guid;
    const char* name;
    const char* sku;
    const char* category;
    double cost;
    double sell;
    int type; // 1 standard, 2 composite, 3 with variants, 4 variant
    const char* parent;
};

// Nine products: five standard ones, a composite of two of them, and a T-shirt in two sizes.
const DemoProduct kDemoProducts[] = {
    {"demo-product-espresso", "Espresso", "ESP-001", "demo-category-drinks", 8.50, 25.00, 1, nullptr},
    {"demo-product-flat-white", "Flat White", "FLW-001", "demo-category-drinks", 11.20, 34.00, 1, nullptr},
    {"demo-product-water", "Still Water 500 ml", "WAT-500", "demo-category-drinks", 6.00, 15.00, 1, nullptr},
    {"demo-product-croissant", "Butter Croissant", "CRO-001", "demo-category-bakery", 9.80, 28.50, 1, nullptr},
    {"demo-product-muffin", "Blueberry Muffin", "MUF-001", "demo-category-bakery", 10.40, 30.00, 1, nullptr},
    {"demo-product-breakfast", "Breakfast Combo", "CMB-001", "demo-category-bakery", 18.30, 52.00, 2, nullptr},
    {"demo-product-tshirt", "T-Shirt", "TSH", nullptr, 60.00, 149.00, 3, nullptr},
    {"demo-product-tshirt-M", "T-Shirt / M", "TSH", nullptr, 60.00, 149.00, 4, "demo-product-tshirt"},
    {"demo-product-tshirt-L", "T-Shirt / L", "TSH", nullptr, 60.00, 149.00, 4, "demo-product-tshirt"},
};

} // namespace

// Every catalogue record type, so that every catalogue service has something to work on.
void DevBackend::seedDemoCatalogue(const std::string& company)
{
    // Shortens the calls below. The records go in through put(), so they are shaped and numbered
    // but leave the change stamps to seedDemo().
    const auto add
        = [this](const char* path, json::object record) { put(QString::fromLatin1(path), std::move(record)); };
    add("/categories",
        {{"guid", "demo-category-drinks"}, {"cguid", company}, {"name", "Drinks"}, {"color", "59B55A"}, {"live", 1}});
    add("/categories",
        {{"guid", "demo-category-bakery"}, {"cguid", company}, {"name", "Bakery"}, {"color", "E0A040"}, {"live", 1}});
    add("/brands", {{"guid", "demo-brand-harbour"}, {"cguid", company}, {"name", "Harbour Roasters"}, {"live", 1}});

    for (const DemoProduct& product : kDemoProducts) {
        // is_physical is 1 for standard products and for variants, the same two types that get
        // stock on hand below. A composite and the parent of variants are sold through other
        // products and get 0.
        json::object record {{"guid", product.guid}, {"cguid", company}, {"name", product.name}, {"sku", product.sku},
            {"cost", product.cost}, {"sell", product.sell}, {"markup", 0}, {"vat", 15}, {"type", product.type},
            {"live", 1}, {"is_physical", product.type == 1 || product.type == 4 ? 1 : 0}, {"print_label", 0},
            {"favourite", 0}, {"unit", "each"}};
        if (product.category)
            record["category_id"] = product.category;
        if (product.parent)
            record["parent"] = product.parent;
        if (std::string(product.guid).find("espresso") != std::string::npos)
            record["brand_id"] = "demo-brand-harbour";
        add("/products", std::move(record));
    }

    // The two components share the combo's price evenly: twice 9.15 is its cost of 18.30, and
    // twice 26.00 its price of 52.00.
    const char* components[][2] = {
        {"demo-composite-espresso", "demo-product-espresso"}, {"demo-composite-croissant", "demo-product-croissant"}};
    for (const auto& component : components) {
        add("/composite_products",
            {{"guid", component[0]}, {"main_product_id", "demo-product-breakfast"}, {"product_id", component[1]},
                {"qty", 1}, {"cost", 9.15}, {"sell", 26.0}, {"markup", 0.0}, {"vat", 15.0}, {"live", 1}});
    }

    add("/attributes",
        {{"guid", "demo-attribute-size"}, {"cguid", company}, {"name", "Size"}, {"live", 1},
            {"lines", json::array {"M", "L"}}});
    const char* sizes[][2] = {{"demo-size-m", "M"}, {"demo-size-l", "L"}};
    // The guids are put together from the size: "L" gives "demo-product-tshirt-L", which has to
    // match the variant's guid in kDemoProducts.
    for (const auto& size : sizes) {
        add("/attributelines",
            {{"guid", size[0]}, {"cguid", company}, {"attribute_guid", "demo-attribute-size"}, {"name", size[1]},
                {"live", 1}});
        add("/variants",
            {{"guid", std::string("demo-variant-") + size[1]}, {"cguid", company},
                {"parent_product_guid", "demo-product-tshirt"},
                {"product_guid", std::string("demo-product-tshirt-") + size[1]},
                {"attribute_guid", "demo-attribute-size"}, {"attribute_line_guid", size[0]}, {"live", 1}});
    }

    add("/tags", {{"guid", "demo-tag-hot"}, {"cguid", company}, {"name", "Hot"}, {"live", 1}});
    add("/product_tags", {{"product_guid", "demo-product-espresso"}, {"tag_guid", "demo-tag-hot"}});

    const char* barcodes[][2] = {{"6001234000011", "demo-product-espresso"}, {"6001234000028", "demo-product-water"},
        {"6001234000035", "demo-product-tshirt-M"}};
    int n = 0;
    for (const auto& barcode : barcodes) {
        add("/barcodes",
            {{"guid", "demo-barcode-" + std::to_string(++n)}, {"cguid", company}, {"sguid", kDemoSites[0]},
                {"pguid", barcode[1]}, {"barcode", barcode[0]}});
    }

    add("/communities",
        {{"guid", "demo-customer-cafe"}, {"cguid", company}, {"name", "Harbour Cafe"}, {"fname", "Sam"},
            {"sname", "Harbour"}, {"email", "accounts@harbourcafe.test"}, {"type", 0}, {"live", 1},
            {"current_balance", 0.0}, {"daily_limit", 0.0}, {"credit_limit", 2000.0}, {"city", "Cape Town"},
            {"country_code", "ZA"}});
    add("/communities",
        {{"guid", "demo-supplier-bakery"}, {"cguid", company}, {"name", "Bayside Bakery Supplies"},
            {"email", "orders@bayside.test"}, {"type", 1}, {"live", 1}, {"current_balance", 0.0}, {"daily_limit", 0.0},
            {"credit_limit", 0.0}});

    // The espresso at 10 % at the first site: the promotion's own rate is 0, its one row gives 10.
    add("/promotions",
        {{"guid", "demo-promotion-coffee"}, {"cguid", company}, {"name", "Coffee Week"}, {"type", "percentage"},
            {"sites", json::array {kDemoSites[0]}}, {"discount_value", 0.0}, {"start_date", "2026-01-01 00:00:00"},
            {"end_date", "2027-12-31 23:59:59"}, {"priority", 1}, {"stackable", 0}, {"active", 1}});
    add("/product_promotions",
        {{"guid", "demo-promotion-coffee-espresso"}, {"promotion_id", "demo-promotion-coffee"},
            {"product_id", "demo-product-espresso"}, {"discount_percentage", 10.0}, {"discount_value", 0.0}});
    // Given only with its coupon code.
    add("/promotions",
        {{"guid", "demo-promotion-muffin-coupon"}, {"cguid", company}, {"name", "Muffin Coupon"},
            {"type", "percentage"}, {"discount_value", 0.0}, {"coupon_code", "MUFFIN20"},
            {"start_date", "2026-01-01 00:00:00"}, {"priority", 2}, {"stackable", 0}, {"active", 1}});
    add("/product_promotions",
        {{"guid", "demo-promotion-muffin-coupon-muffin"}, {"promotion_id", "demo-promotion-muffin-coupon"},
            {"product_id", "demo-product-muffin"}, {"discount_percentage", 20.0}, {"discount_value", 0.0}});
    // For one customer only, on everything.
    add("/promotions",
        {{"guid", "demo-promotion-cafe-trade"}, {"cguid", company}, {"name", "Harbour Cafe Trade"},
            {"type", "percentage"}, {"customers", json::array {"demo-customer-cafe"}}, {"discount_value", 5.0},
            {"start_date", "2026-01-01 00:00:00"}, {"priority", 0}, {"stackable", 0}, {"active", 1}});

    // Each site keeps its own stock and prices of the products it stocks.
    for (const char* site : kDemoSites) {
        int count = 0;
        for (const DemoProduct& product : kDemoProducts) {
            if (product.type != 1 && product.type != 4)
                continue;
            // Rises by 6 with each stocked product: espresso 24, flat white 30, water 36,
            // croissant 42, muffin 48, T-shirt M 54 and L 60. The count starts anew for each site,
            // so both open with the same levels.
            const double level = double(24 + 6 * count++);
            add("/onhand",
                {{"sguid", site}, {"pguid", product.guid}, {"onhand", level}, {"checked", 0}, {"sell", product.sell},
                    {"cost", product.cost}});
            // The stock each product opened with when the shop opened.
            setOpeningStock(QString::fromLatin1(site) + QLatin1Char('/') + QString::fromLatin1(product.guid), level);
        }
    }
    seedDemoSupplierDocuments(kDemoSites[0], kDemoSites[1]);
}

// Fills the backend with the demo. Without a data file, a backend that already holds a company is
// left alone. With one, the demo is renewed when the file's seed version is older than
// kDemoSeedVersion, and the old file is first copied beside it.
void DevBackend::seedDemo()
{
    if (!records(QStringLiteral("/companies")).empty()) {
        if (m_demoSeed >= kDemoSeedVersion || m_dataFile.isEmpty())
            return;
        // A file of an older demo lacks records the till now downloads: it is kept beside, and the
        // demo starts again.
        const QString aside = m_dataFile + QStringLiteral(".demo-%1-").arg(m_demoSeed)
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        // The copy has to succeed before anything is cleared; if it fails, the older demo stays in
        // use.
        if (!QFile::copy(m_dataFile, aside)) {
            qWarning("dev backend: cannot keep %s aside; the older demo stays", qPrintable(m_dataFile));
            return;
        }
        // Clears the state by hand, without notes for the journal; that works because the whole
        // file is written below. The list revision is raised so that readers drop what they knew.
        m_records.clear();
        m_allListsRevision = ++m_revision;
        m_guidIndex.clear();
        m_highestIds.clear();
        m_checksums.clear();
        m_files.clear();
        loadApplied({});
    }
    // The seed goes into the data file whole.
    m_wholeFileDue = true;
    m_demoSeed = kDemoSeedVersion;
    const std::string& company = kDemoCompany;
    const auto add
        = [this](const char* path, json::object record) { put(QString::fromLatin1(path), std::move(record)); };

    add("/companies",
        {{"guid", company}, {"name", "Demo Trading"}, {"trading_as", "Demo Trading"}, {"live", 1},
            {"country_code", "ZA"}, {"OnBoarded", 1}});
    add("/sites",
        {{"guid", kDemoSites[0]}, {"cguid", company}, {"name", "Demo Store"}, {"live", 1}, {"address1", "1 Main Road"},
            {"city", "Cape Town"}, {"country_code", "ZA"}});
    add("/sites",
        {{"guid", kDemoSites[1]}, {"cguid", company}, {"name", "Demo Harbour Kiosk"}, {"live", 1},
            {"address1", "Quay 4"}, {"city", "Cape Town"}, {"country_code", "ZA"}});

    add("/companies",
        {{"guid", kFreshCompany}, {"name", "Fresh Shop"}, {"trading_as", "Fresh Shop"}, {"live", 1},
            {"country_code", "ZA"}, {"OnBoarded", 0}});
    add("/sites",
        {{"guid", kFreshSite}, {"cguid", kFreshCompany}, {"name", "Fresh Shop"}, {"live", 1},
            {"address1", "12 Market Street"}, {"city", "Durban"}, {"country_code", "ZA"}});
    // Has no login PIN and no second factor, and the company's OnBoarded is 0.
    add("/users",
        {{"guid", kFreshOwner}, {"cguid", kFreshCompany}, {"fname", "Nomsa"}, {"sname", "Newton"},
            {"email", "new@demo.test"}, {"password", "demo1234"}, {"live", 1}});

    // The sign-ins of the README: the owner by e-mail, the cashier by PIN, one user with a second factor.
    struct DemoUser
    {
        const char* guid;
        const char* first;
        const char* last;
        const char* email;
        const char* password;
        const char* pin;
        bool secondFactor;
    };
    const DemoUser users[] = {
        {"demo-user-owner", "Olivia", "Owner", "owner@demo.test", "demo1234", "9876", false},
        {"demo-user-manager", "Mandla", "Manager", "manager@demo.test", "demo1234", "5678", true},
        {"demo-user-cashier", "Carla", "Cashier", "cashier@demo.test", "demo1234", "1234", false},
    };
    for (const DemoUser& user : users) {
        json::object record {{"guid", user.guid}, {"cguid", company}, {"fname", user.first}, {"sname", user.last},
            {"email", user.email}, {"password", user.password}, {"login_pin", user.pin}, {"live", 1}};
        // Enabled makes authenticate() ask for a code; enrolled tells the client that the user
        // already has the secret set up.
        if (user.secondFactor) {
            record["mfa_enabled"] = 1;
            record["mfa_enrolled"] = 1;
        }
        add("/users", std::move(record));
    }

    // Every permission the till asks for. The owner and the manager hold them all (the manager also
    // authorises with a PIN); the cashier sells and needs a manager for guarded actions.
    const char* permissionNames[] = {"Allow Supplier Management", "Allow Reports", "Allow Store Switching",
        "Allow Sale", "Allow Add Customer to Sale", "Allow All Stored Sales", "Allow Basket Discount in Till",
        "Allow Delete Sale in Till", "Allow Open Cash Drawer", "Allow Change Quantity in Till",
        "Allow Delete Sale Item in Till", "Allow Item Discount in Till", "Allow Unit Price Change",
        "Allow Customer Payment Transactions", "Allow Petty Cash Transactions", "Allow Sales History",
        "Require Manager PIN", "Allow Reprint", "Allow Products", "Allow Add Products", "Allow Edit or Delete Products",
        "Allow Product Import and Export", "Allow Add Categories", "Allow Edit or Delete Categories",
        "Allow Add Brands", "Allow Edit or Delete Brands", "Allow Add Promotions", "Allow Edit or Delete Promotions",
        "Allow Stock Takes", "Allow Viewing Past Stock Takes", "Allow Customers", "Allow Add Customers",
        "Allow Edit or Delete Customers", "Allow Customer Import and Export", "Allow Stock Orders",
        "Allow Stock Received", "Allow Stock Returns", "Allow Stock Transfers", "Allow Add Suppliers",
        "Allow Edit or Delete Suppliers", "Allow Supplier Import and Export", "Allow Transfer Cost Change",
        "Allow Cash Up Management", "Allow General Settings", "Allow Users", "Allow Locations", "Sales Summary Report",
        "Sales Detailed Summary Report", "Sales Daily Summary Report", "Sales Per Customer Report",
        "Sales Audit Report", "In Stock Report", "Low Stock Report", "Movement Summary Report", "Movement Audit Report",
        "Supplier Summary Report", "Top Products Report", "Top Customers Report", "Customer Balances Report",
        "Customer Statements Report", "Customer Purchase Summary Report", "Customer Purchase Detailed Report",
        "Manager Actions"};
    const QStringList cashierPermissions {QStringLiteral("Allow Sale"), QStringLiteral("Allow Add Customer to Sale"),
        QStringLiteral("Allow Change Quantity in Till"), QStringLiteral("Allow Open Cash Drawer"),
        QStringLiteral("Allow Sales History"), QStringLiteral("Allow Reprint"),
        QStringLiteral("Allow Cash Up Management"), QStringLiteral("Require Manager PIN")};
    for (const char* site : kDemoSites)
        add("/roles",
            {{"guid", std::string("demo-role-cashier-") + site}, {"sguid", site}, {"name", "Cashier"}, {"live", 1}});
    int permissionNumber = 0;
    for (const char* name : permissionNames) {
        // The number is padded to two digits, from "demo-permission-01" on, and follows the order
        // of the names. A name added in the middle moves the guids of those after it.
        const std::string guid
            = QStringLiteral("demo-permission-%1").arg(++permissionNumber, 2, 10, QLatin1Char('0')).toStdString();
        add("/permissions", {{"guid", guid}, {"name", name}, {"live", 1}});
        const QString permissionName = QString::fromUtf8(name);
        if (cashierPermissions.contains(permissionName)) {
            for (const char* site : kDemoSites) {
                // Ties the permission to the cashier role of a site. Roles are kept by site, so
                // each one gets its own link.
                add("/rolesbuilt",
                    {{"guid", guid + "-" + site}, {"name", name}, {"pguid", guid},
                        {"rguid", std::string("demo-role-cashier-") + site}, {"sguid", site}, {"live", 1}});
            }
        }
        // The new company's owner holds what the demo owner holds.
        if (permissionName != QLatin1String("Require Manager PIN")
            && permissionName != QLatin1String("Manager Actions"))
            add("/userpermissions", {{"guid", guid + "-" + kFreshOwner}, {"uguid", kFreshOwner}, {"pguid", guid}});
        for (const DemoUser& user : users) {
            const QString userGuid = QString::fromUtf8(user.guid);
            const bool owner = userGuid == QLatin1String("demo-user-owner");
            const bool manager = userGuid == QLatin1String("demo-user-manager");
            // The owner gets all names but "Require Manager PIN" and "Manager Actions", the
            // manager all but the first of these, and the cashier the eight of the list, among
            // them the one the other two lack.
            const bool grant = owner ? permissionName != QLatin1String("Require Manager PIN")
                    && permissionName != QLatin1String("Manager Actions")
                : manager ? permissionName != QLatin1String("Require Manager PIN")
                          : cashierPermissions.contains(permissionName);
            if (!grant)
                continue;
            add("/userpermissions", {{"guid", guid + "-" + user.guid}, {"uguid", user.guid}, {"pguid", guid}});
            // Reached for the manager alone: the owner's grant leaves this name out, and it is not
            // on the cashier's list.
            if (permissionName == QLatin1String("Manager Actions"))
                add("/managerpins",
                    {{"uguid", user.guid}, {"pguid", guid}, {"login_pin", user.pin}, {"cguid", company}});
        }
    }

    // The four built-in payment methods, each at the index of its category.
    const struct
    {
        const char* guid;
        const char* name;
        int index;
    } tenders[] = {{"demo-tender-cash", "Cash", 0}, {"demo-tender-card", "Card", 1},
        {"demo-tender-account", "Account", 2}, {"demo-tender-pax", "PAX", 13}};
    for (const auto& tender : tenders) {
        // The category is the method's name, and live is the text "1" here, where most other
        // records have a number.
        add("/tender_types",
            {{"guid", tender.guid}, {"cguid", company}, {"name", tender.name}, {"category", tender.name},
                {"index", tender.index}, {"live", "1"}});
    }

    add("/settings",
        {{"guid", "demo-setting-prefix"}, {"cguid", company}, {"setting", "doc_no_prefix"}, {"value", "S"},
            {"active", 1}});
    // Stored for each site, with the site in the guid to keep the two sets apart.
    for (const char* site : kDemoSites) {
        const std::string siteGuid = site;
        add("/settings",
            {{"guid", "demo-setting-sort-" + siteGuid}, {"cguid", company}, {"sguid", site},
                {"setting", "till_sort_order"}, {"value", "asc"}, {"active", 1}});
        add("/settings",
            {{"guid", "demo-setting-drawer-" + siteGuid}, {"cguid", company}, {"sguid", site},
                {"setting", "auto_open_cash_drawer"}, {"value", "1"}, {"active", 1}});
        add("/receiptlines",
            {{"guid", "demo-receipt-header-" + siteGuid}, {"cguid", company}, {"sguid", site}, {"index", 0},
                {"content", "Thank you for visiting"}, {"top", 1}, {"active", 1}});
        add("/receiptlines",
            {{"guid", "demo-receipt-footer-" + siteGuid}, {"cguid", company}, {"sguid", site}, {"index", 0},
                {"content", "Prices include VAT"}, {"top", 0}, {"active", 1}});
    }

    seedDemoCatalogue(company);

    // Every change stamp of the company and its sites, so that each download has something to fetch.
    const std::string now = record_shapes::httpDate(this->now()).toStdString();
    // Written straight into the map, because put() moves no stamps. The journal needs no note of
    // it either, as stamps are found by comparison and the whole file is written anyway.
    json::object& companyStamps = m_checksums[QStringLiteral("cguid")][QString::fromStdString(company)];
    companyStamps["cguid"] = company;
    for (const char* key : {"products", "sites", "community", "users", "categories", "brands", "tenderTypes", "tags",
             "attributes", "images", "roles", "user_permissions", "variants", "attribute_lines"})
        companyStamps[key] = now;
    // The new company gets stamps for just the kinds it has or is about to fill, and its site gets
    // an entry with its own guid and no stamp.
    json::object& freshStamps = m_checksums[QStringLiteral("cguid")][QString::fromStdString(kFreshCompany)];
    freshStamps["cguid"] = kFreshCompany;
    for (const char* key : {"sites", "users", "roles", "user_permissions"})
        freshStamps[key] = now;
    json::object& freshSiteStamps = m_checksums[QStringLiteral("sguid")][QString::fromLatin1(kFreshSite)];
    freshSiteStamps["sguid"] = kFreshSite;
    for (const char* site : kDemoSites) {
        json::object& siteStamps = m_checksums[QStringLiteral("sguid")][QString::fromLatin1(site)];
        siteStamps["sguid"] = site;
        for (const char* key :
            {"baskets", "cashups", "movements", "stocktakes", "supplier_orders", "tenders", "onhand"})
            siteStamps[key] = now;
    }
    // With the whole file due, this writes the data file and leaves no journal; without a data
    // file it does nothing.
    save();
}
