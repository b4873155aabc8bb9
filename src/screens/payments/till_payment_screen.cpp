/*
 * Shows the payment of one basket and passes what the cashier does to a PaymentSession, which
 * holds the amounts, the chosen methods and the customer. The session's changed signal leads back
 * to refresh(), which redraws from the session, so a handler changes the session and leaves the
 * widgets to follow. The main and back buttons start coroutines that wait for the session and then
 * stay, close the card, or close it and open the completion dialog. The card may be gone after
 * such a wait, so they test a QPointer before touching members. The document buttons ask for a
 * manager's PIN first.
 */
#include "screens/payments/till_payment_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "components/manager_pin_dialog.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_secondary.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_popup_menu_item.h"
#include "components/v_question_dialog.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield_currency.h"
#include "flows/till/sale_printing.h"
#include "models/community.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"
#include "rules/shown_texts.h"
#include "screens/customers/customers_editor_modal.h"
#include "screens/payments/email_receipt_screen.h"
#include "screens/payments/payment_documents.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/till_payment_complete_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,60); border: none;"));
    return line;
}

// Empties a layout for refilling. The widgets go through deleteLater, because a rebuild can start
// from a click on one of them, such as the trash button of an amount block, whose handler is still
// running.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // A nested layout is its own layout item: it is emptied first, and the delete below then
        // removes the layout itself. For a widget that delete frees just the wrapper around it.
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

QString paidWhen(const Tender& tender)
{
    return dateAtText(tender.updatedAt);
}

} // namespace

// The session has to exist before build(), which already asks it for the tender types. build()
// leaves the summary, the paid rows and the main button's text empty, so refresh() must follow it.
TillPaymentScreen::TillPaymentScreen(SaleHandOver sale, QWidget* parent)
    : AuthModalCard(parent)
    , m_sale(std::move(sale))
{
    setObjectName(QStringLiteral("tillPaymentScreen"));
    m_session = std::make_unique<PaymentSession>(
        m_sale.basket, PaymentFigures {m_sale.subtotal, m_sale.discountTotal, m_sale.tip, m_sale.vat, m_sale.total});
    connect(m_session.get(), &PaymentSession::changed, this, &TillPaymentScreen::refresh);
    connect(this, &AuthModalCard::narrowChanged, this, [this](bool narrow) {
        m_narrow = narrow;
        rebuildTiles();
    });
    build();
    refresh();
}

TillPaymentScreen::~TillPaymentScreen() = default;

// m_over keeps the window and not the widget passed in. The completion dialog needs something to
// open on after this card has closed, and the passed widget may belong to a page that goes away
// earlier.
TillPaymentScreen* TillPaymentScreen::open(QWidget* over, SaleHandOver sale)
{
    auto* screen = new TillPaymentScreen(std::move(sale));
    screen->m_over = over->window();
    SlideUpModal::open(over, screen, SlideUpModal::Dismiss::never);
    // Not waited for: it tells the till whether the backend is back, so that the bar and the
    // sales' pages stop saying offline after an outage, and sends what waits.
    runDetached(HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(screen))),
        QStringLiteral("Payment connection check"));
    return screen;
}

