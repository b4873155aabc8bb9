#pragma once

// The books of a simulated stretch of trading, kept by the test from what it did at the tills: the
// stock each site must hold of each product and the takings of each sale by payment method,
// never read from either side's records. The test compares the tills and the stand-in with it.

#include "rules/payment_money.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>

namespace month {

inline constexpr const char* kFirstSite = "demo-site-0001";
inline constexpr const char* kSecondSite = "demo-site-0002";

// A product the tills sell: how a cashier reaches it (a barcode at the first site, else a tap on
// the product) and which stock it moves (a composite moves its components').
struct Goods
{
    const char* guid;
    const char* barcode; // nullptr: tapped
    QList<QPair<const char*, double>> moves; // empty: the product itself, one a unit
};

inline const QList<Goods>& goods()
{
    static const QList<Goods> all {
        {"demo-product-espresso", "6001234000011", {}},
        {"demo-product-water", "6001234000028", {}},
        {"demo-product-tshirt-M", "6001234000035", {}},
        {"demo-product-flat-white", nullptr, {}},
        {"demo-product-croissant", nullptr, {}},
        {"demo-product-muffin", nullptr, {}},
        {"demo-product-tshirt-L", nullptr, {}},
        {"demo-product-breakfast", nullptr, {{"demo-product-espresso", 1.0}, {"demo-product-croissant", 1.0}}},
    };
    return all;
}

inline const Goods* goodsOf(const QString& guid)
{
    for (const Goods& item : goods()) {
        if (QLatin1String(item.guid) == guid)
            return &item;
    }
    return nullptr;
}

// One line of a sale as the cashier made it.
struct PlannedLine
{
    QString product;
    int qty = 1;
    int lineDiscountPercent = 0;
};

// One payment method and what was typed for it; empty keeps the amount the screen offers.
struct PlannedTender
{
    QString method;
    QString typed;
};

struct PlannedSale
{
    QList<PlannedLine> lines;
    int saleDiscountPercent = 0;
    int tipPercent = 0;
    QList<PlannedTender> tenders;
    // Stored with its lines and taken up again before the discounts and the payment.
    bool parked = false;
    // The till stopped dead with the sale's lines in the basket, and started again.
    bool stoppedMidSale = false;
};

// What a sale did, as the test saw it at the till.
struct BookedSale
{
    QString guid;
    QString site;
    QString till; // the store folder of the till that sold it
    int day = 0;
    qint64 total = 0; // the till's total shown before Pay, in cents
    qint64 tip = 0; // the tip the payment screen showed, in cents
    QMap<QString, double> stock; // product -> quantity moved (negative: out of stock)
    QMap<QString, qint64> takings; // method -> cents the sale took net of change ("Cash" carries the change)
    bool refund = false;
    QString refunds; // the sale a refund pays back
    // A void of the sale `refunds` names: no basket of its own, its takings the reversals and its
    // stock what came back.
    bool isVoid = false;
    // The account customer of a sale paid on account.
    QString customer;
};

// Money that went through a till's drawer outside a sale: a customer paying into an account, or
// petty cash paid out for a purchase.
struct BookedMovement
{
    QString guid;
    QString site;
    QString till;
    int day = 0;
    bool pettyCash = false;
    QString customer; // the account paid into
    QString method;
    qint64 cents = 0; // what the drawer took on the method (a payout's is negative)
};

// One movement of stock as the stock reports name it ("Sale", "Received", "Return", "Stock Take
// Difference", and "Stock Adjustment" for a void's items back), with the value the test knows of it
// excluding VAT and its VAT, in cents.
struct Movement
{
    QString site;
    QString product;
    QString type;
    double qty = 0;
    qint64 excl = 0;
    qint64 vat = 0;
};

// A supplier document the back office processed, as the test made it.
struct BookedDocument
{
    QString guid;
    QString site;
    int type = 0; // 2 stock received, 3 return to the supplier
    QString reference;
    QDateTime date;
    int lines = 0;
    qint64 excl = 0;
    qint64 vat = 0;
};

class Books
{
public:
    void open(const QString& site, const QString& product, double qty)
    {
        m_stock[key(site, product)] = qty;
        if (!m_opening.contains(key(site, product)))
            m_opening.insert(key(site, product), qty);
    }
    bool knows(const QString& site, const QString& product) const { return m_stock.contains(key(site, product)); }
    double stock(const QString& site, const QString& product) const { return m_stock.value(key(site, product)); }
    // What the site held of the product when the run began.
    double opening(const QString& site, const QString& product) const { return m_opening.value(key(site, product)); }
    void move(const QString& site, const QString& product, double qty) { m_stock[key(site, product)] += qty; }
    void move(const Movement& movement)
    {
        move(movement.site, movement.product, movement.qty);
        m_movements.append(movement);
    }
    // A count: the level becomes what was counted, the change a stock-take difference valued at cost.
    void count(const QString& site, const QString& product, double counted, qint64 unitCostCents)
    {
        const double difference = counted - stock(site, product);
        if (difference != 0)
            move({site, product, QStringLiteral("Stock Take Difference"), difference,
                qint64(std::llround(difference * double(unitCostCents)))});
    }
    const QList<Movement>& movements() const { return m_movements; }

