/*
 * Shows a closed face, which is a button, a chip or a field, and opens a card with a searchable
 * list from it. A policy looked up from the variant decides the face, the kind of search and what
 * a pick does. Entries, search query and selection live in a controller shared with the card; the
 * card's callbacks come back here, change the controller and tell the owner. A change of selection
 * returns as a signal that rebuilds the field's text. Owner callbacks may delete the dropdown, so
 * picks and additions check that it still exists before going on.
 */
#include "components/searchable_dropdown/searchable_dropdown.h"

#include "components/searchable_dropdown/custom_search_bar.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_button_chip.h"
#include "components/v_button_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// One line of text that fades out at the right edge instead of being cut.
class FadingLabel : public QWidget
{
public:
    FadingLabel(const QString& text, QWidget* parent)
        : QWidget(parent)
        , m_text(text)
    {
        setFont(VKit::font(14));
        // The layout may make the label narrower than its text. With the text's width as a
        // minimum, a long entry would widen the field instead of fading.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor colour = VPalette::roles().onSurface;
        if (fontMetrics().horizontalAdvance(m_text) <= width()) {
            painter.setPen(colour);
        } else {
            // The last 32 pixels run from the full colour to transparent: at a width of 200 the
            // fade goes from 168 to 200, and the text left of it keeps the solid colour.
            QLinearGradient fade(width() - 32, 0, width(), 0);
            fade.setColorAt(0, colour);
            fade.setColorAt(1, VKit::withAlpha(colour, 0));
            painter.setPen(QPen(QBrush(fade), 1));
        }
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

// The closed field: the text part and the right-hand icon inside the owner's frame; one tap area.
class DropdownField : public QWidget
{
public:
    DropdownField(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setMinimumHeight(VKit::controlHeight);
        setCursor(Qt::PointingHandCursor);
    }
    void setDecoration(const SearchableDropdownDecoration& decoration)
    {
        m_decoration = decoration;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the outline is drawn half a border inwards. A border of
        // 2 is inset by 1 and covers the outermost 2 pixels without being clipped.
        const qreal inset = m_decoration.borderWidth / 2;
        QPainterPath shape;
        shape.addRoundedRect(
            QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_decoration.radius, m_decoration.radius);
        painter.fillPath(shape, m_decoration.fill.value_or(VPalette::roles().inputFill));
        if (m_decoration.borderWidth > 0) {
            painter.setPen(QPen(m_decoration.border, m_decoration.borderWidth));
            painter.drawPath(shape);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap counts on release, and only inside the field, so dragging off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    SearchableDropdownDecoration m_decoration;
};

} // namespace

SearchableDropdown::SearchableDropdown(const SearchableDropdownSettings& settings, QWidget* parent)
    : SearchableDropdown(SearchableDropdownVariant::base, settings, parent)
{ }

// The caller's controller is used only when the policy accepts one; otherwise the dropdown makes
// its own as a child. That choice reads m_policy, which therefore has to be initialised before
// m_controller.
SearchableDropdown::SearchableDropdown(
    SearchableDropdownVariant variant, const SearchableDropdownSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_policy(searchableDropdownPolicy(variant))
    , m_settings(settings)
    , m_controller(m_policy.acceptsController && settings.controller ? settings.controller
                                                                     : new SearchableDropdownController(this))
{
    // A caller's controller may carry state from earlier use. Its requests are replaced and its
    // lists dropped, so the first opening loads afresh; the selection is not reset here, and the
    // refresh at the end shows it.
    m_controller->setPaginatedRequest({});
    m_controller->setFutureRequest(settings.futureRequest);
    m_controller->setItems(std::nullopt);
    m_controller->setFilteredItems(std::nullopt);
    buildFace();
    m_controller->setField(m_face);
    connect(m_controller, &SearchableDropdownController::selectionChanged, this, &SearchableDropdown::refreshText);
    // Text typed before the entries arrived is applied once they are there.
    connect(
        m_controller, &SearchableDropdownController::loadStatusChanged, this, [this](SearchableDropdownStatus status) {
            // The bar's current text is read rather than the last one reported, so letters still
            // waiting out the bar's delay count too.
            if (status == SearchableDropdownStatus::loaded && m_card
                && !m_card->searchBar()->lineEdit()->text().isEmpty())
                runSearch(m_card->searchBar()->lineEdit()->text());
        });
    refreshText();
}

SearchableDropdown::~SearchableDropdown()
{
    // The card stands on the window and its callbacks hold this object, so it is deleted at once
    // rather than left to outlive the dropdown.
    if (m_card)
        delete m_card.data();
    // A caller's controller can live on, so its pointer to the face is cleared; the dropdown's own
    // goes with it as a child.
    if (m_controller->parent() != this)
        m_controller->setField(nullptr);
}

// Builds one of three faces and stores it in m_face, which the controller and the card's placement
// rely on. Only the field face creates the text layout, the arrow and the clear button, so code
// using those must allow for the other two.
void SearchableDropdown::buildFace()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (m_policy.face) {
    case SearchableDropdownPolicy::Face::button: {
        VSecondaryButtonOptions options;
        options.backgroundColor = VKit::transparentAccent();
        options.foregroundColor = VPalette::roles().primary;
        options.icon = VIcon::bookmark;
        options.textStyle = VKit::font(14);
        m_face = new VSecondaryButton([this] { showDropdownDialog(); }, tr("Retrieve Sale"), options, this);
        layout->addWidget(m_face);
        break;
    }
    case SearchableDropdownPolicy::Face::chip: {
        QWidget* label = m_settings.hintWidget ? m_settings.hintWidget(nullptr) : nullptr;
        // A missing hint builder and one that returns null both fall back to the plain hint text.
        if (!label) {
            auto* text = new QLabel(m_settings.hint);
            text->setTextFormat(Qt::PlainText);
            text->setFont(VKit::font(14, 500));
            text->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().onTertiary.name()));
            label = text;
        }
        m_face = new VChipButton([this] { showDropdownDialog(); }, label,
            m_settings.isActive ? VIcon::refresh : VIcon::chevronDown, m_settings.isActive, this);
        layout->addWidget(m_face, 0, Qt::AlignLeft);
        break;
    }
    case SearchableDropdownPolicy::Face::field: {
        auto* field = new DropdownField(
            [this] {
                // The flag is read at each tap, so a later change takes effect without rebuilding
                // the face. Policies that don't check it open the card regardless.
                if (!m_policy.checksEnabled || m_settings.isEnabled)
                    showDropdownDialog();
            },
            this);
        field->setDecoration(m_settings.decoration);
        auto* row = new QHBoxLayout(field);
        row->setContentsMargins(15, 8, 15, 8);
        row->setSpacing(8);
        m_textPart = new QWidget(field);
        // The owner's own widgets may be placed in here. Letting the mouse through keeps them from
        // swallowing the tap meant for the field.
        m_textPart->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_textLayout = new QHBoxLayout(m_textPart);
        m_textLayout->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_textPart, 1);
        m_arrow = new QLabel(field);
        m_arrow->setPixmap(VIcons::pixmap(VIcon::chevronDown, VPalette::roles().onSurface, 24));
        m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_arrow);
        // Unlike the text and the arrow, this button takes its own taps, so pressing it clears the
        // choice instead of opening the card.
        if (m_policy.clearButton) {
            m_clear = new VButtonIcon(
                VIcon::close, [this] { clearSelection(); }, VButtonIconOptions::plain(VPalette::roles().onSurface, 24),
                field);
            m_clear->setObjectName(QStringLiteral("clear"));
            m_clear->setInsets(QMargins(0, 0, 0, 0));
            m_clear->setFixedSize(24, 24);
            row->addWidget(m_clear);
        }
        m_face = field;
        layout->addWidget(field);
        break;
    }
    }
}

