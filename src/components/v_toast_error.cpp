/*
 * Packs the arguments of each kind of notice into a VToastContent and hands it to the shared toast
 * service, which builds and places the card.
 */
#include "components/v_toast_error.h"

#include "components/v_toast_service.h"

void VToastError::showToast(
    QWidget* context, const QString& message, const QString& title, const VToastOptions& options)
{
    VToastContent content;
    content.type = options.type;
    content.title = title;
    content.message = message;
    // The icon is the same for every type; options.type only changes the card's colour.
    content.icon = VIcon::warning;
    content.alignment = options.alignment;
    content.autoCloseDuration = options.autoCloseDuration;
    VToastService::instance().show(context, content);
}

void VToastError::showSuccessToast(QWidget* context, const QString& message, const QString& title)
{
    // Alignment and duration are not set here, so the defaults of VToastContent apply.
    VToastContent content;
    content.type = VToastType::success;
    content.title = title;
    content.message = message;
    content.icon = VIcon::doubleCheck;
    VToastService::instance().show(context, content);
}

void VToastError::showActionToast(QWidget* context, const QString& message, const QString& title,
    const QString& actionLabel, std::function<void()> onAction, const VToastOptions& options)
{
    VToastContent content;
    content.type = options.type;
    content.title = title;
    content.message = message;
    content.icon = options.type == VToastType::success ? VIcon::doubleCheck : VIcon::warning;
    content.alignment = options.alignment;
    content.autoCloseDuration = options.autoCloseDuration;
    // An empty label gives a card without the button, yet a set onAction still makes the card
    // close as soon as the page that raised it goes.
    content.actionLabel = actionLabel;
    content.onAction = std::move(onAction);
    VToastService::instance().show(context, content);
}
