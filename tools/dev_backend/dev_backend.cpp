#include "dev_backend.h"
#include "till_endpoints.h"

#include "resource_table.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace json = boost::json;

namespace {

const std::vector<json::object> kNoRecords;

QString text(const json::value& value)
{
    switch (value.kind()) {
    case json::kind::string:
        return QString::fromUtf8(value.get_string().data(), qsizetype(value.get_string().size()));
    case json::kind::int64:
        return QString::number(value.get_int64());
    case json::kind::uint64:
        return QString::number(value.get_uint64());
    case json::kind::double_:
        return QString::number(value.get_double());
    case json::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QStringLiteral("null");
    }
}

QString fieldText(const json::object& record, const QString& key)
{
    const json::value* value = record.if_contains(key.toStdString());
    return value ? text(*value) : QString();
}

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

QString formValue(const TextPairs& form, const QString& key)
{
    for (const auto& [name, value] : form) {
        if (name == key)
            return value;
    }
    return {};
}

// Form values travel as text; "null" means no value.
json::value fromFormText(const QString& value)
{
    if (value == QLatin1String("null"))
        return nullptr;
    return json::value(value.toStdString());
}

// The backend keeps "live" as a number, as its readers expect.
json::value liveFromFormText(const QString& value)
{
    bool isNumber = false;
    const qint64 number = value.toLongLong(&isNumber);
    return isNumber ? json::value(number) : fromFormText(value);
}

QString recordStamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString httpDate(const QDateTime& now)
{
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

} // namespace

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

DevBackend::~DevBackend() = default;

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

void DevBackend::setFault(const QString& path, Fault fault)
{
    m_faults[path] = std::move(fault);
}

void DevBackend::clearFaults()
{
    m_faults.clear();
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

void DevBackend::addRecord(const QString& path, json::object record)
{
    m_records[path].push_back(std::move(record));
    save();
}

void DevBackend::setChecksumStamp(
    const QString& scopeKey, const QString& guid, const QString& stampKey, const QDateTime& at)
{
    json::object& stamps = m_checksums[scopeKey][guid];
    stamps[scopeKey.toStdString()] = guid.toStdString();
    stamps[stampKey.toStdString()] = httpDate(at).toStdString();
    save();
}

const std::vector<json::object>& DevBackend::records(const QString& path) const
{
    const auto found = m_records.find(path);
    return found == m_records.end() ? kNoRecords : found->second;
}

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
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void DevBackend::onReadyRead(QTcpSocket* socket)
{
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end())
        return;
    buffer->append(socket->readAll());
    for (;;) {
        QString error;
        std::optional<HttpRequest> request = takeRequest(*buffer, &error);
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
        buffer = m_buffers.find(socket);
        if (buffer == m_buffers.end())
            return;
    }
}

void DevBackend::handle(QTcpSocket* socket, HttpRequest request)
{
    RecordedRequest recorded;
    recorded.request = request;
    const QByteArray contentType = request.header("Content-Type");
    if (contentType.toLower().startsWith("application/x-www-form-urlencoded"))
        recorded.form = decodeForm(request.body);
    else if (auto parts = decodeMultipart(contentType, request.body))
        recorded.parts = *parts;
    if (request.method == "POST" && findResource(request.path))
        recorded.duplicateGuid = knowsGuid(request.path, formValue(recorded.form, QStringLiteral("guid")));
    m_requests.append(recorded);

    auto faultIt = m_faults.find(request.path);
    if (faultIt == m_faults.end()) {
        answer(socket, request, recorded);
        return;
    }
    if (faultIt->second.after > 0) {
        --faultIt->second.after;
        answer(socket, request, recorded);
        return;
    }
    const Fault fault = faultIt->second;
    if (faultIt->second.times > 0 && --faultIt->second.times == 0)
        m_faults.erase(faultIt);

    switch (fault.kind) {
    case FaultKind::status:
        send(socket, request,
            {fault.status, fault.body.isEmpty() ? errorBody(QStringLiteral("Injected failure")) : fault.body});
        return;
    case FaultKind::delay: {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(fault.delayMs, this, [this, guarded, request, recorded] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                answer(guarded, request, recorded);
        });
        return;
    }
    case FaultKind::neverAnswer:
        return;
    case FaultKind::dropConnection:
        socket->abort();
        return;
    case FaultKind::malformedJson:
        send(socket, request, {200, QByteArray("{\"broken\": [1, 2")});
        return;
    }
}