// Gives the text when the shown widget is a label of either kind. Another widget supplied by the
// owner yields an empty string.
QString SearchableDropdown::shownText() const
{
    if (const auto* label = qobject_cast<const QLabel*>(m_shownText))
        return label->text();
    if (const auto* fading = dynamic_cast<const FadingLabel*>(m_shownText))
        return fading->text();
    return {};
}

// Replaces the widget in the field's text part. The first that applies wins: the chosen entry's
// own widget, its label with the fading edge, the owner's hint widget, then the hint text.
void SearchableDropdown::refreshText()
{
    // The button and chip faces have no text layout or arrow, so going on would use null pointers.
    if (m_policy.face != SearchableDropdownPolicy::Face::field)
        return;
    if (m_shownText) {
        m_textLayout->removeWidget(m_shownText);
        delete m_shownText;
        m_shownText = nullptr;
    }
    const std::optional<SearchableDropdownMenuItem>& selection = m_controller->selection();
    // A policy that doesn't show the choice keeps the hint in place even while the controller
    // holds a selection.
    const bool chosen = m_policy.showsChoice && selection.has_value();
    if (chosen && selection->child) {
        m_shownText = selection->child(m_textPart);
    } else if (chosen) {
        m_shownText = new FadingLabel(selection->label, m_textPart);
    } else if (m_settings.hintWidget) {
        m_shownText = m_settings.hintWidget(m_textPart);
    } else {
        auto* hint = new QLabel(m_settings.hint, m_textPart);
        hint->setTextFormat(Qt::PlainText);
        hint->setFont(VKit::font(14));
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().hint.name()));
        m_shownText = hint;
    }
    m_shownText->setObjectName(QStringLiteral("shownText"));
    m_textLayout->addWidget(m_shownText);
    m_shownText->show();
    // Arrow and clear button take turns: the arrow gives way only when there is a choice to clear
    // and the policy offers the button.
    const bool clearShown = m_policy.clearButton && chosen;
    m_arrow->setVisible(!clearShown);
    if (m_clear)
        m_clear->setVisible(clearShown);
}

