/*
 * Fills a clearable customer search with rich entries and reports choices as signals. Three
 * constructors chain: the public ones pass a loader down to a private one, which builds the base's
 * settings around a shared relay, then points the relay at the finished widget. Loaded records are
 * sorted and become entries that build their own row widget on demand. Searching goes through a
 * separate filter object that returns guids, which are also the values the entries carry.
 */
#include "components/v_dropdown_customer_detailed.h"

#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_avatar.h"
#include "components/v_palette.h"
#include "flows/list_filters.h"
#include "models/community.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Asking for the current registry can throw std::logic_error; that counts as having no service, so
// the search falls back instead of failing.
bool hasCommunityService()
{
    try {
        return ServiceRegistry::current().has<CommunityBloc>();
    } catch (const std::logic_error&) {
        return false;
    }
}

// The kit's customer search: the community service's index, or the shared customer filter
// where no service tree runs.
class CustomerRecordFilters : public SearchableDropdownRecordFilters
{
public:
    // This picker holds customers only, so both product searches find nothing.
    QStringList filterProducts(const QString&) override { return {}; }
    QStringList filterProductsWithVariants(const QString&) override { return {}; }
    QStringList filterCustomers(const QString& text) override
    {
        QStringList guids;
        if (hasCommunityService()) {
            const auto found = service<CommunityBloc>().filterCustomers(text);
            guids.reserve(qsizetype(found.size()));
            // A record without a guid gives an empty string here and in entriesOf, so both sides
            // name it alike.
            for (const auto& community : found)
                guids.append(community->guid.value_or(QString()));
            return guids;
        }
        ::filterCustomers(
            HelperContext(),
            [&](std::vector<std::shared_ptr<Community>> found) {
                // The list is filled by reference from inside the callback, so this relies on the
                // callback having run before filterCustomers returns.
                guids.reserve(qsizetype(found.size()));
                for (const auto& community : found)
                    guids.append(community->guid.value_or(QString()));
            },
            text);
        return guids;
    }
};

} // namespace

// The kit's callbacks are set before the widget exists; they reach it through this.
struct VDropdownCustomerDetailed::Relay
{
    // Becomes null when the widget is destroyed, so a callback that fires later finds nothing to
    // emit on and does nothing.
    QPointer<VDropdownCustomerDetailed> self;
};

// The signals are the only way out; the two callbacks are merely connected to them once the
// chained constructor has finished.
VDropdownCustomerDetailed::VDropdownCustomerDetailed(VCommunityLoader futureRequest,
    std::function<void(const QString& guid)> onChanged, std::function<void(const QString& text)> onAdd, QWidget* parent)
    : VDropdownCustomerDetailed(std::move(futureRequest), parent)
{
    // An empty function is not connected, since calling it when the signal fires would throw
    // std::bad_function_call.
    if (onChanged)
        connect(this, &VDropdownCustomerDetailed::customerChosen, this, std::move(onChanged));
    if (onAdd)
        connect(this, &VDropdownCustomerDetailed::addRequested, this, std::move(onAdd));
}

// Creates the relay here so that the settings lambda and the constructor body of the next
// constructor share the same one.
VDropdownCustomerDetailed::VDropdownCustomerDetailed(VCommunityLoader futureRequest, QWidget* parent)
    : VDropdownCustomerDetailed(std::move(futureRequest), std::make_shared<Relay>(), parent)
{ }

// The base class needs its settings before this object exists, so they are built by a lambda
// called on the spot in the initialiser. The callbacks inside hold the relay instead of this.
VDropdownCustomerDetailed::VDropdownCustomerDetailed(
    VCommunityLoader futureRequest, std::shared_ptr<Relay> relay, QWidget* parent)
    : SearchableDropdownCustomerClearable(
        [&] {
            SearchableDropdownSettings settings;
            settings.hint = QString::fromLatin1(hintText);
            settings.showAddNew = true;
            settings.futureRequest = [futureRequest]() -> QCoro::Task<SearchableDropdownItems> {
                if (!futureRequest)
                    co_return SearchableDropdownItems {};
                std::vector<std::shared_ptr<Community>> records = co_await futureRequest();
                co_return entriesOf(std::move(records));
            };
            settings.onChanged = [relay](const std::optional<QString>& guid) {
                // An absent guid, as from a cleared field, emits nothing.
                if (relay->self && guid)
                    emit relay->self->customerChosen(*guid);
            };
            settings.onAddNew = [relay](const QString& text) {
                if (relay->self)
                    emit relay->self->addRequested(text);
            };
            settings.decoration.fill = VPalette::roles().neutralContainer;
            return settings;
        }(),
        parent)
{
    // Until this line the relay is empty and callbacks are dropped, so it must stay in every path
    // that finishes construction.
    relay->self = this;
    dropdownController()->setRecordFilters(std::make_shared<CustomerRecordFilters>());
}

