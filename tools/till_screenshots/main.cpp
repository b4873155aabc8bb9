// Pictures of the till in its main states, light and dark, at three window sizes:
// tuvane-till-screenshots OUTPUT_FOLDER (run under xvfb-run; see the README).

#include "app/service_tree.h"
#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "components/themes.h"
#include "components/v_palette.h"
#include "dev_backend.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/community.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "models/v_category.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <clocale>
#include <qcoro/qcorotask.h>

namespace {

// Keeps the event loop turning for at least ms milliseconds, so timers, queued calls and repaints
// get their chance before the next step. It is a stretch of time and not a condition: it returns
// when the time is up, whether or not the work it was meant for has finished.
void settle(int ms = 120)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns early when nothing is pending, so the loop polls again until the time
    // has passed. The 20 ms cap keeps a steady stream of events from holding one call much beyond
    // the limit.
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Callers use the returned pointer unchecked, so the boxes must be opened before seed runs; main
// does that with openBoxes.
Box* box(Store& store, const char* name)
{
    return store.box(QString::fromLatin1(name));
}

// Adds one live product at 15.0 VAT, with the guid in capitals as its SKU: "flat-white" gets
// "FLAT-WHITE". In seed, type 2 goes with composite rows, 3 with a parent of variants, and 4 with
// the variants, which also pass their parent's guid.
std::shared_ptr<Product> addProduct(Store& store, const QString& guid, const QString& name, double sell,
    qint64 type = 1, std::optional<QString> parent = {}, std::optional<QString> category = QStringLiteral("cat-cafe"))
{
    auto product = std::make_shared<Product>(ProductFields {.guid = guid,
        .name = name,
        .live = "1",
        .sku = guid.toUpper(),
        .categoryGuid = category,
        .sell = sell,
        .vat = 15.0,
        .parent = parent,
        .type = type});
    box(store, "productBox")->add(product);
    return product;
}

// Records refer to each other by plain guid strings, so a guid changed here must change wherever
// it is repeated, including the selectProduct and chooseCustomer calls in main.
void seed(Store& store)
{
    box(store, "companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    box(store, "siteBox")
        ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Harbour Café", .isSignedIn = true}));
    auto user
        = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Thandi", .sname = "Mokoena", .isSignedIn = true});
    // Set before the add, so the box is handed a user that already carries the flag.
    user->technician = true;
    box(store, "userBox")->add(user);
    box(store, "tenderTypeBox")
        ->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}));
    // This guid is the default category of addProduct, so every product seeded here lands in this
    // category.
    box(store, "categoryBox")
        ->add(std::make_shared<VCategory>(VCategoryFields {.guid = "cat-cafe", .name = "Café", .color = "59B55A"}));
    // main attaches this customer to the basket by the guid "cust".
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

    addProduct(store, "flat-white", "Flat White", 34.5);
    addProduct(store, "croissant", "Butter Croissant", 28.0);
    addProduct(store, "juice", "Fresh Orange Juice 330ml", 39.0);
    addProduct(store, "muffin", "Blueberry Muffin", 32.0);
    // The breakfast has a price of its own, 129.0. Its parts, one portion of eggs and two of
    // toast, would come to 30 + 2 × 18 = 66 if sold singly.
    addProduct(store, "breakfast", "Harbour Breakfast", 129.0, 2);
    addProduct(store, "eggs", "Two Eggs", 30.0);
    addProduct(store, "toast", "Sourdough Toast", 18.0);
    for (const auto& [guid, part, qty] :
        std::vector<std::tuple<QString, QString, double>> {{"b-eggs", "eggs", 1.0}, {"b-toast", "toast", 2.0}})
        box(store, "compositeBox")
            ->add(std::make_shared<Composite>(
                CompositeFields {.guid = guid, .parentGuid = "breakfast", .qty = qty, .productGuid = part}));

    // The parent has a price of 0.0; the real prices, 249.0 and 259.0, sit on its variants.
    addProduct(store, "tee", "Harbour T-Shirt", 0.0, 3);
    // Two colours and three sizes would make six variants, but four exist: there is no small navy
    // shirt and no large sand one.
    const std::vector<std::tuple<QString, QString, QString, double>> tees {{"tee-navy-m", "navy", "m", 249.0},
        {"tee-navy-l", "navy", "l", 249.0}, {"tee-sand-m", "sand", "m", 259.0}, {"tee-sand-s", "sand", "s", 259.0}};
    box(store, "attributeBox")->add(std::make_shared<Attribute>(AttributeFields {.guid = "colour", .name = "Colour"}));
    box(store, "attributeBox")->add(std::make_shared<Attribute>(AttributeFields {.guid = "size", .name = "Size"}));
    // The short guids here are the option keys used in the tees list above, so the two lists must
    // agree.
    for (const auto& [guid, attribute, name] :
        std::vector<std::tuple<QString, QString, QString>> {{"navy", "colour", "Navy"}, {"sand", "colour", "Sand"},
            {"s", "size", "S"}, {"m", "size", "M"}, {"l", "size", "L"}})
        box(store, "attributeLineBox")
            ->add(std::make_shared<AttributeLine>(
                AttributeLineFields {.guid = guid, .name = name, .attributeGuid = attribute}));
    // The name is built from the option guids and not from their display names, so "tee-navy-m" is
    // called "Harbour T-Shirt navy M".
    for (const auto& [guid, colour, size, sell] : tees) {
        addProduct(store, guid, QStringLiteral("Harbour T-Shirt ") + colour + QLatin1Char(' ') + size.toUpper(), sell,
            4, QStringLiteral("tee"));
        // Each variant gets one join row per attribute, which makes 4 × 2 = 8 rows in all.
        for (const auto& [attribute, option] :
            {std::pair {QStringLiteral("colour"), colour}, std::pair {QStringLiteral("size"), size}})
            box(store, "productVariantAttributeJoinBox")
                ->add(std::make_shared<ProductVariantAttributeJoin>(
                    ProductVariantAttributeJoinFields {.parentProductGuid = "tee",
                        .variantProductGuid = guid,
                        .attributeGuid = attribute,
                        .attributeLineGuid = option}));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    // The list starts with the program's own name, so a size of 2 means one argument was given.
    if (args.size() < 2) {
        qWarning("usage: tuvane-till-screenshots OUTPUT_FOLDER");
        return 2;
    }
    const QString out = args.at(1);
    QDir().mkpath(out);
    VKit::registerFonts();

    DevBackend backend;
    backend.listen(0);
    // The address is read after listen, and both variables are set before the first services are
    // registered in the loop below.
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");

    const QList<QSize> sizes {{1600, 1000}, {1200, 800}, {900, 700}};
    const QStringList scenes {"basket", "editor", "discount", "variant", "empty"};
    // Each picture gets its own folder, store, services and window, so no basket carries over from
    // one to the next. Two themes, three sizes and five scenes make 30 pictures.
    for (const bool dark : {false, true}) {
        for (const QSize& size : sizes) {
            for (const QString& scene : scenes) {
                // Declared before the store so that it is destroyed after it: the store is gone by
                // the time the folder is removed.
                QTemporaryDir dir;
                auto registry = std::make_shared<AdapterRegistry>();
                registerRecordAdapters(*registry);
                auto store = Store::open(dir.path(), registry);
                // Blocks until the boxes are open, because seed writes to them straight away.
                QCoro::waitFor(openBoxes(*store, recordBoxNames()));
                // This hands over a raw pointer while the unique pointer here keeps ownership, so
                // it is cleared again at the end of the pass.
                setLocalStore(store.get());
                auto services = std::make_unique<ServiceRegistry>();
                registerServices(*services);
                ServiceRegistry::setCurrent(services.get());
                // The theme is applied before any widget of this pass is built.
                applyTheme(dark ? darkTheme() : lightTheme());
                seed(*store);

                // The window has no parent and is deleted by hand below, which takes the till with
                // it.
                auto* window = new QWidget;
                window->setWindowTitle(QStringLiteral("Tuvane"));
                window->resize(size);
                auto* layout = new QVBoxLayout(window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* till = new TillScreen(window);
                layout->addWidget(till);
                window->show();
                settle(200);

                // This reference belongs to the current services and must not be used after
                // services.reset().
                BasketBloc& baskets = service<BasketBloc>();
                VTillBasket* panel = till->basketPanel();
                // Four of the scenes share this basket. At the seeded prices it holds 69 + 28 +
                // 129 + 39 + 96 + 249 = 610, before the croissant's discount.
                if (scene != "empty") {
                    till->selectProduct(QStringLiteral("flat-white"), 2);
                    // Nothing waits on selectProduct itself, so each pause gives one product time
                    // to reach the basket before the next is chosen.
                    settle(60);
                    till->selectProduct(QStringLiteral("croissant"));
                    settle(60);
                    till->selectProduct(QStringLiteral("breakfast"));
                    settle(60);
                    till->selectProduct(QStringLiteral("juice"));
                    settle(60);
                    till->selectProduct(QStringLiteral("muffin"), 3);
                    settle(60);
                    // Choosing a variant by its own guid names the exact shirt; the "variant"
                    // scene below passes the parent's guid instead.
                    till->selectProduct(QStringLiteral("tee-navy-m"));
                    settle(120);
                    // The croissant goes at 10 % off.
                    for (const auto& line : baskets.linesOf(*panel->basket())) {
                        if (line->productGuid == QStringLiteral("croissant")) {
                            BasketLineUpdate update;
                            update.discount = 10.0;
                            // Waits for the update to finish, so the discount is in place before
                            // the customer is chosen.
                            QCoro::waitFor(baskets.updateBasketLine(panel->basket(), line, update));
                        }
                    }
                    panel->chooseCustomer(QStringLiteral("cust"));
                    settle(150);
                    panel->setNoteText(QStringLiteral("Table 4, oat milk please"));
                    settle(150);
                }
                if (scene == "editor" && !panel->rows().isEmpty())
                    panel->rows().at(1)->setExpanded(true);
                if (scene == "discount") {
                    panel->showBasketDiscountDialog();
                }
                if (scene == "variant")
                    till->selectProduct(QStringLiteral("tee"));
                // The last and longest wait, to let the editor, dialog or variant choice opened
                // just above finish drawing.
                settle(400);
                // With "shots" as the folder, the first picture is
                // shots/till-basket-1600x1000-light.png.
                const QString name = QStringLiteral("%1/till-%2-%3x%4-%5.png")
                                         .arg(out, scene)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // grab paints the window and its child widgets, so anything opened as a separate
                // top-level window would not be in the picture.
                window->grab().save(name);
                qInfo().noquote() << name;
                // The order matters: the widgets go first, while the services and store they use
                // still exist. After a short run of the event loop the registry stops being
                // current, then it is destroyed, and the store's pointer is withdrawn before the
                // store itself goes at the end of the pass.
                delete window;
                settle(50);
                ServiceRegistry::setCurrent(nullptr);
                services.reset();
                setLocalStore(nullptr);
            }
        }
    }
    return 0;
}
