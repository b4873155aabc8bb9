/*
 * Takes an amount, a reference, a customer and a cashier from the user and hands them to a
 * settlement flow: a petty cash payout or an account payment. The base card builds the fields and
 * holds the loading state, while each subclass decides which customers to offer and which flow to
 * run. Pressing the button starts the subclass's complete() as a detached task, which packs the
 * fields into a request, awaits the outcome, shows its notice and, if a basket came back, replaces
 * the dialog with the payment complete screen. The dialog can be destroyed during that wait, so
 * complete() checks a QPointer afterwards.
 */
#include "screens/payments/settlement_screens.h"

#include "backend/detached_task.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "flows/payments/settlement_flows.h"
#include "flows/till/sale_printing.h"
#include "output/pdfs/sale_documents.h"
#include "rules/payment_money.h"
#include "screens/customers/customers_editor_modal.h"
#include "screens/payments/payment_documents.h"
#include "screens/payments/payment_widgets.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "store/box.h"
#include "store/store.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A declined card payment on an account does what a declined sale does: the failed-payment slips
// on every printer, or the failed account-payment document when there is none.
QCoro::Task<void> printFailedAccountPayment(QPointer<QWidget> over, SettlementOutcome outcome)
{
    // Both branches dereference declinedBasket and declinedTender, so the caller starts this task
    // only when both are set. The outcome is taken by value because the task can outlive the
    // complete() that started it.
    if (configuredPrinters().empty()) {
        co_await paymentDocuments().viewUnsuccessfulAccountPayment(
            *outcome.declinedBasket, *outcome.declinedTender, outcome.declinedAmountCents);
        co_return;
    }
    // Named locals: g++ 12 destroys temporaries in a co_await's arguments twice.
    auto printing = printUnsuccessfulAccountPaymentAll(
        outcome.declinedAmountCents, outcome.declinedBasket, *outcome.declinedTender);
    // The window may have gone while the card was being processed. The slips are still sent then,
    // with a null context in place of the window's.
    auto context = over ? VScreenContext::of(over) : nullptr;
    co_await printAndReport(std::move(printing), context);
}

} // namespace

