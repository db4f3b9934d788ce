/*
 * Shows a results store as a sortable table and writes the user's changes back into it. The list
 * box pulls row counts, cell text and the Notes components through the model callbacks, which read
 * the store afresh on each call. Sorting, deleting and note edits change the store first, and
 * updateContent then makes the list catch up. Header changes take a second route, through
 * HeaderListener, which records the layout text and saves the archive. The list reuses Notes
 * labels for other rows, so an open edit is followed by a copy of its result and not by a row
 * number.
 */
#include "gui/TableComponent.h"

#include <cmath>

namespace
{
constexpr int minimumColumnWidth = 50;
constexpr int maximumColumnWidth = 400;

const juce::Colour selectedRowColour { 0xffadd8e6 };
const juce::Colour oddRowColour { 0xffe7e7e7 };
const juce::Colour evenRowColour { 0xffffffff };
const juce::Colour notAvailableColour { 0xff808080 };
const juce::Colour invalidColour { 0xffff0000 };
const juce::Colour cellSeparatorColour { 0x33000000 };

/** New layouts are sorted by the first column of the table (Date/Time), newest first. */
int firstColumnId()
{
    return LogTableData::getColumnIdForIndex (0);
}

int notesColumnId()
{
    // Looked up by name on the first call and then kept, because the list asks again for every
    // cell it refreshes.
    static const int id = LogTableData::getColumnIdForName ("Notes");
    return id;
}

int validColumnId()
{
    static const int id = LogTableData::getColumnIdForName ("Valid");
    return id;
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up so that the last glyph still fits: 41.2 pixels become 42.
    return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
}

int headerFlagsFor (const ColumnInfo& column)
{
    using Header = juce::TableHeaderComponent;
    int flags = Header::resizable | Header::draggable | Header::appearsOnColumnMenu;

    if (column.visibleByDefault)
        flags |= Header::visible;

    if (column.sortable)
        flags |= Header::sortable;

    // The flag makes the header show a descending sort on this column from the start. Adding a
    // column with it raises no sort notification, so the constructor sorts the rows itself.
    if (column.columnId == firstColumnId())
        flags |= Header::sortedBackwards;

    return flags;
}
} // namespace

//==============================================================================
TableComponent::TableComponent (LogTableData& store)
    : logTableData (store),
      headerListener (store)
{
    addAndMakeVisible (tableListBox);
    tableListBox.setModel (this);

    tableListBox.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
    tableListBox.setOutlineThickness (1);
    tableListBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xffd3d3d3));
    tableListBox.setTooltip ("Right-click header for more columns, hover over cells for description, select row and press DEL key to delete");

    auto& header = tableListBox.getHeader();

    // The columns must exist before a stored layout is restored, since restoring matches them by
    // id.
    for (const auto& column : LogTableData::getColumns())
        header.addColumn (column.shortName, column.columnId, getDefaultColumnWidth (column),
                          minimumColumnWidth, maximumColumnWidth, headerFlagsFor (column));

    if (logTableData.tableHeaderState.isNotEmpty())
    {
        header.restoreFromString (logTableData.tableHeaderState);

        // The header reports a restored sort only when it differs from the new layout's
        // (Date/Time, descending); the same applies to a layout it cannot read. Then nobody
        // would sort the rows, which must follow what the header shows.
        if (header.getSortColumnId() == firstColumnId() && ! header.isSortedForwards())
            logTableData.sort (firstColumnId(), false);
    }
    else
    {
        logTableData.sort (firstColumnId(), false);
    }

    tableListBox.setMultipleSelectionEnabled (false);
    tableListBox.setRowHeight (rowHeight);

    // Last: the notifications of the columns added above arrive after the constructor, here.
    header.addListener (&headerListener);
}

TableComponent::~TableComponent()
{
    // Closing the window keeps a note being typed, as Return would.
    if (isEditingNote())
        activeEditor->hideEditor (false);

    // headerListener is declared after tableListBox and so is destroyed before it; the header must
    // let go of it here. Clearing the model likewise keeps the list from calling back into a
    // half-destroyed table.
    tableListBox.getHeader().removeListener (&headerListener);
    tableListBox.setModel (nullptr);
}