// Lays out the fixed frame once: header, tiles, then a host widget for each part that changes.
// Later calls refill the layouts inside the hosts while the hosts stay, so the order on the screen
// is kept and a whole part can be hidden through its host.
void TillPaymentScreen::build()
{
    QVBoxLayout* body = this->body();
    auto* header = new QHBoxLayout;
    auto* back = new VButtonIcon(
        VIcon::chevronLeft, [this] { pressBack(); }, VButtonIconOptions::plain(VPalette::roles().onSurface, 22), this);
    back->setObjectName(QStringLiteral("backButton"));
    m_back = back;
    header->addWidget(back);
    header->addWidget(sectionLabel(QStringLiteral("Payment Method"), this, 20, 600), 1);
    QWidget* picker = cashierPicker(
        m_sale.basket->cashierGuid.value_or(QString()), [this](const QString& guid) { m_session->setCashier(guid); },
        this);
    picker->setFixedWidth(PaymentLayout::cashierPickerWidth);
    header->addWidget(picker);
    body->addLayout(header);

    body->addWidget(sectionLabel(QStringLiteral("Select Payment Method"), this, 14, 500));
    m_tileGrid = new QGridLayout;
    m_tileGrid->setSpacing(PaymentLayout::tileSpacing);
    body->addLayout(m_tileGrid);
    rebuildTiles();

    m_blocksHost = new QWidget(this);
    m_blocks = new QVBoxLayout(m_blocksHost);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(10);
    body->addWidget(m_blocksHost);

    body->addWidget(divider(this));
    m_summaryHost = new QWidget(this);
    m_summary = new QVBoxLayout(m_summaryHost);
    m_summary->setContentsMargins(0, 0, 0, 0);
    m_summary->setSpacing(2);
    body->addWidget(m_summaryHost);

    m_paidHost = new QWidget(this);
    m_paid = new QVBoxLayout(m_paidHost);
    m_paid->setContentsMargins(0, 0, 0, 0);
    m_paid->setSpacing(2);
    body->addWidget(m_paidHost);

    auto* documents = new QHBoxLayout;
    documents->setSpacing(10);
    auto* delivery = new VSecondaryButton(
        [this] { runDetached(openDocument("delivery"), "Delivery note"); }, QStringLiteral("Delivery Note"), {}, this);
    auto* quote = new VSecondaryButton(
        [this] { runDetached(openDocument("quote"), "Quote"); }, QStringLiteral("Print Quote"), {}, this);
    auto* proForma = new VPopupMenuButton(VIcon::note, QStringLiteral("Create Pro-Forma"),
        {VPopupMenuItem {
             VIcon::print, [this] { runDetached(openDocument("proforma"), "Pro forma"); }, QStringLiteral("Print"), 0},
            VPopupMenuItem {VIcon::note, [this] { runDetached(openDocument("email"), "Pro forma e-mail"); },
                QStringLiteral("Email"), 1}},
        {}, this);
    delivery->setObjectName(QStringLiteral("deliveryNoteButton"));
    quote->setObjectName(QStringLiteral("quoteButton"));
    proForma->setObjectName(QStringLiteral("proFormaButton"));
    // The casts give the braced list one element type; without them it could not be deduced, as
    // the menu button is of another class than the other two.
    for (QWidget* button :
        {static_cast<QWidget*>(delivery), static_cast<QWidget*>(quote), static_cast<QWidget*>(proForma)}) {
        button->setFixedHeight(PaymentLayout::controlHeight);
        documents->addWidget(button, 1);
    }
    m_documentsHost = new QWidget(this);
    m_documentsHost->setObjectName(QStringLiteral("quickDocuments"));
    // As the top layout of a widget this row would take the style's default margins. Zero keeps
    // the buttons in line with the other hosts.
    documents->setContentsMargins(0, 0, 0, 0);
    m_documentsHost->setLayout(documents);
    body->addWidget(m_documentsHost);

    // Page 0 is the button and page 1 the spinner. refresh() picks them by these indexes, so the
    // order of the two addWidget calls matters. While page 1 shows, the button cannot be clicked
    // again.
    m_mainStack = new QStackedWidget(this);
    auto* button = new VButtonPrimaryLarge([this] { pressMainButton(); }, VKit::grey(), QString(), this);
    button->setObjectName(QStringLiteral("mainButton"));
    m_mainButton = button;
    m_mainStack->addWidget(button);
    auto* spinnerHost = new QWidget(this);
    auto* spinnerLayout = new QHBoxLayout(spinnerHost);
    spinnerLayout->addWidget(new VSpinner(40, 4, spinnerHost), 0, Qt::AlignCenter);
    m_mainStack->addWidget(spinnerHost);
    m_mainStack->setFixedHeight(VKit::largeHeight + 4);
    footer()->addWidget(m_mainStack);
}

