#include "app/main_window.h"

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tuvane 2.0"));
    resize(1280, 800);
}
