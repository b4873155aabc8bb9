#include "backend/reply_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "store/parallel_slices.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <iterator>

namespace reply_reader_detail {

namespace {

class RecordListHandler
{
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    RecordListHandler(std::string_view listKey, const RecordListKind& kind)
        : m_listKey(listKey)
        , m_kind(kind)
        , m_text(boost::json::string_kind)
    { }

    // What the reply held, once the parser has finished.
    std::vector<std::shared_ptr<void>> records;
    bool topIsObject = false;
    bool listFound = false;
    std::optional<std::size_t> firstNotObject;
    struct Failure
    {
        std::size_t index;
        QString guid;
        JsonConversionError error;
    };
    std::optional<Failure> failure;
    // How many times the list's array was opened, and whether the last member of the reply
    // object read so far is that array: a piece read on its own thread is checked by these.
    int listsOpened = 0;
    bool lastMemberIsList = false;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }

    bool on_object_begin(boost::system::error_code&)
    {
        opened(true);
        return true;
    }
    bool on_object_end(std::size_t n, boost::system::error_code&)
    {
        closed(true, n);
        return true;
    }
    bool on_array_begin(boost::system::error_code&)
    {
        opened(false);
        return true;
    }
    bool on_array_end(std::size_t n, boost::system::error_code&)
    {
        closed(false, n);
        return true;
    }

