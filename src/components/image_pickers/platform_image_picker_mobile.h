#pragma once

#include <QByteArray>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class ImageFilePicker;

// Picks one image and reads it from its path: the product, user, customer and supplier editors.
class PlatformImagePickerMobile
{
public:
    // Without a picker, the file dialog over `parent`'s window.
    explicit PlatformImagePickerMobile(ImageFilePicker* picker = nullptr, QWidget* parent = nullptr);

    // The image's bytes; nothing when cancelled or when anything fails (logged, never shown).
    QCoro::Task<std::optional<QByteArray>> pickImage();

private:
    ImageFilePicker* m_picker;
    QWidget* m_parent;
};

using PlatformImagePicker = PlatformImagePickerMobile;
