#pragma once

#include "blocs/screen_context.h"

#include <QPointer>
#include <QWidget>
#include <memory>

// The screen context of a widget: shown while the widget exists and is part of a window; notices
// go over its window.
class VScreenContext : public ScreenContext
{
public:
    explicit VScreenContext(QWidget* screen)
        : m_screen(screen)
    { }

    static std::shared_ptr<VScreenContext> of(QWidget* screen) { return std::make_shared<VScreenContext>(screen); }

    bool isShown() const override { return !m_screen.isNull(); }
    void showToast(const QString& message, const QString& title, ScreenToastKind kind) override;
    QWidget* widget() const { return m_screen; }

private:
    QPointer<QWidget> m_screen;
};
