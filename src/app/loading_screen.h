#pragma once

#include "blocs/foreground_hold.h"
#include "sync/sync_rows.h"

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ActivityWatch;
class FlowPage;
class RetrievalUtility;
class VScreenContext;

// The screen of "/loading": the local configuration, the clean-up, the health check, then the
// labelled downloads, then "/home". A phase that shows no sign of life for the idle bound (no
// bytes, no finished request, no record written), or an error that escapes a step, signs the user
// out and returns to sign-in with a notice instead of leaving this page up for ever.
class LoadingScreen : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingScreen(QWidget* parent = nullptr);
    // The steps of the table. Those only for a card terminal run after the others, and only when
    // `cardTerminal` then says one is configured: the general settings step may just have brought
    // its settings.
    LoadingScreen(std::vector<LoadingStep> steps, std::function<bool()> cardTerminal, QWidget* parent = nullptr);
    ~LoadingScreen() override;

    const QString& stepLabel() const { return m_stepLabel; }
    double completedSteps() const { return m_completedSteps; }
    int totalSteps() const { return m_totalSteps; }
    bool showSlowHint() const { return m_showSlowHint; }
    FlowPage* page() const { return m_page; }

    // How long one phase may go without a sign of life.
    void setIdleBound(std::chrono::milliseconds bound) { m_idleBound = bound; }

    static constexpr std::chrono::milliseconds kSlowHintDelay {10'000};

Q_SIGNALS:
    void finished(const QString& nextRoute);

private:
    QCoro::Task<void> fetchData(std::shared_ptr<VScreenContext> context);
    QCoro::Task<void> loadStep(std::shared_ptr<VScreenContext> context, LoadingStep step);
    void start();
    void rebuild();
    void leaveTo(const QString& route);
    QCoro::Task<void> fallBack(std::shared_ptr<VScreenContext> context, QString reason);

    std::vector<LoadingStep> m_steps;
    std::function<bool()> m_cardTerminal;
    std::shared_ptr<RetrievalUtility> m_retrievalUtility;
    std::shared_ptr<ActivityWatch> m_activity;
    QString m_stepLabel = QStringLiteral("offline data");
    double m_completedSteps = 0;
    int m_totalSteps = 0;
    bool m_showSlowHint = false;
    std::chrono::milliseconds m_idleBound;
    FlowPage* m_page;
    // The loading is the way to the till: the lookups made for later wait until it is done.
    ForegroundHold::Scope m_onTheWay;
};