void DevBackend::answer(QTcpSocket* socket, const HttpRequest& request, const RecordedRequest& recorded)
{
    send(socket, request, route(request, recorded));
}

DevBackend::Reply DevBackend::route(const HttpRequest& request, const RecordedRequest& recorded)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    const auto ok = [](const char* message) {
        json::object body;
        body["message"] = message;
        return Reply {200, bytesOf(body)};
    };

    if (path == QLatin1String("/health") && method == "GET")
        return ok("ok");
    if (auto reply = routeAuth(request, recorded))
        return *reply;
    if (auto till = routeTillEndpoint(request))
        return {till->first, till->second};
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
    if (path == QLatin1String("/images") && method == "POST" && !recorded.parts.isEmpty())
        return uploadImage(recorded.parts);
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
    if ((path == QLatin1String("/cashup_diff_email") || path == QLatin1String("/cashup_cancel_email"))
        && method == "GET")
        return ok("sent");
    if (path == QLatin1String("/releases/metadata.json") && method == "GET") {
        if (!m_releaseMetadata)
            return {404, errorBody(QStringLiteral("No release published"))};
        return {200, bytesOf(*m_releaseMetadata)};
    }
    if (path.startsWith(QLatin1String("/releases/files/")) && method == "GET") {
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
    if (findResource(path)) {
        if (method == "GET")
            return readList(path, request);
        if (method == "POST" || method == "PATCH" || method == "DELETE")
            return write(path, method, recorded.form, recorded.duplicateGuid);
    }
    return {404, errorBody(QStringLiteral("Not found"))};
}

DevBackend::Reply DevBackend::readList(const QString& path, const HttpRequest& request)
{
    const ResourceRow* row = findResource(path);
    json::array list;
    for (const json::object& record : records(path)) {
        bool matches = true;
        for (const auto& [key, value] : request.query) {
            if (key == QLatin1String("updated_at"))
                matches = fieldText(record, QStringLiteral("updated_at")) >= value;
            else
                matches = fieldText(record, key) == value;
            if (!matches)
                break;
        }
        if (matches)
            list.push_back(record);
    }
    // Passwords stay on the backend.
    for (json::value& entry : list)
        entry.get_object().erase("password");
    json::object body;
    body[row->listKey] = std::move(list);
    return {200, bytesOf(body)};
}

DevBackend::Reply DevBackend::write(
    const QString& path, const QByteArray& method, const TextPairs& form, bool duplicate)
{
    const ResourceRow* row = findResource(path);
    const QString now = recordStamp(QDateTime::currentDateTimeUtc());
    std::vector<json::object>& list = m_records[path];

    if (method == "DELETE") {
        if (form.isEmpty())
            return {400, errorBody(QStringLiteral("DELETE needs a form naming the records"))};
        int removed = 0;
        for (auto it = list.begin(); it != list.end();) {
            bool matches = true;
            for (const auto& [key, value] : form)
                matches = matches && fieldText(*it, key) == value;
            if (!matches) {
                ++it;
                continue;
            }
            ++removed;
            stamp(path, *it, now);
            if (row->softDelete) {
                (*it)["deleted_at"] = now.toStdString();
                (*it)["updated_at"] = now.toStdString();
                ++it;
            } else {
                it = list.erase(it);
            }
        }
        save();
        json::object body;
        body["deleted"] = removed;
        return {removed ? 200 : 404, bytesOf(body)};
    }

    const QString guid = formValue(form, QStringLiteral("guid"));
    json::object* existing = nullptr;
    for (json::object& record : list) {
        if (!guid.isEmpty() && fieldText(record, QStringLiteral("guid")) == guid)
            existing = &record;
    }
    if (method == "PATCH" && !existing)
        return {404, errorBody(QStringLiteral("No record with that guid"))};
    if (!existing) {
        json::object record;
        record["created_at"] = now.toStdString();
        list.push_back(std::move(record));
        existing = &list.back();
    }
    for (const auto& [key, value] : form)
        (*existing)[key.toStdString()] = key == QLatin1String("live") ? liveFromFormText(value) : fromFormText(value);
    (*existing)["updated_at"] = now.toStdString();
    stamp(path, *existing, now);
    save();
    return {method == "POST" && !duplicate ? 201 : 200, bytesOf(*existing)};
}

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
    const QString name = (guid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : guid) + QLatin1Char('-')
        + QString(file->fileName).replace(QLatin1Char('/'), QLatin1Char('_'));
    form.append({QStringLiteral("url"), addFile(name, file->bytes, file->contentType)});
    return write(QStringLiteral("/images"), knowsGuid(QStringLiteral("/images"), guid) ? "PATCH" : "POST", form, false);
}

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

