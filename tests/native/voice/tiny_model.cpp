#include "tiny_model.hpp"

#include <algorithm>
#include <cmath>

namespace tovira::test {
namespace {

constexpr std::int32_t kVocab = 51865;  // multilingual: the language option is honoured
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFft = 201;
// Token ids of a multilingual vocabulary (whisper.cpp derives them from its size).
constexpr std::int32_t kEndOfText = 50257;
constexpr std::int32_t kNoTimestamps = 50363;
constexpr std::int32_t kPhraseToken = 1000;

class Writer {
 public:
  void i32(std::int32_t value) { raw(&value, sizeof value); }
  void f32s(const std::vector<float>& values) { raw(values.data(), values.size() * sizeof(float)); }
  void text(const std::string& value) {
    i32(static_cast<std::int32_t>(value.size()));
    bytes_ += value;
  }
  // One tensor: dimensions, name length, type (0: 32-bit float, 1: 16-bit),
  // the extents innermost first, the name, the values.
  void tensor(const std::string& name, const std::vector<std::int32_t>& extents,
              const std::vector<float>& values, bool half = false) {
    i32(static_cast<std::int32_t>(extents.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(half ? 1 : 0);
    for (std::int32_t extent : extents) i32(extent);
    bytes_ += name;
    if (!half) return f32s(values);
    for (float value : values) {
      std::uint16_t bits = to_half(value);
      raw(&bits, sizeof bits);
    }
  }
  std::string take() { return std::move(bytes_); }

 private:
  // IEEE half precision of the few exact values used here (zero and small
  // integers): sign, exponent biased by 15, ten bits of mantissa.
  static std::uint16_t to_half(float value) {
    if (value == 0.0f) return 0;
    std::uint16_t sign = value < 0 ? 0x8000 : 0;
    float magnitude = std::fabs(value);
    int exponent = static_cast<int>(std::floor(std::log2(magnitude)));
    float mantissa = magnitude / std::ldexp(1.0f, exponent) - 1.0f;
    return static_cast<std::uint16_t>(sign | ((exponent + 15) << 10) |
                                      static_cast<int>(std::lround(mantissa * 1024)));
  }
  void raw(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
  std::string bytes_;
};

size_t count(const std::vector<std::int32_t>& extents) {
  size_t n = 1;
  for (std::int32_t extent : extents) n *= static_cast<size_t>(extent);
  return n;
}

// Matrices and convolution kernels are stored in 16 bits (whisper.cpp's CPU
// convolution takes no other); vectors and positions in 32.
void zeros(Writer& out, const std::string& name, const std::vector<std::int32_t>& extents) {
  out.tensor(name, extents, std::vector<float>(count(extents), 0.0f), extents.size() > 1);
}

// The fifteen tensors of an attention-and-MLP block under prefix, all zero:
// each sub-layer adds nothing, so the residual stream passes unchanged.
void zero_block(Writer& out, std::int32_t s, const std::string& prefix,
                const std::string& attention) {
  for (const char* norm : {"mlp_ln", "attn_ln"}) {
    zeros(out, prefix + norm + ".weight", {s});
    zeros(out, prefix + norm + ".bias", {s});
  }
  zeros(out, prefix + "mlp.0.weight", {s, 4 * s});
  zeros(out, prefix + "mlp.0.bias", {4 * s});
  zeros(out, prefix + "mlp.2.weight", {4 * s, s});
  zeros(out, prefix + "mlp.2.bias", {s});
  zeros(out, prefix + attention + ".query.weight", {s, s});
  zeros(out, prefix + attention + ".query.bias", {s});
  zeros(out, prefix + attention + ".key.weight", {s, s});
  zeros(out, prefix + attention + ".value.weight", {s, s});
  zeros(out, prefix + attention + ".value.bias", {s});
  zeros(out, prefix + attention + ".out.weight", {s, s});
  zeros(out, prefix + attention + ".out.bias", {s});
}

void encoder(Writer& out, const ModelShape& shape) {
  const std::int32_t s = shape.state;
  out.tensor("encoder.positional_embedding", {s, kAudioCtx},
             std::vector<float>(static_cast<size_t>(s) * kAudioCtx, 0.0f));
  zeros(out, "encoder.conv1.weight", {3, kMels, s});
  out.tensor("encoder.conv1.bias", {1, s}, std::vector<float>(static_cast<size_t>(s), 0.0f));
  zeros(out, "encoder.conv2.weight", {3, s, s});
  out.tensor("encoder.conv2.bias", {1, s}, std::vector<float>(static_cast<size_t>(s), 0.0f));
  zeros(out, "encoder.ln_post.weight", {s});
  zeros(out, "encoder.ln_post.bias", {s});
  for (int i = 0; i < shape.layers; ++i) {
    zero_block(out, s, "encoder.blocks." + std::to_string(i) + ".", "attn");
  }
}

// With every block adding nothing, the decoder's last state is the norm of
// the last token's embedding, and the logits are that state against every
// embedding. Two directions do the work: A = e0 - e1 and C = e2 - e3.
// "No timestamps" is A, the phrase 2A - 2C (closest to A), end-of-text
// -8C (closest to the phrase); every other token is zero.
std::vector<float> token_embedding(std::int32_t s) {
  std::vector<float> table(static_cast<size_t>(kVocab) * s, 0.0f);
  auto row = [&](std::int32_t token, std::initializer_list<float> first_four) {
    std::copy(first_four.begin(), first_four.end(),
              table.begin() + static_cast<std::ptrdiff_t>(token) * s);
  };
  row(kNoTimestamps, {1, -1, 0, 0});
  row(kPhraseToken, {2, -2, -2, 2});
  row(kEndOfText, {0, 0, -8, 8});
  return table;
}

void decoder(Writer& out, const ModelShape& shape) {
  const std::int32_t s = shape.state;
  out.tensor("decoder.positional_embedding", {s, kTextCtx},
             std::vector<float>(static_cast<size_t>(s) * kTextCtx, 0.0f));
  out.tensor("decoder.token_embedding.weight", {s, kVocab}, token_embedding(s), true);
  // A large gain makes the chosen token near certain, so no fallback to
  // sampling at a higher temperature ever starts.
  out.tensor("decoder.ln.weight", {s}, std::vector<float>(static_cast<size_t>(s), 10.0f));
  zeros(out, "decoder.ln.bias", {s});
  for (int i = 0; i < shape.layers; ++i) {
    std::string prefix = "decoder.blocks." + std::to_string(i) + ".";
    zero_block(out, s, prefix, "attn");
    for (const char* part : {"cross_attn_ln.weight", "cross_attn_ln.bias", "cross_attn.query.bias",
                             "cross_attn.value.bias", "cross_attn.out.bias"}) {
      zeros(out, prefix + part, {s});
    }
    for (const char* part : {"cross_attn.query.weight", "cross_attn.key.weight",
                             "cross_attn.value.weight", "cross_attn.out.weight"}) {
      zeros(out, prefix + part, {s, s});
    }
  }
}

}  // namespace

std::string tiny_whisper_model(ModelShape shape) {
  Writer out;
  out.i32(0x67676d6c);  // "ggml"
  // Hyper-parameters; the last is the weights' type (1: 16-bit float).
  for (std::int32_t value : {kVocab, kAudioCtx, shape.state, shape.heads, shape.layers, kTextCtx,
                             shape.state, shape.heads, shape.layers, kMels, 1}) {
    out.i32(value);
  }
  out.i32(kMels);
  out.i32(kFft);
  out.f32s(std::vector<float>(static_cast<size_t>(kMels) * kFft, 0.0f));
  // The vocabulary up to the phrase; whisper.cpp names the rest itself. The
  // decoder looks up the blank token " " (220 in whisper's vocabulary).
  out.i32(kPhraseToken + 1);
  for (std::int32_t token = 0; token < kPhraseToken; ++token) out.text(token == 220 ? " " : "t");
  out.text(kTinyModelPhrase);
  encoder(out, shape);
  decoder(out, shape);
  return out.take();
}

std::string wav_16k_mono(const std::vector<std::int16_t>& samples) {
  const std::int32_t data_size = static_cast<std::int32_t>(samples.size() * 2);
  std::string wav = "RIFF";
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto le16 = [&](std::uint16_t v) {
    wav += static_cast<char>(v & 0xff);
    wav += static_cast<char>(v >> 8);
  };
  le32(36 + static_cast<std::uint32_t>(data_size));
  wav += "WAVEfmt ";
  le32(16);
  le16(1);  // PCM
  le16(1);  // mono
  le32(16000);
  le32(32000);
  le16(2);
  le16(16);
  wav += "data";
  le32(static_cast<std::uint32_t>(data_size));
  for (std::int16_t sample : samples) le16(static_cast<std::uint16_t>(sample));
  return wav;
}

std::vector<std::int16_t> tone_16k(double seconds) {
  std::vector<std::int16_t> samples(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
  }
  return samples;
}

}  // namespace tovira::test
