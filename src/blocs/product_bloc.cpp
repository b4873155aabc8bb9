/*
 * Keeps the product catalogue of the local store, with its tag joins and composite rows, and
 * carries its changes to the backend and back. Local edits save the record, clear its sync flags
 * and mostly notify listeners. The send methods build a form from the record, write it through the
 * shared HTTP client, and on success mark the record as uploaded and synced, unless it was edited
 * meanwhile. The methods ending in FromDB go the other way and lay a backend record over the local
 * one. Code that resumes after a send tests its OwnerGuard before it touches a member, since the
 * bloc may be gone by then.
 */
#include "blocs/product_bloc.h"

#include "backend/in_flight.h"
#include "blocs/owner_guard.h"

#include "backend/record_fingerprint.h"

#include "rules/composite_rules.h"
#include "rules/sku_rules.h"

#include "backend/backend_log.h"
#include "blocs/catalogue_write.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <stdexcept>

namespace {

// A record edited while its write was out is not the version the backend took: it keeps owing
// an update (the upload pass sends it as one). The rule of every service (sent_version.h).
template<class T> void keepUnsentIfChanged(T& record, const std::vector<StoreValue>& sent)
{
    // Must run after the record was marked synced, or that mark would overwrite this one. If a
    // quantity goes from 1 to 2 while 1 is being sent, the fingerprints differ and the record owes
    // an update again. isUploaded stays true, so it is an update and not an insert. A record no
    // longer in its box is left alone, as saving is only for stored ones.
    if (sync_detail::uploadFingerprint(record) == sent || !record.isInBox())
        return;
    record.isSynced = false;
    record.save();
}

const QString kProductBox = QStringLiteral("productBox");

std::optional<QString> guidOf(const Product& p)
{
    return p.guid;
}

// The composite form's defaults for an empty number.
QString numberOr(const std::optional<double>& value, const char* fallback)
{
    // Only a missing value takes the fallback; a stored zero is formatted like every other number.
    return value ? formValue(*value) : QString::fromLatin1(fallback);
}

} // namespace

// The order of the lookups matters: m_categories and m_brands are asked with 0 for the guid and 1
// for the name, and resolveCategory and resolveBrand would match the wrong field if the two were
// swapped.
ProductBloc::ProductBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    // Named by their stored fields: a catalogue's lookups are read from its bytes, not by building
    // every product.
    , m_products(bindBox(kProductBox),
          std::vector<IndexedBox<Product>::Lookup> {{"guid", guidOf},
              {"parent", [](const Product& p) { return p.parent; }}, {"sku", [](const Product& p) { return p.sku; }}})
    , m_tags(bindBox(QStringLiteral("productTagBox")), {[](const ProductTag& t) { return t.name; }})
    , m_tagJoins(bindBox(QStringLiteral("productTagJoinBox")), {[](const ProductTagJoin& j) { return j.productGuid; }})
    , m_categories(bindBox(QStringLiteral("categoryBox")),
          {[](const VCategory& c) { return c.guid; }, [](const VCategory& c) { return c.name; }})
    , m_brands(bindBox(QStringLiteral("brandBox")),
          {[](const Brand& b) { return b.guid; }, [](const Brand& b) { return b.name; }})
    , m_composites(bindBox(QStringLiteral("compositeBox")), {[](const Composite& c) { return c.parentGuid; }})
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
    , m_siteBox(bindBox(QStringLiteral("siteBox")))
{
    notify();
}

ProductBloc::~ProductBloc() = default;

void ProductBloc::notify()
{
    // While a hold is on, calls are only remembered, so a batch of many saves ends in a single
    // notice from releaseNotices.
    if (m_noticeHolds > 0) {
        m_noticeHeld = true;
        return;
    }
    Bloc::notify();
}

void ProductBloc::releaseNotices()
{
    // With two holds, the first release goes from 2 to 1 and sends nothing; the second reaches 0
    // and sends the one notice. A release without a hold leaves the count at 0.
    if (m_noticeHolds > 0)
        --m_noticeHolds;
    if (m_noticeHolds == 0 && m_noticeHeld) {
        // Cleared before the notice goes out, so that a listener which starts a hold and changes
        // something sets the flag anew instead of having it wiped afterwards.
        m_noticeHeld = false;
        Bloc::notify();
    }
}

std::shared_ptr<Product> ProductBloc::productByGuid(const std::optional<QString>& guid) const
{
    return m_products.first(byGuid, guid);
}

