#pragma once

// Readies the process for the toolkit and the sound system; main calls it
// first, before any other file is opened or any thread is started.
void prepareProcess();
