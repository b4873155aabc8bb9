#pragma once

#include "http_message.h"

// A card-terminal advice is reported without its merchant and terminal numbers; the backend reads
// them from the advice message (MerchantID, TerminalID), so that "/advises?mid=&tid=" finds it.
// The form as it is when it carries no message or names the numbers itself.
TextPairs withAdviceNumbers(const TextPairs& form);
