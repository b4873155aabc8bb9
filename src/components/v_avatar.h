#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>

// A round (or rounded) badge with initials, replaced by a picture once one has been loaded from its address.
class VAvatar : public QWidget
{
    Q_OBJECT

public:
    enum class Shape { circle, roundedBox };
    enum class Fit { cover, contain };

    VAvatar(const QString& initials, const QColor& color, const QSize& size, Shape shape = Shape::circle,
        QWidget* parent = nullptr);

    // Starts loading the picture through the default image fetcher; a failure keeps the initials.
    void loadPicture(const std::optional<QString>& address, Fit fit = Fit::cover);
    void setPicture(const QImage& picture, Fit fit = Fit::cover);
    QString initials() const { return m_initials; }
    bool hasPicture() const { return !m_picture.isNull(); }

    static QPixmap render(const QString& initials, const QColor& color, const QSize& size, Shape shape,
        const QImage& picture = {}, int fontSize = 0, qreal devicePixelRatio = 2.0);

    // The first letters of the first name and the surname, upper-cased, each left out when empty.
    static QString userInitials(const std::optional<QString>& fname, const std::optional<QString>& sname);
    // The first letters of the first two words, or the first letter of a single word, upper-cased.
    static QString initialsOf(const QString& name);
    // The site badge's letters: initials of a name of two or more characters, a shorter name upper-cased.
    static QString siteBadgeText(const std::optional<QString>& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
    QColor m_color;
    Shape m_shape;
    Fit m_fit = Fit::cover;
    QImage m_picture;
};
