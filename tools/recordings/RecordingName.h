// What a recording's file name says about it: the key it was played at and its velocity layer.
//
// The name (without its folder and extension) is cut into words at every character that is not a
// letter, a digit or '#' ("sitar_a2_f", "Oud C#3 v2", "061-pp"). A word that is a note name gives
// the key: a letter A to G in either case, an optional sharp ('#', 's' or "♯") or flat ('b' or "♭"),
// and an octave from -2 to 9 ("C#3", "Db3", "cs3", "a2", "C-1"); by default octave 4 begins at
// key 60, as everywhere in these tools; MiddleC::c3 reads the names of libraries that call key 60
// C3. Without a note name, a word of one to three digits from 0 to 127 is the key ("61",
// "sitar_061"). A word naming a dynamic (ppp pp p mp mf f ff fff) or a numbered layer (v1, vel3:
// any number) gives the velocity layer. A name whose words give two different keys, or two
// different layers, gives none and says why; a note name out of 0..127 counts as none.
#pragma once

#include <string>
#include <string_view>

namespace recordings {

/// The octave number of key 60 in the names read.
enum class MiddleC { c4, c3 };

/// How a name marks its velocity layer.
enum class LayerScheme { none, dynamics, numbered };

struct NameReading {
    int key = -1;             // MIDI key; -1 when the name gives none
    std::string keyWord;      // the word it came from
    LayerScheme scheme = LayerScheme::none;
    int layer = -1;           // rank within the scheme: ppp 0 ... fff 7, or the number of vN
    std::string layerWord;
    std::string doubt;        // why the name gives no key or layer although it has candidates
};

NameReading readRecordingName(std::string_view stem, MiddleC middleC = MiddleC::c4);

/// "C#4 (61)", the way the tools name a key; octave 4 begins at key 60.
std::string keyName(int key);

}  // namespace recordings
