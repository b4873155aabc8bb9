#pragma once

#include "output/pdfs/pdf_mobile.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class CashUp;
class QVBoxLayout;
class Tender;
class VScreenHeader;

// One completed cash-up: its lines, details, the cash breakdown and the transactions it covered.
class CashUpDetailScreen : public QWidget
{
    Q_OBJECT

public:
    CashUpDetailScreen(std::shared_ptr<CashUp> cashUp, std::function<void()> onToggleSidebar,
        std::function<void()> onBack, QWidget* parent = nullptr);
    ~CashUpDetailScreen() override;

    const std::vector<std::shared_ptr<Tender>>& tenders() const;
    bool isLoading() const { return m_loading; }
    void setPage(int page);
    // Where the printed report goes; the system's documents folder and viewer unless set.
    static void setDocumentOutput(std::optional<PdfOutput> output);
    qint64 salesCents() const { return m_sales; }
    qint64 tipsCents() const { return m_tips; }
    qint64 pettyCashCents() const { return m_petty; }

private:
    void rebuild();
    QCoro::Task<void> fetchData();
    QCoro::Task<void> printReport();

    std::shared_ptr<CashUp> m_cashUp;
    std::function<void()> m_onToggleSidebar;
    std::function<void()> m_onBack;
    // The period's, shared with the cash-up service: a year of them is not copied.
    std::shared_ptr<const std::vector<std::shared_ptr<Tender>>> m_tenders;
    qint64 m_sales = 0;
    qint64 m_petty = 0;
    qint64 m_tips = 0;
    qint64 m_total = 0;
    int m_page = 0;
    // From the opening: the period is read behind the screens while the lines are fetched.
    bool m_loading = true;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};
