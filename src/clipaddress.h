#pragma once

class QUrl;

// Where a player finds the clip of a note in the compiled-in bank; a note
// that names no clip gives an address that resolves to nothing.
QUrl clipUrl(int note);
