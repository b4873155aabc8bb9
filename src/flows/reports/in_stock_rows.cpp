/*
 * Reads an in-stock report from JSON that arrives in pieces, and fills one InStockRows without
 * building a JSON tree. Boost's parser calls the handler for each token; a stack of levels records
 * which container is being read, and each key sets the member that the next value belongs to.
 * Unknown members are passed over, while a known member that is repeated or has the wrong kind of
 * value ends the reading. The caller passes the pieces to write in order, then calls finish once
 * to take the rows; after a failure no rows come out.
 */
#include "flows/reports/in_stock_rows.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <functional>
#include <string_view>

namespace json = boost::json;

namespace {

// Where the reader stands: the kind of the value it is in.
enum class Place : unsigned char { root, instock, categories, category, products, product, figures, passedOver };

// The members the reader takes, by where they stand.
enum Member : unsigned char {
    // Stands for no member of interest, and is also the state once a member's value has been
    // taken.
    other,
    instockMember,
    totalsMember,
    categoriesMember,
    nameMember,
    productsMember,
    skuMember,
    // The figures, in InStockRows' order.
    firstFigure,
};

// A name's position is its index in Figures, so this order must match the one InStockRows uses.
const std::string_view kFigureNames[InStockRows::figureCount]
    = {"unit_cost", "unit_sell", "onhand", "cost", "sell", "gross_profit", "gross_profit_percent"};

int figureOf(std::string_view key)
{
    for (int i = 0; i < InStockRows::figureCount; ++i) {
        if (key == kFigureNames[i])
            return i;
    }
    return -1;
}

// One entry for each open container that is being read. Containers passed over get no entry;
// passedDepth counts them instead.
struct Level
{
    Place place;
    // The members of the known ones met so far (a member given twice ends the reading).
    unsigned seen = 0;
    // The member whose value comes next.
    unsigned char member = other;
    // A figures object: the grand totals (true) or a category's.
    bool grand = false;
};

struct Handler
{
    // basic_parser requires these four limits from its handler; the largest size_t value means no
    // limit.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    std::shared_ptr<InStockRows> rows = std::make_shared<InStockRows>();
    // Empty only before the root object opens and after it closes, so a value that finds it empty
    // stands at the top of the document.
    std::vector<Level> levels;
    // A key or string that came in pieces.
    std::string part;
    // The hashes of the current category's product guids: a guid given twice ends the reading.
    std::vector<std::size_t> guids;
    // Set when the categories array opens, so an empty array still counts as a report.
    bool sawCategories = false;
    // Nesting inside a member passed over.
    std::size_t passedDepth = 0;

    // The parser stops when a handler method returns false, and needs the error code set with it.
    // The code serves for every refusal, whatever its cause.
    static bool refuse(json::error_code& ec)
    {
        ec = json::error::extra_data;
        return false;
    }

    // Marks a known member as seen; false when it was seen before.
    static bool once(Level& level, unsigned char member)
    {
        const unsigned bit = 1u << member;
        if (level.seen & bit)
            return false;
        level.seen |= bit;
        return true;
    }

    // Texts share one growing buffer, so a span holds an offset and a length, which stay right
    // when the buffer moves. With 10 characters stored, "Tea" becomes {10, 3}.
    InStockRows::Span keep(std::string_view text)
    {
        InStockRows::Span span {quint32(rows->texts.size()), quint32(text.size())};
        rows->texts.append(text);
        return span;
    }

    // Joins the last piece to the earlier ones, or returns it uncopied when it came alone. The
    // view may point into part, so callers clear part only after using the result.
    std::string_view whole(json::string_view last)
    {
        if (part.empty())
            return {last.data(), last.size()};
        part.append(last.data(), last.size());
        return part;
    }

    // A category or product is appended when its object opens, so the last one is the one being
    // read. Returns null where no figures belong.
    InStockRows::Figures* figuresHere()
    {
        Level& level = levels.back();
        if (level.place == Place::product)
            return &rows->categories.back().products.back().figures;
        if (level.place == Place::figures)
            return level.grand ? &rows->totals : &rows->categories.back().totals;
        return nullptr;
    }

    // Closes a category: its products' guids are all different, or the reading ends.
    bool closeCategory()
    {
        // Sorting puts equal hashes next to each other, where adjacent_find sees them. Clearing
        // afterwards lets the next category use the same guids again.
        std::sort(guids.begin(), guids.end());
        const bool unique = std::adjacent_find(guids.begin(), guids.end()) == guids.end();
        guids.clear();
        return unique;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code& ec) { return sawCategories || refuse(ec); }

