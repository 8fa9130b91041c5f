/*
 * Tests the editor widgets and embedded artwork by driving each widget as the framework would:
 * typing into text editors, opening and closing a menu, and painting into blank images. Three
 * helpers are shared by the tests. typeInto feeds text through an editor's input filter one piece
 * at a time. samePixels and expectedDrawing check painted output exactly, pixel by pixel, against
 * the same image drawn straight into a cleared canvas. The last test also writes a sheet of all
 * images into the working directory.
 */
#include "Editor/ChannelMuteButton.h"
#include "Editor/ComboBoxWithMenuOptions.h"
#include "Editor/QuillmereFaderCap.h"
#include "Editor/RestrictableLabel.h"

#include "../support/TestHelpers.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
    /** Types each piece into the editor as a user would, through its input filter, letting
        the editor tell its listeners of each change before the next piece, as key presses do:
        the editor posts that news to the message loop.
    */
    juce::String typeInto (juce::TextEditor& editor, const std::vector<juce::String>& pieces)
    {
        // Each piece goes in as one insertion, so a filter judges it against the text that the
        // earlier pieces left.
        for (const auto& piece : pieces)
        {
            editor.insertTextAtCaret (piece);
            // A delivery failure fails the test, but typing still goes on with the rest of the
            // pieces.
            EXPECT_TRUE (testing_helpers::deliverPostedMessages());
        }

        // Returns what the filter let through, not the pieces joined.
        return editor.getText();
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Bounds include the size, so images of different sizes are unequal before any pixel is
        // read.
        if (a.getBounds() != b.getBounds())
            return false;

        // Exact colour equality with no tolerance, so any difference in blending or scaling shows.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    /** What drawing an image the way the widgets do looks like, for comparison. */
    juce::Image expectedDrawing (const juce::Image& source, int width, int height, juce::Rectangle<int> target)
    {
        // Cleared to transparent, like the canvases the tests paint widgets into.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        // Opaque colour, so the image is drawn at full opacity.
        g.setColour (juce::Colours::black);
        // The whole source is scaled into the target rectangle.
        g.drawImage (source, target.getX(), target.getY(), target.getWidth(), target.getHeight(), 0, 0, source.getWidth(), source.getHeight());
        return image;
    }
}

TEST (RestrictableLabel, TheEditorAdmitsOnlyTheAllowedCharactersUpToTheLength)
{
    RestrictableLabel label;
    label.setSize (160, 30);
    // Edits on double-click only, and losing focus does not discard the text.
    label.setEditable (false, true, false);
    // Eight characters at most, e.g. "Snare" then "Top12" keeps "SnareTop" and refuses "12".
    label.maxTextLength = 8;
    // The set has no space, '#' or '~', which the cases rely on.
    label.allowedCharacters = "1234567890-=_+qwertyuiopQWERTYUIOPasdfghjklASDFGHJKL;:zxcvbnmZXCVBNM,./?!&*()";

    const struct
    {
        std::vector<juce::String> typed;
        bool acceptsBlank;
        juce::String expected;
    } cases[] = {
        { { "Kick Drum" }, false, "KickDrum" },              // a space is refused
        { { "Snare", "Top12" }, false, "SnareTop" },         // a ninth character is refused
        { { "V", "o", "x", "#", "~", "1" }, false, "Vox1" }, // characters outside the set are dropped
        { { "(L)&R!" }, false, "(L)&R!" },
        { { juce::String::fromUTF8 ("Caf\xc3\xa9") }, false, "Caf" },
        { { " " }, false, "" },

        // Where a blank name is admitted: one space into an empty editor, no other.
        { { " " }, true, " " },
        { { " ", " ", " " }, true, " " },
        { { "Kick", " ", "Drum" }, true, "KickDrum" },
        { { "Kick Drum" }, true, "KickDrum" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected + (c.acceptsBlank ? " (blank admitted)" : ""));
        // Each case gets a new editor created after the flag is set, so no case starts from the
        // previous case's text.
        label.acceptsBlank = c.acceptsBlank;
        // The label hands over the editor, and the unique_ptr owns it.
        std::unique_ptr<juce::TextEditor> editor (label.createEditorComponent());
        EXPECT_EQ (typeInto (*editor, c.typed), c.expected);
    }
}

