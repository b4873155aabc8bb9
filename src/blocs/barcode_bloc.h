#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/barcode.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The extra barcodes of products, one record per code.
class BarcodeBloc : public Bloc
{
    Q_OBJECT

public:
    explicit BarcodeBloc(QObject* parent = nullptr);
    ~BarcodeBloc() override;

    Box* barcodeBox() const { return m_barcodes.box(); }
    std::shared_ptr<Barcode> barcodeByGuid(const std::optional<QString>& guid) const;
    // The first record with exactly that code text.
    std::shared_ptr<Barcode> barcodeByCode(const QString& code) const;
    std::vector<std::shared_ptr<Barcode>> barcodesOf(const QString& productGuid) const;

    QCoro::Task<std::shared_ptr<Barcode>> createBarcode(QString productGuid);
    // Stores the code without its outer blanks, so that a scan of it finds the product.
    QCoro::Task<void> updateBarcode(std::shared_ptr<Barcode> barcode, QString text);
    // A code the backend never had leaves the box at once, unsent. Any other is marked deleted
    // and its DELETE sent; it leaves the box when the backend confirms, and until then the
    // upload pass sends the DELETE again (a download would otherwise bring the code back).
    QCoro::Task<void> removeBarcode(std::shared_ptr<Barcode> barcode);
    // The DELETE of a barcode marked deleted; on success the record leaves the box.
    QCoro::Task<void> deleteBarcodeSync(std::shared_ptr<Barcode> barcode);

    static FormFields barcodeForm(const Barcode& barcode);
    QCoro::Task<void> insertBarcodeConveyan(std::shared_ptr<Barcode> barcode);
    QCoro::Task<void> updateBarcodeConveyan(std::shared_ptr<Barcode> barcode);
    QCoro::Task<void> updateSync(std::shared_ptr<Barcode> barcode);
    QCoro::Task<void> deleteBarcodeConveyan(std::shared_ptr<Barcode> barcode);

    QCoro::Task<void> createBarcodeFromDB(std::shared_ptr<Barcode> barcode);
    QCoro::Task<void> updateBarcodeFromDB(std::shared_ptr<Barcode> local, const Barcode& downloaded);

private:
    QCoro::Task<void> send(WriteVerb verb, std::shared_ptr<Barcode> barcode);

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Barcode> m_barcodes; // guid, code, product guid
    Box* m_companyBox;
    Box* m_siteBox;
};
