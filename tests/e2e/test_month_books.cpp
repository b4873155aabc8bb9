// A stretch of a two-site shop's trading on the whole application, drawn from a seed: each day the
// till of each site sells (line and sale discounts, the espresso's promotion, tips, cash with
// change, the plain card, the card service, splits), stores sales and takes them up again, pays
// back and voids earlier sales, takes stock from the supplier and returns some, counts a shelf and
// cashes up, while the network goes down, replies are lost, a proxy answers 502 or 504, the
// stand-in restarts and the till is stopped dead (between sales and in the middle of one) and
// started again. At the end of each till's shift and of each day the books must close: the
// stock of each product at each site is, at the till and at the stand-in, what the test's own log
// says; each cash-up expects what the log took per method; each sale, document, count and cash-up
// is applied once and each sale holds what the cashier saw (excl + VAT = incl, the tenders by
// method); the card service settled each of its approvals once; the write journal is empty and
// nothing waits to be sent; at the end each site's Daily Summary took what the log took and its
// Sales Summary counts and sold what the log did, and the stock reports opened on the Reports tab
// (In Stock and Item Audit of each site, the Movement Summary, each site's Supplier Summary) show
// the log's levels, movements, values and documents.
//
// TUVANE_MONTH_SEED repeats a run, TUVANE_MONTH_DAYS and TUVANE_MONTH_SALES (per till and day)
// change its size; the larger runs are for a quiet machine.

#include "../reports/shown_report.h"
#include "../suppliers/supplier_document_steps.h"
#include "month_books.h"
#include "send_what_waits.h"
#include "till_money_helpers.h"

#include "app/main_screen.h"
#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "app/v_sync_modal_screen.h"
#include "backend/pending_uploads.h"
#include "backend/write_journal.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/stock_take_bloc.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_spinner.h"
#include "components/v_toast_service.h"
#include "flows/reports/report_utility.h"
#include "flows/reports/report_values.h"
#include "flows/till/sales_history.h"
#include "models/advise.h"
#include "models/composite.h"
#include "models/onhand.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/payments/settlement_screens.h"
#include "screens/reports/community/community_reports.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/sales/sales_per_customer_screen.h"
#include "screens/reports/sales/v_basket_card.h"
#include "screens/reports/stock/stock_reports.h"
#include "screens/till/till_dialog.h"
#include "support/person.h"
#include "sync/retrieval_utility.h"

#include <QElapsedTimer>
#include <QStackedWidget>

using namespace e2e;
using month::BookedSale;
using month::Books;
using month::Generator;
using month::Goods;
using month::PlannedSale;
using month::takingsText;

namespace {

constexpr quint32 kDefaultSeed = 20261219;
constexpr int kDefaultDays = 3;
constexpr int kDefaultSales = 4;

// The month runs as four programs at once under the test runner (TUVANE_MONTH_PART "1/4" ...), so
// that its longest cases do not run one after another on one core: each long case is given a part,
// and every case not named here (a new one too) runs in the last part.
int monthPartOf(const char* function, int lastPart)
{
    static const QHash<QByteArray, int> parts {
        {"aStopDuringTheUploadPassSendsEachSaleOnce", 1},
        {"aScanAfterATakenUpSaleSellsInTheNextSale", 1},
        {"theBooksCloseEachDay", 2},
        {"moneyThroughTheDrawerOutsideSalesThroughFaults", 2},
        {"aScanRightAfterAVoidSells", 3},
        {"aSaleOnAccountUndoneIsNoLongerOwed", 3},
        {"aFreshTillsFirstCashUpCountsItsOwnSales", 3},
        {"aDownloadOutWhenTheTillClosesStaysOutOfTheNextTill", 3},
        {"aTakenUpSaleStoppedBeforeItsPaymentLeavesNothing", 3},
        {"aScanAfterARestartSells", 3},
    };
    return std::min(parts.value(QByteArray(function), lastPart), lastPart);
}

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

const QString kFirstTill = QStringLiteral("TuvanePOS");
const QString kSecondTill = QStringLiteral("SecondTill");

double heldOnhand(DevBackend& backend, const QString& site, const QString& product)
{
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == site && jsonText(record, "pguid") == product)
            return jsonText(record, "onhand").toDouble();
    }
    return 0;
}

std::optional<double> tillOnhand(Store& store, const QString& site, const QString& product)
{
    for (const auto& record : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>()) {
        if (record->productGuid == product && record->sguid == site)
            return record->onhandQty.value_or(0);
    }
    return std::nullopt;
}

double topLineQty(SaleWorld& world, const QString& product)
{
    double qty = 0;
    for (const auto& line : world.lines()) {
        if (line->parent.value_or(QString()).isEmpty() && line->productGuid == product)
            qty += line->qty.value_or(0);
    }
    return qty;
}

qint64 shownCents(QLabel* label)
{
    return money::cents(std::optional(label->text().remove(QLatin1Char(',')).toDouble()));
}

// The stand-in's tenders of a basket by title, the change folded into cash.
QMap<QString, qint64> heldTakings(DevBackend& backend, const QString& basket)
{
    QMap<QString, qint64> out;
    for (const auto& record : backend.records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "basket_guid") != basket || !jsonText(record, "deleted_at").isEmpty())
            continue;
        QString title = jsonText(record, "title");
        if (title == QLatin1String("Change"))
            title = QStringLiteral("Cash");
        out[title] += money::cents(std::optional(jsonText(record, "amount").toDouble()));
    }
    for (auto it = out.begin(); it != out.end();) {
        if (it.value() == 0)
            it = out.erase(it);
        else
            ++it;
    }
    return out;
}

