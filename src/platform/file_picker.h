#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// Lets the user choose one file. The real picker is a dialog, so it lives with the widgets and is
// handed to the services from there.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // The chosen file's path, or nothing when the user cancels. `extensions` without dots.
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) = 0;
};
