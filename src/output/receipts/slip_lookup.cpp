/*
 * Collects the records one slip prints into a SlipLookup, so that printing itself needs no search.
 * The shorter forSale overloads fill a SlipServices and hand it to the one that does the work.
 * That one keeps an order: the site is found before the receipt texts, which may fall back on its
 * guid, and the tenders before the account amount summed from them. product() and categoryOf()
 * later read the hashes filled from the sale's lines. The two account functions at the end turn
 * tenders and a balance into the figures of the balance rows.
 */
#include "output/receipts/slip_lookup.h"

#include "blocs/receipt_line_bloc.h"

#include "blocs/basket_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/tender_bloc.h"
#include "models/general_setting.h"
#include "models/receipt_line.h"
#include "models/tender_type.h"
#include "rules/payment_money.h"

#include "blocs/current_records.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "output/receipts/receipts_log.h"
#include "store/box.h"
#include "store/store.h"
#include <QSet>

namespace {

// A till run without one of the services still prints; the slip shows the fallbacks.
template<class T> const T* registeredSlipService(const char* name)
{
    // has() is asked before get(), so an unregistered service becomes a logged null pointer. The
    // registry keeps ownership; the caller only borrows the object.
    auto& registry = ServiceRegistry::current();
    if (registry.has<T>())
        return &registry.get<T>();
    qCWarning(lcReceipts) << "Slip lookup: no service" << name;
    return nullptr;
}

} // namespace

// Reads the gathered hash and nothing else. An unset guid and one that was not gathered both give
// null, so callers test just the pointer.
std::shared_ptr<Product> SlipLookup::product(const std::optional<QString>& guid) const
{
    return guid ? products.value(*guid) : nullptr;
}

std::shared_ptr<VCategory> SlipLookup::category(const std::optional<QString>& guid) const
{
    return guid ? categories.value(*guid) : nullptr;
}

// The parent decides as soon as it is found: a parent without a category gives null, and the
// variant's own category is not tried.
std::shared_ptr<VCategory> SlipLookup::categoryOf(const Product& item) const
{
    const auto parent = product(item.parent);
    return category(parent ? parent->categoryGuid : item.categoryGuid);
}

SlipLookup SlipLookup::forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ProductBloc* products, const CategoryBloc* categories, const SiteBloc* sites, const UserBloc* users)
{
    return forSale(
        basket, lines, SlipServices {.products = products, .categories = categories, .sites = sites, .users = users});
}

SlipLookup SlipLookup::forSale(
    const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const SlipServices& services)
{
    const ProductBloc* products = services.products;
    const CategoryBloc* categories = services.categories;
    const SiteBloc* sites = services.sites;
    const UserBloc* users = services.users;
    SlipLookup lookup;
    if (sites && sites->siteBox())
        lookup.site = firstSignedIn<Site>(*sites->siteBox());
    // The walk visits the whole box, and the test on lookup.cashier keeps the first match.
    if (basket.cashierGuid && users && users->userBox()) {
        users->userBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            auto user = std::dynamic_pointer_cast<User>(record);
            if (!lookup.cashier && user && user->guid == basket.cashierGuid)
                lookup.cashier = std::move(user);
        });
    }
    // Returns the product and stores it on the way, so one sold on several lines is looked up
    // once. A guid that is not found is not stored and is asked for again. Without a products
    // service nothing is looked up, even when the baskets service is there.
    const auto remember = [&](const std::optional<QString>& guid) -> std::shared_ptr<Product> {
        if (!products || !guid || guid->isEmpty())
            return nullptr;
        if (auto known = lookup.products.value(*guid))
            return known;
        // The till's own products-by-guid lookup over the same box is made behind the screens by
        // the first scans; the catalogue's would be made at once, for every product, at a park.
        auto found = services.baskets ? services.baskets->productByGuid(guid) : products->productByGuid(guid);
        if (found)
            lookup.products.insert(*guid, found);
        return found;
    };
    // Skips a category already held, since many products share one.
    const auto rememberCategory = [&](const std::optional<QString>& guid) {
        if (!categories || !guid || guid->isEmpty() || lookup.categories.contains(*guid))
            return;
        if (auto found = categories->categoryByGuid(guid))
            lookup.categories.insert(*guid, std::move(found));
    };
    // Both the product's own category and its parent's are stored, because categoryOf may need
    // either. The climb stops at the direct parent.
    for (const auto& line : lines) {
        if (!line)
            continue;
        const auto item = remember(line->productGuid);
        if (!item)
            continue;
        rememberCategory(item->categoryGuid);
        if (const auto parent = remember(item->parent))
            rememberCategory(parent->categoryGuid);
    }

    // With a customer guid on the basket, lookup.customer is never null after this, so the
    // customer block still prints for a customer that is not stored.
    if (basket.communityGuid) {
        if (services.communities)
            lookup.customer = services.communities->communityByGuid(*basket.communityGuid);
        if (!lookup.customer) {
            qCWarning(lcReceipts).noquote() << "Slip lookup: customer not found:" << *basket.communityGuid;
            lookup.customer = std::make_shared<Community>();
            lookup.customer->guid = basket.communityGuid;
            lookup.customer->name = QStringLiteral("Unkown");
        }
    }
    if (basket.originalGuid && !basket.originalGuid->isEmpty() && services.baskets)
        lookup.refundedSale = services.baskets->basketByGuid(basket.originalGuid);
    if (basket.guid && services.tenders)
        lookup.tenders = services.tenders->standingTendersOf(*basket.guid);
    // Must follow the tenders step: with no tenders yet the amount would be 0 and the balance
    // before the sale would equal the one after it.
    lookup.accountAmount = accountTenderAmount(lookup.tenders, services.tenderTypeBox);
    if (services.receiptLineBox) {
        // The lines of the sale's own site, as its documents print them; another site's never show.
        const QString lineSite = basket.sguid && !basket.sguid->isEmpty()
            ? *basket.sguid
            : (lookup.site && lookup.site->guid ? *lookup.site->guid : QStringLiteral("0000"));
        lookup.headerLines = receiptLineContents(services.receiptLineBox, 1, lineSite);
        lookup.footerLines = receiptLineContents(services.receiptLineBox, 0, lineSite);
    }
    // An absent record leaves copiesSetting unset, which a reader can tell from a stored value.
    if (services.settings) {
        // The record that applies to this site or its company; another site's never does.
        if (const auto copies = services.settings->findSetting(QStringLiteral("number_of_receipts")))
            lookup.copiesSetting = copies->value;
        lookup.showAccountBalance
            = services.settings->isSettingEnabled(QStringLiteral("show_account_balance_on_tax_invoices"));
    }
    return lookup;
}

