// Pictures of the back office's lists and editors, light and dark, wide and narrow:
// tuvane-list-screenshots OUTPUT_FOLDER [NAME...] (offscreen or under xvfb-run).

#include "app/service_tree.h"
#include "blocs/barcode_bloc.h"
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/themes.h"
#include "components/v_palette.h"
#include "dev_backend.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/brand.h"
#include "models/community.h"
#include "models/company.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "models/v_category.h"
#include "screens/customers/customer_editor_screen.h"
#include "screens/customers/customers_manage_screen.h"
#include "screens/inventory/attributes_screens.h"
#include "screens/inventory/brands_screens.h"
#include "screens/inventory/categories_screens.h"
#include "screens/products/products_manage.h"
#include "screens/promotions/promotion_editor_screen.h"
#include "screens/promotions/promotions_manage_screen.h"
#include "screens/settings/locations/locations_editor.h"
#include "screens/settings/locations/locations_manage.h"
#include "screens/settings/users/user_editor.h"
#include "screens/settings/users/users_manage.h"
#include "screens/suppliers/barcode_preview_received_modal.h"
#include "screens/suppliers/supplier_editor_screen.h"
#include "screens/suppliers/suppliers_manage_screen.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <clocale>
#include <functional>

namespace {

// Keeps Qt's events running for at least the given time, so that timers, painting and network
// replies go on while main() waits in a straight line of code.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // One pass handles events for about 20 ms at most before the clock is read again, and an idle
    // pass returns at once. A wait of 600 can therefore run slightly over, but does not end early.
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// main() opens the boxes through openBoxes() before seed() or a build function asks for one here.
Box* box(Store& store, const char* name)
{
    return store.box(QString::fromLatin1(name));
}

// The box must already hold a record, because front() on an empty list is undefined. The editor
// entries in screens() rely on seed() having run.
template<class T> std::shared_ptr<T> first(Store& store, const char* name)
{
    return box(store, name)->valuesAs<T>().front();
}

// Fills a newly opened store with fixed records, so that each picture starts from the same data.
// The guids tie records together, and the editors take whichever record first() finds, so a change
// to the order or the guids here can change what they show.
void seed(Store& store)
{
    box(store, "companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    box(store, "siteBox")
        ->add(std::make_shared<Site>(SiteFields {.guid = "s-1",
            .name = "Harbour Café",
            .live = 1,
            .createdAt = QDateTime(QDate(2025, 1, 2), QTime(9, 0)),
            .isSignedIn = true}));
    // The second site and the second user are not live, which puts both states in the data.
    box(store, "siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-2", .name = "Dockside Kiosk", .live = 0}));
    auto user = std::make_shared<User>(UserFields {.guid = "u-1",
        .fname = "Thandi",
        .sname = "Mokoena",
        .email = "thandi@example.co.za",
        .live = true,
        .isSignedIn = true});
    // Both flags are set before add(), so the box does not receive the user without them.
    user->technician = true;
    user->isUploaded = true;
    box(store, "userBox")->add(user);
    auto other = std::make_shared<User>(
        UserFields {.guid = "u-2", .fname = "Sipho", .sname = "Nkosi", .email = "sipho@example.co.za", .live = false});
    other->isUploaded = true;
    box(store, "userBox")->add(other);
    // Colours are six hex digits with no leading '#'. live is text here, a number for Site and
    // Promotion and a bool for User, so a new record has to follow its own type.
    for (const auto& [guid, name, colour] :
        std::vector<std::tuple<QString, QString, QString>> {{"cat-cafe", "Café", "59B55A"},
            {"cat-bakery", "Bakery", "FF9800"}, {"cat-drinks", "Cold Drinks", "2196F3"}})
        box(store, "categoryBox")
            ->add(std::make_shared<VCategory>(
                VCategoryFields {.guid = guid, .name = name, .color = colour, .live = "1"}));
    for (const auto& [guid, name, live] : std::vector<std::tuple<QString, QString, QString>> {
             {"b-1", "Harbour Roasters", "1"}, {"b-2", "Sea Salt Bakery", "0"}})
        box(store, "brandBox")->add(std::make_shared<Brand>(BrandFields {.guid = guid, .name = name, .live = live}));
    box(store, "attributeBox")->add(std::make_shared<Attribute>(AttributeFields {.guid = "colour", .name = "Colour"}));
    // attributeGuid has to equal the guid of the attribute above, or the two values belong to
    // nothing.
    for (const auto& [guid, name] : std::vector<std::pair<QString, QString>> {{"navy", "Navy"}, {"sand", "Sand"}})
        box(store, "attributeLineBox")
            ->add(std::make_shared<AttributeLine>(
                AttributeLineFields {.guid = guid, .name = name, .live = "1", .attributeGuid = "colour"}));
    // The end is the last second of 31 August, so the whole of that day falls within the range.
    box(store, "promotionBox")
        ->add(std::make_shared<Promotion>(PromotionFields {.guid = "p-1",
            .name = "Winter Warmers",
            .discountValue = 10.0,
            .startDate = QDateTime(QDate(2025, 6, 1), QTime(0, 0)),
            .endDate = QDateTime(QDate(2025, 8, 31), QTime(23, 59, 59)),
            .live = 1,
            .createdAt = QDateTime(QDate(2025, 5, 20), QTime(8, 0))}));
    // Customers and suppliers share this box and differ by type: "0" here, "1" for the suppliers
    // below. The customer is added ahead of them because customer-editor takes the first record.
    box(store, "communityBox")
        ->add(std::make_shared<Community>(CommunityFields {.guid = "cust",
            .name = "Lerato Dlamini",
            .fname = "Lerato",
            .sname = "Dlamini",
            .email = "lerato@example.co.za",
            .number = "082 555 0142",
            .type = "0",
            .live = "1",
            .currentBalance = 245.0}));
    // sup-2 is not live, and sup-3 has neither fname nor sname, so the data also covers a supplier
    // without a contact person. The email is made from the guid, which keeps it different for
    // each.
    for (const auto& [guid, name, fname, sname, live] :
        std::vector<std::tuple<QString, QString, QString, QString, QString>> {
            {"sup-1", "Bayside Bakery Supplies", "Ann", "Lee", "1"},
            {"sup-2", "Coastal Greens", "Bongani", "Zulu", "0"}, {"sup-3", "harbour roasters", "", "", "1"}})
        box(store, "communityBox")
            ->add(std::make_shared<Community>(CommunityFields {.guid = guid,
                .name = name,
                .fname = fname,
                .sname = sname,
                .email = guid + QStringLiteral("@trade.test"),
                .number = "021 555 0101",
                .type = "1",
                .live = live,
                .taxReference = "4120188822",
                .city = "Cape Town",
                .countryCode = "ZA"}));
    // The received-labels entry in screens() names these two guids again, so a rename has to be
    // made in both places. Both products point at cat-cafe, and the sku is the guid in capitals,
    // such as FLAT-WHITE.
    for (const auto& [guid, name, sell] : std::vector<std::tuple<QString, QString, double>> {
             {"flat-white", "Flat White", 34.5}, {"croissant", "Butter Croissant", 28.0}})
        box(store, "productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = guid,
                .name = name,
                .live = "1",
                .sku = guid.toUpper(),
                .categoryGuid = QStringLiteral("cat-cafe"),
                .sell = sell,
                .vat = 15.0,
                .type = 1}));
}

