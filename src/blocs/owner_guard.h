#pragma once

// The guard lives beside the transport, which needs it too; services include it from here.
#include "backend/owner_guard.h"
