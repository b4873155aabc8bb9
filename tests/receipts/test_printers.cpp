/*
 * Follows a receipt printer from being found on the network, in the spooler or on a Sunmi device,
 * through being stored and set up, to the bytes it is sent and the messages the cashier reads.
 * Coroutines are run to their end by awaitValue and awaitVoid, while screens are driven by clicks
 * and polled until the event loop has caught up. Fakes and options are installed process-wide, so
 * tests that replace them hold a LayerReset. Network printing is played by PrinterSim listeners on
 * loopback addresses, and the remaining tests check what the slips contain.
 */
#include "../app/app_fixture.h"
#include "blocs/product_bloc.h"
#include "blocs/receipt_printer_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/socket_mobile_bloc.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_button_base.h"
#include "components/v_drop_multi_categories.h"
#include "components/v_palette.h"
#include "components/v_table.h"
#include "components/v_table_printers_network.h"
#include "components/v_textfield.h"
#include "components/v_toast_service.h"
#include "flows/till/sale_printing.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/product.h"
#include "models/receipt_line.h"
#include "models/receipt_printer.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/v_category.h"
#include "output/receipts/extension_service.h"
#include "output/receipts/kitchen_order.h"
#include "output/receipts/open_cashdrawer.h"
#include "output/receipts/printer_discovery.h"
#include "output/receipts/tax_invoice.h"
#include "output/receipts/test_print.h"
#include "output/receipts/unsuccessful_transaction.h"
#include "platform/analytics.h"
#include "platform/device_info.h"
#include "platform/network_printer.h"
#include "platform/raw_spooler.h"
#include "platform/sunmi_printer.h"
#include "printer_sim.h"
#include "screens/hardware/connected_printer_card.h"
#include "screens/hardware/hardware_manage.h"
#include "slip_fixture.h"
#include "support/fake_platform.h"
#include <qcoro/qcorotimer.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <map>
#include <set>

namespace {

// Runs a coroutine from ordinary test code: waitFor turns the event loop until the wrapper ends.
// The wrapper catches what the task throws and hands it out as an exception_ptr, so it is thrown
// again here, in the caller's stack, where QVERIFY_THROWS_EXCEPTION and errorOf can catch it. The
// optional lets T be a type without a default constructor.
template<class T> T awaitValue(QCoro::Task<T>&& task)
{
    std::optional<T> value;
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& caught) -> QCoro::Task<void> {
        try {
            out = co_await std::move(inner);
        } catch (...) {
            caught = std::current_exception();
        }
    };
    // The wrapper writes to value and error by reference, which holds because waitFor does not
    // return before the wrapper has finished with them.
    QCoro::waitFor(guarded(std::move(task), value, error));
    if (error)
        std::rethrow_exception(error);
    // Reached only when nothing was thrown, and then the optional has been filled by the co_await.
    return std::move(*value);
}

// The counterpart of awaitValue for tasks without a result: there is no value to carry out, only a
// possible exception.
void awaitVoid(QCoro::Task<void>&& task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr& caught) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            caught = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// Gives the text of the exception a task ends with, or a null string when it ends normally. Only
// exceptions derived from std::exception are turned into text; others pass on to the caller.
QString errorOf(QCoro::Task<void>&& task)
{
    try {
        awaitVoid(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Makes a printer as a search would report it: online, with no guid and no settings. Without an
// address the field is left as the constructor made it, which is what the usb, sunmi and bluetooth
// printers here use.
std::shared_ptr<ReceiptPrinter> printerOf(const QString& type, const QString& description, const QString& address = {})
{
    auto printer = std::make_shared<ReceiptPrinter>();
    printer->type = type;
    printer->description = description;
    if (!address.isEmpty())
        printer->address = address;
    printer->status = QStringLiteral("online");
    return printer;
}

// The spooler as the tests see it: its printers and the jobs it was given.
class FakeSpooler : public RawSpooler
{
public:
    QStringList names;
    struct Job
    {
        QString printer;
        QString name;
        QByteArray bytes;
    };
    std::vector<Job> jobs;
    // When set, printRaw throws this text instead of taking the job. Listing the printers and
    // asking for a queue still work, so a test can have a queue that looks ready and a job that
    // fails all the same.
    QString refuse;
    // By printer name; a name without one is an idle queue that takes jobs.
    std::map<QString, SpoolerQueue> queues;

    // Set, the spooler is not running: it can be asked nothing, as the system's says.
    QString down;

    // The exception is thrown inside the coroutine, so it reaches whoever awaits the task rather
    // than whoever calls the method. Code that looks a printer up by name before printing fails
    // here when down is set.
    QCoro::Task<QStringList> printers() override
    {
        if (!down.isEmpty())
            throw SpoolerRefusal(QStringLiteral("The print spooler could not be asked: ") + down);
        co_return QStringList(names);
    }
    QCoro::Task<void> printRaw(QString printer, QString jobName, QByteArray bytes) override
    {
        // The refusal comes before the job is recorded, so jobs holds only what was accepted and
        // its size can prove that nothing was sent.
        if (!refuse.isEmpty())
            throw SpoolerRefusal(refuse);
        jobs.push_back({printer, jobName, bytes});
        co_return;
    }
    // A state written into queues wins over names. That lets a test describe a queue as
    // unreachable even after its name has been removed from the list. Without such an entry an
    // unlisted name is missing, and a listed one is idle and accepts jobs.
    QCoro::Task<SpoolerQueue> queue(QString printer) override
    {
        if (const auto found = queues.find(printer); found != queues.end())
            co_return SpoolerQueue(found->second); // a copy: co_return moves from what it is given
        if (!names.contains(printer))
            co_return SpoolerQueue {SpoolerQueue::State::missing, false, {}};
        co_return SpoolerQueue {SpoolerQueue::State::idle, true, {}};
    }
};

// Records the calls in the order they arrive, with the flag of enter and exit as 0 or 1, so one
// list comparison checks both that a print was wrapped in a transaction and that nothing else was
// called.
class FakeSunmi : public SunmiPrinterService
{
public:
    QStringList calls;
    QByteArray printed;

    QCoro::Task<std::optional<bool>> bind() override
    {
        calls << "bind";
        co_return true;
    }
    QCoro::Task<QString> serialNumber() override
    {
        calls << "serial";
        co_return QStringLiteral("SN-42");
    }
    QCoro::Task<bool> initPrinter() override
    {
        calls << "init";
        co_return true;
    }
    QCoro::Task<void> enterTransactionPrint(bool clear) override
    {
        calls << QStringLiteral("enter %1").arg(clear);
        co_return;
    }
    QCoro::Task<void> printRawData(QByteArray bytes) override
    {
        calls << "raw";
        printed = bytes;
        co_return;
    }
    QCoro::Task<void> exitTransactionPrint(bool clear) override
    {
        calls << QStringLiteral("exit %1").arg(clear);
        co_return;
    }
};

// Puts the platform layers back when a test ends.
struct LayerReset
{
    // The member initialisers take the options as they are when the object is made, so it has to
    // be declared before a test changes them. Being declared first, it is also destroyed last,
    // after the simulators and the store of that test.
    NetworkPrinterOptions network = NetworkPrinter::defaultOptions();
    PrinterDiscoveryOptions discovery = PrinterDiscovery::defaultOptions();
    ~LayerReset()
    {
        // The two option sets go back to their saved values. The spooler, the Sunmi service and
        // the brand are not saved: they are cleared, which drops the fakes a test has put in.
        NetworkPrinter::setDefaultOptions(network);
        PrinterDiscovery::setDefaultOptions(discovery);
        RawSpooler::setInstance(nullptr);
        SunmiPrinterService::setInstance(nullptr);
        platformBrand().clear();
    }
};

// Finds children at any depth, but not root itself. isVisibleTo asks whether a widget would show
// if root did, so hidden parts are left out even when root is not on the screen. Without a name
// all children of type T are considered.
template<class T> QList<T*> visible(QWidget* root, const QString& name = {})
{
    QList<T*> found;
    for (T* widget : root->findChildren<T*>(name)) {
        if (widget->isVisibleTo(root))
            found << widget;
    }
    return found;
}

// Looking for a text in this list needs the whole label to match. Tests that look for part of a
// label join the list into one string first.
QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : visible<QLabel>(root))
        texts << label->text();
    return texts;
}

// A click as the user makes it: through the window, so that whatever lies over the widget gets it.
void press(QWidget* button)
{
    QWidget* top = button->window();
    // A window that is not shown has no native window to click through, so the event goes straight
    // to the widget.
    if (!top->isVisible() || !top->windowHandle()) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return;
    }
    // The user sees widgets where their layouts have put them.
    QTest::qWait(20);
    // The position is worked out after the wait, since layouts may move the button until then. The
    // wait also runs the event loop, so the button must be one that is not rebuilt and deleted
    // meanwhile.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
}

} // namespace