bool ProductBloc::isSkuTaken(const QString& sku, const std::optional<QString>& selfGuid) const
{
    const auto collides = [&](const Product& product) { return SkuRules::collides(product, sku, selfGuid); };
    // Applies only while the SKU lookup is not built yet; once it is, the empty text goes the
    // ordinary way below.
    if (sku.isEmpty() && !m_products.isSeeded(bySku)) {
        // The lookups' own scan leaves the empty text to the made lookup: a new product's empty SKU,
        // asked as its editor opens, would make the rest of a catalogue's lookup in that turn.
        Box* box = m_products.box();
        const int number = Product::fields().storedNumberOf("sku");
        // Gives the SKU of a record that exists as an object; the search by field number serves
        // the stored form.
        const auto ofBuilt = [](const Record& record) -> std::optional<QString> {
            const auto* product = dynamic_cast<const Product*>(&record);
            return product ? product->sku : std::nullopt;
        };
        // Only products whose SKU is empty are fetched, and the search stops at the first that
        // collides.
        for (const BoxKey& key : box->keysWithStoredText(quint8(number), {sku}, ofBuilt)) {
            if (const auto product = box->getAs<Product>(key); product && collides(*product))
                return true;
        }
        return false;
    }
    const auto found = m_products.groups(bySku, {sku});
    const auto it = found.constFind(sku);
    if (it == found.constEnd())
        return false;
    // Several products can share one SKU, and one of them may be the very product being edited, so
    // each is put to the rule until one collides.
    return std::any_of(
        it->begin(), it->end(), [&](const std::shared_ptr<Product>& product) { return collides(*product); });
}

std::vector<std::shared_ptr<Product>> ProductBloc::variantChildren(const Product& parent) const
{
    std::vector<std::shared_ptr<Product>> out;
    // Without a guid there is nothing a child could point to, so the answer is empty.
    if (!parent.guid)
        return out;
    for (const auto& child : m_products.group(byParent, *parent.guid)) {
        // Products of another type under the same parent are left out, so the cascade and the
        // renaming below touch only those of this type.
        if (child->type == 4)
            out.push_back(child);
    }
    return out;
}

std::vector<std::shared_ptr<Composite>> ProductBloc::compositeRows(const Product& composite) const
{
    if (!composite.guid)
        return {};
    // Rows marked deleted come back too. createComposite relies on that to revive one instead of
    // adding a second row for the same component.
    return m_composites.group(0, *composite.guid);
}

std::vector<std::shared_ptr<ProductTagJoin>> ProductBloc::tagJoins(const Product& product) const
{
    if (!product.guid)
        return {};
    return m_tagJoins.group(0, *product.guid);
}

QCoro::Task<std::shared_ptr<Product>> ProductBloc::createProduct()
{
    try {
        // The product exists only in the local store until it is sent. Prices start at 0.0 instead
        // of missing, so the form and the calculations have numbers from the start.
        auto product = std::make_shared<Product>(ProductFields {.id = randomLocalId(),
            .guid = newGuid(),
            .cguid = signedInCompanyGuid(),
            .live = QStringLiteral("1"),
            .cost = 0.0,
            .sell = 0.0,
            .markup = 0.0,
            .vat = 0.0,
            .weight = 0.0,
            .type = 1,
            .favourite = 0,
            .isPhysical = 1,
            .updatedAt = QDateTime::currentDateTime()});
        m_products.add(product);
        notify();
        co_return product;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating product: "), std::current_exception());
        // There is no product to give back, so the caller must hear of the failure; updateProduct,
        // by contrast, only logs.
        throw;
    }
}

QCoro::Task<std::shared_ptr<Product>> ProductBloc::createOrRetrieveProduct()
{
    // Makes a new product on every call; no existing one is looked up.
    co_return co_await createProduct();
}

QCoro::Task<void> ProductBloc::updateProduct(std::shared_ptr<Product> product, ProductUpdate update)
{
    const OwnerGuard alive(this);
    try {
        // A value that is not set means "leave as it is", here and for the category, brand and
        // tags.
        if (update.live)
            product->live = update.live;
        if (update.category)
            product->categoryGuid = update.category;
        if (update.brand)
            product->brandGuid = update.brand;
        // Names are only added: a tag the product already has but the list lacks keeps its join,
        // and deleteProductTag is the way to remove it.
        if (update.productTags) {
            try {
                for (const QString& name : *update.productTags) {
                    const auto tag = m_tags.first(0, name);
                    if (!tag) {
                        qCDebug(lcBlocs).noquote()
                            << QStringLiteral("Error finding product tag for %1: No tag has that name.").arg(name);
                        // An unknown name is skipped, and the remaining names are still joined.
                        continue;
                    }
                    bool joined = false;
                    for (const auto& join : tagJoins(*product))
                        joined = joined || join->tagGuid == tag->guid;
                    // Makes the call repeatable: saving the same list twice adds no second join
                    // and sends nothing for that tag.
                    if (joined)
                        continue;
                    // Each join has its own handler, so one that fails to save or send is logged
                    // and the next name goes on.
                    try {
                        auto join = std::make_shared<ProductTagJoin>(product->guid, tag->guid);
                        // Stored before it is sent, so the join exists locally even when the send
                        // fails.
                        m_tagJoins.add(join);
                        co_await insertProductTagJoinConveyan(join);
                        if (!alive)
                            co_return;
                    } catch (...) {
                        logBlocError(QStringLiteral("Error saving ProductTagJoin: "), std::current_exception());
                    }
                }
            } catch (...) {
                logBlocError(QStringLiteral("Unexpected error: "), std::current_exception());
            }
        }
        product->updatedAt = QDateTime::currentDateTime();
        // Both flags are cleared along with the new time, which leaves the whole product owing an
        // upload; the send itself is up to the caller.
        product->isSynced = false;
        product->isUploaded = false;
        m_products.save(product);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating product: "), std::current_exception());
    }
}

