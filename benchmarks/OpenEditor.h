#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Closes an editor as a host's wrapper does: the processor hears of it first. */
struct EditorCloser
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

/** An open editor, closed as a host closes it. */
using OpenEditor = std::unique_ptr<juce::AudioProcessorEditor, EditorCloser>;
