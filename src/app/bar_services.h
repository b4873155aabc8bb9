#pragma once

#include "blocs/screen_context.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;

// The per-type steps of the upload pass that the bars and the pending-uploads screen start.
enum class UploadStep {
    products,
    composites,
    variantJoins,
    productTagJoins,
    attributes,
    attributeLines,
    categories,
    brands,
    productTags,
    basketLines,
    baskets,
    tenders,
    basketTendersAndLines,
    cashUps,
    cashUpLines,
    communities,
    saf,
    stockTakes,
    stockTakeLines,
    supplierDocuments,
};
QString uploadStepName(UploadStep step);

// What the navigation bar, the tab bar and the pending-uploads screen need of the services, in one
// place, so that each answer has one source.
namespace BarServices {

// The local configuration's online flag; true while there is no record yet (a first start makes
// it online).
bool isOnline();
// Whether the current user holds the permission, in the listening form: `rebuild` runs when the
// grants, the permissions or the users change, for as long as `screen` lives.
bool hasPermission(QObject* screen, const QString& name, std::function<void()> rebuild);
// Every card-terminal setting present and not empty.
bool cardTerminalConfigured();

// Calls `onChange` while `receiver` lives whenever one of the boxes changes (boxes that are not
// open are left out).
void watchBoxes(QObject* receiver, const QStringList& boxNames, std::function<void()> onChange);
// The online flag of the local configuration.
void watchOnline(QObject* receiver, std::function<void()> onChange);

// One step of the upload pass, awaited. Replaceable for tests.
using UploadRunner = std::function<QCoro::Task<void>(UploadStep, std::shared_ptr<ScreenContext>)>;
QCoro::Task<void> runUploadStep(UploadStep step, std::shared_ptr<ScreenContext> context);
void setUploadRunner(UploadRunner runner);

// The ordinary health check for a screen; it sets the online flag and, online, runs the full pass.
using ConnectionChecker = std::function<QCoro::Task<void>(QWidget* screen)>;
QCoro::Task<void> checkConnection(QWidget* screen);
void setConnectionChecker(ConnectionChecker checker);

// Pushes a new main screen on the root stack, opening the given tab or settings page (5, 8).
using MainScreenOpener = std::function<void(int initialIndex)>;
void openMainScreen(int initialIndex);
void setMainScreenOpener(MainScreenOpener opener);

} // namespace BarServices
