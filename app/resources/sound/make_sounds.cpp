// Writes the program's three sounds as small 8 kHz, 8-bit mono PCM .wav
// files into the folder given (default: the current one). Run once when a
// sound changes; the .wav files are kept beside this source:
//   c++ -std=c++20 -O2 make_sounds.cpp -o /tmp/make_sounds && /tmp/make_sounds .
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<double>;  // -1..1

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

bool WriteWave(const std::string& path, const Samples& samples) {
  std::vector<std::uint8_t> out;
  const auto data = static_cast<std::uint32_t>(samples.size());
  PutTag(out, "RIFF");
  Put32(out, 36 + data + (data & 1));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate);  // bytes per second
  Put16(out, 1);      // block align
  Put16(out, 8);      // bits per sample
  PutTag(out, "data");
  Put32(out, data);
  for (double s : samples) {
    const double clipped = s < -1 ? -1 : s > 1 ? 1 : s;
    out.push_back(static_cast<std::uint8_t>(std::lround(128 + clipped * 127)));
  }
  if (data & 1) out.push_back(128);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && ok;
}

// A tone whose frequency follows `hz(t)` under a decaying envelope.
Samples Tone(double seconds, double level, double decay, const std::function<double(double)>& hz) {
  Samples samples(static_cast<std::size_t>(seconds * kRate));
  double phase = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * kPi * hz(t) / kRate;
    const double attack = std::fmin(1.0, t * 2000);  // 0.5 ms: no click at the start
    samples[i] = level * attack * std::exp(-t * decay) * std::sin(phase);
  }
  return samples;
}

Samples Join(Samples a, const Samples& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  // A short soft tick for the buttons.
  const Samples mouth = Tone(0.035, 0.45, 120, [](double) { return 1800.0; });
  // A rising two-note chime when a command has finished.
  const Samples finish = Join(Tone(0.12, 0.5, 14, [](double) { return 880.0; }),
                              Tone(0.22, 0.5, 12, [](double) { return 1318.5; }));
  // A falling sweep after an erase.
  const Samples erase = Tone(0.2, 0.5, 8, [](double t) { return 1200.0 - 4000.0 * t; });
  const bool ok = WriteWave(folder + "/mouthsound.wav", mouth) && WriteWave(folder + "/finishsound.wav", finish) &&
                  WriteWave(folder + "/del.wav", erase);
  if (!ok) std::fprintf(stderr, "make_sounds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
