/*
 * Stores receipt lines in a local box and reports them to "/receiptlines" through one private
 * method, send. Two dates carry a line's state: createdAt becomes valid once an insert got
 * through, deletedAt once the line is removed here, and a line with both still owes the backend
 * its removal. insertReceiptLineConveyan sets the first by way of updateSync, removeLine sets the
 * second, and sendRemoval drops the record after success. Lookups are limited to one site, and
 * text is cleaned by receiptLineText when it is edited, downloaded or read for printing.
 */
#include "blocs/receipt_line_bloc.h"
#include "blocs/owner_guard.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/current_records.h"
#include "models/company.h"
#include "models/receipt_line.h"
#include "models/site.h"
#include "store/box.h"

#include <QUuid>

namespace {

const QString kReceiptLinesPath = QStringLiteral("/receiptlines");

// Uses the same guidOr0000 conversion that createReceiptLine applies to sguid, so lines made here
// are found again.
QString receiptLineSiteGuid()
{
    return guidOr0000(currentSiteOrEmpty()->guid);
}

// A line without a site guid compares as empty text, so it does not match a site that has a guid.
bool lineIsOfSite(const ReceiptLine& line, const QString& siteGuid)
{
    return line.sguid.value_or(QString()) == siteGuid;
}

// Unset values are left out of the form rather than sent empty. A new line's first POST therefore
// has no "created_at", as updateSync fills that date only after success.
FormFields receiptLineForm(const ReceiptLine& line, bool removal)
{
    FormFields form;
    form.addIfSet(QStringLiteral("guid"), line.guid)
        .addIfSet(QStringLiteral("cguid"), line.cguid)
        .addIfSet(QStringLiteral("sguid"), line.sguid);
    // Tests whether a kind is set, not its value, so a footer's 0 is sent too.
    if (line.top)
        form.add(QStringLiteral("top"), formValue(*line.top));
    form.addIfSet(QStringLiteral("content"), line.content);
    if (line.createdAt.isValid())
        form.add(QStringLiteral("created_at"), formValue(line.createdAt));
    if (removal)
        form.add(QStringLiteral("deleted_at"), formValue(line.deletedAt));
    return form;
}

} // namespace

// Characters are dropped, not replaced by a space: "Open" and "daily" with a line break between
// them become "Opendaily". Cleaning a cleaned text changes nothing, so it may run at storing and
// again at reading.
QString receiptLineText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        // The line and paragraph separators are named one by one because Unicode puts them in
        // categories of their own, outside Other_Control.
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            clean.append(c);
    }
    return clean;
}

// A null box gives an empty list. A line whose content is unset is skipped, while one with an
// empty text still adds an empty entry. The site comes from the caller, not from the sign-in as in
// linesOf.
QStringList receiptLineContents(const Box* box, qint64 top, const QString& siteGuid)
{
    QStringList contents;
    if (!box)
        return contents;
    box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        const auto* line = dynamic_cast<const ReceiptLine*>(record.get());
        if (line && line->top == top && !line->deletedAt.isValid() && line->content && lineIsOfSite(*line, siteGuid))
            contents << receiptLineText(*line->content);
    });
    return contents;
}

ReceiptLineBloc::ReceiptLineBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    m_receiptLineBox = bindBox(QStringLiteral("receiptLineBox"));
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    m_siteBox = bindBox(QStringLiteral("siteBox"));
    notify();
}

ReceiptLineBloc::~ReceiptLineBloc() = default;

std::vector<std::shared_ptr<ReceiptLine>> ReceiptLineBloc::linesOf(qint64 top) const
{
    const QString site = receiptLineSiteGuid();
    std::vector<std::shared_ptr<ReceiptLine>> lines;
    for (auto& line : m_receiptLineBox->valuesAs<ReceiptLine>()) {
        if (line->top == top && !line->deletedAt.isValid() && lineIsOfSite(*line, site))
            lines.push_back(std::move(line));
    }
    return lines;
}

