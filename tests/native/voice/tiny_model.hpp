#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tovira::test {

// The phrase the tiny model always says.
inline constexpr const char* kTinyModelPhrase = " Hola desde el motor";

// A whisper.cpp model in its ggml file format (magic, hyper-parameters, mel
// filters, vocabulary, then named float tensors), small and made here
// instead of downloaded. It is multilingual-sized (51865 tokens); its weights are zero except the
// decoder's token embedding and final norm, set so that after the prompt ending in "no timestamps"
// the best token is the phrase and after the phrase it is end-of-text. It recognises nothing:
// whatever the audio, the engine must load it, read the audio, run encoder and decoder, and print
// the phrase. The width, heads and depth of encoder and decoder. The default is as small as
// whisper.cpp accepts; {512, 8, 6} has the shape (and the computing cost per audio window) of the
// real "base" model.
struct ModelShape {
  int state = 32;
  int heads = 1;
  int layers = 1;
};
std::string tiny_whisper_model(ModelShape shape = {});

// 16-bit PCM mono WAV at 16 kHz holding the given samples.
std::string wav_16k_mono(const std::vector<std::int16_t>& samples);
// A 440 Hz tone of the given length at 16 kHz.
std::vector<std::int16_t> tone_16k(double seconds);

}  // namespace tovira::test