    // A container opens where the reader stands: what it is, or the reading ends.
    bool open(bool array, json::error_code& ec)
    {
        // Inside a passed-over member only the depth matters, so that the matching end can be
        // recognised.
        if (passedDepth > 0) {
            ++passedDepth;
            return true;
        }
        if (levels.empty()) {
            if (array)
                return refuse(ec);
            levels.push_back({Place::root});
            return true;
        }
        Level& level = levels.back();
        const unsigned char member = level.member;
        // The container uses up the pending member, so the level is ready for its next key when
        // the container closes.
        level.member = other;
        Place next = Place::passedOver;
        bool grand = false;
        switch (level.place) {
        case Place::root:
            if (member == instockMember && !array)
                next = Place::instock;
            else if (member == totalsMember && !array) {
                next = Place::figures;
                grand = true;
            } else if (member != other)
                return refuse(ec);
            break;
        case Place::instock:
            if (member == categoriesMember && array) {
                next = Place::categories;
                sawCategories = true;
            } else if (member != other)
                return refuse(ec);
            break;
        case Place::categories:
            if (array)
                return refuse(ec);
            // The new entry must exist before its members are read, since they are written to the
            // last category.
            rows->categories.emplace_back();
            next = Place::category;
            break;
        case Place::category:
            if (member == productsMember && !array)
                next = Place::products;
            else if (member == totalsMember && !array)
                next = Place::figures;
            else if (member != other)
                return refuse(ec);
            break;
        case Place::products:
            if (array)
                return refuse(ec);
            rows->categories.back().products.emplace_back();
            next = Place::product;
            break;
        case Place::product:
        // Known members here are texts or figures, so a container in their place ends the reading;
        // under an unknown key it is passed over.
        case Place::figures:
            if (member != other)
                return refuse(ec);
            break;
        case Place::passedOver:
            break;
        }
        // No level is pushed. For an unknown member {"a": [1]} the depth goes 1, 2, 1, 0, and
        // reading then resumes on the level that held it.
        if (next == Place::passedOver) {
            passedDepth = 1;
            return true;
        }
        // The push may move the vector, so the reference to the parent level must not be used
        // after it.
        levels.push_back({next, 0, other, grand});
        return true;
    }

    bool close(json::error_code& ec)
    {
        if (passedDepth > 0) {
            --passedDepth;
            return true;
        }
        const Place place = levels.back().place;
        levels.pop_back();
        // Guids are the keys of the products object, so its end is the moment when all of a
        // category's guids are known.
        if (place == Place::products && !closeCategory())
            return refuse(ec);
        return true;
    }

    bool on_array_begin(json::error_code& ec) { return open(true, ec); }
    bool on_array_end(std::size_t, json::error_code& ec) { return close(ec); }
    bool on_object_begin(json::error_code& ec) { return open(false, ec); }
    bool on_object_end(std::size_t, json::error_code& ec) { return close(ec); }

    // A key or string that comes in pieces, kept until its last piece unless passed over.
    bool gather(json::string_view piece)
    {
        if (passedDepth == 0)
            part.append(piece.data(), piece.size());
        return true;
    }
    bool on_key_part(json::string_view piece, std::size_t, json::error_code&) { return gather(piece); }

    bool on_key(json::string_view last, std::size_t, json::error_code& ec)
    {
        if (passedDepth > 0)
            return true;
        const std::string_view key = whole(last);
        Level& level = levels.back();
        unsigned char member = other;
        switch (level.place) {
        case Place::root:
            member = key == "instock" ? instockMember : key == "totals" ? totalsMember : other;
            break;
        case Place::instock:
            member = key == "categories" ? categoriesMember : other;
            break;
        case Place::category:
            member = key == "name"  ? nameMember
                : key == "products" ? productsMember
                : key == "totals"   ? totalsMember
                                    : other;
            break;
        case Place::products:
            // Each key here is a product's guid. Only its hash is kept, for the duplicate check;
            // the member stays other, as the place alone decides what the value must be.
            guids.push_back(std::hash<std::string_view> {}(key));
            break;
        case Place::product:
        case Place::figures: {
            // The grand totals are excluded because they may come before any category exists. The
            // first key sets the flag, so an empty totals object leaves it unset.
            if (level.place == Place::figures && !level.grand)
                rows->categories.back().hasTotals = true;
            if (level.place == Place::product && key == "sku")
                member = skuMember;
            else if (level.place == Place::product && key == "name")
                member = nameMember;
            else if (const int figure = figureOf(key); figure >= 0)
                member = static_cast<unsigned char>(firstFigure + figure);
            break;
        }
        case Place::categories:
        case Place::passedOver:
            break;
        }
        part.clear();
        // Only known members are checked for repeats; an unknown key may occur any number of
        // times.
        if (member != other && !once(level, member))
            return refuse(ec);
        level.member = member;
        return true;
    }