    void book(const BookedSale& sale)
    {
        // A void's items come back as a level the till sets over the backend's; a sale's and a
        // refund's move with their lines.
        for (auto it = sale.stock.begin(); it != sale.stock.end(); ++it)
            move({sale.site, it.key(), sale.isVoid ? QStringLiteral("Stock Adjustment") : QStringLiteral("Sale"),
                it.value()});
        m_sales.append(sale);
    }
    const QList<BookedSale>& sales() const { return m_sales; }
    QStringList products(const QString& site) const
    {
        QStringList out;
        for (auto it = m_stock.begin(); it != m_stock.end(); ++it) {
            if (it.key().startsWith(site + QLatin1Char('/')))
                out << it.key().mid(site.size() + 1);
        }
        return out;
    }

    void book(const BookedDocument& document) { m_documents.append(document); }
    const QList<BookedDocument>& documents() const { return m_documents; }

    // The unit cost a site holds a product at, in cents: the catalogue's until stock is received
    // there at another.
    void setCost(const QString& site, const QString& product, qint64 cents) { m_cost[key(site, product)] = cents; }
    qint64 cost(const QString& site, const QString& product) const { return m_cost.value(key(site, product)); }

private:
    static QString key(const QString& site, const QString& product) { return site + QLatin1Char('/') + product; }
    QMap<QString, double> m_stock;
    QHash<QString, double> m_opening;
    QHash<QString, qint64> m_cost;
    QList<BookedSale> m_sales;
    QList<Movement> m_movements;
    QList<BookedDocument> m_documents;

public:
    // Money through the drawer outside sales.
    void book(const BookedMovement& movement) { m_drawerMoves.append(movement); }
    const QList<BookedMovement>& drawerMoves() const { return m_drawerMoves; }
    // What the customer owes: each sale on account raises it, each payment into it lowers it.
    qint64 balance(const QString& customer) const
    {
        qint64 owed = 0;
        QHash<QString, QString> customers;
        for (const BookedSale& sale : m_sales) {
            // A void gives back what its sale took, the account's charge too.
            const QString of = sale.isVoid ? customers.value(sale.refunds) : sale.customer;
            customers.insert(sale.guid, sale.customer);
            if (!of.isEmpty() && of == customer)
                owed += sale.takings.value(QStringLiteral("Account"));
        }
        for (const BookedMovement& movement : m_drawerMoves) {
            if (!movement.pettyCash && movement.customer == customer)
                owed -= movement.cents;
        }
        return owed;
    }

private:
    QList<BookedMovement> m_drawerMoves;
};

// The stock moved by a sale's lines: each line's product or a composite's components.
inline QMap<QString, double> stockMovedBy(const QList<PlannedLine>& lines, double sign = -1.0)
{
    QMap<QString, double> out;
    for (const PlannedLine& line : lines) {
        const Goods* item = goodsOf(line.product);
        if (item && !item->moves.isEmpty()) {
            for (const auto& [component, perUnit] : item->moves)
                out[QString::fromLatin1(component)] += sign * perUnit * line.qty;
        } else
            out[line.product] += sign * line.qty;
    }
    return out;
}

// The shop's day, drawn from the seed: which products, discounts, tips and payment methods.
class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_random(seed)
    { }

    int below(int n) { return int(m_random.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }

    PlannedSale sale(bool firstSite)
    {
        PlannedSale sale;
        const int lines = 1 + below(3);
        QStringList taken;
        while (sale.lines.size() < lines) {
            const Goods& item = goods().at(below(int(goods().size())));
            const QString guid = QString::fromLatin1(item.guid);
            if (taken.contains(guid))
                continue;
            taken << guid;
            PlannedLine line {.product = guid, .qty = chance(25) ? 2 : 1};
            if (chance(20))
                line.lineDiscountPercent = 5 * (1 + below(3));
            sale.lines.append(line);
        }
        if (chance(20))
            sale.saleDiscountPercent = 5 * (1 + below(2));
        if (chance(20))
            sale.tipPercent = 5 * (1 + below(2));
        sale.parked = chance(15);
        sale.stoppedMidSale = chance(10);
        // The kiosk's till has no card service of its own in these runs: cash and the plain card.
        switch (below(firstSite ? 6 : 4)) {
        case 0:
            sale.tenders = {{"Cash", {}}};
            break;
        case 1:
            sale.tenders = {{"Cash", QStringLiteral("500")}}; // change
            break;
        case 2:
            sale.tenders = {{"Card", {}}};
            break;
        case 3:
            sale.tenders = {{"Cash", QStringLiteral("10")}, {"Card", {}}};
            break;
        case 4:
            sale.tenders = {{"PAX", {}}};
            break;
        default:
            sale.tenders = {{"Cash", QStringLiteral("20")}, {"PAX", {}}};
            break;
        }
        return sale;
    }

private:
    QRandomGenerator m_random;
};

// Takings by method, for a failure's message: "Card 12.50, Cash 40.00".
inline QString takingsText(const QMap<QString, qint64>& takings)
{
    QStringList parts;
    for (auto it = takings.begin(); it != takings.end(); ++it)
        parts << it.key() + QLatin1Char(' ') + money::text(it.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace month
