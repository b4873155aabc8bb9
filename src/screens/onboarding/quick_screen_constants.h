#pragma once

#include <QString>

// The sizes, breakpoints and texts the quick editors share.
namespace QuickScreens {

inline constexpr int catalogueCardWidth = 500;
// The category's card narrows (and stacks its name and colour) below this window width.
inline constexpr int categoryNarrowBelow = 1200;
inline constexpr int narrowBelow = 700;
inline constexpr int productPanelWidth = 1100;
// The image block (250) and a usable form beside it; narrower product bodies stack them.
inline constexpr int productStackedBodyBelow = 580;

inline QString validationTitle()
{
    return QStringLiteral("Validation Error");
}
inline QString validationText()
{
    return QStringLiteral("Please check that all required fields are filled.");
}
inline QString savedHereTitle()
{
    return QStringLiteral("Saved on This Till");
}
// The toast of a record the backend did not take: the upload pass sends it later.
inline QString savedHereText(const QString& kind)
{
    return QStringLiteral("The %1 is saved on this till; the server hears of it with the next upload.").arg(kind);
}

} // namespace QuickScreens
