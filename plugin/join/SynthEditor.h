// Where the plug-in and its editor meet: the editor reaches the instrument only through this
// adapter of its controller interface, and the plug-in knows the editor only as its AEffGUIEditor.
#pragma once

namespace qrv {

class VstSynth;

/// Creates synth's editor; it registers with synth, which owns it from then on and reports to
/// hosts that it has one.
void attachEditor(VstSynth& synth);

}  // namespace qrv
