/*
 * Fits the main window to the screen it is on. The constructor picks a first geometry from the
 * screen under the cursor. Every show then follows the window's own screen, and a change of screen
 * or of its available area runs fitTo again, which resizes only when the window with its frame no
 * longer fits.
 */
#include "app/main_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tuvane 2.0"));
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(fittedGeometry(screen->availableGeometry()));
    else
        resize(designedSize);
}

QRect MainWindow::fittedGeometry(const QRect& available, const QMargins& frame, QSize designed)
{
    const QRect room = available.marginsRemoved(frame);
    if (room.isEmpty())
        return QRect(QPoint(0, 0), designed);
    // On 1920×1040 without a frame the window keeps 1280×800 and lands at (320, 120); on 1024×728
    // it is cut to 1024×728 at the area's corner.
    const QSize size = designed.boundedTo(room.size());
    QRect fitted(QPoint(0, 0), size);
    fitted.moveCenter(room.center());
    // An odd pixel of centring never puts the window past the area's edge.
    fitted.moveTopLeft(QPoint(std::max(fitted.left(), room.left()), std::max(fitted.top(), room.top())));
    return fitted;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (QWindow* handle = windowHandle()) {
        // Once a screen is followed, showing the window again does not connect this a second time.
        if (!m_followed) {
            connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
                followScreen(screen);
                fitTo(screen);
            });
        }
        followScreen(handle->screen());
        fitTo(handle->screen());
    }
}

void MainWindow::followScreen(QScreen* screen)
{
    if (screen == m_followed)
        return;
    // Without this, a change on the screen left behind would still fit the window to that screen.
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, [this, screen] { fitTo(screen); });
}

void MainWindow::fitTo(QScreen* screen)
{
    if (!screen || isMaximized() || isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    // What the window manager adds around the window counts against the room on the screen.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    if (available.marginsRemoved(margins).contains(inner))
        return;
    // A smaller window keeps its size and a larger one is cut first: 1500×700 becomes 1280×700
    // before it is bounded by the room.
    setGeometry(fittedGeometry(available, margins, size().expandedTo(QSize(1, 1)).boundedTo(designedSize)));
}
