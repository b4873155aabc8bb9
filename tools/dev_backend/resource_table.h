#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <span>
#include <string_view>

enum class ChecksumScope { none, company, site };

// The JSON kind the backend gives a key of a record.
enum class JsonKind {
    text,
    integer, // a whole JSON number
    number, // a JSON number that may carry a fraction
    decimalText, // money and quantities: a JSON string holding a decimal number
    boolean,
    textList,
    httpDate, // "Wed, 16 Dec 2026 23:33:05 GMT"
    isoDate, // "2026-12-16T23:33:05"
};

struct KeyKind
{
    const char* key;
    JsonKind kind;
};

// How a list read compares one query key with a record.
enum class ScopeMatch {
    exact,
    // A record without a value (empty, null or "0000") belongs to every value: company-level settings.
    exactOrUnset,
    // Trailing blanks do not count (the merchant id travels padded to 15 characters).
    trimmed,
    // The record's promotion (its "promotion_id") lists the value among its "sites", or lists none.
    promotionSites,
};

struct ScopeKey
{
    const char* queryKey = nullptr;
    const char* recordKey = nullptr;
    ScopeMatch match = ScopeMatch::exact;
};

// One record list the stand-in keeps: where it lives, what a list read filters by, and the JSON kind
// of every key its records carry. A later endpoint is one more row.
// Whether a verb is among the blank-separated verbs of a row ("GET POST PATCH").
bool verbAllowed(const char* verbs, const QByteArray& method);

struct ResourceRow
{
    const char* path;
    // The verbs the backend answers on the path, blank-separated; any other is refused with 405.
    const char* verbs;
    const char* listKey;
    // The key of the change stamp this list moves in "/checksums", or nullptr.
    const char* checksumKey;
    ChecksumScope scope;
    // DELETE stamps the deletion date instead of removing, so change reads can see it.
    bool softDelete;
    std::span<const KeyKind> keys;
    // The query keys a list read filters by; any other query key is ignored.
    std::array<ScopeKey, 3> scopeKeys;
    // What a write matches an existing record by.
    std::array<const char*, 2> identity = {"guid", nullptr};
    // A read of another list (received documents are supplier documents seen from the receiving site).
    const char* recordsOf = nullptr;

    // The record's own date keys; advices spell them in camelCase.
    const char* createdKey() const;
    const char* updatedKey() const;
    const char* deletedKey() const;
    // The kind of a key; empty for a key the table does not list.
    std::optional<JsonKind> kindOf(const QString& key) const;
    // The same for a key's UTF-8 bytes.
    std::optional<JsonKind> kindOf(std::string_view key) const;
    bool hasKey(const char* key) const;
    // The path whose records this row serves.
    QString recordsPath() const;
};

// A path that is not a record list: sign-in, processing, files, reports, e-mails. A prefix row
// covers every path that starts with it ("/files/<name>").
struct EndpointRow
{
    const char* path;
    const char* verbs;
    bool prefix = false;
};

const ResourceRow* findResource(const QString& path);
const EndpointRow* findEndpoint(const QString& path);
std::span<const EndpointRow> endpoints();
// The verbs answered on a path, or nullptr for a path the backend does not know.
const char* verbsOf(const QString& path);
// Every row, for persistence and listing.
std::span<const ResourceRow> resources();
