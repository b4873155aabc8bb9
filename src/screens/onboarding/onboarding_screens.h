#pragma once

#include "app/flow_page.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QBoxLayout;
class QVariantAnimation;
class VPrimaryButton;
class OnboardingPicture;

// The wizard's pager: one page fills the whole viewport; it moves only by animateTo(), never by a
// swipe or a wheel. A page is built when it comes into view and dropped when it leaves, so a page
// runs its start-up each time the pager moves onto it.
class OnboardingPager : public QWidget
{
    Q_OBJECT

public:
    using PageBuilder = std::function<QWidget*(OnboardingPager*)>;
    explicit OnboardingPager(std::vector<PageBuilder> builders, QWidget* parent = nullptr);

    int pageCount() const { return int(m_builders.size()); }
    // Where the pager stands, in pages: 1.5 is halfway between the second and the third.
    double position() const { return m_position; }
    // The page the pager shows or moves to.
    int currentPage() const { return m_target; }
    bool isMoving() const;
    // The built page at that index, or null while it is out of view.
    QWidget* page(int index) const;
    // How many movements have started.
    int movementCount() const { return m_movements; }

    // Towards the page, clamped to the pages there are.
    void animateTo(int index, int durationMs);
    void nextPage();
    void previousPage();

signals:
    void positionChanged(double position);
    void settled(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setPosition(double position);
    void placePages();

    std::vector<PageBuilder> m_builders;
    std::vector<QPointer<QWidget>> m_pages;
    double m_position = 0;
    int m_target = 0;
    int m_movements = 0;
    QVariantAnimation* m_animation;
};

// Three dots in a translucent pill; the active dot stretches across as the pager moves. A tap on a
// dot calls back with its index.
class OnboardingDots : public QWidget
{
    Q_OBJECT

public:
    OnboardingDots(int count, std::function<void(int)> onDot, QWidget* parent = nullptr);
    void setPosition(double position);
    double position() const { return m_position; }
    // The dot's centre, in this widget.
    QPoint dotCentre(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_count;
    std::function<void(int)> m_onDot;
    double m_position = 0;
};

// Page 0: the greeting, what setting up involves, "Continue" and "Skip".
class OnboardingWelcomeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingWelcomeScreen(OnboardingPager* controller, QWidget* parent = nullptr);

    void navigateToNextPage();
    void navigateToLastPage();
    // "Skip Onboarding": "Skip" runs onSkip after the dialog has closed.
    static QWidget* showConfirmationDialog(QWidget* over, std::function<void()> onSkip);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QPointer<OnboardingPager> m_controller;
    QWidget* m_card;
    QBoxLayout* m_cardLayout;
    QWidget* m_textPanel;
    OnboardingPicture* m_picture;
    bool m_wide = true;
};

// The last page: "All done!" and "Go to Till", which marks the signed-in company onboarded, writes
// it through and opens "/loading" over the wizard. The button stays disabled while that runs.
class OnboardingCompleteScreen : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingCompleteScreen(QWidget* parent = nullptr);

    VPrimaryButton* goToTillButton() const { return m_goToTill; }
    bool isRunning() const { return m_running; }
    void goToTill();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runGoToTill();
    void relayout();

    VPrimaryButton* m_goToTill;
    QWidget* m_card;
    QBoxLayout* m_cardLayout;
    QWidget* m_textPanel;
    OnboardingPicture* m_picture;
    bool m_running = false;
    bool m_wide = true;
};

// The first-run wizard of "/onboarding": the logo, the three pages and the page dots on the flow
// pages' gradient.
class OnboardingScreens : public FlowPage
{
    Q_OBJECT

public:
    explicit OnboardingScreens(QWidget* parent = nullptr);

    OnboardingPager* pager() const { return m_pager; }
    OnboardingDots* dots() const { return m_dots; }
    void onDotClicked(int index);

private:
    OnboardingPager* m_pager;
    OnboardingDots* m_dots;
};