QCoro::Task<void> ProductBloc::deleteProductTag(std::shared_ptr<Product> product, QString tagName)
{
    const auto tag = m_tags.first(0, tagName);
    // An unknown tag or a missing join is the caller's to handle: it is thrown outside the try
    // block and surfaces when the task is awaited. A failure of the removal itself is only logged.
    if (!tag)
        throw std::runtime_error("No tag has that name.");
    std::shared_ptr<ProductTagJoin> found;
    for (const auto& join : tagJoins(*product)) {
        if (!found && join->tagGuid == tag->guid)
            found = join;
    }
    if (!found)
        throw std::runtime_error("The product has no join to that tag.");
    try {
        // Removes the join from the local box alone; nothing is sent to the backend here.
        m_tagJoins.remove(found);
    } catch (...) {
        qCDebug(lcBlocs).noquote() << errorText(std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::deleteProduct(std::shared_ptr<Product> product)
{
    try {
        std::shared_ptr<Product> stored;
        // The caller may hold an object that is not the stored one. The box can only remove its
        // own, so that one is looked up by guid.
        if (product->box() == productBox())
            stored = product;
        else
            stored = productByGuid(product->guid);
        // Thrown inside the try block, so it ends as a log entry and listeners are not notified.
        if (!stored)
            throw std::runtime_error("The product is not in the product box.");
        // Takes the record out of the local store at once. Telling the backend is the work of
        // deleteProductSync.
        m_products.remove(stored);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting product: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::updateProductImage(QString path, std::shared_ptr<Product> product)
{
    try {
        // The image path is not among the fields of productForm, so the sync flags are left alone
        // and the change causes no upload.
        product->imagePath = path;
        product->updatedAt = QDateTime::currentDateTime();
        m_products.save(product);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating product image: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::cascadeInactiveToChildVariants(std::shared_ptr<Product> parent)
{
    // variantChildren returns its own list, so saving a child does not disturb the walk. The
    // parent itself is not changed here and needs its own save by the caller.
    for (const auto& child : variantChildren(*parent)) {
        child->live = QStringLiteral("0");
        child->isSynced = false;
        child->isUploaded = false;
        m_products.save(child);
    }
    co_return;
}

QCoro::Task<void> ProductBloc::updateVariantNames(Box* attributeLineBox, std::shared_ptr<Product> parent, Box* joinBox)
{
    // One pass over each box, then lookups.
    QHash<QString, std::shared_ptr<AttributeLine>> lines;
    attributeLineBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto line = std::dynamic_pointer_cast<AttributeLine>(record);
        // The first line with a guid wins; a later duplicate is ignored.
        if (line && line->guid && !lines.contains(*line->guid))
            lines.insert(*line->guid, line);
    });
    QHash<QString, std::vector<std::shared_ptr<ProductVariantAttributeJoin>>> joins;
    joinBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto join = std::dynamic_pointer_cast<ProductVariantAttributeJoin>(record);
        // Only the options a variant still carries name it.
        if (join && join->variantProductGuid && join->live == QLatin1String("1") && !join->deletedAt.isValid())
            joins[*join->variantProductGuid].push_back(join);
    });

    // Gives names such as "Shirt / Red / Large". A parent without a name starts them with
    // "Unnamed".
    const QString parentName = isEmptyText(parent->name) ? QStringLiteral("Unnamed") : *parent->name;
    for (const auto& child : variantChildren(*parent)) {
        // A deleted variant keeps the name it had and is not marked for upload.
        if (child->deletedAt.isValid())
            continue;
        QStringList parts {parentName};
        // The parts follow the order in which the joins were met in their box. A variant without
        // joins gets the parent's name alone.
        for (const auto& join : joins.value(child->guid.value_or(QString()))) {
            const auto line = join->attributeLineGuid ? lines.value(*join->attributeLineGuid) : nullptr;
            // A join whose line is missing or has no name still takes its place, as in "Shirt /
            // Unknown / Large", so the other options stay visible.
            parts.append(line && !isEmptyText(line->name) ? *line->name : QStringLiteral("Unknown"));
        }
        child->name = parts.join(QStringLiteral(" / "));
        child->isSynced = false;
        child->isUploaded = false;
        m_products.save(child);
    }
    // The parent is marked for upload as well, though none of its other fields change here.
    parent->isSynced = false;
    parent->isUploaded = false;
    m_products.save(parent);
    co_return;
}

FormFields ProductBloc::productForm(const Product& p, const QString& siteGuid)
{
    // The keys are the backend's names and differ from the fields in places: brandGuid goes as
    // brand_id, categoryGuid as category_id and tax as tax_id. The markup and the image path are
    // not sent. The site is passed in because a product does not carry it.
    FormFields form;
    addText(form, QStringLiteral("guid"), p.guid);
    addText(form, QStringLiteral("cguid"), p.cguid);
    addText(form, QStringLiteral("sguid"), siteGuid);
    addInteger(form, QStringLiteral("type"), p.type);
    addText(form, QStringLiteral("name"), p.name);
    addText(form, QStringLiteral("description"), p.description);
    addText(form, QStringLiteral("brand_id"), p.brandGuid);
    addText(form, QStringLiteral("category_id"), p.categoryGuid);
    addText(form, QStringLiteral("sku"), p.sku);
    addNumber(form, QStringLiteral("qty"), p.qty);
    addInteger(form, QStringLiteral("low_stock_warning_amount"), p.lowStockWarningAmount);
    addNumber(form, QStringLiteral("cost"), p.cost);
    addNumber(form, QStringLiteral("sell"), p.sell);
    addNumber(form, QStringLiteral("vat"), p.vat);
    addText(form, QStringLiteral("tax_id"), p.tax);
    addText(form, QStringLiteral("live"), p.live);
    addNumber(form, QStringLiteral("weight"), p.weight);
    addText(form, QStringLiteral("unit"), p.unit);
    addInteger(form, QStringLiteral("favourite"), p.favourite);
    addText(form, QStringLiteral("print_label"), p.printLabel);
    addInteger(form, QStringLiteral("ecommerce"), p.ecommerce);
    addInteger(form, QStringLiteral("ecommerce_manage_stock"), p.ecommerceManageStock);
    addInteger(form, QStringLiteral("is_physical"), p.isPhysical);
    addText(form, QStringLiteral("parent"), p.parent);
    return form;
}

QCoro::Task<void> ProductBloc::sendProduct(WriteVerb verb, std::shared_ptr<Product> product)
{
    const OwnerGuard alive(this);
    // The form and the fingerprint below are taken before the first wait, so both describe the
    // same version of the product. Taking the fingerprint later would hide an edit made during the
    // send.
    FormFields form = productForm(*product, signedInSiteGuid());
    QPointer<ProductBloc> self(this);
    const auto sent = sync_detail::uploadFingerprint(*product);
    const WriteResult result
        = co_await writeThrough(*m_client, verb, QStringLiteral("/products"), std::move(form), productRule());
    if (!alive)
        co_return;
    // After a failed write the flags stay as they were, so the product still owes its upload.
    if (self && result.succeeded) {
        co_await updateSync(product);
        if (!alive)
            co_return;
        // Comes after updateSync, which marks the product synced without knowing of edits made
        // during the send.
        keepUnsentIfChanged(*product, sent);
    }
}

QCoro::Task<void> ProductBloc::insertProductConveyan(std::shared_ptr<Product> product)
{
    co_await sendProduct(WriteVerb::post, std::move(product));
}

QCoro::Task<void> ProductBloc::updateProductConveyan(std::shared_ptr<Product> product)
{
    co_await sendProduct(WriteVerb::patch, std::move(product));
}

QCoro::Task<void> ProductBloc::deleteProductConveyan(std::shared_ptr<Product> product)
{
    co_await deleteProductSync(std::move(product));
}

QCoro::Task<bool> ProductBloc::deleteProductSync(std::shared_ptr<Product> product)
{
    const OwnerGuard alive(this);
    const bool done = co_await sendSoftDelete(product, QStringLiteral("/products"), productRule());
    // False here says only that the bloc is gone, not that the backend refused the delete.
    if (!alive)
        co_return false;
    // Listeners are told whether or not the delete got through; the result tells the caller which
    // it was.
    notify();
    co_return done;
}

QCoro::Task<void> ProductBloc::updateSync(std::shared_ptr<Product> product)
{
    try {
        product->isUploaded = true;
        product->isSynced = true;
        // Set only the first time, so a later update does not move the creation date.
        if (!product->createdAt.isValid())
            product->createdAt = QDateTime::currentDateTime();
        m_products.save(product);
        notify();
    } catch (...) {
        // The backend already has the product at this point, so a failed local save is logged and
        // does not turn the send into a failure.
        logBlocError(QStringLiteral("Error updating product after cloud sync: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::insertProductTagJoinConveyan(std::shared_ptr<ProductTagJoin> join)
{
    const OwnerGuard alive(this);
    // A missing guid is sent as empty text, so both keys are present in the form.
    FormFields form {{QStringLiteral("product_guid"), join->productGuid.value_or(QString())},
        {QStringLiteral("tag_guid"), join->tagGuid.value_or(QString())}};
    QPointer<ProductBloc> self(this);
    const WriteResult result = co_await writeThrough(
        *m_client, WriteVerb::post, QStringLiteral("/product_tags"), std::move(form), productRule());
    if (!alive)
        co_return;
    // If the write failed, the join stays in the box with its flags unchanged.
    if (self && result.succeeded)
        co_await updateProductTagJoinSync(join);
}

QCoro::Task<void> ProductBloc::updateProductTagJoinSync(std::shared_ptr<ProductTagJoin> join)
{
    try {
        join->isUploaded = true;
        join->isSynced = true;
        m_tagJoins.save(join);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating tagJoin after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Only forwards to the free function of the same name. The leading :: is needed, as without it the
// method would call itself without end.
void ProductBloc::handleApiErrors(int status)
{
    ::handleApiErrors(status);
}

QCoro::Task<void> ProductBloc::createProductFromDB(std::shared_ptr<Product> product)
{
    try {
        // The record is stored as it came, with its flags untouched and without a notice to
        // listeners.
        m_products.add(std::move(product));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating product from DB: "), std::current_exception());
    }
    co_return;
}

std::optional<QString> ProductBloc::resolveCategory(const std::optional<QString>& value) const
{
    // The value may be a guid or a name. An empty one or a known guid is returned unchanged, so
    // clearing the category works; a name is turned into the guid of its category; what matches
    // neither throws, and copyProductFromDB handles that.
    if (isEmptyText(value) || m_categories.first(0, value))
        return value;
    if (const auto byName = m_categories.first(1, value))
        return byName->guid;
    throw std::runtime_error("No category has that guid or name: " + value->toStdString());
}

std::optional<QString> ProductBloc::resolveBrand(const std::optional<QString>& value) const
{
    // Follows the same steps as resolveCategory, over the brands.
    if (isEmptyText(value) || m_brands.first(0, value))
        return value;
    if (const auto byName = m_brands.first(1, value))
        return byName->guid;
    throw std::runtime_error("No brand has that guid or name: " + value->toStdString());
}

void ProductBloc::copyProductFromDB(Product& local, const Product& d) const
{
    // The copied fields overwrite what the till had, including edits not sent yet, so the caller
    // has to decide beforehand whether the backend's version should win. The local id, guid,
    // company, image path and isUploaded are not touched.
    local.name = d.name;
    local.description = d.description;
    local.sku = d.sku;
    local.qty = d.qty;
    local.cost = d.cost;
    local.sell = d.sell;
    // A rate changed in the back office must reach the till's prices.
    local.markup = d.markup;
    local.vat = d.vat;
    local.lowStockWarningAmount = d.lowStockWarningAmount;
    local.tax = d.tax;
    local.weight = d.weight;
    local.parent = d.parent;
    local.favourite = d.favourite;
    local.printLabel = d.printLabel;
    local.unit = d.unit;
    local.isPhysical = d.isPhysical;
    local.ecommerce = d.ecommerce;
    local.ecommerceManageStock = d.ecommerceManageStock;
    local.live = d.live;
    local.type = d.type;
    // A category or brand this till has not downloaded yet is still the product's: kept as the
    // backend gives it, so that the old one neither shows nor goes back with the next edit.
    try {
        local.categoryGuid = resolveCategory(d.categoryGuid);
    } catch (...) {
        logBlocError(QStringLiteral("Error finding category: "), std::current_exception());
        local.categoryGuid = d.categoryGuid;
    }
    try {
        local.brandGuid = resolveBrand(d.brandGuid);
    } catch (...) {
        logBlocError(QStringLiteral("Error finding brand: "), std::current_exception());
        local.brandGuid = d.brandGuid;
    }
    local.createdAt = d.createdAt;
    local.updatedAt = d.updatedAt;
    local.deletedAt = d.deletedAt;
    // The copied fields now match the backend's, so no update is owed.
    local.isSynced = true;
}

QCoro::Task<void> ProductBloc::updateProductFromDB(std::shared_ptr<Product> local, const Product& d)
{
    try {
        // An unknown category or brand is dealt with inside the copy, so it does not keep the
        // other fields from being saved.
        copyProductFromDB(*local, d);
        // The parent may have moved: the next lookup rebuilds.
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating product from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::createComposite(std::shared_ptr<Product> mainProduct, std::shared_ptr<Product> component)
{
    try {
        // Asked before anything is stored, so a refused component leaves the rows as they were.
        if (!CompositeRules::canContain(
                m_composites.box(), mainProduct->guid.value_or(QString()), component->guid.value_or(QString()))) {
            qCDebug(lcBlocs).noquote() << "A composite cannot contain itself:" << component->guid.value_or(QString());
            co_return;
        }
        std::shared_ptr<Composite> found;
        for (const auto& row : compositeRows(*mainProduct)) {
            // Keeps the first row for the component, whether live or deleted.
            if (!found && row->productGuid == component->guid)
                found = row;
        }
        if (found) {
            // A row that was deleted comes back as a fresh single component; a live one counts once more.
            // The backend still holds a live row, or a deleted one whose DELETE it has not confirmed:
            // that row is updated. One whose DELETE it confirmed is gone there and goes up anew.
            // While its DELETE is out, the backend's answer is not known yet: the DELETE's end settles it.
            const bool goneAtBackend
                = found->deletedAt.isValid() && found->isUploaded && !in_flight::isOut(found.get());
            // A live row with quantity 2 becomes 3, one with no quantity becomes 1, and a deleted
            // row with quantity 5 starts again at 1. This and goneAtBackend read deletedAt, so
            // both must come before the next line clears it.
            found->qty = found->deletedAt.isValid() ? 1.0 : found->qty.value_or(0.0) + 1.0;
            found->deletedAt = QDateTime();
            found->live = QStringLiteral("1");
            found->updatedAt = QDateTime::currentDateTime();
            found->isSynced = false;
            // Without a creation date and with isUploaded off, the row looks like one never sent
            // and goes up as a new one.
            if (goneAtBackend) {
                found->createdAt = QDateTime();
                found->isUploaded = false;
            }
            m_composites.save(found);
        } else {
            // The cost, sell, markup and VAT are copied from the component at this moment; the row
            // then carries its own values. It starts with a quantity of one.
            auto row = std::make_shared<Composite>(CompositeFields {.id = randomLocalId(),
                .guid = newGuid(),
                .parentGuid = mainProduct->guid,
                .qty = 1.0,
                .cost = component->cost,
                .sell = component->sell,
                .markup = component->markup,
                .vat = component->vat,
                .productGuid = component->guid,
                .live = component->live,
                .updatedAt = QDateTime::currentDateTime()});
            m_composites.add(row);
        }
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error creating composite: "), std::current_exception());
    }
    co_return;
}

FormFields ProductBloc::compositeForm(
    const Composite& row, const std::optional<QString>& mainGuid, const QString& siteGuid)
{
    // Unlike productForm, this form sends a text for each missing number, "0" for the quantity and
    // "0.00" for the amounts, and "0000" when there is no site. The main product's guid is a
    // parameter because some callers take it from the product and others from the row.
    FormFields form;
    addText(form, QStringLiteral("guid"), row.guid);
    form.add(QStringLiteral("sguid"), siteGuid.isEmpty() ? QStringLiteral("0000") : siteGuid);
    addText(form, QStringLiteral("main_product_id"), mainGuid);
    addText(form, QStringLiteral("product_id"), row.productGuid);
    form.add(QStringLiteral("qty"), numberOr(row.qty, "0"));
    form.add(QStringLiteral("cost"), numberOr(row.cost, "0.00"));
    form.add(QStringLiteral("sell"), numberOr(row.sell, "0.00"));
    form.add(QStringLiteral("disc"), numberOr(row.discount, "0.00"));
    form.add(QStringLiteral("discount_percentage"), numberOr(row.discountPercentage, "0.00"));
    form.add(QStringLiteral("markup"), numberOr(row.markup, "0.00"));
    return form;
}

QCoro::Task<void> ProductBloc::sendComposite(
    WriteVerb verb, std::shared_ptr<Composite> row, std::optional<QString> mainGuid)
{
    const OwnerGuard alive(this);
    FormFields form = compositeForm(*row, mainGuid, signedInSiteGuid());
    QPointer<ProductBloc> self(this);
    // Taken before the wait, as in sendProduct. createComposite may raise the quantity of this
    // same row while it is being sent, and the comparison at the end then leaves the new quantity
    // to be sent.
    const auto sent = sync_detail::uploadFingerprint(*row);
    const WriteResult result
        = co_await writeThrough(*m_client, verb, QStringLiteral("/composite_products"), std::move(form), productRule());
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        // First the row is marked synced, then the mark is taken back if the row changed; the
        // other order would lose the change.
        co_await updateCompositeSync(row);
        if (!alive)
            co_return;
        keepUnsentIfChanged(*row, sent);
    }
}

QCoro::Task<void> ProductBloc::createCompositeConveyan(std::shared_ptr<Composite> row, std::shared_ptr<Product> product)
{
    // The main product's guid comes from the product passed in, not from the row's own parentGuid.
    co_await sendComposite(WriteVerb::post, std::move(row), product->guid);
}

QCoro::Task<void> ProductBloc::updateCompositeConveyan(std::shared_ptr<Composite> row, std::shared_ptr<Product> product)
{
    co_await sendComposite(WriteVerb::patch, std::move(row), product->guid);
}

QCoro::Task<void> ProductBloc::createCompositeSyncConveyan(std::shared_ptr<Composite> row)
{
    // Read before the row is moved: the order in which arguments are evaluated is not fixed, so
    // reading it inside the call could meet an emptied pointer.
    const auto parent = row->parentGuid;
    co_await sendComposite(WriteVerb::post, std::move(row), parent);
}

QCoro::Task<void> ProductBloc::updateCompositeSyncConveyan(std::shared_ptr<Composite> row)
{
    // Copied first for the same reason as in createCompositeSyncConveyan.
    const auto parent = row->parentGuid;
    co_await sendComposite(WriteVerb::patch, std::move(row), parent);
}

QCoro::Task<void> ProductBloc::deleteCompositeConveyan(std::shared_ptr<Composite> row)
{
    co_await deleteCompositeSync(std::move(row));
}

QCoro::Task<bool> ProductBloc::deleteCompositeSync(std::shared_ptr<Composite> row)
{
    // Works together with createComposite, which may revive the row while this delete is out. It
    // then sees the row in flight and leaves isUploaded alone, and the outcome is settled here.
    const OwnerGuard alive(this);
    const bool done = co_await sendSoftDelete(row, QStringLiteral("/composite_products"), productRule());
    if (!alive)
        co_return false;
    // Picked again while the DELETE was out: a DELETE that got through leaves the backend without
    // the row, which goes up anew; one that did not leaves the backend's row to be updated.
    if (!row->deletedAt.isValid() && row->isInBox()) {
        try {
            // After a confirmed delete the row must be inserted again, so it is made to look
            // unsent. After a failed one the backend still has it, and isUploaded is left as it
            // was.
            if (done) {
                row->createdAt = QDateTime();
                row->isUploaded = false;
            }
            // Either way the revived row owes a write.
            row->isSynced = false;
            m_composites.save(row);
        } catch (...) {
            logBlocError(QStringLiteral("Error updating composite: "), std::current_exception());
        }
    }
    notify();
    co_return done;
}

QCoro::Task<void> ProductBloc::updateCompositeSync(std::shared_ptr<Composite> row)
{
    try {
        row->isUploaded = true;
        row->isSynced = true;
        // createComposite clears this date for a row the backend no longer has, so such a row gets
        // a new one on its next confirmed send.
        if (!row->createdAt.isValid())
            row->createdAt = QDateTime::currentDateTime();
        m_composites.save(row);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating composite after cloud sync: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::createCompositeFromDB(std::shared_ptr<Composite> row)
{
    try {
        // Stored as received; a failure is logged and the caller goes on.
        m_composites.add(std::move(row));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating composite: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::updateCompositeFromDB(std::shared_ptr<Composite> local, const Composite& d)
{
    try {
        // The numbers are taken as they come, so a value missing at the backend clears the local
        // one. The row's own guid is not copied.
        local->parentGuid = d.parentGuid;
        local->productGuid = d.productGuid;
        local->qty = d.qty;
        local->cost = d.cost;
        local->sell = d.sell;
        local->discount = d.discount;
        local->discountPercentage = d.discountPercentage;
        // A row switched off or deleted at another till is so here too.
        if (d.live)
            local->live = d.live;
        // A date is taken only when there is one, so a row deleted here stays deleted when the
        // backend's copy does not say so.
        if (d.deletedAt.isValid())
            local->deletedAt = d.deletedAt;
        local->createdAt = d.createdAt;
        local->updatedAt = d.updatedAt;
        // The row now follows the backend's version, so no update is owed, even if a local edit
        // was waiting.
        local->isSynced = true;
        // Saved through the record itself, as in updateProductFromDB, since the parent it is
        // looked up by may have changed.
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating composite from DB: "), std::current_exception());
    }
    co_return;
}

FormFields ProductBloc::attributeForm(const Attribute& a)
{
    // Shared by insert and update, which differ only in the verb, so both send the same fields.
    FormFields form;
    addText(form, QStringLiteral("guid"), a.guid);
    addText(form, QStringLiteral("cguid"), a.cguid);
    addText(form, QStringLiteral("name"), a.name);
    return form;
}

FormFields ProductBloc::attributeLineForm(const AttributeLine& l)
{
    FormFields form;
    addText(form, QStringLiteral("guid"), l.guid);
    addText(form, QStringLiteral("cguid"), l.cguid);
    // Ties the line to its attribute; the line's own name is what updateVariantNames puts into a
    // variant's name.
    addText(form, QStringLiteral("attribute_guid"), l.attributeGuid);
    addText(form, QStringLiteral("name"), l.name);
    return form;
}

FormFields ProductBloc::variantJoinForm(const ProductVariantAttributeJoin& j)
{
    FormFields form;
    // The backend keeps the join's own guid, by which deletes and downloads find it.
    addText(form, QStringLiteral("guid"), j.guid);
    addText(form, QStringLiteral("cguid"), j.cguid);
    addText(form, QStringLiteral("parent_product_guid"), j.parentProductGuid);
    addText(form, QStringLiteral("product_guid"), j.variantProductGuid);
    addText(form, QStringLiteral("attribute_guid"), j.attributeGuid);
    addText(form, QStringLiteral("attribute_line_guid"), j.attributeLineGuid);
    // A join without a live value is sent as "1", so the key is always present in the form.
    form.add(QStringLiteral("live"), isEmptyText(j.live) ? QStringLiteral("1") : *j.live);
    return form;
}

template<class T>
QCoro::Task<void> ProductBloc::sendVariantRecord(WriteVerb verb, QString path, FormFields form,
    std::shared_ptr<T> record, QCoro::Task<void> (ProductBloc::*onSuccess)(std::shared_ptr<T>))
{
    // The common path for attributes, attribute lines and variant joins. The caller builds the
    // form and names the method that marks its kind of record as sent, so only the path, the
    // fields and that method differ.
    const OwnerGuard alive(this);
    // Taken before the first wait, so that it matches the form the caller has just built.
    const auto sent = sync_detail::uploadFingerprint(*record);
    const WriteResult result = co_await writeThrough(*m_client, verb, std::move(path), std::move(form), productRule());
    if (!alive)
        co_return;
    // A failed write leaves the record's flags alone, and it still owes its upload.
    if (!result.succeeded)
        co_return;
    co_await (this->*onSuccess)(record);
    if (!alive)
        co_return;
    // Saving can throw, and the backend has already taken the record, so a failure here is logged
    // and does not reach the caller.
    try {
        keepUnsentIfChanged(*record, sent);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating record after cloud sync: "), std::current_exception());
    }
}

template<class T>
QCoro::Task<void> ProductBloc::markVariantRecordSent(std::shared_ptr<T> record, QString failureMessage)
{
    try {
        record->isUploaded = true;
        record->isSynced = true;
        // An existing date stays, so only the first confirmed send sets it.
        if (!record->createdAt.isValid())
            record->createdAt = QDateTime::currentDateTime();
        // The record saves itself, because this class keeps no indexed box for attributes, lines
        // or variant joins.
        record->save();
        notify();
    } catch (...) {
        logBlocError(failureMessage, std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductBloc::updateAttributeSync(std::shared_ptr<Attribute> attribute)
{
    // The three methods like this one give the template a plain member function whose address can
    // be passed to sendVariantRecord, each with its own log text. They return the task directly
    // and are no coroutines themselves.
    return markVariantRecordSent(std::move(attribute), QStringLiteral("Error updating attribute after cloud sync: "));
}

QCoro::Task<void> ProductBloc::updateAttributeLineSync(std::shared_ptr<AttributeLine> line)
{
    return markVariantRecordSent(std::move(line), QStringLiteral("Error updating attributeLine after cloud sync: "));
}

QCoro::Task<void> ProductBloc::updateVariantJoinSync(std::shared_ptr<ProductVariantAttributeJoin> join)
{
    return markVariantRecordSent(std::move(join), QStringLiteral("Error updating variantJoin after cloud sync: "));
}

QCoro::Task<void> ProductBloc::insertAttributeConveyan(std::shared_ptr<Attribute> attribute)
{
    // The pointer is copied, not moved, because the form is built from the same record in the same
    // call and the order of the arguments is not fixed. The other five calls below do the same.
    co_await sendVariantRecord(WriteVerb::post, QStringLiteral("/attributes"), attributeForm(*attribute), attribute,
        &ProductBloc::updateAttributeSync);
}

QCoro::Task<void> ProductBloc::updateAttributeConveyan(std::shared_ptr<Attribute> attribute)
{
    // The same fields as for an insert go out as a PATCH, and the backend can match the record by
    // the guid in the form.
    co_await sendVariantRecord(WriteVerb::patch, QStringLiteral("/attributes"), attributeForm(*attribute), attribute,
        &ProductBloc::updateAttributeSync);
}

QCoro::Task<void> ProductBloc::insertAttributeLinesConveyan(std::shared_ptr<AttributeLine> line)
{
    // The line's form carries its attribute's guid, so the two records can be tied together at the
    // backend.
    co_await sendVariantRecord(WriteVerb::post, QStringLiteral("/attributelines"), attributeLineForm(*line), line,
        &ProductBloc::updateAttributeLineSync);
}

QCoro::Task<void> ProductBloc::updateAttributeLinesConveyan(std::shared_ptr<AttributeLine> line)
{
    co_await sendVariantRecord(WriteVerb::patch, QStringLiteral("/attributelines"), attributeLineForm(*line), line,
        &ProductBloc::updateAttributeLineSync);
}

QCoro::Task<void> ProductBloc::insertVariantConveyan(std::shared_ptr<ProductVariantAttributeJoin> join)
{
    // What goes to this path is the join between a variant and one attribute line. The variant
    // itself is a product and is sent by insertProductConveyan.
    co_await sendVariantRecord(WriteVerb::post, QStringLiteral("/variants"), variantJoinForm(*join), join,
        &ProductBloc::updateVariantJoinSync);
}

QCoro::Task<void> ProductBloc::updateVariantConveyan(std::shared_ptr<ProductVariantAttributeJoin> join)
{
    // Also carries the live value, so a join switched off locally reaches the backend by this way.
    co_await sendVariantRecord(WriteVerb::patch, QStringLiteral("/variants"), variantJoinForm(*join), join,
        &ProductBloc::updateVariantJoinSync);
}
