#include "screens/history/sale_actions.h"

#include "app/bar_services.h"
#include "app/main_screen.h"
#include "backend/detached_task.h"
#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/permission_checks.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "components/manager_pin_dialog.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "flows/till/sale_email.h"
#include "flows/till/sale_printing.h"
#include "flows/till/sales_history.h"
#include "flows/till/stored_sales.h"
#include "flows/till/till_services.h"
#include "models/community.h"
#include "models/tender.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/sale_documents.h"
#include "platform/halt_point.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/history/sales_history_screen.h"
#include "screens/till/till_dialog.h"
#include "store/store.h"
#include "store/store_error.h"
#include "sync/retrieval_utility.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A dialog of the void flow: a title, a text and two buttons, the right one replaced by a
// spinner while the flow is busy.
struct ActionDialog
{
    QPointer<TillDialog> dialog;
    QStackedWidget* confirm = nullptr;
};

// The colour of a button that cannot be undone.
const QColor kVoidButtonRed(0xE5, 0x39, 0x35);

ActionDialog makeDialog(QWidget* over, const QString& title, const QString& text, const QString& cancel,
    const QString& confirm, std::function<void()> onCancel, std::function<void()> onConfirm,
    const QColor& confirmColour = VKit::accent(), TillDialog::OutsideTap outsideTap = TillDialog::OutsideTap::closes)
{
    ActionDialog made;
    // Wide enough for the longest title on one line.
    made.dialog = new TillDialog(over, 560, outsideTap);
    made.dialog->setObjectName(QStringLiteral("saleActionDialog"));
    made.dialog->addHeading(title, text);
    auto* row = new QHBoxLayout;
    row->addWidget(new VSecondaryButton(std::move(onCancel), cancel, {}, made.dialog->card()));
    row->addStretch(1);
    made.confirm = new QStackedWidget(made.dialog->card());
    made.confirm->addWidget(
        new VPrimaryButton(std::move(onConfirm), confirmColour, Qt::white, confirm, {}, made.confirm));
    auto* spinnerBox = new QWidget(made.confirm);
    auto* spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->addWidget(new VSpinner(24, 3, spinnerBox), 0, Qt::AlignCenter);
    made.confirm->addWidget(spinnerBox);
    made.confirm->setFixedHeight(VKit::controlHeight);
    row->addWidget(made.confirm);
    made.dialog->column()->addLayout(row);
    return made;
}

QCoro::Task<void> writeVoidThrough(std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines,
    std::vector<std::shared_ptr<Tender>> tenders);

// The sales lines are read behind the screens after the sign-in: an action on a sale in the first
// moments waits for them without blocking. A box that cannot be read stops the action; the store
// reports it and its recovery takes over.
QCoro::Task<bool> whenSaleLinesRead()
{
    try {
        co_await localStore().whenOpen(QStringLiteral("basketLineBox"));
    } catch (const StoreError& e) {
        qCWarning(lcTill).noquote() << QStringLiteral("The sale's lines cannot be read: %1").arg(e.message());
        co_return false;
    }
    co_return true;
}

