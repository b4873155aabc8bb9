#pragma once

#include <QString>

// Search folding: lower case, then six Turkish letters to their plain Latin forms.
QString replaceTurkishChars(const QString& text);
