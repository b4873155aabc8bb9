/*
 * Uploads owner pictures to the backend as multipart requests and keeps local image records in a
 * box looked up by guid. The upload on its own reports only true or false; the fuller path
 * uploads, then reads the stored image back by guid and type to obtain its address. Record changes
 * go through the indexed box and log their exceptions instead of passing them on. Coroutines that
 * wait on the network check after each wait that the bloc still exists.
 */
#include "blocs/v_image_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/backend_log.h"
#include "backend/http_utility.h"

#include <stdexcept>

VImageBloc::VImageBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_images(bindBox(QStringLiteral("imageBox")), {[](const VImage& i) { return i.guid; }})
{
    notify();
}

VImageBloc::~VImageBloc() = default;

std::shared_ptr<VImage> VImageBloc::imageByGuid(const std::optional<QString>& guid) const
{
    // Index 0 is the guid key, the one key function the constructor gives the box.
    return m_images.first(0, guid);
}

QCoro::Task<bool> VImageBloc::insertVImageConveyan(QString guid, QString cguid, QString type, QByteArray bytes)
{
    const OwnerGuard alive(this);
    try {
        MultipartRequest request;
        request.url = backendUrl(QStringLiteral("/images"));
        request.fields = FormFields {
            {QStringLiteral("guid"), guid}, {QStringLiteral("cguid"), cguid}, {QStringLiteral("type"), type}};
        request.files.append(
            FilePart {QStringLiteral("image"), bytes, QStringLiteral("User-") + guid, QStringLiteral("image/jpeg")});
        const HttpResponse response = co_await m_client->multipartRequest(std::move(request));
        if (!alive)
            co_return false;
        const QString body = QString::fromUtf8(response.body);
        // Redirects count as failures too: 204 passes, 302 is logged and answered false.
        if (response.statusCode > 299) {
            qCDebug(lcBackend).noquote()
                << QStringLiteral("Image API call failed: %1, Response: %2").arg(response.statusCode).arg(body);
            co_return false;
        }
        qCDebug(lcBackend).noquote()
            << QStringLiteral("Image API call succeeded: %1, Response: %2").arg(response.statusCode).arg(body);
        co_return true;
    } catch (...) {
        logBlocError(QStringLiteral("Error uploading data: "), std::current_exception());
    }
    co_return false;
}

QCoro::Task<void> VImageBloc::createVImage(std::shared_ptr<VImage> image)
{
    try {
        m_images.add(std::move(image));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating image: "), std::current_exception());
    }
    co_return;
}

// The guid is not copied, so the record keeps the key it is looked up by.
QCoro::Task<void> VImageBloc::updateVImageFromDB(std::shared_ptr<VImage> local, const VImage& d)
{
    try {
        local->url = d.url;
        local->size = d.size;
        local->live = d.live;
        local->type = d.type;
        m_images.save(local);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating image from DB: "), std::current_exception());
    }
    co_return;
}

// Unlike the other coroutines here, exceptions reach the awaiting caller. An empty string comes
// back only when the bloc was destroyed during a wait.
QCoro::Task<QString> VImageBloc::uploadOwnerPicture(QString guid, QString cguid, QString type, QByteArray bytes)
{
    const OwnerGuard alive(this);
    if (guid.isEmpty())
        throw std::logic_error("A picture needs the guid of its owner.");
    const bool stored = co_await insertVImageConveyan(guid, cguid, type, std::move(bytes));
    // Checked before the result, because a bloc destroyed during the upload also yields false and
    // would otherwise raise the refusal error.
    if (!alive)
        co_return {};
    if (!stored)
        throw std::runtime_error("The image service did not take the picture.");
    HttpUtility http;
    const boost::json::object image = co_await http.getSingleImageJson(guid, type);
    if (!alive)
        co_return {};
    const std::shared_ptr<VImage> record = VImage::fromJson(image);
    if (!record->url || record->url->isEmpty())
        throw std::runtime_error("The stored picture has no address.");
    co_return *record->url;
}
