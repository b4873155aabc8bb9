#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class ScreenContext;

// The screen a shared helper is asked from. The helpers read the boxes and find their services
// themselves, so a caller passes whatever it has: its widget, its screen context, or nothing
// (a service asking on its own behalf).
class HelperContext
{
public:
    HelperContext() = default;
    HelperContext(std::nullptr_t) { }
    HelperContext(QObject* screen)
        : m_screen(screen)
    { }
    HelperContext(ScreenContext& screen)
        : m_context(&screen)
    { }
    HelperContext(const std::shared_ptr<ScreenContext>& screen)
        : m_context(screen.get())
    { }

    QObject* screen() const { return m_screen; }
    ScreenContext* screenContext() const { return m_context; }

private:
    QPointer<QObject> m_screen;
    ScreenContext* m_context = nullptr;
};
