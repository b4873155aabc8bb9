#pragma once

#include <QLoggingCategory>

// The debug lines of the downloads, uploads and clean-up.
Q_DECLARE_LOGGING_CATEGORY(lcSync)
