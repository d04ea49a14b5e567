#pragma once
// The leak report of a hand-off: every pool buffer still allocated when an OS
// loader takes over, recorded on the timeline as a `leak-report` event.

namespace qx::host {

class Firmware;

// Records {blocks: [{size, type, sequence, pages}], bytes} and a summary.
void recordLeakReport(Firmware& firmware);

}  // namespace qx::host