class Month
{
public:
    Month()
        : generator(quint32(envNumber("TUVANE_MONTH_SEED", int(kDefaultSeed))))
    {
        world.backend.keepIn(dir.filePath(QStringLiteral("backend.json")));
        for (const QString& site : {QString::fromLatin1(month::kFirstSite), QString::fromLatin1(month::kSecondSite)}) {
            for (const Goods& item : month::goods()) {
                if (item.moves.isEmpty())
                    books.open(site, QString::fromLatin1(item.guid),
                        heldOnhand(world.backend.backend(), site, QString::fromLatin1(item.guid)));
            }
        }
        // The catalogue's costs and rates, and each site's own cost, as the shop opens.
        for (const auto& record : world.backend->records(QStringLiteral("/products"))) {
            m_productCost[jsonText(record, "guid")] = money::cents(std::optional(jsonText(record, "cost").toDouble()));
            m_productVat[jsonText(record, "guid")] = jsonText(record, "vat").toDouble();
        }
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            books.setCost(jsonText(record, "sguid"), jsonText(record, "pguid"),
                money::cents(std::optional(jsonText(record, "cost").toDouble())));
            m_siteSell[jsonText(record, "sguid") + QLatin1Char('/') + jsonText(record, "pguid")]
                = money::cents(std::optional(jsonText(record, "sell").toDouble()));
        }
    }

    // The till of that folder in front of the cashier: the first start signs in, later ones start
    // the till again on its own store.
    // The second till signs in at the kiosk unless another site is named.
    bool startTill(const QString& folder, const QString& secondTillSite = QStringLiteral("Demo Harbour Kiosk"))
    {
        if (!m_started.contains(folder)) {
            m_started << folder;
            if (folder == kFirstTill)
                return world.signInToTheTill() != nullptr;
            return world.signInToAnotherTill(secondTillSite) != nullptr;
        }
        return world.restart(folder) != nullptr;
    }

    // Whether the till holds the parts of a composite: it fetches them when one is first sold.
    bool holdsPartsOf(const QString& product)
    {
        for (const auto& part : world.store().box(QStringLiteral("compositeBox"))->valuesAs<Composite>()) {
            if (part->parentGuid == product)
                return true;
        }
        return false;
    }

    // One sale as the cashier makes it; false with the step that failed.
    bool sell(
        PlannedSale plan, const QString& site, const QString& till, int day, QString* failed, bool offline = false)
    {
        const bool firstSite = site == QLatin1String(month::kFirstSite);
        // Offline, a composite the till never sold adds nothing (its parts cannot be fetched):
        // the cashier sells the rest.
        if (offline) {
            plan.lines.removeIf([&](const month::PlannedLine& line) {
                const Goods* item = month::goodsOf(line.product);
                return item && !item->moves.isEmpty() && !holdsPartsOf(line.product);
            });
            if (plan.lines.isEmpty())
                plan.lines.append({.product = QStringLiteral("demo-product-muffin")});
        }
        QStringList planned;
        for (const month::PlannedLine& line : plan.lines)
            planned << QStringLiteral("%1 x%2%3")
                           .arg(line.product)
                           .arg(line.qty)
                           .arg(line.lineDiscountPercent ? QStringLiteral(" less %1 %").arg(line.lineDiscountPercent)
                                                         : QString());
        note(QStringLiteral("selling %1%2%3")
                 .arg(planned.join(QStringLiteral(", ")), plan.parked ? QStringLiteral(", stored") : QString(),
                     plan.stoppedMidSale ? QStringLiteral(", stopped mid-sale") : QString()));
        // The lines as the cashier rings them up: scanned or tapped, a discount typed on some.
        const auto ringUp = [&]() -> bool {
            for (const month::PlannedLine& line : plan.lines) {
                const Goods* item = month::goodsOf(line.product);
                for (int unit = 0; unit < line.qty; ++unit) {
                    const double before = topLineQty(world, line.product);
                    if (item->barcode && firstSite) {
                        // The scanner types to whatever has the focus; the till takes it.
                        if (!person::scanBurst(QString::fromLatin1(item->barcode)))
                            return fail(failed, QStringLiteral("scan ") + line.product);
                    } else
                        world.till()->selectProduct(line.product);
                    QElapsedTimer adding;
                    adding.start();
                    const bool added = waitUntil([&] { return topLineQty(world, line.product) == before + 1; }, 30000);
                    if (adding.elapsed() > 3000)
                        qWarning("%s took %lld ms to reach the basket%s", qPrintable(line.product), adding.elapsed(),
                            offline ? " (offline)" : "");
                    if (!added) {
                        QWidget* focus = QApplication::focusWidget();
                        QStringList held;
                        for (const auto& line : world.lines())
                            held << line->productGuid.value_or(QString()) + QLatin1Char(' ')
                                    + QString::number(line->qty.value_or(0));
                        auto* row = focus ? qobject_cast<BasketProduct*>(focus->parentWidget()) : nullptr;
                        for (QWidget* up = focus; up && !row; up = up->parentWidget())
                            row = qobject_cast<BasketProduct*>(up);
                        TillDialog* over = TillDialog::topOf(world.till());
                        QWindow* keyboard = QGuiApplication::focusWindow();
                        QWidget* active = QApplication::activeWindow();
                        qInfo("the keyboard's window %s (%s), the active window %s, the till's window %s",
                            keyboard ? keyboard->metaObject()->className() : "none",
                            keyboard ? qPrintable(keyboard->objectName()) : "",
                            active ? active->metaObject()->className() : "none",
                            world.till()->window()->metaObject()->className());
                        return fail(failed,
                            QStringLiteral("add %1 (the focus on %2 %3 visible %4 text %5 of row %6; basket %7 holds "
                                           "%8; over the till %9)")
                                .arg(line.product,
                                    focus ? QString::fromLatin1(focus->metaObject()->className())
                                          : QStringLiteral("nothing"),
                                    focus ? focus->objectName() : QString(), focus && focus->isVisible() ? "yes" : "no",
                                    qobject_cast<QLineEdit*>(focus) ? qobject_cast<QLineEdit*>(focus)->text()
                                                                    : QString(),
                                    row && row->line() ? row->line()->productGuid.value_or(QString()) : QString(),
                                    world.basket() ? world.basket()->guid.value_or(QString()) : QString(),
                                    held.join(", "), over ? over->objectName() : QStringLiteral("nothing")));
                    }
                }
                if (line.lineDiscountPercent > 0 && !typeLineDiscount(line.product, line.lineDiscountPercent))
                    return fail(failed, QStringLiteral("line discount ") + line.product);
            }
            return true;
        };
        if (!ringUp())
            return false;
        if (plan.parked && !parkAndTakeUp(failed))
            return false;
        // Stopped dead before the payment, the sale was never made: the till starts with an empty
        // basket and the cashier rings the lines up again.
        if (plan.stoppedMidSale && (!stopMidSale(till, failed) || !ringUp()))
            return false;
        VTillBasket* panel = world.till()->basketPanel();
        if (plan.saleDiscountPercent > 0)
            panel->setDiscountText(QString::number(plan.saleDiscountPercent));
        if (plan.tipPercent > 0)
            panel->setTipText(QString::number(plan.tipPercent));
        const auto sold = world.basket();
        if (!waitUntil([&] { return shownCents(panel->totalLabel()) == money::cents(sold->incl); }, 10000))
            return fail(failed,
                QStringLiteral("total %1 against the basket's %2")
                    .arg(panel->totalLabel()->text(), money::text(money::cents(sold->incl))));

        BookedSale booked {.guid = *sold->guid, .site = site, .till = till, .day = day};
        booked.stock = month::stockMovedBy(plan.lines);
        // The amounts are worked out from the total the payment asks for: Pay waits for a
        // promotion's answer still out, so the panel's total may yet change under the cashier.
        const auto tendered = [&](qint64 total) {
            booked.total = total;
            QList<QPair<QString, QString>> amounts;
            qint64 typedSum = 0;
            for (const month::PlannedTender& tender : plan.tenders) {
                QString typed = tender.typed;
                if (tender.method == QLatin1String("Cash") && typed == QLatin1String("500")) {
                    // Notes over the total: change back.
                    const qint64 notes = (total / 5000 + 1) * 5000;
                    typed = money::text(notes);
                    booked.takings[tender.method] += total;
                    typedSum = total;
                } else if (!typed.isEmpty()) {
                    // Part of it in cash, the rest on the other method.
                    const qint64 part = std::min<qint64>(money::cents(std::optional(typed.toDouble())), total / 2);
                    typed = money::text(part);
                    booked.takings[tender.method] += part;
                    typedSum += part;
                } else
                    booked.takings[tender.method] += total - typedSum;
                amounts.append({tender.method, typed});
            }
            return amounts;
        };
        if (!pay(tendered, failed, &booked.tip))
            return false;
        if (world.lastTitle != QLatin1String("Sale Complete"))
            return fail(failed, QStringLiteral("title ") + world.lastTitle);
        note(QStringLiteral("sale %1 at %2: %3").arg(booked.guid, till, takingsText(booked.takings)));
        books.book(booked);
        return true;
    }

    // The basket stored with "Store Sale" under a name typed into the question, and taken up
    // again from the stored sales' picker of the empty basket that follows: the same sale with
    // the same lines.
    bool parkAndTakeUp(QString* failed, const std::function<bool()>& whileStored = {})
    {
        const auto sale = world.basket();
        QStringList before;
        for (const auto& line : world.lines())
            before << line->guid.value_or(QString());
        before.sort();
        VTillBasket* panel = world.till()->basketPanel();
        if (!person::press(panel, QStringLiteral("Store Sale")))
            return fail(failed, QStringLiteral("no Store Sale"));
        TillDialog* asked = nullptr;
        if (!waitUntil([&] { return (asked = TillDialog::topOf(panel)) != nullptr; }, 10000)
            || !person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")),
                QStringLiteral("table %1").arg(books.sales().size()))
            || !person::press(world.window(), QStringLiteral("Continue")))
            return fail(failed, QStringLiteral("no name asked for the stored sale"));
        if (!waitUntil(
                [&] { return sale->status == std::optional<qint64>(2) && world.basket() && world.basket() != sale; },
                10000))
            return fail(failed, QStringLiteral("the sale was not stored"));
        if (whileStored && !whileStored())
            return fail(failed, QStringLiteral("the stored sale's step failed"));
        const QString label = storedSaleLabel(*sale);
        QWidget* picker = nullptr;
        if (!waitUntil(
                [&] {
                    return (picker = world.till()->basketPanel()->control(QStringLiteral("storeSale")))
                        && picker->isVisible();
                },
                10000)
            || !person::pickRow(picker, label))
            return fail(failed, QStringLiteral("the stored sale %1 is not in the picker").arg(label));
        if (!waitUntil(
                [&] {
                    if (!world.basket() || world.basket()->guid != sale->guid)
                        return false;
                    QStringList after;
                    for (const auto& line : world.lines())
                        after << line->guid.value_or(QString());
                    after.sort();
                    return after == before;
                },
                10000))
            return fail(failed, QStringLiteral("the stored sale did not come back whole"));
        note(QStringLiteral("sale %1 stored and taken up").arg(sale->guid.value_or(QString())));
        ++parked;
        return true;
    }

    // The till stopped dead with a sale in its basket and started again on its store: the open
    // basket, never paid, is gone (the start's clean-up takes it), the till shows an empty one,
    // and the stand-in never heard of the sale.
    bool stopMidSale(const QString& till, QString* failed)
    {
        const QString sale = world.basket()->guid.value_or(QString());
        if (!world.restart(till))
            return fail(failed, QStringLiteral("the till did not start again mid-sale"));
        if (!waitUntil([&] { return world.basket() && world.basket()->guid != sale && world.lines().empty(); }, 10000))
            return fail(failed,
                QStringLiteral("after the stop the till shows basket %1 with %2 lines")
                    .arg(world.basket() ? world.basket()->guid.value_or(QString()) : QString())
                    .arg(world.basket() ? world.lines().size() : 0));
        if (!waitUntil([&] { return !service<BasketBloc>().basketByGuid(sale); }, 10000))
            return fail(failed, QStringLiteral("the unpaid basket %1 outlived the stop").arg(sale));
        if (heldBasket(world, sale))
            return fail(failed, QStringLiteral("the stand-in holds the unpaid basket %1").arg(sale));
        note(QStringLiteral("the till stopped dead in basket %1 and started again").arg(sale));
        ++stoppedMidSale;
        lastStopped = sale;
        return true;
    }

    // The payment as the fixture's pay makes it, with the tip the payment screen's summary shows.
    bool pay(const QList<QPair<QString, QString>>& amounts, QString* failed, qint64* tip)
    {
        return pay([&amounts](qint64) { return amounts; }, failed, tip);
    }

    // The same with the amounts worked out from the total the payment screen asks for.
    bool pay(const std::function<QList<QPair<QString, QString>>(qint64 total)>& tendered, QString* failed, qint64* tip)
    {
        const auto sold = world.basket();
        const int jobsBefore = int(world.printer().jobs().size());
        TillPaymentScreen* payment = world.openPayment();
        if (!payment)
            return fail(failed, QStringLiteral("payment screen"));
        *tip = 0;
        std::optional<qint64> total;
        for (const QString& line : payment->summaryLines()) {
            if (line.startsWith(QLatin1String("Tip ")))
                *tip = money::cents(std::optional(line.mid(4).remove(QLatin1Char(',')).toDouble()));
            if (line.startsWith(QLatin1String("Total ")))
                total = money::cents(std::optional(line.mid(6).remove(QLatin1Char(',')).toDouble()));
        }
        if (!total)
            return fail(
                failed, QStringLiteral("no total on the payment screen (%1)").arg(payment->summaryLines().join(", ")));
        if (!SaleWorld::choose(payment, tendered(*total)))
            return fail(failed, QStringLiteral("methods"));
        TillPaymentCompleteScreen* shown = world.complete(payment);
        if (!shown)
            return fail(failed, QStringLiteral("payment-complete screen"));
        world.lastTitle = shown->titleText();
        if (!waitUntil([&] { return int(world.printer().jobs().size()) > jobsBefore; }, 10000))
            return fail(failed, QStringLiteral("receipt"));
        if (!world.done(shown, sold))
            return fail(failed, QStringLiteral("next basket"));
        return true;
    }

    // The whole of an earlier sale of this till paid back in cash, its stock returned.
    bool refund(const BookedSale& sale, int day, QString* failed)
    {
        const auto sold = service<BasketBloc>().basketByGuid(sale.guid);
        if (!sold)
            return fail(failed, QStringLiteral("no sale %1 at the till").arg(sale.guid));
        if (!openRefund(world, sold))
            return fail(failed, QStringLiteral("refund of %1 not opened").arg(sale.guid));
        VTillBasket* panel = world.till()->basketPanel();
        const auto refund = world.basket();
        if (!waitUntil(
                [&] {
                    return shownCents(panel->totalLabel()) == -sale.total && money::cents(refund->incl) == -sale.total;
                },
                10000))
            return fail(failed,
                QStringLiteral("refund total %1 for a sale of %2")
                    .arg(panel->totalLabel()->text(), money::text(sale.total)));
        BookedSale booked {.guid = *refund->guid,
            .site = sale.site,
            .till = sale.till,
            .day = day,
            .total = -sale.total,
            .tip = -sale.tip,
            .refund = true,
            .refunds = sale.guid};
        for (auto it = sale.stock.begin(); it != sale.stock.end(); ++it)
            booked.stock[it.key()] = -it.value();
        booked.takings[QStringLiteral("Cash")] = -sale.total;
        if (!world.pay({{QStringLiteral("Cash"), QString()}}, failed))
            return false;
        if (world.lastTitle != QLatin1String("Refund Complete"))
            return fail(failed, QStringLiteral("title ") + world.lastTitle);
        note(QStringLiteral("refund %1 of %2").arg(booked.guid, sale.guid));
        books.book(booked);
        m_refunded << sale.guid;
        return true;
    }

    // The sale in front of the cashier paid in cash as the panel shows it, and booked with the
    // stock of its lines.
    bool payInCash(
        const QList<month::PlannedLine>& lines, const QString& site, const QString& till, int day, QString* failed)
    {
        VTillBasket* panel = world.till()->basketPanel();
        const auto sold = world.basket();
        if (!waitUntil([&] { return shownCents(panel->totalLabel()) == money::cents(sold->incl); }, 10000))
            return fail(failed,
                QStringLiteral("total %1 against the basket's %2")
                    .arg(panel->totalLabel()->text(), money::text(money::cents(sold->incl))));
        BookedSale booked {
            .guid = *sold->guid, .site = site, .till = till, .day = day, .total = shownCents(panel->totalLabel())};
        booked.stock = month::stockMovedBy(lines);
        booked.takings[QStringLiteral("Cash")] = booked.total;
        if (!pay({{QStringLiteral("Cash"), QString()}}, failed, &booked.tip))
            return false;
        note(QStringLiteral("sale %1 at %2: %3").arg(booked.guid, till, takingsText(booked.takings)));
        books.book(booked);
        return true;
    }

    // A sale of this till not paid back or voided yet, drawn from the seed; null when there is none.
    const BookedSale* refundable(const QString& till)
    {
        QList<const BookedSale*> candidates;
        for (const BookedSale& sale : books.sales()) {
            if (!sale.customer.isEmpty())
                continue;
            if (sale.till == till && !sale.refund && !sale.isVoid && !m_refunded.contains(sale.guid)
                && !m_voided.contains(sale.guid))
                candidates << &sale;
        }
        return candidates.isEmpty() ? nullptr : candidates.at(generator.below(int(candidates.size())));
    }

    // An earlier sale's page opened while the network is down: once the page has asked the
    // backend, it offers neither Void nor Refund, and still the reprint.
    bool offersNeitherOffline(const BookedSale& sale, QString* failed)
    {
        const auto sold = service<BasketBloc>().basketByGuid(sale.guid);
        if (!sold)
            return fail(failed, QStringLiteral("no sale %1 at the till").arg(sale.guid));
        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        const auto offers
            = [&](const char* name) { return detail && detail->actionNames().contains(QLatin1String(name)); };
        const bool neither = waitUntil(
            [&] { return !service<LocalConfigBloc>().isOnline() && !offers("Void") && !offers("Refund"); }, 10000);
        const QString shown = detail ? detail->actionNames().join(", ") : QStringLiteral("no page");
        if (detail)
            detail->close_();
        // The cashier goes on once the page is gone.
        waitUntil([&] { return !TillDialog::topOf(world.till()); }, 10000);
        if (!neither || !shown.contains(QLatin1String("Print")))
            return fail(failed, QStringLiteral("the page offers %1 offline").arg(shown));
        return true;
    }

    // An earlier sale voided from its detail with the real buttons, its items returned to stock or
    // not; its tenders are reversed at the void. A sale the card paid is refused its void (only the
    // card service can credit the card): the cashier is told, and it stands, to be refunded later.
    bool voidSale(const BookedSale& sale, bool returnItems, int day, QString* failed)
    {
        if (sale.takings.value(QStringLiteral("PAX")) != 0)
            return voidOfACardSaleIsRefused(sale, failed);
        const auto sold = service<BasketBloc>().basketByGuid(sale.guid);
        if (!sold)
            return fail(failed, QStringLiteral("no sale %1 at the till").arg(sale.guid));
        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        // The page asks the backend first: after an outage that the till has not seen end, Void
        // shows once the page's own check finds the network back, as the cashier waits.
        if (!waitUntil([&] { return detail && detail->actionNames().contains(QStringLiteral("Void")); }, 10000))
            return fail(failed,
                QStringLiteral("no Void on the sale's detail (offers %1; status %2, incl %3, online %4)")
                    .arg(detail ? detail->actionNames().join(", ") : QStringLiteral("no detail"))
                    .arg(sold->status.value_or(-1))
                    .arg(sold->incl.value_or(0))
                    .arg(service<LocalConfigBloc>().isOnline()));
        detail->runAction(QStringLiteral("Void"));
        TillDialog* confirm = nullptr;
        if (!waitUntil(
                [&] {
                    return (confirm = TillDialog::topOf(world.till()))
                        && confirm->objectName() == QLatin1String("saleActionDialog");
                },
                10000)
            || !person::press(confirm, QStringLiteral("Void")))
            return fail(failed, QStringLiteral("no void question"));
        TillDialog* question = nullptr;
        if (!waitUntil([&] { return (question = TillDialog::topOf(world.till())) && question != confirm; }, 10000)
            || !person::press(
                question, returnItems ? QStringLiteral("Yes, return items") : QStringLiteral("No, discard items")))
            return fail(failed, QStringLiteral("no return question"));
        if (!waitUntil([&] { return sold->status == std::optional<qint64>(4); }, 10000))
            return fail(failed, QStringLiteral("not voided"));
        // The cashier waits for the question's spinner to go before the next scan: a scan over it
        // is not the till's.
        const QPointer<TillDialog> asked(question);
        if (!waitUntil([&] { return !asked || TillDialog::topOf(world.till()) != asked; }, 15000))
            return fail(failed, QStringLiteral("the void's question stays over the till"));
        if (detail)
            detail->close_();
        waitUntil([&] { return !TillDialog::topOf(world.till()); }, 10000);
        BookedSale booked {.guid = sale.guid + QStringLiteral("-void"),
            .site = sale.site,
            .till = sale.till,
            .day = day,
            .refunds = sale.guid,
            .isVoid = true};
        for (auto it = sale.takings.begin(); it != sale.takings.end(); ++it)
            booked.takings[it.key()] = -it.value();
        if (returnItems) {
            for (auto it = sale.stock.begin(); it != sale.stock.end(); ++it)
                booked.stock[it.key()] = -it.value();
        }
        note(QStringLiteral("void of %1, items %2").arg(sale.guid, returnItems ? "back" : "kept"));
        books.book(booked);
        m_voided << sale.guid;
        return true;
    }

    bool voidOfACardSaleIsRefused(const BookedSale& sale, QString* failed)
    {
        const auto sold = service<BasketBloc>().basketByGuid(sale.guid);
        if (!sold)
            return fail(failed, QStringLiteral("no sale %1 at the till").arg(sale.guid));
        const auto refused = [&] {
            for (VToastCard* card : VToastService::instance().cards(world.window())) {
                if (card->content().title == QLatin1String("Refund Through the Card"))
                    return true;
            }
            return false;
        };
        for (VToastCard* card : VToastService::instance().cards(world.window()))
            card->close();
        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), sold);
        if (!waitUntil([&] { return detail && detail->actionNames().contains(QStringLiteral("Void")); }, 10000))
            return fail(failed, QStringLiteral("no Void on the card sale's detail"));
        detail->runAction(QStringLiteral("Void"));
        if (!waitUntil(refused, 10000))
            return fail(failed, QStringLiteral("the void of card sale %1 was not refused").arg(sale.guid));
        const TillDialog* asked = TillDialog::topOf(world.till());
        if (asked && asked->objectName() == QLatin1String("saleActionDialog"))
            return fail(failed, QStringLiteral("the void of card sale %1 was asked for").arg(sale.guid));
        if (sold->status != std::optional<qint64>(3))
            return fail(failed, QStringLiteral("card sale %1 changed on a refused void").arg(sale.guid));
        if (detail)
            detail->close_();
        note(QStringLiteral("void of card sale %1 refused").arg(sale.guid));
        return true;
    }

    // Stock from the bakery supplier at a new unit cost, or one unit sent back to it, processed
    // at the till as the editor's Process does (the upload pass finishes it when the backend is
    // out of reach). Empty when it was processed or left pending; else what failed.
    QString supplierDocument(bool receipt, const QString& site)
    {
        QStringList stocked;
        for (const Goods& item : month::goods()) {
            if (item.moves.isEmpty())
                stocked << QString::fromLatin1(item.guid);
        }
        const QString product = stocked.at(generator.below(int(stocked.size())));
        SupplierOrderBloc& documents = service<SupplierOrderBloc>();
        std::shared_ptr<SupplierOrder> document
            = awaitTask(receipt ? documents.createSupplierInvoice(nullptr) : documents.createSupplierReturn(nullptr));
        if (!document)
            return QStringLiteral("no document made");
        awaitTask(documents.createStockOrderLine(document, product));
        const auto line = documents.lineOfProduct(*document, product);
        if (!line)
            return QStringLiteral("no line of %1").arg(product);
        const double qty = receipt ? 2 + generator.below(5) : 1;
        const auto goods = service<ProductBloc>().productByGuid(product);
        const std::optional<double> cost
            = receipt ? std::optional<double>(goods->cost.value_or(0) + 0.5 * (1 + generator.below(3))) : std::nullopt;
        awaitTask(documents.updateSupplierOrderLine(std::nullopt, qty, line, cost, goods));
        const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(documents.linesOf(*document));
        const QString reference = QStringLiteral("M-%1").arg(m_documents.size() + 1);
        const QDateTime date = QDateTime::currentDateTime();
        const auto header = [&documents, document, totals, reference, site, date]() {
            return documents.updateSupplierOrder(QStringLiteral("month"), reference, 1,
                QStringLiteral("demo-supplier-bakery"), document, money::amount(totals.exclCents),
                money::amount(totals.vatCents), {.date = date, .receivingLocationGuid = site});
        };
        awaitTask(documents.completeDocument(document, true, header));
        // Received at the cost typed, which the site holds the product at from now (the till takes
        // the site's cost for the product's); sent back at the cost the site holds it at.
        const qint64 unit = receipt ? money::cents(cost) : books.cost(site, product);
        const qint64 excl = std::llround(qty * double(unit));
        const qint64 vat = money::cents(std::optional(money::amount(excl) * m_productVat.value(product) / 100.0));
        books.move({site, product, receipt ? QStringLiteral("Received") : QStringLiteral("Return"),
            receipt ? qty : -qty, excl, vat});
        books.book(month::BookedDocument {*document->guid, site, receipt ? 2 : 3, reference, date, 1, excl, vat});
        if (receipt)
            books.setCost(site, product, unit);
        m_documents << *document->guid;
        return {};
    }

    // A count of the bakery shelf: each product counted at what the log says, give or take what
    // the draw finds missing or over; the count becomes the level. Empty when it completed.
    QString stockTake(const QString& site)
    {
        StockTakeBloc& takes = service<StockTakeBloc>();
        if (!awaitTask(takes.createPartialStockTake(std::nullopt, QStringLiteral("demo-category-bakery"))))
            return QStringLiteral("the take did not start");
        const auto take = takes.takeInProgress();
        if (!take)
            return QStringLiteral("no take in progress");
        QMap<QString, double> counted;
        for (const auto& line : takes.linesOf(*take)) {
            const QString product = line->productGuid.value_or(QString());
            const double count = books.knows(site, product)
                ? std::max(0.0, books.stock(site, product) + generator.below(5) - 2)
                : line->expected.value_or(0);
            awaitTask(takes.updateStockTakeLine(take, line, count));
            counted[product] = count;
        }
        const StockTakeCompletion done = awaitTask(takes.completeStockTake(take));
        if (!done.completedLocally)
            return QStringLiteral("the take did not complete");
        for (auto it = counted.begin(); it != counted.end(); ++it) {
            if (books.knows(site, it.key()))
                books.count(site, it.key(), it.value(), m_productCost.value(it.key()));
        }
        m_takes << *take->guid;
        return {};
    }

    // The store cash-up at the end of a till's shift: the cash counted is what the log says the
    // drawer took, give or take what the draw puts over or under. Each line's expected takings are
    // the log's for the method since the till's last cash-up, and the difference is counted less
    // expected. Empty when they agree; else the disagreements.
    QStringList cashUp(const QString& till)
    {
        QMap<QString, qint64> takings;
        const QList<BookedSale>& sales = books.sales();
        const qsizetype from = m_cashedUpTo.value(till);
        for (qsizetype i = from; i < sales.size(); ++i) {
            if (sales[i].till != till)
                continue;
            for (auto it = sales[i].takings.begin(); it != sales[i].takings.end(); ++it)
                takings[it.key()] += it.value();
        }
        addMovementTakings(till, takings);
        const qint64 over = 100 * (generator.below(5) - 2);
        const qint64 counted = takings.value(QStringLiteral("Cash")) + over;
        CashUpBloc& cashUps = service<CashUpBloc>();
        const CashUpStart start = awaitTask(cashUps.createCashUpBoilerplate(QStringLiteral("demo-user-owner"), 0));
        if (!start.cashUp)
            return {QStringLiteral("the cash-up did not start")};
        awaitTask(cashUps.populateCashUpValues(start.cashUp, money::amount(counted)));
        start.cashUp->step = 2;
        start.cashUp->save();
        awaitTask(cashUps.completeCashUp(start.cashUp));
        m_cashedUpTo[till] = sales.size();
        m_cashUps << *start.cashUp->guid;

        QStringList out;
        QMap<QString, qint64> expected;
        for (const auto& line : cashUps.linesOf(start.cashUp->guid)) {
            if (const qint64 cents = money::cents(line->calculated))
                expected[line->tenderName.value_or(QString())] += cents;
        }
        for (auto it = takings.begin(); it != takings.end();) {
            if (it.value() == 0)
                it = takings.erase(it);
            else
                ++it;
        }
        if (expected != takings) {
            out << QStringLiteral("cash-up expects %1, the log took %2")
                       .arg(takingsText(expected), takingsText(takings));
            // The period's sales in the log and the tenders the cash-up covered, to find the one
            // that moved.
            for (qsizetype i = from; i < sales.size(); ++i) {
                if (sales[i].till == till)
                    out << QStringLiteral("  log %1%2: %3")
                               .arg(sales[i].guid, sales[i].refund ? QStringLiteral(" refund") : QString(),
                                   takingsText(sales[i].takings));
            }
            for (const auto& tender : cashUps.getCashUpTenders(*start.cashUp))
                out << QStringLiteral("  tender %1 of %2: %3 %4 at %5%6")
                           .arg(tender->guid.value_or(QString()), tender->basketGuid.value_or(QString()),
                               tender->title ? *tender->title : QString(), money::text(money::cents(tender->amount)),
                               tender->updatedAt.toString(Qt::ISODateWithMs),
                               tender->deletedAt.isValid() ? QStringLiteral(" deleted") : QString());
            journalTail(60);
        }
        if (money::cents(start.cashUp->difference) != over)
            out << QStringLiteral("cash-up difference %1, counted over by %2")
                       .arg(money::text(money::cents(start.cashUp->difference)), money::text(over));
        if (money::cents(start.cashUp->total) != counted)
            out << QStringLiteral("cash-up total %1, counted %2")
                       .arg(money::text(money::cents(start.cashUp->total)), money::text(counted));
        return out;
    }

    // Every cash-up and supplier document so far applied once at the stand-in.
    QStringList cashUpDisagreements()
    {
        QStringList out;
        for (const QString& guid : m_takes) {
            const int applied = world.backend->appliedCount(QStringLiteral("stockTake"), guid);
            if (applied != 1)
                out << QStringLiteral("stock take %1 applied %2 times").arg(guid).arg(applied);
        }
        for (const QString& guid : m_documents) {
            const int applied = world.backend->appliedCount(QStringLiteral("document"), guid);
            if (applied != 1)
                out << QStringLiteral("document %1 applied %2 times").arg(guid).arg(applied);
        }
        for (const QString& guid : m_cashUps) {
            const int applied = world.backend->appliedCount(QStringLiteral("cashUp"), guid);
            if (applied != 1)
                out << QStringLiteral("cash-up %1 applied %2 times").arg(guid).arg(applied);
        }
        return out;
    }

    // Each site's Daily Summary for the run, through the report service of the till in front of
    // the cashier: each method took what the log says the tills took on it (sales, refunds and
    // voids), and the total is their sum.
    QStringList reportDisagreements()
    {
        QStringList out;
        const QDate today = world.backend->now().date();
        for (const QString& site : {QString::fromLatin1(month::kFirstSite), QString::fromLatin1(month::kSecondSite)}) {
            QMap<QString, qint64> takings;
            for (const BookedSale& sale : books.sales()) {
                if (sale.site != site)
                    continue;
                for (auto it = sale.takings.begin(); it != sale.takings.end(); ++it)
                    takings[it.key()] += it.value();
            }
            qint64 total = 0;
            for (auto it = takings.begin(); it != takings.end();) {
                total += it.value();
                if (it.value() == 0)
                    it = takings.erase(it);
                else
                    ++it;
            }
            ReportInputs inputs;
            inputs.cguid = QStringLiteral("demo-company-0001");
            inputs.sguid = site;
            inputs.dateStart = reportStartText(today.addDays(-1));
            inputs.dateEnd = reportEndText(today);
            inputs.options.siteFilter = true;
            ReportUtility reports;
            const ReportReply reply = awaitTask(reports.fetch(ReportKind::saleDailySummary, std::move(inputs)));
            if (!reply.view) {
                out << QStringLiteral("no Daily Summary for %1").arg(site);
                continue;
            }
            const boost::json::object* totals = report_values::object(*reply.view, "totals");
            const boost::json::object* methods = totals ? report_values::object(*totals, "tenders") : nullptr;
            QMap<QString, qint64> reported;
            if (methods) {
                for (const auto& entry : *methods) {
                    const qint64 cents = money::cents(
                        std::optional(entry.value().is_number() ? entry.value().to_number<double>() : 0.0));
                    if (cents != 0)
                        reported[QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()))] = cents;
                }
            }
            const boost::json::value* reportedTotal = totals ? report_values::member(*totals, "total") : nullptr;
            const qint64 shownTotal = reportedTotal && reportedTotal->is_number()
                ? money::cents(std::optional(reportedTotal->to_number<double>()))
                : 0;
            if (reported != takings || shownTotal != total)
                out << QStringLiteral("Daily Summary of %1: %2, total %3; the log took %4, total %5")
                           .arg(site, takingsText(reported), money::text(shownTotal), takingsText(takings),
                               money::text(total));
            out << salesSummaryDisagreements(site, today);
        }
        return out;
    }

    // The site's Sales Summary: the sales counted are the log's sales standing (no refunds, none
    // voided), and what they sold is, to the cent, the log's totals less tips of every sale and
    // refund standing; its excl and VAT add up to it.
    QStringList salesSummaryDisagreements(const QString& site, const QDate& today)
    {
        qint64 count = 0;
        qint64 sold = 0;
        for (const BookedSale& sale : books.sales()) {
            if (sale.site != site || sale.isVoid || m_voided.contains(sale.guid))
                continue;
            if (!sale.refund)
                ++count;
            sold += sale.total - sale.tip;
        }
        ReportInputs inputs;
        inputs.cguid = QStringLiteral("demo-company-0001");
        inputs.sguid = site;
        inputs.dateStart = reportStartText(today.addDays(-1));
        inputs.dateEnd = reportEndText(today);
        inputs.options.siteFilter = true;
        ReportUtility reports;
        const ReportReply reply = awaitTask(reports.fetch(ReportKind::saleSummary, std::move(inputs)));
        if (!reply.view)
            return {QStringLiteral("no Sales Summary for %1").arg(site)};
        const boost::json::object* totals = report_values::object(*reply.view, "totals");
        const auto figure = [&](const char* key) -> qint64 {
            const boost::json::value* value = totals ? report_values::member(*totals, key) : nullptr;
            return value && value->is_number() ? money::cents(std::optional(value->to_number<double>())) : 0;
        };
        const boost::json::value* counted = totals ? report_values::member(*totals, "total_sales") : nullptr;
        const qint64 reportedCount = counted && counted->is_number() ? qint64(counted->to_number<double>()) : 0;
        QStringList out;
        if (reportedCount != count || figure("sell") != sold)
            out << QStringLiteral("Sales Summary of %1: %2 sales selling %3; the log made %4 selling %5")
                       .arg(site)
                       .arg(reportedCount)
                       .arg(money::text(figure("sell")))
                       .arg(count)
                       .arg(money::text(sold));
        if (figure("sell_excl") + figure("vat") != figure("sell"))
            out << QStringLiteral("Sales Summary of %1: excl %2 + VAT %3 is not %4")
                       .arg(site, money::text(figure("sell_excl")), money::text(figure("vat")),
                           money::text(figure("sell")));
        return out;
    }

    // The line's discount field, opened on its row, typed into and taken with Enter.
    bool typeLineDiscount(const QString& product, int percent)
    {
        BasketProduct* row = nullptr;
        for (BasketProduct* candidate : world.till()->basketPanel()->rows()) {
            if (candidate->line() && candidate->line()->productGuid == product
                && candidate->line()->parent.value_or(QString()).isEmpty())
                row = candidate;
        }
        if (!row)
            return false;
        // The line, not its row: the panel may build its rows anew while the cashier types.
        const auto line = row->line();
        row->setExpanded(true);
        QPointer<VTextFieldValueDiscount> field
            = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
        if (!field || !waitUntil([&] { return field && field->isVisible(); }, 3000) || !emptyAsAPersonDoes(field)
            || !person::type(QString::number(percent)) || !person::pressKey(Qt::Key_Return))
            return false;
        if (!waitUntil([&] { return line->discountPercentage == std::optional(double(percent)); }, 5000)) {
            qWarning("the line of %s carries %s %% after %d %% was typed into \"%s\"", qPrintable(product),
                qPrintable(QString::number(line->discountPercentage.value_or(-1))), percent,
                field ? qPrintable(field->text()) : "a field since gone");
            return false;
        }
        return true;
    }

    // The network back, no faults: what waits is sent, and the till downloads its site's stock.
    // Empty when everything went; else what is left.
    QString settle()
    {
        sendWhatWaits(world);
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
        QStringList left;
        if (const int unsent = unsentRecordCount()) {
            // Which records, to find the step that left them.
            QStringList which;
            forEachUnsentRecord([&](const QString& boxName, const std::shared_ptr<Record>& record) {
                QString guid;
                if (const auto* basket = dynamic_cast<const Basket*>(record.get()))
                    guid = basket->guid.value_or(QString()) + QStringLiteral(" status ")
                        + QString::number(basket->status.value_or(-1));
                else if (const auto* line = dynamic_cast<const BasketLine*>(record.get()))
                    guid = line->guid.value_or(QString()) + QStringLiteral(" of ")
                        + line->basketGuid.value_or(QString());
                else if (const auto* tender = dynamic_cast<const Tender*>(record.get()))
                    guid = tender->guid.value_or(QString()) + QStringLiteral(" of ")
                        + tender->basketGuid.value_or(QString());
                else if (const auto* onhand = dynamic_cast<const Onhand*>(record.get()))
                    guid = onhand->productGuid.value_or(QString()) + QStringLiteral(" at ")
                        + onhand->sguid.value_or(QString());
                which << boxName + QLatin1Char(' ') + guid;
            });
            left << QStringLiteral("%1 records unsent (%2)").arg(unsent).arg(which.join(QStringLiteral("; ")))
                    + journalTail();
        }
        if (const int marks = writeJournal().count()) {
            // Which writes, to find the step that left them.
            writeJournal().waitUntilWritten();
            QFile file(writeJournal().path());
            const QString held = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            left << QStringLiteral("%1 writes in doubt %2").arg(marks).arg(held) + journalTail();
        }
        return left.join(QStringLiteral(", "));
    }

    // The site's stock at the till in front of the cashier and at the stand-in against the log.
    QStringList stockDisagreements(const QString& site)
    {
        QStringList out;
        for (const QString& product : books.products(site)) {
            const double expected = books.stock(site, product);
            const double held = heldOnhand(world.backend.backend(), site, product);
            const std::optional<double> till = tillOnhand(world.store(), site, product);
            if (held != expected || !till || *till != expected)
                out << QStringLiteral("%1 at %2: log %3, stand-in %4, till %5")
                           .arg(product, site)
                           .arg(expected)
                           .arg(held)
                           .arg(till ? QString::number(*till) : QStringLiteral("none"));
        }
        // What the log booked at the site, to find the step behind a difference.
        if (!out.isEmpty()) {
            for (const BookedSale& sale : books.sales()) {
                if (sale.site != site)
                    continue;
                QStringList moves;
                for (auto it = sale.stock.begin(); it != sale.stock.end(); ++it)
                    moves << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
                out << QStringLiteral("  day %1 %2%3%4: %5")
                           .arg(sale.day)
                           .arg(sale.guid, sale.refund ? QStringLiteral(" refund") : QString(),
                               sale.isVoid ? QStringLiteral(" void") : QString(), moves.join(", "));
            }
        }
        return out;
    }

    // The card service against the log: every approval it gave was settled once (a repeat
    // marked as one may follow) and never reversed, and together they took what the log's sales
    // took on the card service.
    QStringList cardDisagreements()
    {
        QStringList out;
        const CardSim& card = world.card();
        QMap<QString, QStringList> advised;
        for (const auto& received : card.receivedOf(CardSim::Kind::advice))
            advised[CardSim::field(received.xml, QStringLiteral("RRN"))]
                << CardSim::field(received.xml, QStringLiteral("Type")) + QLatin1Char('/')
                    + CardSim::field(received.xml, QStringLiteral("RepeatCount"));
        // Which connection brought each advice, to tell a second pass from a second till.
        QMap<QString, QStringList> connections;
        for (const auto& received : card.receivedOf(CardSim::Kind::advice))
            connections[CardSim::field(received.xml, QStringLiteral("RRN"))] << QString::number(received.connection);
        qint64 authorised = 0;
        QSet<QString> approvals;
        for (const auto& received : card.receivedOf(CardSim::Kind::auth)) {
            const QString rrn = CardSim::field(received.xml, QStringLiteral("RRN"));
            authorised += CardSim::field(received.xml, QStringLiteral("AmountTotal")).toLongLong();
            approvals << rrn;
            // Settled once: one first Final; a repeat of it (its answer lost to a stop) says so.
            const QStringList advices = advised.value(rrn);
            if (advices.count(QStringLiteral("Final/0")) != 1
                || std::any_of(advices.begin(), advices.end(),
                    [](const QString& a) { return !a.startsWith(QLatin1String("Final/")); }))
                out << QStringLiteral("approval %1 of %2 advised %3 (connections %4 of %5)")
                           .arg(rrn, CardSim::field(received.xml, QStringLiteral("AmountTotal")),
                               advised.value(rrn).join(", "), connections.value(rrn).join(", "),
                               QString::number(received.connection));
        }
        for (auto it = advised.begin(); it != advised.end(); ++it) {
            if (!approvals.contains(it.key()))
                out << QStringLiteral("advice of %1 without its approval: %2").arg(it.key(), it.value().join(", "));
        }
        qint64 taken = 0;
        for (const BookedSale& sale : books.sales()) {
            if (!sale.isVoid)
                taken += sale.takings.value(QStringLiteral("PAX"));
        }
        if (authorised != taken)
            out << QStringLiteral("the card service approved %1, the log's sales took %2 on it")
                       .arg(money::text(authorised), money::text(taken));
        return out;
    }

    // Whether the stand-in holds the whole void of a sale: the basket voided, every line at no
    // price and the tenders reversed.
    bool heldAsVoided(const QString& sale)
    {
        DevBackend& backend = world.backend.backend();
        const auto held = heldBasket(world, sale);
        if (!held || jsonText(*held, "status") != QLatin1String("4") || !heldTakings(backend, sale).isEmpty())
            return false;
        for (const auto& record : backend.records(QStringLiteral("/basketlines"))) {
            if (jsonText(record, "basket_guid") == sale && jsonText(record, "sell").toDouble() != 0)
                return false;
        }
        return true;
    }

    // Every sale booked so far against what the stand-in holds and applied.
    QStringList saleDisagreements()
    {
        QStringList out;
        DevBackend& backend = world.backend.backend();
        for (const BookedSale& sale : books.sales()) {
            if (sale.isVoid)
                continue;
            const bool voided = m_voided.contains(sale.guid);
            const int applied = backend.appliedCount(QStringLiteral("sale"), sale.guid);
            if (applied != 1)
                out << QStringLiteral("sale %1 applied %2 times").arg(sale.guid).arg(applied);
            const auto held = heldBasket(world, sale.guid);
            if (!held) {
                out << QStringLiteral("sale %1 missing at the stand-in").arg(sale.guid);
                continue;
            }
            const qint64 excl = money::cents(std::optional(jsonText(*held, "excl").toDouble()));
            const qint64 vat = money::cents(std::optional(jsonText(*held, "vat").toDouble()));
            const qint64 incl = money::cents(std::optional(jsonText(*held, "incl").toDouble()));
            // A void keeps the sale's excl and VAT, and its total is 0.
            if (excl + vat != (voided ? sale.total : incl) || incl != (voided ? 0 : sale.total))
                out << QStringLiteral("sale %1: excl %2 + VAT %3, incl %4, shown %5")
                           .arg(sale.guid, money::text(excl), money::text(vat), money::text(incl),
                               money::text(sale.total));
            if (jsonText(*held, "status") != QLatin1String(voided ? "4" : "3"))
                out << QStringLiteral("sale %1 has status %2").arg(sale.guid, jsonText(*held, "status"));
            // A void's reversals stand beside the sale's tenders: together they took nothing.
            const auto takings = heldTakings(backend, sale.guid);
            if (takings != (voided ? QMap<QString, qint64>() : sale.takings))
                out << QStringLiteral("sale %1 took %2 at the stand-in, %3 at the till")
                           .arg(sale.guid, takingsText(takings), takingsText(sale.takings));
        }
        for (const QString& duplicate : world.duplicatePosts())
            out << QStringLiteral("posted again: ") + duplicate;
        // What the stand-in received of the sales, in order, to find the write behind a fault.
        if (!out.isEmpty()) {
            static const QStringList kSalePaths {"/baskets", "/basketlines", "/tenders"};
            for (const auto& recorded : backend.requests()) {
                if (kSalePaths.contains(recorded.request.path))
                    out << QStringLiteral("  %1 %2 %3%4")
                               .arg(QString::fromLatin1(recorded.request.method), recorded.request.path,
                                   formGuid(recorded.form),
                                   recorded.duplicateGuid ? QStringLiteral(" (held already)") : QString());
            }
        }
        return out;
    }

    // The Reports tab of the till in front of the cashier, its section and report picked as the
    // back office does; the report once it has shown its first answer, for the store asked for
    // (picked, then the refresh pressed). Null when it did not show.
    template<class Screen> Screen* openReport(int section, const QString& name, const std::optional<QString>& store)
    {
        auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
        if (!main)
            return nullptr;
        main->onTabSelected(4);
        auto* hub = main->currentNavigator() ? qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen())
                                             : nullptr;
        if (!hub)
            return nullptr;
        hub->selectSection(section);
        auto* group = qobject_cast<ReportsGroupScreen*>(hub->content());
        if (!group)
            return nullptr;
        group->selectReport(name);
        QPointer<Screen> screen;
        const auto shown = [&] {
            auto* list = screen && screen->body() ? qobject_cast<ReportSectionList*>(screen->body()) : nullptr;
            return screen && screen->hasLoadedOnce() && !screen->isLoading() && (!list || list->isComplete());
        };
        if (!waitUntil([&] { return (screen = qobject_cast<Screen*>(group->reportScreen())) != nullptr; }, 10000)
            || !waitUntil(shown, 30000))
            return nullptr;
        if (screen->storeFilter() != store.value_or(QString())) {
            const auto asked = [&] {
                int count = 0;
                for (const auto& recorded : world.backend->requests())
                    count += recorded.request.path.endsWith(QLatin1String("_report")) ? 1 : 0;
                return count;
            };
            const int before = asked();
            screen->pickStore(store);
            if (!person::click(screen->refreshButton())
                || !waitUntil([&] { return asked() > before && shown(); }, 30000))
                return nullptr;
        }
        return screen;
    }

    QString productName(const QString& product) const
    {
        const auto record = service<ProductBloc>().productByGuid(product);
        return record ? record->name.value_or(QString()) : QString();
    }

    QString siteName(const QString& site)
    {
        for (const auto& record : world.backend->records(QStringLiteral("/sites"))) {
            if (jsonText(record, "guid") == site)
                return jsonText(record, "name");
        }
        return {};
    }

    // The texts of the labels a report puts just above a table: the nearest item before it in a
    // layout that holds any (a heading, and beside it what the report says of the table).
    static QStringList labelsAbove(QWidget* table)
    {
        const std::function<void(QLayoutItem*, QStringList&)> collect
            = [&collect](QLayoutItem* item, QStringList& texts) {
                  if (QWidget* widget = item->widget()) {
                      if (auto* label = qobject_cast<QLabel*>(widget))
                          texts << label->text();
                      for (auto* label : widget->findChildren<QLabel*>())
                          texts << label->text();
                  } else if (QLayout* inner = item->layout()) {
                      for (int i = 0; i < inner->count(); ++i)
                          collect(inner->itemAt(i), texts);
                  }
              };
        for (QWidget* item = table; item && item->parentWidget(); item = item->parentWidget()) {
            QLayout* layout = item->parentWidget()->layout();
            for (int i = (layout ? layout->indexOf(item) : -1) - 1; i >= 0; --i) {
                QStringList texts;
                collect(layout->itemAt(i), texts);
                if (!texts.isEmpty())
                    return texts;
            }
        }
        return {};
    }

    static QString figure(double value) { return QString::number(value, 'f', 2); }

    // Each site's In Stock as the Reports tab shows it: every product the log holds any of, on
    // hand as the log says, at the cost the site holds it at (the last received, else the
    // catalogue's) and the site's price; none the log holds nothing of; the grand total the sum.
    QStringList inStockDisagreements(const QString& site)
    {
        auto* report = openReport<InStockScreen>(ReportsScreen::stock, QStringLiteral("In Stock"), site);
        if (!report)
            return {QStringLiteral("In Stock of %1 did not show").arg(site)};
        QMap<QString, QStringList> shown;
        for (VReportTable* table : report->categoryTables()) {
            for (int row = 0; row < table->reportModel()->rowCount(); ++row) {
                const QStringList cells = table->rowTexts(row);
                if (cells.value(0) != QLatin1String("Total"))
                    shown[cells.value(1)] = cells;
            }
        }
        QStringList out;
        double onhand = 0;
        qint64 cost = 0;
        for (const QString& product : books.products(site)) {
            const double held = books.stock(site, product);
            const QString name = productName(product);
            const QStringList cells = shown.take(name);
            if (held == 0) {
                if (!cells.isEmpty())
                    out << QStringLiteral("In Stock of %1 lists %2 (%3), the log holds none")
                               .arg(site, name, cells.join(" | "));
                continue;
            }
            const qint64 unitCost = books.cost(site, product);
            const qint64 unitSell = m_siteSell.value(site + QLatin1Char('/') + product);
            const QStringList expected {figure(money::amount(unitCost)), figure(money::amount(unitSell)), figure(held),
                figure(money::amount(std::llround(double(unitCost) * held))),
                figure(money::amount(std::llround(double(unitSell) * held)))};
            if (cells.mid(2, 5) != expected)
                out << QStringLiteral("In Stock of %1, %2: %3; the log: %4")
                           .arg(site, name, cells.isEmpty() ? QStringLiteral("no row") : cells.mid(2, 5).join(" | "),
                               expected.join(" | "));
            onhand += held;
            cost += std::llround(double(unitCost) * held);
        }
        for (auto it = shown.begin(); it != shown.end(); ++it)
            out << QStringLiteral("In Stock of %1 lists %2 (%3), which the log never stocked")
                       .arg(site, it.key(), it.value().join(" | "));
        const QStringList total = report->grandTotalTable() ? report->grandTotalTable()->rowTexts(0) : QStringList();
        if (total.value(4) != figure(onhand) || total.value(5) != figure(money::amount(cost)))
            out << QStringLiteral("In Stock of %1: grand total %2; the log holds %3 at a cost of %4")
                       .arg(site, total.join(" | "), figure(onhand), figure(money::amount(cost)));
        return out;
    }

    // Each site's Item Audit as the Reports tab shows it: every product the log moved, opening at
    // what the site held when the run began, its movements of each kind adding up to the log's,
    // closing on the log's level, which is the stock on hand beside its name.
    QStringList itemAuditDisagreements(const QString& site)
    {
        auto* report = openReport<ItemAuditScreen>(ReportsScreen::movements, QStringLiteral("Item Audit"), site);
        if (!report)
            return {QStringLiteral("Item Audit of %1 did not show").arg(site)};
        struct Shown
        {
            QString opening, closing, inStock;
            QMap<QString, double> moved;
        };
        QMap<QString, Shown> shown;
        for (VReportTable* table : report->tables()) {
            const QStringList above = labelsAbove(table);
            Shown product;
            for (const QString& text : above) {
                if (text.startsWith(QLatin1String("Currently in-stock: ")))
                    product.inStock = text.mid(20);
            }
            for (int row = 0; row < table->reportModel()->rowCount(); ++row) {
                const QStringList cells = table->rowTexts(row);
                if (cells.value(0) == QLatin1String("Opening Balance"))
                    product.opening = cells.value(2);
                else if (cells.value(0) == QLatin1String("Closing Balance"))
                    product.closing = cells.value(2);
                else
                    product.moved[cells.value(1)] += cells.value(2).toDouble();
            }
            shown[above.value(0)] = product;
        }
        QMap<QString, QMap<QString, double>> moved;
        for (const month::Movement& movement : books.movements()) {
            if (movement.site == site)
                moved[movement.product][movement.type] += movement.qty;
        }
        const auto text = [](const QMap<QString, double>& byType) {
            QStringList parts;
            for (auto it = byType.begin(); it != byType.end(); ++it)
                parts << it.key() + QLatin1Char(' ') + figure(it.value());
            return parts.join(", ");
        };
        QStringList out;
        for (auto it = moved.begin(); it != moved.end(); ++it) {
            const QString name = productName(it.key());
            const double held = books.stock(site, it.key());
            const Shown product = shown.take(name);
            QMap<QString, double> shownMoved = product.moved;
            QMap<QString, double> logMoved = it.value();
            for (auto* byType : {&shownMoved, &logMoved}) {
                for (auto kind = byType->begin(); kind != byType->end();)
                    kind = std::llround(kind.value() * 100) == 0 ? byType->erase(kind) : std::next(kind);
            }
            if (product.opening != figure(books.opening(site, it.key())) || product.closing != figure(held)
                || std::llround(product.inStock.toDouble() * 100) != std::llround(held * 100)
                || product.inStock.isEmpty() || text(shownMoved) != text(logMoved))
                out << QStringLiteral(
                    "Item Audit of %1, %2: opening %3, moved %4, closing %5, in stock %6; the log: %7, %8, %9")
                           .arg(site, name, product.opening, text(shownMoved), product.closing, product.inStock,
                               figure(books.opening(site, it.key())), text(logMoved), figure(held));
        }
        for (auto it = shown.begin(); it != shown.end(); ++it)
            out << QStringLiteral("Item Audit of %1 lists %2 (%3), which the log never moved")
                       .arg(site, it.key(), text(it.value().moved));
        return out;
    }

    // The Movement Summary of all stores as the Reports tab shows it: the sales valued at what the
    // log's sales standing took less tips, excl + VAT = incl; stock received, returned and counted
    // at the log's values; each kind's total the sum of its stores.
    QStringList movementSummaryDisagreements()
    {
        auto* report = openReport<MovementSummaryScreen>(
            ReportsScreen::movements, QStringLiteral("Movement Summary"), std::nullopt);
        if (!report)
            return {QStringLiteral("the Movement Summary did not show")};
        QMap<QString, QMap<QString, QStringList>> shown; // kind -> store -> cells
        for (VReportTable* table : report->tables()) {
            const QString kind = labelsAbove(table).value(0);
            for (int row = 0; row < table->reportModel()->rowCount(); ++row) {
                const QStringList cells = table->rowTexts(row);
                shown[kind][cells.value(0)] = cells.mid(1);
            }
        }
        struct Value
        {
            qint64 excl = 0, vat = 0;
        };
        QMap<QString, QMap<QString, Value>> logged; // kind -> store -> value
        QMap<QString, qint64> sold; // store -> incl
        for (const QString& site : {QString::fromLatin1(month::kFirstSite), QString::fromLatin1(month::kSecondSite)}) {
            for (const month::Movement& movement : books.movements()) {
                if (movement.site != site || movement.type == QLatin1String("Stock Adjustment"))
                    continue;
                Value& value = logged[movement.type][siteName(site)];
                value.excl += movement.excl;
                value.vat += movement.vat;
            }
            for (const BookedSale& sale : books.sales()) {
                if (sale.site == site && !sale.isVoid && !m_voided.contains(sale.guid))
                    sold[siteName(site)] += sale.total - sale.tip;
            }
        }
        QStringList out;
        for (auto kind = logged.begin(); kind != logged.end(); ++kind) {
            QMap<QString, QStringList> rows = shown.take(kind.key());
            Value total;
            for (auto store = kind.value().begin(); store != kind.value().end(); ++store) {
                const QStringList cells = rows.take(store.key());
                const qint64 excl = money::cents(std::optional(cells.value(0).toDouble()));
                const qint64 vat = money::cents(std::optional(cells.value(1).toDouble()));
                const qint64 incl = money::cents(std::optional(cells.value(2).toDouble()));
                if (kind.key() == QLatin1String("Sale")) {
                    const qint64 expected = sold.value(store.key());
                    if (cells.isEmpty() || incl != expected || excl + vat != incl)
                        out << QStringLiteral("Movement Summary, sales at %1: %2; the log sold %3")
                                   .arg(store.key(), cells.join(" | "), money::text(expected));
                    total.excl += excl;
                    total.vat += vat;
                    continue;
                }
                const Value value = store.value();
                if (cells
                    != QStringList {figure(money::amount(value.excl)), figure(money::amount(value.vat)),
                        figure(money::amount(value.excl + value.vat))})
                    out << QStringLiteral("Movement Summary, %1 at %2: %3; the log: excl %4, VAT %5")
                               .arg(kind.key(), store.key(), cells.join(" | "), money::text(value.excl),
                                   money::text(value.vat));
                total.excl += value.excl;
                total.vat += value.vat;
            }
            const QStringList totals = rows.take(QStringLiteral("Total"));
            if (totals
                != QStringList {figure(money::amount(total.excl)), figure(money::amount(total.vat)),
                    figure(money::amount(total.excl + total.vat))})
                out << QStringLiteral("Movement Summary, %1: total %2; its stores add up to %3, %4")
                           .arg(kind.key(), totals.join(" | "), money::text(total.excl), money::text(total.vat));
            for (auto row = rows.begin(); row != rows.end(); ++row)
                out << QStringLiteral("Movement Summary, %1 at %2: %3, which the log never moved")
                           .arg(kind.key(), row.key(), row.value().join(" | "));
        }
        for (auto kind = shown.begin(); kind != shown.end(); ++kind) {
            if (kind.key() != QLatin1String("Transfer") && kind.key() != QLatin1String("Transfer Received"))
                out << QStringLiteral("Movement Summary shows %1, which the log never moved").arg(kind.key());
        }
        return out;
    }

    // The site's Supplier Summary as the Reports tab shows it: each document the month received or
    // returned, once, dated, with its supplier, reference, lines and the log's values, the
    // documents of one kind together under one heading and their total the sum.
    QStringList supplierSummaryDisagreements(const QString& site)
    {
        QList<month::BookedDocument> documents;
        for (const month::BookedDocument& document : books.documents()) {
            if (document.site == site)
                documents << document;
        }
        auto* report
            = openReport<SupplierSummaryScreen>(ReportsScreen::movements, QStringLiteral("Supplier Summary"), site);
        if (!report)
            return {QStringLiteral("the Supplier Summary of %1 did not show").arg(site)};
        QStringList out;
        QString supplier;
        for (const auto& record : world.backend->records(QStringLiteral("/communities"))) {
            if (jsonText(record, "guid") == QLatin1String("demo-supplier-bakery"))
                supplier = jsonText(record, "name");
        }
        QMap<int, QString> headings;
        for (int type : {2, 3}) {
            VReportTable* table = nullptr;
            qint64 excl = 0, vat = 0;
            int lines = 0;
            for (const month::BookedDocument& document : documents) {
                if (document.type != type)
                    continue;
                VReportTable* holding = nullptr;
                QStringList cells;
                for (VReportTable* candidate : report->tables()) {
                    for (int row = 0; row < candidate->reportModel()->rowCount(); ++row) {
                        if (candidate->rowTexts(row).value(2) == document.reference) {
                            if (holding)
                                out << QStringLiteral("Supplier Summary of %1 lists %2 twice")
                                           .arg(site, document.reference);
                            holding = candidate;
                            cells = candidate->rowTexts(row);
                        }
                    }
                }
                // The backend dates a document as it receives it (the till sends no date): from
                // the moment the back office completed it.
                const QDateTime dated = QDateTime::fromString(cells.value(0), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (dated.isValid() && dated.toSecsSinceEpoch() >= document.date.toSecsSinceEpoch()
                    && dated <= QDateTime::currentDateTime())
                    cells[0] = document.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                const QStringList expected {document.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), supplier,
                    document.reference, QString::number(document.lines), figure(money::amount(document.excl)),
                    figure(money::amount(document.vat)), figure(money::amount(document.excl + document.vat))};
                if (cells != expected)
                    out << QStringLiteral("Supplier Summary of %1: %2; the log: %3")
                               .arg(site,
                                   cells.isEmpty() ? QStringLiteral("no row for ") + document.reference
                                                   : cells.join(" | "),
                                   expected.join(" | "));
                if (holding && table && holding != table)
                    out << QStringLiteral("Supplier Summary of %1 puts %2 apart from the other documents of its kind")
                               .arg(site, document.reference);
                table = table ? table : holding;
                excl += document.excl;
                vat += document.vat;
                lines += document.lines;
            }
            if (!table)
                continue;
            headings[type] = labelsAbove(table).value(0);
            const int rows = table->reportModel()->rowCount();
            const QStringList total = table->rowTexts(rows - 1);
            const QStringList expected {QStringLiteral("Total"), QString(), QString(), QString::number(lines),
                figure(money::amount(excl)), figure(money::amount(vat)), figure(money::amount(excl + vat))};
            if (total != expected)
                out << QStringLiteral("Supplier Summary of %1, %2: %3; the log's documents add up to %4")
                           .arg(site, headings[type], total.join(" | "), expected.join(" | "));
        }
        if (headings.size() == 2 && headings[2] == headings[3])
            out << QStringLiteral("Supplier Summary of %1 heads receipts and returns alike: %2").arg(site, headings[2]);
        return out;
    }

    // The stock reports of both sites against the log.
    QStringList stockReportDisagreements()
    {
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
        QStringList out;
        for (const QString& site : {QString::fromLatin1(month::kFirstSite), QString::fromLatin1(month::kSecondSite)})
            out << inStockDisagreements(site) << itemAuditDisagreements(site) << supplierSummaryDisagreements(site);
        out << movementSummaryDisagreements();
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
        return out;
    }

    // A sale to the cafe on its account: the products tapped, the customer picked on the basket,
    // the total taken with its customer's promotion, and "Account" for the whole of it.
    bool sellOnAccount(const QString& site, const QString& till, int day, QString* failed, bool offline = false)
    {
        QList<month::PlannedLine> lines {{.product = QStringLiteral("demo-product-croissant")}};
        if (generator.chance(50))
            lines.append({.product = QStringLiteral("demo-product-flat-white")});
        for (const month::PlannedLine& line : lines) {
            const double before = topLineQty(world, line.product);
            world.till()->selectProduct(line.product);
            if (!waitUntil([&] { return topLineQty(world, line.product) == before + 1; }, 30000))
                return fail(failed, QStringLiteral("add %1 for the account sale").arg(line.product));
        }
        const auto sold = world.basket();
        VTillBasket* panel = world.till()->basketPanel();
        if (!person::pickRow(panel->customerPicker(), QStringLiteral("Harbour Cafe"))
            || !waitUntil([&] { return sold->communityGuid == std::optional<QString>(kCafe); }, 10000))
            return fail(failed, QStringLiteral("the cafe is not on the sale"));
        // The cafe's trade promotion reaches every line before the cashier pays (the backend gives
        // it: none while the network is down).
        const auto promoted = [&] {
            for (const auto& line : world.lines()) {
                if (line->parent.value_or(QString()).isEmpty() && line->discountPercentage != std::optional(5.0))
                    return false;
            }
            return true;
        };
        if (!offline && !waitUntil(promoted, 10000))
            return fail(failed, QStringLiteral("the cafe's promotion is not on every line"));
        if (!waitUntil([&] { return shownCents(panel->totalLabel()) == money::cents(sold->incl); }, 10000))
            return fail(failed,
                QStringLiteral("account sale total %1 against the basket's %2")
                    .arg(panel->totalLabel()->text(), money::text(money::cents(sold->incl))));
        BookedSale booked {
            .guid = *sold->guid, .site = site, .till = till, .day = day, .total = shownCents(panel->totalLabel())};
        booked.stock = month::stockMovedBy(lines);
        booked.takings[QStringLiteral("Account")] = booked.total;
        booked.customer = kCafe;
        const qint64 owedBefore = money::cents(service<CommunityBloc>().communityByGuid(kCafe)->currentBalance);
        if (!pay({{QStringLiteral("Account"), QString()}}, failed, &booked.tip))
            return false;
        if (world.lastTitle != QLatin1String("Sale Complete"))
            return fail(failed, QStringLiteral("title ") + world.lastTitle);
        const qint64 owedAfter = money::cents(service<CommunityBloc>().communityByGuid(kCafe)->currentBalance);
        if (owedAfter != owedBefore + booked.total)
            return fail(failed,
                QStringLiteral("the cafe owed %1 before a sale of %2 on account and %3 after")
                    .arg(money::text(owedBefore), money::text(booked.total), money::text(owedAfter)));
        note(QStringLiteral("account sale %1 at %2: %3").arg(booked.guid, till, money::text(booked.total)));
        books.book(booked);
        return true;
    }

    // One of the drawer's movements outside a sale, drawn from the seed, or none; with the
    // network up, the customer's write may lose its reply.
    bool moneyOutsideSales(const QString& site, const QString& till, int day, bool offline, QString* failed)
    {
        const int kind = generator.below(100);
        if (kind >= 36)
            return true;
        if (kind >= 28) {
            // A sale on account voided from its page (the items back on the shelf or not), or paid
            // back onto the account.
            const BookedSale* sale = nullptr;
            for (const BookedSale& candidate : books.sales()) {
                if (candidate.till == till && !candidate.customer.isEmpty() && !candidate.refund && !candidate.isVoid
                    && !m_voided.contains(candidate.guid) && !m_refunded.contains(candidate.guid))
                    sale = &candidate;
            }
            if (offline || !sale)
                return true;
            const BookedSale earlier = *sale;
            if (kind < 32)
                return voidSale(earlier, generator.chance(50), day, failed);
            return refundToAccount(earlier, day, failed);
        }
        if (!offline && kind < 20 && generator.chance(30)) {
            DevBackend::Fault fault
                = DevBackend::fault(generator.chance(50) ? DevBackend::FaultKind::loseReply
                                                         : DevBackend::FaultKind::gatewayTimeoutAfterApply);
            fault.times = 1;
            // The balance's PATCH, not the read of the backend's balance before it.
            fault.method = QByteArray("PATCH");
            world.backend->setFault(QStringLiteral("/communities"), fault);
            note(QStringLiteral("the next reply of /communities lost"));
        }
        if (kind < 10)
            return sellOnAccount(site, till, day, failed, offline);
        if (kind < 20)
            return payIntoAccount(site, till, day, failed);
        return payOut(site, till, day, failed);
    }

    // The whole of a sale on account paid back onto the account, its stock returned.
    bool refundToAccount(const BookedSale& sale, int day, QString* failed)
    {
        const auto sold = service<BasketBloc>().basketByGuid(sale.guid);
        if (!sold)
            return fail(failed, QStringLiteral("no sale %1 at the till").arg(sale.guid));
        if (!openRefund(world, sold))
            return fail(failed, QStringLiteral("refund of %1 not opened").arg(sale.guid));
        VTillBasket* panel = world.till()->basketPanel();
        const auto refund = world.basket();
        if (!waitUntil(
                [&] {
                    return shownCents(panel->totalLabel()) == -sale.total && money::cents(refund->incl) == -sale.total;
                },
                10000))
            return fail(failed,
                QStringLiteral("refund total %1 for a sale on account of %2")
                    .arg(panel->totalLabel()->text(), money::text(sale.total)));
        BookedSale booked {.guid = *refund->guid,
            .site = sale.site,
            .till = sale.till,
            .day = day,
            .total = -sale.total,
            .tip = -sale.tip,
            .refund = true,
            .refunds = sale.guid};
        for (auto it = sale.stock.begin(); it != sale.stock.end(); ++it)
            booked.stock[it.key()] = -it.value();
        booked.takings[QStringLiteral("Account")] = -sale.total;
        booked.customer = sale.customer;
        qint64 tip = 0;
        if (!pay({{QStringLiteral("Account"), QString()}}, failed, &tip))
            return false;
        if (world.lastTitle != QLatin1String("Refund Complete"))
            return fail(failed, QStringLiteral("title ") + world.lastTitle);
        note(QStringLiteral("refund %1 of %2 onto the account").arg(booked.guid, sale.guid));
        books.book(booked);
        m_refunded << sale.guid;
        return true;
    }

    // The dialog a till's top-row control opens, once it has slid up; null when none opens.
    template<class Screen> Screen* openFromTheTill(const QString& control)
    {
        if (!person::press(world.till(), control))
            return nullptr;
        Screen* screen = nullptr;
        if (!waitUntil([&] { return (screen = openModal<Screen>(world.window())) != nullptr; }, 10000))
            return nullptr;
        QTest::qWait(400);
        return screen;
    }

    // The settlement's complete dialog, with its title and amount, and "Done".
    bool settlementDone(const QString& title, qint64 cents, QString* failed)
    {
        TillPaymentCompleteScreen* shown = nullptr;
        if (!waitUntil(
                [&] { return (shown = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr; }, 15000))
            return fail(failed, QStringLiteral("no complete dialog after %1").arg(title));
        if (shown->titleText() != title || shown->amountText() != money::text(std::abs(cents)))
            return fail(failed,
                QStringLiteral("the complete dialog shows %1 %2 for %3 %4")
                    .arg(shown->titleText(), shown->amountText(), title, money::text(cents)));
        QTest::mouseClick(shown->findChild<QWidget*>(QStringLiteral("doneButton")), Qt::LeftButton);
        if (!waitUntil([&] { return !openModal<TillPaymentCompleteScreen>(world.window()); }, 10000))
            return fail(failed, QStringLiteral("the complete dialog stays"));
        return true;
    }

    // The amount and its note typed as a cashier does, the field's "0.00" emptied first.
    static bool typeSettlement(SettlementScreen* screen, qint64 cents, const QString& reference)
    {
        return emptyAsAPersonDoes(screen->amountField()) && person::type(money::text(cents))
            && person::typeInto(screen->referenceField(), reference);
    }

    // The cafe pays part or all of what it owes in cash, through the till's "Account Payment".
    bool payIntoAccount(const QString& site, const QString& till, int day, QString* failed)
    {
        const qint64 owed = books.balance(kCafe);
        if (owed <= 0)
            return true;
        const qint64 cents = generator.chance(50) ? owed : std::max<qint64>(100, owed / 2 / 100 * 100);
        const auto before = basketGuids();
        auto* screen = openFromTheTill<TillCustomerPaymentScreen>(QStringLiteral("Account Payment"));
        if (!screen)
            return fail(failed, QStringLiteral("no account payment dialog"));
        QWidget* picker = screen->findChild<QWidget*>(QStringLiteral("customerPicker"));
        if (!person::pickRow(picker, QStringLiteral("Harbour Cafe"))
            || !waitUntil(
                [&] { return screen->selectedCustomer() && screen->selectedCustomer()->guid == kCafe; }, 5000))
            return fail(failed, QStringLiteral("the cafe was not picked for its payment"));
        if (!typeSettlement(screen, cents, QStringLiteral("day %1").arg(day)))
            return fail(failed, QStringLiteral("the account payment's fields"));
        PaymentMethodTile* cash = nullptr;
        for (PaymentMethodTile* tile : screen->tiles()) {
            if (tile->method() && tile->method()->name == QLatin1String("Cash"))
                cash = tile;
        }
        if (!person::click(cash) || !person::press(screen->completeButton()))
            return fail(failed, QStringLiteral("no cash for the account payment"));
        if (!settlementDone(QStringLiteral("Account Payment Complete"), cents, failed))
            return false;
        const QString guid = newBasket(before, 5);
        if (guid.isEmpty())
            return fail(failed, QStringLiteral("no account payment at the till"));
        books.book(month::BookedMovement {.guid = guid,
            .site = site,
            .till = till,
            .day = day,
            .customer = kCafe,
            .method = QStringLiteral("Cash"),
            .cents = cents});
        note(QStringLiteral("account payment %1 at %2: %3").arg(guid, till, money::text(cents)));
        return true;
    }

    // Petty cash for a purchase, through the till's "Petty Cash": the drawer gives it out.
    bool payOut(const QString& site, const QString& till, int day, QString* failed)
    {
        const qint64 cents = 100 * (5 + generator.below(20)) + 50 * generator.below(2);
        const auto before = basketGuids();
        auto* screen = openFromTheTill<TillPayoutScreen>(QStringLiteral("Petty Cash"));
        if (!screen)
            return fail(failed, QStringLiteral("no petty cash dialog"));
        if (!typeSettlement(screen, cents, QStringLiteral("Milk")) || !person::press(screen->completeButton()))
            return fail(failed, QStringLiteral("the petty cash fields"));
        if (!settlementDone(QStringLiteral("Complete"), cents, failed))
            return false;
        const QString guid = newBasket(before, 6);
        if (guid.isEmpty())
            return fail(failed, QStringLiteral("no petty cash at the till"));
        books.book(month::BookedMovement {.guid = guid,
            .site = site,
            .till = till,
            .day = day,
            .pettyCash = true,
            .method = QStringLiteral("Cash"),
            .cents = -cents});
        note(QStringLiteral("petty cash %1 at %2: %3").arg(guid, till, money::text(cents)));
        return true;
    }

    // The cashier's own cash-up in the middle of the shift: the one cashier sold everything of the
    // till since the later of the last store cash-up and the cashier's own last one, so it expects
    // what the log took per method since then, the drawer's payouts and account payments included.
    // The store cash-up that follows leaves out what it covered, but for the till's first store
    // cash-up, which covers everything before it. Empty when they agree.
    QStringList cashierCashUp(const QString& till)
    {
        QMap<QString, qint64> takings;
        const QList<BookedSale>& sales = books.sales();
        for (qsizetype i = std::max(m_cashierCashedUpTo.value(till), m_cashedUpTo.value(till)); i < sales.size(); ++i) {
            if (sales[i].till == till) {
                for (auto it = sales[i].takings.begin(); it != sales[i].takings.end(); ++it)
                    takings[it.key()] += it.value();
            }
        }
        const QList<month::BookedMovement>& movements = books.drawerMoves();
        for (qsizetype i = std::max(m_cashierMovementsTo.value(till), m_movementsCashedUpTo.value(till));
             i < movements.size(); ++i) {
            if (movements[i].till == till)
                takings[movements[i].method] += movements[i].cents;
        }
        CashUpBloc& cashUps = service<CashUpBloc>();
        const CashUpStart start = awaitTask(cashUps.createCashUpBoilerplate(QStringLiteral("demo-user-owner"), 1));
        if (!start.cashUp || start.outcome != CashUpStartOutcome::started)
            return {QStringLiteral("the cashier's cash-up did not start")};
        awaitTask(cashUps.populateCashUpValues(start.cashUp, money::amount(takings.value(QStringLiteral("Cash")))));
        start.cashUp->step = 2;
        start.cashUp->save();
        awaitTask(cashUps.completeCashUp(start.cashUp));
        m_cashierCashedUpTo[till] = sales.size();
        m_cashierMovementsTo[till] = movements.size();
        if (m_cashedUpTo.contains(till)) {
            m_cashedUpTo[till] = sales.size();
            m_movementsCashedUpTo[till] = movements.size();
        }
        m_cashUps << *start.cashUp->guid;
        QMap<QString, qint64> expected;
        for (const auto& line : cashUps.linesOf(start.cashUp->guid)) {
            if (const qint64 cents = money::cents(line->calculated))
                expected[line->tenderName.value_or(QString())] += cents;
        }
        for (auto it = takings.begin(); it != takings.end();)
            it = it.value() == 0 ? takings.erase(it) : std::next(it);
        if (expected != takings)
            return {QStringLiteral("the cashier's cash-up expects %1, the log took %2")
                        .arg(takingsText(expected), takingsText(takings))};
        return {};
    }

    // The drawer's takings outside sales since the till's last cash-up, added to what it expects.
    void addMovementTakings(const QString& till, QMap<QString, qint64>& takings)
    {
        const QList<month::BookedMovement>& movements = books.drawerMoves();
        for (qsizetype i = m_movementsCashedUpTo.value(till); i < movements.size(); ++i) {
            if (movements[i].till == till)
                takings[movements[i].method] += movements[i].cents;
        }
        m_movementsCashedUpTo[till] = movements.size();
    }

    // The cafe's balance at the till in front of the cashier and at the stand-in against the log;
    // each account payment and payout held once, with its one tender.
    QStringList accountDisagreements()
    {
        QStringList out;
        const qint64 owed = books.balance(kCafe);
        const auto local = service<CommunityBloc>().communityByGuid(kCafe);
        const qint64 atTill = local ? money::cents(local->currentBalance) : -1;
        qint64 held = -1;
        for (const auto& record : world.backend->records(QStringLiteral("/communities"))) {
            if (jsonText(record, "guid") == kCafe)
                held = money::cents(std::optional(jsonText(record, "current_balance").toDouble()));
        }
        if (atTill != owed || held != owed)
            out << QStringLiteral("the cafe owes %1 by the log, %2 at the till, %3 at the stand-in")
                       .arg(money::text(owed), money::text(atTill), money::text(held));
        DevBackend& backend = world.backend.backend();
        for (const month::BookedMovement& movement : books.drawerMoves()) {
            const char* kind = movement.pettyCash ? "pettyCash" : "accountPayment";
            const int applied = backend.appliedCount(QString::fromLatin1(kind), movement.guid);
            const auto basket = heldBasket(world, movement.guid);
            const QMap<QString, qint64> takings = heldTakings(backend, movement.guid);
            const QMap<QString, qint64> expected {{movement.method, movement.cents}};
            if (applied != 1 || !basket || jsonText(*basket, "status") != QLatin1String(movement.pettyCash ? "6" : "5")
                || takings != expected)
                out << QStringLiteral("%1 %2 applied %3 times, status %4, took %5 at the stand-in; the till took %6")
                           .arg(QString::fromLatin1(kind), movement.guid)
                           .arg(applied)
                           .arg(basket ? jsonText(*basket, "status") : QStringLiteral("none"), takingsText(takings),
                               takingsText(expected));
        }
        return out;
    }

    // The suppliers' hub of the till in front of the manager, its tab chosen; null when none shows.
    SuppliersScreen* suppliersHub()
    {
        auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
        if (!main)
            return nullptr;
        main->onTabSelected(3);
        return qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    }
    // The till's tab is built anew when it is chosen again.
    void backToTheTill() { world.backToTheTill(); }

    // Stock sent from the first site to the second, made and processed in the first till's
    // transfer editor with its own widgets. Empty when it was processed; else what failed.
    QString sendTransfer()
    {
        static const char* const kMoved[][3] = {{"demo-product-espresso", "espresso", "Espresso"},
            {"demo-product-croissant", "croissant", "Butter Croissant"},
            {"demo-product-muffin", "muffin", "Blueberry Muffin"},
            {"demo-product-water", "water", "Still Water 500 ml"}, {"demo-product-flat-white", "flat", "Flat White"}};
        const auto& moved = kMoved[generator.below(5)];
        const QString product = QString::fromLatin1(moved[0]);
        const int qty = 1 + generator.below(3);
        SuppliersScreen* hub = suppliersHub();
        if (!hub)
            return QStringLiteral("no suppliers' hub");
        supplier_steps::DocumentSteps steps {.section = int(SuppliersScreen::transfers),
            .create = QStringLiteral("transferStock"),
            .typed = QString::fromLatin1(moved[1]),
            .product = QString::fromLatin1(moved[2]),
            .quantity = QString::number(qty),
            .reference = QStringLiteral("T-%1").arg(m_transfers.size() + 1),
            .sending = QStringLiteral("Demo Store"),
            .receiving = QStringLiteral("Demo Harbour Kiosk")};
        const QString guid = supplier_steps::processThroughButtons(hub, steps);
        backToTheTill();
        if (guid.isEmpty())
            return QStringLiteral("the transfer of %1 x%2 was not processed").arg(product).arg(qty);
        // Sent at the cost the first site holds the product at; the second site takes it in at the same value.
        const QString from = QString::fromLatin1(month::kFirstSite);
        const qint64 excl = std::llround(qty * double(books.cost(from, product)));
        const qint64 vat = money::cents(std::optional(money::amount(excl) * m_productVat.value(product) / 100.0));
        books.move({from, product, QStringLiteral("Transfer"), -double(qty), excl, vat});
        m_transfers << guid;
        m_transferQty[guid] = {product, double(qty)};
        m_transferValue[guid] = {excl, vat};
        note(QStringLiteral("transfer %1 of %2 x%3").arg(guid, product).arg(qty));
        return {};
    }

    // The second till receives each transfer sent to it: the incoming transfer the backend made
    // of it, opened from the received stock list and processed with the editor's Process.
    QString receiveTransfers()
    {
        QStringList waiting;
        for (const QString& sent : m_transfers) {
            if (!m_received.contains(sent))
                waiting << sent;
        }
        if (waiting.isEmpty())
            return {};
        SuppliersScreen* hub = suppliersHub();
        if (!hub)
            return QStringLiteral("no suppliers' hub");
        const QString failedAt = [&]() -> QString {
            for (const QString& sent : waiting) {
                hub->selectSection(SuppliersScreen::received);
                ReceivedManageScreen* list = nullptr;
                int row = -1;
                std::shared_ptr<SupplierOrder> incoming;
                // The list downloads the incoming transfers when it opens.
                waitUntil(
                    [&] {
                        list = qobject_cast<ReceivedManageScreen*>(hub->content());
                        if (!list || list->isLoading())
                            return false;
                        int at = 0;
                        for (const auto& document : list->documentsShown()) {
                            if (document->parentGuid == sent && document->type == supplier_document::incomingTransfer) {
                                row = at;
                                incoming = document;
                                return true;
                            }
                            ++at;
                        }
                        return false;
                    },
                    15000);
                if (!incoming)
                    return QStringLiteral("the incoming transfer of %1 is not listed at the second till").arg(sent);
                list->tapRow(row);
                SupplierInvoicesEditorScreen* editor = nullptr;
                const auto [product, qty] = m_transferQty.value(sent);
                if (!waitUntil(
                        [&] {
                            return (editor = qobject_cast<SupplierInvoicesEditorScreen*>(hub->content()))
                                && !editor->isLoading() && editor->lineList()->count() == 1;
                        },
                        15000))
                    return QStringLiteral("the incoming transfer of %1 did not open with its line").arg(sent);
                const auto lines = service<SupplierOrderBloc>().linesOf(*incoming);
                if (lines.size() != 1 || lines.front()->productGuid != product
                    || lines.front()->qty != std::optional(qty))
                    return QStringLiteral("the incoming transfer of %1 holds %2 lines, not %3 x%4")
                        .arg(sent)
                        .arg(lines.size())
                        .arg(product)
                        .arg(qty);
                if (!person::click(supplier_steps::shown(editor, QStringLiteral("processButton")))
                    || !waitUntil(
                        [&] { return qobject_cast<ReceivedManageScreen*>(hub->content()) != nullptr; }, 20000))
                    return QStringLiteral("the incoming transfer of %1 was not processed").arg(sent);
                const auto [excl, vat] = m_transferValue.value(sent);
                books.move({QString::fromLatin1(month::kSecondSite), product, QStringLiteral("Transfer Received"), qty,
                    excl, vat});
                m_received[sent] = *incoming->guid;
                note(QStringLiteral("transfer %1 received as %2").arg(sent, *incoming->guid));
            }
            return {};
        }();
        backToTheTill();
        return failedAt;
    }

    // Each transfer sent and received once at the stand-in.
    QStringList transferDisagreements()
    {
        QStringList out;
        for (const QString& sent : m_transfers) {
            const int out_ = world.backend->appliedCount(QStringLiteral("transferOut"), sent);
            const QString incoming = m_received.value(sent);
            const int in = incoming.isEmpty() ? 0 : world.backend->appliedCount(QStringLiteral("transferIn"), incoming);
            if (out_ != 1 || in != 1)
                out << QStringLiteral("transfer %1 sent %2 times, received as %3 %4 times")
                           .arg(sent)
                           .arg(out_)
                           .arg(incoming)
                           .arg(in);
        }
        return out;
    }

    // The customer reports as a manager opens them in the reports hub of the till in front of
    // the cashier: Customer Balances and the cafe's Statement say what the log says it owes
    // (the statement's entries one for each sale on account and payment), and Sales Per
    // Customer shows the cafe's sales of the site.
    QStringList customerReportDisagreements(const QString& site)
    {
        QStringList out;
        auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
        if (!main)
            return {QStringLiteral("no main screen for the reports")};
        main->onTabSelected(4);
        auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
        if (!hub)
            return {QStringLiteral("no reports hub")};
        const QString owed = money::text(books.balance(kCafe));
        auto* balances
            = shownReport<CustomerBalancesScreen>(hub, ReportsScreen::customers, QStringLiteral("Customer Balances"));
        QStringList cafe;
        for (int row = 0; balances && balances->table() && row < balances->table()->reportModel()->rowCount(); ++row) {
            if (balances->table()->rowTexts(row).value(0) == QLatin1String("Harbour Cafe"))
                cafe = balances->table()->rowTexts(row);
        }
        if (cafe.value(5) != owed)
            out << QStringLiteral("Customer Balances shows the cafe as %1; the log says it owes %2")
                       .arg(cafe.join(", "), owed);
        auto* statement
            = shownReport<CustomerStatementScreen>(hub, ReportsScreen::customers, QStringLiteral("Customer Statement"));
        QStringList types;
        QStringList amounts;
        for (int row = 0; statement && statement->table() && row < statement->table()->reportModel()->rowCount();
             ++row) {
            types << statement->table()->rowTexts(row).value(2);
            amounts << statement->table()->rowTexts(row).value(5);
        }
        QStringList expectedTypes {QString()};
        qint64 opening = 0;
        for (const BookedSale& sale : books.sales()) {
            if (sale.customer == kCafe && !m_voided.contains(sale.guid))
                expectedTypes << QStringLiteral("Sale");
        }
        for (const month::BookedMovement& movement : books.drawerMoves()) {
            if (!movement.pettyCash && movement.customer == kCafe)
                expectedTypes << QStringLiteral("Payment");
        }
        expectedTypes << QString();
        types.sort();
        expectedTypes.sort();
        if (!statement || statement->customerGuid() != kCafe || types != expectedTypes
            || amounts.value(0) != money::text(opening) || amounts.value(amounts.size() - 1) != owed)
            out << QStringLiteral("the cafe's Statement: %1 (%2); the log made %3 and owes %4")
                       .arg(types.join(", "), amounts.join(", "), expectedTypes.join(", "), owed);
        auto* perCustomer
            = shownReport<SalesPerCustomerScreen>(hub, ReportsScreen::sales, QStringLiteral("Sales Per Customer"));
        qint64 sold = 0;
        int sales = 0;
        for (const BookedSale& sale : books.sales()) {
            if (sale.customer == kCafe && sale.site == site && !m_voided.contains(sale.guid)) {
                sold += sale.total;
                ++sales;
            }
        }
        // The cafe's heading, its account total under it, and a card for each of its sales.
        QString accountTotal;
        int cards = 0;
        if (perCustomer && perCustomer->body()) {
            const QList<QLabel*> labels = perCustomer->body()->findChildren<QLabel*>();
            for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
                if (labels[i]->text() == QLatin1String("Harbour Cafe")
                    && labels[i + 1]->text().startsWith(QLatin1String("Account Sales Total: ")))
                    accountTotal = labels[i + 1]->text().mid(21);
            }
            // The cards are built a page at a time, as the manager scrolls.
            waitUntil(
                [&] {
                    perCustomer->showMore();
                    cards = 0;
                    for (VBasketCardList* list : perCustomer->cardLists())
                        cards += list->builtCount();
                    return cards >= sales;
                },
                10000);
        }
        const qint64 shownTotal = money::cents(std::optional(accountTotal.remove(QLatin1Char(',')).toDouble()));
        if (!perCustomer || cards != sales || shownTotal != sold)
            out << QStringLiteral(
                "Sales Per Customer of %1 shows %2 sales of the cafe on account for \"%3\"; the log sold it %4 in %5")
                       .arg(site)
                       .arg(cards)
                       .arg(accountTotal, money::text(sold))
                       .arg(sales);
        world.backToTheTill();
        return out;
    }

    QSet<QString> basketGuids()
    {
        QSet<QString> out;
        for (const auto& basket : world.store().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
            out << basket->guid.value_or(QString());
        return out;
    }
    // The one basket of that status the till made since `before`, or empty.
    QString newBasket(const QSet<QString>& before, qint64 status)
    {
        QString made;
        for (const auto& basket : world.store().box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
            if (basket->status == std::optional(status) && !before.contains(basket->guid.value_or(QString())))
                made = made.isEmpty() ? basket->guid.value_or(QString()) : QStringLiteral("more than one");
        }
        return made == QLatin1String("more than one") ? QString() : made;
    }

    int transfersSent() const { return int(m_transfers.size()); }

    const QString kCafe = QStringLiteral("demo-customer-cafe");

    int parked = 0;
    int stoppedMidSale = 0;
    QString lastStopped; // the basket of the last stop mid-sale

    // What the run did, step by step, to find the step behind a disagreement.
    // With TUVANE_MONTH_STEPS set, every step is printed as it is taken, so that a long run's log
    // shows where it was when something went wrong, not only the tail a failure prints.
    void note(const QString& step)
    {
        static const bool everyStep = qEnvironmentVariableIsSet("TUVANE_MONTH_STEPS");
        if (everyStep)
            qInfo("step: %s", qPrintable(step));
        m_journal << step;
    }
    // The last steps, one log line each (a failure's message has room for few); empty, so that
    // it adds to that message.
    QString journalTail(int steps = 40) const
    {
        for (const QString& step : m_journal.mid(std::max<qsizetype>(0, m_journal.size() - steps)))
            qInfo("step: %s", qPrintable(step));
        return {};
    }

    // Before the world, so that the stand-in's file outlives it.
    QTemporaryDir dir;
    SaleWorld world;
    Books books;
    Generator generator;

private:
    static bool fail(QString* failed, const QString& step)
    {
        if (failed)
            *failed = step;
        return false;
    }

    QStringList m_started;
    QStringList m_journal;
    QStringList m_refunded;
    QStringList m_voided;
    QHash<QString, qsizetype> m_cashedUpTo;
    QStringList m_cashUps;
    QStringList m_documents;
    QStringList m_takes;
    QHash<QString, qsizetype> m_movementsCashedUpTo;
    QHash<QString, qsizetype> m_cashierCashedUpTo;
    QHash<QString, qsizetype> m_cashierMovementsTo;
    QStringList m_transfers;
    QHash<QString, QPair<QString, double>> m_transferQty;
    QHash<QString, QPair<qint64, qint64>> m_transferValue; // excl, VAT in cents
    QHash<QString, QString> m_received; // transfer sent -> the incoming transfer received
    QHash<QString, qint64> m_productCost; // the catalogue's unit cost in cents
    QHash<QString, double> m_productVat;
    QHash<QString, qint64> m_siteSell; // site/product -> the site's price in cents
};

} // namespace

