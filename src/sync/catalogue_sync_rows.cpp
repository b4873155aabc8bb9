/*
 * Fills the shared SyncTables with the catalogue's rows: downloads merged into the local boxes,
 * reads asked for by member name, uploads of what the backend has not accepted, and clean-ups of
 * incomplete records. A row is mostly data with hooks, and a hook looks its service up when it
 * runs, not when the row is made. The paths meet in a few places: a product merge goes on to
 * re-read composite rows through an upsert row, and an image merge sets the picture of its owner.
 * Uploads and clean-ups share the predicates at the top, so that unsent work and products open in
 * an editor are judged alike. addCatalogueSyncRows is the entry point and only appends.
 */
#include "backend/sync_log.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/category_bloc.h"
#include "blocs/open_editors.h"
#include "blocs/owner_guard.h"
#include "blocs/product_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/v_image_bloc.h"
#include "models/community.h"
#include "models/receipt_line.h"
#include "models/site.h"
#include "models/user.h"
#include "store/store.h"
#include "sync/clean_up_templates.h"
#include "sync/download_templates.h"
#include "sync/sync_rows.h"
#include "sync/upload_templates.h"

namespace {

// What the pass sends of a catalogue record not yet accepted: an active one, and any one the
// backend already has (createdAt set), so that a deactivation or deletion made here reaches it.
// Until then the downloads keep the local record, so one never sent would be kept for ever.
template<class T> bool isPendingLive(const T& record)
{
    // The flag settles it first: a record marked uploaded owes nothing here, whatever its live and
    // deletedAt fields say.
    if (record.isUploaded)
        return false;
    // With isUploaded false, live "0" and no createdAt give false, so the record stays local; live
    // "0" with a createdAt gives true. A deleted record with a createdAt also gives true, which is
    // why the upload rows using this predicate add !owesDelete.
    return (record.live == QStringLiteral("1") && !record.deletedAt.isValid()) || record.createdAt.isValid();
}

// Looks at the flag alone, so neither the live field nor a deletion stamp holds a record back.
template<class T> bool isPending(const T& record)
{
    return !record.isUploaded;
}

// A record that belongs to a product open in its editor waits with the product: the editor's
// save sends them together, and its Cancel can still take them back.
template<class T> bool isOfAnOpenProduct(const T& record)
{
    // The branch is chosen at compile time and the others are discarded, so T needs only the link
    // field its own branch names; a plain if would not compile for these types. A product is asked
    // about its parent, not about itself, so the product upload and the product clean-up test the
    // product's own editor separately. The last branch serves variant joins, which name two
    // products and wait for either.
    if constexpr (std::is_same_v<T, Product>)
        return OpenEditors::holdsProductGuid(record.parent.value_or(QString()));
    else if constexpr (std::is_same_v<T, Barcode>)
        return OpenEditors::holdsProductGuid(record.productGuid.value_or(QString()));
    else if constexpr (std::is_same_v<T, Composite>)
        return OpenEditors::holdsProductGuid(record.parentGuid.value_or(QString()));
    else
        return OpenEditors::holdsProductGuid(record.parentProductGuid.value_or(QString()))
            || OpenEditors::holdsProductGuid(record.variantProductGuid.value_or(QString()));
}

// A deleted one goes by its DELETE (the deletion rows), never as a write of its fields.
template<class T> bool isPendingUndeleted(const T& record)
{
    // Wider than isPendingLive in one way: an inactive record the backend never had is selected
    // too, as live is not read. Narrower in another: a deletion stamp shuts a record out even when
    // it has a createdAt.
    return !record.isUploaded && !record.deletedAt.isValid();
}

// The row that sends a catalogue record's owed DELETE again until the backend confirms it.
template<class T>
UploadRow deletionRow(const char* uploader, double order, const char* box,
    RecordHook<T, QCoro::Task<void>(std::shared_ptr<T>)> send, const char* fallbackLine)
{
    // One hook serves as both insert and update, and write answers update for each record, so
    // whichever hook is run sends the DELETE. The row is given no heldBack hook, so it suits types
    // that do not wait for a product's editor.
    return uploadRow<T>({.uploader = uploader,
        .order = order,
        .box = storeBox(box),
        .selects = owesDelete<T>,
        .write = [](const T&) { return UploadWrite::update; },
        .insert = send,
        .update = send,
        .fallbackLine = fallbackLine});
}

// Walks the whole box, so the cost grows with the box's size. The result is null when no record
// matches, and callers must test it.
template<class Owner> std::shared_ptr<Owner> firstWithGuid(const QString& boxName, const std::optional<QString>& guid)
{
    std::shared_ptr<Owner> found;
    // The callback returns nothing and so cannot end the walk; once a match is held, the remaining
    // records are merely passed over.
    localStore().box(boxName)->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // A record of another type casts to null and is skipped by the test below.
        auto typed = std::dynamic_pointer_cast<Owner>(record);
        // The !found test keeps the first match; without it a later record with the same guid
        // would replace it.
        if (!found && typed && typed->guid == guid)
            found = std::move(typed);
    });
    return found;
}

