#pragma once

#include <QWidget>
#include <functional>

class QLabel;

// An entry of the back-office section list: icon, title and subtitle, an optional attention dot.
class VSidebarItem : public QWidget
{
    Q_OBJECT

public:
    VSidebarItem(const QString& title, const QString& subtitle, QWidget* icon, bool selected,
        std::function<void()> onTap, bool attention = false, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool hasAttention() const { return m_attention; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    QLabel* m_title;
    QLabel* m_subtitle;
    bool m_selected;
    bool m_attention;
    std::function<void()> m_onTap;
};
