/*
 * Draws a badge and derives the letters it may carry. The widget holds initials, colour, shape and
 * picture, and paintEvent() passes them to the static render(), which builds a pixmap that holds
 * either the picture or the letters. loadPicture() fetches in the background and hands its result
 * to setPicture(), which schedules the repaint. The remaining static functions only turn names
 * into letters and touch no widget state.
 */
#include "components/v_avatar.h"

#include "components/v_image_fetcher.h"
#include "components/v_palette.h"

#include <QPainter>
#include <QPainterPath>

VAvatar::VAvatar(const QString& initials, const QColor& color, const QSize& size, Shape shape, QWidget* parent)
    : QWidget(parent)
    , m_initials(initials)
    , m_color(color)
    , m_shape(shape)
{
    setFixedSize(size);
}

void VAvatar::loadPicture(const std::optional<QString>& address, Fit fit)
{
    // An absent or empty address, or a missing fetcher, ends the call with the badge unchanged.
    const std::shared_ptr<VImageFetcher> fetcher = VImageFetcher::defaultFetcher();
    if (!address || address->isEmpty() || !fetcher)
        return;
    m_fit = fit;
    // Passing this as the context ties the callback to the widget's lifetime. A null image is
    // dropped, so whatever the badge showed before stays.
    QCoro::connect(fetcher->fetch(QUrl(*address)), this, [this, fit](const QImage& picture) {
        if (!picture.isNull())
            setPicture(picture, fit);
    });
}

void VAvatar::setPicture(const QImage& picture, Fit fit)
{
    m_picture = picture;
    m_fit = fit;
    update();
}

QPixmap VAvatar::render(const QString& initials, const QColor& color, const QSize& size, Shape shape,
    const QImage& picture, int fontSize, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels but painted in logical ones: size 40 at ratio 2
    // gives 80 pixels, while box stays 40 wide.
    QPixmap pm(size * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    QPainterPath clip;
    if (shape == Shape::circle)
        clip.addEllipse(box);
    else
        clip.addRoundedRect(box, 8, 8);
    // On a circle the picture covers the whole face and its overflow is split evenly between both
    // sides. A 200x100 picture on a 40x40 badge at ratio 2 scales to 160x80, or 80x40 logical, so
    // offset is (20, 0) and drawing starts at x = -20.
    if (!picture.isNull() && shape == Shape::circle) {
        painter.setClipPath(clip);
        const QImage scaled
            = picture.scaled(size * devicePixelRatio, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPointF offset((scaled.width() / devicePixelRatio - size.width()) / 2,
            (scaled.height() / devicePixelRatio - size.height()) / 2);
        painter.drawImage(QRectF(-offset, QSizeF(scaled.size()) / devicePixelRatio), scaled);
        return pm;
    }
    // The colour goes down first because a picture in a rounded box is fitted whole and may leave
    // strips uncovered: 200x100 in 40x40 becomes 40x20, with 10 of colour above and below.
    painter.fillPath(clip, color);
    if (!picture.isNull()) {
        const QSizeF fitted = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), picture);
        return pm;
    }
    painter.setPen(Qt::white);
    // Without a given size the letters take two fifths of the height, at least 10: height 40 gives
    // 16, height 20 gives 8 and so 10.
    painter.setFont(VKit::font(fontSize > 0 ? fontSize : std::max(10, size.height() * 2 / 5), 700));
    painter.drawText(box, Qt::AlignCenter, initials);
    return pm;
}

void VAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, render(m_initials, m_color, size(), m_shape, m_picture, 0, devicePixelRatioF()));
}

QString VAvatar::userInitials(const std::optional<QString>& fname, const std::optional<QString>& sname)
{
    QString initials;
    if (fname && !fname->isEmpty())
        initials += fname->at(0).toUpper();
    if (sname && !sname->isEmpty())
        initials += sname->at(0).toUpper();
    return initials;
}

QString VAvatar::initialsOf(const QString& name)
{
    // Skipping empty parts keeps repeated spaces from counting as words: "anna  maria lee" gives
    // "AM".
    const QStringList words = name.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    if (words.size() == 1)
        return words.first().left(1).toUpper();
    return (words.at(0).left(1) + words.at(1).left(1)).toUpper();
}

QString VAvatar::siteBadgeText(const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return {};
    // The length test counts characters, not words, so "ab" still becomes "A" through
    // initialsOf().
    return name->size() >= 2 ? initialsOf(*name) : name->toUpper();
}
