#pragma once

#include "output/pdfs/pdf_mobile.h"

#include <QString>
#include <memory>

class ScreenContext;

// Where a back-office document goes and who hears when it cannot be made. The view functions
// never raise: a failure is logged and shown as a toast on the screen (when one is given), and
// the view then completes with an empty path.
struct BackOfficeOutput
{
    std::shared_ptr<ScreenContext> screen {};
    PdfOutput files = PdfOutput::system();
};
