// The message that something the program keeps on the card could not be
// written there (a full or read-only card, a file that may not be
// replaced): the user hears of it, or would lose the settings, targets or
// trips without a word.
#pragma once

enum class NotSaved { Preferences = 0, Targets = 1, TripLog = 2 };

// Tells the user in a message box that `what` could not be saved: once for
// each kind in a run of the program, however often its saves fail after
// that. The text comes from the language library, in English where the
// library lacks it. User-interface thread only; the box needs no window of
// the program, so it can be shown while the program ends.
void tellNotSaved(NotSaved what);

// Forgets which kinds were told, for tests.
void resetNotSavedForTests();
