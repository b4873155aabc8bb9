/*
 * Tests small helpers that several screens share: category colours, variant names, payment icons,
 * capital letters, picked images and date texts. Those that look records up read them from the
 * local store, which is built anew before each test and dropped after it. Most tests pair a table
 * of rows with a body that runs once per row. The image tests put a scripted picker behind the
 * real ones, and the date test holds the writers of five screens to one format.
 */
#include "components/image_pickers/image_file_picker.h"
#include "components/image_pickers/platform_image_picker_mobile.h"
#include "components/image_pickers/platform_image_picker_web.h"
#include "components/v_date_selection.h"
#include "components/v_display_helpers.h"
#include "components/v_table_supplier_orders.h"
#include "flows/display_helpers.h"
#include "flows/till/sales_history.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/v_category.h"
#include "records_fixture.h"
#include "rules/expected_takings.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "screens/promotions/promotions_manage_screen.h"
#include "support/backend_fixture.h"

#include <QFile>
#include <QImage>
#include <QTimeZone>
#include <QtTest>
#include <functional>
#include <stdexcept>

namespace {

// Stands in for the system's file dialog. A test sets what it answers or makes it fail, then reads
// back the last request to see what the picker under test asked for.
class FakeImagePicker : public ImageFilePicker
{
public:
    std::optional<PickedFile> answer;
    bool fails = false;
    std::optional<ImagePickRequest> asked;

    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest request) override
    {
        // Kept before the failure check, so the request can be read even when the pick throws.
        asked = request;
        // Thrown inside a coroutine, so the exception travels in the task and surfaces where the
        // caller awaits it, not at the call itself.
        if (fails)
            throw std::runtime_error("picker unavailable");
        // A copy: GCC 12 moves a member named in co_return.
        std::optional<PickedFile> copy = answer;
        co_return copy;
    }
};

} // namespace

class TestDisplayHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row too, so the fixed guids that a test adds never meet
    // those of an earlier row.
    void init() { m_records = std::make_unique<RecordsFixture>(); }
    void cleanup() { m_records.reset(); }

    void categoryColours_data();
    void categoryColours();
    void productCategoryColour();
    void variantNames_data();
    void variantNames();
    void paymentIcons();
    void capitals_data();
    void capitals();
    void imagePickers();
    void screensWriteOneDateText_data();
    void screensWriteOneDateText();

private:
    std::unique_ptr<RecordsFixture> m_records;
};

void TestDisplayHelpers::categoryColours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QColor>("colour");
    const QColor grey(0x9E, 0x9E, 0x9E);
    QTest::newRow("upper case") << "FF0000" << false << QColor(Qt::red);
    QTest::newRow("lower case") << "ff0000" << false << QColor(Qt::red);
    // Eight digits are read as alpha first: 80 is dropped and FF0000 remains, giving opaque red.
    QTest::newRow("alpha byte ignored") << "80FF0000" << false << QColor(Qt::red);
    // Short text is read as a plain number: FF is 0x0000FF, so only the blue part is set.
    QTest::newRow("short") << "FF" << false << QColor(0, 0, 0xFF);
    // QColor itself would accept this form, and "orange" below as well, so these rows fix that
    // only bare hex digits count and the rest turns grey.
    QTest::newRow("number sign") << "#FF0000" << false << grey;
    QTest::newRow("0x") << "0xFF0000" << false << grey;
    QTest::newRow("not hex") << "orange" << false << grey;
    QTest::newRow("empty") << "" << false << grey;
    QTest::newRow("missing") << "" << true << grey;
}

void TestDisplayHelpers::categoryColours()
{
    QFETCH(QString, text);
    QFETCH(bool, missing);
    QFETCH(QColor, colour);
    VCategory category;
    // Left unset for the missing row, which keeps a category without a colour apart from one whose
    // colour is an empty text.
    if (!missing)
        category.color = text;
    const QColor got = categoryColorFromCategory(category);
    QCOMPARE(got, colour);
    QCOMPARE(got.alpha(), 255);
}

void TestDisplayHelpers::productCategoryColour()
{
    // The product carries only the guid, so its colour has to be found through this box. The
    // second category exists but has an unusable colour, and must end in the same grey as a guid
    // with no record or no guid at all.
    m_records->add("categoryBox", std::make_shared<VCategory>(VCategoryFields {.guid = "c1", .color = "00FF00"}));
    m_records->add("categoryBox", std::make_shared<VCategory>(VCategoryFields {.guid = "c2", .color = "#00FF00"}));
    QCOMPARE(categoryColor({}, Product({.categoryGuid = "c1"})), QColor(Qt::green));
    QCOMPARE(categoryColor({}, Product({.categoryGuid = "c2"})), QColor(0x9E, 0x9E, 0x9E));
    QCOMPARE(categoryColor({}, Product({.categoryGuid = "c-gone"})), QColor(0x9E, 0x9E, 0x9E));
    QCOMPARE(categoryColor({}, Product()), QColor(0x9E, 0x9E, 0x9E));
}

