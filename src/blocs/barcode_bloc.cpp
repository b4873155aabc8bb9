/*
 * Keeps the extra barcodes of products in the local box and writes them through to the backend. A
 * change made here lowers both upload flags; send posts or patches the record and updateSync
 * raises the flags again once the backend accepted it. Deletion takes a longer way: the record is
 * marked, its DELETE is sent, and it leaves the box on an exact 200. Lookups by guid, code and
 * product serve the rest of the class.
 */
#include "blocs/barcode_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "blocs/catalogue_write.h"

#include <QPointer>

// The lookups are used by number: 0 for the guid, 1 for the code text and 2 for the product guid.
// Their order must stay in step with barcodeByGuid, barcodeByCode and barcodesOf.
BarcodeBloc::BarcodeBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_barcodes(bindBox(QStringLiteral("barcodeBox")),
          {[](const Barcode& b) { return b.guid; }, [](const Barcode& b) { return b.barcode; },
              [](const Barcode& b) { return b.productGuid; }})
    , m_companyBox(bindBox(QStringLiteral("companyBox")))
    , m_siteBox(bindBox(QStringLiteral("siteBox")))
{
    notify();
}

BarcodeBloc::~BarcodeBloc() = default;

std::shared_ptr<Barcode> BarcodeBloc::barcodeByGuid(const std::optional<QString>& guid) const
{
    return m_barcodes.first(0, guid);
}

