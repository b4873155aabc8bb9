/*
 * Checks how a product's child variants are made, named and removed as attributes and options come
 * and go. A Catalogue seeds one product, and attributes with options where a test needs them, into
 * the boxes of a CatalogueFixture. VariantBloc then writes children to productBox and ties them to
 * options through joins in productVariantAttributeJoinBox. Many checks read the result back as
 * strings such as "Red/Small", so they depend on the order of the records as well as on their
 * content. ProductBloc comes in where children are renamed or sent to the fixture's backend.
 */
#include "blocs/product_bloc.h"
#include "blocs/variant_bloc.h"
#include "catalogue_fixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps only a reference to the fixture, so the fixture has to be declared first and outlive it.
struct Catalogue
{
    CatalogueFixture& f;
    std::shared_ptr<Product> product;

    // Puts the parent into productBox itself, so that box has length 1 before any child exists and
    // the later length checks count it. The parent has type 3; its children are expected to have
    // type 4.
    explicit Catalogue(CatalogueFixture& fixture)
        : f(fixture)
        , product(std::make_shared<Product>(ProductFields {.guid = "shirt",
              .cguid = "c-1",
              .name = "Shirt",
              .live = "1",
              .sku = "SH",
              .cost = 40.0,
              .sell = 99.5,
              .type = 3}))
    {
        f.box("productBox")->add(product);
    }

    // Derives guids from names, "a-Colour" for an attribute and "l-Red" for an option, so that
    // combinations() can turn a join back into a readable name. Two options of the same name would
    // share a guid even under different attributes, so option names must differ within a test.
    // Options are added in list order, which shows in the expected combinations.
    std::shared_ptr<Attribute> attribute(const QString& name, const QStringList& options)
    {
        auto a = std::make_shared<Attribute>(AttributeFields {.guid = "a-" + name, .name = name, .live = "1"});
        f.box("attributeBox")->add(a);
        for (const QString& option : options) {
            f.box("attributeLineBox")
                ->add(std::make_shared<AttributeLine>(AttributeLineFields {
                    .guid = "l-" + option, .name = option, .live = "1", .attributeGuid = a->guid}));
        }
        return a;
    }
    // Searches the options of all attributes and returns the first match, soft-deleted or not. The
    // result is null when nothing matches, and callers dereference it unchecked, so ask only for
    // names the test has added.
    std::shared_ptr<AttributeLine> option(const QString& name)
    {
        for (const auto& line : f.box("attributeLineBox")->valuesAs<AttributeLine>()) {
            if (line->name == name)
                return line;
        }
        return nullptr;
    }
    // Each live child as its option names in join order, "Red/Small".
    QStringList combinations(const VariantBloc& bloc) const
    {
        QStringList out;
        for (const auto& child : bloc.children(*product)) {
            QStringList names;
            for (const auto& join : bloc.liveJoins(*child)) {
                // A guid made by attribute() loses its prefix, so "l-Red" reads "Red". One without
                // the prefix, or a join without an option guid, reads "new": options made by the
                // bloc have guids the test cannot predict.
                const QString guid = join->attributeLineGuid.value_or(QString());
                names << (guid.startsWith("l-") ? guid.mid(2) : QStringLiteral("new"));
            }
            out << names.join('/');
        }
        return out;
    }
};

} // namespace

// Each test builds its own fixture and catalogue, so no records pass from one to another.
class TestVariantGeneration : public QObject
{
    Q_OBJECT

private slots:
    // Covers both paths of createVariantFromAttribute: without children it makes one child copied
    // from the parent, with children it only adds joins to those already there.
    void newAttributeOnAProductWithoutChildren()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        awaitTask(bloc.createVariantFromAttribute(c.product));