// Looks each service up afresh and logs the missing ones by name.
SlipServices SlipServices::current()
{
    SlipServices services;
    services.products = registeredSlipService<ProductBloc>("ProductBloc");
    services.categories = registeredSlipService<CategoryBloc>("CategoryBloc");
    services.sites = registeredSlipService<SiteBloc>("SiteBloc");
    services.users = registeredSlipService<UserBloc>("UserBloc");
    services.communities = registeredSlipService<CommunityBloc>("CommunityBloc");
    services.tenders = registeredSlipService<TenderBloc>("TenderBloc");
    services.settings = registeredSlipService<GeneralSettingBloc>("GeneralSettingBloc");
    services.baskets = registeredSlipService<BasketBloc>("BasketBloc");
    // A missing store throws std::logic_error. It is caught here so the slip still prints, without
    // header and footer texts and with an account amount of 0.
    try {
        services.receiptLineBox = localStore().box(QStringLiteral("receiptLineBox"));
        services.tenderTypeBox = localStore().box(QStringLiteral("tenderTypeBox"));
    } catch (const std::logic_error&) {
        qCWarning(lcReceipts) << "Slip lookup: no local store";
    }
    return services;
}

SlipLookup SlipLookup::forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    return forSale(basket, lines, SlipServices::current());
}

// Sums in whole cents, so adding many tenders gathers no floating-point error. With 100.00 on an
// "Account" type and 50.00 on another the result is 100.00.
double accountTenderAmount(const std::vector<std::shared_ptr<Tender>>& tenders, Box* tenderTypeBox)
{
    if (!tenderTypeBox)
        return 0;
    // A set, because more than one stored type may carry the name. The name must match exactly,
    // capitals included.
    QSet<QString> accountTypes;
    tenderTypeBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        const auto* type = dynamic_cast<const TenderType*>(record.get());
        if (type && type->guid && type->name == QLatin1String("Account"))
            accountTypes.insert(*type->guid);
    });
    qint64 cents = 0;
    for (const auto& tender : tenders) {
        if (tender && tender->tenderTypeGuid && accountTypes.contains(*tender->tenderTypeGuid))
            cents += money::cents(tender->amount.value_or(0));
    }
    return money::amount(cents);
}

// A balance of 250.00 after a sale that put 100.00 on the account gives 150.00. A negative amount
// raises the result: 60.00 with -40.00 gives 100.00.
double accountBalanceBefore(std::optional<double> currentBalance, double accountAmount)
{
    return money::amount(money::cents(currentBalance.value_or(0)) - money::cents(accountAmount));
}
