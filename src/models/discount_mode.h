#pragma once

// How a typed line, basket or tip discount is read: a percentage of the price or an amount.
enum class DiscountMode { percentage, value };
