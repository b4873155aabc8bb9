/*
 * Asks for a customer's name and e-mail address, makes the PDF of a basket and hands it to the
 * backend for sending. open() puts the card in a modal, and the button leads through pressSend()
 * to the coroutine send(). The document type, "Tax Invoice" or "Pro Forma", decides the title,
 * which PDF is made and which identifiers go with it. m_sending and the page of m_sendStack change
 * together around the upload; success closes the modal, while failure leaves the form open with
 * its input for another try.
 */
#include "screens/payments/email_receipt_screen.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/site.h"
#include "screens/payments/payment_documents.h"
#include "screens/payments/payment_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

EmailReceiptScreen::EmailReceiptScreen(QString documentType, std::shared_ptr<Basket> basket,
    std::optional<QString> customerName, std::optional<QString> customerEmail, QWidget* parent)
    : AuthModalCard(parent)
    , m_documentType(std::move(documentType))
    , m_basket(std::move(basket))
{
    setObjectName(QStringLiteral("emailReceiptScreen"));
    QVBoxLayout* body = this->body();
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* close = new VButtonIcon(
        VIcon::close, [this] { SlideUpModal::closeContaining(this); }, VButtonIconOptions::plain(VKit::grey(), 20),
        this);
    close->setObjectName(QStringLiteral("closeButton"));
    top->addWidget(close);
    body->addLayout(top);
    auto* icon = new QLabel(this);
    icon->setPixmap(VIcons::pixmap(VIcon::note, VPalette::roles().primary, 40));
    icon->setAlignment(Qt::AlignCenter);
    body->addWidget(icon);
    // An exact, case-sensitive match, the same as in send(); other types get the pro forma title.
    auto* title = sectionLabel(m_documentType == QLatin1String("Tax Invoice") ? QStringLiteral("Email Receipt")
                                                                              : QStringLiteral("Email Pro Forma"),
        this, 20, 600);
    title->setAlignment(Qt::AlignCenter);
    body->addWidget(title);
    body->addWidget(sectionLabel(QStringLiteral("Customer Name"), this, 14, 500));
    m_name = new VTextField({.hintText = QStringLiteral("Enter email...")}, this);
    m_name->setObjectName(QStringLiteral("nameField"));
    // A missing name or address leaves its field empty for the user to fill in.
    m_name->setText(customerName.value_or(QString()));
    body->addWidget(m_name);
    body->addWidget(sectionLabel(QStringLiteral("Customer Email Address *"), this, 14, 500));
    m_email = new VTextField(
        {.keyboardType = VKeyboardType::emailAddress, .hintText = QStringLiteral("Enter email...")}, this);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setText(customerEmail.value_or(QString()));
    body->addWidget(m_email);
    m_sendStack = new QStackedWidget(this);
    auto* send = new VButtonPrimaryLarge(
        [this] { pressSend(); }, VPalette::roles().primary, QStringLiteral("Send Email"), this);
    send->setObjectName(QStringLiteral("sendButton"));
    // The order of insertion sets the indexes send() uses: 0 is the button, 1 the spinner.
    m_sendStack->addWidget(send);
    auto* spinnerHost = new QWidget(this);
    auto* spinnerLayout = new QHBoxLayout(spinnerHost);
    spinnerLayout->addWidget(new VSpinner(32, 4, spinnerHost), 0, Qt::AlignCenter);
    m_sendStack->addWidget(spinnerHost);
    // One fixed height for both pages keeps the card from changing size when they swap.
    m_sendStack->setFixedHeight(VKit::largeHeight + 4);
    body->addWidget(m_sendStack);
}

EmailReceiptScreen* EmailReceiptScreen::open(QWidget* over, QString documentType, std::shared_ptr<Basket> basket,
    std::optional<QString> customerName, std::optional<QString> customerEmail)
{
    auto* screen = new EmailReceiptScreen(
        std::move(documentType), std::move(basket), std::move(customerName), std::move(customerEmail));
    SlideUpModal::open(over, screen, SlideUpModal::Dismiss::never);
    return screen;
}