void TestDisplayHelpers::variantNames_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("name");
    QTest::newRow("parent and options in join order") << "v-red-large"
                                                      << "T-shirt / Red / Large";
    QTest::newRow("standard product") << "p-tea"
                                      << "Tea";
    // The parent's guid leads to no record, so "Unnamed" takes the parent's place. The variant's
    // own name, "Orphan", is not used, while its option is still appended.
    QTest::newRow("parent gone") << "v-orphan"
                                 << "Unnamed / Red";
    // One of its two options, Red, can be found, yet the result is the variant's own name and not
    // "T-shirt / Red": a single unresolved option gives up the composed name.
    QTest::newRow("an option not in the box") << "v-lost"
                                              << "Lost option";
    QTest::newRow("an option without name") << "v-blank"
                                            << "Blank option";
    QTest::newRow("no name at all") << "p-nameless"
                                    << "Unnamed";
}

void TestDisplayHelpers::variantNames()
{
    QFETCH(QString, variant);
    QFETCH(QString, name);
    const auto product = [&](const char* guid, std::optional<QString> productName, std::optional<QString> parent) {
        m_records->add("productBox",
            std::make_shared<Product>(ProductFields {.guid = guid, .name = productName, .parent = parent}));
    };
    product("p-shirt", "T-shirt", std::nullopt);
    product("v-red-large", "T-shirt Red L", "p-shirt");
    product("p-tea", "Tea", std::nullopt);
    product("v-orphan", "Orphan", "p-deleted");
    product("v-lost", "Lost option", "p-shirt");
    product("v-blank", "Blank option", "p-shirt");
    product("p-nameless", std::nullopt, std::nullopt);
    const auto option = [&](const char* guid, std::optional<QString> optionName) {
        m_records->add("attributeLineBox",
            std::make_shared<AttributeLine>(AttributeLineFields {.guid = guid, .name = optionName}));
    };
    option("o-red", "Red");
    option("o-large", "Large");
    // The option exists and its name is set but blank, unlike o-missing, which has no record. Both
    // lead to the variant's own name.
    option("o-blank", QString());
    const auto join = [&](const char* variantGuid, const char* optionGuid) {
        m_records->add("productVariantAttributeJoinBox",
            std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {
                .variantProductGuid = variantGuid, .attributeLineGuid = optionGuid}));
    };
    // The order of these two joins matters: Red then Large is what the expected name shows,
    // whereas sorting by name would put Large first.
    join("v-red-large", "o-red");
    join("v-red-large", "o-large");
    join("v-orphan", "o-red");
    join("v-lost", "o-red");
    join("v-lost", "o-missing");
    join("v-blank", "o-blank");

    const auto products = m_records->box("productBox").valuesAs<Product>();
    const auto it = std::find_if(products.begin(), products.end(), [&](const auto& p) { return p->guid == variant; });
    // Stops a row whose guid was never added above before the end iterator is dereferenced.
    QVERIFY(it != products.end());
    QCOMPARE(getVariantProductName({}, **it), name);
}

void TestDisplayHelpers::paymentIcons()
{
    // Icons cannot be compared directly, so each is rendered to an image and the pixels are
    // compared.
    const auto image
        = [](const QString& key) { return getIconData(key, Qt::black, 24).pixmap(QSize(48, 48)).toImage(); };
    const QStringList keys {
        "banknotes", "credit_card", "wallet", "bank", "smartphone", "qr_code", "tips", "loyalty_card"};
    // The picture for a key that names nothing. Every real key must differ from it, otherwise a
    // key missing from the lookup would go unnoticed.
    const QImage fallback = image(QString());
    QVERIFY(!fallback.isNull());
    QCOMPARE(image("no such key"), fallback);
    QList<QImage> drawn;
    for (const QString& key : keys) {
        const QImage icon = image(key);
        QVERIFY2(icon != fallback, qPrintable(key));
        // Each icon is held against all those drawn before it, so two keys sharing one picture
        // fail under the later key's name.
        for (const QImage& other : drawn)
            QVERIFY2(icon != other, qPrintable(key));
        drawn << icon;
    }
    // Drawn in the colour asked for.
    const QImage red = getIconData("bank", Qt::red, 24).pixmap(QSize(48, 48)).toImage();
    bool anyRed = false;
    for (int y = 0; y < red.height() && !anyRed; ++y) {
        for (int x = 0; x < red.width() && !anyRed; ++x) {
            const QColor pixel = red.pixelColor(x, y);
            // Nearly opaque pixels only, since smoothed edges are partly transparent. Pure red
            // passes with 255 over 200 and 0 under 50; black, the colour used above, fails on red.
            anyRed = pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 50;
        }
    }
    QVERIFY(anyRed);
}

void TestDisplayHelpers::capitals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("capitalised");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("word") << "network"
                          << "Network";
    // Only the first letter may change: lowering the others would turn this into "Usb".
    QTest::newRow("rest unchanged") << "uSB"
                                    << "USB";
    QTest::newRow("already") << "Bluetooth"
                             << "Bluetooth";
    // The first letter takes two bytes in UTF-8, so capitalising has to work on characters and not
    // on bytes.
    QTest::newRow("accented") << QString::fromUtf8("\xC3\xA9tage") << QString::fromUtf8("\xC3\x89tage");
}

