#pragma once

#include <QWidget>
#include <functional>

class QHBoxLayout;

// The row of tab buttons at the bottom of the main screen in windows narrower than the navigation
// bar's wide width: icons over labels, no Settings entry.
class VTabBarMobile : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 72;
    // From this width on, two extra spaces at each end draw the items towards the middle.
    static constexpr int centredWidth = 650;

    VTabBarMobile(int selectedIndex, std::function<void(int)> onTabSelected, QWidget* parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // The items shown, in order; each has the property "tabIndex" and "selected".
    QList<QWidget*> items() const;
    // The flexible spaces before the first item.
    int leadingSpaces() const { return m_leadingSpaces; }

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    int m_selectedIndex;
    std::function<void(int)> m_onTabSelected;
    QWidget* m_content = nullptr;
    bool m_centred = false;
    int m_leadingSpaces = 0;
};