// Changes the stored flag alone; opening and clearing look at it when they are asked for.
void SearchableDropdown::setEnabledFlag(bool enabled)
{
    m_settings.isEnabled = enabled;
}

void SearchableDropdown::setDecoration(const SearchableDropdownDecoration& decoration)
{
    m_settings.decoration = decoration;
    // The other two faces are not a DropdownField, so for them the cast gives null and the
    // decoration is just stored.
    if (auto* field = dynamic_cast<DropdownField*>(m_face))
        field->setDecoration(decoration);
}

void SearchableDropdown::clearSelection()
{
    // A disabled dropdown keeps its choice.
    if (m_policy.checksEnabled && !m_settings.isEnabled)
        return;
    // The selection is emptied before the owner is told, so that a callback reading it back
    // doesn't find the old choice.
    m_controller->setSelection(std::nullopt);
    if (m_settings.onChanged)
        m_settings.onChanged(std::nullopt);
}

void SearchableDropdown::showDropdownDialog()
{
    // One card at a time; another tap while it is open does nothing.
    if (m_card)
        return;
    QWidget* top = window();
    // The face's place in window coordinates, for positioning the card. It stays empty when the
    // face is not visible, as its position would then mean nothing.
    std::optional<QRect> fieldRect;
    if (m_face->isVisible())
        fieldRect = QRect(m_face->mapTo(top, QPoint(0, 0)), m_face->size());
    // Without entries a load is started but not awaited, so the card opens at once. With entries
    // the filtered list is set back to all of them, or the last search would still limit a newly
    // opened card.
    if (!m_controller->items())
        QCoro::connect(m_controller->getItemsWithFutureRequest(), this, [] {});
    else
        m_controller->setFilteredItems(m_controller->items());
    SearchableDropdownCard::Callbacks callbacks;
    callbacks.onSearch = [this](const QString& text) { onSearch(text); };
    callbacks.onPick = [this](const SearchableDropdownMenuItem& item) { pick(item); };
    callbacks.onAddNew = [this] { addNew(); };
    m_card = new SearchableDropdownCard(top, fieldRect, m_policy, m_controller, m_settings.showAddNew, callbacks);
}

