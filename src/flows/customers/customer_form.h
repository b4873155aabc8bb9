#pragma once

#include "blocs/owner_guard.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Community;
class CommunityBloc;
struct CustomerValues;

// The fifteen fields of the customer editors, in the order they are shown.
enum class CustomerField {
    name,
    fname,
    sname,
    email,
    number,
    taxReference,
    address1,
    address2,
    address3,
    city,
    states,
    zip,
    countryCode,
    balance,
    creditLimit,
};
inline constexpr int kCustomerFieldCount = 15;

struct CustomerFieldRow
{
    CustomerField field;
    const char* label; // empty: the hint stands alone
    const char* hint;
    bool amount;
};
const std::array<CustomerFieldRow, kCustomerFieldCount>& customerFieldRows();

// The state of one customer editor over the record it was opened on: the texts, the switch and
// the checkboxes, written into the record as the user changes them. It draws nothing.
class CustomerForm
{
public:
    explicit CustomerForm(std::shared_ptr<Community> customer);

    const std::shared_ptr<Community>& customer() const { return m_customer; }
    QString text(CustomerField field) const { return m_texts[std::size_t(field)]; }
    // A changed text goes into the record, which is saved and marked for upload. The same text
    // again (a caret or selection move) is not an edit.
    void setText(CustomerField field, const QString& text);
    bool isActive() const { return m_active == QStringLiteral("1"); }
    void setActive(bool active);
    bool hasAccount() const { return m_account; }
    // In memory only; the next change or the save writes them.
    void setAccount(bool account);
    bool hasCreditLimit() const { return m_creditLimit; }
    void setCreditLimit(bool on);

    bool isNew() const;
    // "Name *" and "First Name *", and the e-mail address or the phone number.
    bool isValid() const;
    // The required fields still empty, by their labels without the star ("First Name", "Email
    // Address or Phone Number"); empty when the form is valid.
    QStringList missingFields() const;
    static bool isValid(const QString& name, const QString& fname, const QString& email, const QString& number);
    QString title() const;
    QString creditLimitLabel() const;
    CustomerValues values() const;

    // The save: updateCustomer, then a POST for a record the backend does not have, else a PATCH.
    // A request that cannot be sent is logged; the upload pass sends the record later.
    QCoro::Task<void> save(CommunityBloc& bloc);
    // The delete of an existing customer: marked deleted and inactive here, then the DELETE.
    // Whether the backend took the DELETE; when it did not, the next upload pass sends it again.
    QCoro::Task<bool> deleteCustomer(CommunityBloc& bloc);
    // The discard of a new customer: out of the box.
    QCoro::Task<void> discard(CommunityBloc& bloc);
    // A picture the image service stored: its address, saved at once.
    void setPicture(const QString& url);

private:
    // Ends with the form: a save still out when its screen goes returns without it.
    OwnerLife m_life;
    void writeThrough();

    std::shared_ptr<Community> m_customer;
    std::array<QString, kCustomerFieldCount> m_texts;
    QString m_active = QStringLiteral("1");
    bool m_account = false;
    bool m_creditLimit = false;
    bool m_newAtOpening = true;
};

// The amount of an amount field's text; nothing when it is empty or not a number.
std::optional<double> parseAmount(const QString& text);
