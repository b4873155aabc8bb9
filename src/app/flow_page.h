#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// The bar of the flow pages: 300 by 10, corners rounded by 8, track in the theme's tertiary
// container colour and bar in its primary colour. A determinate bar animates each change of
// value over 350 ms; an indeterminate one runs continuously.
class FlowProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit FlowProgressBar(QWidget* parent = nullptr);

    // 0 to 1; animated from the value shown.
    void setValue(double value);
    double value() const { return m_target; }
    double shownValue() const { return m_shown; }
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return m_indeterminate; }

    QSize sizeHint() const override { return {300, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_target = 0;
    double m_shown = 0;
    double m_phase = 0;
    bool m_indeterminate = false;
    QVariantAnimation* m_valueAnimation;
    QVariantAnimation* m_runAnimation;
};

// The product logo, the image "assets/TuvaneLogo.png", scaled to the height and sharp on
// high-density screens.
QLabel* tuvaneLogo(int height, QWidget* parent = nullptr);

// The page of the screens that only run a flow: a diagonal gradient and, centred, the logo, a
// progress bar and a line of text.
class FlowPage : public QWidget
{
    Q_OBJECT

public:
    enum class Content { logoAndProgress, empty };
    explicit FlowPage(Content content, QWidget* parent = nullptr);

    FlowProgressBar* progressBar() const { return m_bar; }
    QLabel* textLabel() const { return m_text; }
    QLabel* counterLabel() const { return m_counter; }
    QLabel* hintLabel() const { return m_hint; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FlowProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_hint = nullptr;
    // The gradient as last drawn, with the size and colours it was drawn for.
    QPixmap m_background;
    QColor m_backgroundFrom;
    QColor m_backgroundTo;
};