void SearchableDropdown::closeCard()
{
    if (!m_card)
        return;
    // The call can come from the card's own pick callback, so the card is hidden now and deleted
    // later, once that callback has returned. Clearing the pointer lets a new card open straight
    // away.
    m_card->hide();
    m_card->deleteLater();
    m_card = nullptr;
}

void SearchableDropdown::onSearch(const QString& text)
{
    m_controller->setSearchQuery(text);
    // There is nothing to filter yet, so a request is started instead. When the controller reports
    // its entries as loaded, the handler set up in the constructor applies the text.
    if (!m_controller->items()) {
        QCoro::connect(m_controller->getItemsWithPaginatedRequest(true), this, [] {});
        return;
    }
    runSearch(text);
}

void SearchableDropdown::runSearch(const QString& text)
{
    // Set here as well, because the loaded handler comes straight to this method and not through
    // onSearch.
    m_controller->setSearchQuery(text);
    switch (m_policy.search) {
    case SearchableDropdownPolicy::Search::local:
        m_controller->fillSearchedList(text);
        break;
    case SearchableDropdownPolicy::Search::products:
        m_controller->fillProductSearchedList(text);
        break;
    case SearchableDropdownPolicy::Search::productsWithVariants:
        m_controller->fillProductsWithVariantsSearchedList(text);
        break;
    case SearchableDropdownPolicy::Search::customers:
        m_controller->fillCustomerSearchedList(text);
        break;
    }
}

void SearchableDropdown::pick(const SearchableDropdownMenuItem& entry)
{
    // The entry belongs to the card's list, which a close or the owner's callback may replace.
    const SearchableDropdownMenuItem item = entry;
    // The owner's callback may delete this dropdown. Each step that follows a report tests this
    // pointer before touching a member.
    QPointer<SearchableDropdown> self(this);
    const auto report = [this, &item] {
        if (m_settings.onChanged)
            m_settings.onChanged(item.value);
    };
    switch (m_policy.pick) {
    // The selection is set before the report, so the owner's callback finds the new choice already
    // in the controller.
    case SearchableDropdownPolicy::Pick::chooseAndClose:
        m_controller->setSelection(item);
        report();
        if (self)
            closeCard();
        break;
    // The card stays open and the selection is emptied after each report, so entries can be picked
    // one after another.
    case SearchableDropdownPolicy::Pick::reportKeepOpen:
        report();
        if (self)
            m_controller->setSelection(std::nullopt);
        break;
    case SearchableDropdownPolicy::Pick::reportThenClose:
        report();
        if (self) {
            m_controller->setSelection(std::nullopt);
            closeCard();
        }
        break;
    // The card is hidden before the owner hears of the pick, so whatever the callback shows does
    // not compete with it. The copied entry is what makes closing first possible.
    case SearchableDropdownPolicy::Pick::closeThenReport:
        closeCard();
        report();
        if (self)
            m_controller->setSelection(std::nullopt);
        break;
    }
}

void SearchableDropdown::addNew()
{
    // Copied before the callback runs, as the owner may change the controller's query from inside
    // it.
    const QString query = m_controller->searchQuery();
    QPointer<SearchableDropdown> self(this);
    if (m_settings.onAddNew)
        m_settings.onAddNew(query);
    if (!self)
        return;
    // The next opening loads again, so that what the owner just added is listed.
    m_controller->setItems(std::nullopt);
    m_controller->setSelection(std::nullopt);
    // Adding does not close the card, so an open one is refreshed to follow the emptied list.
    if (m_card)
        m_card->refresh();
}

// Nothing is drawn at this level, because the face is a child widget that paints itself.
void SearchableDropdown::paintEvent(QPaintEvent*) { }
