#pragma once

#include "components/v_toast_service.h"
#include "e2e_fixture.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>

namespace e2e {

// Every toast card the application shows while it is watched, as "title: message".
class ShownToasts : public QObject
{
public:
    ShownToasts() { qApp->installEventFilter(this); }
    ~ShownToasts() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* card = qobject_cast<VToastCard*>(watched))
                seen << card->content().title + QStringLiteral(": ") + card->content().message;
        }
        return false;
    }
};

// The types of the advices the card service received for the payment of `rrn`, in order.
inline QStringList adviceTypesFor(const CardSim& card, const QString& rrn)
{
    QStringList types;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice)) {
        if (CardSim::field(received.xml, QStringLiteral("RRN")) == rrn)
            types << CardSim::field(received.xml, QStringLiteral("Type"));
    }
    return types;
}

} // namespace e2e
