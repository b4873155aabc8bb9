// The lines of a supplier document in its editor and the product picker, on the real services and
// store: a tap opens and closes a line, its fields change it through the service, the cross
// deletes it, a scan changes its one row; the rows follow the service through many random edits
// with the totals equal to their lines; the picker finds standard products and variants (with
// their full names) from the catalogue's index, a page at a time; a DELETE the backend refuses
// leaves the line owing it, and the processing waits for it.

#include "supplier_fixture.h"

#include "components/v_dropdown_product_cost.h"
#include "components/v_stepper.h"
#include "flows/display_helpers.h"
#include "models/attribute_line.h"
#include "models/product_variant_attribute.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "support/settle_time.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The editor of a document in a window the size of a back-office screen.
struct OpenEditor
{
    explicit OpenEditor(std::shared_ptr<SupplierOrder> document, QSize size = {1280, 900})
    {
        window.resize(size);
        editor = new SupplierOrderEditorScreen(std::move(document), {}, {}, &window);
        editor->setGeometry(QRect(QPoint(), size));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isLoading(), 5000);
    }
    OrderLineList* lines() const { return editor->lineList(); }
    // A tap on a row (away from its cross) or on its cross.
    void tapRow(int row)
    {
        const QRect rect = lines()->rowRect(row);
        QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 60, rect.top() + 14));
    }
    void tapCross(int row)
    {
        QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {}, lines()->deleteRect(row).center());
    }
    void scan(const QString& code)
    {
        editor->setFocus();
        QTest::keyClicks(editor, code);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    QWidget window;
    SupplierOrderEditorScreen* editor = nullptr;
};

// What the row of a line must say, from the line and its product as stored.
OrderLineTexts expectedTexts(const SupplierOrderLine& line)
{
    const auto product = service<ProductBloc>().productByGuid(line.productGuid);
    return OrderLine::textsOf(line, product.get());
}

void addVariant(SupplierFixture& f, const QString& parent, const QString& guid, const QStringList& options, double cost)
{
    f.box("productBox")
        ->add(std::make_shared<Product>(ProductFields {.guid = guid,
            .name = guid,
            .live = "1",
            .sku = guid.toUpper(),
            .cost = cost,
            .vat = 15,
            .parent = parent,
            .type = 4,
            .isPhysical = 1}));
    for (const QString& option : options) {
        const QString lineGuid = guid + QLatin1Char('-') + option;
        f.box("attributeLineBox")
            ->add(std::make_shared<AttributeLine>(AttributeLineFields {.guid = lineGuid, .name = option}));
        f.box("productVariantAttributeJoinBox")
            ->add(std::make_shared<ProductVariantAttributeJoin>(
                ProductVariantAttributeJoinFields {.guid = lineGuid + QStringLiteral("-join"),
                    .variantProductGuid = guid,
                    .attributeLineGuid = lineGuid}));
    }
}

} // namespace

class TestSupplierLines : public QObject
{
    Q_OBJECT

private slots:
    void tapOpensALineAndItsFieldsChangeIt();
    void crossDeletesOnlyWhileEditable();
    void scanChangesOneRow();
    void rowsFollowTheServiceThroughRandomEdits();
    void rowHeightsFollowAddsAndDeletes();
    void narrowEditorHasNarrowMargins_data();
    void narrowEditorHasNarrowMargins();
    void pickerSearch_data();
    void pickerSearch();
    void pickerShowsAPageAndAddsTheChosen();
    void variantNamesAreTheCatalogues();
    void lineDeleteOutcome_data();
    void lineDeleteOutcome();
    void refusedLineDeleteWaitsBeforeProcessing();
};