// Lays the card out from top to bottom: header, amount and reference side by side, customer area,
// the subclass's extras, then the button. The cashier starts as the signed-in user and changes
// only through the picker.
SettlementScreen::SettlementScreen(QString title, QString referenceLabel, QString referenceHint, QString amountNote,
    QString completeLabel, QWidget* parent)
    : AuthModalCard(parent)
    , m_cashier(signedInUserOrBlank())
{
    QVBoxLayout* body = this->body();
    auto* header = new QHBoxLayout;
    auto* back = new VButtonIcon(
        VIcon::chevronLeft, [this] { pressBack(); }, VButtonIconOptions::plain(VPalette::roles().onSurface, 22), this);
    back->setObjectName(QStringLiteral("backButton"));
    header->addWidget(back);
    header->addWidget(sectionLabel(title, this, 20, 600), 1);
    // The picker reports a guid, so the user is looked up in the box at each choice. A guid that
    // matches no stored user leaves the previous cashier in place.
    QWidget* picker = cashierPicker(
        m_cashier->guid.value_or(QString()),
        [this](const QString& guid) {
            for (const auto& user : localStore().box(QStringLiteral("userBox"))->valuesAs<User>()) {
                if (user->guid == guid)
                    m_cashier = user;
            }
        },
        this);
    picker->setFixedWidth(PaymentLayout::cashierPickerWidth);
    header->addWidget(picker);
    body->addLayout(header);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    auto* amountColumn = new QVBoxLayout;
    amountColumn->addWidget(sectionLabel(QStringLiteral("Amount"), this, 14, 500));
    if (!amountNote.isEmpty()) {
        auto* note = sectionLabel(amountNote, this, 12, 400, true);
        amountColumn->addWidget(note);
    }
    VTextFieldCurrencyOptions amountOptions;
    amountOptions.hintText = QStringLiteral("0.00");
    amountOptions.negatives = CurrencyInputFormatter::Negatives::leadingMinus;
    m_amount = new VTextFieldCurrency(amountOptions, this);
    m_amount->setObjectName(QStringLiteral("amountField"));
    // Set before textChanged is connected: refresh() uses m_complete, which is not created until
    // further down.
    m_amount->setText(QStringLiteral("0.00"));
    m_amount->setFixedHeight(PaymentLayout::controlHeight);
    connect(m_amount, &QLineEdit::textChanged, this, [this] { refresh(); });
    amountColumn->addWidget(m_amount);
    fields->addLayout(amountColumn, 1);
    auto* referenceColumn = new QVBoxLayout;
    referenceColumn->addWidget(sectionLabel(referenceLabel, this, 14, 500));
    m_reference = new VTextField({.hintText = referenceHint}, this);
    m_reference->setObjectName(QStringLiteral("referenceField"));
    m_reference->setFixedHeight(PaymentLayout::controlHeight);
    // The stretch pushes the reference field to the bottom of its column, level with the amount
    // field even when a note makes the amount column taller.
    referenceColumn->addStretch(1);
    referenceColumn->addWidget(m_reference);
    fields->addLayout(referenceColumn, 1);
    body->addLayout(fields);

    m_customerHeading = sectionLabel(QStringLiteral("Customer / Supplier"), this, 14, 500);
    body->addWidget(m_customerHeading);
    // A host of its own lets the area be emptied and refilled without touching the rest of the
    // card, and lets placeCustomerFirst() move it as one widget.
    m_customerHost = new QWidget(this);
    m_customerArea = new QVBoxLayout(m_customerHost);
    m_customerArea->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_customerHost);

    auto* extrasHost = new QWidget(this);
    m_extras = new QVBoxLayout(extrasHost);
    m_extras->setContentsMargins(0, 0, 0, 0);
    body->addWidget(extrasHost);

    // Page 0 is the button and page 1 the spinner; setLoading() relies on this order of adding.
    m_completeStack = new QStackedWidget(this);
    auto* button = new VButtonPrimaryLarge([this] { pressComplete(); }, VKit::grey(), completeLabel, this);
    button->setObjectName(QStringLiteral("completeButton"));
    m_complete = button;
    m_completeStack->addWidget(button);
    auto* spinnerHost = new QWidget(this);
    auto* spinnerLayout = new QHBoxLayout(spinnerHost);
    spinnerLayout->addWidget(new VSpinner(40, 4, spinnerHost), 0, Qt::AlignCenter);
    m_completeStack->addWidget(spinnerHost);
    // A fixed height keeps the card from changing size when the spinner takes the button's place.
    m_completeStack->setFixedHeight(VKit::largeHeight + 4);
    body->addWidget(m_completeStack);
    // Queued so that it runs from the event loop, after the subclass's constructor has finished.
    // Called directly from here, the virtual canComplete() behind refresh() would still resolve to
    // the base version. Qt drops the queued call if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildCustomerArea();
            refresh();
        },
        Qt::QueuedConnection);
}

// Meant for a subclass constructor, once the base has built the card. Removing a widget from the
// layout neither deletes nor reparents it, so the same heading and host go back in at their new
// place.
void SettlementScreen::placeCustomerFirst(const QString& heading)
{
    QVBoxLayout* body = this->body();
    m_customerHeading->setText(heading);
    body->removeWidget(m_customerHeading);
    body->removeWidget(m_customerHost);
    // Straight under the header row.
    int at = 0;
    // The header is the first item that is a layout rather than a widget, so widgets placed before
    // it are passed over. With the header at index 0, the heading lands at 1 and the customer area
    // at 2.
    for (int i = 0; i < body->count(); ++i) {
        if (body->itemAt(i)->layout()) {
            at = i + 1;
            break;
        }
    }
    body->insertWidget(at, m_customerHeading);
    body->insertWidget(at + 1, m_customerHost);
}

// The amount that a request carries, in cents, negative for a leading minus. After 12.50 has been
// read as 1250, text that does not parse still yields 1250; before any successful read the
// fallback is 0.
qint64 SettlementScreen::amountCents() const
{
    bool ok = false;
    const qint64 cents = money::parseCents(m_amount->text(), &ok);
    // Text that is not a number yet (a lone minus sign) keeps the last number read.
    return ok ? cents : m_lastAmount;
}

// Any amount but zero will do, so -500 counts as well as 500. Subclasses may replace the rule.
bool SettlementScreen::canComplete() const
{
    return amountCents() != 0;
}