void TillPaymentScreen::rebuildTiles()
{
    // The width signal is connected before build() has made the grid, so a call may find none.
    if (!m_tileGrid)
        return;
    clearLayout(m_tileGrid);
    // The old tiles are only marked for deletion. Dropping the pointers here keeps refresh() from
    // touching them afterwards.
    m_tiles.clear();
    const int columns = m_narrow ? PaymentLayout::narrowTileColumns : PaymentLayout::tileColumns;
    int index = 0;
    for (const auto& method : m_session->tenderTypes()) {
        auto* tile = new PaymentMethodTile(
            method, [this, method] { m_session->toggle(method); }, this);
        tile->setChosen(m_session->isChosen(method));
        // Fills the grid row by row: with 3 columns, index 4 goes to row 4 / 3 = 1 and column 4 %
        // 3 = 1.
        m_tileGrid->addWidget(tile, index / columns, index % columns);
        m_tiles << tile;
        ++index;
    }
    for (int column = 0; column < columns; ++column)
        m_tileGrid->setColumnStretch(column, 1);
}

// Compares the method's name but looks the field up by guid, the key of m_fields. The result is
// null when the method is not chosen, and also once the field has been deleted, because the map
// holds QPointers.
VTextFieldCurrency* TillPaymentScreen::amountField(const QString& name) const
{
    for (const auto& chosen : m_session->chosen()) {
        if (chosen.method->name == name)
            return m_fields.value(chosen.method->guid.value_or(QString()));
    }
    return nullptr;
}

// With a customer selected the area is their card, whose callback clears the choice; without one
// it is a search box. Both change the session's selected customer, which refresh() compares with
// the one shown, so the block is then rebuilt and this runs again.
QWidget* TillPaymentScreen::accountArea(QWidget* parent)
{
    if (const auto& customer = m_session->selectedCustomer())
        return customerCard(
            *customer, true, [this] { m_session->clearCustomer(); }, parent);
    auto loader = []() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
        std::vector<std::shared_ptr<Community>> out;
        for (const auto& c : service<CommunityBloc>().customers()) {
            if (c->type == QLatin1String("0") && c->live == QLatin1String("1"))
                out.push_back(c);
        }
        co_return out;
    };
    // The editor for a new customer may report back after this card has closed, so the callbacks
    // hold a QPointer and test it, the inner one a second time.
    QPointer<TillPaymentScreen> self(this);
    auto* picker = new VDropdownCustomerDetailed(
        loader,
        [self](const QString& guid) {
            if (self)
                self->m_session->selectCustomer(guid);
        },
        [self](const QString& typed) {
            if (self)
                CustomersEditorModal::openForNewCustomer(self, nullptr, typed, [self](const QString& guid) {
                    if (self)
                        self->m_session->selectCustomer(guid);
                });
        },
        parent);
    picker->setObjectName(QStringLiteral("accountCustomerPicker"));
    picker->setFixedHeight(PaymentLayout::controlHeight);
    return picker;
}

// Makes the amount blocks anew from the session. This replaces the text fields, and with them the
// focus and the cursor, so refresh() calls it only when the methods or the customer have changed
// and not while an amount is typed.
void TillPaymentScreen::rebuildBlocks()
{
    clearLayout(m_blocks);
    m_fields.clear();
    for (const auto& chosen : m_session->chosen()) {
        // The handlers below keep this copy of the shared pointer, since the loop's entry in the
        // session may be gone by the time they run.
        const auto method = chosen.method;
        auto* block = new QWidget(m_blocksHost);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(sectionLabel(methodName(*method) + QStringLiteral(" Tendered"), block, 14, 600));
        if (method->name == QLatin1String("Account"))
            column->addWidget(accountArea(block));
        auto* row = new QHBoxLayout;
        VTextFieldCurrencyOptions options;
        options.hintText = QStringLiteral("0.00");
        if (m_session->isRefund())
            options.negatives = CurrencyInputFormatter::Negatives::leadingMinus;
        auto* field = new VTextFieldCurrency(options, block);
        field->setObjectName(QStringLiteral("amount_") + methodName(*method));
        field->setFixedHeight(PaymentLayout::controlHeight);
        // The text is set before textChanged is connected. The other way round, filling the field
        // would write back into the session in the middle of a rebuild.
        field->setText(chosen.amountText);
        connect(field, &QLineEdit::textChanged, this,
            [this, method](const QString& text) { m_session->setAmountText(method, text); });
        row->addWidget(field, 1);
        auto* remove = new VButtonIcon(
            VIcon::trash, [this, method] { m_session->remove(method); }, VButtonIconOptions::plain(VKit::grey(), 20),
            block);
        remove->setObjectName(QStringLiteral("remove_") + methodName(*method));
        row->addWidget(remove);
        column->addLayout(row);
        m_blocks->addWidget(block);
        m_fields.insert(method->guid.value_or(QString()), field);
    }
    m_blocksHost->setVisible(!m_session->chosen().empty());
}