// The picture of the record the image belongs to (same guid), by the image's type.
QCoro::Task<void> setImageOwner(std::shared_ptr<VImage> image)
{
    // Lowercased so that "Product" and "product" take the same branch. A missing type becomes an
    // empty string, matches no branch and ends at the log line.
    const QString type = image->type.value_or(QString()).toLower();
    const QString url = image->url.value_or(QString());
    if (type == u"user") {
        if (auto user = firstWithGuid<User>(QStringLiteral("userBox"), image->guid)) {
            co_await service<UserBloc>().updateUserImage(url, user);
            co_return;
        }
    } else if (type == u"community") {
        // A community is changed and saved right here, while the other owners go through their
        // service. Both fields are set before the one save, so the stored record gets the new path
        // and its new time together.
        if (auto community = firstWithGuid<Community>(QStringLiteral("communityBox"), image->guid)) {
            community->imagePath = url;
            community->updatedAt = QDateTime::currentDateTime();
            community->save();
            co_return;
        }
    } else if (type == u"product") {
        // The product is found through its service instead of a walk of the box with
        // firstWithGuid.
        if (auto product = service<ProductBloc>().productByGuid(image->guid)) {
            co_await service<ProductBloc>().updateProductImage(url, product);
            co_return;
        }
    } else if (type == u"site") {
        if (auto site = firstWithGuid<Site>(QStringLiteral("siteBox"), image->guid)) {
            co_await service<SiteBloc>().updateSiteLogoImage(url, site);
            co_return;
        }
    }
    // Reached for an unknown type and also for a known type whose owner is not held locally, since
    // the branches return only once they have found one. Neither case is an error: the coroutine
    // ends normally and the merged image stays as it is.
    qCDebug(lcSync).noquote() << "No images";
}

// A composite that changed at the backend (a component removed, added or changed at another till
// reprices it) brings its rows as the backend has them now, so that this till sells and moves stock
// by the same components.
const UpsertRow* compositeRowsRead()
{
    // The name must match the member under which addUpserts registers the composite read. If the
    // two differ, refreshCompositeRows gets null and returns without refreshing, with no message.
    return syncTables().upsert(QStringLiteral("fetchUpsertCompositeProducts"));
}

// Takes the list by value, so the coroutine's own frame keeps the products alive across the waits
// even if the caller's list is gone. The reads go out one after another: each fetch is awaited
// before the next product is looked at.
QCoro::Task<void> refreshCompositeRows(std::vector<std::shared_ptr<Product>> changed)
{
    const UpsertRow* rows = compositeRowsRead();
    if (!rows)
        co_return;
    // The till may close while a read is out: the services are looked up again after each.
    const OwnerGuard alive = OwnerGuard::ofServices();
    // Kept in the coroutine's frame for the whole loop, so the context a fetch is given still
    // exists while that fetch is suspended.
    DetachedScreenContext context;
    for (const auto& product : changed) {
        // A till that holds none of its rows asks for them when it first sells it.
        if (product->type != 2 || isEmptyText(product->guid) || service<ProductBloc>().compositeRows(*product).empty())
            continue;
        // The composite's guid has to be the first parameter: the composite row's listedBy hook
        // compares parentGuid with parameters.front() to tell which local rows this read speaks
        // for.
        QStringList parameters;
        parameters << *product->guid;
        co_await rows->fetch(context, parameters);
        // Tested straight after the wait, before the loop goes round, because the next product's
        // condition calls service<ProductBloc>() again.
        if (!alive)
            co_return;
    }
}