// The number typed so far plus the new digit must not exceed maxValue. With 16, "1" then "7" makes
// 17 and the 7 is refused. "0" then "9" makes 9 and is kept.
TEST (FilteredComboBox, DigitsAreAdmittedOnlyWhileTheNumberStaysInRange)
{
    const struct
    {
        int maxValue;
        std::vector<juce::String> typed;
        juce::String expected;
    } cases[] = {
        { 16, { "9" }, "9" },
        { 16, { "1", "7" }, "1" },
        { 16, { "1", "6" }, "16" },
        { 16, { "1", "6", "3" }, "16" }, // a third digit is refused
        { 16, { "2", "0" }, "2" },       // after a 2 nothing more
        { 16, { "0", "9" }, "09" },      // after a 0 all digits again
        { 16, { "a", "1", "x" }, "1" },  // no letters
        { 8, { "9" }, "" },
        { 8, { "8" }, "8" },
        { 8, { "1", "0" }, "1" },
        { 8, { "0", "8" }, "08" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected + " / " + juce::String (c.maxValue));
        FilteredComboBox box;
        box.maxValue = c.maxValue;

        // The text editor the box's label opens for typing.
        juce::TextEditor editor;
        // No label is needed; editorShown attaches the box to the editor, which typeInto then
        // exercises.
        box.editorShown (nullptr, editor);
        EXPECT_EQ (typeInto (editor, c.typed), c.expected);
        // Detaches the box before this case's editor and box go out of scope.
        editor.removeListener (&box);
    }
}

TEST (FilteredComboBox, ASelectedTextIsJudgedAsIfItWereGone)
{
    // Editing starts with the box's whole text selected, as the label opens its editor.
    FilteredComboBox box;
    box.maxValue = 16;

    juce::TextEditor editor;
    editor.setText ("16", false);
    // Selects the whole text, as when editing begins.
    editor.setHighlightedRegion ({ 0, 2 });
    ASSERT_EQ (editor.getHighlightedText(), "16");
    box.editorShown (nullptr, editor);

    // Judged against the text with the selection removed, "9" is a first digit. Judged against
    // "16", the result would pass 16 and the digit would be refused.
    typeInto (editor, { "9" }); // allowed as a first digit, replacing "16"
    EXPECT_EQ (editor.getText(), "9");
    editor.removeListener (&box);
}

TEST (ComboBoxWithMenuOptions, OpensItsMenuWithItsOptionsAndSelectsTheChoiceAsynchronously)
{
    struct Listener final : public juce::ComboBox::Listener
    {
        void comboBoxChanged (juce::ComboBox*) override { ++changes; }
        int changes = 0;
    } listener;

    ComboBoxWithMenuOptions box;
    box.setSize (70, 60);
    // The options carry this as an integer, so 26.5 becomes 26.
    box.menuItemHeight = 26.5f;
    box.addListener (&listener);

    for (int j = 1; j <= 16; ++j)
        box.addItem (juce::String (j), j);

    // No notification, so the listener's count starts at zero.
    box.setSelectedId (12, juce::dontSendNotification);

    const auto options = box.getMenuOptions();
    EXPECT_EQ (options.getTargetComponent(), &box);
    EXPECT_EQ (options.getItemThatMustBeVisible(), 12);
    // The menu is at least as wide as the box.
    EXPECT_EQ (options.getMinimumWidth(), 70);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getStandardItemHeight(), 26);
    EXPECT_EQ (options.getInitiallySelectedItemId(), 12);

    // The menu opens with the selected item ticked, like the framework's own lists; the
    // owner's menu stays unticked.
    for (int j = 1; j <= 16; ++j)
        box.menu.addItem (j, juce::String (j));

    juce::Array<int> ticked;
    // The menu shown is built from the owner's menu, with the current selection ticked.
    const auto shown = box.getMenuToShow();

    for (juce::PopupMenu::MenuItemIterator it (shown); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().itemID);

    EXPECT_EQ (ticked, juce::Array<int> { 12 });

    for (juce::PopupMenu::MenuItemIterator it (box.menu); it.next();)
        EXPECT_FALSE (it.getItem().isTicked);

    // Dismissed: nothing changes.
    box.menuClosed (0);
    // Gives any wrongly posted change time to arrive before asserting that none did.
    testing_helpers::runMessageLoopFor (20);
    EXPECT_EQ (box.getSelectedId(), 12);
    EXPECT_EQ (listener.changes, 0);

    // Entry 5 chosen: selected at once, listeners told later on the message thread.
    box.menuClosed (5);
    // The selection changes synchronously; only the notification waits for the message loop.
    EXPECT_EQ (box.getSelectedId(), 5);
    EXPECT_EQ (listener.changes, 0);
    EXPECT_TRUE (testing_helpers::runMessageLoopUntil ([&]
                                                       { return listener.changes == 1; }));

    box.removeListener (&listener);
}

