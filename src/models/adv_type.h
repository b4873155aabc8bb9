#pragma once

#include <QString>

// The kind of a card-terminal advice. It is written inside the advice message, not stored in the record.
enum class AdvType {
    // Confirms an authorised payment once its sale is complete.
    finalise,
    // Cancels an authorised payment that is not to stand.
    reverse,
};

// "AdvType.finalise", "AdvType.reverse".
QString advTypeText(AdvType type);