void TestSupplierLines::tapOpensALineAndItsFieldsChangeIt()
{
    SupplierFixture f;
    f.product("p1", 12.0);
    f.product("p2", 7.5);
    const auto document = f.draft(supplier_document::order, {"p1", "p2"}, 2);
    OpenEditor open(document);
    OrderLineList* lines = open.lines();
    QCOMPARE(lines->count(), 2);
    QCOMPARE(lines->texts(0), (OrderLineTexts {"p1 (P1)", "Quantity: 2.0", "24.00", QString()}));
    const int collapsed = lines->height();

    open.tapRow(0);
    QVERIFY(lines->isExpanded(0));
    QTRY_VERIFY(lines->expandedLine(0));
    // It grows over its animation, then holds its fields.
    QTRY_VERIFY_WITH_TIMEOUT(lines->height() > collapsed + 40, settleMs);
    OrderLine* line = lines->expandedLine(0);
    QVERIFY(line->costField());
    QVERIFY(line->stepper());
    QCOMPARE(line->costField()->text(), QStringLiteral("12.00"));

    // 15 typed as the unit cost of a line of 2 at VAT 15: 30.00 and 4.50 of VAT, the product's own
    // total struck through.
    line->costField()->clear();
    QTest::keyClicks(line->costField(), QStringLiteral("15"));
    const auto stored = f.documents().lineOfProduct(*document, "p1");
    QTRY_COMPARE(stored->cost, 30.0);
    QCOMPARE(stored->vat, 4.5);
    QTRY_COMPARE(lines->texts(0).total, QStringLiteral("30.00"));
    QCOMPARE(lines->texts(0).productTotal, QStringLiteral("24.00"));
    QCOMPARE(open.editor->findChild<QLabel*>(QStringLiteral("costExclusive"))->text(), QStringLiteral("45.00"));

    // The stepper never gives 0: down from 1 is -1.
    line->stepper()->decrement();
    QTRY_COMPARE(stored->qty, 1.0);
    line->stepper()->decrement();
    QTRY_COMPARE(stored->qty, -1.0);
    QTest::keyClicks(line->noteField(), QStringLiteral("Top shelf"));
    QTRY_COMPARE(stored->note, QStringLiteral("Top shelf"));

    // A tap on the open line's row closes it; its widget goes once the animation has run.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(80, 12));
    QVERIFY(!lines->isExpanded(0));
    QTRY_VERIFY_WITH_TIMEOUT(!lines->expandedLine(0), settleMs);
    QCOMPARE(lines->height(), collapsed);
    QCOMPARE(lines->texts(0).quantity, QStringLiteral("Quantity: -1.0"));

    // Two lines open at once, each with its own fields.
    open.tapRow(0);
    open.tapRow(1);
    QTRY_VERIFY(lines->expandedLine(0) && lines->expandedLine(1));
    QVERIFY(lines->expandedLine(0) != lines->expandedLine(1));
}

