// What became of a source's original when a job ended.
#pragma once

namespace tarvelo {

enum class OriginalFate {
    Untouched,    // at its name as it was: nothing took its place
    Deleted,      // the compressed file took its name, and its bytes are gone
    KeptAsBackup, // under its backup name, beside the compressed file that took its name
    MovedAway,    // someone else moved or deleted it during the run; the compressed file took the free name
};

} // namespace tarvelo
