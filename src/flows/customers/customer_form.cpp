/*
 * Keeps the editable texts and switches of one customer and carries them into the shared Community
 * record. Text edits and the active switch go through writeThrough, which updates the whole
 * record, marks it as not uploaded and saves it if it is in a box. The account and credit limit
 * switches change the record in memory only. save and deleteCustomer then take the record to the
 * bloc and the cloud, and cloud failures are logged there and not thrown. Both may outlive the
 * form while they wait, so they guard against using it afterwards.
 */
#include "flows/customers/customer_form.h"
#include "blocs/owner_guard.h"

#include "blocs/community_bloc.h"
#include "models/community.h"

#include <QDebug>
#include <cmath>

namespace {

using F = CustomerField;

// Maps a form field to the record member that holds its text. The two amounts are numbers in the
// record and give null, so callers must test the result and handle those fields themselves.
Maybe<QString> CommunityFields::*textField(CustomerField field)
{
    switch (field) {
    case F::name:
        return &CommunityFields::name;
    case F::fname:
        return &CommunityFields::fname;
    case F::sname:
        return &CommunityFields::sname;
    case F::email:
        return &CommunityFields::email;
    case F::number:
        return &CommunityFields::number;
    case F::taxReference:
        return &CommunityFields::taxReference;
    case F::address1:
        return &CommunityFields::address1;
    case F::address2:
        return &CommunityFields::address2;
    case F::address3:
        return &CommunityFields::address3;
    case F::city:
        return &CommunityFields::city;
    case F::states:
        return &CommunityFields::states;
    case F::zip:
        return &CommunityFields::zip;
    case F::countryCode:
        return &CommunityFields::countryCode;
    case F::balance:
    case F::creditLimit:
        return nullptr;
    }
    return nullptr;
}

// A missing amount shows as "0.00", the same as a real zero.
QString amountText(const std::optional<double>& amount)
{
    return QString::number(amount.value_or(0.0), 'f', 2);
}

} // namespace

// Both the constructor and writeThrough walk these rows, so a text field without a row here is
// neither loaded nor written back. Texts are stored by the enum value and not by the row's
// position, so the rows can be reordered freely.
const std::array<CustomerFieldRow, kCustomerFieldCount>& customerFieldRows()
{
    static const std::array<CustomerFieldRow, kCustomerFieldCount> rows {{
        {F::name, "Name *", "Enter...", false},
        {F::fname, "First Name *", "Enter...", false},
        {F::sname, "Last Name", "Enter...", false},
        {F::email, "Email Address *", "Enter...", false},
        {F::number, "Phone Number *", "Enter...", false},
        {F::taxReference, "VAT Number", "Enter...", false},
        {F::address1, "", "Street", false},
        {F::address2, "", "Street", false},
        {F::address3, "", "Street", false},
        {F::city, "", "City", false},
        {F::states, "", "Province / State", false},
        {F::zip, "", "ZIP", false},
        {F::countryCode, "", "Country", false},
        {F::balance, "Balance", "0.00", true},
        {F::creditLimit, "Credit Limit Amount", "0.00", true},
    }};
    return rows;
}

