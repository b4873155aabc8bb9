/*
 * Makes, joins and removes the variant children of a product as attributes and options are added
 * or taken away. Lookups go through the box indexes, and children, liveJoins and liveOptions leave
 * out soft-deleted records. The creating operations store a new attribute or option at once but
 * collect variants and joins in a Pending, so the variants and joins they read meanwhile are those
 * from before the operation; writePending and then notify end the work. The deleting operations
 * first collect the joins concerned, then await deleteJoin and deleteChild one record at a time,
 * with an OwnerGuard to tell whether the bloc outlived the wait.
 */
#include "blocs/variant_bloc.h"
#include "blocs/owner_guard.h"

#include "blocs/catalogue_write.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// True only when the record has neither a creation time nor the synced mark. deleteJoin and
// deleteChild then take it out of its box altogether instead of leaving it there as soft-deleted.
bool variantNeverSynced(const QDateTime& createdAt, bool isSynced)
{
    return !createdAt.isValid() && !isSynced;
}

// Sorting makes the key independent of join order: the lists b, a and a, b both give a_b. The list
// is taken by value, so the caller's order stays as it was. An empty list gives an empty key.
QString variantComboKey(QStringList lineGuids)
{
    std::sort(lineGuids.begin(), lineGuids.end());
    return lineGuids.join(QLatin1Char('_'));
}

} // namespace

// The order of the key functions must match the enum: byGuid picks the first and bySecond the
// second. For m_joins the first key is the variant's guid, not the join's own, so group(byGuid,
// ...) on that box returns the joins of one child.
VariantBloc::VariantBloc(QObject* parent)
    : Bloc(parent)
    , m_attributes(bindBox(QStringLiteral("attributeBox")), {[](const Attribute& a) { return a.guid; }})
    , m_lines(bindBox(QStringLiteral("attributeLineBox")),
          {[](const AttributeLine& l) { return l.guid; }, [](const AttributeLine& l) { return l.attributeGuid; }})
    , m_products(bindBox(QStringLiteral("productBox")),
          {[](const Product& p) { return p.guid; }, [](const Product& p) { return p.parent; }})
    , m_joins(bindBox(QStringLiteral("productVariantAttributeJoinBox")),
          {[](const Join& j) { return j.variantProductGuid; }, [](const Join& j) { return j.parentProductGuid; }})
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
{
    notify();
}

VariantBloc::~VariantBloc() = default;

std::vector<std::shared_ptr<Product>> VariantBloc::children(const Product& product) const
{
    std::vector<std::shared_ptr<Product>> out;
    // Without a guid there is nothing to look up, and dereferencing the empty optional below would
    // be undefined.
    if (!product.guid)
        return out;
    for (const auto& child : m_products.group(bySecond, *product.guid)) {
        if (child->type == 4 && !child->deletedAt.isValid())
            out.push_back(child);
    }
    return out;
}

std::vector<std::shared_ptr<VariantBloc::Join>> VariantBloc::liveJoins(const Product& child) const
{
    std::vector<std::shared_ptr<Join>> out;
    if (!child.guid)
        return out;
    // byGuid means the variant's guid in this box, so this group holds the joins of this one
    // child.
    for (const auto& join : m_joins.group(byGuid, *child.guid)) {
        if (!join->deletedAt.isValid())
            out.push_back(join);
    }
    return out;
}

std::vector<std::shared_ptr<AttributeLine>> VariantBloc::liveOptions(const Attribute& attribute) const
{
    std::vector<std::shared_ptr<AttributeLine>> out;
    if (!attribute.guid)
        return out;
    for (const auto& line : m_lines.group(bySecond, *attribute.guid)) {
        if (!line->deletedAt.isValid())
            out.push_back(line);
    }
    return out;
}

// Only stored joins count: one that still waits in a Pending is not seen here.
bool VariantBloc::isJoinedTo(const Product& child, const Attribute& attribute) const
{
    const auto joins = liveJoins(child);
    return std::any_of(joins.begin(), joins.end(), [&](const auto& j) { return j->attributeGuid == attribute.guid; });
}

