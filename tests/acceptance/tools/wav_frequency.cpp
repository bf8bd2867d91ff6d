// Measures the dominant frequency of the last seconds of a mono 16-bit
// sound file from the rising crossings of its mean level. The median period
// is used, so that a gap (a buffer the device played before it was ready)
// does not pull the figure down.
// Usage: wav_frequency FILE.wav SECONDS            (a WAV file)
//        wav_frequency --raw RATE FILE SECONDS     (headerless 16-bit mono)
// Prints the frequency in Hz and the peak-to-peak amplitude.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  bool raw = argc == 5 && std::string(argv[1]) == "--raw";
  if (argc != 3 && !raw) {
    std::fprintf(stderr, "usage: wav_frequency FILE.wav SECONDS | --raw RATE FILE SECONDS\n");
    return 2;
  }
  const char* path = raw ? argv[3] : argv[1];
  const double seconds = std::atof(raw ? argv[4] : argv[2]);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t offset = 0;
  int rate = raw ? std::atoi(argv[2]) : 0;
  if (!raw) {
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
      std::fprintf(stderr, "%s: not a WAV file\n", path);
      return 2;
    }
    rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24;
    offset = 44;
  }
  std::vector<double> samples;
  for (size_t i = offset; i + 1 < bytes.size(); i += 2) samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  const size_t wanted = static_cast<size_t>(seconds * rate);
  if (rate <= 0 || samples.size() < wanted || wanted < 2) {
    std::fprintf(stderr, "%s: only %zu samples\n", path, samples.size());
    return 2;
  }
  samples.erase(samples.begin(), samples.end() - static_cast<long>(wanted));
  double mean = 0, low = samples[0], high = samples[0];
  for (double s : samples) {
    mean += s;
    low = s < low ? s : low;
    high = s > high ? s : high;
  }
  mean /= static_cast<double>(samples.size());
  // Hysteresis of a tenth of the swing keeps ripples from counting.
  const double band = (high - low) / 10;
  // Each crossing is placed between samples by linear interpolation, so a
  // period is known to a fraction of a sample.
  std::vector<double> crossings;
  bool below = samples[0] < mean - band;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] < mean - band) below = true;
    if (below && samples[i] > mean + band) {
      below = false;
      size_t j = i;
      while (j > 0 && samples[j - 1] > mean) --j;
      const double a = samples[j > 0 ? j - 1 : 0], b = samples[j];
      crossings.push_back(static_cast<double>(j) - (b != a ? (b - mean) / (b - a) : 0));
    }
  }
  std::vector<double> periods;
  for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
  double frequency = 0;
  if (periods.size() >= 5) {
    std::sort(periods.begin(), periods.end());
    // The mean of the middle half: the median without its rounding steps.
    double sum = 0;
    const size_t from = periods.size() / 4, to = periods.size() - periods.size() / 4;
    for (size_t i = from; i < to; ++i) sum += periods[i];
    frequency = static_cast<double>(rate) * static_cast<double>(to - from) / sum;
  }
  std::printf("%.3f %.0f\n", frequency, high - low);
  return 0;
}
