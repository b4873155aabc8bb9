#pragma once

#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/v_image.h"

#include <memory>
#include <qcoro/qcorotask.h>

// Uploads the pictures of products, users, customers, suppliers and sites, and keeps the image
// records the image download brings.
class VImageBloc : public Bloc
{
    Q_OBJECT

public:
    explicit VImageBloc(QObject* parent = nullptr);
    ~VImageBloc() override;

    Box* imageBox() const { return m_images.box(); }
    std::shared_ptr<VImage> imageByGuid(const std::optional<QString>& guid) const;

    // `type` names the owner: "Product", "User", "Community" or "Site". True when the backend
    // took the picture; every failure is logged and answered false, never thrown.
    QCoro::Task<bool> insertVImageConveyan(QString guid, QString cguid, QString type, QByteArray bytes);
    // The picture stored for its owner and the stored image read back: its address. Raises when
    // the owner has no guid, the backend refuses the picture, or the read-back has no address.
    QCoro::Task<QString> uploadOwnerPicture(QString guid, QString cguid, QString type, QByteArray bytes);
    QCoro::Task<void> createVImage(std::shared_ptr<VImage> image);
    QCoro::Task<void> updateVImageFromDB(std::shared_ptr<VImage> local, const VImage& downloaded);

private:
    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<VImage> m_images; // guid
};
