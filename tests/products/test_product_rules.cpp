/*
 * Checks the rules behind the product screens without any widget: price edits, number texts, SKU
 * clean-up and uniqueness, and how composites nest and add up. Price and SKU formatting cases are
 * tables of input and expected output, run one row at a time through a single call. The uniqueness
 * and composite tests fill boxes of a record store in a temporary folder and put their questions
 * to that. Prices are mostly compared as two-decimal texts, so floating-point noise cannot fail a
 * case.
 */
#include "blocs/product_bloc.h"
#include "models/composite.h"
#include "models/product.h"
#include "rules/composite_rules.h"
#include "rules/price_math.h"
#include "rules/sku_rules.h"
#include "store/box.h"
#include "support/record_store.h"
#include "support/temp_store.h"

#include <QtTest>

using namespace PriceMath;

// Test columns store their values by meta-type, so both enums are declared to it. The macro has to
// stand outside any namespace, hence the qualified names.
Q_DECLARE_METATYPE(PriceMath::Mode)
Q_DECLARE_METATYPE(PriceMath::Field)

namespace {

// Turns a table cell into a price: "-" is an absent value, which differs from "0". Unreadable text
// also gives an absent value, so a typo in a cell would pass for "-".
std::optional<double> num(const QString& text)
{
    return text == QLatin1String("-") ? std::nullopt : readNumber(text);
}

// The way back from num, rounded to two decimals: 17.2499999 and 17.25 both show as "17.25".
QString shown(const std::optional<double>& value)
{
    return value ? twoDecimals(*value) : QStringLiteral("-");
}

} // namespace

class TestProductRules : public QObject
{
    Q_OBJECT

private slots:
    void priceEdits_data();
    void priceEdits();
    void numberTexts();
    void skuFormatter_data();
    void skuFormatter();
    void skuTrimAndRule();
    void compositeCycles();
    void compositeTotals();
};

