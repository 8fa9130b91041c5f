#include "ScribbleStripName.h"

#include <cstring>
#include <optional>
#include <vector>

const char* const ScribbleStripName::allowedCharacters = "1234567890-=_+qwertyuiopQWERTYUIOPasdfghjklASDFGHJKL;:zxcvbnmZXCVBNM,./?!&*()";

namespace
{
    /** The ASCII forms of a block of code points, one word per code point, separated by
        spaces; "." marks one without a form, which ends a word, and "~" one that vanishes.
    */
    struct Block
    {
        juce::juce_wchar first;
        const char* forms;
    };

    // Latin-1 letters and Latin Extended-A, then the Vietnamese letters of Latin Extended
    // Additional: each letter without its accents, ligatures spelled out.
    const Block latinBlocks[] = {
        { 0xc0, "A A A A A A AE C E E E E I I I I D N O O O O O x O U U U U Y Th ss a a a a a a ae c e e e e i i i i d n o o o o o / o u u u u y th y "
                "A a A a A a C c C c C c C c D d D d E e E e E e E e E e G g G g G g G g H h H h I i I i I i I i I i IJ ij J j K k k L l L l L l L l L l "
                "N n N n N n n N n O o O o O o OE oe R r R r R r S s S s S s S s T t T t T t U u U u U u U u U u U u W w Y y Y Z z Z z Z z s" },
        { 0x1a0, "O o . . . . . . . . . . . . . U u" },
        { 0x1ea0, "A a A a A a A a A a A a A a A a A a A a A a A a E e E e E e E e E e E e E e E e I i I i O o O o O o O o O o O o O o O o O o O o "
                  "O o O o U u U u U u U u U u U u U u Y y Y y Y y Y y" },
    };

    // Greek, as modern Greek is commonly written in Latin letters, with the accented vowels.
    const Block greekBlocks[] = {
        { 0x386, "A . E I I . O . Y O i A V G D E Z I Th I K L M N X O P R . S T Y F Ch Ps O I Y a e i i y "
                 "a v g d e z i th i k l m n x o p r s s t y f ch ps o i y o y o" },
    };

    // Cyrillic: Russian, Ukrainian, Belarusian, Serbian and Macedonian letters.
    const Block cyrillicBlocks[] = {
        { 0x400, "E E Dj G Ye Dz I Yi J Lj Nj C K I U Dz "
                 "A B V G D E Zh Z I Y K L M N O P R S T U F Kh Ts Ch Sh Shch ~ Y ~ E Yu Ya "
                 "a b v g d e zh z i y k l m n o p r s t u f kh ts ch sh shch ~ y ~ e yu ya "
                 "e e dj g ye dz i yi j lj nj c k i u dz" },
        { 0x490, "G g" },
    };

    // Japanese kana, from small a (U+3041) to small ke (U+3096); katakana lie 0x60 above.
    // "-" marks the small tsu and the small ya, yu and yo, which change their neighbours, as
    // the small vowels at the even indices from 0 to 8 do.
    const char* const kanaForms = "a a i i u u e e o o ka ga ki gi ku gu ke ge ko go sa za shi ji su zu se ze so zo ta da chi ji - tsu zu te de to do "
                                  "na ni nu ne no ha ba pa hi bi pi fu bu pu he be pe ho bo po ma mi mu me mo - ya - yu - yo ra ri ru re ro wa wa "
                                  "i e o n vu ka ke";

    constexpr juce::juce_wchar hiraganaFirst = 0x3041, hiraganaLast = 0x3096, katakanaOffset = 0x60;

    // Korean Hangul syllables, by the revised romanisation: initial, medial and final jamo.
    const char* const hangulInitials[] = { "g", "kk", "n", "d", "tt", "r", "m", "b", "pp", "s", "ss", "", "j", "jj", "ch", "k", "t", "p", "h" };
    const char* const hangulMedials[] = { "a", "ae", "ya", "yae", "eo", "e", "yeo", "ye", "o", "wa", "wae", "oe", "yo", "u", "wo", "we", "wi", "yu", "eu", "ui", "i" };
    const char* const hangulFinals[] = { "", "k", "k", "k", "n", "n", "n", "t", "l", "k", "m", "l", "l", "l", "p", "l", "m", "p", "p", "t", "t", "ng", "t", "t", "k", "t", "p", "t" };
    constexpr juce::juce_wchar hangulFirst = 0xac00, hangulLast = 0xd7a3;

