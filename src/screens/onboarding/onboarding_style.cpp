#include "screens/onboarding/onboarding_style.h"

#include "components/themes.h"
#include "components/v_palette.h"
#include "screens/settings/settings_page.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollArea>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The sign-in screen is made again at every sign-out: its picture is decoded once, and the picture
// fitted to a size is kept, so that the new screen's first paint does not scale it again.
QString pictureKey(const QString& resource)
{
    return QStringLiteral("onboarding-picture:") + resource;
}

QPixmap decodedPicture(const QString& resource)
{
    const QString key = pictureKey(resource);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(resource);
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

} // namespace

QEasingCurve onboardingEmphasizedCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.05, 0.0), QPointF(0.133333, 0.06), QPointF(0.166666, 0.4));
    curve.addCubicBezierSegment(QPointF(0.208333, 0.82), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QScrollArea* onboardingScroll(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(SettingsStyle::scrollBars());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget() turns the fill on; the page's gradient or card shows through instead.
    content->setAutoFillBackground(false);
    return scroll;
}

QLabel* onboardingLabel(const QString& text, int pixelSize, int weight, QWidget* parent, bool primary)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(pixelSize, weight));
    label->setWordWrap(true);
    const Theme& theme = currentTheme();
    const QColor color = primary ? theme.primary : VPalette::roles().onSurface;
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

OnboardingCard::OnboardingCard(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void OnboardingCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(
        painter, rect(), OnboardingLayout::cardRadius, roles.surface, VKit::withAlpha(roles.onSurface, 0.08));
}

OnboardingPicture::OnboardingPicture(
    const QString& resource, Qt::Edges roundedEdges, QWidget* parent, Decoding decoding)
    : QWidget(parent)
    , m_resource(resource)
    , m_rounded(roundedEdges)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (decoding == Decoding::now || QPixmapCache::find(pictureKey(resource), &m_picture)) {
        m_picture = decodedPicture(resource);
        return;
    }
    m_decodeDue = true;
}

void OnboardingPicture::decodeBehind()
{
    m_decodeDue = false;
    // Decoded meanwhile for another picture of the same resource.
    if (QPixmapCache::find(pictureKey(m_resource), &m_picture))
        return;
    auto* decoded = new QFutureWatcher<QImage>(this);
    connect(decoded, &QFutureWatcher<QImage>::finished, this, [this, decoded] {
        const QImage image = decoded->result();
        decoded->deleteLater();
        if (image.isNull())
            return;
        m_picture = QPixmap::fromImage(image);
        QPixmapCache::insert(pictureKey(m_resource), m_picture);
        m_fitted = QPixmap();
        update();
    });
    decoded->setFuture(QtConcurrent::run([resource = m_resource] { return QImage(resource); }));
}

void OnboardingPicture::setRoundedEdges(Qt::Edges edges)
{
    if (edges == m_rounded)
        return;
    m_rounded = edges;
    m_fitted = QPixmap();
    update();
}

QPainterPath OnboardingPicture::outline(const QRectF& area) const
{
    const qreal r = OnboardingLayout::cardRadius;
    // Round every corner that touches a rounded edge; square the rest by covering them.
    QPainterPath path;
    path.addRoundedRect(area, r, r);
    QPainterPath square;
    if (!(m_rounded & Qt::TopEdge) || !(m_rounded & Qt::LeftEdge))
        square.addRect(QRectF(area.left(), area.top(), r, r));
    if (!(m_rounded & Qt::TopEdge) || !(m_rounded & Qt::RightEdge))
        square.addRect(QRectF(area.right() - r, area.top(), r, r));
    if (!(m_rounded & Qt::BottomEdge) || !(m_rounded & Qt::LeftEdge))
        square.addRect(QRectF(area.left(), area.bottom() - r, r, r));
    if (!(m_rounded & Qt::BottomEdge) || !(m_rounded & Qt::RightEdge))
        square.addRect(QRectF(area.right() - r, area.bottom() - r, r, r));
    return path.united(square);
}

void OnboardingPicture::paintEvent(QPaintEvent*)
{
    // Decoded once it is to be seen: a screen made and left before its first paint (the sign-in
    // screen of a till that starts signed in) decodes nothing.
    if (m_decodeDue)
        decodeBehind();
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(outline(QRectF(rect())));
        painter.fillRect(rect(), VKit::withAlpha(VKit::accent(), 0.2));
        return;
    }
    VKit::drawPixmapInBands(painter, QPoint(0, 0), fitted());
}

const QPixmap& OnboardingPicture::fitted()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!m_fitted.isNull() && m_fitted.size() == pixels && m_fitted.devicePixelRatio() == ratio)
        return m_fitted;
    if (pixels.isEmpty()) {
        m_fitted = QPixmap();
        return m_fitted;
    }
    const QString key = QStringLiteral("onboarding-fitted:%1:%2x%3@%4:%5")
                            .arg(m_resource)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio)
                            .arg(int(m_rounded));
    if (QPixmapCache::find(key, &m_fitted))
        return m_fitted;
    // Filled by the picture's middle, the rest cropped.
    const QSize scaled
        = QSizeF(m_picture.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding).toSize().expandedTo(pixels);
    const QPixmap whole = m_picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap cropped = whole.copy(
        QRect(QPoint((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2), pixels));
    cropped.setDevicePixelRatio(ratio);
    // The rounded corners are cut out here, once: an antialiased clip over the whole picture at
    // every paint costs more than the drawing itself.
    m_fitted = QPixmap(pixels);
    m_fitted.setDevicePixelRatio(ratio);
    m_fitted.fill(Qt::transparent);
    QPainter painter(&m_fitted);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline(QRectF(QPointF(0, 0), QSizeF(size()))));
    VKit::paintInBands(painter, rect(), [&] { painter.drawPixmap(QPointF(0, 0), cropped); });
    painter.end();
    QPixmapCache::insert(key, m_fitted);
    return m_fitted;
}