// Asked before anything changes: the sale is voided only once the cashier has said what becomes of
// its items, and either answer voids it.
void askStockReturnThenVoid(QWidget* over, std::shared_ptr<Basket> basket)
{
    auto busy = std::make_shared<bool>(false);
    auto made = std::make_shared<ActionDialog>();
    const auto voidAndMaybeReturn = [made, busy, basket, over = QPointer<QWidget>(over)](bool returnItems) {
        if (*busy)
            return;
        *busy = true;
        if (returnItems)
            qCDebug(lcTill).noquote() << QStringLiteral("Return stock button pressed.");
        if (made->dialog)
            made->confirm->setCurrentIndex(1);
        runDetached(
            [](std::shared_ptr<ActionDialog> made, QPointer<QWidget> over, std::shared_ptr<Basket> basket,
                bool returnItems) -> QCoro::Task<void> {
                const bool read = co_await whenSaleLinesRead();
                if (!read) {
                    if (made->dialog)
                        made->dialog->dismiss();
                    co_return;
                }
                BasketBloc& baskets = service<BasketBloc>();
                // The services may go at any wait (the till closed, a sign-out): what is left
                // then waits in the store for the upload pass.
                const OwnerGuard alive = OwnerGuard::ofServices();
                const auto lines = baskets.linesOf(*basket);
                auto context = VScreenContext::of(over ? over.data() : nullptr);
                // The sale stands: the question goes and the cashier is told why.
                const auto notStored = [&] {
                    if (made->dialog)
                        made->dialog->dismiss();
                    if (over)
                        context->showToast(QStringLiteral("The void could not be stored on this till, so the "
                                                          "sale stands. Check the device's storage and try again."),
                            QStringLiteral("Void Not Stored"), ScreenToastKind::error);
                };
                // The items back are promised before the void is stored: a till stopped anywhere
                // after it keeps the promise when it starts again, and only once.
                if (returnItems) {
                    try {
                        baskets.promiseStockReturn(*basket, lines);
                        halt_point::pass("stock return promised");
                    } catch (...) {
                        // Nothing is voided without its promise: the sale stands, and the cashier
                        // is told so rather than left to think it went.
                        logBlocError(QStringLiteral("Error keeping the stock return: "), std::current_exception());
                        notStored();
                        co_return;
                    }
                }
                bool voided = false;
                try {
                    voided = co_await baskets.voidBasketLocally(*context, basket);
                } catch (...) {
                    // The void took back what it had written: the sale stands, and so do its items.
                    logBlocError(QStringLiteral("Error storing the void: "), std::current_exception());
                    if (returnItems)
                        baskets.withdrawStockReturn(*basket);
                    notStored();
                    co_return;
                }
                if (voided)
                    halt_point::pass("sale void stored");
                else if (returnItems)
                    baskets.withdrawStockReturn(*basket);
                if (!alive)
                    co_return;
                // The sale's tenders with the reversals the void booked.
                const auto tenders = service<TenderBloc>().tendersOf(basket->guid.value_or(QString()));
                // The items are back in stock here at once, stored: a till closed or signed out
                // while the void is being sent keeps them, and the upload pass posts them. The
                // engine returns a composite's components, never the composite itself.
                std::vector<std::shared_ptr<Onhand>> returned;
                if (voided && returnItems) {
                    // The level shown starts from the backend's figure; what goes up is the
                    // return itself, laid over the backend's level when it is posted.
                    if (BarServices::isOnline()) {
                        RetrievalUtility retrieval;
                        co_await retrieval.fetchOnhand(*context);
                        if (!alive)
                            co_return;
                    }
                    returned = co_await baskets.completeStockReturns();
                    halt_point::pass("stock return stored");
                    if (!alive)
                        co_return;
                }
                // Stored, the void is done for the cashier: the till is free for the next sale
                // while its writes are out (a slow backend holds each for up to a request timeout),
                // and the upload pass finishes what they leave.
                if (made->dialog)
                    made->dialog->dismiss();
                if (voided)
                    co_await writeVoidThrough(basket, lines, tenders);
                if (alive && !returned.empty()) {
                    co_await baskets.sendReturnedStock(std::move(returned));
                    // The level read before the return can miss the sale's own lines, still on
                    // their way then (a till started again sends its day behind the main screen):
                    // once the return is posted, the till shows the level the backend settled on.
                    // A return still owed keeps the till's own level.
                    if (alive && BarServices::isOnline()) {
                        DetachedScreenContext detached;
                        RetrievalUtility retrieval;
                        co_await retrieval.fetchOnhand(detached);
                    }
                }
            }(made, over, basket, returnItems),
            QStringLiteral("Void"));
    };
    *made = makeDialog(
        over, QStringLiteral("Would you like to return these items to stock?"),
        QStringLiteral("The items will be returned to stock and the sale will be voided."),
        QStringLiteral("No, discard items"), QStringLiteral("Yes, return items"),
        [voidAndMaybeReturn] { voidAndMaybeReturn(false); }, [voidAndMaybeReturn] { voidAndMaybeReturn(true); },
        VKit::accent(),
        // The void is confirmed already; a stray tap beside the question must not leave the sale
        // standing with nothing said. One of the two answers voids it.
        TillDialog::OutsideTap::ignored);
    made->dialog->open();
}

QCoro::Task<void> writeVoidThrough(std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines,
    std::vector<std::shared_ptr<Tender>> tenders)
{
    BasketBloc& baskets = service<BasketBloc>();
    TenderBloc& tenderBloc = service<TenderBloc>();
    // Each write may outlive the services; the rest then stays for the upload pass.
    const OwnerGuard alive = OwnerGuard::ofServices();
    for (const auto& line : lines) {
        co_await baskets.updateBasketLineWBasketConveyan(line, basket);
        if (!alive)
            co_return;
    }
    co_await baskets.updateBasketConveyan(basket);
    if (!alive)
        co_return;
    // The account the void gave back to; the upload pass sends it when this write fails.
    if (const auto customer = service<CommunityBloc>().communityByGuid(basket->communityGuid.value_or(QString()));
        customer && !customer->isSynced) {
        co_await service<CommunityBloc>().updateCustomerConveyan(customer);
        if (!alive)
            co_return;
    }
    // The reversals go as inserts; a tender the backend has already is left alone.
    for (const auto& tender : tenders) {
        co_await tenderBloc.insertTenderConveyan(tender);
        if (!alive)
            co_return;
    }
}

} // namespace

static std::optional<PdfOutput>& saleDocumentOutputSlot()
{
    static std::optional<PdfOutput> slot;
    return slot;
}