// QTest runs each private slot as a test of its own. They share one process, so state kept in
// services, palettes and platform layers has to be set up and put back by the test that touches
// it.
class TestPrinters : public QObject
{
    Q_OBJECT

private slots:
    void discoveryFindsLoopbackListenersInAddressOrder()
    {
        LayerReset reset;
        PrinterSim first;
        // Port 0 lets the system choose a free port. The second simulator then takes the same
        // number on another loopback address, because one scan asks a single port on all its
        // hosts.
        QVERIFY(first.listen(QHostAddress(QStringLiteral("127.0.0.42")), 0));
        PrinterSim second;
        QVERIFY(second.listen(QHostAddress(QStringLiteral("127.0.0.7")), first.port()));
        const PrinterDiscovery discovery(
            {.subnet = QStringLiteral("127.0.0"), .port = first.port(), .timeout = std::chrono::milliseconds(1500)});
        // 254 is a block of 256 addresses less two, so not every value from 0 to 255 is tried as a
        // host.
        QCOMPARE(discovery.targets().size(), std::size_t(254));
        const auto found = awaitValue(discovery.scan());
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0]->address, QStringLiteral("127.0.0.7"));
        QCOMPARE(found[0]->description, QStringLiteral("Ethernet Printer 127.0.0.7"));
        QCOMPARE(found[1]->address, QStringLiteral("127.0.0.42"));
        for (const auto& printer : found) {
            QCOMPARE(printer->type, QStringLiteral("ip"));
            QCOMPARE(printer->status, QStringLiteral("online"));
            // A printer just found carries no guid and no settings; those come when it is added
            // through ReceiptPrinterBloc.
            QVERIFY(!printer->guid && !printer->charactersPerLine && !printer->isKitchenPrinter);
        }
    }

    void discoveryNeverLeavesLoopbackHere()
    {
        // The test run must set this variable. The next checks show that with it a scan of another
        // network is refused.
        QCOMPARE(qEnvironmentVariable("TUVANE_LOOPBACK_ONLY"), QStringLiteral("1"));
        int asked = 0;
        // The prober would report a printer on any host it was asked about, so an empty count
        // afterwards can only mean that the scan was refused before the first probe.
        const PrinterDiscovery outside({.subnet = QStringLiteral("192.168.1"),
            .prober = [&asked](QHostAddress, quint16, std::chrono::milliseconds) -> QCoro::Task<bool> {
                ++asked;
                co_return true;
            }});
        QVERIFY_THROWS_EXCEPTION(PrinterError, awaitValue(outside.scan()));
        QCOMPARE(asked, 0);
        // Without a subnet only 127.0.0.x is asked.
        std::vector<QHostAddress> hosts;
        const PrinterDiscovery local(
            {.prober = [&hosts](QHostAddress host, quint16, std::chrono::milliseconds) -> QCoro::Task<bool> {
                // The host is kept and the answer is no, so the scan finds nothing but leaves
                // behind the full list of addresses it asked.
                hosts.push_back(host);
                co_return false;
            }});
        QVERIFY(awaitValue(local.scan()).empty());
        QCOMPARE(hosts.size(), std::size_t(254));
        for (const QHostAddress& host : hosts)
            QVERIFY2(host.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 24), qPrintable(host.toString()));
        QCOMPARE(getLocalSubnet(), QStringLiteral("127.0.0"));
    }

    void spoolerPrintsRawJobsByName()
    {
        LayerReset reset;
        auto spooler = std::make_shared<FakeSpooler>();
        spooler->names = QStringList {QStringLiteral("Receipt"), QStringLiteral("Office")};
        RawSpooler::setInstance(spooler);
        const auto receipt = printerOf(QStringLiteral("usb"), QStringLiteral("Receipt"));
        // The length is given so that the job is exactly these five bytes: escape, @, j, o and b.
        // The same bytes are expected in the spooler, with nothing put before or after them.
        awaitVoid(ExtensionService().printReceipt(*receipt, QByteArray("\x1b@job", 5)));
        QCOMPARE(spooler->jobs.size(), std::size_t(1));
        QCOMPARE(spooler->jobs[0].printer, QStringLiteral("Receipt"));
        QCOMPARE(spooler->jobs[0].name, QStringLiteral("ESC/POS Print Job"));
        QCOMPARE(spooler->jobs[0].bytes, QByteArray("\x1b@job", 5));
        // A printer renamed in the spooler, and a spooler that refuses, are failures the caller sees.
        const auto renamed = printerOf(QStringLiteral("usb"), QStringLiteral("Receipt 2"));
        // Receipt 2 is not among the spooler's names, and the message is that of the lookup by
        // name. refuse is still empty at this point, so the failure cannot come from printRaw.
        QCOMPARE(errorOf(ExtensionService().printReceipt(*renamed, "x")),
            QStringLiteral("Could not find printer Receipt 2"));
        spooler->refuse = QStringLiteral("The print spooler refused the job: paused");
        // The spooler's words must arrive unchanged, without a text put around them. The job count
        // stays at the one accepted earlier.
        QCOMPARE(errorOf(ExtensionService().printReceipt(*receipt, "x")), spooler->refuse);
        QCOMPARE(spooler->jobs.size(), std::size_t(1));
        // Listed as spooler printers with name and N/A as serial. The network part of the search
        // finds nothing here, whatever else listens on this machine's printer port.
        int probes = 0;
        PrinterDiscovery::setDefaultOptions(
            {.prober = [&probes](QHostAddress, quint16, std::chrono::milliseconds) -> QCoro::Task<bool> {
                ++probes;
                co_return false;
            }});
        const auto found = awaitValue(ExtensionService().getPrinters());
        // Shows that the network part of the search really ran through this prober, so the two
        // printers found are the spooler's and not the result of a skipped scan.
        QVERIFY(probes > 0);
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0]->type, QStringLiteral("usb"));
        QCOMPARE(found[0]->serialNumber, QStringLiteral("Receipt:N/A"));
    }

    void sunmiPrintsInOneTransaction()
    {
        LayerReset reset;
        auto sunmi = std::make_shared<FakeSunmi>();
        SunmiPrinterService::setInstance(sunmi);
        const auto printer = printerOf(QStringLiteral("sunmi"), QStringLiteral("Sunmi Printer"));
        awaitVoid(ExtensionService().printTest(*printer));
        // The order is the rule here: the printer is initialised, the transaction is opened, the
        // bytes go in and the transaction is closed last. bind is not part of a print, or it would
        // appear in this list.
        QCOMPARE(sunmi->calls, (QStringList {"init", "enter 1", "raw", "exit 1"}));
        // The test slip at the printer's own width: no rule longer than its paper.
        QCOMPARE(sunmi->printed, buildPrintTest(42));
        // A rule of 42 dashes fills the paper's width; 43 in a row would run over onto the next
        // line.
        QVERIFY(!sunmi->printed.contains(QByteArray(43, '-')));
        // Offered only on a device whose brand is exactly SUNMI.
        RawSpooler::setInstance(std::make_shared<FakeSpooler>());
        // Neither the spooler nor the network can offer a printer now, so what the next two
        // searches return depends on the brand alone.
        PrinterDiscovery::setDefaultOptions(
            {.prober = [](QHostAddress, quint16, std::chrono::milliseconds) -> QCoro::Task<bool> { co_return false; }});
        // The comparison is case sensitive: Sunmi yields nothing, while SUNMI yields one printer
        // with the serial number the fake reports.
        platformBrand() = QStringLiteral("Sunmi");
        QVERIFY(awaitValue(ExtensionService().getPrinters()).empty());
        platformBrand() = QStringLiteral("SUNMI");
        const auto found = awaitValue(ExtensionService().getPrinters());
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0]->serialNumber, QStringLiteral("SN-42"));
        QCOMPARE(found[0]->description, QStringLiteral("Sunmi Printer"));
        // Without the service the print fails with its error.
        SunmiPrinterService::setInstance(nullptr);
        QVERIFY(errorOf(ExtensionService().printReceipt(*printer, "x")).contains(QStringLiteral("Sunmi")));
    }

    void printerServiceKeepsConfiguredPrinters()
    {
        AppStore app;
        auto analytics = std::make_shared<FakeAnalytics>();
        AnalyticsService::setLayer(analytics);
        ReceiptPrinterBloc& printers = service<ReceiptPrinterBloc>();
        QSignalSpy changed(&printers, &Bloc::changed);
        auto network = printerOf(QStringLiteral("ip"), QStringLiteral("Ethernet Printer 127.0.0.9"), "127.0.0.9");
        // These two values are set so that the checks below can see them replaced: adding a
        // network printer starts it at 42 characters per line and as no kitchen printer, whatever
        // the record held before.
        network->charactersPerLine = 48;
        network->isKitchenPrinter = true;
        awaitVoid(printers.createReceiptPrinter(network));
        auto spooled = printerOf(QStringLiteral("usb"), QStringLiteral("Receipt"));
        awaitVoid(printers.createReceiptPrinter(spooled));
        QCOMPARE(printers.printers().size(), std::size_t(2));
        // 36 characters is a UUID without braces: 32 hex digits and four hyphens. The usb printer
        // is added without a guid, so code must not rely on every stored printer having one.
        QVERIFY(network->guid && network->guid->size() == 36);
        QCOMPARE(network->charactersPerLine, 42);
        QCOMPARE(network->isKitchenPrinter, false);
        QVERIFY(!spooled->guid);
        // The same device found again (another scan numbers it afresh) is not added twice.
        auto again = printerOf(QStringLiteral("ip"), QStringLiteral("Ethernet Printer 1"), "127.0.0.9");
        // The description differs and the record is a new object, so the match with the stored
        // printer is made on the type and address they share.
        awaitVoid(printers.createReceiptPrinter(again));
        QCOMPARE(printers.printers().size(), std::size_t(2));

        printers.updateCharPerLine(48, network);
        printers.updateMake(QStringLiteral("EPOS2_TM_T88"), network);
        auto drinks = std::make_shared<VCategory>();
        drinks->guid = QStringLiteral("c-drinks");
        // The second category has no guid. It is stored as an empty string rather than dropped, so
        // the list keeps one entry for each category passed.
        printers.updateKitchenPrinterCategories({drinks, std::make_shared<VCategory>()}, network);
        // Read back from the box and not from the object in hand, to show that each update was
        // saved and not only made in memory.
        const auto stored = app.box("receiptPrinterBox")->valuesAs<ReceiptPrinter>().front();
        QCOMPARE(stored->charactersPerLine, 48);
        QCOMPARE(stored->make, QStringLiteral("EPOS2_TM_T88"));
        QCOMPARE(stored->kitchenPrinterCategories, (QStringList {"c-drinks", ""}));

        // The additions and updates above have already raised the signal, so the deletion is
        // measured from here and must raise it exactly once.
        const int before = int(changed.count());
        awaitVoid(printers.deleteReceiptPrinter(spooled));
        QCOMPARE(printers.printers().size(), std::size_t(1));
        QCOMPARE(changed.count(), before + 1);
        QCOMPARE(analytics->events, QStringList {"receipt_printer_deleted"});
        // A record in no box keeps the new value in memory and is logged, not thrown.
        printers.updateCharPerLine(42, spooled);
        QCOMPARE(spooled->charactersPerLine, 42);
        // LayerReset does not cover the analytics layer, so it is taken out by hand before the
        // next test.
        AnalyticsService::setLayer(nullptr);
    }

    void slipLookupReadsTheSalesOwnSiteAndTenderTypes()
    {
        AppStore app;
        app.box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main Street", .isSignedIn = true}));
        app.box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-2", .name = "Harbour"}));
        int key = 0;
        // Adds one receipt line under a fresh guid, rl-1, rl-2 and so on. top 1 makes it a header
        // line and top 0 a footer line. A removed line stays in the box with deletedAt set, so the
        // lookup has to skip it itself.
        const auto receiptLine = [&](const char* site, qint64 top, const char* text, bool removed = false) {
            auto line = std::make_shared<ReceiptLine>(ReceiptLineFields {.sguid = site, .content = text});
            line->guid = QStringLiteral("rl-%1").arg(++key);
            line->top = top;
            if (removed)
                line->deletedAt = QDateTime::currentDateTime();
            app.box("receiptLineBox")->add(line);
        };
        receiptLine("s-1", 1, "Welcome to Main Street");
        receiptLine("s-2", 1, "Welcome to the Harbour");
        receiptLine("s-1", 1, "An old greeting", true);
        receiptLine("s-2", 0, "Harbour: no refunds");
        receiptLine("s-1", 0, "Main Street thanks you");
        app.box("tenderTypeBox")
            ->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "tt-acc", .name = "Account"}));
        app.box("tenderTypeBox")
            ->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "tt-cash", .name = "Cash"}));
        // Titles and tender types disagree: the type decides what went on the account.
        app.box("tenderBox")
            ->add(std::make_shared<Tender>(TenderFields {.guid = "t-1",
                .basketGuid = "b-1",
                .tenderTypeGuid = "tt-acc",
                .title = "On Account",
                .amount = 40.0}));
        app.box("tenderBox")
            ->add(std::make_shared<Tender>(TenderFields {
                .guid = "t-2", .basketGuid = "b-1", .tenderTypeGuid = "tt-cash", .title = "Account", .amount = 25.0}));
        app.box("communityBox")
            ->add(std::make_shared<Community>(
                CommunityFields {.guid = "c-1", .name = "Acme Ltd", .type = "0", .currentBalance = 150.0}));

        Basket basket;
        basket.guid = QStringLiteral("b-1");
        basket.sguid = QStringLiteral("s-1");
        basket.communityGuid = QStringLiteral("c-1");
        basket.status = 3;
        // The till is signed in to s-1 and the sale belongs to s-1 as well, so this first case
        // alone does not tell which of the two decides. The sale of s-2 below does.
        SlipLookup lookup = SlipLookup::forSale(basket, {});
        QCOMPARE(lookup.site->name, QStringLiteral("Main Street"));
        QCOMPARE(lookup.headerLines, QStringList {"Welcome to Main Street"});
        QCOMPARE(lookup.footerLines, QStringList {"Main Street thanks you"});
        QCOMPARE(lookup.tenders.size(), std::size_t(2));
        // Only t-1 has the tender type named Account, so 40 went on the account. Going by a title
        // of Account would pick t-2 and give 25.
        QCOMPARE(lookup.accountAmount, 40.0);
        lookup.showAccountBalance = true;
        const QString slip = PrinterSim::renderText(buildReceipt(basket, {}, false, ReceiptPrinter {}, lookup));
        // The balance before the sale is worked back from the customer's current one: 150 less the
        // 40 of this sale is 110. With the amount of t-2 it would read 125.
        QVERIFY2(slip.contains(QStringLiteral("Account Balance Before: 110.00")), qPrintable(slip));
        QVERIFY(slip.contains(QStringLiteral("Welcome to Main Street")));
        QVERIFY(!slip.contains(QStringLiteral("Harbour")));

        // A sale of the other site prints that site's lines, whichever site the till is signed in to.
        basket.sguid = QStringLiteral("s-2");
        const SlipLookup other = SlipLookup::forSale(basket, {});
        QCOMPARE(other.headerLines, QStringList {"Welcome to the Harbour"});
        QCOMPARE(other.footerLines, QStringList {"Harbour: no refunds"});
    }

    void theSlipFindsEachLinesProductAndItsParentByGuid()
    {
        AppStore app;
        // The till's lookup answers the slip where the till runs.
        QVERIFY(SlipServices::current().baskets);
        // The fixed seed makes the same products and baskets on each run, so a failure can be
        // repeated.
        QRandomGenerator random(75);
        std::map<QString, QString> reference; // guid to name, as the product box holds them
        for (int i = 0; i < 300; ++i) {
            const QString guid = QStringLiteral("p-%1").arg(i);
            const QString name = QStringLiteral("Product %1").arg(i);
            std::optional<QString> parent;
            // Only products from p-11 up can get a parent, and it is one of p-0 to p-9, which have
            // none themselves. Parents are therefore one level deep, and following a single step
            // is enough to list all that a slip needs.
            if (i > 10 && random.bounded(4) == 0)
                parent = QStringLiteral("p-%1").arg(random.bounded(10));
            auto product = std::make_shared<Product>(ProductFields {.guid = guid, .name = name, .parent = parent});
            // About one product in ten is marked deleted and still goes into reference: an old
            // sale must be able to name a product that has since been removed.
            if (random.bounded(10) == 0)
                product->deletedAt = QDateTime::currentDateTime();
            app.box("productBox")->add(product);
            reference[guid] = name;
        }
        for (int round = 0; round < 20; ++round) {
            Basket basket;
            basket.guid = QStringLiteral("b-%1").arg(round);
            std::vector<std::shared_ptr<BasketLine>> lines;
            std::set<QString> wanted;
            for (int n = int(random.bounded(1, 8)); n > 0; --n) {
                // Guids p-300 to p-319 are not in the box. Such a line adds nothing to wanted, and
                // the lookup must pass over it without failing. The same guid may also be drawn
                // twice, which the set counts once.
                const QString guid = QStringLiteral("p-%1").arg(random.bounded(320)); // a few not in the box
                auto line = std::make_shared<BasketLine>();
                line->productGuid = guid;
                lines.push_back(line);
                if (reference.contains(guid)) {
                    wanted.insert(guid);
                    // Safe to dereference only because reference holds the guid, which means the
                    // product is in the box. The service has to return deleted products too for
                    // this to hold.
                    const auto stored = service<ProductBloc>().productByGuid(guid);
                    if (stored->parent)
                        wanted.insert(*stored->parent);
                }
            }
            // The lookup is built twice, once with the services it finds for itself and once with
            // the product service handed in and the others null. Both must give the same products.
            const SlipLookup lookup = SlipLookup::forSale(basket, lines);
            const SlipLookup catalogues
                = SlipLookup::forSale(basket, lines, &service<ProductBloc>(), nullptr, nullptr, nullptr);
            // Equal sizes together with the loop below mean that the products are exactly the
            // wanted ones, with none besides them.
            QCOMPARE(lookup.products.size(), qsizetype(wanted.size()));
            QCOMPARE(catalogues.products.size(), qsizetype(wanted.size()));
            for (const QString& guid : wanted) {
                QVERIFY2(lookup.products.contains(guid), qPrintable(guid));
                QCOMPARE(lookup.products.value(guid)->name.value_or(QString()), reference[guid]);
                QCOMPARE(catalogues.products.value(guid)->name, lookup.products.value(guid)->name);
            }
        }
    }

    void scannerServiceHoldsNothing()
    {
        SocketMobileBloc scanner;
        QVERIFY(!scanner.hasScannedData());
        QVERIFY(scanner.scannedData().isEmpty());
        // Closing a second time is allowed and must neither throw nor hang.
        awaitVoid(scanner.close());
        awaitVoid(scanner.close());
    }

    void salePrintsEveryPrinterAtOnceAndNamesTheFailure()
    {
        LayerReset reset;
        AppStore app;
        PrinterSim front;
        QVERIFY(front.listen(QHostAddress(QStringLiteral("127.0.0.21")), 0));
        PrinterSim kitchen;
        // The printing options hold one port for all network printers, so the three differ by
        // address alone and the second simulator has to listen on the first one's port.
        QVERIFY(kitchen.listen(QHostAddress(QStringLiteral("127.0.0.22")), front.port()));
        NetworkPrinter::setDefaultOptions({.port = front.port(), .connectTimeout = std::chrono::milliseconds(1000)});
        Box* box = app.box("receiptPrinterBox");
        box->add(printerOf(QStringLiteral("ip"), QStringLiteral("Front"), "127.0.0.21"));
        auto kitchenPrinter = printerOf(QStringLiteral("ip"), QStringLiteral("Kitchen"), "127.0.0.22");
        kitchenPrinter->isKitchenPrinter = true;
        box->add(kitchenPrinter);
        box->add(printerOf(QStringLiteral("ip"), QStringLiteral("Bar"), "127.0.0.23")); // nothing listens

        auto basket = std::make_shared<Basket>();
        basket->guid = QStringLiteral("b1");
        basket->status = 3;
        basket->documentNumber = QStringLiteral("INV-0009");
        auto line = std::make_shared<BasketLine>();
        // No product with this guid is in the store, so the slips also have to be built when a
        // line's product cannot be found.
        line->productGuid = QStringLiteral("missing");
        line->qty = 1;
        line->sell = 5;
        const PrintOutcome outcome = awaitValue(printSaleReceipts(basket, {line}, false));
        // sent counts the printers the sale was sent towards, the failing one included: three in
        // all, of which one failed.
        QCOMPARE(outcome.sent, 3);
        QCOMPARE(outcome.failures.size(), std::size_t(1));
        QCOMPARE(outcome.failures[0].printer, QStringLiteral("Bar"));
        // The bytes arrive in the simulators through the event loop, possibly after the print has
        // reported its end, so the jobs are polled for and not compared at once.
        QTRY_COMPARE(front.jobs().size(), 1);
        QTRY_COMPARE(kitchen.jobs().size(), 1);
        QVERIFY(PrinterSim::renderText(front.jobs()[0]).contains(QStringLiteral("TAX INVOICE")));
        // The kitchen printer gets the kitchen order, not the receipt.
        const QString kitchenText = PrinterSim::renderText(kitchen.jobs()[0]);
        QVERIFY2(kitchenText.contains(QStringLiteral("KITCHEN ORDER")), qPrintable(kitchenText));
        QVERIFY(!kitchenText.contains(QStringLiteral("TAX INVOICE")));

        DetachedScreenContext context;
        showPrintFailures(context, outcome);
        QCOMPARE(context.toasts().size(), std::size_t(1));
        QCOMPARE(context.toasts()[0].message, QStringLiteral("Could not print on Bar."));
        QCOMPARE(context.toasts()[0].kind, ScreenToastKind::error);
        // An outcome without failures adds no toast, so the count stays at the one from Bar.
        showPrintFailures(context, PrintOutcome {});
        QCOMPARE(context.toasts().size(), std::size_t(1));

        // The till's drawer button: the pulse through every printer, the one that failed named.
        auto drawerContext = std::make_shared<DetachedScreenContext>();
        awaitVoid(printAndReport(openCashDrawerAll(), drawerContext));
        QCOMPARE(drawerContext->toasts().size(), std::size_t(1));
        QCOMPARE(drawerContext->toasts()[0].message, QStringLiteral("Could not print on Bar."));
        QTRY_COMPARE(front.jobs().size(), 2);
        // The job at index 1 is the pulse; index 0 is still the receipt from the sale above.
        QCOMPARE(front.jobs()[1], openCashDrawer());
        QTRY_COMPARE(kitchen.jobs().size(), 2);
        // A screen that has gone shows nothing.
        drawerContext->setShown(false);
        // Bar fails again here, but with the context no longer shown the failure is dropped and
        // the count stays at 1.
        awaitVoid(printAndReport(openCashDrawerAll(), drawerContext));
        QCOMPARE(drawerContext->toasts().size(), std::size_t(1));
    }

    void hardwareScreenSearchesOnlyWhenAsked()
    {
        AppStore app;
        auto configured = printerOf(QStringLiteral("ip"), QStringLiteral("Ethernet Printer 127.0.0.5"), "127.0.0.5");
        awaitVoid(service<ReceiptPrinterBloc>().createReceiptPrinter(configured));
        int searches = 0;
        // The first entry has the address of the configured printer under another description. It
        // shows that known devices are recognised by what they are and not by what they are
        // called.
        std::vector<std::shared_ptr<ReceiptPrinter>> answer {
            printerOf(QStringLiteral("ip"), QStringLiteral("Ethernet Printer 1"), "127.0.0.5"), // configured already
            printerOf(QStringLiteral("sunmi"), QStringLiteral("InnerPrinter")),
            printerOf(QStringLiteral("ip"), QStringLiteral("Ethernet Printer 127.0.0.6"), "127.0.0.6")};
        // The pause of 50 milliseconds leaves time to see the searching state. The list is
        // captured by reference, so a printer added to it later turns up in the next search, and
        // each search returns a copy so that the list itself is not moved away.
        HardwareManageScreen screen({}, [&]() -> QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> {
            ++searches;
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            co_return std::vector(answer);
        });
        screen.resize(1200, 800);
        screen.show();
        // Gives a search that starts by itself time to show up before the count is checked.
        QTest::qWait(50);
        QCOMPARE(searches, 0);
        QVERIFY(labelTexts(&screen).contains(QStringLiteral("Press Reload to search this network for printers.")));
        QCOMPARE(screen.cards().size(), 1);
        QVERIFY(visible<QWidget>(&screen, "menuIcon").size() == 1); // 1200 wide: the menu shows

        press(visible<QWidget>(&screen, "reloadButton").front());
        QTRY_VERIFY(labelTexts(&screen).contains(QStringLiteral("Searching For Printers...")));
        // The button is gone while a search runs, so a second search cannot be started by clicking
        // it.
        QVERIFY(visible<QWidget>(&screen, "reloadButton").isEmpty());
        QTRY_VERIFY(!screen.isSearching());
        QCOMPARE(searches, 1);
        // Only the new device is offered.
        QCOMPARE(screen.availablePrinters().size(), std::size_t(1));
        // Widgets added to a shown screen show on the next turn of the event loop.
        QTRY_VERIFY(!visible<VTablePrintersNetwork>(&screen).isEmpty());
        auto* table = visible<VTablePrintersNetwork>(&screen).value(0);
        QCOMPARE(table->table()->rowCount(), 1);
        QVERIFY(labelTexts(table).contains(QStringLiteral("IP Address: 127.0.0.6")));
        QVERIFY(labelTexts(table).contains(QStringLiteral("Type: Ethernet")));
        QTest::qWait(50);
        saveScreenshot(&screen, QStringLiteral("hardware_found"));

        // Connect from the keyboard, then once more for the same printer: one printer is added.
        auto buttons = visible<QWidget>(table, "connectButton");
        QCOMPARE(buttons.size(), 1);
        QWidget* connect = buttons.front();
        connect->setFocus(Qt::TabFocusReason);
        QVERIFY(connect->hasFocus());
        // Goes to the window and not to the button, so the key reaches it only if the focus is
        // really there.
        QTest::keyClick(screen.windowHandle(), Qt::Key_Space);
        QTRY_COMPARE(service<ReceiptPrinterBloc>().printers().size(), std::size_t(2));
        // Calls the screen directly with the object just connected, as a late second press would.
        // The count must stay at two.
        awaitVoid(screen.connectPrinter(answer[2]));
        QCOMPARE(service<ReceiptPrinterBloc>().printers().size(), std::size_t(2));
        QTRY_COMPARE(screen.cards().size(), 2);
        QTRY_VERIFY(labelTexts(&screen).contains(QStringLiteral("No Other Printers Found")));

        // Wider than 1200: no menu button.
        screen.resize(1300, 800);
        QTRY_VERIFY(visible<QWidget>(&screen, "menuIcon").isEmpty());

        // Under 1000 the table puts Connect under the printer's lines.
        answer.push_back(printerOf(QStringLiteral("usb"), QStringLiteral("Receipt"), {}));
        answer.back()->serialNumber = QStringLiteral("Receipt:N/A");
        screen.resize(900, 800);
        // Started directly and not through the button, so the table can be awaited without
        // pressing anything.
        awaitVoid(screen._loadPrinters());
        QTRY_VERIFY(!visible<VTablePrintersNetwork>(&screen).isEmpty());
        auto* narrow = visible<VTablePrintersNetwork>(&screen).value(0);
        QVERIFY(narrow && narrow->isNarrow());
        QVERIFY(labelTexts(narrow).contains(QStringLiteral("Serial Number: Receipt:N/A")));

        if (!qEnvironmentVariableIsEmpty("TUVANE_SCREENSHOTS")) {
            // A kitchen printer with two of three categories chosen.
            for (const auto& [guid, name] : {std::pair {"c-1", "Drinks"}, {"c-2", "Mains"}, {"c-3", "Desserts"}}) {
                auto category = std::make_shared<VCategory>();
                category->guid = QString::fromLatin1(guid);
                category->name = QString::fromLatin1(name);
                app.box("categoryBox")->add(category);
            }
            configured->isKitchenPrinter = true;
            configured->kitchenPrinterCategories = QStringList {"c-1", "c-3"};
            // Written back to the box, so that the screens built below show the kitchen settings
            // from the stored record.
            configured->save();
            for (const bool dark : {false, true}) {
                VPalette::instance().setDark(dark);
                // Answers without a pause, so awaiting the load is enough to have the table ready
                // for the picture.
                HardwareManageScreen shot({}, [&]() -> QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> {
                    co_return std::vector(answer);
                });
                shot.resize(1200, 860);
                shot.show();
                awaitVoid(shot._loadPrinters());
                shot.cards().front()->setExpanded(true);
                QTest::qWait(100);
                saveScreenshot(&shot, dark ? QStringLiteral("hardware_dark") : QStringLiteral("hardware_light"));
            }
            // The palette is shared by the whole process, so later tests would otherwise be drawn
            // dark.
            VPalette::instance().setDark(false);
        }
    }

    void hardwareMenuFollowsTheWindowAsTheSettingsDo()
    {
        AppStore app;
        // Beside the settings' side bar: the page is narrower than the window.
        for (const auto& [windowWidth, shown] : {std::pair {1280, false}, {1100, true}}) {
            QWidget window;
            window.resize(windowWidth, 800);
            auto* row = new QHBoxLayout(&window);
            row->setContentsMargins(320, 0, 0, 0);
            int opened = 0;
            auto* screen = new HardwareManageScreen([&opened] { ++opened; }, {}, &window);
            row->addWidget(screen);
            window.show();
            // Waits until the layout has given the page its width, and proves that the page alone
            // would be narrow enough for a menu.
            QTRY_VERIFY(screen->width() < 1000);
            QTRY_COMPARE(visible<QWidget>(screen, "menuIcon").size(), shown ? 1 : 0);
            if (shown) {
                press(visible<QWidget>(screen, "menuIcon").front());
                QCOMPARE(opened, 1);
            }
        }
    }

    void simulatorRendersTheSlips()
    {
        SlipFixture shop;
        const QByteArray receipt = buildReceipt(shop.basket, shop.lines, true, shop.printer, shop.lookup);
        const QString text = PrinterSim::renderText(receipt);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Centred double-size title, the shop, the rows as the paper shows them, the cuts and the pulse.
        QVERIFY2(lines.contains(QString(10, QLatin1Char(' ')) + QStringLiteral("[2x]*TAX INVOICE*")), qPrintable(text));
        QVERIFY(lines.contains(QStringLiteral("Store: Main Street")));
        QVERIFY(lines.contains(
            QStringLiteral("*") + row(QStringLiteral("Cola"), QStringLiteral("20.00")) + QStringLiteral("*")));
        // A double-size character takes two columns, so the row has 21 characters to fill the 42
        // columns: TOTAL, 11 spaces and 60.00. The title above is centred by the same count: its
        // 11 characters take 22 columns, which leaves 10 on each side.
        QVERIFY(lines.contains(
            QStringLiteral("[2x]*") + row(QStringLiteral("TOTAL"), QStringLiteral("60.00"), 21) + QStringLiteral("*")));
        // Right aligned: the text has 13 characters, and 42 less 13 leaves 29 spaces.
        QVERIFY(lines.contains(QString(29, QLatin1Char(' ')) + QStringLiteral("Change: 10.00")));
        QCOMPARE(lines.count(QStringLiteral("~~~~~~~~ cut ~~~~~~~~")), 3);
        // The pulse comes after the last cut, so nothing is printed once the drawer has been told
        // to open.
        QCOMPARE(lines.last(), QStringLiteral("[drawer pulse]"));

        const QImage picture = PrinterSim::renderPng(receipt);
        QVERIFY(!picture.isNull());
        QVERIFY(picture.height() > picture.width());
        const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
        // Pictures are written only when a folder is named; the checks above do not depend on
        // them.
        if (!folder.isEmpty()) {
            auto printer = printerOf(QStringLiteral("ip"), QStringLiteral("Kitchen"), "127.0.0.2");
            const SlipLookup lookup = shop.lookup;
            picture.save(folder + QStringLiteral("/slip_receipt.png"));
            PrinterSim::renderPng(buildKitchenOrder(shop.basket, shop.lines, *printer, lookup))
                .save(folder + QStringLiteral("/slip_kitchen.png"));
            PrinterSim::renderPng(
                buildUnsuccessfulReceipt("3050", shop.basket, shop.lines, shop.printer, lookup, *shop.card))
                .save(folder + QStringLiteral("/slip_card_failed.png"));
            PrinterSim::renderPng(buildPrintTest()).save(folder + QStringLiteral("/slip_test_print.png"));
        }
    }

    void printerCardHoldsTheSettings()
    {
        AppStore app;
        auto drinks = std::make_shared<VCategory>();
        drinks->guid = QStringLiteral("c-drinks");
        drinks->name = QStringLiteral("Drinks");
        app.box("categoryBox")->add(drinks);
        auto unnamed = std::make_shared<VCategory>();
        // This category has no name on purpose, to see what the list shows in its place.
        unnamed->guid = QStringLiteral("c-x");
        app.box("categoryBox")->add(unnamed);
        auto printer = printerOf(QStringLiteral("ip"), QStringLiteral("Kitchen"), "127.0.0.8");
        awaitVoid(service<ReceiptPrinterBloc>().createReceiptPrinter(printer));
        QWidget window;
        window.resize(1000, 800);
        auto* card = new ConnectedPrinterCard(printer, &window);
        // Laid out as the hardware screen lays it: the card grows with what it shows.
        auto* column = new QVBoxLayout(&window);
        column->addWidget(card);
        column->addStretch();
        window.show();
        QVERIFY(!card->isExpanded());
        QVERIFY(labelTexts(card).contains(QStringLiteral("Kitchen")));
        QVERIFY(labelTexts(card).contains(QStringLiteral("IP Address: 127.0.0.8")));
        // A tap on the printer's lines opens the settings.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(card->isExpanded());
        QTRY_VERIFY(labelTexts(card).contains(QStringLiteral("Receipt Paper Width")));
        // The model picker belongs to the Bluetooth card at the end of this test and must not
        // appear for a network printer.
        QVERIFY(!labelTexts(card).contains(QStringLiteral("Printer Model")));

        // The code page: PC858 until another is chosen on the card; the slips are then written in it.
        QVERIFY(labelTexts(card).contains(QStringLiteral("Code Page")));
        auto* codePage = card->findChild<SearchableDropdown*>(QStringLiteral("codePage"));
        QVERIFY(codePage);
        codePage->showDropdownDialog();
        // The entries load after the list opens, so they can be compared only once the loading
        // page is gone.
        QTRY_VERIFY(codePage->openCard() && codePage->openCard()->page() != SearchableDropdownCard::Page::loading);
        QCOMPARE(codePage->openCard()->shownLabels(), (QStringList {"PC858", "PC437", "PC850"}));
        // Counted from 0, entry 1 is PC437. Picking it must change both the printer in hand and
        // the stored record.
        codePage->openCard()->tapEntry(1);
        QCOMPARE(printer->compatibilityMode, QStringLiteral("PC437"));
        QCOMPARE(app.box("receiptPrinterBox")->valuesAs<ReceiptPrinter>().front()->compatibilityMode,
            QStringLiteral("PC437"));
        SlipFixture shop;
        const QByteArray slip = buildReceipt(shop.basket, shop.lines, false, *printer, shop.lookup);
        // The length of 7 is needed because the last byte is zero, where a plain C string would
        // end. That byte is the code page number, 0 for PC437.
        QVERIFY(slip.startsWith(QByteArray("\x1b\x40\x1c\x2e\x1b\x74\x00", 7)));
        QTRY_VERIFY(card->findChild<SearchableDropdown*>(QStringLiteral("codePage")));

        // Looked up after the card has settled from the code page change, and again further down,
        // because a setting can make the card build its widgets anew and leave older pointers
        // behind.
        auto* kitchen = card->findChild<QCheckBox*>(QStringLiteral("kitchenPrinter"));
        QVERIFY(kitchen && !kitchen->isChecked());
        kitchen->click();
        QTRY_VERIFY(card->categories());
        QCOMPARE(printer->isKitchenPrinter, true);
        QVERIFY(app.box("receiptPrinterBox")->valuesAs<ReceiptPrinter>().front()->isKitchenPrinter == true);
        VDropMultiCategories* categories = card->categories();
        QTRY_VERIFY(labelTexts(categories).contains(QStringLiteral("All categories")));
        QCOMPARE(categories->controller()->items().size(), std::size_t(2));
        QCOMPARE(categories->controller()->items()[1].label, QStringLiteral("Unknown Category"));
        categories->openList();
        QCOMPARE(categories->searchField()->placeholderText(), QStringLiteral("Search categories..."));
        QCOMPARE(categories->list()->count(), 2);
        QTest::keyClicks(categories->searchField(), QStringLiteral("dri"));
        // The filter ignores case and matches part of a label: dri leaves Drinks and hides Unknown
        // Category.
        QCOMPARE(categories->list()->count(), 1);
        // The index counts the controller's items and not the filtered rows. Drinks is first in
        // both, so 0 means the same entry here.
        categories->controller()->toggle(0);
        QCOMPARE(printer->kitchenPrinterCategories, QStringList {"c-drinks"});
        QCOMPARE(categories->chipLabels(), QStringList {"Drinks"});
        categories->popup()->hide();
        // Removing the last chip stores an empty list: every category.
        QTRY_COMPARE(visible<QWidget>(categories, "categoryChip").size(), 1);
        press(visible<QWidget>(categories, "categoryChip").front());
        // An empty list stands for all categories and not for none, so removing the last chip
        // widens what the kitchen prints.
        QCOMPARE(printer->kitchenPrinterCategories, QStringList {});
        // Unticking hides the categories and keeps what they held.
        categories->controller()->toggle(0);
        kitchen = card->findChild<QCheckBox*>(QStringLiteral("kitchenPrinter"));
        kitchen->click();
        QTRY_VERIFY(!card->categories());
        QCOMPARE(printer->kitchenPrinterCategories, QStringList {"c-drinks"});

        // A Bluetooth record shows the model picker.
        auto bluetooth = printerOf(QStringLiteral("bluetooth"), QStringLiteral("BT"));
        // Built without a parent and without adding the printer to the store: what the card shows
        // follows from the type alone.
        ConnectedPrinterCard btCard(bluetooth);
        btCard.show();
        btCard.setExpanded(true);
        QTRY_VERIFY(labelTexts(&btCard).contains(QStringLiteral("Printer Model")));
    }

    void theSystemSpoolerNeverCallsAQueueItLacksReady()
    {
        // Whether or not this machine runs a spooler, a queue it does not have is never "Online".
        LayerReset reset;
        // With no fake installed, instance falls back to the system's own spooler, so the outcome
        // depends on the machine and two states are accepted below.
        RawSpooler::setInstance(nullptr);
        const SpoolerQueue queue = awaitValue(RawSpooler::instance().queue(QStringLiteral("no-such-queue-7f3a")));
        QVERIFY(queue.state == SpoolerQueue::State::missing || queue.state == SpoolerQueue::State::unreachable);
        QVERIFY(!spoolerQueueReady(queue));
        QVERIFY2(spoolerQueueText(queue).startsWith(QStringLiteral("Not Found"))
                || spoolerQueueText(queue).startsWith(QStringLiteral("Spooler Not Reachable")),
            qPrintable(spoolerQueueText(queue)));
        // The refusal text is empty for these two states, so it does not hold a print back. The
        // failure then comes from the attempt to print, in the spooler's own words.
        QVERIFY(spoolerQueueRefusal(QStringLiteral("no-such-queue-7f3a"), queue).isEmpty());
    }

    void spoolerQueueStateAndReasonAreShown()
    {
        LayerReset reset;
        AppStore app;
        auto spooler = std::make_shared<FakeSpooler>();
        spooler->names = QStringList {QStringLiteral("till")};
        // The queue is stopped but still accepts jobs, so a slip sent now would be taken and kept.
        // The reason is free text that must reach both the card's status and the toast.
        spooler->queues[QStringLiteral("till")]
            = {SpoolerQueue::State::stopped, true, QStringLiteral("Paused by the administrator")};
        RawSpooler::setInstance(spooler);
        auto printer = printerOf(QStringLiteral("usb"), QStringLiteral("till"));
        printer->status = QStringLiteral("online");
        awaitVoid(service<ReceiptPrinterBloc>().createReceiptPrinter(printer));

        RootStack& root = app.root();
        root.pushNamed(QStringLiteral("/settings/hardware"));
        auto* screen = qobject_cast<HardwareManageScreen*>(root.topScreen());
        QVERIFY(screen);
        QTRY_COMPARE(screen->cards().size(), 1);
        // Looks the label up on each call, because a rebuilt card has a new one. While there is
        // none the text is empty, which lets the polling go on.
        const auto statusOf = [&] {
            auto* label = screen->cards().front()->findChild<QLabel*>(QStringLiteral("printerStatus"));
            return label ? label->text() : QString();
        };
        // The queue as the spooler has it, not the "online" the printer was found with.
        QTRY_COMPARE(statusOf(), QStringLiteral("Paused: Paused by the administrator"));
        // Searches the labels of the whole window, since toasts are not children of the screen.
        // The messages looked for in this test differ from each other, so a toast left from an
        // earlier step cannot stand in for a later one.
        const auto toastSays
            = [&](const QString& message) { return labelTexts(root.window()).join('\n').contains(message); };
        // A card built again shows its new buttons once the event loop has run.
        // The button is found after the layouts settle: a card built again drops the old one.
        const auto pressTest = [&] {
            QTest::qWait(50);
            QTRY_VERIFY(!visible<QWidget>(screen->cards().front(), "testButton").isEmpty());
            QWidget* button = visible<QWidget>(screen->cards().front(), "testButton").front();
            // The click goes straight to the button and not through the window as in press, so a
            // toast lying over the card does not take it.
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        };
        // A paused queue would print the slip whenever it is resumed: nothing is sent, and the
        // cashier reads why.
        pressTest();
        QTRY_VERIFY(toastSays(
            QStringLiteral("Could not print on till. The print queue till is paused: Paused by the administrator.")));
        QVERIFY(spooler->jobs.empty());

        // A queue that rejects jobs.
        spooler->queues[QStringLiteral("till")] = {SpoolerQueue::State::idle, false, {}};
        // Changing the fake tells nobody, so the card is rebuilt to make it ask for the queue's
        // state again.
        screen->cards().front()->rebuild();
        QTRY_COMPARE(statusOf(), QStringLiteral("Not Accepting Jobs"));
        pressTest();
        QTRY_VERIFY(toastSays(QStringLiteral("Could not print on till. The print queue till is not accepting jobs.")));
        QVERIFY(spooler->jobs.empty());

        // A ready queue whose spooler refuses the job: its own words.
        spooler->queues.erase(QStringLiteral("till"));
        screen->cards().front()->rebuild();
        QTRY_COMPARE(statusOf(), QStringLiteral("Online"));
        spooler->refuse = QStringLiteral("The print spooler refused the job: Forbidden");
        pressTest();
        QTRY_VERIFY(toastSays(QStringLiteral("Could not print on till. The print spooler refused the job: Forbidden")));

        // Printed once the queue takes jobs again.
        spooler->refuse.clear();
        pressTest();
        // The first job of the whole test: neither the paused queue, the closed one nor the
        // refusal let one through.
        QTRY_COMPARE(spooler->jobs.size(), std::size_t(1));
        QCOMPARE(spooler->jobs[0].printer, QStringLiteral("till"));

        // A printer the spooler no longer has, and a spooler that cannot be asked.
        spooler->names.clear();
        screen->cards().front()->rebuild();
        QTRY_COMPARE(statusOf(), QStringLiteral("Not Found"));
        // The name is gone from the list, but this entry is looked at first, so the state changes
        // from missing to unreachable.
        spooler->queues[QStringLiteral("till")]
            = {SpoolerQueue::State::unreachable, false, QStringLiteral("No such file or directory")};
        screen->cards().front()->rebuild();
        QTRY_COMPARE(statusOf(), QStringLiteral("Spooler Not Reachable: No such file or directory"));
        // The spooler itself stopped: its words reach the cashier.
        spooler->down = QStringLiteral("No such file or directory");
        pressTest();
        QTRY_VERIFY(toastSays(QStringLiteral(
            "Could not print on till. The print spooler could not be asked: No such file or directory")));
        QCOMPARE(spooler->jobs.size(), std::size_t(1));
    }

    void hardwareScreenConnectsTheLoopbackPrinterAndPrintsATest()
    {
        LayerReset reset;
        AppStore app;
        PrinterSim sim;
        QVERIFY(sim.listen(QHostAddress(QStringLiteral("127.0.0.31")), 0));
        PrinterDiscovery::setDefaultOptions(
            {.subnet = QStringLiteral("127.0.0"), .port = sim.port(), .timeout = std::chrono::milliseconds(1500)});
        // Searching and printing keep separate options, so the simulator's port has to be set in
        // both or the printer would be found and then not reached.
        NetworkPrinter::setDefaultOptions({.port = sim.port()});
        RawSpooler::setInstance(std::make_shared<FakeSpooler>());

        RootStack& root = app.root();
        root.pushNamed(QStringLiteral("/settings/hardware"));
        auto* screen = qobject_cast<HardwareManageScreen*>(root.topScreen());
        QVERIFY(screen);
        press(visible<QWidget>(screen, "reloadButton").front());
        // A real scan of the subnet may take longer than the usual five seconds of polling, with
        // up to 1500 milliseconds allowed for a host that does not answer.
        QTRY_VERIFY_WITH_TIMEOUT(!visible<VTablePrintersNetwork>(screen).isEmpty(), 8000);
        auto* table = visible<VTablePrintersNetwork>(screen).front();
        QVERIFY(labelTexts(table).contains(QStringLiteral("Ethernet Printer 127.0.0.31")));
        press(visible<QWidget>(table, "connectButton").front());
        QTRY_COMPARE(screen->cards().size(), 1);
        // Connecting must have stored the printer with the address found by the scan and the
        // starting width of 42, which the test print below then uses.
        const auto stored = app.box("receiptPrinterBox")->valuesAs<ReceiptPrinter>();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0]->address, QStringLiteral("127.0.0.31"));
        QCOMPARE(stored[0]->charactersPerLine, 42);

        press(visible<QWidget>(screen->cards().front(), "testButton").front());
        QTRY_COMPARE(sim.jobs().size(), 1);
        QCOMPARE(sim.jobs()[0], buildPrintTest(42));
        // As the loopback printer prints it: every line fits the 42 columns.
        // (Bold shows as *text* there.)
        for (const QString& line : PrinterSim::renderText(sim.jobs()[0]).split(QLatin1Char('\n')))
            QVERIFY2(QString(line).remove(QLatin1Char('*')).size() <= 42, qPrintable(line));
        // Sent, and the cashier is told so.
        QTRY_VERIFY([&] {
            // Toasts hang on the window and not on the screen, so the search starts there. It runs
            // again on each poll until the card with this title exists.
            for (VToastCard* card : screen->window()->findChildren<VToastCard*>()) {
                if (card->content().title == QLatin1String("Test Print Sent"))
                    return true;
            }
            return false;
        }());
        saveScreenshot(screen, QStringLiteral("hardware_connected"));

        // A printer that is gone: one toast naming it.
        NetworkPrinter::setDefaultOptions({.port = quint16(sim.port() == 65535 ? 1 : sim.port() + 1),
            .connectTimeout = std::chrono::milliseconds(500)});
        // The port is now one above the simulator's, or 1 when that was 65535, since adding one
        // would no longer fit in 16 bits. The stored printer is unchanged, so the same button now
        // runs into a connection that fails within half a second.
        press(visible<QWidget>(screen->cards().front(), "testButton").front());
        QTRY_VERIFY(labelTexts(root.window())
                        .join('\n')
                        .contains(QStringLiteral("Could not print on Ethernet Printer 127.0.0.31.")));
    }
};

// Supplies main with an application object and runs the slots. The moc output is included below
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPrinters)
#include "test_printers.moc"