SearchableDropdownItems VDropdownCustomerDetailed::entriesOf(std::vector<std::shared_ptr<Community>> records)
{
    // Records without a name sort as empty text and come first; equal names keep their loaded
    // order.
    std::stable_sort(records.begin(), records.end(),
        [](const auto& a, const auto& b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
    SearchableDropdownItems entries;
    entries.reserve(qsizetype(records.size()));
    for (auto& record : records) {
        // The builder shares ownership of the record, which stays alive as long as the entry can
        // still be drawn.
        std::shared_ptr<const Community> held = record;
        entries.append({record->name.value_or(QString()), record->guid.value_or(QString()),
            [held](QWidget* parent) { return entryWidget(*held, parent); }});
    }
    return entries;
}

QString VDropdownCustomerDetailed::contactLine(const Community& record)
{
    const QString email = record.email.value_or(QString());
    const QString number = record.number.value_or(QString());
    if (!email.isEmpty() && !number.isEmpty())
        return email + QStringLiteral(" - ") + number;
    // At most one of the two is filled here, so joining them gives that one without a dash, or
    // empty text when both are missing.
    return email + number;
}

QString VDropdownCustomerDetailed::initialsOf(const Community& record)
{
    if (!record.name)
        return QString();
    return VAvatar::siteBadgeText(record.name);
}

// Every widget made here hangs under row, and row under parent, which therefore owns the whole
// entry. The object names let the labels be found from outside.
QWidget* VDropdownCustomerDetailed::entryWidget(const Community& record, QWidget* parent)
{
    const VColorRoles& roles = VPalette::roles();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* avatar
        = new VAvatar(initialsOf(record), QColor(0x21, 0x96, 0xF3), QSize(40, 40), VAvatar::Shape::circle, row);
    if (record.imagePath && !record.imagePath->isEmpty())
        avatar->loadPicture(record.imagePath);
    layout->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(record.name.value_or(QString()), row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(VKit::font(14, 600));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(roles.onSurface.name()));
    auto* contact = new QLabel(contactLine(record), row);
    contact->setObjectName(QStringLiteral("contact"));
    contact->setFont(VKit::font(12, 400));
    contact->setStyleSheet(QStringLiteral("color: %1;").arg(VKit::grey().name()));
    texts->addWidget(name);
    texts->addWidget(contact);
    // The stretch gives the texts all spare width and pushes the balance, if there is one, to the
    // right edge.
    layout->addLayout(texts, 1);
    // Records of any other type get no balance column at all, not a zero.
    if (record.type == QStringLiteral("0")) {
        auto* account = new QVBoxLayout;
        account->setSpacing(2);
        auto* caption = new QLabel(QStringLiteral("Current Balance"), row);
        caption->setFont(VKit::font(11, 400));
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(VKit::grey().name()));
        caption->setAlignment(Qt::AlignRight);
        // Two fixed decimals: 12.5 shows as "12.50" and a missing balance as "0.00".
        auto* balance = new QLabel(QString::number(record.currentBalance.value_or(0.0), 'f', 2), row);
        balance->setObjectName(QStringLiteral("balance"));
        balance->setFont(VKit::font(14, 600));
        balance->setAlignment(Qt::AlignRight);
        balance->setStyleSheet(QStringLiteral("color: %1;").arg(roles.onSurface.name()));
        account->addWidget(caption);
        account->addWidget(balance);
        layout->addLayout(account);
    }
    return row;
}
