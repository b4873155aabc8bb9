/*
 * Gathers the local records that still wait for the backend into one list for display, with
 * callbacks to act on them later. Records from the trading and catalogue boxes come first through
 * forEachUnsentRecord and carry no callbacks; users, settings, pending grants, location deletes
 * and locations follow, each from its own loop. Helpers turn a box name into wording and a record
 * into a name or guid. The callbacks capture a shared record pointer or a guid, so they read and
 * change the state at the time they run, not the state when the list was built.
 */
#include "screens/settings/updates/unsent_records.h"

#include "app/sign_out_flow.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/composite.h"
#include "models/general_setting.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/site.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/tender.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"

namespace {

struct UnsentBoxKind
{
    const char* box;
    const char* kind;
};

// The wording of each box's records in the list.
constexpr UnsentBoxKind kUnsentBoxKinds[] = {{"basketBox", "Sale"}, {"basketLineBox", "Sale line"},
    {"tenderBox", "Payment"}, {"onhandBox", "Stock level"}, {"cashUpBox", "Cash up"}, {"cashUpLineBox", "Cash up line"},
    {"stockTakeBox", "Stock take"}, {"stockTakeLineBox", "Stock take line"}, {"supplierOrderBox", "Supplier order"},
    {"supplierOrderLineBox", "Supplier order line"}, {"productBox", "Product"}, {"compositeBox", "Composite row"},
    {"productVariantAttributeJoinBox", "Variant option"}};

// Wording for a box name, matched exactly. A box without an entry in the table is listed under its
// raw box name, so its records still show up.
QString unsentKindOf(const QString& boxName)
{
    for (const UnsentBoxKind& entry : kUnsentBoxKinds) {
        if (boxName == QLatin1String(entry.box))
            return QString::fromLatin1(entry.kind);
    }
    return boxName;
}

// Tries one model type. The result says whether the record is a T, not whether a guid was found: a
// match without a guid still returns true with an empty text.
template<class T> bool unsentGuidOf(const Record& record, QString& out)
{
    const auto* typed = dynamic_cast<const T*>(&record);
    if (!typed)
        return false;
    // Lets the template compile for a model that has no guid member; out then stays as it was.
    if constexpr (requires { typed->guid; })
        out = typed->guid.value_or(QString());
    return true;
}

template<class... T> QString unsentAnyGuid(const Record& record)
{
    // The fold stops at the first type that matches. For a Tender, the Basket and BasketLine casts
    // fail, Tender fills guid, and Onhand and the later types are not tried. With no match the
    // guid stays empty.
    QString guid;
    (unsentGuidOf<T>(record, guid) || ...);
    return guid;
}

QString unsentNameOf(const Record& record)
{
    if (const auto* product = dynamic_cast<const Product*>(&record)) {
        const QString name = product->name.value_or(QString());
        // A missing and an empty product name are treated alike: both fall back to the guid.
        return name.isEmpty() ? product->guid.value_or(QString()) : name;
    }
    return unsentAnyGuid<Basket, BasketLine, Tender, Onhand, CashUp, CashUpLine, StockTake, StockTakeLine,
        SupplierOrder, SupplierOrderLine, Composite, ProductVariantAttributeJoin>(record);
}

// Gives up a local change by marking the record as sent without sending it. The requires checks
// let one template serve models with and without the optional members.
template<class T> void markUnsentSent(const std::shared_ptr<T>& record)
{
    try {
        record->isSynced = true;
        // The flag can be raised here but not lowered: true stays true, and false becomes true
        // when createdAt is valid.
        if constexpr (requires { record->isUploaded; })
            record->isUploaded = record->isUploaded || record->createdAt.isValid();
        // Secrets queued with the discarded change are dropped along with it.
        if constexpr (requires { record->secretsToSend; })
            record->secretsToSend = std::nullopt;
        record->save();
    } catch (const std::exception& e) {
        // A failed save is logged and goes no further, so the screen that called discard can still
        // redraw its list.
        logBlocError(QStringLiteral("Error discarding an unsent change: "), e);
    }
}

QString unsentUserName(const User& user)
{
    // With one part missing the trim removes the stray space, so "Ann" and no surname gives "Ann".
    // With both missing only the space is left, and the email is used.
    const QString name = QStringLiteral("%1 %2").arg(user.fname.value_or(QString()), user.sname.value_or(QString()));
    return name.trimmed().isEmpty() ? user.email.value_or(QString()) : name.trimmed();
}

} // namespace

