/*
 * Empties a till's stored records and counts those not yet marked as uploaded. One list of box
 * names drives the count, the backup and the clearing, so all three cover the same boxes.
 * clearStoredData runs in a fixed order: upload pass, backup, clearing, then the built-in tax
 * types. The upload pass may fail without stopping the rest, while a failed backup ends the run
 * before a box is emptied.
 */
#include "flows/auth/stored_data_wipe.h"

#include "blocs/tax_type_bloc.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/auth/sign_in_flow.h"
#include "models/record_adapter.h"
#include "store/box.h"
#include "store/store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

// A name added here is counted, backed up and emptied with no further change. The order shows when
// clearing fails: boxes before the failing one are empty, those after it still hold their records.
const QStringList& wipedBoxNames()
{
    static const QStringList names = {
        QStringLiteral("basketBox"),
        QStringLiteral("basketLineBox"),
        QStringLiteral("cashUpBox"),
        QStringLiteral("cashUpLineBox"),
        QStringLiteral("stockTakeBox"),
        QStringLiteral("stockTakeLineBox"),
        QStringLiteral("supplierOrderBox"),
        QStringLiteral("supplierOrderLineBox"),
        QStringLiteral("tenderBox"),
        QStringLiteral("onhandBox"),
        QStringLiteral("productBox"),
        QStringLiteral("compositeBox"),
        QStringLiteral("attributeBox"),
        QStringLiteral("attributeLineBox"),
        QStringLiteral("brandBox"),
        QStringLiteral("categoryBox"),
        QStringLiteral("communityBox"),
        QStringLiteral("imageBox"),
        QStringLiteral("permissionBox"),
        QStringLiteral("productTagBox"),
        QStringLiteral("productTagJoinBox"),
        QStringLiteral("productVariantAttributeJoinBox"),
        QStringLiteral("receiptPrinterBox"),
        QStringLiteral("roleBox"),
        QStringLiteral("roleBuiltBox"),
        QStringLiteral("snsProfileBox"),
        QStringLiteral("tenderTypeBox"),
        QStringLiteral("barcodeBox"),
        QStringLiteral("currencyBox"),
        QStringLiteral("localConfigBox"),
        QStringLiteral("receiptLineBox"),
        QStringLiteral("taxTypeBox"),
        QStringLiteral("userPermissionBox"),
        QStringLiteral("checkSumBox"),
        QStringLiteral("siteBox"),
        QStringLiteral("userBox"),
        QStringLiteral("companyBox"),
    };
    return names;
}

int countNotUploaded(Store& store)
{
    int count = 0;
    for (const QString& name : wipedBoxNames()) {
        if (!store.isBoxOpen(name))
            continue;
        store.box(name)->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            // Records whose adapter is not a RecordAdapterBase have no field list to search and
            // are passed over.
            const auto* adapter = dynamic_cast<const RecordAdapterBase*>(store.registry().adapterFor(*record));
            if (!adapter)
                return;
            const QList<StoredFieldInfo> fields = adapter->storedFields();
            for (int i = 0; i < fields.size(); ++i) {
                if (fields[i].name != QLatin1String("isUploaded"))
                    continue;
                // The value is fetched by its position in storedFields(), so i must stay the index
                // into that same list.
                const StoreValue value = adapter->fieldValue(*record, i);
                // An empty flag counts as not uploaded, as the upload pass reads it.
                if (value.kind() != ValueKind::Bool || !value.toBool())
                    ++count;
            }
        });
    }
    return count;
}

QString backupWipedBoxes(Store& store)
{
    // The backup copies files on disk, so the store is flushed before they are read.
    store.flush();
    const QString folder
        = QDir(store.folder())
              .filePath(QStringLiteral("recovery/")
                  + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-wipe"));
    QString target = folder;
    // Two wipes in one second keep separate copies.
    for (int n = 2; QDir(target).exists(); ++n)
        target = folder + QLatin1Char('-') + QString::number(n);
    if (!QDir().mkpath(target))
        throw WipeError(QStringLiteral("Could not create %1").arg(target));
    for (const QString& name : wipedBoxNames()) {
        const QString source = store.boxFilePath(name);
        // A box without a file has nothing to copy, which is not a failure.
        if (!QFile::exists(source))
            continue;
        const QString copy = QDir(target).filePath(Store::boxFileName(name));
        // QFile::copy returns false rather than overwrite a file, so the copies need the unused
        // folder chosen above. A throw here leaves the copies made so far in place.
        if (!QFile::copy(source, copy))
            throw WipeError(QStringLiteral("Could not copy %1 to %2").arg(source, target));
    }
    return target;
}

// The store is held by reference across the await and must outlive the task, while uploadPass is
// taken by value and lives in the coroutine frame.
QCoro::Task<QString> clearStoredData(Store& store, std::function<QCoro::Task<void>()> uploadPass)
{
    // Two wipes side by side would back up and empty a half-emptied store.
    if (SignInActivity::instance().isRunning(SignInActivity::Kind::wipe))
        throw WipeError(QStringLiteral("The till is already being cleared"));
    // Marks the wipe as running until the coroutine ends, by return or by exception. Nothing is
    // awaited between the check and this line, so another wipe on the same thread cannot start in
    // between.
    const SignInActivity::Scope running(SignInActivity::Kind::wipe);
    if (uploadPass) {
        try {
            co_await uploadPass();
        } catch (const std::exception& error) {
            authWarning(QStringLiteral("Upload before clearing the till failed: ") + QString::fromUtf8(error.what()));
        }
    }
    const QString folder = backupWipedBoxes(store);
    authWarning(QStringLiteral("The till's boxes were copied to %1 before clearing").arg(folder));
    for (const QString& name : wipedBoxNames()) {
        try {
            store.box(name)->clear();
        } catch (const std::exception& error) {
            throw WipeError(QStringLiteral("Could not clear %1: %2").arg(name, QString::fromUtf8(error.what())));
        }
    }
    // The built-in tax types come with the program, not from the backend: nothing else would
    // bring them back before the next start.
    try {
        // This has to follow the loop, because taxTypeBox is one of the boxes it empties.
        TaxTypeBloc::insertPredefinedTaxTypes(store.box(QStringLiteral("taxTypeBox")));
    } catch (const std::exception& error) {
        // A failure here is only logged, and the caller still gets the backup folder.
        authWarning(QStringLiteral("Error seeding the built-in tax types: ") + QString::fromUtf8(error.what()));
    }
    co_return folder;
}