void TestSupplierLines::crossDeletesOnlyWhileEditable()
{
    SupplierFixture f;
    f.product("p1", 3.0);
    f.product("p2", 4.0);
    f.product("p3", 5.0);
    const auto document = f.draft(supplier_document::order, {"p1", "p2", "p3"});
    {
        OpenEditor open(document);
        open.tapCross(1);
        QTRY_COMPARE(open.lines()->count(), 2);
        QCOMPARE(open.lines()->texts(1).name, QStringLiteral("p3 (P3)"));
        QCOMPARE(f.requestCount("/supplierorderlines", "DELETE"), 1);
        QCOMPARE(f.documents().linesOf(*document).size(), std::size_t(2));
        // The cross of an open line deletes it as well.
        open.tapRow(0);
        QTRY_VERIFY(open.lines()->expandedLine(0));
        QTest::mouseClick(open.lines()->expandedLine(0)->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE(open.lines()->count(), 1);
        QVERIFY(!open.lines()->expandedLine(0));
    }
    // Completed: the rows open and show their values, nothing changes.
    f.process(document);
    OpenEditor done(document);
    QCOMPARE(done.lines()->count(), 1);
    done.tapCross(0);
    QTest::qWait(100);
    QCOMPARE(done.lines()->count(), 1);
    QVERIFY(!done.lines()->isExpanded(0));
    done.tapRow(0);
    QTRY_VERIFY(done.lines()->expandedLine(0));
    QVERIFY(!done.lines()->expandedLine(0)->deleteButton()->isEnabled());
    QVERIFY(!done.lines()->expandedLine(0)->costField()->isEnabled());
    QVERIFY(!done.lines()->expandedLine(0)->stepper());
}

void TestSupplierLines::scanChangesOneRow()
{
    SupplierFixture f;
    QStringList guids;
    for (int i = 0; i < 40; ++i) {
        guids << QStringLiteral("p%1").arg(i);
        f.product(guids.last(), 2.0 + i);
    }
    const auto document = f.draft(supplier_document::order, guids);
    OpenEditor open(document);
    OrderLineModel* model = open.lines()->lineModel();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    const int height = open.lines()->height();
    open.scan(QStringLiteral("P17"));
    QTRY_COMPARE(open.lines()->texts(17).quantity, QStringLiteral("Quantity: 2.0"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 17);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 17);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(open.lines()->height(), height);
    // A scan of a product not on the document adds its row at the end.
    f.product("fresh", 1.25);
    open.scan(QStringLiteral("FRESH"));
    QTRY_COMPARE(open.lines()->count(), 41);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(reset.size(), 0);
    QVERIFY(open.lines()->height() > height);
    // A code that finds nothing changes nothing.
    changed.clear();
    open.scan(QStringLiteral("NOSUCHCODE"));
    QTest::qWait(50);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(open.lines()->count(), 41);
}

void TestSupplierLines::rowsFollowTheServiceThroughRandomEdits()
{
    SupplierFixture f;
    QStringList guids;
    for (int i = 0; i < 12; ++i) {
        guids << QStringLiteral("p%1").arg(i);
        f.product(guids.last(), i % 4 == 0 ? std::nullopt : std::optional<double>(0.37 * i + 1), i % 3 ? 15 : 0);
    }
    const auto document = f.draft(supplier_document::order);
    OpenEditor open(document);
    QRandomGenerator random(20251217);
    SupplierOrderBloc& documents = f.documents();
    for (int step = 0; step < 300; ++step) {
        const auto current = documents.linesOf(*document);
        const int action = int(random.bounded(5));
        if (action <= 1 || current.empty()) {
            awaitTask(documents.addProduct(document, guids[int(random.bounded(qsizetype(guids.size())))]));
        } else if (action == 2) {
            const auto line = current[std::size_t(random.bounded(int(current.size())))];
            awaitTask(documents.updateSupplierOrderLine(std::nullopt, double(random.bounded(-3, 40)), line,
                random.bounded(2) ? std::optional<double>(random.bounded(1, 9999) / 100.0) : std::nullopt,
                service<ProductBloc>().productByGuid(line->productGuid)));
        } else if (action == 3) {
            awaitTask(documents.deleteSupplierOrderLine(current[std::size_t(random.bounded(int(current.size())))]));
        } else {
            const int row = int(random.bounded(int(current.size())));
            open.lines()->toggle(row);
        }
        // The rows are the service's lines, in its order, each saying what its line holds; the
        // totals are the sum of the rows' totals.
        const auto now = documents.linesOf(*document);
        QCOMPARE(open.lines()->count(), int(now.size()));
        qint64 rowsCents = 0;
        for (int row = 0; row < int(now.size()); ++row) {
            QCOMPARE(open.lines()->lineModel()->line(row), now[std::size_t(row)]);
            QCOMPARE(open.lines()->texts(row), expectedTexts(*now[std::size_t(row)]));
            rowsCents += money::cents(now[std::size_t(row)]->cost);
        }
        QCOMPARE(open.editor->totals().exclCents, rowsCents);
        if (!now.empty())
            QCOMPARE(open.editor->findChild<QLabel*>(QStringLiteral("costExclusive"))->text(), money::text(rowsCents));
    }
    // The list is exactly as tall as its rows, once the last toggle's animation has ended.
    const auto rowsHeight = [&] {
        int height = 0;
        for (int row = 0; row < open.lines()->count(); ++row)
            height += open.lines()->rowHeight(row);
        return height;
    };
    QTRY_COMPARE_WITH_TIMEOUT(open.lines()->height(), rowsHeight(), 10000);
}

// Lines of short and of long names (a long one wraps) added and deleted at random, the first row
// too, in a narrow editor: after each, every row is as tall as its texts measure now, dividers
// included, and the list as tall as its rows.
void TestSupplierLines::rowHeightsFollowAddsAndDeletes()
{
    SupplierFixture f;
    QStringList guids;
    for (int i = 0; i < 10; ++i) {
        guids << QStringLiteral("p%1").arg(i);
        auto product = f.product(guids.last(), 1.5 + i);
        if (i % 3 == 1) {
            product->name = QStringLiteral("Stone-ground wholemeal bread flour, unbleached, in a paper sack %1").arg(i);
            product->save();
        }
    }
    const auto document = f.draft(supplier_document::order);
    OpenEditor open(document, {420, 900});
    QRandomGenerator random(20261225);
    SupplierOrderBloc& documents = f.documents();
    bool someTaller = false;
    for (int step = 0; step < 120; ++step) {
        const auto current = documents.linesOf(*document);
        if (current.empty() || random.bounded(3) != 0) {
            awaitTask(documents.addProduct(document, guids[int(random.bounded(qsizetype(guids.size())))]));
        } else {
            const int row = random.bounded(4) == 0 ? 0 : int(random.bounded(int(current.size())));
            awaitTask(documents.deleteSupplierOrderLine(current[std::size_t(row)]));
        }
        QTRY_COMPARE(open.lines()->count(), int(documents.linesOf(*document).size()));
        const int width = open.lines()->viewport()->width();
        int height = 0;
        for (int row = 0; row < open.lines()->count(); ++row) {
            QCOMPARE(open.lines()->rowHeight(row), open.lines()->collapsedHeight(row, width));
            someTaller = someTaller || open.lines()->rowHeight(row) > open.lines()->collapsedHeight(0, width) + 1;
            height += open.lines()->rowHeight(row);
        }
        QTRY_COMPARE(open.lines()->height(), height);
    }
    // The long names did wrap: the rows were not all of one height.
    QVERIFY(someTaller);
}

void TestSupplierLines::narrowEditorHasNarrowMargins_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");
    QTest::newRow("phone") << 420 << 15;
    QTest::newRow("just under") << 579 << 15;
    QTest::newRow("at the break") << 580 << 25;
    QTest::newRow("desktop") << 1280 << 25;
}

