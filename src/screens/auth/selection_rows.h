#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;

// One row of a picker: the name in semi-bold and, at the far end, a checkbox ticked while the
// record is the signed-in one; a tap anywhere on it chooses it.
class SelectionRow : public QWidget
{
    Q_OBJECT

public:
    SelectionRow(const QString& text, bool chosen, std::function<void()> onChoose, QWidget* parent = nullptr);
    bool isChosen() const { return m_chosen; }
    QString text() const;
    QCheckBox* checkBox() const { return m_check; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_label;
    QCheckBox* m_check;
    bool m_chosen;
    std::function<void()> m_onChoose;
};