using Build = std::function<QWidget*(Store& store)>;

// Pairs each picture's name with the function that builds its widget. The name serves both as the
// command-line filter and as the start of the file name, so it must be unique and fit for a file.
// The functions run later, once per picture, when the store and services of that picture exist.
// They return a widget without a parent, which main() hands to its window.
const std::vector<std::pair<QString, Build>>& screens()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::pair<QString, Build>> all {
        {"users", [](Store&) -> QWidget* { return new UsersManageScreen({}, {}); }},
        {"locations", [](Store&) -> QWidget* { return new LocationsManageScreen({}, {}); }},
        {"customers", [](Store&) -> QWidget* { return new CustomersManageScreen({}, {}); }},
        {"products", [](Store&) -> QWidget* { return new ProductsManageScreen({}, {}); }},
        {"categories", [](Store&) -> QWidget* { return new CategoriesManageScreen({}, {}); }},
        {"brands", [](Store&) -> QWidget* { return new BrandsManageScreen({}, {}); }},
        {"attributes", [](Store&) -> QWidget* { return new AttributesManageScreen({}, {}); }},
        {"promotions", [](Store&) -> QWidget* { return new PromotionsManageScreen({}, {}); }},
        {"user-editor",
            [](Store& store) -> QWidget* { return new UserEditorScreen(first<User>(store, "userBox"), {}, {}); }},
        {"location-editor",
            [](Store& store) -> QWidget* { return new LocationEditorScreen(first<Site>(store, "siteBox"), {}, {}); }},
        {"customer-editor",
            [](Store& store) -> QWidget* {
                // Depends on the customer being at the front of the box it shares with the
                // suppliers.
                return new CustomerEditorScreen(first<Community>(store, "communityBox"), {}, {});
            }},
        {"category-editor",
            [](Store& store) -> QWidget* {
                return new CategoryEditorScreen(first<VCategory>(store, "categoryBox"), {}, {});
            }},
        {"category-new", [](Store&) -> QWidget* { return new CategoryEditorScreen(nullptr, {}, {}); }},
        {"brand-editor",
            [](Store& store) -> QWidget* { return new BrandEditorScreen(first<Brand>(store, "brandBox"), {}, {}); }},
        {"attribute-editor",
            [](Store& store) -> QWidget* {
                return new AttributesMainEditorScreen(first<Attribute>(store, "attributeBox"), {}, {});
            }},
        {"promotion-editor",
            [](Store& store) -> QWidget* {
                return new PromotionEditorScreen(first<Promotion>(store, "promotionBox"), {}, {});
            }},
        {"suppliers", [](Store&) -> QWidget* { return new SuppliersManageScreen({}, {}); }},
        {"supplier-editor",
            [](Store& store) -> QWidget* {
                // first() could return the customer from this shared box, so the loop looks for
                // type "1". seed() adds three such records, and the function returns at the first
                // it meets.
                for (auto& community : box(store, "communityBox")->valuesAs<Community>()) {
                    if (community->type == QStringLiteral("1"))
                        return new SupplierEditorScreen(community, {}, {});
                }
                return nullptr;
            }},
        {"supplier-new", [](Store&) -> QWidget* { return new SupplierEditorScreen(nullptr, {}, {}); }},
        {"received-labels",
            [](Store&) -> QWidget* {
                auto* host = new QWidget;
                auto* layout = new QVBoxLayout(host);
                // The services are looked up when the entry is built, so the current
                // ServiceRegistry must be set by then. The numbers are the quantities for each
                // product guid: 6 and 12.
                auto* modal = new BarcodePreviewReceivedModal(productsWithBarcodes(
                    {{"flat-white", 6}, {"croissant", 12}}, service<ProductBloc>(), service<BarcodeBloc>()));
                // With the alignment the modal keeps its preferred width in the middle of the
                // host. Without it the layout would stretch the modal across the window.
                layout->addWidget(modal, 0, Qt::AlignHCenter);
                return host;
            }},
    };
    return all;
}

} // namespace