std::optional<double> parseAmount(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

CustomerForm::CustomerForm(std::shared_ptr<Community> customer)
    : m_customer(std::move(customer))
{
    const Community& c = *m_customer;
    // A record without a guid leaves all texts empty; the switches below are read either way.
    if (c.guid) {
        for (const CustomerFieldRow& row : customerFieldRows()) {
            if (auto field = textField(row.field))
                m_texts[std::size_t(row.field)] = (c.*field).value_or(QString());
        }
        m_texts[std::size_t(F::balance)] = amountText(c.currentBalance);
        m_texts[std::size_t(F::creditLimit)] = amountText(c.creditLimit);
    }
    // A record with no live value opens as active.
    m_active = c.live.value_or(QStringLiteral("1"));
    m_creditLimit = c.dailyLimit == 1.0;
    m_account = c.type == QStringLiteral("0");
    m_newAtOpening = !c.createdAt.isValid();
}

void CustomerForm::setText(CustomerField field, const QString& text)
{
    // The balance is shown, never edited: it moves only with sales and payments on account.
    if (field == F::balance)
        return;
    QString& held = m_texts[std::size_t(field)];
    // An unchanged text stops here, so setting the same value again does not mark the record as
    // not uploaded.
    if (held == text)
        return;
    held = text;
    writeThrough();
}

void CustomerForm::setActive(bool active)
{
    const QString value = active ? QStringLiteral("1") : QStringLiteral("0");
    if (value == m_active)
        return;
    m_active = value;
    writeThrough();
}

// The type is "0" for an account customer and "2" otherwise. Nothing is saved here; the change
// waits in the record for a later save.
void CustomerForm::setAccount(bool account)
{
    m_account = account;
    m_customer->type = account ? QStringLiteral("0") : QStringLiteral("2");
}

void CustomerForm::setCreditLimit(bool on)
{
    m_creditLimit = on;
    m_customer->dailyLimit = on ? 1.0 : 0.0;
}

// Writes every text and not just the one that changed, so the record always matches what the form
// holds. The balance is left out, since textField gives null for it and only the credit limit is
// handled separately.
void CustomerForm::writeThrough()
{
    Community& c = *m_customer;
    for (const CustomerFieldRow& row : customerFieldRows()) {
        if (auto field = textField(row.field))
            c.*field = m_texts[std::size_t(row.field)];
    }
    // A text that is not a number clears the credit limit in the record, whereas values() turns
    // the same text into 0.
    c.creditLimit = parseAmount(text(F::creditLimit));
    c.live = m_active;
    c.isUploaded = false;
    c.isSynced = false;
    try {
        // A customer not yet in a box is changed in memory only. A failed save is logged, and the
        // record keeps the new values.
        if (c.isInBox())
            c.save();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error saving customer: %1").arg(QString::fromUtf8(e.what()));
    }
}

// Reads the record on each call, so the answer can change while the form is open; m_newAtOpening
// keeps the answer from the start.
bool CustomerForm::isNew() const
{
    return !m_customer->createdAt.isValid();
}

// Either an email or a phone number is enough beside the two names. The texts are not trimmed, so
// a single space counts as filled.
bool CustomerForm::isValid(const QString& name, const QString& fname, const QString& email, const QString& number)
{
    return !name.isEmpty() && !fname.isEmpty() && (!email.isEmpty() || !number.isEmpty());
}

bool CustomerForm::isValid() const
{
    return isValid(text(F::name), text(F::fname), text(F::email), text(F::number));
}

// Uses the same conditions as isValid(), so the list is empty exactly when the form is valid. With
// only a name entered it gives "First Name" and "Email Address or Phone Number".
QStringList CustomerForm::missingFields() const
{
    QStringList missing;
    if (text(F::name).isEmpty())
        missing << QStringLiteral("Name");
    if (text(F::fname).isEmpty())
        missing << QStringLiteral("First Name");
    if (text(F::email).isEmpty() && text(F::number).isEmpty())
        missing << QStringLiteral("Email Address or Phone Number");
    return missing;
}

QString CustomerForm::title() const
{
    if (isNew())
        return QStringLiteral("New Customer");
    return QStringLiteral("Edit ") + m_customer->name.value_or(QStringLiteral("Customer"));
}

QString CustomerForm::creditLimitLabel() const
{
    return QStringLiteral("Credit Limit ")
        + (m_customer->dailyLimit == 0.0 ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
}

// The type is read from the record, where setAccount has already put it, and falls back to "2"
// when unset.
CustomerValues CustomerForm::values() const
{
    CustomerValues v;
    v.fname = text(F::fname);
    v.sname = text(F::sname);
    v.email = text(F::email);
    v.number = text(F::number);
    v.creditLimit = parseAmount(text(F::creditLimit)).value_or(0.0);
    v.address1 = text(F::address1);
    v.address2 = text(F::address2);
    v.address3 = text(F::address3);
    v.city = text(F::city);
    v.states = text(F::states);
    v.zip = text(F::zip);
    v.countryCode = text(F::countryCode);
    v.taxReference = text(F::taxReference);
    v.live = m_active;
    v.type = m_customer->type.value_or(QStringLiteral("2"));
    return v;
}

// An exception from updateCustomer reaches the caller, while one from the cloud call is only
// logged.
QCoro::Task<void> CustomerForm::save(CommunityBloc& bloc)
{
    // The form may be destroyed during either await, so the guard is asked after each one before
    // the coroutine goes on.
    const OwnerGuard alive(m_life);
    // The name is in the record already; the checkboxes may not be.
    m_customer->name = text(F::name);
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    const CustomerValues typed = values();
    co_await bloc.updateCustomer(m_customer, typed);
    if (!alive)
        co_return;
    try {
        if (isNew())
            co_await bloc.createCustomerConveyan(m_customer);
        else
            co_await bloc.updateCustomerConveyan(m_customer);
        if (!alive)
            co_return;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error saving customer to the cloud: %1").arg(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> CustomerForm::deleteCustomer(CommunityBloc& bloc)
{
    // This copy keeps the record alive if the form goes away during the await. Members of the form
    // are used only before that point.
    const std::shared_ptr<Community> customer = m_customer;
    Community& c = *customer;
    c.deletedAt = QDateTime::currentDateTime();
    c.live = QStringLiteral("0");
    m_active = c.live.value();
    try {
        if (c.isInBox())
            c.save();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error saving customer: %1").arg(QString::fromUtf8(e.what()));
    }
    // Stays false when the call throws, so a failed request and a refused one are handled alike
    // below.
    bool taken = false;
    try {
        taken = co_await bloc.deleteCommunityConveyan(customer);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error deleting in cloud: %1").arg(QString::fromUtf8(e.what()));
    }
    // Not taken: owed, so that the upload pass sends the DELETE again and no download brings it
    // back as live. The record, not this form, is what is owed: the editor may be gone by now.
    if (!taken && customer->isInBox()) {
        try {
            customer->isUploaded = false;
            customer->isSynced = false;
            customer->save();
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Error saving customer: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    co_return taken;
}

QCoro::Task<void> CustomerForm::discard(CommunityBloc& bloc)
{
    co_await bloc.discardCustomer(m_customer);
}

// The picture goes straight into the record, as it is not one of the form's texts and writeThrough
// does not carry it.
void CustomerForm::setPicture(const QString& url)
{
    m_customer->imagePath = url;
    m_customer->isSynced = false;
    try {
        if (m_customer->isInBox())
            m_customer->save();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error saving customer: %1").arg(QString::fromUtf8(e.what()));
    }
}
