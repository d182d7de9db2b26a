#pragma once

#include <vector>

// The fundamental frequency, in Hz, of a sustained tone: its period found by
// YIN (de Cheveigne and Kawahara) on the first 1024 samples, which does not
// mistake a strong second or third harmonic for the note, then made exact on
// the spectrum's fundamental partial over up to 65536 samples. The lag search
// covers lowestHz..highestHz; 0 when the samples are too few for its
// longest lag.
double fundamentalHz(const std::vector<double> &samples, double sampleRate, double lowestHz,
                     double highestHz);