DevBackend::Reply DevBackend::writeChecksum(const TextPairs& form)
{
    for (const char* scopeKey : {"cguid", "sguid"}) {
        const QString guid = formValue(form, scopeKey);
        if (guid.isEmpty() || guid == QLatin1String("null"))
            continue;
        json::object& stamps = m_checksums[scopeKey][guid];
        for (const auto& [key, value] : form)
            stamps[key.toStdString()] = fromFormText(value);
        save();
        return {201, bytesOf(stamps)};
    }
    return {400, errorBody(QStringLiteral("A checksum needs cguid or sguid"))};
}

void DevBackend::stamp(const QString& path, const json::object& record, const QString& now)
{
    const ResourceRow* row = findResource(path);
    if (!row || !row->checksumKey || row->scope == ChecksumScope::none)
        return;
    const QString scopeKey = row->scope == ChecksumScope::company ? QStringLiteral("cguid") : QStringLiteral("sguid");
    const QString guid = fieldText(record, scopeKey);
    if (guid.isEmpty() || guid == QLatin1String("null"))
        return;
    json::object& stamps = m_checksums[scopeKey][guid];
    stamps[scopeKey.toStdString()] = guid.toStdString();
    stamps[row->checksumKey]
        = httpDate(QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"))).toStdString();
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
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
    if (close)
        socket->disconnectFromHost();
}

bool DevBackend::knowsGuid(const QString& path, const QString& guid) const
{
    if (guid.isEmpty())
        return false;
    for (const json::object& record : records(path)) {
        if (fieldText(record, QStringLiteral("guid")) == guid)
            return true;
    }
    return false;
}

bool DevBackend::setDataFile(const QString& path, QString* error)
{
    m_dataFile = path;
    if (!QFile::exists(path))
        return true;
    QString failure;
    if (load(&failure))
        return true;
    // Keep the unreadable file for whoever wants to look at it, and start empty.
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QFile::rename(path, aside);
    if (error)
        *error = QStringLiteral("%1 (moved to %2)").arg(failure, aside);
    return false;
}

bool DevBackend::load(QString* error)
{
    QFile file(m_dataFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    boost::system::error_code parseError;
    const json::value document = json::parse(view(file.readAll()), parseError);
    if (parseError || !document.is_object()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    std::map<QString, std::vector<json::object>> records;
    std::map<QString, std::map<QString, json::object>> checksums;
    std::map<QString, StoredFile> files;
    const json::object& root = document.get_object();
    if (const auto* list = root.if_contains("records"); list && list->is_object()) {
        for (const auto& [path, entries] : list->get_object()) {
            if (!entries.is_array())
                continue;
            auto& target = records[QString::fromUtf8(path.data(), qsizetype(path.size()))];
            for (const json::value& entry : entries.get_array()) {
                if (entry.is_object())
                    target.push_back(entry.get_object());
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
    m_checksums = std::move(checksums);
    m_files = std::move(files);
    return true;
}

void DevBackend::save()
{
    if (m_dataFile.isEmpty())
        return;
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
    QSaveFile file(m_dataFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytesOf(root)) < 0 || !file.commit())
        qWarning("dev backend: cannot save %s", qPrintable(m_dataFile));
}

// A composite, a product with variants, a tag and barcodes, so that every catalogue
// service has something to work on.
void DevBackend::seedDemoCatalogue(
    const std::string& company, const std::function<json::object(json::object)>& withDates)
{
    const auto add = [&](const char* path, json::object record) {
        m_records[QString::fromLatin1(path)].push_back(withDates(std::move(record)));
    };
    add("/tags", {{"guid", "demo-tag-hot"}, {"cguid", company}, {"name", "Hot"}, {"live", 1}});
    add("/product_tags", {{"product_guid", "demo-product-espresso"}, {"tag_guid", "demo-tag-hot"}});

    add("/products", {{"guid", "demo-product-breakfast"}, {"cguid", company}, {"name", "Breakfast Combo"},
        {"sku", "CMB-001"}, {"category_id", "demo-category-bakery"}, {"cost", 18.0}, {"sell", 52.0}, {"vat", 15.0},
        {"type", 2}, {"live", 1}, {"is_physical", 1}});
    const char* components[][2] = {{"demo-composite-espresso", "demo-product-espresso"},
        {"demo-composite-croissant", "demo-product-croissant"}};
    for (const auto& component : components) {
        add("/composite_products", {{"guid", component[0]}, {"main_product_id", "demo-product-breakfast"},
            {"product_id", component[1]}, {"qty", 1.0}, {"cost", 9.0}, {"sell", 26.0}, {"live", 1}});
    }

    add("/products", {{"guid", "demo-product-tshirt"}, {"cguid", company}, {"name", "T-Shirt"}, {"sku", "TSH"},
        {"cost", 60.0}, {"sell", 149.0}, {"vat", 15.0}, {"type", 3}, {"live", 1},
        {"is_physical", 1}});
    add("/attributes", {{"guid", "demo-attribute-size"}, {"cguid", company}, {"name", "Size"}, {"live", 1}});
    const char* sizes[][2] = {{"demo-size-m", "M"}, {"demo-size-l", "L"}};
    for (const auto& size : sizes) {
        add("/attributelines", {{"guid", size[0]}, {"cguid", company}, {"attribute_guid", "demo-attribute-size"},
            {"name", size[1]}, {"live", 1}});
        const std::string child = std::string("demo-product-tshirt-") + size[1];
        add("/products", {{"guid", child}, {"cguid", company}, {"name", std::string("T-Shirt / ") + size[1]},
            {"sku", "TSH"}, {"cost", 60.0}, {"sell", 149.0}, {"vat", 15.0}, {"type", 4}, {"parent", "demo-product-tshirt"},
            {"live", 1}, {"is_physical", 1}});
        add("/variants", {{"guid", std::string("demo-variant-") + size[1]}, {"cguid", company},
            {"parent_product_guid", "demo-product-tshirt"}, {"product_guid", child},
            {"attribute_guid", "demo-attribute-size"}, {"attribute_line_guid", size[0]}, {"live", 1}});
    }

    const char* barcodes[][2] = {{"6001234000011", "demo-product-espresso"}, {"6001234000028", "demo-product-water"},
        {"6001234000035", "demo-product-tshirt-M"}};
    int n = 0;
    for (const auto& barcode : barcodes) {
        add("/barcodes", {{"guid", "demo-barcode-" + std::to_string(++n)}, {"cguid", company},
            {"sguid", "demo-site-0001"}, {"pguid", barcode[1]}, {"barcode", barcode[0]}});
    }
}

void DevBackend::seedDemo()
{
    if (!records(QStringLiteral("/companies")).empty())
        return;
    const QString now = recordStamp(QDateTime::currentDateTimeUtc());
    const std::string stampText = now.toStdString();
    const auto withDates = [&](json::object record) {
        record["created_at"] = stampText;
        record["updated_at"] = stampText;
        return record;
    };
    const std::string company = "demo-company-0001";

    json::object companyRecord {{"guid", company}, {"name", "Demo Trading"}, {"trading_as", "Demo Trading"},
        {"live", 1}, {"country_code", "ZA"}, {"OnBoarded", 1}};
    m_records["/companies"].push_back(withDates(std::move(companyRecord)));

    json::object siteRecord {{"guid", "demo-site-0001"}, {"cguid", company}, {"name", "Demo Store"}, {"live", 1},
        {"address1", "1 Main Road"}, {"city", "Cape Town"}, {"country_code", "ZA"}};
    m_records["/sites"].push_back(withDates(std::move(siteRecord)));
    json::object secondSite {{"guid", "demo-site-0002"}, {"cguid", company}, {"name", "Demo Harbour Kiosk"},
        {"live", 1}, {"address1", "Quay 4"}, {"city", "Cape Town"}, {"country_code", "ZA"}};
    m_records["/sites"].push_back(withDates(std::move(secondSite)));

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
        if (user.secondFactor) {
            record["mfa_enabled"] = 1;
            record["mfa_enrolled"] = 1;
        }
        m_records["/users"].push_back(withDates(std::move(record)));
    }

    // Every permission the till asks for. The owner and the manager hold them all (the manager also
    // authorises with a PIN); the cashier sells and needs a manager for guarded actions.
    const char* permissionNames[] = {"Allow Supplier Management", "Allow Reports", "Allow Store Switching",
        "Allow Sale", "Allow Add Customer to Sale", "Allow All Stored Sales", "Allow Basket Discount in Till",
        "Allow Delete Sale in Till", "Allow Open Cash Drawer", "Allow Change Quantity in Till",
        "Allow Delete Sale Item in Till", "Allow Item Discount in Till", "Allow Unit Price Change",
        "Allow Customer Payment Transactions", "Allow Petty Cash Transactions", "Allow Sales History",
        "Require Manager PIN", "Allow Reprint", "Allow Products", "Allow Add Products",
        "Allow Edit or Delete Products", "Allow Product Import and Export", "Allow Add Categories",
        "Allow Edit or Delete Categories", "Allow Add Brands", "Allow Edit or Delete Brands", "Allow Add Promotions",
        "Allow Edit or Delete Promotions", "Allow Stock Takes", "Allow Viewing Past Stock Takes", "Allow Customers",
        "Allow Add Customers", "Allow Edit or Delete Customers", "Allow Customer Import and Export",
        "Allow Stock Orders", "Allow Stock Received", "Allow Stock Returns", "Allow Stock Transfers",
        "Allow Add Suppliers", "Allow Edit or Delete Suppliers", "Allow Supplier Import and Export",
        "Allow Transfer Cost Change", "Allow Cash Up Management", "Allow General Settings", "Allow Users",
        "Allow Locations", "Sales Summary Report", "Sales Detailed Summary Report", "Sales Daily Summary Report",
        "Sales Per Customer Report", "Sales Audit Report", "In Stock Report", "Low Stock Report",
        "Movement Summary Report", "Movement Audit Report", "Supplier Summary Report", "Top Products Report",
        "Top Customers Report", "Customer Balances Report", "Customer Statements Report",
        "Customer Purchase Summary Report", "Customer Purchase Detailed Report", "Manager Actions"};
    const QStringList cashierPermissions {QStringLiteral("Allow Sale"), QStringLiteral("Allow Add Customer to Sale"),
        QStringLiteral("Allow Change Quantity in Till"), QStringLiteral("Allow Open Cash Drawer"),
        QStringLiteral("Allow Sales History"), QStringLiteral("Allow Reprint"), QStringLiteral("Allow Cash Up Management"),
        QStringLiteral("Require Manager PIN")};
    int permissionNumber = 0;
    for (const char* name : permissionNames) {
        const std::string guid = QStringLiteral("demo-permission-%1").arg(++permissionNumber, 2, 10, QLatin1Char('0')).toStdString();
        json::object permission {{"guid", guid}, {"name", name}, {"live", 1}};
        m_records["/permissions"].push_back(withDates(std::move(permission)));
        const QString permissionName = QString::fromUtf8(name);
        for (const DemoUser& user : users) {
            const QString userGuid = QString::fromUtf8(user.guid);
            const bool owner = userGuid == QLatin1String("demo-user-owner");
            const bool manager = userGuid == QLatin1String("demo-user-manager");
            const bool grant = owner ? permissionName != QLatin1String("Require Manager PIN")
                                         && permissionName != QLatin1String("Manager Actions")
                : manager ? permissionName != QLatin1String("Require Manager PIN")
                          : cashierPermissions.contains(permissionName);
            if (!grant)
                continue;
            json::object userPermission {{"guid", guid + "-" + user.guid}, {"uguid", user.guid}, {"pguid", guid}};
            m_records["/userpermissions"].push_back(withDates(std::move(userPermission)));
            if (permissionName == QLatin1String("Manager Actions")) {
                json::object managerPin {{"uguid", user.guid}, {"pguid", guid}, {"login_pin", user.pin},
                    {"cguid", company}};
                m_records["/managerpins"].push_back(std::move(managerPin));
            }
        }
    }

    const char* tenders[][3] = {{"demo-tender-cash", "Cash", "Cash"}, {"demo-tender-card", "Card", "Card"},
        {"demo-tender-eft", "EFT", "EFT"}};
    int index = 0;
    for (const auto& tender : tenders) {
        json::object record {{"guid", tender[0]}, {"cguid", company}, {"name", tender[1]}, {"category", tender[2]},
            {"index", index++}, {"live", "1"}};
        m_records["/tender_types"].push_back(withDates(std::move(record)));
    }

    json::object drinks {{"guid", "demo-category-drinks"}, {"cguid", company}, {"name", "Drinks"},
        {"color", "59B55A"}, {"live", 1}};
    json::object bakery {{"guid", "demo-category-bakery"}, {"cguid", company}, {"name", "Bakery"},
        {"color", "E0A040"}, {"live", 1}};
    m_records["/categories"].push_back(withDates(std::move(drinks)));
    m_records["/categories"].push_back(withDates(std::move(bakery)));
    struct DemoProduct
    {
        const char* guid;
        const char* name;
        const char* sku;
        const char* category;
        double cost;
        double sell;
    };
    const DemoProduct products[] = {
        {"demo-product-espresso", "Espresso", "ESP-001", "demo-category-drinks", 8.50, 25.00},
        {"demo-product-flat-white", "Flat White", "FLW-001", "demo-category-drinks", 11.20, 34.00},
        {"demo-product-water", "Still Water 500 ml", "WAT-500", "demo-category-drinks", 6.00, 15.00},
        {"demo-product-croissant", "Butter Croissant", "CRO-001", "demo-category-bakery", 9.80, 28.50},
        {"demo-product-muffin", "Blueberry Muffin", "MUF-001", "demo-category-bakery", 10.40, 30.00},
    };
    for (const DemoProduct& product : products) {
        json::object record {{"guid", product.guid}, {"cguid", company}, {"name", product.name},
            {"sku", product.sku}, {"category_id", product.category}, {"cost", product.cost}, {"sell", product.sell},
            {"vat", 15.0}, {"type", 1}, {"live", 1}, {"is_physical", 1}};
        m_records["/products"].push_back(withDates(std::move(record)));
    }
    seedDemoCatalogue(company, withDates);
    for (const char* path : {"/tender_types", "/categories", "/products", "/tags", "/attributes",
             "/attributelines", "/variants"})
        stamp(QString::fromLatin1(path), m_records[QString::fromLatin1(path)].front(), now);
    for (const char* path : {"/sites", "/users"})
        stamp(QString::fromLatin1(path), m_records[QString::fromLatin1(path)].front(), now);
    save();
}
