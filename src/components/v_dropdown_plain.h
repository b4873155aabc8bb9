#pragma once

#include "components/v_record_items.h"

#include <QComboBox>
#include <QMargins>
#include <functional>
#include <optional>

struct VDropdownPlainItem
{
    QString value;
    QString display;
};

// Form dropdown without search, 40 high, for a short fixed list of texts.
class VDropdownPlain : public QComboBox
{
    Q_OBJECT

public:
    VDropdownPlain(const std::optional<QString>& value, const QList<VDropdownPlainItem>& items,
        std::function<void(const QString&)> onChanged, const QMargins& padding = QMargins(10, 0, 10, 0),
        QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Chooses one user, each shown with a 24 px avatar and the name.
class VDropdownPlainUsers : public QComboBox
{
    Q_OBJECT

public:
    VDropdownPlainUsers(const std::optional<VUserItem>& value, const QList<VUserItem>& users,
        std::function<void(const VUserItem&)> onChanged, const QMargins& padding = QMargins(10, 0, 10, 0),
        QWidget* parent = nullptr);

    // fname and sname joined by a space, outer spaces trimmed.
    static QString displayName(const VUserItem& user);
    // The badge's letters; "?" when the user has neither name.
    static QString badgeText(const VUserItem& user);
    // Shows the user's loaded picture instead of the initials badge.
    void setPicture(int index, const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<VUserItem> m_users;
};