TEST (ChannelMuteButton, DrawsTheImageOfItsState)
{
    ChannelMuteButton button;
    EXPECT_EQ (button.getName(), "Channel Mute Button");
    // A new button is 90 by 90 at the origin.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 90, 90));

    const struct
    {
        bool lit, over, down;
        // A reference to one of the button's own images, so the cases compare against exactly what
        // it holds.
        const juce::Image& expected;
    } cases[] = {
        { false, false, false, button.offImage },
        { false, true, false, button.offHighlightedImage },
        { false, false, true, button.offHighlightedImage },
        { true, false, false, button.onImage },
        { true, true, false, button.onHighlightedImage },
        { true, true, true, button.onHighlightedImage },
    };

    // The four images differ, so drawing the right one is observable.
    EXPECT_FALSE (samePixels (button.offImage, button.onImage));
    EXPECT_FALSE (samePixels (button.offImage, button.offHighlightedImage));
    EXPECT_FALSE (samePixels (button.onImage, button.onHighlightedImage));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lit ? "lit" : "dark") + (c.over ? " over" : "") + (c.down ? " down" : ""));
        // Set without notification, so only the painted image reflects the state.
        button.setToggleState (c.lit, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 90, 90, true);
        juce::Graphics g (image);
        // Painting is driven directly with the hover and press flags, without mouse events.
        button.paintButton (g, c.over, c.down);

        // The button's image fills its whole 90 by 90 area.
        EXPECT_TRUE (samePixels (image, expectedDrawing (c.expected, 90, 90, { 0, 0, 90, 90 })));
    }
}

TEST (QuillmereFaderCap, PaintsTheImageOfItsStateAtItsOwnPosition)
{
    QuillmereFaderCap cap;
    // The cap's default size.
    EXPECT_EQ (cap.getWidth(), 120);
    EXPECT_EQ (cap.getHeight(), 130);

    // Offset from the origin, so painting at local 0,0 would fail the comparison.
    cap.setBounds (10, 243, 120, 130);

    for (bool highlighted : { false, true })
    {
        cap.highlighted = highlighted;
        // Large enough to hold the cap at 10,243 with its full 120 by 130.
        juce::Image image (juce::Image::ARGB, 140, 455, true);
        juce::Graphics g (image);
        cap.paint (g);

        const auto& expected = highlighted ? cap.highlightedCapImage : cap.capImage;
        EXPECT_TRUE (samePixels (image, expectedDrawing (expected, 140, 455, { 10, 243, 120, 130 })));
    }
}

