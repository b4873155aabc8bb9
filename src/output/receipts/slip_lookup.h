#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/product.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "models/v_category.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class BasketBloc;
class Box;
class CategoryBloc;
class CommunityBloc;
class GeneralSettingBloc;
class ProductBloc;
class SiteBloc;
class TenderBloc;
class UserBloc;

// The services a slip reads; any of them may be null, which leaves its records absent.
struct SlipServices
{
    const ProductBloc* products = nullptr;
    const CategoryBloc* categories = nullptr;
    const SiteBloc* sites = nullptr;
    const UserBloc* users = nullptr;
    const CommunityBloc* communities = nullptr;
    const TenderBloc* tenders = nullptr;
    const GeneralSettingBloc* settings = nullptr;
    const BasketBloc* baskets = nullptr;
    Box* receiptLineBox = nullptr;
    Box* tenderTypeBox = nullptr;

    // Those of the running application.
    static SlipServices current();
};

// The records one slip prints, gathered once per sale: printing a line is a hash look-up, never a
// walk through a box. Read-only; absent records stay absent and the slip prints its fallback.
struct SlipLookup
{
    std::shared_ptr<Site> site;
    std::shared_ptr<User> cashier;
    QHash<QString, std::shared_ptr<Product>> products; // by guid: the lines' products and their parents
    QHash<QString, std::shared_ptr<VCategory>> categories; // by guid
    // Only when the basket names one; a customer that is not stored is a stand-in named "Unkown".
    std::shared_ptr<Community> customer;
    // The sale a refund credits, when it is on this till.
    std::shared_ptr<Basket> refundedSale;
    // The basket's tenders in the order they were stored.
    std::vector<std::shared_ptr<Tender>> tenders;
    // The printed texts of the receipt's header and footer lines.
    QStringList headerLines;
    QStringList footerLines;
    // The "number_of_receipts" setting's value; unset when there is no such record.
    std::optional<QString> copiesSetting;
    // "show_account_balance_on_tax_invoices" is on.
    bool showAccountBalance = false;
    // What this sale put on the customer's account (see accountTenderAmount).
    double accountAmount = 0;

    std::shared_ptr<Product> product(const std::optional<QString>& guid) const;
    std::shared_ptr<VCategory> category(const std::optional<QString>& guid) const;
    // A variant goes by its parent's category; a product whose parent is not stored, by its own.
    std::shared_ptr<VCategory> categoryOf(const Product& product) const;

    static SlipLookup forSale(
        const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const SlipServices& services);
    // A service that is null leaves its records absent.
    static SlipLookup forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
        const ProductBloc* products, const CategoryBloc* categories, const SiteBloc* sites, const UserBloc* users);
    // The same, from the services of the running application.
    static SlipLookup forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines);
};

// What a sale put on the customer's account: the amounts of its tenders whose tender type is named
// "Account". The slips and the sale's documents both work the balance before the sale out from it.
double accountTenderAmount(const std::vector<std::shared_ptr<Tender>>& tenders, Box* tenderTypeBox);
// The account's balance before the sale: its current balance (0 when unset) less that amount.
double accountBalanceBefore(std::optional<double> currentBalance, double accountAmount);