    bool on_key_part(boost::json::string_view part, std::size_t, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_chars(part);
        } else if (m_depth == 1 || inElementFields())
            m_key.append(part.data(), part.size());
        return true;
    }
    bool on_key(boost::json::string_view part, std::size_t, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_key(part);
            return true;
        }
        if (m_depth == 1) {
            m_key.append(part.data(), part.size());
            m_memberIsList = m_key == m_listKey;
            lastMemberIsList = false;
            m_key.clear();
        } else if (inElementFields()) {
            // A key in one piece, as nearly every key is, is looked up where it stands.
            std::string_view key(part.data(), part.size());
            if (!m_key.empty()) {
                m_key.append(part.data(), part.size());
                key = m_key;
            }
            m_fieldRows = m_kind.keys.rows(key);
            m_fieldIsGuid = key == "guid";
            m_key.clear();
        }
        return true;
    }

    bool on_string_part(boost::json::string_view part, std::size_t, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_chars(part);
        } else if (inElementFields()) {
            if (!m_textStarted)
                m_text.get_string().clear();
            m_textStarted = true;
            m_text.get_string().append(part);
        }
        return true;
    }
    bool on_string(boost::json::string_view part, std::size_t, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_string(part);
            return true;
        }
        if (inElementFields()) {
            if (!m_textStarted)
                m_text.get_string().clear();
            m_textStarted = false;
            m_text.get_string().append(part);
            if (m_fieldIsGuid) {
                m_guid.assign(m_text.get_string().data(), m_text.get_string().size());
                m_hasGuid = true;
            }
            field(&m_text);
            return true;
        }
        scalar();
        return true;
    }

    bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t value, boost::json::string_view, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_int64(value);
        } else if (inElementFields())
            fieldValue(boost::json::value(value));
        else
            scalar();
        return true;
    }
    bool on_uint64(std::uint64_t value, boost::json::string_view, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_uint64(value);
        } else if (inElementFields())
            fieldValue(boost::json::value(value));
        else
            scalar();
        return true;
    }
    bool on_double(double value, boost::json::string_view, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_double(value);
        } else if (inElementFields())
            fieldValue(boost::json::value(value));
        else
            scalar();
        return true;
    }
    bool on_bool(bool value, boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_bool(value);
        } else if (inElementFields())
            fieldValue(boost::json::value(value));
        else
            scalar();
        return true;
    }
    bool on_null(boost::system::error_code&)
    {
        if (nested()) {
            if (!m_skipping)
                m_stack.push_null();
        } else if (inElementFields())
            field(nullptr);
        else
            scalar();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

private:
    // Open containers: 1 inside the reply object, 2 inside the list, 3 inside an element.
    bool inElementFields() const { return m_inElement && m_depth == 3; }
    bool nested() const { return m_inElement && m_depth > 3; }

    // A scalar outside any element: the document, a list that is not a list, or an element that
    // is not an object.
    void scalar()
    {
        if (m_depth == 0) {
            topIsObject = false;
        } else if (m_depth == 1 && m_memberIsList) {
            listFound = false;
        } else if (m_depth == 2 && m_inList) {
            notAnObject();
            ++m_index;
        }
    }

    void notAnObject()
    {
        if (!firstNotObject)
            firstNotObject = m_index;
    }

    void opened(bool object)
    {
        if (m_depth == 0) {
            topIsObject = object;
        } else if (m_depth == 1 && m_memberIsList) {
            // A key given twice counts as its last copy.
            listFound = !object;
            m_inList = !object;
            if (m_inList) {
                ++listsOpened;
                records.clear();
                m_index = 0;
                firstNotObject.reset();
                failure.reset();
            }
        } else if (m_depth == 2 && m_inList) {
            if (object)
                beginElement();
            else
                notAnObject();
        } else if (m_depth == 3 && m_inElement) {
            // Nothing reads this key (or the element has failed): its contents are not built.
            m_skipping = !m_record || m_fieldRows.first == m_fieldRows.second;
            if (!m_skipping)
                m_stack.reset();
        }
        ++m_depth;
    }

    void closed(bool object, std::size_t size)
    {
        --m_depth;
        if (m_inElement && m_depth >= 3 && m_skipping) {
            if (m_depth == 3) {
                m_skipping = false;
                if (m_fieldIsGuid)
                    m_hasGuid = false;
            }
        } else if (m_inElement && m_depth >= 3) {
            if (object)
                m_stack.push_object(size);
            else
                m_stack.push_array(size);
            if (m_depth == 3) {
                const boost::json::value value = m_stack.release();
                field(&value);
            }
        } else if (m_depth == 2 && m_inList) {
            if (m_inElement)
                endElement();
            ++m_index;
        } else if (m_depth == 1 && m_inList) {
            m_inList = false;
            lastMemberIsList = true;
        }
    }

    void beginElement()
    {
        m_inElement = true;
        m_hasGuid = false;
        m_fieldIsGuid = false;
        m_done.reset();
        m_failedRows.reset();
        // Nothing more is built once an element has failed: the reply fails as a whole.
        m_record = failure || firstNotObject ? nullptr : m_kind.make();
    }

    void fieldValue(const boost::json::value& value)
    {
        if (m_fieldIsGuid)
            m_hasGuid = false;
        field(&value);
    }

    // The element's key just read has this value; null for JSON null.
    void field(const boost::json::value* value)
    {
        if (!m_record)
            return;
        if (value && m_fieldIsGuid && !value->is_string())
            m_hasGuid = false;
        for (const int* at = m_fieldRows.first; at != m_fieldRows.second; ++at) {
            m_done.set(std::size_t(*at));
            read(std::size_t(*at), value);
        }
    }

    // A key given twice is its last copy, as in the whole document: a later copy that reads takes
    // back the failure of an earlier one, and a later one that fails is the row's failure.
    void read(std::size_t row, const boost::json::value* value)
    {
        try {
            m_kind.read(m_kind.table, row, m_record.get(), value);
            m_failedRows.reset(row);
        } catch (const JsonConversionError& error) {
            m_failedRows.set(row);
            m_failureTexts[row] = error.message();
        }
    }

    void endElement()
    {
        m_inElement = false;
        if (!m_record)
            return;
        for (std::size_t i = 0; i < m_kind.rowCount; ++i) {
            if (m_kind.readRows.test(i) && !m_done.test(i))
                read(i, nullptr);
        }
        // The first row in table order that failed, as fromJson meets it.
        if (m_failedRows.any()) {
            std::size_t row = 0;
            while (!m_failedRows.test(row))
                ++row;
            failure = Failure {m_index,
                m_hasGuid ? QString::fromUtf8(m_guid.data(), qsizetype(m_guid.size())) : QStringLiteral("null"),
                JsonConversionError(m_kind.failed(m_kind.table, row, m_failureTexts[row]))};
            m_record.reset();
            return;
        }
        records.push_back(std::move(m_record));
    }

    std::string_view m_listKey;
    const RecordListKind& m_kind;
    int m_depth = 0;
    bool m_memberIsList = false;
    bool m_inList = false;
    bool m_inElement = false;
    std::size_t m_index = 0;
    std::string m_key;
    std::pair<const int*, const int*> m_fieldRows {nullptr, nullptr};
    bool m_fieldIsGuid = false;
    boost::json::value m_text;
    bool m_textStarted = false;
    boost::json::value_stack m_stack;
    std::shared_ptr<void> m_record;
    std::bitset<RecordListKind::maxRows> m_done;
    std::bitset<RecordListKind::maxRows> m_failedRows;
    std::array<QString, RecordListKind::maxRows> m_failureTexts;
    // The element's guid as sent, for the log line of a failure; "null" unless it is text.
    std::string m_guid;
    bool m_hasGuid = false;
    // Inside an array or object under a key that nothing reads.
    bool m_skipping = false;
};

} // namespace

namespace {

using Handler = RecordListHandler;
using Parser = boost::json::basic_parser<Handler>;

// Feeds the parser one more piece of its document; false on an error or bytes left over.
bool feed(Parser& parser, bool more, std::string_view bytes, boost::system::error_code& error)
{
    const std::size_t used = parser.write_some(more, bytes.data(), bytes.size(), error);
    if (!error && used < bytes.size())
        error = boost::json::error::extra_data;
    return !error;
}

// A reply this large is read in pieces on several threads.
constexpr qsizetype kReadInPiecesFrom = 2 << 20;
constexpr std::size_t kMostPieces = 4;
// Where a piece may end: an element's end, the next one's start and its first key, as a compact
// reply has them (never inside a text, where the quote would be escaped); looked for this far past
// the piece's share of the bytes.
constexpr std::string_view kElementBoundary = "},{\"";
constexpr std::size_t kBoundarySearched = 1 << 20;

} // namespace

