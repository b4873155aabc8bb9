#pragma once

#include <QStringList>

class ServiceRegistry;

// Registers the services of the process, in their fixed order. Nothing is created here: each
// service is made at its first lookup.
void registerServices(ServiceRegistry& registry);

// The names of the 40 services in the order of the tree, and those registered now.
QStringList serviceTreeNames();
QStringList registeredServiceNames();