// Most rows follow one pattern: a box, a create hook and an update hook, each handing the record
// to its service. Products and variant joins name no deletion rule and keep the default; the other
// types ask for markedDeleted. A new type needs its own stamp and read, and the same box name as
// its upload and clean-up rows, or they will work on different records.
void addDownloads(SyncTables& tables)
{
    // Merged by a plain copy into the held record, with nothing to await per product, unlike the
    // rows below. Once the merge is done, afterMerge receives the changed products, and
    // refreshCompositeRows picks the composites out of them. This is also the one download here
    // that names a scope.
    tables.downloads.push_back(changeDownloadRow<Product>({.identifier = "product",
        .thing = "product",
        .plural = "products",
        .stamp = &CheckSumFields::products,
        .read = ReadId::products,
        .scope = DownloadScope::companyAndSite,
        // The largest change lists by far: applied with one store write for the changed products
        // and one for the new ones (createProductFromDB adds a product as it comes).
        .merge = {.box = storeBox("productBox"),
            .copy = [](Product& held, const Product& p) { service<ProductBloc>().copyProductFromDB(held, p); },
            .addedLine = "Product in box: "},
        .fullAddedLine = "Product added to box: ",
        .afterMerge = refreshCompositeRows}));
    tables.downloads.push_back(changeDownloadRow<VCategory>({.identifier = "category",
        .thing = "category",
        .plural = "categories",
        .stamp = &CheckSumFields::categories,
        .read = ReadId::categories,
        .merge = {.box = storeBox("categoryBox"),
            .create = [](auto c) { return service<CategoryBloc>().createCategoryFromDB(c); },
            .update = [](auto held, auto c) -> QCoro::Task<void> {
                // The lambda captures nothing and takes both pointers by value, so they live in
                // the coroutine's frame until the update ends and *c stays valid throughout. A
                // captured variable would not be kept that way, since it belongs to the lambda
                // object and not to the frame. The other update hooks here are built alike.
                co_await service<CategoryBloc>().updateCategoryFromDB(held, *c);
            },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Category in box: ",
            .deletedLine = "Deleted category: "},
        .fullAddedLine = "Category added to box: "}));
    tables.downloads.push_back(changeDownloadRow<Brand>({.identifier = "brand",
        .thing = "brand",
        .plural = "brands",
        .stamp = &CheckSumFields::brands,
        .read = ReadId::brands,
        .merge = {.box = storeBox("brandBox"),
            .create = [](auto b) { return service<BrandBloc>().createBrandFromDB(b); },
            .update
            = [](auto held, auto b) -> QCoro::Task<void> { co_await service<BrandBloc>().updateBrandFromDB(held, *b); },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Brand in box: ",
            .deletedLine = "Deleted brand: "},
        .fullAddedLine = "Brand added to box: "}));
    tables.downloads.push_back(changeDownloadRow<ProductTag>({.identifier = "productTag",
        .thing = "product tag",
        .plural = "product tags",
        .stamp = &CheckSumFields::tags,
        .read = ReadId::productTags,
        .merge = {.box = storeBox("productTagBox"),
            .create = [](auto t) { return service<ProductTagBloc>().createProductTagFromDB(t); },
            .update = [](auto held, auto t) -> QCoro::Task<void> {
                co_await service<ProductTagBloc>().updateProducTagFromDB(held, *t);
            },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Product tag in box: ",
            .deletedLine = "Deleted product tag: "},
        .fullAddedLine = "Product tag added to box: "}));
    // Joins are matched by their own guid, so two joins to one option stay two records.
    tables.downloads.push_back(changeDownloadRow<ProductVariantAttributeJoin>({.identifier = "variantJoin",
        .thing = "variant join",
        .plural = "variant joins",
        .stamp = &CheckSumFields::variants,
        .read = ReadId::variantJoins,
        .merge = {.box = storeBox("productVariantAttributeJoinBox"),
            .create =
                [](auto j) {
                    return service<ProductVariantAttributeJoinBloc>().createProductVariantAttributeJoinFromDB(j);
                },
            .update = [](auto held, auto j) -> QCoro::Task<void> {
                co_await service<ProductVariantAttributeJoinBloc>().updateProductVariantAttributeJoinFromDB(held, *j);
            },
            .addedLine = "Variant join in box: "},
        .fullAddedLine = "Variant join added to box: "}));
    // Attributes and attribute lines have a deletion rule like categories, brands and tags, but
    // set no deletedLine of their own.
    tables.downloads.push_back(changeDownloadRow<Attribute>({.identifier = "attribute",
        .thing = "attribute",
        .plural = "attributes",
        .stamp = &CheckSumFields::attributes,
        .read = ReadId::attributes,
        .merge = {.box = storeBox("attributeBox"),
            .create = [](auto a) { return service<AttributeBloc>().createAttributeFromDB(a); },
            .update = [](auto held, auto a) -> QCoro::Task<void> {
                co_await service<AttributeBloc>().updateAttributeFromDB(held, *a);
            },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Attribute in box: "},
        .fullAddedLine = "Attribute added to box: "}));
    tables.downloads.push_back(changeDownloadRow<AttributeLine>({.identifier = "attributeLine",
        .thing = "attribute line",
        .plural = "attribute lines",
        .stamp = &CheckSumFields::attributeLines,
        .read = ReadId::attributeLines,
        .merge = {.box = storeBox("attributeLineBox"),
            .create = [](auto l) { return service<AttributeLineBloc>().createAttributeLineFromDB(l); },
            .update = [](auto held, auto l) -> QCoro::Task<void> {
                co_await service<AttributeLineBloc>().updateAttributeLineFromDB(held, *l);
            },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Attribute line in box: "},
        .fullAddedLine = "Attribute line added to box: "}));
}

// These rows are found by their member name, as compositeRowsRead does, so renaming one means
// changing its callers too. Composites and images are read by parameters the caller passes;
// barcodes are read for the company.
void addUpserts(SyncTables& tables)
{
    // No deletion rule is named here: a removed component is recognised by its absence from the
    // answer, which is what listedBy is for.
    tables.upserts.push_back(upsertRow<Composite>({.member = "fetchUpsertCompositeProducts",
        .thing = "composite",
        .read = ReadId::compositeProducts,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("compositeBox"),
            .create = [](auto row) { return service<ProductBloc>().createCompositeFromDB(row); },
            .update = [](auto held, auto row) -> QCoro::Task<void> {
                co_await service<ProductBloc>().updateCompositeFromDB(held, *row);
            },
            .addedLine = "Composite product in box: "},
        // The read lists every row of the composite: one it leaves out was removed at another till.
        .listedBy = [](const Composite& row, const QStringList& parameters) {
            // For parameters {"A"}, a local row with parentGuid "A" is covered by the read, so its
            // absence means something; a row with parentGuid "B" is not covered and must not be
            // judged by it. With no parameters nothing is covered, and the empty test also keeps
            // front() from being called on an empty list.
            return !parameters.isEmpty() && row.parentGuid == parameters.front();
        }}));
    // The afterEach hook passes a merged image to setImageOwner, which copies the url to the user,
    // community, product or site with the image's guid.
    tables.upserts.push_back(upsertRow<VImage>({.member = "fetchUpsertImages",
        .thing = "image",
        .read = ReadId::images,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("imageBox"),
            .create = [](auto image) { return service<VImageBloc>().createVImage(image); },
            .update = [](auto held, auto image) -> QCoro::Task<void> {
                co_await service<VImageBloc>().updateVImageFromDB(held, *image);
            },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "VImage in box: ",
            .deletedLine = "Deleted image: ",
            .afterEach = setImageOwner}}));
    // Unlike composites, barcodes have no listedBy hook: a removed code is known by its deletion
    // mark, not by being left out of the answer.
    tables.upserts.push_back(upsertRow<Barcode>({.member = "fetchUpsertBarcodes",
        .thing = "barcode",
        .read = ReadId::barcodes,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("barcodeBox"),
            .create = [](auto b) { return service<BarcodeBloc>().createBarcodeFromDB(b); },
            .update = [](auto held, auto b) -> QCoro::Task<void> {
                co_await service<BarcodeBloc>().updateBarcodeFromDB(held, *b);
            },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Barcode in box: ",
            .deletedLine = "Deleted barcode: "}}));
}