// Stored prices "cost sell markup vat" ("-" absent), the four field texts, the edited field; the
// stored prices afterwards, the texts written to the selling-price and markup fields ("" none)
// and whether the sync flags are cleared.
void TestProductRules::priceEdits_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("sellText");
    QTest::addColumn<QString>("markupText");
    QTest::addColumn<bool>("marksChanged");

    // The two modes differ when cost or tax is edited: one holds the selling price and works out
    // the markup, the other holds the markup and works out the selling price.
    const Mode keepSell = Mode::keepsSell;
    const Mode keepMarkup = Mode::keepsMarkup;
    // 10 plus 50 percent is 15, and 15 x 1.15 is 17.25. Only the selling-price field is rewritten;
    // the markup field being typed in is left alone.
    QTest::newRow("markup 50 on cost 10 tax 15")
        << keepSell << Field::markup << QStringList {"10", "0", "0", "15"} << QStringList {"10.00", "0.00", "50", "15"}
        << QStringList {"10.00", "17.25", "50.00", "15.00"} << "17.25"
        << "" << true;
    // Backwards: 23 / 1.15 is 20 before tax, which is 100 percent over a cost of 10.
    QTest::newRow("sell 23 on cost 10 tax 15")
        << keepSell << Field::sell << QStringList {"10", "0", "0", "15"} << QStringList {"10.00", "23", "0.00", "15"}
        << QStringList {"10.00", "23.00", "100.00", "15.00"} << ""
        << "100.00" << true;
    // Without tax the whole 23 counts as income: 13 over a cost of 10 is 130 percent.
    QTest::newRow("tax 15 to 0 keeps sell")
        << keepSell << Field::vat << QStringList {"10", "23", "100", "15"}
        << QStringList {"10.00", "23.00", "100.00", "0"} << QStringList {"10.00", "23.00", "130.00", "0.00"} << ""
        << "130.00" << true;
    // An emptied cost is stored as absent, not as 0, and the markup falls to 0 because there is
    // nothing to measure it against.
    QTest::newRow("cost emptied") << keepSell << Field::cost << QStringList {"10", "23", "100", "15"}
                                  << QStringList {"", "23.00", "100.00", "15"}
                                  << QStringList {"-", "23.00", "0.00", "15.00"} << ""
                                  << "0.00" << true;
    // A cost of 0 cannot be divided by, so the markup is 0. The 12 in the markup field plays no
    // part.
    QTest::newRow("sell with cost 0") << keepSell << Field::sell << QStringList {"0", "5", "0", "15"}
                                      << QStringList {"0", "40", "12", "15"}
                                      << QStringList {"0.00", "40.00", "0.00", "15.00"} << ""
                                      << "0.00" << true;
    // An empty markup counts as 0, so the price falls to 10 x 1.15 = 11.50. The field receives
    // "0", not "0.00", and this reset does not clear the sync flags.
    QTest::newRow("markup emptied resets")
        << keepSell << Field::markup << QStringList {"10", "23", "100", "15"}
        << QStringList {"10.00", "23.00", "", "15"} << QStringList {"10.00", "11.50", "0.00", "15.00"} << "11.50"
        << "0" << false;
    // The empty markup field takes precedence over the edited one: the typed cost of 1 is not
    // stored, price and markup are reset to 0, and the absent tax stays absent.
    QTest::newRow("cost typed while markup empty")
        << keepSell << Field::cost << QStringList {"-", "-", "-", "-"} << QStringList {"1", "", "", ""}
        << QStringList {"-", "0.00", "0.00", "-"} << "0.00"
        << "0" << false;
    // A tax of -100 makes the factor 1 - 1 = 0. The price is then used as it stands: 30 is 20 over
    // a cost of 10, or 200 percent.
    QTest::newRow("zero tax factor leaves sell undivided")
        << keepSell << Field::sell << QStringList {"10", "0", "0", "-100"} << QStringList {"10", "30", "0", "-100"}
        << QStringList {"10.00", "30.00", "200.00", "-100.00"} << ""
        << "200.00" << true;
    // The markup of 50 holds, so the price follows the tax: 10 x 1.5 x 1.00 = 15.
    QTest::newRow("keeps markup: tax 15 to 0")
        << keepMarkup << Field::vat << QStringList {"10", "17.25", "50", "15"}
        << QStringList {"10.00", "17.25", "50.00", "0"} << QStringList {"10.00", "15.00", "50.00", "0.00"} << "15.00"
        << "" << true;
    // The doubled cost carries through to the price: 20 x 1.5 x 1.15 = 34.50.
    QTest::newRow("keeps markup: cost edit")
        << keepMarkup << Field::cost << QStringList {"10", "17.25", "50", "15"}
        << QStringList {"20", "17.25", "50.00", "15"} << QStringList {"20.00", "34.50", "50.00", "15.00"} << "34.50"
        << "" << true;
    // A typed selling price overrides the markup even in this mode: 23 / 1.15 = 20, so the markup
    // goes from 50 to 100.
    QTest::newRow("keeps markup: sell edit")
        << keepMarkup << Field::sell << QStringList {"10", "17.25", "50", "15"}
        << QStringList {"10.00", "23", "50.00", "15"} << QStringList {"10.00", "23.00", "100.00", "15.00"} << ""
        << "100.00" << true;
    // 10 less 20 percent is 8; the sign is kept, not clamped to 0.
    QTest::newRow("negative markup is a discount")
        << keepSell << Field::markup << QStringList {"10", "0", "0", "0"} << QStringList {"10", "0", "-20", "0"}
        << QStringList {"10.00", "8.00", "-20.00", "0.00"} << "8.00"
        << "" << true;
}

void TestProductRules::priceEdits()
{
    QFETCH(Mode, mode);
    QFETCH(Field, field);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, after);
    QFETCH(QString, sellText);
    QFETCH(QString, markupText);
    QFETCH(bool, marksChanged);

    const Prices before {num(stored[0]), num(stored[1]), num(stored[2]), num(stored[3])};
    // The field texts come in the same order as the stored prices: cost, selling price, markup,
    // tax.
    const PriceUpdate update = applyEdit(mode, field, before, {texts[0], texts[1], texts[2], texts[3]});
    const QStringList got {
        shown(update.prices.cost), shown(update.prices.sell), shown(update.prices.markup), shown(update.prices.vat)};
    QCOMPARE(got, after);
    // An absent text and an empty one compare alike here, so "" in the table stands for a field
    // that is not written.
    QCOMPARE(update.sellText.value_or(QString()), sellText);
    QCOMPARE(update.markupText.value_or(QString()), markupText);
    QCOMPARE(update.marksChanged, marksChanged);
}

