// A shop's day on a year's store, through the real application (offscreen) as a cashier and a
// manager work it: each step's time and the longest event-loop turn within it (and in the second
// after it, where the work it set going runs), against 50 ms. A step the run could not drive to its
// end is listed as not reached, with the longest turn seen until then. On 2 cores:
//   QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/dev/bin/bench_year_day
// TUVANE_STALL_PROFILE=<ms> prints where the event loop was in each turn longer than that.
// TUVANE_BENCH_SLOW_DISK_MS=<ms> makes every sync of a file or folder take that long, on whichever
// thread syncs it: a storage card, or a disk another program keeps busy.
#include "app/main_screen.h"
#include "bench_targets.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "components/customer_confirm_dialog.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_dropdown_report_type.h"
#include "components/v_hub_screen.h"
#include "components/v_question_dialog.h"
#include "components/v_table.h"
#include "components/v_table_cashup_history.h"
#include "components/v_table_customers.h"
#include "components/v_table_products.h"
#include "components/v_table_sales.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_qty.h"
#include "fake_platform.h"
#include "flows/products/product_table_model.h"
#include "flows/till/product_selection.h"
#include "models/advise.h"
#include "models/barcode.h"
#include "models/basket.h"
#include "models/product.h"
#include "models/stock_take_line.h"
#include "models/tender.h"
#include "person.h"
#include "running_app.h"
#include "screens/cashup/cash_up_cash_screen.h"
#include "screens/cashup/cash_up_detail_screen.h"
#include "screens/cashup/cash_up_overview_screen.h"
#include "screens/cashup/cash_up_screen.h"
#include "screens/cashup/cash_up_type_screen.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/history/sales_history_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_manage.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_sections.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "screens/suppliers/suppliers_screen.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "stall_profiler.h"
#include "stall_watch.h"
#include "store/file_sync.h"
#include "store_generator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

// Held against each step's own longest turn, not its duration: a step of 20 seconds made of 30 ms
// turns meets it.
constexpr double kLongestTurnMs = 50;
// The espresso of the stand-in's demo catalogue.
const QString kEspresso = QStringLiteral("6001234000011");

// What one step left behind. The time covers the step's own action, while the longest turn also
// covers the second after it, so the turn can exceed the time for a very short step.
struct StepFigure
{
    std::string name;
    double ms = 0;
    double longestTurnMs = 0;
    bool reached = false;
};

