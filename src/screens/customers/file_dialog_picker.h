/*
 * Implements FilePicker with Qt's file dialog, holding the parent weakly so that a destroyed
 * window leaves a null pointer behind.
 */
#pragma once

#include "platform/file_picker.h"

#include <QPointer>
#include <QWidget>

// The system's open-file dialog over a window.
class FileDialogPicker : public FilePicker
{
public:
    explicit FileDialogPicker(QWidget* parent)
        : m_parent(parent)
    { }
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) override;

private:
    QPointer<QWidget> m_parent;
};
