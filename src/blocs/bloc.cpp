/*
 * Gives the services their shared plumbing: boxes are looked up by name in the local store, and a
 * caught error, typed or as an exception_ptr, becomes one debug line.
 */
#include "blocs/bloc.h"

#include "store/store.h"
#include "store/store_error.h"

#include <QDebug>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcBlocs, "tuvane.blocs")

Bloc::Bloc(QObject* parent)
    : QObject(parent)
{ }

Box* Bloc::bindBox(const QString& name)
{
    return localStore().box(name);
}

QString errorText(std::exception_ptr error)
{
    // A null pointer skips the rethrow and yields an empty text. StoreError has its own handler so
    // that its own message is used.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const StoreError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

void logBlocError(const QString& message, const std::exception& error)
{
    qCDebug(lcBlocs).noquote() << message + QString::fromUtf8(error.what());
}

void logBlocError(const QString& message, std::exception_ptr error)
{
    qCDebug(lcBlocs).noquote() << message + errorText(error);
}
