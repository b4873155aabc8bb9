/*
 * Builds the shared pieces of the sign-in screens: line pictures, text labels, the support footer,
 * a button that can show a spinner, a confirmation dialog, the page background and the font
 * warm-up. ModalSignInHost links a sign-in flow to these modals: the flow reports toasts, a busy
 * state, further modals and a route, and the host turns them into widgets or navigation. It holds
 * its modal and window through guarded pointers, so a flow may still call it after they are
 * destroyed. The background picture and the warm-up flag are function statics, shared by the whole
 * program and used without a lock, so they belong to the GUI thread.
 */
#include "screens/auth/auth_widgets.h"

#include "app/root_routes.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "platform/open_outcome.h"
#include "screens/auth/company_selection_screen.h"
#include "screens/auth/mfa_screen.h"
#include "screens/auth/mfa_setup_screen.h"
#include "screens/auth/site_selection_screen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <vector>

AuthPictureWidget::AuthPictureWidget(AuthPicture picture, int size, QWidget* parent)
    : QWidget(parent)
    , m_picture(picture)
    , m_color(VKit::accent())
{
    setFixedSize(size, size);
    // Mouse events pass through the picture to its parent, so a picture placed on a clickable
    // widget does not swallow the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuthPictureWidget::setColor(const QColor& color)
{
    m_color = color;
    update();
}

// The shapes are given on a grid of 24 by 24 units and the painter is scaled to the widget. At
// size 60 the scale is 2.5, so a coordinate of 12 lands at pixel 30, the middle.
void AuthPictureWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = width() / 24.0;
    p.scale(s, s);
    // The pen is scaled along with the shapes: 1.5 units at size 60 draw 3.75 pixels wide. The
    // arrow's heavier 2.0 still comes to about 1.2 pixels at the footer's size of 14.
    QPen pen(m_color, m_picture == AuthPicture::externalArrow ? 2.0 : 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (m_picture) {
    case AuthPicture::shieldLock: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.cubicTo(20, 13, 17, 18.5, 12, 21.5);
        shield.cubicTo(7, 18.5, 4, 13, 4, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawRoundedRect(QRectF(8.5, 10.5, 7, 5.5), 1, 1);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half of the ellipse. Its ends lie at y = 7.5 + 6 / 2 = 10.5, the top
        // edge of the lock's body, so the two shapes meet.
        p.drawArc(QRectF(9.75, 7.5, 4.5, 6), 0, 180 * 16);
        break;
    }
    case AuthPicture::checkCircle:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case AuthPicture::personSearch:
        p.drawEllipse(QRectF(5, 3, 7, 7));
        // Shoulders: the arc runs from 30 to 150 degrees, the top of an ellipse whose lower part
        // is left out.
        p.drawArc(QRectF(1.5, 12, 14, 12), 30 * 16, 120 * 16);
        p.drawEllipse(QRectF(13, 12, 6, 6));
        // The handle starts just outside the lens, whose centre is (16, 15) and radius 3: its
        // lower right edge is at about (18.1, 17.1).
        p.drawLine(QPointF(18.2, 17.2), QPointF(21.5, 20.5));
        break;
    case AuthPicture::keyReset:
        p.drawEllipse(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case AuthPicture::externalArrow:
        p.drawPolyline(QPolygonF({QPointF(10, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 14)}));
        p.drawLine(QPointF(12, 12), QPointF(20, 4));
        p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
        break;
    }
}

namespace AuthUi {

QLabel* title(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(pixelSize, 600));
    label->setWordWrap(true);
    return label;
}

QLabel* subtitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(14));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The colour is taken from the current theme and stored in the label's own palette, so it is a
    // copy made when the label is built.
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.5));
    label->setPalette(palette);
    return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(14, 500));
    return label;
}

QWidget* closeRow(std::function<void()> onClose, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    VBackIconOptions options;
    options.iconData = VIcon::close;
    options.iconSize = 30;
    auto* close = new VBackIcon(std::move(onClose), options, row);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("Close"));
    layout->addWidget(close);
    return row;
}

