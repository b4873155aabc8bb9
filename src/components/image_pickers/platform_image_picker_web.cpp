/*
 * Has a picker choose an image and deliver its contents, then passes those bytes on without
 * opening the path. Errors are caught and logged, so they reach the caller as an empty result.
 */
#include "components/image_pickers/platform_image_picker_web.h"

#include "blocs/bloc.h"
#include "blocs/permission_checks.h"
#include "components/image_pickers/image_file_picker.h"

#include <memory>

PlatformImagePickerWeb::PlatformImagePickerWeb(ImageFilePicker* picker, QWidget* parent)
    : m_picker(picker)
    , m_parent(parent)
{ }

QCoro::Task<std::optional<QByteArray>> PlatformImagePickerWeb::pickImage()
{
    try {
        // Keeps the fallback picker alive across the wait below; a picker given to the constructor
        // is not owned.
        std::unique_ptr<ImageFilePicker> dialogPicker;
        ImageFilePicker* picker = m_picker;
        if (!picker) {
            dialogPicker = std::make_unique<VImageFilePicker>(m_parent);
            picker = dialogPicker.get();
        }
        const ImagePickRequest request {.withData = true};
        const std::optional<PickedFile> picked = co_await picker->pickImageFile(request);
        if (picked && picked->bytes)
            co_return *picked->bytes;
    } catch (...) {
        qCDebug(lcHelpers).noquote() << QStringLiteral("Error picking image: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}