// Adds the attribute to its box at once, unlike makeVariant and makeJoin, and leaves notify to the
// caller so that an operation of several steps announces one change. A failure is logged and
// passed on.
std::shared_ptr<Attribute> VariantBloc::makeAttribute()
{
    try {
        auto attribute = std::make_shared<Attribute>(AttributeFields {.guid = newGuid(),
            .cguid = signedInCompanyGuid(),
            .name = QStringLiteral("New Attribute"),
            .live = QStringLiteral("1")});
        m_attributes.add(attribute);
        return attribute;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating attribute from shell: "), std::current_exception());
        throw;
    }
}

// Stored at once like makeAttribute, with the attribute's guid as the second index key, which is
// how liveOptions finds it afterwards.
std::shared_ptr<AttributeLine> VariantBloc::makeAttributeLine(const Attribute& attribute)
{
    try {
        auto line = std::make_shared<AttributeLine>(AttributeLineFields {.guid = newGuid(),
            .cguid = signedInCompanyGuid(),
            .name = QStringLiteral("New Attribute Line"),
            .live = QStringLiteral("1"),
            .attributeGuid = attribute.guid});
        m_lines.add(line);
        return line;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating attribute line from shell: "), std::current_exception());
        throw;
    }
}

// Copies the parent's descriptive, price and stock fields into a new type-4 product. The child is
// only queued: children() does not return it until writePending has run. The returned pointer and
// the queued one are the same object, so its guid can already be used for joins.
std::shared_ptr<Product> VariantBloc::makeVariant(const Product& parent, Pending& pending)
{
    auto child = std::make_shared<Product>(ProductFields {.guid = newGuid(),
        .cguid = signedInCompanyGuid(),
        .name = parent.name,
        .description = parent.description,
        .live = QStringLiteral("1"),
        .sku = parent.sku,
        .cost = parent.cost,
        .sell = parent.sell,
        .markup = parent.markup,
        .vat = parent.vat,
        .tax = parent.tax,
        .weight = parent.weight,
        .parent = parent.guid,
        .type = 4,
        .isPhysical = 1,
        .qty = parent.qty,
        .imagePath = parent.imagePath});
    pending.variants.push_back(child);
    return child;
}

std::shared_ptr<VariantBloc::Join> VariantBloc::makeJoin(const Attribute& attribute, const AttributeLine& line,
    const Product& parent, const Product& child, Pending& pending)
{
    // Each join has its own guid: deletes and downloads find it by that, not by its variant.
    auto join = std::make_shared<Join>(ProductVariantAttributeJoinFields {.guid = newGuid(),
        .cguid = signedInCompanyGuid(),
        .parentProductGuid = parent.guid,
        .variantProductGuid = child.guid,
        .attributeGuid = attribute.guid,
        .attributeLineGuid = line.guid,
        .live = QStringLiteral("1"),
        .updatedAt = QDateTime::currentDateTime()});
    pending.joins.push_back(join);
    return join;
}

// Each list is emptied as it is handed over, so a second call with the same Pending writes nothing
// again. A failure in the first write is rethrown before the joins are reached.
void VariantBloc::writePending(Pending& pending)
{
    // The variants go first: a join never names a variant that is not stored.
    try {
        m_products.addAll(std::exchange(pending.variants, {}));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating variant from shell: "), std::current_exception());
        throw;
    }
    try {
        m_joins.addAll(std::exchange(pending.joins, {}));
    } catch (...) {
        logBlocError(
            QStringLiteral("Error creating productVariantAttributeJoin from shell: "), std::current_exception());
        throw;
    }
}