class TestMonthBooks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Days of trading log thousands of lines, past what the test runner prints: the run's own
    // figures and failures are what is read.
    // TUVANE_MONTH_LOG_RULES adds logging rules to the quiet default, to trace a long run
    // ("tuvane.sync.debug=true;tuvane.backend.debug=true").
    void initTestCase()
    {
        QString rules = QStringLiteral("tuvane.*.debug=false");
        if (const QString more = qEnvironmentVariable("TUVANE_MONTH_LOG_RULES"); !more.isEmpty())
            rules += QLatin1Char('\n') + QString(more).replace(QLatin1Char(';'), QLatin1Char('\n'));
        QLoggingCategory::setFilterRules(rules);
        // A report the run opens fetches its figures a moment after it shows, not two seconds.
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    }
    void cleanupTestCase() { ReportScreenBase::setFirstFetchDelay(ReportScreens::firstFetchDelay); }
    void init()
    {
        const QString part = qEnvironmentVariable("TUVANE_MONTH_PART");
        if (part.isEmpty())
            return;
        const int mine = part.section(QLatin1Char('/'), 0, 0).toInt();
        const int parts = std::max(part.section(QLatin1Char('/'), 1, 1).toInt(), 1);
        if (monthPartOf(QTest::currentTestFunction(), parts) != mine)
            QSKIP("runs in another part of the month");
    }
    void aRestartWhileTheSalesWritesAreOut();
    void aScanAfterARestartSells();
    void aScanIntoALineDiscountSellsTheProduct();
    void aScanIntoALineDiscountOnABusyTillSells();
    void aLatePromotionLeavesTheTypedDiscount();
    void aLatePromotionTakesTheTipWithIt();
    void aCompositeSoldTwiceMovesItsPartsTwice();
    void aVoidsReturnStartsFromTheBackendsStock();
    void aScanRightAfterAVoidSells_data();
    void aScanRightAfterAVoidSells();
    void aSalePaidOnceTheNetworkIsBackEndsTheOutage();
    void aStopWhileACardSalesFinalIsOutSendsItAsARepeat();
    void aTakenUpSalePaidWhileItsLinesAreFetchedStaysPaid();
    void aStoreSwitchKeepsTheStockOwedToTheFirstStore();
    void aTakenUpSaleStoppedBeforeItsPaymentLeavesNothing_data();
    void aTakenUpSaleStoppedBeforeItsPaymentLeavesNothing();
    void cardApprovalsSettleOnceThroughStops();
    void aStopDuringTheUploadPassSendsEachSaleOnce_data();
    void aStopDuringTheUploadPassSendsEachSaleOnce();
    void aScanAfterATakenUpSaleSellsInTheNextSale_data();
    void aScanAfterATakenUpSaleSellsInTheNextSale();
    void aSaleOnAccountUndoneIsNoLongerOwed_data();
    void moneyThroughTheDrawerOutsideSalesThroughFaults_data();
    void moneyThroughTheDrawerOutsideSalesThroughFaults();
    void anAccountSoldOnAtTwoTillsOwesBoth();
    void twoTillsOfOneSiteThroughLostRepliesCloseOrShowWhatToCheck();
    void aSaleOnAccountUndoneIsNoLongerOwed();
    void theBooksCloseEachDay();
    void aFreshTillsFirstCashUpCountsItsOwnSales_data();
    void aFreshTillsFirstCashUpCountsItsOwnSales();
    void aDownloadOutWhenTheTillClosesStaysOutOfTheNextTill();
};

