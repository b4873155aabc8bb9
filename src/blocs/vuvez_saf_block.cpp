#include "blocs/vuvez_saf_block.h"

#include "backend/detached_task.h"
#include "backend/http_client.h"
#include "backend/in_flight.h"
#include "blocs/card_terminal_settings.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/indexed_box.h"
#include "blocs/service_registry.h"
#include "blocs/soap_envelope.h"
#include "models/advise.h"
#include "models/company.h"
#include "models/site.h"
#include "platform/card_terminal_transport.h"
#include "store/box.h"
#include "store/local_store.h"
#include "store/store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <qcoro/qcorotimer.h>
#include <utility>

Q_LOGGING_CATEGORY(lcSaf, "tuvane.card.saf")

namespace {

QPointer<QTimer> s_safTimer;
// The store each advice held in this process was held in (its generation), by guid: a release
// after that store closed must not land in whatever store is open then.
QHash<QString, unsigned long long> s_heldIn;
bool s_passRunning = false;
int s_safPeriodMs = 10'000;
constexpr std::size_t kDeliveryBatch = 50;
constexpr qint64 kDeliveryBatchMs = 250;
// How long a pass may hold the event loop before it lets other work run.
constexpr qint64 kPassSliceMs = 4;
// Delivery reports started in one event-loop turn.
constexpr std::size_t kReportsPerTurn = 10;
// Acknowledged reports are written together this long after the first of them.
constexpr int kAcknowledgedWriteMs = 100;

// The RRN element's text as the message's first "<RRN>" gives it, where nothing in the message
// could make that differ from what a parse finds (no comment, CDATA, instruction or entity, and a
// plain element); else the parse's. Empty when the message names none.
std::optional<QString> rrnOfMessage(const QString& xml)
{
    static const QString open = QStringLiteral("<RRN");
    const qsizetype at = xml.indexOf(open);
    if (at < 0)
        return std::nullopt;
    const bool plain = !xml.contains(QLatin1String("<!")) && !xml.contains(QLatin1Char('&'))
        && xml.indexOf(QLatin1String("<?"), 1) < 0;
    if (plain && xml.size() > at + open.size() && xml.at(at + open.size()) == QLatin1Char('>')) {
        const qsizetype from = at + open.size() + 1;
        const qsizetype end = xml.indexOf(QLatin1Char('<'), from);
        if (end >= 0 && QStringView(xml).mid(end).startsWith(QLatin1String("</RRN>"))) {
            const QString rrn = xml.mid(from, end - from);
            return rrn.isEmpty() ? std::nullopt : std::optional<QString>(rrn);
        }
    }
    try {
        const QString rrn = SoapDocument::parse(xml).firstOrEmpty(QStringLiteral("RRN"));
        return rrn.isEmpty() ? std::nullopt : std::optional<QString>(rrn);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The advices by the RRN their message names, and by status (the held ones), made from the stored
// messages without building the records, for the box of the store open now.
constexpr int kByRrn = 0;
constexpr int kByStatus = 1;

IndexedBox<Advise>& adviceLookups()
{
    static QPointer<Box> indexed;
    static std::unique_ptr<IndexedBox<Advise>> lookups;
    Box* box = VUVEZSafBlock::adviseBox();
    if (!lookups || indexed != box) {
        lookups.reset();
        lookups = std::make_unique<IndexedBox<Advise>>(box,
            std::vector<IndexedBox<Advise>::Lookup> {
                {"xml", [](const Advise& advice) { return rrnOfMessage(advice.xml); }, rrnOfMessage},
                {"status", [](const Advise& advice) -> std::optional<QString> {
                     return advice.status ? std::optional<QString>(QString::number(*advice.status)) : std::nullopt;
                 }}});
        indexed = box;
    }
    return *lookups;
}

QCoro::Task<void> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Clears the running mark however the pass ends.
struct PassMark
{
    PassMark() { s_passRunning = true; }
    ~PassMark() { s_passRunning = false; }
    PassMark(const PassMark&) = delete;
    PassMark& operator=(const PassMark&) = delete;
};

class SafAdviceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

QString safActionText(SafAction action)
{
    switch (action) {
    case SafAction::add:
        return QStringLiteral("SafAction.add");
    case SafAction::remove:
        return QStringLiteral("SafAction.remove");
    case SafAction::sync:
        return QStringLiteral("SafAction.sync");
    }
    return {};
}

VUVEZSafBlock::VUVEZSafBlock(QObject* parent)
    : Bloc(parent)
    , m_httpClient(createPerformanceHttpClient())
{
    m_acknowledgedWrite.setSingleShot(true);
    m_acknowledgedWrite.setInterval(kAcknowledgedWriteMs);
    connect(&m_acknowledgedWrite, &QTimer::timeout, this, [this] { writeAcknowledged(kDeliveryBatch); });
    qCDebug(lcSaf).noquote() << "SafTask init called...";
    bindBox(QStringLiteral("adviseBox"));
    bindBox(QStringLiteral("companyBox"));
    bindBox(QStringLiteral("siteBox"));
    notify();
}

VUVEZSafBlock::~VUVEZSafBlock()
{
    if (s_safTimer && s_safTimer->parent() == this)
        dispose();
    writeAcknowledged(m_acknowledged.size());
}

Box* VUVEZSafBlock::adviseBox()
{
    return localStore().box(QStringLiteral("adviseBox"));
}

QString VUVEZSafBlock::deletedAtText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

FormFields VUVEZSafBlock::safForm(const Advise& advice, SafAction action)
{
    FormFields form;
    if (advice.guid)
        form.add(QStringLiteral("guid"), *advice.guid);
    if (advice.cguid)
        form.add(QStringLiteral("cguid"), *advice.cguid);
    if (advice.sguid)
        form.add(QStringLiteral("sguid"), *advice.sguid);
    // A later upload carries the whole state, so that a lost first report or a lost delivery
    // report is made good by it.
    if (action == SafAction::add || action == SafAction::sync)
        form.add(QStringLiteral("xml"), advice.xml);
    if ((action == SafAction::remove || action == SafAction::sync) && advice.deletedAt.isValid())
        form.add(QStringLiteral("deletedAt"), deletedAtText(advice.deletedAt));
    return form;
}

namespace {

std::shared_ptr<Advise> newAdvice(QString xml, QString mid, QString tid)
{
    Box& companies = *localStore().box(QStringLiteral("companyBox"));
    Box& sites = *localStore().box(QStringLiteral("siteBox"));
    const auto company = firstSignedIn<Company>(companies);
    const auto site = firstSignedIn<Site>(sites);
    return std::make_shared<Advise>(AdviseFields {.guid = newGuid(),
        .cguid = guidOr0000(company ? company->guid : std::nullopt),
        .sguid = guidOr0000(site ? site->guid : std::nullopt),
        .xml = std::move(xml),
        .mid = std::move(mid),
        .tid = std::move(tid)});
}

QCoro::Task<void> reportAdded(std::shared_ptr<Advise> advice)
{
    VUVEZSafBlock queue;
    co_await queue.toSafConveyan(std::move(advice), SafAction::add);
}

} // namespace

QCoro::Task<std::shared_ptr<Advise>> VUVEZSafBlock::addToSaf(QString xml, QString mid, QString tid)
{
    auto advice = newAdvice(std::move(xml), std::move(mid), std::move(tid));
    adviseBox()->add(advice);
    notify();
    co_await toSafConveyan(advice, SafAction::add);
    co_return advice;
}

bool VUVEZSafBlock::isHeld(const Advise& advice)
{
    return advice.status == kHeldStatus && !advice.deletedAt.isValid();
}

void VUVEZSafBlock::syncStore()
{
    // No store open (the till closed while a payment was out): what it held is on the disk already.
    if (hasLocalStore())
        localStore().flush();
}

std::shared_ptr<Advise> VUVEZSafBlock::hold(QString xml, QString mid, QString tid)
{
    auto advice = newAdvice(std::move(xml), std::move(mid), std::move(tid));
    advice->status = kHeldStatus;
    Box* box = adviseBox();
    try {
        box->add(advice);
        syncStore();
        s_heldIn.insert(advice->guid.value_or(QString()), localStoreGeneration());
    } catch (...) {
        // Not known to be on the disk: the authorisation does not go out, so nothing is held.
        if (advice->isInBox()) {
            try {
                advice->delete_();
            } catch (...) { }
        }
        throw;
    }
    return advice;
}

void VUVEZSafBlock::updateHeld(const std::shared_ptr<Advise>& held, QString xml)
{
    if (!held || !isHeld(*held) || !held->isInBox())
        return;
    held->xml = std::move(xml);
    held->updatedAt = QDateTime::currentDateTime();
    held->save();
}

void VUVEZSafBlock::dropHeld(const std::shared_ptr<Advise>& held)
{
    if (held && isHeld(*held) && held->isInBox()) {
        held->delete_();
        s_heldIn.remove(held->guid.value_or(QString()));
    }
}

namespace {

// Where a held advice that is in no box now is to be released. Its store still open: back into
// its box. Its store closed (the till closed or another store opened while the card payment was
// out): the open store's own record of it when that store is the same one opened again, else
// nothing; the advice then stays held in its own store, on the disk since it was held, and that
// store's start-up releases it. Another store never takes it, so that no other company's till
// sends this approval.
std::shared_ptr<Advise> releasedRecordOf(const std::shared_ptr<Advise>& held)
{
    const QString guid = held->guid.value_or(QString());
    const auto heldIn = s_heldIn.constFind(guid);
    if (heldIn != s_heldIn.constEnd() && *heldIn == localStoreGeneration() && hasLocalStore()) {
        VUVEZSafBlock::adviseBox()->add(held);
        return held;
    }
    if (hasLocalStore() && !guid.isEmpty()) {
        for (auto& advice : VUVEZSafBlock::adviseBox()->valuesAs<Advise>()) {
            if (advice->guid == guid)
                return VUVEZSafBlock::isHeld(*advice) ? advice : nullptr;
        }
    }
    qCWarning(lcSaf).noquote() << "The store that holds the advice has closed; it stays held there until that store "
                                  "opens again:"
                               << guid;
    return nullptr;
}

} // namespace

void VUVEZSafBlock::release(const std::shared_ptr<Advise>& held, QString xml)
{
    if (!held || !isHeld(*held))
        return;
    const std::shared_ptr<Advise> released = held->isInBox() ? held : releasedRecordOf(held);
    if (!released)
        return;
    released->xml = std::move(xml);
    released->status = std::nullopt;
    released->updatedAt = QDateTime::currentDateTime();
    if (released->isInBox())
        released->save();
    s_heldIn.remove(released->guid.value_or(QString()));
    runDetached(reportAdded(released), QStringLiteral("Advice report"));
}

std::vector<std::shared_ptr<Advise>> VUVEZSafBlock::heldAdvices()
{
    std::vector<std::shared_ptr<Advise>> held = adviceLookups().group(kByStatus, QString::number(kHeldStatus));
    std::erase_if(held, [](const auto& advice) { return !isHeld(*advice); });
    return held;
}

std::vector<std::shared_ptr<Advise>> VUVEZSafBlock::advicesFor(const QString& rrn)
{
    std::vector<std::shared_ptr<Advise>> found;
    if (rrn.isEmpty())
        return found;
    // The lookup narrows it to the messages that seem to name it; the parse decides.
    for (const auto& advice : adviceLookups().group(kByRrn, rrn)) {
        try {
            if (SoapDocument::parse(advice->xml).firstOrEmpty(QStringLiteral("RRN")) == rrn)
                found.push_back(advice);
        } catch (const std::exception&) { }
    }
    return found;
}

void VUVEZSafBlock::seedLookupsBehind()
{
    adviceLookups().seedBehind(kByRrn);
    adviceLookups().seedBehind(kByStatus);
}

QCoro::Task<void> VUVEZSafBlock::toSafConveyan(std::shared_ptr<Advise> advice, SafAction action)
{
    // Out until answered: the upload pass does not send the advice a second time meanwhile (the
    // first report goes from here, not from a pass).
    const in_flight::Mark out(advice.get());
    const FormFields form = safForm(*advice, action);
    // The state the report gives the backend: its answer settles that state only.
    const QString reportedXml = advice->xml;
    const QDateTime reportedDelivery = advice->deletedAt;
    qCDebug(lcSaf).noquote() << "Advice report" << safActionText(action) << advice->guid.value_or(QString());
    QPointer<VUVEZSafBlock> self(this);
    HttpHeaders headers;
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    const QUrl url = backendUrl(QStringLiteral("/advises"));
    const HttpResponse response = co_await m_httpClient->post(url, headers, form);
    // The reply repeats the advice message: only its status is logged.
    qCDebug(lcSaf).noquote() << QStringLiteral("API call status: %1").arg(response.statusCode);
    if (response.statusCode > 299) {
        qCDebug(lcSaf).noquote()
            << QStringLiteral("Error: advice report refused with status %1").arg(response.statusCode);
        co_return;
    }
    if (!self)
        co_return;
    // Delivered, or sent again as a repeat, while the report was out: the backend has not heard of
    // that yet, so the advice stays to be reported, and the upload pass sends its whole state.
    const bool changedSince = (action != SafAction::remove && advice->xml != reportedXml)
        || (action == SafAction::add ? advice->deletedAt.isValid() : advice->deletedAt != reportedDelivery);
    if (changedSince) {
        qCDebug(lcSaf).noquote() << "Advice changed while its report was out; it is reported again"
                                 << advice->guid.value_or(QString());
        if (action == SafAction::add && !advice->createdAt.isValid()) {
            try {
                advice->createdAt = QDateTime::currentDateTime();
                if (advice->isInBox())
                    advice->save();
            } catch (...) {
                logBlocError(QStringLiteral("Error updating advise after cloud sync: "), std::current_exception());
            }
        }
        co_return;
    }
    co_await self->updateAdviseSync(advice, action);
}

QCoro::Task<void> VUVEZSafBlock::updateAdviseSync(std::shared_ptr<Advise> advice, SafAction action)
{
    try {
        advice->isUploaded = true;
        advice->isSynced = true;
        const QDateTime now = QDateTime::currentDateTime();
        if (action == SafAction::add)
            advice->createdAt = now;
        advice->updatedAt = now;
        if (advice->isInBox())
            advice->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating advise after cloud sync: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> VUVEZSafBlock::reportDeliveries(std::vector<std::shared_ptr<Advise>> advices)
{
    QPointer<VUVEZSafBlock> self(this);
    for (std::size_t i = 0; i < advices.size(); ++i) {
        if (!self)
            co_return;
        if (i > 0 && i % kReportsPerTurn == 0) {
            co_await nextTurn();
            if (!self)
                co_return;
        }
        runDetached(self->reportDelivery(advices[i]), QStringLiteral("Advice delivery report"));
    }
}

QCoro::Task<void> VUVEZSafBlock::reportDelivery(std::shared_ptr<Advise> advice)
{
    // The backend has not confirmed the first report (refused, lost, or its answer still out): the
    // delivery carries the message too, or an accepted delivery would settle an advice the backend
    // holds without its message, or not at all.
    const SafAction action = advice->createdAt.isValid() ? SafAction::remove : SafAction::sync;
    const FormFields form = safForm(*advice, action);
    qCDebug(lcSaf).noquote() << "Advice report" << safActionText(action) << advice->guid.value_or(QString());
    QPointer<VUVEZSafBlock> self(this);
    HttpHeaders headers;
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    const HttpResponse response = co_await m_httpClient->post(backendUrl(QStringLiteral("/advises")), headers, form);
    qCDebug(lcSaf).noquote() << QStringLiteral("API call status: %1").arg(response.statusCode);
    if (response.statusCode > 299) {
        qCDebug(lcSaf).noquote()
            << QStringLiteral("Error: advice report refused with status %1").arg(response.statusCode);
        co_return;
    }
    if (!self)
        co_return;
    advice->isUploaded = true;
    advice->isSynced = true;
    advice->updatedAt = QDateTime::currentDateTime();
    self->m_acknowledged.push_back(std::move(advice));
    if (!self->m_acknowledgedWrite.isActive())
        self->m_acknowledgedWrite.start();
}

void VUVEZSafBlock::writeAcknowledged(std::size_t most)
{
    m_acknowledgedWrite.stop();
    if (m_acknowledged.empty())
        return;
    const std::size_t count = std::min(most, m_acknowledged.size());
    std::vector<std::shared_ptr<Advise>> taken(std::make_move_iterator(m_acknowledged.begin()),
        std::make_move_iterator(m_acknowledged.begin() + std::ptrdiff_t(count)));
    m_acknowledged.erase(m_acknowledged.begin(), m_acknowledged.begin() + std::ptrdiff_t(count));
    // What is left goes in the next turn: one write holds the event loop for its whole length.
    if (!m_acknowledged.empty()) {
        m_acknowledgedWrite.setInterval(0);
        m_acknowledgedWrite.start();
    } else {
        m_acknowledgedWrite.setInterval(kAcknowledgedWriteMs);
    }
    try {
        Box* box = adviseBox();
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> marks;
        marks.reserve(taken.size());
        // An advice taken out of the box meanwhile stays out.
        for (auto& advice : taken) {
            if (advice->box() == box && advice->key())
                marks.emplace_back(*advice->key(), std::move(advice));
        }
        box->putAll(marks);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating advise after cloud sync: "), std::current_exception());
    }
}

QCoro::Task<void> VUVEZSafBlock::createAdviseFromDB(std::shared_ptr<Advise> advice)
{
    try {
        // Another till queued it and may have sent it, or be sending it: from here it goes as a
        // repeat, so that the card service never takes it for a first advice twice.
        if (advice && !advice->deletedAt.isValid() && !advice->xml.isEmpty())
            advice->xml = adviceAsRepeat(advice->xml);
        adviseBox()->add(std::move(advice));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating advise: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> VUVEZSafBlock::takeDeliveryFromDB(std::shared_ptr<Advise> advice, QDateTime deliveredAt)
{
    try {
        if (!advice || !deliveredAt.isValid() || advice->deletedAt.isValid() || isHeld(*advice))
            co_return;
        qCDebug(lcSaf).noquote() << "Advice delivered at another till:" << advice->guid.value_or(QString());
        advice->deletedAt = deliveredAt;
        if (advice->isInBox())
            advice->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating advise from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> VUVEZSafBlock::updateAdviseFromDB(std::shared_ptr<Advise> advice, std::optional<QString> mid,
    std::optional<qint64> status, std::optional<QString> tid, QString xml, QDateTime deliveredAt)
{
    try {
        // Delivered by another till: this one sends it no more.
        if (deliveredAt.isValid() && !advice->deletedAt.isValid() && !isHeld(*advice))
            advice->deletedAt = deliveredAt;
        advice->mid = mid;
        advice->status = status;
        advice->tid = tid;
        // A stored advice always has its message; an empty one from the backend keeps ours, and so
        // does the backend's copy of an earlier send of ours (a repeat must still say so).
        const std::optional<int> ours = adviceRepeatCount(advice->xml);
        const std::optional<int> theirs = adviceRepeatCount(xml);
        const bool earlierSend = ours && theirs && *theirs < *ours
            && adviceWithRepeatCount(xml, 0) == adviceWithRepeatCount(advice->xml, 0);
        if (!xml.isEmpty() && !earlierSend)
            advice->xml = xml;
        advice->isSynced = true;
        if (advice->isInBox())
            advice->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating advise from DB: "), std::current_exception());
    }
    co_return;
}

void VUVEZSafBlock::startSafTask(GeneralSettingBloc* settings)
{
    m_settings = settings ? settings : &service<GeneralSettingBloc>();
    if (s_safTimer && s_safTimer->isActive()) {
        qCDebug(lcSaf).noquote() << "SafTask Timer is already active. Not starting a new one.";
        return;
    }
    qCDebug(lcSaf).noquote()
        << QStringLiteral("SafTask: Starting map printing every %1 seconds...").arg(s_safPeriodMs / 1000);
    auto* timer = new QTimer(this);
    timer->setInterval(s_safPeriodMs);
    connect(timer, &QTimer::timeout, this, [this] {
        runDetached(
            [](QPointer<VUVEZSafBlock> self) -> QCoro::Task<void> {
                if (self)
                    co_await self->sendSaf();
            }(this),
            QStringLiteral("SafTask pass"));
    });
    timer->start();
    s_safTimer = timer;
}

void VUVEZSafBlock::stopPrintingMap()
{
    if (!s_safTimer)
        return;
    s_safTimer->stop();
    s_safTimer->deleteLater();
    s_safTimer = nullptr;
    qCDebug(lcSaf).noquote() << "SafTask: Stopped map printing.";
}

void VUVEZSafBlock::dispose()
{
    stopPrintingMap();
    qCDebug(lcSaf).noquote() << "SafTask disposed.";
}

bool VUVEZSafBlock::isSafTaskActive()
{
    return s_safTimer && s_safTimer->isActive();
}

void VUVEZSafBlock::setSafPeriodMs(int periodMs)
{
    s_safPeriodMs = periodMs;
}

int VUVEZSafBlock::safPeriodMs()
{
    return s_safPeriodMs;
}

bool VUVEZSafBlock::isPassRunning()
{
    return s_passRunning;
}

QCoro::Task<SafPassResult> VUVEZSafBlock::sendSaf()
{
    if (s_passRunning) {
        qCDebug(lcSaf).noquote() << "SafTask: a pass is still running; this tick is skipped.";
        co_return SafPassResult {};
    }
    co_return co_await runPass();
}

QCoro::Task<SafPassResult> VUVEZSafBlock::runPass()
{
    PassMark mark;
    SafPassResult result;
    Box* box = adviseBox();
    // A till that stops while an advice is out takes its store along: the answer is nobody's then.
    const QPointer<Box> watched(box);
    if (box->isEmpty()) {
        qCDebug(lcSaf).noquote() << "SafTask: SAF is empty.";
        co_return result;
    }
    qCDebug(lcSaf).noquote() << "SafTask: SAF has items: " << box->length();

    GeneralSettingBloc& settingsBloc = m_settings ? *m_settings : service<GeneralSettingBloc>();
    const CardTerminalSettings settings = CardTerminalSettings::read(settingsBloc);
    if (!settings.url || settings.url->isEmpty()) {
        qCDebug(lcSaf).noquote() << "ERROR: SAF EFT URL is not configured.";
        co_return result;
    }
    const std::optional<int> timeoutMs = settings.timeoutMs();
    if (!timeoutMs) {
        qCDebug(lcSaf).noquote() << "ERROR: SAF time-out is not a whole number of milliseconds.";
        co_return result;
    }
    const QUrl url(settings.url->trimmed());
    if (const QString problem = cardServiceAddressProblem(url, settings.allowInsecure); !problem.isEmpty()) {
        qCDebug(lcSaf).noquote() << "ERROR: " << problem;
        co_return result;
    }
    result.ran = true;
    const QString merchantId = settings.paddedMerchantId();
    const QString terminalId = settings.terminalIdText();

    // Read once: an advice added during the pass waits for the next one.
    std::vector<std::pair<BoxKey, std::shared_ptr<Advise>>> waiting;
    box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        if (auto advice = std::dynamic_pointer_cast<Advise>(record))
            waiting.emplace_back(key, std::move(advice));
    });

    std::unique_ptr<WebSocketSoapClient> client;
    if (settings.usesWebSocket())
        client = std::make_unique<WebSocketSoapClient>(url);

    // Deliveries are written in batches: each write of the store costs a disk sync, and one per
    // advice would hold the event loop for most of a long pass. A crash loses at most one batch of
    // marks, whose advices the next pass sends again, as repeats.
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> delivered;
    // Advices whose send never left: their next send is their first still.
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> unsent;
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    QPointer<VUVEZSafBlock> self(this);
    const auto storeDelivered = [&] {
        if (delivered.empty() && unsent.empty())
            return;
        if (!watched) {
            delivered.clear();
            unsent.clear();
            return;
        }
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> written = unsent;
        written.insert(written.end(), delivered.begin(), delivered.end());
        box->putAll(written);
        unsent.clear();
        std::vector<std::shared_ptr<Advise>> stored;
        stored.reserve(delivered.size());
        for (const auto& [unused, record] : delivered)
            stored.push_back(std::static_pointer_cast<Advise>(record));
        if (self && !stored.empty())
            runDetached(self->reportDeliveries(std::move(stored)), QStringLiteral("Advice delivery reports"));
        delivered.clear();
        sinceWrite.restart();
        if (self)
            self->notify();
    };

    // In the turn an advice goes, its next send is stored as a repeat (a RepeatCount one higher),
    // so that a till that stops before the answer is stored sends it again saying so. The
    // advices still to go in the pass are marked with it, a batch in one write; those a stop
    // keeps from going say repeat at their first send, which the service takes as it takes any
    // advice it has not had. Those the pass did not send get their message back.
    struct Mark
    {
        bool marked = false;
        bool sent = false;
        QString first; // the message before the mark
    };
    std::vector<Mark> marks(waiting.size());
    std::size_t markedUpTo = 0;
    const auto markOne = [&](std::size_t i, std::vector<std::pair<BoxKey, std::shared_ptr<Record>>>& writes) {
        const auto& [key, advice] = waiting[i];
        if (marks[i].marked || advice->deletedAt.isValid() || isHeld(*advice))
            return;
        const QString next = adviceAsRepeat(advice->xml);
        if (next == advice->xml || advice->box() != box || advice->key() != key)
            return;
        marks[i] = {true, false, advice->xml};
        advice->xml = next;
        writes.emplace_back(key, advice);
    };
    const auto markFrom = [&](std::size_t from) {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> writes;
        std::size_t i = from;
        for (; i < waiting.size() && writes.size() < kDeliveryBatch; ++i)
            markOne(i, writes);
        markedUpTo = i;
        if (!writes.empty())
            box->putAll(writes);
    };
    // One the batch passed over while its payment still held it, released since.
    const auto markAlone = [&](std::size_t i) {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> writes;
        markOne(i, writes);
        if (!writes.empty())
            box->putAll(writes);
    };
    const auto unmarkUnsent = [&] {
        for (std::size_t i = 0; i < markedUpTo; ++i) {
            if (!marks[i].marked || marks[i].sent)
                continue;
            marks[i].marked = false;
            waiting[i].second->xml = marks[i].first;
            unsent.emplace_back(waiting[i].first, waiting[i].second);
        }
    };
    const auto endPass = [&] {
        if (watched)
            unmarkUnsent();
        storeDelivered();
    };

    QElapsedTimer slice;
    slice.start();
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        const auto& [key, advice] = waiting[index];
        if (!watched)
            co_return result;
        if (slice.elapsed() >= kPassSliceMs) {
            co_await nextTurn();
            if (!self || !watched) {
                endPass();
                co_return result;
            }
            slice.restart();
        }
        if (advice->deletedAt.isValid()) {
            qCDebug(lcSaf).noquote() << "Advise already sent";
            continue;
        }
        // Its authorisation is still out, or the payment has not said how it ended.
        if (isHeld(*advice))
            continue;
        try {
            const QString sending = marks[index].marked ? marks[index].first : advice->xml;
            const SoapDocument stored = SoapDocument::parse(sending);
            const QString rrn = stored.firstOrEmpty(QStringLiteral("RRN"));
            if (stored.messageType() != QLatin1String(kAdviceRequest))
                throw SafAdviceError("the stored message is not an advice");
            if (stored.firstOrEmpty(QStringLiteral("MerchantID")) != merchantId
                || stored.firstOrEmpty(QStringLiteral("TerminalID")) != terminalId)
                throw SafAdviceError("the advice is for another merchant or terminal");
            qCDebug(lcSaf).noquote() << "AdvReq: RRN" << rrn << "RepeatCount" << adviceRepeatCount(sending).value_or(0);
            ++result.sent;

            // The store the pass began with must still be there: a till that stopped sends nothing.
            const auto beforeWrite = [&, index]() -> bool {
                if (!watched)
                    return false;
                if (index >= markedUpTo)
                    markFrom(index);
                else
                    markAlone(index);
                marks[index].sent = true;
                return true;
            };
            QString replyText;
            try {
                if (client) {
                    if (client->isClosed()) {
                        qCDebug(lcSaf).noquote() << "Saf Reconnecting to " << url.toString(QUrl::RemoveUserInfo);
                        client->reconnect(url);
                    }
                    replyText = co_await client->sendRequest(sending, *timeoutMs, beforeWrite);
                    qCDebug(lcSaf).noquote() << "API call status: reply received";
                } else {
                    if (!beforeWrite())
                        throw CardTransportError(
                            CardTransportError::Kind::closed, QStringLiteral("the till closed its store"));
                    const CardHttpReply reply = co_await postSoapEnvelope(url, sending, *timeoutMs);
                    qCDebug(lcSaf).noquote() << "eftAdvRes: HTTP status" << reply.statusCode;
                    replyText = reply.body;
                }
            } catch (const CardTransportError& error) {
                // After a timeout the service may have it; any other failure never sent it.
                if (error.kind() != CardTransportError::Kind::timeout)
                    marks[index].sent = false;
                throw;
            }
            if (!self || !watched) {
                endPass();
                co_return result;
            }
            slice.restart();

            const SoapDocument reply = SoapDocument::parse(replyText);
            const auto code = reply.first(QStringLiteral("ResponseCode"));
            const auto replyRrn = reply.first(QStringLiteral("RRN"));
            if (!code || !replyRrn)
                throw SafAdviceError("the reply has no ResponseCode or RRN");
            if (*replyRrn != rrn || reply.messageType() != QLatin1String(kAdviceReply))
                throw SafAdviceError("the reply does not answer this advice");
            if (codeListContains(settings.adviceApproveCodes, *code)) {
                qCDebug(lcSaf).noquote()
                    << QStringLiteral("Advice Approved with response code [%1] for RRN [%2]").arg(*code, rrn);
                // The record keeps the message the service acknowledged.
                marks[index].marked = false;
                advice->xml = sending;
                advice->deletedAt = QDateTime::currentDateTime();
                // The delivery is reported now, and by the upload pass should this report be lost.
                advice->isSynced = false;
                advice->isUploaded = false;
                delivered.emplace_back(key, advice);
                ++result.delivered;
            } else {
                qCDebug(lcSaf).noquote()
                    << QStringLiteral("Advice Failed with response code [%1] for RRN [%2]").arg(*code, rrn);
                ++result.failed;
            }
        } catch (const std::exception& error) {
            ++result.failed;
            qCDebug(lcSaf).noquote() << QStringLiteral("SAF error processing key [%1]: %2")
                                            .arg(key.toString(), QString::fromUtf8(error.what()));
        }
        if (delivered.size() >= kDeliveryBatch || sinceWrite.elapsed() >= kDeliveryBatchMs)
            storeDelivered();
        if (!self) {
            endPass();
            co_return result;
        }
    }
    if (watched)
        unmarkUnsent();
    storeDelivered();
    if (client && !client->isClosed())
        client->close();
    qCDebug(lcSaf).noquote() << "-----------------------------------";
    co_return result;
}
