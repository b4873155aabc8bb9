// Pictures of the Suppliers tab: the hub, the stock order list and editor (lines expanded and
// collapsed), the stock received list and editor (a receipt and an incoming transfer), light and
// dark, wide and narrow: tuvane-supplier-screenshots OUTPUT_FOLDER [NAME...] (offscreen or xvfb-run).

#include "app/service_tree.h"
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/themes.h"
#include "components/v_dropdown_product_cost.h"
#include "components/v_palette.h"
#include "dev_backend.h"
#include "models/attribute_line.h"
#include "models/community.h"
#include "models/company.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/user.h"
#include "models/v_local_config.h"
#include "rules/payment_money.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "screens/suppliers/suppliers_screen.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <clocale>
#include <functional>

namespace {

// Keeps the event loop turning for at least ms milliseconds; there is no exec() in this program,
// so a plain sleep would stop timers, replies and painting. The 20 ms cap on each pass keeps the
// clock check frequent.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

Box* box(Store& store, const char* name)
{
    return store.box(QString::fromLatin1(name));
}

// Blocks until the task is done and drops its result, so that seed() can run its steps strictly
// one after another. The task is a named parameter here and has to be moved on to waitFor().
template<class T> void wait(QCoro::Task<T>&& task)
{
    QCoro::waitFor(std::move(task));
}

// Looks a seeded document up by type and by its place in the list that the bloc returns. The place
// depends on what seed() creates, so adding, removing or redating documents there can change which
// one a picture shows. The index must be within the list, so a type needs at least index + 1
// documents.
std::shared_ptr<SupplierOrder> documentOf(qint64 type, int index = 0)
{
    const auto documents = service<SupplierOrderBloc>().documentsOfTypes({type});
    return documents.at(std::size_t(index));
}

// Writes the plain records straight into their boxes, then creates the documents through
// SupplierOrderBloc. The service registry must therefore be current and the local store set before
// the call, and products, sites and suppliers come before the documents that name them by guid.
void seed(Store& store)
{
    box(store, "companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    box(store, "siteBox")
        ->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Harbour Café", .live = 1, .isSignedIn = true}));
    box(store, "siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-2", .name = "Dockside Kiosk", .live = 1}));
    auto user = std::make_shared<User>(
        UserFields {.guid = "u-1", .fname = "Thandi", .sname = "Mokoena", .live = true, .isSignedIn = true});
    user->technician = true;
    box(store, "userBox")->add(user);
    box(store, "localConfigBox")->add(std::make_shared<VLocalConfig>());
    box(store, "communityBox")
        ->add(std::make_shared<Community>(
            CommunityFields {.guid = "sup-1", .name = "Bayside Bakery Supplies", .type = "1", .live = "1"}));
    box(store, "communityBox")
        ->add(std::make_shared<Community>(
            CommunityFields {.guid = "sup-2", .name = "Harbour Roasters", .type = "1", .live = "1"}));
    const struct
    {
        const char* guid;
        const char* name;
        const char* sku;
        double cost;
    } products[]
        = {{"espresso", "Espresso Beans 1kg", "ESP-1KG", 182.5}, {"croissant", "Butter Croissant", "CRS-01", 9.2},
            {"milk", "Full Cream Milk 2L", "MLK-2L", 24.99}, {"cups", "Takeaway Cups (50)", "CUP-50", 61.0}};
    // Sells at twice the cost, so the milk at 24.99 sells at 49.98. The guids are used again below
    // to add lines.
    for (const auto& p : products)
        box(store, "productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = p.guid,
                .name = p.name,
                .live = "1",
                .sku = p.sku,
                .cost = p.cost,
                .sell = p.cost * 2,
                .vat = 15,
                .type = 1,
                .isPhysical = 1}));

    // An apron in two colours: the picker names its variants by their options.
    box(store, "productBox")
        ->add(std::make_shared<Product>(ProductFields {
            .guid = "apron", .name = "Barista Apron", .live = "1", .sku = "APR", .type = 3, .isPhysical = 1}));
    // Each colour takes three records. "Black" gives the variant apron-black with the SKU
    // APRON-BLACK, the option apron-black-option, and apron-black-join, which links the two. The
    // variant's parent is the apron's guid; if any of these guids differ, the option no longer
    // leads to its product.
    for (const char* colour : {"Black", "Denim"}) {
        const QString variant = QStringLiteral("apron-%1").arg(QString::fromLatin1(colour).toLower());
        box(store, "productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = variant,
                .name = QStringLiteral("Barista Apron %1").arg(QString::fromLatin1(colour)),
                .live = "1",
                .sku = variant.toUpper(),
                .cost = 145.0,
                .vat = 15,
                .parent = QStringLiteral("apron"),
                .type = 4,
                .isPhysical = 1}));
        box(store, "attributeLineBox")
            ->add(std::make_shared<AttributeLine>(AttributeLineFields {
                .guid = variant + QStringLiteral("-option"), .name = QString::fromLatin1(colour)}));
        box(store, "productVariantAttributeJoinBox")
            ->add(std::make_shared<ProductVariantAttributeJoin>(
                ProductVariantAttributeJoinFields {.guid = variant + QStringLiteral("-join"),
                    .variantProductGuid = variant,
                    .attributeLineGuid = variant + QStringLiteral("-option")}));
    }

    // Fetched from the current registry, so it belongs to this picture's store and not to an
    // earlier one.
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    // Three orders: a draft with lines, a processed one and one still pending.
    for (int i = 0; i < 3; ++i) {
        auto order = QCoro::waitFor(documents.createSupplierOrder(nullptr));
        // Fixed times, so the pictures do not change with the day they are taken: 14 December
        // 09:12:05 for the first order, then a day and an hour later for each next one.
        order->updatedAt = QDateTime(QDate(2026, 12, 14 + i), QTime(9 + i, 12, 5));
        for (const char* guid : {"espresso", "croissant", "milk"})
            wait(documents.createStockOrderLine(order, QString::fromLatin1(guid)));
        // lines[1] is taken to be the croissant, the second guid added above, and the product
        // passed with it must be the same one. Changing the order of the guids means changing
        // both.
        const auto lines = documents.linesOf(*order);
        wait(documents.updateSupplierOrderLine(
            std::nullopt, 4.0, lines[1], 8.75, service<ProductBloc>().productByGuid(QStringLiteral("croissant"))));
        // Added up after the line was changed, so that the document is saved with the new figures.
        // They come in cents and are turned into amounts for the call below.
        const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(lines);
        // Only the first order gets status 0 and an empty date; the other two get status 1 and
        // their own updatedAt. The middle one goes to the second supplier, and the numbers run
        // from PO-1040 to PO-1042.
        wait(documents.updateSupplierOrder(QStringLiteral("Weekly order"), QStringLiteral("PO-%1").arg(1040 + i),
            i == 0 ? 0 : 1, i == 1 ? QStringLiteral("sup-2") : QStringLiteral("sup-1"), order,
            money::amount(totals.exclCents), money::amount(totals.vatCents),
            {.date = i == 0 ? QDateTime() : order->updatedAt,
                .address1 = QStringLiteral("12 Quay Street"),
                .city = QStringLiteral("Cape Town"),
                .zip = QStringLiteral("8001"),
                .country = QStringLiteral("ZA")}));
        // Set on the object after the update call, so they need a save() of their own.
        order->isUploaded = i == 2;
        order->isSynced = i == 2;
        order->save();
    }
    // A receipt and an incoming transfer.
    auto receipt = QCoro::waitFor(documents.createSupplierInvoice(nullptr));
    receipt->updatedAt = QDateTime(QDate(2026, 12, 16), QTime(15, 40, 0));
    wait(documents.createStockOrderLine(receipt, QStringLiteral("cups")));
    wait(documents.createStockOrderLine(receipt, QStringLiteral("milk")));
    // The totals are written by hand and follow from the two lines: cups at 61.00 and milk at
    // 24.99 make 85.99, and 15% VAT on that is 12.90. A change to either cost above has to be
    // repeated here.
    wait(documents.updateSupplierOrder(std::nullopt, QStringLiteral("INV-88213"), 0, QStringLiteral("sup-1"), receipt,
        85.99, 12.9, {.receivingLocationGuid = QStringLiteral("s-1")}));
    // Built field by field with a guid of its own, unlike the other documents, which the bloc
    // creates. It names the second site in sguid and the signed-in site as the receiver.
    auto transfer = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = "t-1",
        .sguid = "s-2",
        .type = supplier_document::incomingTransfer,
        .status = 0,
        .docNumber = "TR-DEMO-1",
        .name = "TR-DKW-3",
        .updatedAt = QDateTime(QDate(2026, 12, 17), QTime(8, 5, 0)),
        .receivingLocationGuid = "s-1"});
    // Both flags are set before the document is handed over, and its line is added only
    // afterwards.
    transfer->isUploaded = true;
    transfer->isSynced = true;
    wait(documents.createOrderFromDB(transfer));
    wait(documents.createStockOrderLine(transfer, QStringLiteral("espresso")));
    // A return made and a transfer still a draft.
    auto giving = QCoro::waitFor(documents.createSupplierReturn(nullptr));
    giving->updatedAt = QDateTime(QDate(2026, 12, 15), QTime(11, 30, 0));
    wait(documents.createStockOrderLine(giving, QStringLiteral("croissant")));
    // One croissant at 9.20, with 15% VAT of 1.38. The signed-in site is the sender here, where
    // the receipt has it as the receiver.
    wait(documents.updateSupplierOrder(QStringLiteral("Stale batch"), QStringLiteral("RT-204"), 0,
        QStringLiteral("sup-1"), giving, 9.2, 1.38, {.sendingLocationGuid = QStringLiteral("s-1")}));
    auto moving = QCoro::waitFor(documents.createStockTransfer(nullptr));
    moving->updatedAt = QDateTime(QDate(2026, 12, 16), QTime(13, 0, 0));
    wait(documents.createStockOrderLine(moving, QStringLiteral("milk")));
    wait(documents.createStockOrderLine(moving, QStringLiteral("cups")));
    // The same two products as on the receipt, hence the same 85.99 and 12.90. The empty date goes
    // with status 0, as for the draft order.
    wait(documents.updateStockTransfer(QStringLiteral("For the weekend"), QStringLiteral("s-2"),
        QStringLiteral("TR-77"), QStringLiteral("s-1"), 0, 85.99, 12.9, moving, QDateTime()));
}

