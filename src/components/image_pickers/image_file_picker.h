#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

// One picked file: its path, and its bytes when the picker was asked to deliver them.
struct PickedFile
{
    QString path;
    std::optional<QByteArray> bytes;
};

struct ImagePickRequest
{
    // The picker reads the file and hands its bytes along with the path.
    bool withData = false;
};

// The operating system's picker for one image file. Tests give their own.
class ImageFilePicker
{
public:
    virtual ~ImageFilePicker() = default;
    // Nothing when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest request) = 0;

    // The image types offered, without dots.
    static QStringList imageExtensions();
};

// The file dialog over `parent`'s window.
class VImageFilePicker : public ImageFilePicker
{
public:
    explicit VImageFilePicker(QWidget* parent = nullptr)
        : m_parent(parent)
    { }
    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest request) override;

private:
    QPointer<QWidget> m_parent;
};