// Looks through the open modals for one whose content is a T and gives null when there is none.
// Callers ask again inside waitFor, because a modal comes up some turns after the press that opens
// it.
template<class T> T* modalOver(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Drives the application and keeps the figures. The application can be stopped and started again
// on the same folder while the figures and the paid sales stay. Everything that reaches into the
// application needs start() to have been called, since the optional is dereferenced unchecked.
class Day
{
public:
    explicit Day(const QString& folder)
        : m_folder(folder)
    { }

    // Times one step: `act` drives it and says whether it reached its end.
    void step(const std::string& name, const std::function<bool()>& act)
    {
        StepFigure figure {name};
        {
            // The watch spans both the action and the settling time after it, and ends with this
            // scope, so printing the figure is not measured.
            StallWatch watch;
            QElapsedTimer timer;
            timer.start();
            figure.reached = act();
            // Read before the extra second begins, so that second is not part of the step's time.
            // 1,500,000 ns becomes 1.5 ms.
            figure.ms = double(timer.nsecsElapsed()) / 1e6;
            // A condition that is never true makes this a plain wait of one second with the event
            // loop running.
            waitFor([] { return false; }, 1000);
            figure.longestTurnMs = watch.longestMs();
        }
        // Stored whether or not the end was reached, so a failed step still has its turn checked
        // and is counted as not reached.
        m_figures.push_back(figure);
        if (figure.reached)
            std::fprintf(
                stderr, "  %-48s %9.1f ms  longest turn %6.1f ms\n", name.c_str(), figure.ms, figure.longestTurnMs);
        else
            std::fprintf(stderr, "  %-48s    FAILED     (after %.0f ms; longest turn until then %6.1f ms)\n",
                name.c_str(), figure.ms, figure.longestTurnMs);
    }

    const std::vector<StepFigure>& figures() const { return m_figures; }

    RunningApp& app() { return *m_app; }
    // emplace destroys an application that is still there before it builds the next, so two never
    // work on the folder at once through this object.
    void start() { m_app.emplace(m_folder); }
    // Pointers to screens and widgets obtained earlier are dead after this. Baskets are shared
    // records and outlive it where a step holds them.
    void stop() { m_app.reset(); }

    // Null while another screen, such as the sign-in or a page pushed on top, is the top of the
    // root stack. Steps that change tabs depend on the main screen being back on top.
    MainScreen* mainScreen() const
    {
        return m_app->app->rootStack() ? qobject_cast<MainScreen*>(m_app->app->rootStack()->topScreen()) : nullptr;
    }
    // The till is recognised as the first screen of the navigator on show. With another tab
    // chosen, whose first screen is something else, this is null, and so are panel() and basket().
    TillScreen* till() const
    {
        MainScreen* main = mainScreen();
        return main && main->currentNavigator() ? qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen())
                                                : nullptr;
    }
    VTillBasket* panel() const
    {
        TillScreen* screen = till();
        return screen ? screen->basketPanel() : nullptr;
    }
    // Handed out as a shared pointer so that a step can keep the sale it is working on and compare
    // it with the basket the till shows afterwards.
    std::shared_ptr<Basket> basket() const
    {
        VTillBasket* shown = panel();
        return shown ? shown->basket() : nullptr;
    }

    bool signInByPin()
    {
        SignInScreen* signIn = nullptr;
        // The pointer is assigned inside the condition, so what is used afterwards is the screen
        // of the last look, already showing its PIN field.
        if (!waitFor([&] { return (signIn = m_app->signInScreen()) != nullptr && signIn->isPinShown(); }, 60000))
            return false;
        QTest::keyClicks(signIn->pinField(), QStringLiteral("9876"));
        QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
        // Either outcome ends the wait: the store picker where a site has to be chosen, or the
        // main screen directly. The picker is answered in the first case and skipped in the
        // second.
        if (!waitFor([&] { return sitePicker(&m_app->window) != nullptr || m_app->atHome(); }, 60000))
            return false;
        if (!m_app->atHome() && !pickDemoStore(&m_app->window))
            return false;
        // Being at home is not enough, because the next step scans at once: the till must also
        // have a basket on show.
        return waitFor([&] { return m_app->atHome() && basket() != nullptr; }, 120000);
    }

    // The screen a tab shows first, the tab chosen on the bar as a person does.
    template<class T> T* tabScreen(int index)
    {
        // Requesting the tab only starts the change. The wait below looks up the navigator's first
        // screen afresh at each poll until it is a visible T.
        if (!toTab(index))
            return nullptr;
        MainScreen* main = mainScreen();
        T* screen = nullptr;
        waitFor(
            [&] {
                screen = main->currentNavigator() ? qobject_cast<T*>(main->currentNavigator()->firstScreen()) : nullptr;
                return screen && screen->isVisible();
            },
            10000);
        return screen;
    }

    // A hub's section by its entry in the sidebar; the sidebar opened first where it is folded away.
    template<class Hub> bool openSection(Hub* hub, int section, const QString& title)
    {
        // Already there means nothing to press and nothing to wait for, which lets the steps call
        // this without knowing where the previous one ended.
        if (hub->selectedSection() == section)
            return true;
        // toggleSidebar switches between the two states, so calling it on an open sidebar would
        // fold it away. The pause after it gives the entries time to come into reach.
        if (!hub->isSidebarOpen())
            hub->toggleSidebar();
        waitFor([] { return false; }, 300);
        // Where the folded bar's entry is not reachable, its choice is made as the bar makes it.
        if (!person::press(hub, title))
            hub->selectSection(section);
        // The selection and its content are separate conditions: callers cast content() straight
        // afterwards and would find nothing if the number alone were awaited.
        return waitFor([&] { return hub->selectedSection() == section && hub->content(); }, 10000);
    }

    // True says that the tab was requested, not that its screen is up. tabScreen does the waiting,
    // and the sign-out step waits for a basket instead.
    bool toTab(int index)
    {
        MainScreen* main = mainScreen();
        if (!main)
            return false;
        main->onTabSelected(index);
        return true;
    }

    // Types the code and Return into the till and judges success by the quantity on the basket,
    // which shows the whole path from key to row has run.
    bool scan(const QString& code)
    {
        TillScreen* screen = till();
        const auto shown = basket();
        if (!screen || !shown)
            return false;
        // Quantity rather than the number of rows, since a repeated code may raise an existing
        // line: a second espresso that turns one row's 1 into 2 counts as scanned.
        const double before = qtyShown();
        // The keyboard wedge types into the till itself.
        screen->setFocus();
        QTest::keyClicks(screen, code);
        QTest::keyClick(screen, Qt::Key_Return);
        if (waitFor([&] { return qtyShown() > before; }, 10000))
            return true;
        // For the failure message: tells whether the boxes a lookup depends on were still being
        // opened when the code went unanswered.
        const auto opening = [&](const char* name) {
            Box* box = m_app->app->store()->box(QString::fromLatin1(name));
            return box && box->isOpening() ? "opening" : "open";
        };
        std::fprintf(stderr,
            "    the scan of %s left %.0f on the basket (%lld rows; products %s, barcodes %s; the code finds %s now)\n",
            qPrintable(code), qtyShown(), qlonglong(panel() ? panel()->rows().size() : -1), opening("productBox"),
            opening("barcodeBox"), getProductFromBarcode(code).product ? "its product" : "nothing");
        return false;
    }

    // What the basket's rows show of every line together.
    double qtyShown() const
    {
        // Adds up the lines as shown, with a row without a line or a line without a quantity
        // counting as 0. Rows of 2 and 1.5 give 3.5, and no panel gives 0.
        double qty = 0;
        if (VTillBasket* shown = panel()) {
            for (BasketProduct* row : shown->rows())
                qty += row->line() ? row->line()->qty.value_or(0) : 0;
        }
        return qty;
    }

    // Pay in cash as offered, then "Done" to the next basket.
    bool payCash()
    {
        // Taken before the first click, because the till moves on to another basket when the
        // payment is done and the old one could no longer be asked for.
        const auto sold = basket();
        // Entered before the outcome is known, and for refunds too. firstCashSale therefore checks
        // status and amount before it gives one out.
        m_paid.push_back(sold);
        QTest::mouseClick(panel()->payButton(), Qt::LeftButton);
        TillPaymentScreen* payment = nullptr;
        if (!waitFor([&] { return (payment = modalOver<TillPaymentScreen>(&m_app->window)) != nullptr; }, 10000))
            return false;
        // Gives the payment screen time to finish sliding up, so that the clicks on its tiles land
        // where the tiles are.
        QTest::qWait(400);
        PaymentMethodTile* cash = nullptr;
        // The tile is found by the name of its method, so its place among the tiles does not
        // matter. Without a tile named Cash the step fails here and no payment is made.
        for (PaymentMethodTile* tile : payment->tiles()) {
            if (tile->method() && tile->method()->name == QLatin1String("Cash"))
                cash = tile;
        }
        if (!cash)
            return false;
        QTest::mouseClick(cash, Qt::LeftButton);
        // Pays the amount as the screen proposes it, since nothing was typed after the method was
        // chosen.
        QTest::mouseClick(payment->mainButton(), Qt::LeftButton);
        TillPaymentCompleteScreen* complete = nullptr;
        if (!waitFor(
                [&] { return (complete = modalOver<TillPaymentCompleteScreen>(&m_app->window)) != nullptr; }, 20000))
            return false;
        QTest::mouseClick(complete->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
        // Three things must hold together: the completion page gone, a different basket on the
        // till, and that basket at status 1. The pointer check alone could pass while the page
        // still covers the till and would catch the next scan.
        return waitFor(
            [&] {
                return !modalOver<TillPaymentCompleteScreen>(&m_app->window) && basket() && basket() != sold
                    && basket()->status == 1;
            },
            20000);
    }

    // Parks the basket on show under a note and waits until that sale stands at status 2 and the
    // till has turned to another basket.
    bool park(const QString& note)
    {
        // Held so that its status can be watched after the till has let go of it.
        const auto sale = basket();
        if (!person::press(panel(), QStringLiteral("Store Sale")))
            return false;
        TillDialog* asked = nullptr;
        if (!waitFor([&] { return (asked = TillDialog::topOf(panel())) != nullptr; }, 10000))
            return false;
        // The text has to be in the field before Continue is pressed. A missing field or button
        // makes the chain stop there, and the step reports failure.
        if (!person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), note)
            || !person::press(&m_app->window, QStringLiteral("Continue")))
            return false;
        return waitFor([&] { return sale->status == 2 && basket() && basket() != sale; }, 20000);
    }

    // The picker opened with the year's parked and finished baskets behind it; the first listed taken.
    bool retrieve()
    {
        // Asked for again at each poll below, so that the control clicked is the one the panel has
        // when it becomes visible, not one from an earlier look.
        QWidget* control = panel()->control(QStringLiteral("storeSale"));
        if (!waitFor([&] { return (control = panel()->control(QStringLiteral("storeSale"))) && control->isVisible(); },
                10000))
            return false;
        auto* picker = control->findChild<SearchableDropdown*>();
        if (!picker || !person::click(picker->face()))
            return false;
        // The card can be open before it shows its list, so the page is checked as well: looking
        // for rows earlier would find none to click.
        if (!waitFor(
                [&] { return picker->openCard() && picker->openCard()->page() == SearchableDropdownCard::Page::list; },
                30000))
            return false;
        // Compared by identity after the pick. A parked sale that was loaded is a different object
        // from the basket on show now.
        const auto before = basket();
        // Goes through the lists on show and takes the first that has a row and accepts a click on
        // it. Having clicked, it reports whether the basket changed and tries no further list.
        for (QAbstractItemView* list : person::detail::shownLists()) {
            if (list->model() && list->model()->rowCount() > 0
                && person::detail::clickRow(list, list->model()->index(0, 0)))
                return waitFor([&] { return basket() && basket() != before; }, 20000);
        }
        return false;
    }

    // Starts from the till's panel, so the till has to be the tab on show with nothing over it.
    SalesHistoryScreen* openHistory()
    {
        if (!person::press(panel(), QStringLiteral("History")))
            return nullptr;
        SalesHistoryScreen* history = nullptr;
        waitFor(
            [&] {
                // Visible with at least one row is the end of this step: the screen appears first
                // and its table fills later, and the steps that follow open a row straight away.
                history = m_app->window.findChild<SalesHistoryScreen*>();
                return history && history->isVisible() && history->table() && history->table()->model()->rowCount() > 0;
            },
            60000);
        return history;
    }

    // Finds the row of a given sale and opens it by row number. The comparison is of pointers, not
    // of guids, so it matches the very object the table's model holds. A null sale ends the loop
    // before its first turn and gives null.
    SaleDetailScreen* openSale(SalesHistoryScreen* history, const std::shared_ptr<Basket>& sale)
    {
        VTableSales* table = history->table();
        for (int row = 0; sale && row < table->model()->rowCount(); ++row) {
            if (table->salesModel()->basketAt(row) == sale)
                return openSale(history, row);
        }
        return nullptr;
    }

    SaleDetailScreen* openSale(SalesHistoryScreen* history, int row)
    {
        VTableSales* table = history->table();
        // An item view takes its mouse events on the viewport, and visualRect gives coordinates in
        // that same viewport, so the centre of the row's first cell can be used as it is.
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
        SaleDetailScreen* detail = nullptr;
        waitFor(
            [&] {
                // The page shows before its lines have been read. Waiting for them makes the step
                // cover the reading, and actions started afterwards have the lines to work on.
                detail = SaleDetailScreen::shownOver(&m_app->window);
                return detail && detail->areLinesRead();
            },
            60000);
        return detail;
    }

    // Answers the questions an action asks on the way (the void's, the stock return's) until `done`.
    bool answerUntil(const std::function<bool()>& done, const QStringList& answers)
    {
        return waitFor(
            [&] {
                // Looked at first in each poll, so that no further question is answered once the
                // goal is met.
                if (done())
                    return true;
                // Two kinds of dialog can carry a question. The till's own kind is looked for when
                // no VQuestionDialog is on top.
                QWidget* question = VQuestionDialog::topOf(&m_app->window);
                if (!question)
                    question = TillDialog::topOf(&m_app->window);
                // A dialog stays visible for a while after it is answered, and without this check
                // the following polls would press its button again.
                if (question && question != m_answered) {
                    // Captions are tried in the order given and the first one the dialog has is
                    // pressed. With Continue and Yes, a dialog that offers just Yes gets Yes.
                    for (const QString& answer : answers) {
                        if (person::press(question, answer)) {
                            // One answer a question: the next look waits for the next question.
                            m_answered = question;
                            break;
                        }
                    }
                }
                // Pressing an answer is not success: the next poll asks done() again, after the
                // event loop has had a chance to act on it.
                return false;
            },
            30000);
    }

    // The void flow's dialog on show, other than `besides`.
    TillDialog* actionDialog(TillDialog* besides) const
    {
        for (TillDialog* dialog : m_app->window.findChildren<TillDialog*>(QStringLiteral("saleActionDialog"))) {
            if (dialog != besides && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Clears what a step, above all a failed one, left open, so that the next step's presses reach
    // the screen beneath. It runs between steps and is not part of their figures, except where a
    // step calls it itself.
    void closeModals()
    {
        for (TillDialog* dialog : m_app->window.findChildren<TillDialog*>()) {
            if (dialog->isVisible())
                dialog->dismiss();
        }
        for (auto* card : m_app->window.findChildren<SearchableDropdownCard*>()) {
            if (card->isVisible())
                person::tapOutside(card);
        }
        for (SlideUpModal* modal : SlideUpModal::openOver(&m_app->window))
            modal->close();
        // Lets the closing run in the event loop before the next step looks for widgets.
        waitFor([] { return false; }, 200);
    }

private:
    QString m_folder;
    // Optional so that the application can be torn down and built again on the same folder within
    // one day, as the restart with held advices needs.
    std::optional<RunningApp> m_app;
    std::vector<StepFigure> m_figures;
    // The question answerUntil pressed last. A QPointer turns null when the dialog is deleted, so
    // a later dialog that happens to get the same address is not taken for it.
    QPointer<QWidget> m_answered;
    std::vector<std::shared_ptr<Basket>> m_paid;

public:
    // The first sale the day paid in cash, still a sale.
    std::shared_ptr<Basket> firstCashSale() const
    {
        // Oldest first. Status 3 leaves out payments that did not finish and sales already voided,
        // which stand at 4. The amount above 0 leaves out refunds and baskets without a total.
        for (const auto& sold : m_paid) {
            if (sold && sold->status == 3 && sold->incl.value_or(0) > 0)
                return sold;
        }
        return nullptr;
    }
};

// The first visible table of type T with at least the given number of rows, or null. Hidden tables
// are passed over, since other sections may keep theirs alive under the same window.
template<class T> T* shownTable(QWidget* window, int least)
{
    for (T* table : window->findChildren<T*>()) {
        if (table->isVisible() && table->model() && table->model()->rowCount() >= least)
            return table;
    }
    return nullptr;
}

// Used for screens inside a section: findChildren also returns ones that are hidden, and the
// visible one is the one a person could work.
template<class T> T* visibleUnder(QWidget* root)
{
    for (T* widget : root->findChildren<T*>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

template<class T> bool shown(QWidget* window)
{
    const QList<T*> all = window->findChildren<T*>();
    return std::any_of(all.begin(), all.end(), [](T* widget) { return widget->isVisible(); });
}

// A list of rows shown under the window, with at least `least` of them.
QAbstractItemView* shownListWith(int least)
{
    for (QAbstractItemView* list : person::detail::shownLists()) {
        if (list->model() && list->model()->rowCount() >= least)
            return list;
    }
    return nullptr;
}

// Card advices a till held when it stopped, for approvals of the year's card tenders (held: status -1).
void holdCardAdvices(const QString& folder, int count)
{
    // Opens the folder with a store of its own, so the application has to be stopped and its
    // objects deleted before this is called.
    auto store = Store::open(folder, benchRecordRegistry());
    Box* box = QCoro::waitFor(store->openBox(QStringLiteral("adviseBox")));
    for (int i = 0; i < count; ++i) {
        // Numbers 7 apart from 600000149000 on: i = 0 gives 600000149000, i = 1 gives 600000149007
        // and i = 4 gives 600000149028. The sum is done in 64 bits, as it does not fit in 32.
        const QString rrn = QString::number(600000000000 + qint64(149000 + i * 7));
        auto advice = std::make_shared<Advise>(AdviseFields {.guid = QStringLiteral("held-advice-%1").arg(i),
            .cguid = QStringLiteral("demo-company-0001"),
            .sguid = QStringLiteral("demo-site-0001"),
            .createdAt = QDateTime::currentDateTime(),
            .updatedAt = QDateTime::currentDateTime(),
            .xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                  "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Advice>"
                                  "<AdvType>Final</AdvType><RRN>%1</RRN><AmountTotal>2500</AmountTotal></Advice>"
                                  "</soap:Body></soap:Envelope>")
                       .arg(rrn),
            .status = -1,
            .mid = QStringLiteral("000000012345678"),
            .tid = QStringLiteral("TID00042")});
        box->add(advice);
    }
    // The application started next reads these from the folder, so they have to be written out
    // before this store goes.
    store->flush();
}

// Counts advices still at status -1 that are not marked as deleted. An advice can therefore leave
// the count in two ways: by a new status or by a deletion date.
int heldAdvices(Store& store)
{
    int held = 0;
    for (const auto& advice : store.box(QStringLiteral("adviseBox"))->valuesAs<Advise>())
        held += advice->status == -1 && !advice->deletedAt.isValid() ? 1 : 0;
    return held;
}

// Prepares the folder in order: the year's boxes without products, a first sign-in that downloads
// the demo company, then the generated products. After that comes the day itself, with one restart
// near its end. The preparation happens before the timed loop and is in none of the step figures.
void BM_YearDay(benchmark::State& state)
{
    // Declared first, so it is destroyed last and still answers while an application is shutting
    // down.
    RemoteStandIn backend;
    if (!backend.listening()) {
        state.SkipWithError("the stand-in cannot listen");
        return;
    }
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("TuvanePOS"));
    QDir().mkpath(folder);
    // All but the catalogue: a till's first sign-in downloads the company's products in full only
    // into an empty product box (a box that holds some is taken as downloaded up to the checksum
    // the sign-in fetches), so the year's catalogue joins the demo's once it is in.
    for (const QFileInfo& file : QDir(benchStoreFolder()).entryInfoList({QStringLiteral("*.box")}, QDir::Files)) {
        // The dot closes the prefix: the product box's own file is left out, while a box whose
        // name merely begins with the same word is still copied.
        if (!file.fileName().startsWith(QLatin1String("productbox."), Qt::CaseInsensitive))
            QFile::copy(file.filePath(), QDir(folder).filePath(file.fileName()));
    }
    // The till's first sign-in: the owner by e-mail, which downloads the demo company.
    {
        // Lives in its own scope because the folder is opened by a separate store right after it.
        RunningApp first(folder);
        SignInScreen* signIn = nullptr;
        if (!waitFor([&] { return (signIn = first.signInScreen()) != nullptr; }, 60000)) {
            state.SkipWithError("no sign-in screen");
            return;
        }
        QTest::keyClicks(signIn->emailField(), QStringLiteral("owner@demo.test"));
        QTest::keyClicks(signIn->passwordField(), QStringLiteral("demo1234"));
        QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
        // The chain goes picker, store, main screen, and stops at the first part that fails. The
        // last wait is the longest, as the company's download runs in it.
        if (!waitFor([&] { return sitePicker(&first.window) != nullptr; }, 60000) || !pickDemoStore(&first.window)
            || !waitFor([&] { return first.atHome(); }, 300000)) {
            state.SkipWithError("the first sign-in did not reach the main screen");
            return;
        }
        waitFor([&] { return first.app->state() != MyApp::State::opening; }, 120000);
        // The catalogue's download goes on behind the main screen: a till stopped before it wrote
        // the barcodes would know no espresso at the next start.
        if (!waitFor([] { return getProductFromBarcode(kEspresso).product != nullptr; }, 30000)) {
            // Tells the two causes apart in the message: no barcode record with the code, or no
            // espresso product for it to lead to. The run goes on either way.
            Store& store = *first.app->store();
            int codes = 0, espresso = 0;
            for (const auto& barcode : store.box(QStringLiteral("barcodeBox"))->valuesAs<Barcode>())
                codes += barcode->barcode == kEspresso ? 1 : 0;
            for (const auto& product : store.box(QStringLiteral("productBox"))->valuesAs<Product>())
                espresso += product->guid == QStringLiteral("demo-product-espresso") ? 1 : 0;
            std::fprintf(stderr,
                "  the first sign-in left the espresso's code finding nothing (%d codes, %d products of %lld)\n", codes,
                espresso, qlonglong(store.box(QStringLiteral("productBox"))->length()));
        }
        // What the download brought has to be on disk before this application ends, since both the
        // generated catalogue and the day build on it.
        first.app->store()->flush();
    }
    // Without this the day's application would find the owner still signed in, and the sign-in
    // screen that the loop waits for would not come.
    signEveryoneOut(folder);
    {
        auto store = Store::open(folder, benchRecordRegistry());
        Box* products = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
        // Works in batches so that the records are handed over in blocks of 50,000. With 120,000
        // products the batches start at 0, 50,000 and 100,000, and the min() ends the last one at
        // 120,000.
        for (int start = 0; start < benchStoreScale().products; start += 50000) {
            std::vector<std::shared_ptr<Record>> batch;
            for (int i = start; i < std::min(benchStoreScale().products, start + 50000); ++i)
                batch.push_back(generatedProduct(i));
            products->addAll(batch);
        }
        store->flush();
    }

    // Created outside the loop because its figures are read after the loop has ended.
    Day day(folder);
    std::optional<StallProfiler> profile;
    for (auto _ : state) {
        day.start();
        if (!waitFor([&] { return day.app().signInScreen() != nullptr; }, 60000)) {
            state.SkipWithError("no sign-in screen");
            break;
        }
        waitFor([&] { return day.app().app->state() != MyApp::State::opening; }, 120000);
        // A threshold of 0 leaves the optional empty and no profile is taken. It begins after the
        // opening state has ended, so the turns of the start-up are not in its report.
        if (const int threshold = StallProfiler::thresholdFromEnvironment())
            profile.emplace(threshold);
        day.step("sign-in by PIN to the till", [&] { return day.signInByPin(); });
        // Nine scans and three payments. The first one that fails ends the step, so later scans
        // are not typed into whatever is on show by then.
        day.step("three sales of scans, paid in cash", [&] {
            for (int sale = 0; sale < 3; ++sale) {
                for (int scan = 0; scan < 3; ++scan) {
                    if (!day.scan(kEspresso))
                        return false;
                }
                if (!day.payCash())
                    return false;
            }
            return true;
        });
        day.step("a sale parked", [&] { return day.scan(kEspresso) && day.park(QStringLiteral("table 4")); });
        day.step("a parked sale retrieved (year of baskets)", [&] { return day.retrieve(); });
        day.step("the retrieved sale paid", [&] { return day.payCash(); });
        // Shared by the steps that follow through their captures. Where a step fails it stays
        // null, and the steps that need it check for that and fail as well.
        SalesHistoryScreen* history = nullptr;
        day.step("History listed", [&] { return (history = day.openHistory()) != nullptr; });
        SaleDetailScreen* detail = nullptr;
        day.step("a sale's page", [&] { return history && (detail = day.openSale(history, 0)) != nullptr; });
        day.step("its refund made at the till", [&] {
            if (!detail)
                return false;
            // Kept before the action starts, because the refund is recognised by carrying this
            // sale's guid.
            const auto sale = detail->basket();
            detail->runAction(QStringLiteral("Refund"));
            return day.answerUntil(
                [&] {
                    const auto shown = day.basket();
                    // The original guid is tested for being set first, so that an ordinary basket,
                    // which refers to no sale, does not pass for the refund.
                    return shown && shown->originalGuid && shown->originalGuid == sale->guid;
                },
                {QStringLiteral("Continue"), QStringLiteral("Yes")});
        });
        day.step("the refund paid out", [&] { return day.payCash(); });
        day.closeModals();
        day.step("History again, a cash sale voided, its items returned", [&] {
            history = day.openHistory();
            // A sale this day made is needed, not a row of the year: its record is held here, and
            // its status is what the step watches.
            const auto sale = day.firstCashSale();
            if (!history || !sale || !(detail = day.openSale(history, sale)))
                return false;
            // The action is looked for by name until the page offers it, as the page's actions may
            // be settled later than its lines.
            if (!waitFor([&] { return detail->actionNames().contains(QStringLiteral("Void")); }, 10000))
                return false;
            detail->runAction(QStringLiteral("Void"));
            // The void's own question, then what becomes of the items; each slides up before it takes taps.
            TillDialog* confirm = nullptr;
            if (!waitFor([&] { return (confirm = day.actionDialog(nullptr)) != nullptr; }, 10000))
                return false;
            // Without the pause the press could fall on a button that is still moving.
            QTest::qWait(400);
            if (!person::press(confirm, QStringLiteral("Void")))
                return false;
            TillDialog* question = nullptr;
            if (!waitFor([&] { return (question = day.actionDialog(confirm)) != nullptr; }, 10000))
                return false;
            QTest::qWait(400);
            if (!person::press(question, QStringLiteral("Yes, return items")))
                return false;
            // The dialog deletes itself some time after the press. The QPointer makes that
            // visible, so the step ends when the sale is at status 4 and the question is gone, not
            // on one of them alone.
            const QPointer<TillDialog> asked(question);
            return waitFor([&] { return sale->status == 4 && !asked; }, 30000);
        });
        day.closeModals();
        // History lies over the main screen, and the tab steps find that screen only when it is on
        // top of the stack, so the page is left by its back arrow first.
        if (auto* shownHistory = day.app().window.findChild<SalesHistoryScreen*>();
            shownHistory && shownHistory->isVisible())
            person::click(shownHistory->backArrow());
        waitFor([&] { return day.mainScreen() != nullptr; }, 5000);
        day.step("the customers list", [&] {
            auto* settings = day.tabScreen<SettingsScreen>(5);
            if (!settings || !day.openSection(settings, SettingsSectionIndex::customers, QStringLiteral("Customers"))) {
                std::fprintf(stderr, "    no Customers section (settings %s)\n", settings ? "shown" : "not shown");
                return false;
            }
            if (waitFor([&] { return shownTable<VTableCustomers>(&day.app().window, 1) != nullptr; }, 30000))
                return true;
            // For the message: separates a table that was not built from one that is hidden or
            // empty, and names what the section holds instead.
            const auto tables = day.app().window.findChildren<VTableCustomers*>();
            std::fprintf(stderr, "    %lld customer tables, the first %s with %d rows; the section shows %s\n",
                qlonglong(tables.size()), tables.isEmpty() || !tables.first()->isVisible() ? "hidden" : "shown",
                tables.isEmpty() ? -1 : tables.first()->model()->rowCount(),
                settings->content() ? settings->content()->metaObject()->className() : "nothing");
            return false;
        });
        InventoryScreen* inventory = nullptr;
        day.step("the product list", [&] {
            inventory = day.tabScreen<InventoryScreen>(2);
            if (!inventory || !day.openSection(inventory, InventoryScreen::products, QStringLiteral("Products")))
                return false;
            // Asks for 20 rows rather than one, so that a table that has barely begun to fill does
            // not count as listed.
            return waitFor([&] { return shownTable<VTableProducts>(&day.app().window, 20) != nullptr; }, 60000);
        });
        // Saving may close the editor and delete it. The QPointer then turns null, and the later
        // steps test it before use.
        QPointer<ProductsEditorScreen> editor;
        day.step("a product's editor", [&] {
            // A product the backend knows, found by the list's search as a person types it.
            auto* manage = day.app().window.findChild<ProductsManageScreen*>();
            auto* search = manage ? manage->findChild<QLineEdit*>(QStringLiteral("productSearch")) : nullptr;
            if (!search || !person::typeInto(search, QStringLiteral("Espresso")))
                return false;
            // The search narrows the list some time after the typing, so the row is looked for in
            // the model by guid at each poll. Its number is what the click needs.
            int row = -1;
            if (!waitFor(
                    [&] {
                        for (int i = 0; i < manage->model()->rowCount(); ++i) {
                            const auto product = manage->model()->productAt(i);
                            if (product && product->guid == QStringLiteral("demo-product-espresso"))
                                row = i;
                        }
                        return row >= 0;
                    },
                    20000))
                return false;
            VTableProducts* list = manage->table();
            // Tried again until the click is taken, since the row may not yet be laid out in the
            // view when the model already has it.
            if (!waitFor([&] { return person::detail::clickRow(list, list->model()->index(row, 0)); }, 10000))
                return false;
            return waitFor(
                [&] {
                    // More than one editor may exist under the window, so the visible one is
                    // taken. The price block is the sign that its contents have been built.
                    for (auto* shownEditor : day.app().window.findChildren<ProductsEditorScreen*>())
                        if (shownEditor->isVisible())
                            editor = shownEditor;
                    return editor && editor->findChild<PriceBlock*>();
                },
                30000);
        });
        day.step("its SKU typed and put back", [&] {
            // A keystroke and its Backspace: each asks whether the SKU is taken.
            QLineEdit* sku = editor ? editor->skuField() : nullptr;
            // The condition below runs strictly from left to right: digit, Backspace, then the
            // comparison with this text. It shows that the keystrokes left the field as it was, so
            // the save that follows changes the price alone.
            const QString before = sku ? sku->text() : QString();
            return sku && person::typeInto(sku, QStringLiteral("7")) && person::pressKey(Qt::Key_Backspace)
                && sku->text() == before;
        });
        day.step("its price typed \"12,50\" and saved", [&] {
            if (!editor)
                return false;
            // Held separately from the editor, so the outcome can still be read when the editor
            // has gone after the save.
            const auto product = editor->product();
            PriceBlock* prices = editor->findChild<PriceBlock*>();
            // The old price is erased first, as the typed text would otherwise join it. Tab then
            // takes the focus out of the field before Save is clicked.
            if (!product || !prices || !person::erase(prices->sellField()) || !person::type(QStringLiteral("12,50"))
                || !person::leaveByTab())
                return false;
            if (!person::click(editor->findChild<QWidget*>(QStringLiteral("saveButton"))))
                return false;
            // The comma has to have been read as a decimal separator. Comparing for equality is
            // sound here because 12.5 has an exact binary form. isSynced adds that the change has
            // gone through to the backend.
            if (waitFor([&] { return product->sell == 12.5 && product->isSynced; }, 30000))
                return true;
            std::fprintf(stderr, "    the product holds %.2f, synced %d, uploaded %d, editor %s\n",
                product->sell.value_or(-1), int(product->isSynced), int(product->isUploaded),
                !editor                   ? "gone"
                    : editor->isVisible() ? "shown"
                                          : "hidden");
            return false;
        });
        // Set by the step that starts the take and used by the two after it, which fail at once
        // when it is null.
        StockTakeCountScreen* counting = nullptr;
        day.step("a stock take of the whole catalogue started", [&] {
            inventory = day.tabScreen<InventoryScreen>(2);
            if (!inventory || !day.openSection(inventory, InventoryScreen::stockTake, QStringLiteral("Stock Take"))) {
                std::fprintf(stderr, "    no Stock Take section\n");
                return false;
            }
            StockTakeManageScreen* list = nullptr;
            if (!waitFor([&] { return (list = qobject_cast<StockTakeManageScreen*>(inventory->content())); }, 30000)) {
                std::fprintf(stderr, "    the Stock Take section shows %s\n",
                    inventory->content() ? inventory->content()->metaObject()->className() : "nothing");
                return false;
            }
            // The header's action, or the empty list's own start when no take was ever made.
            if (!person::press(&day.app().window, QStringLiteral("New Stock Take")))
                list->newStockTake();
            StocktakeTypeScreen* start = nullptr;
            if (!waitFor(
                    [&] { return (start = modalOver<StocktakeTypeScreen>(&day.app().window)) != nullptr; }, 10000)) {
                std::fprintf(
                    stderr, "    no New Stock Take over %s\n", inventory->content()->metaObject()->className());
                return false;
            }
            // The type screen slides up like the other modals and takes its click once it is in
            // place.
            QTest::qWait(400);
            // A full count is what the screen offers first: Start as it stands.
            if (start->chosenType() != 0 || !person::click(start->findChild<QWidget*>(QStringLiteral("startButton")))) {
                std::fprintf(stderr, "    the take's type or Start not pressed\n");
                return false;
            }
            // A take of the whole catalogue has to build its lines, so the end is a loaded screen
            // with a table and at least one line, not just the screen's appearance.
            return waitFor(
                [&] {
                    counting = qobject_cast<StockTakeCountScreen*>(inventory->content());
                    return counting && counting->isLoaded() && counting->countTable()
                        && !counting->shownLines().empty();
                },
                120000);
        });
        day.step("five lines counted", [&] {
            if (!counting)
                return false;
            // A copy of the list, so the five lines stay the same ones even if the screen changes
            // what it shows while they are being counted.
            const std::vector<std::shared_ptr<StockTakeLine>> lines = counting->shownLines();
            // Types 2, 3, 4, 5 and 6 into the first five lines. With fewer lines than five it
            // counts those there are.
            for (std::size_t i = 0; i < std::min<std::size_t>(5, lines.size()); ++i) {
                // The field is asked for by the line's guid, not by its position, and anew for
                // each line. Return enters the count, and the line's own flag confirms it before
                // the next is begun.
                VTextFieldQty* field = counting->countTable()->countField(*lines[i]->guid);
                if (!field || !person::typeInto(field, QString::number(i + 2)) || !person::pressKey(Qt::Key_Return)
                    || !waitFor([&] { return lines[i]->counted; }, 5000))
                    return false;
            }
            return true;
        });
        day.step("the stock take completed", [&] {
            // The wide layout's button, or the narrow one's icon.
            if (!counting
                || (!person::press(counting->action(QStringLiteral("complete")))
                    && !person::press(counting->action(QStringLiteral("completeIcon")))))
                return false;
            StockTakeDetailScreen* done = nullptr;
            // The confirmation is answered inside the wait because it comes up at a moment the
            // step cannot know. The step ends on the detail screen with its loading done.
            return waitFor(
                [&] {
                    if (auto* question = day.app().window.findChild<CustomerConfirmDialog*>();
                        question && question->isVisible())
                        person::press(question, QStringLiteral("Complete"));
                    done = qobject_cast<StockTakeDetailScreen*>(inventory->content());
                    return done && !done->isLoading();
                },
                120000);
        });
        day.closeModals();
        // A supplier's delivery of 200 of the year's products, each added as the product picker
        // adds one, then processed with the editor's own button.
        QPointer<SupplierDocumentEditor> receipt;
        QStringList delivered;
        // Spread over the catalogue at a stride of 397: the first index is 1,000, the second 1,397
        // and the last 1,000 + 199 x 397 = 80,003. The catalogue must reach past that index for
        // the last one to exist. Built outside the step, so the generator's work is not measured.
        for (int i = 0; i < 200; ++i)
            delivered << *generatedProduct(1000 + i * 397)->guid;
        day.step("a 200-line stock receipt entered", [&] {
            auto* hub = day.tabScreen<SuppliersScreen>(3);
            if (!hub || !day.openSection(hub, SuppliersScreen::received, QStringLiteral("Stock Received")))
                return false;
            SupplierDocumentsList* list = nullptr;
            QWidget* create = nullptr;
            // The button counts when the list has loaded and it is both visible and enabled. A
            // click before that would do nothing, and the step would wait in vain for the editor.
            if (!waitFor(
                    [&] {
                        list = qobject_cast<SupplierDocumentsList*>(hub->content());
                        create = list ? list->findChild<QWidget*>(QStringLiteral("receiveStock")) : nullptr;
                        return list && !list->isLoading() && create && create->isVisible() && create->isEnabled();
                    },
                    30000)
                || !person::click(create))
                return false;
            if (!waitFor(
                    [&] {
                        receipt = qobject_cast<SupplierDocumentEditor*>(hub->content());
                        return receipt && !receipt->isLoading();
                    },
                    60000))
                return false;
            for (int i = 0; i < delivered.size(); ++i) {
                // One pick a turn, as a person picks them.
                QCoreApplication::processEvents();
                receipt->addProduct(delivered[i]);
                // The line count must have reached i + 1 before the next product goes in. The
                // receipt is tested too, since the editor could be deleted while the loop runs.
                if (!waitFor([&] { return receipt && receipt->lineList()->count() == i + 1; }, 10000))
                    return false;
            }
            if (!person::typeInto(receipt->referenceField(), QStringLiteral("DEL-200")) || !person::leaveByTab())
                return false;
            // The picker reads the shop's people when it opens: on a busy machine its list may still
            // be empty when the helper looks, and the supplier is then taken as a pick takes it.
            if (!person::pickRow(receipt->supplierPicker(), QStringLiteral("Bayside Bakery Supplies"))) {
                day.closeModals();
                receipt->chooseSupplier(QStringLiteral("demo-supplier-bakery"));
            }
            // The receiving store is the last thing entered, and whether this pick worked is the
            // step's result.
            return person::pickRow(receipt->findChild<SearchableDropdown*>(QStringLiteral("receivingPicker")),
                QStringLiteral("Demo Store"));
        });
        day.step("the 200-line stock receipt processed", [&] {
            if (!receipt)
                return false;
            // Kept apart from the editor, which gives way to the list when processing succeeds.
            // Its state is read from this record afterwards.
            const auto document = receipt->document();
            QWidget* process = nullptr;
            // The layout may hold several buttons of this name. The visible one is kept, and a
            // hidden one leaves the choice as it was.
            for (auto* button : receipt->findChildren<QWidget*>(QStringLiteral("processButton")))
                process = button->isVisible() ? button : process;
            if (!process || !person::click(process))
                return false;
            auto* hub = day.app().window.findChild<SuppliersScreen*>();
            // Both the list being back and the document standing at processed are required, so
            // neither a closed editor nor a stored state alone ends the step.
            if (waitFor(
                    [&] {
                        return hub && qobject_cast<SupplierDocumentsList*>(hub->content())
                            && SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::processed;
                    },
                    120000))
                return true;
            std::fprintf(stderr, "    the receipt stands %d with %lld lines\n",
                int(SupplierOrderBloc::stateOf(*document)),
                qlonglong(service<SupplierOrderBloc>().linesOf(*document).size()));
            return false;
        });
        day.closeModals();
        day.step("a cash-up counted and completed", [&] {
            auto* section = day.tabScreen<CashUpScreen>(1);
            if (!section)
                return false;
            CashUpTypeScreen* type = nullptr;
            if (!waitFor(
                    [&] {
                        // The entry is pressed again at each poll until the type screen is found,
                        // in case the section was not ready for the first press. Once the screen
                        // is known it is not pressed any more.
                        if (!type)
                            person::press(section, QStringLiteral("New Cash Up"));
                        type = visibleUnder<CashUpTypeScreen>(section);
                        return type && !type->isLoading() && type->isStartAllowed();
                    },
                    60000)
                || !person::click(type->findChild<QWidget*>(QStringLiteral("continueButton"))))
                return false;
            CashUpCashScreen* count = nullptr;
            // Field 3 counts pieces of 20.00, so 4 of them must show as 80.00. Waiting for that
            // total makes sure the count has been taken in before Continue is clicked.
            if (!waitFor([&] { return (count = visibleUnder<CashUpCashScreen>(section)) != nullptr; }, 30000)
                || !person::typeInto(count->countField(3), QStringLiteral("4")) || !person::leaveByTab()
                || !waitFor([&] { return count->totalField()->text() == QLatin1String("80.00"); }, 5000)
                || !person::click(count->findChild<QWidget*>(QStringLiteral("continueButton"))))
                return false;
            CashUpOverviewScreen* review = nullptr;
            if (!waitFor([&] { return (review = visibleUnder<CashUpOverviewScreen>(section)) != nullptr; }, 60000))
                return false;
            // Fetched while it is still at step 2, because completing moves it to step 3 and this
            // lookup would no longer find it.
            const auto cashUp = service<CashUpBloc>().firstAtStep(2);
            if (!cashUp || !person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))))
                return false;
            // Completed on the till and uploaded to the backend are two conditions, and the step's
            // time runs until both are met.
            return waitFor([&] { return cashUp->step == 3 && cashUp->isUploaded; }, 60000);
        });
        // The store's first cash-up covers the whole year: its detail from the history, then its report
        // (its folder taken away after the day: the bench's own work is no turn of the till's).
        QTemporaryDir documents;
        // Declared outside the step because the document output is given pointers to both. They
        // have to live at least as long as that output is set.
        FakeFolders folders;
        FakeFileOpener opener;
        day.step("a year's cash-up opened and its PDF made", [&] {
            auto* section = day.tabScreen<CashUpScreen>(1);
            if (!section || !day.openSection(section, CashUpScreen::manage, QStringLiteral("Manage Cash Ups")))
                return false;
            VTableCashUpHistory* history = nullptr;
            if (!waitFor(
                    [&] {
                        history = visibleUnder<VTableCashUpHistory>(section);
                        return history && history->table()->rowCount() > 0;
                    },
                    30000)
                || !person::click(history->table()->rowWidget(0)))
                return false;
            CashUpDetailScreen* detail = nullptr;
            if (!waitFor(
                    [&] {
                        // Tenders are required as well as the end of loading, since the report is
                        // made from a detail that holds the year's figures.
                        detail = visibleUnder<CashUpDetailScreen>(section);
                        return detail && !detail->isLoading() && !detail->tenders().empty();
                    },
                    120000)) {
                std::fprintf(stderr, "    the detail %s\n", detail ? "stayed loading" : "did not show");
                return false;
            }
            folders.documents = documents.path();
            CashUpDetailScreen::setDocumentOutput(PdfOutput {&folders, &opener});
            // Takes the output back on every way out of the step, the early returns included, so
            // that no later document uses pointers to this loop's locals.
            auto restore = qScopeGuard([] { CashUpDetailScreen::setDocumentOutput(std::nullopt); });
            // The header of the loading state may still be about to go: the one on show.
            QWidget* print = nullptr;
            if (!waitFor(
                    [&] {
                        for (QWidget* button : detail->findChildren<QWidget*>(QStringLiteral("printButton")))
                            print = button->isVisible() && button->isEnabled() ? button : print;
                        return print != nullptr;
                    },
                    10000)
                || !person::click(print))
                return false;
            const bool made = waitFor([&] { return !opener.openedWithDefault.isEmpty(); }, 300000);
            std::fprintf(stderr, "    %zu tenders, the report %lld bytes\n", detail->tenders().size(),
                made ? qlonglong(QFileInfo(opener.openedWithDefault.front()).size()) : 0LL);
            return made;
        });
        // Fetched once, outside the steps, so changing to the tab and opening a section are not
        // part of a report's figure.
        auto* reports = day.tabScreen<ReportsScreen>(4);
        for (const auto& [section, title] : std::vector<std::pair<int, QString>> {{ReportsScreen::sales, "Sales"},
                 {ReportsScreen::stock, "Stock"}, {ReportsScreen::movements, "Movements"},
                 {ReportsScreen::topSell, "Top Sellers"}, {ReportsScreen::customers, "Customers"}}) {
            if (!reports || !day.openSection(reports, section, title))
                continue;
            auto* group = qobject_cast<ReportsGroupScreen*>(reports->content());
            if (!group)
                continue;
            // The steps follow from the reports the signed-in person may see, so their number
            // depends on that person's permissions.
            for (const QString& name : group->permittedReports()) {
                day.step("report: " + name.toStdString(), [&] {
                    auto* picker = group->findChild<VDropdownReportType*>();
                    // Nothing is picked when the report is already the selected one. Otherwise it
                    // is chosen in the dropdown, and set directly if the dropdown is missing or
                    // the pick fails.
                    if (group->selectedReport() != name && (!picker || !person::detail::pickInDropdown(picker, name)))
                        group->selectReport(name);
                    return waitFor(
                        [&] {
                            ReportScreenBase* report = group->reportScreen();
                            // hasLoadedOnce is needed beside isLoading, because a report that has
                            // not begun to load is not loading either and would pass as finished.
                            return group->selectedReport() == name && report && report->hasLoadedOnce()
                                && !report->isLoading();
                        },
                        60000);
                });
            }
        }
        // The till stops dead with card advices held, on a year of tenders, and starts again.
        day.stop();
        // Objects given to deleteLater wait for an event loop to delete them. With the application
        // gone this does it at once, before another store opens the folder.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        holdCardAdvices(folder, 5);
        day.start();
        // Nobody signed out before the stop, so the wait is for the main screen with a basket, not
        // for the sign-in screen.
        day.step("start-up after a crash to the main screen",
            [&] { return waitFor([&] { return day.app().atHome() && day.basket() != nullptr; }, 120000); });
        // The opening state has to end first. Then the five advices put in above must all have
        // left the held count.
        day.step("the held advices settled", [&] {
            return waitFor([&] { return day.app().app->state() != MyApp::State::opening; }, 120000)
                && waitFor([&] { return heldAdvices(*day.app().app->store()) == 0; }, 60000);
        });
        day.step("sign-out", [&] {
            // The reports were the last tab on show, so the till is chosen first and its basket
            // awaited before signing out.
            if (!day.toTab(0) || !waitFor([&] { return day.basket() != nullptr; }, 20000))
                return false;
            day.app().app->rootStack()->pushNamed(QStringLiteral("/sign-out"));
            return waitFor([&] { return day.app().signInScreen() != nullptr; }, 60000);
        });
        // Reported while the application is still there, and ended before the stop so that its
        // teardown is not watched.
        if (profile) {
            profile->report();
            profile.reset();
        }
        day.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qunsetenv("TUVANE_BACKEND_URL");
    double longest = 0;
    int notReached = 0;
    for (const StepFigure& figure : day.figures()) {
        longest = std::max(longest, figure.longestTurnMs);
        notReached += figure.reached ? 0 : 1;
        // Every step gets a target under its own name, those that were not reached included, so
        // the result shows which step held the loop up and not just the worst value.
        BenchTargets::atMost(state, figure.name + ": longest turn", figure.longestTurnMs, kLongestTurnMs, "ms");
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["steps_not_reached"] = notReached;
}

} // namespace

