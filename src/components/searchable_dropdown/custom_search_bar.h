#pragma once

#include <QFrame>
#include <QTimer>
#include <functional>

class QLineEdit;

// The search bar of the dropdown card: reports its text once it has stood unchanged for 200 ms.
class CustomSearchBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int reportDelayMs = 200;

    explicit CustomSearchBar(std::function<void(const QString&)> onSearch, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    // The last text reported, which is what the list was filtered with.
    QString reportedText() const { return m_reported; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(const QString&)> m_onSearch;
    QLineEdit* m_edit;
    QTimer m_delay;
    QString m_reported;
};
