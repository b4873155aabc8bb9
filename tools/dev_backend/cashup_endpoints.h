#pragma once

#include "http_message.h"

#include <QList>
#include <QString>
#include <optional>

// A cash-up notice the backend would e-mail: "/cashup_diff_email" (a counted amount was corrected)
// or "/cashup_cancel_email" (the review was abandoned), with the five query values as received.
struct CashUpNoticeEmail
{
    QString path;
    QString guid;
    QString email;
    QString name;
    QString cashierName;
    QString siteName;
};

// The status and the message of a notice request, recording it in `sent` when it is one; empty for
// any other path. A notice without a guid or an address is refused with 400 and sends nothing.
std::optional<std::pair<int, QString>> answerCashUpNotice(const HttpRequest& request, QList<CashUpNoticeEmail>& sent);