// A row's place in the pass is stated by its order number, not by its position in this function;
// the fractions slot rows between whole numbers. Deletions of attribute lines, attributes,
// categories, brands, joins, composite rows and products run from 0.4 to 0.9, and the product
// writes come at 1. Where a box has both a write row and a deletion row, their selections must
// exclude each other, or one record would go up twice in a pass.
void addUploads(SyncTables& tables)
{
    // A new product with neither name nor SKU is the blank one an editor has just been opened on:
    // it waits for that editor's save. Sent now, it would reach the backend blank, and the
    // editor's cancel would no longer take it back.
    tables.uploads.push_back(uploadRow<Product>({.uploader = "uploadProductData",
        .order = 1,
        .box = storeBox("productBox"),
        .selects =
            [](const Product& p) {
                // A product with neither name nor SKU and no createdAt is blank and waits, while
                // one with only a SKU goes up. One that has a createdAt goes up even with both
                // texts empty, as the backend already knows it.
                const bool blank = isEmptyText(p.name) && isEmptyText(p.sku);
                // The last test leaves a product that owes a DELETE to uploadProductDeletions;
                // isPendingLive alone would let it through on its createdAt.
                return isPendingLive(p) && (p.createdAt.isValid() || !blank) && !owesDelete(p);
            },
        .heldBack = [](const Product& p) { return OpenEditors::holds(&p) || isOfAnOpenProduct(p); },
        .insert = [](auto p) { return service<ProductBloc>().insertProductConveyan(p); },
        .update = [](auto p) { return service<ProductBloc>().updateProductConveyan(p); },
        .fallbackLine = "Something when attempting to sync productValues",
        .awaitsEach = true}));
    // Barcodes go up with the pass too, after the products they belong to.
    tables.uploads.push_back(uploadRow<Barcode>({.uploader = "uploadBarcodeData",
        .order = 1.5,
        .box = storeBox("barcodeBox"),
        .selects = [](const Barcode& b) { return !b.isUploaded && !b.deletedAt.isValid(); },
        .heldBack = isOfAnOpenProduct<Barcode>,
        .insert = [](auto b) { return service<BarcodeBloc>().insertBarcodeConveyan(b); },
        .update = [](auto b) { return service<BarcodeBloc>().updateBarcodeConveyan(b); },
        .fallbackLine = "Something when attempting to sync barcodeValues"}));
    // A removed code the backend has: its DELETE again until the backend confirms it.
    tables.uploads.push_back(uploadRow<Barcode>({.uploader = "uploadBarcodeDeletions",
        .order = 1.6,
        .box = storeBox("barcodeBox"),
        .selects = [](const Barcode& b) { return !b.isUploaded && b.deletedAt.isValid(); },
        .heldBack = isOfAnOpenProduct<Barcode>,
        .write = [](const Barcode&) { return UploadWrite::update; },
        .insert = [](auto b) { return service<BarcodeBloc>().deleteBarcodeSync(b); },
        .update = [](auto b) { return service<BarcodeBloc>().deleteBarcodeSync(b); },
        .fallbackLine = "Something when attempting to sync barcodeValues"}));
    // Placed at 2, after the products at 1, because a composite row refers to its composite by
    // guid.
    tables.uploads.push_back(uploadRow<Composite>({.uploader = "uploadCompositeData",
        .order = 2,
        .box = storeBox("compositeBox"),
        .selects = [](const Composite& row) { return isPendingLive(row) && !owesDelete(row); },
        .heldBack = isOfAnOpenProduct<Composite>,
        .insert = [](auto row) { return service<ProductBloc>().createCompositeSyncConveyan(row); },
        .update = [](auto row) { return service<ProductBloc>().updateCompositeSyncConveyan(row); },
        .fallbackLine = "Something when attempting to sync compositeValues"}));
    // Placed at 3, after the products, because a join carries the guids of a parent product and a
    // variant. It is held back while either of them is open in an editor.
    tables.uploads.push_back(uploadRow<ProductVariantAttributeJoin>({.uploader = "uploadVariantJoinData",
        .order = 3,
        .box = storeBox("productVariantAttributeJoinBox"),
        .selects = [](const ProductVariantAttributeJoin& j) { return isPendingLive(j) && !owesDelete(j); },
        .heldBack = isOfAnOpenProduct<ProductVariantAttributeJoin>,
        .insert = [](auto j) { return service<ProductBloc>().insertVariantConveyan(j); },
        .update = [](auto j) { return service<ProductBloc>().updateVariantConveyan(j); },
        .fallbackLine = "Something when attempting to sync variantJoinValues"}));
    // Products (variants among them), composite rows and variant joins deleted here whose DELETE
    // the backend has not confirmed: sent again, joins and rows before the products they name.
    tables.uploads.push_back(uploadRow<ProductVariantAttributeJoin>({.uploader = "uploadVariantJoinDeletions",
        .order = 0.7,
        .box = storeBox("productVariantAttributeJoinBox"),
        .selects = owesDelete<ProductVariantAttributeJoin>,
        .heldBack = isOfAnOpenProduct<ProductVariantAttributeJoin>,
        .write = [](const ProductVariantAttributeJoin&) { return UploadWrite::update; },
        .insert = [](auto j) -> QCoro::Task<void> {
            // Awaited in a coroutine of its own, so whatever the service's call yields is dropped
            // and the hook remains a Task<void>.
            co_await service<ProductVariantAttributeJoinBloc>().deleteProductVariantAttributeJoinSync(j);
        },
        .update = [](auto j) -> QCoro::Task<void> {
            co_await service<ProductVariantAttributeJoinBloc>().deleteProductVariantAttributeJoinSync(j);
        },
        .fallbackLine = "Something when attempting to sync variantJoinValues"}));
    tables.uploads.push_back(uploadRow<Composite>({.uploader = "uploadCompositeDeletions",
        .order = 0.8,
        .box = storeBox("compositeBox"),
        .selects = owesDelete<Composite>,
        .heldBack = isOfAnOpenProduct<Composite>,
        .write = [](const Composite&) { return UploadWrite::update; },
        .insert = [](auto row) -> QCoro::Task<void> { co_await service<ProductBloc>().deleteCompositeSync(row); },
        .update = [](auto row) -> QCoro::Task<void> { co_await service<ProductBloc>().deleteCompositeSync(row); },
        .fallbackLine = "Something when attempting to sync compositeValues"}));
    // Last of the deletions at 0.9, so the joins at 0.7 and composite rows at 0.8 that name a
    // product go before it. A deleted variant waits here while its parent is open in an editor.
    tables.uploads.push_back(uploadRow<Product>({.uploader = "uploadProductDeletions",
        .order = 0.9,
        .box = storeBox("productBox"),
        .selects = owesDelete<Product>,
        .heldBack = isOfAnOpenProduct<Product>,
        .write = [](const Product&) { return UploadWrite::update; },
        .insert = [](auto p) -> QCoro::Task<void> { co_await service<ProductBloc>().deleteProductSync(p); },
        .update = [](auto p) -> QCoro::Task<void> { co_await service<ProductBloc>().deleteProductSync(p); },
        .fallbackLine = "Something when attempting to sync productValues"}));
    // Options before their attributes; both before the products' rows that follow.
    tables.uploads.push_back(deletionRow<AttributeLine>(
        "uploadAttributeLineDeletions", 0.4, "attributeLineBox",
        [](auto l) { return service<AttributeLineBloc>().deleteAttributeLineConveyan(l); },
        "Something when attempting to sync attributeLinesValues"));
    tables.uploads.push_back(deletionRow<Attribute>(
        "uploadAttributeDeletions", 0.5, "attributeBox",
        [](auto a) { return service<AttributeBloc>().deleteAttributeConveyan(a); },
        "Something when attempting to sync attributeValues"));
    tables.uploads.push_back(deletionRow<VCategory>(
        "uploadCategoryDeletions", 0.55, "categoryBox",
        [](auto c) { return service<CategoryBloc>().deleteCategoryConveyan(c); },
        "Something when attempting to sync categoryValues"));
    tables.uploads.push_back(deletionRow<Brand>(
        "uploadBrandDeletions", 0.6, "brandBox", [](auto b) { return service<BrandBloc>().deleteBrandConveyan(b); },
        "Something when attempting to sync brandValues"));
    // Here write can answer only none or insert: a join with isSynced set sends nothing, and one
    // without it is inserted. That is why no update hook is given; a write hook that could answer
    // update would need one.
    tables.uploads.push_back(uploadRow<ProductTagJoin>({.uploader = "uploadProductTagJoinData",
        .order = 4,
        .box = storeBox("productTagJoinBox"),
        .selects = isPending<ProductTagJoin>,
        .write = [](const ProductTagJoin& j) { return j.isSynced ? UploadWrite::none : UploadWrite::insert; },
        .insert = [](auto j) { return service<ProductBloc>().insertProductTagJoinConveyan(j); },
        .fallbackLine = "Something when attempting to sync productTagJoinValues"}));
    // Attributes are written at 5 and their lines at 6, the reverse of the deletions, where lines
    // go at 0.4 and attributes at 0.5: the owner is created first and removed last. Neither row
    // has a heldBack hook, so an open product does not delay them.
    tables.uploads.push_back(uploadRow<Attribute>({.uploader = "uploadAttributeData",
        .order = 5,
        .box = storeBox("attributeBox"),
        .selects = [](const Attribute& a) { return isPendingLive(a) && !owesDelete(a); },
        .insert = [](auto a) { return service<ProductBloc>().insertAttributeConveyan(a); },
        .update = [](auto a) { return service<ProductBloc>().updateAttributeConveyan(a); },
        .fallbackLine = "Something when attempting to sync attributeValues"}));
    tables.uploads.push_back(uploadRow<AttributeLine>({.uploader = "uploadAttributeLinesData",
        .order = 6,
        .box = storeBox("attributeLineBox"),
        .selects = [](const AttributeLine& l) { return isPendingLive(l) && !owesDelete(l); },
        .insert = [](auto l) { return service<ProductBloc>().insertAttributeLinesConveyan(l); },
        .update = [](auto l) { return service<ProductBloc>().updateAttributeLinesConveyan(l); },
        .fallbackLine = "Something when attempting to sync attributeLinesValues"}));
    // Deleted categories are left to uploadCategoryDeletions. An inactive category the backend
    // never had is still sent, which isPendingLive would have kept back; brands are treated the
    // same way.
    tables.uploads.push_back(uploadRow<VCategory>({.uploader = "uploadCategoryData",
        .order = 7,
        .box = storeBox("categoryBox"),
        .selects = isPendingUndeleted<VCategory>,
        .insert = [](auto c) { return service<CategoryBloc>().insertCategoryConveyan(c); },
        .update = [](auto c) { return service<CategoryBloc>().updateCategoryConveyan(c); },
        .fallbackLine = "Something when attempting to sync categoryValues"}));
    tables.uploads.push_back(uploadRow<Brand>({.uploader = "uploadBrandData",
        .order = 8,
        .box = storeBox("brandBox"),
        .selects = isPendingUndeleted<Brand>,
        .insert = [](auto b) { return service<BrandBloc>().insertBrandConveyan(b); },
        .update = [](auto b) { return service<BrandBloc>().updateBrandConveyan(b); },
        .fallbackLine = "Something when attempting to sync brandValues"}));
    // Tags have no deletion row in this table, so their selection does not set deleted ones aside
    // as the category and brand rows do.
    tables.uploads.push_back(uploadRow<ProductTag>({.uploader = "uploadProductTagData",
        .order = 9,
        .box = storeBox("productTagBox"),
        .selects = isPending<ProductTag>,
        .insert = [](auto t) { return service<ProductTagBloc>().insertProductTagConveyan(t); },
        .update = [](auto t) { return service<ProductTagBloc>().updateProductTagConveyan(t); },
        .fallbackLine = "Something when attempting to sync productTagValues"}));
}

