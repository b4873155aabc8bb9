#pragma once

#include "components/searchable_dropdown/searchable_dropdown_clear_customer.h"

#include <functional>
#include <memory>
#include <vector>

class Community;

using VCommunityLoader = std::function<QCoro::Task<std::vector<std::shared_ptr<Community>>>()>;

// The customer search where a sale or a payment gets its customer: avatar, name, contact line and,
// for account customers, the balance. A choice hands back the guid and clears the field; a text
// that finds nobody can be handed back to be added.
class VDropdownCustomerDetailed : public SearchableDropdownCustomerClearable
{
    Q_OBJECT

public:
    static constexpr const char* hintText = "Search Customers by Name, Email, Phone Number...";

    VDropdownCustomerDetailed(VCommunityLoader futureRequest, std::function<void(const QString& guid)> onChanged,
        std::function<void(const QString& text)> onAdd, QWidget* parent = nullptr);
    // For owners that connect to the signals instead.
    explicit VDropdownCustomerDetailed(VCommunityLoader futureRequest, QWidget* parent = nullptr);

    // The entries of the records, sorted by name.
    static SearchableDropdownItems entriesOf(std::vector<std::shared_ptr<Community>> records);
    // "email - number", either alone when the other is empty.
    static QString contactLine(const Community& record);
    // The avatar's letters: a name shorter than 2 characters upper-cased, else its initials.
    static QString initialsOf(const Community& record);
    static QWidget* entryWidget(const Community& record, QWidget* parent);

signals:
    void customerChosen(const QString& guid);
    void addRequested(const QString& text);

private:
    struct Relay;
    VDropdownCustomerDetailed(VCommunityLoader futureRequest, std::shared_ptr<Relay> relay, QWidget* parent);
};
