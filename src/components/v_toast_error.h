#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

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
};
