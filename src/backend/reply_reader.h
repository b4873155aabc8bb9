#pragma once

// A reply's list of records read straight from the JSON parser's events: each element's keys are
// looked up in the record type's field table as they arrive and each scalar is converted where it
// stands, so a change list of 100,000 records never becomes a document in memory. A field whose
// value is an array or an object (a list of texts) is the only part built as a JSON value, alone;
// an array or object under a key that no field reads is passed over unbuilt.
//
// Gives the records that T::fromJson would make of the same reply, in list order, and fails as
// reading the whole document first would: a reply that is not JSON, not an object, without the
// list, or with an element that is not an object fails with ResponseFormatError before any
// element's own error; otherwise the first element in list order that cannot be read is logged
// with its guid and its JsonConversionError thrown. A key given twice, in the reply or in an
// element, is its last copy, as the whole document reads it: an earlier copy counts for nothing.
//
// The parser is one instance for every record type (reply_reader.cpp): a record type reaches it
// only through its field table's JSON readers, as a RecordListKind. `readInPieces`, when given, is
// set to whether a large reply's records came from its pieces (readRecordListInPieces).

#include "backend/http_errors.h"
#include "backend/sync_log.h"
#include "models/json_conversion.h"
#include "models/record_fields.h"

#include <QByteArray>
#include <QString>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reply_reader_detail {

// What the reader needs of one record type: a new record, and its field table's JSON rows.
struct RecordListKind
{
    static constexpr std::size_t maxRows = 256;

    // The record type's FieldTable.
    const void* table = nullptr;
    std::shared_ptr<void> (*make)() = nullptr;
    // Reads row `row` of the table into the record, from the key's value or as absent (null);
    // throws JsonConversionError as the row's own reader does.
    void (*read)(const void* table, std::size_t row, void* record, const boost::json::value* value) = nullptr;
    // The failure text of row `row` with the reader's reason, as fromJson words it.
    QString (*failed)(const void* table, std::size_t row, const QString& reason) = nullptr;
    // The rows that read each JSON key, and every row that reads JSON at all.
    JsonKeyIndex keys;
    std::bitset<maxRows> readRows;
    std::size_t rowCount = 0;
};

template<class T> const RecordListKind& recordListKind()
{
    static const RecordListKind kind = [] {
        RecordListKind built;
        built.table = &T::fields();
        built.make = [] { return std::shared_ptr<void>(std::make_shared<T>()); };
        built.read = [](const void* table, std::size_t row, void* record, const boost::json::value* value) {
            const auto& field = static_cast<const FieldTable<T>*>(table)->rows()[row];
            field.jsonRead(*static_cast<T*>(record), value, field.jsonConvert);
        };
        built.failed = [](const void* table, std::size_t row, const QString& reason) {
            const auto& fields = *static_cast<const FieldTable<T>*>(table);
            const auto& field = fields.rows()[row];
            return jsonFieldFailed(fields.className(), field.jsonKey, field.name, reason);
        };
        const auto& rows = T::fields().rows();
        built.rowCount = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].jsonRead)
                continue;
            built.readRows.set(i);
            if (!rows[i].jsonKey.empty())
                built.keys.add(rows[i].jsonKey, int(i));
        }
        built.keys.build();
        return built;
    }();
    return kind;
}

// The records of the list, each made by kind.make; throws as readRecordList says.
std::vector<std::shared_ptr<void>> readRecordList(const QByteArray& body, const char* listKey, const QString& thing,
    const RecordListKind& kind, bool* readInPieces = nullptr);

// A large reply's records read in pieces on several threads: the same records as the whole
// reading, or empty when the reply is small, its pieces could not be told apart in its bytes or one
// of them met a failure (which the whole reading then reports).
std::optional<std::vector<std::shared_ptr<void>>> readRecordListInPieces(
    const QByteArray& body, std::string_view listKey, const RecordListKind& kind);

} // namespace reply_reader_detail

template<class T>
std::vector<std::shared_ptr<T>> readRecordList(
    const QByteArray& body, const char* listKey, const QString& thing, bool* readInPieces = nullptr)
{
    std::vector<std::shared_ptr<void>> read = reply_reader_detail::readRecordList(
        body, listKey, thing, reply_reader_detail::recordListKind<T>(), readInPieces);
    std::vector<std::shared_ptr<T>> records;
    records.reserve(read.size());
    for (std::shared_ptr<void>& record : read)
        records.push_back(std::static_pointer_cast<T>(std::move(record)));
    return records;
}
