#pragma once

#include <QMainWindow>
#include <QRect>
#include <QSize>

class QScreen;

// The application's one top-level window. It opens at the designed size where the screen has room
// for it, at the screen's available area where it has not (a 1024×768 till, an 800×600 kiosk), and
// stays on the screen it is on when that screen's area shrinks or the window moves to another.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize designedSize {1280, 800};

    explicit MainWindow(QWidget* parent = nullptr);

    // The designed size cut to the available area, centred on it; frame is what a window manager
    // adds around the window (nothing without one).
    static QRect fittedGeometry(const QRect& available, const QMargins& frame = {}, QSize designed = designedSize);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitTo(QScreen* screen);
    void followScreen(QScreen* screen);

    QScreen* m_followed = nullptr;
};
