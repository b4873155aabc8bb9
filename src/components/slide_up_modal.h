#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// A modal over a whole window: the content sits centred on a shaded surface and slides up from
// the bottom edge (fast out, slow in). A tap outside closes it only when it is dismissible (the
// dialogs); the sign-in modals and pickers close themselves.
class SlideUpModal : public QWidget
{
    Q_OBJECT

public:
    enum class Dismiss { never, byTapOutside };
    enum class Motion { slideUp, none };

    // Shows the content over the window of `over`, above every modal already open there.
    static SlideUpModal* open(
        QWidget* over, QWidget* content, Dismiss dismiss = Dismiss::never, Motion motion = Motion::slideUp);
    // The modal holding the widget, or null.
    static SlideUpModal* containing(const QWidget* widget);
    // Closes the modal holding the widget; nothing when there is none.
    static void closeContaining(const QWidget* widget);
    // Every modal open over the window, bottom first.
    static QList<SlideUpModal*> openOver(const QWidget* over);

    QWidget* content() const { return m_content; }
    // While the content slides up, taps outside it are not taken.
    bool isSliding() const { return m_animating; }
    // A dialog whose action runs is kept open until the action ends.
    void setDismiss(Dismiss dismiss) { m_dismiss = dismiss; }
    void close();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SlideUpModal(QWidget* window, QWidget* content, Dismiss dismiss);
    QRect contentRect() const;
    void place();

    QWidget* m_content;
    Dismiss m_dismiss;
    bool m_animating = false;
    bool m_closing = false;
};

// The rounded card of the sign-in modals: 700 wide with a 30 margin, or the space less 30 with a
// 15 margin below 700; it scrolls when it does not fit.
class AuthModalCard : public QWidget
{
    Q_OBJECT

public:
    explicit AuthModalCard(QWidget* parent = nullptr);
    // The layout the card's content goes into.
    class QVBoxLayout* body() const { return m_body; }
    // A row pinned below the scrolling content, made on first use: the card's main button stays in
    // view on a short screen, however long the content above it grows.
    class QVBoxLayout* footer();
    // The width the card takes in a space of that width.
    static int widthFor(int available);
    static int marginFor(int available);
    QSize sizeHint() const override;
    // Called by the modal with the space it has.
    void fitInto(const QSize& space);

signals:
    void narrowChanged(bool narrow);
    // The content's own height changed (a field shown or hidden): the modal places the card again.
    void contentResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class QVBoxLayout* m_body;
    class QScrollArea* m_scroll;
    QWidget* m_inner;
    QWidget* m_footerHost = nullptr;
    class QVBoxLayout* m_footer = nullptr;
    bool m_narrow = false;
    bool m_resizePosted = false;
};
