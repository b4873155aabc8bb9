#pragma once

#include "http_message.h"

// A card-terminal advice is reported without its merchant and terminal numbers; the backend reads
// them from the advice message (MerchantID, TerminalID), so that "/advises?mid=&tid=" finds it.
// It also holds every advice as in step with itself (isSynced, isUploaded), as the backend sends them.
TextPairs withAdviceNumbers(const TextPairs& form);

class DevBackend;

// The demo company's card terminal: the nine card-terminal settings of each demo site pointing at
// the loopback card service at `serviceUrl`, and the "PAX" payment method. Nothing is added twice.
void seedDemoCardTerminal(DevBackend& backend, const QString& serviceUrl);