void VariantBloc::copyJoins(
    const std::vector<std::shared_ptr<Join>>& joins, const Product& parent, const Product& child, Pending& pending)
{
    for (const auto& join : joins) {
        // Both lookups go to the boxes, so a join can only be copied when its attribute and its
        // option are already stored.
        const auto attribute = m_attributes.first(byGuid, join->attributeGuid);
        const auto line = m_lines.first(byGuid, join->attributeLineGuid);
        if (attribute && line)
            makeJoin(*attribute, *line, parent, child, pending);
    }
}

QCoro::Task<std::shared_ptr<Attribute>> VariantBloc::createAttributeFromShell()
{
    auto attribute = makeAttribute();
    notify();
    co_return attribute;
}

QCoro::Task<std::shared_ptr<AttributeLine>> VariantBloc::createAttributeLineFromShell(
    std::shared_ptr<Attribute> attribute)
{
    auto line = makeAttributeLine(*attribute);
    notify();
    co_return line;
}

// The new child gets no joins here; a caller that wants them adds each through
// createProductVariantAttributeJoinFromShell.
QCoro::Task<std::shared_ptr<Product>> VariantBloc::createVariantFromShell(std::shared_ptr<Product> parent)
{
    Pending pending;
    auto child = makeVariant(*parent, pending);
    writePending(pending);
    notify();
    co_return child;
}

QCoro::Task<std::shared_ptr<VariantBloc::Join>> VariantBloc::createProductVariantAttributeJoinFromShell(
    std::shared_ptr<Attribute> attribute, std::shared_ptr<AttributeLine> attributeLine, std::shared_ptr<Product> parent,
    std::shared_ptr<Product> child)
{
    Pending pending;
    auto join = makeJoin(*attribute, *attributeLine, *parent, *child, pending);
    writePending(pending);
    notify();
    co_return join;
}

// Gives the product a new attribute with one option and joins every live child to it. With three
// children this makes three joins and no new product; with none, one child is made first so that
// the option has something to belong to.
QCoro::Task<void> VariantBloc::createVariantFromAttribute(std::shared_ptr<Product> product)
{
    const auto attribute = makeAttribute();
    const auto line = makeAttributeLine(*attribute);
    Pending pending;
    auto kids = children(*product);
    if (kids.empty())
        kids.push_back(makeVariant(*product, pending));
    for (const auto& kid : kids)
        makeJoin(*attribute, *line, *product, *kid, pending);
    writePending(pending);
    notify();
    co_return;
}

// Multiplies the children by the options of an attribute. With two children not yet joined and the
// options S, M and L, each child takes S and gets two copies for M and L: four new products, six
// in all.
QCoro::Task<void> VariantBloc::createVariantsFromExistingAttribute(
    std::shared_ptr<Product> product, std::shared_ptr<Attribute> attribute)
{
    const auto options = liveOptions(*attribute);
    if (options.empty()) {
        qCDebug(lcBlocs).noquote()
            << QStringLiteral("No attribute lines found for attribute %1").arg(attribute->name.value_or(QString()));
        co_return;
    }
    Pending pending;
    const auto kids = children(*product);
    // With no children yet, each option gets a child of its own: three options make three
    // variants, each with a single join.
    if (kids.empty()) {
        for (const auto& option : options)
            makeJoin(*attribute, *option, *product, *makeVariant(*product, pending), pending);
        writePending(pending);
        notify();
        co_return;
    }
    // Only children stored before this operation are looked at: the new ones wait in `pending`.
    for (const auto& kid : kids) {
        // A child that already has an option of this attribute stays as it is; a second join would
        // give it two options of one attribute.
        if (isJoinedTo(*kid, *attribute))
            continue;
        // Holds the child's joins to its other attributes only, because the check above ruled out
        // this one and the new joins wait in pending. The copies made below take over exactly
        // these.
        const auto joins = liveJoins(*kid);
        // The existing child takes the first option itself, so the copies start at index 1 and no
        // combination is made twice.
        makeJoin(*attribute, *options.front(), *product, *kid, pending);
        for (std::size_t i = 1; i < options.size(); ++i) {
            const auto added = makeVariant(*product, pending);
            copyJoins(joins, *product, *added, pending);
            makeJoin(*attribute, *options[i], *product, *added, pending);
        }
    }
    writePending(pending);
    notify();
}