void TestSupplierLines::narrowEditorHasNarrowMargins()
{
    QFETCH(int, width);
    QFETCH(int, margin);
    SupplierFixture f;
    OpenEditor open(f.draft(supplier_document::order), {width, 800});
    QCOMPARE(open.editor->layout()->contentsMargins().left(), margin);
    QCOMPARE(open.editor->layout()->contentsMargins().right(), margin);
}

void TestSupplierLines::pickerSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a word of the name") << "bread" << QStringList {"Brown Bread", "White Bread"};
    QTest::newRow("capitals ignored") << "BREAD" << QStringList {"Brown Bread", "White Bread"};
    QTest::newRow("a SKU") << "sku-white" << QStringList {"White Bread"};
    QTest::newRow("the parent finds its variants")
        << "t-shirt" << QStringList {"T-Shirt / Blue / L", "T-Shirt / Red / M"};
    QTest::newRow("an option") << "red" << QStringList {"T-Shirt / Red / M"};
    QTest::newRow("a variant's SKU") << "tee-blue" << QStringList {"T-Shirt / Blue / L"};
    QTest::newRow("not offered: composite, not physical, not live, deleted") << "hamper" << QStringList {};
    QTest::newRow("nothing") << "zzz" << QStringList {};
}

void TestSupplierLines::pickerSearch()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    SupplierFixture f;
    const auto add = [&](ProductFields fields) {
        fields.live = fields.live.value_or("1");
        fields.isPhysical = fields.isPhysical.value_or(1);
        fields.type = fields.type.value_or(1);
        f.box("productBox")->add(std::make_shared<Product>(fields));
    };
    add({.guid = "white", .name = "White Bread", .sku = "SKU-WHITE", .cost = 1.5});
    add({.guid = "brown", .name = "Brown Bread", .sku = "SKU-BROWN", .cost = 1.7});
    add({.guid = "hamper", .name = "Hamper Box", .sku = "H1", .type = 2});
    add({.guid = "hamper-card", .name = "Hamper Card", .sku = "H2", .isPhysical = 0});
    add({.guid = "hamper-old", .name = "Hamper Old", .live = "0", .sku = "H3"});
    add({.guid = "hamper-gone", .name = "Hamper Gone", .sku = "H4", .deletedAt = QDateTime::currentDateTime()});
    add({.guid = "tee", .name = "T-Shirt", .sku = "TEE", .type = 3});
    addVariant(f, "tee", "tee-red", {"Red", "M"}, 40);
    addVariant(f, "tee", "tee-blue", {"Blue", "L"}, 41);
    const auto offer = [](const Product& p) {
        return p.live == QLatin1String("1") && p.isPhysical == 1 && p.type != 2 && p.type != 3;
    };
    QStringList found;
    for (const auto& product : productCostMatches(text, offer, 50).products)
        found << VDropdownProductCost::displayName(*product);
    QCOMPARE(found, names);
}

