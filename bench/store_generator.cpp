/*
 * Makes a benchmark store by arithmetic alone: each record is a pure function of its index, the
 * scale and the owning company and site. An index is hashed into one 64-bit number, and the fields
 * are cut from different bits of it. Links need no lookup, as a line or tender works out its
 * basket's index and computes the same guid that basket gets. Filling opens the boxes first, then
 * writes the records in batches under their indexes. The owner pair, the adapter registry, the
 * scale and the folder live in function statics made on first use, so settings must be in place
 * before that.
 */
#include "store_generator.h"

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "models/tender.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <vector>

namespace {

// A fixed mix of a number, so fields vary without a random source.
quint64 mix(quint64 x)
{
    // The splitmix64 step. Unsigned overflow wraps by design, and each operation can be undone, so
    // different inputs never give the same output. Without the addition, 0 would map to 0.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// `width` lower-case hex digits of `value` (which has no more), from `out` on.
void putHex(QChar* out, quint64 value, int width)
{
    // Written from the last digit back, lowest four bits first, so leading zeros are kept: 0x2A at
    // width 4 gives "002a". Digits above `width` would be dropped.
    for (int at = width - 1; at >= 0; --at, value >>= 4)
        out[at] = QLatin1Char("0123456789abcdef"[value & 15]);
}

// A version-4 style guid, distinct per (kind, i): "%1-%2-4%3-%4-%5" of a and b's hex digits, written
// in place, as a year's store makes millions of them.
QString guid(quint64 kind, quint64 i)
{
    const quint64 a = mix(kind * 1000003 + i);
    const quint64 b = mix(a);
    // Starting from 36 dashes leaves the separators at 8, 13, 18 and 23 in place, as the writes
    // below step over them.
    QString text(36, QLatin1Char('-'));
    QChar* out = text.data();
    putHex(out, a >> 32, 8);
    putHex(out + 9, (a >> 16) & 0xFFFF, 4);
    out[14] = QLatin1Char('4');
    putHex(out + 15, (a >> 4) & 0xFFF, 3);
    // Setting the top two bits to binary 10 makes this group begin with 8, 9, a or b, the variant
    // a version-4 guid carries. The other 14 bits come from the hash.
    putHex(out + 19, 0x8000 | (b & 0x3FFF), 4);
    putHex(out + 24, b >> 16, 12);
    return text;
}

// These values go into the hashes, so renumbering or inserting a kind changes the generated guids
// and fields. The values 104 and 105 are taken too, by the `lineKind + 100` and `tenderKind + 100`
// guids.
enum Kind : quint64 {
    productKind = 1,
    customerKind,
    basketKind,
    lineKind,
    tenderKind,
    categoryKind,
    brandKind,
    companyKind,
    siteKind,
    deviceKind,
    userKind,
    tenderTypeKind,
    taxKind
};

// Returns a reference that can be written to, which is how setBenchStoreOwner() replaces the
// generated guid; the record makers read it through companyGuid().
QString& ownerCompany()
{
    static QString g = guid(companyKind, 0);
    return g;
}

QString& ownerSite()
{
    static QString g = guid(siteKind, 0);
    return g;
}

const QString& companyGuid()
{
    return ownerCompany();
}

const QString& siteGuid()
{
    return ownerSite();
}

constexpr std::array adjectives {"Organic", "Free-range", "Fresh", "Large", "Classic", "Smoked", "Low-fat", "Premium",
    "Wholewheat", "Spicy", "Mild", "Extra"};
constexpr std::array nouns {"eggs", "milk", "bread", "coffee beans", "rooibos tea", "cheddar", "yoghurt", "apples",
    "biltong", "rusks", "maize meal", "chutney", "butter", "orange juice"};
constexpr std::array sizes {"250 g", "500 g", "1 kg", "2 kg", "1 l", "2 l", "tray of 18", "pack of 6"};
constexpr std::array units {"each", "kg", "l", "pack"};
constexpr std::array firstNames {
    "Thandi", "Pieter", "Aisha", "Sipho", "Lerato", "Johan", "Naledi", "Ruan", "Zanele", "Kagiso", "Anke", "Mpho"};
constexpr std::array surnames {
    "Dlamini", "van der Merwe", "Naidoo", "Mokoena", "Botha", "Khumalo", "Pillay", "Smith", "Nkosi", "Pretorius"};
constexpr std::array cities {"Johannesburg", "Cape Town", "Durban", "Pretoria", "Gqeberha", "Bloemfontein"};
constexpr std::array tenderTitles {"Cash", "Card", "SnapScan", "Account"};

// The remainder chooses the word: x = 25 on the twelve adjectives gives index 1, "Free-range".
// Callers shift x differently for each list so that the choices don't move together. An empty list
// would divide by zero.
template<class A> QString pick(const A& words, quint64 x)
{
    return QString::fromUtf8(words[x % words.size()]);
}

// A year of trading, ending 1 December 2026; local times, as downloaded dates are.
QDateTime when(quint64 x)
{
    constexpr qint64 end = 1796083200000; // 2026-12-01T00:00:00Z
    constexpr qint64 year = 365LL * 24 * 3600 * 1000;
    // An x of 0 gives the end itself and larger values go back from there; a full year or more
    // wraps round to the end again.
    return QDateTime::fromMSecsSinceEpoch(end - qint64(x % quint64(year)), Qt::LocalTime);
}

// A whole number of cents from 0.00 up to one cent below `most`: with 900, 0.00 to 899.99. `most`
// must be above 0, as it is the divisor of the remainder.
double cents(quint64 x, int most)
{
    return double(x % quint64(most * 100)) / 100.0;
}

int basketOfLine(int line, const StoreScale& scale)
{
    return int(qint64(line) * scale.baskets / scale.basketLines);
}

// What a generated basket is: a year's till holds mostly finished sales, a refund now and then (of
// the sale just before it, so no sale is refunded twice), a few voids and a few baskets still parked.
enum class BasketKind { sale, refund, voided, parked };

// The kind an index asks for before its neighbour is considered. Parked goes by index, so its
// number is fixed: 1249, 3749 and so on, 40 in 100000 baskets. Voided takes about one in 100 and
// refund one in 50; those two can't both match, as a remainder of 7 by 100 is also 7 by 50, not 3.
BasketKind rawBasketKind(int i)
{
    const quint64 x = mix(basketKind * 7919 + quint64(i));
    if (i % 2500 == 1249)
        return BasketKind::parked;
    if (x % 100 == 7)
        return BasketKind::voided;
    if (x % 50 == 3)
        return BasketKind::refund;
    return BasketKind::sale;
}

BasketKind basketKindOf(int i)
{
    const BasketKind kind = rawBasketKind(i);
    // A refund stands only when the basket before it is a sale; otherwise it becomes a sale
    // itself. Raw kinds sale, refund, refund thus end as sale, refund, sale. Checking the raw kind
    // one step back is enough, since a raw sale is never changed.
    if (kind == BasketKind::refund && (i == 0 || rawBasketKind(i - 1) != BasketKind::sale))
        return BasketKind::sale;
    return kind;
}

// Writes records 0 to count - 1 into a box that must already be open, using the index as the key.
// Batches keep at most 50000 records waiting in the vector: a count of 120000 goes in as 50000,
// 50000 and 20000. A count of 0 puts nothing.
template<class Make> void fill(Store& store, const QString& boxName, int count, Make make)
{
    Box* box = store.box(boxName);
    constexpr int batch = 50000;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> records;
    records.reserve(batch);
    for (int start = 0; start < count; start += batch) {
        // Clearing keeps the reserved capacity, so the vector is allocated once for all batches.
        records.clear();
        for (int i = start; i < std::min(count, start + batch); ++i)
            records.emplace_back(BoxKey(quint32(i)), make(i));
        box->putAll(records);
    }
    box->flush();
}

} // namespace

std::shared_ptr<Product> generatedProduct(int i)
{
    // This seed only varies the field values, so kinds may share one: customer 0 has the same x as
    // product 7919. Identity comes from guid(), which spaces its kinds much further apart.
    const quint64 x = mix(productKind * 7919 + quint64(i));
    const double cost = 5.0 + cents(x, 400);
    const QDateTime created = when(x >> 7);
    // The selling price is the cost plus the 35 percent markup, rounded to cents: 10.00 becomes
    // 13.50. One product in four has no description. When x divides by 10, the product gets type 4
    // and the guid of product i / 10 as its parent, which is computed and so need not have been
    // made yet.
    auto p = std::make_shared<Product>(ProductFields {
        .id = 100000 + i,
        .guid = guid(productKind, quint64(i)),
        .cguid = companyGuid(),
        .name = QStringLiteral("%1 %2 %3").arg(pick(adjectives, x), pick(nouns, x >> 8), pick(sizes, x >> 16)),
        .description = (x & 3) ? std::optional<QString>(QStringLiteral("Locally sourced. Keep in a cool, dry place."))
                               : std::nullopt,
        .live = QStringLiteral("1"),
        .sku = QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0')),
        .categoryGuid = guid(categoryKind, x % 40),
        .brandGuid = guid(brandKind, (x >> 20) % 150),
        .cost = cost,
        .sell = std::round(cost * 135.0) / 100.0,
        .markup = 35.0,
        .vat = 15.0,
        .tax = guid(taxKind, 0),
        .weight = (x & 8) ? 0.25 + cents(x >> 3, 5) : 0.0,
        .parent = (x % 10 == 0) ? std::optional<QString>(guid(productKind, quint64(i / 10))) : std::nullopt,
        .type = (x % 10 == 0) ? 4 : 1,
        .favourite = qint64(x % 50 == 0),
        .printLabel = QStringLiteral("1"),
        .unit = pick(units, x >> 24),
        .isPhysical = 1,
        .qty = double((x >> 12) % 400),
        .lowStockWarningAmount = 10,
        .ecommerceManageStock = 0,
        .ecommerce = qint64((x >> 5) & 1),
        .imagePath = (x & 16) ? std::optional<QString>(QStringLiteral("/images/products/%1.png").arg(i)) : std::nullopt,
        .createdAt = created,
        .updatedAt = created.addDays(qint64((x >> 40) % 60)),
        .deletedAt = {},
    });
    p->isSynced = true;
    p->isUploaded = true;
    return p;
}

std::shared_ptr<Community> generatedCustomer(int i)
{
    const quint64 x = mix(customerKind * 7919 + quint64(i));
    const QString first = pick(firstNames, x);
    const QString last = pick(surnames, x >> 8);
    const QString city = pick(cities, x >> 16);
    // The first call fills %1 and %2 together and the second fills the %3 left over. The index
    // keeps the addresses distinct when names repeat. The surname is copied before its spaces are
    // removed, since the original is still needed for the name fields.
    const QString email = QStringLiteral("%1.%2%3@example.co.za")
                              .arg(first.toLower(), QString(last).remove(QLatin1Char(' ')).toLower())
                              .arg(i);
    const QString street = QStringLiteral("%1 Long Street").arg(1 + x % 300);
    const QDateTime created = when(x >> 3);
    // The billing fields repeat the main address, and both zips use the same expression so that
    // they agree; change them together.
    auto c = std::make_shared<Community>(CommunityFields {
        .id = 5000 + i,
        .guid = guid(customerKind, quint64(i)),
        .cguid = companyGuid(),
        .name = first + QLatin1Char(' ') + last,
        .description = std::nullopt,
        .fname = first,
        .sname = last,
        .email = email,
        .number = QStringLiteral("+27 82 %1 %2")
                      .arg((x >> 20) % 1000, 3, 10, QLatin1Char('0'))
                      .arg((x >> 30) % 10000, 4, 10, QLatin1Char('0')),
        .type = QStringLiteral("0"),
        .live = QStringLiteral("1"),
        .currentBalance = cents(x >> 5, 2000),
        .dailyLimit = 0.0,
        .creditLimit = 5000.0,
        .taxReference = std::nullopt,
        .address1 = street,
        .address2 = std::nullopt,
        .address3 = std::nullopt,
        .city = city,
        .states = QStringLiteral("Gauteng"),
        .zip = QStringLiteral("%1").arg(1000 + (x >> 9) % 9000),
        .countryCode = QStringLiteral("ZA"),
        .lat = QStringLiteral("-26.2041"),
        .long_ = QStringLiteral("28.0473"),
        .billingFName = first,
        .billingSName = last,
        .billingEmail = email,
        .billingAddress1 = street,
        .billingAddress2 = std::nullopt,
        .billingAddress3 = std::nullopt,
        .billingCity = city,
        .billingStates = QStringLiteral("Gauteng"),
        .billingZip = QStringLiteral("%1").arg(1000 + (x >> 9) % 9000),
        .billingCountryCode = QStringLiteral("ZA"),
        .billingLat = std::nullopt,
        .billingLong = std::nullopt,
        .createdAt = created,
        .updatedAt = created,
        .deletedAt = {},
        .imagePath = std::nullopt,
    });
    c->isSynced = true;
    c->isUploaded = true;
    return c;
}

// The totals are drawn from the hash, not added up from the basket's lines or tenders. The scale
// needs at least one basket, and at least one customer, as one basket in eight picks its customer
// by remainder.
std::shared_ptr<Basket> generatedBasket(int i, const StoreScale& scale)
{
    const quint64 x = mix(basketKind * 7919 + quint64(i));
    // The difference between two running totals, so the quantities of all baskets add up to
    // exactly `basketLines`. With ten lines a basket, basket 2 gets 30 - 20 = 10.
    const int lines
        = int(qint64(i + 1) * scale.basketLines / scale.baskets - qint64(i) * scale.basketLines / scale.baskets);
    const BasketKind kind = basketKindOf(i);
    const double sign = kind == BasketKind::refund ? -1.0 : 1.0;
    const double incl = sign * (20.0 + cents(x, 900));
    // Baskets are 315 seconds apart with basket 0 the oldest, and the jitter below a second can't
    // change their order. 100000 baskets span 31.5 billion ms, just inside the 31.536 billion of a
    // year; from 100115 on, the oldest would wrap round to recent dates.
    const QDateTime created = when(quint64(scale.baskets - i) * 315000 + (x % 1000));
    // A refund has the same status as a sale, 3; it is told apart by its negative amounts and its
    // `originalGuid`.
    const int status = kind == BasketKind::parked ? 2 : kind == BasketKind::voided ? 4 : 3;
    // Tax is taken out of the inclusive total at 15 percent: 115.00 splits into 100.00 and 15.00.
    // A refund's `originalGuid` names basket i - 1, which basketKindOf() has made sure is a sale.
    auto b = std::make_shared<Basket>(BasketFields {
        .id = 700000 + i,
        .guid = guid(basketKind, quint64(i)),
        .sguid = siteGuid(),
        .status = status,
        .documentNumber = QStringLiteral("INV%1").arg(i + 1, 8, 10, QLatin1Char('0')),
        .excl = std::round(incl / 1.15 * 100.0) / 100.0,
        .vat = std::round((incl - incl / 1.15) * 100.0) / 100.0,
        .incl = incl,
        .tenderTotal = kind == BasketKind::parked ? 0.0 : incl,
        .tenderChange = 0.0,
        .deviceGuid = guid(deviceKind, 0),
        .lat = std::nullopt,
        .long_ = std::nullopt,
        .customerTaxNumber = std::nullopt,
        .lineQty = lines,
        .note = std::nullopt,
        .communityGuid
        = (x % 8 == 0) ? std::optional<QString>(guid(customerKind, (x >> 8) % quint64(scale.customers))) : std::nullopt,
        .cashierGuid = guid(userKind, x % 6),
        .ecommerce = 0,
        .createdAt = created,
        .updatedAt = created,
        .deletedAt = {},
        .tillGuid = guid(deviceKind, 0),
        .discount = 0.0,
        .discountPercentage = 0.0,
        .tip = 0.0,
        .tipPercentage = 0.0,
        .originalGuid
        = kind == BasketKind::refund ? std::optional<QString>(guid(basketKind, quint64(i - 1))) : std::nullopt,
        .coupon = std::nullopt,
    });
    b->isSynced = true;
    b->isUploaded = true;
    return b;
}

std::shared_ptr<BasketLine> generatedBasketLine(int i, const StoreScale& scale)
{
    const quint64 x = mix(lineKind * 7919 + quint64(i));
    const int basket = basketOfLine(i, scale);
    // The same index gives both the product guid and the sku, so they match what
    // generatedProduct() makes for it. The lower bound of 1 avoids a remainder by zero when the
    // scale has no products.
    const int product = int(x % quint64(std::max(1, scale.products)));
    const double sell = 5.0 + cents(x >> 8, 500);
    // The basket's own time without its jitter, so a line is never dated before its basket and at
    // most 999 ms after it.
    const QDateTime created = when(quint64(scale.baskets - basket) * 315000);
    auto l = std::make_shared<BasketLine>(BasketLineFields {
        .id = 9000000 + i,
        .guid = guid(lineKind, quint64(i)),
        .basketGuid = guid(basketKind, quint64(basket)),
        .lineNumber = i - int(qint64(basket) * scale.basketLines / scale.baskets) + 1,
        .productGuid = guid(productKind, quint64(product)),
        .sku = QStringLiteral("SKU-%1").arg(product, 6, 10, QLatin1Char('0')),
        .qty = (basketKindOf(basket) == BasketKind::refund ? -1.0 : 1.0) * double(1 + (x >> 20) % 4),
        .serial = std::nullopt,
        .cost = std::round(sell / 1.35 * 100.0) / 100.0,
        .sell = sell,
        .discount = 0.0,
        .discountPercentage = 0.0,
        .vat = 15.0,
        .movementGuid = guid(lineKind + 100, quint64(i)),
        .note = std::nullopt,
        .taxTypeId = guid(taxKind, 0),
        .createdAt = created,
        .updatedAt = created,
        .deletedAt = {},
        .parent = std::nullopt,
        .isWeighted = (x >> 30) % 20 == 0,
    });
    l->isSynced = true;
    l->isUploaded = true;
    return l;
}

std::shared_ptr<Tender> generatedTender(int i, const StoreScale& scale)
{
    const quint64 x = mix(tenderKind * 7919 + quint64(i));
    // Spreads the tenders over the baskets in order. At the default scale three tenders cover two
    // baskets: tenders 0 and 1 go to basket 0, tender 2 to basket 1, tender 3 to basket 2.
    const int basket = int(qint64(i) * scale.baskets / std::max(1, scale.tenders));
    const bool card = x % 3 == 1;
    const QDateTime created = when(quint64(scale.baskets - basket) * 315000);
    // The type guid and the title use the same remainder of x, so a given title goes with one type
    // guid. The card fields are filled or left null together, by `card`.
    auto t = std::make_shared<Tender>(TenderFields {
        .id = 300000 + i,
        .guid = guid(tenderKind, quint64(i)),
        .sguid = siteGuid(),
        .basketGuid = guid(basketKind, quint64(basket)),
        .tenderTypeGuid = guid(tenderTypeKind, x % tenderTitles.size()),
        .category = card ? QStringLiteral("card") : QStringLiteral("cash"),
        .title = pick(tenderTitles, x),
        .amount = (basketKindOf(basket) == BasketKind::refund ? -1.0 : 1.0) * (10.0 + cents(x >> 4, 500)),
        .checked = 1,
        .createdAt = created,
        .updatedAt = created,
        .deletedAt = {},
        .mid = card ? std::optional<QString>(QStringLiteral("000000012345678")) : std::nullopt,
        .tid = card ? std::optional<QString>(QStringLiteral("TID00042")) : std::nullopt,
        .rrn = card ? std::optional<QString>(QString::number(600000000000 + qint64(i))) : std::nullopt,
        .authId = card ? std::optional<QString>(QString::number(100000 + (x >> 10) % 900000)) : std::nullopt,
        .cardMasked = card
            ? std::optional<QString>(QStringLiteral("************%1").arg((x >> 24) % 10000, 4, 10, QLatin1Char('0')))
            : std::nullopt,
        .resCode = card ? std::optional<QString>(QStringLiteral("00")) : std::nullopt,
        .resDesc = card ? std::optional<QString>(QStringLiteral("APPROVED")) : std::nullopt,
        .posEntryCode = card ? std::optional<QString>(QStringLiteral("071")) : std::nullopt,
        .cvr = std::nullopt,
        .identifier = std::nullopt,
        .tvr = card ? std::optional<QString>(QStringLiteral("0000008000")) : std::nullopt,
        .statusinfo = std::nullopt,
        .certificate = std::nullopt,
        .cvmresults = card ? std::optional<QString>(QStringLiteral("1F0302")) : std::nullopt,
        .budgetperiod = std::nullopt,
        .transactionType = card ? std::optional<QString>(QStringLiteral("PURCHASE")) : std::nullopt,
        .eftuuid = card ? std::optional<QString>(guid(tenderKind + 100, quint64(i))) : std::nullopt,
    });
    t->isSynced = true;
    t->isUploaded = true;
    return t;
}

std::string generatedProductJson(int i)
{
    const std::shared_ptr<Product> p = generatedProduct(i);
    // Nothing is escaped, so the text must hold no quotes or backslashes; the generated words and
    // guids have none, and an owner guid that was set must not either. A missing value becomes a
    // bare null.
    const auto text = [](const std::optional<QString>& value) {
        return value ? '"' + value->toStdString() + '"' : std::string("null");
    };
    // Money is sent as a quoted string with two decimals: 13.5 becomes "13.50", and a missing
    // value "0.00".
    const auto decimal = [](std::optional<double> value) {
        return '"' + QString::number(value.value_or(0), 'f', 2).toStdString() + '"';
    };
    const auto date = [](const QDateTime& value) {
        if (!value.isValid())
            return std::string("null");
        return '"' + value.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toStdString() + '"';
    };
    std::string s;
    s.reserve(900);
    // The fields dereferenced here and below are ones generatedProduct() always sets; making one
    // optional there needs a null case here.
    s += R"({"id":)" + std::to_string(*p->id);
    s += R"(,"guid":)" + text(p->guid) + R"(,"cguid":)" + text(p->cguid) + R"(,"name":)" + text(p->name);
    s += R"(,"description":)" + text(p->description) + R"(,"live":1,"sku":)" + text(p->sku);
    s += R"(,"category_id":)" + text(p->categoryGuid) + R"(,"brand_id":)" + text(p->brandGuid);
    s += R"(,"cost":)" + decimal(p->cost) + R"(,"sell":)" + decimal(p->sell) + R"(,"markup":)" + decimal(p->markup);
    s += R"(,"vat":)" + decimal(p->vat) + R"(,"tax_id":)" + text(p->tax);
    // std::to_string writes a double with six decimals, so a weight of 0.25 goes out as the
    // unquoted number 0.250000, unlike the prices.
    s += R"(,"weight":)" + std::to_string(*p->weight) + R"(,"parent":)" + text(p->parent);
    s += R"(,"type":)" + std::to_string(*p->type) + R"(,"favourite":)" + std::to_string(*p->favourite);
    s += R"(,"print_label":1,"unit":)" + text(p->unit) + R"(,"is_physical":1,"qty":)" + std::to_string(*p->qty);
    s += R"(,"low_stock_warning_amount":10,"ecommerce_manage_stock":0,"ecommerce":)" + std::to_string(*p->ecommerce);
    // The barcode is made here from the index, always thirteen digits for a catalogue of this
    // size: product 42 gets 6001000000042.
    s += R"(,"image":)" + text(p->imagePath) + R"(,"barcode":"600)" + std::to_string(1000000000 + i) + '"';
    s += R"(,"created_at":)" + date(p->createdAt) + R"(,"updated_at":)" + date(p->updatedAt);
    s += R"(,"deleted_at":null,"variants":[],"tags":[],"stock_levels":[{"site_guid":")" + siteGuid().toStdString()
        + R"(","qty":)" + std::to_string(*p->qty) + "}]}";
    return s;
}

