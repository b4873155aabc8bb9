#pragma once

// Installs the product search index as the product search of every searchable dropdown; the
// other searches stay the shared filters (a customer picker with filters of its own keeps them).
void installProductSearchFilters();
