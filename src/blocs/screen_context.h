#pragma once

#include <QString>
#include <memory>
#include <vector>

enum class ScreenToastKind { warning, error, success };

// What a flow started from a screen needs of that screen, without knowing its widgets. The UI
// implements it over the widget that started the flow (see components/v_screen_context.h).
class ScreenContext
{
public:
    virtual ~ScreenContext() = default;

    // False once the screen that started the flow is gone; a multi-step flow then stops silently.
    virtual bool isShown() const = 0;
    // The application's short notice over the screen's window; the message comes before the title.
    virtual void showToast(const QString& message, const QString& title, ScreenToastKind kind) = 0;
};

// A context with no screen behind it: always shown, notices only logged. For flows started by
// the application itself, and for tests.
class DetachedScreenContext : public ScreenContext
{
public:
    bool isShown() const override { return m_shown; }
    void showToast(const QString& message, const QString& title, ScreenToastKind kind) override;
    void setShown(bool shown) { m_shown = shown; }

    struct Toast
    {
        QString message;
        QString title;
        ScreenToastKind kind;
    };
    const std::vector<Toast>& toasts() const { return m_toasts; }

private:
    bool m_shown = true;
    std::vector<Toast> m_toasts;
};
