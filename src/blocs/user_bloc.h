#pragma once

#include "backend/write_through.h"
#include "blocs/bloc.h"

#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class PerformanceHttpClient;
class ScreenContext;
class User;

// The people who sign in. A user's `isUploaded` says the backend has the user, `isSynced` that
// it has this version of it: a local change clears `isSynced` until the backend accepts it, and
// resendPendingUsers() repeats what did not get through.
class UserBloc : public Bloc
{
    Q_OBJECT

public:
    explicit UserBloc(QObject* parent = nullptr);
    ~UserBloc() override;

    Box* userBox() const { return m_userBox; }
    Box* companyBox() const { return m_companyBox; }

    // Adds the record unchanged.
    QCoro::Task<void> createUser(std::shared_ptr<User> user);
    // An empty password or PIN (or none) keeps the stored one. Stamps `createdAt`, sends
    // "user_updated", notifies.
    QCoro::Task<void> updateUser(std::shared_ptr<User> user, QString fname, QString sname, QString email,
        QString password, bool live, std::optional<QString> pin = std::nullopt);
    // Copies a downloaded user; an empty PIN is stored, an empty password keeps the stored one; a
    // password or PIN set here and still to send stays.
    // `technician`, `isSignedIn`, `imagePath`, `cguid`, `updatedAt` and the sync flags stay.
    QCoro::Task<void> updateUserFromDB(std::shared_ptr<User> user, QString fname, QString sname, QString email,
        QString password, QString pin, bool live);
    QCoro::Task<void> updateUserImage(QString url, std::shared_ptr<User> user);
    QCoro::Task<void> logoutUser(std::shared_ptr<User> user);
    // A new live user of the current company, added to the box. Fails (after logging) when no
    // company is signed in.
    QCoro::Task<std::shared_ptr<User>> createAndRetreiveUser();

    // Write-through of "/users"; true when the backend accepted it. Success marks the user sent.
    QCoro::Task<bool> insertUserConveyan(std::shared_ptr<User> user);
    QCoro::Task<bool> updateUserConveyan(std::shared_ptr<User> user);
    QCoro::Task<bool> deleteUserConveyan(std::shared_ptr<User> user);
    // Marks the user deleted (not live), saves, then DELETE on the backend. Until the backend takes
    // it the user stays unsent, so the upload pass repeats the delete and a download keeps it.
    QCoro::Task<bool> deleteUser(std::shared_ptr<User> user);
    // A password or PIN set on this till that the backend has not taken yet; only then does a
    // write of the user carry secrets.
    bool hasSecretsToSend(const QString& userGuid) const;
    // Both sync flags true, saves, notifies.
    QCoro::Task<void> updateUserSync(std::shared_ptr<User> user);
    // Sends again every user whose last change the backend has not accepted: a PATCH when the
    // backend has the user, a POST otherwise. Returns how many got through.
    QCoro::Task<int> resendPendingUsers();

    // POST "/support_login" for the current user's company; the success toast goes to the screen.
    // Fails when no user is signed in.
    QCoro::Task<bool> shareSupportLoginConveyan(std::shared_ptr<ScreenContext> context);

private:
    void _init();
    QCoro::Task<bool> sendUser(WriteVerb verb, std::shared_ptr<User> user);

    Box* m_userBox = nullptr;
    Box* m_companyBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
};