// Runs on each change of the amount and must also be called when anything else canComplete()
// depends on changes, as chooseMethod() does. Only the colour follows from it: the button stays
// pressable, and pressComplete() does not ask canComplete().
void SettlementScreen::refresh()
{
    bool ok = false;
    const qint64 cents = money::parseCents(m_amount->text(), &ok);
    if (ok)
        m_lastAmount = cents;
    m_complete->setBackground(canComplete() ? VPalette::roles().primary : VKit::grey());
}

void SettlementScreen::selectCustomer(const QString& guid)
{
    m_customer = service<CommunityBloc>().communityByGuid(guid);
    rebuildCustomerArea();
}

// Shows the card when a customer is chosen and the picker otherwise, so call it after each change
// of m_customer.
void SettlementScreen::rebuildCustomerArea()
{
    // takeAt() hands the layout item to the caller, hence the delete. The widget itself goes
    // through deleteLater() because this can run from a callback of that very widget, such as the
    // card's clear button or the picker's choice, which still has to return.
    while (QLayoutItem* item = m_customerArea->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (m_customer) {
        m_customerArea->addWidget(customerCard(
            *m_customer, true,
            [this] {
                m_customer.reset();
                rebuildCustomerArea();
            },
            m_customerHost));
        return;
    }
    // The callbacks below hold a QPointer rather than this, since the picker's loading or the
    // new-customer editor may call back after the dialog has closed.
    QPointer<SettlementScreen> self(this);
    auto loader = [self]() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
        std::vector<std::shared_ptr<Community>> out;
        if (!self)
            co_return out;
        for (const auto& c : localStore().box(QStringLiteral("communityBox"))->valuesAs<Community>()) {
            if (self->offers(*c))
                out.push_back(c);
        }
        co_return out;
    };
    auto* picker = new VDropdownCustomerDetailed(
        loader,
        [self](const QString& guid) {
            if (self)
                self->selectCustomer(guid);
        },
        [self](const QString& typed) {
            // A customer created from the typed text is selected straight away, through the same
            // path as one picked from the list.
            if (self)
                CustomersEditorModal::openForNewCustomer(self, nullptr, typed, [self](const QString& guid) {
                    if (self)
                        self->selectCustomer(guid);
                });
        },
        m_customerHost);
    picker->setObjectName(QStringLiteral("customerPicker"));
    picker->setFixedHeight(PaymentLayout::controlHeight);
    m_customerArea->addWidget(picker);
}

void SettlementScreen::setLoading(bool loading)
{
    m_loading = loading;
    m_completeStack->setCurrentIndex(loading ? 1 : 0);
}

// Each complete() sets the loading state before its first co_await, so a second press during the
// wait stops here and the settlement is not started twice.
void SettlementScreen::pressComplete()
{
    if (m_loading)
        return;
    runDetached(complete(), QStringLiteral("Settlement"));
}

void SettlementScreen::pressBack()
{
    // A completion stores its basket and tender together; leaving waits for it to end.
    if (!m_loading)
        SlideUpModal::closeContaining(this);
}

// The window is fetched before closing, while this dialog still belongs to it, and guarded because
// closing may take it down. The true asks the next screen to skip the kitchen order. Callers touch
// no member afterwards.
void SettlementScreen::finish(std::shared_ptr<Basket> basket)
{
    QPointer<QWidget> over = window();
    SlideUpModal::closeContaining(this);
    if (over)
        TillPaymentCompleteScreen::open(over, std::move(basket), true);
}

TillPayoutScreen::TillPayoutScreen(QWidget* parent)
    : SettlementScreen(QStringLiteral("Petty Cash"), QStringLiteral("Reason"), QStringLiteral("Eg. Buying Milk"),
        QStringLiteral("This amount can be negative to record returning cash"), QStringLiteral("Complete"), parent)
{
    setObjectName(QStringLiteral("tillPayoutScreen"));
}

TillPayoutScreen* TillPayoutScreen::open(QWidget* over)
{
    auto* screen = new TillPayoutScreen;
    SlideUpModal::open(over, screen, SlideUpModal::Dismiss::never);
    return screen;
}

// An unset type passes the first test, while an unset live flag fails the second.
bool TillPayoutScreen::offers(const Community& community) const
{
    return community.type != QLatin1String("1") && community.live == QLatin1String("1");
}

