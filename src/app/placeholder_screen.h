#pragma once

#include <QWidget>
#include <optional>

// A screen that is not built yet: its title on a quiet card, so the shell can be walked through.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderScreen(const QString& title, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // What the route or tab passed on (the settings section to open first).
    std::optional<int> argument() const { return m_argument; }
    void setArgument(std::optional<int> argument) { m_argument = argument; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<int> m_argument;
};
