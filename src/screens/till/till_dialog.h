#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// A card in the middle of the window over a dimmed barrier. The till's small dialogs close on a
// tap outside; its pickers do not. Deletes itself when closed.
class TillDialog : public QWidget
{
    Q_OBJECT

public:
    enum class OutsideTap { closes, ignored };
    TillDialog(QWidget* anyWidgetOfWindow, int cardWidth, OutsideTap outsideTap, QWidget* parent = nullptr);
    ~TillDialog() override;

    QWidget* card() const { return m_card; }
    QVBoxLayout* column() const { return m_column; }
    // A bold title and, when given, a line of explanation under it.
    void addHeading(const QString& title, const QString& text = {});
    void open();
    // Closes once; `closed` follows.
    void dismiss();
    // The open dialog over a widget's window, the top one first (tests and screenshots find it).
    static TillDialog* topOf(QWidget* anyWidgetOfWindow);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followWindow();

    QWidget* m_card = nullptr;
    QVBoxLayout* m_column = nullptr;
    OutsideTap m_outsideTap;
    int m_cardWidth;
    bool m_closed = false;
};
