#include "output/receipts/open_cashdrawer.h"

#include "output/receipts/receipt_command_generator.h"

QByteArray openCashDrawer()
{
    // ESC @ alone: the pulse prints no text, so no code page needs selecting.
    QByteArray bytes("\x1b\x40", 2);
    ReceiptCommandGenerator(bytes).openCashDrawer();
    return bytes;
}