void TableComponent::resetToDefaultLayout()
{
    auto& header = tableListBox.getHeader();

    for (const auto& column : LogTableData::getColumns())
    {
        header.setColumnWidth (column.columnId, getDefaultColumnWidth (column));

        if (header.isColumnVisible (column.columnId) != column.visibleByDefault)
            header.setColumnVisible (column.columnId, column.visibleByDefault);
    }

    // The rows are not sorted here: if this changes the header's sort, its notification arrives
    // later and sortOrderChanged reorders them.
    header.setSortColumnId (firstColumnId(), false);
    tableListBox.updateContent();
}

void TableComponent::refresh()
{
    // The list points its cell editors at whatever rows now lie under them, which would throw a
    // note being typed away: the typing moves to its own result's new row.
    auto* editor = activeEditor.getComponent();
    auto* typing = editor != nullptr ? editor->getCurrentTextEditor() : nullptr;

    if (typing == nullptr || ! editedResult.has_value())
    {
        tableListBox.updateContent();
        return;
    }

    // Everything needed from the editor is read now, because hiding it deletes the text editor
    // that typing points to.
    const auto text = typing->getText();
    const auto caret = typing->getCaretPosition();
    const auto highlight = typing->getHighlightedRegion();
    const auto wasSelected = tableListBox.isRowSelected (editor->getRow());
    const auto result = *editedResult;

    // True discards the edit, so nothing is written to the store; the text saved above goes into
    // the reopened editor instead.
    editor->hideEditor (true);
    tableListBox.updateContent();

    const auto row = findRowOf (result);

    if (row < 0)
        return;

    // Both branches bring the row into view. A row off screen has no cell component, and the
    // lookup below would then find nothing to reopen.
    if (wasSelected)
        tableListBox.selectRow (row);
    else
        tableListBox.scrollToEnsureRowIsOnscreen (row);

    if (auto* cell = dynamic_cast<EditableTextCustomComponent*> (tableListBox.getCellComponent (notesColumnId(), row)))
    {
        // Opening the editor runs editorShown, which points activeEditor and editedResult at this
        // new cell.
        cell->showEditor();

        if (auto* reopened = cell->getCurrentTextEditor())
        {
            // The text goes in first, then the caret, then the highlight, as each of these steps
            // would disturb the ones after it if done later.
            reopened->setText (text, false);
            reopened->setCaretPosition (caret);

            if (! highlight.isEmpty())
                reopened->setHighlightedRegion (highlight);
        }
    }
}

bool TableComponent::isEditingNote() const
{
    auto* editor = activeEditor.getComponent();
    return editor != nullptr && editor->isBeingEdited();
}

void TableComponent::giveFocusBackToNoteEditor()
{
    // A component can take the keyboard focus only while it is showing. The label may also outlive
    // its editor, in which case there is no text editor to focus.
    if (auto* editor = activeEditor.getComponent(); editor != nullptr && editor->isShowing())
        if (auto* typing = editor->getCurrentTextEditor())
            typing->grabKeyboardFocus();
}

void TableComponent::noteEditingStarted (EditableTextCustomComponent& editor)
{
    // The pointer is a SafePointer, so it turns null by itself when the list deletes the label.
    activeEditor = &editor;

    // A row outside the store leaves no result to follow, and refresh then only updates the list.
    if (const auto* result = logTableData.getRow (editor.getRow()))
        editedResult = *result;
    else
        editedResult.reset();
}

int TableComponent::findRowOf (const VemloResult& result) const
{
    // Known by its time and, among rows of the same time, by the text of every column.
    const auto line = LogTableData::resultToCsvLine (result);

    for (size_t i = 0; i < logTableData.rows.size(); ++i)
    {
        const auto& row = logTableData.rows[i];

        // The time is compared first, so the text line is built only for rows that share it. Of
        // two rows equal in every column the first is returned.
        if (row.dateTime == result.dateTime && LogTableData::resultToCsvLine (row) == line)
            return static_cast<int> (i);
    }

    return -1;
}

juce::String TableComponent::getText (int columnId, int rowNumber) const
{
    return logTableData.getCellTextForColumnId (rowNumber, columnId);
}

void TableComponent::setText (int columnId, int rowNumber, const juce::String& newText)
{
    logTableData.setCellText (rowNumber, columnId, newText);
}