void TestProductRules::numberTexts()
{
    QCOMPARE(plainNumber(15), QStringLiteral("15.0"));
    QCOMPARE(plainNumber(12.5), QStringLiteral("12.5"));
    QCOMPARE(plainNumber(0), QStringLiteral("0.0"));
    QCOMPARE(twoDecimals(-3.5), QStringLiteral("-3.50"));
    // A negative value that rounds to zero loses its minus sign, so "-0.00" is not shown.
    QCOMPARE(twoDecimals(-0.001), QStringLiteral("0.00"));
    QCOMPARE(readNumber(QStringLiteral("abc")), std::nullopt);
    QCOMPARE(readNumber(QString()), std::nullopt);
    QCOMPARE(readNumber(QStringLiteral("7.5")), std::optional<double>(7.5));
    QCOMPARE(readWhole(QStringLiteral("5")), std::optional<qint64>(5));
    QCOMPARE(readWhole(QStringLiteral("7.5")), std::nullopt);
    // Judged by the text, not the value: 5.0 is whole, but its decimal point rules it out.
    QCOMPARE(readWhole(QStringLiteral("5.0")), std::nullopt);
    // A markup that would divide by nothing is stored as 0.
    QCOMPARE(markupFor(0, 10, 15), 0.0);
    // The worked composite: 29.90 / 1.15 = 26.00 over 16.00.
    QCOMPARE(twoDecimals(markupFor(16, 29.9, 15)), QStringLiteral("62.50"));
}

// Text after the edit and the caret there; the formatted text and caret.
void TestProductRules::skuFormatter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("newCaret");

    QTest::newRow("allowed characters") << "AB-12/3.5%_+" << 12 << "AB-12/3.5%_+" << 12;
    // The caret moves back by the number of characters removed before it: here one, from 2 to 1.
    QTest::newRow("hash after A") << "A#" << 2 << "A" << 1;
    QTest::newRow("second space") << "A  " << 3 << "A " << 2;
    // Two leading spaces and one of the inner pair go, so the caret moves from 11 to 8.
    QTest::newRow("paste with outer and inner spaces") << "  Shirt  XL" << 11 << "Shirt XL" << 8;
    QTest::newRow("letters outside ASCII") << QString::fromUtf8("Größe 1") << 7 << "Gre 1" << 5;
    // Only runs of spaces are collapsed; inner tabs are kept as typed, while a leading one is
    // dropped in the next case.
    QTest::newRow("tabs stay inside") << "A\t\tB" << 4 << "A\t\tB" << 4;
    QTest::newRow("leading tab") << "\tAB" << 3 << "AB" << 2;
    // A single trailing space survives, otherwise a second word could not be typed after it.
    QTest::newRow("trailing space stays") << "AB " << 3 << "AB " << 3;
    // The caret stands after the third hash: 5 - 3 = 2, between B and C.
    QTest::newRow("paste of removed characters") << "AB###CD" << 5 << "ABCD" << 2;
    QTest::newRow("empty result") << "##" << 2 << "" << 0;
    // Positions count UTF-16 units. The emoji takes two of them, and both must go together: 4 - 2
    // = 2.
    QTest::newRow("surrogate pair") << QString::fromUtf8("A😀B") << 4 << "AB" << 2;
    // The hash lies behind the caret, so its removal must not push the caret below 0.
    QTest::newRow("caret clamped") << "#A" << 0 << "A" << 0;
}

void TestProductRules::skuFormatter()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, result);
    QFETCH(int, newCaret);
    const SkuRules::Edit edit = SkuRules::format(text, caret);
    QCOMPARE(edit.text, result);
    QCOMPARE(edit.caret, newCaret);
}

void TestProductRules::skuTrimAndRule()
{
    // Also strips the no-break space, the ideographic space and the byte order mark; the last is
    // not white space to QString::trimmed. The inner space stays.
    QCOMPARE(SkuRules::trimmed(QString::fromUtf8("\u00a0 AB 1 \u3000\ufeff")), QStringLiteral("AB 1"));

    // Declared before the store, so it is destroyed after it and the folder outlasts the store's
    // use of it.
    TempStore temp;
    auto store = openRecordStore(temp.folder() + "/records");
    Box* products = store->box("productBox");
    products->add(std::make_shared<Product>(ProductFields {.guid = "a", .live = "1", .sku = "SKU-1", .type = 1}));
    products->add(std::make_shared<Product>(ProductFields {.guid = "v", .live = "1", .sku = "VAR", .type = 4}));
    products->add(std::make_shared<Product>(ProductFields {.guid = "off", .live = "0", .sku = "OFF", .type = 1}));
    products->add(std::make_shared<Product>(ProductFields {.guid = "e", .live = "1", .sku = "", .type = 2}));
    const auto self = std::make_shared<Product>(ProductFields {.guid = "me", .live = "1", .sku = "", .type = 1});
    products->add(self);

    // The catalogue's check (its SKU lookup) and the plain scan agree on every case.
    ProductBloc bloc;
    struct Case
    {
        const char* sku;
        bool taken;
    };
    // The match is exact: other case or a trailing space makes a different SKU. VAR is free
    // because its holder has type 4, OFF because its holder is not live. The empty SKU is taken,
    // since another live product has one.
    for (const Case c : {Case {"SKU-1", true}, Case {"sku-1", false}, Case {"SKU-1 ", false}, Case {"VAR", false},
             Case {"OFF", false}, Case {"", true}, Case {"NEW", false}}) {
        QCOMPARE(bloc.isSkuTaken(c.sku, self->guid), c.taken);
        QCOMPARE(SkuRules::isTaken(products, c.sku, self->guid), c.taken);
    }
    // The edited product never collides with itself.
    self->sku = "SOLO";
    // Saved before the lookup, so that the store holds the new SKU. It is free for the product
    // that has it and taken for any other guid.
    self->save();
    QVERIFY(!bloc.isSkuTaken("SOLO", self->guid));
    QVERIFY(bloc.isSkuTaken("SOLO", QStringLiteral("other")));
}

