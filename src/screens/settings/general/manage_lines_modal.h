#pragma once

#include "components/slide_up_modal.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QVBoxLayout;
class ReceiptLine;
class VTextField;

// The editor of a site's receipt header ("Top") or footer (any other kind) lines. Each keystroke,
// addition and removal is stored at once; "Save" writes the lines through one after the other,
// reports removed ones, and closes.
class ManageLinesScreen : public AuthModalCard
{
    Q_OBJECT

public:
    explicit ManageLinesScreen(const QString& kind, QWidget* parent = nullptr);
    ~ManageLinesScreen() override;

    // Opens the dialog over the window of `over`.
    static ManageLinesScreen* open(QWidget* over, const QString& kind);

    qint64 top() const { return m_top; }
    bool isSaving() const { return m_saving; }
    QList<VTextField*> fields() const;
    void addLine();
    void removeLine(int row);
    void save();
    void close();

signals:
    void saved();

private:
    struct Row
    {
        std::shared_ptr<ReceiptLine> line;
        VTextField* field = nullptr;
    };

    QCoro::Task<void> runAdd();
    QCoro::Task<void> runSave();
    void rebuildRows();
    void onTextChanged(const std::shared_ptr<ReceiptLine>& line, const QString& text);

    qint64 m_top;
    bool m_saving = false;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_rowsGap;
    QWidget* m_saveButton;
    std::vector<Row> m_rows;
};