// The till is stopped while the payment's writes of a sale's lines are still out (the stand-in
// answers each late): nothing touches the services that went with it, and the next start sends
// the sale, applied once, with its stock.
void TestMonthBooks::aRestartWhileTheSalesWritesAreOut()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month.world.backend->setFault(QStringLiteral("/basketlines"), DevBackend::delayFault(300));
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-water")}, {.product = QStringLiteral("demo-product-muffin")},
        {.product = QStringLiteral("demo-product-croissant")}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    QVERIFY2(month.sell(plan, QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(!PaymentWrites::instance().isIdle());
    QVERIFY(month.world.restart(kFirstTill));
    // The closed till's late answers land while the new start runs.
    QTRY_COMPARE_WITH_TIMEOUT(month.world.backend->pendingLateAnswers(), 0, 15000);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
    const QStringList stock = month.stockDisagreements(QString::fromLatin1(month::kFirstSite));
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

// A sale with a typed line discount, the till started again, and the scanner used at once,
// wherever the focus is: the scan sells the product, and no discount field takes its digits.
void TestMonthBooks::aScanAfterARestartSells()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-water"), .lineDiscountPercent = 10}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    QVERIFY2(month.sell(plan, QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.world.restart(kFirstTill));
    plan.lines = {{.product = QStringLiteral("demo-product-espresso")}};
    QVERIFY2(month.sell(plan, QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed), qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
}

// The cashier types a line's discount and leaves the focus in its field; the next product is
// scanned at once. The scan sells the product, and the discount stays what was typed, on the
// till and at the stand-in.
void TestMonthBooks::aScanIntoALineDiscountSellsTheProduct()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-muffin"), .lineDiscountPercent = 15},
        {.product = QStringLiteral("demo-product-espresso")}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    QVERIFY2(month.sell(plan, QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed), qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QString sale = month.books.sales().last().guid;
    QStringList lines;
    for (const auto& record : month.world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "basket_guid") == sale)
            lines << jsonText(record, "product_guid") + QLatin1Char(' ') + jsonText(record, "qty") + QLatin1Char(' ')
                    + jsonText(record, "discount_percentage");
    }
    lines.sort();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QLatin1String("demo-product-muffin 1.0 15")), qPrintable(lines.join(", ")));
    QVERIFY2(lines[0].startsWith(QLatin1String("demo-product-espresso 1.0")), qPrintable(lines.join(", ")));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
}

