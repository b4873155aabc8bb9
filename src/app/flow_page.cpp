/*
 * Draws the page shown while a flow runs: gradient, logo, progress bar and labels. The bar keeps
 * the value asked for apart from the one drawn: setValue starts an animation whose ticks write
 * m_shown and request a repaint, while the indeterminate mode draws from m_phase, driven by a
 * second, endless animation. FlowPage takes its label colours from the theme once, when it is
 * built, but compares the gradient's colours at each paint and redraws its cached pixmap when they
 * differ.
 */
#include "app/flow_page.h"

#include "components/themes.h"
#include "components/v_palette.h"

#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

FlowProgressBar::FlowProgressBar(QWidget* parent)
    : QWidget(parent)
    , m_valueAnimation(new QVariantAnimation(this))
    , m_runAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("flowProgressBar"));
    setFixedSize(300, 10);
    m_valueAnimation->setDuration(350);
    m_valueAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_valueAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
    m_runAnimation->setDuration(1400);
    m_runAnimation->setStartValue(0.0);
    m_runAnimation->setEndValue(1.0);
    // Minus one repeats without end, so only stop() in setIndeterminate ends it; one sweep takes
    // 1.4 s.
    m_runAnimation->setLoopCount(-1);
    connect(m_runAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
}

void FlowProgressBar::setValue(double value)
{
    // Out-of-range values are clamped, so 1.7 fills the bar and no more.
    value = qBound(0.0, value, 1.0);
    m_target = value;
    // start() does nothing on an animation that is still running, so it is stopped first.
    m_valueAnimation->stop();
    // Starts from what is drawn, not from the old target, so the bar does not jump: at 0.5 on its
    // way to 0.8, a new value of 0.9 runs from 0.5 to 0.9.
    m_valueAnimation->setStartValue(m_shown);
    m_valueAnimation->setEndValue(value);
    m_valueAnimation->start();
}

void FlowProgressBar::setIndeterminate(bool indeterminate)
{
    // The value animation is left untouched, so a value set during the indeterminate run is the
    // one drawn when it ends.
    m_indeterminate = indeterminate;
    if (indeterminate)
        m_runAnimation->start();
    else
        m_runAnimation->stop();
    update();
}

void FlowProgressBar::paintEvent(QPaintEvent*)
{
    const Theme& theme = currentTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    // Keeps both fills inside the rounded track; the indeterminate bar is drawn past its ends on
    // purpose.
    QPainterPath clip;
    clip.addRoundedRect(track, 8, 8);
    painter.setClipPath(clip);
    // The track colour is translucent: it darkens (or lightens) the gradient behind it.
    painter.fillRect(track, theme.dark ? QColor(255, 255, 255, 26) : QColor(0x21, 0x23, 0x25, 20));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.primary);
    if (m_indeterminate) {
        // On the 300 wide track the bar is 105 wide and moves from -105 at phase 0 through 97.5 at
        // 0.5 to 300 at 1. It is wholly outside at both ends, so the jump back at each loop is not
        // seen.
        const double w = track.width() * 0.35;
        const double x = -w + (track.width() + w) * m_phase;
        painter.drawRoundedRect(QRectF(x, 0, w, track.height()), 8, 8);
    } else if (m_shown > 0) {
        // Never narrower than the track is high, to leave room for the rounded ends: 0.01 would be
        // 3 wide and is drawn as 10. At zero nothing is drawn.
        painter.drawRoundedRect(QRectF(0, 0, qMax(track.height(), track.width() * m_shown), track.height()), 8, 8);
    }
}

