#include "RestrictableLabel.h"

namespace
{
    /** Admits the allowed characters up to the length, as the framework's restriction does,
        and where asked one space typed into an empty editor.
    */
    class Restriction final : public juce::TextEditor::InputFilter
    {
    public:
        Restriction (int maxLengthToAdmit, const juce::String& charactersToAdmit, bool admitsBlank)
            : maxLength (maxLengthToAdmit)
            , allowedCharacters (charactersToAdmit)
            , acceptsBlank (admitsBlank)
        {
        }

        juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
        {
            const auto staying = editor.getTotalNumChars() - editor.getHighlightedRegion().getLength();

            if (acceptsBlank && staying == 0 && newInput.isNotEmpty() && newInput.containsOnly (" "))
                return " ";

            const auto admitted = allowedCharacters.isNotEmpty() ? newInput.retainCharacters (allowedCharacters) : newInput;
            return maxLength > 0 ? admitted.substring (0, juce::jmax (0, maxLength - staying)) : admitted;
        }

    private:
        const int maxLength;
        const juce::String allowedCharacters;
        const bool acceptsBlank;
    };
}

RestrictableLabel::RestrictableLabel()
    : juce::Label ({}, {})
{
}

juce::TextEditor* RestrictableLabel::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    textEditor->setInputFilter (new Restriction (maxTextLength, allowedCharacters, acceptsBlank), true);

    // Lays the text out where the label draws it, so that it stays in place when editing
    // begins: the label's justification inside the label's border, without the editor's
    // own indents (the editor fills the label).
    textEditor->setJustification (getJustificationType());
    textEditor->setBorder (getBorderSize());
    textEditor->setIndents (0, 0);
    return textEditor;
}

void RestrictableLabel::textEditorReturnKeyPressed (juce::TextEditor& textEditor)
{
    const auto unchanged = isBeingEdited() && textEditor.getText() == getText();
    juce::Component::SafePointer<RestrictableLabel> stillHere (this);
    juce::Label::textEditorReturnKeyPressed (textEditor);

    if (unchanged && stillHere != nullptr && onUnchangedTextConfirmed != nullptr)
        onUnchangedTextConfirmed();
}
