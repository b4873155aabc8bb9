#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

// The small layout pieces every product form uses.
namespace ProductFormKit {

QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0);
QLabel* heading(const QString& text, QWidget* parent);
// A label over a field.
QWidget* labelled(const QString& text, QWidget* field, QWidget* parent);
QWidget* divider(QWidget* parent);
// A checkbox row with a bold title and an optional grey line under it.
QWidget* checkRow(
    const QString& title, const QString& line, bool checked, std::function<void(bool)> onToggled, QWidget* parent);

// Two or more children side by side while the row is at least `from` wide, else stacked.
class FlexRow : public QWidget
{
    Q_OBJECT

public:
    FlexRow(int from, QWidget* parent = nullptr);
    void add(QWidget* child);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_from;
    QBoxLayout* m_layout;
};

} // namespace ProductFormKit