// Both dates are required: without createdAt the backend never had the line, and there is no
// removal to report.
std::vector<std::shared_ptr<ReceiptLine>> ReceiptLineBloc::removedLinesOf(qint64 top) const
{
    const QString site = receiptLineSiteGuid();
    std::vector<std::shared_ptr<ReceiptLine>> lines;
    for (auto& line : m_receiptLineBox->valuesAs<ReceiptLine>()) {
        if (line->top == top && line->deletedAt.isValid() && line->createdAt.isValid() && lineIsOfSite(*line, site))
            lines.push_back(std::move(line));
    }
    return lines;
}

// The guid is made here, so the later POST already carries it. createdAt is not filled, since a
// valid date would make the line count as known to the backend.
QCoro::Task<void> ReceiptLineBloc::createReceiptLine(std::shared_ptr<ReceiptLine> line, qint64 top)
{
    try {
        const auto company = currentCompany();
        const auto site = currentSite();
        line->guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        line->cguid = guidOr0000(company->guid);
        line->sguid = guidOr0000(site->guid);
        line->top = top;
        line->updatedAt = QDateTime::currentDateTime();
        m_receiptLineBox->add(line);
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating receiptLine: "), e);
    }
    co_return;
}

// Sends nothing and does not notify. An index already present is kept, so editing the text does
// not move the line, and a line outside a box is changed in memory only.
void ReceiptLineBloc::setContent(const std::shared_ptr<ReceiptLine>& line, const QString& text, qint64 indexWhenEmpty)
{
    try {
        line->content = receiptLineText(text);
        if (!line->index)
            line->index = indexWhenEmpty;
        line->updatedAt = QDateTime::currentDateTime();
        if (line->isInBox())
            line->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating receipt line: "), e);
    }
}

// A line outside the box just gets its date. One with createdAt is saved with the mark and waits
// for sendRemoval; one without it is deleted from the box straight away, as nobody else has to
// hear of it.
void ReceiptLineBloc::removeLine(const std::shared_ptr<ReceiptLine>& line)
{
    try {
        line->deletedAt = QDateTime::currentDateTime();
        if (!line->isInBox())
            return;
        if (line->createdAt.isValid())
            line->save();
        else if (line->key())
            m_receiptLineBox->delete_(*line->key());
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error removing receipt line: "), e);
    }
}

QCoro::Task<ReceiptLineSend> ReceiptLineBloc::send(std::shared_ptr<ReceiptLine> line, bool insert, bool removal)
{
    const OwnerGuard alive(this);
    WriteOptions options;
    options.failureLine = QStringLiteral("Error inserting receipt line in db");
    const WriteResult result = co_await writeThrough(*m_client, insert ? WriteVerb::post : WriteVerb::patch,
        kReceiptLinesPath, receiptLineForm(*line, removal), options);
    if (!alive)
        co_return {};
    // Asked before succeeded, because a write without any status did not succeed either and would
    // otherwise be reported as refused.
    if (!result.statusCode)
        co_return ReceiptLineSend::noAnswer;
    if (!result.succeeded)
        co_return ReceiptLineSend::refused;
    co_return ReceiptLineSend::sent;
}

// Only a send that got through fills createdAt. After refused or noAnswer the line still counts as
// new, and removing it then needs no request.
QCoro::Task<ReceiptLineSend> ReceiptLineBloc::insertReceiptLineConveyan(std::shared_ptr<ReceiptLine> line)
{
    const OwnerGuard alive(this);
    const ReceiptLineSend outcome = co_await send(line, true, false);
    if (!alive)
        co_return {};
    if (outcome == ReceiptLineSend::sent)
        co_await updateSync(line);
    if (!alive)
        co_return {};
    co_return outcome;
}