int TableComponent::getDefaultColumnWidth (const ColumnInfo& column) const
{
    // A default width of zero or less means that the column is as wide as its short name.
    return column.defaultWidth > 0 ? column.defaultWidth : textWidth (font, column.shortName);
}

//==============================================================================
void TableComponent::resized()
{
    tableListBox.setBoundsRelative (0.0f, 0.0f, 1.0f, 1.0f);
}

int TableComponent::getNumRows()
{
    return logTableData.getNumRows();
}

void TableComponent::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    // Selection wins over the striping. Rows count from 0, so rows 0, 2 and 4 take the even
    // colour.
    if (rowIsSelected)
        g.fillAll (selectedRowColour);
    else
        g.fillAll (rowNumber % 2 != 0 ? oddRowColour : evenRowColour);
}

void TableComponent::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    g.setColour (juce::Colours::black);
    // The text height follows the row: 18 pixels times 0.7 gives 12.6.
    g.setFont (font.withHeight (fontHeightProportion * static_cast<float> (height)));

    const auto text = getText (columnId, rowNumber);

    if (text == "N/A")
        g.setColour (notAvailableColour);

    // Checked after the "N/A" case, so the colour for an invalid measurement replaces the grey one
    // in this column.
    if (columnId == validColumnId())
        if (const auto* result = logTableData.getRow (rowNumber); result != nullptr && ! result->validMeasurement)
            g.setColour (invalidColour);

    // Two pixels stay free on each side: in a cell 100 wide the text runs from 2 to 98. Longer
    // text is cut without an ellipsis.
    g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, false);

    g.setColour (cellSeparatorColour);
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* TableComponent::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                          juce::Component* existingComponentToUpdate)
{
    // The list hands over ownership of the component it passes in; one that is not returned must go.
    if (columnId != notesColumnId())
    {
        delete existingComponentToUpdate;
        return nullptr;
    }

    // The cast gives null both when the list passes nothing and when it passes another kind of
    // component; either way a new label is made.
    auto* editor = dynamic_cast<EditableTextCustomComponent*> (existingComponentToUpdate);

    if (editor == nullptr)
    {
        delete existingComponentToUpdate;
        editor = new EditableTextCustomComponent (*this);
    }

    // Needed for a reused label too, since it may have shown another row until now and would write
    // its next edit there.
    editor->setRowAndColumn (rowNumber, columnId);
    return editor;
}

void TableComponent::cellDoubleClicked (int, int columnId, const juce::MouseEvent&)
{
    // The list gets the width from getColumnAutoSizeWidth, and the header's resize notification
    // then stores the new layout.
    tableListBox.autoSizeColumn (columnId);
}

void TableComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // The list box forwards the header's sort to this callback; HeaderListener hears of the same
    // sort separately and saves the layout.
    logTableData.sort (newSortColumnId, isForwards);
    tableListBox.updateContent();
}

int TableComponent::getColumnAutoSizeWidth (int columnId)
{
    const auto index = LogTableData::getColumnIndexForId (columnId);

    if (index < 0)
        return minimumColumnWidth;

    constexpr int narrowest = 32, margin = 10;
    // The same size as paintCell uses, so the measured widths match the drawn text.
    const auto cellFont = font.withHeight (static_cast<float> (rowHeight) * fontHeightProportion);
    auto widest = juce::jmax (narrowest, textWidth (cellFont, LogTableData::getColumnShortName (index)));

    for (int row = logTableData.getNumRows(); --row >= 0;)
        widest = juce::jmax (widest, textWidth (cellFont, logTableData.getCellText (row, index)));

    // A column whose texts are all under 32 pixels gives 32 + 10 = 42, raised to 50; a widest text
    // of 120 gives 130.
    return juce::jmax (widest + margin, minimumColumnWidth);
}

juce::String TableComponent::getCellTooltip (int, int columnId)
{
    // The tooltip describes the column, so the row plays no part; an unknown column id gives an
    // empty one.
    const auto index = LogTableData::getColumnIndexForId (columnId);
    return index < 0 ? juce::String() : LogTableData::getColumnTooltip (index);
}