// Adds a new option to the attribute and the children it calls for. Children without the attribute
// take the option directly; for the others, new children are made. With Red/S, Red/M, Blue/S and
// Blue/M, a new size L finds the combinations Red and Blue and makes two children, Red/L and
// Blue/L.
QCoro::Task<void> VariantBloc::createVariantFromAttributeLine(
    std::shared_ptr<Product> product, std::shared_ptr<Attribute> attribute)
{
    const auto line = makeAttributeLine(*attribute);
    Pending pending;
    const auto kids = children(*product);
    if (kids.empty()) {
        makeJoin(*attribute, *line, *product, *makeVariant(*product, pending), pending);
        writePending(pending);
        notify();
        co_return;
    }
    std::vector<std::shared_ptr<Product>> joined;
    for (const auto& kid : kids) {
        if (isJoinedTo(*kid, *attribute))
            joined.push_back(kid);
        else
            makeJoin(*attribute, *line, *product, *kid, pending);
    }
    // One new child per distinct combination of the other attributes' options.
    QSet<QString> seen;
    // One entry per distinct combination, holding the joins of the first child that showed it;
    // they serve as the pattern for the new child.
    std::vector<std::vector<std::shared_ptr<Join>>> templates;
    for (const auto& kid : joined) {
        std::vector<std::shared_ptr<Join>> others;
        QStringList lineGuids;
        for (const auto& join : liveJoins(*kid)) {
            // The join to the attribute being extended is left out of the key, so that Red/S and
            // Red/M both count as Red.
            if (join->attributeGuid == attribute->guid)
                continue;
            others.push_back(join);
            lineGuids.append(join->attributeLineGuid.value_or(QString()));
        }
        // When this is the only attribute, every key is empty, so children S and M together lead
        // to a single new child.
        const QString key = variantComboKey(lineGuids);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        templates.push_back(std::move(others));
    }
    for (const auto& others : templates) {
        const auto added = makeVariant(*product, pending);
        copyJoins(others, *product, *added, pending);
        makeJoin(*attribute, *line, *product, *added, pending);
    }
    writePending(pending);
    notify();
}

// Marks the join deleted and saves it before asking the backend, so the deletion is kept locally
// even when the request fails. Such a failure is logged and not passed on, which lets the calling
// loop go on to the next join.
QCoro::Task<void> VariantBloc::deleteJoin(std::shared_ptr<Join> join)
{
    const OwnerGuard alive(this);
    join->live = QStringLiteral("0");
    join->deletedAt = QDateTime::currentDateTime();
    m_joins.save(join);
    try {
        co_await deleteVariantJoinConveyan(join);
        // The bloc may be destroyed during the wait, and m_joins with it.
        if (!alive)
            co_return;
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting variant join from attribute: "), std::current_exception());
    }
    // The join may have left the box during the wait, so isInBox is asked again before removing
    // it.
    if (join->isInBox() && variantNeverSynced(join->createdAt, join->isSynced))
        m_joins.remove(join);
}

QCoro::Task<void> VariantBloc::deleteChild(std::shared_ptr<Product> child)
{
    const OwnerGuard alive(this);
    // Another join of the same operation may have taken it already.
    if (!child->isInBox())
        co_return;
    // Same order as in deleteJoin: mark, save, tell the backend, and only then drop a record that
    // was never synced.
    child->live = QStringLiteral("0");
    child->deletedAt = QDateTime::currentDateTime();
    m_products.save(child);
    try {
        co_await deleteProductConveyan(child);
        if (!alive)
            co_return;
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting variant from attribute: "), std::current_exception());
    }
    if (child->isInBox() && variantNeverSynced(child->createdAt, child->isSynced))
        m_products.remove(child);
}