namespace SaleActions {

void setDocumentOutput(std::optional<PdfOutput> output)
{
    saleDocumentOutputSlot() = output;
}

QCoro::Task<void> printReceipt(std::shared_ptr<Basket> basket, std::shared_ptr<ScreenContext> context)
{
    const bool read = co_await whenSaleLinesRead();
    if (!read)
        co_return;
    BasketBloc& baskets = service<BasketBloc>();
    const auto lines = baskets.linesOf(*basket);
    const auto printers = receiptPrinters();
    if (printers.empty()) {
        auto documents = saleDocumentOutputSlot()
            ? SaleDocuments(
                SaleDocumentSources::fromServices(localStore(), ServiceRegistry::current(), LogoFetcher::shared()),
                *saleDocumentOutputSlot())
            : SaleDocuments::fromServices(ServiceRegistry::current());
        SaleDocuments::runInBackground(documents.viewSaleDocument(*basket), QStringLiteral("sale document"));
        if (context && context->isShown())
            context->showToast(QStringLiteral("This till has no printer, so the receipt opens as a document."),
                QStringLiteral("Opening the Receipt"), ScreenToastKind::success);
        co_return;
    }
    const PrintOutcome outcome = co_await printReceiptOnEveryPrinter(basket, lines);
    if (!context || !context->isShown())
        co_return;
    if (!outcome.ok()) {
        showPrintFailures(*context, outcome);
        co_return;
    }
    // A press that changes nothing on the screen says what it did.
    context->showToast(outcome.sent == 1 ? QStringLiteral("The receipt was sent to the printer.")
                                         : QStringLiteral("The receipt was sent to %1 printers.").arg(outcome.sent),
        QStringLiteral("Receipt Printed"), ScreenToastKind::success);
}

QCoro::Task<void> printKitchenOrder(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket)
{
    if (!detail || !co_await showManagerPINDialog(detail) || !detail)
        co_return;
    const auto context = VScreenContext::of(detail);
    const PrintOutcome outcome = co_await printKitchenOrders(basket);
    if (!context || !context->isShown())
        co_return;
    if (!outcome.ok())
        showPrintFailures(*context, outcome);
    else if (outcome.sent == 0)
        // Nothing went out: no kitchen printer takes any of this sale's items.
        context->showToast(QStringLiteral("This sale has no items for the kitchen printers, so nothing was printed."),
            QStringLiteral("Nothing to Print"), ScreenToastKind::warning);
}

void showReceiptEmailModal(SaleDetailScreen* detail, std::shared_ptr<Basket> basket)
{
    // Needs the reprint right in every layout: the e-mail sends the same document.
    if (!checkPermission(detail, QStringLiteral("Allow Reprint")))
        return;
    SaleEmailRequest request;
    request.documentKind = QStringLiteral("Tax Invoice");
    request.basket = basket;
    if (basket->communityGuid) {
        if (const auto community = service<CommunityBloc>().communityByGuid(*basket->communityGuid)) {
            request.customerName = community->name.value_or(QString());
            request.customerEmail = community->email.value_or(QString());
        }
    }
    VScreenContext context(detail);
    saleEmailService().showReceiptEmailModal(context, std::move(request));
}

QCoro::Task<void> refund(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket)
{
    // The rights may have changed since the menu was built.
    if (!detail || !checkPermission(detail.data(), QStringLiteral("Allow Sale")))
        co_return;
    if (!co_await showManagerPINDialog(detail))
        co_return;
    if (!detail)
        co_return;
    const bool read = co_await whenSaleLinesRead();
    if (!read || !detail)
        co_return;
    auto context = VScreenContext::of(detail);
    const bool refunded
        = co_await service<BasketBloc>().refundBasket(*context, basket, service<BasketBloc>().linesOf(*basket));
    if (!refunded || !detail)
        co_return;
    QPointer<QWidget> window = detail->window();
    detail->close_();
    // The till shows the refund basket ready for payment: the Till tab goes back to its till.
    if (auto key = navigatorKeys()[0]; key && key->currentState())
        key->currentState()->popUntilFirst();
    // A history opened over the whole window (its own route) makes way for the till too.
    if (window) {
        if (auto* history = window->findChild<SalesHistoryScreen*>();
            history && !qobject_cast<TabNavigator*>(history->parentWidget()))
            history->leave();
    }
}

QCoro::Task<void> void_(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket)
{
    if (!detail || !checkPermission(detail.data(), QStringLiteral("Allow Sale")))
        co_return;
    // Told before the manager is called over: this void cannot be made here.
    if (const auto refusal = service<BasketBloc>().voidRefusal(*basket)) {
        VScreenContext::of(detail)->showToast(refusal->message, refusal->title, ScreenToastKind::error);
        co_return;
    }
    if (!co_await showManagerPINDialog(detail))
        co_return;
    if (!detail)
        co_return;
    const VoidWording wording = voidWordingFor(*basket);
    auto made = std::make_shared<ActionDialog>();
    QPointer<QWidget> over = detail.data();
    *made = makeDialog(
        detail, wording.title, wording.text, QStringLiteral("Cancel"), QStringLiteral("Void"),
        [made] {
            if (made->dialog)
                made->dialog->dismiss();
        },
        [made, basket, over] {
            qCDebug(lcTill).noquote() << QStringLiteral("Void button pressed.");
            if (made->dialog)
                made->dialog->dismiss();
            if (over)
                askStockReturnThenVoid(over, basket);
        },
        kVoidButtonRed);
    made->dialog->open();
}

} // namespace SaleActions
