#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

class QWidget;

enum class VToastType { warning, error, success };

struct VToastOptions
{
    Qt::Alignment alignment = Qt::AlignTop | Qt::AlignRight;
    std::chrono::milliseconds autoCloseDuration {5000};
    VToastType type = VToastType::warning;
};

// The application's short notices over the current window. The message comes before the title.
class VToastError
{
public:
    static void showToast(
        QWidget* context, const QString& message, const QString& title, const VToastOptions& options = {});
    static void showSuccessToast(QWidget* context, const QString& message, const QString& title);
    // A success notice with a button under the message that runs `onAction` ("Open").
    static void showActionToast(QWidget* context, const QString& message, const QString& title,
        const QString& actionLabel, std::function<void()> onAction, const VToastOptions& options = {});
};
