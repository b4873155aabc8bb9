#pragma once

#include "components/slide_up_modal.h"

class QVBoxLayout;

// "Choose Company": marks the chosen company signed in at once; "Continue" hands over to the
// site picker. No close control: the user leaves through "Continue".
class CompanySelectionScreen : public AuthModalCard
{
    Q_OBJECT

public:
    explicit CompanySelectionScreen(QWidget* parent = nullptr);

    void choose(int row);
    void pressContinue();
    void showSiteSelectionModal();

private:
    void rebuild();

    QVBoxLayout* m_rows;
};