QLabel* tuvaneLogo(int height, QWidget* parent)
{
    auto* logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("logo"));
    const qreal dpr = logo->devicePixelRatioF();
    // Read and scaled once per size: the loading and sign-out pages show it at each visit.
    static QHash<int, QPixmap> scaledBySize;
    // Counted in device pixels: a height of 30 at a ratio of 1.5 is scaled to 45.
    const int pixels = qRound(height * dpr);
    auto found = scaledBySize.find(pixels);
    if (found == scaledBySize.end()) {
        const QPixmap pixmap(QStringLiteral(":/assets/TuvaneLogo.png"));
        QPixmap scaled = pixmap.scaledToHeight(pixels, Qt::SmoothTransformation);
        // Tells Qt that the pixels are denser than logical ones; without it the 45 pixels would be
        // laid out as 45 logical units instead of 30.
        scaled.setDevicePixelRatio(dpr);
        found = scaledBySize.insert(pixels, scaled);
    }
    logo->setPixmap(*found);
    logo->setFixedHeight(height);
    logo->setAlignment(Qt::AlignCenter);
    return logo;
}

FlowPage::FlowPage(Content content, QWidget* parent)
    : QWidget(parent)
{
    // An empty page has no layout, and its four child pointers stay null, so callers of the
    // accessors must expect that.
    if (content == Content::empty)
        return;
    const Theme& theme = currentTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addStretch();

    QLabel* logo = tuvaneLogo(30, this);
    // Replaces the name tuvaneLogo gave it, so that this logo can be found apart from others.
    logo->setObjectName(QStringLiteral("flowLogo"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(30);

    m_bar = new FlowProgressBar(this);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    QPalette textPalette = palette();
    textPalette.setColor(QPalette::WindowText, theme.dark ? theme.textOther : theme.onSurface);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("flowText"));
    m_text->setFont(VKit::font(14, 500));
    m_text->setPalette(textPalette);
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text, 0, Qt::AlignHCenter);

    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("flowCounter"));
    m_counter->setFont(VKit::font(13));
    m_counter->setPalette(textPalette);
    m_counter->setAlignment(Qt::AlignCenter);
    // A hidden label takes no room in the layout; only the spacing of 4 above it remains.
    m_counter->hide();
    layout->addSpacing(4);
    layout->addWidget(m_counter, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Centred on the column's spot but 160 lower, outside the layout so the column does not move.
    m_hint = new QLabel(tr("This may take a few minutes"), this);
    m_hint->setObjectName(QStringLiteral("flowHint"));
    m_hint->setFont(VKit::font(13));
    QPalette hintPalette = palette();
    hintPalette.setColor(QPalette::WindowText, VKit::withAlpha(theme.onSurface, 0.5));
    m_hint->setPalette(hintPalette);
    m_hint->setAlignment(Qt::AlignCenter);
    // Stays hidden until a caller shows it through hintLabel(); resizeEvent places it all the
    // same.
    m_hint->hide();
}

void FlowPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Null on an empty page. On a page 800 high, a hint 20 high gets its top at 390 + 160 = 550.
    if (m_hint) {
        const QSize hint = m_hint->sizeHint();
        m_hint->setGeometry(
            (width() - hint.width()) / 2, (height() - hint.height()) / 2 + 160, hint.width(), hint.height());
    }
}

void FlowPage::paintEvent(QPaintEvent*)
{
    const Theme& theme = currentTheme();
    // Drawn once per size and theme: the progress bar repaints the page behind it at every step.
    const qreal ratio = devicePixelRatioF();
    // In device pixels, as QPixmap::size() counts them, so the comparison below is like with like.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_background.size() != pixels || m_background.devicePixelRatio() != ratio
        || m_backgroundFrom != theme.gradientStart || m_backgroundTo != theme.gradientEnd) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in logical units and rect() covers the whole
        // image.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter fill(&image);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, theme.gradientStart);
        gradient.setColorAt(1, theme.gradientEnd);
        VKit::fillInBands(fill, rect(), gradient);
        // The painter must let go of the image before the image is moved from.
        fill.end();
        m_background = QPixmap::fromImage(std::move(image));
        m_backgroundFrom = theme.gradientStart;
        m_backgroundTo = theme.gradientEnd;
    }
    QPainter painter(this);
    VKit::drawPixmapInBands(painter, QPoint(0, 0), m_background);
}
