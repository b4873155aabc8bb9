#pragma once

#include "components/slide_up_modal.h"
#include "models/basket.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QStackedWidget;
class VTextField;

// Sends a sale's tax invoice or a basket's pro forma to a customer by e-mail: the till draws the
// PDF and uploads it to "invoice_email", which mails it. "Email Sent" follows only when the backend
// took it; otherwise the cashier is told and the dialog stays for another try.
class EmailReceiptScreen : public AuthModalCard
{
    Q_OBJECT

public:
    EmailReceiptScreen(QString documentType, std::shared_ptr<Basket> basket, std::optional<QString> customerName,
        std::optional<QString> customerEmail, QWidget* parent = nullptr);

    static EmailReceiptScreen* open(QWidget* over, QString documentType, std::shared_ptr<Basket> basket,
        std::optional<QString> customerName, std::optional<QString> customerEmail);

    VTextField* nameField() const { return m_name; }
    VTextField* emailField() const { return m_email; }
    bool isSending() const { return m_sending; }
    void pressSend();

private:
    QCoro::Task<void> send();

    QString m_documentType;
    std::shared_ptr<Basket> m_basket;
    VTextField* m_name = nullptr;
    VTextField* m_email = nullptr;
    QStackedWidget* m_sendStack = nullptr;
    bool m_sending = false;
};
