#pragma once

#include "flows/payments/payment_session.h"
#include "models/tender_type.h"
#include "models/tender_type_enum.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class RetrievalUtility;
class ScreenContext;

// The payment-method settings without their widgets: which built-in methods exist (the ticked
// tiles), the custom methods, and the save that makes the box match the ticks. A save never
// overlaps another: ticks made while one runs, its closing reload included, are saved by one more
// pass, and no reload puts back a tick the cashier has changed since it began. The
// deletions are answered before the download that follows, so a method that is going never
// comes back from it.
class PaymentMethodSettingsModel : public QObject
{
    Q_OBJECT

public:
    explicit PaymentMethodSettingsModel(QObject* parent = nullptr);
    ~PaymentMethodSettingsModel() override;

    // The four built-in categories, in the order of their tiles.
    static const QList<TenderTypeEnum>& builtInCategories();

    const QList<TenderTypeEnum>& selected() const { return m_selected; }
    bool isSelected(TenderTypeEnum category) const { return m_selected.contains(category); }
    const std::vector<std::shared_ptr<TenderType>>& customs() const { return m_customs; }
    bool isLoading() const { return m_loading; }

    // The lists from the box, around a download of the company's methods.
    QCoro::Task<void> reload(std::shared_ptr<ScreenContext> context);
    // Ticks or unticks a built-in tile and saves; the notice of the save goes to the context.
    void toggle(TenderTypeEnum category, std::shared_ptr<ScreenContext> context);
    QCoro::Task<std::optional<PaymentNotice>> save(std::shared_ptr<ScreenContext> context);

signals:
    void changed();

private:
    void readBox();
    QCoro::Task<void> saveAndReport(std::shared_ptr<ScreenContext> context);

    std::unique_ptr<RetrievalUtility> m_retrieval;
    QList<TenderTypeEnum> m_selected;
    std::vector<std::shared_ptr<TenderType>> m_customs;
    bool m_loading = false;
    bool m_saving = false;
    bool m_saveAgain = false;
    // Counts the taps on the tiles, so that a reload tells whether one came while it ran.
    int m_ticks = 0;
};
