#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

// In Stock's reply as its screen shows it, read straight from the reply's bytes: a store of many
// thousand products is one big reply, and a tree of JSON values for it costs several times the
// reading. Texts stay UTF-8 in one buffer until a row is painted.
struct InStockRows
{
    // unit_cost, unit_sell, onhand, cost, sell, gross_profit, gross_profit_percent: an absent or
    // null figure is 0, as the screen shows it either way.
    static constexpr int figureCount = 7;
    using Figures = std::array<double, figureCount>;

    struct Span
    {
        quint32 at = 0;
        quint32 size = 0;
    };
    struct Product
    {
        Span sku;
        Span name;
        Figures figures {};
    };
    struct Category
    {
        // Without a name the category shows as "Uncategorized".
        bool named = false;
        Span name;
        std::vector<Product> products;
        // Whether it has totals with anything in them (the table's Total row).
        bool hasTotals = false;
        Figures totals {};
    };

    std::vector<Category> categories;
    Figures totals {};
    std::string texts;

    QString text(Span span) const { return QString::fromUtf8(texts.data() + span.at, qsizetype(span.size)); }
};

// Reads In Stock's reply piece by piece as it arrives. The reply it reads is the one the screen
// shows: an object whose "instock" holds the "categories" list, each with its "name", its
// "products" (by guid, each with "sku", "name" and the figures as numbers) and its "totals", and
// whose "totals" are the grand totals; other members are passed over. A reply it does not read
// the same as its tree would show (not JSON, another shape, a member given twice, a figure as a
// text) ends the reading; the caller then reads the tree instead.
class InStockRowReader
{
public:
    InStockRowReader();
    ~InStockRowReader();
    InStockRowReader(const InStockRowReader&) = delete;
    InStockRowReader& operator=(const InStockRowReader&) = delete;

    // False once the reply is known not to be read this way (later pieces change nothing).
    bool write(const char* data, std::size_t size);
    // The rows of the whole reply, or null when it was not read.
    std::shared_ptr<InStockRows> finish();

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    bool m_failed = false;
};
