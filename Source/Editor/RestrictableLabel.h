#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label whose in-place text editor accepts at most maxTextLength characters, all from
    allowedCharacters, or where asked a lone space, and that tells when its text is confirmed
    unchanged. The editor's
    scribble strip, where the console shows at most a few characters of a fixed set.
*/
class RestrictableLabel final : public juce::Label
{
public:
    RestrictableLabel();

    int maxTextLength = 8;
    juce::String allowedCharacters;

    /** Whether one space, typed into an empty editor, is admitted: the name of a strip kept
        blank on purpose. Any other space is refused, whatever allowedCharacters says.
    */
    bool acceptsBlank = false;

    /** The label's text editor, restricted to the length and the characters above, with its
        text placed where the label draws it.
    */
    juce::TextEditor* createEditorComponent() override;

    /** Called when the user confirms the text editor's text unchanged (Return, or the editor
        losing the focus), which the label's listeners do not hear of: typing the text shown
        is a choice too.
    */
    std::function<void()> onUnchangedTextConfirmed;

    /** The text editor's Return, as the label handles it, then onUnchangedTextConfirmed if the
        text stayed as it was. Loss of focus comes here too.
    */
    void textEditorReturnKeyPressed (juce::TextEditor& textEditor) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RestrictableLabel)
};