// Brings the widgets in line with the session after a change, a typed amount included. Summary and
// paid rows are thrown away and made again; the blocks with their fields are kept as long as they
// still fit.
void TillPaymentScreen::refresh()
{
    std::vector<std::shared_ptr<TenderType>> chosen;
    for (const auto& c : m_session->chosen())
        chosen.push_back(c.method);
    // The lists compare shared pointers in order. Choosing a second method differs from what is
    // shown and rebuilds the blocks; a new amount for the same method does not.
    if (chosen != m_shownChosen || m_session->selectedCustomer() != m_shownCustomer) {
        // Stored before the rebuild, so that a refresh() set off from inside it finds nothing
        // changed and does not start another one.
        m_shownChosen = chosen;
        m_shownCustomer = m_session->selectedCustomer();
        rebuildBlocks();
    }
    for (PaymentMethodTile* tile : m_tiles)
        tile->setChosen(m_session->isChosen(tile->method()));

    const PaymentFigures& f = m_session->figures();
    clearLayout(m_summary);
    // The figures are turned into whole cents before they are compared or added up, so the tests
    // against zero below are exact, which they would not be with doubles.
    const qint64 subtotalRow = money::subtotalRowCents(
        money::cents(f.total), money::cents(f.vat), money::cents(f.tip), money::cents(f.discountTotal));
    m_summary->addWidget(summaryRow(QStringLiteral("Subtotal"), money::text(subtotalRow), m_summaryHost));
    if (money::cents(f.discountTotal) != 0) {
        m_summary->addWidget(summaryRow(QStringLiteral("Discount"),
            money::text(money::discountRowCents(money::cents(f.discountTotal))), m_summaryHost));
    }
    if (money::cents(f.tip) != 0)
        m_summary->addWidget(summaryRow(QStringLiteral("Tip"), money::text(money::cents(f.tip)), m_summaryHost));
    m_summary->addWidget(summaryRow(QStringLiteral("VAT"), money::text(money::cents(f.vat)), m_summaryHost));
    m_summary->addWidget(summaryRow(QStringLiteral("Total"), money::text(money::cents(f.total)), m_summaryHost, true));

    clearLayout(m_paid);
    // With no method chosen, the section appears only if something has been paid before, as with a
    // sale that was partly paid earlier.
    const bool showPaid = !m_session->chosen().empty() || m_session->totalPaidCents() > 0;
    m_paidHost->setVisible(showPaid);
    if (showPaid) {
        m_paid->addWidget(divider(m_paidHost));
        for (const auto& tender : m_session->paidTenders()) {
            m_paid->addWidget(
                summaryRow(QStringLiteral("%1 Paid (%2)")
                               .arg(tender->title.value_or(QStringLiteral("Unknown Method")), paidWhen(*tender)),
                    money::text(money::cents(tender->amount)), m_paidHost, false, true));
        }
        // Live: what is typed counts as paid, so the cashier sees the outstanding amount or the
        // change before pressing Complete.
        const qint64 paid = m_session->totalPaidCents() + m_session->enteredCents();
        // For a total of 50.00 with 20.00 paid and 40.00 typed, paid is 6000 cents and remaining
        // is -1000, so the last row reads Change. With 25.00 typed, 500 cents remain and show as
        // outstanding. Exactly zero gives a Change row as well.
        const qint64 remaining = m_session->totalCents() - paid;
        const bool refund = m_session->isRefund();
        m_paid->addWidget(summaryRow(QStringLiteral("Total Paid"), money::text(paid), m_paidHost));
        // A refund gives no change: what it does not pay out yet is outstanding.
        if (refund || remaining > 0)
            m_paid->addWidget(
                summaryRow(QStringLiteral("Amount Outstanding"), money::text(remaining), m_paidHost, true));
        else
            m_paid->addWidget(
                summaryRow(QStringLiteral("Change"), money::text(m_session->changeCents()), m_paidHost, true));
    }
    // A refund has no quote, pro forma or delivery note to give.
    m_documentsHost->setVisible(!m_session->isRefund());

    m_mainButton->setLabelText(m_session->mainButtonText(), VKit::font(17, 600));
    m_mainButton->setBackground(m_session->chosen().empty() ? VKit::grey() : VPalette::roles().primary);
    m_mainStack->setCurrentIndex(m_session->isLoading() ? 1 : 0);
}