    /** A table of blocks with its forms split into words, once. */
    struct ParsedBlock
    {
        juce::juce_wchar first;
        juce::StringArray forms;
    };

    template<size_t numBlocks>
    std::vector<ParsedBlock> parse (const Block (&blocks)[numBlocks])
    {
        std::vector<ParsedBlock> parsed;

        for (const auto& block : blocks)
            parsed.push_back ({ block.first, juce::StringArray::fromTokens (block.forms, " ", "") });

        return parsed;
    }

    /** The form of a code point in a table of blocks; null when the table has none. */
    std::optional<juce::String> findForm (const std::vector<ParsedBlock>& blocks, juce::juce_wchar c)
    {
        for (const auto& block : blocks)
        {
            const auto index = (int) c - (int) block.first;

            if (index < 0 || index >= block.forms.size())
                continue;

            if (block.forms[index] == ".")
                return std::nullopt;

            return block.forms[index] == "~" ? juce::String() : block.forms[index];
        }

        return std::nullopt;
    }

    /** Latin, Greek and Cyrillic, parsed on first use; any thread. */
    const std::vector<ParsedBlock>& getAlphabets()
    {
        static const auto alphabets = []
        {
            auto all = parse (latinBlocks);

            for (auto& block : parse (greekBlocks))
                all.push_back (std::move (block));

            for (auto& block : parse (cyrillicBlocks))
                all.push_back (std::move (block));

            return all;
        }();

        return alphabets;
    }

    const juce::StringArray& getKanaForms()
    {
        static const auto forms = juce::StringArray::fromTokens (kanaForms, " ", "");
        return forms;
    }

    bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isAsciiDigit (char c) { return c >= '0' && c <= '9'; }
    bool isVowel (char c) { return c != 0 && std::strchr ("aeiouAEIOU", c) != nullptr; }
    char toUpper (char c) { return c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c; }

    /** One character of the name being fitted, and the word it belongs to. */
    struct Piece
    {
        char c;
        int word;
    };

    /** Builds the ASCII text word by word, then shortens it. */
    class Fitter
    {
    public:
        void addSeparator() { separated = true; }

        /** Adds ASCII text of allowed characters, from a script with or without letter case. */
        void addText (const juce::String& text, bool caseless)
        {
            for (auto c : text)
                addCharacter ((char) c, caseless);
        }

        /** A small vowel after a syllable replaces its vowel: fuぁ is fa, teぃ is ti. */
        void replaceVowel (char vowel, bool caseless)
        {
            const auto n = pieces.size();

            if (n >= 2 && isVowel (pieces[n - 1].c) && isAsciiLetter (pieces[n - 2].c) && ! isVowel (pieces[n - 2].c))
                pieces[n - 1].c = vowel;
            else
                addCharacter (vowel, caseless);
        }

        /** The small tsu doubles the next syllable's first consonant. */
        void doubleNextConsonant() { doubleNext = true; }

        /** A small ya, yu or yo after a syllable in i: kiゃ is kya, shiゃ is sha. */
        void joinGlide (char vowel, bool caseless)
        {
            const auto n = pieces.size();

            if (n >= 2 && pieces[n - 1].c == 'i' && isAsciiLetter (pieces[n - 2].c))
            {
                const auto softened = (n >= 3 && pieces[n - 2].c == 'h' && (pieces[n - 3].c == 's' || pieces[n - 3].c == 'c')) || pieces[n - 2].c == 'j';
                pieces.pop_back();

                if (! softened)
                    addCharacter ('y', caseless);

                addCharacter (vowel, caseless);
            }
            else
            {
                addText (juce::String ("y") + vowel, caseless);
            }
        }