// The request takes its values before the wait, so later edits to the fields cannot change a
// payout under way. The window pointer is used only after self has proved the dialog is still
// there.
QCoro::Task<void> TillPayoutScreen::complete()
{
    QPointer<TillPayoutScreen> self(this);
    setLoading(true);
    QWidget* over = window();
    // A named request: a braced temporary inside co_await is destroyed twice by this compiler.
    PayoutRequest request {amountCents(), referenceField()->text(), m_customer, m_cashier};
    const SettlementOutcome outcome = co_await completePayout(std::move(request));
    if (!self)
        co_return;
    setLoading(false);
    if (outcome.notice)
        showPaymentNotice(over, *outcome.notice);
    if (outcome.basket)
        finish(outcome.basket);
}

TillCustomerPaymentScreen::TillCustomerPaymentScreen(QWidget* parent)
    : SettlementScreen(QStringLiteral("Account Payment"), QStringLiteral("Reference"), QStringLiteral("Enter..."),
        QString(), QStringLiteral("Complete Payment"), parent)
{
    setObjectName(QStringLiteral("tillCustomerPaymentScreen"));
    placeCustomerFirst(QStringLiteral("Select Customer"));
    extras()->addWidget(sectionLabel(QStringLiteral("Select Payment Method"), this, 14, 500));
    m_grid = new QGridLayout;
    m_grid->setSpacing(PaymentLayout::tileSpacing);
    for (const auto& method : accountPaymentMethods()) {
        auto* tile = new PaymentMethodTile(
            method, [this, method] { chooseMethod(method); }, this);
        m_tiles << tile;
    }
    extras()->addLayout(m_grid);
    layTiles();
}

// A width of 699 gives 3 columns and 700 gives 4; a width of 0 counts as wide. Tile 5 sits in row
// 1, column 1 with 4 columns and in row 1, column 2 with 3.
void TillCustomerPaymentScreen::layTiles()
{
    const int columns = width() > 0 && width() < PaymentLayout::narrowBelow ? PaymentLayout::narrowTileColumns
                                                                            : PaymentLayout::tileColumns;
    // m_columns starts at 0, so the first call always lays the tiles; later resizes do work only
    // when the count changes.
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (PaymentMethodTile* tile : std::as_const(m_tiles))
        m_grid->removeWidget(tile);
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], i / columns, i % columns);
    // Runs over all 4 columns even when 3 are used: otherwise the fourth would keep its stretch
    // after narrowing and hold an empty strip open.
    for (int column = 0; column < PaymentLayout::tileColumns; ++column)
        m_grid->setColumnStretch(column, column < columns ? 1 : 0);
}

void TillCustomerPaymentScreen::resizeEvent(QResizeEvent* event)
{
    SettlementScreen::resizeEvent(event);
    layTiles();
}

TillCustomerPaymentScreen* TillCustomerPaymentScreen::open(QWidget* over)
{
    auto* screen = new TillCustomerPaymentScreen;
    SlideUpModal::open(over, screen, SlideUpModal::Dismiss::never);
    return screen;
}

bool TillCustomerPaymentScreen::offers(const Community& community) const
{
    return community.type == QLatin1String("0") && community.live == QLatin1String("1");
}

bool TillCustomerPaymentScreen::canComplete() const
{
    return m_method != nullptr;
}

// Tiles are matched by pointer, so pass the same object a tile was built with; an equal copy would
// be stored but highlight nothing.
void TillCustomerPaymentScreen::chooseMethod(const std::shared_ptr<TenderType>& method)
{
    m_method = method;
    for (PaymentMethodTile* tile : m_tiles)
        tile->setChosen(tile->method() == method);
    refresh();
}

QCoro::Task<void> TillCustomerPaymentScreen::complete()
{
    QPointer<TillCustomerPaymentScreen> self(this);
    setLoading(true);
    // Guarded, unlike in the payout, because the failed slip below uses the window before self is
    // checked.
    const QPointer<QWidget> over = window();
    std::shared_ptr<CardPaymentSteps> card = cardPaymentStepsFactory()();
    AccountPaymentRequest request {amountCents(), referenceField()->text(), m_customer, m_method, m_cashier};
    const SettlementOutcome outcome = co_await completeAccountPayment(std::move(request), card);
    // The declined card's slip prints whether or not the dialog is still open.
    if (outcome.declinedBasket && outcome.declinedTender)
        runDetached(printFailedAccountPayment(over, outcome), QStringLiteral("Failed account payment slip"));
    if (!self)
        co_return;
    setLoading(false);
    if (outcome.notice)
        showPaymentNotice(over, *outcome.notice);
    if (outcome.basket)
        finish(outcome.basket);
}
