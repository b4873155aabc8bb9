#pragma once

#include "components/v_window_barrier.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class VButtonBase;
class VSpinner;
class VTextField;
class QStackedWidget;

// Guards an action that needs a manager: true at once when the current user does not hold
// "Require Manager PIN"; otherwise the "Manager PIN" dialog over the context's window decides.
// Cancel, a tap outside the dialog, Escape or the window going away give false.
QCoro::Task<bool> showManagerPINDialog(QWidget* context);

// The "Manager PIN" dialog: a barrier over the whole window with the card in its middle. It stays
// open through refusals (each a toast) until the user authorises, cancels or taps outside.
class ManagerPinDialog : public VWindowBarrier
{
    Q_OBJECT

public:
    explicit ManagerPinDialog(QWidget* window);
    ~ManagerPinDialog() override;

    // Shows the dialog over the window and gives the PIN field the focus once drawn.
    void open();

    VTextField* pinField() const { return m_pinField; }
    VButtonBase* clearButton() const { return m_clearButton; }
    VButtonBase* cancelButton() const { return m_cancelButton; }
    VButtonBase* authoriseButton() const { return m_authoriseButton; }
    VSpinner* spinner() const { return m_spinner; }
    bool isBusy() const { return m_busy; }

signals:
    // Once, as the dialog closes.
    void finished(bool authorised);

protected:
    void dismiss() override { closeWith(false); }

private:
    QCoro::Task<void> authorise();
    void setBusy(bool busy);
    void closeWith(bool authorised);

    VTextField* m_pinField = nullptr;
    VButtonBase* m_clearButton = nullptr;
    VButtonBase* m_cancelButton = nullptr;
    VButtonBase* m_authoriseButton = nullptr;
    VSpinner* m_spinner = nullptr;
    QStackedWidget* m_actions = nullptr;
    bool m_busy = false;
    bool m_finished = false;
};