        juce::String finish (bool hadVisibleCharacters)
        {
            capitaliseWords();

            removeWhileTooLong ([this]
                                { return findRightmost ([this] (size_t i)
                                                        { return ! isAsciiLetter (pieces[i].c) && ! isAsciiDigit (pieces[i].c); }); });
            removeWhileTooLong ([this]
                                { return findRightmost ([this] (size_t i)
                                                        { return isVowel (pieces[i].c) && ! isFirstLetterOfWord (i); }); });
            removeWhileTooLong ([this]
                                { return findLastLetterOfLongestWord(); });

            juce::String text;

            for (const auto& piece : pieces)
                text << piece.c;

            if (text.length() > ScribbleStripName::maxLength)
            {
                auto numDigits = 0;

                while (numDigits < text.length() && isAsciiDigit ((char) text[text.length() - 1 - numDigits]))
                    ++numDigits;

                text = numDigits < ScribbleStripName::maxLength ? text.substring (0, ScribbleStripName::maxLength - numDigits) + text.getLastCharacters (numDigits)
                                                                : text.substring (0, ScribbleStripName::maxLength);
            }

            if (text.isEmpty() && hadVisibleCharacters)
                return "?";

            return text;
        }

    private:
        void addCharacter (char c, bool caseless)
        {
            const auto isDigit = isAsciiDigit (c);
            const auto isLetter = isAsciiLetter (c);

            // A word ends at a separator, and where letters meet digits.
            const auto startsWord = words.empty() || separated
                                    || (isDigit && lastKind == Kind::letter) || (isLetter && lastKind == Kind::digit);

            if (startsWord)
                words.push_back ({ separated && ! words.empty(), caseless });

            if (doubleNext && isLetter && ! isVowel (c))
                pieces.push_back ({ c, (int) words.size() - 1 });

            doubleNext = false;
            separated = false;
            pieces.push_back ({ c, (int) words.size() - 1 });

            if (isDigit)
                lastKind = Kind::digit;
            else if (isLetter)
                lastKind = Kind::letter;
        }

        void capitaliseWords()
        {
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                const auto& word = words[(size_t) pieces[i].word];

                if ((word.afterSpace || word.caseless) && isFirstLetterOfWord (i))
                    pieces[i].c = toUpper (pieces[i].c);
            }
        }

        bool isFirstLetterOfWord (size_t index) const
        {
            if (! isAsciiLetter (pieces[index].c))
                return false;

            for (auto i = index; i > 0 && pieces[i - 1].word == pieces[index].word; --i)
                if (isAsciiLetter (pieces[i - 1].c))
                    return false;

            return true;
        }

        template<typename Find>
        void removeWhileTooLong (Find&& find)
        {
            while (pieces.size() > (size_t) ScribbleStripName::maxLength)
            {
                const auto index = find();

                if (index < 0)
                    return;

                pieces.erase (pieces.begin() + index);
            }
        }

        template<typename Matches>
        int findRightmost (Matches&& matches) const
        {
            for (auto i = (int) pieces.size(); --i >= 0;)
                if (matches ((size_t) i))
                    return i;

            return -1;
        }

        /** The last letter of the word with the most letters after its first; -1 if none has any. */
        int findLastLetterOfLongestWord() const
        {
            std::vector<int> lettersAfterFirst (words.size(), 0), lastLetter (words.size(), -1);

            for (size_t i = 0; i < pieces.size(); ++i)
            {
                if (isAsciiLetter (pieces[i].c) && ! isFirstLetterOfWord (i))
                {
                    ++lettersAfterFirst[(size_t) pieces[i].word];
                    lastLetter[(size_t) pieces[i].word] = (int) i;
                }
            }

            auto longest = -1;

            for (size_t w = 0; w < words.size(); ++w)
                if (lettersAfterFirst[w] > 0 && (longest < 0 || lettersAfterFirst[w] >= lettersAfterFirst[(size_t) longest]))
                    longest = (int) w;

            return longest < 0 ? -1 : lastLetter[(size_t) longest];
        }

        enum class Kind
        {
            none,
            letter,
            digit
        };

        struct Word
        {
            bool afterSpace;
            bool caseless;
        };