// Hands on the task of send and changes nothing locally, whatever the outcome.
QCoro::Task<ReceiptLineSend> ReceiptLineBloc::updateReceiptLineConveyan(std::shared_ptr<ReceiptLine> line)
{
    return send(std::move(line), false, false);
}

// At most one removal per line is out at a time. m_removing holds plain pointers; the shared_ptr
// parameter keeps the line alive meanwhile, so its address cannot be reused by another line.
QCoro::Task<ReceiptLineSend> ReceiptLineBloc::sendRemoval(std::shared_ptr<ReceiptLine> line)
{
    const OwnerGuard alive(this);
    if (m_removing.contains(line.get())) {
        QPointer<ReceiptLineBloc> self(this);
        // Looks again every 20 ms and leaves the event loop free for the first send to finish. If
        // that one failed, the first waiter to leave the loop enters the line at once, with no
        // wait between, and the others go on waiting.
        while (self && m_removing.contains(line.get())) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(20);
            co_await wait;
            if (!alive)
                co_return {};
        }
        // The send that was out got through: the line has left the box.
        if (!self || !line->isInBox())
            co_return ReceiptLineSend::sent;
    }
    m_removing.insert(line.get());
    const ReceiptLineSend outcome = co_await send(line, false, true);
    if (!alive)
        co_return {};
    // Taken out whatever the outcome, so that waiting calls go on and a failed removal can be
    // tried again.
    m_removing.remove(line.get());
    // After refused or noAnswer the record stays with both dates, and resendRemovals finds it the
    // next time.
    if (outcome == ReceiptLineSend::sent) {
        try {
            if (line->isInBox() && line->key())
                m_receiptLineBox->delete_(*line->key());
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error removing receipt line after cloud sync: "), e);
        }
    }
    co_return outcome;
}

QCoro::Task<int> ReceiptLineBloc::resendRemovals()
{
    const OwnerGuard alive(this);
    const QString site = receiptLineSiteGuid();
    // Gathered before sending, because each success deletes a line from the box.
    std::vector<std::shared_ptr<ReceiptLine>> removed;
    for (auto& line : m_receiptLineBox->valuesAs<ReceiptLine>()) {
        if (line->deletedAt.isValid() && line->createdAt.isValid() && lineIsOfSite(*line, site))
            removed.push_back(std::move(line));
    }
    int sent = 0;
    for (const auto& line : removed) {
        if (co_await sendRemoval(line) == ReceiptLineSend::sent)
            ++sent;
        if (!alive)
            co_return sent;
    }
    co_return sent;
}

// A date already present is kept; only the first successful send sets it, from the local clock.
QCoro::Task<void> ReceiptLineBloc::updateSync(std::shared_ptr<ReceiptLine> line)
{
    try {
        if (!line->createdAt.isValid())
            line->createdAt = QDateTime::currentDateTime();
        line->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating receipt line after cloud sync: "), e);
    }
    co_return;
}

// Cleans the text before the add, as a downloaded line has not passed through setContent.
// Listeners are not notified.
QCoro::Task<void> ReceiptLineBloc::createReceiptLineFromDB(std::shared_ptr<ReceiptLine> line)
{
    try {
        if (line->content)
            line->content = receiptLineText(*line->content);
        m_receiptLineBox->add(line);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating reciept line from DB: "), e);
    }
    co_return;
}

QCoro::Task<void> ReceiptLineBloc::updateReceiptLineFromDB(
    std::shared_ptr<ReceiptLine> line, std::shared_ptr<ReceiptLine> downloaded)
{
    try {
        line->guid = downloaded->guid;
        line->cguid = downloaded->cguid;
        line->sguid = downloaded->sguid;
        // Unset content stays unset instead of becoming empty text, so receiptLineContents skips
        // the line rather than giving an empty entry.
        line->content = downloaded->content ? std::optional(receiptLineText(*downloaded->content)) : std::nullopt;
        line->top = downloaded->top;
        line->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating receipt line from DB: "), e);
    }
    co_return;
}
