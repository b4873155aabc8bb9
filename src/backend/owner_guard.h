#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

// What an owner that is no QObject keeps for the guards of its coroutines; a copy is a new life.
class OwnerLife
{
public:
    OwnerLife()
        : m_token(std::make_shared<char>())
    { }
    OwnerLife(const OwnerLife&)
        : OwnerLife()
    { }
    OwnerLife& operator=(const OwnerLife&) { return *this; }
    std::weak_ptr<const char> token() const { return m_token; }

private:
    std::shared_ptr<const char> m_token;
};

// A coroutine of a service or a screen takes one at its start and asks it after each co_await,
// before it touches `this` again: its owner may have gone while it waited (a screen left, the
// services torn down on close or at the end of a run), and the coroutine then returns at once.
//
//     const OwnerGuard alive(this);
//     const WriteResult result = co_await writeThrough(...);
//     if (!alive)
//         co_return;
//
// Once a service tree starts to go, every guard taken before reads false even while its owner is
// still there: the tree deletes its services one by one, and a survivor must not call a service
// already gone, nor look up one in a tree that is no longer current.
class OwnerGuard
{
public:
    explicit OwnerGuard(const QObject* owner)
        : m_object(owner)
        , m_kind(Kind::object)
        , m_era(currentEra())
    { }
    explicit OwnerGuard(const OwnerLife& life)
        : m_life(life.token())
        , m_kind(Kind::life)
        , m_era(currentEra())
    { }
    // For a coroutine of no object that touches the services' records: it lives as long as the
    // services do.
    static OwnerGuard ofServices() { return OwnerGuard(); }

    bool alive() const
    {
        if (m_era != currentEra())
            return false;
        switch (m_kind) {
        case Kind::object:
            return !m_object.isNull();
        case Kind::life:
            return !m_life.expired();
        case Kind::services:
            break;
        }
        return true;
    }
    explicit operator bool() const { return alive(); }

    // Called as a service tree that created services starts to go.
    static void servicesGoing();

private:
    enum class Kind { object, life, services };

    OwnerGuard()
        : m_kind(Kind::services)
        , m_era(currentEra())
    { }
    static quint64 currentEra();

    QPointer<const QObject> m_object;
    std::weak_ptr<const char> m_life;
    Kind m_kind;
    quint64 m_era;
};