// One iteration, because the day uses up the folder prepared before the loop: sales, voids and the
// stock take remain in it, and a second pass would start from a different store.
BENCHMARK(BM_YearDay)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // With TZ unset, glibc may look at the time zone file again on local-time conversions, and
    // naming the file spares it that. A value that is already set stays. Done before QApplication,
    // while no other thread can be reading the environment.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    // The year's store is the demo shop's own, so that its screens show it.
    setBenchStoreOwner(QStringLiteral("demo-company-0001"), QStringLiteral("demo-site-0001"));
    QApplication app(argc, argv);
    // A variable that is missing or not a number reads as 0, and then no hook is installed.
    if (const int slowDiskMs = qEnvironmentVariableIntValue("TUVANE_BENCH_SLOW_DISK_MS"); slowDiskMs > 0) {
        // Installed before the benchmark runs, so the syncs of the preparation are slowed like
        // those of the day.
        FileSync::setSyncHook([slowDiskMs](const QString&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(slowDiskMs));
            return QString();
        });
    }
    benchmark::Initialize(&argc, argv);
    // No wall-time targets are given here. The limits are added per step by BM_YearDay through
    // atMost.
    BenchTargets::run({});
    benchmark::Shutdown();
    // The verdict on those limits becomes the exit code, so a script can tell a failed run from a
    // passed one.
    return BenchTargets::finish();
}
