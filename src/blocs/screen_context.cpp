/*
 * Logs each notice and keeps it, so toasts() lists them in the order raised.
 */
#include "blocs/screen_context.h"

#include "blocs/bloc.h"

void DetachedScreenContext::showToast(const QString& message, const QString& title, ScreenToastKind kind)
{
    qCDebug(lcBlocs).noquote() << "Notice:" << title << "-" << message;
    m_toasts.push_back({message, title, kind});
}