TEST (EmbeddedResources, ImagesDecodeToTheirSizesAndFontsLoad)
{
    const struct
    {
        const char* data;
        int size;
        int width, height;
        // These values follow the PNG standard's colour type numbering.
        int pngColourType; // 6: RGBA, 3: indexed
    } images[] = {
        { BinaryData::cut_off_highlighted_png, BinaryData::cut_off_highlighted_pngSize, 180, 180, 6 },
        { BinaryData::cut_on_png, BinaryData::cut_on_pngSize, 180, 180, 6 },
        { BinaryData::cut_on_highlighted_png, BinaryData::cut_on_highlighted_pngSize, 180, 180, 6 },
        { BinaryData::cut_off_png, BinaryData::cut_off_pngSize, 180, 180, 6 },
        { BinaryData::fader_cap_png, BinaryData::fader_cap_pngSize, 240, 260, 6 },
        { BinaryData::fader_cap_highlighted_png, BinaryData::fader_cap_highlighted_pngSize, 240, 260, 6 },
        { BinaryData::background_png, BinaryData::background_pngSize, 800, 1340, 3 },
        { BinaryData::frame_wide_png, BinaryData::frame_wide_pngSize, 360, 60, 6 },
        { BinaryData::frame_small_png, BinaryData::frame_small_pngSize, 140, 120, 6 },
    };

    for (const auto& i : images)
    {
        // The image cache keys on the data pointer, so the sheet below gets the same decoded
        // images.
        const auto image = juce::ImageCache::getFromMemory (i.data, i.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), i.width);
        EXPECT_EQ (image.getHeight(), i.height);

        // The PNG header: 8-bit samples of the stated colour type.
        const auto* bytes = reinterpret_cast<const juce::uint8*> (i.data);
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], i.pngColourType);
    }

    // The background's palette holds 128 colours (three bytes each).
    const juce::MemoryBlock backgroundData (BinaryData::background_png, (size_t) BinaryData::background_pngSize);
    static constexpr char paletteTag[] = "PLTE";
    // Finds the first "PLTE" chunk type in the file.
    const auto* plte = std::search (static_cast<const char*> (backgroundData.getData()), static_cast<const char*> (backgroundData.getData()) + backgroundData.getSize(), paletteTag, paletteTag + 4);
    ASSERT_NE (plte, static_cast<const char*> (backgroundData.getData()) + backgroundData.getSize());
    // A chunk's 4-byte big-endian length comes just before its type, so 128 entries of 3 bytes
    // give 384.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (plte - 4), 128u * 3u);

    const std::pair<const char*, int> fonts[] = {
        { BinaryData::marker_font_ttf, BinaryData::marker_font_ttfSize },
        { BinaryData::channel_font_otf, BinaryData::channel_font_otfSize },
        { BinaryData::interface_font_ttf, BinaryData::interface_font_ttfSize },
    };

    // A sheet of all images at their stored size, left in the build tree for a person to
    // look at.
    juce::Image sheet (juce::Image::ARGB, 1600, 1400, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::grey);
        // Images are packed left to right and wrap when the next one does not fit. After four
        // 180-wide and two 240-wide images, x is 1200, so the 800-wide background starts a new row
        // at y 260, the first row's tallest height.
        int x = 0, y = 0, rowHeight = 0;

        for (const auto& i : images)
        {
            const auto image = juce::ImageCache::getFromMemory (i.data, i.size);

            if (x + image.getWidth() > sheet.getWidth())
            {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }

            g.drawImageAt (image, x, y);
            x += image.getWidth();
            rowHeight = std::max (rowHeight, image.getHeight());
        }
    }

    const auto sheetFile = juce::File::getCurrentWorkingDirectory().getChildFile ("artwork-sheet.png");
    // A file output stream appends to an existing file, so the old sheet is removed first.
    sheetFile.deleteFile();
    juce::FileOutputStream sheetStream (sheetFile);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, sheetStream));

    for (const auto& [data, size] : fonts)
    {
        // Loads the font from memory rather than from an installed file.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().isNotEmpty());
        // A positive width shows the font's glyphs can be measured.
        EXPECT_GT (juce::Font (typeface).getStringWidthFloat ("CUT 16"), 0.0f);
    }
}