// Records copy these guids as they are made, so a later call leaves earlier records, and a store
// already generated, with the old pair.
void setBenchStoreOwner(const QString& company, const QString& site)
{
    ownerCompany() = company;
    ownerSite() = site;
}

std::shared_ptr<AdapterRegistry> benchRecordRegistry()
{
    // The lambda runs on the first call only, and the language makes that hold even if threads
    // arrive together. Callers share the one registry.
    static auto shared = [] {
        auto r = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*r);
        return r;
    }();
    return shared;
}

void generateStore(Store& store, const StoreScale& scale)
{
    // Waits here until the boxes are open, because fill() asks the store for them straight away.
    QCoro::waitFor(openBoxes(store, recordBoxNames()));
    // The order of the fills doesn't matter for the links, which are computed from indexes. The
    // lambdas may hold `scale` by reference, as fill() is done with them when it returns.
    fill(store, QStringLiteral("productBox"), scale.products, generatedProduct);
    fill(store, QStringLiteral("communityBox"), scale.customers, generatedCustomer);
    fill(store, QStringLiteral("basketBox"), scale.baskets, [&](int i) { return generatedBasket(i, scale); });
    fill(store, QStringLiteral("basketLineBox"), scale.basketLines,
        [&](int i) { return generatedBasketLine(i, scale); });
    fill(store, QStringLiteral("tenderBox"), scale.tenders, [&](int i) { return generatedTender(i, scale); });
}

const StoreScale& benchStoreScale()
{
    // Read once, on the first call; the variable counts as set even when it is empty.
    // TUVANE_BENCH_STORE is not looked at here, so for a store named that way this scale matches
    // only if it was written at the same one.
    static const StoreScale scale
        = qEnvironmentVariableIsSet("TUVANE_BENCH_SMALL") ? StoreScale::small() : StoreScale();
    return scale;
}

const QString& benchStoreFolder()
{
    // Static so that the folder lasts until the program ends, when QTemporaryDir removes it. As a
    // local of the lambda it would be deleted before the caller could use the path.
    static QTemporaryDir dir;
    static const QString folder = [] {
        if (qEnvironmentVariableIsSet("TUVANE_BENCH_STORE"))
            return qEnvironmentVariable("TUVANE_BENCH_STORE");
        QElapsedTimer timer;
        timer.start();
        // This handle goes out of scope when the lambda returns, before a caller receives the path
        // to open.
        auto store = Store::open(dir.path(), benchRecordRegistry());
        generateStore(*store, benchStoreScale());
        std::fprintf(stderr, "generated the store in %lld ms\n", timer.elapsed());
        return dir.path();
    }();
    return folder;
}
