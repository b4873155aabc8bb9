#pragma once

#include <QByteArray>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class ImageFilePicker;

// Picks one image and takes the bytes the picker delivers with it, never reading the file itself:
// the location editor.
class PlatformImagePickerWeb
{
public:
    // Without a picker, the file dialog over `parent`'s window.
    explicit PlatformImagePickerWeb(ImageFilePicker* picker = nullptr, QWidget* parent = nullptr);

    // The delivered bytes; nothing when cancelled, when the picker delivered none, or on any error.
    QCoro::Task<std::optional<QByteArray>> pickImage();

private:
    ImageFilePicker* m_picker;
    QWidget* m_parent;
};
