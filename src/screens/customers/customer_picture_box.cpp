/*
 * Draws a round picture button and loads its image from an address. Setting an address clears the
 * old image at once and starts a detached fetch, whose result is kept only if the box still exists
 * and still wants that address. Painting chooses between three states: uploading comes first, then
 * a set address, then the invitation to add an image.
 */
#include "screens/customers/customer_picture_box.h"

#include "backend/detached_task.h"
#include "components/v_icons.h"
#include "components/v_image_fetcher.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

CustomerPictureBox::CustomerPictureBox(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_spinner(new VSpinner(40, 4, this))
{
    setObjectName(QStringLiteral("pictureBox"));
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // Centres the 40 pixel spinner: a diameter of 200 puts it at 80, 80.
    m_spinner->move((diameter - 40) / 2, (diameter - 40) / 2);
    m_spinner->hide();
}

void CustomerPictureBox::setAddress(const std::optional<QString>& address)
{
    // An empty address counts as none, so both lead to the placeholder. Setting the current
    // address again returns early and starts no second fetch.
    const std::optional<QString> shown = address && !address->isEmpty() ? address : std::nullopt;
    if (shown == m_address)
        return;
    m_address = shown;
    m_picture = QImage();
    update();
    const auto fetcher = VImageFetcher::defaultFetcher();
    if (!m_address || !fetcher)
        return;
    // Captures nothing and takes all it needs as parameters: the lambda object is gone when this
    // method returns, while the coroutine's own copies last through the fetch.
    auto load = [](std::shared_ptr<VImageFetcher> fetcher, QPointer<CustomerPictureBox> self,
                    QString address) -> QCoro::Task<void> {
        const QUrl url(address);
        const QImage picture = co_await fetcher->fetch(url);
        // An answer that comes after the address has changed is dropped, so a slow fetch cannot
        // replace a newer picture.
        if (!self || self->m_address != address)
            co_return;
        self->m_picture = picture;
        self->update();
    };
    runDetached(load(fetcher, QPointer<CustomerPictureBox>(this), *m_address), QStringLiteral("Customer picture"));
}

void CustomerPictureBox::setLocalPicture(const QImage& picture)
{
    // A marker, not an address to fetch: it makes `paintEvent` treat the box as filled and lets a
    // fetch still under way fail its address check.
    m_address = QStringLiteral("local:");
    m_picture = picture;
    update();
}

void CustomerPictureBox::setUploading(bool uploading)
{
    m_uploading = uploading;
    m_spinner->setVisible(uploading);
    update();
}

void CustomerPictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap counts on release inside the widget's rectangle, corners outside the circle included,
    // so dragging off before letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_uploading)
        emit tapped();
}

void CustomerPictureBox::paintEvent(QPaintEvent*)
{
    const VColorRoles& roles = VPalette::roles();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.fillPath(clip, roles.inputFill);
    if (m_uploading) {
        painter.setPen(QPen(roles.tertiary, 1.5, Qt::DashLine));
        painter.drawEllipse(circle);
        return;
    }
    if (m_address) {
        painter.save();
        painter.setClipPath(clip);
        if (!m_picture.isNull()) {
            // Fills the circle and lets the excess be clipped: in a box of 200 a 400 x 300 picture
            // becomes 266 x 200 and starts at x = -33.
            const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            painter.drawImage(target, m_picture);
        }
        // The strip is drawn even before the image arrives. In a box of 200 it covers the lowest
        // 44 pixels, from 156 down, cut to the circle by the clip.
        const QRectF strip(0, height() * 0.78, width(), height() * 0.22);
        painter.fillRect(strip, QColor(0, 0, 0, 120));
        painter.setPen(Qt::white);
        painter.setFont(VKit::font(14, 600));
        painter.drawText(strip, Qt::AlignCenter, QStringLiteral("Edit"));
        painter.restore();
        return;
    }
    painter.setPen(QPen(roles.tertiary, 1.5, Qt::DashLine));
    painter.drawEllipse(circle);
    const int icon = 40;
    painter.drawPixmap(QRect((width() - icon) / 2, height() / 2 - 56, icon, icon),
        VIcons::pixmap(VIcon::image, VKit::accent(), icon, 1.6, devicePixelRatioF()));
    painter.setPen(roles.onSurface);
    painter.setFont(VKit::font(15, 600));
    painter.drawText(QRect(0, height() / 2 - 8, width(), 22), Qt::AlignCenter, QStringLiteral("Add Image"));
    painter.setPen(VKit::grey());
    painter.setFont(VKit::font(12, 400));
    painter.drawText(QRect(24, height() / 2 + 16, width() - 48, 36), Qt::AlignCenter | Qt::TextWordWrap,
        QStringLiteral("Click to browse or drag to upload"));
}