void TestSupplierLines::pickerShowsAPageAndAddsTheChosen()
{
    SupplierFixture f;
    // Held by the backend already: the upload pass has nothing of them to send.
    const auto held = [&](const QString& guid, double cost) {
        auto product = f.product(guid, cost);
        product->isUploaded = true;
        product->isSynced = true;
        product->save();
    };
    for (int i = 0; i < 120; ++i)
        held(QStringLiteral("bolt-%1").arg(i, 3, 10, QLatin1Char('0')), 0.1 * i);
    held("nut", 0.05);
    const auto document = f.draft(supplier_document::order);
    OpenEditor open(document, {1280, 640});
    auto* picker = open.editor->findChild<VDropdownProductCost*>();
    QVERIFY(picker);
    QCOMPARE(picker->field()->placeholderText(), QStringLiteral("Search Products..."));
    QTest::mouseClick(picker->field(), Qt::LeftButton);
    QTRY_VERIFY(picker->isOpen());
    // A page of every product, in name order.
    QCOMPARE(picker->shownNames().size(), VDropdownProductCost::pageSize);
    QCOMPARE(picker->shownNames().first(), QStringLiteral("bolt-000"));
    QCOMPARE(picker->moreText(), QStringLiteral("Showing 50 of 121: type more to narrow the list"));
    QCOMPARE(picker->results()->model()->rowCount(), 50);

    QTRY_VERIFY(picker->field()->hasFocus());
    QTest::keyClicks(picker->field(), QStringLiteral("bolt-11"));
    QTRY_COMPARE_WITH_TIMEOUT(picker->shownNames().size(), 10, settleMs);
    QCOMPARE(picker->moreText(), QString());
    QTest::keyClick(picker->field(), Qt::Key_Down);
    QTest::keyClick(picker->field(), Qt::Key_Return);
    QTRY_COMPARE(f.documents().linesOf(*document).size(), std::size_t(1));
    QCOMPARE(f.documents().linesOf(*document).front()->productGuid, QStringLiteral("bolt-111"));
    QVERIFY(!picker->isOpen());
    QCOMPARE(picker->field()->text(), QString());

    // A tap on a product already on the document raises its quantity.
    QTest::keyClicks(picker->field(), QStringLiteral("bolt-111"));
    QTRY_COMPARE_WITH_TIMEOUT(picker->shownNames(), QStringList {"bolt-111"}, settleMs);
    QListView* results = picker->results();
    QTest::mouseClick(
        results->viewport(), Qt::LeftButton, {}, results->visualRect(results->model()->index(0, 0)).center());
    QTRY_COMPARE(f.documents().linesOf(*document).front()->qty, 2.0);
    QCOMPARE(f.documents().linesOf(*document).size(), std::size_t(1));
    QTRY_COMPARE(open.lines()->texts(0).quantity, QStringLiteral("Quantity: 2.0"));

    // The form scrolled under an open popup closes it; Escape does too.
    QTest::mouseClick(picker->field(), Qt::LeftButton);
    QTRY_VERIFY(picker->isOpen());
    QScrollBar* scroll = open.editor->findChild<QScrollArea*>()->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    scroll->setValue(scroll->value() + 40);
    QVERIFY(!picker->isOpen());
    picker->open();
    QVERIFY(picker->isOpen());
    QTest::keyClick(picker->field(), Qt::Key_Escape);
    QVERIFY(!picker->isOpen());
}

