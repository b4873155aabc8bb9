#pragma once

#include <QStackedWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
class VButtonIcon;

// The body of a list screen: its table above a centred pager (the arrows "pageBack" and
// "pageForward" around "pageText"), or, while the list has nothing to show, the screen's empty
// panel in its place.
class VListBody : public QStackedWidget
{
    Q_OBJECT

public:
    VListBody(std::function<void()> onBack, std::function<void()> onForward, QWidget* parent = nullptr);

    // The table above the pager; one set before is taken out and deleted.
    void setTable(QWidget* table);
    QWidget* table() const { return m_table; }
    void setEmptyPanel(QWidget* panel);
    void showEmptyPanel(bool empty);
    bool isEmptyPanelShown() const;
    // The page text and which way the arrows can move.
    void setPager(const QString& text, bool canGoBack, bool canGoForward);
    QLabel* pageText() const { return m_pageText; }

private:
    QVBoxLayout* m_tableHolder;
    QWidget* m_table = nullptr;
    QWidget* m_empty = nullptr;
    VButtonIcon* m_back;
    VButtonIcon* m_forward;
    QLabel* m_pageText;
};
