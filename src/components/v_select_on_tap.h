#pragma once

class QLineEdit;

// The first tap on `field` since it got the keyboard selects its whole text, as Tab does, so that
// what the person types replaces the value the field shows (a quantity's "1.000", a percentage's
// "0.0", a new record's default name) instead of being added after it. Once the person has
// typed or tapped in it, a tap places the cursor as usual.
void vSelectAllOnTap(QLineEdit* field);
