/*
 * Has a picker choose an image, asks it for the path alone, and reads the file here. Exceptions
 * from the picker and from opening the file end in the same catch, so the caller sees a failure
 * just as it sees a cancel: no bytes.
 */
#include "components/image_pickers/platform_image_picker_mobile.h"

#include "blocs/bloc.h"
#include "blocs/permission_checks.h"
#include "components/image_pickers/image_file_picker.h"

#include <QFile>
#include <QPointer>
#include <memory>
#include <stdexcept>

PlatformImagePickerMobile::PlatformImagePickerMobile(ImageFilePicker* picker, QWidget* parent)
    : m_picker(picker)
    , m_parent(parent)
{ }

QCoro::Task<std::optional<QByteArray>> PlatformImagePickerMobile::pickImage()
{
    qCDebug(lcHelpers) << "Attempting to pick image...";
    try {
        // Owns the fallback picker in the coroutine frame, so it stays alive while the dialog is
        // awaited. A picker given to the constructor is used through the raw pointer and not
        // deleted here.
        std::unique_ptr<ImageFilePicker> dialogPicker;
        ImageFilePicker* picker = m_picker;
        if (!picker) {
            dialogPicker = std::make_unique<VImageFilePicker>(m_parent);
            picker = dialogPicker.get();
        }
        const ImagePickRequest request {.withData = false};
        const std::optional<PickedFile> picked = co_await picker->pickImageFile(request);
        if (!picked)
            co_return std::nullopt;
        QFile file(picked->path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        co_return file.readAll();
    } catch (...) {
        qCDebug(lcHelpers).noquote() << QStringLiteral("Error picking image: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}