// A till slow to take each key of a line's discount field (a busy basket under load): the cashier
// types the muffin's discount and leaves the focus there, and the espresso is scanned at once. The
// scanner's keys come as fast as ever, only each waits for the one before: the scan still sells
// the espresso, and the discount stays what was typed.
void TestMonthBooks::aScanIntoALineDiscountOnABusyTillSells()
{
    // Each key pressed in a discount field keeps the till busy a while before it is taken.
    class BusyField : public QObject
    {
    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && watched->objectName() == QLatin1String("lineDiscount")) {
                QElapsedTimer busy;
                busy.start();
                while (busy.elapsed() < 60) { }
            }
            return false;
        }
    };
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    BusyField busy;
    qApp->installEventFilter(&busy);
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-muffin"), .lineDiscountPercent = 15},
        {.product = QStringLiteral("demo-product-espresso")}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    const bool sold = month.sell(plan, QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed);
    qApp->removeEventFilter(&busy);
    QVERIFY2(sold, qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QStringList lines;
    for (const auto& record : month.world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "basket_guid") == month.books.sales().last().guid)
            lines << jsonText(record, "product_guid") + QLatin1Char(' ') + jsonText(record, "discount_percentage");
    }
    lines.sort();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QLatin1String("demo-product-muffin 15")), qPrintable(lines.join(", ")));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
}

// The espresso's promotion (10 %) is slow to answer; the cashier types 5 % into its line
// meanwhile. The promotion's answer lands while the field is being typed into: the line is sold at
// the 5 % the cashier typed, on the till and at the stand-in.
void TestMonthBooks::aLatePromotionLeavesTheTypedDiscount()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month.world.backend->setFault(QStringLiteral("/apply-promotions"), DevBackend::delayFault(1500));
    QVERIFY(month.world.scan(QString::fromLatin1(kEspressoBarcode)));
    BasketProduct* row = nullptr;
    QTRY_VERIFY((row = month.world.till()->basketPanel()->rows().value(0)) != nullptr);
    row->setExpanded(true);
    auto* field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
    QVERIFY(field);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(emptyAsAPersonDoes(field));
    QVERIFY(person::type(QStringLiteral("5")));
    const auto line = row->line();
    // The answer arrives while the cashier still holds the field.
    QTRY_VERIFY_WITH_TIMEOUT(line->discountPercentage == std::optional(10.0), 10000);
    QCOMPARE(field->text(), QStringLiteral("5"));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_COMPARE(line->discountPercentage, std::optional(5.0));
    const auto sold = month.world.basket();
    QString failed;
    QVERIFY2(month.world.pay({{QStringLiteral("Cash"), QString()}}, &failed), qPrintable(failed));
    QCOMPARE(line->discountPercentage, std::optional(5.0));
    QCOMPARE(money::cents(sold->incl), 2375);
    month.settle();
    bool held = false;
    for (const auto& record : month.world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "guid") == line->guid.value_or(QString())) {
            held = true;
            QCOMPARE(jsonText(record, "discount_percentage").toDouble(), 5.0);
        }
    }
    QVERIFY(held);
}