QString TillPaymentScreen::mainButtonText() const
{
    return m_mainButton->labelText();
}

// Reads back what the rows show, as "Total 50.00", through the object names of their labels.
// isHidden() is asked and not isVisible(), which would be false for the rows as long as the card
// itself is not on the screen.
QStringList TillPaymentScreen::summaryLines() const
{
    QStringList lines;
    for (QWidget* row : m_summaryHost->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* label = row->findChild<QLabel*>(QStringLiteral("label"));
        auto* amount = row->findChild<QLabel*>(QStringLiteral("amount"));
        if (label && amount && !row->isHidden() && !row->property("gone").toBool())
            lines << label->text() + QLatin1Char(' ') + amount->text();
    }
    return lines;
}

// Gives an empty list while the section is hidden. The divider at its top has neither of the two
// labels and so drops out.
QStringList TillPaymentScreen::paidLines() const
{
    QStringList lines;
    if (m_paidHost->isHidden())
        return lines;
    for (QWidget* row : m_paidHost->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* label = row->findChild<QLabel*>(QStringLiteral("label"));
        auto* amount = row->findChild<QLabel*>(QStringLiteral("amount"));
        if (label && amount)
            lines << label->text() + QLatin1Char(' ') + amount->text();
    }
    return lines;
}

void TillPaymentScreen::pressMainButton()
{
    runDetached(runCompletion(), QStringLiteral("Payment completion"));
}

void TillPaymentScreen::pressBack()
{
    runDetached(runLeave(), QStringLiteral("Leaving the payment"));
}

// Runs one press of the main button: the question about unusual change, the session's completion,
// then the notice, the slip or the closing that its outcome asks for. A result other than
// completed leaves the card open, so the cashier can go on from there.
QCoro::Task<void> TillPaymentScreen::runCompletion()
{
    QPointer<TillPaymentScreen> self(this);
    // Asked before complete() is called, so the answer "Correct Amount" ends here and leaves the
    // payment as it was.
    if (m_session->changeNeedsConfirming()) {
        VQuestion question;
        question.title = QStringLiteral("Change Due ") + money::text(m_session->changeCents());
        question.lines << QStringLiteral("The amounts tendered give more change than a till holds.")
                       << QStringLiteral("Are the amounts right?");
        question.yesLabel = QStringLiteral("Complete Sale");
        question.noLabel = QStringLiteral("Correct Amount");
        const bool right = co_await VQuestionDialog::ask(m_over ? m_over.data() : window(), question);
        if (!self || !right)
            co_return;
    }
    const PaymentSession::Outcome outcome = co_await m_session->complete();
    if (!self)
        co_return;
    // m_over is null when its window has been deleted, or when the card was made without open().
    // The card's own window then takes its place.
    QWidget* over = m_over ? m_over.data() : window();
    if (outcome.notice)
        showPaymentNotice(over, *outcome.notice);
    // Not waited for, so the cashier can choose another method while the slip prints.
    if (outcome.result == PaymentSession::Result::declined)
        runDetached(
            printFailedPaymentSlip(outcome.cardReply, outcome.cardAmount), QStringLiteral("Failed-payment slip"));
    if (outcome.result == PaymentSession::Result::completed)
        closeAndComplete();
}

