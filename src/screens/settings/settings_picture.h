#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ImageFilePicker;
class VSpinner;

// Picks a picture and uploads it to the images service for the record of `guid` (the record's
// company `cguid`, the image `type`: "User", "Site", "Product"), then reads back its address.
// Nothing when the picker was closed without a choice; fails when the upload or the read-back
// does. `picker` replaces the file dialog over `screen` (tests).
QCoro::Task<std::optional<QString>> pickAndUploadPicture(
    ImageFilePicker* picker, QWidget* screen, QString guid, QString cguid, QString type);

// Where an editor shows its picture while it is uploaded, and once it is.
struct EditorPictureView
{
    std::function<void(bool uploading)> setUploading;
    std::function<void(const std::optional<QString>& address)> setAddress;
};

// An editor's picture: the view's ring while a picture is picked, uploaded and given to `keep`
// (the editor's own use of it, if any), then the view shows it. A failure of any step keeps the
// previous picture and says so over `screen`. Returns the address, or nothing when no picture was
// taken or `screen` went meanwhile.
QCoro::Task<std::optional<QString>> pickEditorPicture(QWidget* screen, ImageFilePicker* picker, QString guid,
    QString cguid, QString type, EditorPictureView view, std::function<QCoro::Task<void>(QString address)> keep = {});

// An editor's picture card: the picture fitted inside the rounded card with an "Edit" strip, or
// "Add Image" over the invitation and the size hint; a spinner while a picture is uploading. A
// tap (press and release inside) runs `onTap`.
class PictureCard : public QWidget
{
    Q_OBJECT

public:
    PictureCard(QSize size, QString invitation, QString hint, std::function<void()> onTap, QWidget* parent = nullptr);

    void setAddress(const std::optional<QString>& address);
    std::optional<QString> address() const { return m_address; }
    void setUploading(bool uploading);
    bool isUploading() const { return m_uploading; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_invitation;
    QString m_hint;
    std::function<void()> m_onTap;
    VSpinner* m_spinner;
    std::optional<QString> m_address;
    QImage m_picture;
    bool m_uploading = false;
};