// The espresso's promotion (10 %) is slow to answer, and the cashier gives a 10 % tip meanwhile.
// Once the answer is on the line the tip is 10 % of what the espresso sells at now: the till shows
// 22.50 and a tip of 2.25, the payment asks for 24.75, and the cash-up and the stand-in hold that.
void TestMonthBooks::aLatePromotionTakesTheTipWithIt()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month.world.backend->setFault(QStringLiteral("/apply-promotions"), DevBackend::delayFault(1500));
    QVERIFY(month.world.scan(QString::fromLatin1(kEspressoBarcode)));
    VTillBasket* panel = month.world.till()->basketPanel();
    QTRY_VERIFY(panel->rows().value(0) != nullptr);
    const auto line = panel->rows().value(0)->line();
    panel->setTipText(QStringLiteral("10"));
    // Before the answer: 25.00 and its tip.
    QTRY_COMPARE(shownCents(panel->totalLabel()), 2750);
    QTRY_VERIFY_WITH_TIMEOUT(line->discountPercentage == std::optional(10.0), 10000);
    QTRY_COMPARE(shownCents(panel->totalLabel()), 2475);
    const auto sold = month.world.basket();
    qint64 tip = 0;
    qint64 asked = 0;
    QString failed;
    QVERIFY2(month.pay(
                 [&](qint64 total) {
                     asked = total;
                     return QList<QPair<QString, QString>> {{QStringLiteral("Cash"), QString()}};
                 },
                 &failed, &tip),
        qPrintable(failed));
    QCOMPARE(asked, 2475);
    QCOMPARE(tip, 225);
    QCOMPARE(money::cents(sold->tip), 225);
    QCOMPARE(money::cents(sold->incl), 2475);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const auto held = heldBasket(month.world, *sold->guid);
    QVERIFY(held);
    QCOMPARE(jsonText(*held, "tip").toDouble(), 2.25);
    QCOMPARE(jsonText(*held, "incl").toDouble(), 24.75);
    QCOMPARE(takingsText(heldTakings(month.world.backend.backend(), *sold->guid)), QStringLiteral("Cash 24.75"));
    const CashUpStart start
        = awaitTask(service<CashUpBloc>().createCashUpBoilerplate(QStringLiteral("demo-user-owner"), 0));
    QVERIFY(start.cashUp);
    // The cash-up takes the sale at what the payment took.
    qint64 covered = 0;
    for (const auto& tender : service<CashUpBloc>().getCashUpTenders(*start.cashUp)) {
        if (tender->basketGuid == sold->guid)
            covered += money::cents(tender->amount);
    }
    QCOMPARE(covered, 2475);
}

// Two breakfasts tapped onto one line: each takes an espresso and a croissant, at the till, in
// the lines the stand-in holds and in its stock.
void TestMonthBooks::aCompositeSoldTwiceMovesItsPartsTwice()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-breakfast"), .qty = 2}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    QVERIFY2(month.sell(plan, QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed), qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QStringList lines;
    for (const auto& record : month.world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "basket_guid") == month.books.sales().last().guid)
            lines << jsonText(record, "product_guid") + QLatin1Char(' ') + jsonText(record, "qty");
    }
    lines.sort();
    QCOMPARE(
        lines, (QStringList {"demo-product-breakfast 2.0", "demo-product-croissant 2.0", "demo-product-espresso 2.0"}));
    const QStringList stock = month.stockDisagreements(QString::fromLatin1(month::kFirstSite));
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

// Two sales of water, then the first voided with its items back before the till downloaded its
// stock again: the water on hand is the opening less the second sale, here and at the stand-in.
void TestMonthBooks::aVoidsReturnStartsFromTheBackendsStock()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-water"), .qty = 2}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    const QString site = QString::fromLatin1(month::kFirstSite);
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    const BookedSale first = month.books.sales().last();
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QVERIFY2(month.voidSale(first, true, 1, &failed), qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
}

// A sale voided with its items back while the backend is slow to answer the void's writes (each
// answer comes late, under the request timeout): the void is done for the cashier once it is
// stored, so the question leaves the till while the writes are still out, and the product scanned
// at once sells. Once the network settles the void is applied once with its stock.
void TestMonthBooks::aScanRightAfterAVoidSells()
{
    QFETCH(QString, path);
    QFETCH(bool, returnItems);
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString site = QString::fromLatin1(month::kFirstSite);
    month::PlannedSale plan;
    plan.lines
        = {{.product = QStringLiteral("demo-product-water")}, {.product = QStringLiteral("demo-product-muffin")}};
    plan.tenders = {{QStringLiteral("Cash"), QStringLiteral("500")}};
    QString failed;
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    const BookedSale sold = month.books.sales().last();
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    month.world.backend->setFault(path, DevBackend::delayFault(4000));
    QVERIFY2(month.voidSale(sold, returnItems, 1, &failed), qPrintable(failed));
    // The spinner went before the backend had the whole void: its slow write is still out.
    QVERIFY2(!month.heldAsVoided(sold.guid), "the void's question stayed over the till until the backend answered");
    plan.lines = {{.product = QStringLiteral("demo-product-espresso")}};
    plan.tenders = {{QStringLiteral("Card"), {}}};
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QVERIFY(month.heldAsVoided(sold.guid));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

void TestMonthBooks::aScanRightAfterAVoidSells_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("returnItems");
    QTest::newRow("the void's lines, items back") << QStringLiteral("/basketlines") << true;
    QTest::newRow("the void's basket, items back") << QStringLiteral("/baskets") << true;
    QTest::newRow("the void's reversals, items kept") << QStringLiteral("/tenders") << false;
}

// A sale made while the network is down, the network back, and the next sale paid: the till no
// longer says it is offline, and the earlier sale's page offers Void (and Refund) the moment it
// opens, with nothing else asked first.
void TestMonthBooks::aSalePaidOnceTheNetworkIsBackEndsTheOutage()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString site = QString::fromLatin1(month::kFirstSite);
    const auto offlineBadge = [&] {
        auto* badge = month.world.window()->findChild<QWidget*>(QStringLiteral("offlineBadge"));
        return badge && badge->isVisible();
    };
    QVERIFY(!offlineBadge());
    month.world.backend->setRefusingConnections(true);
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-croissant")}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed, true), qPrintable(failed));
    const BookedSale first = month.books.sales().last();
    QTRY_VERIFY_WITH_TIMEOUT(offlineBadge(), 10000);
    month.world.backend->setRefusingConnections(false);
    plan.lines = {{.product = QStringLiteral("demo-product-water")}};
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    QTRY_VERIFY_WITH_TIMEOUT(!offlineBadge(), 10000);
    const auto sold = service<BasketBloc>().basketByGuid(first.guid);
    QVERIFY(sold);
    QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(month.world.till(), sold);
    QVERIFY(detail);
    QVERIFY2(detail->actionNames().contains(QStringLiteral("Void")), qPrintable(detail->actionNames().join(", ")));
    QVERIFY2(detail->actionNames().contains(QStringLiteral("Refund")), qPrintable(detail->actionNames().join(", ")));
    detail->close_();
    QVERIFY2(month.voidSale(first, false, 1, &failed), qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
}

// A card sale through the card service, and the till stopped dead while the service had the
// sale's Final but its answer was still on the way: the next start sends the Final again, saying
// it is a repeat, and nothing more once that one is answered. The approval is settled once.
void TestMonthBooks::aStopWhileACardSalesFinalIsOutSendsItAsARepeat()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    CardSim& card = month.world.card();
    card.script(CardSim::Kind::advice, {{.action = CardSim::Step::Action::delay, .delayMs = 2000}});
    month::PlannedSale plan;
    plan.lines
        = {{.product = QStringLiteral("demo-product-espresso")}, {.product = QStringLiteral("demo-product-muffin")}};
    plan.tenders = {{QStringLiteral("PAX"), {}}};
    const QString site = QString::fromLatin1(month::kFirstSite);
    QString failed;
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    QCOMPARE(card.receivedOf(CardSim::Kind::auth).size(), 1);
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    const auto advised = [&] {
        QStringList out;
        for (const auto& received : card.receivedOf(CardSim::Kind::advice)) {
            if (CardSim::field(received.xml, QStringLiteral("RRN")) == rrn)
                out << CardSim::field(received.xml, QStringLiteral("Type")) + QLatin1Char('/')
                        + CardSim::field(received.xml, QStringLiteral("RepeatCount"));
        }
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(advised(), QStringList {QStringLiteral("Final/0")}, 10000);
    QVERIFY(month.world.restart(kFirstTill));
    QTRY_COMPARE_WITH_TIMEOUT(advised(), (QStringList {QStringLiteral("Final/0"), QStringLiteral("Final/1")}), 15000);
    const auto delivered = [&] {
        const auto advices = VUVEZSafBlock::advicesFor(rrn);
        return advices.size() == 1 && advices.front()->deletedAt.isValid();
    };
    QTRY_VERIFY_WITH_TIMEOUT(delivered(), 10000);
    // The till holds the message the service acknowledged, and no later pass sends it again.
    QCOMPARE(CardSim::field(VUVEZSafBlock::advicesFor(rrn).front()->xml, QStringLiteral("RepeatCount")),
        QStringLiteral("1"));
    QTest::qWait(10 * VUVEZSafBlock::safPeriodMs());
    QCOMPARE(advised(), (QStringList {QStringLiteral("Final/0"), QStringLiteral("Final/1")}));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList cards = month.cardDisagreements();
    QVERIFY2(cards.isEmpty(), qPrintable(cards.join('\n')));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
}

// A stored sale taken up while the backend is slow to hand back its lines: the cashier pays it
// before the answer comes, and the answer that comes later leaves the till on the next, empty
// basket. The next sale sells there; each sale is applied once and moves its stock once, at the
// till and at the stand-in.
void TestMonthBooks::aTakenUpSalePaidWhileItsLinesAreFetchedStaysPaid()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString site = QString::fromLatin1(month::kFirstSite);
    DevBackend::Fault slow = DevBackend::delayFault(4000);
    month.world.backend->setFault(QStringLiteral("/basketlines"), slow);
    month::PlannedSale plan;
    plan.lines
        = {{.product = QStringLiteral("demo-product-water")}, {.product = QStringLiteral("demo-product-muffin")}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    plan.parked = true;
    QString failed;
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    const QString paid = month.books.sales().last().guid;
    QCOMPARE(month.parked, 1);
    // The lines' answer comes once the sale is paid.
    QVERIFY(month.world.backend->pendingLateAnswers() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(month.world.backend->pendingLateAnswers(), 0, 15000);
    month.world.backend->clearFaults();
    QTest::qWait(200);
    QVERIFY(month.world.basket());
    QVERIFY2(month.world.basket()->guid != paid, "the paid sale came back into the till");
    QCOMPARE(month.world.basket()->status, std::optional<qint64>(1));
    plan.parked = false;
    plan.lines = {{.product = QStringLiteral("demo-product-croissant"), .qty = 2}};
    QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.books.sales().last().guid != paid);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

// A sale voided with its items back while the backend refuses the stock's post, so the change is
// owed; then the till switches to the other store through "Switch Store". Once the backend takes
// posts again, the first store gets its items back, once, and the second store's stock is
// untouched, at the stand-in and at the till.
void TestMonthBooks::aStoreSwitchKeepsTheStockOwedToTheFirstStore()
{
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString first = QString::fromLatin1(month::kFirstSite);
    const QString second = QString::fromLatin1(month::kSecondSite);
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-water"), .qty = 2}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    QString failed;
    QVERIFY2(month.sell(plan, first, kFirstTill, 1, &failed), qPrintable(failed));
    const BookedSale sold = month.books.sales().last();
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QVERIFY(month.settle().isEmpty());
    month.world.backend->setFault(QStringLiteral("/onhand"), DevBackend::statusFault(502));
    QVERIFY2(month.voidSale(sold, true, 1, &failed), qPrintable(failed));
    // The items back are owed: the backend has not taken them.
    const QString water = QStringLiteral("demo-product-water");
    QTRY_VERIFY_WITH_TIMEOUT(!month.world.backend->requestsTo(QStringLiteral("/onhand")).isEmpty(), 10000);
    QCOMPARE(heldOnhand(month.world.backend.backend(), first, water), month.books.stock(first, water) - 2);
    // "Switch Store", and the other store picked.
    RootStack* root = month.world.app().rootStack();
    root->pushReplacementNamed(QStringLiteral("/switch"));
    SiteSelectionScreen* picker = nullptr;
    QVERIFY(
        waitUntil([&] { return (picker = openModal<SiteSelectionScreen>(month.world.window())) != nullptr; }, 10000));
    QTest::qWait(400);
    SelectionRow* kiosk = nullptr;
    for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
        if (row->text() == QLatin1String("Demo Harbour Kiosk"))
            kiosk = row;
    }
    QVERIFY(kiosk);
    QTest::mouseClick(kiosk, Qt::LeftButton);
    auto* go = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>(QStringLiteral("continueButton")));
    QVERIFY(go);
    QTest::mouseClick(go->button(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return root->currentRoute() == QLatin1String("/home"); }, 30000));
    month.world.backend->clearFaults();
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    for (const QString& product : month.books.products(first)) {
        QCOMPARE(heldOnhand(month.world.backend.backend(), first, product), month.books.stock(first, product));
    }
    const QStringList stock = month.stockDisagreements(second);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

void TestMonthBooks::aTakenUpSaleStoppedBeforeItsPaymentLeavesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("the backend has the stored sale") << QString();
    QTest::newRow("the answer to a line's write lost") << QStringLiteral("/basketlines");
    QTest::newRow("the answer to the sale's write lost") << QStringLiteral("/baskets");
    QTest::newRow("the network down") << QStringLiteral("offline");
}

// A sale stored and taken up again, and the till stopped dead before it was paid: the start takes
// the unpaid sale off the till and, where the backend may have had it stored, off the backend too.
// The cashier rings the lines up again and pays; nothing is left in doubt or unsent, the backend
// holds nothing of the stored sale, and the sale paid moved its stock once.
void TestMonthBooks::aTakenUpSaleStoppedBeforeItsPaymentLeavesNothing()
{
    QFETCH(QString, fault);
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const bool offline = fault == QLatin1String("offline");
    if (offline) {
        month.world.backend->setRefusingConnections(true);
    } else if (!fault.isEmpty()) {
        DevBackend::Fault lost = DevBackend::fault(DevBackend::FaultKind::loseReply);
        lost.times = 1;
        month.world.backend->setFault(fault, lost);
    }
    month::PlannedSale plan;
    plan.lines = {{.product = QStringLiteral("demo-product-water")},
        {.product = QStringLiteral("demo-product-croissant"), .qty = 2}};
    plan.tenders = {{QStringLiteral("Cash"), {}}};
    plan.parked = true;
    plan.stoppedMidSale = true;
    const QString site = QString::fromLatin1(month::kFirstSite);
    QString failed;
    const bool sold = month.sell(plan, site, kFirstTill, 1, &failed, offline);
    QVERIFY2(sold, qPrintable(failed + (sold ? QString() : month.journalTail())));
    QCOMPARE(month.stoppedMidSale, 1);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QVERIFY(!heldBasket(month.world, month.lastStopped));
    QStringList heldLines;
    for (const auto& record : month.world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "basket_guid") == month.lastStopped)
            heldLines << jsonText(record, "guid");
    }
    QVERIFY2(heldLines.isEmpty(), qPrintable(heldLines.join(", ")));
    QVERIFY(!service<BasketBloc>().basketByGuid(month.lastStopped));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

void TestMonthBooks::aStopDuringTheUploadPassSendsEachSaleOnce_data()
{
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("slowSales");
    for (int turns : {1, 5, 34}) {
        QTest::addRow("after %d turns", turns) << turns << false;
        QTest::addRow("after %d turns, the sales answered late", turns) << turns << true;
    }
}

// Sales rung up while the network is down wait for the upload pass; the till stops dead once that
// pass has had so many turns of the event loop (its records chosen, the first scan of a box, the
// sale's writes out or answered) and starts again. Each sale reaches the stand-in once, whole, and
// the next start leaves nothing unsent and no write in doubt.
void TestMonthBooks::aStopDuringTheUploadPassSendsEachSaleOnce()
{
    QFETCH(int, turns);
    QFETCH(bool, slowSales);
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString site = QString::fromLatin1(month::kFirstSite);
    month.world.backend->setRefusingConnections(true);
    static const QList<QList<month::PlannedLine>> kSales {
        {{.product = QStringLiteral("demo-product-water"), .qty = 2},
            {.product = QStringLiteral("demo-product-muffin")}},
        {{.product = QStringLiteral("demo-product-espresso"), .lineDiscountPercent = 10}},
        {{.product = QStringLiteral("demo-product-croissant")}, {.product = QStringLiteral("demo-product-tshirt-M")}},
        {{.product = QStringLiteral("demo-product-muffin"), .qty = 2}},
    };
    for (const auto& lines : kSales) {
        PlannedSale plan;
        plan.lines = lines;
        plan.saleDiscountPercent = lines.size() > 1 ? 5 : 0;
        plan.tenders = {{QStringLiteral("Cash"), QStringLiteral("500")}};
        QString failed;
        QVERIFY2(month.sell(plan, site, kFirstTill, 1, &failed, true), qPrintable(failed));
    }
    QVERIFY(unsentRecordCount() > 0);
    month.world.backend->setRefusingConnections(false);
    if (slowSales) {
        month.world.backend->setFault(QStringLiteral("/baskets"), DevBackend::delayFault(150));
        month.world.backend->setFault(QStringLiteral("/basketlines"), DevBackend::delayFault(150));
    }
    // As at the first pass of a start: each box's index of what it owes is read anew, over turns.
    PendingUploads::forgetAll();
    QCoro::Task<void> pass = runUploadPass(std::make_shared<DetachedScreenContext>());
    for (int turn = 0; turn < turns; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(month.world.restart(kFirstTill));
    month.note(QStringLiteral("the till stopped dead %1 turns into the upload pass").arg(turns));
    awaitTask(std::move(pass));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join(QLatin1Char('\n'))));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join(QLatin1Char('\n'))));
}