QString supportAddress()
{
    // The help desk's host is a setting; its support home page is always this path.
    const QString host = QSettings()
                             .value(QStringLiteral("support/helpDeskUrl"), QStringLiteral("https://help.tuvane.app"))
                             .toString();
    // The setting is joined as it stands and the path brings its own leading slash, so the stored
    // value is expected to end without one.
    return host + QStringLiteral("/support/home");
}

void launchUrl(const QString& address)
{
    openAddress(QUrl(address));
}

namespace {

// "Visit our Support Centre": primary colour, underlined while hovered, hand cursor.
class SupportLink : public QLabel
{
public:
    explicit SupportLink(QWidget* parent)
        : QLabel(QStringLiteral("Visit our Support Centre"), parent)
    {
        setObjectName(QStringLiteral("supportLink"));
        setCursor(Qt::PointingHandCursor);
        setFont(VKit::font(13));
        // The local variable hides the method of the same name, hence "this->": without it the
        // variable would be initialised from itself.
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, VKit::accent());
        setPalette(palette);
    }

protected:
    void enterEvent(QEnterEvent*) override { setUnderlined(true); }
    void leaveEvent(QEvent*) override { setUnderlined(false); }
    // Acts on the press, not the release, and for whichever mouse button was used.
    void mousePressEvent(QMouseEvent*) override { launchUrl(supportAddress()); }

private:
    void setUnderlined(bool on)
    {
        // A widget's font cannot be changed in place: a copy is altered and set again, which also
        // keeps the size given in the constructor.
        QFont f = font();
        f.setUnderline(on);
        setFont(f);
    }
};

} // namespace

QWidget* supportFooter(QWidget* parent)
{
    auto* footer = new QWidget(parent);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new SupportLink(footer));
    row->addWidget(new AuthPictureWidget(AuthPicture::externalArrow, 14, footer));
    row->addStretch();
    column->addLayout(row);
    auto* notice = new QLabel(QStringLiteral("© Tuvane (Pty) Ltd. All rights reserved."), footer);
    notice->setFont(VKit::font(13));
    notice->setAlignment(Qt::AlignCenter);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.6));
    notice->setPalette(palette);
    column->addWidget(notice);
    return footer;
}

// The label and the spinner sit side by side between two stretches. A hidden widget takes no room
// in a layout, so whichever of the two is visible stays centred.
BusyLargeButton::BusyLargeButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(label, content);
    m_label->setFont(VKit::font(16, 600));
    m_label->setStyleSheet(QStringLiteral("color: white;"));
    m_spinner = new VSpinner(24, 3, content);
    m_spinner->setColor(Qt::white);
    m_spinner->hide();
    row->addStretch();
    row->addWidget(m_label);
    row->addWidget(m_spinner);
    row->addStretch();
    m_button = new VButtonPrimaryLarge(std::move(onPressed), VKit::accent(), content, this);
    // Strong focus lets the button be reached by Tab as well as by a click.
    m_button->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
}

void BusyLargeButton::setBusy(bool busy)
{
    m_busy = busy;
    m_label->setVisible(!busy);
    m_spinner->setVisible(busy);
}

