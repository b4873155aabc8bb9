/*
 * Picks a picture, uploads it for a record, and shows it in a card. pickAndUploadPicture does the
 * transfer and reports failure by throwing; pickEditorPicture wraps it with the view's busy state,
 * the editor's optional `keep` step and an error toast. PictureCard loads the picture from an
 * address on its own. All of it runs in coroutines that the screen or card may not outlive, so a
 * QPointer is checked after waits before widgets are touched.
 */
#include "screens/settings/settings_picture.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/service_registry.h"
#include "blocs/v_image_bloc.h"
#include "components/image_pickers/platform_image_picker_mobile.h"
#include "components/v_icons.h"
#include "components/v_image_fetcher.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "models/v_image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <stdexcept>

QCoro::Task<std::optional<QString>> pickAndUploadPicture(
    ImageFilePicker* picker, QWidget* screen, QString guid, QString cguid, QString type)
{
    // The screen can go while the picker is open. A closed picker and a vanished screen both end
    // with nothing, before any upload starts.
    QPointer<QWidget> self(screen);
    PlatformImagePicker platform(picker, screen);
    const std::optional<QByteArray> bytes = co_await platform.pickImage();
    if (!bytes || !self)
        co_return std::nullopt;
    const QByteArray picked = *bytes;
    if (!co_await service<VImageBloc>().insertVImageConveyan(guid, cguid, type, picked))
        throw std::runtime_error("The image service did not take the picture.");
    HttpUtility http;
    // The upload answers only whether it was taken, so the address is read back by the same guid
    // and type. An unset and an empty address both count as failure.
    const boost::json::object image = co_await http.getSingleImageJson(guid, type);
    const std::shared_ptr<VImage> record = VImage::fromJson(image);
    if (!record->url || record->url->isEmpty())
        throw std::runtime_error("The stored picture has no address.");
    co_return *record->url;
}

// Both callbacks of `view` must be set, since they are called unchecked; `keep` may be empty.
// Exceptions derived from std::exception are turned into text here, so the caller learns of them
// through the toast and not by a throw.
QCoro::Task<std::optional<QString>> pickEditorPicture(QWidget* screen, ImageFilePicker* picker, QString guid,
    QString cguid, QString type, EditorPictureView view, std::function<QCoro::Task<void>(QString address)> keep)
{
    QPointer<QWidget> self(screen);
    view.setUploading(true);
    std::optional<QString> failure;
    std::optional<QString> address;
    try {
        QString pickedGuid = std::move(guid);
        QString pickedCguid = std::move(cguid);
        QString pickedType = std::move(type);
        address = co_await pickAndUploadPicture(
            picker, screen, std::move(pickedGuid), std::move(pickedCguid), std::move(pickedType));
        if (address && keep && self) {
            const QString taken = *address;
            co_await keep(taken);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Must precede the calls below: the view's callbacks and the toast work on widgets that went
    // with the screen.
    if (!self)
        co_return std::nullopt;
    view.setUploading(false);
    // A picker closed without a choice leaves the address unset, so the view keeps what it showed.
    if (address)
        view.setAddress(address);
    if (failure) {
        qDebug().noquote() << QStringLiteral("Error picking or uploading image: %1").arg(*failure);
        VToastError::showToast(screen,
            QStringLiteral("The picture could not be uploaded. The previous picture is kept."),
            QStringLiteral("Picture"), {.type = VToastType::error});
    }
    co_return address;
}

PictureCard::PictureCard(QSize size, QString invitation, QString hint, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , m_invitation(std::move(invitation))
    , m_hint(std::move(hint))
    , m_onTap(std::move(onTap))
    , m_spinner(new VSpinner(32, 3.5, this))
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    // Centres the 32-pixel ring once, which is enough because the size is fixed: in a card 250
    // wide it starts at 109.
    m_spinner->move((size.width() - 32) / 2, (size.height() - 32) / 2);
    m_spinner->hide();
}

// An empty address counts as none, and repeating the present one returns before anything is
// fetched. Otherwise the old picture is dropped at once, so it never stands under a new address
// while the download runs. Without a fetcher only the address changes.
void PictureCard::setAddress(const std::optional<QString>& address)
{
    const std::optional<QString> shown = address && !address->isEmpty() ? address : std::nullopt;
    if (shown == m_address)
        return;
    m_address = shown;
    m_picture = QImage();
    update();
    const auto fetcher = VImageFetcher::defaultFetcher();
    if (!m_address || !fetcher)
        return;
    // The lambda captures nothing: its arguments are copied into the coroutine's frame, which
    // lives on after `load` is gone.
    auto load
        = [](std::shared_ptr<VImageFetcher> fetcher, QPointer<PictureCard> self, QString address) -> QCoro::Task<void> {
        const QImage picture = co_await fetcher->fetch(QUrl(address));
        // If the address changed from A to B during the download of A, the late picture of A is
        // thrown away here.
        if (!self || self->m_address != address)
            co_return;
        self->m_picture = picture;
        self->update();
    };
    runDetached(load(fetcher, QPointer<PictureCard>(this), *m_address), QStringLiteral("Editor picture"));
}

void PictureCard::setUploading(bool uploading)
{
    m_uploading = uploading;
    m_spinner->setVisible(uploading);
    update();
}

// Qt sends the release to the widget that got the press, so a drag that ends outside the card
// arrives here too and the position test rejects it.
void PictureCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void PictureCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 12, roles.inputFill, roles.tertiary);
    if (m_uploading)
        return;
    if (m_address) {
        QPainterPath clip;
        // The clip also cuts the "Edit" strip, so its lower corners follow the card's rounding.
        clip.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        painter.setClipPath(clip);
        if (!m_picture.isNull()) {
            // Keeps the proportions and centres the rest: a 400x200 picture in a 250x250 card is
            // drawn 250x125, starting at y 62.
            const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), m_picture);
        }
        const QRectF strip(0, height() * 0.76, width(), height() * 0.24);
        painter.fillRect(strip, QColor(0, 0, 0, 120));
        painter.setPen(Qt::white);
        painter.setFont(VKit::font(13, 600));
        painter.drawText(strip, Qt::AlignCenter, QStringLiteral("Edit"));
        return;
    }
    // The invitation sits in the middle: icon, "Add Image", the invitation, the hint.
    const int lines = 2 + (m_hint.isEmpty() ? 0 : 1);
    // Centres the whole block. With a hint in a card 250 high the block is 34 + 66 + 10 = 110, so
    // it starts at 70 and the texts at 104, 126 and 158; without one it is 78 and starts at 86. A
    // change to a step below has to be made here as well.
    int y = (height() - (34 + 22 * lines + (m_hint.isEmpty() ? 0 : 10))) / 2;
    painter.drawPixmap(width() / 2 - 14, y, VIcons::pixmap(VIcon::image, VKit::grey(), 28, 2.0, devicePixelRatioF()));
    y += 34;
    painter.setPen(roles.onSurface);
    painter.setFont(VKit::font(14, 600));
    painter.drawText(QRect(0, y, width(), 22), Qt::AlignCenter, QStringLiteral("Add Image"));
    y += 22;
    painter.setPen(VKit::grey());
    painter.setFont(VKit::font(12, 400));
    painter.drawText(QRect(0, y, width(), 22), Qt::AlignCenter, m_invitation);
    if (!m_hint.isEmpty()) {
        y += 32;
        painter.drawText(QRect(0, y, width(), 22), Qt::AlignCenter, m_hint);
    }
}