// Sales in cash, on the card service and split between them, drawn from the seed, with the till
// stopped dead at random steps: between sales, with a sale's lines in the basket, right after a
// card sale, and while the card service holds back its answer to the sale's Final. Every approval
// has one advice at the till and one first Final at the card service (a repeat says so), and the
// approvals settled took what the card tenders took, in the log and at the stand-in.
void TestMonthBooks::cardApprovalsSettleOnceThroughStops()
{
    Month month;
    Generator& draw = month.generator;
    QVERIFY(month.startTill(kFirstTill));
    CardSim& card = month.world.card();
    const QString site = QString::fromLatin1(month::kFirstSite);
    const int sales = envNumber("TUVANE_MONTH_SALES", kDefaultSales) * 3;
    int stops = 0;
    for (int n = 0; n < sales; ++n) {
        PlannedSale plan = draw.sale(true);
        plan.parked = false;
        static const QList<month::PlannedTender> kMethods[] {
            {{"Cash", {}}}, {{"PAX", {}}}, {{"Cash", "20"}, {"PAX", {}}}};
        plan.tenders = kMethods[draw.below(3)];
        const bool byCard = plan.tenders.last().method == QLatin1String("PAX");
        if (byCard && draw.chance(50))
            card.script(CardSim::Kind::advice,
                {{.action = CardSim::Step::Action::delay, .delayMs = 200 + 200 * draw.below(8)}});
        const int stop = draw.below(5); // 0, 1: none; 2 mid-sale; 3 right after; 4 with the Final out
        plan.stoppedMidSale = stop == 2;
        const int advicesBefore = int(card.receivedOf(CardSim::Kind::advice).size());
        QString failed;
        const bool sold = month.sell(plan, site, kFirstTill, 1, &failed);
        QVERIFY2(sold,
            qPrintable(QStringLiteral("sale %1: %2").arg(n).arg(failed) + (sold ? QString() : month.journalTail())));
        if (stop == 4 && byCard)
            QVERIFY(waitUntil([&] { return card.receivedOf(CardSim::Kind::advice).size() > advicesBefore; }, 10000));
        if (stop >= 3) {
            QVERIFY(month.world.restart(kFirstTill));
            month.note(QStringLiteral("the till stopped dead after sale %1").arg(n));
            ++stops;
        }
    }
    // Every advice at the till delivered, each approval's one.
    const auto undelivered = [&] {
        int count = 0;
        for (const auto& advice : VUVEZSafBlock::adviseBox()->valuesAs<Advise>())
            count += advice->deletedAt.isValid() ? 0 : 1;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(undelivered(), 0, 30000);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    // No send claims to be the first after another: the counts rise. (A stop may keep an advice
    // marked as a repeat from going at all; its first send then says repeat already.)
    QStringList broken;
    QMap<QString, QList<int>> counts;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice)) {
        const QString rrn = CardSim::field(received.xml, QStringLiteral("RRN"));
        if (CardSim::field(received.xml, QStringLiteral("Type")) != QLatin1String("Final"))
            broken << QStringLiteral("approval %1 advised %2")
                          .arg(rrn, CardSim::field(received.xml, QStringLiteral("Type")));
        counts[rrn] << CardSim::field(received.xml, QStringLiteral("RepeatCount")).toInt();
    }
    qint64 authorised = 0;
    for (const auto& received : card.receivedOf(CardSim::Kind::auth)) {
        const QString rrn = CardSim::field(received.xml, QStringLiteral("RRN"));
        authorised += CardSim::field(received.xml, QStringLiteral("AmountTotal")).toLongLong();
        const QList<int> sent = counts.value(rrn);
        if (sent.isEmpty() || std::adjacent_find(sent.begin(), sent.end(), std::greater_equal<int>()) != sent.end()) {
            QStringList shown;
            for (int count : sent)
                shown << QString::number(count);
            broken << QStringLiteral("approval %1 advised with RepeatCounts [%2]").arg(rrn, shown.join(", "));
        }
    }
    QMap<QString, qint64> settled;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice)) {
        if (CardSim::field(received.xml, QStringLiteral("Type")) == QLatin1String("Final"))
            settled[CardSim::field(received.xml, QStringLiteral("RRN"))]
                = CardSim::field(received.xml, QStringLiteral("AmountTotal")).toLongLong();
    }
    qint64 settledCents = 0;
    for (auto it = settled.begin(); it != settled.end(); ++it) {
        settledCents += it.value();
        const auto records = VUVEZSafBlock::advicesFor(it.key());
        if (records.size() != 1)
            broken << QStringLiteral("approval %1 has %2 advices at the till").arg(it.key()).arg(records.size());
    }
    qint64 heldCents = 0;
    for (const auto& record : month.world.backend->records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "title") == QLatin1String("PAX") && jsonText(record, "deleted_at").isEmpty())
            heldCents += money::cents(std::optional(jsonText(record, "amount").toDouble()));
    }
    qint64 logCents = 0;
    for (const BookedSale& sale : month.books.sales())
        logCents += sale.takings.value(QStringLiteral("PAX"));
    if (settledCents != heldCents || settledCents != logCents || authorised != logCents)
        broken << QStringLiteral(
            "the card service approved %1 and settled %2, the stand-in holds card tenders of %3, the log took %4")
                      .arg(money::text(authorised), money::text(settledCents), money::text(heldCents),
                          money::text(logCents));
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n') + (broken.isEmpty() ? QString() : month.journalTail())));
    qInfo("%d sales, %d approvals, %d stops", sales, int(settled.size()), stops);
}

// A stored sale with a sale discount taken up while the backend is slow to send its lines back:
// the sale shows at once (the till's baskets changed meanwhile), and the cashier gives a line a
// discount and pays it as it shows. In the next sale the cashier taps a product, taps into its
// line's discount and takes the line off again, so that no field holds the focus, and scans;
// the stored sale's lines come back during the scan or after it. The scan sells in the next sale
// and the till stays on it, at the next sale's own figures, and each sale reaches the stand-in
// once, as it was paid.
void TestMonthBooks::aScanAfterATakenUpSaleSellsInTheNextSale()
{
    QFETCH(bool, midScan);
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    // The answer comes late, well within the wait of a till in a shop.
    struct Timeouts
    {
        RequestTimeouts before = requestTimeouts();
        ~Timeouts() { setRequestTimeouts(before); }
    } timeouts;
    setRequestTimeouts({.health = timeouts.before.health, .other = std::chrono::milliseconds(20000)});
    const QString site = QString::fromLatin1(month::kFirstSite);
    VTillBasket* panel = month.world.till()->basketPanel();
    // The sale before reached the stand-in but for its basket (a proxy's 502): the next health
    // check sends it, and the till's baskets change while the stored sale is taken up.
    QString failed;
    const QList<month::PlannedLine> before {{.product = QStringLiteral("demo-product-croissant")}};
    month.world.till()->selectProduct(QStringLiteral("demo-product-croissant"));
    QTRY_COMPARE(topLineQty(month.world, QStringLiteral("demo-product-croissant")), 1.0);
    DevBackend::Fault proxy = DevBackend::statusFault(502);
    proxy.times = 1;
    month.world.backend->setFault(QStringLiteral("/baskets"), proxy);
    QVERIFY2(month.payInCash(before, site, kFirstTill, 1, &failed), qPrintable(failed));

    const auto stored = month.world.basket();
    QVERIFY(person::scanBurst(QString::fromLatin1(kWaterBarcode)));
    QTRY_COMPARE(topLineQty(month.world, QStringLiteral("demo-product-water")), 1.0);
    month.world.till()->selectProduct(QStringLiteral("demo-product-muffin"));
    QTRY_COMPARE(topLineQty(month.world, QStringLiteral("demo-product-muffin")), 1.0);
    QVERIFY(giveSaleDiscount(month.world, QStringLiteral("10")));
    QTRY_COMPARE(stored->discountPercentage, std::optional(10.0));
    // Once stored, the sale's lines are at the stand-in: the next request for lines is the
    // take-up's, and it is answered late.
    const auto heldLines = [&](const QString& basket) {
        QStringList out;
        for (const auto& record : month.world.backend->records(QStringLiteral("/basketlines"))) {
            if (jsonText(record, "basket_guid") == basket && jsonText(record, "deleted_at").isEmpty())
                out << jsonText(record, "product_guid") + QLatin1Char(' ') + jsonText(record, "qty");
        }
        out.sort();
        return out;
    };
    qsizetype asked = 0;
    const auto linesAskedFor = [&] {
        const auto& requests = month.world.backend->requests();
        for (qsizetype i = asked; i < requests.size(); ++i) {
            if (requests[i].request.method == "GET" && requests[i].request.path == QLatin1String("/basketlines"))
                return true;
        }
        return false;
    };
    QVERIFY2(month.parkAndTakeUp(&failed,
                 [&] {
                     if (!waitUntil([&] { return heldLines(*stored->guid).size() == 2; }, 10000))
                         return false;
                     DevBackend::Fault late = DevBackend::delayFault(12000);
                     late.times = 1;
                     month.world.backend->setFault(QStringLiteral("/basketlines"), late);
                     asked = month.world.backend->requests().size();
                     return true;
                 }),
        qPrintable(failed));
    QCOMPARE(month.world.basket(), stored);
    QTRY_VERIFY_WITH_TIMEOUT(linesAskedFor(), 10000);
    QVERIFY(month.typeLineDiscount(QStringLiteral("demo-product-muffin"), 5));
    const QList<month::PlannedLine> storedLines {{.product = QStringLiteral("demo-product-water")},
        {.product = QStringLiteral("demo-product-muffin"), .lineDiscountPercent = 5}};
    QVERIFY2(month.payInCash(storedLines, site, kFirstTill, 1, &failed), qPrintable(failed));
    const qint64 paid = money::cents(stored->incl);
    QCOMPARE(stored->status, std::optional<qint64>(3));

    const auto next = month.world.basket();
    QVERIFY(next && next != stored);
    month.world.till()->selectProduct(QStringLiteral("demo-product-croissant"));
    QTRY_COMPARE(int(panel->rows().size()), 1);
    QVERIFY(person::click(panel->rows().first()));
    QPointer<QLineEdit> field = panel->rows().first()->findChild<QLineEdit*>(QStringLiteral("lineDiscount"));
    QVERIFY(field);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(person::typeInto(field, QString()));
    QVERIFY(person::click(panel->rows().first()->findChild<QWidget*>(QStringLiteral("deleteLine"))));
    QTRY_VERIFY(!field && service<BasketBloc>().linesOf(*next).empty());
    // No field is left to type into: the keys go to the till, wherever the empty basket left them.
    QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));

    const auto retrieving = [&] { return panel->isTakingUp(); };
    QVERIFY2(month.world.backend->pendingLateAnswers() > 0 && retrieving(),
        "the stored sale's lines came back before the next sale began");
    // The take-up's spinner went with its sale: the next sale's stored-sales control shows.
    auto* storedSales = qobject_cast<QStackedWidget*>(panel->control(QStringLiteral("storeSale")));
    QVERIFY(storedSales && !qobject_cast<VSpinner*>(storedSales->currentWidget()));
    const QString espresso = QString::fromLatin1(kEspressoBarcode);
    if (midScan) {
        // The scanner's first keys, then the lines come back, then the rest of the burst.
        QVERIFY(person::type(espresso.left(6)));
        QTRY_VERIFY_WITH_TIMEOUT(!retrieving(), 20000);
        QVERIFY(person::type(espresso.mid(6)));
        QVERIFY(person::pressKey(Qt::Key_Return));
    } else {
        QVERIFY(person::scanBurst(espresso));
    }
    QTRY_COMPARE_WITH_TIMEOUT(topLineQty(month.world, QStringLiteral("demo-product-espresso")), 1.0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!retrieving(), 20000);
    // What the cashier sees once the take-up is over: the next sale, its one line, its own total.
    QCOMPARE(month.world.basket(), next);
    QCOMPARE(int(panel->rows().size()), 1);
    QCOMPARE(panel->rows().first()->line()->productGuid, std::optional(QStringLiteral("demo-product-espresso")));
    // The espresso's own promotion, and nothing of the stored sale's discount.
    QTRY_VERIFY(panel->rows().first()->findChild<QLabel*>(QStringLiteral("linePromotion"))->isVisible());
    QTRY_COMPARE(shownCents(panel->totalLabel()), 2250);
    QCOMPARE(money::cents(next->incl), 2250);
    QCOMPARE(next->discountPercentage.value_or(0), 0.0);
    QCOMPARE(stored->status, std::optional<qint64>(3));
    QCOMPARE(money::cents(stored->incl), paid);
    QVERIFY2(month.payInCash({{.product = QStringLiteral("demo-product-espresso")}}, site, kFirstTill, 1, &failed),
        qPrintable(failed));
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QCOMPARE(heldLines(*stored->guid), (QStringList {"demo-product-muffin 1.0", "demo-product-water 1.0"}));
    QCOMPARE(heldLines(*next->guid), QStringList {"demo-product-espresso 1.0"});
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(sales.isEmpty(), qPrintable(sales.join('\n')));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
}

void TestMonthBooks::aScanAfterATakenUpSaleSellsInTheNextSale_data()
{
    QTest::addColumn<bool>("midScan");
    QTest::newRow("the take-up ends after the scan") << false;
    QTest::newRow("the take-up ends in the middle of the scan") << true;
}

void TestMonthBooks::aSaleOnAccountUndoneIsNoLongerOwed_data()
{
    QTest::addColumn<bool>("voided");
    QTest::newRow("voided from its page") << true;
    QTest::newRow("paid back onto the account") << false;
}

// The cafe buys twice on account, and the first sale is voided from its page or paid back onto the
// account: the cafe owes only the second, at the till, at the stand-in and in its statement and
// balance reports.
void TestMonthBooks::aSaleOnAccountUndoneIsNoLongerOwed()
{
    QFETCH(bool, voided);
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString site = QString::fromLatin1(month::kFirstSite);
    QString failed;
    QVERIFY2(month.sellOnAccount(site, kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY2(month.sellOnAccount(site, kFirstTill, 1, &failed), qPrintable(failed));
    const BookedSale first = month.books.sales().first();
    const qint64 kept = month.books.sales().last().total;
    if (voided)
        QVERIFY2(month.voidSale(first, true, 1, &failed), qPrintable(failed));
    else
        QVERIFY2(month.refundToAccount(first, 1, &failed), qPrintable(failed));
    QCOMPARE(month.books.balance(month.kCafe), kept);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QCOMPARE(money::cents(service<CommunityBloc>().communityByGuid(month.kCafe)->currentBalance), kept);
    const QStringList accounts = month.accountDisagreements();
    QVERIFY2(accounts.isEmpty(), qPrintable(accounts.join('\n')));
    const QStringList stock = month.stockDisagreements(site);
    QVERIFY2(stock.isEmpty(), qPrintable(stock.join('\n')));
    const QStringList reports = month.customerReportDisagreements(site);
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
}

void TestMonthBooks::moneyThroughTheDrawerOutsideSalesThroughFaults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::newRow("the network down") << QString() << -1;
    QTest::newRow("the account's reply lost") << "/communities" << int(DevBackend::FaultKind::loseReply);
    QTest::newRow("the basket's reply lost") << "/baskets" << int(DevBackend::FaultKind::loseReply);
    QTest::newRow("the basket's 504 after it was applied")
        << "/baskets" << int(DevBackend::FaultKind::gatewayTimeoutAfterApply);
    QTest::newRow("the tender's reply lost") << "/tenders" << int(DevBackend::FaultKind::loseReply);
}

// The cafe buys on account; then, while the network is down or a reply is lost, it pays part of it
// in and petty cash goes out, and the till is started again. Once the network is back the cafe owes
// the rest at the till and at the stand-in, each payment is held once with its one tender, and
// the cash-up expects the payment less the payout in cash.
void TestMonthBooks::moneyThroughTheDrawerOutsideSalesThroughFaults()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    Month month;
    QVERIFY(month.startTill(kFirstTill));
    const QString site = QString::fromLatin1(month::kFirstSite);
    QString failed;
    QVERIFY2(month.sellOnAccount(site, kFirstTill, 1, &failed), qPrintable(failed));
    for (int step = 0; step < 2; ++step) {
        if (path.isEmpty())
            month.world.backend->setRefusingConnections(true);
        else {
            DevBackend::Fault fault = DevBackend::fault(DevBackend::FaultKind(kind));
            fault.times = 1;
            // The account's PATCH, not the read of the backend's balance before it.
            if (path == QLatin1String("/communities"))
                fault.method = QByteArray("PATCH");
            month.world.backend->setFault(path, fault);
        }
        QVERIFY2(
            step == 0 ? month.payIntoAccount(site, kFirstTill, 1, &failed) : month.payOut(site, kFirstTill, 1, &failed),
            qPrintable(failed));
    }
    QVERIFY(month.world.restart(kFirstTill));
    month.world.backend->setRefusingConnections(false);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QStringList accounts = month.accountDisagreements();
    QVERIFY2(accounts.isEmpty(), qPrintable(accounts.join('\n')));
    const QStringList cashUp = month.cashUp(kFirstTill);
    QVERIFY2(cashUp.isEmpty(), qPrintable(cashUp.join('\n')));
}