// Deletes each of the product's joins to this option together with the child it names. An option
// whose attribute cannot be found throws before anything is changed; the error is logged below and
// passed on.
QCoro::Task<void> VariantBloc::deleteVariantFromAttributeLine(
    std::shared_ptr<Product> product, std::shared_ptr<AttributeLine> attributeLine)
{
    const OwnerGuard alive(this);
    try {
        const auto attribute = m_attributes.first(byGuid, attributeLine->attributeGuid);
        if (!attribute)
            throw std::runtime_error("No attribute has the option's attribute guid.");
        // Collected beforehand because deleteJoin can remove entries from m_joins while this
        // operation is waiting.
        std::vector<std::shared_ptr<Join>> joins;
        if (product->guid) {
            for (const auto& join : m_joins.group(bySecond, *product->guid)) {
                if (join->attributeGuid == attribute->guid && join->attributeLineGuid == attributeLine->guid)
                    joins.push_back(join);
            }
        }
        for (const auto& join : joins) {
            const auto child = m_products.first(byGuid, join->variantProductGuid);
            co_await deleteJoin(join);
            if (!alive)
                co_return;
            // A join whose variant is not in the box is still deleted; there is just no child to
            // delete with it.
            if (child)
                co_await deleteChild(child);
            if (!alive)
                co_return;
        }
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting variant from attribute line: "), std::current_exception());
        throw;
    }
}

// Takes the attribute off the product, then removes the children that no longer differ. With
// Red/S, Red/M and Blue/S, removing the size leaves Red, Red and Blue: the second Red is deleted
// and two children stay.
QCoro::Task<void> VariantBloc::deleteVariantFromAttribute(
    std::shared_ptr<Product> product, std::shared_ptr<Attribute> attribute)
{
    const OwnerGuard alive(this);
    try {
        std::vector<std::shared_ptr<Join>> joins;
        QStringList touched;
        if (product->guid) {
            for (const auto& join : m_joins.group(bySecond, *product->guid)) {
                if (join->attributeGuid == attribute->guid && !join->deletedAt.isValid())
                    joins.push_back(join);
            }
        }
        for (const auto& join : joins) {
            // Lists each child once, in the order of its first join; of several children that
            // become equal, the earliest in this list is kept.
            if (join->variantProductGuid && !touched.contains(*join->variantProductGuid))
                touched.append(*join->variantProductGuid);
            co_await deleteJoin(join);
            if (!alive)
                co_return;
        }
        // The keys are built only after all the joins are gone, so they describe what each child
        // has left.
        QSet<QString> keys;
        QStringList marked;
        for (const QString& guid : touched) {
            QStringList lineGuids;
            bool any = false;
            for (const auto& join : m_joins.group(byGuid, guid)) {
                // Soft-deleted joins that were synced are still in the box and must not count as
                // something the child has left.
                if (join->deletedAt.isValid())
                    continue;
                any = true;
                if (join->attributeLineGuid)
                    lineGuids.append(*join->attributeLineGuid);
            }
            if (!any) {
                // A child with no live join left no longer stands for any option, so it goes
                // without a comparison of keys.
                marked.append(guid);
                continue;
            }
            const QString key = variantComboKey(lineGuids);
            if (keys.contains(key))
                marked.append(guid);
            else
                keys.insert(key);
        }
        for (const QString& guid : marked) {
            if (const auto child = m_products.first(byGuid, guid))
                co_await deleteChild(child);
            if (!alive)
                co_return;
        }
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting variant from attribute: "), std::current_exception());
        throw;
    }
}

QCoro::Task<void> VariantBloc::deleteProductConveyan(std::shared_ptr<Product> product)
{
    co_await sendSoftDelete(product, QStringLiteral("/products"), productRule());
}

// Follows the same rule as a product deletion; only the path differs.
QCoro::Task<void> VariantBloc::deleteVariantJoinConveyan(std::shared_ptr<Join> join)
{
    co_await sendSoftDelete(join, QStringLiteral("/variants"), productRule());
}
