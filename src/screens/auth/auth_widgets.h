#pragma once

#include "flows/auth/sign_in_flow.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

class VButtonPrimaryLarge;
class VSpinner;

// The line pictures of the sign-in modals, drawn as vectors.
enum class AuthPicture { shieldLock, checkCircle, personSearch, keyReset, externalArrow };

class AuthPictureWidget : public QWidget
{
    Q_OBJECT

public:
    AuthPictureWidget(AuthPicture picture, int size, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AuthPicture m_picture;
    QColor m_color;
};

namespace AuthUi {
QLabel* title(const QString& text, int pixelSize, QWidget* parent = nullptr);
// Centred, half-transparent explanatory text.
QLabel* subtitle(const QString& text, QWidget* parent = nullptr);
QLabel* fieldLabel(const QString& text, QWidget* parent = nullptr);
// The close icon at the top right of a modal: a row that holds only it.
QWidget* closeRow(std::function<void()> onClose, QWidget* parent = nullptr);
QString supportAddress();
// Opens the address in the browser; a failure goes to the error log only.
void launchUrl(const QString& address);
// The row of "Visit our Support Centre" with its arrow, and the notice under it.
QWidget* supportFooter(QWidget* parent = nullptr);
// The soft diagonal green wash behind the sign-in and sign-up pages.
void paintPageBackground(QWidget* page);
// Loads and shapes, a font per idle turn, the kit's fonts the screens after the sign-in use, so
// that their first paint does not pay for each font's first load. Once per run; later calls do
// nothing.
void warmUpFonts();
// No warm-up for the rest of the run: for a program whose cost is its starts and that shows only the
// few screens it drives (a crash test's child), each of which loads its own fonts as it paints.
void leaveFontsCold();

// The large green "Continue"-style button whose label turns into a white spinner while busy.
class BusyLargeButton : public QWidget
{
public:
    BusyLargeButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    VButtonPrimaryLarge* button() const { return m_button; }

private:
    VButtonPrimaryLarge* m_button;
    QLabel* m_label;
    VSpinner* m_spinner;
    bool m_busy = false;
};

// Shows a confirmation dialog (closed by a tap outside, like "Cancel"). `body` is rich text.
void showConfirmationDialog(QWidget* over, const QString& title, const QString& body, std::function<void()> onContinue);
} // namespace AuthUi

// What a route that replaces a modal does with the screen beneath it: the sign-in screen stays
// under the new route; the store-switching screen, which exists only to hold its picker, goes.
enum class ScreenBeneath { stays, replaced };

// The flows' host for a modal or picker: busy and toasts go to the modal while it exists; further
// modals open over the same window; a route replaces every open modal.
class ModalSignInHost : public SignInHost
{
public:
    explicit ModalSignInHost(
        QWidget* modalContent, std::function<void(bool)> onBusy = {}, ScreenBeneath beneath = ScreenBeneath::stays);

    bool isShown() const override { return !m_content.isNull(); }
    void showToast(const QString& message, const QString& title, ScreenToastKind kind) override;
    void setBusy(bool busy) override;
    void showCompanyMismatchDialog(std::function<void()> onContinue) override;
    void showMFAModal(const QString& mfaGuid) override;
    void showMFASetupModal(const QString& mfaGuid, const QString& provisioningUrl) override;
    void showCompanySelectionModal() override;
    void showSiteSelectionModal() override;
    void replaceRoute(const QString& route) override;

private:
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_window;
    std::function<void(bool)> m_onBusy;
    ScreenBeneath m_beneath;
};

// Opens a picker or second-factor modal over the window of `over`.
void openAuthModal(QWidget* over, QWidget* content);