// Built inside the window, so that each screen knows the window's width from the start.
using Build = std::function<QWidget*(Store&, QWidget* window)>;

// Runs `then` once the editor has its lines.
void whenLoaded(SupplierDocumentEditor* editor, std::function<void()> then)
{
    // The timer is a child of the editor and the editor is the connection's context, so deleting
    // the window also ends the polling. It has no time limit: if loading never finishes, `then` is
    // never called and the picture shows the editor as it stands.
    auto* poll = new QTimer(editor);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, editor, [editor, poll, then] {
        if (editor->isLoading())
            return;
        // Stopped before the call, so that `then` runs once even if it turns the event loop
        // itself.
        poll->stop();
        then();
    });
    poll->start();
}

// Pairs each picture's name with a function that builds its screen. The functions run once for
// every picture, so documentOf() looks in the store of that moment; a document looked up while
// this list is made would belong to no picture's store.
std::vector<std::pair<QString, Build>> screens()
{
    return {
        {"suppliers-hub", [](Store&, QWidget* w) -> QWidget* { return new SuppliersScreen(w); }},
        {"stock-orders", [](Store&, QWidget* w) -> QWidget* { return new OrdersManageScreen({}, {}, w); }},
        {"stock-received", [](Store&, QWidget* w) -> QWidget* { return new ReceivedManageScreen({}, {}, w); }},
        {"stock-returns", [](Store&, QWidget* w) -> QWidget* { return new ReturnsManageScreen({}, {}, w); }},
        {"stock-transfers", [](Store&, QWidget* w) -> QWidget* { return new TransfersManageScreen({}, {}, w); }},
        {"stock-return-editor",
            [](Store&, QWidget* w) -> QWidget* { return new SupplierReturnEditorScreen(documentOf(3), {}, {}, w); }},
        {"stock-transfer-editor",
            [](Store&, QWidget* w) -> QWidget* { return new StockTransferEditorScreen(documentOf(4), {}, {}, w); }},
        {"stock-order-editor",
            [](Store&, QWidget* w) -> QWidget* { return new SupplierOrderEditorScreen(documentOf(1, 2), {}, {}, w); }},
        {"stock-order-expanded",
            [](Store&, QWidget* w) -> QWidget* {
                auto* editor = new SupplierOrderEditorScreen(documentOf(1, 2), {}, {}, w);
                whenLoaded(editor, [editor] {
                    // Index 1 is the second line, so an order with fewer than two is left
                    // collapsed.
                    if (editor->lineList()->count() > 1)
                        editor->lineList()->toggle(1);
                });
                return editor;
            }},
        {"stock-order-picker",
            [](Store&, QWidget* w) -> QWidget* {
                auto* editor = new SupplierOrderEditorScreen(documentOf(1, 2), {}, {}, w);
                whenLoaded(editor, [editor] {
                    auto* picker = editor->findChild<VDropdownProductCost*>();
                    // Brings the picker to the state it has after typing. QLineEdit::setText()
                    // does not emit textEdited(), so the search is started by hand with the same
                    // text and the list is then opened. "a" occurs in the name of every seeded
                    // product, which gives the list several rows.
                    picker->field()->setFocus();
                    picker->field()->setText(QStringLiteral("a"));
                    picker->search(QStringLiteral("a"));
                    picker->open();
                });
                return editor;
            }},
        {"stock-order-done",
            [](Store&, QWidget* w) -> QWidget* { return new SupplierOrderEditorScreen(documentOf(1, 1), {}, {}, w); }},
        {"stock-order-pending",
            [](Store&, QWidget* w) -> QWidget* { return new SupplierOrderEditorScreen(documentOf(1, 0), {}, {}, w); }},
        {"stock-receipt-editor",
            [](Store&, QWidget* w) -> QWidget* { return new SupplierInvoicesEditorScreen(documentOf(2), {}, {}, w); }},
        {"incoming-transfer-editor",
            [](Store&, QWidget* w) -> QWidget* { return new SupplierInvoicesEditorScreen(documentOf(5), {}, {}, w); }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    // The program's name counts as an argument, so two are needed for a folder to be present.
    if (args.size() < 2) {
        qWarning("usage: tuvane-supplier-screenshots OUTPUT_FOLDER [NAME...]");
        return 2;
    }
    const QString out = args.at(1);
    // With no names given this is empty and every screen is drawn; otherwise a name must match
    // exactly.
    const QStringList only = args.mid(2);
    QDir().mkpath(out);
    VKit::registerFonts();

    // Shared by all pictures and declared outside the loops, so it outlives every window and
    // service that talks to it. The environment is filled in before any service is registered.
    DevBackend backend;
    backend.listen(0);
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");

    const QList<QSize> sizes {{1300, 820}, {560, 820}};
    // Without a filter, 14 screens in two themes and two sizes make 56 pictures.
    for (const auto& [name, build] : screens()) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        for (const bool dark : {false, true}) {
            for (const QSize& size : sizes) {
                // A new folder, store and set of services for every picture, so that a document
                // changed by one screen cannot show up in the next. The folder is declared first
                // and so is deleted last, after the store that lives in it.
                QTemporaryDir dir;
                auto registry = std::make_shared<AdapterRegistry>();
                registerRecordAdapters(*registry);
                auto store = Store::open(dir.path(), registry);
                QCoro::waitFor(openBoxes(*store, recordBoxNames()));
                setLocalStore(store.get());
                auto services = std::make_unique<ServiceRegistry>();
                registerServices(*services);
                // Has to come before seed(), which asks for its blocs through service().
                ServiceRegistry::setCurrent(services.get());
                applyTheme(dark ? darkTheme() : lightTheme());
                seed(*store);

                auto* window = new QWidget;
                window->resize(size);
                auto* layout = new QVBoxLayout(window);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(build(*store, window));
                window->show();
                settle(900);
                // Editors wait for their lines (the health check first), then open what they show.
                QElapsedTimer loading;
                // One clock for all the editors in the window, so the limit is 15 seconds in total
                // and not for each. When it runs out the picture is taken anyway. Screens without
                // an editor skip the loop.
                loading.start();
                for (auto* editor : window->findChildren<SupplierDocumentEditor*>()) {
                    while (editor->isLoading() && loading.elapsed() < 15000)
                        QApplication::processEvents(QEventLoop::AllEvents, 20);
                }
                // whenLoaded() looks only every 50 ms, so its action can come after the loop above
                // has ended. This leaves time for that, and for the opened line or list to be
                // painted.
                settle(500);
                // For example stock-orders-560x820-dark.png; a picture of that name from an
                // earlier run is replaced.
                const QString file = QStringLiteral("%1/%2-%3x%4-%5.png")
                                         .arg(out, name)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                window->grab().save(file);
                qInfo().noquote() << file;
                delete window;
                // A document being processed finishes before its world goes.
                QElapsedTimer busy;
                // Needs the registry still current, as it asks the bloc, and so stands before the
                // teardown. After 10 seconds the teardown goes ahead even if the bloc is still
                // busy.
                busy.start();
                while (service<SupplierOrderBloc>().isProcessingAny() && busy.elapsed() < 10000)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                settle(50);
                // The global pointers are raw, so each is cleared before what it points to is
                // destroyed. The services go before the store, which lasts until the end of this
                // pass.
                ServiceRegistry::setCurrent(nullptr);
                services.reset();
                setLocalStore(nullptr);
            }
        }
    }
    return 0;
}