    bool on_string_part(json::string_view piece, std::size_t, json::error_code&) { return gather(piece); }

    bool on_string(json::string_view last, std::size_t, json::error_code& ec)
    {
        if (passedDepth > 0)
            return true;
        if (levels.empty())
            return refuse(ec);
        Level& level = levels.back();
        const unsigned char member = level.member;
        level.member = other;
        // The text of an unknown member is dropped. Entries of categories and products also have
        // no member set, but they must be objects, so a string there goes on to be refused.
        if (member == other && level.place != Place::categories && level.place != Place::products) {
            part.clear();
            return true;
        }
        if (level.place == Place::category && member == nameMember) {
            // The flag tells a category with an empty name from one with no name at all.
            rows->categories.back().named = true;
            rows->categories.back().name = keep(whole(last));
        } else if (level.place == Place::product && (member == skuMember || member == nameMember)) {
            InStockRows::Product& product = rows->categories.back().products.back();
            (member == skuMember ? product.sku : product.name) = keep(whole(last));
        } else {
            part.clear();
            return refuse(ec);
        }
        part.clear();
        return true;
    }

    // A number or null where the reader stands: a figure takes it; anything else known ends the reading.
    bool scalar(double value, bool isNull, json::error_code& ec)
    {
        if (passedDepth > 0)
            return true;
        if (levels.empty())
            return refuse(ec);
        Level& level = levels.back();
        const unsigned char member = level.member;
        level.member = other;
        // Must come before the test for other, since entries in these two places never have a
        // member and would otherwise be skipped silently.
        if (level.place == Place::categories || level.place == Place::products)
            return refuse(ec);
        if (member == other)
            return true;
        // Name and sku members lie below firstFigure and get null here, so a number or a null
        // given for them ends the reading. A null figure is stored as 0.
        InStockRows::Figures* figures = member >= firstFigure ? figuresHere() : nullptr;
        if (!figures)
            return refuse(ec);
        (*figures)[std::size_t(member - firstFigure)] = isNull ? 0.0 : value;
        return true;
    }

    // The pieces can be ignored because the parser delivers the finished number to on_int64,
    // on_uint64 or on_double.
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t value, json::string_view, json::error_code& ec)
    {
        return scalar(double(value), false, ec);
    }
    bool on_uint64(std::uint64_t value, json::string_view, json::error_code& ec)
    {
        return scalar(double(value), false, ec);
    }
    bool on_double(double value, json::string_view, json::error_code& ec) { return scalar(value, false, ec); }
    bool on_null(json::error_code& ec) { return scalar(0.0, true, ec); }
    bool on_bool(bool, json::error_code& ec)
    {
        if (passedDepth > 0)
            return true;
        if (levels.empty())
            return refuse(ec);
        Level& level = levels.back();
        const unsigned char member = level.member;
        level.member = other;
        // No known member takes a boolean, so it is accepted only as the value of an unknown one.
        return member == other && level.place != Place::categories && level.place != Place::products ? true
                                                                                                     : refuse(ec);
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

} // namespace

// Keeps the parser and its handler alive between writes, so a token may be split across two
// pieces.
struct InStockRowReader::Parser
{
    json::basic_parser<Handler> parser {json::parse_options {}};
};

InStockRowReader::InStockRowReader()
    : m_parser(std::make_unique<Parser>())
{
    // Reserves 1,048,576 characters up front, so the buffer need not be moved while the texts fit
    // in that.
    m_parser->parser.handler().rows->texts.reserve(1 << 20);
}

// Defined here because unique_ptr needs the complete Parser type to destroy it.
InStockRowReader::~InStockRowReader() = default;

bool InStockRowReader::write(const char* data, std::size_t size)
{
    if (m_failed)
        return false;
    json::error_code error;
    // The first argument says that more input may follow, so a document cut off at the end of this
    // piece is not an error yet.
    const std::size_t used = m_parser->parser.write_some(true, data, size, error);
    // Anything after the one value is not read either.
    m_failed = error || used != size;
    return !m_failed;
}

std::shared_ptr<InStockRows> InStockRowReader::finish()
{
    if (m_failed)
        return nullptr;
    json::error_code error;
    // An empty last write marks the end of input; a document that is still incomplete fails here.
    m_parser->parser.write_some(false, nullptr, 0, error);
    if (error || !m_parser->parser.done())
        return nullptr;
    // Moves the rows out of the handler, so a reader serves one document and finish must be the
    // last call.
    return std::move(m_parser->parser.handler().rows);
}
