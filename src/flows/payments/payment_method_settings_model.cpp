/*
 * Keeps the ticked built-in payment methods and the stored ones in step. A toggle changes the
 * ticks at once and starts a detached save, which creates what is ticked but absent, deletes what
 * is unticked but present, then reloads. State may change while these steps wait: m_saving lets
 * one save run, m_saveAgain asks it for another pass, and m_ticks tells a reload that the ticks
 * have moved on. A QPointer is checked after the waits, because the model may be gone by then.
 */
#include "flows/payments/payment_method_settings_model.h"

#include "backend/detached_task.h"
#include "blocs/bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_type_bloc.h"
#include "store/box.h"
#include "sync/retrieval_utility.h"
#include "sync/sync_rows.h"

#include <QPointer>

PaymentMethodSettingsModel::PaymentMethodSettingsModel(QObject* parent)
    : QObject(parent)
    , m_retrieval(std::make_unique<RetrievalUtility>(syncTables()))
{
    readBox();
}

// Defined here because the header only forward-declares RetrievalUtility, and unique_ptr needs the
// complete type to delete it.
PaymentMethodSettingsModel::~PaymentMethodSettingsModel() = default;

const QList<TenderTypeEnum>& PaymentMethodSettingsModel::builtInCategories()
{
    static const QList<TenderTypeEnum> categories {
        TenderTypeEnum::cash, TenderTypeEnum::card, TenderTypeEnum::account, TenderTypeEnum::pax};
    return categories;
}

void PaymentMethodSettingsModel::readBox()
{
    TenderTypeBloc& methods = service<TenderTypeBloc>();
    m_selected.clear();
    for (const auto& method : methods.builtIns()) {
        const TenderTypeEnum category = method->tenderType();
        // Two stored methods of one category share a tile, so the category is listed once;
        // otherwise removeOne in toggle would leave it ticked.
        if (!m_selected.contains(category))
            m_selected << category;
    }
    m_customs = methods.customs();
    emit changed();
}

QCoro::Task<void> PaymentMethodSettingsModel::reload(std::shared_ptr<ScreenContext> context)
{
    // The model goes with its screen, which may close while the download runs.
    QPointer<PaymentMethodSettingsModel> self(this);
    Box* box = service<TenderTypeBloc>().tenderTypeBox();
    if (!box->isEmpty())
        readBox();
    m_loading = true;
    emit changed();
    const int ticksBefore = m_ticks;
    co_await m_retrieval->fetchData(QStringLiteral("tenderType"), *context);
    if (!self)
        co_return;
    if (!box->isEmpty()) {
        // A tile ticked while the download ran is the cashier's latest word: the save it started
        // (or the one running) brings the box to it, so the box must not undo it on screen.
        if (m_ticks != ticksBefore)
            m_customs = service<TenderTypeBloc>().customs();
        else
            readBox();
        // Within a save's closing reload m_saving is still set, so the loading state lasts until
        // that save ends.
        m_loading = m_saving;
        emit changed();
    }
}

void PaymentMethodSettingsModel::toggle(TenderTypeEnum category, std::shared_ptr<ScreenContext> context)
{
    if (!m_selected.removeOne(category))
        m_selected << category;
    ++m_ticks;
    emit changed();
    runDetached(saveAndReport(std::move(context)), QStringLiteral("Payment methods"));
}

QCoro::Task<void> PaymentMethodSettingsModel::saveAndReport(std::shared_ptr<ScreenContext> context)
{
    const std::optional<PaymentNotice> notice = co_await save(context);
    if (notice && context->isShown())
        context->showToast(notice->message, notice->title, notice->kind);
}

QCoro::Task<std::optional<PaymentNotice>> PaymentMethodSettingsModel::save(std::shared_ptr<ScreenContext> context)
{
    if (m_saving) {
        m_saveAgain = true;
        // No notice for a call that joins a running save: the cashier gets one toast, from the
        // save that does the work.
        co_return std::nullopt;
    }
    QPointer<PaymentMethodSettingsModel> self(this);
    m_saving = true;
    m_loading = true;
    emit changed();
    std::optional<PaymentNotice> notice;
    TenderTypeBloc& methods = service<TenderTypeBloc>();
    try {
        do {
            if (!self)
                co_return std::nullopt;
            // Lowered before the ticks are copied: a toggle during a later wait raises it again
            // and is not lost.
            m_saveAgain = false;
            const QList<TenderTypeEnum> wanted = m_selected;
            for (TenderTypeEnum category : wanted) {
                bool present = false;
                for (const auto& method : methods.builtIns())
                    present = present || method->tenderType() == category;
                if (!present)
                    co_await methods.createBuiltIn(category);
                if (!self)
                    co_return std::nullopt;
            }
            for (const auto& method : methods.builtIns()) {
                // Cash outlives its unticked tile: PaymentSession refuses to complete a sale that
                // owes change without a cash method.
                const bool cash = method->category == 0 && method->name == QLatin1String("Cash");
                if (wanted.contains(method->tenderType()) || cash)
                    continue;
                if (method->isInBox())
                    method->delete_();
                co_await methods.deleteTenderTypeConveyan(method);
                if (!self)
                    co_return std::nullopt;
            }
            // In a do-while, continue jumps to the condition, which is true here, so the next pass
            // starts without a reload of outdated ticks.
            if (m_saveAgain)
                continue;
            co_await reload(context);
            if (!self)
                co_return std::nullopt;
            // A tick made during the reload goes round once more: it is saved, never dropped.
        } while (m_saveAgain);
        notice = PaymentNotice {
            QStringLiteral("Payment Methods Updated"), QStringLiteral("Saved successfully"), ScreenToastKind::success};
    } catch (...) {
        logBlocError(QStringLiteral("Error saving tender types: "), std::current_exception());
        if (!self)
            co_return std::nullopt;
        notice = PaymentNotice {QStringLiteral("An unexpected error occurred"),
            QStringLiteral("Failed to save tender types, please try again."), ScreenToastKind::error};
    }
    // Reached after success and failure alike: left set, m_saving would turn each later save into
    // a mere request for another pass.
    m_saving = false;
    m_loading = false;
    emit changed();
    co_return notice;
}