void TestSupplierLines::variantNamesAreTheCatalogues()
{
    SupplierFixture f;
    QRandomGenerator random(37);
    const QStringList colours {"Red", "Blue", "", "Green"};
    for (int p = 0; p < 6; ++p) {
        const QString parent = QStringLiteral("parent-%1").arg(p);
        f.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {
                .guid = parent, .name = p == 3 ? QString() : QStringLiteral("Jacket %1").arg(p), .type = 3}));
        for (int v = 0; v < 5; ++v) {
            QStringList options;
            const int count = int(random.bounded(3));
            for (int o = 0; o < count; ++o)
                options << colours[int(random.bounded(qsizetype(colours.size())))] + QString::number(o);
            // An option without a name: the variant keeps its own name.
            if (random.bounded(6) == 0)
                options << QString();
            addVariant(f, v == 4 ? QStringLiteral("no-such-parent") : parent,
                QStringLiteral("%1-v%2").arg(parent).arg(v), options, 3);
        }
    }
    int checked = 0;
    for (const auto& product : f.box("productBox")->valuesAs<Product>()) {
        if (product->type != 4)
            continue;
        QCOMPARE(VDropdownProductCost::displayName(*product), getVariantProductName(HelperContext(), *product));
        ++checked;
    }
    QCOMPARE(checked, 30);
    // The picker finds the variants by the names they have now: a parent renamed, an option renamed.
    const auto offerAll = [](const Product&) { return true; };
    const auto catalogueCount = [&](const QString& text) {
        int n = 0;
        for (const auto& product : f.box("productBox")->valuesAs<Product>()) {
            if (product->type == 4
                && getVariantProductName(HelperContext(), *product).contains(text, Qt::CaseInsensitive))
                ++n;
        }
        return n;
    };
    QVERIFY(catalogueCount("jacket 1 /") > 0);
    QCOMPARE(productCostMatches("jacket 1 /", offerAll, 50).total, catalogueCount("jacket 1 /"));
    const auto jacket = service<ProductBloc>().productByGuid(QStringLiteral("parent-1"));
    jacket->name = QStringLiteral("Parka");
    jacket->save();
    QCOMPARE(productCostMatches("jacket 1 /", offerAll, 50).total, 0);
    QCOMPARE(productCostMatches("parka /", offerAll, 50).total, catalogueCount("parka /"));
    // An option renamed later shows in the next row built.
    const auto option = f.box("attributeLineBox")->valuesAs<AttributeLine>().front();
    option->name = QStringLiteral("Renamed");
    option->save();
    QCOMPARE(productCostMatches("renamed", offerAll, 50).total, catalogueCount("renamed"));
    for (const auto& product : f.box("productBox")->valuesAs<Product>()) {
        if (product->type == 4)
            QCOMPARE(VDropdownProductCost::displayName(*product), getVariantProductName(HelperContext(), *product));
    }
}

void TestSupplierLines::lineDeleteOutcome_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("fault"); // a status, 0 for none, -1 for a dropped connection
    QTest::addColumn<bool>("owed");
    QTest::newRow("taken") << true << 0 << false;
    QTest::newRow("gone already") << true << 404 << false;
    QTest::newRow("refused") << true << 503 << true;
    QTest::newRow("no answer") << true << -1 << true;
    QTest::newRow("never sent, refused") << false << 503 << false;
    QTest::newRow("never sent, no answer") << false << -1 << false;
}

