#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "screens/till/till_dialog.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class VButtonBase;
class VPopupMenuButton;

namespace SaleDetailLayout {
constexpr int narrowBelow = 720;
constexpr int cardWidth = 800;
constexpr int fullWidthBelow = 700;
} // namespace SaleDetailLayout

// One finished transaction as a modal card: number, status and date, its lines with components,
// discounts and notes, the cashier and customer, the note, the totals and the tenders, with the
// sale's actions. Everything is read from the boxes at each rebuild; on opening it checks the
// connection and downloads the lines of a sale, void or refund that has a guid.
class SaleDetailScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SaleDetailScreen(std::shared_ptr<Basket> basket, QWidget* parent = nullptr);
    ~SaleDetailScreen() override;

    // Opens the detail for the basket over the widget's window.
    static SaleDetailScreen* open(QWidget* anyWidgetOfWindow, std::shared_ptr<Basket> basket);
    // The open detail over a widget's window, if any.
    static SaleDetailScreen* shownOver(QWidget* anyWidgetOfWindow);

    const std::shared_ptr<Basket>& basket() const { return m_basket; }
    std::vector<std::shared_ptr<BasketLine>> basketLines() const;
    bool isLoading() const { return m_isLoading; }
    // The sales lines are read behind the screens after the sign-in: until their box is open the
    // page shows that they are loading, without waiting for them.
    bool areLinesRead() const { return m_linesState == LinesState::read; }
    bool isNarrow() const;
    // What is shown, for tests and screenshots.
    QString titleText() const;
    QString badgeText() const;
    QStringList bannerTexts() const;
    QStringList lineTitles() const;
    QStringList summaryRows() const; // "label: value"
    // The action controls shown: icon buttons by name in a wide window, menu labels in a narrow one.
    QStringList actionNames() const;
    void runAction(const QString& name);
    TillDialog* dialog() const { return m_dialog; }
    void close_();

    void rebuild();

private:
    enum class LinesState { read, reading, failed };
    QCoro::Task<void> fetchData();
    QCoro::Task<void> awaitLines();
    // The sales lines are open and a sale's are found at once (a small box, or its lookup made).
    static bool linesLookupIsQuick();
    void scheduleRebuild();
    QWidget* buildHeader(QWidget* parent);
    void buildLines(QVBoxLayout* column, QWidget* parent);
    void buildSummary(QVBoxLayout* column, QWidget* parent);
    static QString productLetters(const std::optional<QString>& name);

    std::shared_ptr<Basket> m_basket;
    QPointer<TillDialog> m_dialog;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    // Above the scrolling card, so that a scroll bar coming or going moves no action button.
    QPointer<QWidget> m_header;
    QTimer m_rebuild;
    bool m_isLoading = false;
    LinesState m_linesState = LinesState::read;
    QStringList m_actionNames;
    QStringList m_banners;
    QStringList m_lineTitles;
    QStringList m_summaryRows;
    QString m_badge;
};
