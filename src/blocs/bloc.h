#pragma once

#include "store/local_store.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <exception>
#include <optional>

class Box;
class Store;

Q_DECLARE_LOGGING_CATEGORY(lcBlocs)

// The base of every service: a change notifier that binds its boxes by name at construction and
// keeps them for the life of the process.
class Bloc : public QObject
{
    Q_OBJECT

public:
    explicit Bloc(QObject* parent = nullptr);

signals:
    // After a change that the operation says it announces.
    void changed();

protected:
    void notify() { emit changed(); }
    // The open box of that name in the local store.
    static Box* bindBox(const QString& name);
};

// The catch-and-log rule of the services: one debug line, the operation's message followed by
// the error's text.
void logBlocError(const QString& message, const std::exception& error);
void logBlocError(const QString& message, std::exception_ptr error);
// The text of any error a service catches.
QString errorText(std::exception_ptr error);

// A text field that is missing or empty.
inline bool isEmptyText(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}