void TableComponent::deleteKeyPressed (int lastRowSelected)
{
    // The key was meant for the note being typed, wherever the focus has gone.
    if (isEditingNote())
        return;

    logTableData.deleteRow (lastRowSelected);
    tableListBox.updateContent();
}

//==============================================================================
void TableComponent::HeaderListener::tableColumnsChanged (juce::TableHeaderComponent* header)
{
    storeLayoutIfChanged (*header);
}

void TableComponent::HeaderListener::tableColumnsResized (juce::TableHeaderComponent* header)
{
    storeLayoutIfChanged (*header);
}

void TableComponent::HeaderListener::tableSortOrderChanged (juce::TableHeaderComponent* header)
{
    // Sorted before saving, so the archive holds the rows in the order that the layout text
    // describes.
    logTableData.sort (header->getSortColumnId(), header->isSortedForwards());
    // Setting the text here is what lets storeLayoutIfChanged skip the notifications that follow
    // the sort.
    logTableData.tableHeaderState = header->toString();
    logTableData.save();
}

// The listener interface demands this method. A column moved by dragging is stored through
// tableColumnsChanged.
void TableComponent::HeaderListener::tableColumnDraggingChanged (juce::TableHeaderComponent*, int)
{
}

void TableComponent::HeaderListener::storeLayoutIfChanged (const juce::TableHeaderComponent& header)
{
    // The header follows every sort with a columns-changed and a columns-resized notification
    // of the same layout: writing the whole archive again for those would triple a click's cost.
    const auto state = header.toString();

    // When no layout has been stored yet the texts differ, so the first notification writes the
    // new table's layout.
    if (state == logTableData.tableHeaderState)
        return;

    logTableData.tableHeaderState = state;
    logTableData.save();
}

//==============================================================================
TableComponent::EditableTextCustomComponent::EditableTextCustomComponent (TableComponent& tableOwner)
    : owner (tableOwner)
{
    // Edited on a double click, not a single one; the last false means that losing the focus keeps
    // the typed text.
    setEditable (false, true, false);
    setFont (owner.font);
    setColour (juce::Label::textColourId, juce::Colours::black);
    setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffffffff));
}

void TableComponent::EditableTextCustomComponent::mouseDown (const juce::MouseEvent& event)
{
    // The label covers its cell and receives the click itself, so it must pass the selection on to
    // the list.
    owner.tableListBox.selectRowsBasedOnModifierKeys (row, event.mods, false);
}

bool TableComponent::EditableTextCustomComponent::keyPressed (const juce::KeyPress& key)
{
    // While the editor is open the label is modal, so keys with nowhere else to go come here
    // (a notice that closed left the focus nowhere): they belong to the editor, not to the list.
    if (auto* typing = getCurrentTextEditor(); typing != nullptr && ! typing->hasKeyboardFocus (false))
    {
        // The focus makes later keys go straight to the editor; the current one has already been
        // delivered here and is handed over by hand, or it would be lost.
        typing->grabKeyboardFocus();
        typing->keyPressed (key);
        return true;
    }

    return juce::Label::keyPressed (key);
}

void TableComponent::EditableTextCustomComponent::paint (juce::Graphics& g)
{
    auto& currentLookAndFeel = getLookAndFeel();

    if (dynamic_cast<juce::LookAndFeel_V4*> (&currentLookAndFeel) == nullptr)
        currentLookAndFeel.setColour (juce::Label::textColourId, juce::Colours::black);

    juce::Label::paint (g);
}

void TableComponent::EditableTextCustomComponent::textWasEdited()
{
    // Uses the row and column of the last setRowAndColumn, so the label must be rebound whenever
    // the rows move.
    owner.setText (columnId, row, getText());
}

void TableComponent::EditableTextCustomComponent::editorShown (juce::TextEditor*)
{
    owner.noteEditingStarted (*this);
}

void TableComponent::EditableTextCustomComponent::setRowAndColumn (int newRow, int newColumn)
{
    row = newRow;
    columnId = newColumn;
    // Setting a label's text closes its open editor and drops what was typed, which is why refresh
    // saves the typing beforehand. No notification is sent, as this text comes from the store.
    setText (owner.getText (newColumn, newRow), juce::dontSendNotification);
    setTooltip (owner.getCellTooltip (newRow, newColumn));
}
