#pragma once

#include "components/v_icons.h"

#include <QAbstractButton>
#include <QFont>
#include <QMargins>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

// Painted body shared by the kit's buttons: a rounded fill, an optional outline, and a row of
// leading icon, content and trailing icon. Children never take the mouse, so the whole face is
// one press area.
class VButtonBase : public QAbstractButton
{
    Q_OBJECT

public:
    explicit VButtonBase(QWidget* parent = nullptr);

    void setBackground(const QColor& color);
    QColor background() const { return m_background; }
    void setForeground(const QColor& color);
    QColor foreground() const { return m_foreground; }
    void setRadius(int radius);
    void setOutline(const QColor& color, qreal width);
    qreal outlineWidth() const { return m_outlineWidth; }
    void setInsets(const QMargins& insets);
    QMargins insets() const;
    void setLabelText(const QString& text, const QFont& font);
    QString labelText() const;
    // The button takes ownership of the widget.
    void setContentWidget(QWidget* widget);
    void setLeadingIcon(std::optional<VIcon> icon, int size = 20);
    void setTrailingIcon(std::optional<VIcon> icon, int size = 20);
    std::optional<VIcon> leadingIcon() const { return m_leadingIcon; }
    std::optional<VIcon> trailingIcon() const { return m_trailingIcon; }
    void setContentSpacing(int spacing);
    // Whether a disabled button is drawn grey whatever its background.
    void setGreyWhenDisabled(bool grey) { m_greyWhenDisabled = grey; }
    // The colour actually painted, as the user sees it.
    QColor paintedBackground() const;
    void setPressCallback(std::function<void()> callback);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshIcons();
    void refreshLabel();

    QHBoxLayout* m_row;
    QLabel* m_leading;
    QLabel* m_trailing;
    QLabel* m_text = nullptr;
    QWidget* m_content = nullptr;
    std::optional<VIcon> m_leadingIcon;
    std::optional<VIcon> m_trailingIcon;
    int m_leadingSize = 20;
    int m_trailingSize = 20;
    QColor m_background = Qt::transparent;
    QColor m_foreground = Qt::black;
    QColor m_outline = Qt::transparent;
    qreal m_outlineWidth = 0;
    int m_radius = 11;
    bool m_hover = false;
    bool m_greyWhenDisabled = true;
};
