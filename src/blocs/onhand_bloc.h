#pragma once

#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/onhand.h"
#include "resources/utils/backend/form_encoding.h"
#include "resources/utils/backend/http_client.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The stock on hand of the signed-in site: one record per product in "onhandBox", holding the
// quantity and the product's cost and selling price there. The backend owns these figures; the
// downloads bring them back through the two writers below, neither of which notifies.
class Product;

class OnhandBloc : public Bloc
{
    Q_OBJECT

public:
    explicit OnhandBloc(QObject* parent = nullptr);

    Box* onhandBox() const { return m_onhand.box(); }
    // The product's record at the site, the first in box order. A record kept unsent from another
    // site (sign-out keeps those) is never the current site's.
    std::shared_ptr<Onhand> onhandOf(const QString& siteGuid, const QString& productGuid) const;

    // The one figure of a product's stock on hand that every screen shows: the signed-in site's
    // record; a product the backend does not have yet, and no record holds, shows the opening
    // quantity typed for it; else 0.
    double quantityShown(const Product& product) const;

    // A new product's opening quantity becomes its stock on hand at the signed-in site, once: a
    // record kept as a movement (the backend's own figure, should sales have reached it first,
    // is added before the post), then posted; the upload pass posts it when the backend was out
    // of reach. Nothing when the site already holds a record of the product or it keeps no stock.
    QCoro::Task<void> recordOpeningStock(std::shared_ptr<Product> product);
    static bool keepsStock(const Product& product);

    QCoro::Task<void> createOnhand(std::shared_ptr<Onhand> onhand);
    // The six downloaded figures; dates and sync flags stay as stored.
    QCoro::Task<void> updateOnhandFromDB(std::shared_ptr<Onhand> onhand, std::optional<qint64> checked,
        std::optional<double> cost, std::optional<double> onhandQty, std::optional<QString> productGuid,
        std::optional<double> sell, std::optional<QString> sguid);

    // A stock return for a product the till holds no figure of is kept as a record made on the
    // till (`createdAt` empty) whose quantity is the movement alone, never posted as the level.
    // Before its post this asks the backend for the site's figures: the level becomes the
    // backend's quantity plus the movement (the movement alone when the backend has no record of
    // the product), stamped and saved. False, with the record as it was, when the backend cannot
    // be read: the return waits for the next try.
    QCoro::Task<bool> takeBackendLevel(std::shared_ptr<Onhand> onhand);
    // Whether the record holds only a returned movement, not a level.
    static bool holdsMovementOnly(const Onhand& onhand) { return !onhand.createdAt.isValid(); }

    // POST "/onhand" with the record's absolute quantity; a record the backend took is marked
    // sent, one it did not stays unsent for the upload pass. A movement without a known level is
    // never posted as one.
    static FormFields onhandForm(const Onhand& onhand);
    QCoro::Task<void> updateOnhandConveyan(std::shared_ptr<Onhand> onhand);

    // The key downloads and lookups match records by: the site's guid ("0000" when missing) and the
    // product's.
    static QString siteProductKey(const Onhand& onhand);
    static QString siteProductKey(const QString& siteGuid, const QString& productGuid);

private:
    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Onhand> m_onhand; // siteProductKey
};
