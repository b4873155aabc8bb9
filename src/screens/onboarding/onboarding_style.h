#pragma once

#include <QEasingCurve>
#include <QLabel>
#include <QPainterPath>
#include <QWidget>

// Measures and timings of the onboarding wizard's pages.
namespace OnboardingLayout {
// At this width and more, the pages put their panels side by side.
inline constexpr int wideFrom = 1000;
// The user editor lays its fields side by side from this width.
inline constexpr int editorWideFrom = 700;
inline constexpr int cardRadius = 22;
inline constexpr int panelWidth = 450;
inline constexpr int welcomeHeight = 600;
inline constexpr int welcomeNarrowPicture = 500;
inline constexpr int completeHeight = 400;
inline constexpr int usersCardWidth = 900;
inline constexpr int usersCardHeight = 600;
inline constexpr int usersTableHeight = 300;
inline constexpr int editorWidth = 900;
inline constexpr int pictureDiameter = 250;
inline constexpr int narrowInset = 30;
// Pager movements.
inline constexpr int dotMoveMs = 1000;
inline constexpr int pageMoveMs = 800;
// "Skip" aims past the end; the pager stops at its last page.
inline constexpr int skipTarget = 6;
// The users page waits this long after its connection check before it downloads the users.
inline constexpr int usersDownloadDelayMs = 2000;
} // namespace OnboardingLayout

// The emphasized ease-in-out of Material motion, as two cubic segments.
QEasingCurve onboardingEmphasizedCurve();

class QScrollArea;

// A transparent vertical scroll area with slim bars around the content.
QScrollArea* onboardingScroll(QWidget* content, QWidget* parent);

// A text in the kit's font and the theme's text colour; `primary` takes the theme's primary colour.
QLabel* onboardingLabel(const QString& text, int pixelSize, int weight, QWidget* parent, bool primary = false);

// The wizard's rounded card (radius 22) on the surface colour with a faint border.
class OnboardingCard : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A picture cropped to fill its place, with the corners on the given sides rounded like the card.
class OnboardingPicture : public QWidget
{
    Q_OBJECT

public:
    // Behind: a picture not decoded yet in this process is decoded on a worker thread from the
    // widget's first paint, the pane tinted until it is (for a screen that must show at once, such
    // as the first at start-up).
    enum class Decoding { now, behind };
    OnboardingPicture(
        const QString& resource, Qt::Edges roundedEdges, QWidget* parent = nullptr, Decoding decoding = Decoding::now);
    bool isDecoded() const { return !m_picture.isNull(); }
    void setRoundedEdges(Qt::Edges edges);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture scaled, cropped and cut to the outline at the widget's size in device pixels,
    // made once per size and edges: a smooth scaling of the full picture, or its clipping, at every
    // paint holds the event loop.
    const QPixmap& fitted();
    QPainterPath outline(const QRectF& area) const;
    void decodeBehind();

    QString m_resource;
    QPixmap m_picture;
    QPixmap m_fitted;
    Qt::Edges m_rounded;
    bool m_decodeDue = false;
};