void TestProductRules::compositeCycles()
{
    TempStore temp;
    auto store = openRecordStore(temp.folder() + "/records");
    Box* rows = store->box("compositeBox");
    // A holds B, B holds C.
    rows->add(std::make_shared<Composite>(
        CompositeFields {.guid = "r1", .parentGuid = "A", .productGuid = "B", .live = "1"}));
    rows->add(std::make_shared<Composite>(
        CompositeFields {.guid = "r2", .parentGuid = "B", .productGuid = "C", .live = "1"}));
    // The first guid is the composite, the second the part to be put in it. A part is refused if
    // it is the composite itself or already holds it at any depth: C cannot take A, because A
    // holds B and B holds C.
    QVERIFY(!CompositeRules::canContain(rows, "A", "A"));
    QVERIFY(!CompositeRules::canContain(rows, "C", "A"));
    QVERIFY(!CompositeRules::canContain(rows, "C", "B"));
    QVERIFY(!CompositeRules::canContain(rows, "B", "A"));
    // Allowed although A already reaches C through B: a part held twice makes no loop. D has no
    // rows at all, so it may hold A.
    QVERIFY(CompositeRules::canContain(rows, "A", "C"));
    QVERIFY(CompositeRules::canContain(rows, "D", "A"));
    // A deleted row no longer ties the tree.
    auto removed = rows->valuesAs<Composite>()[1];
    // The row is only marked, not taken out of the box, so the rule itself has to skip rows with a
    // deletion time. A's tree then ends at B, and C may hold A.
    removed->deletedAt = QDateTime::currentDateTime();
    removed->save();
    QVERIFY(CompositeRules::canContain(rows, "C", "A"));
}

void TestProductRules::compositeTotals()
{
    TempStore temp;
    auto store = openRecordStore(temp.folder() + "/records");
    Box* products = store->box("productBox");
    products->add(std::make_shared<Product>(ProductFields {.guid = "p4", .cost = 4.0, .type = 1}));
    products->add(std::make_shared<Product>(ProductFields {.guid = "p6", .cost = 6.0, .type = 1}));
    // The third row has no quantity and adds nothing, despite its price of 100. The fourth names a
    // product that is not in the box: it has no cost to add, but its own price of 1.00 still
    // counts.
    std::vector<std::shared_ptr<Composite>> rows {
        std::make_shared<Composite>(CompositeFields {.qty = 1.0, .sell = 6.9, .productGuid = "p4"}),
        std::make_shared<Composite>(CompositeFields {.qty = 2.0, .sell = 11.5, .productGuid = "p6"}),
        std::make_shared<Composite>(CompositeFields {.sell = 100.0, .productGuid = "p6"}),
        std::make_shared<Composite>(CompositeFields {.qty = 1.0, .sell = 1.0, .productGuid = "gone"}),
    };
    const auto t = CompositeRules::totals(products, rows, 15);
    // Costs come from the products, as these rows carry none: 1 x 4 + 2 x 6 = 16. Prices come from
    // the rows: 6.90 + 2 x 11.50 + 1.00 = 30.90.
    QCOMPARE(twoDecimals(t.cost), QStringLiteral("16.00"));
    QCOMPARE(twoDecimals(t.sell), QStringLiteral("30.90"));
    // The first two rows alone sell for 29.90, which is 26.00 before 15 percent tax: 10 over a
    // cost of 16, or 62.50 percent.
    QCOMPARE(twoDecimals(CompositeRules::totals(products, {rows[0], rows[1]}, 15).markup), QStringLiteral("62.50"));
}

// Rules and store need no window, so the tests also run where there is no display.
QTEST_GUILESS_MAIN(TestProductRules)
#include "test_product_rules.moc"