void EmailReceiptScreen::pressSend()
{
    // One upload at a time: a second press while one runs does nothing.
    if (m_sending)
        return;
    // A QCoro task runs at once up to its first suspension, so send() has already set m_sending by
    // the time this call returns, and a second press finds it set.
    runDetached(send(), QStringLiteral("E-mailed document"));
}

QCoro::Task<void> EmailReceiptScreen::send()
{
    const bool taxInvoice = m_documentType == QLatin1String("Tax Invoice");
    // An unknown type leaves before the flag and the spinner change, so there is nothing to put
    // back.
    if (!taxInvoice && m_documentType != QLatin1String("Pro Forma"))
        co_return;
    // The card may be destroyed while the PDF is made or uploaded; this guard is checked before
    // members are used again.
    QPointer<EmailReceiptScreen> self(this);
    m_sending = true;
    m_sendStack->setCurrentIndex(1);
    QWidget* over = window();
    // The basket, which must not be null here, and the texts of both fields are copied into the
    // coroutine's frame. The steps after a suspension then need neither the widgets nor m_basket,
    // and later edits to the form do not reach this upload.
    const Basket basket = *m_basket;
    const QString email = m_email->text();
    const QString name = m_name->text();
    // Starts as false, so an exception and a refused upload end in the same error toast.
    bool sent = false;
    try {
        SaleDocuments documents = paymentDocuments();
        HttpUtility http;
        if (taxInvoice) {
            const QByteArray pdf = co_await documents.taxInvoiceBytes(basket);
            // Named locals: g++ 12 destroys temporaries in a co_await's arguments twice.
            const std::optional<QString> reference = basket.guid.value_or(QStringLiteral("0000"));
            // The kind follows the sign of the total: an excl of 25.0 is sent as "Tax Invoice",
            // while -25.0, 0 or a missing value is sent as "Refund".
            const QString kind
                = basket.excl.value_or(0.0) > 0 ? QStringLiteral("Tax Invoice") : QStringLiteral("Refund");
            const std::optional<QString> noSite;
            sent = co_await http.sendPdfToApi(pdf, reference, email, name, kind, noSite);
        } else {
            const QByteArray pdf = co_await documents.proFormaBytes(basket);
            // A pro forma goes without a reference and names the current site instead; the tax
            // invoice branch does the reverse, with the basket's guid and no site.
            const std::optional<QString> noReference;
            const QString kind = QStringLiteral("Pro Forma");
            const std::optional<QString> site = currentSiteOrEmpty()->guid;
            sent = co_await http.sendPdfToApi(pdf, noReference, email, name, kind, site);
        }
    } catch (...) {
        // Catching everything here lets control reach the reset below; an exception that escaped
        // would leave the spinner showing and m_sending set, blocking further presses.
        logBlocError(QStringLiteral("Error sending PDF to API: "), std::current_exception());
    }
    // With the card gone there is no state to reset, and neither toast is shown.
    if (!self)
        co_return;
    // Reset before the result is examined, so after a failure the button is back and can be
    // pressed again.
    m_sending = false;
    m_sendStack->setCurrentIndex(0);
    if (!sent) {
        VToastOptions options;
        options.type = VToastType::error;
        VToastError::showToast(over,
            QStringLiteral("The e-mail could not be sent. Check the address and the connection, then try again."),
            QStringLiteral("Email Not Sent"), options);
        co_return;
    }
    VToastError::showSuccessToast(over,
        taxInvoice ? QStringLiteral("Successfully emailed the receipt to the customer")
                   : QStringLiteral("Successfully emailed the pro-forma to the customer"),
        QStringLiteral("Email Sent"));
    // Closing comes last, since it may destroy this card; no member is used after it.
    SlideUpModal::closeContaining(this);
}
