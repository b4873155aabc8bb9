#pragma once

#include <QSet>

#include "blocs/bloc.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class PerformanceHttpClient;
class ReceiptLine;

// What a write-through of one receipt line came to.
enum class ReceiptLineSend { sent, refused, noAnswer };

// The receipt header and footer lines of a site. Lines are stored at every change and written
// through only when the editor saves; an empty `createdAt` says the backend does not have the line
// yet. A removed line keeps its record with `deletedAt` until the backend has been told (a PATCH
// carrying "deleted_at"), and is then dropped from the box.
class ReceiptLineBloc : public Bloc
{
    Q_OBJECT

public:
    explicit ReceiptLineBloc(QObject* parent = nullptr);
    ~ReceiptLineBloc() override;

    Box* receiptLineBox() const { return m_receiptLineBox; }

    // The signed-in site's lines of that kind (1 header, 0 footer) that are not removed, in box order.
    std::vector<std::shared_ptr<ReceiptLine>> linesOf(qint64 top) const;
    // The signed-in site's removed lines of that kind that the backend still has to hear of.
    std::vector<std::shared_ptr<ReceiptLine>> removedLinesOf(qint64 top) const;

    // Completes a new line of the signed-in company and site and adds it; notifies. Logs and
    // stores nothing when either is not signed in.
    QCoro::Task<void> createReceiptLine(std::shared_ptr<ReceiptLine> line, qint64 top);
    // The text of a line, control characters left out; saved at once.
    void setContent(const std::shared_ptr<ReceiptLine>& line, const QString& text, qint64 indexWhenEmpty);
    // Marks the line removed. A line the backend never had leaves the box at once.
    void removeLine(const std::shared_ptr<ReceiptLine>& line);

    // POST (insert) and PATCH (update) of "/receiptlines".
    QCoro::Task<ReceiptLineSend> insertReceiptLineConveyan(std::shared_ptr<ReceiptLine> line);
    QCoro::Task<ReceiptLineSend> updateReceiptLineConveyan(std::shared_ptr<ReceiptLine> line);
    // PATCH with "deleted_at"; on success the line leaves the box.
    QCoro::Task<ReceiptLineSend> sendRemoval(std::shared_ptr<ReceiptLine> line);
    // For the upload pass: the removal of every line of the site removed here and not yet
    // reported, header and footer alike. Returns how many got through.
    QCoro::Task<int> resendRemovals();
    QCoro::Task<void> updateSync(std::shared_ptr<ReceiptLine> line);

    QCoro::Task<void> createReceiptLineFromDB(std::shared_ptr<ReceiptLine> line);
    // Text, kind and guids of a downloaded line; index, dates (a local removal) and `active` stay.
    QCoro::Task<void> updateReceiptLineFromDB(
        std::shared_ptr<ReceiptLine> line, std::shared_ptr<ReceiptLine> downloaded);

private:
    QCoro::Task<ReceiptLineSend> send(std::shared_ptr<ReceiptLine> line, bool insert, bool removal);

    Box* m_receiptLineBox = nullptr;
    Box* m_companyBox = nullptr;
    Box* m_siteBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
    // Lines whose removal is out now: a second send waits for it rather than repeating it.
    QSet<const ReceiptLine*> m_removing;
};

// The text of a receipt line as it may be printed: control characters (line breaks, escape codes
// a printer would act on) are left out.
QString receiptLineText(const QString& text);
// The contents of a site's lines of that kind, not removed, in box order: what receipts and
// documents print.
QStringList receiptLineContents(const Box* box, qint64 top, const QString& siteGuid);