std::vector<UnsentRecord> unsentRecords()
{
    std::vector<UnsentRecord> out;
    // Takings, stock and the catalogue: shown, never given up (a sale whose only unsent part is a
    // later change still has its lines and payments on this till).
    forEachUnsentRecord([&](const QString& boxName, const std::shared_ptr<Record>& record) {
        // The two empty callbacks mark the entry as one that cannot be given up; the list draws no
        // discard button for it.
        out.push_back({unsentKindOf(boxName), unsentNameOf(*record), {}, {}});
    });
    // Filled for synced users too, before the loop skips them: the grants loop below needs the
    // name of a user whose own record is already sent.
    QHash<QString, QString> userNames;
    for (const auto& user : localStore().box(QStringLiteral("userBox"))->valuesAs<User>()) {
        userNames.insert(user->guid.value_or(QString()), unsentUserName(*user));
        if (user->isSynced)
            continue;
        // A user the backend never had stays until it is sent; one it has may go back to the backend's.
        const auto unsent = [user] { return user->isInBox() && !user->isSynced; };
        if (!user->isUploaded)
            out.push_back({QStringLiteral("User"), unsentUserName(*user), {}, unsent});
        else
            out.push_back({QStringLiteral("User"), unsentUserName(*user), [user] { markUnsentSent(user); }, unsent});
    }
    // A setting that has left its box since the list was built no longer counts as unsent, so its
    // discard is skipped.
    for (const auto& setting : localStore().box(QStringLiteral("generalSettingBox"))->valuesAs<GeneralSetting>()) {
        if (!setting->isSynced)
            out.push_back({QStringLiteral("Setting"), setting->setting.value_or(QString()),
                [setting] { markUnsentSent(setting); },
                [setting] { return setting->isInBox() && !setting->isSynced; }});
    }
    // Pending grants are kept per user, so one entry stands for a user's whole set. A guid with no
    // matching user is shown as the guid itself.
    for (const QString& userGuid : service<UserPermissionBloc>().usersWithPendingPermissions()) {
        out.push_back({QStringLiteral("User permissions"), userNames.value(userGuid, userGuid),
            [userGuid] { service<UserPermissionBloc>().discardPendingUserPermissions(userGuid); },
            [userGuid] { return service<UserPermissionBloc>().usersWithPendingPermissions().contains(userGuid); }});
    }
    for (const QString& siteGuid : service<SiteBloc>().pendingSiteDeletes()) {
        out.push_back({QStringLiteral("Location delete"), siteGuid,
            [siteGuid] { service<SiteBloc>().discardPendingSiteDelete(siteGuid); },
            [siteGuid] { return service<SiteBloc>().pendingSiteDeletes().contains(siteGuid); }});
    }
    // Locations track their state in the optional pendingUpload, not in isSynced; an unset value
    // counts as nothing pending.
    for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        if (!site->pendingUpload.value_or(false))
            continue;
        out.push_back({QStringLiteral("Location"), site->name.value_or(site->guid.value_or(QString())),
            [site] {
                try {
                    // Unset reads as false in the check above, so the location drops out of the
                    // next list.
                    site->pendingUpload = std::nullopt;
                    site->save();
                } catch (const std::exception& e) {
                    logBlocError(QStringLiteral("Error discarding an unsent change: "), e);
                }
            },
            [site] { return site->isInBox() && site->pendingUpload.value_or(false); }});
    }
    return out;
}
