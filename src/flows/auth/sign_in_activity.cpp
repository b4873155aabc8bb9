/*
 * Counts running flows by kind in one process-wide object. Nested scopes add up, so a kind stays
 * running until its last scope ends.
 */
#include "flows/auth/sign_in_activity.h"

SignInActivity& SignInActivity::instance()
{
    static SignInActivity activity;
    return activity;
}

SignInActivity::Scope::Scope(Kind kind)
    : m_kind(kind)
{
    SignInActivity& activity = instance();
    ++activity.m_counts[index(kind)];
    Q_EMIT activity.changed();
}

SignInActivity::Scope::~Scope()
{
    SignInActivity& activity = instance();
    --activity.m_counts[index(m_kind)];
    Q_EMIT activity.changed();
}
