#pragma once

#include "app/shell_icons.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

// One entry of the user menu: its label at the left, its icon at the right, a divider below.
class VUserMenuItem : public QWidget
{
    Q_OBJECT

public:
    VUserMenuItem(const QString& label, ShellIcon icon, const QColor& color, std::function<void()> onTap,
        QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    ShellIcon m_icon;
    QColor m_color;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// A grey link that is underlined while the pointer is over it.
class VHoverLink : public QLabel
{
    Q_OBJECT

public:
    VHoverLink(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// The panel of the user menu, with the values taken when it was opened.
class VUserMenu : public QWidget
{
    Q_OBJECT

public:
    struct Content
    {
        std::optional<QString> fname;
        std::optional<QString> sname;
        std::optional<QString> siteName;
        bool allowStoreSwitching = false;
    };
    struct Actions
    {
        std::function<void()> switchLocation;
        std::function<void()> reload;
        std::function<void()> getSupport;
        std::function<void()> signOut;
        std::function<void()> openTerms;
        std::function<void()> openPrivacy;
    };

    static constexpr int panelWidth = 260;

    VUserMenu(const Content& content, const Actions& actions, QWidget* parent = nullptr);

    QList<VUserMenuItem*> items() const;
    VHoverLink* termsLink() const { return m_terms; }
    VHoverLink* privacyLink() const { return m_privacy; }
    bool isTermsHovered() const { return m_terms->isHovered(); }
    bool isPrivacyHovered() const { return m_privacy->isHovered(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VHoverLink* m_terms;
    VHoverLink* m_privacy;
};