std::shared_ptr<Barcode> BarcodeBloc::barcodeByCode(const QString& code) const
{
    // A record made by createBarcode has no code until updateBarcode sets one, so an empty code
    // names no product and is not looked up.
    if (code.isEmpty())
        return nullptr;
    // A barcode marked deleted stays in the box until its DELETE is confirmed. It is passed over
    // here, so that another record with the same code can still be found.
    for (const auto& barcode : m_barcodes.group(1, code)) {
        if (!barcode->deletedAt.isValid())
            return barcode;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Barcode>> BarcodeBloc::barcodesOf(const QString& productGuid) const
{
    return m_barcodes.group(2, productGuid);
}

// A null product guid is stored as an empty text, so the field is present in the form that is
// sent. The record has no createdAt yet, which lets removeBarcode drop it without a request.
QCoro::Task<std::shared_ptr<Barcode>> BarcodeBloc::createBarcode(QString productGuid)
{
    auto barcode = std::make_shared<Barcode>(BarcodeFields {.guid = newGuid(),
        .cguid = signedInCompanyGuid(),
        .sguid = signedInSiteGuid(),
        .productGuid = productGuid.isNull() ? QStringLiteral("") : productGuid,
        .updatedAt = QDateTime::currentDateTime()});
    m_barcodes.add(barcode);
    notify();
    co_return barcode;
}

QCoro::Task<void> BarcodeBloc::updateBarcode(std::shared_ptr<Barcode> barcode, QString text)
{
    try {
        barcode->barcode = text.trimmed();
        // Both flags, so that the upload pass sends the new code if the editor's save fails.
        barcode->isSynced = false;
        barcode->isUploaded = false;
        barcode->updatedAt = QDateTime::currentDateTime();
        // The code is indexed: the next lookup rebuilds.
        barcode->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating barcode: "), std::current_exception());
    }
    co_return;
}

FormFields BarcodeBloc::barcodeForm(const Barcode& b)
{
    FormFields form;
    // A field that was never set is left out of the form, while one set to an empty text goes out
    // as a key with an empty value.
    const auto addPresent = [&](const QString& key, const std::optional<QString>& value) {
        if (value)
            form.add(key, *value);
    };
    addPresent(QStringLiteral("guid"), b.guid);
    addPresent(QStringLiteral("cguid"), b.cguid);
    addPresent(QStringLiteral("sguid"), b.sguid);
    addPresent(QStringLiteral("pguid"), b.productGuid);
    addPresent(QStringLiteral("barcode"), b.barcode);
    if (b.createdAt.isValid())
        form.add(QStringLiteral("created_at"), formValue(b.createdAt));
    return form;
}

QCoro::Task<void> BarcodeBloc::send(WriteVerb verb, std::shared_ptr<Barcode> barcode)
{
    const OwnerGuard alive(this);
    WriteOptions options;
    options.failureLine = QStringLiteral("Error inserting barcode in db");
    FormFields form = barcodeForm(*barcode);
    QPointer<BarcodeBloc> self(this);
    // The version is taken before the await, because the record can be edited while the request is
    // out.
    const SentVersion<Barcode> sent(*barcode);
    const WriteResult result
        = co_await writeThrough(*m_client, verb, QStringLiteral("/barcodes"), std::move(form), std::move(options));
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        // The comparison comes before updateSync, which raises both flags and may fill in
        // createdAt. The verdict goes to keepOwedIf afterwards, as anything it did earlier to the
        // flags would be overwritten.
        const bool changed = sent.changedSince(*barcode);
        co_await updateSync(barcode);
        sent.keepOwedIf(changed, *barcode);
    }
}

QCoro::Task<void> BarcodeBloc::insertBarcodeConveyan(std::shared_ptr<Barcode> barcode)
{
    co_await send(WriteVerb::post, std::move(barcode));
}

QCoro::Task<void> BarcodeBloc::updateBarcodeConveyan(std::shared_ptr<Barcode> barcode)
{
    co_await send(WriteVerb::patch, std::move(barcode));
}

QCoro::Task<void> BarcodeBloc::updateSync(std::shared_ptr<Barcode> barcode)
{
    try {
        barcode->isUploaded = true;
        barcode->isSynced = true;
        // The first acceptance dates the record and later ones keep that date. From then on
        // removeBarcode treats it as known to the backend.
        if (!barcode->createdAt.isValid())
            barcode->createdAt = QDateTime::currentDateTime();
        m_barcodes.save(barcode);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating barcode after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Sends the DELETE without touching the record or reading the answer; deleteBarcodeSync is the
// variant that also takes the record out of the box.
QCoro::Task<void> BarcodeBloc::deleteBarcodeConveyan(std::shared_ptr<Barcode> barcode)
{
    FormFields form = namingForm(QStringLiteral("guid"), barcode->guid);
    WriteOptions options;
    options.failureLine = QStringLiteral("Error deleting barcode");
    co_await sendDelete(QStringLiteral("/barcodes"), std::move(form), std::move(options));
}

QCoro::Task<void> BarcodeBloc::removeBarcode(std::shared_ptr<Barcode> barcode)
{
    if (!barcode)
        co_return;
    if (!barcode->createdAt.isValid() && !barcode->isUploaded) {
        m_barcodes.remove(barcode);
        notify();
        co_return;
    }
    // If the mark cannot be stored, the method ends here and no DELETE is sent, so the backend
    // does not lose a code that the box still holds as live.
    try {
        barcode->deletedAt = QDateTime::currentDateTime();
        barcode->isSynced = false;
        barcode->isUploaded = false;
        m_barcodes.save(barcode);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting barcode: "), std::current_exception());
        co_return;
    }
    co_await deleteBarcodeSync(barcode);
}

QCoro::Task<void> BarcodeBloc::deleteBarcodeSync(std::shared_ptr<Barcode> barcode)
{
    const OwnerGuard alive(this);
    FormFields form = namingForm(QStringLiteral("guid"), barcode->guid);
    WriteOptions options;
    options.failureLine = QStringLiteral("Error deleting barcode");
    options.success = WriteSuccess::exactly200;
    const WriteResult result = co_await sendDelete(QStringLiteral("/barcodes"), std::move(form), std::move(options));
    if (!alive)
        co_return;
    // The record may have left the box by another way during the await, so its place there is
    // checked again before the removal. After a failed DELETE it stays, still marked.
    if (!result.succeeded || !barcode->isInBox())
        co_return;
    try {
        m_barcodes.remove(barcode);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting barcode: "), std::current_exception());
    }
}

QCoro::Task<void> BarcodeBloc::createBarcodeFromDB(std::shared_ptr<Barcode> barcode)
{
    try {
        m_barcodes.add(std::move(barcode));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating barcode from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> BarcodeBloc::updateBarcodeFromDB(std::shared_ptr<Barcode> local, const Barcode& d)
{
    try {
        // The guid, the code and the product guid are all indexed and may all change here, which
        // is why the record is saved directly, as in updateBarcode.
        local->guid = d.guid;
        local->cguid = d.cguid;
        local->sguid = d.sguid;
        local->productGuid = d.productGuid;
        local->barcode = d.barcode;
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating barcode from DB: "), std::current_exception());
    }
    co_return;
}