// Builds the removes predicate for types judged by their name alone; T must have a name field. The
// upload flag plays no part, so an uploaded record without a name is taken as well. The returned
// lambda captures nothing, so a row can keep it indefinitely.
template<class T> RecordHook<T, bool(const T&)> nameMissing()
{
    return [](const T& record) { return isMissingOrEmpty(record.name); };
}

// The removes hook has the final word, asked of the built record, while a prefilter looks at one
// stored field of records not yet built. A prefilter may let through too much, which costs only
// reads, but it must pass whatever removes would take: a record it turns down is not asked further
// and stays in the box.
void addCleanUps(SyncTables& tables)
{
    // The prefilter turns down only a stored boolean true, so a record whose isUploaded is false
    // or of another kind is still built and put to the full test.
    tables.cleanUps.push_back(cleanUpRow<Product>({.operation = "cleanProducts",
        .order = 2,
        .box = storeBox("productBox"),
        // A composite or a parent of variants has no prices of its own to be complete without
        // (the save clears a parent's): only its name and SKU make it whole, so its rows and
        // variants never lose it.
        // A product open in its editor, and a variant of one, is the editor's to save or cancel.
        .removes =
            [](const Product& p) {
                // A product of type 2 with a name and SKU but no cost is kept; one of type 1 with
                // the same gap can be taken.
                const bool pricesOwn = p.type != 2 && p.type != 3;
                // Both flags must be unset before any gap counts. An empty name is treated as
                // missing, whereas the SKU needs only to be set. The last two tests cover the
                // product's own editor and that of its parent.
                return !p.isSynced && !p.isUploaded
                    && (isMissingOrEmpty(p.name) || !p.sku || (pricesOwn && (!p.cost || !p.sell)))
                    && !OpenEditors::holdsProductGuid(p.guid.value_or(QString())) && !isOfAnOpenProduct(p);
            },
        // Only a product never uploaded can go: the catalogue's uploaded ones are not built for it.
        .prefilter = CleanUpPrefilter {"isUploaded",
            [](const StoreValue& stored) { return !(stored.kind() == ValueKind::Bool && stored.toBool()); }}}));
    tables.cleanUps.push_back(cleanUpRow<Composite>({.operation = "cleanComposites",
        .order = 3,
        .box = storeBox("compositeBox"),
        // A live row still waiting for the upload pass is a component the user chose: it goes up
        // (its missing prices as "0.00") rather than being lost.
        // Only rows the backend never had: one it has stays until the backend says otherwise.
        .removes = [](const Composite& c) {
            // isPendingLive keeps a live unsent row, so what remains is a row lacking a price,
            // unknown to the backend, and inactive or deleted. For example, a row with no cost,
            // live "1" and no deletedAt is kept, while the same row with live "0" goes, unless its
            // composite is open in an editor.
            return (!c.cost || !c.sell) && !c.isUploaded && !c.createdAt.isValid() && !isPendingLive(c)
                && !isOfAnOpenProduct(c);
        }}));
    tables.cleanUps.push_back(cleanUpRow<AttributeLine>({.operation = "cleanAttributeLines",
        .order = 4,
        .box = storeBox("attributeLineBox"),
        .removes = nameMissing<AttributeLine>(),
        .prefilter = textMissingPrefilter("name")}));
    tables.cleanUps.push_back(cleanUpRow<Attribute>({.operation = "cleanAttributes",
        .order = 5,
        .box = storeBox("attributeBox"),
        .removes = nameMissing<Attribute>(),
        .prefilter = textMissingPrefilter("name")}));
    // The prefilter sees only the stored code, so the open-editor test has to stand in removes. It
    // keeps an editor's barcode whose code is still empty from vanishing under the user.
    tables.cleanUps.push_back(cleanUpRow<Barcode>({.operation = "cleanBarcodes",
        .order = 6,
        .box = storeBox("barcodeBox"),
        .removes = [](const Barcode& b) { return isMissingOrEmpty(b.barcode) && !isOfAnOpenProduct(b); },
        .prefilter = textMissingPrefilter("barcode")}));
    tables.cleanUps.push_back(cleanUpRow<Brand>({.operation = "cleanBrands",
        .order = 7,
        .box = storeBox("brandBox"),
        .removes = nameMissing<Brand>(),
        .prefilter = textMissingPrefilter("name")}));
    tables.cleanUps.push_back(cleanUpRow<VCategory>({.operation = "cleanCategories",
        .order = 8,
        .box = storeBox("categoryBox"),
        .removes = nameMissing<VCategory>(),
        .prefilter = textMissingPrefilter("name")}));
    // Communities are only cleaned in these tables; they have no download or upload row here,
    // though setImageOwner writes to the same box.
    tables.cleanUps.push_back(cleanUpRow<Community>({.operation = "cleanCommunities",
        .order = 9,
        .box = storeBox("communityBox"),
        .removes = nameMissing<Community>(),
        .prefilter = textMissingPrefilter("name")}));
    // Receipt lines have no name to judge by, so both the predicate and the prefilter read
    // content; the two must go on naming the same field.
    tables.cleanUps.push_back(cleanUpRow<ReceiptLine>({.operation = "cleanReceiptLines",
        .order = 10,
        .box = storeBox("receiptLineBox"),
        .removes = [](const ReceiptLine& line) { return isMissingOrEmpty(line.content); },
        .prefilter = textMissingPrefilter("content")}));
    // The numbers in this function run from 2 to 12 without 11, so an order is not a count of rows
    // and should not be derived from a row's position.
    tables.cleanUps.push_back(cleanUpRow<ProductTag>({.operation = "cleanProductTags",
        .order = 12,
        .box = storeBox("productTagBox"),
        .removes = nameMissing<ProductTag>(),
        .prefilter = textMissingPrefilter("name")}));
}

} // namespace

// Appends without looking for rows already there, so a second call on the same tables would
// register each row twice.
void addCatalogueSyncRows(SyncTables& tables)
{
    // The four calls fill separate lists, so their order does not matter among themselves. The
    // upserts must be in place before a product download is merged, though, because
    // refreshCompositeRows looks its row up at that moment.
    addDownloads(tables);
    addUpserts(tables);
    addUploads(tables);
    addCleanUps(tables);
}
