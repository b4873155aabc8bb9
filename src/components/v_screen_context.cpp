/*
 * Turns a screen's notice into a toast over its widget. The guarded pointer becomes null when the
 * widget is destroyed, so a late notice is dropped.
 */
#include "components/v_screen_context.h"

#include "components/v_toast_error.h"

void VScreenContext::showToast(const QString& message, const QString& title, ScreenToastKind kind)
{
    if (!m_screen)
        return;
    VToastOptions options;
    options.type = kind == ScreenToastKind::success ? VToastType::success
        : kind == ScreenToastKind::error            ? VToastType::error
                                                    : VToastType::warning;
    VToastError::showToast(m_screen, message, title, options);
}