void showConfirmationDialog(QWidget* over, const QString& title, const QString& body, std::function<void()> onContinue)
{
    auto* card = new AuthModalCard;
    card->setObjectName(QStringLiteral("confirmationDialog"));
    card->setMaximumWidth(520);
    QVBoxLayout* layout = card->body();
    // The parameter "title" hides the function of that name, so the call has to be qualified.
    auto* heading = AuthUi::title(title, 20);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = new QLabel(body, card);
    // The body is read as markup, so a caller that puts a name or other outside text into it must
    // escape that text first.
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(VKit::font(14));
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The button callbacks hold the card through a guarded pointer, so a press that arrives after
    // the card is destroyed closes nothing instead of using a dead pointer.
    QPointer<AuthModalCard> guard(card);
    auto* cancel = new VSecondaryButton(
        [guard] {
            if (guard)
                SlideUpModal::closeContaining(guard);
        },
        QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* proceed = new VPrimaryButton(
        [guard, onContinue] {
            if (guard)
                SlideUpModal::closeContaining(guard);
            // Runs after the close call, so that what the callback opens does not come up beneath
            // this dialog. It does not depend on the guard: the choice counts even if the card has
            // already gone.
            onContinue();
        },
        VKit::accent(), Qt::white, QStringLiteral("Continue"));
    proceed->setObjectName(QStringLiteral("continueButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(proceed);
    buttons->addStretch();
    layout->addLayout(buttons);
    SlideUpModal::open(over, card, SlideUpModal::Dismiss::byTapOutside, SlideUpModal::Motion::none);
}

void paintPageBackground(QWidget* page)
{
    // Drawn once per size and theme: a gradient over the whole page at every paint (a spinner's
    // frame, a field's caret) is slow, and Qt spreads a large fill over threads the till's busy
    // cores may not have free.
    static QPixmap drawn;
    // One picture is kept for the whole program, not one per page. Two pages of different sizes
    // painted in turn would each redraw it.
    static bool drawnDark = false;
    const bool dark = VPalette::instance().isDark();
    const qreal ratio = page->devicePixelRatioF();
    // The cache is held in device pixels: a page of 1280 by 800 at a ratio of 1.5 needs 1920 by
    // 1200. Setting the same ratio on the image lets the drawing below keep using the page's own
    // coordinates.
    const QSize pixels = page->size() * ratio;
    if (drawn.size() != pixels || drawnDark != dark || drawn.devicePixelRatio() != ratio) {
        QImage image(pixels, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter fill(&image);
        const QRect area(QPoint(0, 0), page->size());
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, dark ? QColor(0x1B, 0x2A, 0x1F) : QColor(0xE3, 0xF2, 0xE4));
        gradient.setColorAt(1, dark ? QColor(0x10, 0x14, 0x18) : QColor(0xF1, 0xF5, 0xFA));
        VKit::fillInBands(fill, area, gradient);
        // The painter must let go of the image before the image is moved into the pixmap.
        fill.end();
        drawn = QPixmap::fromImage(std::move(image));
        drawnDark = dark;
    }
    QPainter painter(page);
    VKit::drawPixmapInBands(painter, QPoint(0, 0), drawn);
}

namespace {

// The flag sits behind a function so that warmUpFonts() and leaveFontsCold() share it. It means
// "started or not wanted", not "finished".
bool& fontsWarmedUp()
{
    static bool started = false;
    return started;
}

} // namespace

void leaveFontsCold()
{
    // Has an effect only before the first warmUpFonts(): a warm-up already running does not look
    // at the flag again.
    fontsWarmedUp() = true;
}

void warmUpFonts()
{
    if (fontsWarmedUp())
        return;
    fontsWarmedUp() = true;
    // The sizes and weights of the site picker, the main screen's bars, the till and History.
    struct Face
    {
        int size;
        int weight;
    };
    static const Face faces[] = {{14, 500}, {14, 400}, {14, 600}, {15, 600}, {12, 500}, {12, 700}, {22, 800}, {13, 400},
        {13, 500}, {12, 400}, {18, 600}, {20, 700}, {16, 500}, {12, 600}, {13, 600}, {24, 700}, {18, 700}, {16, 600},
        {20, 600}, {14, 700}};
    // The fonts stay referenced, so that their engines stay in Qt's cache.
    static std::vector<QFont> kept;
    // Owned by the application object, so a QApplication must exist before the warm-up starts. One
    // font is handled per tick: the twenty entries take at least 100 ms, with the event loop free
    // between them, and the next tick deletes the timer.
    auto* step = new QTimer(qApp);
    step->setInterval(5);
    // The position must outlive this function, and a lambda that is not mutable cannot change its
    // own copies, so the counter is held through a shared pointer.
    auto next = std::make_shared<std::size_t>(0);
    QObject::connect(step, &QTimer::timeout, step, [step, next] {
        if (*next >= std::size(faces)) {
            step->deleteLater();
            return;
        }
        const Face face = faces[(*next)++];
        const QFont font = VKit::font(face.size, face.weight);
        kept.push_back(font);
        // Shaped and drawn as a label would: the glyphs of a day's words and figures are then
        // rasterised in the font's cache.
        static const QString sample
            = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 R.,:;-+()/%&@#'\"!?");
        // Sized to hold the whole line: the text's width plus 2 pixels on each side, and twice the
        // font size in height. For size 14 that is 28 pixels, with the baseline at 16.
        QImage canvas(QSize(QFontMetrics(font).horizontalAdvance(sample) + 4, face.size * 2),
            QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.drawText(QPoint(2, face.size + 2), sample);
    });
    step->start();
}

} // namespace AuthUi

ModalSignInHost::ModalSignInHost(QWidget* modalContent, std::function<void(bool)> onBusy, ScreenBeneath beneath)
    : m_content(modalContent)
    , m_window(modalContent->window())
    , m_onBusy(std::move(onBusy))
    , m_beneath(beneath)
{ }

void ModalSignInHost::showToast(const QString& message, const QString& title, ScreenToastKind kind)
{
    // A message outlives its modal: once the modal is destroyed the toast goes to the window, and
    // it is dropped only when both are gone.
    QWidget* context = m_content ? m_content.data() : m_window.data();
    if (!context)
        return;
    VToastOptions options;
    options.type = kind == ScreenToastKind::success ? VToastType::success
        : kind == ScreenToastKind::warning          ? VToastType::warning
                                                    : VToastType::error;
    VToastError::showToast(context, message, title, options);
}

void ModalSignInHost::setBusy(bool busy)
{
    // The second test matters because the callback is optional, and calling an empty std::function
    // throws.
    if (m_content && m_onBusy)
        m_onBusy(busy);
}

void ModalSignInHost::showCompanyMismatchDialog(std::function<void()>)
{
    // The modals skip the company check.
}

void ModalSignInHost::showMFAModal(const QString& mfaGuid)
{
    // The screen is created only when there is a window to show it over, so none is left without
    // an owner. The other modal openers below follow the same rule.
    if (m_window)
        openAuthModal(m_window, new MFAScreen(mfaGuid));
}

void ModalSignInHost::showMFASetupModal(const QString& mfaGuid, const QString& provisioningUrl)
{
    if (m_window)
        openAuthModal(m_window, new MFASetupScreen(mfaGuid, provisioningUrl));
}

void ModalSignInHost::showCompanySelectionModal()
{
    if (m_window)
        openAuthModal(m_window, new CompanySelectionScreen);
}

void ModalSignInHost::showSiteSelectionModal()
{
    if (m_window)
        openAuthModal(m_window, new SiteSelectionScreen);
}

// Closes the modals first and navigates second. The navigation does not depend on the window: a
// flow that ends after its window is gone still reaches the new route, provided a navigator
// exists.
void ModalSignInHost::replaceRoute(const QString& route)
{
    // The modal is the top of the navigator: it goes, and nothing may stay over the new route.
    if (m_window) {
        for (SlideUpModal* modal : SlideUpModal::openOver(m_window))
            modal->close();
    }
    RootRoutes* routes = RootRoutes::current();
    if (!routes)
        return;
    // With "replaced", going back from the new route cannot return to a screen that only held a
    // picker; with "stays", the sign-in screen is still underneath.
    if (m_beneath == ScreenBeneath::replaced)
        routes->pushReplacementNamed(route);
    else
        routes->pushNamed(route);
}

void openAuthModal(QWidget* over, QWidget* content)
{
    SlideUpModal::open(over, content);
}
