#pragma once

// The shared helpers the screens lean on: permission checks and the manager PIN, document numbers,
// list filters and display helpers. Each takes the asking screen first (HelperContext).
#include "resources/display_helpers.h"
#include "resources/helper_context.h"
#include "resources/helper_methods_doc_numbers.h"
#include "resources/helper_methods_permissions.h"
#include "resources/list_filters.h"
