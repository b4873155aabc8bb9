#pragma once

#include "resources/utils/sync_rows.h"

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class FlowPage;
class RetrievalUtility;
class VScreenContext;

// The screen of "/loading": the local configuration, the clean-up, the health check, then the
// labelled downloads, then "/home". A step that outlasts its bound, or an error that escapes a
// step, sends the user back to sign-in with a notice instead of leaving this page up for ever.
class LoadingScreen : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingScreen(QWidget* parent = nullptr);
    // The steps of the table; those only for a card terminal run when one is configured.
    LoadingScreen(std::vector<LoadingStep> steps, bool cardTerminal, QWidget* parent = nullptr);
    ~LoadingScreen() override;

    const QString& stepLabel() const { return m_stepLabel; }
    double completedSteps() const { return m_completedSteps; }
    int totalSteps() const { return m_totalSteps; }
    bool showSlowHint() const { return m_showSlowHint; }
    FlowPage* page() const { return m_page; }

    // The longest one step (or the health check) may take; the client's timeouts and a margin.
    void setStepBound(std::chrono::milliseconds bound) { m_stepBound = bound; }

    static constexpr std::chrono::milliseconds kSlowHintDelay {10'000};

Q_SIGNALS:
    void finished(const QString& nextRoute);

private:
    QCoro::Task<void> fetchData(std::shared_ptr<VScreenContext> context);
    QCoro::Task<void> loadStep(std::shared_ptr<VScreenContext> context, LoadingStep step);
    void start();
    void rebuild();
    void leaveTo(const QString& route);
    void fallBack(std::shared_ptr<VScreenContext> context, const QString& reason);

    std::vector<LoadingStep> m_steps;
    std::shared_ptr<RetrievalUtility> m_retrievalUtility;
    QString m_stepLabel = QStringLiteral("offline data");
    double m_completedSteps = 0;
    int m_totalSteps = 0;
    bool m_showSlowHint = false;
    std::chrono::milliseconds m_stepBound;
    FlowPage* m_page;
};
