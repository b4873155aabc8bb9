#pragma once

#include "app/bar_services.h"

#include <QWidget>
#include <vector>

// One row of the cloud queue: how many records wait, whether the row counts as pending, and the
// upload steps its button runs.
struct PendingUploadRow
{
    QString label;
    int count = 0;
    bool pending = false;
    std::vector<UploadStep> steps;
};

// A write no read could settle, or an owed file that could not be read: shown with its figures
// until a person answers it. `key` names it to its service; empty for a note alone.
struct ToCheckRow
{
    enum class Kind { stock, balance, note };
    Kind kind = Kind::note;
    QString key;
    QString text;
};

// The "Pending Uploads" screen: per group of record types, how many local records have not reached
// the backend, with a button per group that runs that group's upload steps. Counted again from the
// boxes whenever one of them changes.
class VSyncModalScreen : public QWidget
{
    Q_OBJECT

public:
    explicit VSyncModalScreen(QWidget* parent = nullptr);

    // The rows of the cloud queue, counted now.
    static std::vector<PendingUploadRow> cloudQueue();
    // What waits for a person to check, in the words the screen shows.
    static std::vector<ToCheckRow> toCheck();
    // Card-terminal advices not soft-deleted, uploaded or not.
    static int safQueueSize();
    // The panel's width for the width offered.
    static int panelWidthFor(int availableWidth);

    QSize sizeHint() const override;

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    static QCoro::Task<void> runSteps(std::vector<UploadStep> steps, std::shared_ptr<ScreenContext> context);

    QWidget* m_content = nullptr;
    QWidget* m_page = nullptr;
    int m_availableWidth = 0;
    bool m_rebuildQueued = false;
};