// Takes its strings by value, because it goes on running after runCompletion() has ended and the
// outcome they come from is gone.
QCoro::Task<void> TillPaymentScreen::printFailedPaymentSlip(QString reply, QString cardAmount)
{
    // The declined payment as a tender that is never stored: the slip and the PDF read its card fields.
    Tender declined;
    declined.title = QStringLiteral("PAX");
    // The card amount is text in cents: "1250" becomes 12.50. Text that is not a number gives 0.
    declined.amount = cardAmount.toDouble() / 100.0;
    declined.basketGuid = m_sale.basket->guid;
    applyCardReply(declined, reply);
    if (configuredPrinters().empty()) {
        co_await paymentDocuments().viewUnsuccessfulTransaction(*m_sale.basket, declined, cardAmount);
        co_return;
    }
    co_await printAndReport(printUnsuccessfulAll(cardAmount, m_sale.basket, m_sale.lines, declined),
        VScreenContext::of(m_over ? m_over.data() : window()));
}

// Asks the session whether the cashier may leave. A reversed payment ends through the completion
// dialog like a finished one, closed just takes the card down, and another answer keeps it open.
QCoro::Task<void> TillPaymentScreen::runLeave()
{
    QPointer<TillPaymentScreen> self(this);
    const PaymentSession::Leaving leaving = co_await m_session->leave();
    if (!self)
        co_return;
    if (leaving == PaymentSession::Leaving::reversed)
        closeAndComplete();
    else if (leaving == PaymentSession::Leaving::closed)
        SlideUpModal::closeContaining(this);
}

// Copies what it needs out of the members first, because closing the card may delete it. After
// closeContaining() it works with the locals alone; keep it so when adding a step.
void TillPaymentScreen::closeAndComplete()
{
    QPointer<QWidget> over = m_over ? m_over : QPointer<QWidget>(window());
    const auto basket = m_sale.basket;
    const bool skipKitchenOrder = m_sale.isStoredSale;
    const auto onComplete = m_sale.onComplete;
    SlideUpModal::closeContaining(this);
    if (onComplete)
        onComplete();
    // Tested again, since the callback just before may have closed the window. The dialog opens
    // last, so it comes up over a till that has already dealt with the finished sale.
    if (over)
        TillPaymentCompleteScreen::open(over, basket, skipKitchenOrder);
}

// Gives out one of the quick documents once the PIN is accepted. "delivery", "quote" and "email"
// are tested by name; another text, such as "proforma" from the Print entry, ends at the pro
// forma.
QCoro::Task<void> TillPaymentScreen::openDocument(QString kind)
{
    QPointer<TillPaymentScreen> self(this);
    const bool allowed = co_await showManagerPINDialog(this);
    if (!self || !allowed)
        co_return;
    const Basket basket = *m_sale.basket;
    if (kind == QLatin1String("email")) {
        std::shared_ptr<Community> customer;
        // A basket without a customer, or with one that is not found, opens the e-mail screen with
        // no name and no address filled in.
        if (!isEmptyText(basket.communityGuid))
            customer = service<CommunityBloc>().communityByGuid(*basket.communityGuid);
        EmailReceiptScreen::open(m_over ? m_over.data() : window(), QStringLiteral("Pro Forma"), m_sale.basket,
            customer ? customer->name : std::nullopt, customer ? customer->email : std::nullopt);
        co_return;
    }
    SaleDocuments documents = paymentDocuments();
    if (kind == QLatin1String("delivery"))
        SaleDocuments::runInBackground(documents.viewDeliveryNote(basket), QStringLiteral("delivery note"));
    else if (kind == QLatin1String("quote"))
        SaleDocuments::runInBackground(documents.viewQuote(basket), QStringLiteral("quote"));
    else if (!configuredPrinters().empty())
        // With a printer the pro forma is a slip on every printer, like a declined payment's.
        runDetached(printAndReport(printProFormaAll(m_sale.basket, m_sale.lines),
                        VScreenContext::of(m_over ? m_over.data() : window())),
            QStringLiteral("pro forma slip"));
    else
        SaleDocuments::runInBackground(documents.viewProFormaInvoice(basket), QStringLiteral("pro forma"));
}
