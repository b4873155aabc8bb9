#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

class VSpinner;

// The editor's round picture: the picture cropped to the circle with an "Edit" strip, or an
// invitation to add one; a spinner while a picture is uploading. Only a tap opens the picker.
class CustomerPictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerPictureBox(int diameter, QWidget* parent = nullptr);

    void setAddress(const std::optional<QString>& address);
    // A picture that has no address yet (picked, still to be uploaded), shown as a stored one is.
    void setLocalPicture(const QImage& picture);
    void setUploading(bool uploading);
    bool isUploading() const { return m_uploading; }
    bool hasPicture() const { return !m_picture.isNull(); }
    std::optional<QString> address() const { return m_address; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_diameter;
    std::optional<QString> m_address;
    QImage m_picture;
    bool m_uploading = false;
    VSpinner* m_spinner;
};
