/*
 * Keeps cash-up difference notices in a JSON file in the local store's folder until they have been
 * delivered. owe merges new notices into that file, and sendOwed walks it, mails those whose
 * cash-up is already uploaded and takes each delivered one out again. The file is the shared
 * state: it is read afresh before each change and written back whole, while a set in memory marks
 * the notices being sent.
 */
#include "blocs/cashup_notices_owed.h"

#include "backend/http_utility.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "models/cash_up.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace cashup_notices {

namespace {

// An empty path stands for a std::logic_error raised while getting the store's folder; read then
// finds no notices and write returns false.
QString filePath()
{
    try {
        return QDir(localStore().folder()).filePath(fileName());
    } catch (const std::logic_error&) {
        return {};
    }
}

// The line break keeps the two parts apart: without it "a1" with "b" and "a" with "1b" would give
// the same key.
QString keyOf(const CashUpNotice& notice)
{
    return notice.guid + QLatin1Char('\n') + notice.email;
}

std::vector<CashUpNotice> read()
{
    std::vector<CashUpNotice> notices;
    QFile file(filePath());
    if (filePath().isEmpty() || !file.open(QIODevice::ReadOnly))
        return notices;
    // Content that does not parse as a JSON array gives an empty list, and a missing field an
    // empty string.
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& entry : list) {
        const QJsonObject o = entry.toObject();
        notices.push_back(CashUpNotice {o.value(QStringLiteral("guid")).toString(),
            o.value(QStringLiteral("email")).toString(), o.value(QStringLiteral("name")).toString(),
            o.value(QStringLiteral("cashierName")).toString(), o.value(QStringLiteral("siteName")).toString()});
    }
    return notices;
}

bool write(const std::vector<CashUpNotice>& notices)
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    QJsonArray list;
    for (const CashUpNotice& n : notices) {
        list.append(QJsonObject {{QStringLiteral("guid"), n.guid}, {QStringLiteral("email"), n.email},
            {QStringLiteral("name"), n.name}, {QStringLiteral("cashierName"), n.cashierName},
            {QStringLiteral("siteName"), n.siteName}});
    }
    // QSaveFile replaces the old list only at commit, so a failed write leaves the earlier one in
    // place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    return file.commit();
}

// Notices on their way: a pass and a completion running at once send each only once.
QSet<QString>& sending()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace

QString fileName()
{
    return QStringLiteral("owed_cashup_notices.json");
}

bool owe(const std::vector<CashUpNotice>& notices)
{
    std::vector<CashUpNotice> all = read();
    QSet<QString> held;
    for (const CashUpNotice& n : all)
        held.insert(keyOf(n));
    // With A stored and A, B, B passed in, the file ends up with A, B; the stored A keeps its old
    // names.
    for (const CashUpNotice& n : notices) {
        if (!held.contains(keyOf(n))) {
            all.push_back(n);
            held.insert(keyOf(n));
        }
    }
    const bool written = write(all);
    if (!written)
        qCWarning(lcBlocs).noquote() << QStringLiteral("The cash up difference notices could not be stored");
    return written;
}

std::vector<CashUpNotice> owed()
{
    return read();
}

QCoro::Task<int> sendOwed()
{
    int sent = 0;
    // The loop runs over the list as read at the start; notices added during an await are left for
    // a later call.
    for (const CashUpNotice& notice : read()) {
        const QString key = keyOf(notice);
        if (sending().contains(key))
            continue;
        const auto cashUp = service<CashUpBloc>().cashUpByGuid(notice.guid);
        if (!cashUp) {
            // Its cash-up is no longer on this till (another store's data was cleared): nothing to tell.
            std::vector<CashUpNotice> left;
            for (const CashUpNotice& n : read()) {
                if (keyOf(n) != key)
                    left.push_back(n);
            }
            write(left);
            continue;
        }
        // Only once the backend holds the cash-up the notice speaks of.
        if (!cashUp->isUploaded)
            continue;
        // No await lies between the check above and this insert, so another pass on the same
        // thread cannot slip in.
        sending().insert(key);
        bool delivered = false;
        try {
            HttpUtility http;
            co_await http.sendCashUpDiffEmail(
                notice.guid, notice.email, notice.name, notice.cashierName, notice.siteName);
            delivered = true;
        } catch (...) {
            logBlocError(QStringLiteral("Cash up difference notice not sent yet: "), std::current_exception());
        }
        // Reached after a failure too, as the catch swallows it; a key left behind would block
        // that notice until restart.
        sending().remove(key);
        if (!delivered)
            continue;
        ++sent;
        std::vector<CashUpNotice> left;
        // Read again because owe may have added notices during the await, which writing back the
        // older list would lose.
        for (const CashUpNotice& n : read()) {
            if (keyOf(n) != key)
                left.push_back(n);
        }
        if (!write(left))
            qCWarning(lcBlocs).noquote() << QStringLiteral("A sent cash up notice could not be struck off");
    }
    co_return sent;
}

} // namespace cashup_notices