// The records of a large reply read in pieces, each piece a document of its own: the first one the
// reply up to the end of an element, closed there; every other one the list reopened, its elements
// and (the last) the rest of the reply. Where a piece ends is only a guess made from the bytes: the
// pieces are taken only when each one ended inside the list, as its last member, and none of the
// later ones met the list's key again, which makes the pieces' records the whole reading's. Empty
// when that does not hold, the reply is small, or any piece met a failure: the whole reading then
// gives the records or the failure.
std::optional<std::vector<std::shared_ptr<void>>> readRecordListInPieces(
    const QByteArray& body, std::string_view listKey, const RecordListKind& kind)
{
    const std::size_t threads = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t pieces = std::min({kMostPieces, threads, std::size_t(body.size() / kReadInPiecesFrom)});
    if (pieces < 2)
        return std::nullopt;
    const std::string_view bytes(body.constData(), std::size_t(body.size()));
    // Each cut is at the '}' ending an element; the next piece starts at the '{' after it.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < pieces; ++i) {
        const std::size_t from = std::max(bytes.size() * i / pieces, cuts.empty() ? 0 : cuts.back() + 2);
        const std::size_t at
            = bytes.substr(0, std::min(bytes.size(), from + kBoundarySearched)).find(kElementBoundary, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        cuts.push_back(at);
    }
    const std::string reopened = "{\"" + std::string(listKey) + "\":[";
    struct Piece
    {
        std::vector<std::shared_ptr<void>> records;
        bool taken = false;
    };
    std::vector<Piece> read(pieces);
    runInSlices(pieces, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const bool first = i == 0;
            const bool last = i + 1 == pieces;
            const std::size_t start = first ? 0 : cuts[i - 1] + 2;
            const std::size_t stop = last ? bytes.size() : cuts[i] + 1;
            Parser parser(boost::json::parse_options {}, listKey, kind);
            boost::system::error_code error;
            try {
                if ((!first && !feed(parser, true, reopened, error))
                    || !feed(parser, !last, bytes.substr(start, stop - start), error)
                    || (!last && !feed(parser, false, "]}", error)))
                    continue;
            } catch (const std::exception&) {
                continue;
            }
            const Handler& handler = parser.handler();
            const bool whole = handler.topIsObject && handler.listFound && !handler.firstNotObject && !handler.failure
                && (last || handler.lastMemberIsList) && (first || handler.listsOpened == 1);
            if (whole) {
                read[i].records = std::move(parser.handler().records);
                read[i].taken = true;
            }
        }
    });
    std::vector<std::shared_ptr<void>> records;
    std::size_t count = 0;
    for (const Piece& piece : read) {
        if (!piece.taken)
            return std::nullopt;
        count += piece.records.size();
    }
    records.reserve(count);
    for (Piece& piece : read)
        std::move(piece.records.begin(), piece.records.end(), std::back_inserter(records));
    return records;
}

std::vector<std::shared_ptr<void>> readRecordList(
    const QByteArray& body, const char* listKey, const QString& thing, const RecordListKind& kind, bool* readInPieces)
{
    if (readInPieces)
        *readInPieces = false;
    if (body.size() >= 2 * kReadInPiecesFrom) {
        if (auto records = readRecordListInPieces(body, listKey, kind)) {
            if (readInPieces)
                *readInPieces = true;
            return std::move(*records);
        }
    }
    Parser parser(boost::json::parse_options {}, std::string_view(listKey), kind);
    boost::system::error_code error;
    feed(parser, false, std::string_view(body.constData(), std::size_t(body.size())), error);
    if (error)
        throw ResponseFormatError(QStringLiteral("Reply is not JSON: %1").arg(QString::fromStdString(error.message())));
    Handler& read = parser.handler();
    if (!read.topIsObject)
        throw ResponseFormatError(QStringLiteral("Reply is not a JSON object"));
    if (!read.listFound)
        throw ResponseFormatError(QStringLiteral("Reply has no list under \"%1\"").arg(QLatin1String(listKey)));
    if (read.firstNotObject)
        throw ResponseFormatError(QStringLiteral("Element %1 under \"%2\" is not an object")
                                      .arg(*read.firstNotObject)
                                      .arg(QLatin1String(listKey)));
    if (read.failure) {
        qCDebug(lcSync).noquote()
            << QStringLiteral("Could not read %1 %2: %3").arg(thing, read.failure->guid, read.failure->error.message());
        throw read.failure->error;
    }
    return std::move(read.records);
}

} // namespace reply_reader_detail