        std::vector<Piece> pieces;
        std::vector<Word> words;
        Kind lastKind = Kind::none;
        bool separated = false;
        bool doubleNext = false;
    };

    //==============================================================================
    // Before the characters are looked up, a name is brought to the forms the tables know: the
    // compatibility forms that Unicode's NFKC folds (full-width letters and digits, circled and
    // bracketed numbers, ligatures, half-width katakana, Roman numerals, super- and subscript
    // digits) become their plain characters, and a letter followed by a combining mark becomes
    // the composed letter, as NFC makes it, so that a decomposed "Ü" is "U" and a decomposed
    // "й" is "y", not "i". Marks that compose to an accented Latin or Greek letter only lose
    // their accent again, so they vanish; the compositions that change what a letter becomes
    // (Cyrillic й, ї, and the voiced kana) are listed.
    //
    // ICU (Debian's libicu) would fold every character and transliterate Han besides, but it
    // costs more than the rest of the plug-in: 36 MB of shared libraries beside it (31 MB of them
    // its data), about 4 MB of memory and 200 ms on its first transliteration, and Debian builds
    // it for no Windows cross compiler, so the Windows module would have to carry a build of its
    // own. These tables are the part of it that track names need; Han keeps no form (below).

    /** The plain form of a compatibility character; nullopt for a character that has none. */
    std::optional<juce::String> foldCompatibilityForm (juce::juce_wchar c)
    {
        const auto number = [] (int n)
        { return juce::String (n); };
        const auto letter = [] (char first, int offset)
        { return juce::String::charToString ((juce::juce_wchar) (first + offset)); };
        const auto isIn = [c] (juce::juce_wchar first, juce::juce_wchar last)
        { return c >= first && c <= last; };

        if (isIn (0xff01, 0xff5e)) // full-width ASCII
            return juce::String::charToString ((juce::juce_wchar) (c - 0xfee0));

        if (c == 0x3000 || c == 0xa0 || isIn (0x2000, 0x200a) || c == 0x202f || c == 0x205f) // wide and fixed spaces
            return juce::String (" ");

        // Numbers in circles, brackets and boxes, and with a full stop; NFKC leaves the dingbat
        // and double circles as they are, but they are numbers all the same.
        if (isIn (0x2460, 0x2473))
            return number ((int) (c - 0x2460) + 1); // ① to ⑳
        if (isIn (0x2474, 0x2487))
            return "(" + number ((int) (c - 0x2474) + 1) + ")"; // ⑴ to ⒇
        if (isIn (0x2488, 0x249b))
            return number ((int) (c - 0x2488) + 1) + "."; // ⒈ to ⒛
        if (isIn (0x249c, 0x24b5))
            return "(" + letter ('a', (int) (c - 0x249c)) + ")"; // ⒜ to ⒵
        if (isIn (0x24b6, 0x24cf))
            return letter ('A', (int) (c - 0x24b6)); // Ⓐ to Ⓩ
        if (isIn (0x24d0, 0x24e9))
            return letter ('a', (int) (c - 0x24d0)); // ⓐ to ⓩ
        if (c == 0x24ea || c == 0x24ff)
            return number (0); // ⓪ ⓿
        if (isIn (0x24eb, 0x24f4))
            return number ((int) (c - 0x24eb) + 11); // ⓫ to ⓴
        if (isIn (0x24f5, 0x24fe))
            return number ((int) (c - 0x24f5) + 1); // ⓵ to ⓾
        if (isIn (0x2776, 0x2793))
            return number ((int) (c - 0x2776) % 10 + 1); // ❶ to ➓
        if (isIn (0x3251, 0x325f))
            return number ((int) (c - 0x3251) + 21); // ㉑ to ㉟
        if (isIn (0x32b1, 0x32bf))
            return number ((int) (c - 0x32b1) + 36); // ㊱ to ㊿
        if (isIn (0x1f130, 0x1f149))
            return letter ('A', (int) (c - 0x1f130)); // 🄰 to 🅉
        if (isIn (0x1d7ce, 0x1d7ff))
            return number ((int) (c - 0x1d7ce) % 10); // mathematical digits
        if (isIn (0x1f110, 0x1f129))
            return "(" + letter ('A', (int) (c - 0x1f110)) + ")"; // 🄐 to 🄩

        // The mathematical letters, bold, italic, script and the rest, which styled names are
        // written in: runs of A to Z and a to z, whose gaps are unassigned.
        if (isIn (0x1d400, 0x1d6a3))
        {
            const auto index = (int) (c - 0x1d400) % 52;
            return index < 26 ? letter ('A', index) : letter ('a', index - 26);
        }

        // Super- and subscript digits, and the common fractions.
        if (c == 0xb9)
            return number (1);
        if (c == 0xb2 || c == 0xb3)
            return number ((int) c - 0xb0);
        if (c == 0x2070 || isIn (0x2074, 0x2079))
            return number ((int) (c - 0x2070));
        if (isIn (0x2080, 0x2089))
            return number ((int) (c - 0x2080));
        if (isIn (0xbc, 0xbe))
            return juce::StringArray { "1/4", "1/2", "3/4" }[(int) (c - 0xbc)];

        if (isIn (0xfb00, 0xfb06)) // Latin ligatures
            return juce::StringArray { "ff", "fi", "fl", "ffi", "ffl", "st", "st" }[(int) (c - 0xfb00)];

        if (isIn (0x2160, 0x217f)) // Roman numerals, capital then small
        {
            const juce::StringArray numerals { "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "L", "C", "D", "M" };
            const auto numeral = numerals[(int) (c - 0x2160) % 16];
            return c < 0x2170 ? numeral : numeral.toLowerCase();
        }

        // Half-width katakana and their marks, from U+FF61; the voicing marks become the
        // combining ones, which compose with the kana before them.
        if (isIn (0xff61, 0xff9f))
            return juce::String::charToString (juce::String::fromUTF8 ("。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン\xe3\x82\x99\xe3\x82\x9a")[(int) (c - 0xff61)]);

        // The spacing voicing marks, which people type after a kana as if they combined.
        if (c == 0x309b || c == 0x309c)
            return juce::String::charToString ((juce::juce_wchar) (c - 2));

        return std::nullopt;
    }

    bool isCombiningMark (juce::juce_wchar c)
    {
        return (c >= 0x300 && c <= 0x36f) || (c >= 0x483 && c <= 0x489) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
               || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f) || c == 0x3099 || c == 0x309a;
    }

    /** Characters that select a presentation or join others, and show nothing of their own. */
    bool isInvisibleModifier (juce::juce_wchar c)
    {
        return (c >= 0xfe00 && c <= 0xfe0f) || c == 0x200c || c == 0x200d || (c >= 0x1f3fb && c <= 0x1f3ff) || (c >= 0xe0100 && c <= 0xe01ef);
    }

    /** The composition of a letter and a combining mark where it is a letter the tables spell
        otherwise than the bare one; nullopt elsewhere, where the mark only accents the letter.
    */
    std::optional<juce::juce_wchar> compose (juce::juce_wchar base, juce::juce_wchar mark)
    {
        // Each mark's pairs of the bare letter and the composed one.
        const struct
        {
            juce::juce_wchar mark;
            const char* pairs;
        } compositions[] = {
            { 0x306, "ИЙийУЎуў" },
            { 0x308, "ІЇії" },
            { 0x3099, "うゔかがきぎくぐけげこごさざしじすずせぜそぞただちぢつづてでとどはばひびふぶへべほぼウヴカガキギクグケゲコゴサザシジスズセゼソゾタダチヂツヅテデトドハバヒビフブヘベホボワヷヰヸヱヹヲヺ" },
            { 0x309a, "はぱひぴふぷへぺほぽハパヒピフプヘペホポ" },
        };

        for (const auto& composition : compositions)
        {
            if (composition.mark != mark)
                continue;

            const auto pairs = juce::String::fromUTF8 (composition.pairs);

            for (int i = 0; i + 1 < pairs.length(); i += 2)
                if (pairs[i] == base)
                    return pairs[i + 1];
        }

        return std::nullopt;
    }

    /** The name with its compatibility forms folded and its marks composed, or gone. */
    juce::Array<juce::juce_wchar> foldAndCompose (const juce::String& name)
    {
        juce::Array<juce::juce_wchar> folded;

        for (auto c : name)
        {
            if (auto form = foldCompatibilityForm (c))
            {
                for (auto f : *form)
                    folded.add (f);
            }
            else
            {
                folded.add (c);
            }
        }

        constexpr juce::juce_wchar hangulInitial = 0x1100, hangulMedial = 0x1161, hangulFinal = 0x11a7, hangulSyllables = 0xac00;
        juce::Array<juce::juce_wchar> composed;

        for (auto c : folded)
        {
            const auto previous = composed.isEmpty() ? (juce::juce_wchar) 0 : composed.getLast();

            if (isCombiningMark (c))
            {
                // A mark with nothing before it, or one that only accents, vanishes.
                if (auto letter = compose (previous, c))
                    composed.getReference (composed.size() - 1) = *letter;
            }
            else if (c >= hangulMedial && c < hangulMedial + 21 && previous >= hangulInitial && previous < hangulInitial + 19)
            {
                // Hangul written as jamo: an initial and a medial make a syllable...
                composed.getReference (composed.size() - 1) = hangulSyllables + ((previous - hangulInitial) * 21 + (c - hangulMedial)) * 28;
            }
            else if (c > hangulFinal && c < hangulFinal + 28 && previous >= hangulSyllables && previous <= 0xd7a3 && (previous - hangulSyllables) % 28 == 0)
            {
                // ... which a final closes.
                composed.getReference (composed.size() - 1) = previous + (c - hangulFinal);
            }
            else if (! isInvisibleModifier (c))
            {
                composed.add (c);
            }
        }

        return composed;
    }

    /** What one character of a track name becomes. */
    void addTrackNameCharacter (Fitter& fitter, juce::juce_wchar c)
    {
        if (c > 0 && c < 0x80 && std::strchr (ScribbleStripName::allowedCharacters, (int) c) != nullptr)
        {
            fitter.addText (juce::String::charToString (c), false);
            return;
        }

        // Look-alikes of characters the strip has, and marks that vanish.
        const struct
        {
            const char* characters;
            const char* form;
        } lookAlikes[] = {
            { "[{<\xe2\x80\xb9\xc2\xab", "(" },
            { "]}>\xe2\x80\xba\xc2\xbb", ")" },
            { "\\|", "/" },
            { "~\xe2\x80\x90\xe2\x80\x91\xe2\x80\x92\xe2\x80\x93\xe2\x80\x94\xe2\x88\x92", "-" },
            { "\xe2\x80\xa6", "." },
            { "\"'`#$%@^\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\x9e\xc2\xb4", "" },
        };

        for (const auto& lookAlike : lookAlikes)
        {
            if (juce::String::fromUTF8 (lookAlike.characters).containsChar (c))
            {
                fitter.addText (lookAlike.form, false);
                return;
            }
        }

        if (auto form = findForm (getAlphabets(), c))
            return fitter.addText (*form, false);

        const auto isKatakana = c >= hiraganaFirst + katakanaOffset && c <= 0x30fa;

        if ((c >= hiraganaFirst && c <= hiraganaLast) || isKatakana)
        {
            if (c > hiraganaLast + katakanaOffset) // ヷ ヸ ヹ ヺ
                return fitter.addText (juce::StringArray { "va", "vi", "ve", "vo" }[(int) (c - 0x30f7)], true);

            const auto index = (int) (c - (isKatakana ? hiraganaFirst + katakanaOffset : hiraganaFirst));
            const auto form = getKanaForms()[index];

            if (index <= 8 && index % 2 == 0)
                return fitter.replaceVowel ((char) form[0], true);

            if (form != "-")
                return fitter.addText (form, true);

            // The small tsu, and the small ya, yu and yo.
            if (index == 0x22)
                return fitter.doubleNextConsonant();

            return fitter.joinGlide (index == 0x42 ? 'a' : (index == 0x44 ? 'u' : 'o'), true);
        }

        // The long-vowel mark lengthens what is there already.
        if (c == 0x30fc)
            return;

        if (c >= hangulFirst && c <= hangulLast)
        {
            const auto syllable = (int) (c - hangulFirst);
            juce::String form;
            form << hangulInitials[syllable / (21 * 28)] << hangulMedials[(syllable / 28) % 21] << hangulFinals[syllable % 28];
            return fitter.addText (form, true);
        }

        // Spaces, and everything with no ASCII form, end a word.
        fitter.addSeparator();
    }
}

juce::String ScribbleStripName::fitTrackName (const juce::String& trackName)
{
    Fitter fitter;
    auto hadVisibleCharacters = false;

    for (auto c : foldAndCompose (trackName))
        addTrackNameCharacter (fitter, c);

    for (auto c : trackName)
        hadVisibleCharacters = hadVisibleCharacters || ! (juce::CharacterFunctions::isWhitespace (c) || c < 0x20 || c == 0x7f);

    return fitter.finish (hadVisibleCharacters);
}

juce::String ScribbleStripName::fitTypedName (const juce::String& typedName)
{
    if (typedName.isNotEmpty() && typedName.trim().isEmpty())
        return " ";

    return typedName.removeCharacters (" ");
}