// Takes four pictures of each chosen screen, two themes by two sizes, each with its own store and
// services. With no names given, the 20 entries make 80 pictures, and the two waits alone come to
// 650 ms each, or 52 seconds in all.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    // The first argument is the program itself, so two entries mean that a folder was given.
    if (args.size() < 2) {
        qWarning("usage: tuvane-list-screenshots OUTPUT_FOLDER [NAME...]");
        return 2;
    }
    const QString out = args.at(1);
    // Empty when only the folder was given, which selects every screen. Otherwise a name must
    // match its table entry exactly, including case.
    const QStringList only = args.mid(2);
    // Creates missing parent folders too, because saving a picture does not create its folder.
    QDir().mkpath(out);
    VKit::registerFonts();

    DevBackend backend;
    // The address is read only after listening has begun, since port 0 leaves the choice of a free
    // port to the system. The variables are set before any services are made, so that code reading
    // them then finds this backend.
    backend.listen(0);
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");

    const QList<QSize> sizes {{1300, 760}, {560, 760}};
    for (const auto& [name, build] : screens()) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        for (const bool dark : {false, true}) {
            for (const QSize& size : sizes) {
                // A new folder for each picture keeps changes made by one screen out of the next.
                // It is declared before the store, so the store is destroyed first and the folder
                // is removed after it.
                QTemporaryDir dir;
                auto registry = std::make_shared<AdapterRegistry>();
                registerRecordAdapters(*registry);
                auto store = Store::open(dir.path(), registry);
                // Blocks until the boxes are open, since seed() writes to them straight away.
                QCoro::waitFor(openBoxes(*store, recordBoxNames()));
                // The store is set before the services are registered, and both are in place
                // before any screen is built. The calls after the picture undo this in reverse.
                setLocalStore(store.get());
                auto services = std::make_unique<ServiceRegistry>();
                registerServices(*services);
                // Only a plain pointer is passed on; the unique_ptr here remains the owner.
                ServiceRegistry::setCurrent(services.get());
                // Chosen before the widgets exist, so they are created under the theme they are
                // pictured in.
                applyTheme(dark ? darkTheme() : lightTheme());
                seed(*store);

                auto* window = new QWidget;
                window->resize(size);
                auto* layout = new QVBoxLayout(window);
                layout->setContentsMargins(0, 0, 0, 0);
                // The layout makes the screen a child of the window, so deleting the window
                // deletes the screen as well.
                layout->addWidget(build(*store));
                window->show();
                // Before the refresh's two-second wait is over: the list as the store has it.
                settle(600);
                // The users list at 1300 by 760 in the dark theme becomes users-1300x760-dark.png,
                // and a later run writes over it.
                const QString file = QStringLiteral("%1/%2-%3x%4-%5.png")
                                         .arg(out, name)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // On a scaled display the picture has more pixels than the size in its name,
                // because grab() follows the device pixel ratio.
                window->grab().save(file);
                qInfo().noquote() << file;
                // The window goes first, while the store and services its widgets may use still
                // exist. The short wait lets events already queued finish before those are taken
                // down.
                delete window;
                settle(50);
                // The global pointer is cleared before the object behind it is destroyed, so
                // nothing can look up a service that is gone.
                ServiceRegistry::setCurrent(nullptr);
                services.reset();
                setLocalStore(nullptr);
            }
        }
    }
    return 0;
}