        const auto kids = bloc.children(*c.product);
        QCOMPARE(kids.size(), std::size_t(1));
        QCOMPARE(kids[0]->name, c.product->name);
        QCOMPARE(kids[0]->sku, c.product->sku);
        QCOMPARE(*kids[0]->sell, 99.5);
        QCOMPARE(*kids[0]->type, 4);
        QCOMPARE(kids[0]->parent, c.product->guid);
        // A new child exists only locally: no id, no creation time and not marked as synced.
        QVERIFY(!kids[0]->id && !kids[0]->createdAt.isValid() && !kids[0]->isSynced);
        const auto joins = bloc.liveJoins(*kids[0]);
        QCOMPARE(joins.size(), std::size_t(1));
        QCOMPARE(QUuid::fromString(*joins[0]->guid).version(), QUuid::Random);
        // The bloc adds its records at the end of the box, so back() is the one just made.
        QCOMPARE(*f.box("attributeBox")->valuesAs<Attribute>().back()->name, QString("New Attribute"));
        QCOMPARE(*f.box("attributeLineBox")->valuesAs<AttributeLine>().back()->name, QString("New Attribute Line"));
        // One operation writes to several boxes but announces itself once.
        QCOMPARE(changed.count(), 1);

        // With children already there: one attribute, one option, one join each, no child.
        awaitTask(bloc.createVariantFromShell(c.product));
        // Two shells bring the children to three and add no attribute, which is why attributeBox
        // holds just the two made by the two createVariantFromAttribute calls.
        awaitTask(bloc.createVariantFromShell(c.product));
        const int joinsBefore = f.box("productVariantAttributeJoinBox")->length();
        awaitTask(bloc.createVariantFromAttribute(c.product));
        QCOMPARE(bloc.children(*c.product).size(), std::size_t(3));
        QCOMPARE(f.box("productVariantAttributeJoinBox")->length(), joinsBefore + 3);
        QCOMPARE(f.box("attributeBox")->length(), 2);
    }

    // The first option of an added attribute goes to the children already there, and the further
    // options become new children. With Red and Blue present, Small turns them into Red/Small and
    // Blue/Small; then Red gets Large and XL, then Blue does, giving 2 x 3 = 6 in exactly that
    // order.
    void existingAttributesMakeEveryCombination()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        auto colour = c.attribute("Colour", {"Red", "Blue"});
        auto size = c.attribute("Size", {"Small", "Large", "XL"});
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, colour));
        QCOMPARE(c.combinations(bloc), QStringList({"Red", "Blue"}));
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        QCOMPARE(c.combinations(bloc),
            QStringList({"Red/Small", "Blue/Small", "Red/Large", "Red/XL", "Blue/Large", "Blue/XL"}));
        // Children already joined to the attribute are left alone.
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        QCOMPARE(bloc.children(*c.product).size(), std::size_t(6));

        ProductBloc products;
        awaitTask(
            products.updateVariantNames(f.box("attributeLineBox"), c.product, f.box("productVariantAttributeJoinBox")));
        // Index 2 is Red/Large in the order checked above. A child's name is the parent's name
        // followed by its option names, joined with " / ".
        QCOMPARE(*bloc.children(*c.product)[2]->name, QString("Shirt / Red / Large"));
        QVERIFY(!c.product->isSynced && !c.product->isUploaded);
    }

    void existingAttributeWithoutLiveOptionsMakesNothing()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        auto size = c.attribute("Size", {"Small"});
        // Only deletedAt is set while live stays "1", so the deletion time alone must be enough to
        // rule the option out. The line remains in the box, which is why option() still finds it
        // for the save.
        c.option("Small")->deletedAt = QDateTime::currentDateTime();
        c.option("Small")->save();
        // The capture has to exist before the call, as the warning is logged while the task runs.
        BackendLogCapture log("tuvane.blocs");
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        QVERIFY(log.contains("No attribute lines found for attribute Size"));
        QVERIFY(bloc.children(*c.product).empty());
    }

    void newOptionAddsOneChildPerOtherCombination_data()
    {
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QStringList>("expected");
        // Red/Small and Blue/Small: one new child for each colour.
        QTest::newRow("two colours") << QStringList({"Small"})
                                     << QStringList({"Red/Small", "Blue/Small", "Red/new", "Blue/new"});
        // Red/Small and Red/Large share Red: one new child.
        QTest::newRow("shared colour") << QStringList({"Small", "Large"})
                                       << QStringList({"Red/Small", "Red/Large", "Red/new"});
    }
    // The new option is paired once with each distinct combination of the other attributes, not
    // once with each child. Counting children would give the "shared colour" row two identical
    // Red/new variants.
    void newOptionAddsOneChildPerOtherCombination()
    {
        QFETCH(QStringList, sizes);
        QFETCH(QStringList, expected);
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        // The number of sizes picks the colours too: one size goes with Red and Blue, two sizes go
        // with Red alone.
        auto colour = c.attribute("Colour", sizes.size() == 1 ? QStringList {"Red", "Blue"} : QStringList {"Red"});
        auto size = c.attribute("Size", sizes);
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, colour));
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        awaitTask(bloc.createVariantFromAttributeLine(c.product, size));
        QStringList got = c.combinations(bloc);
        // Children are listed with their joins in box order: the colour join of a new child comes first.
        QCOMPARE(got, expected);
    }

    // Size starts without options, so no child has a join to it. The new option then completes the
    // two existing children; adding children instead would leave Red and Blue without a size.
    void newOptionOfAnAttributeNoChildHasJoinsEveryChild()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        auto colour = c.attribute("Colour", {"Red", "Blue"});
        auto size = c.attribute("Size", {});
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, colour));
        awaitTask(bloc.createVariantFromAttributeLine(c.product, size));
        QCOMPARE(c.combinations(bloc), QStringList({"Red/new", "Blue/new"}));
    }

    void removingAnOptionTakesItsChildren()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        ProductBloc products;
        auto colour = c.attribute("Colour", {"Red", "Blue"});
        auto size = c.attribute("Size", {"Small", "Large"});
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, colour));
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        // Red/Small reached the backend with its joins; the others never did.
        const auto redSmall = bloc.children(*c.product)[0];
        awaitTask(products.insertProductConveyan(redSmall));
        for (const auto& join : bloc.liveJoins(*redSmall))
            awaitTask(products.insertVariantConveyan(join));
        // Read before the deletion, because liveJoins() may not return the size join afterwards.
        // Index 0 is the colour join and index 1 the size join, in the order the attributes were
        // added.
        const auto redSmallJoins = bloc.liveJoins(*redSmall);

        awaitTask(bloc.deleteVariantFromAttributeLine(c.product, c.option("Small")));
        QCOMPARE(c.combinations(bloc), QStringList({"Red/Large", "Blue/Large"}));
        // The one that reached the backend stays soft-deleted; the other left the box.
        QVERIFY(redSmall->isInBox());
        QCOMPARE(*redSmall->live, QString("0"));
        QVERIFY(redSmall->deletedAt.isValid());
        // The parent, the soft-deleted Red/Small, Red/Large and Blue/Large remain; only Blue/Small
        // is gone.
        QCOMPARE(f.box("productBox")->length(), 1 + 3);
        // Each DELETE of a join named that join alone: Red/Small's colour join is still on the backend.
        const auto deletes = f.backend()->requestsTo("/variants");
        QStringList named;
        for (const auto& request : deletes) {
            if (request.request.method == "DELETE")
                named << valueOf(request.form, "guid");
        }
        // Two children lose the option, so two join DELETEs go out. The backend held a record for
        // just one of those joins, hence the single entry in deletedOnBackend.
        QCOMPARE(named.size(), 2);
        QVERIFY(!named.contains(*redSmallJoins[0]->guid));
        QStringList deletedOnBackend;
        for (const auto& record : f.backend()->records("/variants")) {
            if (record.contains("deleted_at"))
                deletedOnBackend << QString::fromUtf8(record.at("guid").as_string().c_str());
        }
        QCOMPARE(deletedOnBackend, QStringList({*redSmallJoins[1]->guid}));
        // A child never on the backend still had its DELETE sent before it left.
        QCOMPARE(f.backend()->requestsTo("/products").size(), 1 + 2);
    }

    // Without Size, Red/Small and Red/Large would both be plain Red, so one of each such pair is
    // dropped and four children become two. Removing the last attribute leaves nothing to tell
    // variants apart, so the children go as well. None of them reached the backend, so the boxes
    // are emptied rather than left with soft-deleted records.
    void removingAnAttributeMergesDuplicates()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        auto colour = c.attribute("Colour", {"Red", "Blue"});
        auto size = c.attribute("Size", {"Small", "Large"});
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, colour));
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        QCOMPARE(c.combinations(bloc), QStringList({"Red/Small", "Blue/Small", "Red/Large", "Blue/Large"}));

        awaitTask(bloc.deleteVariantFromAttribute(c.product, size));
        QCOMPARE(c.combinations(bloc), QStringList({"Red", "Blue"}));
        awaitTask(bloc.deleteVariantFromAttribute(c.product, colour));
        QVERIFY(bloc.children(*c.product).empty());
        QCOMPARE(f.box("productBox")->length(), 1);
        QCOMPARE(f.box("productVariantAttributeJoinBox")->length(), 0);
    }

    // The orphan's attribute guid matches nothing in the box. The error must come out of the
    // awaited task to the caller, not be swallowed on the way.
    void optionWithoutAttributeFails()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        auto orphan = std::make_shared<AttributeLine>(AttributeLineFields {.guid = "x", .attributeGuid = "missing"});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(bloc.deleteVariantFromAttributeLine(c.product, orphan)));
    }

    // A missing product name reads "Unnamed" and a join whose option cannot be found reads
    // "Unknown", so the name keeps one part for each join.
    void namesUseUnnamedAndUnknown()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        ProductBloc products;
        c.product->name.reset();
        auto colour = c.attribute("Colour", {"Red"});
        auto size = c.attribute("Size", {"Large"});
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, colour));
        awaitTask(bloc.createVariantsFromExistingAttribute(c.product, size));
        const auto large = c.option("Large");
        large->delete_(); // a join now names an option that is gone
        awaitTask(
            products.updateVariantNames(f.box("attributeLineBox"), c.product, f.box("productVariantAttributeJoinBox")));
        QCOMPARE(*bloc.children(*c.product)[0]->name, QString("Unnamed / Red / Unknown"));
    }

    void thousandVariantsFromThreeAttributes()
    {
        CatalogueFixture f;
        Catalogue c(f);
        VariantBloc bloc;
        QStringList names;
        std::vector<std::shared_ptr<Attribute>> attributes;
        // The letter prefix keeps the 30 option names, and so their guids, distinct: A0 to A9, B0
        // to B9, C0 to C9.
        for (const char* a : {"A", "B", "C"}) {
            QStringList options;
            for (int i = 0; i < 10; ++i)
                options << a + QString::number(i);
            attributes.push_back(c.attribute(a, options));
        }
        // The children grow from 10 to 100 to 1000, yet each of the three operations may signal
        // only once per box; saving records one by one would raise these counts into the hundreds.
        QSignalSpy changed(&bloc, &Bloc::changed);
        // Each operation writes its variants and its joins in one batch per box.
        QSignalSpy productWrites(f.box("productBox"), &Box::changed);
        QSignalSpy joinWrites(f.box("productVariantAttributeJoinBox"), &Box::changed);
        for (const auto& attribute : attributes)
            awaitTask(bloc.createVariantsFromExistingAttribute(c.product, attribute));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(productWrites.count(), 3);
        QCOMPARE(joinWrites.count(), 3);
        const QStringList combos = c.combinations(bloc);
        QCOMPARE(combos.size(), 1000);
        // The set drops repeats, so an equal size proves that no combination was made twice.
        QCOMPARE(QSet<QString>(combos.begin(), combos.end()).size(), 1000);
        QCOMPARE(f.box("productVariantAttributeJoinBox")->length(), 3000);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVariantGeneration)
#include "test_variant_generation.moc"
