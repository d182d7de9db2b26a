#pragma once

// Chooses Qt's offscreen platform unless QT_QPA_PLATFORM names one: the
// benchmarks and the fuzz target run without a display. Call before the
// application object is made.
void preferHeadless();
