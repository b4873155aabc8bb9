// The card-terminal advices in the synchronisation: their download by merchant and terminal, and
// the upload of every advice whose last report the backend has not confirmed.

#include "blocs/card_terminal_settings.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/vuvez_saf_block.h"
#include "models/advise.h"
#include "models/general_setting.h"
#include "sync/download_templates.h"
#include "sync/sync_rows.h"
#include "sync/upload_templates.h"

namespace {

MergeRules<Advise> adviceMerge()
{
    return {.box = storeBox("adviseBox"),
        .create = [](auto advice) { return service<VUVEZSafBlock>().createAdviseFromDB(advice); },
        .update =
            [](std::shared_ptr<Advise> held, std::shared_ptr<Advise> d) {
                return service<VUVEZSafBlock>().updateAdviseFromDB(
                    held, d->mid, d->status, d->tid, d->xml, d->deletedAt);
            },
        // An unsent change of ours (a send counted while the first report was out, a delivery not
        // yet reported), or one made while the download was out (a report's answer), keeps the
        // record, but a delivery at another till still counts here.
        .updateKept
        = [](std::shared_ptr<Advise> held,
              std::shared_ptr<Advise> d) { return service<VUVEZSafBlock>().takeDeliveryFromDB(held, d->deletedAt); },
        .addedLine = "Advise in box: "};
}

QCoro::Task<void> fetchUpsertAdvises(ScreenContext&, QStringList)
{
    const auto merchant = service<GeneralSettingBloc>().findSetting(QStringLiteral("merchant_id"));
    if (!merchant || !merchant->value) {
        qCDebug(lcBlocs).noquote() << "Error fetching advise data: the merchant id is not set";
        co_return;
    }
    const auto terminal = service<GeneralSettingBloc>().findSetting(QStringLiteral("terminal_id"));
    const QString terminalText = terminal && terminal->value ? *terminal->value : QStringLiteral("null");
    QStringList parameters;
    parameters << padMerchantId(*merchant->value) << terminalText;
    const QString thing = QStringLiteral("advise");
    co_await sync_detail::runMergeOfList<Advise>(
        ReadId::advises, DownloadScope::parameters, adviceMerge(), thing, std::move(parameters));
}

} // namespace

void addAdviceSyncRows(SyncTables& tables)
{
    tables.upserts.push_back(UpsertRow {"fetchUpsertAdvises", fetchUpsertAdvises});

    // Whatever createdAt holds: every report carries the advice's whole state.
    tables.uploads.push_back(uploadRow<Advise>({.uploader = "uploadSAFData",
        .order = 16,
        .box = storeBox("adviseBox"),
        .selects = [](const Advise& advice) { return !advice.isUploaded && !VUVEZSafBlock::isHeld(advice); },
        .write = [](const Advise& advice) { return advice.isSynced ? UploadWrite::none : UploadWrite::insert; },
        .insert = [](auto advice) { return service<VUVEZSafBlock>().toSafConveyan(advice, SafAction::sync); },
        .update = [](auto advice) { return service<VUVEZSafBlock>().toSafConveyan(advice, SafAction::sync); },
        .fallbackLine = "Something when attempting to sync advices",
        .cardTerminalAdvice = true}));
}