// A line the backend holds stays owing its delete until the backend has taken it; one it never had
// simply goes.
void TestSupplierLines::lineDeleteOutcome()
{
    QFETCH(bool, held);
    QFETCH(int, fault);
    QFETCH(bool, owed);
    SupplierFixture f;
    f.product("p1", 10.0);
    f.product("p2", 20.0);
    const auto document = f.draft(supplier_document::received, {"p1", "p2"});
    if (held)
        QVERIFY(awaitTask(f.documents().sendDraft(document)));
    const auto line = f.documents().lineOfProduct(*document, "p1");
    if (fault > 0)
        f.backend()->setFault("/supplierorderlines", DevBackend::statusFault(fault));
    else if (fault < 0)
        f.backend()->setFault("/supplierorderlines", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    awaitTask(f.documents().removeOrderLine(line));
    QCOMPARE(f.documents().linesOf(*document).size(), std::size_t(1));
    QCOMPARE(f.documents().pendingLineDeletes(*document).size(), std::size_t(owed ? 1 : 0));
    QCOMPARE(line->isInBox(), owed);
    // The document's totals leave a deleted line out either way.
    QCOMPARE(SupplierOrderBloc::totalsOf(f.documents().linesOf(*document)).exclCents, 2000);
    // A new line is numbered after the deleted one, owed or not.
    awaitTask(f.documents().createStockOrderLine(document, "p1"));
    QCOMPARE(f.documents().lineOfProduct(*document, "p1")->lineNumber, 3);
}

void TestSupplierLines::refusedLineDeleteWaitsBeforeProcessing()
{
    SupplierFixture f;
    f.product("p1", 10.0);
    f.product("p2", 20.0);
    f.backendOnhand("p1", 5);
    f.backendOnhand("p2", 5);
    const auto document = f.draft(supplier_document::received, {"p1", "p2"}, 3);
    // Saved as a draft: the backend holds the document and both lines.
    QVERIFY(awaitTask(f.documents().sendDraft(document)));
    const auto doomed = f.documents().lineOfProduct(*document, "p2");
    QVERIFY(doomed->isUploaded);

    f.backend()->setFault("/supplierorderlines", DevBackend::statusFault(503));
    awaitTask(f.documents().removeOrderLine(doomed));
    // Gone from the document, kept as owing its delete.
    QCOMPARE(f.documents().linesOf(*document).size(), std::size_t(1));
    QCOMPARE(f.documents().pendingLineDeletes(*document).size(), std::size_t(1));
    QVERIFY(doomed->isInBox());

    // Processing stops before anything is processed while the delete is refused.
    f.backend()->clearRequests();
    const SupplierProcessOutcome refused = f.process(document);
    QVERIFY(!refused.processed);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::pending);
    QCOMPARE(f.requestCount("/process-order"), 0);
    QCOMPARE(f.heldOnhand("p2"), 5.0);

    // The backend answers again: the upload pass sends the delete, then the document's processing.
    f.backend()->clearFaults();
    f.backend()->clearRequests();
    f.uploadPass();
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    QVERIFY(f.documents().pendingLineDeletes(*document).empty());
    QVERIFY(!doomed->isInBox());
    QStringList order;
    for (const auto& recorded : f.backend()->requests()) {
        const QString path = recorded.request.path;
        if (path.startsWith(QLatin1String("/supplierorder")) || path == QLatin1String("/process-order"))
            order << QString::fromLatin1(recorded.request.method) + QLatin1Char(' ') + path;
    }
    QVERIFY(order.indexOf("DELETE /supplierorderlines") >= 0);
    QVERIFY(order.indexOf("DELETE /supplierorderlines") < order.indexOf("POST /process-order"));
    QCOMPARE(f.heldOnhand("p1"), 8.0);
    QCOMPARE(f.heldOnhand("p2"), 5.0);

    // A draft's owed delete goes with the upload pass as well, and the download leaves it deleted.
    const auto second = f.draft(supplier_document::received, {"p1", "p2"});
    QVERIFY(awaitTask(f.documents().sendDraft(second)));
    f.backend()->setFault("/supplierorderlines", DevBackend::statusFault(500));
    awaitTask(f.documents().removeOrderLine(f.documents().lineOfProduct(*second, "p1")));
    f.backend()->clearFaults();
    QCOMPARE(f.documents().pendingLineDeletes(*second).size(), std::size_t(1));
    f.uploadPass();
    QVERIFY(f.documents().pendingLineDeletes(*second).empty());
    QCOMPARE(f.documents().linesOf(*second).size(), std::size_t(1));
}

QTEST_MAIN(TestSupplierLines)
#include "test_supplier_lines.moc"