// The kiosk's till last saw the cafe owing nothing. The cafe then buys on account at the first
// site, and at the kiosk while its till is cut off from the network: once the network is back the
// cafe owes both sales, at the stand-in and at each till.
void TestMonthBooks::anAccountSoldOnAtTwoTillsOwesBoth()
{
    Month month;
    QString failed;
    QVERIFY(month.startTill(kFirstTill));
    QVERIFY(month.startTill(kSecondTill));
    QVERIFY(month.startTill(kFirstTill));
    QVERIFY2(month.sellOnAccount(QString::fromLatin1(month::kFirstSite), kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.settle().isEmpty());
    QVERIFY2(month.accountDisagreements().isEmpty(), qPrintable(month.accountDisagreements().join('\n')));
    month.world.backend->setRefusingConnections(true);
    QVERIFY(month.startTill(kSecondTill));
    QVERIFY2(month.sellOnAccount(QString::fromLatin1(month::kSecondSite), kSecondTill, 1, &failed, true),
        qPrintable(failed));
    month.world.backend->setRefusingConnections(false);
    const QString left = month.settle();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    // The kiosk adds its own sale to the balance the backend holds, never its old copy of it.
    const QStringList accounts = month.accountDisagreements();
    QVERIFY2(accounts.isEmpty(), qPrintable(accounts.join('\n')));
    QVERIFY(month.startTill(kFirstTill));
    const QStringList atFirst = month.accountDisagreements();
    QVERIFY2(atFirst.isEmpty(), qPrintable(atFirst.join('\n')));
}

// Two tills of the first site against one stand-in, each its own store, through the real
// services: seeded sales, refunds, voids with their items back, sales on the cafe's account and
// payments into it, while the next write of a stock level, of the cafe's balance or of a tender
// loses its reply, is answered 504 once applied, or is applied only after the till gave up on it.
// The cashier goes from one till to the other, each started again on its store. At the end every
// product of the site and the cafe's balance are at the stand-in as the log says, or a till shows
// it to check on its pending-uploads screen with the figures that explain the difference.
void TestMonthBooks::twoTillsOfOneSiteThroughLostRepliesCloseOrShowWhatToCheck()
{
    Month month;
    Generator& draw = month.generator;
    const QString site = QString::fromLatin1(month::kFirstSite);
    DevBackend& backend = month.world.backend.backend();
    QVERIFY(month.startTill(kFirstTill));
    QVERIFY(month.startTill(kSecondTill, QStringLiteral("Demo Store")));
    QString inFront = kSecondTill;
    const int steps = envNumber("TUVANE_MONTH_TWO_TILL_STEPS", 12);
    int faults = 0;
    for (int n = 0; n < steps; ++n) {
        const QString till = draw.chance(70) ? (inFront == kFirstTill ? kSecondTill : kFirstTill) : inFront;
        if (till != inFront) {
            QVERIFY2(month.startTill(till), qPrintable(QStringLiteral("step %1: %2 did not start").arg(n).arg(till)));
            inFront = till;
            month.note(QStringLiteral("the till %1 in front").arg(till));
        }
        if (draw.chance(60)) {
            static const char* const writes[][2]
                = {{"/onhand", "POST"}, {"/communities", "PATCH"}, {"/tenders", "POST"}};
            const auto& write = writes[draw.below(3)];
            const int how = draw.below(3);
            DevBackend::Fault fault = DevBackend::fault(how == 0 ? DevBackend::FaultKind::loseReply
                    : how == 1                                   ? DevBackend::FaultKind::gatewayTimeoutAfterApply
                                                                 : DevBackend::FaultKind::delay);
            // Applied after the till has given up waiting for it.
            if (how == 2)
                fault.delayMs = int(requestTimeouts().other.count()) + 1500;
            fault.times = 1;
            fault.method = QByteArray(write[1]);
            backend.setFault(QString::fromLatin1(write[0]), fault);
            month.note(QStringLiteral("step %1: the next %2 %3 %4")
                           .arg(n)
                           .arg(QString::fromLatin1(write[1]), QString::fromLatin1(write[0]),
                               how == 0       ? QStringLiteral("loses its reply")
                                   : how == 1 ? QStringLiteral("is answered 504 once applied")
                                              : QStringLiteral("is applied late")));
            ++faults;
        }
        QString failed;
        bool done = false;
        const int kind = draw.below(100);
        const BookedSale* earlier = kind < 35 ? month.refundable(till) : nullptr;
        if (earlier && kind < 20) {
            const BookedSale voided = *earlier;
            done = month.voidSale(voided, true, 1, &failed);
        } else if (earlier) {
            const BookedSale paidBack = *earlier;
            done = month.refund(paidBack, 1, &failed);
        } else if (kind < 55) {
            done = month.sellOnAccount(site, till, 1, &failed);
        } else if (kind < 65 && month.books.balance(month.kCafe) > 0) {
            done = month.payIntoAccount(site, till, 1, &failed);
        } else {
            done = month.sell(draw.sale(true), site, till, 1, &failed);
        }
        QVERIFY2(done, qPrintable(QStringLiteral("step %1 at %2: %3").arg(n).arg(till, failed) + month.journalTail()));
    }

    // Each till in turn sends what it can and downloads the site's stock; the first once more, so
    // that both have seen the other's last writes. What either holds unsent must be held to check.
    struct Flag
    {
        QString till;
        QString key;
        double base = 0;
        double posted = 0;
        double owed = 0;
        // All the till owes of it: the change in doubt and any made since, held behind it.
        double owedInAll = 0;
        bool shown = false;
    };
    QList<Flag> stockFlags;
    QList<Flag> balanceFlags;
    QStringList wrong;
    const QStringList turns {kFirstTill, kSecondTill, kFirstTill};
    for (int turn = 0; turn < int(turns.size()); ++turn) {
        const QString& till = turns[turn];
        QVERIFY(month.startTill(till));
        inFront = till;
        sendWhatWaits(month.world);
        {
            RetrievalUtility retrieval;
            DetachedScreenContext context;
            awaitTask(retrieval.fetchAllOnhand(context));
        }
        stockFlags.removeIf([&](const Flag& flag) { return flag.till == till; });
        balanceFlags.removeIf([&](const Flag& flag) { return flag.till == till; });
        // What the pending-uploads screen shows this till's manager.
        const std::vector<ToCheckRow> rows = VSyncModalScreen::toCheck();
        const auto shownAs = [&](const QString& key, const QString& start) {
            return std::any_of(rows.begin(), rows.end(),
                [&](const ToCheckRow& row) { return row.key == key && row.text.startsWith(start); });
        };
        QSet<QString> flagged;
        for (const OnhandBloc::Check& check : service<OnhandBloc>().toCheck()) {
            const auto record = service<OnhandBloc>().onhandOf(site, check.productGuid);
            stockFlags.append({till, check.key, check.base, check.posted, check.owed,
                record ? service<OnhandBloc>().owedOf(*record) : check.owed,
                shownAs(
                    check.key, QStringLiteral("Stock of %1: till's base ").arg(month.productName(check.productGuid)))});
            flagged.insert(check.key);
        }
        for (const CommunityBloc::BalanceCheck& check : service<CommunityBloc>().balanceChecks()) {
            balanceFlags.append({till, check.customerGuid, double(check.base), double(check.posted), double(check.owed),
                double(service<CommunityBloc>().owedBalanceOf(check.customerGuid)),
                shownAs(check.customerGuid, QStringLiteral("Balance of "))});
            flagged.insert(check.customerGuid);
        }
        forEachUnsentRecord([&](const QString& boxName, const std::shared_ptr<Record>& record) {
            QString key;
            if (const auto* onhand = dynamic_cast<const Onhand*>(record.get()))
                key = OnhandBloc::siteProductKey(*onhand);
            else if (const auto* customer = dynamic_cast<const Community*>(record.get()))
                key = customer->guid.value_or(QString());
            if (key.isEmpty() || !flagged.contains(key))
                wrong
                    << QStringLiteral("%1 left a record of %2 unsent, not held to check (%3)").arg(till, boxName, key);
        });
        if (const int marks = writeJournal().count())
            wrong << QStringLiteral("%1 left %2 writes in doubt").arg(till).arg(marks) + month.journalTail();
        // A balance lives beside the boxes: one still owed must be held to check as well.
        if (const int owedBalances = balancesStillOwed())
            wrong << QStringLiteral("%1 left %2 balances owed, not held to check").arg(till).arg(owedBalances);
        // The till shows each level it holds nothing to check of as the log says, once it has
        // downloaded after both tills sent their own.
        for (const QString& product : turn == 0 ? QStringList() : month.books.products(site)) {
            const std::optional<double> atTill = tillOnhand(month.world.store(), site, product);
            if (!flagged.contains(OnhandBloc::siteProductKey(site, product))
                && atTill != std::optional(month.books.stock(site, product)))
                wrong << QStringLiteral("%1 shows %2 at %3; the log says %4, the stand-in %5")
                             .arg(till, product, atTill ? QString::number(*atTill) : QStringLiteral("none"))
                             .arg(month.books.stock(site, product))
                             .arg(heldOnhand(backend, site, product));
        }
    }

    // At the stand-in: the log's figure, or one that what a till owes behind a flag it shows
    // explains, whether the change in doubt landed or not; a flag's figures are its base and the
    // change posted on it.
    const auto explained = [&](const QList<Flag>& flags, const QString& key, double held, double expected) {
        double owedInAll = 0;
        double inDoubt = 0;
        bool any = false;
        for (const Flag& flag : flags) {
            if (flag.key != key)
                continue;
            any = true;
            if (!flag.shown)
                wrong << QStringLiteral("%1 holds %2 to check but does not show it").arg(flag.till, key);
            if (!qFuzzyCompare(1.0 + flag.posted, 1.0 + flag.base + flag.owed))
                wrong << QStringLiteral("%1 holds %2 to check with base %3, posted %4, owed %5")
                             .arg(flag.till, key)
                             .arg(flag.base)
                             .arg(flag.posted)
                             .arg(flag.owed);
            owedInAll += flag.owedInAll;
            inDoubt += flag.owed;
        }
        return any
            && (qFuzzyCompare(1.0 + held + owedInAll, 1.0 + expected)
                || qFuzzyCompare(1.0 + held + owedInAll - inDoubt, 1.0 + expected));
    };
    const auto flagsOf = [](const QList<Flag>& flags, const QString& key) {
        QStringList out;
        for (const Flag& flag : flags) {
            if (flag.key == key)
                out << QStringLiteral("%1: base %2, posted %3, in doubt %4, owed in all %5")
                           .arg(flag.till)
                           .arg(flag.base)
                           .arg(flag.posted)
                           .arg(flag.owed)
                           .arg(flag.owedInAll);
        }
        return out.isEmpty() ? QString() : QStringLiteral(" (") + out.join(QStringLiteral("; ")) + QLatin1Char(')');
    };
    for (const QString& product : month.books.products(site)) {
        const double expected = month.books.stock(site, product);
        const double held = heldOnhand(backend, site, product);
        const QString key = OnhandBloc::siteProductKey(site, product);
        if (held != expected && !explained(stockFlags, key, held, expected))
            wrong << QStringLiteral("%1: the log %2, the stand-in %3, and no flag a till shows explains it")
                         .arg(product)
                         .arg(expected)
                         .arg(held)
                    + flagsOf(stockFlags, key);
    }
    const qint64 owed = month.books.balance(month.kCafe);
    qint64 heldBalance = -1;
    for (const auto& record : backend.records(QStringLiteral("/communities"))) {
        if (jsonText(record, "guid") == month.kCafe)
            heldBalance = money::cents(std::optional(jsonText(record, "current_balance").toDouble()));
    }
    if (heldBalance != owed && !explained(balanceFlags, month.kCafe, double(heldBalance), double(owed)))
        wrong << QStringLiteral("the cafe owes %1 by the log, %2 at the stand-in, and no flag a till shows explains it")
                     .arg(money::text(owed), money::text(heldBalance))
                + flagsOf(balanceFlags, month.kCafe);
    const QStringList sales = month.saleDisagreements();
    QVERIFY2(wrong.isEmpty() && sales.isEmpty(), qPrintable((wrong + sales).join(QLatin1Char('\n'))));
    qInfo("%d steps, %d faults, %lld stock levels and %lld balances to check", steps, faults, qint64(stockFlags.size()),
        qint64(balanceFlags.size()));
}

void TestMonthBooks::theBooksCloseEachDay()
{
    const int days = envNumber("TUVANE_MONTH_DAYS", kDefaultDays);
    const int salesPerShift = envNumber("TUVANE_MONTH_SALES", kDefaultSales);
    qInfo("seed %d, %d days, %d sales per till and day", envNumber("TUVANE_MONTH_SEED", int(kDefaultSeed)), days,
        salesPerShift);
    QElapsedTimer clock;
    clock.start();
    Month month;
    Generator& draw = month.generator;
    int offlinePages = 0;
    int offline = 0, lost = 0, proxy = 0, tillRestarts = 0, backendRestarts = 0, refunds = 0, voids = 0, documents = 0,
        takes = 0;

    for (int day = 1; day <= days; ++day) {
        for (const QString& till : {kFirstTill, kSecondTill}) {
            const QString site = QString::fromLatin1(till == kFirstTill ? month::kFirstSite : month::kSecondSite);
            QVERIFY2(month.startTill(till),
                qPrintable(QStringLiteral("day %1: the till %2 did not start").arg(day).arg(till)));
            month.note(QStringLiteral("day %1: the till %2 opens").arg(day).arg(till));
            if (till == kSecondTill) {
                const QString received = month.receiveTransfers();
                QVERIFY2(received.isEmpty(), qPrintable(QStringLiteral("day %1: %2").arg(day).arg(received)));
            }
            int downFor = 0;
            for (int n = 0; n < salesPerShift; ++n) {
                // The faults of the hour, drawn before the sale.
                if (downFor == 0 && draw.chance(15)) {
                    downFor = 1 + draw.below(3);
                    month.world.backend->setRefusingConnections(true);
                    month.note(QStringLiteral("day %1 %2 step %3: network down for %4")
                                   .arg(day)
                                   .arg(till)
                                   .arg(n)
                                   .arg(downFor));
                    ++offline;
                } else if (downFor == 0 && draw.chance(20)) {
                    static const char* const paths[] = {"/baskets", "/basketlines", "/tenders"};
                    DevBackend::Fault fault
                        = DevBackend::fault(draw.chance(50) ? DevBackend::FaultKind::loseReply
                                                            : DevBackend::FaultKind::gatewayTimeoutAfterApply);
                    fault.times = 1;
                    const QString path = QString::fromLatin1(paths[draw.below(3)]);
                    month.world.backend->setFault(path, fault);
                    month.note(QStringLiteral("day %1 %2 step %3: the next reply of %4 lost")
                                   .arg(day)
                                   .arg(till)
                                   .arg(n)
                                   .arg(path));
                    ++lost;
                } else if (downFor == 0 && draw.chance(10)) {
                    DevBackend::Fault fault = DevBackend::statusFault(502);
                    fault.times = 1;
                    month.world.backend->setFault(QStringLiteral("/baskets"), fault);
                    month.note(QStringLiteral("day %1 %2 step %3: a 502 on /baskets").arg(day).arg(till).arg(n));
                    ++proxy;
                }
                QString failed;
                const int kind = draw.below(100);
                const BookedSale* earlier = kind < 20 ? month.refundable(till) : nullptr;
                if (earlier && downFor > 0) {
                    // With the network down the sale's page offers neither: the cashier sells.
                    QVERIFY2(month.offersNeitherOffline(*earlier, &failed),
                        qPrintable(QStringLiteral("day %1, %2, step %3 (network down): %4")
                                       .arg(day)
                                       .arg(till)
                                       .arg(n)
                                       .arg(failed)));
                    earlier = nullptr;
                    ++offlinePages;
                }
                if (earlier && kind < 8) {
                    const BookedSale voided = *earlier;
                    QVERIFY2(month.voidSale(voided, draw.chance(50), day, &failed),
                        qPrintable(QStringLiteral("day %1, %2, void %3%5: %4")
                                       .arg(day)
                                       .arg(till)
                                       .arg(n)
                                       .arg(failed, downFor > 0 ? QStringLiteral(" (network down)") : QString())));
                    ++voids;
                } else if (earlier) {
                    // Copied: booking the refund may move the log's sales.
                    const BookedSale paidBack = *earlier;
                    QVERIFY2(month.refund(paidBack, day, &failed),
                        qPrintable(QStringLiteral("day %1, %2, refund %3: %4").arg(day).arg(till).arg(n).arg(failed)));
                    ++refunds;
                } else {
                    const PlannedSale plan = draw.sale(till == kFirstTill);
                    const bool sold = month.sell(plan, site, till, day, &failed, downFor > 0);
                    QVERIFY2(sold,
                        qPrintable(QStringLiteral("day %1, %2, sale %3: %4").arg(day).arg(till).arg(n).arg(failed)
                            + (sold ? QString() : month.journalTail())));
                }

                if (n == salesPerShift / 2) {
                    const QStringList cashierCashUp = month.cashierCashUp(till);
                    QVERIFY2(cashierCashUp.isEmpty(),
                        qPrintable(QStringLiteral("day %1, %2:\n").arg(day).arg(till) + cashierCashUp.join('\n')));
                }
                // Now and then the cafe buys on account or pays into it, or petty cash goes out.
                QVERIFY2(month.moneyOutsideSales(site, till, day, downFor > 0, &failed),
                    qPrintable(QStringLiteral("day %1, %2, step %3%5: %4")
                                   .arg(day)
                                   .arg(till)
                                   .arg(n)
                                   .arg(failed, downFor > 0 ? QStringLiteral(" (network down)") : QString())));
                if (downFor > 0 && --downFor == 0) {
                    month.world.backend->setRefusingConnections(false);
                    month.note(QStringLiteral("network back"));
                }
                if (draw.chance(8)) {
                    QVERIFY(month.world.restart(till));
                    month.note(QStringLiteral("the till started again"));
                    ++tillRestarts;
                }
            }
            if (till == kFirstTill && downFor == 0 && draw.chance(50)) {
                const QString sent = month.sendTransfer();
                QVERIFY2(sent.isEmpty(),
                    qPrintable(QStringLiteral("day %1: %2").arg(day).arg(sent)
                        + (sent.isEmpty() ? QString() : month.journalTail())));
            }
            // The week's stock from the supplier and back to it, at the first site.
            if (till == kFirstTill && draw.chance(60)) {
                const QString document = month.supplierDocument(draw.chance(70), site);
                QVERIFY2(document.isEmpty(),
                    qPrintable(QStringLiteral("day %1: %2").arg(day).arg(document)
                        + (document.isEmpty() ? QString() : month.journalTail())));
                ++documents;
            }
            const QStringList cashUp = month.cashUp(till);
            QVERIFY2(
                cashUp.isEmpty(), qPrintable(QStringLiteral("day %1, %2:\n").arg(day).arg(till) + cashUp.join('\n')));
            const QString left = month.settle();
            QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("day %1, %2: %3").arg(day).arg(till, left)));
            QStringList stock = month.stockDisagreements(site);
            QVERIFY2(stock.isEmpty(),
                qPrintable(QStringLiteral("day %1, %2:\n").arg(day).arg(till) + stock.join(QLatin1Char(10))
                    + (stock.isEmpty() ? QString() : month.journalTail())));
            const QStringList accounts = month.accountDisagreements();
            QVERIFY2(accounts.isEmpty(),
                qPrintable(QStringLiteral("day %1, %2:\n").arg(day).arg(till) + accounts.join('\n')
                    + (accounts.isEmpty() ? QString() : month.journalTail())));
            // Now and then the shelf is counted once the shift's sales are in.
            if (draw.chance(35)) {
                const QString take = month.stockTake(site);
                QVERIFY2(take.isEmpty(), qPrintable(QStringLiteral("day %1, %2: %3").arg(day).arg(till, take)));
                ++takes;
                const QString sent = month.settle();
                QVERIFY2(sent.isEmpty(),
                    qPrintable(QStringLiteral("day %1, %2 after the count: %3").arg(day).arg(till, sent)));
                stock = month.stockDisagreements(site);
                QVERIFY2(stock.isEmpty(),
                    qPrintable(QStringLiteral("day %1, %2 after the count:\n").arg(day).arg(till) + stock.join('\n')));
            }
        }
        const QStringList sales = month.saleDisagreements() + month.cashUpDisagreements() + month.cardDisagreements();
        QVERIFY2(sales.isEmpty(),
            qPrintable(QStringLiteral("day %1:\n").arg(day) + sales.join(QLatin1Char(10))
                + (sales.isEmpty() ? QString() : month.journalTail())));
        const QStringList transfers = month.transferDisagreements();
        QVERIFY2(transfers.isEmpty(), qPrintable(QStringLiteral("day %1:\n").arg(day) + transfers.join('\n')));
        if (draw.chance(50)) {
            month.world.backend.restart();
            month.note(QStringLiteral("the stand-in started again"));
            ++backendRestarts;
        }
    }
    const QStringList reports = month.reportDisagreements() + month.stockReportDisagreements();
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    const QStringList customerReports = month.customerReportDisagreements(QString::fromLatin1(month::kSecondSite));
    QVERIFY2(customerReports.isEmpty(), qPrintable(customerReports.join('\n')));
    int accountSales = 0, accountPayments = 0, payouts = 0;
    for (const BookedSale& sale : month.books.sales())
        accountSales += sale.customer.isEmpty() ? 0 : 1;
    for (const month::BookedMovement& movement : month.books.drawerMoves())
        ++(movement.pettyCash ? payouts : accountPayments);
    qInfo("%d sales on account, %d account payments, %d petty cash payouts, %d transfers; the cafe owes %s",
        accountSales, accountPayments, payouts, month.transfersSent(),
        qPrintable(money::text(month.books.balance(month.kCafe))));
    qInfo("%d sales stored and taken up again, %d stopped dead mid-sale, %d pages opened offline", month.parked,
        month.stoppedMidSale, offlinePages);
    qInfo("%d sales (%d refunds, %d voids), %d supplier documents, %d stock takes in %lld s; %d network outages, %d "
          "lost replies, %d proxy errors, %d till restarts, %d stand-in "
          "restarts",
        int(month.books.sales().size()), refunds, voids, documents, takes, clock.elapsed() / 1000, offline, lost, proxy,
        tillRestarts, backendRestarts);
}

void TestMonthBooks::aFreshTillsFirstCashUpCountsItsOwnSales_data()
{
    QTest::addColumn<QString>("lostAtTheEnd");
    QTest::newRow("after a quiet day") << QString();
    QTest::newRow("after a day whose last tender reply was lost") << QStringLiteral("/tenders");
    QTest::newRow("then the next run of the shop") << QString();
}

// Two tills at two sites of one company, each with a store of its own: the first till's first
// store cash-up covers its own sales, and the second till's, started afterwards, only the kiosk's,
// never a tender of the other site (nor of the run before, whose last sale's reply may be lost
// as the run ends).
void TestMonthBooks::aFreshTillsFirstCashUpCountsItsOwnSales()
{
    QFETCH(QString, lostAtTheEnd);
    Month month;
    QString failed;
    const QString firstSite = QString::fromLatin1(month::kFirstSite);
    const QString secondSite = QString::fromLatin1(month::kSecondSite);
    // The sites of the tenders the till's newest store cash-up covered.
    const auto coveredSites = [] {
        CashUpBloc& cashUps = service<CashUpBloc>();
        std::shared_ptr<CashUp> newest;
        for (const auto& cashUp : cashUps.cashUps()) {
            if (cashUp->cashupType.value_or(-1) == 0 && (!newest || cashUp->createdAt >= newest->createdAt))
                newest = cashUp;
        }
        QStringList sites;
        if (newest) {
            for (const auto& tender : cashUps.getCashUpTenders(*newest))
                sites << tender->sguid.value_or(QString());
        }
        sites.removeDuplicates();
        return sites;
    };
    QVERIFY(month.startTill(kFirstTill));
    for (int n = 0; n < 3; ++n)
        QVERIFY2(month.sell(month.generator.sale(true), firstSite, kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.settle().isEmpty());
    const QStringList atFirst = month.cashUp(kFirstTill);
    QVERIFY2(atFirst.isEmpty(), qPrintable(atFirst.join('\n')));
    QCOMPARE(coveredSites(), QStringList {firstSite});
    // More sales at the first site, not cashed up yet when the kiosk opens.
    for (int n = 0; n < 2; ++n)
        QVERIFY2(month.sell(month.generator.sale(true), firstSite, kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.settle().isEmpty());

    QVERIFY(month.startTill(kSecondTill));
    for (int n = 0; n < 2; ++n)
        QVERIFY2(month.sell(month.generator.sale(false), secondSite, kSecondTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.settle().isEmpty());
    const QStringList atSecond = month.cashUp(kSecondTill);
    QVERIFY2(atSecond.isEmpty(), qPrintable(atSecond.join('\n')));
    QCOMPARE(coveredSites(), QStringList {secondSite});

    QVERIFY(month.startTill(kFirstTill));
    const QStringList again = month.cashUp(kFirstTill);
    QVERIFY2(again.isEmpty(), qPrintable(again.join('\n')));
    QCOMPARE(coveredSites(), QStringList {firstSite});
    if (!lostAtTheEnd.isEmpty()) {
        // The run ends with a sale whose tender's answer never came.
        DevBackend::Fault fault = DevBackend::fault(DevBackend::FaultKind::loseReply);
        fault.times = 1;
        month.world.backend->setFault(lostAtTheEnd, fault);
        QVERIFY2(month.sell(month.generator.sale(true), firstSite, kFirstTill, 1, &failed), qPrintable(failed));
    }
}

// The first till refreshes its tenders a moment after it opens; the cashier closes it while that
// download is out and the kiosk's till, never used before, starts. The first site's tenders never
// reach the kiosk's store: its first store cash-up expects only the kiosk's own sale.
void TestMonthBooks::aDownloadOutWhenTheTillClosesStaysOutOfTheNextTill()
{
    Month month;
    QString failed;
    const QString firstSite = QString::fromLatin1(month::kFirstSite);
    const QString secondSite = QString::fromLatin1(month::kSecondSite);
    QVERIFY(month.startTill(kFirstTill));
    QVERIFY2(month.sell(month.generator.sale(true), firstSite, kFirstTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.settle().isEmpty());
    QVERIFY(month.world.restart(kFirstTill));
    const auto tenderReads = [&] {
        int reads = 0;
        for (const auto& recorded : month.world.backend->requests())
            reads += recorded.request.path == QLatin1String("/tenders") && recorded.request.method == "GET" ? 1 : 0;
        return reads;
    };
    const int before = tenderReads();
    DevBackend::Fault slow = DevBackend::delayFault(2500);
    slow.times = 1;
    month.world.backend->setFault(QStringLiteral("/tenders"), slow);
    // The till's own refresh reads the tenders: the cashier closes it with the answer on its way.
    QVERIFY(waitUntil([&] { return tenderReads() > before; }, 10000));
    QVERIFY(month.startTill(kSecondTill));
    QVERIFY(waitUntil([&] { return month.world.backend->pendingLateAnswers() == 0; }, 10000));
    QVERIFY2(month.sell(month.generator.sale(false), secondSite, kSecondTill, 1, &failed), qPrintable(failed));
    QVERIFY(month.settle().isEmpty());
    QStringList otherSite;
    for (const auto& tender : month.world.store().box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
        if (tender->sguid != secondSite)
            otherSite << tender->guid.value_or(QString()) + QLatin1Char(' ') + tender->sguid.value_or(QString());
    }
    QVERIFY2(otherSite.isEmpty(), qPrintable(otherSite.join(", ")));
    const QStringList cashUp = month.cashUp(kSecondTill);
    QVERIFY2(cashUp.isEmpty(), qPrintable(cashUp.join('\n')));
}

QTEST_MAIN(TestMonthBooks)
#include "test_month_books.moc"