void TestDisplayHelpers::capitals()
{
    QFETCH(QString, text);
    QFETCH(QString, capitalised);
    QCOMPARE(capitalizeFirst(text), capitalised);
}

void TestDisplayHelpers::imagePickers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("logo.png");
    {
        // The inner block closes the file, which flushes it, before any picker reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png bytes");
    }
    FakeImagePicker picker;
    BackendLogCapture log("tuvane.helpers");

    // The file-reading variant reads the path; the picker-bytes variant takes only what came with it.
    picker.answer = PickedFile {path, QByteArray("delivered")};
    // The file and the delivered bytes hold different words, so the result shows which of the two
    // was used.
    QCOMPARE(awaitTask(PlatformImagePickerMobile(&picker).pickImage()), std::optional<QByteArray>("png bytes"));
    QVERIFY(!picker.asked->withData);
    QVERIFY(log.contains("Attempting to pick image..."));
    QCOMPARE(awaitTask(PlatformImagePickerWeb(&picker).pickImage()), std::optional<QByteArray>("delivered"));
    QVERIFY(picker.asked->withData);
    // The path still leads to a readable file, so getting none proves that this variant does not
    // fall back to it.
    picker.answer = PickedFile {path, std::nullopt};
    QCOMPARE(awaitTask(PlatformImagePickerWeb(&picker).pickImage()), std::nullopt);

    // Cancelled: none, and nothing logged as an error.
    log.clear();
    picker.answer.reset();
    QCOMPARE(awaitTask(PlatformImagePickerMobile(&picker).pickImage()), std::nullopt);
    QCOMPARE(awaitTask(PlatformImagePickerWeb(&picker).pickImage()), std::nullopt);
    QVERIFY(!log.anyContains("Error picking image"));

    // Errors become none, logged.
    picker.answer = PickedFile {dir.filePath("missing.png"), std::nullopt};
    // Here the pick itself succeeds and the reading of the file fails, whereas the next case
    // throws from within the pick.
    QCOMPARE(awaitTask(PlatformImagePickerMobile(&picker).pickImage()), std::nullopt);
    QVERIFY(log.anyContains("Error picking image: "));
    log.clear();
    picker.fails = true;
    QCOMPARE(awaitTask(PlatformImagePickerWeb(&picker).pickImage()), std::nullopt);
    QVERIFY(log.contains("Error picking image: picker unavailable"));
}

using DateWriter = std::function<QString(const QDateTime&)>;

void TestDisplayHelpers::screensWriteOneDateText_data()
{
    QTest::addColumn<DateWriter>("write");
    QTest::addColumn<QDateTime>("moment");
    const QList<QPair<const char*, DateWriter>> writers {
        {"supplier documents", [](const QDateTime& at) { return VTableSupplierOrders::dateText(at); }},
        {"stock takes", [](const QDateTime& at) { return StockTakeScreens::dateText(at); }},
        {"promotions", [](const QDateTime& at) { return PromotionsManageScreen::listDate(at); }},
        {"sale detail", [](const QDateTime& at) { return saleDetailDateText(at); }},
        {"cash-up", [](const QDateTime& at) { return cashup::dateAtText(at); }},
    };
    // Stamped in UTC by the backend, and on this till in local time, on a day the zones disagree on.
    const QList<QPair<const char*, QDateTime>> moments {
        {"utc", QDateTime(QDate(2026, 12, 24), QTime(23, 30, 5), Qt::UTC)},
        {"local", QDateTime(QDate(2026, 12, 24), QTime(7, 4, 9))},
        {"summer change", QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59), Qt::UTC)},
    };
    // Five writers by three moments make fifteen rows, named like "sale detail, utc", so a failure
    // tells both the screen and the kind of time.
    for (const auto& [screen, write] : writers)
        for (const auto& [kind, moment] : moments)
            QTest::addRow("%s, %s", screen, kind) << write << moment;
}

void TestDisplayHelpers::screensWriteOneDateText()
{
    QFETCH(DateWriter, write);
    QFETCH(QDateTime, moment);
    // The expected text is in the machine's own zone, whatever that is: 23:30:05 UTC on 24
    // December reads "2026-12-25 at 01:30:05" two hours east. A writer that skips the conversion
    // fails wherever local time differs from UTC.
    const QDateTime local = moment.toLocalTime();
    const QString expected = QString::asprintf("%04d-%02d-%02d at %02d:%02d:%02d", local.date().year(),
        local.date().month(), local.date().day(), local.time().hour(), local.time().minute(), local.time().second());
    QCOMPARE(write(moment), expected);
    // An invalid moment must give an empty text, not zeros or a made-up date.
    QCOMPARE(write(QDateTime()), QString());
    // Days as the date fields write them.
    QCOMPARE(VDatePickerField::dateText(local.date()), expected.left(10));
}

// Rendering pixmaps needs a GUI application object, which the guiless main would not create.
QTEST_MAIN(TestDisplayHelpers)
#include "test_display_helpers.moc"
