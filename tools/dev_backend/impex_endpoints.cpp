/*
 * Imports and exports a company's suppliers, customers and products as sheets. answerImpex picks
 * the kind from a static table and passes a POST to importSheet, a GET to exportSheet. An import
 * turns csv or xlsx bytes into rows of strings, maps the columns to record keys by the heading row
 * and adds the rows that are named and not yet known to the backend. An export filters the
 * backend's records, puts the store's own prices over the products' and hands the rows to the
 * workbook writer. The xlsx reader unpacks the zip container itself with zlib.
 */
#include "impex_endpoints.h"

#include "dev_backend.h"
#include "record_shapes.h"
#include "report_endpoints.h"
#include "resource_table.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <QXmlStreamReader>
#include <algorithm>
#include <boost/json/serialize.hpp>
#include <zlib.h>

namespace json = boost::json;

namespace {

// What one kind of the sheet is: where its records live, which keys a sheet carries, and how a
// record is told to be of the kind.
struct ImpexKind
{
    // Compared with the requested type, case included.
    const char* name;
    const char* path;
    const char* stampKey;
    // Filters the headings of an import and sets the column order of an export.
    QStringList keys;
    // The community types of the kind; empty for products.
    QStringList types;
};

const QList<ImpexKind>& kinds()
{
    static const QStringList communityKeys {"guid", "name", "fname", "sname", "email", "number", "tax_reference",
        "address1", "address2", "address3", "city", "states", "zip", "country_code", "live"};
    // An import writes the first type listed, while an export accepts each of them: new customers
    // get "2", but stored ones of type "0" are exported too. Products have no list, so their type
    // may come from the sheet.
    static const QList<ImpexKind> table {
        {"Suppliers", "/communities", "community", communityKeys, {"1"}},
        {"Customers", "/communities", "community", communityKeys, {"2", "0"}},
        {"Products", "/products", "products",
            {"guid", "name", "sku", "description", "cost", "sell", "vat", "category_id", "brand_id", "type", "live"},
            {}},
    };
    return table;
}

// The pointer leads into the static table, so it stays valid after the call.
const ImpexKind* kindNamed(const QString& name)
{
    for (const ImpexKind& kind : kinds()) {
        if (name == QLatin1String(kind.name))
            return &kind;
    }
    return nullptr;
}

QByteArray jsonBody(const json::object& object)
{
    const std::string text = json::serialize(object);
    return QByteArray(text.data(), qsizetype(text.size()));
}

ImpexAnswer error(int status, const QString& message)
{
    json::object body;
    body["error"] = message.toStdString();
    return {status, jsonBody(body)};
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    // An offset outside the archive reads as 0, which matches none of the signatures unzip looks
    // for.
    if (at < 0 || at + 4 > bytes.size())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    // Each byte is widened before its shift, so the top one is shifted as unsigned. The bytes 50
    // 4B 05 06 give 0x06054b50.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& bytes, qsizetype at)
{
    if (at < 0 || at + 2 > bytes.size())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// The entries of a zip archive by name, inflated; nothing when the archive cannot be read.
std::optional<QHash<QString, QByteArray>> unzip(const QByteArray& zip)
{
    qsizetype end = -1;
    // The end record has 22 fixed bytes and a comment of up to 65535, so the search runs backwards
    // from the last place it can fit.
    for (qsizetype at = zip.size() - 22; at >= 0 && at >= zip.size() - 22 - 0xFFFF; --at) {
        if (le32(zip, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    const int count = le16(zip, end + 10);
    qsizetype entry = le32(zip, end + 16);
    QHash<QString, QByteArray> files;
    for (int i = 0; i < count; ++i) {
        if (le32(zip, entry) != 0x02014b50)
            return std::nullopt;
        const int method = le16(zip, entry + 10);
        // The sizes are taken from the central directory, because a local header may hold zeros
        // when they were written after the data.
        const quint32 packed = le32(zip, entry + 20);
        const quint32 size = le32(zip, entry + 24);
        const int nameLength = le16(zip, entry + 28);
        const int extraLength = le16(zip, entry + 30);
        const int commentLength = le16(zip, entry + 32);
        const qsizetype local = le32(zip, entry + 42);
        const QString name = QString::fromUtf8(zip.mid(entry + 46, nameLength));
        // Steps over 46 fixed bytes and three variable fields; with lengths 19, 0 and 0 the next
        // entry is 65 bytes on.
        entry += 46 + nameLength + extraLength + commentLength;
        if (le32(zip, local) != 0x04034b50)
            return std::nullopt;
        // The local header has its own name and extra lengths, which can differ from the
        // directory's. A header at 100 with lengths 19 and 4 puts the data at 153.
        const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        // The size is only what the archive declares, so it is limited to 64 MiB before a buffer
        // of that size is allocated.
        if (data + qsizetype(packed) > zip.size() || size > 64u * 1024 * 1024)
            return std::nullopt;
        const QByteArray raw = zip.mid(data, packed);
        if (method == 0) {
            files.insert(name, raw);
            continue;
        }
        if (method != 8)
            return std::nullopt;
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        z_stream stream {};
        // Negative window bits select raw deflate, as zip entries carry no zlib header.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return std::nullopt;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        stream.avail_in = uInt(raw.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        // The output buffer has exactly the declared size, so this single call has to reach the
        // end of the stream. The stream is released before the result is judged, which covers both
        // outcomes.
        const int status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        if (status != Z_STREAM_END || stream.total_out != size)
            return std::nullopt;
        files.insert(name, out);
    }
    return files;
}

// "B12" -> 1
int columnOf(const QStringView reference)
{
    // Letters count as base 26 digits starting at A = 1: "AA10" gives 1, then 1 * 26 + 1 = 27, so
    // index 26. A reference without letters gives -1, which readXlsxRows passes over.
    int column = 0;
    for (const QChar c : reference) {
        if (!c.isLetter())
            break;
        column = column * 26 + (c.toUpper().unicode() - 'A' + 1);
    }
    return column - 1;
}

// Cells refer to these strings by position, so an empty item is added too and keeps the later
// indexes right.
QStringList sharedStrings(const QByteArray& xml)
{
    QStringList strings;
    QXmlStreamReader reader(xml);
    QString current;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("si")) {
            inItem = true;
            current.clear();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("t") && inItem) {
            // Formatted text is split over several t elements, which are joined here.
            current += reader.readElementText();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("si")) {
            strings << current;
            inItem = false;
        }
    }
    return strings;
}

bool blankRow(const QStringList& row)
{
    for (const QString& cell : row) {
        if (!cell.trimmed().isEmpty())
            return false;
    }
    return true;
}

// The heading row as record keys: "Tax Reference" and "tax_reference" are the same key.
QString keyOf(const QString& heading)
{
    return heading.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

ImpexAnswer importSheet(DevBackend& backend, const ImpexKind& kind, const QString& cguid, const MultipartPart& file)
{
    // Empty when there is no file name or it ends in a dot; a name without a dot is its own
    // suffix.
    const QString suffix = file.fileName.section(QLatin1Char('.'), -1).toLower();
    std::optional<QList<QStringList>> rows;
    // The leading bytes select the xlsx reader whatever the file is called; the suffix counts only
    // for csv.
    if (file.bytes.startsWith("PK\x03\x04"))
        rows = readXlsxRows(file.bytes);
    else if (suffix == QLatin1String("csv") || suffix.isEmpty())
        rows = readCsvRows(file.bytes);
    if (!rows)
        return error(415, QStringLiteral("The file is not a csv or xlsx sheet"));
    if (rows->isEmpty())
        return error(422, QStringLiteral("The sheet has no heading row"));
    QStringList headings;
    for (const QString& heading : rows->front())
        headings << keyOf(heading);
    if (!headings.contains(QLatin1String("name")))
        return error(422, QStringLiteral("The sheet has no name column"));

    const QDateTime now = backend.now();
    int created = 0;
    int skipped = 0;
    for (qsizetype r = 1; r < rows->size(); ++r) {
        const QStringList& row = rows->at(r);
        if (blankRow(row))
            continue;
        json::object record;
        // Rows may be shorter or longer than the heading row. Columns with an unknown heading are
        // dropped, and an empty cell leaves its key out so that the defaults below can apply.
        for (qsizetype c = 0; c < headings.size() && c < row.size(); ++c) {
            if (kind.keys.contains(headings[c]) && !row[c].isEmpty())
                record[headings[c].toStdString()] = row[c].trimmed().toStdString();
        }
        const QString guid = record_shapes::textOf(record, QStringLiteral("guid"));
        // The guid is compared with all records at the path, whatever their company or type.
        // Suppliers and customers share one path, so a customer's guid also blocks a supplier row.
        const bool known = record.contains("guid")
            && std::any_of(backend.records(QString::fromLatin1(kind.path)).begin(),
                backend.records(QString::fromLatin1(kind.path)).end(), [&](const json::object& stored) {
                    return record_shapes::textOf(stored, QStringLiteral("guid")) == guid;
                });
        // A row without a name, or one the backend holds already, is not added.
        if (record_shapes::textOf(record, QStringLiteral("name")).trimmed().isEmpty() || known) {
            ++skipped;
            continue;
        }
        if (!record.contains("guid"))
            record["guid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // The company comes from the form field; cguid is not among the sheet's keys, so a row
        // cannot choose another.
        record["cguid"] = cguid.toStdString();
        if (!kind.types.isEmpty())
            record["type"] = kind.types.front().toStdString();
        if (!record.contains("live"))
            record["live"] = "1";
        backend.addRecord(QString::fromLatin1(kind.path), std::move(record));
        ++created;
    }
    // When no row was added the stamp stays as it was, and the answer is still 201 with created at
    // 0.
    if (created > 0)
        backend.setChecksumStamp(QStringLiteral("cguid"), cguid, QString::fromLatin1(kind.stampKey), now);
    json::object body;
    body["message"] = "imported";
    body["created"] = created;
    body["skipped"] = skipped;
    return {201, jsonBody(body)};
}

// A product's cost and price at the store the export is for, where the store keeps its own (a
// receipt processed there sets its cost): the figures its stock report and its tills read.
QHash<QString, const json::object*> storePricesOf(const DevBackend& backend, const QString& sguid)
{
    QHash<QString, const json::object*> levels;
    // Without a store the map stays empty and the export shows the products' own figures.
    if (sguid.isEmpty())
        return levels;
    for (const json::object& level : backend.records(QStringLiteral("/onhand"))) {
        // Holds pointers, not copies, so the records must stay unchanged while the map is in use.
        // A later level for the same product replaces the earlier one.
        if (record_shapes::textOf(level, QStringLiteral("sguid")) == sguid)
            levels.insert(record_shapes::textOf(level, QStringLiteral("pguid")), &level);
    }
    return levels;
}

ImpexAnswer exportSheet(const DevBackend& backend, const ImpexKind& kind, const QString& cguid, const QString& sguid)
{
    const ResourceRow* row = findResource(QString::fromLatin1(kind.path));
    const bool products = QLatin1String(kind.path) == QLatin1String("/products");
    const QHash<QString, const json::object*> storePrices
        = products ? storePricesOf(backend, sguid) : QHash<QString, const json::object*>();
    QList<QStringList> rows;
    for (const json::object& record : backend.records(QString::fromLatin1(kind.path))) {
        if (record_shapes::textOf(record, QStringLiteral("cguid")) != cguid)
            continue;
        if (row && record_shapes::hasValue(record, row->deletedKey()))
            continue;
        if (!kind.types.isEmpty() && !kind.types.contains(record_shapes::textOf(record, QStringLiteral("type"))))
            continue;
        // Null for the other kinds and for products the store has no level for.
        const json::object* level = storePrices.value(record_shapes::textOf(record, QStringLiteral("guid")));
        QStringList cells;
        for (const QString& key : kind.keys) {
            QString cell = record_shapes::hasValue(record, key.toLatin1().constData())
                ? record_shapes::textOf(record, key)
                : QString();
            if (level && (key == QLatin1String("cost") || key == QLatin1String("sell"))) {
                const double own = record_shapes::textOf(*level, key).toDouble();
                // Zero or unreadable text counts as no store figure: a product cost of 5 ends as
                // "5.00" when the store has 0, and as "9.80" when it has 9.8.
                if (own != 0.0)
                    cell = QString::number(own, 'f', 2);
            }
            // Money as the shop reads it: 9.80, never the double's 9.800000000000001.
            bool isNumber = false;
            // An empty cell is not a number, so it stays empty instead of becoming 0.00.
            const double value = cell.toDouble(&isNumber);
            if (isNumber && (key == QLatin1String("cost") || key == QLatin1String("sell")))
                cell = QString::number(value, 'f', 2);
            cells << cell;
        }
        rows << cells;
    }
    const QByteArray workbook = reportXlsx(QString::fromLatin1(kind.name), kind.keys, rows);
    if (workbook.isEmpty())
        return error(500, QStringLiteral("The workbook could not be written"));
    return {200, workbook, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
}

} // namespace

std::optional<QList<QStringList>> readCsvRows(const QByteArray& bytes)
{
    // A NUL byte is taken as a sign of binary data.
    if (bytes.contains('\0'))
        return std::nullopt;
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in place would stick to the first heading, which would then match no
    // key.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Set once the current row has begun, be it by a comma or an opening quote. It keeps a last
    // row that has no line break: "a," ends as two cells, while a text ending in a break gets no
    // extra row.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Commas and line breaks are plain text inside quotes, and a doubled quote stands for
            // one: "a""b" reads as a"b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        // A quote opens a quoted cell only at the cell's start; in 5" pipe it is kept as text.
        if (c == QLatin1Char('"') && cell.isEmpty()) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CRLF is one break, and a lone CR ends a row too. An empty line gives a row with one
            // empty cell, which importSheet skips.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // An unclosed quote has swallowed the rest of the text, so no rows are returned.
    if (quoted)
        return std::nullopt;
    if (any || !cell.isEmpty()) {
        row << cell;
        rows << row;
    }
    return rows;
}

std::optional<QList<QStringList>> readXlsxRows(const QByteArray& bytes)
{
    const auto files = unzip(bytes);
    if (!files)
        return std::nullopt;
    // Sorted below because the hash has no fixed order. The file name decides which worksheet is
    // first, not the tab order in the workbook.
    QStringList sheets;
    for (auto it = files->cbegin(); it != files->cend(); ++it) {
        if (it.key().startsWith(QLatin1String("xl/worksheets/sheet")) && it.key().endsWith(QLatin1String(".xml")))
            sheets << it.key();
    }
    if (sheets.isEmpty())
        return std::nullopt;
    // sheet1.xml before sheet10.xml
    std::sort(sheets.begin(), sheets.end(),
        [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    const QStringList strings = sharedStrings(files->value(QStringLiteral("xl/sharedStrings.xml")));
    QXmlStreamReader reader(files->value(sheets.front()));
    QList<QStringList> rows;
    QStringList row;
    int column = 0;
    QString type;
    while (!reader.atEnd()) {
        reader.readNext();
        // Row numbers are not read, so a row absent from the XML leaves no gap.
        if (reader.isStartElement() && reader.name() == QLatin1String("row")) {
            row.clear();
            column = 0;
        } else if (reader.isEndElement() && reader.name() == QLatin1String("row")) {
            rows << row;
        } else if (reader.isStartElement() && reader.name() == QLatin1String("c")) {
            const QStringView reference = reader.attributes().value(QLatin1String("r"));
            // Empty cells may be absent from the XML, so the reference gives the column; a cell
            // without one goes to the end of the row.
            column = reference.isEmpty() ? int(row.size()) : columnOf(reference);
            type = reader.attributes().value(QLatin1String("t")).toString();
        } else if (reader.isStartElement()
            && (reader.name() == QLatin1String("v") || reader.name() == QLatin1String("t"))) {
            QString value = reader.readElementText();
            // Type s makes the value an index into the shared strings; one outside the list gives
            // an empty cell.
            if (type == QLatin1String("s")) {
                const int index = value.toInt();
                value = index >= 0 && index < strings.size() ? strings[index] : QString();
            }
            // Drops references without letters and bounds the padding that a far column would
            // cause.
            if (column < 0 || column > 16384)
                continue;
            // If only A and C are present, B is filled with an empty string. Appending to the cell
            // joins inline text that spans several t elements.
            while (row.size() <= column)
                row << QString();
            row[column] += value;
        }
    }
    // Broken or cut-off XML discards the rows read so far, so a partial sheet is not imported.
    if (reader.hasError())
        return std::nullopt;
    return rows;
}

std::optional<ImpexAnswer> answerImpex(
    DevBackend& backend, const HttpRequest& request, const QList<MultipartPart>& parts)
{
    if (request.path != QLatin1String("/impex"))
        return std::nullopt;
    if (request.method == "POST") {
        QString type;
        QString cguid;
        const MultipartPart* file = nullptr;
        // A repeated field replaces the earlier one, and an empty impex part counts as no file.
        // The file pointer leads into parts, which must outlive the import.
        for (const MultipartPart& part : parts) {
            if (part.name == QLatin1String("type"))
                type = QString::fromUtf8(part.bytes);
            else if (part.name == QLatin1String("cguid"))
                cguid = QString::fromUtf8(part.bytes);
            else if (part.name == QLatin1String("impex") && !part.bytes.isEmpty())
                file = &part;
        }
        const ImpexKind* kind = kindNamed(type);
        // Tested before the file and the company, so an unknown type is left to the caller instead
        // of being answered with 400.
        if (!kind)
            return std::nullopt;
        if (!file)
            return error(400, QStringLiteral("No file in field impex"));
        if (cguid.isEmpty())
            return error(400, QStringLiteral("An import needs a cguid"));
        return importSheet(backend, *kind, cguid, *file);
    }
    if (request.method != "GET")
        return std::nullopt;
    const ImpexKind* kind = kindNamed(request.queryValue(QStringLiteral("type")));
    if (!kind)
        return std::nullopt;
    if (request.queryValue(QStringLiteral("file")) != QLatin1String("XLSX"))
        return error(400, QStringLiteral("Exports are written as XLSX"));
    return exportSheet(
        backend, *kind, request.queryValue(QStringLiteral("cguid")), request.queryValue(QStringLiteral("sguid")));
}
