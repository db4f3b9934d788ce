#pragma once

#include "measurement/LogTableData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The table of measurement results on the Log tab: one header column per result column, the rows
    of the Log tab's results store, sorting by a header click, moving, resizing, hiding and
    auto-sizing columns, notes edited in place and Delete removing the selected row.

    The table keeps no data of its own: rows, order and notes live in the store, and every layout
    change is written into the store's header layout text and saved with its archive. */
class TableComponent : public juce::Component,
                       public juce::TableListBoxModel
{
public:
    explicit TableComponent (LogTableData& logTableData);
    ~TableComponent() override;

    /** Widths, visibility and sort back to a new layout's; the column order stays. */
    void resetToDefaultLayout();

    /** Refreshes the list after rows were added to the store. A note being typed stays in its
        editor on its own result, wherever that result now lies, and its row stays selected. */
    void refresh();

    /** True while a note editor is open. */
    bool isEditingNote() const;

    /** Gives the keyboard focus back to the open note editor, if there is one (after a notice
        closed, for one). */
    void giveFocusBackToNoteEditor();

    /** The display text of a cell; empty for a row outside the store or an unknown column id. */
    juce::String getText (int columnId, int rowNumber) const;

    /** Edits a cell through the store (only Notes can be edited); the archive is saved. */
    void setText (int columnId, int rowNumber, const juce::String& newText);

    /** The width of a new layout's column: its default width, or its short name's width. */
    int getDefaultColumnWidth (const ColumnInfo& column) const;

    //==============================================================================
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;
    void deleteKeyPressed (int lastRowSelected) override;

    //==============================================================================
    /** Mirrors every layout change of the header into the store's header layout text. */
    class HeaderListener final : public juce::TableHeaderComponent::Listener
    {
    public:
        explicit HeaderListener (LogTableData& store) : logTableData (store) {}

        void tableColumnsChanged (juce::TableHeaderComponent* header) override;
        void tableColumnsResized (juce::TableHeaderComponent* header) override;
        void tableSortOrderChanged (juce::TableHeaderComponent* header) override;
        void tableColumnDraggingChanged (juce::TableHeaderComponent* header, int columnIdNowBeingDragged) override;

    private:
        void storeLayoutIfChanged (const juce::TableHeaderComponent& header);

        LogTableData& logTableData;

        JUCE_DECLARE_NON_COPYABLE (HeaderListener)
    };

    /** The in-place editor of a Notes cell: a label edited on a double click. */
    class EditableTextCustomComponent final : public juce::Label
    {
    public:
        explicit EditableTextCustomComponent (TableComponent& owner);

        void mouseDown (const juce::MouseEvent& event) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void paint (juce::Graphics& g) override;
        void textWasEdited() override;
        void editorShown (juce::TextEditor* editor) override;

        void setRowAndColumn (int newRow, int newColumn);

        int getRow() const noexcept { return row; }

    private:
        TableComponent& owner;
        int row = 0;
        int columnId = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableTextCustomComponent)
    };

    //==============================================================================
    juce::Font font { 14.0f };

    /** The list with its header; the Log tab refreshes it after it changes the store. */
    juce::TableListBox tableListBox;

private:
    void noteEditingStarted (EditableTextCustomComponent& editor);
    int findRowOf (const VemloResult& result) const;

    LogTableData& logTableData;
    HeaderListener headerListener;
    int rowHeight = 18;
    float fontHeightProportion = 0.7f;

    // The notes editor last opened and a copy of its result: rows carry no identity of their own.
    juce::Component::SafePointer<EditableTextCustomComponent> activeEditor;
    std::optional<VemloResult> editedResult;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableComponent)
};
